// The monkey's own judges: its stack reader on a program stuck on purpose (monkey_stuck.exe,
// built and split like the shipped images), its reading of a browser's command line, and its
// reading of the open menu.
#include <winsock2.h>  // before windows.h, which gtest brings in
#include <gtest/gtest.h>

#include <string>

#include "monkey_channel.h"
#include "monkey_process.h"
#include "monkey_stack.h"
#include "ui/app_base.h"

namespace {
// The section names of an image on disk.
std::vector<std::string> Sections_Of(const std::wstring& path)
{
    std::vector<std::string> out;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return out;
    std::string img(4096, '\0');
    DWORD got = 0;
    ReadFile(f, &img[0], (DWORD)img.size(), &got, nullptr);
    CloseHandle(f);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(img.data());
    if (got < sizeof *dos || dos->e_lfanew <= 0 || (DWORD)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS) > got) return out;
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(img.data() + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
    for (int i = 0; i < nt->FileHeader.NumberOfSections && (const char*)(s + i + 1) <= img.data() + got; ++i)
        out.push_back(std::string(reinterpret_cast<const char*>(s[i].Name), strnlen((const char*)s[i].Name, 8)));
    return out;
}

// The part of the report about one thread: from its heading to the next.
std::string Thread_Part(const std::string& all, const std::string& heading)
{
    size_t at = all.find(heading);
    if (at == std::string::npos) return "";
    size_t end = all.find("\nthread ", at + heading.size());
    return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
}
}  // namespace

TEST(MonkeyStack, AStuckProgramsThreadsAreNamedFromTheDebugFilesBesideItsImage)
{
#ifndef _WIN64
    GTEST_SKIP() << "the walk past the system's call-backs is written for x86_64, the tree the long chaos runs use";
#endif
    const std::wstring exe = App_ProgramDirectory() + L"\\monkey_stuck.exe";
    // The image carries no debug section: the names can come only from its .debug file.
    for (const std::string& s : Sections_Of(exe)) EXPECT_NE(0u, s.rfind(".debug", 0)) << s;
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((exe + L".debug").c_str()));

    const std::string name = "monkey-stuck-" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_TRUE(ready);
    std::wstring cmd = L"\"" + exe + L"\" " + std::wstring(name.begin(), name.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 60000));

    const std::string stacks = Monkey_Stacks(pi.dwProcessId, pi.dwThreadId);
    // The process goes on after its stacks were read: every thread was let go.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(pi.hProcess, 0));
    DWORD suspended = SuspendThread(pi.hThread);
    ResumeThread(pi.hThread);
    EXPECT_EQ(0u, suspended);
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(ready);

    const std::string ui = Thread_Part(stacks, "the UI thread " + std::to_string(pi.dwThreadId) + ":");
    ASSERT_FALSE(ui.empty()) << stacks;
    EXPECT_EQ(0u, stacks.find("the UI thread ")) << stacks;
    // Innermost first: the wait, the window procedure the system called with the sent message,
    // and past that call-back the loop that waited for messages, and main, each at its line.
    const size_t wait = ui.find("monkey_stuck!Stuck_Wait+0x"), proc = ui.find("monkey_stuck!Stuck_WndProc+0x"),
                 loop = ui.find("monkey_stuck!Stuck_Loop+0x"), top = ui.find("monkey_stuck!main+0x");
    ASSERT_NE(std::string::npos, wait) << stacks;
    ASSERT_NE(std::string::npos, proc) << stacks;
    ASSERT_NE(std::string::npos, loop) << stacks;
    ASSERT_NE(std::string::npos, top) << stacks;
    EXPECT_LT(wait, proc) << stacks;
    EXPECT_LT(proc, loop) << stacks;
    EXPECT_LT(loop, top) << stacks;
    for (size_t at : {wait, proc, loop, top}) {
        const std::string frame = ui.substr(at, ui.find('\n', at) - at);
        EXPECT_NE(std::string::npos, frame.find(" (tests/chaos/monkey_stuck.cpp:")) << frame;
    }
    // Above the program's own frames: the system's wait it is in; between the procedure and
    // the loop, the system's message call.
    EXPECT_LT(ui.find("WaitForSingleObject"), wait) << stacks;
    EXPECT_NE(std::string::npos, ui.substr(proc, loop - proc).find("GetMessageW")) << stacks;
    // The sending thread is there too, in its own function.
    EXPECT_NE(std::string::npos, stacks.find("monkey_stuck!Stuck_Sender+0x")) << stacks;
}

TEST(MonkeyJudges, ABrowserStartIsAWebLinkOnlyForAnHttpOrHttpsAddress)
{
    const struct {
        const wchar_t* line;
        bool web;
    } cases[] = {
        {L"\"C:\\windows\\system32\\winebrowser.exe\" \"http://127.0.0.1:8080/study/1.html\"", true},
        {L"\"C:\\windows\\system32\\winebrowser.exe\" \"HTTPS://example.com\"", true},
        {L"winebrowser.exe https://example.com/a?b=1&c=http://x", true},
        {L"\"C:\\windows\\system32\\winebrowser.exe\" \"file:///C:/Windows/win.ini\"", false},
        {L"\"C:\\windows\\system32\\winebrowser.exe\" \"javascript:alert('http://x')\"", false},
        {L"\"C:\\windows\\system32\\winebrowser.exe\" \"C:\\tarvomi\\http:\\x.html\"", false},
        {L"\"C:\\windows\\system32\\winebrowser.exe\" \"\\\\127.0.0.1\\share\\http://x.exe\"", false},
        {L"\"C:\\windows\\system32\\winebrowser.exe\" \"http://\"", false},
        {L"\"C:\\windows\\system32\\winebrowser.exe\" \"mailto:a@b.c?body=http://x\"", false},
        {L"\"C:\\windows\\system32\\winebrowser.exe\" \"ftp://example.com/x\"", false},
        {L"\"C:\\windows\\system32\\winebrowser.exe\" http://a.com/ C:\\x.html", false},
        {L"\"C:\\windows\\system32\\winebrowser.exe\"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.web, Monkey_IsWebLink(c.line)) << std::wstring(c.line).c_str();
}

TEST(MonkeyJudges, MenuItemsAreReadAsIdsTextsAndFlagsNeverFromTheirRectangles)
{
    std::vector<MonkeyMenuItem> items;
    ASSERT_TRUE(Monkey_ParseMenu("{\"ok\":true,\"menu\":5,\"window\":7,\"items\":[[201,\"\\u0009Undo\",16,[4,4,120,28]],"
                                 "[0,\"\",8,[4,28,120,33]],[-3,\"\u526a\",0,[-10,33,120,57]]]}",
                                 &items));
    ASSERT_EQ(3u, items.size());
    EXPECT_EQ(201, items[0].id);
    EXPECT_EQ("\tUndo", items[0].text);
    EXPECT_EQ(16, items[0].flags);
    EXPECT_EQ(0, items[1].id);
    EXPECT_EQ(8, items[1].flags);
    EXPECT_EQ(-3, items[2].id);
    // No menu open; an empty menu.
    EXPECT_TRUE(Monkey_ParseMenu("{\"ok\":true,\"menu\":0}", &items));
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(Monkey_ParseMenu("{\"ok\":true,\"menu\":5,\"window\":7,\"items\":[]}", &items));
    EXPECT_TRUE(items.empty());
    // Replies of another shape.
    for (const char* bad : {"{\"ok\":false}", "{\"ok\":true,\"menu\":5,\"items\":[[1,\"a\",0]]}",
                            "{\"ok\":true,\"menu\":5,\"items\":[[1,\"a\",0,[1,2,3]]]}", "garbage"})
        EXPECT_FALSE(Monkey_ParseMenu(bad, &items)) << bad;
}
