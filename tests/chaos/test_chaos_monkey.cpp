// The monkey: the real tarvomi.exe on the fake service's chaos scenario, driven for a while
// by random acts on whatever a person could use in any of its windows, now and then closed
// mid-request and started again. It must never crash, hang, open a link that is no web
// address, start a foreign process, end with a failing code or leave its files half-done.
// CHAOS_SECONDS (default 60) and CHAOS_SEED (default a fixed one) set the run; CHAOS_RATE
// the share of faulty answers; CHAOS_TRACE=1 prints every act. A failure prints the seed
// and the last 50 acts, and saves the screen as shots/chaos-failure.png; when the program
// stops answering, also the call stacks of its threads, the UI thread first.
#include <winsock2.h>  // before windows.h, which gtest brings in
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "account/agreement_wnd.h"
#include "account/token_store.h"
#include "devtools/testpoint_data.h"
#include "fake_api.h"
#include "kit_channel_client.h"
#include "monkey_channel.h"
#include "monkey_process.h"
#include "monkey_stack.h"
#include "shot.h"
#include "ui/app_base.h"
#include "ui/text_wide.h"

namespace {
const int kProbeMs = 5000;    // the UI must drain its queue within this at every step
const int kReplyMs = 20000;   // a channel answer later than this: the kit itself is stuck
const int kExitMs = 20000;    // a closed program must be gone by then

const char* const kTexts[] = {
    u8"小米 11", u8"华为 Mate 40 Pro", "M2011K2C", "V12.5.9.0.RKBCNXM", "862538041234567", "OPPO", "vivo X80",
    "' OR '1'='1", "'; DROP TABLE search_cache;--", "100%_OK", "%s%n%x%d", "..\\..\\Windows\\System32",
    "C:\\Windows\\notepad.exe", "file:///C:/Windows/win.ini", "\\\\127.0.0.1\\share\\x.exe", "javascript:alert(1)",
    "<script>alert(1)</script>", "${BASE}", "{binding field=id}", u8"　", u8"😀 表情", "a\tb", "",
    u8"ＡＢＣ全角", u8"测试测试测试测试测试测试测试测试测试测试测试测试测试测试测试测试测试测试测试测试",
};

unsigned Env_Number(const char* name, unsigned fallback)
{
    char buf[32];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? (unsigned)strtoul(buf, nullptr, 10) : fallback;
}

std::string Env_Text(const char* name, const char* fallback)
{
    char buf[32];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string(fallback);
}

std::string Program_Path(const char* rel) { return Text_FromWide(App_ProgramDirectory(), 936) + "\\" + rel; }

// Every file under the program's folder, with its size and last write, and the stored token:
// what a run changes there must be as a finished step leaves it.
struct FileMark {
    unsigned long long size = 0, written = 0;
    bool operator==(const FileMark&) const = default;
};
struct FileState {
    std::map<std::string, FileMark> files;  // path under the program's folder
    bool tokenBroken = false;
};

void List_Files(const std::string& dir, const std::string& prefix, std::map<std::string, FileMark>* out)
{
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            List_Files(dir + "\\" + name, prefix + name + "\\", out);
        } else {
            FileMark m;
            m.size = ((unsigned long long)fd.nFileSizeHigh << 32) | fd.nFileSizeLow;
            m.written = ((unsigned long long)fd.ftLastWriteTime.dwHighDateTime << 32) | fd.ftLastWriteTime.dwLowDateTime;
            (*out)[prefix + name] = m;
        }
    } while (FindNextFileA(f, &fd));
    FindClose(f);
}

FileState Read_Files()
{
    FileState s;
    List_Files(Text_FromWide(App_ProgramDirectory(), 936), "", &s.files);
    std::string token;
    s.tokenBroken = TokenStore_Read(&token) == TOKEN_UNDECODABLE;
    return s;
}

bool Starts_With(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }
bool Ends_With(const std::string& s, const char* tail)
{
    const size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A picture as the program stores it: it reads back as the bytes of a picture.
bool Cached_PictureComplete(const std::string& rel)
{
    // Scrambled on disk; the program's reader gives the picture back (it takes the file's
    // name in the cache folder, the listing's path under the program's folder).
    const std::string name = rel.substr(rel.rfind('\\') + 1);
    std::string plain;
    if (!TestPoint_CacheRead(name, &plain) || plain.size() < 8) return false;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(plain.data());
    const bool png = b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
    const bool jpeg = b[0] == 0xFF && b[1] == 0xD8 && b[plain.size() - 2] == 0xFF && b[plain.size() - 1] == 0xD9;
    const bool png_end = png && plain.find("IEND") != std::string::npos;
    return png_end || jpeg;
}

struct Native_Find {
    DWORD pid;
    std::set<long long> kit;
    std::vector<HWND> found;
};
BOOL CALLBACK Native_Enum(HWND hwnd, LPARAM lp)
{
    Native_Find* f = reinterpret_cast<Native_Find*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == f->pid && IsWindowVisible(hwnd) && !f->kit.count((long long)(intptr_t)hwnd)) f->found.push_back(hwnd);
    return TRUE;
}

// The program's shown top-level windows that are not the kit's (the sign-in window is a
// plain system window with the web view in it).
std::vector<HWND> Native_Windows(DWORD pid, const std::vector<MonkeyWindow>& kit)
{
    Native_Find f{pid, {}, {}};
    for (const MonkeyWindow& w : kit) f.kit.insert(w.hwnd);
    EnumWindows(&Native_Enum, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

class Monkey {
public:
    Monkey(unsigned seed, unsigned seconds, bool trace) : m_seed(seed), m_seconds(seconds), m_trace(trace), m_rng(seed) {}

    // The whole run; "" when everything held, else what failed.
    std::string Run();
    int Acts() const { return m_acts; }
    int Clicks() const { return m_clicks; }
    int Starts() const { return m_starts; }
    std::string Report(const std::string& failure) const;

private:
    bool Start();
    std::string Step();
    std::string Close_Program(bool viaWindow);
    std::string After_Exit(DWORD code, bool closedByUs);
    std::string Check_Files();
    std::string Problems();
    bool Ask(const std::string& command, std::string* reply, std::string* failure);
    // Sends an act's input; it counts as an act only when the program took it.
    bool Act(const std::string& command, std::string* failure);
    void Note(const std::string& act);
    std::string Stacks() const;
    int Pick(int n) { return n <= 0 ? 0 : (int)(m_rng() % (unsigned)n); }
    bool Chance(int percent) { return Pick(100) < percent; }
    static bool Alive(void* self) { return static_cast<Monkey*>(self)->m_process.Running(); }

    unsigned m_seed, m_seconds;
    bool m_trace;  // every act printed as it happens
    std::mt19937 m_rng;
    MonkeyProcess m_process;
    MonkeyChannel m_channel;
    FileState m_before;
    std::deque<std::string> m_last;  // the last 50 acts
    int m_turns = 0;                  // every step, whether it found something to do or not
    int m_acts = 0, m_clicks = 0;     // the inputs the program took, and the clicks among them
    int m_starts = 0;
    unsigned long m_uiThread = 0;     // the owner of the program's windows, as last listed
};

void Monkey::Note(const std::string& act)
{
    char head[32];
    snprintf(head, sizeof head, "#%d ", m_turns);
    m_last.push_back(head + act);
    if (m_last.size() > 50) m_last.pop_front();
    if (m_trace) printf("%s\n", m_last.back().c_str());
}

std::string Monkey::Report(const std::string& failure) const
{
    std::string out = failure + "\nseed " + std::to_string(m_seed) + " (repeat: CHAOS_SEED=" + std::to_string(m_seed) +
                      " CHAOS_SECONDS=" + std::to_string(m_seconds) + "), after " + std::to_string(m_acts) + " acts (" +
                      std::to_string(m_clicks) + " clicks) in " + std::to_string(m_turns) + " turns and " +
                      std::to_string(m_starts) + " starts; the last turns:\n";
    for (const std::string& a : m_last) out += "  " + a + "\n";
    return out;
}

bool Monkey::Start()
{
    const int port = Kit_FreePort();
    if (!m_process.Start(port)) return false;
    ++m_starts;
    m_uiThread = 0;
    Note("start (pid " + std::to_string(m_process.Pid()) + ")");
    return m_channel.Connect(port, 30000, &Monkey::Alive, this) || !m_process.Running();
}

// The program's threads as they are now, the UI thread first: what it is stuck in.
std::string Monkey::Stacks() const
{
    if (!m_process.Running()) return "";
    return "the program's threads (pid " + std::to_string(m_process.Pid()) + "):\n" +
           Monkey_Stacks(m_process.Pid(), m_uiThread ? m_uiThread : m_process.MainThread());
}

// A channel command; an unanswered one is a failure unless the program was ending (an act of
// the command closed it): that end is judged by After_Exit.
bool Monkey::Ask(const std::string& command, std::string* reply, std::string* failure)
{
    if (m_channel.Ask(command, reply, kReplyMs)) return true;
    // Read while it is stuck: a program that merely takes long may be past it by the end of the wait.
    const std::string stacks = Stacks();
    if (!m_process.WaitExit(kExitMs, nullptr))
        *failure = "the test channel did not answer \"" + command + "\" within " + std::to_string(kReplyMs / 1000) +
                   " s\n" + stacks;
    return false;
}

bool Monkey::Act(const std::string& command, std::string* failure)
{
    std::string reply;
    if (!Ask(command, &reply, failure)) return false;
    if (Monkey_ReplyOk(reply)) {
        ++m_acts;
        if (Starts_With(command, "click ") || Starts_With(command, "dblclick ") || Starts_With(command, "rclick "))
            ++m_clicks;
    }
    return true;
}

std::string Monkey::Problems()
{
    std::string out;
    for (const std::string& p : m_process.TakeProblems()) out += p + "\n";
    return out;
}

std::string Monkey::Check_Files()
{
    FileState now = Read_Files();
    if (now.tokenBroken) return "the stored token does not decode";
    for (const auto& [f, mark] : now.files) {
        auto was = m_before.files.find(f);
        if (was != m_before.files.end() && was->second == mark) continue;
        const std::string how = was == m_before.files.end() ? " (new)" : " (changed)";
        if (f == "Tarvomi.lic") {
            const int32_t marker = Agreement_ReadMarker(Program_Path("Tarvomi.lic").c_str());
            if (marker != kAgreement_Accepted) return "the agreement marker holds " + std::to_string(marker);
        } else if (Ends_With(f, ".part")) {
            return "a half-written file was left: " + f + how;
        } else if (Starts_With(f, "cache\\TestPoint\\")) {
            if (!Cached_PictureComplete(f)) return "a cached picture is not whole: " + f + how;
        } else {
            return "a file the program has no cause to write here was written: " + f + how;
        }
    }
    // The program clears its caches; nothing else of its folder goes.
    for (const auto& [f, mark] : m_before.files)
        if (!now.files.count(f) && !Starts_With(f, "cache\\")) return "a file of the program's folder was removed: " + f;
    m_before = now;
    return "";
}

std::string Monkey::After_Exit(DWORD code, bool closedByUs)
{
    m_channel.Close();
    Note("ended with code " + std::to_string(code));
    std::string p = Problems();
    if (!p.empty()) return p;
    if (code != 0)
        return std::string(closedByUs ? "the closed program" : "the program") + " ended with code " + std::to_string(code);
    return Check_Files();
}

std::string Monkey::Close_Program(bool viaWindow)
{
    std::string reply;
    std::vector<MonkeyWindow> wins;
    HWND main = nullptr;
    if (m_channel.Ask("windows", &reply, kReplyMs) && Monkey_ParseWindows(reply, &wins))
        for (const MonkeyWindow& w : wins)
            if (w.layout == "layout\\wd.main.xml" && w.visible) main = (HWND)(intptr_t)w.hwnd;
    Note(std::string("close the program") + (viaWindow ? " (its window)" : ""));
    if (main && PostMessageW(main, WM_CLOSE, 0, 0)) ++m_acts;
    DWORD code = 0;
    if (!m_process.WaitExit(kExitMs, &code)) {
        // Whatever window is left open (a message box asking, a dialog) gets closed too.
        if (m_channel.Ask("windows", &reply, kReplyMs) && Monkey_ParseWindows(reply, &wins))
            for (const MonkeyWindow& w : wins)
                if (w.visible) PostMessageW((HWND)(intptr_t)w.hwnd, WM_CLOSE, 0, 0);
        for (HWND h : Native_Windows(m_process.Pid(), wins)) PostMessageW(h, WM_CLOSE, 0, 0);
        if (!m_process.WaitExit(kExitMs, &code)) {
            Shot_SaveScreen(L"chaos-failure");
            const std::string stacks = Stacks();
            m_process.Kill();
            return "the program did not end within " + std::to_string(2 * kExitMs / 1000) + " s of being closed\n" + stacks;
        }
    }
    return After_Exit(code, true);
}

std::string Monkey::Step()
{
    std::string reply, failure;
    if (!Ask("windows", &reply, &failure)) return failure;
    std::vector<MonkeyWindow> wins, usable;
    Monkey_ParseWindows(reply, &wins);
    for (const MonkeyWindow& w : wins) {
        if (w.visible && w.enabled && w.hwnd) usable.push_back(w);
        // The start window and the main window belong to the UI thread.
        if ((w.layout == "layout\\wd.main.xml" || w.layout == "layout\\wd.init.xml") && w.thread) m_uiThread = w.thread;
    }
    const std::vector<HWND> native = Native_Windows(m_process.Pid(), wins);
    if (!native.empty()) {
        // Such a window runs its own loop and takes all input while it is open: a person
        // waits for its page, or closes it.
        if (Chance(25)) {
            Note("close the program's own system window");
            if (PostMessageW(native.back(), WM_CLOSE, 0, 0)) ++m_acts;
        } else {
            Note("wait on the program's own system window");
            Sleep(300);
        }
    } else if (usable.empty()) {
        Note("no window to use");
        Sleep(200);
    } else {
        // Mostly the newest window: that is where a person's eyes are. A window with nothing
        // to use in it (a tip, a picture) is passed over for the next newest.
        size_t first = Chance(70) ? usable.size() - 1 : (size_t)Pick((int)usable.size());
        std::vector<MonkeyElement> all, pick;
        const MonkeyWindow* chosen = nullptr;
        for (size_t k = 0; k < usable.size() && pick.empty(); ++k) {
            chosen = &usable[(first + usable.size() - k) % usable.size()];
            if (!Ask("elements " + std::to_string(chosen->h), &reply, &failure)) return failure;
            Monkey_ParseElements(reply, &all);
            for (const MonkeyElement& e : all) {
                if (!e.enabled || e.right - e.left < 3 || e.bottom - e.top < 3) continue;
                const int weight = e.kind == XC_BUTTON || e.kind == XC_TEXTLINK ? 4
                                   : e.kind == XC_LISTBOX || e.kind == XC_TREE || e.kind == XC_LISTVIEW ||
                                           e.kind == XC_LIST || e.kind == XC_RICHEDIT
                                       ? 3
                                   : e.kind == XC_ELE ? 1 : 0;
                // The close element less often, or the run is all restarts.
                for (int i = 0; i < (e.close ? 1 : weight); ++i) pick.push_back(e);
            }
        }
        const MonkeyWindow& w = *chosen;
        const std::string where = " in " + (w.layout.empty() ? "\"" + w.title + "\"" : w.layout);
        {
            if (Chance(3)) {
                Note("close the window" + where);
                if (PostMessageW((HWND)(intptr_t)w.hwnd, WM_CLOSE, 0, 0)) ++m_acts;
            } else if (pick.empty()) {
                Note("nothing to use" + where);
            } else {
                const MonkeyElement& e = pick[(size_t)Pick((int)pick.size())];
                const int x = e.left - e.ownLeft + Pick(e.right - e.left), y = e.top - e.ownTop + Pick(e.bottom - e.top);
                const std::string h = std::to_string(e.h);
                const std::string at = " " + std::to_string(x) + " " + std::to_string(y);
                std::string cmd;
                if (e.kind == XC_RICHEDIT && Chance(60)) {
                    cmd = "type " + h + " " + kTexts[Pick((int)(sizeof kTexts / sizeof kTexts[0]))];
                } else if (e.kind == XC_RICHEDIT && Chance(40)) {
                    cmd = "key " + h + " " + std::to_string(Chance(70) ? VK_RETURN : VK_BACK);
                } else if ((e.kind == XC_LISTBOX || e.kind == XC_TREE || e.kind == XC_LISTVIEW) && Chance(20)) {
                    cmd = "wheel " + h + " " + std::to_string(Chance(50) ? -(1 + Pick(3)) : 1 + Pick(3));
                } else if (Chance(8)) {
                    cmd = "dblclick " + h + at;
                } else if (Chance(4)) {
                    cmd = "rclick " + h + at;
                } else if (Chance(3)) {
                    cmd = "key " + h + " " + std::to_string(VK_ESCAPE);
                } else {
                    cmd = "click " + h + at;
                }
                Note(cmd + " (" + (e.name.empty() ? "kind " + std::to_string(e.kind) : e.name) + ")" + where);
                if (!Act(cmd, &failure)) return failure;
            }
        }
    }
    // The pop-up menu a right click opened: choose in it now and then, as a person would.
    if (Chance(30) && m_process.Running()) {
        if (!Ask("menu", &reply, &failure)) return failure;
        std::vector<MonkeyMenuItem> items, choosable;
        if (!Monkey_ParseMenu(reply, &items)) return "the reply to \"menu\" is not a menu: " + reply;
        for (const MonkeyMenuItem& i : items)
            if (!(i.flags & menu_item_flag_separator)) choosable.push_back(i);
        if (!choosable.empty()) {
            const MonkeyMenuItem& i = choosable[(size_t)Pick((int)choosable.size())];
            Note("choose menu item " + std::to_string(i.id) + " \"" + i.text + "\"");
            if (!Act("choose " + std::to_string(i.id), &failure)) return failure;
        }
    }
    if (!m_process.Running()) return "";
    DWORD t0 = GetTickCount();
    if (!Ask("wait idle " + std::to_string(kProbeMs), &reply, &failure)) return failure;
    if (Monkey_ReplyOk(reply)) return "";
    // Read while it is stuck; a program on its way out (its main window was just closed) is
    // judged by its end instead.
    const DWORD waited = GetTickCount() - t0;
    const std::string stacks = Stacks();
    if (m_process.WaitExit(kExitMs, nullptr)) return "";
    return "the UI did not answer within " + std::to_string(kProbeMs / 1000) + " s (" + std::to_string(waited) +
           " ms), nor had the program ended " + std::to_string(kExitMs / 1000) + " s later\n" + stacks;
}

std::string Monkey::Run()
{
    m_before = Read_Files();
    const DWORD start = GetTickCount(), length = m_seconds * 1000;
    std::string failure;
    while (failure.empty() && GetTickCount() - start < length) {
        if (!m_process.Running()) {
            if (!Start()) {
                failure = "the program did not start (no test channel within 30 s)\n" + Stacks();
                m_process.Kill();
                return failure;
            }
        }
        ++m_turns;
        failure = Step();
        if (failure.empty()) failure = Problems();
        if (!failure.empty()) {
            Shot_SaveScreen(L"chaos-failure");
            break;
        }
        DWORD code = 0;
        if (m_process.WaitExit(0, &code)) {
            failure = After_Exit(code, false);  // it ended by itself (its close element, a refusal)
        } else if (Chance(2)) {
            failure = Close_Program(true);      // mid-request as often as not
        }
    }
    if (failure.empty() && m_process.Running()) failure = Close_Program(true);
    return failure;
}
}  // namespace

TEST(ChaosMonkey, TheProgramHoldsUpUnderRandomUseAndAFaultyService)
{
    FakeApi api;
    if (!api.Ok()) GTEST_SKIP() << "the build's service address is not http on 127.0.0.1";
    const unsigned seed = Env_Number("CHAOS_SEED", 20261216), seconds = Env_Number("CHAOS_SECONDS", 60);
    const std::string rate = Env_Text("CHAOS_RATE", "0.3");
    std::string body;
    ASSERT_EQ(200, api.Request("GET", ("_control/chaos?seed=" + std::to_string(seed) + "&rate=" + rate).c_str(), "", &body))
        << body;

    // The run starts past the agreement and signed out; what was there is put back after it.
    const std::string marker = Program_Path("Tarvomi.lic");
    std::string token;
    const bool hadToken = TokenStore_Read(&token) == TOKEN_PROTECTED;
    const bool hadMarker = Agreement_IsAccepted(marker.c_str());
    ASSERT_TRUE(Agreement_WriteMarker(marker.c_str()));
    TokenStore_Delete();

    Monkey monkey(seed, seconds, Env_Number("CHAOS_TRACE", 0) != 0);
    const std::string failure = monkey.Run();
    const std::string log = api.LogJson();
    int requests = 0, faults = 0;
    for (size_t at = log.find("\"seq\": "); at != std::string::npos; at = log.find("\"seq\": ", at + 1)) ++requests;
    for (size_t at = log.find("\"fault\": \""); at != std::string::npos; at = log.find("\"fault\": \"", at + 1)) ++faults;
    printf("chaos: seed %u, rate %s, %u s, %d acts (%d clicks), %d starts, %d requests, %d with a fault\n", seed,
           rate.c_str(), seconds, monkey.Acts(), monkey.Clicks(), monkey.Starts(), requests, faults);

    if (hadToken) TokenStore_Write(token);
    else TokenStore_Delete();
    if (!hadMarker) DeleteFileA(marker.c_str());

    EXPECT_TRUE(failure.empty()) << monkey.Report(failure);
    EXPECT_GT(monkey.Acts(), 10) << "the run did too little to prove anything";
    EXPECT_GT(monkey.Clicks(), 0) << "the run never clicked";
    EXPECT_GT(faults, 0) << "no request met a fault";
}
