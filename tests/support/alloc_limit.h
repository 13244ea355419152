// A ceiling on single allocations, for tests of the program's out-of-memory
// paths: a request above it fails as it would in a 32-bit process out of
// address space. It covers operator new (a refusal throws std::bad_alloc) and
// the heap blocks that the program's own code takes with HeapAlloc and
// HeapReAlloc (a refusal answers nullptr), such as HttpClient's body buffer. A
// test executable that calls these gets this file's global operator new in
// place of the library's, and its own imports of the two heap calls go through
// the ceiling from the first AllocLimit_Set on.
#pragma once

#include <cstddef>

// 0 lifts the ceiling.
void AllocLimit_Set(size_t bytes);
// Allocations refused since the start of the process: through operator new,
// and heap blocks.
size_t AllocLimit_Refused();
size_t AllocLimit_HeapRefused();

// Holds a ceiling for the life of a scope.
struct AllocLimitScope {
    explicit AllocLimitScope(size_t bytes) { AllocLimit_Set(bytes); }
    ~AllocLimitScope() { AllocLimit_Set(0); }
    AllocLimitScope(const AllocLimitScope&) = delete;
    AllocLimitScope& operator=(const AllocLimitScope&) = delete;
};
