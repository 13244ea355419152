// Node model: member table growth and order, list growth, in-place changes,
// lifetimes of shared nodes, value readings and the deep copy.
#include <gtest/gtest.h>

#include <string>

#include "service/json_doc.h"
#include "service/json_node.h"

namespace {

// Builds the keys "k0", "k1" and so on, so each member name is distinct and its number matches the
// value stored under it.
std::wstring Key(int i) { return L"k" + std::to_wstring(i); }

// The bucket counts go 11, 23, 47, so each growth doubles and adds one (11*2+1 = 23, 23*2+1 = 47).
// Eight members still fit in the first 11 buckets and the ninth forces the first growth. By
// eighteen members a second growth has happened, and index order and key lookup must both still
// match insertion order.
TEST(JsonNode, MemberTableRehashesAtTheNinthMemberAndKeepsOrder) {
    JsonNode* obj = Json_NewObjectNode();
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(Json_SetMemberNode(obj, Key(i).c_str(), Json_NewInt64Node(i)));
    EXPECT_EQ(Json_BucketCount(obj), 11u);
    ASSERT_TRUE(Json_SetMemberNode(obj, Key(8).c_str(), Json_NewInt64Node(8)));
    EXPECT_EQ(Json_BucketCount(obj), 23u);
    for (int i = 9; i < 18; ++i)
        ASSERT_TRUE(Json_SetMemberNode(obj, Key(i).c_str(), Json_NewInt64Node(i)));
    EXPECT_EQ(Json_BucketCount(obj), 47u);
    ASSERT_EQ(Json_Count(obj), 18);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(Json_ReadInt(Json_ChildAt(obj, i)), i);
        EXPECT_EQ(Json_ReadInt(Json_Member(obj, Key(i).c_str())), i);
    }
    // Releasing the object frees it together with the member nodes it holds.
    obj->Release();
}

TEST(JsonNode, PutReplacesInPlaceAndInsertHonoursPosition) {
    JsonNode* obj = Json_NewObjectNode();
    Json_SetMemberNode(obj, L"a", Json_NewInt64Node(1));
    Json_SetMemberNode(obj, L"b", Json_NewInt64Node(2));
    // Setting an existing key swaps the value but keeps the member's slot, so the count stays 2
    // and "a" is still at index 0.
    ASSERT_TRUE(Json_SetMemberNode(obj, L"a", Json_NewStringNode(L"x")));
    EXPECT_EQ(Json_Count(obj), 2);
    EXPECT_STREQ(Json_ChildAt(obj, 0)->key, L"a");
    EXPECT_STREQ(Json_ReadText(Json_ChildAt(obj, 0)), L"x");

    // Inserting at index 0 puts the new member before all the others.
    ASSERT_TRUE(Json_InsertMemberNode(obj, 0, L"first", Json_NewNullNode()));
    EXPECT_STREQ(Json_ChildAt(obj, 0)->key, L"first");
    JsonNode* extra = Json_NewNullNode();
    EXPECT_FALSE(Json_InsertMemberNode(obj, 4, L"late", extra));  // beyond the member count
    // A refused insert does not take the node, so the caller still owns extra and must release it.
    extra->Release();
    EXPECT_EQ(Json_Count(obj), 3);
    EXPECT_EQ(Json_Member(obj, L"late"), nullptr);

    // Json_MemberRemove works on the member table directly and hands the node back to the caller
    // instead of freeing it.
    JsonNode* removed = Json_MemberRemove(obj->v.table, L"a");
    ASSERT_NE(removed, nullptr);
    // A node released to zero looks for itself in its parent, as the stray-node test below
    // exercises. Clearing parent first keeps this release from searching obj.
    removed->parent = nullptr;
    removed->Release();
    EXPECT_EQ(Json_Count(obj), 2);
    // With "first" at 0 and "a" gone, "b" moves up from index 2 to index 1.
    EXPECT_STREQ(Json_ChildAt(obj, 1)->key, L"b");
    obj->Release();
}

// Capacity stays 8 for the first eight items, then each growth doubles and adds one. The ninth
// append gives 8*2+1 = 17 and the eighteenth gives 17*2+1 = 35.
TEST(JsonNode, ListGrowsByTwiceAndOne) {
    JsonNode* arr = Json_NewArrayNode();
    int expect[] = {8, 8, 8, 8, 8, 8, 8, 8, 17};
    for (int i = 0; i < 9; ++i) {
        Json_AppendNode(arr, Json_NewNullNode());
        EXPECT_EQ(Json_ListCapacity(arr), expect[i]);
    }
    for (int i = 9; i < 18; ++i)
        Json_AppendNode(arr, Json_NewNullNode());
    EXPECT_EQ(Json_ListCapacity(arr), 35);
    arr->Release();
}

TEST(JsonNode, MakeAndClearKeepOrDropContent) {
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(R"({"o":{"a":1},"n":1.50,"s":"x","b":true})"));
    // MakeObject on a value that is already an object keeps its content, while MakeArray changes
    // the type and drops the members.
    EXPECT_TRUE(doc.MakeObject("o"));
    EXPECT_EQ(doc.GetCount("o"), 1);  // an object stays an object with its members
    EXPECT_TRUE(doc.MakeArray("o"));
    EXPECT_EQ(doc.GetType("o"), JSON_ARRAY);
    EXPECT_EQ(doc.GetCount("o"), 0);
    // ClearAt keeps each value's type and empties it: a number gets empty text, a string becomes
    // "" and a bool becomes false.
    doc.ClearAt("n");
    EXPECT_EQ(doc.GetType("n"), JSON_DOUBLE);
    EXPECT_EQ(doc.GetText("n"), "");
    doc.ClearAt("s");
    EXPECT_EQ(doc.GetType("s"), JSON_STRING);
    EXPECT_EQ(doc.GetText("s"), "");
    doc.ClearAt("b");
    EXPECT_FALSE(doc.GetBool("b"));
    // The emptied number writes nothing after its colon, while the emptied string still gets its
    // quotes.
    EXPECT_EQ(doc.ToJson(), R"({"o":[],"n":,"s":"","b":false})");
}

// A member still held by a document must survive every way its parent lets go
// of it, and afterwards it is a parentless root.
TEST(JsonNode, HeldChildrenSurviveTheirParents) {
    const char* text = R"({"keep":{"x":[1,2,{"y":"z"}]},"other":1})";
    // The live-node count taken here must come back to the same value after all seven ways, so
    // none of them may leak a node.
    intptr_t nodes = Json_LiveNodes();
    struct Way {
        const char* name;
        // Each entry drops the parent's hold on "keep" in its own way: destroy, replace the whole
        // tree, change the root's type, empty it, overwrite or remove the member, or merge a
        // scalar over it.
        void (*let_go)(JsonDoc& parent);
    } ways[] = {
        {"destroy", [](JsonDoc& p) { p.Destroy(); }},
        {"reparse", [](JsonDoc& p) { p.MergeParse("[1]"); }},
        {"make array", [](JsonDoc& p) { p.MakeArray(); }},
        {"clear", [](JsonDoc& p) { p.ClearAt(); }},
        {"set member", [](JsonDoc& p) { p.SetMember("", "keep", JsonDoc::NewNull()); }},
        {"remove member", [](JsonDoc& p) { p.RemoveKey("", "keep"); }},
        {"merge over", [](JsonDoc& p) { p.MergeJson("", R"({"keep":7})"); }},
    };
    for (const Way& w : ways) {
        // Declared outside the inner scope so that both handles outlive the parent document.
        JsonDoc child, grandchild;
        {
            JsonDoc parent;
            ASSERT_TRUE(parent.Parse(text));
            child = parent.GetMember("", "keep");
            grandchild = child.GetItem("x", 2);
            w.let_go(parent);
            // Destroying the parent after each way means every case ends with the parent gone,
            // whatever the way left behind.
            parent.Destroy();
        }
        EXPECT_EQ(child.GetNode()->parent, nullptr) << w.name;
        EXPECT_EQ(child.GetParent().GetNode(), nullptr) << w.name;
        EXPECT_EQ(child.ToJson(), R"({"x":[1,2,{"y":"z"}]})") << w.name;
        EXPECT_EQ(grandchild.GetText("y"), "z") << w.name;
        // While child lives, the grandchild's parent is still the three-element array "x".
        EXPECT_EQ(grandchild.GetParent().GetCount(), 3) << w.name;
        // A parent link does not keep its parent alive. Destroying child frees "x", and the
        // grandchild becomes a root.
        child.Destroy();
        EXPECT_EQ(grandchild.GetParent().GetNode(), nullptr) << w.name;
        EXPECT_EQ(grandchild.ToJson(), R"({"y":"z"})") << w.name;
    }
    EXPECT_EQ(Json_LiveNodes(), nodes);
}

TEST(JsonNode, RemovedElementAndReplacedItemBecomeRoots) {
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(R"({"l":[{"a":1},{"b":2}]})"));
    // Both elements are held before the list changes, so removing one and overwriting the other
    // must detach them rather than free them.
    JsonDoc first = doc.GetItem("l", 0), second = doc.GetItem("l", 1);
    EXPECT_TRUE(doc.RemoveAt("l", 0));
    EXPECT_TRUE(doc.SetItem("l", 0, JsonDoc::NewNull()));
    doc.Destroy();
    EXPECT_EQ(first.GetNode()->parent, nullptr);
    EXPECT_EQ(second.GetNode()->parent, nullptr);
    EXPECT_EQ(first.ToJson() + second.ToJson(), R"({"a":1}{"b":2})");
}

TEST(JsonNode, DetachLeavesTheDocumentAsSoleOwner) {
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(R"({"a":{"b":1},"c":2})"));
    JsonDoc a = doc.GetMember("", "a");
    a.Detach();
    EXPECT_EQ(doc.ToJson(), R"({"c":2})");
    // Once detached, the node is no longer held by the tree, so this handle's reference is the
    // only one left. The node also loses its key name.
    EXPECT_EQ(a.GetNode()->refs.load(), 1);
    EXPECT_EQ(a.GetKeyName(), "");
    EXPECT_EQ(a.ToJson(), R"({"b":1})");
}

TEST(JsonNode, ReleaseAtZeroUnlinksOnlyWhatItFinds) {
    JsonNode* arr = Json_NewArrayNode();
    JsonNode* kept = Json_NewInt64Node(1);
    Json_AppendNode(arr, kept);
    // A node that claims arr as parent but is not in it must not remove kept.
    JsonNode* stray = Json_NewInt64Node(2);
    stray->parent = arr;
    // stray starts with one reference, so this Release drops it to zero and makes it look for
    // itself in arr, where it is not a member.
    stray->Release();
    EXPECT_EQ(Json_Count(arr), 1);
    EXPECT_EQ(Json_ChildAt(arr, 0), kept);
    JsonNode* obj = Json_NewObjectNode();
    Json_SetMemberNode(obj, L"a", Json_NewNullNode());
    JsonNode* stray2 = Json_NewNullNode();
    stray2->parent = obj;
    stray2->Release();
    EXPECT_EQ(Json_Count(obj), 1);
    obj->Release();
    arr->Release();
}

TEST(JsonNode, ReadingsFollowTheTypeTable) {
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(R"({"n":null,"d":-2.9,"tiny":1e-8,"b":true,"s":" -42abc","fs":"\uFF0D\uFF11\uFF12.5",)"
                          R"("big":"99999999999","o":{},"a":[]})",
                          true));
    // Each row lists what every reader returns for one path. -2.9 truncates to -2 but is true,
    // while 1e-8 reads false. " -42abc" reads -42 from its leading sign and digits. "big" clamps
    // to 2147483647 as an int but keeps its full value as a double. Objects, arrays and a missing
    // path read as empty, false and zero.
    struct {
        const char* path;
        const char* text;
        bool asBool;
        int asInt;
        double asDouble;
    } rows[] = {
        {"n", "null", false, 0, 0},
        {"d", "-2.9", true, -2, -2.9},
        {"tiny", "1e-8", false, 0, 1e-8},
        {"b", "true", true, 1, 1},
        {"s", " -42abc", false, -42, -42},
        {"big", "99999999999", false, 2147483647, 99999999999.0},
        {"o", "", false, 0, 0},
        {"a", "", false, 0, 0},
        {"missing", "", false, 0, 0},
    };
    for (auto& r : rows) {
        EXPECT_EQ(doc.GetText(r.path), r.text) << r.path;
        EXPECT_EQ(doc.GetBool(r.path), r.asBool) << r.path;
        EXPECT_EQ(doc.GetInt(r.path), r.asInt) << r.path;
        EXPECT_DOUBLE_EQ(doc.GetDouble(r.path), r.asDouble) << r.path;
    }
    EXPECT_DOUBLE_EQ(doc.GetDouble("fs"), -12.5);  // full-width digits and sign
    // GetLiteral gives text only for literal values: the string yields "" and the bool yields
    // "true".
    EXPECT_EQ(doc.GetLiteral("s"), "");
    EXPECT_EQ(doc.GetLiteral("b"), "true");
    // An int64 whose low half is zero is still true.
    EXPECT_TRUE(JsonDoc::NewInt64(int64_t(1) << 32).GetBool());
    // GetInt keeps the low 32 bits, which are all zero for 2^32.
    EXPECT_EQ(JsonDoc::NewInt64(int64_t(1) << 32).GetInt(), 0);
}

// Clone writes numbers from their values, not from their source text. 1.50 becomes 1.5, and
// 12345678901234567 prints with 13 significant digits as 1.234567890123e+16.
TEST(JsonNode, DeepCopyFormatsNumbersFromValues) {
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(R"({"f":1.50,"i":200,"big":12345678901234567,"l":[{"s":"x"},true,null]})"));
    JsonDoc copy = doc.Clone();
    EXPECT_EQ(copy.ToJson(), R"({"f":1.5,"i":200,"big":1.234567890123e+16,"l":[{"s":"x"},true,null]})");
    copy.SetText("l[0].s", "changed");
    EXPECT_EQ(doc.GetText("l[0].s"), "x");  // a copy shares nothing
    JsonDoc top;
    ASSERT_TRUE(top.Parse("007"));
    // A top-level integer keeps its source text "007", but the copy formats the value 7.
    EXPECT_EQ(top.GetText(), "007");
    EXPECT_EQ(top.Clone().GetText(), "7");
}

TEST(JsonNode, UnrepresentableCharactersLeaveAsQuestionMarks) {
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse());
    ASSERT_TRUE(doc.SetTextW(L"s", L"a\u0E01b\u4E2D"));  // a Thai letter, then a Han one
    // The narrow text has no character for the Thai letter, so it comes out as "?" while the Han
    // one survives. The wide reading keeps both.
    EXPECT_EQ(doc.GetText("s"), "a?b中");
    EXPECT_EQ(doc.GetTextW(L"s"), L"a\u0E01b\u4E2D");
}

}  // namespace
