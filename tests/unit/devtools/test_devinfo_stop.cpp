// The device-info window's busy and stop paths with the real jobs and the
// scripted phone tools: a job that waits for its phone turns the buttons
// over, the stop button ends it and the bin-directory tools, a job that ends
// by itself gives the buttons back, and closing the window while a job runs
// stops it first.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "devinfo_fakes.h"
#include "devinfo_procs.h"
#include "devinfo_window.h"
#include "devtools/devinfo_log.h"
#include "devtools/devinfo_wnd.h"
#include "settings.h"
#include "ui/list_helpers.h"
#include "ui/ui_helpers.h"

namespace {
const wchar_t* const kJobButtons[] = {L"@devinfo:vivo", L"@devinfo:huawei", L"@devinfo:xiaomi"};

// Job buttons on and stop off (idle), or the other way round (busy), in
// state and in look.
void Expect_Buttons(bool idle)
{
    const COLORREF on = Color_Rgb(60, 60, 60), off = Color_Rgb(190, 190, 190);
    for (const wchar_t* name : kJobButtons) {
        const XTEST_OBJECT_INFO b = Obj_Info(Wnd_Element(name));
        EXPECT_EQ(idle, b.bEnabled != FALSE) << Gbk(name);
        EXPECT_EQ(idle ? on : off, b.textColor) << Gbk(name);
    }
    const XTEST_OBJECT_INFO stop = Obj_Info(Wnd_Element(L"@devinfo:stop"));
    EXPECT_EQ(!idle, stop.bEnabled != FALSE);
    EXPECT_EQ(idle ? off : on, stop.textColor);
}

HANDLE Watch_Job()
{
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), hDevInfoThread.load(), GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
    return copy;
}

// The job's last line is its waiting line, still under way.
bool Job_Waiting()
{
    const int n = Log_Count();
    if (!hDevInfoThread.load() || n < 5 || Log_Status(n - 1) != DEVINFO_WORKING) return false;
    const std::string last = Log_Text(n - 1);
    return last == DevInfo_PadLine(Gbk(L"设备需要连接到fastboot模式，等待您的操作")) ||
           last == DevInfo_PadLine(Gbk(L"设备需要连接到sideload模式，等待您的操作"));
}
bool Job_Idle() { return hDevInfoThread.load() == nullptr; }

// What the log held when the window got WM_CLOSE, after the window's own hook ran.
std::vector<std::string> g_rowsAtClose;
LRESULT XC_CALL Record_OnClose(HWINDOW, UINT message, WPARAM, LPARAM, BOOL*)
{
    if (message != WM_CLOSE) return 0;
    g_rowsAtClose.clear();
    for (int i = 0; i < Log_Count(); ++i) g_rowsAtClose.push_back(Log_Text(i));
    return 0;
}

// "<text>失败! [ hh:mm:ss ]" with a stamp taken between the two times.
void Expect_Failed(const std::string& line, const std::string& text, const SYSTEMTIME& from, const SYSTEMTIME& to)
{
    const std::string a = text + Gbk(L"失败! ") + DevInfo_FormatTime(from);
    const std::string b = text + Gbk(L"失败! ") + DevInfo_FormatTime(to);
    EXPECT_TRUE(line == a || line == b) << line;
}
}  // namespace

class DevInfoStopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(s_ui.Start()); }
    static void TearDownTestSuite() { s_ui.Stop(); }
    void SetUp() override
    {
        DevInfo_SetBinDirectory((m_procs.Root() + L"app\\bin\\").c_str());
        // No phone: fastboot waits for one, adb lists none. Started without
        // arguments below, the same tools just stay running.
        CreateDirectoryW((m_procs.Root() + L"app").c_str(), nullptr);
        ASSERT_TRUE(m_tools.Install(m_procs.Root() + L"app\\bin\\", "nodevice"));
        // Nothing here may reach a real service.
        Settings_SetApiBase("http://127.0.0.1:9/");
        m_adb = m_procs.Start(L"app\\bin\\adb.exe");
        m_fastboot = m_procs.Start(L"app\\bin\\fastboot.exe");
        m_foreign = m_procs.Start(L"other\\bin\\adb.exe");
        ASSERT_GE(std::min({m_adb, m_fastboot, m_foreign}), 0);
        ASSERT_TRUE(m_wnd.Open(&s_ui));
    }
    void TearDown() override
    {
        EXPECT_TRUE(m_wnd.Close());
        EXPECT_EQ(nullptr, hDevInfoThread.load());
        DevInfo_SetBinDirectory(nullptr);
        Settings_SetApiBase(nullptr);
    }
    void Expect_ToolsEnded()
    {
        EXPECT_TRUE(m_procs.Ended(m_adb, 5000)) << "adb of the bin directory";
        EXPECT_TRUE(m_procs.Ended(m_fastboot, 5000)) << "fastboot of the bin directory";
        EXPECT_FALSE(m_procs.Ended(m_foreign, 300)) << "adb started from elsewhere stays";
    }

    static UiHost s_ui;
    FakeDevices m_tools;  // goes after the processes below have ended
    ToolProcs m_procs;
    DevInfoWindow m_wnd;
    int m_adb = -1, m_fastboot = -1, m_foreign = -1;
};
UiHost DevInfoStopTest::s_ui;

TEST_F(DevInfoStopTest, StopEndsAJobThatWaitsForItsDevice)
{
    struct Case {
        const wchar_t* button;
        const wchar_t* waiting;
    } cases[] = {
        {L"@devinfo:vivo", L"设备需要连接到fastboot模式，等待您的操作"},
        {L"@devinfo:huawei", L"设备需要连接到fastboot模式，等待您的操作"},
        {L"@devinfo:xiaomi", L"设备需要连接到sideload模式，等待您的操作"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Gbk(c.button));
        ASSERT_TRUE(XTest_Click(Wnd_Element(c.button), 0, FALSE, -1, -1));
        ASSERT_TRUE(Wait_Until(Job_Waiting, 5000));
        XTest_WaitIdle(2000);
        const std::string padded = DevInfo_PadLine(Gbk(c.waiting));
        const int w = Log_Count() - 1;
        EXPECT_EQ(padded, Log_Text(w));
        Expect_Buttons(false);
        HANDLE job = Watch_Job();
        ASSERT_NE(nullptr, job);
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(job, 200)) << "the job waits until it is stopped";

        SYSTEMTIME from{}, to{};
        GetLocalTime(&from);
        ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:stop"), 0, FALSE, -1, -1));
        GetLocalTime(&to);
        EXPECT_EQ(nullptr, hDevInfoThread.load());
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(job, 15000)) << "the job thread ends";
        CloseHandle(job);
        XTest_WaitIdle(2000);

        ASSERT_EQ(w + 2, Log_Count()) << "the stopped job wrote nothing more";
        Expect_Failed(Log_Text(w), padded, from, to);
        EXPECT_EQ(DEVINFO_FAILED, Log_Status(w));
        EXPECT_EQ(Gbk(L"用户取消操作!"), Log_Text(w + 1));
        EXPECT_EQ(DEVINFO_FAILED, Log_Status(w + 1));
        for (int row = w; row < w + 2; ++row)
            EXPECT_EQ(Color_Rgb(255, 80, 80), Obj_Info(XListBox_GetTemplateObject(hDevInfoLog, row, 2)).textColor);
        Expect_Buttons(true);
    }
    Expect_ToolsEnded();
}

TEST_F(DevInfoStopTest, AClickWhileAJobRunsStartsNoSecondJob)
{
    ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:vivo"), 0, FALSE, -1, -1));
    ASSERT_TRUE(Wait_Until(Job_Waiting, 5000));
    const HANDLE first = hDevInfoThread.load();
    // The moment before the job turns its buttons off, as a fast second click finds it.
    s_ui.Run([] { return intptr_t(DevInfo_OnButtonClick(Wnd_Element(L"@devinfo:xiaomi"), nullptr)); });
    XTest_WaitIdle(2000);
    EXPECT_EQ(first, hDevInfoThread.load());
    EXPECT_EQ(5, Log_Count()) << "banner and waiting line of the first job only";
    // Disabled job buttons take no click.
    XTest_Click(Wnd_Element(L"@devinfo:huawei"), 0, FALSE, -1, -1);
    EXPECT_EQ(first, hDevInfoThread.load());
    HANDLE job = Watch_Job();
    ASSERT_NE(nullptr, job);
    ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:stop"), 0, FALSE, -1, -1));
    EXPECT_TRUE(Job_Idle());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(job, 15000)) << "the job thread ends";
    CloseHandle(job);
}

TEST_F(DevInfoStopTest, OnlyTheRunningJobGetsSteps)
{
    EXPECT_FALSE(DevInfo_JobAlive()) << "no job runs";
    ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:vivo"), 0, FALSE, -1, -1));
    ASSERT_TRUE(Wait_Until(Job_Waiting, 5000));
    // Any thread but the job's own is refused, the window's own thread included.
    EXPECT_FALSE(DevInfo_JobAlive());
    EXPECT_FALSE(DevInfo_JobStepBegin());
    EXPECT_FALSE(DevInfo_JobWait(0));
    EXPECT_EQ(0, s_ui.Run([] { return intptr_t(DevInfo_JobStepBegin()); }));
    ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:stop"), 0, FALSE, -1, -1));
    // A job started at once after a stop keeps its buttons while the stopped one ends.
    ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:huawei"), 0, FALSE, -1, -1));
    ASSERT_TRUE(Wait_Until(Job_Waiting, 5000));
    Sleep(200);
    XTest_WaitIdle(2000);
    EXPECT_NE(nullptr, hDevInfoThread.load());
    Expect_Buttons(false);
    ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:stop"), 0, FALSE, -1, -1));
    EXPECT_TRUE(Job_Idle());
}

TEST_F(DevInfoStopTest, AJobThatEndsGivesTheButtonsBack)
{
    // A phone that answers: the job runs to its reboot question and ends.
    ASSERT_TRUE(m_tools.SetScenario("vivo-locked"));
    ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:huawei"), 0, FALSE, -1, -1));
    ASSERT_TRUE(MsgBox_Answer(false, 30000));
    ASSERT_TRUE(Wait_Until(Job_Idle, 10000));
    XTest_WaitIdle(2000);
    Expect_Buttons(true);
    EXPECT_EQ(Gbk(L"操作完成!"), Log_Text(Log_Count() - 1));
    EXPECT_FALSE(m_procs.Ended(m_adb, 0)) << "a job that ends kills nothing";
    EXPECT_FALSE(m_procs.Ended(m_fastboot, 0));
    // A second job runs after the first one ended, on a fresh log.
    ASSERT_TRUE(m_tools.SetScenario("xiaomi"));
    ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:xiaomi"), 0, FALSE, -1, -1));
    ASSERT_TRUE(MsgBox_Answer(false, 30000));
    ASSERT_TRUE(Wait_Until(Job_Idle, 10000));
    XTest_WaitIdle(2000);
    Expect_Buttons(true);
    EXPECT_NE(std::string::npos, Log_Text(6).find("sideload"));
    EXPECT_EQ(Gbk(L"操作完成!"), Log_Text(Log_Count() - 1));
    EXPECT_FALSE(m_procs.Ended(m_adb, 0));
}

TEST_F(DevInfoStopTest, StopWithoutAJobStillRunsEveryStep)
{
    struct Case {
        const char* name;
        int lastStatus;  // -1: empty log
        bool rewritten;
    } cases[] = {
        {"waiting line", DEVINFO_WORKING, true},
        {"finished line", DEVINFO_OK, false},
        {"empty log", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XListBox_DeleteItemAll(hDevInfoLog);
        if (c.lastStatus >= 0) DevInfo_AddLine(hDevInfoLog, "step", c.lastStatus);
        SYSTEMTIME from{}, to{};
        GetLocalTime(&from);
        s_ui.Run([] {
            DevInfo_Stop();
            return intptr_t(0);
        });
        GetLocalTime(&to);
        XTest_WaitIdle(2000);
        const int rows = c.lastStatus >= 0 ? 2 : 1;
        ASSERT_EQ(rows, Log_Count());
        if (c.rewritten) {
            Expect_Failed(Log_Text(0), "step", from, to);
            EXPECT_EQ(DEVINFO_FAILED, Log_Status(0));
        } else if (c.lastStatus >= 0) {
            EXPECT_EQ("step", Log_Text(0));
            EXPECT_EQ(c.lastStatus, Log_Status(0));
        }
        EXPECT_EQ(Gbk(L"用户取消操作!"), Log_Text(rows - 1));
        Expect_Buttons(true);
    }
    Expect_ToolsEnded();
}

TEST_F(DevInfoStopTest, ClosingTheWindowStopsTheRunningJobFirst)
{
    ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:xiaomi"), 0, FALSE, -1, -1));
    ASSERT_TRUE(Wait_Until(Job_Waiting, 5000));
    const std::string waiting = Log_Text(Log_Count() - 1);
    HANDLE job = Watch_Job();
    ASSERT_NE(nullptr, job);
    g_rowsAtClose.clear();
    s_ui.Run([] { return intptr_t(XWnd_RegEventC1(hDevInfoWnd.load(), XWM_WINDPROC, &Record_OnClose)); });

    ASSERT_TRUE(m_wnd.Close());
    EXPECT_EQ(0, hDevInfoWnd.load());
    EXPECT_EQ(nullptr, hDevInfoThread.load());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(job, 15000));
    CloseHandle(job);
    ASSERT_EQ(8u, g_rowsAtClose.size()) << "the stop ran before the window closed";
    EXPECT_EQ(0u, g_rowsAtClose[6].rfind(waiting + Gbk(L"失败! "), 0));
    EXPECT_EQ(Gbk(L"用户取消操作!"), g_rowsAtClose[7]);
    Expect_ToolsEnded();
}

TEST_F(DevInfoStopTest, AWindowThatGoesWithoutCloseLeavesNoJobWaiting)
{
    ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:vivo"), 0, FALSE, -1, -1));
    ASSERT_TRUE(Wait_Until(Job_Waiting, 5000));
    HANDLE job = Watch_Job();
    ASSERT_NE(nullptr, job);
    // Ended from outside, as when its owner goes: no WM_CLOSE reaches the hook.
    s_ui.Run([] {
        XModalWnd_EndModal(hDevInfoWnd.load(), 0);
        return intptr_t(0);
    });
    ASSERT_TRUE(m_wnd.Close());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(job, 15000));
    CloseHandle(job);
    EXPECT_EQ(nullptr, hDevInfoThread.load());
    Expect_ToolsEnded();
}
