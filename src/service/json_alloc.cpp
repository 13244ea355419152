// JSON engine: the allocator of nodes, keys, literals and lists. Parsing a
// response makes hundreds of thousands of small blocks, and the C heap takes
// about a tenth of a microsecond for each, so blocks up to 256 bytes come from
// per-size free lists carved out of large chunks; the rest go to the C heap.
// Chunks are kept for the life of the process and reused by later documents.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "service/json_node.h"

namespace {

constexpr size_t kHeader = 8;  // size class in front of every block
constexpr size_t kStep = 16;
constexpr size_t kClasses = 16;  // payloads of 16, 32, ... 256 bytes
constexpr size_t kChunk = 256 * 1024;
constexpr uint64_t kFromHeap = ~0ull;

struct FreeBlock {
    FreeBlock* next;
};

// A spin lock: held for a few instructions only, and far cheaper than the
// system's locks for that.
class SpinLock {
public:
    void Lock() {
        while (m_held.exchange(true, std::memory_order_acquire)) {
            // A holder that lost its processor must get it back: yield after a while.
            for (int spins = 0; m_held.load(std::memory_order_relaxed); ++spins) {
                if (spins < 64)
                    YieldProcessor();
                else
                    SwitchToThread();
            }
        }
    }
    void Unlock() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

struct SizeClass {
    SpinLock lock;  // guards the other fields of this class
    FreeBlock* free = nullptr;
    char* chunk = nullptr;
    size_t left = 0;
    intptr_t live = 0;
};

SizeClass g_classes[kClasses];
std::atomic<intptr_t> g_liveHeapBlocks{0};

}  // namespace

void* Json_Alloc(size_t bytes) {
    if (bytes == 0)
        bytes = 1;
    char* block = nullptr;
    if (bytes > kStep * kClasses) {
        block = static_cast<char*>(std::malloc(bytes + kHeader));
        if (!block)
            return nullptr;
        *reinterpret_cast<uint64_t*>(block) = kFromHeap;
        g_liveHeapBlocks.fetch_add(1, std::memory_order_relaxed);
        return block + kHeader;
    }
    size_t c = (bytes - 1) / kStep;
    size_t stride = (c + 1) * kStep + kHeader;
    SizeClass& sc = g_classes[c];
    sc.lock.Lock();
    if (sc.free) {
        block = reinterpret_cast<char*>(sc.free);
        sc.free = sc.free->next;
        // Reused blocks lie scattered; fetch the next one's link ahead of time.
        if (sc.free)
            __builtin_prefetch(sc.free);
    } else {
        if (sc.left < stride) {
            char* chunk = static_cast<char*>(std::malloc(kChunk));
            if (chunk) {
                sc.chunk = chunk;
                sc.left = kChunk;
            }
        }
        if (sc.left >= stride) {
            block = sc.chunk;
            sc.chunk += stride;
            sc.left -= stride;
        }
    }
    if (block)
        sc.live++;
    sc.lock.Unlock();
    if (!block)
        return nullptr;
    *reinterpret_cast<uint64_t*>(block) = c;
    return block + kHeader;
}

void Json_Free(void* p) {
    if (!p)
        return;
    char* block = static_cast<char*>(p) - kHeader;
    uint64_t c = *reinterpret_cast<uint64_t*>(block);
    if (c == kFromHeap) {
        g_liveHeapBlocks.fetch_sub(1, std::memory_order_relaxed);
        std::free(block);
        return;
    }
    SizeClass& sc = g_classes[c];
    // The free list link overlays the header; the header is rewritten on reuse.
    FreeBlock* f = reinterpret_cast<FreeBlock*>(block);
    sc.lock.Lock();
    f->next = sc.free;
    sc.free = f;
    sc.live--;
    sc.lock.Unlock();
}

intptr_t Json_LiveBlocks() {
    intptr_t n = g_liveHeapBlocks.load();
    for (SizeClass& sc : g_classes) {
        sc.lock.Lock();
        n += sc.live;
        sc.lock.Unlock();
    }
    return n;
}
