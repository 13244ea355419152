// JsonDoc: paths, serialiser output byte for byte, sharing, the creating
// operations, sorting, merging and the snapshot/swap of shared documents.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/json_node.h"
#include "service/json_path.h"
#include "service/json_writer.h"

namespace {

JsonDoc Parsed(const char* text) {
    JsonDoc doc;
    EXPECT_TRUE(doc.Parse(text)) << text;
    return doc;
}

TEST(JsonPath, Splitting) {
    struct {
        const wchar_t* path;
        const wchar_t* segments;  // keys as k:name, indexes as i:n, joined by "|"
    } cases[] = {
        {L"", L""},
        {L".", L""},
        {L"data.update.version", L"k:data|k:update|k:version"},
        {L"list[0].name", L"k:list|i:0|k:name"},
        {L"list[0]name", L"k:list|i:0|k:name"},
        {L"list.[0].name", L"k:list|i:0|k:name"},
        {L"a..b", L"k:a|k:b"},
        {L".a", L"k:a"},
        {L"[2]", L"i:2"},
        {L"[-1]", L"i:-1"},
        {L"[x]", L"i:0"},
        {LR"(a\.b)", L"k:a.b"},
        {LR"(a\b)", LR"(k:a\b)"},
        {LR"(a\[0\]\\)", LR"(k:a[0]\)"},
    };
    for (auto& c : cases) {
        std::wstring got;
        for (const JsonPathSegment& s : Json_PathParse(c.path)) {
            if (!got.empty())
                got += L"|";
            got += s.isIndex ? L"i:" + std::to_wstring(s.index) : L"k:" + s.key;
        }
        EXPECT_EQ(got, c.segments) << c.path;
    }
}

TEST(JsonPath, ReadingAndCreating) {
    JsonDoc doc = Parsed(R"({"list":[{"name":"n0"}],"x":"str","a.b":1,"a\\b":2,"p":[10,20,30]})");
    EXPECT_EQ(doc.GetText("list[0].name"), "n0");
    EXPECT_EQ(doc.GetText("list[0]name"), "n0");
    EXPECT_EQ(doc.GetText("list.[0].name"), "n0");
    EXPECT_EQ(doc.GetInt(R"(a\.b)"), 1);
    EXPECT_EQ(doc.GetInt(R"(a\b)"), 2);
    EXPECT_EQ(doc.GetInt("p[2]"), 30);
    EXPECT_EQ(doc.GetKeyName("[2]"), "a.b");  // an index on an object picks by position
    EXPECT_EQ(doc.GetType("x.y"), JSON_NONE);
    EXPECT_EQ(doc.GetType("p[3]"), JSON_NONE);
    EXPECT_EQ(doc.GetType("p[-1]"), JSON_NONE);
    EXPECT_FALSE(doc.Exists(""));
    EXPECT_TRUE(doc.Exists("list[0]"));
    EXPECT_FALSE(doc.Exists("list[1]"));

    EXPECT_TRUE(doc.SetText("x.y", "v"));
    EXPECT_EQ(doc.ToJson("x"), R"({"y":"v"})");
    EXPECT_TRUE(doc.SetInt("q[5]", 7));
    EXPECT_EQ(doc.ToJson("q"), "[null,null,null,null,null,7]");
    EXPECT_FALSE(doc.SetInt("q[-1]", 1));

    JsonDoc obj = Parsed(R"({"a":1,"b":2})");
    EXPECT_TRUE(obj.SetText("[2]", "v"));  // creating: the object becomes an array
    EXPECT_EQ(obj.ToJson(), R"([null,null,"v"])");
    JsonDoc empty;
    EXPECT_FALSE(empty.SetText("a", "v"));
    EXPECT_EQ(empty.GetNode(), nullptr);
    EXPECT_TRUE(empty.Parse());
    EXPECT_TRUE(empty.SetText("a", "v"));
}

TEST(JsonWriter, CompactAndPrettyByteForByte) {
    struct {
        const char* text;
        bool pretty;
        const char* out;
    } cases[] = {
        {R"({"a":1,"b":[1,2]})", false, R"({"a":1,"b":[1,2]})"},
        {R"({"a":1,"b":{"c":2}})", true, "{\r\n\t\"a\":1,\r\n\t\"b\":{\r\n\t\t\"c\":2\r\n\t}\r\n}"},
        {"{}", true, "{\r\n}"},
        {R"({"e":{}})", true, "{\r\n\t\"e\":{\r\n\t}\r\n}"},
        {R"({"l":[{"a":1},{"b":2}]})", true,
         "{\r\n\t\"l\":[{\r\n\t\t\t\"a\":1\r\n\t\t},{\r\n\t\t\t\"b\":2\r\n\t\t}]\r\n}"},
        {"[1,[2,[]],{}]", true, "[1,[2,[]],{\r\n\t}]"},
        {R"({"s":""})", false, R"({"s":""})"},
        {R"({"n":1.50,"t":true,"z":null})", false, R"({"n":1.50,"t":true,"z":null})"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Parsed(c.text).ToJson("", c.pretty), c.out) << c.text;
}

TEST(JsonWriter, EscapingWritesShortFormsOnly) {
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse());
    doc.SetTextW(L"k/\"", L"a\"b/c\\d\b\t\n\r\f\x01\u4E2D");
    EXPECT_EQ(doc.ToJsonW(), L"{\"k\\/\\\"\":\"a\\\"b\\/c\\\\d\\b\\t\\n\\r\\f\x01\u4E2D\"}");
    EXPECT_EQ(doc.ToJsonW(nullptr, false, false), L"{\"k/\"\":\"a\"b/c\\d\b\t\n\r\f\x01\u4E2D\"}");
    // What the writer escapes, the parser reads back.
    JsonDoc back;
    ASSERT_TRUE(back.ParseW(doc.ToJsonW().c_str()));
    EXPECT_EQ(back.GetTextW(L"k/\""), L"a\"b/c\\d\b\t\r\n\r\f\x01\u4E2D");
}

TEST(JsonWriter, MissingPathAndSmallCapacity) {
    JsonDoc doc = Parsed(R"({"a":[1,2,3]})");
    EXPECT_EQ(doc.ToJson("b"), "");
    EXPECT_EQ(doc.ToJson("a", false, true, 2), "[1,2,3]");
    std::string big(5000, 'x');
    doc.SetText("big", big.c_str());
    EXPECT_EQ(doc.ToJson("", false, true, 1).size(), big.size() + 22);
}

TEST(JsonWriter, BufferGrowsByTwiceItsRoomPlusTheAppend) {
    JsonOutBuf* buf = JsonOutBuf::Create(16);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf->CapacityBytes(), 16u);
    buf->Append(L"1234567", 7);  // 8 characters with the terminator: fits
    EXPECT_EQ(buf->CapacityBytes(), 16u);
    buf->Append(L"abc", 3);  // 22 bytes needed: 2 * 16 + 2 * 3 + 2
    EXPECT_EQ(buf->CapacityBytes(), 40u);
    EXPECT_STREQ(buf->Text(), L"1234567abc");
    EXPECT_EQ(buf->Length(), 10u);
    EXPECT_EQ(buf->AddRef(), 2);
    EXPECT_EQ(buf->Release(), 1);
    EXPECT_EQ(buf->Release(), 0);
    JsonOutBuf* fallback = JsonOutBuf::Create(0);
    EXPECT_EQ(fallback->CapacityBytes(), 1024u);
    fallback->Release();
}

// Texts larger than the writer's kept buffer go on in pieces: they come out
// whole, byte for byte, with strings across piece ends and strings longer
// than a piece, written again and again.
TEST(JsonWriter, TextsBeyondTheKeptBufferComeOutWhole) {
    std::string text = "{\"data\":[";
    for (int i = 0; text.size() < (9u << 20); ++i) {
        if (i)
            text += ',';
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"刷机ROM " + std::to_string(i) + "\\t\"";
        if (i % 2500 == 7)  // longer than a piece, and a fifth of one
            text += ",\"long\":\"" + std::string(i / 2500 % 2 ? 100000 : 12000, 'x') + "\"";
        text += '}';
    }
    text += "]}";
    JsonDoc doc = Parsed(text.c_str());
    for (int round = 0; round < 3; ++round) {
        std::string out = doc.ToJson();
        size_t at = 0;
        while (at < out.size() && at < text.size() && out[at] == text[at])
            ++at;
        ASSERT_EQ(at, text.size()) << "round " << round << ", first difference at " << at << ": "
                                   << out.substr(at > 40 ? at - 40 : 0, 80);
        EXPECT_EQ(out.size(), text.size());
    }
    JsonDoc again = Parsed(doc.ToJson().c_str());
    EXPECT_EQ(again.GetCount("data"), doc.GetCount("data"));
}

TEST(JsonDoc, EnvelopeReadings) {
    JsonDoc doc = Parsed(R"({"status":200,"msg":"ok","data":{"a":null}})");
    EXPECT_EQ(doc.GetCount(""), 3);
    EXPECT_EQ(doc.GetInt("status"), 200);
    EXPECT_EQ(doc.GetText("status"), "200");
    EXPECT_EQ(doc.GetText("data.a"), "null");
    EXPECT_EQ(doc.GetText("data.b"), "");
    EXPECT_EQ(doc.GetType("data.b"), -1);
    JsonDoc item = doc.GetItem("data", 0);
    EXPECT_EQ(item.GetKeyName(""), "a");
    EXPECT_EQ(doc.GetParent("nope").GetNode(), nullptr);
    EXPECT_EQ(doc.GetParent("data.a").GetNode(), doc.GetMember("", "data").GetNode());
}

TEST(JsonDoc, HandlesShareTheirNodes) {
    JsonDoc doc = Parsed(R"({"a":{"b":"x"}})");
    JsonDoc copy = doc;
    copy.SetText("a.b", "y");
    EXPECT_EQ(doc.GetText("a.b"), "y");
    JsonDoc member = doc.GetMember("", "a");
    member.SetText("b", "z");
    EXPECT_EQ(doc.GetText("a.b"), "z");
    JsonDoc other;
    other.SetNode(doc.GetNode());
    EXPECT_EQ(other.GetText("a.b"), "z");
    // MergeParse keeps the root, so every sharing handle sees the new content.
    EXPECT_TRUE(copy.MergeParse(R"({"n":1})"));
    EXPECT_EQ(doc.ToJson(), R"({"n":1})");
    int err = 0;
    EXPECT_FALSE(copy.MergeParse("", false, &err));
    EXPECT_EQ(err, -2);
    EXPECT_EQ(doc.ToJson(), R"({"n":1})");
    // Parse gives the handle a fresh root; the copies keep the old one.
    EXPECT_TRUE(copy.Parse(R"({"m":2})"));
    EXPECT_EQ(doc.ToJson(), R"({"n":1})");
    doc.Clear();
    EXPECT_EQ(doc.GetNode(), nullptr);
}

TEST(JsonDoc, CreatingOperations) {
    JsonDoc doc = Parsed(R"({"a":1,"b":2})");
    JsonDoc src = Parsed(R"({"v":1.50})");
    EXPECT_TRUE(doc.SetMember("", "a", src));
    EXPECT_EQ(doc.ToJson(), R"({"a":{"v":1.5},"b":2})");
    EXPECT_TRUE(doc.SetMember("", "c", JsonDoc::NewString("s")));
    EXPECT_TRUE(doc.InsertMember("", 0, "first", JsonDoc::NewBool(true)));
    EXPECT_FALSE(doc.InsertMember("", 9, "late", JsonDoc::NewNull()));
    EXPECT_TRUE(doc.InsertMember("", 9, "b", JsonDoc::NewInt64(3)));  // existing: replaced in place
    EXPECT_EQ(doc.ToJson(), R"({"first":true,"a":{"v":1.5},"b":3,"c":"s"})");
    EXPECT_FALSE(doc.SetMember("", "d", JsonDoc()));

    JsonDoc arr = Parsed(R"({"l":[1]})");
    EXPECT_TRUE(arr.SetItem("l", 1, JsonDoc::NewInt64(2)));
    EXPECT_TRUE(arr.SetItem("l", 4, JsonDoc::NewInt64(5)));
    EXPECT_TRUE(arr.SetItem("l", 0, JsonDoc::NewDouble(0.5)));
    EXPECT_FALSE(arr.SetItem("l", -1, JsonDoc::NewNull()));
    EXPECT_EQ(arr.ToJson("l"), "[0.5,2,null,null,5]");
    EXPECT_TRUE(arr.Insert("l", 0, JsonDoc::NewString("x")));
    EXPECT_FALSE(arr.Insert("l", 7, JsonDoc::NewNull()));
    EXPECT_TRUE(arr.Append("l", JsonDoc::NewArray()));
    EXPECT_TRUE(arr.RemoveAt("l", 1));
    EXPECT_FALSE(arr.RemoveAt("l", 9));
    EXPECT_EQ(arr.ToJson("l"), R"(["x",2,null,null,5,[]])");

    JsonDoc r = Parsed("{}");
    EXPECT_FALSE(r.RemoveKey("x", "y"));
    EXPECT_EQ(r.ToJson(), R"({"x":null})");
    EXPECT_TRUE(r.SetInt("n", 3));
    EXPECT_EQ(r.GetType("n"), JSON_INT64);
    EXPECT_TRUE(r.SetDouble("d", 200));
    EXPECT_EQ(r.GetText("d"), "200");
    EXPECT_TRUE(r.SetInt64("i", -9000000000LL));
    EXPECT_TRUE(r.RemoveKey("", "x"));
    EXPECT_EQ(r.ToJson(), R"({"n":3,"d":200,"i":-9000000000})");

    JsonDoc e = Parsed(R"({"a":{"x":1}})");
    EXPECT_EQ(e.Ensure("a.y").GetType(), JSON_NULL);
    EXPECT_TRUE(e.MergeObject("a", Parsed(R"({"x":2,"z":3})")));
    EXPECT_FALSE(e.MergeObject("a", Parsed("[1]")));
    EXPECT_TRUE(e.ConcatArray("l", Parsed("[1,2]")));
    EXPECT_TRUE(e.ConcatArray("l", e.GetMember("", "l")));  // with itself
    EXPECT_EQ(e.ToJson(), R"({"a":{"x":2,"y":null,"z":3},"l":[1,2,1,2]})");

    std::vector<std::string> keys{"old"};
    EXPECT_EQ(e.GetKeys("l", keys), 0);
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(e.GetKeys("a", keys), 3);
    EXPECT_EQ(keys, (std::vector<std::string>{"x", "y", "z"}));
    std::vector<JsonDoc> children;
    EXPECT_EQ(e.GetChildren("l", children), 4);
    children[0].SetInt("", 9);
    EXPECT_EQ(e.GetInt("l[0]"), 9);
}

TEST(JsonDoc, MergeJson) {
    struct {
        const char* target;
        const char* path;
        const char* text;
        bool add;
        bool result;
        const char* after;
    } cases[] = {
        {R"({"a":{"x":1,"y":2},"b":[1]})", "", R"({"a":{"y":3,"n":4},"b":[2,3]})", false, true,
         R"({"a":{"x":1,"y":3},"b":[2,3]})"},
        {R"({"a":{"x":1}})", "", R"({"a":{"n":4},"c":5})", true, true, R"({"a":{"x":1,"n":4},"c":5})"},
        {R"({"a":{"x":1}})", "", R"({"c":5})", false, false, R"({"a":{"x":1}})"},
        {R"({"a":{"x":1}})", "", "{}", true, false, R"({"a":{"x":1}})"},
        {R"({"a":{"x":1}})", "", R"({"a":{"x":{}}})", false, true, R"({"a":{"x":{}}})"},
        {R"({"a":{"x":1},"b":2})", "", R"({"b":3,"a":{}})", false, false, R"({"a":{"x":1},"b":3})"},
        {R"({"a":1})", "a", R"({"z":1})", false, true, R"({"a":{"z":1}})"},
        {R"({"a":1})", "", "[1]", false, false, R"({"a":1})"},
        {R"({"a":1})", "", R"({"a":)", true, false, R"({"a":1})"},
    };
    for (auto& c : cases) {
        JsonDoc doc = Parsed(c.target);
        EXPECT_EQ(doc.MergeJson(c.path, c.text, false, c.add), c.result) << c.text;
        EXPECT_EQ(doc.ToJson(), c.after) << c.text;
    }
}

int ByDevice(JsonNode* a, JsonNode* b, intptr_t) {
    JsonDoc da, db;
    da.SetNode(a);
    db.SetNode(b);
    return StrCmpLogicalW(da.GetTextW(L"device").c_str(), db.GetTextW(L"device").c_str());
}

int ByValue(JsonNode* a, JsonNode* b, intptr_t calls) {
    ++*reinterpret_cast<int64_t*>(calls);
    return Json_ReadInt(a) - Json_ReadInt(b);
}

TEST(JsonDoc, SortInNaturalOrder) {
    JsonDoc doc = Parsed(R"({"l":[{"device":"4.2.11008.10"},{"device":"4.2.11008.3"},{"device":"4.2.9"},)"
                         R"({"device":"Mate 40"},{"device":"Mate 9"}]})");
    EXPECT_TRUE(doc.Sort("l", ByDevice));
    std::vector<std::string> order;
    for (int i = 0; i < doc.GetCount("l"); ++i)
        order.push_back(doc.GetItem("l", i).GetText("device"));
    EXPECT_EQ(order, (std::vector<std::string>{"4.2.9", "4.2.11008.3", "4.2.11008.10", "Mate 9", "Mate 40"}));
    EXPECT_FALSE(doc.Sort("l[0].device", ByDevice));

    JsonDoc obj = Parsed(R"({"b":{"device":"2"},"c":{"device":"10"},"a":{"device":"1"}})");
    EXPECT_TRUE(obj.Sort("", ByDevice));
    EXPECT_EQ(obj.ToJson(), R"({"a":{"device":"1"},"b":{"device":"2"},"c":{"device":"10"}})");
    EXPECT_EQ(obj.GetText("c.device"), "10");  // lookup by name is unaffected
    EXPECT_TRUE(obj.SortKeys("", true));
    EXPECT_EQ(obj.GetKeyName("[0]"), "c");
    EXPECT_TRUE(obj.SortKeys());
    EXPECT_EQ(obj.GetKeyName("[0]"), "a");
    EXPECT_FALSE(obj.SortKeys("a.device"));
}

TEST(JsonDoc, SortFollowsTheMedianOfThreeScheme) {
    // Worked by hand: 5 3 1 4 2 takes 3 median and 4 partition comparisons on
    // the whole range, then 3 and 2 on the right side 3 4 5.
    JsonDoc doc = Parsed("[5,3,1,4,2]");
    int64_t calls = 0;
    doc.Sort("", ByValue, reinterpret_cast<intptr_t>(&calls));
    EXPECT_EQ(doc.ToJson(), "[1,2,3,4,5]");
    EXPECT_EQ(calls, 12);
}

// Many equal keys: the sort must not recurse once per element.
DWORD WINAPI EqualKeysWorker(void* arg) {
    JsonDoc* doc = static_cast<JsonDoc*>(arg);
    int64_t calls = 0;
    doc->Sort("", ByValue, reinterpret_cast<intptr_t>(&calls));
    return calls > 0 ? 0 : 1;
}

TEST(JsonDoc, HundredThousandEqualKeysSortOnASmallStack) {
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse());
    ASSERT_TRUE(doc.MakeArray());
    const int n = 100000;
    for (int i = 0; i < n; ++i)
        doc.Append("", JsonDoc::NewInt64(7));
    doc.SetInt("[50000]", 3);
    HANDLE h = CreateThread(nullptr, 64 * 1024, EqualKeysWorker, &doc, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, 240000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(h, &code);
    CloseHandle(h);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(doc.GetCount(), n);
    EXPECT_EQ(doc.GetInt("[0]"), 3);
    EXPECT_EQ(doc.GetInt("[99999]"), 7);
}

// Readers on many threads against a writer that swaps in whole new trees: a
// snapshot always shows one consistent generation.
TEST(JsonDoc, SnapshotsStayConsistentWhileTheRootIsSwapped) {
    ASSERT_TRUE(JsonGlobals_Create());
    JsonDoc& shared = *g_jsonUser;
    intptr_t nodes = Json_LiveNodes();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0}, started{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 6; ++r) {
        readers.emplace_back([&] {
            started++;
            while (!stop.load()) {
                JsonDoc snap = shared.Snapshot();
                if (!snap.GetNode())
                    continue;  // signed out
                std::string token = snap.GetText("data.token");
                std::string nick = snap.GetText("data.nickname");
                if (token.empty() || nick.empty() || token.substr(1) != nick.substr(1))
                    bad++;
                reads++;
            }
        });
    }
    // The swaps only prove something while readers read: wait for them all, and keep
    // swapping until they have read a good many snapshots (threads start slowly on a
    // busy machine, and 3000 swaps can be over before the first one runs).
    while (started.load() < 6) std::this_thread::yield();
    for (int gen = 0; gen < 3000 || (reads.load() < 3000 && gen < 10000000); ++gen) {
        std::string body = "{\"status\":200,\"data\":{\"token\":\"t" + std::to_string(gen) +
                           "\",\"nickname\":\"n" + std::to_string(gen) + "\"}}";
        if (gen % 10 == 9) {
            shared.Clear();  // a sign-out
        } else if (gen % 3 == 0) {
            shared.Parse(body.c_str());  // a fresh root, swapped in under the lock
        } else {
            JsonDoc next;
            next.Parse(body.c_str());
            if (gen % 3 == 1)
                shared.SwapRoot(next);
            else
                shared = next;
        }
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    shared.SwapRoot(JsonDoc());
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(Json_LiveNodes(), nodes);
    JsonGlobals_Destroy();
}

// Sibling objects with the same keys share the texts of their keys: every key
// must read right whatever happens to the sibling that had it first (replaced
// by a repeated key, removed, edited, released before its siblings) and
// whoever holds the node afterwards (a copy, a moved handle, another document).
TEST(JsonDoc, KeysOfSiblingObjectsOutliveTheSiblingThatHadThemFirst) {
    intptr_t nodes = Json_LiveNodes(), blocks = Json_LiveBlocks();
    struct {
        const char* text;
        const char* compact;  // as written after the parse
    } cases[] = {
        {R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"a":3,"b":"z","c":null}])",
         R"([{"a":1,"b":"x"},{"a":2,"b":"y"},{"a":3,"b":"z","c":null}])"},
        // A repeated key among keys that match the sibling's, and keys in another order.
        {R"([{"a":1,"b":2},{"a":1,"a":2,"b":3},{"b":1,"a":2,"b":3},{"b":4}])",
         R"([{"a":1,"b":2},{"a":2,"b":3},{"b":3,"a":2},{"b":4}])"},
        // The object that had the keys first is replaced by a repeated key.
        {R"({"x":{"a":1,"b":{"c":2}},"x":{"a":3,"b":{"c":4}},"y":{"a":5,"b":[]}})",
         R"({"x":{"a":3,"b":{"c":4}},"y":{"a":5,"b":[]}})"},
        // Escaped, Chinese, single-quoted and bare keys beside plain ones.
        {"[{\"键\":2,\"k\\\"q\":1,'s':3,bare:4},{\"键\":6,\"k\\\"q\":5,'s':7,bare:8}]",
         "[{\"键\":2,\"k\\\"q\":1,\"s\":3,\"bare\":4},{\"键\":6,\"k\\\"q\":5,\"s\":7,\"bare\":8}]"},
        // A key that only starts like the sibling's, or is longer.
        {R"([{"ab":1,"cd":2},{"a":1,"cde":2},{"abc":1,"c":2}])", R"([{"ab":1,"cd":2},{"a":1,"cde":2},{"abc":1,"c":2}])"},
    };
    for (const auto& c : cases) {
        JsonDoc doc = Parsed(c.text);
        EXPECT_EQ(doc.ToJson(), c.compact) << c.text;
    }

    const char* list = R"({"list":[{"id":1,"name":"a","sub":{"k":1}},{"id":2,"name":"b","sub":{"k":2}},)"
                       R"({"id":3,"name":"c","sub":{"k":3}}]})";
    {
        // The first object goes first, in every way a tree can lose it.
        JsonDoc doc = Parsed(list);
        JsonDoc second = doc.GetItem("list", 1);
        JsonDoc third = doc.GetItem("list", 2);
        EXPECT_TRUE(doc.RemoveKey("list[0]", "id"));
        EXPECT_TRUE(doc.SetMember("list[1]", "name", JsonDoc::NewString("b2")));
        EXPECT_TRUE(doc.SortKeys("list[2]", true));
        EXPECT_TRUE(doc.RemoveAt("list", 0));
        EXPECT_EQ(doc.ToJson(), R"({"list":[{"id":2,"name":"b2","sub":{"k":2}},{"sub":{"k":3},"name":"c","id":3}]})");
        JsonDoc moved = std::move(third);
        JsonDoc copied = second;
        doc.Clear();
        second.Destroy();
        EXPECT_EQ(copied.ToJson(), R"({"id":2,"name":"b2","sub":{"k":2}})");
        EXPECT_EQ(moved.GetKeyName("sub.k"), "k");
        std::vector<std::string> keys;
        EXPECT_EQ(moved.GetKeys("", keys), 3);
        EXPECT_EQ(keys, (std::vector<std::string>{"sub", "name", "id"}));
        // Detached and copied into another document, which outlives this one.
        JsonDoc sub = copied.GetMember("", "sub");
        sub.Detach();
        JsonDoc other = Parsed(R"({"z":0})");
        EXPECT_TRUE(other.SetMember("", "sub", sub));
        EXPECT_TRUE(other.MergeObject("", copied));
        copied.Clear();
        sub.Clear();
        moved.Clear();
        EXPECT_EQ(other.ToJson(), R"({"z":0,"sub":{"k":2},"id":2,"name":"b2"})");
    }
    {
        // A member replaced by an edit hands its key to the new value, and a
        // merge replaces members by their keys.
        JsonDoc doc = Parsed(list);
        JsonDoc keep = doc.GetItem("list", 2);
        EXPECT_TRUE(doc.SetMember("list[2]", "sub", JsonDoc::NewInt64(7)));
        EXPECT_TRUE(doc.MergeJson("list[1]", R"({"name":"m","sub":{"k":9,"j":1}})", false, true));
        EXPECT_EQ(doc.ToJson("list[1]"), R"({"id":2,"name":"m","sub":{"k":9,"j":1}})");
        doc.Clear();
        EXPECT_EQ(keep.ToJson(), R"({"id":3,"name":"c","sub":7})");
        JsonDoc again = Parsed(list);
        EXPECT_TRUE(again.MergeJson("", R"({"list":[]})"));
        EXPECT_EQ(again.ToJson(), R"({"list":[]})");
    }
    EXPECT_EQ(Json_LiveNodes(), nodes);
    EXPECT_EQ(Json_LiveBlocks(), blocks);
}

// Trees made on one thread and released on another, many threads at once:
// the counts and the allocator must come out even.
TEST(JsonDoc, TreesCrossThreadsWithoutLeaks) {
    intptr_t nodes = Json_LiveNodes(), blocks = Json_LiveBlocks();
    {
        const char* body = R"({"status":200,"msg":"ok","data":{"list":[{"id":1,"device":"Mate 40","size":1.5},)"
                           R"({"id":2,"device":"a long device name that does not fit inside a node"}]}})";
        std::vector<JsonDoc> handoff(8 * 200);
        std::vector<std::thread> makers;
        for (int t = 0; t < 8; ++t) {
            makers.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    JsonDoc d;
                    d.Parse(body);
                    JsonDoc c = d.Clone("data");
                    c.SetText("list[0].device", "changed on a maker");
                    handoff[static_cast<size_t>(t * 200 + i)] = i % 2 ? c : d.GetMember("data", "list");
                }
            });
        }
        for (auto& m : makers)
            m.join();
        std::vector<std::thread> breakers;
        for (int t = 0; t < 8; ++t) {
            breakers.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i)
                    handoff[static_cast<size_t>(((t + 3) % 8) * 200 + i)].Destroy();
            });
        }
        for (auto& b : breakers)
            b.join();
    }
    EXPECT_EQ(Json_LiveNodes(), nodes);
    EXPECT_EQ(Json_LiveBlocks(), blocks);
}

}  // namespace
