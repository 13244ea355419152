// SlotBlock helpers over LocalAlloc and the process heap.
#include "ui/slot_block.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "ui/text_wide.h"

void* Mem_LocalAlloc(size_t bytes, UINT flags) { return LocalAlloc(flags, bytes); }

bool Mem_CopyBytes(void* destination, const void* bytes, size_t count)
{
    if (!destination || !bytes) return false;
    memcpy(destination, bytes, count);
    return true;
}

void* Mem_PackArray(const intptr_t* values, int count)
{
    if (count < 0) count = 0;
    intptr_t* block = static_cast<intptr_t*>(Mem_LocalAlloc(sizeof(intptr_t) * (static_cast<size_t>(count) + 1)));
    if (!block) return nullptr;
    block[0] = static_cast<intptr_t>(sizeof(intptr_t)) * count;
    for (int i = 0; i < count && values; ++i) block[i + 1] = values[i];
    return block;
}

int Mem_SlotCount(const void* block)
{
    if (!block) return 0;
    intptr_t bytes = *static_cast<const intptr_t*>(block);
    return bytes > 0 ? static_cast<int>(bytes / static_cast<intptr_t>(sizeof(intptr_t))) : 0;
}

intptr_t Mem_ReadSlot(const void* block, int k)
{
    if (k < 1 || k > Mem_SlotCount(block)) return 0;
    return static_cast<const intptr_t*>(block)[k];
}

void Mem_WriteSlot(void* block, int k, intptr_t value)
{
    if (k < 1 || k > Mem_SlotCount(block)) return;
    static_cast<intptr_t*>(block)[k] = value;
}

bool Mem_IsHeapBlock(const void* address)
{
    // Empty slots are 0; every other value is asked of the heap (addresses of a
    // large-address-aware 32-bit process may look negative). The heap is
    // validated under its own lock, since workers allocate from it meanwhile.
    if (!address) return false;
    return HeapValidate(GetProcessHeap(), 0, address) != FALSE;
}

bool Mem_LocalFree(void** address)
{
    if (!address || !*address) return false;
    if (LocalFree(*address) != nullptr) return false;
    *address = nullptr;
    return true;
}

wchar_t* Mem_WideTextBlock(std::string_view gbk)
{
    if (gbk.empty()) return nullptr;
    std::wstring wide = Text_ToWide(gbk);
    size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    wchar_t* block = static_cast<wchar_t*>(Mem_LocalAlloc(bytes));
    if (block) Mem_CopyBytes(block, wide.c_str(), bytes);
    return block;
}

std::wstring Mem_TakeWideText(intptr_t slot)
{
    void* block = reinterpret_cast<void*>(slot);
    if (!Mem_IsHeapBlock(block)) return std::wstring();
    // Bounded by the block's size: a text that lost its terminator ends at the block's end.
    size_t units = LocalSize(block) / sizeof(wchar_t);
    std::wstring text(static_cast<const wchar_t*>(block), wcsnlen(static_cast<const wchar_t*>(block), units));
    Mem_LocalFree(&block);
    return text;
}
