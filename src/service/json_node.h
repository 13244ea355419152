// JSON engine: reference-counted value nodes, the member table of objects, the
// element list of arrays, literals beside numbers, and the GBK <-> UTF-16 border.
// Outside the service classes a node is an opaque handle (see json_doc.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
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
struct JsonArena;

// Growable list of nodes: an array's elements, an object's member order.
struct JsonList {
    int32_t count;
    int32_t capacity;     // the model's capacity: 8 at creation, then 2 * capacity + 1
    int32_t room;         // slots that entries really has
    bool entriesInArena;  // entries lie in the arena (freed with it, never alone)
    JsonNode** entries;   // nullptr while room is 0
    JsonArena* arena;     // the arena of the node that holds the list, or nullptr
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
    bool bucketsInArena;
    JsonList order;        // members in their member order

    // One growth step; a small object takes its counts without buckets.
    static uint32_t GrownBucketCount(uint32_t n) { return n * 2 + 1; }
    void GrowCounts() {
        bucketCount = GrownBucketCount(bucketCount);
        threshold = static_cast<uint32_t>(static_cast<float>(bucketCount) * loadFactor);
    }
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
    JsonArena* arena;   // where the block lies when a parse made it, else nullptr
    uint32_t keyHash;
    uint16_t bodyRoom;  // bytes of body after the node
    uint16_t keyRoom;   // key units after the body, or kKeyBorrowed

    // The parser gives a member whose key equals a sibling's the very text of
    // that sibling's key, in the same arena (whose blocks stay put while any
    // node of it lives): such a node has no key room, and its key is neither
    // freed nor handed on with it.
    static constexpr uint16_t kKeyBorrowed = 0xFFFF;
    bool KeyBorrowed() const { return keyRoom == kKeyBorrowed; }
    size_t KeyUnits() const { return keyRoom == kKeyBorrowed ? 0 : keyRoom; }

    char* Body() { return reinterpret_cast<char*>(this + 1); }
    wchar_t* KeyArea() { return reinterpret_cast<wchar_t*>(Body() + bodyRoom); }
    // Whether p lies inside this block (and so is not freed on its own).
    bool Holds(const void* p) const {
        const char* b = reinterpret_cast<const char*>(this + 1);
        const char* q = static_cast<const char*>(p);
        return q >= b && q < b + bodyRoom + 2u * KeyUnits();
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

// ---- the arena of a parse ----
//
// A parse takes every block of the tree it builds (nodes with their texts and
// keys, element lists, bucket arrays) from one arena: chunks of memory handed
// out in order, kept in a pool for the next parse and never freed block by
// block. The arena lives while any of its nodes does. While it is "clean" (no
// node of it but the first has been shared or changed since the parse, so the
// tree holds all its live nodes and they hold nothing outside it), releasing
// its first node (the document's root) frees the whole tree in one step,
// without a walk.
struct JsonArenaChunk;
struct JsonArena {
    std::atomic<intptr_t> live;  // nodes not yet freed, plus a bias while building
    std::atomic<bool> tainted;
    JsonNode* root;  // the node made first, or nullptr when the parse filled another
    JsonArenaChunk* chunks;
    char* at;
    char* end;

    // Once set, the release walks the tree node by node.
    void Taint() {
        if (!tainted.load(std::memory_order_relaxed))
            tainted.store(true, std::memory_order_release);
    }
    bool Clean() const { return !tainted.load(std::memory_order_acquire); }
    // 8-aligned bytes while building; nullptr when memory is exhausted.
    void* Alloc(size_t bytes) {
        bytes = (bytes + 7) & ~size_t(7);
        if (static_cast<size_t>(end - at) >= bytes) {
            void* p = at;
            at += bytes;
            // The blocks are written as soon as they are taken: fetch the
            // memory a little ahead, for writing.
            __builtin_prefetch(at + 256, 1);
            return p;
        }
        return Grow(bytes);
    }

private:
    void* Grow(size_t bytes);
};

// A fresh arena for a text of that many units (its first chunk is sized from
// it). The builder holds it until Json_ArenaBuilt.
JsonArena* Json_NewArena(size_t textUnits);
// The builder made nodes in it and lets go: it lives on while any of them does.
void Json_ArenaBuilt(JsonArena* arena, intptr_t nodesMade);
// Nodes of the arena were freed; at zero the arena goes back to the pool.
void Json_ArenaNodesFreed(JsonArena* arena, intptr_t nodes);
// Frees a clean arena whose root is being released, with every node in it.
void Json_ArenaDrop(JsonArena* arena);

// Pool chunks lent to a writer for its output: Json_TakePiece answers the
// room of one (its bytes in *room), nullptr when memory is exhausted;
// Json_GivePieces takes them back together (to the pool while it has room).
char* Json_TakePiece(size_t* room);
void Json_GivePieces(char* const* pieces, size_t count);

// A change is about to touch the node or list: its arena (if any) is no longer clean.
inline void Json_Taint(const JsonNode* node) {
    if (node && node->arena)
        node->arena->Taint();
}
inline void Json_Taint(const JsonList* list, const JsonArena* building = nullptr) {
    if (list && list->arena && list->arena != building)
        list->arena->Taint();
}

// ---- allocation ----

struct JsonFreeBlock {
    JsonFreeBlock* next;
};

// Engine allocations; the counters let tests prove that nothing leaks.
void* Json_Alloc(size_t bytes);
void Json_Free(void* block);
// Blocks handed out and arena chunks held; exact while no JsonBlockCache holds blocks.
intptr_t Json_LiveBlocks();
intptr_t Json_LiveNodes();

// Blocks for one walk that makes or frees many of them (a release, a copy):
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

private:
    bool Refill(size_t c);
    struct Held {
        JsonFreeBlock* head = nullptr;
        JsonFreeBlock* last = nullptr;
        intptr_t live = 0;  // blocks handed out less blocks taken back
    };
    Held m_held[kClasses];
};

// Nodes counted by a walk or a parse, made live (or dead) in one step.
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
bool Json_StoreKey(JsonNode* node, const wchar_t* key, size_t length);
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

// Rooms that do not fit their fields stay empty: the text goes to the heap.
inline void Json_FitRooms(size_t* bodyBytes, size_t* keyUnits) {
    *bodyBytes = (*bodyBytes + 1) & ~size_t(1);
    if (*bodyBytes > 0xFFFE)
        *bodyBytes = 0;
    if (*keyUnits >= JsonNode::kKeyBorrowed)
        *keyUnits = 0;
}

// A fresh node in the block at mem (of a heap block or an arena), refcount 1,
// no parent, key or value.
inline JsonNode* Json_InitBlock(void* mem, int32_t type, size_t bodyBytes, size_t keyUnits, JsonArena* arena) {
    JsonNode* n = new (mem) JsonNode;
    n->refs.store(1, std::memory_order_relaxed);
    n->type = type;
    n->parent = nullptr;
    n->key = nullptr;
    n->v.i = 0;
    n->literal = nullptr;
    n->chain = nullptr;
    n->arena = arena;
    n->keyHash = 0;
    n->bodyRoom = static_cast<uint16_t>(bodyBytes);
    n->keyRoom = static_cast<uint16_t>(keyUnits);
    return n;
}

// A bare node block of the type with body bytes and key units of room: count 1,
// no parent, no key, value zero, no literal. Containers get their payload
// separately (Json_InitPayload). Nullptr when memory is exhausted.
JsonNode* Json_NewBlock(int32_t type, size_t bodyBytes, size_t keyUnits);
// The same inside an arena that is being built; the builder counts the node
// (Json_ArenaBuilt) instead of the live count. Rooms that do not fit their
// fields stay empty (the text then goes to the heap).
inline JsonNode* Json_NewArenaBlock(JsonArena* arena, int32_t type, size_t bodyBytes, size_t keyUnits) {
    Json_FitRooms(&bodyBytes, &keyUnits);
    void* mem = arena->Alloc(sizeof(JsonNode) + bodyBytes + keyUnits * sizeof(wchar_t));
    if (!mem)
        return nullptr;
    return Json_InitBlock(mem, type, bodyBytes, keyUnits, arena);
}
// Gives a fresh object or array block its empty payload, inside the block when
// it has room; false when memory is exhausted.
bool Json_InitPayload(JsonNode* node);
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
// building: the arena being built by the caller, whose lists grow inside it.
bool Json_ListAppend(JsonList* list, JsonNode* child, JsonArena* building = nullptr);
bool Json_ListInsert(JsonList* list, int32_t index, JsonNode* child);
void Json_ListRemoveAt(JsonList* list, int32_t index);
int32_t Json_ListIndexOf(const JsonList* list, const JsonNode* node);
// Makes room for n entries in all (the model's capacity is not changed).
bool Json_ListReserve(JsonList* list, int32_t n, JsonArena* building = nullptr);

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
// A member whose key is known to be new and already stored in the node (key
// and key hash): the node is appended and linked.
bool Json_MemberAddKeyed(JsonMemberTable* table, JsonNode* node, JsonArena* building = nullptr);
// The member old gives its place (chain and member order) to node, whose key
// is the same and already stored; the caller releases old.
void Json_MemberReplaceKeyed(JsonMemberTable* table, JsonNode* old, JsonNode* node);
// Removes the member and answers it (the caller releases it), or nullptr.
JsonNode* Json_MemberRemove(JsonMemberTable* table, const wchar_t* key);
bool Json_Rehash(JsonMemberTable* table);

// Containers.
bool Json_AppendNode(JsonNode* array, JsonNode* child);
bool Json_InsertNode(JsonNode* array, int32_t index, JsonNode* child);
bool Json_SetMemberNode(JsonNode* object, const wchar_t* key, JsonNode* child);
bool Json_InsertMemberNode(JsonNode* object, int32_t position, const wchar_t* key, JsonNode* child);
void Json_DetachNode(JsonNode* node);
// Members or elements, else 0. Inline: the parser asks it of every container it closes.
inline int32_t Json_Count(const JsonNode* node) {
    if (!node)
        return 0;
    if (node->type == JSON_ARRAY && node->v.list)
        return node->v.list->count;
    if (node->type == JSON_OBJECT && node->v.table)
        return static_cast<int32_t>(node->v.table->memberCount);
    return 0;
}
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
