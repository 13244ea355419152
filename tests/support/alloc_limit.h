// A ceiling on single allocations through operator new, for tests of the
// program's out-of-memory paths: a request above it throws std::bad_alloc, as
// a 32-bit process out of address space would. A test executable that calls
// these gets this file's global operator new in place of the library's.
#pragma once

#include <cstddef>

// 0 lifts the ceiling.
void AllocLimit_Set(size_t bytes);
// Allocations refused since the start of the process.
size_t AllocLimit_Refused();

// Holds a ceiling for the life of a scope.
struct AllocLimitScope {
    explicit AllocLimitScope(size_t bytes) { AllocLimit_Set(bytes); }
    ~AllocLimitScope() { AllocLimit_Set(0); }
    AllocLimitScope(const AllocLimitScope&) = delete;
    AllocLimitScope& operator=(const AllocLimitScope&) = delete;
};
