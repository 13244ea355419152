// The allocation ceiling of alloc_limit.h: a replacement of the global operator
// new (the array and no-throw forms of the library call this one), and the
// executable's import slots of HeapAlloc and HeapReAlloc pointed at checks that
// refuse a block above the ceiling before they pass on to the system.
#include "alloc_limit.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {
std::atomic<size_t> g_ceiling{0};
std::atomic<size_t> g_refused{0};
std::atomic<size_t> g_heapRefused{0};

using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
HeapAllocFn g_heapAlloc = nullptr;
HeapReAllocFn g_heapReAlloc = nullptr;

bool Over(size_t size)
{
    const size_t ceiling = g_ceiling.load(std::memory_order_relaxed);
    return ceiling != 0 && size > ceiling;
}

LPVOID WINAPI Limited_HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    if (Over(bytes)) {
        g_heapRefused.fetch_add(1);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return g_heapAlloc(heap, flags, bytes);
}

LPVOID WINAPI Limited_HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes)
{
    if (Over(bytes)) {
        g_heapRefused.fetch_add(1);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return g_heapReAlloc(heap, flags, block, bytes);
}

// Points the executable's import slot of kernel32's `name` at `check`; answers
// what the slot held (nullptr when the executable does not import it).
void* Redirect_Import(const char* name, void* check)
{
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return nullptr;
    void* was = nullptr;
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + imp->Name), "kernel32.dll") != 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            DWORD old;
            if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) continue;
            was = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(check);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
        }
    }
    return was;
}

void Install_HeapChecks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The originals first: a slot is pointed at its check only once the check can pass on.
        g_heapAlloc = &HeapAlloc;
        g_heapReAlloc = &HeapReAlloc;
        Redirect_Import("HeapAlloc", reinterpret_cast<void*>(&Limited_HeapAlloc));
        Redirect_Import("HeapReAlloc", reinterpret_cast<void*>(&Limited_HeapReAlloc));
    });
}
}  // namespace

void AllocLimit_Set(size_t bytes)
{
    Install_HeapChecks();
    g_ceiling.store(bytes);
}

size_t AllocLimit_Refused() { return g_refused.load(); }

size_t AllocLimit_HeapRefused() { return g_heapRefused.load(); }

void* operator new(size_t size)
{
    if (Over(size)) {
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
