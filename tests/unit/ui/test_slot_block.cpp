// SlotBlock: layout of the length word and the slots, bounds, heap-block tests
// and the text blocks that travel in slots, with pointers above 4 GiB.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "ui/slot_block.h"
#include "ui/text_wide.h"

TEST(SlotBlock, PackedSlotsFollowAPointerSizedLengthWord)
{
    // Values include -1 and INTPTR_MAX so the slots must keep the full pointer width and the sign.
    const intptr_t values[] = {7, -1, 0, INTPTR_MAX};
    void* block = Mem_PackArray(values, 4);
    ASSERT_NE(nullptr, block);
    // The block holds the length word plus four slots: 5 x 8 = 40 bytes on 64-bit, 20 on 32-bit.
    EXPECT_EQ(static_cast<SIZE_T>(sizeof(intptr_t) * 5), LocalSize(block));
    // The length word stores the slots' size in bytes, 32 on 64-bit, not their count;
    // Mem_SlotCount divides it back to 4.
    EXPECT_EQ(static_cast<intptr_t>(sizeof(intptr_t) * 4), *static_cast<intptr_t*>(block));
    EXPECT_EQ(4, Mem_SlotCount(block));
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(values[k - 1], Mem_ReadSlot(block, k));
        intptr_t raw;
        // Read raw to pin the layout: slot k starts k pointer widths in, so slot 1 sits just past
        // the length word.
        memcpy(&raw, static_cast<char*>(block) + sizeof(intptr_t) * k, sizeof raw);
        EXPECT_EQ(values[k - 1], raw) << "slot " << k << " at sizeof(intptr_t) * k";
    }
    Mem_WriteSlot(block, 3, 42);
    EXPECT_EQ(42, Mem_ReadSlot(block, 3));
    // Outside 1..count nothing is read or written.
    Mem_WriteSlot(block, 0, 1);
    Mem_WriteSlot(block, 5, 1);
    EXPECT_EQ(static_cast<intptr_t>(sizeof(intptr_t) * 4), *static_cast<intptr_t*>(block));
    EXPECT_EQ(0, Mem_ReadSlot(block, 0));
    EXPECT_EQ(0, Mem_ReadSlot(block, 5));
    // Reads out of range and on a null block give 0.
    EXPECT_EQ(0, Mem_ReadSlot(nullptr, 1));
    // Frees the block and nulls the pointer, so a second call finds nothing to free and returns
    // false.
    EXPECT_TRUE(Mem_LocalFree(&block));
    EXPECT_EQ(nullptr, block);
    EXPECT_FALSE(Mem_LocalFree(&block));
}

TEST(SlotBlock, HeapBlockTestTellsTextBlocksFromOtherValues)
{
    wchar_t* text = Mem_WideTextBlock("abc");
    ASSERT_NE(nullptr, text);
    EXPECT_TRUE(Mem_IsHeapBlock(text));
    EXPECT_FALSE(Mem_IsHeapBlock(nullptr));
    int onStack = 0;
    EXPECT_FALSE(Mem_IsHeapBlock(&onStack));
    // A VirtualAlloc page is writable memory but not a heap block, and must still be told apart.
    void* page = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE);
    EXPECT_FALSE(Mem_IsHeapBlock(page)) << "memory that is not a heap block";
    VirtualFree(page, 0, MEM_RELEASE);
    EXPECT_EQ(L"abc", Mem_TakeWideText(reinterpret_cast<intptr_t>(text)));
    // Empty text gives no block, leaving a null slot; taking from 0 or from a non-heap address
    // gives empty text.
    EXPECT_EQ(nullptr, Mem_WideTextBlock("")) << "an empty text leaves its slot 0";
    EXPECT_EQ(L"", Mem_TakeWideText(0));
    EXPECT_EQ(L"", Mem_TakeWideText(reinterpret_cast<intptr_t>(&onStack)));
}

TEST(SlotBlock, TextBlockHoldsTheWideFormWithTerminator)
{
    std::string gbk = Text_FromWide(L"刷机工具");
    wchar_t* block = Mem_WideTextBlock(gbk);
    ASSERT_NE(nullptr, block);
    // Four characters plus the terminator: 5 x 2 = 10 bytes.
    EXPECT_EQ(static_cast<SIZE_T>((4 + 1) * sizeof(wchar_t)), LocalSize(block));
    EXPECT_EQ(0, wcscmp(block, L"刷机工具"));
    EXPECT_EQ(L"刷机工具", Mem_TakeWideText(reinterpret_cast<intptr_t>(block)));
}

TEST(SlotBlock, TakingATextWithoutTerminatorStopsAtTheBlockEnd)
{
    // Three units and no terminator.
    wchar_t* block = static_cast<wchar_t*>(Mem_LocalAlloc(3 * sizeof(wchar_t)));
    ASSERT_NE(nullptr, block);
    block[0] = L'x';
    block[1] = L'y';
    block[2] = L'z';
    std::wstring got = Mem_TakeWideText(reinterpret_cast<intptr_t>(block));
    // Reading stops at the block's end, so the text is just those three units.
    EXPECT_EQ(L"xyz", got);
}

TEST(SlotBlock, PointersAboveFourGiBRoundTrip)
{
    // MEM_TOP_DOWN asks for the highest free address, which on 64-bit must lie above 4 GiB.
    char* high = static_cast<char*>(VirtualAlloc(nullptr, 0x10000, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE));
    ASSERT_NE(nullptr, high);
    if (sizeof(void*) == 8) {
        ASSERT_GT(reinterpret_cast<uintptr_t>(high), 0xFFFFFFFFull);
    }
    const intptr_t values[] = {reinterpret_cast<intptr_t>(high), reinterpret_cast<intptr_t>(high + 0x8000),
                               static_cast<intptr_t>(reinterpret_cast<uintptr_t>(high) ^ 0x80000000u)};
    void* block = Mem_PackArray(values, 3);
    ASSERT_NE(nullptr, block);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(values[k - 1], Mem_ReadSlot(block, k));
    Mem_WriteSlot(block, 2, reinterpret_cast<intptr_t>(high + 1));
    EXPECT_EQ(high + 1, reinterpret_cast<char*>(Mem_ReadSlot(block, 2)));
    Mem_LocalFree(&block);
    VirtualFree(high, 0, MEM_RELEASE);
}

TEST(SlotBlock, CopyBytesNeedsBothEnds)
{
    char dest[4] = {};
    // Null at either end makes the copy fail without writing.
    EXPECT_FALSE(Mem_CopyBytes(dest, nullptr, 4));
    EXPECT_FALSE(Mem_CopyBytes(nullptr, "abc", 4));
    EXPECT_TRUE(Mem_CopyBytes(dest, "abc", 4));
    EXPECT_STREQ("abc", dest);
    int word = 0;
    Mem_PokeInt(&word, -5);
    EXPECT_EQ(-5, word);
    // A null target is ignored.
    Mem_PokeInt(nullptr, 1);
}
