// Running the platform tools for the device-info jobs: one command with its
// output captured, and freeing the adb port from a leftover adb server.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Most bytes kept of one output; more is read and dropped so that the tool
// never blocks on a full pipe.
constexpr size_t kProcCaptureLimit = 64 * 1024;

// Runs the command line (no application name, hidden, standard input none)
// and waits until the process ends, draining both outputs meanwhile. The
// process is created with the wide-character call, so a tool's path may hold
// any character; the GBK form converts its line first. The
// captured text of an output is its bytes in pieces of 1024, each piece
// followed by CR LF. exitCode is 0 when it cannot be read. False when the
// line is empty (outputs cleared, exit code 0) or the process cannot be
// started (outputs left as they were).
//
// keepWaiting, when given, is asked every 100 ms: once it answers false the
// process (this call's own child) is ended and the call returns true with
// what was read so far.
bool Proc_RunCaptured(std::wstring_view commandLine, std::string* output = nullptr, std::string* errors = nullptr,
                      int* exitCode = nullptr, bool (*keepWaiting)() = nullptr);
bool Proc_RunCaptured(std::string_view commandLine, std::string* output = nullptr, std::string* errors = nullptr,
                      int* exitCode = nullptr, bool (*keepWaiting)() = nullptr);

// Ends the program's own adb server: every process that owns the local TCP
// port 5037 and whose image is the bin directory's "adb.exe". Anything else
// that holds the port is left alone. Answers how many were ended.
int Adb_KillPortOwner();
// The same for any port and image path (compared exactly, as the stop path
// compares the tools it ends).
int Adb_KillPortOwnerOf(unsigned short port, std::wstring_view imagePath);
// Its two halves. The owners (ids other than 0, each once) of the local port in
// an IPv4 TCP table with owning process ids, as the system fills it: a 32-bit
// row count, then rows of six 32-bit words. Rows beyond size are not read.
std::vector<DWORD> Tcp_PortOwners(const unsigned char* table, size_t size, unsigned short port);
// Ends those of the processes whose image is exactly imagePath; how many ended.
int Proc_KillWithImage(const std::vector<DWORD>& ids, std::wstring_view imagePath);
