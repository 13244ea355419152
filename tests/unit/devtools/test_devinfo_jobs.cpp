// The three device-info jobs end to end on a real window, against the
// scripted phone tools and the fake service: the log lines with their
// statuses and values, the commands run, the encrypted upload and the
// server's members, missing tools, refused and broken answers, the Xiaomi
// sideload polls, the reboot question, and a stop or a closed window while a
// tool hangs.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "../../support/fake_api.h"
#include "../../support/shot.h"
#include "../../support/test_zone.h"
#include "devinfo_fakes.h"
#include "devinfo_procs.h"
#include "devinfo_window.h"
#include "devtools/devinfo_log.h"
#include "devtools/devinfo_proc.h"
#include "devtools/devinfo_wnd.h"
#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/unix_time.h"
#include "settings.h"
#include "ui/list_helpers.h"
#include "ui/text_wide.h"

namespace {
// Path of the matching requests the jobs send. Uploads compares it exactly with the logged path,
// so no leading-slash variant is accepted.
const char kChatCode[] = "client/plugin/chat.code.php";

struct Row {
    std::wstring text;
    int status;
};

// The banner is a rule of 77 dashes, the heading note, the job's notes and a closing rule. That
// gives 4 rows for the one fastboot note and 6 for the three Xiaomi notes.
std::vector<Row> Banner(const std::vector<const wchar_t*>& notes)
{
    const std::wstring rule(77, L'-');
    std::vector<Row> rows{{rule, DEVINFO_RULE}, {L"友情提醒：", DEVINFO_NOTE}};
    for (const wchar_t* n : notes) rows.push_back({n, DEVINFO_NOTE});
    rows.push_back({rule, DEVINFO_RULE});
    return rows;
}

const std::vector<const wchar_t*> kFastbootNotes = {L"请将设备进入fastboot模式，连接电脑，进行查询操作"};
const std::vector<const wchar_t*> kXiaomiNotes = {
    L"1. 先将手机关机", L"2. 先按住音量上键，再按住开机键，进入机Recovery模式，选择小米助手",
    L"3. 手机进去是一个手机插线的图标，插线连接电脑"};
const wchar_t kFastbootWait[] = L"设备需要连接到fastboot模式，等待您的操作";
const wchar_t kSideloadWait[] = L"设备需要连接到sideload模式，等待您的操作";

// The job-thread global is null whenever no job runs, so this is the condition for "the job has
// finished".
bool Job_Idle() { return hDevInfoThread.load() == nullptr; }

// "<padded>成功! [ hh:mm:ss ]" (or 失败!) with any time.
void Expect_Outcome(const std::string& line, const wchar_t* waiting, const wchar_t* word)
{
    // The line is the padded waiting text, the word, "[ ", "hh:mm:ss" and " ]". The part after
    // head is therefore 8 + 2 = 10 characters, whatever the time.
    const std::string head = DevInfo_PadLine(Gbk(waiting)) + Gbk(word) + "[ ";
    ASSERT_EQ(head.size() + 10, line.size()) << line;
    EXPECT_EQ(head, line.substr(0, head.size()));
    EXPECT_EQ(" ]", line.substr(line.size() - 2));
}

// The value lines: label, value; each row "label：value" with the bare value to copy.
using Values = std::vector<std::pair<std::wstring, std::wstring>>;

// Rows of a job that found its device: banner, the waiting line turned
// green, the device line, the values, the two closing lines.
void Expect_FinishedLog(const std::vector<const wchar_t*>& notes, const wchar_t* waiting, const Values& values)
{
    const std::vector<Row> banner = Banner(notes);
    // The waiting line sits at banner.size() and the device line after it, so values start two
    // rows later. For 4 banner rows and 8 values: 4 + 2 + 8 + 2 closing lines = 16 rows.
    const int valueRow = static_cast<int>(banner.size()) + 2;
    ASSERT_EQ(valueRow + static_cast<int>(values.size()) + 2, Log_Count());
    for (size_t i = 0; i < banner.size(); ++i) {
        EXPECT_EQ(Gbk(banner[i].text.c_str()), Log_Text(static_cast<int>(i))) << i;
        EXPECT_EQ(banner[i].status, Log_Status(static_cast<int>(i))) << i;
        // Banner rows carry no value to copy.
        EXPECT_EQ("", Log_Value(static_cast<int>(i)));
    }
    const int w = static_cast<int>(banner.size());
    Expect_Outcome(Log_Text(w), waiting, L"成功! ");
    EXPECT_EQ(DEVINFO_OK, Log_Status(w));
    EXPECT_EQ(Gbk(L"当前设备信息:"), Log_Text(w + 1));
    EXPECT_EQ(DEVINFO_WORKING, Log_Status(w + 1));
    for (size_t i = 0; i < values.size(); ++i) {
        const int row = valueRow + static_cast<int>(i);
        EXPECT_EQ(Gbk((values[i].first + L"：" + values[i].second).c_str()), Log_Text(row)) << row;
        EXPECT_EQ(Gbk(values[i].second.c_str()), Log_Value(row)) << row;
        EXPECT_EQ(DEVINFO_NOTE, Log_Status(row)) << row;
    }
    const int end = valueRow + static_cast<int>(values.size());
    EXPECT_EQ(Gbk(L"智享原厂纯净版ROM，尽在Tarvomi"), Log_Text(end));
    EXPECT_EQ(DEVINFO_OK, Log_Status(end));
    EXPECT_EQ(Gbk(L"操作完成!"), Log_Text(end + 1));
    EXPECT_EQ(DEVINFO_OK, Log_Status(end + 1));
}

// The matching requests the fake service got: their form fields.
struct Upload {
    std::string brands, hardware, matching;
};

std::vector<Upload> Uploads(FakeApi& api)
{
    std::vector<Upload> out;
    JsonDoc log;
    if (!log.Parse(api.LogJson().c_str())) return out;
    for (int i = 0; i < log.GetCount(); ++i) {
        JsonDoc e = log.GetItem(nullptr, i);
        // Only requests to the matching path count. Other calls the job makes to the service are
        // left out.
        if (e.GetText("path") != kChatCode) continue;
        const std::string body = FakeApi::Base64Decode(e.GetText("body_b64"));
        Upload u;
        size_t at = 0;
        // Fields are split on '&' and then on the first '='. A field without '=' has an empty
        // value, and values stay form-encoded as sent.
        while (at <= body.size()) {
            size_t end = body.find('&', at);
            if (end == std::string::npos) end = body.size();
            const std::string field = body.substr(at, end - at);
            const size_t eq = field.find('=');
            const std::string name = field.substr(0, eq), value = eq == std::string::npos ? "" : field.substr(eq + 1);
            if (name == "brands") u.brands = value;
            if (name == "hardware") u.hardware = value;
            if (name == "matching") u.matching = value;
            at = end + 1;
        }
        out.push_back(u);
    }
    return out;
}

// The command log of an upload, decrypted with the service's key.
JsonDoc Upload_Log(FakeApi& api, const Upload& u)
{
    JsonDoc doc;
    // The matching field goes to the service's own cipher endpoint to be decrypted, so the test
    // checks what the service would read.
    doc.Parse(api.Cipher("decrypt", u.matching).c_str());
    return doc;
}

// Records: the command, its exit code and its match.
struct Record {
    const char* command;
    int exitCode;
    std::wstring match;
};

void Expect_Records(const JsonDoc& log, const char* tool, const std::vector<Record>& records)
{
    // Each record must have exactly four members. The first is keyed by the tool name and holds
    // the command; the others are nExit, match and results.
    ASSERT_EQ(static_cast<int>(records.size()), log.GetCount());
    for (size_t i = 0; i < records.size(); ++i) {
        const JsonDoc r = log.GetItem(nullptr, static_cast<int>(i));
        ASSERT_EQ(4, r.GetCount()) << i;
        EXPECT_EQ(tool, r.GetItem(nullptr, 0).GetKeyName()) << i;
        EXPECT_EQ(records[i].command, r.GetText(tool)) << i;
        EXPECT_EQ(records[i].exitCode, r.GetInt("nExit")) << i;
        EXPECT_EQ(Gbk(records[i].match.c_str()), r.GetText("match")) << i;
        if (records[i].exitCode == 0) {
            // Only commands that exited with 0 must carry a non-empty raw capture.
            EXPECT_FALSE(r.GetText("results").empty()) << "the capture travels unparsed, " << i;
        }
    }
}

// Reading a phone writes nothing to it: every command a job gave is one that
// only reads, or the reboot the user asked for.
void Expect_NothingWritten(const std::vector<std::string>& calls)
{
    for (const std::string& call : calls) {
        // A space is added at the end so a word at the end of the call still matches " boot ". The
        // leading space keeps "fastboot " and "fastboot reboot" from matching it, since neither
        // has a space right before "boot".
        for (const char* word : {" erase", " flash", " format", " wipe", " unlock", " lock", " set_active", " boot "})
            EXPECT_EQ(std::string::npos, (call + " ").find(word)) << call;
    }
}
}  // namespace

class DevInfoJobsTest : public ::testing::Test {
protected:
    // One UI host serves the whole suite. Each test opens its own window on it.
    static void SetUpTestSuite() { ASSERT_TRUE(s_ui.Start()); }
    static void TearDownTestSuite() { s_ui.Stop(); }
    void SetUp() override
    {
        ASSERT_TRUE(m_api.Ok()) << "needs the fake service";
        std::string zone;
        ASSERT_TRUE(TestZone_AsAsked(&zone)) << zone;
        // A clean service log and state for each test. The program is then pointed at the service
        // before any job runs.
        ASSERT_TRUE(m_api.Reset());
        Settings_SetApiBase(m_api.Base().c_str());
        // The cipher's offset as the init check leaves it: the upload's 30 seconds
        // are judged on the service's clock, whatever this PC's zone.
        ASSERT_TRUE(JsonGlobals_Create());
        const std::string init = "{\"status\":200,\"msg\":\"\",\"data\":{\"offset\":" +
                                 std::to_string(m_api.AnnouncedOffset(Time_UnixText(0))) + "}}";
        ASSERT_TRUE(g_jsonInit->Parse(init.c_str()));
        // The program directory's name holds Chinese and characters GBK has not
        // (Korean, Thai): the tools run from it all the same.
        const std::wstring app = m_procs.Root() + L"\u5237\u673A\u5DE5\u5177-\uD55C\uAE00-\u0E01\u0E02";
        m_binW = app + L"\\bin\\";
        CreateDirectoryW(app.c_str(), nullptr);
        CreateDirectoryW(m_binW.c_str(), nullptr);
        // The jobs look for their tools in this directory, so it must be set before the window
        // opens and a button is clicked.
        DevInfo_SetBinDirectory(m_binW.c_str());
        ASSERT_TRUE(m_wnd.Open(&s_ui));
    }
    void TearDown() override
    {
        // A job still running is stopped first, so closing the window does not race it.
        if (hDevInfoThread.load()) XTest_Click(Wnd_Element(L"@devinfo:stop"), 0, FALSE, -1, -1);
        EXPECT_TRUE(m_wnd.Close());
        // After the window has closed, no tool process started from bin may remain. Every command
        // the tools logged is checked again for writes.
        EXPECT_EQ(0, Tools_RunningIn(m_binW)) << "no tool of the job is left running";
        Expect_NothingWritten(m_tools.Calls());
        // Restores the defaults so later suites run the tools from the real directory against the
        // real service.
        DevInfo_SetBinDirectory(nullptr);
        Settings_SetApiBase(nullptr);
        g_jsonInit->Clear();
    }
    // Runs the job of the button to its reboot question and answers it.
    void RunJob(const wchar_t* button, bool reboot, const wchar_t* shot = nullptr)
    {
        // The reboot question ends each successful job. Answering it yes or no is what lets the
        // job thread finish, which Job_Idle then shows.
        ASSERT_TRUE(XTest_Click(Wnd_Element(button), 0, FALSE, -1, -1));
        std::wstring content;
        ASSERT_TRUE(MsgBox_Answer(reboot, 30000, &content)) << "the reboot question";
        EXPECT_EQ(L"操作完成，是否重启设备？", content);
        ASSERT_TRUE(Wait_Until(Job_Idle, 10000));
        XTest_WaitIdle(2000);
        Expect_NothingWritten(m_tools.Calls());
        if (shot) XTest_Screenshot(hDevInfoWnd.load(), Shot_Path(shot).c_str());
    }

    static UiHost s_ui;
    FakeApi m_api;
    // Members are destroyed in reverse order, so the window closes first, then the tool processes
    // end, and only then do the tools go.
    FakeDevices m_tools;  // goes after the processes below have ended
    ToolProcs m_procs;
    DevInfoWindow m_wnd;
    std::wstring m_binW;
};
UiHost DevInfoJobsTest::s_ui;

TEST_F(DevInfoJobsTest, VivoJobShowsTheServersMembersFirstAndReboots)
{
    // "vivo" is the scenario the scripted fastboot follows.
    ASSERT_TRUE(m_tools.Install(m_binW, "vivo"));
    RunJob(L"@devinfo:vivo", true, L"devinfo_job_vivo");
    // The server's "机型代码" keeps the device's place; product-model's whole
    // answer replaced the version that device-name gave.
    Expect_FinishedLog(kFastbootNotes, kFastbootWait,
                       {{L"设备型号", L"vivo X60"},
                        {L"上市时间", L"2020年12月"},
                        {L"设备SN码", L"7c3f9a2e"},
                        {L"设备名称", L"PD2034F_EX_A_6.70.5"},
                        {L"机型代码", L"PD2034F"},
                        {L"软件版本", L"PD2034F_EX_A_6.70.12"},
                        {L"设备IMEI", L"861234567890123"},
                        {L"锁状态", L"unlocked"}});
    // "fastboot getvar product" runs first and "fastboot reboot" last because the question was
    // answered yes. Neither appears among the five records uploaded below.
    EXPECT_EQ((std::vector<std::string>{"fastboot getvar product", "fastboot devices", "fastboot oem device-name",
                                        "fastboot oem product-model", "fastboot oem device-imei",
                                        "fastboot oem get-build-number", "fastboot reboot"}),
              m_tools.Calls());
    const std::vector<Upload> uploads = Uploads(m_api);
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ("VIVO", uploads[0].brands);
    // The model code "PD2034F_EX" is sent form-encoded, with '_' turned into %5F.
    EXPECT_EQ("PD2034F%5FEX", uploads[0].hardware) << "the model code of device-name, form-encoded";
    Expect_Records(Upload_Log(m_api, uploads[0]), "fastboot",
                   {{"fastboot devices", 0, L"7c3f9a2e"},
                    {"fastboot oem device-name", 0, L"PD2034F_EX_A_6.70.5"},
                    {"fastboot oem product-model", 0, L"PD2034F_EX_A_6.70.12"},
                    {"fastboot oem device-imei", 0, L"861234567890123"},
                    {"fastboot oem get-build-number", 0, L"unlocked"}});
    // Enabled again, the job buttons run a second job on a fresh log.
    for (const wchar_t* name : {L"@devinfo:vivo", L"@devinfo:huawei", L"@devinfo:xiaomi"})
        EXPECT_TRUE(Obj_Info(Wnd_Element(name)).bEnabled) << Gbk(name);
    // With no job running, the stop button is disabled.
    EXPECT_FALSE(Obj_Info(Wnd_Element(L"@devinfo:stop")).bEnabled);
}

TEST_F(DevInfoJobsTest, HuaweiJobsTakeTheirModelCodeWhereTheyFindIt)
{
    const Values full = {{L"设备型号", L"HUAWEI P40 Pro"},
                         {L"上市时间", L"2020年3月"},
                         {L"序列号", L"3HX7N19A05001234"},
                         {L"出厂日期", L"2019年10月5日"},
                         {L"机型代码", L"ELS-AN00"},
                         {L"系统型号", L"HUAWEI P40 Pro"},
                         {L"运行商/国家代码", L"hw/cn"},
                         {L"BL锁定状态", L"unlocked"},
                         {L"系统型号/版本号", L"ELS-AN00 11.0.0.168(C00E160R6P2)"},
                         {L"底层系统型号/版本号", L"ELS-AN00 11.0.0.150(C00E150R5P1)"}};
    const std::vector<Record> fullRecords = {
        {"fastboot devices", 0, L"3HX7N19A05001234"},
        {"fastboot oem get-product-model", 0, L"ELS-AN00"},
        {"fastboot getvar devicemodel", 0, L"HUAWEI P40 Pro"},
        {"fastboot getvar vendorcountry", 0, L"hw/cn"},
        {"fastboot oem get-bootinfo", 0, L"unlocked"},
        {"fastboot oem get-build-number", 0, L"ELS-AN00 11.0.0.168(C00E160R6P2)"},
        {"fastboot oem oeminforead-SYSTEM_VERSION", 0, L"ELS-AN00 11.0.0.150(C00E150R5P1)"}};
    struct Case {
        const char* scenario;
        const char* hardware;
        Values values;
        std::vector<Record> records;
    } cases[] = {
        {"huawei", "ELS-AN00", full, fullRecords},
        // Tools that end their lines with a line feed alone give the same values.
        {"huawei-lf", "ELS-AN00", full, fullRecords},
        // Product model refused, a lower-case device model that gives no code,
        // no country, a boot info without a lock word: the build number gives
        // the model code; a serial starting with 0 has no date.
        {"huawei-partial",
         "ELS-AN00",
         {{L"设备型号", L"HUAWEI P40 Pro"},
          {L"上市时间", L"2020年3月"},
          {L"序列号", L"0HX7N19A05001234"},
          {L"系统型号", L"els-an00"},
          {L"系统型号/版本号", L"ELS-AN00 11.0.0.168(C00E160R6P2)"}},
         {{"fastboot devices", 0, L"0HX7N19A05001234"},
          {"fastboot oem get-product-model", 1, L""},
          {"fastboot getvar devicemodel", 0, L"els-an00"},
          {"fastboot getvar vendorcountry", 0, L""},
          {"fastboot oem get-bootinfo", 0, L"NORMAL"},
          {"fastboot oem get-build-number", 0, L"ELS-AN00 11.0.0.168(C00E160R6P2)"},
          {"fastboot oem oeminforead-SYSTEM_VERSION", 1, L""}}},
    };
    // Each scenario installs its own tool script and clears the service log, so Uploads sees only
    // this run. Only the plain "huawei" run takes a screenshot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        ASSERT_TRUE(m_api.ClearLog());
        ASSERT_TRUE(m_tools.Install(m_binW, c.scenario));
        RunJob(L"@devinfo:huawei", false,
               std::string(c.scenario) == "huawei" ? L"devinfo_job_huawei" : nullptr);
        Expect_FinishedLog(kFastbootNotes, kFastbootWait, c.values);
        // The reboot question was answered no, so no reboot command was given.
        EXPECT_EQ(0, m_tools.CountOf("fastboot reboot")) << "answered no";
        const std::vector<Upload> uploads = Uploads(m_api);
        ASSERT_EQ(1u, uploads.size());
        // The brand is checked in its form-encoded bytes, as sent.
        EXPECT_EQ("%E5%8D%8E%E4%B8%BA", uploads[0].brands);
        EXPECT_EQ(c.hardware, uploads[0].hardware);
        Expect_Records(Upload_Log(m_api, uploads[0]), "fastboot", c.records);
    }
}

TEST_F(DevInfoJobsTest, XiaomiJobPollsUntilThePhoneIsInSideloadMode)
{
    // With adb's port free, and with it held by another program's server as another phone
    // tool's adb holds it: the job frees the port first (ending its owner where the system
    // names one) and goes on to the phone alike.
    FakeDevices holderTools;
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "port 5037 held" : "port 5037 free");
        // The holder's process is ended in the destructor at the end of each round, including when
        // an ASSERT below leaves the round early.
        struct Holder {
            HANDLE process;
            ~Holder()
            {
                if (!process) return;
                TerminateProcess(process, 0);
                WaitForSingleObject(process, 5000);
                CloseHandle(process);
            }
        } holder{held ? Tools_HoldPort(holderTools, m_procs.Root() + L"holder\\", 5037) : nullptr};
        if (held) {
            ASSERT_NE(nullptr, holder.process) << "another program could not take port 5037";
        }
        ASSERT_TRUE(m_api.ClearLog());
        ASSERT_TRUE(m_tools.Install(m_binW, "xiaomi"));
        // Answered yes, so "adb reboot" is the last call. Only the round with a free port takes a
        // screenshot.
        RunJob(L"@devinfo:xiaomi", true, held ? nullptr : L"devinfo_job_xiaomi");
        Expect_FinishedLog(kXiaomiNotes, kSideloadWait,
                           {{L"设备型号", L"小米9"},
                            {L"处理器", L"骁龙855"},
                            {L"序列号", L"d4f5a6b7"},
                            {L"机型代码", L"cepheus"},
                            {L"软件版本", L"V12.5.4.0.RFACNXM"}});
        // The daemon's first answer and two in recovery, then sideload; the job's
        // own first command is one more.
        EXPECT_EQ((std::vector<std::string>{"adb devices", "adb devices", "adb devices", "adb devices", "adb devices",
                                            "adb getdevice", "adb getversion", "adb reboot"}),
                  m_tools.Calls());
        const std::vector<Upload> uploads = Uploads(m_api);
        ASSERT_EQ(1u, uploads.size());
        EXPECT_EQ("%E5%B0%8F%E7%B1%B3", uploads[0].brands);
        EXPECT_EQ("cepheus", uploads[0].hardware);
        Expect_Records(Upload_Log(m_api, uploads[0]), "adb",
                       {{"adb devices", 0, L"d4f5a6b7"}, {"adb getdevice", 0, L"cepheus"},
                        {"adb getversion", 0, L"V12.5.4.0.RFACNXM"}});
    }
}

TEST_F(DevInfoJobsTest, XiaomiQueriesThatFailSetNothing)
{
    struct Case {
        const char* scenario;
        Values values;
        const char* hardware;  // nullptr: no model code, no matching request
    } cases[] = {
        {"xiaomi-getdevice-fails", {{L"序列号", L"d4f5a6b7"}, {L"软件版本", L"V12.5.4.0.RFACNXM"}}, nullptr},
        {"xiaomi-getversion-fails",
         {{L"设备型号", L"小米9"}, {L"处理器", L"骁龙855"}, {L"序列号", L"d4f5a6b7"}, {L"机型代码", L"cepheus"}},
         "cepheus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        ASSERT_TRUE(m_api.ClearLog());
        ASSERT_TRUE(m_tools.Install(m_binW, c.scenario));
        RunJob(L"@devinfo:xiaomi", false);
        // A failed query leaves its labels out. Without getdevice, the model, processor and
        // model-code rows are gone as well.
        Expect_FinishedLog(kXiaomiNotes, kSideloadWait, c.values);
        EXPECT_EQ((std::vector<std::string>{"adb devices", "adb devices", "adb getdevice", "adb getversion"}),
                  m_tools.Calls());
        const std::vector<Upload> uploads = Uploads(m_api);
        // With no model code, no matching request goes out.
        if (!c.hardware) {
            EXPECT_TRUE(uploads.empty());
            continue;
        }
        ASSERT_EQ(1u, uploads.size());
        EXPECT_EQ(c.hardware, uploads[0].hardware);
        // The failed query's record travels with its exit code and no match.
        Expect_Records(Upload_Log(m_api, uploads[0]), "adb",
                       {{"adb devices", 0, L"d4f5a6b7"}, {"adb getdevice", 0, L"cepheus"}, {"adb getversion", 1, L""}});
    }
}

TEST_F(DevInfoJobsTest, WithoutItsToolsAJobFailsAtOnce)
{
    struct Case {
        const wchar_t* button;
        const std::vector<const wchar_t*>* notes;
        const wchar_t* waiting;
    } cases[] = {
        {L"@devinfo:vivo", &kFastbootNotes, kFastbootWait},
        {L"@devinfo:huawei", &kFastbootNotes, kFastbootWait},
        {L"@devinfo:xiaomi", &kXiaomiNotes, kSideloadWait},
    };
    // No tools are installed in bin here, so each job finds nothing to run.
    for (const Case& c : cases) {
        SCOPED_TRACE(Gbk(c.button));
        ASSERT_TRUE(XTest_Click(Wnd_Element(c.button), 0, FALSE, -1, -1));
        // "At once" is: without waiting for a phone.
        ASSERT_TRUE(Wait_Until(Job_Idle, 10000));
        XTest_WaitIdle(2000);
        const std::vector<Row> banner = Banner(*c.notes);
        const int w = static_cast<int>(banner.size());
        // The banner, the waiting line turned failed, and the environment error: nothing else.
        ASSERT_EQ(w + 2, Log_Count());
        Expect_Outcome(Log_Text(w), c.waiting, L"失败! ");
        EXPECT_EQ(DEVINFO_FAILED, Log_Status(w));
        EXPECT_EQ(Gbk(L"运行环境出错!"), Log_Text(w + 1));
        EXPECT_EQ(DEVINFO_FAILED, Log_Status(w + 1));
        // Gives a reboot question time to appear before checking that none did.
        Sleep(300);
        EXPECT_FALSE(MsgBox_Shown()) << "no reboot question";
        EXPECT_TRUE(Obj_Info(Wnd_Element(c.button)).bEnabled);
    }
    // Checked once for all three jobs: a failed job sends no matching request.
    EXPECT_TRUE(Uploads(m_api).empty());
}

TEST_F(DevInfoJobsTest, RefusedCommandsSetNothingAndWithoutAModelNothingIsSent)
{
    ASSERT_TRUE(m_tools.Install(m_binW, "vivo-locked"));
    RunJob(L"@devinfo:vivo", false);
    // The IMEI came with the exit code 1: not taken.
    Expect_FinishedLog(kFastbootNotes, kFastbootWait, {{L"设备SN码", L"7c3f9a2e"}, {L"锁状态", L"locked"}});
    // Six calls: "vivo" minus the final reboot, answered no here.
    EXPECT_EQ(6u, m_tools.Calls().size());
    EXPECT_TRUE(Uploads(m_api).empty()) << "no model code, no request";
}

TEST_F(DevInfoJobsTest, BrokenAnswersNeitherCrashNorStopTheJob)
{
    ASSERT_TRUE(m_tools.Install(m_binW, "vivo-garbage"));
    RunJob(L"@devinfo:vivo", false, L"devinfo_job_garbage");
    const int count = Log_Count();
    // The 4 banner rows, the waiting line, the device line and the 2 closing lines make 8 even
    // with no values.
    ASSERT_GE(count, 8);
    EXPECT_EQ(Gbk(L"操作完成!"), Log_Text(count - 1));
    for (int row = 0; row < count; ++row) EXPECT_LT(Log_Text(row).size(), 70000u) << row;
    EXPECT_EQ(6u, m_tools.Calls().size());
    // Whatever the pattern made of it, an upload carries every command with
    // its capture kept within bounds.
    for (const Upload& u : Uploads(m_api)) {
        const JsonDoc log = Upload_Log(m_api, u);
        ASSERT_EQ(5, log.GetCount());
        // Each record's capture is read through its "[i].results" path and must stay within
        // bounds.
        for (int i = 0; i < 5; ++i) EXPECT_LE(log.GetText(("[" + std::to_string(i) + "].results").c_str()).size(), 70000u);
    }
}

TEST_F(DevInfoJobsTest, WhenMatchingFailsTheDevicesOwnValuesStand)
{
    struct Case {
        const char* name;
        const char* override;  // nullptr: the service cannot be reached
    } cases[] = {
        {"status 500", R"([{"status":500,"msg":"busy","data":""}])"},
        {"an HTML page", R"([{"raw_body_text":"<html>oops</html>","content_type":"text/html"}])"},
        {"data that does not decrypt", R"([{"status":200,"msg":"","data":"not cipher text"}])"},
        {"unreachable", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_tools.Install(m_binW, "vivo"));
        if (c.override)
            ASSERT_TRUE(m_api.OverrideJson(kChatCode, c.override));
        else
            Settings_SetApiBase("http://127.0.0.1:9/");
        RunJob(L"@devinfo:vivo", false);
        // Restored before the next case so its override goes to the fake service again.
        Settings_SetApiBase(m_api.Base().c_str());
        Expect_FinishedLog(kFastbootNotes, kFastbootWait,
                           {{L"设备SN码", L"7c3f9a2e"},
                            {L"设备名称", L"PD2034F_EX_A_6.70.5"},
                            {L"机型代码", L"PD2034F_EX"},
                            {L"软件版本", L"PD2034F_EX_A_6.70.12"},
                            {L"设备IMEI", L"861234567890123"},
                            {L"锁状态", L"unlocked"}});
    }
}

TEST_F(DevInfoJobsTest, AStopWhileTheMatchingHangsEndsTheJobAtOnce)
{
    // The service takes the upload and never answers (until the reset below).
    ASSERT_TRUE(m_tools.Install(m_binW, "vivo"));
    ASSERT_TRUE(m_api.OverrideJson(kChatCode, R"([{"stall":true}])"));
    ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:vivo"), 0, FALSE, -1, -1));
    // Waits up to 400 × 50 ms = 20 s for the upload to reach the service.
    for (int i = 0; i < 400 && Uploads(m_api).empty(); ++i) Sleep(50);
    ASSERT_EQ(1u, Uploads(m_api).size()) << "the upload went out";
    HANDLE job = nullptr;
    // The duplicated handle stays valid after the program drops its own thread handle, so the
    // thread's end can still be awaited.
    DuplicateHandle(GetCurrentProcess(), hDevInfoThread.load(), GetCurrentProcess(), &job, SYNCHRONIZE, FALSE, 0);
    ASSERT_NE(nullptr, job);
    // Still running after 300 ms shows the job is blocked on the stalled answer.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(job, 300)) << "the job waits for the answer";
    ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:stop"), 0, FALSE, -1, -1));
    // Far less than the request's own time-outs.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(job, 15000)) << "the job thread ends";
    CloseHandle(job);
    EXPECT_TRUE(Job_Idle());
    XTest_WaitIdle(2000);
    EXPECT_EQ(Gbk(L"用户取消操作!"), Log_Text(Log_Count() - 1));
    EXPECT_FALSE(MsgBox_Shown()) << "no values and no reboot question";
    // The reset also releases the stalled request.
    ASSERT_TRUE(m_api.Reset());
}

TEST_F(DevInfoJobsTest, StopOrCloseWhileAToolHangsEndsTheJobAndTheTool)
{
    // First a stop with the window open, then a close. The window is reopened if an earlier round
    // closed it.
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "stop");
        if (!m_wnd.IsOpen()) {
            ASSERT_TRUE(m_wnd.Open(&s_ui));
        }
        ASSERT_TRUE(m_tools.Install(m_binW, "vivo-hang"));
        ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:vivo"), 0, FALSE, -1, -1));
        // Six rows with row 5 still working means the job found its device and is reading values:
        // 4 banner rows, the waiting line, the device line. A captureless lambda converts to
        // Wait_Until's function pointer.
        ASSERT_TRUE(Wait_Until([] { return Log_Count() == 6 && Log_Status(5) == DEVINFO_WORKING; }, 20000));
        // Waits up to 100 × 50 ms for the hanging command to be logged.
        for (int i = 0; i < 100 && m_tools.CountOf("fastboot oem device-name") == 0; ++i) Sleep(50);
        ASSERT_EQ(1, m_tools.CountOf("fastboot oem device-name"));
        Sleep(300);
        // The process for the hanging "fastboot oem device-name" is the one expected to be running
        // from bin.
        ASSERT_EQ(1, Tools_RunningIn(m_binW)) << "the hanging tool";
        HANDLE job = nullptr;
        DuplicateHandle(GetCurrentProcess(), hDevInfoThread.load(), GetCurrentProcess(), &job, SYNCHRONIZE, FALSE, 0);
        ASSERT_NE(nullptr, job);
        if (close) {
            ASSERT_TRUE(m_wnd.Close());
        } else {
            ASSERT_TRUE(XTest_Click(Wnd_Element(L"@devinfo:stop"), 0, FALSE, -1, -1));
        }
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(job, 15000)) << "the job thread ends";
        CloseHandle(job);
        EXPECT_TRUE(Job_Idle());
        Sleep(300);
        EXPECT_EQ(0, Tools_RunningIn(m_binW));
        // getvar product, devices and oem device-name: the hanging third call is the last.
        EXPECT_EQ(3u, m_tools.Calls().size()) << "nothing ran after the hang";
        if (!close) {
            XTest_WaitIdle(2000);
            // The device line turned failed and the cancel line were added; nothing else.
            ASSERT_EQ(7, Log_Count()) << "the stopped job wrote nothing more";
            EXPECT_EQ(0u, Log_Text(5).rfind(Gbk(L"当前设备信息:失败! "), 0)) << Log_Text(5);
            EXPECT_EQ(DEVINFO_FAILED, Log_Status(5));
            EXPECT_EQ(Gbk(L"用户取消操作!"), Log_Text(6));
        }
    }
    // The job was stopped before its matching request, so none was sent.
    EXPECT_TRUE(Uploads(m_api).empty());
}
