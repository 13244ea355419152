// HashMap: the program's one associative container, a separately chained hash
// table whose key and value kinds are picked at creation. Integers (and the
// handles and addresses kept as integers) are stored as they are; texts and
// byte arrays are copied onto the process heap and owned by the map.
// A map has no lock: callers that share one between threads serialise it.
#pragma once

#include <cstdint>

enum {
    HASHMAP_INT = 3,    // pointer-sized integer: a value, a handle or an address
    HASHMAP_TEXT = 10,  // zero-terminated GBK text
    HASHMAP_BYTES = 11  // counted byte array (HashBytes)
};

// A byte-array key or value, passed and copied as count plus bytes.
struct HashBytes {
    int count;
    const unsigned char* data;
};

struct HashMap;

// Keys and values travel as one pointer-sized word whose meaning follows the
// map's kinds: HASHMAP_INT the integer itself, HASHMAP_TEXT the address of a
// zero-terminated text (0 for an absent text), HASHMAP_BYTES the address of a
// HashBytes record.

// 0 when the capacity is negative, the load factor not above 1e-7, or out of memory.
HashMap* HashMap_Create(int keyType, int valueType, int capacity = 11, float loadFactor = 0.75f);
void HashMap_Destroy(HashMap* map);
// -1 without a map; 1 when an existing key got the new value; 0 for a new entry.
int HashMap_Put(HashMap* map, intptr_t key, intptr_t value);
// HASHMAP_INT values: the integer, 0 when absent. HASHMAP_TEXT values: a fresh
// copy on the process heap that the caller frees with HashMap_FreeValue ("" when
// absent). HASHMAP_BYTES values: a fresh HashBytes record with its bytes in the
// same block, 0 when absent. 0 without a map.
intptr_t HashMap_Get(const HashMap* map, intptr_t key);
bool HashMap_Contains(const HashMap* map, intptr_t key);
bool HashMap_Remove(HashMap* map, intptr_t key);
int HashMap_Count(const HashMap* map);
int HashMap_Capacity(const HashMap* map);
// Frees what HashMap_Get handed out for a text or byte-array value.
void HashMap_FreeValue(intptr_t value);

// Typed forms for the two kinds of key the program uses.
inline int HashMap_PutText(HashMap* map, const char* key, intptr_t value)
{
    return HashMap_Put(map, reinterpret_cast<intptr_t>(key), value);
}
inline intptr_t HashMap_GetText(const HashMap* map, const char* key)
{
    return HashMap_Get(map, reinterpret_cast<intptr_t>(key));
}

// Internals, exposed for their tests.
int HashMap_HashBytes(const unsigned char* bytes, int count);
int HashMap_HashKey(int keyType, intptr_t key);
bool HashMap_KeyEquals(int keyType, intptr_t a, intptr_t b);
