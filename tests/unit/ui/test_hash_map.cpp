// HashMap: the hash of texts, growth, replacement, removal, the kinds of key
// and value, and pointer-sized keys and values above 4 GiB.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/hash_map.h"

namespace {
// Destroys the map when the test body ends, so the map is released even when an ASSERT returns
// from the test early.
struct MapGuard {
    HashMap* map;
    explicit MapGuard(HashMap* m) : map(m) {}
    ~MapGuard() { HashMap_Destroy(map); }
};

// Turns a text the map handed out into a std::string and then releases the map's copy with
// HashMap_FreeValue. A null result becomes "<null>", because building a std::string from a null
// pointer is undefined.
std::string TakeText(intptr_t copy)
{
    std::string s = copy ? reinterpret_cast<const char*>(copy) : "<null>";
    HashMap_FreeValue(copy);
    return s;
}

// Passes a C string to the map's intptr_t key and value slots as its address.
intptr_t Text(const char* s) { return reinterpret_cast<intptr_t>(s); }
}  // namespace

TEST(HashMap, HashOfBytesRunsFromTheLastByte)
{
    // Each case pairs a text with the hash expected from folding its bytes from the last one to
    // the first: h = h * 31 + byte.
    struct Case {
        const char* text;
        int hash;
    } cases[] = {
        {"", 0},
        {"a", 97},
        {"ab", 3135},  // 98, then 98 * 31 + 97
        {"ba", 97 * 31 + 98},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hash, HashMap_HashBytes(reinterpret_cast<const unsigned char*>(c.text),
                                            static_cast<int>(strlen(c.text))))
            << c.text;
        // The text-key hash must equal the byte hash over strlen bytes, so the terminating zero is
        // never hashed.
        EXPECT_EQ(c.hash, HashMap_HashKey(HASHMAP_TEXT, Text(c.text))) << c.text;
    }
    // Bytes count as unsigned, and the arithmetic wraps in 32 bits.
    const unsigned char gbk[] = {0xC4, 0xE3};
    // 0xE3 is taken first and 0xC4 added last, and both add as values above 127, not as negative
    // chars.
    EXPECT_EQ(static_cast<int>(0xE3u * 31u + 0xC4u), HashMap_HashBytes(gbk, 2));
    std::string longText(64, '\xFF');
    uint32_t h = 0;
    // The expected value is built in uint32_t so it wraps the same way the map's 32-bit arithmetic
    // does over 64 bytes of 0xFF.
    for (int i = 0; i < 64; ++i) h = h * 31u + 0xFFu;
    EXPECT_EQ(static_cast<int>(h), HashMap_HashKey(HASHMAP_TEXT, Text(longText.c_str())));
    // A null text hashes to 0, the same as the empty text. The two keys still stay apart (see the
    // text-key test).
    EXPECT_EQ(0, HashMap_HashKey(HASHMAP_TEXT, 0));
}

TEST(HashMap, CreationRejectsBadParameters)
{
    // A negative capacity and a load factor that is zero, negative or below some positive minimum
    // all make creation fail with null rather than a map.
    EXPECT_EQ(nullptr, HashMap_Create(HASHMAP_INT, HASHMAP_INT, -1));
    EXPECT_EQ(nullptr, HashMap_Create(HASHMAP_INT, HASHMAP_INT, 11, 0.0f));
    EXPECT_EQ(nullptr, HashMap_Create(HASHMAP_INT, HASHMAP_INT, 11, 1e-8f));
    EXPECT_EQ(nullptr, HashMap_Create(HASHMAP_INT, HASHMAP_INT, 11, -0.75f));
    MapGuard m(HashMap_Create(HASHMAP_INT, HASHMAP_INT));
    ASSERT_NE(nullptr, m.map);
    // Without explicit parameters the map starts with capacity 11.
    EXPECT_EQ(11, HashMap_Capacity(m.map));
    EXPECT_EQ(0, HashMap_Count(m.map));
}

TEST(HashMap, AbsentMapIsHarmless)
{
    // Every call on a null map returns a neutral result: -1 from Put, 0 from Get and Count, false
    // from Contains and Remove. Destroy does nothing.
    EXPECT_EQ(-1, HashMap_Put(nullptr, 1, 2));
    EXPECT_EQ(0, HashMap_Get(nullptr, 1));
    EXPECT_FALSE(HashMap_Contains(nullptr, 1));
    EXPECT_FALSE(HashMap_Remove(nullptr, 1));
    EXPECT_EQ(0, HashMap_Count(nullptr));
    HashMap_Destroy(nullptr);
}

TEST(HashMap, GrowsAtTheThresholdAndKeepsEveryKey)
{
    // Each threshold is the capacity times 0.75 rounded down, for example 23 × 0.75 = 17.25 → 17.
    // Each growth gives twice the old capacity plus one, for example 11 → 23.
    MapGuard m(HashMap_Create(HASHMAP_INT, HASHMAP_INT));
    // capacity (threshold): 11 (8) -> 23 (17) -> 47 (35) -> 95 (71) -> 191 (143)
    struct Step {
        int inserted;
        int capacity;
    } steps[] = {{8, 11}, {9, 23}, {17, 23}, {18, 47}, {35, 47}, {36, 95}, {71, 95}, {72, 191}};
    int next = 0;
    for (const Step& s : steps) {
        while (next < s.inserted) {
            // The keys next * 7 + 1 are all distinct and never 0. Put returns 0 for a new key.
            EXPECT_EQ(0, HashMap_Put(m.map, next * 7 + 1, next * 100));
            ++next;
        }
        EXPECT_EQ(s.capacity, HashMap_Capacity(m.map)) << "after " << s.inserted << " keys";
        EXPECT_EQ(s.inserted, HashMap_Count(m.map));
    }
    // Every key must survive all four rehashes with its own value.
    for (int i = 0; i < next; ++i) {
        EXPECT_TRUE(HashMap_Contains(m.map, i * 7 + 1));
        EXPECT_EQ(i * 100, HashMap_Get(m.map, i * 7 + 1));
    }
    // Key 0 was never inserted, so this checks that growth invented no entry.
    EXPECT_FALSE(HashMap_Contains(m.map, 0));
}

TEST(HashMap, TextKeysReplaceAndCompareCaseSensitively)
{
    MapGuard m(HashMap_Create(HASHMAP_TEXT, HASHMAP_INT));
    char key[16] = "Sleep";
    EXPECT_EQ(0, HashMap_Put(m.map, Text(key), 1));
    strcpy(key, "Other");  // the map keeps its own copy of the key
    EXPECT_EQ(1, HashMap_Get(m.map, Text("Sleep")));
    // Put returns 1 when it replaces an existing key's value, and the count stays 1.
    EXPECT_EQ(1, HashMap_Put(m.map, Text("Sleep"), 2));
    EXPECT_EQ(1, HashMap_Count(m.map));
    EXPECT_EQ(2, HashMap_Get(m.map, Text("Sleep")));
    // Keys that differ only in case are separate entries.
    EXPECT_EQ(0, HashMap_Put(m.map, Text("sleep"), 3));
    EXPECT_EQ(2, HashMap_Count(m.map));
    EXPECT_EQ(2, HashMap_Get(m.map, Text("Sleep")));
    EXPECT_EQ(3, HashMap_Get(m.map, Text("sleep")));
    // The caller's buffer now reads "Other", but the map looks keys up by its own copy, so "Other"
    // is absent.
    EXPECT_FALSE(HashMap_Contains(m.map, Text("Other")));
    // The absent text is a key of its own, equal only to itself.
    EXPECT_FALSE(HashMap_Contains(m.map, 0));
    EXPECT_EQ(0, HashMap_Put(m.map, 0, 9));
    EXPECT_EQ(9, HashMap_Get(m.map, 0));
    // The empty text hashes to 0 like the null key but is a separate entry, so each keeps its own
    // value.
    EXPECT_EQ(0, HashMap_Put(m.map, Text(""), 8));
    EXPECT_EQ(9, HashMap_Get(m.map, 0));
    EXPECT_EQ(8, HashMap_Get(m.map, Text("")));
}

TEST(HashMap, TextValuesAreCopiedBothWays)
{
    MapGuard m(HashMap_Create(HASHMAP_INT, HASHMAP_TEXT));
    std::string value = "你好";  // GBK bytes
    HashMap_Put(m.map, 5, Text(value.c_str()));
    value = "changed";
    // Get on a text value returns a new heap copy that the caller must release with
    // HashMap_FreeValue, which TakeText does.
    intptr_t first = HashMap_Get(m.map, 5);
    intptr_t second = HashMap_Get(m.map, 5);
    EXPECT_NE(first, second) << "each read hands out a fresh copy";
    EXPECT_EQ("你好", TakeText(first));
    EXPECT_EQ("你好", TakeText(second));
    EXPECT_EQ(1, HashMap_Put(m.map, 5, Text("new")));
    EXPECT_EQ("new", TakeText(HashMap_Get(m.map, 5)));
    EXPECT_EQ("", TakeText(HashMap_Get(m.map, 6))) << "an absent key reads as the empty text";
}

TEST(HashMap, ByteArrayKeysCompareCountAndBytes)
{
    MapGuard m(HashMap_Create(HASHMAP_BYTES, HASHMAP_BYTES));
    const unsigned char a[] = {1, 0, 2};
    const unsigned char b[] = {1, 0, 3};
    // HashBytes pairs a byte count with a data pointer. kshort shares a's first two bytes but has
    // count 2, so it is a different key from ka.
    HashBytes ka{3, a}, kb{3, b}, kshort{2, a};
    EXPECT_EQ(0, HashMap_Put(m.map, reinterpret_cast<intptr_t>(&ka), reinterpret_cast<intptr_t>(&kb)));
    // The result 0 means kshort was added as a new key and did not replace ka.
    EXPECT_EQ(0, HashMap_Put(m.map, reinterpret_cast<intptr_t>(&kshort), reinterpret_cast<intptr_t>(&ka)));
    // kb is only a value here and was never used as a key.
    EXPECT_FALSE(HashMap_Contains(m.map, reinterpret_cast<intptr_t>(&kb)));
    intptr_t got = HashMap_Get(m.map, reinterpret_cast<intptr_t>(&ka));
    ASSERT_NE(0, got);
    // The returned value is the map's own copy of kb's count and bytes. Its data is compared with
    // b and then freed.
    const HashBytes* v = reinterpret_cast<const HashBytes*>(got);
    ASSERT_EQ(3, v->count);
    EXPECT_EQ(0, memcmp(v->data, b, 3));
    HashMap_FreeValue(got);
}

TEST(HashMap, RemoveUnlinksOnlyTheMatch)
{
    // Capacity 1: every key shares one chain, so removal at its head, middle and
    // tail are all exercised.
    MapGuard m(HashMap_Create(HASHMAP_INT, HASHMAP_INT, 1, 100.0f));
    // A load factor of 100 gives capacity 1 a threshold of 100, so five keys never cause growth.
    for (int k = 1; k <= 5; ++k) HashMap_Put(m.map, k, k * 10);
    EXPECT_EQ(1, HashMap_Capacity(m.map));
    // Removing a missing key returns false and leaves the count unchanged.
    EXPECT_FALSE(HashMap_Remove(m.map, 99));
    EXPECT_EQ(5, HashMap_Count(m.map));
    for (int k : {5, 3, 1}) EXPECT_TRUE(HashMap_Remove(m.map, k)) << k;
    EXPECT_EQ(2, HashMap_Count(m.map));
    EXPECT_EQ(20, HashMap_Get(m.map, 2));
    EXPECT_EQ(40, HashMap_Get(m.map, 4));
    EXPECT_FALSE(HashMap_Contains(m.map, 3));
    EXPECT_TRUE(HashMap_Remove(m.map, 2));
    EXPECT_TRUE(HashMap_Remove(m.map, 4));
    EXPECT_EQ(0, HashMap_Count(m.map));
    // A second removal of the same key finds nothing.
    EXPECT_FALSE(HashMap_Remove(m.map, 4));
}

TEST(HashMap, CapacityZeroIsUsable)
{
    // A capacity of 0 is accepted: lookups and removals on the empty table return not-found.
    MapGuard m(HashMap_Create(HASHMAP_TEXT, HASHMAP_INT, 0));
    ASSERT_NE(nullptr, m.map);
    EXPECT_FALSE(HashMap_Contains(m.map, Text("x")));
    EXPECT_EQ(0, HashMap_Get(m.map, Text("x")));
    EXPECT_FALSE(HashMap_Remove(m.map, Text("x")));
    EXPECT_EQ(0, HashMap_Put(m.map, Text("x"), 1));
    // The first insert grows the table to 1, which matches the rule of twice the capacity plus one
    // (0 × 2 + 1).
    EXPECT_EQ(1, HashMap_Capacity(m.map));
    EXPECT_EQ(0, HashMap_Put(m.map, Text("y"), 2));
    EXPECT_EQ(1, HashMap_Get(m.map, Text("x")));
    EXPECT_EQ(2, HashMap_Get(m.map, Text("y")));
}

TEST(HashMap, DestroyFreesEveryCopy)
{
    // The map's copies live on the process heap: after destruction the heap
    // holds no more busy blocks than before.
    auto busyBlocks = [] {
        size_t n = 0;
        PROCESS_HEAP_ENTRY e{};
        HANDLE heap = GetProcessHeap();
        // The heap stays locked during the walk so other threads cannot change its blocks while
        // they are being counted.
        HeapLock(heap);
        while (HeapWalk(heap, &e))
            if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++n;
        HeapUnlock(heap);
        return n;
    };
    std::vector<std::string> keys;
    // The key strings are built before the baseline count, so their own allocations are not
    // counted as the map's.
    for (int i = 0; i < 200; ++i) keys.push_back("key" + std::to_string(i));
    size_t before = busyBlocks();
    for (int round = 0; round < 3; ++round) {
        HashMap* m = HashMap_Create(HASHMAP_TEXT, HASHMAP_TEXT);
        for (const std::string& k : keys) HashMap_Put(m, Text(k.c_str()), Text(k.c_str()));
        // Replacing every value frees the old value copies. Any copy that is not freed shows up in
        // the final count.
        for (const std::string& k : keys) HashMap_Put(m, Text(k.c_str()), Text("replaced"));
        // Removing every second key leaves 100 entries. The bound of 300 extra blocks therefore
        // means about three heap blocks per remaining entry.
        for (size_t i = 0; i < keys.size(); i += 2) HashMap_Remove(m, Text(keys[i].c_str()));
        EXPECT_GE(busyBlocks(), before + 3 * keys.size() / 2) << "the walk sees the map's blocks";
        HashMap_Destroy(m);
        // Creating and destroying an empty map each round checks that an unused map leaves nothing
        // on the heap either.
        HashMap_Destroy(HashMap_Create(HASHMAP_INT, HASHMAP_INT));
    }
    EXPECT_LE(busyBlocks(), before);
}

TEST(HashMap, PointerSizedKeysAndValuesAboveFourGiB)
{
    // MEM_TOP_DOWN asks for the highest free address. On 64-bit Windows that address lies above 4
    // GiB, so keys and values do not fit in 32 bits.
    void* high = VirtualAlloc(nullptr, 0x10000, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
    ASSERT_NE(nullptr, high);
    uintptr_t base = reinterpret_cast<uintptr_t>(high);
    if (sizeof(void*) == 8) {
        ASSERT_GT(base, 0xFFFFFFFFull) << "a top-down allocation lies above 4 GiB";
    }
    MapGuard m(HashMap_Create(HASHMAP_INT, HASHMAP_INT));
    std::vector<intptr_t> keys = {static_cast<intptr_t>(base), static_cast<intptr_t>(base + 16)};
    if constexpr (sizeof(void*) == 8) {
        // Keys that differ only above bit 31 must stay distinct entries.
        keys.push_back(static_cast<intptr_t>(static_cast<uint64_t>(base) & 0xFFFFFFFFu));
        // Flipping bit 40 changes only the high half of the key.
        keys.push_back(static_cast<intptr_t>(static_cast<uint64_t>(base) ^ (uint64_t(1) << 40)));
    } else {
        keys.push_back(static_cast<intptr_t>(base ^ 0x80000000u));  // the sign bit is no marker
    }
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(0, HashMap_Put(m.map, keys[i], static_cast<intptr_t>(base + i))) << i;
    // A count equal to the number of keys shows that no two keys collapsed into one entry.
    EXPECT_EQ(static_cast<int>(keys.size()), HashMap_Count(m.map));
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(static_cast<intptr_t>(base + i), HashMap_Get(m.map, keys[i]));
    VirtualFree(high, 0, MEM_RELEASE);
}
