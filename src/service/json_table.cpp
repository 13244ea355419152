// JSON engine: element lists, the member table of objects (hash chains plus the
// member order), and putting, inserting and detaching children of containers.
#include <cstring>
#include <cwchar>

#include "service/json_node.h"

namespace {

bool ListGrow(JsonList* list) {
    int32_t room = list->capacity * 2 + 1;
    JsonNode** grown = static_cast<JsonNode**>(Json_Alloc(static_cast<size_t>(room) * sizeof(JsonNode*)));
    if (!grown)
        return false;
    if (list->count)
        std::memcpy(grown, list->entries, static_cast<size_t>(list->count) * sizeof(JsonNode*));
    if (list->entries != list->slots)
        Json_Free(list->entries);
    list->entries = grown;
    list->capacity = room;
    return true;
}

uint32_t BucketOf(uint32_t hash, uint32_t count) { return (hash & 0x7FFFFFFFu) % count; }

bool KeyEquals(const JsonNode* n, uint32_t hash, const wchar_t* key) {
    return n->keyHash == hash && std::wcscmp(n->key ? n->key : L"", key) == 0;
}

// Replaces member old by node in its chain and in the member order.
void TakePlace(JsonMemberTable* t, JsonNode* prev, JsonNode* old, uint32_t bucket, JsonNode* node) {
    node->chain = old->chain;
    if (prev)
        prev->chain = node;
    else
        t->buckets[bucket] = node;
    int32_t at = Json_ListIndexOf(&t->order, old);
    if (at >= 0)
        t->order.entries[at] = node;
    Json_MoveKey(node, old);
    node->keyHash = old->keyHash;
    old->chain = nullptr;
}

// Shared body of put and insert; position -1 appends.
bool MemberStore(JsonMemberTable* t, int32_t position, const wchar_t* key, JsonNode* node,
                 JsonNode** replaced) {
    if (replaced)
        *replaced = nullptr;
    if (!t || !node)
        return false;
    if (!key)
        key = L"";
    uint32_t h = Json_HashKey(key);
    uint32_t b = BucketOf(h, t->bucketCount);
    JsonNode* prev = nullptr;
    for (JsonNode* n = t->buckets[b]; n; prev = n, n = n->chain) {
        if (!KeyEquals(n, h, key))
            continue;
        if (n != node)
            TakePlace(t, prev, n, b, node);
        if (replaced)
            *replaced = n;
        return true;
    }
    if (position > static_cast<int32_t>(t->memberCount))
        return false;
    if (t->memberCount >= t->threshold && Json_Rehash(t))
        b = BucketOf(h, t->bucketCount);
    if (!Json_StoreKey(node, key))
        return false;
    bool stored = position < 0 ? Json_ListAppend(&t->order, node) : Json_ListInsert(&t->order, position, node);
    if (!stored) {
        Json_FreeKey(node);
        return false;
    }
    node->keyHash = h;
    node->chain = t->buckets[b];
    t->buckets[b] = node;
    t->memberCount++;
    return true;
}

bool UnlinkFromChain(JsonMemberTable* t, uint32_t bucket, JsonNode* node) {
    JsonNode* prev = nullptr;
    for (JsonNode* n = t->buckets[bucket]; n; prev = n, n = n->chain) {
        if (n != node)
            continue;
        if (prev)
            prev->chain = n->chain;
        else
            t->buckets[bucket] = n->chain;
        n->chain = nullptr;
        return true;
    }
    return false;
}

// Removes a known member node from chain, count and order, dropping its key copy.
void ForgetMember(JsonMemberTable* t, JsonNode* n) {
    t->memberCount--;
    int32_t at = Json_ListIndexOf(&t->order, n);
    if (at >= 0)
        Json_ListRemoveAt(&t->order, at);
    Json_FreeKey(n);
}

void ReleaseReplaced(JsonNode* old, JsonNode* child) {
    if (!old)
        return;
    if (old != child)
        old->parent = nullptr;
    old->Release();
}

}  // namespace

bool Json_ListAppend(JsonList* list, JsonNode* child) {
    if (!list || !child)
        return false;
    if (list->count == list->capacity && !ListGrow(list))
        return false;
    list->entries[list->count++] = child;
    return true;
}

bool Json_ListInsert(JsonList* list, int32_t index, JsonNode* child) {
    if (!list || !child || index < 0 || index > list->count)
        return false;
    if (list->count == list->capacity && !ListGrow(list))
        return false;
    std::memmove(list->entries + index + 1, list->entries + index,
                 static_cast<size_t>(list->count - index) * sizeof(JsonNode*));
    list->entries[index] = child;
    list->count++;
    return true;
}

void Json_ListRemoveAt(JsonList* list, int32_t index) {
    if (!list || index < 0 || index >= list->count)
        return;
    std::memmove(list->entries + index, list->entries + index + 1,
                 static_cast<size_t>(list->count - index - 1) * sizeof(JsonNode*));
    list->entries[--list->count] = nullptr;
}

int32_t Json_ListIndexOf(const JsonList* list, const JsonNode* node) {
    if (!list)
        return -1;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->entries[i] == node)
            return i;
    return -1;
}

uint32_t Json_HashKey(const wchar_t* key) {
    uint32_t h = 0;
    if (!key)
        return h;
    size_t n = std::wcslen(key);
    // The bytes of the little-endian code units, from the last byte to the first.
    while (n--) {
        uint32_t unit = static_cast<uint16_t>(key[n]);
        h = h * 31u + (unit >> 8);
        h = h * 31u + (unit & 0xFFu);
    }
    return h;
}

JsonNode* Json_MemberFind(const JsonMemberTable* table, const wchar_t* key) {
    if (!table)
        return nullptr;
    if (!key)
        key = L"";
    uint32_t h = Json_HashKey(key);
    for (JsonNode* n = table->buckets[BucketOf(h, table->bucketCount)]; n; n = n->chain)
        if (KeyEquals(n, h, key))
            return n;
    return nullptr;
}

bool Json_MemberPut(JsonMemberTable* table, const wchar_t* key, JsonNode* node, JsonNode** replaced) {
    return MemberStore(table, -1, key, node, replaced);
}

bool Json_MemberInsertAt(JsonMemberTable* table, int32_t position, const wchar_t* key, JsonNode* node,
                         JsonNode** replaced) {
    if (position < 0) {
        // An existing key is still replaced in place; nothing new is added.
        if (Json_MemberFind(table, key))
            return MemberStore(table, -1, key, node, replaced);
        if (replaced)
            *replaced = nullptr;
        return false;
    }
    return MemberStore(table, position, key, node, replaced);
}

JsonNode* Json_MemberRemove(JsonMemberTable* table, const wchar_t* key) {
    if (!table)
        return nullptr;
    if (!key)
        key = L"";
    uint32_t h = Json_HashKey(key);
    uint32_t b = BucketOf(h, table->bucketCount);
    for (JsonNode* n = table->buckets[b]; n; n = n->chain) {
        if (!KeyEquals(n, h, key))
            continue;
        UnlinkFromChain(table, b, n);
        ForgetMember(table, n);
        return n;
    }
    return nullptr;
}

bool Json_Rehash(JsonMemberTable* table) {
    if (!table)
        return false;
    uint32_t count = table->bucketCount * 2 + 1;
    JsonNode** fresh = static_cast<JsonNode**>(Json_Alloc(count * sizeof(JsonNode*)));
    if (!fresh)
        return false;
    std::memset(fresh, 0, count * sizeof(JsonNode*));
    for (uint32_t b = 0; b < table->bucketCount; ++b) {
        JsonNode* n = table->buckets[b];
        while (n) {
            JsonNode* next = n->chain;
            uint32_t to = BucketOf(n->keyHash, count);
            n->chain = fresh[to];
            fresh[to] = n;
            n = next;
        }
    }
    if (table->buckets != table->slots)
        Json_Free(table->buckets);
    table->buckets = fresh;
    table->bucketCount = count;
    table->threshold = static_cast<uint32_t>(static_cast<float>(count) * table->loadFactor);
    return true;
}

bool Json_AppendNode(JsonNode* array, JsonNode* child) {
    if (!array || !child || !Json_MakeArray(array))
        return false;
    child->parent = array;
    if (!Json_ListAppend(array->v.list, child)) {
        child->parent = nullptr;
        return false;
    }
    return true;
}

bool Json_InsertNode(JsonNode* array, int32_t index, JsonNode* child) {
    if (!array || !child || !Json_MakeArray(array))
        return false;
    child->parent = array;
    if (!Json_ListInsert(array->v.list, index, child)) {
        child->parent = nullptr;
        return false;
    }
    return true;
}

bool Json_SetMemberNode(JsonNode* object, const wchar_t* key, JsonNode* child) {
    if (!object || !child || !Json_MakeObject(object))
        return false;
    child->parent = object;
    JsonNode* old = nullptr;
    if (!Json_MemberPut(object->v.table, key, child, &old)) {
        child->parent = nullptr;
        return false;
    }
    ReleaseReplaced(old, child);
    return true;
}

bool Json_InsertMemberNode(JsonNode* object, int32_t position, const wchar_t* key, JsonNode* child) {
    if (!object || !child || !Json_MakeObject(object))
        return false;
    child->parent = object;
    JsonNode* old = nullptr;
    if (!Json_MemberInsertAt(object->v.table, position, key, child, &old)) {
        child->parent = nullptr;
        return false;
    }
    ReleaseReplaced(old, child);
    return true;
}

void Json_DetachNode(JsonNode* node) {
    if (!node || !node->parent)
        return;
    JsonNode* p = node->parent;
    if (p->type == JSON_ARRAY && p->v.list) {
        int32_t at = Json_ListIndexOf(p->v.list, node);
        if (at >= 0)
            Json_ListRemoveAt(p->v.list, at);
    } else if (p->type == JSON_OBJECT && p->v.table) {
        JsonMemberTable* t = p->v.table;
        // By identity: the stored hash names the bucket, but walk them all if needed.
        bool found = UnlinkFromChain(t, BucketOf(node->keyHash, t->bucketCount), node);
        for (uint32_t b = 0; !found && b < t->bucketCount; ++b)
            found = UnlinkFromChain(t, b, node);
        if (found)
            ForgetMember(t, node);
    }
    node->parent = nullptr;
}

int32_t Json_Count(const JsonNode* node) {
    if (!node)
        return 0;
    if (node->type == JSON_ARRAY && node->v.list)
        return node->v.list->count;
    if (node->type == JSON_OBJECT && node->v.table)
        return static_cast<int32_t>(node->v.table->memberCount);
    return 0;
}

JsonNode* Json_ChildAt(const JsonNode* node, int32_t i) {
    if (!node || i < 0)
        return nullptr;
    const JsonList* l = nullptr;
    if (node->type == JSON_ARRAY)
        l = node->v.list;
    else if (node->type == JSON_OBJECT && node->v.table)
        l = &node->v.table->order;
    if (!l || i >= l->count)
        return nullptr;
    return l->entries[i];
}

JsonNode* Json_Member(const JsonNode* node, const wchar_t* key) {
    if (!node || node->type != JSON_OBJECT)
        return nullptr;
    return Json_MemberFind(node->v.table, key);
}

uint32_t Json_BucketCount(const JsonNode* object) {
    return object && object->type == JSON_OBJECT && object->v.table ? object->v.table->bucketCount : 0;
}

int32_t Json_ListCapacity(const JsonNode* container) {
    if (!container)
        return 0;
    if (container->type == JSON_ARRAY && container->v.list)
        return container->v.list->capacity;
    if (container->type == JSON_OBJECT && container->v.table)
        return container->v.table->order.capacity;
    return 0;
}
