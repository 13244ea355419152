// LookupWindow and the shared readers of the lookup-window tests.
#include "models_window.h"

#include <gdiplus.h>

#include <atomic>

#include "shot.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "settings.h"
#include "shell/app.h"
#include "ui/app_base.h"
#include "ui/text_wide.h"

namespace {
// Same pattern as the device-info window: the helper thread raises g_returned when open() has
// returned. Open sets g_layout before it starts the thread, and Cond_Shown reads it while polling.
std::atomic<bool> g_returned{false};
// Raised by Count_LoginClick and read through Models_LoginClicks. Nothing here resets it, so a
// test compares the count before and after a step.
std::atomic<int> g_loginClicks{0};
const wchar_t* g_layout = nullptr;

HWINDOW Shown_Window(const wchar_t* layout)
{
    // At most 32 windows are read. n is clamped to 32 so the scan never reads past the array. The
    // scan runs from the last listed window to the first and returns the first visible match it
    // meets, or 0 when there is none.
    XTEST_WINDOW_INFO info[32];
    const int n = XTest_ListWindows(info, 32);
    for (int i = n < 32 ? n : 32; i-- > 0;)
        if (wcscmp(info[i].layout, layout) == 0 && info[i].bVisible) return info[i].hWindow;
    return 0;
}
BOOL XC_CALL Cond_Shown(intptr_t) { return Shown_Window(g_layout) != 0; }
BOOL XC_CALL Cond_Returned(intptr_t) { return g_returned.load(); }
BOOL XC_CALL Cond_BoxShown(intptr_t)
{
    XTEST_OBJECT_INFO info{};
    // XTest_GetInfo fails when no message-box content element exists, and that counts as not
    // shown.
    return XTest_GetInfo(XTest_Find(L"@msgbox:content"), &info) && info.bVisible;
}
// Filled on the caller's stack and passed by address. This works because XTest_WaitFor has
// finished polling before the caller returns.
struct EnabledWait {
    HELE element;
    bool enabled;
};
BOOL XC_CALL Cond_Enabled(intptr_t data)
{
    const auto* w = reinterpret_cast<const EnabledWait*>(data);
    // Both sides are compared as bool, so any nonzero BOOL counts as enabled.
    return (XEle_IsEnable(w->element) != FALSE) == w->enabled;
}
struct RowsWait {
    HELE list;
    int count;
};
BOOL XC_CALL Cond_Rows(intptr_t data)
{
    const auto* w = reinterpret_cast<const RowsWait*>(data);
    return XListBox_GetCount_AD(w->list) == w->count;
}
// Counts the click and returns 0.
int XC_CALL Count_LoginClick(HELE, BOOL*)
{
    ++g_loginClicks;
    return 0;
}
}  // namespace

bool LookupWindow::Open(UiHost* ui, void (*open)(), const wchar_t* layout)
{
    g_returned = false;
    g_layout = layout;
    m_thread = std::thread([ui, open] {
        ui->Run([open] {
            open();
            return intptr_t(0);
        });
        g_returned = true;
    });
    const bool shown = XTest_WaitFor(Cond_Shown, 0, 10000) != FALSE;
    XTest_WaitIdle(2000);
    // Looked up again after the wait, so m_window is 0 when the layout never showed.
    m_window = Shown_Window(layout);
    return shown;
}

bool LookupWindow::Close(const wchar_t* closeName)
{
    if (!m_thread.joinable()) return true;
    if (!g_returned) XTest_Click(XTest_Find(closeName), 0, FALSE, -1, -1);
    const bool returned = XTest_WaitFor(Cond_Returned, 0, 10000) != FALSE;
    if (returned) m_thread.join();
    return returned;
}

LookupWindow::~LookupWindow()
{
    // Unlike Close, this needs no element name: it closes the window by handle while open() is
    // still running. It then waits up to 10 s and detaches a thread that still has not returned,
    // so a joinable std::thread is never destroyed.
    if (m_thread.joinable() && !g_returned) XWnd_CloseWindow(m_window);
    if (m_thread.joinable()) {
        XTest_WaitFor(Cond_Returned, 0, 10000);
        if (g_returned)
            m_thread.join();
        else
            m_thread.detach();
    }
}

bool Models_UseFakeApi(FakeApi& api)
{
    // Fails when the service is not up or refuses the reset. The API base is set before the
    // globals are created, and any user left from an earlier test is then cleared.
    if (!api.Ok() || !api.Reset()) return false;
    Settings_SetApiBase(api.Base().c_str());
    App_CreateGlobals();
    Models_SignOut();
    return true;
}

std::string Models_SignIn(FakeApi& api)
{
    std::string body;
    // The control endpoint answers with a token and answer_text, which is a login answer held as
    // JSON text. That text is parsed and swapped in as the program's user. A non-200 status
    // returns an empty token. g_jsonUser is used without a check, so the globals must exist first.
    if (api.Request("GET", "/_control/login", "", &body) != 200) return "";
    JsonDoc control;
    control.Parse(body.c_str());
    JsonDoc answer;
    answer.Parse(control.GetText("answer_text").c_str());
    g_jsonUser->SwapRoot(answer);
    return control.GetText("token");
}

void Models_SignOut()
{
    // Swaps in an empty document. It does nothing when the user global does not exist yet.
    if (g_jsonUser) g_jsonUser->SwapRoot(JsonDoc());
}

void Models_LoadMainLayout(UiHost* ui)
{
    ui->Run([] {
        // Loads and registers only when "@main:login" is missing. Repeat calls across tests
        // therefore neither load a second layout nor register a second handler that would count
        // each click twice.
        if (!XC_IsHELE(XC_GetObjectByName(L"@main:login"))) {
            Layout_LoadWindow("layout\\wd.main.xml");
            XEle_RegEventC1(static_cast<HELE>(XC_GetObjectByName(L"@main:login")), XE_BNCLICK, &Count_LoginClick);
        }
        return intptr_t(0);
    });
}

int Models_LoginClicks() { return g_loginClicks.load(); }

BoxSeen Models_AnswerBox(int timeoutMs)
{
    BoxSeen seen;
    // On a time-out, the result has shown false and empty texts.
    if (!XTest_WaitFor(Cond_BoxShown, 0, timeoutMs)) return seen;
    XTest_WaitIdle(2000);
    seen.shown = true;
    seen.content = Models_Info(XTest_Find(L"@msgbox:content")).text;
    seen.title = Models_Info(XTest_Find(L"@msgbox:title")).text;
    XTest_Click(XTest_Find(L"@msgbox:button1"), 0, FALSE, -1, -1);
    // Waits up to 5 s for the box to go away, so a following Models_AnswerBox or Models_NoBox does
    // not see this same box.
    XTest_WaitFor([](intptr_t) -> BOOL { return !Cond_BoxShown(0); }, 0, 5000);
    return seen;
}

// When no box appears, this takes the full timeout before returning true.
bool Models_NoBox(int timeoutMs) { return !XTest_WaitFor(Cond_BoxShown, 0, timeoutMs); }

std::vector<std::string> Models_Bodies(FakeApi& api, const char* path)
{
    JsonDoc log;
    log.Parse(api.LogJson().c_str());
    std::vector<std::string> out;
    // The log is a JSON array of request entries, each with a path and a base64 body. The path
    // matches with or without a leading slash: "a/b" matches a logged "/a/b".
    for (int i = 0; i < log.GetCount(""); ++i) {
        JsonDoc e = log.GetItem("", i);
        const std::string p = e.GetText("path");
        if (p == path || p == std::string("/") + path) out.push_back(FakeApi::Base64Decode(e.GetText("body_b64")));
    }
    return out;
}

bool Models_WaitRequests(FakeApi& api, const char* path, size_t count, int timeoutMs)
{
    // The deadline is checked as a signed difference, so it still works across GetTickCount
    // wrap-around: end minus now, taken as an int, is at most 0 once the deadline has passed. Each
    // round lets the UI go idle for up to 50 ms, then sleeps 20 ms.
    const DWORD end = GetTickCount() + timeoutMs;
    for (;;) {
        if (Models_Bodies(api, path).size() >= count) return true;
        if (static_cast<int>(end - GetTickCount()) <= 0) return false;
        XTest_WaitIdle(50);
        Sleep(20);
    }
}

std::string Models_PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it. "%41" becomes the byte 0x41, while
        // "%4" at the end or "%zz" is copied as is. '+' is never turned into a space.
        if (text[i] == '%' && i + 2 < text.size() + 0 && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Models_FormValue(const std::string& body, const char* name)
{
    // The key includes '=' and is compared only at the start of a field, so "name" does not match
    // "username=x". The value comes back still encoded. "<absent>" tells a missing field from an
    // empty one: "a=&b=2" gives "" for "a".
    const std::string key = std::string(name) + "=";
    size_t at = 0;
    // The loop runs while at <= size so that an empty body, or an empty field after a trailing
    // '&', is still checked. After the last field, at becomes size + 1 and the loop ends.
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        if (body.compare(at, key.size(), key) == 0) return body.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return "<absent>";
}

std::string Models_Utf8(const std::wstring& text)
{
    // The first call measures the UTF-8 length and the second fills the buffer. Empty text gives n
    // = 0 and an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void Models_Type(HELE edit, const std::wstring& text)
{
    XRichEdit_DeleteAll(edit);
    XTest_Type(edit, text.c_str());
    // Waits up to 3 s so the typed text has reached the edit before the caller reads or clicks.
    XTest_WaitIdle(3000);
}

bool Models_WaitEnabled(HELE element, bool enabled, int timeoutMs)
{
    EnabledWait w{element, enabled};
    return XTest_WaitFor(Cond_Enabled, reinterpret_cast<intptr_t>(&w), timeoutMs) != FALSE;
}

bool Models_WaitRows(HELE listBox, int count, int timeoutMs)
{
    RowsWait w{listBox, count};
    return XTest_WaitFor(Cond_Rows, reinterpret_cast<intptr_t>(&w), timeoutMs) != FALSE;
}

XTEST_OBJECT_INFO Models_Info(HXCGUI object)
{
    XTEST_OBJECT_INFO info{};
    XTest_GetInfo(object, &info);
    return info;
}

namespace {
// Runs fn over the window's painted bitmap.
template <typename Fn>
bool With_Bitmap(HWINDOW window, Fn fn)
{
    // One file per process: the tests run side by side, and each removes its file afterwards.
    const std::wstring name = L"models_probe_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring path = Shot_Path(name.c_str());
    // Returns false only when the screenshot or GDI+ startup fails. A bitmap that cannot be loaded
    // skips fn yet returns true, so callers keep their starting value.
    if (!XTest_Screenshot(window, path.c_str())) return false;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    {
        // The bitmap is destroyed in this block, before GdiplusShutdown.
        Gdiplus::Bitmap image(path.c_str());
        if (image.GetLastStatus() == Gdiplus::Ok) fn(image);
    }
    Gdiplus::GdiplusShutdown(token);
    DeleteFileW(path.c_str());
    return true;
}
}  // namespace

int Models_InkIn(HWINDOW window, const RECT& rc)
{
    int ink = 0;
    With_Bitmap(window, [&](Gdiplus::Bitmap& image) {
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x) {
                Gdiplus::Color c;
                // A pixel counts as ink when any channel is below 235. right and bottom are
                // exclusive, so {0, 0, 10, 5} scans 50 pixels. Pixels outside the bitmap fail
                // GetPixel and are not counted, and a failed screenshot gives 0.
                if (image.GetPixel(x, y, &c) == Gdiplus::Ok && (c.GetR() < 235 || c.GetG() < 235 || c.GetB() < 235))
                    ++ink;
            }
    });
    return ink;
}

COLORREF Models_Pixel(HWINDOW window, int x, int y)
{
    COLORREF out = CLR_INVALID;
    With_Bitmap(window, [&](Gdiplus::Bitmap& image) {
        Gdiplus::Color c;
        // out stays CLR_INVALID when the screenshot, the bitmap or the pixel read fails.
        if (image.GetPixel(x, y, &c) == Gdiplus::Ok) out = RGB(c.GetR(), c.GetG(), c.GetB());
    });
    return out;
}

void Models_Shot(HWINDOW window, const wchar_t* name) { XTest_Screenshot(window, Shot_Path(name).c_str()); }

namespace {
int Text_Width(HDC dc, const wchar_t* face, int points, bool bold, const std::wstring& text)
{
    // Empty text measures 0 without creating a font.
    if (text.empty()) return 0;
    // A negative height asks for character height. At 96 dpi, 9 points gives -MulDiv(9, 96, 72) =
    // -12 pixels.
    HFONT font = CreateFontW(-MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL,
                             0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The old font is put back before DeleteObject, because a GDI object should not be deleted
    // while it is selected into a DC.
    SelectObject(dc, old);
    DeleteObject(font);
    return size.cx;
}
}  // namespace

int Models_TextRoom(HXCGUI cell)
{
    const XTEST_OBJECT_INFO info = Models_Info(cell);
    const int width = info.rcClient.right - info.rcClient.left;
    // Measures on the screen DC, so the screen's DPI sets the font sizes.
    HDC dc = GetDC(nullptr);
    int needed = 0;
    if (info.nType == XC_RICHEDIT) {
        // One line of text; runs with a font of their own are the keyword highlight.
        XTEST_EDIT_INFO edit{};
        XTest_GetEdit(static_cast<HELE>(cell), &edit);
        const std::wstring text = edit.text;
        std::vector<bool> bold(text.size(), false);
        // Reads at most the first 32 runs. Only runs with a font of their own that begin on row 0
        // mark characters, and the marked columns are clamped to the text length.
        for (int r = 0; r < edit.nRuns && r < 32; ++r)
            if (edit.runs[r].hFont && edit.runs[r].begin.iRow == 0)
                for (int c = edit.runs[r].begin.iColumn; c < edit.runs[r].end.iColumn && c < (int)text.size(); ++c)
                    bold[(size_t)c] = true;
        // Splits the text into stretches that share the same flag and measures each stretch. For
        // "abXYcd" with a run over columns 2 to 4, "ab" is plain, "XY" bold and "cd" plain.
        for (size_t i = 0; i < text.size();) {
            size_t j = i;
            while (j < text.size() && bold[j] == bold[i]) ++j;
            // Bold stretches are measured in the highlight face at 9 points bold, the others in
            // the cell's own font.
            needed += bold[i] ? Text_Width(dc, L"微软雅黑", 9, true, text.substr(i, j - i))
                              : Text_Width(dc, info.fontFace, info.fontSize, info.fontBold != FALSE, text.substr(i, j - i));
            i = j;
        }
        needed += 4;  // the edit's caret margin on both sides
    } else {
        needed = Text_Width(dc, info.fontFace, info.fontSize, info.fontBold != FALSE, info.text);
    }
    ReleaseDC(nullptr, dc);
    // Positive means room to spare. A width of 100 with 104 needed gives -4, so the text is cut.
    return width - needed;
}
