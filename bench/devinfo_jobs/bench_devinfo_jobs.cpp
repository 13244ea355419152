// bench_devinfo_jobs: what a device-info job costs before it reaches the phone and after it is
// stopped, on a busy machine. The real device-info window and jobs run against the scripted
// tools with no phone attached (fastboot waits for one, adb lists none); BUSY processes spin
// beside it (default: one per processor), and CONNECTIONS loopback connections are opened and
// closed before each round (default 2000), so that the system's TCP table holds as many rows as
// a machine that has just run many network clients.
// 1. Start: from the click on a job button to the job's first tool call (the tool's own log).
// 2. Stop: from the click on the stop button to the end of the job's thread, once the job waits
//    for its phone and once as soon as the stop button takes a click; and from the click on the
//    window's close button to the end of the job's thread, the job waiting for its phone.
// With HOLD 1, a program listens on adb's port 5037 for the whole run, as another phone tool's
// adb server would: the Xiaomi job then has the port's owners looked up before its first call.
// That port is one for the whole machine: run the bench under the machine's lock of it
// (flock /tmp/tarvomi-port-5037.lock ...), as the tests do.
// The peer is the least a job can do for its first call: a thread that starts the same tool
// with the same command line and waits for its log line.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devinfo_fakes.h"
#include "devinfo_procs.h"
#include "devinfo_window.h"
#include "devtools/devinfo_wnd.h"
#include "settings.h"
#include "xcgui.h"
#include "../bench_clock.h"

namespace {
// Spinning copies of this program, ended with the job object when the bench ends.
HANDLE Start_Busy(int count)
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (int i = 0; i < count; ++i) {
        std::wstring line = L"\"" + std::wstring(self) + L"\" --busy";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) continue;
        AssignProcessToJobObject(job, pi.hProcess);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    return job;
}

// Rows in the system's TCP table: connections opened to a listener of our own and closed.
void Leave_Connections(int count)
{
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof at;
    if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0)
        return;
    for (int i = 0; i < count; ++i) {
        SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (connect(c, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            closesocket(c);
            break;
        }
        SOCKET a = accept(listener, nullptr, nullptr);
        closesocket(c);  // the client closes first: its side waits in TIME_WAIT
        closesocket(a);
    }
    closesocket(listener);
}

bool Wait_Calls(const FakeDevices& tools, size_t count, double timeoutMs)
{
    const double until = Now_Ms() + timeoutMs;
    while (tools.Calls().size() < count) {
        if (Now_Ms() > until) return false;
        Sleep(1);
    }
    return true;
}

struct Figures {
    std::vector<double> values;
    int failures = 0;
    void Add(double v) { values.push_back(v); }
    void Print(const char* what) const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        if (v.empty()) {
            printf("  %-44s no value (%d failed)\n", what, failures);
            return;
        }
        printf("  %-44s median %8.1f ms  max %8.1f ms  (%zu runs, %d failed)\n", what, v[v.size() / 2], v.back(),
               v.size(), failures);
    }
};

// The peer: the tool started from a thread as a job starts it, up to its log line.
double Peer_FirstCall(const std::wstring& bin, FakeDevices& tools)
{
    tools.SetScenario("nodevice");
    std::wstring line = L"\"" + bin + L"adb.exe\" devices";
    const double t0 = Now_Ms();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    const bool seen = Wait_Calls(tools, 1, 30000);
    const double t = Now_Ms() - t0;
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return seen ? t : -1;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "--busy") == 0) {
        static std::atomic<unsigned long> spin{0};
        for (;;) spin.fetch_add(1, std::memory_order_relaxed);
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const int busy = argc > 2 ? std::max(0, atoi(argv[2])) : static_cast<int>(info.dwNumberOfProcessors);
    const int connections = argc > 3 ? std::max(0, atoi(argv[3])) : 2000;
    const bool hold = argc > 4 && atoi(argv[4]) != 0;

    Leave_Connections(connections);
    ToolProcs procs;
    FakeDevices tools;
    const std::wstring bin = procs.Root() + L"app\\bin\\";
    CreateDirectoryW((procs.Root() + L"app").c_str(), nullptr);
    if (!tools.Install(bin, "nodevice")) {
        fprintf(stderr, "bench_devinfo_jobs: the fake tools could not be installed\n");
        return 1;
    }
    DevInfo_SetBinDirectory(bin.c_str());
    Settings_SetApiBase("http://127.0.0.1:9/");
    UiHost ui;
    DevInfoWindow window;
    if (!ui.Start() || !window.Open(&ui)) {
        fprintf(stderr, "bench_devinfo_jobs: the device-info window did not open\n");
        return 1;
    }
    FakeDevices holderTools;
    HANDLE holder = nullptr;
    if (hold) {
        if (!(holder = Tools_HoldPort(holderTools, procs.Root() + L"holder\\", 5037))) {
            fprintf(stderr, "bench_devinfo_jobs: nothing could listen on port 5037 (is it taken?)\n");
            return 1;
        }
    }
    HANDLE busyJob = Start_Busy(busy);
    Sleep(500);  // the spinners are running

    ULONG size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_BASIC_ALL, 0);
    std::vector<unsigned char> table(size + 4096);
    size = static_cast<ULONG>(table.size());
    const DWORD rows = GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET, TCP_TABLE_BASIC_ALL, 0) == NO_ERROR
                           ? *reinterpret_cast<DWORD*>(table.data())
                           : 0;
    printf("bench_devinfo_jobs: %d rounds, %d busy processes, %lu rows in the TCP table, port 5037 %s\n", rounds,
           busy, static_cast<unsigned long>(rows), hold ? "held by another program" : "free");
    struct Kind {
        const wchar_t* button;
        const char* name;
    } kinds[] = {{L"@devinfo:vivo", "vivo (fastboot)"}, {L"@devinfo:xiaomi", "Xiaomi (adb, frees adb's port first)"}};
    Figures peer;
    for (int r = 0; r < rounds; ++r) {
        const double t = Peer_FirstCall(bin, tools);
        if (t < 0) ++peer.failures; else peer.Add(t);
    }
    printf("peer: a thread that starts the tool itself\n");
    peer.Print("start to the tool's first call");
    for (const Kind& kind : kinds) {
        Figures start, stop, early, closed;
        for (int r = 0; r < rounds; ++r) {
            // The closed connections stay in the table for a minute: each round has its own.
            Leave_Connections(connections);
            // Stopped while it starts.
            tools.SetScenario("nodevice");
            XTest_Click(Wnd_Element(kind.button), 0, FALSE, -1, -1);
            HANDLE starting = nullptr;
            if (HANDLE thread = hDevInfoThread.load())
                DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &starting, SYNCHRONIZE, FALSE, 0);
            // As soon as the stop button takes a click (the job's first step turns it on).
            const double until = Now_Ms() + 30000;
            while (!Obj_Info(Wnd_Element(L"@devinfo:stop")).bEnabled && Now_Ms() < until) Sleep(1);
            const double s0 = Now_Ms();
            XTest_Click(Wnd_Element(L"@devinfo:stop"), 0, FALSE, -1, -1);
            if (!starting) fprintf(stderr, "  (no job thread after the click)\n");
            if (starting && WaitForSingleObject(starting, 60000) == WAIT_OBJECT_0) early.Add(Now_Ms() - s0);
            else ++early.failures;
            if (starting) CloseHandle(starting);
            XTest_WaitIdle(2000);

            tools.SetScenario("nodevice");
            const double t0 = Now_Ms();
            XTest_Click(Wnd_Element(kind.button), 0, FALSE, -1, -1);
            if (Wait_Calls(tools, 1, 60000)) start.Add(Now_Ms() - t0); else ++start.failures;
            HANDLE job = nullptr;
            if (HANDLE thread = hDevInfoThread.load())
                DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &job, SYNCHRONIZE, FALSE, 0);
            Sleep(200);
            const double t1 = Now_Ms();
            XTest_Click(Wnd_Element(L"@devinfo:stop"), 0, FALSE, -1, -1);
            if (job && WaitForSingleObject(job, 60000) == WAIT_OBJECT_0) stop.Add(Now_Ms() - t1); else ++stop.failures;
            if (job) CloseHandle(job);
            XTest_WaitIdle(2000);

            // The window closed while the job waits for its phone; then opened again.
            tools.SetScenario("nodevice");
            XTest_Click(Wnd_Element(kind.button), 0, FALSE, -1, -1);
            HANDLE waiting = nullptr;
            if (HANDLE thread = hDevInfoThread.load())
                DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &waiting, SYNCHRONIZE, FALSE, 0);
            Wait_Calls(tools, 1, 60000);
            Sleep(200);
            const double c0 = Now_Ms();
            XTest_Click(Wnd_Element(L"@devinfo:close"), 0, FALSE, -1, -1);
            if (waiting && WaitForSingleObject(waiting, 60000) == WAIT_OBJECT_0) closed.Add(Now_Ms() - c0);
            else ++closed.failures;
            if (waiting) CloseHandle(waiting);
            if (!window.Close() || !window.Open(&ui)) {
                fprintf(stderr, "bench_devinfo_jobs: the window did not close and open again\n");
                return 1;
            }
        }
        printf("%s\n", kind.name);
        start.Print("click to the first tool call");
        stop.Print("stop's click to the end of the job");
        early.Print("stop at once, to the end of the job");
        closed.Print("close's click to the end of the job");
    }
    CloseHandle(busyJob);
    if (holder) {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(holder, &code);
        printf("the program on port 5037 %s\n", code == STILL_ACTIVE ? "still runs (its owner was not found)"
                                                                     : "was ended");
        TerminateProcess(holder, 0);
        CloseHandle(holder);
    }
    window.Close();
    ui.Stop();
    DevInfo_SetBinDirectory(nullptr);
    return 0;
}
