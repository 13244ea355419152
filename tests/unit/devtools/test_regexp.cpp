// RegExp against the system's regular-expression object: flag defaults,
// matches and groups by number, out-of-range reads, refused patterns,
// Replace, copies, the COM initialisation each object brackets, and objects
// on two threads at once. Every case runs on a thread of its own started
// with CreateThread, as the device-info jobs start theirs.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <string>

#include "devtools/regexp.h"
#include "ui/text_wide.h"

namespace {
std::string G(const char* utf8) { return Text_FromWide(Text_ToWide(utf8, CP_UTF8)); }

template <class F>
DWORD WINAPI Job_Trampoline(LPVOID arg)
{
    (*static_cast<F*>(arg))();
    return 0;
}

// Runs f on a fresh thread and waits for it.
template <class F>
void OnJobThread(F f)
{
    // The thread gets the address of the local f, and the wait below keeps f alive until the
    // thread returns. A failed ASSERT inside f only ends the lambda, not the test body.
    HANDLE h = CreateThread(nullptr, 0, &Job_Trampoline<F>, &f, 0, nullptr);
    ASSERT_NE(nullptr, h);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
}

enum Apt { kNoCom, kSingle, kFree, kOther };

// The apartment of the calling thread (the first single-threaded one of the
// process counts as single-threaded too).
Apt Apartment()
{
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    // CoGetApartmentType fails on a thread where COM was never initialised, and that failure is
    // read as kNoCom.
    if (FAILED(CoGetApartmentType(&type, &qualifier))) return kNoCom;
    if (type == APTTYPE_STA || type == APTTYPE_MAINSTA) return kSingle;
    return type == APTTYPE_MTA ? kFree : kOther;
}
}  // namespace

TEST(RegExp, FlagsDefaultToOnAndGivenFlagsStay)
{
    // Job_Trampoline takes the lambda's address from this stack frame, so OnJobThread's wait for
    // the thread is what keeps the lambda alive while it runs.
    OnJobThread([] {
        // Trace for "^abc$" with every flag on: ignore case, line anchors and global give "ABC"
        // and "abc". "xabc" is not matched because ^ needs a line start, so the count is 2 and the
        // first match is "ABC".
        const std::string text = "ABC\r\nabc\r\nxabc";
        struct Case {
            const char* name;
            // An empty optional means the caller gave no value, and Create then uses its default.
            // The defaults row matches the all-on row.
            std::optional<bool> ignoreCase, multiline, global;
            int count;
            const char* first;
        } cases[] = {
            {"all defaults", {}, {}, {}, 2, "ABC"},
            {"IgnoreCase off", false, {}, {}, 1, "abc"},
            {"Multiline off", {}, false, {}, 0, ""},
            {"Global off", {}, {}, false, 1, "ABC"},
            {"all given on", true, true, true, 2, "ABC"},
        };
        // One object serves every case. Each Create replaces the previous pattern and flags, so no
        // case sees another's settings.
        RegExp re;
        for (const Case& c : cases) {
            ASSERT_TRUE(re.Create("^abc$", c.ignoreCase, c.multiline, c.global)) << c.name;
            EXPECT_EQ(c.count, re.Execute(text)) << c.name;
            EXPECT_EQ(c.count, re.GetMatchCount()) << c.name;
            // GetMatch counts from 1. With zero matches it gives "", as in the Multiline off row,
            // where ^ and $ must span the whole text.
            EXPECT_EQ(c.first, re.GetMatch(1)) << c.name;
        }
    });
}

TEST(RegExp, DialectTheJobsRelyOn)
{
    OnJobThread([] {
        struct Case {
            const char* pattern;
            std::string text;
            int count;
            std::string first;
        } cases[] = {
            {"a.*?c", "abcabc", 2, "abc"},                 // lazy
            {"a.*c", "abcabc", 1, "abcabc"},
            {"\\d+\\s\\d+", "v 12 34", 1, "12 34"},
            {"[A-F0-9]+", "zz9A3Bqq", 1, "9A3B"},            // ignore case is on
            {"fastboot|sideload", "x\tsideload", 1, "sideload"},
            {"^\\w+$", "one\r\ntwo\nthree", 3, "one"},       // line anchors at CR LF and LF
            {"(?:ab)+", "ababx", 1, "abab"},
            {"\\d+", "", 0, ""},
        };
        // "[A-F0-9]+" on "zz9A3Bqq" gives one run, because neither z nor q falls in A-F even with
        // case ignored.
        RegExp re;
        for (const Case& c : cases) {
            ASSERT_TRUE(re.Create(c.pattern)) << c.pattern;
            EXPECT_EQ(c.count, re.Execute(c.text)) << c.pattern;
            EXPECT_EQ(c.first, re.GetMatch(1)) << c.pattern;
        }
    });
}

TEST(RegExp, GroupsOfTheDevicePatterns)
{
    OnJobThread([] {
        struct Case {
            std::string pattern;
            bool ignoreCase;
            std::string text;
            // count is what Execute returns, and groups is what GetSubMatchCount returns for the
            // same result.
            int count, groups;
            std::string group1, group2;
        } cases[] = {
            {"(PD.*?)(?:_|_[a-zA-Z]_)(\\d+.*)", true, "PD2034F_EX_A_6.70.5", 1, 2, "PD2034F_EX", "6.70.5"},
            {"(PD.*?)(?:_|_[a-zA-Z]_)(\\d+.*)", true, "PD1824_A_1.11.3", 1, 2, "PD1824", "1.11.3"},
            {"(PD.*?)(?:_|_[a-zA-Z]_)(\\d+.*)", true, "PD2183_6.2.1", 1, 2, "PD2183", "6.2.1"},
            {"(PD.*?)(?:_|_[a-zA-Z]_)(\\d+.*)", true, "V2034A", 0, 0, "", ""},
            {"^([A-Z0-9]+-[A-Z0-9]+[a-z]?)(?:\\s|$)", false, "ELS-AN00 102.0.0.168(C00E160R6P2)", 1, 1, "ELS-AN00", ""},
            {"^([A-Z0-9]+-[A-Z0-9]+[a-z]?)(?:\\s|$)", false, "NOH-AN00e", 1, 1, "NOH-AN00e", ""},
            {"^([A-Z0-9]+-[A-Z0-9]+[a-z]?)(?:\\s|$)", false, "els-an00 102.0.0.168", 0, 0, "", ""},
            {"(a)|(b)", true, "xbx", 1, 2, "", "b"},  // group 1 took no part
            {G(u8"型号[:：](\\S+)"), true, G(u8"设备型号：ELS-AN00"), 1, 1, "ELS-AN00", ""},
        };
        RegExp re;
        for (const Case& c : cases) {
            ASSERT_TRUE(re.Create(c.pattern, c.ignoreCase)) << c.pattern;
            ASSERT_EQ(c.count, re.Execute(c.text)) << c.text;
            // With no match, as in the V2034A row, the group count is 0 even though the pattern
            // has two groups.
            EXPECT_EQ(c.groups, re.GetSubMatchCount()) << c.text;
            // GetSubMatch takes the match number and the group number, both from 1. A group that
            // took no part reads as "".
            EXPECT_EQ(c.group1, re.GetSubMatch(1, 1)) << c.text;
            EXPECT_EQ(c.group2, re.GetSubMatch(1, 2)) << c.text;
        }
    });
}

TEST(RegExp, OutOfRangeAndEarlyReadsAreEmpty)
{
    OnJobThread([] {
        RegExp bare;
        EXPECT_EQ("", bare.GetPattern());
        EXPECT_EQ(0, bare.Execute("abc"));
        // Before any Create, Replace gives "" rather than the input text.
        EXPECT_EQ("", bare.Replace("abc", "x"));
        ASSERT_TRUE(bare.Create("(\\d)(\\d)?"));
        EXPECT_EQ("", bare.GetMatch(1)) << "before any Execute";
        EXPECT_EQ("", bare.GetSubMatch(1, 1));
        EXPECT_EQ(0, bare.GetSubMatchCount());
        // "(\d)(\d)?" on "1 23" makes two matches. The first is "1" with an empty optional group,
        // and the second is "23" with "3" in group 2.
        ASSERT_EQ(2, bare.Execute("1 23"));
        // Each pair is outside the two matches or the two groups. Match 0 and group 0 are out of
        // range too, and neither stands for the whole match.
        const int n[][2] = {{0, 1}, {3, 1}, {-1, 1}, {1, 0}, {1, 3}, {2, 9}};
        for (const auto& p : n) EXPECT_EQ("", bare.GetSubMatch(p[0], p[1])) << p[0] << "," << p[1];
        EXPECT_EQ("", bare.GetMatch(0));
        EXPECT_EQ("", bare.GetMatch(3));
        EXPECT_EQ("1", bare.GetMatch(1));
        EXPECT_EQ("", bare.GetSubMatch(1, 2)) << "optional group that did not match";
        EXPECT_EQ("3", bare.GetSubMatch(2, 2));
        // A failing Execute clears the earlier matches, so nothing from "1 23" is left.
        EXPECT_EQ(0, bare.Execute("none"));
        EXPECT_EQ(0, bare.GetSubMatchCount());
        EXPECT_EQ("", bare.GetMatch(1));
    });
}

TEST(RegExp, RefusedPatternExecutesToNothing)
{
    OnJobThread([] {
        RegExp re;
        for (const char* bad : {"(", "a[", "(?:x"}) {
            // Create returns true for these malformed patterns and keeps their text. The refusal
            // only shows as zero matches from Execute.
            ASSERT_TRUE(re.Create(bad)) << bad;
            EXPECT_EQ(bad, re.GetPattern());
            EXPECT_EQ(0, re.Execute("abc (x a[")) << bad;
            EXPECT_EQ("", re.GetMatch(1)) << bad;
            EXPECT_EQ(0, re.GetSubMatchCount()) << bad;
        }
        // The object recovers with a good pattern.
        ASSERT_TRUE(re.Create("a(b)"));
        EXPECT_EQ(1, re.Execute("xab"));
        EXPECT_EQ("b", re.GetSubMatch(1, 1));
    });
}

TEST(RegExp, ReplaceUsesTheFlags)
{
    OnJobThread([] {
        struct Case {
            const char* pattern;
            std::optional<bool> global;
            const char* text;
            const char* replacement;
            std::string result;
        } cases[] = {
            {"(\\d+)", {}, "a12b345", "<$1>", "a<12>b<345>"},
            {"(\\d+)", false, "a12b345", "<$1>", "a<12>b345"},
            {"\\s+", {}, "ELS-AN00  102.0 \t x", " ", "ELS-AN00 102.0 x"},
            {"z", {}, "abc", "y", "abc"},
        };
        RegExp re;
        for (const Case& c : cases) {
            ASSERT_TRUE(re.Create(c.pattern, std::nullopt, std::nullopt, c.global));
            EXPECT_EQ(c.result, re.Replace(c.text, c.replacement)) << c.pattern << " " << c.text;
        }
        ASSERT_TRUE(re.Create(G(u8"型号")));
        EXPECT_EQ(G(u8"机型: X"), re.Replace(G(u8"型号: X"), G(u8"机型")));
    });
}

TEST(RegExp, LaterCallsReplaceEarlierResults)
{
    OnJobThread([] {
        RegExp re;
        ASSERT_TRUE(re.Create("(\\w)(\\d)"));
        ASSERT_EQ(3, re.Execute("a1 b2 c3"));
        // The third match is kept before the next Execute replaces the result set.
        std::string kept = re.GetMatch(3);
        ASSERT_EQ(1, re.Execute("z9"));
        EXPECT_EQ("z9", re.GetMatch(1));
        // "z9" gives one match, so match 3 from the earlier text is gone.
        EXPECT_EQ("", re.GetMatch(3));
        EXPECT_EQ("c3", kept) << "returned texts are copies";
        // A second Create replaces the object and resets the count.
        ASSERT_TRUE(re.Create("q"));
        EXPECT_EQ(0, re.GetMatchCount());
        EXPECT_EQ("q", re.GetPattern());
        EXPECT_EQ("", re.GetMatch(1));
        EXPECT_EQ(2, re.Execute("qq"));
    });
}

TEST(RegExp, EachObjectBracketsOneComInitialisation)
{
    OnJobThread([] {
        // The job thread is new, so COM is not yet initialised on it.
        ASSERT_EQ(kNoCom, Apartment());
        {
            RegExp re;
            // Constructing a RegExp initialises COM on the thread as a single-threaded apartment.
            EXPECT_EQ(kSingle, Apartment());
            ASSERT_TRUE(re.Create("b+"));
            ASSERT_EQ(1, re.Execute("abbc"));
            // Copy shares the underlying object and its current matches, and it holds its own COM
            // initialisation.
            RegExp copy = re.Copy();
            EXPECT_EQ(1, copy.GetMatchCount());
            EXPECT_EQ("bb", copy.GetMatch(1));
            // Destroy releases only this object's share. The test checks that its matches and
            // count read empty afterwards.
            re.Destroy();
            EXPECT_EQ(kSingle, Apartment()) << "the copy keeps COM alive";
            EXPECT_EQ("", re.GetMatch(1));
            EXPECT_EQ(0, re.GetMatchCount());
            // The copy still holds the shared object and its matches.
            EXPECT_EQ("bb", copy.GetMatch(1));
            EXPECT_EQ("b+", copy.GetPattern());
            EXPECT_EQ(2, copy.Execute("b-b"));
            copy.Destroy();
            // Once both objects are destroyed, each initialisation has been balanced and the
            // thread is back to no COM.
            EXPECT_EQ(kNoCom, Apartment());
            // After Destroy the object does not initialise COM again, so Create fails and the
            // pattern stays empty.
            EXPECT_FALSE(copy.Create("b")) << "no COM object without COM on the thread";
            EXPECT_EQ(0, copy.Execute("b"));
            EXPECT_EQ("", copy.GetPattern());
            copy.Destroy();  // a second Destroy (and the destructors) must not unbalance COM
        }
        // The destructors, run after the explicit Destroy calls, must leave the apartment as the
        // test found it.
        EXPECT_EQ(kNoCom, Apartment());
    });
}

TEST(RegExp, CopyExecutesIntoItsOwnMatches)
{
    OnJobThread([] {
        RegExp re;
        ASSERT_TRUE(re.Create("\\d"));
        ASSERT_EQ(3, re.Execute("1 2 3"));
        RegExp copy = re.Copy();
        // Executing on the copy fills only the copy's matches. The original keeps its three.
        ASSERT_EQ(1, copy.Execute("x9"));
        EXPECT_EQ("9", copy.GetMatch(1));
        EXPECT_EQ(3, re.GetMatchCount());
        EXPECT_EQ("3", re.GetMatch(3));
    });
}

TEST(RegExp, WorksInAThreadThatAlreadyChoseTheFreeApartment)
{
    OnJobThread([] {
        // The thread picks the multithreaded apartment before any RegExp exists. The object must
        // work inside it and leave it in place.
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        {
            RegExp re;
            ASSERT_TRUE(re.Create("(\\d+)"));
            EXPECT_EQ(2, re.Execute("a1b22"));
            EXPECT_EQ("22", re.GetSubMatch(2, 1));
        }
        EXPECT_EQ(kFree, Apartment()) << "the thread's own initialisation stays";
        // This balances the test's own CoInitializeEx above.
        CoUninitialize();
    });
}

namespace {
struct ThreadRun {
    const char* pattern;
    std::string text;
    int rounds;
    // badRounds counts the rounds where Execute did not give exactly one match. A failed Create
    // counts every round as bad.
    int badRounds = 0;
    // last holds group 1 of the first match from the final round.
    std::string last;
};

DWORD WINAPI Regex_Worker(LPVOID arg)
{
    ThreadRun* run = static_cast<ThreadRun*>(arg);
    // Each worker builds its own object, so COM is initialised on that worker's thread and no
    // object is shared.
    RegExp re;
    if (!re.Create(run->pattern)) {
        run->badRounds = run->rounds;
        return 0;
    }
    for (int i = 0; i < run->rounds; ++i) {
        if (re.Execute(run->text) != 1) ++run->badRounds;
        run->last = re.GetSubMatch(1, 1);
    }
    return 0;
}
}  // namespace

TEST(RegExp, TwoThreadsEachWithItsOwnObject)
{
    // These are the two device patterns from the group table, and each is run 300 times on its own
    // thread.
    ThreadRun runs[2] = {{"(PD.*?)(?:_|_[a-zA-Z]_)(\\d+.*)", "PD2034F_EX_A_6.70.5", 300, 0, ""},
                         {"^([A-Z0-9]+-[A-Z0-9]+[a-z]?)(?:\\s|$)", "ELS-AN00 102.0.0.168", 300, 0, ""}};
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = CreateThread(nullptr, 0, &Regex_Worker, &runs[i], 0, nullptr);
        ASSERT_NE(nullptr, threads[i]);
    }
    // Waiting for both threads before reading runs means the workers have finished writing
    // badRounds and last.
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    for (HANDLE h : threads) CloseHandle(h);
    EXPECT_EQ(0, runs[0].badRounds);
    EXPECT_EQ(0, runs[1].badRounds);
    EXPECT_EQ("PD2034F_EX", runs[0].last);
    EXPECT_EQ("ELS-AN00", runs[1].last);
}
