// JSON engine: reference-counted value nodes, the member table of objects, the
// element list of arrays, literals beside numbers, and the GBK <-> UTF-16 border.
// Outside the service classes a node is an opaque handle (see json_doc.h).
#pragma once

#include <atomic>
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
    JsonNode** entries;  // slots until the list first grows
    int32_t capacity;    // 8 at creation, then 2 * capacity + 1
    JsonNode* slots[8];
};

// Hash table of an object's members; the member nodes are the chain entries.
struct JsonMemberTable {
    JsonNode** buckets;    // slots until the first rehash
    uint32_t bucketCount;  // 11 at creation, then 2 * n + 1
    uint32_t memberCount;
    uint32_t threshold;    // bucketCount * loadFactor, truncated
    float loadFactor;      // 0.75
    JsonList order;        // members in their member order
    JsonNode* slots[11];
};

struct JsonNode {
    // Changed only atomically, by adding a reference and by releasing one.
    std::atomic<int32_t> refs;
    uint32_t keyHash;
    wchar_t* key;       // owned by the parent's member table
    union {
        double d;
        int64_t i;
        int32_t b;
        wchar_t* s;
        JsonList* list;
        JsonMemberTable* table;
    } v;
    JsonNode* chain;    // next node in the same bucket
    int32_t type;
    JsonNode* parent;
    wchar_t* literal;   // text of null, numbers and booleans

    // Short keys, literals and strings are kept inside the node itself; key,
    // literal and v.s then point here (see Json_FreeText).
    static constexpr size_t kKeyRoom = 12;
    static constexpr size_t kTextRoom = 16;
    wchar_t keyBuf[kKeyRoom];
    wchar_t textBuf[kTextRoom];

    int Query() const { return 1; }
    int32_t AddRef();
    // At zero: unlinks itself from its parent (when really found there), frees
    // its payload and itself. The whole subtree is freed without recursion.
    int32_t Release();
    // Frees what the value owns and the literal; children lose their parent
    // link before they are released, so survivors become parentless roots.
    void FreePayload();
};

// Text storage of nodes. The key copy belongs to the parent's member table and
// moves with the member when a put replaces it.
bool Json_StoreKey(JsonNode* node, const wchar_t* key);
void Json_MoveKey(JsonNode* to, JsonNode* from);
void Json_FreeKey(JsonNode* node);
void Json_FreeText(JsonNode* node, wchar_t* text);  // a literal or string of node

// Null-safe forms.
int32_t Json_AddRef(JsonNode* node);
int32_t Json_Release(JsonNode* node);

// Engine allocations; the counters let tests prove that nothing leaks.
void* Json_Alloc(size_t bytes);
void Json_Free(void* block);
intptr_t Json_LiveBlocks();
intptr_t Json_LiveNodes();

// Border conversions, always code page 936. A character GBK lacks leaves as "?".
std::wstring Json_AnsiToWide(const char* gbk, int length = -1);
std::string Json_WideToAnsi(const wchar_t* text, int length);
std::string Json_WideZToAnsi(const wchar_t* text);
wchar_t* Json_DupW(const wchar_t* text, int length = -1);  // engine copy, zero-terminated

// Literal text of a value made by the program ("%.13g" for doubles), "C" locale.
int Json_FormatDouble(double value, wchar_t* out32);
int Json_FormatInt64(int64_t value, wchar_t* out32);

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
bool Json_ListAppend(JsonList* list, JsonNode* child);
bool Json_ListInsert(JsonList* list, int32_t index, JsonNode* child);
void Json_ListRemoveAt(JsonList* list, int32_t index);
int32_t Json_ListIndexOf(const JsonList* list, const JsonNode* node);

// Member table.
uint32_t Json_HashKey(const wchar_t* key);
JsonNode* Json_MemberFind(const JsonMemberTable* table, const wchar_t* key);
// Put or insert: a key already present is replaced in place; *replaced receives
// the old member, which the caller releases. Insert fails for p outside 0..count.
bool Json_MemberPut(JsonMemberTable* table, const wchar_t* key, JsonNode* node, JsonNode** replaced);
bool Json_MemberInsertAt(JsonMemberTable* table, int32_t position, const wchar_t* key, JsonNode* node,
                         JsonNode** replaced);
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
