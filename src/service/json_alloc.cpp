// JSON engine: the allocator of nodes, keys, literals and lists. Parsing a
// response makes hundreds of thousands of small blocks, and the C heap takes
// about a tenth of a microsecond for each, so blocks up to 256 bytes come from
// per-size free lists carved out of large chunks; the rest go to the C heap.
// Chunks are kept for the life of the process and reused by later documents.
// A walk that makes or frees many blocks (a parse, a release) goes through a
// JsonBlockCache, which takes a size class's lock once per batch of blocks.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "service/json_node.h"

namespace {

constexpr size_t kHeader = 8;  // size class in front of every block
constexpr size_t kStep = 16;
constexpr size_t kClasses = JsonBlockCache::kClasses;  // payloads of 16, 32, ... 256 bytes
constexpr size_t kChunk = 256 * 1024;
constexpr uint64_t kFromHeap = ~0ull;
constexpr int kBatch = 32;  // blocks a cache takes from a class at once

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
    JsonFreeBlock* free = nullptr;
    char* chunk = nullptr;
    size_t left = 0;
    intptr_t live = 0;  // blocks handed out, those held by caches included
};

SizeClass g_classes[kClasses];
std::atomic<intptr_t> g_liveHeapBlocks{0};

size_t ClassOf(size_t bytes) { return (bytes - 1) / kStep; }

// One block of class c, under its lock; nullptr when memory is exhausted.
char* TakeLocked(SizeClass& sc, size_t c) {
    char* block = nullptr;
    if (sc.free) {
        block = reinterpret_cast<char*>(sc.free);
        sc.free = sc.free->next;
    } else {
        size_t stride = (c + 1) * kStep + kHeader;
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
    return block;
}

void* HeapBlock(size_t bytes) {
    char* block = static_cast<char*>(std::malloc(bytes + kHeader));
    if (!block)
        return nullptr;
    *reinterpret_cast<uint64_t*>(block) = kFromHeap;
    g_liveHeapBlocks.fetch_add(1, std::memory_order_relaxed);
    return block + kHeader;
}

// The free-list entry and size class of the block at p; a block of the C heap
// is freed here instead (false). The free list link overlays the header,
// which is rewritten on reuse.
bool TakeBack(void* p, JsonFreeBlock** entry, size_t* c) {
    if (!p)
        return false;
    char* block = static_cast<char*>(p) - kHeader;
    uint64_t cls = *reinterpret_cast<uint64_t*>(block);
    if (cls == kFromHeap) {
        g_liveHeapBlocks.fetch_sub(1, std::memory_order_relaxed);
        std::free(block);
        return false;
    }
    *entry = reinterpret_cast<JsonFreeBlock*>(block);
    *c = static_cast<size_t>(cls);
    return true;
}

}  // namespace

void* Json_Alloc(size_t bytes) {
    if (bytes == 0)
        bytes = 1;
    if (bytes > kStep * kClasses)
        return HeapBlock(bytes);
    size_t c = ClassOf(bytes);
    SizeClass& sc = g_classes[c];
    sc.lock.Lock();
    char* block = TakeLocked(sc, c);
    // Reused blocks lie scattered; fetch the next one's link ahead of time.
    if (sc.free)
        __builtin_prefetch(sc.free);
    sc.lock.Unlock();
    if (!block)
        return nullptr;
    *reinterpret_cast<uint64_t*>(block) = c;
    return block + kHeader;
}

void Json_Free(void* p) {
    JsonFreeBlock* f;
    size_t c;
    if (!TakeBack(p, &f, &c))
        return;
    SizeClass& sc = g_classes[c];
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

// ---- the batch cache ----

void* JsonBlockCache::Alloc(size_t bytes) {
    if (bytes == 0)
        bytes = 1;
    if (bytes > kStep * kClasses)
        return HeapBlock(bytes);
    size_t c = ClassOf(bytes);
    Held& h = m_held[c];
    if (!h.head && !Refill(c))
        return nullptr;
    JsonFreeBlock* b = h.head;
    h.head = b->next;
    h.count--;
    if (h.head)
        __builtin_prefetch(h.head);
    char* block = reinterpret_cast<char*>(b);
    *reinterpret_cast<uint64_t*>(block) = c;
    return block + kHeader;
}

void JsonBlockCache::Free(void* p) {
    JsonFreeBlock* f;
    size_t c;
    if (!TakeBack(p, &f, &c))
        return;
    Held& h = m_held[c];
    f->next = h.head;
    h.head = f;
    if (++h.count >= 2 * kBatch)
        Return(c, kBatch);
}

bool JsonBlockCache::Refill(size_t c) {
    SizeClass& sc = g_classes[c];
    Held& h = m_held[c];
    sc.lock.Lock();
    for (int i = 0; i < kBatch; ++i) {
        char* block = TakeLocked(sc, c);
        if (!block)
            break;
        JsonFreeBlock* f = reinterpret_cast<JsonFreeBlock*>(block);
        f->next = h.head;
        h.head = f;
        h.count++;
    }
    sc.lock.Unlock();
    return h.head != nullptr;
}

// Gives n held blocks of class c back to the class.
void JsonBlockCache::Return(size_t c, int n) {
    Held& h = m_held[c];
    if (n > h.count)
        n = h.count;
    if (n <= 0)
        return;
    JsonFreeBlock* first = h.head;
    JsonFreeBlock* last = first;
    for (int i = 1; i < n; ++i)
        last = last->next;
    h.head = last->next;
    h.count -= n;
    SizeClass& sc = g_classes[c];
    sc.lock.Lock();
    last->next = sc.free;
    sc.free = first;
    sc.live -= n;
    sc.lock.Unlock();
}

JsonBlockCache::~JsonBlockCache() {
    for (size_t c = 0; c < kClasses; ++c)
        if (m_held[c].count)
            Return(c, m_held[c].count);
}
