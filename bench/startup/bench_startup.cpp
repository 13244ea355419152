// bench_startup: how long tarvomi.exe takes from its process start to its first
// painted window (the start window, or the main window when that replaces the
// start window before its first paint) and to its main window, and its working
// set then, against a minimal Win32 program that opens and paints one window,
// both started by this process under the same Wine, rounds interleaved. The
// main window needs the fake service at the build's own address (its default
// scenario) and an accepted agreement, which this benchmark writes beside the
// program when none is there. A window counts as painted once it is visible,
// has no update region left and its pixels on the screen are no longer what
// was there before the process started.
//   TARVOMI_TEST_FAKE_API=base build/TREE/wine-run build/TREE/bin/bench_startup.exe [ROUNDS]
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../bench_clock.h"

namespace {

std::wstring Beside(const wchar_t* name)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    return dir.substr(0, dir.find_last_of(L'\\') + 1) + name;
}

// The screen's pixels, to tell a painted window from what lay under it.
class Screen {
public:
    void Grab()
    {
        HDC screen = GetDC(nullptr);
        m_w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
        m_h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        m_pixels = Read(screen, 0, 0, m_w, m_h);
        ReleaseDC(nullptr, screen);
    }
    // Share of the rectangle's pixels (every 4th in each direction) that differ now.
    double Changed(const RECT& r) const
    {
        int x0 = std::max<int>(r.left, 0), y0 = std::max<int>(r.top, 0);
        int x1 = std::min<int>(r.right, m_w), y1 = std::min<int>(r.bottom, m_h);
        if (x1 <= x0 || y1 <= y0 || m_pixels.empty()) return 0;
        HDC screen = GetDC(nullptr);
        std::vector<DWORD> now = Read(screen, x0, y0, x1 - x0, y1 - y0);
        ReleaseDC(nullptr, screen);
        int seen = 0, changed = 0;
        for (int y = y0; y < y1; y += 4)
            for (int x = x0; x < x1; x += 4) {
                ++seen;
                DWORD was = m_pixels[size_t(y) * size_t(m_w) + size_t(x)] & 0xFFFFFF;
                DWORD is = now[size_t(y - y0) * size_t(x1 - x0) + size_t(x - x0)] & 0xFFFFFF;
                changed += was != is;
            }
        return seen ? double(changed) / seen : 0;
    }

private:
    static std::vector<DWORD> Read(HDC screen, int x, int y, int w, int h)
    {
        std::vector<DWORD> px(size_t(w) * size_t(h));
        HDC mem = CreateCompatibleDC(screen);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(mem, bmp);
        BitBlt(mem, 0, 0, w, h, screen, x, y, SRCCOPY);
        GdiFlush();
        if (bits) memcpy(px.data(), bits, px.size() * sizeof(DWORD));
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
        return px;
    }
    std::vector<DWORD> m_pixels;
    int m_w = 0, m_h = 0;
};

struct Windows {
    DWORD pid;
    std::vector<HWND> visible;
};

BOOL CALLBACK Collect(HWND hwnd, LPARAM data)
{
    Windows* w = reinterpret_cast<Windows*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == w->pid && IsWindowVisible(hwnd)) w->visible.push_back(hwnd);
    return TRUE;
}

int Area(HWND hwnd)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    return (r.right - r.left) * (r.bottom - r.top);
}

bool Painted(HWND hwnd, const Screen& before)
{
    RECT update, r;
    if (GetUpdateRect(hwnd, &update, FALSE)) return false;
    GetWindowRect(hwnd, &r);
    return before.Changed(r) > 0.05;
}

struct Run {
    bool ok = false;
    double firstPaint = 0;  // ms from process start
    double mainPaint = 0;   // ms, tarvomi only
    double workingSetMb = 0;
    std::vector<std::pair<std::wstring, double>> modules;  // name, image MB
};

std::vector<std::pair<std::wstring, double>> Modules(HANDLE process)
{
    std::vector<std::pair<std::wstring, double>> out;
    HMODULE mods[512];
    DWORD bytes = 0;
    if (!EnumProcessModules(process, mods, sizeof mods, &bytes)) return out;
    for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 512; ++i) {
        wchar_t name[MAX_PATH] = {};
        MODULEINFO info{};
        GetModuleBaseNameW(process, mods[i], name, MAX_PATH);
        GetModuleInformation(process, mods[i], &info, sizeof info);
        CharLowerW(name);
        out.emplace_back(name, info.SizeOfImage / 1048576.0);
    }
    return out;
}

// Starts exe and waits for its first painted window and, when wantMain, for a
// larger painted window that follows it.
Run Start(const std::wstring& exe, bool wantMain, DWORD timeoutMs)
{
    Run run;
    Screen before;
    before.Grab();
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    double t0 = Now_Ms();
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("cannot start %ls (error %lu)\n", exe.c_str(), GetLastError());
        return run;
    }
    CloseHandle(pi.hThread);
    // The start window is the smallest window shown when the first one shows; the main
    // window is a larger one. With a quick service the main window may replace the start
    // window before that got its first paint: the first painted window is then the main one.
    int startArea = 0;
    bool seen = false;
    bool done = false;
    while (!done && Now_Ms() - t0 < timeoutMs) {
        if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) break;
        Windows w{pi.dwProcessId, {}};
        EnumWindows(Collect, reinterpret_cast<LPARAM>(&w));
        for (HWND h : w.visible)
            if (!seen && (!startArea || Area(h) < startArea)) startArea = Area(h);
        seen = seen || !w.visible.empty();
        for (HWND h : w.visible) {
            if (!Painted(h, before)) continue;
            double now = Now_Ms() - t0;
            if (run.firstPaint == 0) {
                run.firstPaint = now;
                done = !wantMain;
            }
            if (wantMain && Area(h) > startArea) {
                run.mainPaint = now;
                done = true;
                break;
            }
        }
    }
    if (done) {
        // Let the start settle before the working set is read.
        Sleep(500);
        PROCESS_MEMORY_COUNTERS pmc{};
        pmc.cb = sizeof pmc;
        if (GetProcessMemoryInfo(pi.hProcess, &pmc, sizeof pmc)) run.workingSetMb = pmc.WorkingSetSize / 1048576.0;
        run.modules = Modules(pi.hProcess);
        run.ok = true;
    }
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hProcess);
    // The desktop repaints where the windows were, so that the next start is
    // not compared with their last pixels.
    RedrawWindow(GetDesktopWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(1000);
    return run;
}

// An accepted agreement beside the program, so that the start leads to the
// main window; answers whether this run wrote it (and so removes it again).
bool AcceptAgreement(const std::wstring& marker)
{
    if (GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    HANDLE f = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    const unsigned char accepted[4] = {0xE8, 0x37, 0x03, 0x00};  // 210920, little-endian
    DWORD written = 0;
    WriteFile(f, accepted, sizeof accepted, &written, nullptr);
    CloseHandle(f);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::wstring ours = Beside(L"tarvomi.exe"), minimal = Beside(L"bench_startup_minimal.exe");
    std::wstring marker = Beside(L"Tarvomi.lic");
    bool wrote = AcceptAgreement(marker);
    const char* api = std::getenv("TARVOMI_FAKE_API");
    std::printf("bench_startup: %d rounds, tarvomi.exe and the minimal program interleaved; fake service %s\n", rounds,
                api ? api : "(none started: the main window will not come)");

    Run bestMin, bestOurs;
    double bestMinPaint = 1e30, bestOursPaint = 1e30, bestMain = 1e30;
    for (int r = 0; r < rounds; ++r) {
        Run m = Start(minimal, false, 60000);
        Run o = Start(ours, true, 60000);
        std::printf("  round %d: minimal %s%.0f ms | tarvomi first painted window %.0f ms, main window %s%.0f ms\n", r + 1,
                    m.ok ? "" : "(failed) ", m.firstPaint, o.firstPaint, o.ok ? "" : "(none) ", o.mainPaint);
        if (m.ok && m.firstPaint < bestMinPaint) bestMinPaint = m.firstPaint, bestMin = m;
        // A round whose main window never came still timed its first painted window.
        if (o.firstPaint > 0 && o.firstPaint < bestOursPaint) bestOursPaint = o.firstPaint;
        if (o.ok && o.mainPaint < bestMain) bestMain = o.mainPaint, bestOurs = o;
    }
    if (wrote) DeleteFileW(marker.c_str());
    if (!bestMin.ok || !bestOurs.ok) {
        std::printf("no complete round: %s\n", bestMin.ok ? "tarvomi.exe never showed its main window" : "the minimal program never painted");
        return 2;
    }

    double ratio = bestOursPaint / bestMinPaint;
    double extra = bestOurs.workingSetMb - bestMin.workingSetMb;
    bool timeMet = ratio <= 1.5, memMet = extra <= 30.0;
    std::printf("first painted window (best of %d): minimal %.0f ms, tarvomi %.0f ms: %.2fx (target <= 1.50x: %s)\n", rounds,
                bestMinPaint, bestOursPaint, ratio, timeMet ? "met" : "MISSED");
    std::printf("main window (best of %d): %.0f ms from process start, %.2fx the minimal program's first paint\n", rounds,
                bestMain, bestMain / bestMinPaint);
    std::printf("working set after it: minimal %.1f MB, tarvomi %.1f MB: %+.1f MB (target <= +30 MB: %s)\n",
                bestMin.workingSetMb, bestOurs.workingSetMb, extra, memMet ? "met" : "MISSED");
    if (!timeMet || !memMet) {
        // What tarvomi.exe loads that the minimal program does not, largest first.
        std::map<std::wstring, double> shared(bestMin.modules.begin(), bestMin.modules.end());
        std::vector<std::pair<std::wstring, double>> own;
        for (const auto& m : bestOurs.modules)
            if (!shared.count(m.first)) own.push_back(m);
        std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        std::printf("largest contributors: the %zu modules only tarvomi.exe loads (image size):\n", own.size());
        for (size_t i = 0; i < own.size() && i < 12; ++i)
            std::printf("  %-24ls %6.2f MB\n", own[i].first.c_str(), own[i].second);
    }
    return timeMet && memMet ? 0 : 1;
}
