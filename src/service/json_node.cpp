// JSON engine: node creation, release without recursion, and in-place changes
// of a node's value.
#include "service/json_node.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace {

std::atomic<intptr_t> g_liveNodes{0};

}  // namespace

intptr_t Json_LiveNodes() { return g_liveNodes.load(); }

// ---- text storage ----

namespace {

// null, true and false share one copy of their literal each.
wchar_t g_nullText[] = L"null";
wchar_t g_trueText[] = L"true";
wchar_t g_falseText[] = L"false";

bool IsSharedText(const wchar_t* p) { return p == g_nullText || p == g_trueText || p == g_falseText; }

// A text made ready before a node changes, so that a failed allocation leaves
// the node as it was; Place puts it into the node.
class PendingText {
public:
    bool Copy(const wchar_t* text, int length) {
        if (!text)
            text = L"";
        size_t n = length < 0 ? std::wcslen(text) : wcsnlen(text, static_cast<size_t>(length));
        if (n < JsonNode::kTextRoom) {
            std::wmemcpy(m_small, text, n);
            m_small[n] = 0;
            m_len = n;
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
        std::wmemcpy(n->textBuf, m_small, m_len + 1);
        return n->textBuf;
    }

private:
    wchar_t m_small[JsonNode::kTextRoom];
    size_t m_len = 0;
    wchar_t* m_heap = nullptr;
    wchar_t* m_shared = nullptr;
};

bool DoubleLiteral(PendingText& out, double value, const wchar_t* literal, int length) {
    if (literal && length != 0 && literal[0])
        return out.Copy(literal, length);
    wchar_t buf[40];
    return out.Copy(buf, Json_FormatDouble(value, buf));
}

bool Int64Literal(PendingText& out, int64_t value, const wchar_t* literal, int length) {
    if (literal && length != 0 && literal[0])
        return out.Copy(literal, length);
    wchar_t buf[32];
    return out.Copy(buf, Json_FormatInt64(value, buf));
}

}  // namespace

void Json_FreeText(JsonNode* node, wchar_t* text) {
    if (!text || text == node->textBuf || text == node->keyBuf || IsSharedText(text))
        return;
    Json_Free(text);
}

// ---- release without recursion ----
//
// A node whose count reached zero is exclusively ours, so its parent field is
// reused as the link of a list of nodes still to be freed.

namespace {

void DropChild(JsonNode* child, JsonNode** dead) {
    child->parent = nullptr;
    if (child->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        child->parent = *dead;
        *dead = child;
    }
}

void FreeListShallow(JsonList* list) {
    if (list->entries != list->slots)
        Json_Free(list->entries);
    list->entries = nullptr;
    list->count = list->capacity = 0;
}

// Frees the payload of n; children whose count falls to zero join *dead.
void DropPayload(JsonNode* n, JsonNode** dead) {
    switch (n->type) {
    case JSON_STRING:
        Json_FreeText(n, n->v.s);
        break;
    case JSON_ARRAY:
        if (JsonList* l = n->v.list) {
            for (int32_t i = 0; i < l->count; ++i)
                DropChild(l->entries[i], dead);
            FreeListShallow(l);
            Json_Free(l);
        }
        break;
    case JSON_OBJECT:
        if (JsonMemberTable* t = n->v.table) {
            for (int32_t i = 0; i < t->order.count; ++i) {
                JsonNode* c = t->order.entries[i];
                Json_FreeKey(c);
                c->chain = nullptr;
                DropChild(c, dead);
            }
            FreeListShallow(&t->order);
            if (t->buckets != t->slots)
                Json_Free(t->buckets);
            Json_Free(t);
        }
        break;
    default:
        break;
    }
    n->v.i = 0;
    Json_FreeText(n, n->literal);
    n->literal = nullptr;
}

void FreeDead(JsonNode* dead) {
    while (dead) {
        JsonNode* n = dead;
        dead = n->parent;
        n->parent = nullptr;
        DropPayload(n, &dead);
        Json_FreeKey(n);  // only set when the node was not found in its table
        n->~JsonNode();
        Json_Free(n);
        g_liveNodes.fetch_sub(1, std::memory_order_relaxed);
    }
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

JsonNode* NewNode(int32_t type) {
    void* mem = Json_Alloc(sizeof(JsonNode));
    if (!mem)
        return nullptr;
    JsonNode* n = new (mem) JsonNode;
    n->refs.store(1, std::memory_order_relaxed);
    n->keyHash = 0;
    n->key = nullptr;
    n->v.i = 0;
    n->chain = nullptr;
    n->type = type;
    n->parent = nullptr;
    n->literal = nullptr;
    g_liveNodes.fetch_add(1, std::memory_order_relaxed);
    return n;
}

void FreeUnused(JsonNode* n) {
    n->refs.store(1);
    n->Release();
}

void InitList(JsonList* l) {
    l->count = 0;
    l->capacity = 8;
    l->entries = l->slots;
}

JsonList* NewList() {
    JsonList* l = static_cast<JsonList*>(Json_Alloc(sizeof(JsonList)));
    if (l)
        InitList(l);
    return l;
}

JsonMemberTable* NewTable() {
    JsonMemberTable* t = static_cast<JsonMemberTable*>(Json_Alloc(sizeof(JsonMemberTable)));
    if (!t)
        return nullptr;
    t->bucketCount = 11;
    t->memberCount = 0;
    t->loadFactor = 0.75f;
    t->threshold = static_cast<uint32_t>(11 * 0.75f);
    t->buckets = t->slots;
    std::memset(t->slots, 0, sizeof t->slots);
    InitList(&t->order);
    return t;
}

// A new scalar node whose literal (or string) is ready.
JsonNode* NewScalar(int32_t type, int64_t raw, PendingText& text, bool isString) {
    JsonNode* n = NewNode(type);
    if (!n)
        return nullptr;
    n->v.i = raw;
    if (isString)
        n->v.s = text.Place(n);
    else
        n->literal = text.Place(n);
    return n;
}

// Stores a new scalar value once its text is ready.
void Replace(JsonNode* node, int32_t type, int64_t raw, PendingText& text, bool isString) {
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

int32_t JsonNode::AddRef() { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t JsonNode::Release() {
    int32_t left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        UnlinkFromParent(this);
        FreeDead(this);
    }
    return left;
}

void JsonNode::FreePayload() {
    JsonNode* dead = nullptr;
    DropPayload(this, &dead);
    FreeDead(dead);
}

int32_t Json_AddRef(JsonNode* node) { return node ? node->AddRef() : 0; }
int32_t Json_Release(JsonNode* node) { return node ? node->Release() : 0; }

JsonNode* Json_NewObjectNode() {
    JsonNode* n = NewNode(JSON_OBJECT);
    if (n && !(n->v.table = NewTable())) {
        FreeUnused(n);
        return nullptr;
    }
    return n;
}

JsonNode* Json_NewArrayNode() {
    JsonNode* n = NewNode(JSON_ARRAY);
    if (n && !(n->v.list = NewList())) {
        FreeUnused(n);
        return nullptr;
    }
    return n;
}

JsonNode* Json_NewNullNode() {
    PendingText t;
    t.Share(g_nullText);
    return NewScalar(JSON_NULL, 0, t, false);
}

JsonNode* Json_NewBoolNode(int b) {
    PendingText t;
    t.Share(b ? g_trueText : g_falseText);
    return NewScalar(JSON_BOOL, b ? 1 : 0, t, false);
}

JsonNode* Json_NewDoubleNode(double value, const wchar_t* literal, int literalLength) {
    PendingText t;
    if (!DoubleLiteral(t, value, literal, literalLength))
        return nullptr;
    JsonNode* n = NewScalar(JSON_DOUBLE, Raw(value), t, false);
    if (!n)
        t.Discard();
    return n;
}

JsonNode* Json_NewInt64Node(int64_t value, const wchar_t* literal, int literalLength) {
    PendingText t;
    if (!Int64Literal(t, value, literal, literalLength))
        return nullptr;
    JsonNode* n = NewScalar(JSON_INT64, value, t, false);
    if (!n)
        t.Discard();
    return n;
}

JsonNode* Json_NewStringNode(const wchar_t* text, int length) {
    PendingText t;
    if (!t.Copy(text, length))
        return nullptr;
    JsonNode* n = NewScalar(JSON_STRING, 0, t, true);
    if (!n)
        t.Discard();
    return n;
}

JsonNode* Json_NewStringNodeA(const char* gbk) {
    std::wstring w = Json_AnsiToWide(gbk);
    return Json_NewStringNode(w.c_str(), static_cast<int>(w.size()));
}

// Raw node of any type code; used by the deep copy for nodes of type -1.
JsonNode* Json_NewRawNode(int32_t type, const wchar_t* literal) {
    PendingText t;
    if (literal && !t.Copy(literal, -1))
        return nullptr;
    JsonNode* n = NewNode(type);
    if (n && literal)
        n->literal = t.Place(n);
    else if (!n && literal)
        t.Discard();
    return n;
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
    if (!node || !DoubleLiteral(t, value, literal, literalLength))
        return false;
    Replace(node, JSON_DOUBLE, Raw(value), t, false);
    return true;
}

bool Json_SetInt64(JsonNode* node, int64_t value, const wchar_t* literal, int literalLength) {
    PendingText t;
    if (!node || !Int64Literal(t, value, literal, literalLength))
        return false;
    Replace(node, JSON_INT64, value, t, false);
    return true;
}

bool Json_SetInt(JsonNode* node, int32_t value) { return Json_SetInt64(node, value); }

bool Json_SetString(JsonNode* node, const wchar_t* text, int length) {
    PendingText t;
    if (!node || !t.Copy(text, length))
        return false;
    Replace(node, JSON_STRING, 0, t, true);
    return true;
}

bool Json_MakeObject(JsonNode* node) {
    if (!node)
        return false;
    if (node->type == JSON_OBJECT)
        return true;
    JsonMemberTable* t = NewTable();
    if (!t)
        return false;
    node->FreePayload();
    node->type = JSON_OBJECT;
    node->v.table = t;
    return true;
}

bool Json_MakeArray(JsonNode* node) {
    if (!node)
        return false;
    if (node->type == JSON_ARRAY)
        return true;
    JsonList* l = NewList();
    if (!l)
        return false;
    node->FreePayload();
    node->type = JSON_ARRAY;
    node->v.list = l;
    return true;
}

void Json_ClearValue(JsonNode* node) {
    if (!node)
        return;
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
