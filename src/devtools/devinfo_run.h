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

// adb's port, where its server listens.
constexpr unsigned short kAdbPort = 5037;

// Frees the adb port: ends every process that owns the local TCP port 5037,
// whatever its state and name, but the spared ones (Proc_IsSpared). Answers how
// many were ended. (The Xiaomi job
// runs its two halves apart, so that a stop between them ends nothing.)
int Adb_KillPortOwner();
// The processes that own the local port, as the system's tables name them: the
// look-up of Adb_KillPortOwner, for any port.
std::vector<DWORD> Adb_PortOwnersOf(unsigned short port);

// The decisions, on tables as the system fills them. How the local port is in
// use in an IPv4 TCP table without owners (a 32-bit row count, then rows of
// five 32-bit words: state, local address, local port, remote address, remote
// port): its rows that can have an owner (a connection left waiting after its
// close has none), and whether every one of them listens. Asking for owners is
// costly where the system finds them by looking through every process (Wine
// does, seconds on a busy machine), so they are asked for only when the port
// is in use, and of the listeners alone when only listeners hold it.
struct TcpPortUse {
    int rows = 0;
    bool listenersOnly = true;
};
TcpPortUse Tcp_PortUse(const unsigned char* table, size_t size, unsigned short port);
// The owners (ids other than 0, each once) of the local port in an IPv4 TCP
// table with owning process ids: a 32-bit row count, then rows of six 32-bit
// words. Rows beyond size are not read.
std::vector<DWORD> Tcp_PortOwners(const unsigned char* table, size_t size, unsigned short port);
// True for the ids no owner list may end: the system's own (4 and below) and
// this program's.
bool Proc_IsSpared(DWORD id);
// Ends each of the processes that is not spared (exit code 0); how many ended.
int Proc_KillAll(const std::vector<DWORD>& ids);
