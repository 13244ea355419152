// GBK <-> UTF-16 tables taken from the system's code page 936 conversion, and the
// conversions over them. The tables are read with a few hundred system calls on
// first use; each layout is checked, and a system whose conversion does not
// fit the table model gets no table (the callers then use the system calls).
#include "service/text_gbk.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr UINT kGbk = 936;

GbkDecodeTable g_decode;
bool g_decodeOk = false;
INIT_ONCE g_decodeOnce = INIT_ONCE_STATIC_INIT;

// UTF-16 unit -> GBK bytes: below 0x100 one byte, else lead << 8 | trail.
uint16_t g_encode[65536];
bool g_encodeOk = false;
INIT_ONCE g_encodeOnce = INIT_ONCE_STATIC_INIT;

int Decode(const unsigned char* in, int n, wchar_t* out, int room) {
    return MultiByteToWideChar(kGbk, 0, reinterpret_cast<const char*>(in), n, out, room);
}

// Lead byte b before one next byte, with a letter after them.
bool ReadPair(GbkDecodeTable* t, unsigned b, unsigned next) {
    unsigned char three[3] = {static_cast<unsigned char>(b), static_cast<unsigned char>(next), 'A'};
    wchar_t got[8], rest[8];
    int n = Decode(three, 3, got, 8);
    int m = Decode(three + 1, 2, rest, 8);
    unsigned at = ((b - 0x80) << 8) | next;
    if (m >= 1 && n == m + 1 && got[0] == t->single[b] && std::memcmp(got + 1, rest, m * sizeof(wchar_t)) == 0) {
        // b alone, then the rest afresh.
        t->alone[at >> 3] |= static_cast<uint8_t>(1u << (at & 7));
        t->pair[at] = GbkDecodeTable::kCheck;
        return true;
    }
    if (n == 2 && got[1] == L'A') {
        t->lead[b] = 1;
        t->pair[at] = got[0];
        return true;
    }
    return false;
}

BOOL CALLBACK BuildDecode(PINIT_ONCE, PVOID, PVOID*) {
    GbkDecodeTable* t = &g_decode;
    unsigned char in[768];
    wchar_t out[768];
    for (unsigned i = 0; i < 128; ++i)
        in[i] = static_cast<unsigned char>(i);
    if (Decode(in, 128, out, 768) != 128)
        return TRUE;
    for (unsigned i = 0; i < 128; ++i) {
        if (out[i] != i)
            return TRUE;
        t->single[i] = static_cast<uint16_t>(i);
    }
    for (unsigned b = 0x80; b < 256; ++b) {
        in[0] = static_cast<unsigned char>(b);
        if (Decode(in, 1, out, 768) != 1)
            return TRUE;
        t->single[b] = out[0];
    }
    for (unsigned b = 0x80; b < 256; ++b) {
        // Every pair followed by a letter: 510 units with the letter in every
        // second place means that b takes each of those next bytes with it.
        // The NUL byte is asked on its own: some systems end a pair before it.
        for (unsigned next = 1; next < 256; ++next) {
            in[3 * next - 3] = static_cast<unsigned char>(b);
            in[3 * next - 2] = static_cast<unsigned char>(next);
            in[3 * next - 1] = 'A';
        }
        bool paired = Decode(in, 765, out, 768) == 510;
        for (unsigned next = 1; paired && next < 256; ++next)
            paired = out[2 * next - 1] == L'A' && out[2 * next - 2] != GbkDecodeTable::kCheck;
        if (paired) {
            t->lead[b] = 1;
            for (unsigned next = 1; next < 256; ++next)
                t->pair[((b - 0x80) << 8) | next] = out[2 * next - 2];
        }
        for (unsigned next = 0; next < (paired ? 1u : 256u); ++next)
            if (!ReadPair(t, b, next))
                return TRUE;
    }
    // A real unit equal to the check mark would be read as a lone lead.
    for (unsigned at = 0; at < 128 * 256; ++at)
        if (t->pair[at] == GbkDecodeTable::kCheck && !((t->alone[at >> 3] >> (at & 7)) & 1))
            return TRUE;
    g_decodeOk = true;
    return TRUE;
}

int Encode(const wchar_t* in, int n, unsigned char* out, int room) {
    return WideCharToMultiByte(kGbk, 0, in, n, reinterpret_cast<char*>(out), room, nullptr, nullptr);
}

bool IsSurrogate(unsigned u) { return u >= 0xD800 && u <= 0xDFFF; }

bool EncodeOne(unsigned u) {
    wchar_t w = static_cast<wchar_t>(u);
    unsigned char b[8];
    int n = Encode(&w, 1, b, 8);
    if (n == 1)
        g_encode[u] = b[0];
    else if (n == 2 && b[0] != 0)
        g_encode[u] = static_cast<uint16_t>(b[0] << 8 | b[1]);
    else
        return false;
    return true;
}

BOOL CALLBACK BuildEncode(PINIT_ONCE, PVOID, PVOID*) {
    wchar_t in[512];
    unsigned char out[1024];
    for (unsigned i = 0; i < 128; ++i)
        in[i] = static_cast<wchar_t>(i);
    if (Encode(in, 128, out, 1024) != 128)
        return TRUE;
    for (unsigned i = 0; i < 128; ++i) {
        if (out[i] != i)
            return TRUE;
        g_encode[i] = static_cast<uint16_t>(i);
    }
    // Blocks of 256 units, each followed by a blank: a trail byte is never a
    // blank, so each unit's one or two bytes can be told apart.
    for (unsigned base = 0x80; base < 0x10000; base = (base + 256) & ~0xFFu) {
        unsigned end = (base | 0xFF) + 1;
        if (IsSurrogate(base))
            continue;
        int k = 0;
        for (unsigned u = base; u < end; ++u) {
            in[k++] = static_cast<wchar_t>(u);
            in[k++] = L' ';
        }
        int n = Encode(in, k, out, 1024);
        int p = 0;
        bool fits = n > 0;
        for (unsigned u = base; fits && u < end; ++u) {
            if (p + 1 < n && out[p] >= 0x81 && out[p + 1] != ' ' && p + 2 < n && out[p + 2] == ' ') {
                g_encode[u] = static_cast<uint16_t>(out[p] << 8 | out[p + 1]);
                p += 3;
            } else if (p + 1 < n && out[p + 1] == ' ') {
                g_encode[u] = out[p];
                p += 2;
            } else {
                fits = false;
            }
        }
        if (!fits || p != n) {
            for (unsigned u = base; u < end; ++u)
                if (!EncodeOne(u))
                    return TRUE;
        }
    }
    g_encodeOk = true;
    return TRUE;
}

}  // namespace

const uint16_t* Text_GbkEncodeTable() {
    InitOnceExecuteOnce(&g_encodeOnce, BuildEncode, nullptr, nullptr);
    return g_encodeOk ? g_encode : nullptr;
}

const GbkDecodeTable* Text_GbkDecodeTable() {
    InitOnceExecuteOnce(&g_decodeOnce, BuildDecode, nullptr, nullptr);
    return g_decodeOk ? &g_decode : nullptr;
}

size_t Text_GbkToWide(const char* gbk, size_t length, wchar_t* out) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(gbk);
    const GbkDecodeTable* t = nullptr;
    size_t i = 0, o = 0;
    while (i < length) {
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        while (i + 16 <= length) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(v))
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o + 8), _mm_unpackhi_epi8(v, zero));
            i += 16;
            o += 16;
        }
#endif
        while (i < length && s[i] < 0x80)
            out[o++] = s[i++];
        if (i == length)
            break;
        if (!t && !(t = Text_GbkDecodeTable()))
            return SIZE_MAX;
        do {
            int bytes;
            out[o++] = Text_GbkUnit(t, s + i, length - i, &bytes);
            i += static_cast<size_t>(bytes);
        } while (i < length && s[i] >= 0x80);
    }
    return o;
}

size_t Text_WideToGbkLength(const wchar_t* text, size_t length) {
    const uint16_t* e = nullptr;
    size_t bytes = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned u = static_cast<uint16_t>(text[i]);
        if (u < 0x80) {
            ++bytes;
            continue;
        }
        if (IsSurrogate(u) || (!e && !(e = Text_GbkEncodeTable())))
            return SIZE_MAX;
        bytes += e[u] >= 0x100 ? 2 : 1;
    }
    return bytes;
}

size_t Text_WideToGbk(const wchar_t* text, size_t length, char* out) {
    const uint16_t* e = nullptr;
    size_t o = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned u = static_cast<uint16_t>(text[i]);
        if (u < 0x80) {
            out[o++] = static_cast<char>(u);
            continue;
        }
        // A surrogate may pair with its neighbour; only the system knows how.
        if (IsSurrogate(u) || (!e && !(e = Text_GbkEncodeTable())))
            return SIZE_MAX;
        unsigned g = e[u];
        if (g >= 0x100)
            out[o++] = static_cast<char>(g >> 8);
        out[o++] = static_cast<char>(g & 0xFF);
    }
    return o;
}
