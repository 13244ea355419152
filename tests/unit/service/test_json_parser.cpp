// Parser: tolerances, error codes and positions, escapes, numbers, depth, and
// a corpus of broken response bodies that must parse without a crash or a leak.
#include <gtest/gtest.h>
#include <windows.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>

#include "service/json_doc.h"
#include "service/json_node.h"
#include "service/json_parser.h"

namespace {

// One table row holds the text to parse, the error code Parse must report (0 for success) and the
// expected compact output.
struct ParseCase {
    const char* text;
    int code;
    const char* compact;  // ToJson without escaping after the parse; nullptr: not checked
};

// Lets gtest print a failing row as its JSON text.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.text; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, CodeAndTree) {
    const ParseCase& c = GetParam();
    JsonDoc doc;
    // Start values that the parser must overwrite, so a missing write shows up as 99 or -1.
    int err = 99, pos = -1;
    bool ok = doc.Parse(c.text, false, &err, &pos);
    EXPECT_EQ(err, c.code) << c.text;
    EXPECT_EQ(ok, c.code == 0);
    // On success the reported position is 0.
    if (c.code == 0) {
        EXPECT_EQ(pos, 0);
    }
    if (c.compact) {
        EXPECT_EQ(doc.ToJson("", false, false), c.compact) << c.text;
    }
}

// These texts break strict JSON but are accepted: single quotes, bare keys, missing commas after a
// closed value, empty elements and trailing commas. A repeated key keeps the first key's place
// with the last value, and a second top-level object supplies the result. Malformed numbers such
// as "1e" and forms such as "1.50" keep their source text, and whitespace alone gives an empty
// object. Each naming lambda is its own type with its own static counter, so both suites number
// their rows from case0 and the suite prefixes keep the names apart.
INSTANTIATE_TEST_SUITE_P(
    Tolerances, ParseTable,
    ::testing::Values(
        ParseCase{R"({"status":200,"msg":"ok","data":{}})", 0, R"({"status":200,"msg":"ok","data":{}})"},
        ParseCase{"{'a':'x'}", 0, R"({"a":"x"})"},
        ParseCase{"{a:1}", 0, R"({"a":1})"},
        ParseCase{R"({"a":{}"b":1})", 0, R"({"a":{},"b":1})"},
        ParseCase{R"([{"a":1}2,[3]"x"])", 0, R"([{"a":1},2,[3],"x"])"},
        ParseCase{R"({"a":[1]"b":2})", 0, R"({"a":[1],"b":2})"},
        ParseCase{"[1,,2]", 0, "[1,2]"},
        ParseCase{"[1,]", 0, "[1]"},
        ParseCase{R"({"a":1,})", 0, R"({"a":1})"},
        ParseCase{R"({"a":1,"a":2,"b":3})", 0, R"({"a":2,"b":3})"},
        ParseCase{R"({}{"a":1})", 0, R"({"a":1})"},
        ParseCase{" \t\r\n ", 0, "{}"},
        ParseCase{R"({ "a" : [ 1 , "x y" , true , null ] , "b" : false })", 0,
                  R"({"a":[1,"x y",true,null],"b":false})"},
        ParseCase{R"({"it's":"say \"hi\""})", 0, R"({"it's":"say "hi""})"},
        ParseCase{R"({"a":"it's",'b':'say "x"'})", 0, R"({"a":"it's","b":"say "x""})"},
        ParseCase{R"({"a":1e,"b":-.,"c":1-2})", 0, R"({"a":1e,"b":-.,"c":1-2})"},
        ParseCase{"[1.50]", 0, "[1.50]"}),
    [](const auto&) { static int n = 0; return "case" + std::to_string(n++); });

// Every failing row expects the root to end up empty but keep the type of its opening bracket,
// "{}" or "[]". A blank text fails with -2 and still gives "{}". "{" and "[1,[2" report -5, while
// a text cut inside a member, such as {"a" or {"a":, reports -6.
INSTANTIATE_TEST_SUITE_P(
    Errors, ParseTable,
    ::testing::Values(ParseCase{"", -2, "{}"},
                      ParseCase{"{", -5, "{}"},
                      ParseCase{"[1,[2", -5, "[]"},
                      ParseCase{R"({"a")", -6, "{}"},
                      ParseCase{R"({"a":)", -6, "{}"},
                      ParseCase{R"({"a" 1})", -4, "{}"},
                      ParseCase{R"({"a":1 "b":2})", -6, "{}"},
                      ParseCase{"[[1][2]]", -4, "[]"},
                      ParseCase{"{{}}", -4, "{}"},
                      ParseCase{R"([{"a":1}{"b":2}])", -4, "[]"},
                      ParseCase{R"({"a":1,{}})", -4, "{}"},
                      ParseCase{R"({:1})", -4, "{}"},
                      ParseCase{R"({"":1})", -4, "{}"},
                      ParseCase{R"({"a""b":1})", -4, "{}"},
                      ParseCase{R"({"" "b":1})", -4, "{}"},
                      ParseCase{R"({"a":x1})", -6, "{}"},
                      ParseCase{R"({"a":True})", -6, "{}"},
                      ParseCase{R"({"a":1.2.3})", -6, "{}"},
                      ParseCase{R"({"a":"x})", -6, "{}"},
                      ParseCase{R"({"a":12{}})", -6, "{}"},
                      ParseCase{R"(["abc)", -6, "[]"},
                      ParseCase{"[1}", -6, "[]"},
                      ParseCase{"{,}", -6, "{}"},
                      ParseCase{"{}x", -6, "{}"},
                      ParseCase{"\"abc\"\r\n", -6, nullptr}),
    [](const auto&) { static int n = 0; return "case" + std::to_string(n++); });

// The length comes from wcslen, so the terminating NUL is not part of the parsed text.
int ParseW(JsonNode* root, const wchar_t* text, bool decode, int* pos) {
    return Json_ParseText(root, text, static_cast<int>(wcslen(text)), decode, pos);
}

TEST(JsonParser, ErrorPositions) {
    struct {
        const wchar_t* text;
        int code, pos;
    } cases[] = {
        {LR"({"a":1 "b":2})", -6, 5},  // start of the offending token
        {L"[[1][2]]", -4, 4},           // the second inner "["
        {LR"({"a" 1})", -4, 5},         // the character after the closed key
        {LR"({"a":)", -6, 5},           // the empty value starts at the end
        {L"{", -5, 2},                  // one past the end (the terminator is position 1)
        {LR"(["abc)", -6, 1},           // the unterminated quote's token
    };
    // Positions are 0-based indexes into the text: in "[[1][2]]", index 4 is the second inner "[".
    for (auto& c : cases) {
        // Each case gets a fresh object root and releases it, so no tree carries over from one
        // case to the next.
        JsonNode* root = Json_NewObjectNode();
        int pos = -1;
        EXPECT_EQ(ParseW(root, c.text, false, &pos), c.code) << c.text;
        EXPECT_EQ(pos, c.pos);
        root->Release();
    }
}

// A failed parse leaves the root emptied but typed by what its text opened with. "[1," leaves an
// empty array, and the broken object text then turns the same document back into an empty object.
TEST(JsonParser, FailedParseLeavesEmptiedRootOfItsType) {
    JsonDoc doc;
    EXPECT_FALSE(doc.Parse("[1,"));
    EXPECT_EQ(doc.GetType(), JSON_ARRAY);
    EXPECT_EQ(doc.GetCount(), 0);
    EXPECT_FALSE(doc.Parse(R"({"a":1,"b":{)"));
    EXPECT_EQ(doc.GetType(), JSON_OBJECT);
    EXPECT_EQ(doc.GetCount(), 0);
}

TEST(JsonParser, NumbersKeepTheirTextAndTopLevelTypes) {
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(R"({"status":200,"x":12345678901234567,"f":1.50})"));
    // Inside a container an integer is stored as a double that keeps its source text, which is why
    // "x" still reads back all 17 digits.
    EXPECT_EQ(doc.GetType("status"), JSON_DOUBLE);
    EXPECT_EQ(doc.GetText("status"), "200");
    EXPECT_EQ(doc.GetInt("status"), 200);
    EXPECT_EQ(doc.GetText("x"), "12345678901234567");
    EXPECT_EQ(doc.GetDouble("x"), 12345678901234567.0);
    EXPECT_EQ(doc.GetText("f"), "1.50");

    // A bare top-level number without a dot is typed JSON_INT64, and its text keeps trailing
    // characters such as the newline.
    ASSERT_TRUE(doc.Parse("123"));
    EXPECT_EQ(doc.GetType(), JSON_INT64);
    EXPECT_EQ(doc.GetInt64(), 123);
    ASSERT_TRUE(doc.Parse("123\n"));
    EXPECT_EQ(doc.GetType(), JSON_INT64);
    EXPECT_EQ(doc.GetText(), "123\n");
    ASSERT_TRUE(doc.Parse("1.5"));
    EXPECT_EQ(doc.GetType(), JSON_DOUBLE);
    EXPECT_EQ(doc.GetDouble(), 1.5);
    ASSERT_TRUE(doc.Parse("\"top\""));
    EXPECT_EQ(doc.GetType(), JSON_STRING);
    EXPECT_EQ(doc.GetText(), "top");
    // Only the first element of "[1 2]" ends up in the array, and the parse still succeeds.
    ASSERT_TRUE(doc.Parse("[1 2]"));
    EXPECT_EQ(doc.GetCount(), 1);
    EXPECT_EQ(doc.GetInt("[0]"), 1);
}

TEST(JsonParser, OutOfRangeNumbersSaturate) {
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    const int64_t kMin = std::numeric_limits<int64_t>::min();
    struct {
        const char* text;
        int64_t asInt64;
        int asInt;  // the low 32 bits of the clamped 64-bit value
    } cases[] = {
        {"[1e400]", kMax, -1},
        {"[-1e400]", kMin, 0},
        {"[99999999999999999999]", kMax, -1},
        {"[-99999999999999999999]", kMin, 0},
        {"99999999999999999999", kMax, -1},
        {"-99999999999999999999", kMin, 0},
        {"[1e-400]", 0, 0},
        {"[4294967297]", 4294967297LL, 1},
        {"[-2.9]", -2, -2},
    };
    // Values beyond int64 saturate to its limits, and GetInt then keeps the low 32 bits. INT64_MAX
    // has all ones there, giving -1. INT64_MIN has zeros, giving 0. 4294967297 = 2^32 + 1 gives 1.
    for (auto& c : cases) {
        JsonDoc doc;
        ASSERT_TRUE(doc.Parse(c.text)) << c.text;
        // Top-level texts are read at the root and the others at their first element.
        const char* path = c.text[0] == '[' ? "[0]" : "";
        EXPECT_EQ(doc.GetInt64(path), c.asInt64) << c.text;
        EXPECT_EQ(doc.GetInt(path), c.asInt) << c.text;
    }
    // NaN reads as zero through both integer readers.
    JsonDoc nan = JsonDoc::NewDouble(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(nan.GetInt(), 0);
    EXPECT_EQ(nan.GetInt64(), 0);
}

TEST(JsonParser, NumberFormsReadAsTheirValues) {
    struct {
        const char* token;
        double value;
    } cases[] = {
        {".5", 0.5},       {"-.5e1", -5},    {"1.5e+3", 1500},   {"+3", 3},         {"1e", 1},
        {"1-2", 1},        {"-.", 0},        {"0.1", 0.1},       {"-0", 0},         {"2e-3", 0.002},
        {"1234567890123456789012345.5", 1234567890123456789012345.5},
        {"0.000000000000000000000000000001", 1e-30},
        // Around the quick reader's limits: nine digits, ten, fifteen, sixteen.
        {"999999999", 999999999},  {"-999999999", -999999999},     {"1000000000", 1e9},
        {"2147483648", 2147483648.0}, {"-2147483649", -2147483649.0}, {"123456789012345", 123456789012345.0},
        {"-1234567890.12345", -1234567890.12345}, {"9876543210.5", 9876543210.5},
        {"1234567890123456", 1234567890123456.0}, {"0.123456789012345", 0.123456789012345},
    };
    // Each token sits alone in an array. GetText must return it unchanged while GetDouble reads
    // its value, so "1-2" and "1e" read 1 and "-." reads 0.
    for (auto& c : cases) {
        JsonDoc doc;
        std::string text = std::string("[") + c.token + "]";
        ASSERT_TRUE(doc.Parse(text.c_str())) << c.token;
        EXPECT_EQ(doc.GetDouble("[0]"), c.value) << c.token;
        EXPECT_EQ(doc.GetText("[0]"), c.token);
    }
}

TEST(JsonParser, NumbersIgnoreTheProcessLocale) {
    // German uses a comma as the decimal separator, so number reading or printing that followed
    // the locale would misread 1.25 and write 0,75.
    if (!setlocale(LC_ALL, "German_Germany.1252") && !setlocale(LC_ALL, "de-DE"))
        GTEST_SKIP() << "no German locale in this Wine prefix";
    char probe[16];
    // Checks that the C library really formats with a comma under this locale. If it does not, the
    // case proves nothing and is skipped.
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    if (std::strcmp(probe, "1,5") != 0) {
        setlocale(LC_ALL, "C");
        GTEST_SKIP() << "the C library ignores the locale";
    }
    JsonDoc doc;
    bool parsed = doc.Parse(R"({"a":1.25,"b":"2.5"})");
    double a = doc.GetDouble("a"), b = doc.GetDouble("b");
    doc.SetDouble("c", 0.75);
    std::string out = doc.ToJson();
    // Every reading is taken before the locale is reset to "C" and every check comes after the
    // reset, so a failing ASSERT cannot return with the German locale still set for later tests.
    setlocale(LC_ALL, "C");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(a, 1.25);
    EXPECT_EQ(b, 2.5);
    EXPECT_EQ(out, R"({"a":1.25,"b":"2.5","c":0.75})");
}

TEST(JsonParser, Escapes) {
    struct {
        const wchar_t* text;
        bool decode;
        const wchar_t* value;
    } cases[] = {
        {LR"(["a\u4e2d"])", false, LR"(a\u4e2d)"},
        {LR"(["a\u4e2d"])", true, L"a\u4e2d"},
        {LR"(["\ud83d\ude00"])", true, L"\xD83D\xDE00"},
        {LR"(["\u12zz"])", true, LR"(\u12zz)"},
        {LR"(["line1\nline2"])", false, L"line1\r\nline2"},
        {LR"(["a\r\nb"])", false, L"a\r\nb"},
        {LR"(["\\n"])", false, LR"(\n)"},
        {LR"(["\/\b\t\f\""])", false, L"/\b\t\f\""},
        {LR"(["\'\x"])", false, LR"(\'\x)"},
        {LR"(['it\'s'])", false, LR"(it\'s)"},
    };
    for (auto& c : cases) {
        JsonDoc doc;
        ASSERT_TRUE(doc.ParseW(c.text, c.decode)) << c.text;
        EXPECT_EQ(doc.GetTextW(L"[0]"), c.value) << c.text;
    }
    JsonDoc keys;
    ASSERT_TRUE(keys.ParseW(LR"({"k\"q":1,"\n":2,"a\u0062":3})", true));
    EXPECT_EQ(keys.GetIntW(LR"(k"q)"), 1);
    EXPECT_EQ(keys.GetIntW(L"\n"), 2);  // a key's leading "\n" gives LF alone
    EXPECT_EQ(keys.GetIntW(L"ab"), 3);
}

TEST(JsonParser, GbkTextCrossesTheBorder) {
    // "中文" in GBK inside a GBK JSON text.
    const char text[] = "{\"name\":\"中文\",\"名\":1}";
    // GetText and ToJson must give back the same GBK bytes, GetTextW converts them to UTF-16, and
    // a GBK key is found by its narrow name.
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(text));
    EXPECT_EQ(doc.GetTextW(L"name"), L"\u4E2D\u6587");
    EXPECT_EQ(doc.GetText("name"), "中文");
    EXPECT_EQ(doc.GetInt("名"), 1);
    EXPECT_EQ(doc.ToJson(), text);
}

TEST(JsonParser, DeepNestingGrowsTheStack) {
    // 5000 nested arrays; parsing and printing must handle this depth, and the output must equal
    // the input exactly.
    std::string text = std::string(5000, '[') + std::string(5000, ']');
    JsonDoc doc;
    int err = 1;
    ASSERT_TRUE(doc.Parse(text.c_str(), false, &err));
    EXPECT_EQ(doc.ToJson(), text);
}

// 100 000 levels on a thread with the default stack: parse, print, copy,
// merge and release must not recurse.
DWORD WINAPI DeepWorker(void* arg) {
    // The thread reports through this flag, which the test reads only after the thread has exited.
    bool* ok = static_cast<bool*>(arg);
    const int depth = 100000;
    std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    // Builds depth nested levels of {"a": around a final 1, closed by as many braces.
    for (int i = 0; i < depth; ++i)
        objects += "{\"a\":";
    objects += "1";
    objects += std::string(depth, '}');
    // Live nodes are counted before the documents exist, and the scope below ends their lifetimes
    // before the count is compared.
    intptr_t before = Json_LiveNodes();
    {
        JsonDoc a, o;
        bool good = a.Parse(arrays.c_str()) && o.Parse(objects.c_str());
        good = good && a.ToJson() == arrays && o.ToJson() == objects;
        JsonDoc copy = o.Clone();
        good = good && copy.ToJson() == objects;
        // Merging a deep object into its copy walks every level.
        good = good && copy.MergeJson("", objects.c_str());
        // ToJson with its second argument true must still print the arrays unchanged.
        good = good && a.ToJson("", true) == arrays;
        *ok = good;
    }
    *ok = *ok && Json_LiveNodes() == before;
    return 0;
}

TEST(JsonParser, HundredThousandLevelsOnAWorkerThread) {
    bool ok = false;
    // A stack size of 0 gives the thread the executable's default stack, so the deep work cannot
    // count on a larger one.
    HANDLE h = CreateThread(nullptr, 0, DeepWorker, &ok, 0, nullptr);
    ASSERT_NE(h, nullptr);
    // Waits up to two minutes, so a hang fails the test instead of stalling it.
    ASSERT_EQ(WaitForSingleObject(h, 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(h, &code);
    CloseHandle(h);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(ok);
}

// Truncated and mutated response bodies: every one parses or fails cleanly,
// and nothing the engine allocated survives the documents.
TEST(JsonParser, BrokenBodiesNeverCrashOrLeak) {
    const std::string body =
        "{\"status\":200,\"msg\":\"成功\",\"data\":{\"list\":[{\"id\":1,\"device\":\"Mate 40\","
        "\"size\":1.50e3,'tips':'a\\\"b',\"ok\":true,\"none\":null},{\"id\":2,\"device\":\"P50\\u4e2d\","
        "\"arr\":[[],[1,,2],{}],\"n\":-0.5e-3}],\"page\":{\"total\":99999999999999999999}}}";
    // The characters that mutations substitute or insert; the length minus one leaves out the
    // terminating NUL.
    const char pieces[] = "{}[]:,\"'\\ \nxe-+.0u";
    // A fixed seed gives every run the same mutations, so a failure can be replayed.
    std::mt19937 rng(20261215);
    intptr_t blocks = Json_LiveBlocks(), nodes = Json_LiveNodes();
    int parsed = 0, failed = 0;
    {
        // Every prefix of the body, from empty to whole, is parsed and then printed.
        for (size_t cut = 0; cut <= body.size(); ++cut) {
            JsonDoc doc;
            std::string text = body.substr(0, cut);
            (doc.Parse(text.c_str()) ? parsed : failed)++;
            doc.ToJson("", true);
        }
        for (int round = 0; round < 3000; ++round) {
            std::string text = body;
            // One to six edits per round, each a substitution, an insertion, or a deletion of 1 to
            // 8 characters at a random spot.
            int edits = 1 + static_cast<int>(rng() % 6);
            for (int e = 0; e < edits; ++e) {
                size_t at = rng() % text.size();
                switch (rng() % 3) {
                case 0: text[at] = pieces[rng() % (sizeof pieces - 1)]; break;
                case 1: text.insert(at, 1, pieces[rng() % (sizeof pieces - 1)]); break;
                default: text.erase(at, 1 + rng() % 8); break;
                }
                // A text emptied by deletions restarts from "{", because rng() % text.size() needs
                // a non-empty text.
                if (text.empty())
                    text = "{";
            }
            JsonDoc doc, merged;
            (doc.Parse(text.c_str()) ? parsed : failed)++;
            // Each mutated text also goes through a copy, a merge into the "data" member of a good
            // body, printing, clearing and a lookup on the copy. All of these must stay within the
            // counted allocations.
            JsonDoc copy = doc.Clone();
            merged.Parse(body.c_str());
            merged.MergeJson("data", text.c_str(), false, true);
            doc.ToJson();
            doc.Clear();
            copy.GetText("data.list[0].device");
        }
    }
    // Both outcomes must occur often, so the corpus exercises both the success path and the
    // failure path.
    EXPECT_GT(parsed, 100);
    EXPECT_GT(failed, 100);
    // Blocks and nodes must be back to their starting counts once every document is gone.
    EXPECT_EQ(Json_LiveBlocks(), blocks);
    EXPECT_EQ(Json_LiveNodes(), nodes);
}


// A text with a U+0000 in it is read by the general reader alone; without one,
// plain members and elements take the fast readers. A U+0000 before the text
// (skipped at the top level) therefore lets both read the same text: they must
// agree on the code, the position (one further with the U+0000, unless it is
// the reader's default 0) and the tree, for plain and broken texts alike.
struct Reading {
    int code, pos;
    std::wstring tree;
    int type;
};

// Parses text into a fresh object root, with the general reader alone when generalOnly puts a
// U+0000 in front. Returns the code, the position, the compact wide output and the root type.
Reading ReadWith(const std::wstring& text, bool generalOnly, bool decode) {
    JsonNode* root = Json_NewObjectNode();
    Reading r{};
    r.pos = -1;
    std::wstring t = text;
    if (generalOnly)
        t.insert(t.begin(), L'\0');
    r.code = Json_ParseText(root, t.c_str(), static_cast<int>(t.size()), decode, &r.pos);
    if (generalOnly && r.pos > 0)
        --r.pos;  // a position that counts from the start (not a default 0) moved with the text
    JsonDoc doc;
    // The document reads the tree after the local reference is released below, so it must hold its
    // own reference from SetNode.
    doc.SetNode(root);
    root->Release();
    // Uses the same compact form as the table cases, so the two readers' trees compare as plain
    // text.
    r.tree = doc.ToJsonW(L"", false, false);
    r.type = doc.GetTypeW(L"");
    return r;
}

TEST(JsonParser, FastAndGeneralReadersAgree) {
    // The bodies cover duplicate keys, unusual numbers and escapes, non-ASCII text, single quotes,
    // two top-level objects and long numbers.
    const std::wstring bodies[] = {
        LR"({"status":200,"msg":"ok","data":{"list":[{"id":1,"name":"a\/b\\c\"d","v":-0.5,"t":true,)"
        LR"("f":false,"n":null,"e":"","x":"\n\r\n\t\b\f\q'"}],"k":[1,2.50,-3,+4,007,1e5,.5,5.]}})",
        L"{ \"a\" : \"x\" , \"b\" :\t12 ,\r\n\"a\" : [ 1 , \"y\" ] , \"c\":{} }",
        LR"({"dup":1,"dup":"two","dup":[3],"o":{"dup":{},"dup":4}})",
        LR"([["a",1],{"b":[2,{"c":"\u4e2d\n"}]},"\\",'s',"q'q",-,1-2,1e,nul])",
        L"{\"\u4e2d\u6587\":\"\u503c\",\"k\":\"\u4e2d\\\"\u6587\"}",
        LR"({"a":1}{"a":2,"b":3})",
        LR"({"s":"a\u0041b","n":12345678901234567,"m":123456789012345,"d":0.1234567890123456})",
    };
    const wchar_t pieces[] = L"{}[]:,\"'\\ \nxe-+.0u\u4e2d";
    std::mt19937 rng(20261217);
    int compared = 0;
    for (const std::wstring& body : bodies) {
        for (int round = 0; round < 1500; ++round) {
            std::wstring text = body;
            // Round 0 compares each body unmodified; later rounds apply one to four edits.
            int edits = round == 0 ? 0 : 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits && !text.empty(); ++e) {
                size_t at = rng() % text.size();
                wchar_t piece = pieces[rng() % (sizeof pieces / sizeof pieces[0] - 1)];
                switch (rng() % 3) {
                case 0: text[at] = piece; break;
                case 1: text.insert(at, 1, piece); break;
                default: text.erase(at, 1 + rng() % 4); break;
                }
            }
            if (text.empty())
                continue;
            for (bool decode : {false, true}) {
                // Both readers get the same text under each decode setting.
                Reading fast = ReadWith(text, false, decode), general = ReadWith(text, true, decode);
                ASSERT_EQ(fast.code, general.code) << "decode " << decode << ": " << testing::PrintToString(text);
                ASSERT_EQ(fast.pos, general.pos) << testing::PrintToString(text);
                ASSERT_EQ(fast.tree, general.tree) << testing::PrintToString(text);
                ASSERT_EQ(fast.type, general.type) << testing::PrintToString(text);
                ++compared;
            }
        }
    }
    // Seven bodies, 1500 rounds each and two decode settings give up to 21000 comparisons. Only
    // rounds that empty the text are skipped, so more than 20000 must run.
    EXPECT_GT(compared, 20000);
}

}  // namespace
