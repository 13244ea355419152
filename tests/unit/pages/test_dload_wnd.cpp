// The download-links window driven as a user would: the three values, every
// copy button against the real clipboard, the open buttons against hostile
// links, the "copied" feedback, double-click selection, closing the window
// while the feedback waits, a clipboard held by someone else, two windows at
// once, and a window opened from a worker and from the UI thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pages/dload_wnd.h"
#include "settings.h"
#include "ui/res_archive.h"
#include "shot.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "../ui/ui_host.h"

namespace {
// Layout path that identifies a download window among all kit windows; DloadWindows matches it
// with exact wcscmp.
const wchar_t kLayout[] = L"layout\\wd.dload.xml";

// Narrows with Text_FromWide into the form DloadWnd_Show takes and Record_Open records, so
// expectations on both sides compare like with like.
std::string Gbk(const std::wstring& s) { return Text_FromWide(std::wstring_view(s)); }
std::wstring Wide(const std::string& s) { return Text_ToWide(s); }
// The text the window puts on the clipboard for an empty password; the expected clipboard strings
// of the empty-password cases are built from it.
std::wstring ArchivePasswordW() { return Wide(Settings_ArchivePassword()); }

// ---- what would reach the shell ----
std::mutex g_openedLock;
// Filled by Record_Open, which may run on a worker or the UI thread while the test thread reads
// it, hence every access takes the mutex.
std::vector<std::string> g_opened;  // guarded by g_openedLock
// Installed in SetUp as the shell open handler, so each open the window asks for is recorded
// rather than launched; only the first argument is kept.
void Record_Open(const char* file, const char*, const char*)
{
    std::lock_guard<std::mutex> lock(g_openedLock);
    g_opened.push_back(file);
}
// Returns a copy taken under the lock, so the caller compares a snapshot while the window's thread
// may still append.
std::vector<std::string> Opened()
{
    std::lock_guard<std::mutex> lock(g_openedLock);
    return g_opened;
}
void Clear_Opened()
{
    std::lock_guard<std::mutex> lock(g_openedLock);
    g_opened.clear();
}

// ---- the clipboard, read and seeded the way another program would ----
bool Clip_Open()
{
    // Retries 100 times with 10 ms sleeps, about one second, because the window under test may
    // hold the clipboard for a moment; false only after every attempt failed.
    for (int i = 0; i < 100; ++i) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(10);
    }
    return false;
}
// CF_TEXT bytes up to the terminator; "<none>" when there is no text.
std::string Clip_Read()
{
    if (!Clip_Open()) return "<closed>";
    std::string out = "<none>";
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* p = static_cast<const char*>(GlobalLock(data))) {
            // The length is bounded by GlobalSize, so a block without a terminator stops at its
            // end rather than reading past it.
            out.assign(p, strnlen(p, GlobalSize(data)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return out;
}
std::wstring Clip_ReadW() { return Wide(Clip_Read()); }
void Clip_Seed(const std::string& text)
{
    ASSERT_TRUE(Clip_Open());
    EmptyClipboard();
    // One byte more than the text and zero-initialised, so the block carries its terminator
    // although memcpy copies only the characters.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 1);
    ASSERT_NE(nullptr, mem);
    memcpy(GlobalLock(mem), text.c_str(), text.size());
    GlobalUnlock(mem);
    // On success the system owns the block; on failure it does not, so the block is freed here.
    if (!SetClipboardData(CF_TEXT, mem)) GlobalFree(mem);
    CloseClipboard();
    // Reading the seed back proves it landed, so a later "still the seed" check really means the
    // window copied nothing.
    ASSERT_EQ(text, Clip_Read());
}
// A value no window ever copies; finding it unchanged after a click shows the click copied
// nothing.
const char kSeed[] = "seed-before-the-click";

// ---- windows and their elements ----
std::vector<XTEST_WINDOW_INFO> DloadWindows()
{
    // Lists up to 32 kit windows and keeps the visible download windows in the order
    // XTest_ListWindows gives; DloadCall takes back() as the one just opened.
    XTEST_WINDOW_INFO info[32];
    int n = XTest_ListWindows(info, 32);
    std::vector<XTEST_WINDOW_INFO> out;
    for (int i = 0; i < n && i < 32; ++i)
        if (wcscmp(info[i].layout, kLayout) == 0 && info[i].bVisible) out.push_back(info[i]);
    return out;
}
// Wait predicate for XTest_WaitFor: true when exactly count download windows are visible, e.g. 2
// while a second window is expected beside a first.
BOOL XC_CALL Cond_Count(intptr_t count) { return DloadWindows().size() == static_cast<size_t>(count); }

// An element of one window by its name (the kit's own lookup answers the newest window).
HXCGUI Find_In(HXCGUI parent, const wchar_t* name)
{
    // Depth-first over the children of one window, returning the first match in that order, or 0
    // when no element carries the name.
    int n = XEle_GetChildCount(parent);
    for (int i = 0; i < n; ++i) {
        HXCGUI c = XEle_GetChildByIndex(parent, i);
        XTEST_OBJECT_INFO info;
        if (XTest_GetInfo(c, &info) && wcscmp(info.name, name) == 0) return c;
        if (HXCGUI deeper = Find_In(c, name)) return deeper;
    }
    return 0;
}
XTEST_OBJECT_INFO Info(HXCGUI h)
{
    // Zero-initialised, so an element that cannot be found yields empty text, false flags and an
    // empty rectangle rather than garbage.
    XTEST_OBJECT_INFO info{};
    XTest_GetInfo(h, &info);
    return info;
}
std::wstring EditText(HXCGUI edit)
{
    XTEST_EDIT_INFO e{};
    XTest_GetEdit(edit, &e);
    return e.text;
}

// Worker calls DloadWnd_Show straight on a new thread; UiThread has that thread hand the call to
// the host's UI thread.
enum class From { Worker, UiThread };

// One DloadWnd_Show call on a worker or on the UI thread; the test thread plays the user.
class DloadCall {
public:
    // Starts the call on its own thread, waits up to 5 s for the visible count to reach
    // windowsBefore + 1, lets the window settle, then keeps the newest window. If none appears,
    // m_window stays 0, which every test asserts against.
    DloadCall(UiHost* host, From from, std::wstring url, std::wstring code, std::wstring password,
              size_t windowsBefore = 0)
    {
        // Capturing this is sound because the destructor joins the thread. m_tid is the new
        // thread's id; in the UiThread case that is not the thread that owns the window.
        m_thread = std::thread([=, this] {
            m_tid = GetCurrentThreadId();
            std::string u = Gbk(url), c = Gbk(code), p = Gbk(password);
            if (from == From::Worker)
                DloadWnd_Show(u, c, p);
            else
                host->Run([&] {
                    // u, c and p are captured by reference; they stay alive because the outer
                    // lambda waits for Run to return before leaving.
                    DloadWnd_Show(u, c, p);
                    return intptr_t(0);
                });
            // Set only after DloadWnd_Show, or the Run carrying it, has returned, i.e. after the
            // modal loop ended; WaitReturned polls this.
            m_done = true;
        });
        if (XTest_WaitFor(&Cond_Count, static_cast<intptr_t>(windowsBefore + 1), 5000)) {
            XTest_WaitIdle(2000);
            m_window = DloadWindows().back().hWindow;
        }
    }
    ~DloadCall()
    {
        // If the call is still inside its modal loop, the window is closed first; otherwise join
        // would wait forever on a window nobody closes.
        if (!m_done && XC_IsHWINDOW(m_window)) XWnd_CloseWindow(m_window);
        if (m_thread.joinable()) m_thread.join();
    }
    HWINDOW Window() const { return m_window; }
    HXCGUI Get(const wchar_t* name) const { return Find_In(m_window, name); }
    // A single click; the double-click test passes TRUE in the same slot together with explicit
    // coordinates.
    bool Click(const wchar_t* name) const { return XTest_Click(Get(name), 0, FALSE, -1, -1) != FALSE; }
    DWORD CallerThread() const { return m_tid; }
    // The call has returned (the modal loop ended) within the time.
    bool WaitReturned(int ms = 5000) const
    {
        // Polls in 10 ms steps, so 5000 ms gives 500 checks; a budget under 10 ms checks nothing
        // and reports the current state.
        for (int i = 0; i < ms / 10 && !m_done; ++i) Sleep(10);
        return m_done;
    }
    bool CloseByAction4()
    {
        // The click must succeed before the wait; a failed click skips waiting and reports false.
        return Click(L"@dload:action4") && WaitReturned();
    }

private:
    std::thread m_thread;
    // Written by the call's thread and read by the test thread, hence atomic; m_window is written
    // only in the constructor on the test thread.
    std::atomic<bool> m_done{false};
    std::atomic<DWORD> m_tid{0};
    HWINDOW m_window = 0;
};

class DloadWnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One UI host for the whole suite, so host->ThreadId() names the same thread in every
        // test.
        host = new UiHost();
        ASSERT_TRUE(host->Start(true));
    }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }
    void SetUp() override
    {
        // Each test starts with an empty record and the recorder installed; TearDown removes the
        // handler again.
        Clear_Opened();
        Shell_SetOpenHandler(&Record_Open);
    }
    void TearDown() override { Shell_SetOpenHandler(nullptr); }
    static UiHost* host;
};
UiHost* DloadWnd::host = nullptr;

const wchar_t kUrl[] = L"https://pan.example.com/s/1AbCdEfGhIjK";

// The caption shown during and after the feedback, and whether the button took clicks.
void Expect_Feedback(const DloadCall& call, const wchar_t* name, const wchar_t* caption)
{
    // Must run straight after the click: the first reading expects the feedback caption and a
    // disabled button, then waits up to 3 s for the given caption and checks the button takes
    // clicks again.
    HXCGUI button = call.Get(name);
    XTEST_OBJECT_INFO during = Info(button);
    EXPECT_STREQ(L"已复制", during.text) << "right after the click";
    EXPECT_FALSE(during.bEnabled) << "disabled while it shows the feedback";
    // XTest_WaitText finds the element by name in the newest window, not through this call's
    // window.
    EXPECT_TRUE(XTest_WaitText(name, caption, 3000));
    XTest_WaitIdle(2000);
    XTEST_OBJECT_INFO after = Info(button);
    EXPECT_STREQ(caption, after.text);
    EXPECT_TRUE(after.bEnabled);
}
}  // namespace

TEST_F(DloadWnd, ShowsTheValuesFromAWorkerAndFromTheUiThread)
{
    const struct {
        From from;
        const wchar_t* url;
        const wchar_t* code;
        const wchar_t* password;
    } cases[] = {
        {From::Worker, kUrl, L"a8k2", L"gsm2024"},
        {From::UiThread, L"https://pan.example.com/s/刷机包/下载", L"提取码9", L"解压密码①"},
        {From::Worker, kUrl, L"", L""},
    };
    for (const auto& c : cases) {
        // Labels each failure with the calling side and the link, since all cases share one test.
        SCOPED_TRACE(testing::Message() << (c.from == From::Worker ? "worker " : "UI thread ") << Gbk(c.url));
        DloadCall call(host, c.from, c.url, c.code, c.password);
        ASSERT_NE(0, call.Window());
        EXPECT_EQ(c.url, EditText(call.Get(L"@dload:url2")));
        EXPECT_EQ(c.code, EditText(call.Get(L"@dload:urlkeys2")));
        EXPECT_EQ(c.password, EditText(call.Get(L"@dload:unzip2")));

        XTEST_WINDOW_INFO w = DloadWindows().back();
        EXPECT_TRUE(w.bModal);
        // A worker's window belongs to that worker; a UI-thread call's window belongs to the
        // host's UI thread.
        EXPECT_EQ(c.from == From::Worker ? call.CallerThread() : host->ThreadId(), w.ownerThreadId)
            << "the window belongs to the calling thread";

        // The fields are read-only: typing changes nothing.
        XTest_Type(call.Get(L"@dload:urlkeys2"), L"xyz");
        EXPECT_EQ(c.code, EditText(call.Get(L"@dload:urlkeys2")));

        // Every caption, label and field, the title included, must use the same font face, size
        // 10, not bold.
        for (const wchar_t* name : {L"@dload:title", L"@dload:url1", L"@dload:url2", L"@dload:url3", L"@dload:urlkeys1",
                                    L"@dload:urlkeys2", L"@dload:urlkeys3", L"@dload:unzip1", L"@dload:unzip2",
                                    L"@dload:unzip3", L"@dload:action1", L"@dload:action2", L"@dload:action3",
                                    L"@dload:action4"}) {
            XTEST_OBJECT_INFO info = Info(call.Get(name));
            EXPECT_STREQ(L"微软雅黑", info.fontFace) << Gbk(name);
            EXPECT_EQ(10, info.fontSize) << Gbk(name);
            EXPECT_FALSE(info.fontBold) << Gbk(name);
        }
        EXPECT_TRUE(call.CloseByAction4()) << "action4 closes the window and the call returns";
        // Checked after the call returned, so the handle has been released and not merely hidden.
        EXPECT_FALSE(XC_IsHWINDOW(call.Window()));
    }
}

TEST_F(DloadWnd, CopyButtonsPutTheRightTextOnTheClipboard)
{
    const std::wstring pw = ArchivePasswordW();
    // Closing text appended by action3 to every composed message.
    const std::wstring tail = L"\r\n\r\n智享纯净原厂ROM，尽在Tarvomi！";
    const struct {
        const wchar_t* code;
        const wchar_t* password;
        const wchar_t* button;
        std::wstring clipboard;  // empty: the clipboard keeps the seed and no feedback runs
        const wchar_t* caption;
    } cases[] = {
        {L"a8k2", L"gsm2024", L"@dload:url3", kUrl, L"复制"},
        {L"a8k2", L"gsm2024", L"@dload:urlkeys3", L"a8k2", L"复制"},
        {L"提取码9", L"gsm2024", L"@dload:urlkeys3", L"提取码9", L"复制"},
        {L"a8k2", L"解压密码①", L"@dload:unzip3", L"解压密码①", L"复制"},
        {L"", L"", L"@dload:unzip3", pw, L"复制"},
        {L"", L"", L"@dload:urlkeys3", L"", L"复制"},
        {L"a8k2", L"gsm2024", L"@dload:action3",
         std::wstring(L"链接：") + kUrl + L"\r\n\r\n提取码：a8k2\r\n\r\n解压密码：gsm2024" + tail, L"仅复制下载信息"},
        {L"", L"", L"@dload:action3",
         std::wstring(L"链接：") + kUrl + L"\r\n\r\n解压密码：统一默认解压密码：" + pw + tail, L"仅复制下载信息"},
        {L"", L"解压密码①", L"@dload:action3", std::wstring(L"链接：") + kUrl + L"\r\n\r\n解压密码：解压密码①" + tail,
         L"仅复制下载信息"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << Gbk(c.button) << " code '" << Gbk(c.code) << "' password '"
                                        << Gbk(c.password) << "'");
        // Seeded before every case so a button that copies nothing leaves the seed to be found.
        Clip_Seed(kSeed);
        DloadCall call(host, From::Worker, kUrl, c.code, c.password);
        ASSERT_NE(0, call.Window());
        ASSERT_TRUE(call.Click(c.button));
        // Only the empty-code row takes this branch: nothing to copy, so no feedback and the seed
        // stays.
        if (c.clipboard.empty()) {
            XTEST_OBJECT_INFO info = Info(call.Get(c.button));
            EXPECT_STREQ(c.caption, info.text) << "no feedback";
            EXPECT_TRUE(info.bEnabled);
            EXPECT_EQ(kSeed, Clip_Read()) << "nothing copied";
        } else {
            EXPECT_EQ(c.clipboard, Clip_ReadW());
            Expect_Feedback(call, c.button, c.caption);
        }
        // No copy button may hand anything to the shell.
        EXPECT_TRUE(Opened().empty()) << "copying opens nothing";
        EXPECT_TRUE(call.CloseByAction4());
    }
}

TEST_F(DloadWnd, AnEmptyLinkCopiesNothing)
{
    Clip_Seed(kSeed);
    // Empty link with a code present: the link's copy button shows no feedback and keeps the seed,
    // and action1 opens nothing.
    DloadCall call(host, From::Worker, L"", L"a8k2", L"");
    ASSERT_NE(0, call.Window());
    ASSERT_TRUE(call.Click(L"@dload:url3"));
    EXPECT_STREQ(L"复制", Info(call.Get(L"@dload:url3")).text);
    EXPECT_EQ(kSeed, Clip_Read());
    ASSERT_TRUE(call.Click(L"@dload:action1"));
    EXPECT_TRUE(Opened().empty());
    EXPECT_TRUE(call.CloseByAction4());
}

TEST_F(DloadWnd, CopyCodeAndOpen)
{
    const struct {
        const wchar_t* code;
        std::string clipboard;  // what the clipboard holds afterwards
        bool feedback;
    } cases[] = {
        {L"a8k2", "a8k2", true},
        {L"", kSeed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code '" << Gbk(c.code) << "'");
        Clear_Opened();
        Clip_Seed(kSeed);
        DloadCall call(host, From::Worker, kUrl, c.code, L"gsm2024");
        ASSERT_NE(0, call.Window());
        ASSERT_TRUE(call.Click(L"@dload:action2"));
        EXPECT_EQ(c.clipboard, Clip_Read());
        if (c.feedback) {
            // The feedback appears on the code's copy button, not on action2, whose caption stays
            // as it was.
            Expect_Feedback(call, L"@dload:urlkeys3", L"复制");
        } else {
            EXPECT_STREQ(L"复制", Info(call.Get(L"@dload:urlkeys3")).text);
            EXPECT_TRUE(Info(call.Get(L"@dload:urlkeys3")).bEnabled);
        }
        // Waiting for idle lets the open request reach Record_Open before the record is read.
        XTest_WaitIdle(2000);
        EXPECT_EQ(std::vector<std::string>{Gbk(kUrl)}, Opened()) << "the link opens exactly once";
        EXPECT_STREQ(L"复制提取码并打开", Info(call.Get(L"@dload:action2")).text) << "action2 keeps its caption";
        EXPECT_TRUE(call.CloseByAction4());
    }
}

// Only http and https links, any letter case and with surrounding spaces trimmed, reach the shell;
// file URLs, UNC paths, bare programs, command lines, links with an embedded line break and script
// URLs are refused.
TEST_F(DloadWnd, OpenButtonsHandOnlyWebLinksToTheShell)
{
    const struct {
        const wchar_t* url;
        const char* opened;  // nullptr: nothing reaches the shell
    } cases[] = {
        {L"https://pan.example.com/s/1AbC", "https://pan.example.com/s/1AbC"},
        {L"  http://dl.example.com/rom.zip  ", "http://dl.example.com/rom.zip"},
        {L"HTTPS://PAN.EXAMPLE.COM/S/2", "HTTPS://PAN.EXAMPLE.COM/S/2"},
        {L"file:///C:/Windows/System32/calc.exe", nullptr},
        {L"\\\\fileserver\\share\\setup.exe", nullptr},
        {L"cmd.exe", nullptr},
        {L"C:\\Windows\\System32\\cmd.exe /c del *", nullptr},
        {L"https://pan.example.com/s/1\r\ncalc.exe", nullptr},
        {L"javascript:alert(1)", nullptr},
    };
    // Both open buttons get the same cases; the code is empty, so action2 copies nothing and only
    // opening is judged.
    for (const wchar_t* action : {L"@dload:action1", L"@dload:action2"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << Gbk(action) << " " << Gbk(c.url));
            Clear_Opened();
            DloadCall call(host, From::Worker, c.url, L"", L"");
            ASSERT_NE(0, call.Window());
            ASSERT_TRUE(call.Click(action));
            XTest_WaitIdle(2000);
            if (c.opened)
                EXPECT_EQ(std::vector<std::string>{c.opened}, Opened());
            else
                EXPECT_TRUE(Opened().empty());
            EXPECT_TRUE(call.CloseByAction4());
        }
    }
}

TEST_F(DloadWnd, CopyButtonCopiesAHostileLinkAsItStands)
{
    // The copy button takes the text verbatim, line break included, even though the open buttons
    // refuse the same link.
    const std::wstring link = L"https://pan.example.com/s/1\r\ncalc.exe";
    Clip_Seed(kSeed);
    DloadCall call(host, From::Worker, link, L"", L"");
    ASSERT_NE(0, call.Window());
    ASSERT_TRUE(call.Click(L"@dload:url3"));
    EXPECT_EQ(link, Clip_ReadW());
    EXPECT_TRUE(Opened().empty());
    EXPECT_TRUE(XTest_WaitText(L"@dload:url3", L"复制", 3000));
    EXPECT_TRUE(call.CloseByAction4());
}

TEST_F(DloadWnd, ClicksDuringTheFeedbackAreIgnored)
{
    DloadCall call(host, From::Worker, kUrl, L"a8k2", L"gsm2024");
    ASSERT_NE(0, call.Window());
    ASSERT_TRUE(call.Click(L"@dload:urlkeys3"));
    ASSERT_STREQ(L"已复制", Info(call.Get(L"@dload:urlkeys3")).text);
    // Seeded after the first click, so a second click accepted during the feedback would overwrite
    // the seed.
    Clip_Seed(kSeed);
    ASSERT_TRUE(call.Click(L"@dload:urlkeys3"));
    EXPECT_EQ(kSeed, Clip_Read()) << "the disabled button took the click";
    ASSERT_TRUE(XTest_WaitText(L"@dload:urlkeys3", L"复制", 3000));
    XTest_WaitIdle(2000);
    // After the caption returns and the UI is idle, the same button copies again.
    ASSERT_TRUE(call.Click(L"@dload:urlkeys3"));
    EXPECT_EQ("a8k2", Clip_Read()) << "enabled again after the feedback";
    EXPECT_TRUE(XTest_WaitText(L"@dload:urlkeys3", L"复制", 3000));
    EXPECT_TRUE(call.CloseByAction4());
}

TEST_F(DloadWnd, DoubleClickSelectsTheWholeField)
{
    // The password holds a space, so a word selection would stop after its first part.
    const std::wstring url = kUrl, code = L"提取码9", password = L"gsm 2024";
    DloadCall call(host, From::Worker, url, code, password);
    ASSERT_NE(0, call.Window());
    const struct {
        const wchar_t* name;
        std::wstring text;
    } fields[] = {{L"@dload:url2", url}, {L"@dload:urlkeys2", code}, {L"@dload:unzip2", password}};
    for (const auto& f : fields) {
        SCOPED_TRACE(Gbk(f.name));
        HXCGUI edit = call.Get(f.name);
        // A double click near the start: a word selection would stop before the end.
        ASSERT_TRUE(XTest_Click(edit, 0, TRUE, 14, 12));
        XTEST_EDIT_INFO e{};
        ASSERT_TRUE(XTest_GetEdit(edit, &e));
        EXPECT_EQ(0, e.selBegin.iRow);
        EXPECT_EQ(0, e.selBegin.iColumn);
        EXPECT_EQ(0, e.selEnd.iRow);
        // Columns count wide characters, so the code's four characters give an end column of 4.
        EXPECT_EQ(static_cast<int>(f.text.size()), e.selEnd.iColumn);
        wchar_t selected[256] = {};
        XRichEdit_GetSelectText(edit, selected, 256);
        EXPECT_EQ(f.text, selected);
    }
    EXPECT_TRUE(call.CloseByAction4());
}

TEST_F(DloadWnd, ClosingDuringTheFeedbackWaitIsHarmless)
{
    enum class How { CloseCall, Esc, CloseElement };
    {
        // The first window also loads the shared backgrounds of the resource file.
        DloadCall warmUp(host, From::Worker, kUrl, L"", L"");
        ASSERT_TRUE(warmUp.CloseByAction4());
    }
    for (How how : {How::CloseCall, How::Esc, How::CloseElement}) {
        SCOPED_TRACE(testing::Message() << "close way " << static_cast<int>(how));
        // Live objects counted before the window, so after it is gone the count must come back to
        // exactly this.
        const int liveBefore = XTest_LiveObjectCount();
        {
            DloadCall call(host, From::Worker, kUrl, L"a8k2", L"gsm2024");
            ASSERT_NE(0, call.Window());
            HXCGUI button = call.Get(L"@dload:url3");
            ASSERT_TRUE(call.Click(L"@dload:url3"));
            // The close happens while the feedback is still pending, so its timer or wait outlives
            // the window.
            ASSERT_STREQ(L"已复制", Info(button).text) << "still inside the wait";
            if (how == How::CloseCall)
                XWnd_CloseWindow(call.Window());
            else if (how == How::Esc)
                XTest_Key(call.Get(L"@dload:url2"), VK_ESCAPE, 0);
            else
                XTest_Click(call.Get(L"@dload:close"), 0, FALSE, -1, -1);
            // Each of the three close ways must end the modal loop and free the window and the
            // button.
            EXPECT_TRUE(call.WaitReturned()) << "the modal loop ends";
            XTest_WaitIdle(2000);
            EXPECT_FALSE(XC_IsHWINDOW(call.Window()));
            EXPECT_FALSE(XC_IsHELE(button));
            // The copy made before the close stays on the clipboard.
            EXPECT_EQ(Gbk(kUrl), Clip_Read());
        }
        EXPECT_EQ(liveBefore, XTest_LiveObjectCount()) << "every object of the window is gone";
    }
    // The next window starts afresh.
    DloadCall call(host, From::Worker, kUrl, L"a8k2", L"");
    ASSERT_NE(0, call.Window());
    XTEST_OBJECT_INFO info = Info(call.Get(L"@dload:url3"));
    EXPECT_STREQ(L"复制", info.text);
    EXPECT_TRUE(info.bEnabled);
    EXPECT_TRUE(call.CloseByAction4());
}

TEST_F(DloadWnd, AClipboardHeldElsewhereStaysUnchanged)
{
    Clip_Seed(kSeed);
    // Another program holds the clipboard open: a thread of its own, with a window.
    std::atomic<int> state{0};  // 0 opening, 1 holding, -1 failed
    std::atomic<bool> release{false};
    std::thread holder([&] {
        // A message-only window to own the clipboard, opened on a thread of its own as another
        // program would.
        HWND owner = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (!owner || !OpenClipboard(owner)) {
            state = -1;
            if (owner) DestroyWindow(owner);
            return;
        }
        state = 1;
        while (!release) Sleep(5);
        CloseClipboard();
        DestroyWindow(owner);
    });
    while (state == 0) Sleep(1);
    ASSERT_EQ(1, state.load());
    {
        DloadCall call(host, From::Worker, kUrl, L"a8k2", L"gsm2024");
        // Checked with if and EXPECT rather than ASSERT, so release and join below still run when
        // no window appeared.
        if (call.Window()) {
            for (const wchar_t* name : {L"@dload:unzip3", L"@dload:action3"}) {
                SCOPED_TRACE(Gbk(name));
                EXPECT_TRUE(call.Click(name));
                EXPECT_STREQ(L"已复制", Info(call.Get(name)).text) << "the feedback runs all the same";
                // Waits for each button's caption to come back before the next click: action3
                // returns to its own caption, the copy button to the copy caption.
                XTest_WaitText(name, std::wstring(name).find(L"action3") != std::wstring::npos ? L"仅复制下载信息" : L"复制",
                               3000);
            }
        }
        EXPECT_NE(0, call.Window());
        // The holder is released before the clipboard is read, so the read can open it and finds
        // the seed untouched.
        release = true;
        holder.join();
        EXPECT_EQ(kSeed, Clip_Read());
        EXPECT_TRUE(call.CloseByAction4());
    }
}

TEST_F(DloadWnd, EachOfTwoWindowsWorksOnItsOwnValues)
{
    const std::wstring first = L"https://pan.example.com/s/first", second = L"https://pan.example.com/s/second";
    DloadCall a(host, From::Worker, first, L"1111", L"");
    ASSERT_NE(0, a.Window());
    // windowsBefore 1 makes the constructor wait for two windows and keep the newer one.
    DloadCall b(host, From::UiThread, second, L"2222", L"", 1);
    ASSERT_NE(0, b.Window());
    ASSERT_NE(a.Window(), b.Window());

    ASSERT_TRUE(a.Click(L"@dload:url3"));
    EXPECT_EQ(first, Clip_ReadW()) << "the older window copies its own link";
    ASSERT_TRUE(b.Click(L"@dload:urlkeys3"));
    EXPECT_EQ("2222", Clip_Read());
    ASSERT_TRUE(a.Click(L"@dload:action1"));
    XTest_WaitIdle(2000);
    EXPECT_EQ(std::vector<std::string>{Gbk(first)}, Opened());
    // XTest_WaitText looks up the newest window, so this waits on b's code button.
    EXPECT_TRUE(XTest_WaitText(L"@dload:urlkeys3", L"复制", 3000));
    EXPECT_TRUE(b.CloseByAction4());
    XTest_WaitIdle(2000);
    // a's feedback ended long before, so its button shows the plain caption again.
    EXPECT_STREQ(L"复制", Info(a.Get(L"@dload:url3")).text);
    EXPECT_TRUE(a.CloseByAction4());
}

TEST_F(DloadWnd, NoWindowWithoutItsLayout)
{
    // An archive without the layout: the call returns at once and shows nothing.
    static const char kNotAnArchive[] = "no archive here";
    // Bytes that are no archive, so the layout cannot load.
    Res_OverrideArchive(kNotAnArchive, sizeof kNotAnArchive);
    std::atomic<bool> done{false};
    std::thread t([&] {
        DloadWnd_Show(Gbk(kUrl), "a8k2", "gsm2024");
        done = true;
    });
    // Up to 300 polls of 10 ms, about 3 s, for the call to return without showing a window.
    for (int i = 0; i < 300 && !done; ++i) Sleep(10);
    EXPECT_TRUE(done.load());
    t.join();
    // The normal archive is restored before the check, so later tests load the real layout.
    Res_OverrideArchive(nullptr, 0);
    EXPECT_TRUE(DloadWindows().empty());
}

TEST_F(DloadWnd, Screenshot)
{
    // A long link with a query string, so the screenshot and bounds checks cover a field filled to
    // its width.
    DloadCall call(host, From::Worker, L"https://pan.example.com/s/1xZq8RtY2mNbVc4KdLp7wA?pwd=a8k2", L"a8k2",
                   L"gsm2024");
    ASSERT_NE(0, call.Window());
    std::wstring path = Shot_Path(L"dload_window");
    EXPECT_TRUE(XTest_Screenshot(call.Window(), path.c_str()));
    // Every label, caption and value lies inside its window.
    RECT client{};
    XWnd_GetClientRect(call.Window(), &client);
    for (const wchar_t* name : {L"@dload:url1", L"@dload:url2", L"@dload:url3", L"@dload:urlkeys1", L"@dload:urlkeys2",
                                L"@dload:urlkeys3", L"@dload:unzip1", L"@dload:unzip2", L"@dload:unzip3",
                                L"@dload:action1", L"@dload:action2", L"@dload:action3", L"@dload:action4"}) {
        RECT r = Info(call.Get(name)).rcClient;
        // Every element must lie inside the client area and have a width above zero.
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom && r.right > r.left)
            << Gbk(name);
    }
    // And once more while the copy button shows its feedback.
    ASSERT_TRUE(call.Click(L"@dload:url3"));
    std::wstring copied = Shot_Path(L"dload_window_copied");
    EXPECT_TRUE(XTest_Screenshot(call.Window(), copied.c_str()));
    EXPECT_TRUE(XTest_WaitText(L"@dload:url3", L"复制", 3000));
    EXPECT_TRUE(call.CloseByAction4());
}
