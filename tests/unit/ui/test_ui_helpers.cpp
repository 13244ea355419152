// Element access by layout name, GBK setters, focus moves from a worker, the
// resource images and the shell-open helper.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ui/app_base.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"
#include "ui_host.h"

namespace {
// The fixture shares one UiHost across all its tests: SetUpTestSuite starts it once and
// TearDownTestSuite deletes it. Each test must therefore close the windows it opens before it
// ends.
class UiAccess : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        host = new UiHost();
        ASSERT_TRUE(host->Start(true));
    }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }
    static UiHost* host;
};
UiHost* UiAccess::host = nullptr;

// The text is read back through the test kit's object query rather than a getter. The struct is
// zero-initialised, so a query that fills nothing gives an empty string.
std::wstring Text_Of(HXCGUI h)
{
    XTEST_OBJECT_INFO info{};
    XTest_GetInfo(h, &info);
    return info.text;
}
}  // namespace

TEST_F(UiAccess, ElementsByLayoutNameAndGbkSetters)
{
    // Loading this layout makes its names resolvable as "@msgbox:…". An unknown name and the empty
    // name must both give 0.
    HWINDOW box = host->Run([] { return Layout_LoadWindow("layout\\wd.msgbox.xml"); });
    ASSERT_TRUE(XC_IsHWINDOW(box));
    HXCGUI button = Ui_GetElement("@msgbox:button1");
    HXCGUI title = Ui_GetElement("@msgbox:title");
    ASSERT_NE(0, button);
    EXPECT_EQ(box, XEle_GetHWINDOW(button));
    EXPECT_EQ(0, Ui_GetElement("@msgbox:nothing"));
    EXPECT_EQ(0, Ui_GetElement(""));

    // The A setters take narrow bytes from Text_FromWide. Comparing against the wide text the kit
    // stores checks that the conversion round-trips Chinese text intact.
    Btn_SetTextA(button, Text_FromWide(L"我要购买"));
    EXPECT_EQ(L"我要购买", Text_Of(button));
    ShapeText_SetTextA(title, Text_FromWide(L"提示：网络错误"));
    EXPECT_EQ(L"提示：网络错误", Text_Of(title));
    Ele_SetToolTipA(button, Text_FromWide(L"点击购买"));
    XTEST_OBJECT_INFO info{};
    XTest_GetInfo(button, &info);
    EXPECT_STREQ(L"点击购买", info.toolTip);

    // The suffix ",5,1" picks one cell out of a five-cell strip, so the image returned is one
    // 40×40 cell rather than the whole strip.
    HIMG cell = Res_GetImage("@icon_msgbox.png,5,1");
    ASSERT_NE(0, cell);
    EXPECT_EQ(40, XImage_GetWidth(cell)) << "one cell of the five-cell strip";
    EXPECT_EQ(40, XImage_GetHeight(cell));
    EXPECT_NE(0, Res_GetImage("weixin.png"));
    EXPECT_EQ(0, Res_GetImage("missing.png"));

    XWnd_CloseWindow(box);
    // Waiting for idle lets the close be processed before the test checks that the layout names
    // were released.
    XTest_WaitIdle(2000);
    EXPECT_EQ(0, Ui_GetElement("@msgbox:button1")) << "a closed window's names are gone";
    Btn_SetTextA(0, "x");  // harmless on handle 0
}

namespace {
// These are written by the focus callback on whatever thread raises it and read by the test
// thread, so they are atomics.
std::atomic<DWORD> g_focusThread{0};
std::atomic<int> g_focusCount{0};
int XC_CALL On_Focus(HELE, BOOL*)
{
    g_focusThread = GetCurrentThreadId();
    ++g_focusCount;
    return 0;
}
}  // namespace

TEST_F(UiAccess, FocusFromAWorkerMovesOnTheUiThreadBeforeReturning)
{
    HWINDOW w = host->Run([] { return XWnd_Create(0, 0, 200, 100, L"focus", nullptr, 0); });
    HELE a = host->Run([w] { return XBtn_Create(0, 0, 60, 20, L"a", w); });
    HELE b = host->Run([w] { return XBtn_Create(0, 30, 60, 20, L"b", w); });
    XEle_RegEventC1(b, XE_SETFOCUS, &On_Focus);
    // Focus is put on a first, so the later move to b is a real change and raises XE_SETFOCUS on b
    // exactly once.
    host->Run([a] {
        Ele_SetFocus(a, false);
        return intptr_t(0);
    });
    int before = g_focusCount;
    // The worker passes true. The test expects the event to have been counted before the worker's
    // call returns, and on the host's thread, not the worker's.
    std::thread worker([b] { Ele_SetFocus(b, true); });
    worker.join();
    EXPECT_EQ(before + 1, g_focusCount) << "the move has happened when the call returns";
    EXPECT_EQ(host->ThreadId(), g_focusThread);
    XWnd_CloseWindow(w);
}

TEST(ShellOpen, PassesFileParametersDirectoryAndVerb)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::string dir = Text_FromWide(temp);
    std::string marker = dir + "shell_open_marker.txt";
    DeleteFileA(marker.c_str());
    // cmd writes the marker relative to its working directory. Finding it in the temp directory
    // therefore shows that the directory argument was used.
    Shell_Open("cmd.exe", "/c echo opened> shell_open_marker.txt", dir.c_str(), "open", SW_HIDE);
    // The command runs on its own: wait for what it writes (the file may exist,
    // still empty and held by it, a good while before on a busy machine).
    std::string line;
    // This polls for up to 30 s, reopening the file on every pass, because an earlier read may see
    // the file still empty.
    for (DWORD t0 = GetTickCount(); line.find("opened") == std::string::npos && GetTickCount() - t0 < 30000;) {
        Sleep(20);
        std::ifstream f(marker);
        std::getline(f, line);
    }
    EXPECT_EQ(0u, line.find("opened")) << "the command ran in the given directory";
    DeleteFileA(marker.c_str());
}

namespace {
// This records what the guard handed to the open handler. It is cleared before each case so at
// most one entry is expected.
std::vector<std::string> g_opened;
void Record_Open(const char* file, const char*, const char*) { g_opened.push_back(file); }
}  // namespace

// Server-given links reach the shell only as web pages; the guard sees the
// trimmed text, and what it passes is handed over trimmed.
TEST(ShellOpen, WebUrlGuardOpensOnlyWebPages)
{
    // Each case pairs the raw text with the trimmed text that should reach the handler.
    struct Case {
        const char* text;
        const char* opened;  // nullptr: must not reach the shell
    } cases[] = {
        {"http://example.test/a?b=1", "http://example.test/a?b=1"},
        {"HTTPS://EXAMPLE.TEST/", "HTTPS://EXAMPLE.TEST/"},
        {"  https://x.test/　", "https://x.test/"},  // ASCII and full-width spaces trimmed
        {"hTtP://x.test/中文", "hTtP://x.test/中文"},
        {"file:///C:/Windows/System32/cmd.exe", nullptr},
        {"\\\\host\\share\\setup.exe", nullptr},
        {"cmd.exe", nullptr},
        {"C:\\Windows\\notepad.exe", nullptr},
        {"javascript:alert(1)", nullptr},
        {"http:/x.test", nullptr},
        {"https://x.test/\r\ncalc.exe", nullptr},
        {"http://x.test/\ta", nullptr},
        {"", nullptr},
        {"　 ", nullptr},
    };
    // Opens are routed to Record_Open so the cases start nothing real. The handler is cleared
    // again once the loop is done.
    Shell_SetOpenHandler(&Record_Open);
    for (const Case& c : cases) {
        g_opened.clear();
        bool went = Shell_OpenWebUrl(c.text);
        EXPECT_EQ(c.opened != nullptr, went) << c.text;
        // For every case, Shell_IsWebUrl must agree with what Shell_OpenWebUrl did.
        EXPECT_EQ(c.opened != nullptr, Shell_IsWebUrl(c.text)) << c.text;
        if (c.opened) {
            ASSERT_EQ(1u, g_opened.size()) << c.text;
            EXPECT_EQ(c.opened, g_opened[0]);
        } else {
            EXPECT_TRUE(g_opened.empty()) << c.text;
        }
    }
    Shell_SetOpenHandler(nullptr);
}
