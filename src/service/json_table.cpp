// JSON engine: element lists, the member table of objects (hash chains plus the
// member order), and putting, inserting and detaching children of containers.
#include <cstring>
#include <cwchar>

#include "service/json_node.h"

namespace {

// Real room for at least n entries; the model's capacity is counted apart.
// A list of the arena being built grows inside it (the old entries stay there
// unused); any other grows on the heap.
bool ListGrow(JsonList* list, int32_t n, JsonArena* building) {
    // Room doubles from a start of 4 and never falls below n: a room of 4 asked for 9 entries
    // becomes 9, asked for 5 it becomes 8.
    int32_t room = list->room ? list->room * 2 : 4;
    if (room < n)
        room = n;
    size_t bytes = static_cast<size_t>(room) * sizeof(JsonNode*);
    bool inArena = building && list->arena == building;
    auto* grown = static_cast<JsonNode**>(inArena ? building->Alloc(bytes) : Json_Alloc(bytes));
    if (!grown)
        return false;
    if (list->count)
        std::memcpy(grown, list->entries, static_cast<size_t>(list->count) * sizeof(JsonNode*));
    // Entries living in an arena stay there; only heap entries are freed, after they have been
    // copied over.
    if (!list->entriesInArena)
        Json_Free(list->entries);
    list->entries = grown;
    list->entriesInArena = inArena;
    list->room = room;
    return true;
}

// An append or insert finds the list full: the model's capacity grows.
void CountGrowth(JsonList* list) {
    // Capacity runs 0, 1, 3, 7, 15 and so on, growing only when count reaches it, independent of
    // the real room.
    if (list->count == list->capacity)
        list->capacity = list->capacity * 2 + 1;
}

// The top bit is masked off before the modulo; count must be nonzero.
uint32_t BucketOf(uint32_t hash, uint32_t count) { return (hash & 0x7FFFFFFFu) % count; }

bool KeyEquals(const JsonNode* n, uint32_t hash, const wchar_t* key, size_t length) {
    // Hashes are compared first; the final terminator check keeps a stored key that merely starts
    // with the searched one, such as "ab" for "a", from matching. A null stored key counts as
    // empty.
    if (n->keyHash != hash)
        return false;
    const wchar_t* k = n->key ? n->key : L"";
    for (size_t i = 0; i < length; ++i)
        if (k[i] != key[i])
            return false;
    return k[length] == 0;
}

// The member of that key and its chain predecessor (chains only).
JsonNode* Find(const JsonMemberTable* t, const wchar_t* key, size_t length, uint32_t hash, JsonNode** prev) {
    *prev = nullptr;
    // With buckets, prev ends as the chain predecessor of the match; along the member order it
    // stays null.
    if (t->buckets) {
        for (JsonNode* n = t->buckets[BucketOf(hash, t->bucketCount)]; n; *prev = n, n = n->chain)
            if (KeyEquals(n, hash, key, length))
                return n;
        return nullptr;
    }
    for (int32_t i = 0; i < t->order.count; ++i)
        if (KeyEquals(t->order.entries[i], hash, key, length))
            return t->order.entries[i];
    return nullptr;
}

// Bucket arrays of the arena being built come from it.
JsonNode** NewBuckets(JsonMemberTable* t, uint32_t count, JsonArena* building, bool* inArena) {
    // The array is zeroed so every bucket starts as an empty chain.
    size_t bytes = count * sizeof(JsonNode*);
    *inArena = building && t->order.arena == building;
    auto* b = static_cast<JsonNode**>(*inArena ? building->Alloc(bytes) : Json_Alloc(bytes));
    if (b)
        std::memset(b, 0, bytes);
    return b;
}

void SetBuckets(JsonMemberTable* t, JsonNode** b, bool inArena) {
    // Only a heap bucket array is freed; an arena one is left in its arena.
    if (!t->bucketsInArena)
        Json_Free(t->buckets);
    t->buckets = b;
    t->bucketsInArena = inArena;
}

// Links every member into fresh buckets of the table's bucket count. Without
// memory the table simply stays searched along its order.
void BuildBuckets(JsonMemberTable* t, JsonArena* building) {
    bool inArena;
    JsonNode** b = NewBuckets(t, t->bucketCount, building, &inArena);
    if (!b)
        return;
    // In member order, so that each chain lists its members newest first, as
    // one-by-one puts would have.
    for (int32_t i = 0; i < t->order.count; ++i) {
        JsonNode* n = t->order.entries[i];
        uint32_t at = BucketOf(n->keyHash, t->bucketCount);
        n->chain = b[at];
        b[at] = n;
    }
    SetBuckets(t, b, inArena);
}

bool Rehash(JsonMemberTable* table, JsonArena* building) {
    // The bucket count grows even while the table has no buckets yet, so a later BuildBuckets uses
    // the grown count.
    uint32_t count = JsonMemberTable::GrownBucketCount(table->bucketCount);
    if (table->buckets) {
        bool inArena;
        JsonNode** fresh = NewBuckets(table, count, building, &inArena);
        // On failure the old buckets and counts stay unchanged.
        if (!fresh)
            return false;
        // Each old chain is walked once and its nodes pushed onto the front of their new chain, so
        // no extra array of links is needed.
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
        SetBuckets(table, fresh, inArena);
    }
    table->GrowCounts();
    return true;
}

void LinkNew(JsonMemberTable* t, JsonNode* node, JsonArena* building = nullptr) {
    // The count rises first, so the member that crosses kLinearMembers triggers BuildBuckets,
    // which links every member of the order, this one included; the node must already be in the
    // order and carry its hash.
    t->memberCount++;
    if (t->buckets) {
        uint32_t b = BucketOf(node->keyHash, t->bucketCount);
        node->chain = t->buckets[b];
        t->buckets[b] = node;
    } else {
        node->chain = nullptr;
        // If building the buckets fails, the table stays linear and the attempt repeats on the
        // next new member.
        if (t->memberCount > JsonMemberTable::kLinearMembers)
            BuildBuckets(t, building);
    }
}

// Replaces member old by node in its chain and in the member order.
bool TakePlace(JsonMemberTable* t, JsonNode* prev, JsonNode* old, JsonNode* node) {
    // The key moves first; if that fails, nothing else has changed.
    if (!Json_MoveKey(node, old))
        return false;
    if (t->buckets) {
        node->chain = old->chain;
        if (prev)
            prev->chain = node;
        else
            t->buckets[BucketOf(old->keyHash, t->bucketCount)] = node;
    }
    // The new node takes the old one's slot, so a replaced member keeps its place in member order.
    int32_t at = Json_ListIndexOf(&t->order, old);
    if (at >= 0)
        t->order.entries[at] = node;
    node->keyHash = old->keyHash;
    old->chain = nullptr;
    return true;
}

// Shared body of put and insert; position -1 appends.
bool MemberStore(JsonMemberTable* t, int32_t position, const wchar_t* key, JsonNode* node,
                 JsonNode** replaced) {
    if (replaced)
        *replaced = nullptr;
    if (!t || !node)
        return false;
    Json_Taint(&t->order);
    if (!key)
        key = L"";
    size_t length = std::wcslen(key);
    uint32_t h = Json_HashKey(key, length);
    JsonNode* prev;
    // An existing key is replaced in place and the position is ignored; storing the same node
    // again changes nothing and still reports it as replaced.
    if (JsonNode* n = Find(t, key, length, h, &prev)) {
        if (n != node && !TakePlace(t, prev, n, node))
            return false;
        if (replaced)
            *replaced = n;
        return true;
    }
    // A position equal to the member count appends; any larger one is refused.
    if (position > static_cast<int32_t>(t->memberCount))
        return false;
    // A failed rehash is no error: the member still goes into the current buckets, only with
    // longer chains.
    if (t->memberCount >= t->threshold)
        Rehash(t, nullptr);
    // The key is stored before the node joins the order so a failed insert can drop the key again;
    // LinkNew comes last because it raises the member count.
    if (!Json_StoreKey(node, key, length))
        return false;
    bool stored = position < 0 ? Json_ListAppend(&t->order, node) : Json_ListInsert(&t->order, position, node);
    if (!stored) {
        Json_FreeKey(node);
        return false;
    }
    node->keyHash = h;
    LinkNew(t, node);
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

// Removes a known member node from count and order, dropping its key copy.
void ForgetMember(JsonMemberTable* t, JsonNode* n, int32_t at) {
    // Callers pass the order index they have already found; -1 leaves the order untouched.
    t->memberCount--;
    if (at >= 0)
        Json_ListRemoveAt(&t->order, at);
    Json_FreeKey(n);
}

void ReleaseReplaced(JsonNode* old, JsonNode* child) {
    if (!old)
        return;
    // The old node's parent link is cleared before its release, unless it is the very child just
    // stored.
    if (old != child)
        old->parent = nullptr;
    old->Release();
}

}  // namespace

bool Json_ListReserve(JsonList* list, int32_t n, JsonArena* building) {
    Json_Taint(list, building);
    // Room only grows; n at or below the current room succeeds without work.
    return n <= list->room || ListGrow(list, n, building);
}

bool Json_ListAppend(JsonList* list, JsonNode* child, JsonArena* building) {
    if (!list || !child)
        return false;
    Json_Taint(list, building);
    // Growth asks for count + 1, so ListGrow's doubling decides the new room.
    if (list->count == list->room && !ListGrow(list, list->count + 1, building))
        return false;
    CountGrowth(list);
    list->entries[list->count++] = child;
    return true;
}

bool Json_ListInsert(JsonList* list, int32_t index, JsonNode* child) {
    if (!list || !child || index < 0 || index > list->count)
        return false;
    Json_Taint(list);
    // Inserts always grow on the heap, never in an arena; an index equal to count appends.
    if (list->count == list->room && !ListGrow(list, list->count + 1, nullptr))
        return false;
    CountGrowth(list);
    std::memmove(list->entries + index + 1, list->entries + index,
                 static_cast<size_t>(list->count - index) * sizeof(JsonNode*));
    list->entries[index] = child;
    list->count++;
    return true;
}

void Json_ListRemoveAt(JsonList* list, int32_t index) {
    if (!list || index < 0 || index >= list->count)
        return;
    Json_Taint(list);
    std::memmove(list->entries + index, list->entries + index + 1,
                 static_cast<size_t>(list->count - index - 1) * sizeof(JsonNode*));
    // The vacated last slot is nulled so no stale pointer remains past count.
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

// This is a multiplier-31 polynomial over the key's bytes read backwards, two bytes per step since
// 961 is 31 squared. Example: "A" (0x41) gives 65; for "AB", 'B' gives 66, then 66 × 961 + 65 =
// 63491.
uint32_t Json_HashKey(const wchar_t* key, size_t n) {
    uint32_t h = 0;
    // The bytes of the little-endian code units, from the last byte to the first.
    while (n--) {
        uint32_t unit = static_cast<uint16_t>(key[n]);
        h = h * 961u + (unit >> 8) * 31u + (unit & 0xFFu);
    }
    return h;
}

// A null key hashes like the empty key, to 0.
uint32_t Json_HashKey(const wchar_t* key) { return key ? Json_HashKey(key, std::wcslen(key)) : 0; }

JsonNode* Json_MemberFind(const JsonMemberTable* table, const wchar_t* key, size_t length, uint32_t hash) {
    if (!table)
        return nullptr;
    JsonNode* prev;
    return Find(table, key, length, hash, &prev);
}

JsonNode* Json_MemberFind(const JsonMemberTable* table, const wchar_t* key) {
    if (!key)
        key = L"";
    size_t n = std::wcslen(key);
    return Json_MemberFind(table, key, n, Json_HashKey(key, n));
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
        // Without an existing key, a negative position is refused.
        if (replaced)
            *replaced = nullptr;
        return false;
    }
    return MemberStore(table, position, key, node, replaced);
}

// No key is searched for or stored: node must already hold its key and keyHash, and the caller
// must know that key is new. List and bucket growth may come from the arena being built.
bool Json_MemberAddKeyed(JsonMemberTable* t, JsonNode* node, JsonArena* building) {
    if (t->memberCount >= t->threshold)
        Rehash(t, building);
    if (!Json_ListAppend(&t->order, node, building))
        return false;
    LinkNew(t, node, building);
    return true;
}

// Only links move: node must already carry old's key and hash, and it takes old's place in its
// chain and in the member order.
void Json_MemberReplaceKeyed(JsonMemberTable* t, JsonNode* old, JsonNode* node) {
    node->chain = nullptr;
    if (t->buckets) {
        JsonNode** link = &t->buckets[BucketOf(old->keyHash, t->bucketCount)];
        while (*link && *link != old)
            link = &(*link)->chain;
        // When old is not found in its bucket, node stays outside every chain.
        if (*link) {
            *link = node;
            node->chain = old->chain;
        }
    }
    int32_t at = Json_ListIndexOf(&t->order, old);
    if (at >= 0)
        t->order.entries[at] = node;
    old->chain = nullptr;
}

// The member leaves its chain and the order and loses its key copy; the node itself is returned
// unreleased, its parent link untouched, for the caller to own.
JsonNode* Json_MemberRemove(JsonMemberTable* table, const wchar_t* key) {
    if (!table)
        return nullptr;
    Json_Taint(&table->order);
    if (!key)
        key = L"";
    size_t length = std::wcslen(key);
    JsonNode* prev;
    JsonNode* n = Find(table, key, length, Json_HashKey(key, length), &prev);
    if (!n)
        return nullptr;
    if (table->buckets) {
        if (prev)
            prev->chain = n->chain;
        else
            table->buckets[BucketOf(n->keyHash, table->bucketCount)] = n->chain;
    }
    n->chain = nullptr;
    ForgetMember(table, n, Json_ListIndexOf(&table->order, n));
    return n;
}

bool Json_Rehash(JsonMemberTable* table) {
    if (!table)
        return false;
    Json_Taint(&table->order);
    return Rehash(table, nullptr);
}

bool Json_AppendNode(JsonNode* array, JsonNode* child) {
    if (!array || !child || !Json_MakeArray(array))
        return false;
    // The parent is set before the append and undone on failure, so a failed call leaves child as
    // it was.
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
    // A member replaced under the same key is released here; the caller keeps responsibility only
    // for child.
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
    Json_Taint(p);
    // A node that is not found among its parent's children is left in place, but its parent link
    // is still cleared.
    if (p->type == JSON_ARRAY && p->v.list) {
        int32_t at = Json_ListIndexOf(p->v.list, node);
        if (at >= 0)
            Json_ListRemoveAt(p->v.list, at);
    } else if (p->type == JSON_OBJECT && p->v.table) {
        JsonMemberTable* t = p->v.table;
        // By identity: found in the member order, then out of its chain.
        int32_t at = Json_ListIndexOf(&t->order, node);
        if (at >= 0) {
            if (t->buckets) {
                // The bucket named by the node's hash is tried first; the other buckets are
                // scanned only when the node was not there.
                bool unlinked = UnlinkFromChain(t, BucketOf(node->keyHash, t->bucketCount), node);
                for (uint32_t b = 0; !unlinked && b < t->bucketCount; ++b)
                    unlinked = UnlinkFromChain(t, b, node);
            }
            node->chain = nullptr;
            ForgetMember(t, node, at);
        }
    }
    // The node is not released; the caller owns it afterwards.
    node->parent = nullptr;
}

JsonNode* Json_ChildAt(const JsonNode* node, int32_t i) {
    if (!node || i < 0)
        return nullptr;
    const JsonList* l = nullptr;
    // Objects are indexed by member order, so index 0 is the first member stored.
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

// This is the capacity kept by CountGrowth, not the real room of the entries.
int32_t Json_ListCapacity(const JsonNode* container) {
    if (!container)
        return 0;
    if (container->type == JSON_ARRAY && container->v.list)
        return container->v.list->capacity;
    if (container->type == JSON_OBJECT && container->v.table)
        return container->v.table->order.capacity;
    return 0;
}
