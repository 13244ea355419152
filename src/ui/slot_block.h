// SlotBlock: one LocalAlloc block that carries several pointer-sized values
// through the UI kit's one-argument calls and through element properties.
// Layout: a pointer-sized length word (the slots' byte length), then the slots;
// slot k (from 1) lies at byte offset sizeof(intptr_t) * k. A slot holds an
// integer, a kit handle or the address of another LocalAlloc block; an empty
// slot is 0. Whoever receives a block frees it and the blocks its slots point to.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

void* Mem_LocalAlloc(size_t bytes, UINT flags = LMEM_ZEROINIT);
// False when there is no destination or no source.
bool Mem_CopyBytes(void* destination, const void* bytes, size_t count);
// A new block with values[0..count) as slots 1..count; nullptr when out of memory.
void* Mem_PackArray(const intptr_t* values, int count);
int Mem_SlotCount(const void* block);
// Slots outside 1..count read as 0 and are not written.
intptr_t Mem_ReadSlot(const void* block, int k);
void Mem_WriteSlot(void* block, int k, intptr_t value);
// False for 0; else whether the address is a live block of the process heap.
bool Mem_IsHeapBlock(const void* address);
// LocalFree; on success the variable becomes nullptr and the result is true.
bool Mem_LocalFree(void** address);
template <typename T>
inline bool Mem_LocalFree(T** address)
{
    void* p = *address;
    bool ok = Mem_LocalFree(&p);
    *address = static_cast<T*>(p);
    return ok;
}
// A zero-filled LocalAlloc block with the UTF-16 form of a GBK text and its
// terminator; nullptr for the empty text (the slot stays empty).
wchar_t* Mem_WideTextBlock(std::string_view gbk);
// Takes back a text carried by a slot: a copy of the block's text, then the
// block is freed. "" when the slot holds no heap block.
std::wstring Mem_TakeWideText(intptr_t slot);

inline void Mem_PokeInt(void* address, int32_t value)
{
    if (address) *static_cast<int32_t*>(address) = value;
}
