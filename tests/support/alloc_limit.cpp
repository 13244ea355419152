// The allocation ceiling of alloc_limit.h, as a replacement of the global
// operator new (the array and no-throw forms of the library call this one).
#include "alloc_limit.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> g_ceiling{0};
std::atomic<size_t> g_refused{0};
}  // namespace

void AllocLimit_Set(size_t bytes) { g_ceiling.store(bytes); }

size_t AllocLimit_Refused() { return g_refused.load(); }

void* operator new(size_t size)
{
    const size_t ceiling = g_ceiling.load(std::memory_order_relaxed);
    if (ceiling != 0 && size > ceiling) {
        g_refused.fetch_add(1);
        throw std::bad_alloc();
    }
    for (;;) {
        if (void* p = std::malloc(size ? size : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
