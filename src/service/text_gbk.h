// GBK (code page 936) <-> UTF-16 through tables read once from the system's own
// code-page conversion, so that every input converts exactly as
// MultiByteToWideChar / WideCharToMultiByte with code page 936 and flags 0 would,
// only several times faster. Thread-safe; the tables are built on first use.
#pragma once

#include <cstddef>
#include <cstdint>

// What the system's GBK -> UTF-16 conversion does, byte by byte. Every byte
// gives exactly one unit: a byte below 0x80 itself; a lead byte together with
// the byte after it the unit pair[]; any other byte (or a lead byte at the end,
// or one that the system converts alone before the next byte) single[].
struct GbkDecodeTable {
    static constexpr uint16_t kCheck = 0xFFFF;  // pair[] entry: see alone[]
    uint16_t single[256];
    uint8_t lead[256];             // 1: the byte takes the next byte with it
    uint16_t pair[128 * 256];      // (lead - 0x80) * 256 + next byte
    uint8_t alone[128 * 256 / 8];  // bit set: this lead converts alone before this next byte
};

// The table, or nullptr where the system's conversion follows no such table
// (then the callers ask the system itself).
const GbkDecodeTable* Text_GbkDecodeTable();

// The UTF-16 unit of the GBK unit that starts at s[0] (n >= 1 bytes left);
// *bytes receives its length, 1 or 2.
inline wchar_t Text_GbkUnit(const GbkDecodeTable* t, const unsigned char* s, size_t n, int* bytes) {
    unsigned c = s[0];
    *bytes = 1;
    if (c < 0x80)
        return static_cast<wchar_t>(c);
    if (n < 2 || !t->lead[c])
        return static_cast<wchar_t>(t->single[c]);
    unsigned at = ((c - 0x80) << 8) | s[1];
    uint16_t u = t->pair[at];
    if (u == GbkDecodeTable::kCheck && ((t->alone[at >> 3] >> (at & 7)) & 1))
        return static_cast<wchar_t>(t->single[c]);
    *bytes = 2;
    return static_cast<wchar_t>(u);
}

// Converts length bytes of GBK (NUL bytes included) into out, which has room for
// length units; answers the units written (at most length), or SIZE_MAX when
// there is no table and the text is not all ASCII (ask the system instead).
size_t Text_GbkToWide(const char* gbk, size_t length, wchar_t* out);

// Converts units of UTF-16 into out, which has room for 2 * length bytes;
// answers the bytes written. A character GBK lacks becomes the system's default.
// SIZE_MAX: the text holds a surrogate (a pair may convert as one character) or
// there is no table; ask the system instead.
size_t Text_WideToGbk(const wchar_t* text, size_t length, char* out);

// UTF-16 unit -> its GBK bytes (below 0x100 one byte, else lead << 8 | trail);
// surrogates are not in it. nullptr where the system follows no such table.
const uint16_t* Text_GbkEncodeTable();

// Bytes that Text_WideToGbk will write for the same text (SIZE_MAX as there).
size_t Text_WideToGbkLength(const wchar_t* text, size_t length);
