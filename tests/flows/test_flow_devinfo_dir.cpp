// The built program copied into a directory whose name holds Chinese and
// characters that GBK has not, started as its own process and driven over the
// kit's test channel: its device-info job runs the scripted phone tools from
// that directory's bin, and its stop ends the tool it left waiting there.
#include <winsock2.h>  // before windows.h

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "../kit/kit_channel_client.h"
#include "../unit/devtools/devinfo_fakes.h"
#include "fake_api.h"
#include "flow_fixture.h"
#include "service/json_doc.h"
#include "service/text_codec.h"
#include "ui/app_base.h"
#include "ui/text_wide.h"

namespace {
// The log rows "name1" of the device-info window.
std::vector<std::string> Log_Lines(KitChannel& channel)
{
    JsonDoc rows;
    rows.Parse(Text_Utf8ToAnsi(channel.Ask("rows " + channel.Find("@devinfo:listbox") + " 0 100")).c_str());
    std::vector<std::string> lines;
    for (int i = 0; i < rows.GetCount("rows"); ++i) lines.push_back(rows.GetItem("rows", i).GetText("cells[0]"));
    return lines;
}

bool Has(const std::vector<std::string>& lines, const wchar_t* line)
{
    for (const std::string& l : lines)
        if (l == Text_FromWide(line)) return true;
    return false;
}

}  // namespace

TEST(ProgramDirectory, DeviceToolsRunAndStopInADirectoryOfAnyName)
{
    FakeApi api;
    if (!api.Ok()) GTEST_SKIP() << "the build's service address is not http on 127.0.0.1";
    ASSERT_TRUE(api.Reset());

    // A copy of the program's layout; Korean and Thai have no GBK form.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring root = std::wstring(temp) + L"tarvomi-dir-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64());
    const std::wstring app = root + L"\\\u5237\u673A \u5DE5\u5177-\uD55C\uAE00-\u0E20\u0E32\u0E29\u0E32";
    const std::wstring bin = app + L"\\bin\\";
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(app.c_str(), nullptr));
    const wchar_t* const files[] = {L"tarvomi.exe", L"xcgui.dll", L"wke.dll", L"sqlite3.dll"};
    for (const wchar_t* f : files)
        ASSERT_TRUE(CopyFileW((App_ProgramDirectory() + L"\\" + f).c_str(), (app + L"\\" + f).c_str(), FALSE)) << f;
    {
        HANDLE marker = CreateFileW((app + L"\\Tarvomi.lic").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, marker);
        DWORD written = 0;
        WriteFile(marker, "\xE8\x37\x03\x00", 4, &written, nullptr);
        CloseHandle(marker);
    }
    FakeDevices tools;
    ASSERT_TRUE(tools.Install(bin, "vivo"));

    // Started from another directory, as a shortcut would, with the test channel open.
    const int port = Kit_FreePort();  // starts Winsock too
    SetEnvironmentVariableW(L"XCGUI_TEST_PORT", std::to_wstring(port).c_str());
    const std::wstring exe = app + L"\\tarvomi.exe";
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, L"C:\\", &si, &pi);
    SetEnvironmentVariableW(L"XCGUI_TEST_PORT", nullptr);
    ASSERT_TRUE(started);
    CloseHandle(pi.hThread);
    {
        FlowProcessGuard program(pi.hProcess);
        KitChannel channel;
        ASSERT_TRUE(channel.Connect(port, pi.hProcess, 20000)) << "the program's test channel";
        ASSERT_TRUE(channel.Ok("wait window layout\\wd.main.xml 20000")) << "the main window";
        ASSERT_TRUE(channel.Click("@main:tools"));
        ASSERT_TRUE(channel.Ok("wait visible @tools:devinfo 10000"));
        ASSERT_TRUE(channel.Click("@tools:devinfo"));
        ASSERT_TRUE(channel.Ok("wait window layout\\plugin\\devinfo.window.xml 10000"));

        // A whole job: its commands ran from this bin directory, and its values show.
        ASSERT_TRUE(channel.Click("@devinfo:vivo"));
        ASSERT_TRUE(channel.Ok("wait window layout\\wd.msgbox.xml 30000")) << "the reboot question";
        ASSERT_TRUE(channel.Click("@msgbox:button2"));
        EXPECT_EQ((std::vector<std::string>{"fastboot getvar product", "fastboot devices", "fastboot oem device-name",
                                            "fastboot oem product-model", "fastboot oem device-imei",
                                            "fastboot oem get-build-number"}),
                  tools.Calls());
        const std::vector<std::string> lines = Log_Lines(channel);
        EXPECT_TRUE(Has(lines, L"设备SN码：7c3f9a2e"));
        EXPECT_TRUE(Has(lines, L"设备IMEI：861234567890123"));
        EXPECT_TRUE(Has(lines, L"操作完成!"));
        EXPECT_FALSE(Has(lines, L"运行环境出错!"));

        // A job that waits for its phone: the stop ends the tool waiting in this
        // bin directory.
        ASSERT_TRUE(tools.SetScenario("nodevice"));
        ASSERT_TRUE(channel.Click("@devinfo:vivo"));
        // Stopped only once the tool has written its call: a tool ended before that leaves none.
        Flow_WaitUntil([&] { return Tools_RunningIn(bin) == 1 && !tools.Calls().empty(); });
        ASSERT_EQ(1, Tools_RunningIn(bin)) << "fastboot waits for a phone";
        ASSERT_TRUE(channel.Click("@devinfo:stop"));
        for (int i = 0; i < 100 && Tools_RunningIn(bin) != 0; ++i) Sleep(50);
        EXPECT_EQ(0, Tools_RunningIn(bin));
        // The job's worker writes its line after the tool has ended, not with it.
        EXPECT_TRUE(Flow_WaitUntil([&] { return Has(Log_Lines(channel), L"用户取消操作!"); }));
        EXPECT_EQ(std::vector<std::string>{"fastboot getvar product"}, tools.Calls());
    }
    for (const wchar_t* f : files) DeleteFileW((app + L"\\" + f).c_str());
    for (const wchar_t* f : {L"\\Tarvomi.lic", L"\\bin\\fake-devices.txt", L"\\bin\\fake-devices.log"})
        DeleteFileW((app + f).c_str());
}
