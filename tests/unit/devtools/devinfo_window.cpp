// DevInfoWindow and the readers of its log, buttons and pixels.
#include "devinfo_window.h"

#include <gdiplus.h>

#include <atomic>

#include "../../support/shot.h"
#include "devtools/devinfo_wnd.h"
#include "ui/list_helpers.h"

namespace {
// Set on the helper thread once the window's call has returned, and read from the test thread by
// Close and Cond_Returned, so it is atomic. Open resets it because the one flag serves each window
// in turn.
std::atomic<bool> g_returned{false};

// True once the window handle exists and its native window is visible. XTest_WaitFor polls it
// while Open waits.
BOOL XC_CALL Cond_Shown(intptr_t)
{
    HWINDOW w = hDevInfoWnd.load();
    return XC_IsHWINDOW(w) && IsWindowVisible(XWnd_GetHWND(w));
}

BOOL XC_CALL Cond_Returned(intptr_t) { return g_returned.load(); }

// The condition's function pointer travels in the intptr_t argument. This is how Wait_Until hands
// any bool() function, including a captureless lambda, to XTest_WaitFor.
BOOL XC_CALL Cond_Call(intptr_t fn) { return reinterpret_cast<bool (*)()>(fn)(); }
}  // namespace

bool DevInfoWindow::Open(UiHost* ui)
{
    g_returned = false;
    // The helper thread stays inside ui->Run while the modal window runs. When that call returns
    // it raises g_returned, which is the signal Close waits for.
    m_thread = std::thread([ui] {
        ui->Run([] {
            DevInfoWnd_Show();
            return intptr_t(0);
        });
        g_returned = true;
    });
    // The thread is already running even when this times out, so a failed Open still needs Close
    // or the destructor.
    const bool shown = XTest_WaitFor(Cond_Shown, 0, 10000) != FALSE;
    XTest_WaitIdle(2000);
    return shown;
}

bool DevInfoWindow::Close()
{
    if (!m_thread.joinable()) return true;
    // Clicks close only while the window's call has not returned. A window that is already gone
    // has no button to find.
    if (!g_returned) XTest_Click(Wnd_Element(L"@devinfo:close"), 0, FALSE, -1, -1);
    const bool returned = XTest_WaitFor(Cond_Returned, 0, 10000) != FALSE;
    // After a 10-second time-out the thread stays joinable. IsOpen then stays true, and the
    // destructor detaches the thread instead of letting a joinable std::thread terminate the
    // process.
    if (returned) m_thread.join();
    return returned;
}

DevInfoWindow::~DevInfoWindow()
{
    Close();
    if (m_thread.joinable()) m_thread.detach();
}

HELE Wnd_Element(const wchar_t* name) { return static_cast<HELE>(XTest_Find(name)); }
int Log_Count() { return XListBox_GetCount_AD(hDevInfoLog); }
// Each row's item data holds its status value. Column "name1" holds the whole line and "name2" the
// bare value.
int Log_Status(int row) { return static_cast<int>(XListBox_GetItemData(hDevInfoLog, row)); }
std::string Log_Text(int row) { return ListBox_GetItemText(hDevInfoLog, row, "name1"); }
std::string Log_Value(int row) { return ListBox_GetItemText(hDevInfoLog, row, "name2"); }

XTEST_OBJECT_INFO Obj_Info(HXCGUI object)
{
    XTEST_OBJECT_INFO info{};
    XTest_GetInfo(object, &info);
    return info;
}

bool Wait_Until(bool (*cond)(), int timeoutMs)
{
    return XTest_WaitFor(Cond_Call, reinterpret_cast<intptr_t>(cond), timeoutMs) != FALSE;
}

COLORREF Wnd_Pixel(HWINDOW window, int x, int y)
{
    // One file per process: tests of several processes may probe at once.
    const std::wstring name = L"devinfo_probe_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring path = Shot_Path(name.c_str());
    if (!XTest_Screenshot(window, path.c_str())) return CLR_INVALID;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return CLR_INVALID;
    COLORREF result = CLR_INVALID;
    {
        // The bitmap lives in its own block so it is destroyed before GdiplusShutdown. It reads
        // the screenshot file, which is deleted only afterwards.
        Gdiplus::Bitmap image(path.c_str());
        Gdiplus::Color c;
        if (image.GetLastStatus() == Gdiplus::Ok && image.GetPixel(x, y, &c) == Gdiplus::Ok)
            result = RGB(c.GetR(), c.GetG(), c.GetB());
    }
    Gdiplus::GdiplusShutdown(token);
    DeleteFileW(path.c_str());
    return result;
}

void Clipboard_Put(const wchar_t* text)
{
    // Tries up to 50 times at 10 ms, about half a second, because another process may be holding
    // the clipboard.
    for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i) Sleep(10);
    EmptyClipboard();
    // The terminator is included: "ab" takes (2 + 1) * 2 = 6 bytes.
    const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    memcpy(GlobalLock(block), text, bytes);
    GlobalUnlock(block);
    // Once SetClipboardData takes the block, the system owns it, so it is not freed here.
    SetClipboardData(CF_UNICODETEXT, block);
    CloseClipboard();
}

std::wstring Clipboard_Get()
{
    std::wstring out;
    for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i) Sleep(10);
    // With no Unicode text on the clipboard, the result stays empty.
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        out = static_cast<const wchar_t*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
}
