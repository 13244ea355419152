// Device-info helpers without a window: padded waiting texts, time stamps,
// device paths to drive paths, and finding and ending tool processes.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "devinfo_procs.h"
#include "devtools/devinfo_log.h"
#include "devtools/devinfo_proc.h"
#include "ui/app_base.h"
#include "ui/text_wide.h"

// DevInfo_PadLine counts bytes, not characters, and pads with dots up to 56 without ever cutting.
// 20 GBK characters are 40 bytes and get 16 dots; 70 bytes get none.
TEST(DevInfoText, PadLineFillsToFiftySixBytes)
{
    struct Case {
        const char* name;
        std::string text;
        size_t dots;  // dots expected after the text
    } cases[] = {
        {"empty", "", 56},
        {"40 ASCII bytes", std::string(40, 'a'), 16},
        {"20 GBK characters are 40 bytes", Gbk(L"设备需要连接到设备需要连接到设备需要连接"), 16},
        {"55 bytes", std::string(55, 'b'), 1},
        {"56 bytes", std::string(56, 'c'), 0},
        {"70 bytes", std::string(70, 'd'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string padded = DevInfo_PadLine(c.text);
        // ASSERT ends the test on a wrong length before the substr checks run on a string of the
        // wrong size.
        ASSERT_EQ(c.text.size() + c.dots, padded.size());
        EXPECT_EQ(c.text, padded.substr(0, c.text.size()));
        EXPECT_EQ(std::string(c.dots, '.'), padded.substr(c.text.size()));
    }
}

TEST(DevInfoText, TimeStampHasTwoDigitsAndSpacesInsideTheBrackets)
{
    struct Case {
        WORD hour, minute, second;
        const char* expected;
    } cases[] = {
        {9, 5, 3, "[ 09:05:03 ]"},
        {0, 0, 0, "[ 00:00:00 ]"},
        {23, 59, 59, "[ 23:59:59 ]"},
        {12, 30, 7, "[ 12:30:07 ]"},
    };
    // The date is fixed and only hour, minute and second should appear. Single digits are
    // zero-padded: 9:5:3 gives "09:05:03".
    for (const Case& c : cases) {
        SYSTEMTIME t{};
        t.wYear = 2024;
        t.wMonth = 5;
        t.wDay = 1;
        t.wHour = c.hour;
        t.wMinute = c.minute;
        t.wSecond = c.second;
        EXPECT_EQ(c.expected, DevInfo_FormatTime(t));
    }
}

TEST(DevInfoText, TimeStampReadsTheLocalClock)
{
    SYSTEMTIME before{}, after{};
    GetLocalTime(&before);
    const std::string stamp = DevInfo_TimeStamp();
    GetLocalTime(&after);
    // A second can tick between the two clock reads, so a stamp matching either reading passes.
    EXPECT_TRUE(stamp == DevInfo_FormatTime(before) || stamp == DevInfo_FormatTime(after)) << stamp;
}

TEST(DevInfoPath, DevicePrefixMapsToItsOwnDrive)
{
    const std::vector<std::pair<std::wstring, std::wstring>> drives = {
        {L"C:", L"\\Device\\HarddiskVolume1"},
        {L"D:", L"\\Device\\HarddiskVolume10"},
        {L"E:", L"\\Device\\CdRom0"},
    };
    // As plain text, "HarddiskVolume1" is a prefix of "HarddiskVolume10", yet the "10" path must
    // map to D:. The reversed list shows that the result does not depend on which drive is tried
    // first.
    const std::vector<std::pair<std::wstring, std::wstring>> reversed(drives.rbegin(), drives.rend());
    struct Case {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"\\Device\\HarddiskVolume1\\tools\\bin\\adb.exe", L"C:\\tools\\bin\\adb.exe"},
        {L"\\Device\\HarddiskVolume10\\tools\\bin\\adb.exe", L"D:\\tools\\bin\\adb.exe"},
        {L"\\Device\\CdRom0\\setup.exe", L"E:\\setup.exe"},
        {L"\\Device\\HarddiskVolume2\\x.exe", L"\\Device\\HarddiskVolume2\\x.exe"},
        {L"\\Device\\HarddiskVolume1", L"\\Device\\HarddiskVolume1"},
        {L"", L""},
    };
    // An unknown volume, a bare device name with no path after it, and the empty path all come
    // back unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(Text_FromWide(c.path));
        EXPECT_EQ(c.expected, Path_MapDevicePrefix(c.path, drives));
        EXPECT_EQ(c.expected, Path_MapDevicePrefix(c.path, reversed)) << "the drive order does not matter";
    }
}

TEST(DevInfoPath, SystemDrivesGiveTheProgramsOwnPath)
{
    const std::string own = Text_FromWide(App_ModuleFileName(nullptr));
    EXPECT_EQ(own, Proc_GetImagePath(GetCurrentProcessId()));
    // The device form of the program's drive maps back to the drive.
    wchar_t device[260] = {};
    // QueryDosDeviceW turns the program's drive letter, for example "C:", into its device name.
    // Appending the rest of the program path gives the device path that must map back to the
    // drive.
    ASSERT_TRUE(QueryDosDeviceW(Text_ToWide(own.substr(0, 2)).c_str(), device, 260));
    const std::string devicePath = Text_FromWide(device) + own.substr(2);
    EXPECT_EQ(own, Path_DeviceToDos(devicePath));
    // A device no drive maps to comes back as given.
    EXPECT_EQ("\\Device\\NoSuchVolume\\a.exe", Path_DeviceToDos("\\Device\\NoSuchVolume\\a.exe"));
}

TEST(DevInfoProc, ProcessesAreFoundByTheirExactName)
{
    const std::wstring module = App_ModuleFileName(nullptr);
    const std::string own = Text_FromWide(module.substr(module.find_last_of(L'\\') + 1));
    std::vector<std::string> names;
    std::vector<DWORD> ids;
    // The exact-name search must return a count equal to the ids it filled, and those ids must
    // include this test process.
    const int matched = Proc_FindByName(own, true, &names, &ids);
    ASSERT_EQ(static_cast<size_t>(matched), ids.size());
    EXPECT_NE(std::find(ids.begin(), ids.end(), GetCurrentProcessId()), ids.end());
    for (const std::string& n : names) EXPECT_EQ(own, n);

    std::string upper = own;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char ch) { return static_cast<char>(toupper(ch)); });
    // Guards that the name has a lower-case letter; otherwise the case check below would prove
    // nothing.
    ASSERT_NE(own, upper);
    ids.clear();
    Proc_FindByName(upper, true, nullptr, &ids);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), GetCurrentProcessId()), ids.end()) << "names match byte for byte";

    // With false, more processes must match than the exact search found. names.size() equal to all
    // means the call replaces what names held before rather than appending to it.
    const int all = Proc_FindByName(own, false, &names, &ids);
    EXPECT_GT(all, matched);
    EXPECT_EQ(static_cast<size_t>(all), names.size());
}

TEST(DevInfoProc, ProcessesThatCannotBeOpenedHaveNoPath)
{
    // This ID is expected to open no process, so there is neither a path nor a successful kill.
    EXPECT_EQ("", Proc_GetImagePath(0xFFFFFFF0u));
    EXPECT_FALSE(Proc_Kill(0xFFFFFFF0u));
}

TEST(DevInfoProc, OnlyToolsOfTheGivenDirectoryEnd)
{
    ToolProcs procs;
    // Six copies of the waiting program: two in bin, one elsewhere, one in a subdirectory of bin,
    // fastboot in bin, and a name that only begins with adb.exe.
    const int binAdb = procs.Start(L"app\\bin\\adb.exe");
    const int binAdbTwo = procs.Start(L"app\\bin\\adb.exe");
    const int otherAdb = procs.Start(L"elsewhere\\adb.exe");
    const int nestedAdb = procs.Start(L"app\\bin\\sub\\adb.exe");
    const int binFastboot = procs.Start(L"app\\bin\\fastboot.exe");
    const int lookalike = procs.Start(L"app\\bin\\adb.exe.exe");
    ASSERT_GE(std::min({binAdb, binAdbTwo, otherAdb, nestedAdb, binFastboot, lookalike}), 0);

    const std::string bin = Text_FromWide(procs.Root()) + "app\\bin\\";
    // Only the two adb.exe copies directly in bin end. The directory is passed with its trailing
    // backslash.
    EXPECT_EQ(2, Proc_KillInDirectory("adb.exe", bin));
    EXPECT_TRUE(procs.Ended(binAdb, 5000));
    EXPECT_TRUE(procs.Ended(binAdbTwo, 5000));
    // The 300 ms gives a late kill time to show up. The next checks use 0 because that wait has
    // already passed.
    EXPECT_FALSE(procs.Ended(otherAdb, 300)) << "adb started from anywhere else stays";
    EXPECT_FALSE(procs.Ended(nestedAdb, 0));
    EXPECT_FALSE(procs.Ended(binFastboot, 0)) << "only the named tool";
    EXPECT_FALSE(procs.Ended(lookalike, 0));

    // An empty directory ends nothing, and the fastboot copy in bin is the only one left to end by
    // name.
    EXPECT_EQ(0, Proc_KillInDirectory("adb.exe", ""));
    EXPECT_EQ(1, Proc_KillInDirectory("fastboot.exe", bin));
    EXPECT_TRUE(procs.Ended(binFastboot, 5000));
}
