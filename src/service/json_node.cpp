// JSON engine: node creation, release without recursion, and in-place changes
// of a node's value.
#include "service/json_node.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace {

std::atomic<intptr_t> g_liveNodes{0};

// null, true and false share one copy of their literal each.
wchar_t g_nullText[] = L"null";
wchar_t g_trueText[] = L"true";
wchar_t g_falseText[] = L"false";

bool IsSharedText(const wchar_t* p) { return p == g_nullText || p == g_trueText || p == g_falseText; }


}  // namespace

intptr_t Json_LiveNodes() { return g_liveNodes.load(); }
void Json_AddLiveNodes(intptr_t delta) {
    if (delta)
        g_liveNodes.fetch_add(delta, std::memory_order_relaxed);
}

wchar_t* Json_SharedLiteral(int32_t type, int b) {
    if (type == JSON_NULL)
        return g_nullText;
    return b ? g_trueText : g_falseText;
}

void Json_FreeText(JsonNode* node, wchar_t* text, JsonBlockCache* cache) {
    if (!text || node->Holds(text) || IsSharedText(text))
        return;
    Json_FreeIn(cache, text);
}

// ---- text made ready before a node changes ----

namespace {

// A copy of a new text, made before the node changes, so that a failed
// allocation leaves the node as it was and a text that lives in what the node
// frees stays readable; Place puts it into the node.
class PendingText {
public:
    bool Copy(const wchar_t* text, int length, const JsonNode* target) {
        if (!text)
            text = L"";
        size_t n = length < 0 ? std::wcslen(text) : wcsnlen(text, static_cast<size_t>(length));
        m_len = n;
        if (n < kSmall && target && target->bodyRoom >= (n + 1) * sizeof(wchar_t)) {
            std::wmemcpy(m_small, text, n);
            m_small[n] = 0;
            return true;
        }
        m_heap = Json_DupW(text, static_cast<int>(n));
        return m_heap != nullptr;
    }
    void Share(wchar_t* text) { m_shared = text; }
    void Discard() {
        Json_Free(m_heap);
        m_heap = nullptr;
    }
    wchar_t* Place(JsonNode* n) {
        if (m_shared)
            return m_shared;
        if (m_heap)
            return m_heap;
        wchar_t* at = reinterpret_cast<wchar_t*>(n->Body());
        std::wmemcpy(at, m_small, m_len + 1);
        return at;
    }

private:
    static constexpr size_t kSmall = 64;
    wchar_t m_small[kSmall];
    size_t m_len = 0;
    wchar_t* m_heap = nullptr;
    wchar_t* m_shared = nullptr;
};

bool DoubleLiteral(PendingText& out, double value, const wchar_t* literal, int length, const JsonNode* target) {
    if (literal && length != 0 && literal[0])
        return out.Copy(literal, length, target);
    wchar_t buf[40];
    return out.Copy(buf, Json_FormatDouble(value, buf), target);
}

bool Int64Literal(PendingText& out, int64_t value, const wchar_t* literal, int length, const JsonNode* target) {
    if (literal && length != 0 && literal[0])
        return out.Copy(literal, length, target);
    wchar_t buf[32];
    return out.Copy(buf, Json_FormatInt64(value, buf), target);
}

}  // namespace

// ---- release without recursion ----
//
// A node whose count reached zero is exclusively ours, so its parent field is
// reused as the link of a list of nodes still to be freed.

namespace {

void DropChild(JsonNode* child, JsonNode** dead) {
    child->parent = nullptr;
    // Held by its container alone: nobody else can reach it to change the count.
    if (child->refs.load(std::memory_order_acquire) == 1 ||
        child->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        child->parent = *dead;
        *dead = child;
    }
}

void FreeEntries(JsonList* list, JsonBlockCache* cache) {
    if (!list->entriesInArena)
        Json_FreeIn(cache, list->entries);
    list->entries = nullptr;
    list->entriesInArena = false;
    list->count = list->room = 0;
}

// Frees the payload of n; children whose count falls to zero join *dead.
void DropPayload(JsonNode* n, JsonNode** dead, JsonBlockCache* cache) {
    switch (n->type) {
    case JSON_STRING:
        Json_FreeText(n, n->v.s, cache);
        break;
    case JSON_ARRAY:
        if (JsonList* l = n->v.list) {
            for (int32_t i = 0; i < l->count; ++i)
                DropChild(l->entries[i], dead);
            FreeEntries(l, cache);
            if (!n->Holds(l))
                Json_FreeIn(cache, l);
        }
        break;
    case JSON_OBJECT:
        if (JsonMemberTable* t = n->v.table) {
            for (int32_t i = 0; i < t->order.count; ++i) {
                JsonNode* c = t->order.entries[i];
                Json_FreeKey(c, cache);
                c->chain = nullptr;
                DropChild(c, dead);
            }
            FreeEntries(&t->order, cache);
            if (!t->bucketsInArena)
                Json_FreeIn(cache, t->buckets);
            t->buckets = nullptr;
            if (!n->Holds(t))
                Json_FreeIn(cache, t);
        }
        break;
    default:
        break;
    }
    n->v.i = 0;
    Json_FreeText(n, n->literal, cache);
    n->literal = nullptr;
}

// Nodes of one arena freed by a walk, counted off in one step (a walk mostly
// frees the nodes of one arena).
class ArenaTally {
public:
    ~ArenaTally() { Flush(); }
    void Freed(JsonArena* a) {
        if (a != m_arena) {
            Flush();
            m_arena = a;
        }
        ++m_count;
    }
    void Flush() {
        if (m_arena && m_count)
            Json_ArenaNodesFreed(m_arena, m_count);
        m_arena = nullptr;
        m_count = 0;
    }

private:
    JsonArena* m_arena = nullptr;
    intptr_t m_count = 0;
};

void FreeNode(JsonNode* n, JsonBlockCache* cache, ArenaTally& tally) {
    JsonArena* a = n->arena;
    n->~JsonNode();
    if (a)
        tally.Freed(a);  // the block goes with its arena
    else
        Json_FreeIn(cache, n);
}

void FreeDeadWith(JsonNode* dead, JsonBlockCache* cache) {
    intptr_t freed = 0;
    ArenaTally tally;
    while (dead) {
        JsonNode* n = dead;
        dead = n->parent;
        n->parent = nullptr;
        JsonArena* a = n->arena;
        if (a && a->root == n && a->Clean()) {
            // The root of a clean arena: the tree is every live node of the
            // arena, and nothing in it lies outside; it goes in one step.
            tally.Flush();
            Json_FreeKey(n, cache);  // a key it got as a member of another tree
            freed += a->live.load(std::memory_order_acquire);
            Json_ArenaDrop(a);
            continue;
        }
        DropPayload(n, &dead, cache);
        Json_FreeKey(n, cache);  // only set when the node was not found in its table
        FreeNode(n, cache, tally);
        ++freed;
    }
    tally.Flush();
    Json_AddLiveNodes(-freed);
}

void FreeDead(JsonNode* dead) {
    if (!dead)
        return;
    // A lone scalar, or a tree that goes with its arena, needs no batches; any
    // other tree frees its blocks through a cache.
    bool whole = dead->arena && dead->arena->root == dead && dead->arena->Clean();
    if (!dead->parent && (whole || (dead->type != JSON_ARRAY && dead->type != JSON_OBJECT))) {
        FreeDeadWith(dead, nullptr);
        return;
    }
    JsonBlockCache cache;
    FreeDeadWith(dead, &cache);
}

// Unlinks n from its parent when it is really held there.
void UnlinkFromParent(JsonNode* n) {
    JsonNode* p = n->parent;
    n->parent = nullptr;
    if (!p)
        return;
    if (p->type == JSON_ARRAY && p->v.list) {
        int32_t at = Json_ListIndexOf(p->v.list, n);
        if (at >= 0)
            Json_ListRemoveAt(p->v.list, at);
    } else if (p->type == JSON_OBJECT && p->v.table) {
        n->parent = p;
        Json_DetachNode(n);
    }
}

void InitList(JsonList* l, JsonArena* arena) {
    l->count = 0;
    l->capacity = 8;
    l->room = 0;
    l->entriesInArena = false;
    l->entries = nullptr;
    l->arena = arena;
}

void InitTable(JsonMemberTable* t, JsonArena* arena) {
    t->buckets = nullptr;
    t->bucketCount = 11;
    t->memberCount = 0;
    t->loadFactor = 0.75f;
    t->threshold = static_cast<uint32_t>(11 * 0.75f);
    t->bucketsInArena = false;
    InitList(&t->order, arena);
}


JsonNode* NewScalarNode(int32_t type, const wchar_t* text, size_t n, bool isString) {
    size_t body = (n + 1) * sizeof(wchar_t);
    JsonNode* node = Json_NewBlock(type, body, 0);
    if (!node)
        return nullptr;
    wchar_t* at;
    if (node->bodyRoom >= body) {
        at = reinterpret_cast<wchar_t*>(node->Body());
    } else if (!(at = static_cast<wchar_t*>(Json_Alloc(body)))) {
        node->Release();
        return nullptr;
    }
    std::wmemcpy(at, text, n);
    at[n] = 0;
    if (isString)
        node->v.s = at;
    else
        node->literal = at;
    return node;
}

size_t Length(const wchar_t* text, int length) {
    return length < 0 ? std::wcslen(text) : wcsnlen(text, static_cast<size_t>(length));
}

// Stores a new scalar value once its text is ready.
void Replace(JsonNode* node, int32_t type, int64_t raw, PendingText& text, bool isString) {
    Json_Taint(node);
    node->FreePayload();
    node->type = type;
    node->v.i = raw;
    if (isString)
        node->v.s = text.Place(node);
    else
        node->literal = text.Place(node);
}

int64_t Raw(double d) {
    int64_t raw;
    std::memcpy(&raw, &d, sizeof raw);
    return raw;
}

}  // namespace

JsonNode* Json_NewBlock(int32_t type, size_t bodyBytes, size_t keyUnits) {
    Json_FitRooms(&bodyBytes, &keyUnits);
    void* mem = Json_Alloc(sizeof(JsonNode) + bodyBytes + keyUnits * sizeof(wchar_t));
    if (!mem)
        return nullptr;
    JsonNode* n = Json_InitBlock(mem, type, bodyBytes, keyUnits, nullptr);
    g_liveNodes.fetch_add(1, std::memory_order_relaxed);
    return n;
}

// Containers are made with room for their payload struct in the block; one
// that lacks it (a scalar block) gets it from the heap.
bool Json_InitPayload(JsonNode* n) {
    bool object = n->type == JSON_OBJECT;
    size_t bytes = object ? sizeof(JsonMemberTable) : sizeof(JsonList);
    void* at = n->bodyRoom >= bytes ? n->Body() : Json_Alloc(bytes);
    if (!at)
        return false;
    if (object) {
        InitTable(static_cast<JsonMemberTable*>(at), n->arena);
        n->v.table = static_cast<JsonMemberTable*>(at);
    } else {
        InitList(static_cast<JsonList*>(at), n->arena);
        n->v.list = static_cast<JsonList*>(at);
    }
    return true;
}

// A node of an arena shared beyond its tree (a document of its own, a
// comparator's adoption) makes the arena's release walk the tree.
int32_t JsonNode::AddRef() {
    if (arena && arena->root != this)
        arena->Taint();
    return refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t JsonNode::Release() {
    int32_t left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        UnlinkFromParent(this);
        FreeDead(this);
    }
    return left;
}

void JsonNode::FreePayload() {
    Json_Taint(this);
    JsonNode* dead = nullptr;
    DropPayload(this, &dead, nullptr);
    FreeDead(dead);
}

int32_t Json_AddRef(JsonNode* node) { return node ? node->AddRef() : 0; }
int32_t Json_Release(JsonNode* node) { return node ? node->Release() : 0; }

namespace {

JsonNode* NewContainer(int32_t type) {
    JsonNode* n = Json_NewBlock(type, type == JSON_OBJECT ? kJsonTableBytes : kJsonListBytes, 0);
    if (n && !Json_InitPayload(n)) {
        n->Release();
        return nullptr;
    }
    return n;
}

}  // namespace

JsonNode* Json_NewObjectNode() { return NewContainer(JSON_OBJECT); }
JsonNode* Json_NewArrayNode() { return NewContainer(JSON_ARRAY); }

JsonNode* Json_NewNullNode() {
    JsonNode* n = Json_NewBlock(JSON_NULL, 0, 0);
    if (n)
        n->literal = g_nullText;
    return n;
}

JsonNode* Json_NewBoolNode(int b) {
    JsonNode* n = Json_NewBlock(JSON_BOOL, 0, 0);
    if (n) {
        n->v.i = b ? 1 : 0;
        n->literal = b ? g_trueText : g_falseText;
    }
    return n;
}

JsonNode* Json_NewDoubleNode(double value, const wchar_t* literal, int literalLength) {
    wchar_t buf[40];
    size_t n;
    if (literal && literalLength != 0 && literal[0]) {
        n = Length(literal, literalLength);
    } else {
        n = static_cast<size_t>(Json_FormatDouble(value, buf));
        literal = buf;
    }
    JsonNode* node = NewScalarNode(JSON_DOUBLE, literal, n, false);
    if (node)
        node->v.d = value;
    return node;
}

JsonNode* Json_NewInt64Node(int64_t value, const wchar_t* literal, int literalLength) {
    wchar_t buf[32];
    size_t n;
    if (literal && literalLength != 0 && literal[0]) {
        n = Length(literal, literalLength);
    } else {
        n = static_cast<size_t>(Json_FormatInt64(value, buf));
        literal = buf;
    }
    JsonNode* node = NewScalarNode(JSON_INT64, literal, n, false);
    if (node)
        node->v.i = value;
    return node;
}

JsonNode* Json_NewStringNode(const wchar_t* text, int length) {
    if (!text)
        text = L"";
    return NewScalarNode(JSON_STRING, text, Length(text, length), true);
}

JsonNode* Json_NewStringNodeA(const char* gbk) {
    std::wstring w = Json_AnsiToWide(gbk);
    return Json_NewStringNode(w.c_str(), static_cast<int>(w.size()));
}

// Raw node of any type code; used by the deep copy for nodes of type -1.
JsonNode* Json_NewRawNode(int32_t type, const wchar_t* literal) {
    if (!literal)
        return Json_NewBlock(type, 0, 0);
    return NewScalarNode(type, literal, std::wcslen(literal), false);
}

bool Json_SetNull(JsonNode* node) {
    if (!node)
        return false;
    PendingText t;
    t.Share(g_nullText);
    Replace(node, JSON_NULL, 0, t, false);
    return true;
}

bool Json_SetBool(JsonNode* node, int b) {
    if (!node)
        return false;
    PendingText t;
    t.Share(b ? g_trueText : g_falseText);
    Replace(node, JSON_BOOL, b ? 1 : 0, t, false);
    return true;
}

bool Json_SetDouble(JsonNode* node, double value, const wchar_t* literal, int literalLength) {
    PendingText t;
    if (!node || !DoubleLiteral(t, value, literal, literalLength, node))
        return false;
    Replace(node, JSON_DOUBLE, Raw(value), t, false);
    return true;
}

bool Json_SetInt64(JsonNode* node, int64_t value, const wchar_t* literal, int literalLength) {
    PendingText t;
    if (!node || !Int64Literal(t, value, literal, literalLength, node))
        return false;
    Replace(node, JSON_INT64, value, t, false);
    return true;
}

bool Json_SetInt(JsonNode* node, int32_t value) { return Json_SetInt64(node, value); }

bool Json_SetString(JsonNode* node, const wchar_t* text, int length) {
    PendingText t;
    if (!node || !t.Copy(text, length, node))
        return false;
    Replace(node, JSON_STRING, 0, t, true);
    return true;
}

namespace {

// Turns node into an empty container of the type; the payload struct is made
// before anything is freed, so a failure leaves the node as it was.
bool MakeContainer(JsonNode* node, int32_t type) {
    size_t bytes = type == JSON_OBJECT ? sizeof(JsonMemberTable) : sizeof(JsonList);
    void* outside = nullptr;
    if (node->bodyRoom < bytes && !(outside = Json_Alloc(bytes)))
        return false;
    node->FreePayload();
    node->type = type;
    void* at = outside ? outside : node->Body();
    if (type == JSON_OBJECT) {
        InitTable(static_cast<JsonMemberTable*>(at), node->arena);
        node->v.table = static_cast<JsonMemberTable*>(at);
    } else {
        InitList(static_cast<JsonList*>(at), node->arena);
        node->v.list = static_cast<JsonList*>(at);
    }
    return true;
}

}  // namespace

bool Json_MakeObject(JsonNode* node) {
    if (!node)
        return false;
    return node->type == JSON_OBJECT || MakeContainer(node, JSON_OBJECT);
}

bool Json_MakeArray(JsonNode* node) {
    if (!node)
        return false;
    return node->type == JSON_ARRAY || MakeContainer(node, JSON_ARRAY);
}

void Json_ClearValue(JsonNode* node) {
    if (!node)
        return;
    Json_Taint(node);
    JsonNode* dead = nullptr;
    if (node->type == JSON_ARRAY && node->v.list) {
        JsonList* l = node->v.list;
        for (int32_t i = 0; i < l->count; ++i)
            DropChild(l->entries[i], &dead);
        l->count = 0;
    } else if (node->type == JSON_OBJECT && node->v.table) {
        JsonMemberTable* t = node->v.table;
        for (int32_t i = 0; i < t->order.count; ++i) {
            JsonNode* c = t->order.entries[i];
            Json_FreeKey(c);
            c->chain = nullptr;
            DropChild(c, &dead);
        }
        t->order.count = 0;
        t->memberCount = 0;
        if (t->buckets)
            std::memset(t->buckets, 0, t->bucketCount * sizeof(JsonNode*));
    } else if (node->type == JSON_STRING) {
        Json_FreeText(node, node->v.s);
        node->v.s = nullptr;
    } else {
        node->v.i = 0;
    }
    Json_FreeText(node, node->literal);
    node->literal = nullptr;
    FreeDead(dead);
}
