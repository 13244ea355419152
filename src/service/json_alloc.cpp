// JSON engine: the allocators of nodes, keys, literals and lists.
// A parse takes everything it builds from an arena (json_node.h): chunks
// handed out in order, freed with the last node that lives in them and kept
// in a bounded pool for the next parse, since memory fresh from the system
// costs a page fault per page and on some machines far more than the parse.
// Nodes made one by one (by the setters, the copies, the edits) are small
// blocks; the C heap takes about a tenth of a microsecond for each, so blocks
// up to 256 bytes come from per-size free lists carved out of large chunks,
// which are kept for the life of the process; the rest go to the C heap. A
// walk that frees many blocks goes through a JsonBlockCache, which takes a
// size class's whole free list at once and gives its blocks back in one splice.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "service/json_node.h"

namespace {

constexpr size_t kHeader = 8;  // size class in front of every block
constexpr size_t kStep = 16;
constexpr size_t kClasses = JsonBlockCache::kClasses;  // payloads of 16, 32, ... 256 bytes
constexpr size_t kChunk = 256 * 1024;
constexpr uint64_t kFromHeap = ~0ull;
constexpr int kBatch = 32;  // blocks a cache carves from a chunk at once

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
    JsonFreeBlock* last = nullptr;  // the free list's last block
    char* chunk = nullptr;
    size_t left = 0;
    intptr_t live = 0;  // blocks handed out
};

SizeClass g_classes[kClasses];
std::atomic<intptr_t> g_liveHeapBlocks{0};
std::atomic<intptr_t> g_liveChunks{0};

size_t ClassOf(size_t bytes) { return (bytes - 1) / kStep; }

// A fresh block of class c carved from its chunk, under its lock; nullptr
// when memory is exhausted.
char* CarveLocked(SizeClass& sc, size_t c) {
    size_t stride = (c + 1) * kStep + kHeader;
    if (sc.left < stride) {
        char* chunk = static_cast<char*>(std::malloc(kChunk));
        if (!chunk)
            return nullptr;
        sc.chunk = chunk;
        sc.left = kChunk;
    }
    char* block = sc.chunk;
    sc.chunk += stride;
    sc.left -= stride;
    return block;
}

// One block of class c, under its lock.
char* TakeLocked(SizeClass& sc, size_t c) {
    if (!sc.free)
        return CarveLocked(sc, c);
    char* block = reinterpret_cast<char*>(sc.free);
    sc.free = sc.free->next;
    if (!sc.free)
        sc.last = nullptr;
    return block;
}

// Puts the list first..last back in front of the class's free list, under its lock.
void SpliceLocked(SizeClass& sc, JsonFreeBlock* first, JsonFreeBlock* last) {
    last->next = sc.free;
    if (!sc.free)
        sc.last = last;
    sc.free = first;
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
    if (block)
        sc.live++;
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
    SpliceLocked(sc, f, f);
    sc.live--;
    sc.lock.Unlock();
}

intptr_t Json_LiveBlocks() {
    intptr_t n = g_liveHeapBlocks.load() + g_liveChunks.load();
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
    if (!h.head)
        h.last = nullptr;
    // The next block's link is needed by the next allocation: fetch it now.
    if (h.head)
        __builtin_prefetch(h.head);
    h.live++;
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
    if (!h.head)
        h.last = f;
    h.head = f;
    h.live--;
}

// The class's whole free list, or a batch of fresh blocks when it has none.
bool JsonBlockCache::Refill(size_t c) {
    SizeClass& sc = g_classes[c];
    Held& h = m_held[c];
    sc.lock.Lock();
    if (sc.free) {
        h.head = sc.free;
        h.last = sc.last;
        sc.free = sc.last = nullptr;
    } else {
        for (int i = 0; i < kBatch; ++i) {
            char* block = CarveLocked(sc, c);
            if (!block)
                break;
            JsonFreeBlock* f = reinterpret_cast<JsonFreeBlock*>(block);
            f->next = h.head;
            if (!h.head)
                h.last = f;
            h.head = f;
        }
    }
    sc.lock.Unlock();
    return h.head != nullptr;
}

JsonBlockCache::~JsonBlockCache() {
    for (size_t c = 0; c < kClasses; ++c) {
        Held& h = m_held[c];
        if (!h.head && !h.live)
            continue;
        SizeClass& sc = g_classes[c];
        sc.lock.Lock();
        if (h.head)
            SpliceLocked(sc, h.head, h.last);
        sc.live += h.live;
        sc.lock.Unlock();
    }
}

// ---- arenas ----

struct JsonArenaChunk {
    JsonArenaChunk* next;
    size_t size;  // bytes, this header included
    char* Start() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

constexpr size_t kArenaChunk = 64 * 1024;
// Free chunks kept for later parses and texts: enough for the largest
// answers the program receives several times over (a tree takes about six
// bytes of chunks a byte of text). Fresh memory is dear (each page is faulted
// in anew and unmapped again when freed), so a parse that outgrows the pool
// pays for the part above it on every run.
constexpr size_t kPoolKept = sizeof(void*) == 8 ? (256u << 20) : (64u << 20);
// While the builder holds the arena its count carries this bias, so that
// nodes freed during the parse never bring it to zero.
constexpr intptr_t kBuilding = intptr_t(1) << 30;

static_assert(sizeof(JsonArenaChunk) % 8 == 0, "chunk header keeps blocks 8-aligned");

SpinLock g_poolLock;
JsonArenaChunk* g_pool = nullptr;  // chunks of kArenaChunk bytes
size_t g_pooled = 0;               // bytes in the pool

JsonArenaChunk* NewChunk(size_t size) {
    JsonArenaChunk* c = nullptr;
    if (size == kArenaChunk) {
        g_poolLock.Lock();
        if ((c = g_pool)) {
            g_pool = c->next;
            g_pooled -= kArenaChunk;
        }
        g_poolLock.Unlock();
    }
    if (!c && !(c = static_cast<JsonArenaChunk*>(std::malloc(size))))
        return nullptr;
    c->next = nullptr;
    c->size = size;
    g_liveChunks.fetch_add(1, std::memory_order_relaxed);
    return c;
}

// Gives the chunks back: pool-sized ones to the pool while it has room. An
// arena lists its first chunk, then the others newest first; the pool hands
// out the newest first too, as those were written last and are the likeliest
// still to be in the processor's cache (taking them oldest first would find
// none there once a parse outgrows the cache).
void FreeChunks(JsonArenaChunk* first) {
    JsonArenaChunk* keep = nullptr;
    JsonArenaChunk* keepLast = nullptr;
    intptr_t n = 0;
    auto take = [&](JsonArenaChunk* c) {
        ++n;
        if (c->size != kArenaChunk) {
            std::free(c);
            return;
        }
        c->next = nullptr;
        if (keepLast)
            keepLast->next = c;
        else
            keep = c;
        keepLast = c;
    };
    for (JsonArenaChunk* c = first->next; c;) {
        JsonArenaChunk* next = c->next;
        take(c);
        c = next;
    }
    take(first);
    g_liveChunks.fetch_sub(n, std::memory_order_relaxed);
    if (!keep)
        return;
    // As many as the pool has room for go in, the first of the list first
    // (the newest, handed out first); the rest go back to the heap.
    g_poolLock.Lock();
    size_t room = g_pooled < kPoolKept ? (kPoolKept - g_pooled) / kArenaChunk : 0;
    JsonArenaChunk* rest = keep;
    JsonArenaChunk* last = nullptr;
    for (; rest && room; --room) {
        last = rest;
        rest = rest->next;
        g_pooled += kArenaChunk;
    }
    if (last) {
        last->next = g_pool;
        g_pool = keep;
    }
    g_poolLock.Unlock();
    while (rest) {
        JsonArenaChunk* next = rest->next;
        std::free(rest);
        rest = next;
    }
}

}  // namespace

void* JsonArena::Grow(size_t bytes) {
    // A block larger than a chunk gets a chunk of its own.
    size_t size = bytes + sizeof(JsonArenaChunk) > kArenaChunk ? bytes + sizeof(JsonArenaChunk) : kArenaChunk;
    JsonArenaChunk* c = NewChunk(size);
    if (!c)
        return nullptr;
    // The chunk goes second in the list: the first one holds the arena itself.
    c->next = chunks->next;
    chunks->next = c;
    char* p = c->Start();
    if (size == kArenaChunk) {
        at = p + bytes;
        end = reinterpret_cast<char*>(c) + size;
    }
    return p;
}

JsonArena* Json_NewArena(size_t textUnits) {
    // A small text fits a first chunk of its own measure: nodes and their texts
    // take about six times the text's units, a deeply nested one more.
    size_t want = textUnits < kArenaChunk / 16 ? textUnits * 16 + 1024 : kArenaChunk;
    if (want > kArenaChunk)
        want = kArenaChunk;
    want = (want + 7) & ~size_t(7);
    JsonArenaChunk* c = NewChunk(want);
    if (!c)
        return nullptr;
    static_assert(sizeof(JsonArena) % 8 == 0, "arena header keeps blocks 8-aligned");
    JsonArena* a = new (c->Start()) JsonArena;
    a->live.store(kBuilding, std::memory_order_relaxed);
    a->tainted.store(false, std::memory_order_relaxed);
    a->root = nullptr;
    a->chunks = c;
    a->at = c->Start() + sizeof(JsonArena);
    a->end = reinterpret_cast<char*>(c) + c->size;
    return a;
}

void Json_ArenaBuilt(JsonArena* arena, intptr_t nodesMade) {
    if (!arena)
        return;
    // The builder's bias goes and the nodes it made come in, in one step.
    Json_ArenaNodesFreed(arena, kBuilding - nodesMade);
}

void Json_ArenaNodesFreed(JsonArena* arena, intptr_t nodes) {
    if (arena->live.fetch_sub(nodes, std::memory_order_acq_rel) == nodes)
        Json_ArenaDrop(arena);
}

char* Json_TakePiece(size_t* room) {
    JsonArenaChunk* c = NewChunk(kArenaChunk);
    if (!c)
        return nullptr;
    *room = kArenaChunk - sizeof(JsonArenaChunk);
    return c->Start();
}

void Json_GivePieces(char* const* pieces, size_t count) {
    if (!count)
        return;
    // Listed as an arena's chunks: the first, then the others newest first.
    JsonArenaChunk* first = reinterpret_cast<JsonArenaChunk*>(pieces[0]) - 1;
    first->next = nullptr;
    for (size_t i = 1; i < count; ++i) {
        JsonArenaChunk* c = reinterpret_cast<JsonArenaChunk*>(pieces[i]) - 1;
        c->next = first->next;
        first->next = c;
    }
    FreeChunks(first);
}

void Json_ArenaDrop(JsonArena* arena) {
    JsonArenaChunk* c = arena->chunks;
    arena->~JsonArena();
    FreeChunks(c);
}
