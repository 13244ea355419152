// The three device-info jobs: each waits for its phone, runs a fixed list of
// fastboot or adb commands, reduces every answer to one value, asks the
// service to match the device by its model code, shows the merged values and
// offers to reboot the phone. Every job runs on its own worker thread and
// follows the window's step rules, so a stop or a closed window ends it
// between two steps.
#include "devtools/devinfo_jobs.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devtools/devinfo_log.h"
#include "devtools/devinfo_parse.h"
#include "devtools/devinfo_run.h"
#include "devtools/devinfo_wnd.h"
#include "devtools/regexp.h"
#include "service/authcode.h"
#include "service/json_doc.h"
#include "service/json_node.h"
#include "service/text_codec.h"
#include "settings.h"
#include "ui/msgbox.h"
#include "ui/text_wide.h"

namespace {
const char kReminder[] = "友情提醒：";
const char kFastbootNote[] = "请将设备进入fastboot模式，连接电脑，进行查询操作";
const char kFastbootWait[] = "设备需要连接到fastboot模式，等待您的操作";
const char kXiaomiNote1[] = "1. 先将手机关机";
const char kXiaomiNote2[] = "2. 先按住音量上键，再按住开机键，进入机Recovery模式，选择小米助手";
const char kXiaomiNote3[] = "3. 手机进去是一个手机插线的图标，插线连接电脑";
const char kSideloadWait[] = "设备需要连接到sideload模式，等待您的操作";
const char kSucceeded[] = "成功! ";
const char kFailed[] = "失败! ";
const char kNoTools[] = "运行环境出错!";
const char kDeviceInfo[] = "当前设备信息:";
const char kColon[] = "：";
const char kClosing1[] = "智享原厂纯净版ROM，尽在Tarvomi";
const char kClosing2[] = "操作完成!";
const char kRebootAsk[] = "操作完成，是否重启设备？";
const char kRebootTitle[] = "提示";
constexpr int kRebootFlags = MSGBOX_ICON_QUESTION | MSGBOX_YESNO;
constexpr int kRuleLength = 77;

const char kLabelSnVivo[] = "设备SN码";
const char kLabelName[] = "设备名称";
const char kLabelModel[] = "机型代码";
const char kLabelSoftware[] = "软件版本";
const char kLabelImei[] = "设备IMEI";
const char kLabelLockVivo[] = "锁状态";
const char kLabelSerial[] = "序列号";
const char kLabelDate[] = "出厂日期";
const char kLabelSystem[] = "系统型号";
const char kLabelCountry[] = "运行商/国家代码";
const char kLabelBlLock[] = "BL锁定状态";
const char kLabelBuild[] = "系统型号/版本号";
const char kLabelBase[] = "底层系统型号/版本号";

const char kVivoPattern[] = "(PD.*?)(?:_|_[a-zA-Z]_)(\\d+.*)";
const char kHuaweiPattern[] = "^([A-Z0-9]+-[A-Z0-9]+[a-z]?)(?:\\s|$)";

// One job's objects, created at its start and gone with it.
struct Job {
    const char* tool = "";        // "fastboot" or "adb": the record's first member
    JsonDoc values = JsonDoc::NewObject();    // label -> text, in first-set order
    JsonDoc commands = JsonDoc::NewArray();   // one record per command
    JsonDoc record;
    JsonDoc response;
    RegExp* regex = nullptr;      // vivo and Huawei only
    std::string modelCode;
};

// Setting a label again keeps its place. Labels are taken as names, never as
// paths, so a server name with a dot or a bracket stays one member.
void Values_Set(Job& job, const char* label, const std::string& text)
{
    if (text.empty()) return;
    job.values.SetMember(nullptr, label, JsonDoc::NewString(text.c_str()));
}

// The tools run from the very directory that the stop path clears, whatever
// the current directory is and whatever characters its path holds (UTF-16
// through and through). Command lines hold fixed texts only.
std::wstring Tool_CommandLine(const char* tool, const char* arguments)
{
    return L"\"" + DevInfo_BinDirectoryW() + Text_ToWide(tool) + L".exe\" " + Text_ToWide(arguments);
}

bool Proc_Run(const Job& job, const char* arguments, std::string* output, std::string* errors, int* exitCode)
{
    return Proc_RunCaptured(Tool_CommandLine(job.tool, arguments), output, errors, exitCode, &DevInfo_JobAlive);
}

// Group 1 of the first match, "" when the pattern does not match.
std::string Regex_Group(Job& job, const std::string& text, int group)
{
    if (!job.regex || text.empty() || job.regex->Execute(text) <= 0) return std::string();
    return job.regex->GetSubMatch(1, group);
}

bool Text_HasNoCase(std::string_view text, std::string_view word)
{
    if (word.empty() || text.size() < word.size()) return false;
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < word.size()) {
            char a = text[i + k], b = word[k];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            if (a != b) break;
            ++k;
        }
        if (k == word.size()) return true;
    }
    return false;
}

// The text in front of its first CR LF; the whole text when it has none or
// begins with one.
std::string Text_FirstLine(const std::string& text) { return Text_LeftOfMarker(text, "\r\n", false, true); }

using ApplyFn = void (*)(Job& job, std::string& match);

struct Command {
    const char* arguments;
    bool errors;     // capture the standard error (else the standard output)
    bool needExit0;  // success needs the exit code 0 (else the start alone)
    ApplyFn apply;
};

// ---- vivo ----
void Vivo_Serial(Job& job, std::string& match) { Values_Set(job, kLabelSnVivo, match); }
void Vivo_DeviceName(Job& job, std::string& match)
{
    Values_Set(job, kLabelName, match);
    if (!job.regex || match.empty() || job.regex->Execute(match) <= 0) return;
    const std::string code = job.regex->GetSubMatch(1, 1);
    Values_Set(job, kLabelModel, code);
    Values_Set(job, kLabelSoftware, job.regex->GetSubMatch(1, 2));
    job.modelCode = code;
}
void Vivo_ProductModel(Job& job, std::string& match)
{
    if (match.empty()) return;
    if (job.regex && job.regex->Execute(match) > 0) {
        if (job.modelCode.empty()) job.modelCode = job.regex->GetSubMatch(1, 1);
        Values_Set(job, kLabelModel, job.modelCode);
    }
    Values_Set(job, kLabelSoftware, match);
}
void Vivo_Imei(Job& job, std::string& match) { Values_Set(job, kLabelImei, match); }
void Vivo_Lock(Job& job, std::string& match) { Values_Set(job, kLabelLockVivo, match); }

const Command kVivoCommands[] = {
    {"devices", false, false, &Vivo_Serial},
    {"oem device-name", true, true, &Vivo_DeviceName},
    {"oem product-model", true, true, &Vivo_ProductModel},
    {"oem device-imei", true, true, &Vivo_Imei},
    {"oem get-build-number", true, true, &Vivo_Lock},
};

// ---- Huawei ----
// The model code from the pattern unless an earlier command gave one.
void Huawei_TakeModel(Job& job, const std::string& match)
{
    const std::string code = Regex_Group(job, match, 1);
    if (job.modelCode.empty()) job.modelCode = code;
}
void Huawei_Serial(Job& job, std::string& match)
{
    Values_Set(job, kLabelSerial, match);
    Values_Set(job, kLabelDate, Huawei_SerialToDate(match));
}
void Huawei_ProductModel(Job& job, std::string& match)
{
    Values_Set(job, kLabelModel, match);
    const std::string code = Regex_Group(job, match, 1);
    if (!code.empty()) job.modelCode = code;
}
void Huawei_DeviceModel(Job& job, std::string& match)
{
    Values_Set(job, kLabelSystem, match);
    Huawei_TakeModel(job, match);
}
void Huawei_Country(Job& job, std::string& match) { Values_Set(job, kLabelCountry, match); }
void Huawei_BootInfo(Job& job, std::string& match)
{
    if (Text_HasNoCase(match, "lock")) Values_Set(job, kLabelBlLock, match);
}
void Huawei_Build(Job& job, std::string& match)
{
    Values_Set(job, kLabelBuild, match);
    Huawei_TakeModel(job, match);
}
void Huawei_Base(Job& job, std::string& match)
{
    Values_Set(job, kLabelBase, match);
    Huawei_TakeModel(job, match);
}

const Command kHuaweiCommands[] = {
    {"devices", false, false, &Huawei_Serial},
    {"oem get-product-model", true, true, &Huawei_ProductModel},
    {"getvar devicemodel", true, true, &Huawei_DeviceModel},
    {"getvar vendorcountry", true, true, &Huawei_Country},
    {"oem get-bootinfo", true, true, &Huawei_BootInfo},
    {"oem get-build-number", true, true, &Huawei_Build},
    {"oem oeminforead-SYSTEM_VERSION", true, true, &Huawei_Base},
};

// ---- Xiaomi ----
void Xiaomi_Serial(Job& job, std::string& match) { Values_Set(job, kLabelSerial, match); }
void Xiaomi_Device(Job& job, std::string& match)
{
    match = Text_FirstLine(match);
    Values_Set(job, kLabelModel, match);
    job.modelCode = match;
}
void Xiaomi_Version(Job& job, std::string& match)
{
    match = Text_FirstLine(match);
    Values_Set(job, kLabelSoftware, match);
}

const Command kXiaomiCommands[] = {
    {"devices", false, false, &Xiaomi_Serial},
    {"getdevice", false, false, &Xiaomi_Device},
    {"getversion", false, false, &Xiaomi_Version},
};

struct JobKind {
    const char* tool;
    const char* const* notes;
    int noteCount;
    const char* waiting;
    const Command* commands;
    int commandCount;
    const char* pattern;  // nullptr: no pattern
    bool ignoreCase;
    std::string brand;    // the form's "brands" text
};

// ---- steps ----
void Job_WriteBanner(const JobKind& kind, int* waitRow)
{
    const HELE log = hDevInfoLog;
    DevInfo_EnableButtons(false);
    XListBox_DeleteItemAll(log);
    const std::string rule(kRuleLength, '-');
    DevInfo_AddLine(log, rule, DEVINFO_RULE);
    DevInfo_AddLine(log, kReminder, DEVINFO_NOTE);
    for (int i = 0; i < kind.noteCount; ++i) DevInfo_AddLine(log, kind.notes[i], DEVINFO_NOTE);
    DevInfo_AddLine(log, rule, DEVINFO_RULE);
    *waitRow = DevInfo_AddLine(log, DevInfo_PadLine(kind.waiting), DEVINFO_WORKING);
}

// Waits for a phone in fastboot mode: fastboot holds a command until a device
// answers. Reading a variable writes nothing to the phone. False when the tool
// cannot be started.
bool Job_WaitFastboot(const Job& job) { return Proc_Run(job, "getvar product", nullptr, nullptr, nullptr); }

// Frees adb's port, then waits for a phone in sideload mode, polling once a
// second. The port's owners are looked up beside the job, which a stop ends at
// once (where the system searches every process for them, that takes seconds);
// only a job still running ends them.
bool Job_WaitSideload(const Job& job)
{
    auto owners = std::make_shared<std::vector<DWORD>>();
    if (!DevInfo_JobBeside([owners] { *owners = Adb_PortOwnersOf(kAdbPort); })) return true;
    Proc_KillAll(*owners);
    if (!DevInfo_JobAlive()) return true;
    std::string capture;
    if (!Proc_Run(job, "devices", &capture, nullptr, nullptr)) return false;
    while (capture.find("sideload") == std::string::npos) {
        if (!DevInfo_JobAlive()) return true;
        Proc_Run(job, "devices", &capture, nullptr, nullptr);
        if (!DevInfo_JobWait(1000)) return true;
    }
    return true;
}

void Job_RunCommand(Job& job, const Command& command)
{
    std::string match, capture;
    int exitCode = 0;
    const bool started = command.errors ? Proc_Run(job, command.arguments, nullptr, &capture, &exitCode)
                                        : Proc_Run(job, command.arguments, &capture, nullptr, &exitCode);
    if (!DevInfo_JobAlive()) return;
    if (started && (!command.needExit0 || exitCode == 0)) {
        match = DevInfo_ParseOutput(capture);
        command.apply(job, match);
    }
    job.record = JsonDoc::NewObject();
    job.record.SetText(job.tool, (std::string(job.tool) + " " + command.arguments).c_str());
    job.record.SetText("results", capture.c_str());
    job.record.SetText("match", match.c_str());
    job.record.SetInt("nExit", exitCode);
    job.commands.Append(nullptr, job.record);
}

// The server's members go in front, in the server's order; a member the device
// already has keeps the device's place with the server's text.
void Job_Match(Job& job, const std::string& brand)
{
    const std::string key = Settings_ResponseKey();
    const std::string upload = Authcode_Apply(job.commands.ToJson(), AUTHCODE_ENCRYPT, key, 30);
    // The model code comes from the phone: encoded, so it cannot add fields.
    const std::string body = "brands=" + brand + "&hardware=" + Text_UrlEncode(job.modelCode) + "&matching=" + upload;
    std::string answer;
    if (!DevInfo_JobPost(std::string(Settings_ApiBase()) + "client/plugin/chat.code.php", body, &answer)) return;
    if (answer.empty() || !job.response.Parse(answer.c_str())) return;
    if (job.response.GetType() != JSON_OBJECT || job.response.GetInt("status") != 200) return;
    const std::string plain = Authcode_Apply(job.response.GetText("data"), AUTHCODE_DECRYPT, key);
    if (plain.empty() || !job.response.Parse(plain.c_str()) || job.response.GetType() != JSON_OBJECT) return;
    for (int i = job.response.GetCount() - 1; i >= 0; --i) {
        const JsonDoc member = job.response.GetItem(nullptr, i);
        const std::string name = member.GetKeyName();
        if (name.empty()) continue;
        const JsonDoc text = JsonDoc::NewString(member.GetText().c_str());
        if (job.values.GetMember(nullptr, name.c_str()).GetNode())
            job.values.InsertMember(nullptr, -1, name.c_str(), text);
        else
            job.values.InsertMember(nullptr, 0, name.c_str(), text);
    }
}

void Job_ShowValues(const Job& job)
{
    const HELE log = hDevInfoLog;
    const int count = job.values.GetCount();
    for (int i = 0; i < count; ++i) {
        const JsonDoc member = job.values.GetItem(nullptr, i);
        const std::string value = member.GetText();
        const int row = DevInfo_AddLine(log, member.GetKeyName() + kColon + value, DEVINFO_NOTE);
        DevInfo_SetLineValue(log, row, value);
    }
    DevInfo_AddLine(log, kClosing1, DEVINFO_OK);
    DevInfo_AddLine(log, kClosing2, DEVINFO_OK);
}

void Job_Run(const JobKind& kind, RegExp* regex, const char* rebootArguments)
{
    Job job;
    job.tool = kind.tool;
    job.regex = regex;
    int waitRow = -1;
    if (!DevInfo_JobStepBegin()) return;
    Job_WriteBanner(kind, &waitRow);
    DevInfo_JobStepEnd();

    const bool fastboot = std::string_view(kind.tool) == "fastboot";
    const bool found = fastboot ? Job_WaitFastboot(job) : Job_WaitSideload(job);
    if (!DevInfo_JobStepBegin()) return;
    const std::string padded = DevInfo_PadLine(kind.waiting);
    if (!found) {
        DevInfo_AddLine(hDevInfoLog, padded + kFailed + DevInfo_TimeStamp(), DEVINFO_FAILED, waitRow);
        DevInfo_AddLine(hDevInfoLog, kNoTools, DEVINFO_FAILED);
        DevInfo_JobStepEnd();
        DevInfo_JobEnd();
        return;
    }
    DevInfo_AddLine(hDevInfoLog, padded + kSucceeded + DevInfo_TimeStamp(), DEVINFO_OK, waitRow);
    DevInfo_AddLine(hDevInfoLog, kDeviceInfo, DEVINFO_WORKING);
    DevInfo_JobStepEnd();

    for (int i = 0; i < kind.commandCount; ++i) {
        if (!DevInfo_JobAlive()) return;
        Job_RunCommand(job, kind.commands[i]);
        if (i == 0 && regex && kind.pattern) regex->Create(kind.pattern, kind.ignoreCase, true, true);
    }
    if (!DevInfo_JobAlive()) return;
    if (!job.modelCode.empty()) {
        Job_Match(job, kind.brand);
        if (!DevInfo_JobAlive()) return;
    }

    if (!DevInfo_JobStepBegin()) return;
    Job_ShowValues(job);
    DevInfo_JobStepEnd();

    const int answer = MsgBox_Show(hDevInfoWnd.load(), kRebootAsk, kRebootTitle, kRebootFlags);
    if (!DevInfo_JobAlive()) return;
    if (answer == MSGBOX_RESULT_YES) Proc_Run(job, rebootArguments, nullptr, nullptr, nullptr);
    DevInfo_JobEnd();
}

const char* const kFastbootNotes[] = {kFastbootNote};
const char* const kXiaomiNotes[] = {kXiaomiNote1, kXiaomiNote2, kXiaomiNote3};
}  // namespace

void DevInfo_VivoThread()
{
    RegExp regex;
    const JobKind kind{"fastboot", kFastbootNotes, 1, kFastbootWait, kVivoCommands, 5, kVivoPattern, true, "VIVO"};
    Job_Run(kind, &regex, "reboot");
}

void DevInfo_HuaweiThread()
{
    RegExp regex;
    const JobKind kind{"fastboot",      kFastbootNotes, 1,     kFastbootWait,
                       kHuaweiCommands, 7,              kHuaweiPattern, false,
                       Text_UrlEncode("华为")};
    Job_Run(kind, &regex, "reboot");
}

void DevInfo_XiaomiThread()
{
    const JobKind kind{"adb", kXiaomiNotes, 3, kSideloadWait, kXiaomiCommands, 3, nullptr, false,
                       Text_UrlEncode("小米")};
    Job_Run(kind, nullptr, "reboot");
}

DWORD WINAPI DevInfo_VivoThreadStub(LPVOID)
{
    DevInfo_VivoThread();
    return 0;
}

DWORD WINAPI DevInfo_HuaweiThreadStub(LPVOID)
{
    DevInfo_HuaweiThread();
    return 0;
}

DWORD WINAPI DevInfo_XiaomiThreadStub(LPVOID)
{
    DevInfo_XiaomiThread();
    return 0;
}
