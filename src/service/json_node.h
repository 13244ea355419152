// JSON engine: reference-counted value nodes, the member table of objects, the
// element list of arrays, literals beside numbers, and the GBK <-> UTF-16 border.
// Outside the service classes a node is an opaque handle (see json_doc.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

enum JsonType : int32_t {
    JSON_NONE = -1,  // what a type query answers for a path that names no node
    JSON_NULL = 0,
    JSON_DOUBLE = 1,
    JSON_INT64 = 2,
    JSON_BOOL = 3,
    JSON_STRING = 4,
    JSON_ARRAY = 5,
    JSON_OBJECT = 6,
};

struct JsonNode;

// Growable list of nodes: an array's elements, an object's member order.
struct JsonList {
    int32_t count;
    int32_t capacity;     // the model's capacity: 8 at creation, then 2 * capacity + 1
    int32_t room;         // slots that entries really has
    JsonNode** entries;   // nullptr while room is 0
};

// Hash table of an object's members; the member nodes are the chain entries.
// Small objects are searched along their member order: the buckets are made
// only once an object holds more than kLinearMembers members.
struct JsonMemberTable {
    static constexpr uint32_t kLinearMembers = 16;
    JsonNode** buckets;    // nullptr while the object is small
    uint32_t bucketCount;  // 11 at creation, then 2 * n + 1 (also while small)
    uint32_t memberCount;
    uint32_t threshold;    // bucketCount * loadFactor, truncated
    float loadFactor;      // 0.75
    JsonList order;        // members in their member order
};

// Storage of a node block: the node, then its body (the payload of a container,
// or the text of a scalar), then room for its key.
struct JsonNode {
    // Changed only atomically, by adding a reference and by releasing one.
    std::atomic<int32_t> refs;
    int32_t type;
    JsonNode* parent;
    wchar_t* key;       // owned by the parent's member table
    union {
        double d;
        int64_t i;
        int32_t b;
        wchar_t* s;
        JsonList* list;
        JsonMemberTable* table;
    } v;
    wchar_t* literal;   // text of null, numbers and booleans
    JsonNode* chain;    // next node in the same bucket
    uint32_t keyHash;
    uint16_t bodyRoom;  // bytes of body after the node
    uint16_t keyRoom;   // key units after the body

    char* Body() { return reinterpret_cast<char*>(this + 1); }
    wchar_t* KeyArea() { return reinterpret_cast<wchar_t*>(Body() + bodyRoom); }
    // Whether p lies inside this block (and so is not freed on its own).
    bool Holds(const void* p) const {
        const char* b = reinterpret_cast<const char*>(this + 1);
        const char* q = static_cast<const char*>(p);
        return q >= b && q < b + bodyRoom + 2u * keyRoom;
    }

    int Query() const { return 1; }
    int32_t AddRef();
    // At zero: unlinks itself from its parent (when really found there), frees
    // its payload and itself. The whole subtree is freed without recursion.
    int32_t Release();
    // Frees what the value owns and the literal; children lose their parent
    // link before they are released, so survivors become parentless roots.
    void FreePayload();
};

// ---- allocation ----

struct JsonFreeBlock {
    JsonFreeBlock* next;
};

// Engine allocations; the counters let tests prove that nothing leaks.
void* Json_Alloc(size_t bytes);
void Json_Free(void* block);
intptr_t Json_LiveBlocks();  // exact while no JsonBlockCache holds blocks
intptr_t Json_LiveNodes();

// Blocks for one walk that makes or frees many of them (a parse, a release):
// it takes a size class's free blocks all at once and gives back what it holds
// when it ends. Blocks move freely between caches and Json_Alloc/Json_Free.
// One thread only.
class JsonBlockCache {
public:
    static constexpr size_t kClasses = 16;
    JsonBlockCache() = default;
    ~JsonBlockCache();
    JsonBlockCache(const JsonBlockCache&) = delete;
    JsonBlockCache& operator=(const JsonBlockCache&) = delete;

    void* Alloc(size_t bytes);
    void Free(void* block);
    // Nodes made or freed through this cache, added to the live count at once.
    intptr_t nodeDelta = 0;

private:
    bool Refill(size_t c);
    struct Held {
        JsonFreeBlock* head = nullptr;
        JsonFreeBlock* last = nullptr;
        intptr_t live = 0;  // blocks handed out less blocks taken back
    };
    Held m_held[kClasses];
};

// Nodes counted by a cache, made live (or dead) in one step.
void Json_AddLiveNodes(intptr_t delta);

// Through the cache when there is one.
inline void* Json_AllocIn(JsonBlockCache* cache, size_t bytes) { return cache ? cache->Alloc(bytes) : Json_Alloc(bytes); }
inline void Json_FreeIn(JsonBlockCache* cache, void* block) {
    if (cache)
        cache->Free(block);
    else
        Json_Free(block);
}

// ---- text ----

// Text storage of nodes. The key copy belongs to the parent's member table and
// moves with the member when a put replaces it.
bool Json_StoreKey(JsonNode* node, const wchar_t* key, size_t length, JsonBlockCache* cache = nullptr);
bool Json_StoreKey(JsonNode* node, const wchar_t* key);
// The key of from, ready to move to node: false when memory is exhausted.
bool Json_MoveKey(JsonNode* to, JsonNode* from);
void Json_FreeKey(JsonNode* node, JsonBlockCache* cache = nullptr);
void Json_FreeText(JsonNode* node, wchar_t* text, JsonBlockCache* cache = nullptr);  // a literal or string of node

// Null-safe forms.
int32_t Json_AddRef(JsonNode* node);
int32_t Json_Release(JsonNode* node);

// Border conversions, always code page 936. A character GBK lacks leaves as "?".
std::wstring Json_AnsiToWide(const char* gbk, int length = -1);
std::string Json_WideToAnsi(const wchar_t* text, int length);
std::string Json_WideZToAnsi(const wchar_t* text);
wchar_t* Json_DupW(const wchar_t* text, int length = -1);  // engine copy, zero-terminated

// Literal text of a value made by the program ("%.13g" for doubles), "C" locale.
int Json_FormatDouble(double value, wchar_t* out32);
int Json_FormatInt64(int64_t value, wchar_t* out32);

// ---- nodes ----

// A bare node block of the type with body bytes and key units of room: count 1,
// no parent, no key, value zero, no literal. Containers get their payload
// separately (Json_InitPayload). Nullptr when memory is exhausted.
JsonNode* Json_NewBlock(int32_t type, size_t bodyBytes, size_t keyUnits, JsonBlockCache* cache = nullptr);
// Gives a fresh object or array block its empty payload, inside the block when
// it has room; false when memory is exhausted.
bool Json_InitPayload(JsonNode* node, JsonBlockCache* cache = nullptr);
constexpr size_t kJsonListBytes = (sizeof(JsonList) + 7) & ~size_t(7);
constexpr size_t kJsonTableBytes = (sizeof(JsonMemberTable) + 7) & ~size_t(7);

// Creation: count 1, no parent, no key. Nullptr when memory is exhausted.
JsonNode* Json_NewObjectNode();
JsonNode* Json_NewArrayNode();
JsonNode* Json_NewNullNode();
JsonNode* Json_NewBoolNode(int b);
JsonNode* Json_NewDoubleNode(double value, const wchar_t* literal = nullptr, int literalLength = -1);
JsonNode* Json_NewInt64Node(int64_t value, const wchar_t* literal = nullptr, int literalLength = -1);
JsonNode* Json_NewStringNode(const wchar_t* text, int length = -1);
JsonNode* Json_NewStringNodeA(const char* gbk);
JsonNode* Json_NewRawNode(int32_t type, const wchar_t* literal);  // any type code, as is
// The shared literals of null, true and false.
wchar_t* Json_SharedLiteral(int32_t type, int b);

// Changing a node in place; false only for no node (or exhausted memory).
bool Json_SetNull(JsonNode* node);
bool Json_SetBool(JsonNode* node, int b);
bool Json_SetDouble(JsonNode* node, double value, const wchar_t* literal = nullptr, int literalLength = -1);
bool Json_SetInt64(JsonNode* node, int64_t value, const wchar_t* literal = nullptr, int literalLength = -1);
bool Json_SetInt(JsonNode* node, int32_t value);
bool Json_SetString(JsonNode* node, const wchar_t* text, int length = -1);
bool Json_MakeObject(JsonNode* node);
bool Json_MakeArray(JsonNode* node);
void Json_ClearValue(JsonNode* node);

// Lists. Functions that store a child take over the caller's reference on success.
bool Json_ListAppend(JsonList* list, JsonNode* child, JsonBlockCache* cache = nullptr);
bool Json_ListInsert(JsonList* list, int32_t index, JsonNode* child);
void Json_ListRemoveAt(JsonList* list, int32_t index);
int32_t Json_ListIndexOf(const JsonList* list, const JsonNode* node);
// Makes room for n entries in all (the model's capacity is not changed).
bool Json_ListReserve(JsonList* list, int32_t n, JsonBlockCache* cache = nullptr);

// Member table.
uint32_t Json_HashKey(const wchar_t* key);
uint32_t Json_HashKey(const wchar_t* key, size_t length);
JsonNode* Json_MemberFind(const JsonMemberTable* table, const wchar_t* key);
JsonNode* Json_MemberFind(const JsonMemberTable* table, const wchar_t* key, size_t length, uint32_t hash);
// Put or insert: a key already present is replaced in place; *replaced receives
// the old member, which the caller releases. Insert fails for p outside 0..count.
bool Json_MemberPut(JsonMemberTable* table, const wchar_t* key, JsonNode* node, JsonNode** replaced);
bool Json_MemberInsertAt(JsonMemberTable* table, int32_t position, const wchar_t* key, JsonNode* node,
                         JsonNode** replaced);
// A member whose key (of that length and hash) is known to be new: the node's
// key is stored and the node appended.
bool Json_MemberAddNew(JsonMemberTable* table, const wchar_t* key, size_t length, uint32_t hash, JsonNode* node,
                       JsonBlockCache* cache = nullptr);
// Removes the member and answers it (the caller releases it), or nullptr.
JsonNode* Json_MemberRemove(JsonMemberTable* table, const wchar_t* key);
bool Json_Rehash(JsonMemberTable* table);

// Containers.
bool Json_AppendNode(JsonNode* array, JsonNode* child);
bool Json_InsertNode(JsonNode* array, int32_t index, JsonNode* child);
bool Json_SetMemberNode(JsonNode* object, const wchar_t* key, JsonNode* child);
bool Json_InsertMemberNode(JsonNode* object, int32_t position, const wchar_t* key, JsonNode* child);
void Json_DetachNode(JsonNode* node);
int32_t Json_Count(const JsonNode* node);                 // members or elements, else 0
JsonNode* Json_ChildAt(const JsonNode* node, int32_t i);  // element, or member by position
JsonNode* Json_Member(const JsonNode* node, const wchar_t* key);

// Reading a value; nullptr reads as missing.
const wchar_t* Json_ReadText(const JsonNode* node);     // never nullptr
const wchar_t* Json_ReadLiteral(const JsonNode* node);  // never nullptr
bool Json_ReadBool(const JsonNode* node);
int32_t Json_ReadInt(const JsonNode* node);
int64_t Json_ReadInt64(const JsonNode* node);
double Json_ReadDouble(const JsonNode* node);

// Number helpers shared by the parser and the readers ("C" locale, saturating).
int64_t Json_TextToInt64(const wchar_t* text, int length);
double Json_TextToDouble(const wchar_t* text, int length);
int64_t Json_DoubleToInt64(double value);
int32_t Json_DoubleToInt(double value);

// Deep copy without parent or key; numbers get literals formatted from values.
JsonNode* Json_CloneNode(const JsonNode* node);

// Layout figures for tests.
uint32_t Json_BucketCount(const JsonNode* object);
int32_t Json_ListCapacity(const JsonNode* container);
