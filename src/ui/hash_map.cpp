// HashMap: chained buckets, nodes pushed at the chain head, growth to 2n+1
// buckets once the count reaches capacity x load factor. Everything lives on
// the process heap.
#include "ui/hash_map.h"

#include <windows.h>

#include <cstring>

// One entry; the nodes of a bucket form a singly linked chain through next, newest first.
struct HashNode {
    int hash;  // the key's full hash before masking
    intptr_t key;
    intptr_t value;
    HashNode* next;
};

// Capacity 0 still owns one bucket; threshold is capacity × loadFactor; keyType and valueType
// decide whether keys and values are stored as plain integers (HASHMAP_INT) or as copies on the
// map's heap that the map frees.
struct HashMap {
    HANDLE heap;
    HashNode** buckets;
    int capacity;
    int count;
    int threshold;
    float loadFactor;
    int keyType;
    int valueType;
};

namespace {

void* Heap_Zero(HANDLE heap, size_t bytes) { return HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes); }

HashNode** Buckets_Alloc(HANDLE heap, int capacity)
{
    // One bucket at least, so an empty map of capacity 0 still has a chain to look in.
    size_t n = capacity > 0 ? static_cast<size_t>(capacity) : 1;
    // Guards the byte count against overflow; the caller sees it as a failed allocation.
    if (n > SIZE_MAX / sizeof(HashNode*)) return nullptr;
    return static_cast<HashNode**>(Heap_Zero(heap, n * sizeof(HashNode*)));
}

int Bucket_Index(const HashMap* map, int hash)
{
    // Capacity 0 (allowed at creation) has a single chain until the first growth.
    if (map->capacity <= 0) return 0;
    // Masking the sign bit keeps the index non-negative: hash -1 becomes 0x7FFFFFFF, and
    // 2147483647 % 11 gives bucket 1.
    return static_cast<int>((static_cast<unsigned>(hash) & 0x7FFFFFFFu) % static_cast<unsigned>(map->capacity));
}

// Truncates: capacity 16 at 0.75 gives 12, capacity 1 at 0.75 gives 0, so that map grows on its
// first Put.
int Threshold_Of(int capacity, float loadFactor) { return static_cast<int>(static_cast<float>(capacity) * loadFactor); }

// The stored form of a key or value: the integer, or a new copy on the map's heap.
intptr_t Copy_Value(HANDLE heap, int type, intptr_t value)
{
    // The block is zeroed, so copying len bytes leaves the terminator in place; a null text or a
    // failed allocation is stored as 0.
    if (type == HASHMAP_TEXT) {
        const char* text = reinterpret_cast<const char*>(value);
        if (!text) return 0;
        size_t len = strlen(text);
        char* copy = static_cast<char*>(Heap_Zero(heap, len + 1));
        if (copy) memcpy(copy, text, len);
        return reinterpret_cast<intptr_t>(copy);
    }
    if (type == HASHMAP_BYTES) {
        const HashBytes* in = reinterpret_cast<const HashBytes*>(value);
        if (!in) return 0;
        // Negative counts or null data copy as empty. Header and bytes share one block, data
        // pointing just past the header, so a single HeapFree releases both.
        int count = in->count > 0 && in->data ? in->count : 0;
        HashBytes* copy = static_cast<HashBytes*>(Heap_Zero(heap, sizeof(HashBytes) + count));
        if (!copy) return 0;
        unsigned char* bytes = reinterpret_cast<unsigned char*>(copy + 1);
        if (count) memcpy(bytes, in->data, count);
        copy->count = count;
        copy->data = bytes;
        return reinterpret_cast<intptr_t>(copy);
    }
    return value;
}

void Free_Value(HANDLE heap, int type, intptr_t stored)
{
    if (type != HASHMAP_INT && stored) HeapFree(heap, 0, reinterpret_cast<void*>(stored));
}

// Compares the stored full hash before the keys; link receives the address of the pointer to the
// hit, so Remove can unlink it without a back pointer.
HashNode* Find(const HashMap* map, intptr_t key, int hash, HashNode*** link)
{
    HashNode** at = &map->buckets[Bucket_Index(map, hash)];
    for (HashNode* n = *at; n; at = &n->next, n = n->next) {
        if (n->hash == hash && HashMap_KeyEquals(map->keyType, n->key, key)) {
            if (link) *link = at;
            return n;
        }
    }
    return nullptr;
}

void Rehash(HashMap* map)
{
    // Stops growing once 2n+1 would pass INT32_MAX; the map keeps working on its current buckets.
    if (map->capacity > (INT32_MAX - 1) / 2) return;
    int newCapacity = map->capacity * 2 + 1;
    HashNode** fresh = Buckets_Alloc(map->heap, newCapacity);
    if (!fresh) return;  // keep the old table: entries stay reachable, chains just grow longer
    // A capacity of 0 still had one bucket to walk.
    int oldCapacity = map->capacity > 0 ? map->capacity : 1;
    HashNode** old = map->buckets;
    map->buckets = fresh;
    // Capacity is updated before the nodes move because Bucket_Index reads it; each node's stored
    // hash is reused, so no key is hashed again.
    map->capacity = newCapacity;
    map->threshold = Threshold_Of(newCapacity, map->loadFactor);
    for (int i = 0; i < oldCapacity; ++i) {
        HashNode* n = old[i];
        while (n) {
            HashNode* next = n->next;
            HashNode** head = &fresh[Bucket_Index(map, n->hash)];
            n->next = *head;
            *head = n;
            n = next;
        }
    }
    HeapFree(map->heap, 0, old);
}

}  // namespace

// Hashes from the last byte to the first, wrapping in unsigned arithmetic: bytes {1, 2} give 2,
// then 2 × 31 + 1 = 63.
int HashMap_HashBytes(const unsigned char* bytes, int count)
{
    uint32_t h = 0;
    for (int i = count - 1; i >= 0; --i) h = h * 31u + bytes[i];
    return static_cast<int>(h);
}

int HashMap_HashKey(int keyType, intptr_t key)
{
    if (keyType == HASHMAP_TEXT) {
        const char* text = reinterpret_cast<const char*>(key);
        // A null text hashes to 0 like the empty text; HashMap_KeyEquals still tells the two
        // apart.
        return text ? HashMap_HashBytes(reinterpret_cast<const unsigned char*>(text), static_cast<int>(strlen(text))) : 0;
    }
    if (keyType == HASHMAP_BYTES) {
        const HashBytes* b = reinterpret_cast<const HashBytes*>(key);
        return b && b->data && b->count > 0 ? HashMap_HashBytes(b->data, b->count) : 0;
    }
    // Pointer-sized integers fold both halves into the 32-bit hash, so handles
    // that differ only above 4 GiB still spread over the buckets.
    uint64_t v = static_cast<uint64_t>(key);
    // Example: key 0x100000005 gives 5 ^ 1 = 4.
    return static_cast<int>(static_cast<uint32_t>(v ^ (v >> 32)));
}

bool HashMap_KeyEquals(int keyType, intptr_t a, intptr_t b)
{
    if (keyType == HASHMAP_TEXT) {
        const char* x = reinterpret_cast<const char*>(a);
        const char* y = reinterpret_cast<const char*>(b);
        if (!x || !y) return !x && !y;
        return lstrcmpA(x, y) == 0;
    }
    if (keyType == HASHMAP_BYTES) {
        const HashBytes* x = reinterpret_cast<const HashBytes*>(a);
        const HashBytes* y = reinterpret_cast<const HashBytes*>(b);
        if (!x || !y) return !x && !y;
        int cx = x->data ? x->count : 0, cy = y->data ? y->count : 0;
        if (cx < 0) cx = 0;
        if (cy < 0) cy = 0;
        // Null data or a negative count counts as empty, so two empty byte keys are equal.
        return cx == cy && (cx == 0 || memcmp(x->data, y->data, cx) == 0);
    }
    return a == b;
}

HashMap* HashMap_Create(int keyType, int valueType, int capacity, float loadFactor)
{
    // The negated comparison also rejects a NaN load factor.
    if (capacity < 0 || !(loadFactor > 1e-7f)) return nullptr;
    HANDLE heap = GetProcessHeap();
    HashMap* map = static_cast<HashMap*>(Heap_Zero(heap, sizeof(HashMap)));
    if (!map) return nullptr;
    map->buckets = Buckets_Alloc(heap, capacity);
    if (!map->buckets) {
        HeapFree(heap, 0, map);
        return nullptr;
    }
    map->heap = heap;
    map->capacity = capacity;
    map->loadFactor = loadFactor;
    map->threshold = Threshold_Of(capacity, loadFactor);
    map->keyType = keyType;
    map->valueType = valueType;
    return map;
}

void HashMap_Destroy(HashMap* map)
{
    if (!map) return;
    int n = map->capacity > 0 ? map->capacity : 1;
    for (int i = 0; i < n; ++i) {
        HashNode* node = map->buckets[i];
        while (node) {
            HashNode* next = node->next;
            Free_Value(map->heap, map->keyType, node->key);
            Free_Value(map->heap, map->valueType, node->value);
            HeapFree(map->heap, 0, node);
            node = next;
        }
    }
    HeapFree(map->heap, 0, map->buckets);
    HeapFree(map->heap, 0, map);
}

int HashMap_Put(HashMap* map, intptr_t key, intptr_t value)
{
    if (!map) return -1;
    int hash = HashMap_HashKey(map->keyType, key);
    // An existing key keeps its node and stored key; the new value is copied before the old one is
    // freed, so passing the stored value itself stays valid.
    if (HashNode* hit = Find(map, key, hash, nullptr)) {
        intptr_t copy = Copy_Value(map->heap, map->valueType, value);
        Free_Value(map->heap, map->valueType, hit->value);
        hit->value = copy;
        return 1;
    }
    // Grows before linking the new node, so its bucket index uses the new capacity; when growth
    // fails the node still goes in.
    if (map->count >= map->threshold) Rehash(map);
    HashNode* node = static_cast<HashNode*>(Heap_Zero(map->heap, sizeof(HashNode)));
    // 0 is returned both after an insert and after a failed node allocation.
    if (!node) return 0;
    node->hash = hash;
    node->key = Copy_Value(map->heap, map->keyType, key);
    node->value = Copy_Value(map->heap, map->valueType, value);
    HashNode** head = &map->buckets[Bucket_Index(map, hash)];
    node->next = *head;
    *head = node;
    ++map->count;
    return 0;
}

intptr_t HashMap_Get(const HashMap* map, intptr_t key)
{
    if (!map) return 0;
    HashNode* hit = Find(map, key, HashMap_HashKey(map->keyType, key), nullptr);
    // For integer values an absent key and a stored 0 both read as 0.
    if (map->valueType == HASHMAP_INT) return hit ? hit->value : 0;
    if (map->valueType == HASHMAP_TEXT) {
        // The caller owns the copy; an absent entry or text reads as the empty text.
        intptr_t copy = Copy_Value(GetProcessHeap(), HASHMAP_TEXT,
                                   hit && hit->value ? hit->value : reinterpret_cast<intptr_t>(""));
        return copy;
    }
    // Byte values come back as a new copy on the process heap, 0 when absent; the caller frees it,
    // for instance with HashMap_FreeValue.
    return hit ? Copy_Value(GetProcessHeap(), map->valueType, hit->value) : 0;
}

bool HashMap_Contains(const HashMap* map, intptr_t key)
{
    return map && Find(map, key, HashMap_HashKey(map->keyType, key), nullptr) != nullptr;
}

bool HashMap_Remove(HashMap* map, intptr_t key)
{
    if (!map) return false;
    HashNode** link = nullptr;
    HashNode* hit = Find(map, key, HashMap_HashKey(map->keyType, key), &link);
    if (!hit) return false;
    *link = hit->next;
    --map->count;
    Free_Value(map->heap, map->keyType, hit->key);
    Free_Value(map->heap, map->valueType, hit->value);
    HeapFree(map->heap, 0, hit);
    return true;
}

int HashMap_Count(const HashMap* map) { return map ? map->count : 0; }
int HashMap_Capacity(const HashMap* map) { return map ? map->capacity : 0; }

// Frees a copy handed out by HashMap_Get; a 0 value is ignored.
void HashMap_FreeValue(intptr_t value)
{
    if (value) HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(value));
}
