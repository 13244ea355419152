// JSON engine: ordering the entries of a container and merging one tree into another.
#pragma once

#include <cstdint>

#include "service/json_node.h"

typedef int (*JsonNodeCompare)(JsonNode* a, JsonNode* b, intptr_t userData);

// Median-of-three quicksort over entries[0..count-1]; not stable. It recurses
// only into the smaller side, so equal keys cannot exhaust the stack.
void Json_QuickSort(JsonNode** entries, int32_t count, JsonNodeCompare compare, intptr_t userData);

// The element list of an array or the member order of an object, else nullptr.
JsonList* Json_EntryList(JsonNode* container);

// Merges s into t: objects member by member (new names only when addNewKeys),
// anything else replaces t in its parent object. s itself is never changed.
bool Json_MergeNode(JsonNode* t, const JsonNode* s, bool addNewKeys);
