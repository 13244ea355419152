// Runs adb and fastboot with their outputs captured, and frees the adb port
// from whatever holds it.
#include "devtools/devinfo_run.h"

#include <iphlpapi.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "devtools/devinfo_proc.h"
#include "devtools/devinfo_wnd.h"
#include "ui/text_wide.h"

namespace {
constexpr DWORD kPollMs = 100;
constexpr DWORD kReadPiece = 1024;

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    std::string bytes;  // up to kProcCaptureLimit
    bool wanted = false;

    void Close()
    {
        if (read) CloseHandle(read);
        if (write) CloseHandle(write);
        read = write = nullptr;
    }
};

// Only the write end goes to the child: it must not hold our read end.
bool Pipe_Create(Pipe* pipe)
{
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    if (!CreatePipe(&pipe->read, &pipe->write, &sa, 0)) return false;
    SetHandleInformation(pipe->read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Reads what the pipe holds now, without blocking.
void Pipe_Drain(Pipe* pipe)
{
    char buffer[kReadPiece];
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe->read, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
        DWORD got = 0;
        const DWORD want = available < kReadPiece ? available : kReadPiece;
        if (!ReadFile(pipe->read, buffer, want, &got, nullptr) || got == 0) return;
        const size_t room = kProcCaptureLimit - pipe->bytes.size();
        pipe->bytes.append(buffer, got < room ? got : room);
    }
}

// The text a reader in pieces of 1024 bytes would give once the process ended.
std::string Capture_Text(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size() + (bytes.size() / kReadPiece + 1) * 2);
    for (size_t at = 0; at < bytes.size(); at += kReadPiece) {
        text.append(bytes, at, kReadPiece);
        text += "\r\n";
    }
    return text;
}
}  // namespace

bool Proc_RunCaptured(std::string_view commandLine, std::string* output, std::string* errors, int* exitCode,
                      bool (*keepWaiting)())
{
    return Proc_RunCaptured(std::wstring_view(Text_ToWide(commandLine)), output, errors, exitCode, keepWaiting);
}

bool Proc_RunCaptured(std::wstring_view commandLine, std::string* output, std::string* errors, int* exitCode,
                      bool (*keepWaiting)())
{
    if (commandLine.empty()) {
        if (output) output->clear();
        if (errors) errors->clear();
        if (exitCode) *exitCode = 0;
        return false;
    }
    Pipe out, err;
    out.wanted = output != nullptr;
    err.wanted = errors != nullptr;
    if (!Pipe_Create(&out)) return false;
    if (!Pipe_Create(&err)) {
        out.Close();
        return false;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = nullptr;
    si.hStdOutput = out.write;
    si.hStdError = err.write;
    PROCESS_INFORMATION pi{};
    std::wstring line(commandLine);
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // Our copies of the write ends go at once, in every case.
    CloseHandle(out.write);
    CloseHandle(err.write);
    out.write = err.write = nullptr;
    if (!started) {
        out.Close();
        err.Close();
        return false;
    }
    CloseHandle(pi.hThread);

    // Both pipes are drained while the tool runs so that a talkative tool
    // never stops on a full pipe; what nobody asked for is dropped.
    for (;;) {
        const DWORD r = WaitForSingleObject(pi.hProcess, kPollMs);
        Pipe_Drain(&out);
        Pipe_Drain(&err);
        if (r != WAIT_TIMEOUT) break;
        if (keepWaiting && !keepWaiting()) {
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, 5000);
            break;
        }
    }
    Pipe_Drain(&out);
    Pipe_Drain(&err);

    DWORD code = 0;
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = 0;
    if (exitCode) *exitCode = static_cast<int>(code);
    if (output) *output = Capture_Text(out.bytes);
    if (errors) *errors = Capture_Text(err.bytes);
    out.Close();
    err.Close();
    CloseHandle(pi.hProcess);
    return true;
}

namespace {
DWORD Table_Word(const unsigned char* table, size_t offset)
{
    DWORD v = 0;
    memcpy(&v, table + offset, sizeof v);
    return v;
}

// Room for a table; false when the memory cannot be had.
bool Table_Resize(std::vector<unsigned char>* table, size_t size)
{
    try {
        table->resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A port as the tables hold it: network order in the low 16 bits.
DWORD Port_Field(unsigned short port) { return static_cast<DWORD>(((port & 0xFFu) << 8) | (port >> 8)); }

// The table of that class; empty when it cannot be read whole. Each call goes
// through the whole table (under Wine that takes a while on a machine with
// many connections), so the first one comes with room for the size the last
// read had, and only a table that outgrew it is asked for again, with the size
// the system gave and more: connections come and go between two calls.
std::vector<unsigned char> Tcp_ReadTable(TCP_TABLE_CLASS tableClass)
{
    static std::atomic<ULONG> s_lastSize{64 * 1024};
    ULONG size = s_lastSize.load();
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<unsigned char> table;
        if (!Table_Resize(&table, size + size / 4 + 1024)) break;
        size = static_cast<ULONG>(table.size());
        const DWORD result = GetExtendedTcpTable(table.data(), &size, TRUE, AF_INET, tableClass, 0);
        if (result == NO_ERROR && size >= sizeof(DWORD) && size <= table.size()) {
            if (size > s_lastSize.load()) s_lastSize = size;
            table.resize(size);
            return table;
        }
        if (result != ERROR_INSUFFICIENT_BUFFER || size < sizeof(DWORD)) break;
    }
    return {};
}
}  // namespace

TcpPortUse Tcp_PortUse(const unsigned char* table, size_t size, unsigned short port)
{
    TcpPortUse use;
    if (!table || size < sizeof(DWORD)) return use;
    const DWORD count = Table_Word(table, 0);
    const size_t rows = (size - sizeof(DWORD)) / 20;
    for (size_t i = 0; i < count && i < rows; ++i) {
        const size_t at = sizeof(DWORD) + i * 20;
        // A connection left waiting after its close belongs to the system, which
        // names no owner for it.
        if ((Table_Word(table, at + 8) & 0xFFFFu) != Port_Field(port) ||
            Table_Word(table, at) == MIB_TCP_STATE_TIME_WAIT)
            continue;
        ++use.rows;
        if (Table_Word(table, at) != MIB_TCP_STATE_LISTEN) use.listenersOnly = false;
    }
    return use;
}

std::vector<DWORD> Tcp_PortOwners(const unsigned char* table, size_t size, unsigned short port)
{
    std::vector<DWORD> owners;
    if (!table || size < sizeof(DWORD)) return owners;
    // Rows: state, local address, local port, remote address, remote port,
    // owning process id.
    const DWORD count = Table_Word(table, 0);
    const size_t rows = (size - sizeof(DWORD)) / 24;
    for (size_t i = 0; i < count && i < rows; ++i) {
        const size_t at = sizeof(DWORD) + i * 24;
        const DWORD owner = Table_Word(table, at + 20);
        if ((Table_Word(table, at + 8) & 0xFFFFu) != Port_Field(port) || owner == 0) continue;
        bool seen = false;
        for (DWORD o : owners) seen = seen || o == owner;
        if (!seen) owners.push_back(owner);
    }
    return owners;
}

bool Proc_IsSpared(DWORD id)
{
    // 0 is the idle process and 4 the kernel's; ids between are never a program's.
    return id <= 4 || id == GetCurrentProcessId();
}

int Proc_KillAll(const std::vector<DWORD>& ids)
{
    int ended = 0;
    for (DWORD id : ids)
        if (!Proc_IsSpared(id) && Proc_Kill(id)) ++ended;
    return ended;
}

std::vector<DWORD> Adb_PortOwnersOf(unsigned short port)
{
    // A table without owners that cannot be read says nothing: the owners are asked for.
    const std::vector<unsigned char> plain = Tcp_ReadTable(TCP_TABLE_BASIC_ALL);
    TcpPortUse use{1, false};
    if (!plain.empty()) use = Tcp_PortUse(plain.data(), plain.size(), port);
    if (use.rows == 0) return {};
    const std::vector<unsigned char> owned =
        Tcp_ReadTable(use.listenersOnly ? TCP_TABLE_OWNER_PID_LISTENER : TCP_TABLE_OWNER_PID_ALL);
    if (owned.empty()) return {};
    return Tcp_PortOwners(owned.data(), owned.size(), port);
}

int Adb_KillPortOwner() { return Proc_KillAll(Adb_PortOwnersOf(kAdbPort)); }
