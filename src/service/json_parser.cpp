// JSON engine: the parser. One pass over the text with an explicit stack of open
// containers; it keeps the program's old tolerances (single quotes, bare keys,
// empty slots, trailing commas, a missing comma after a nested container).
// The same parser reads UTF-16 text and GBK text; GBK is read in place, each
// token converted straight into its node, which reads exactly as the text
// converted whole and then parsed (see Json_ParseGbk).
#include "service/json_parser.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "service/text_gbk.h"

namespace {

enum : int { kWantKey = 1, kWantValue = 2, kJustClosed = 3 };

// Units before the first U+0000 among n.
int NulCut(const wchar_t* s, int n) {
    int i = 0;
    while (i < n && s[i])
        ++i;
    return i;
}

bool IsBlank(unsigned c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ASCII characters that a token reader passes over without looking further:
// all but blanks, quotes, the backslash and the structural characters.
struct PlainTable {
    bool plain[128] = {};
    constexpr PlainTable() {
        for (int c = 0; c < 128; ++c)
            plain[c] = true;
        for (char c : {' ', '\t', '\r', '\n', '"', '\'', '\\', '{', '}', '[', ']', ',', ':'})
            plain[static_cast<unsigned char>(c)] = false;
    }
};
constexpr PlainTable kPlain;

// The forward form of Json_HashKey: unit i weighs 961 to the power i.
struct KeyHash {
    uint32_t h = 0, w = 1;
    void Add(unsigned u) {
        h += ((u >> 8) * 31u + (u & 0xFFu)) * w;
        w *= 961u;
    }
};
bool IsQuote(unsigned c) { return c == '"' || c == '\''; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Unescaping in place is safe: the output never runs ahead of the input.
// afterQuote: the text follows an opening quote, which counts as the
// character before its first "\n".
int Unescape(const wchar_t* in, int n, wchar_t* out, bool decodeEscapes, bool afterQuote) {
    int o = 0;
    for (int i = 0; i < n;) {
        wchar_t c = in[i];
        if (c != L'\\' || i + 1 >= n) {
            out[o++] = c;
            ++i;
            continue;
        }
        wchar_t plain = 0;
        switch (in[i + 1]) {
        case L'\\': plain = L'\\'; break;
        case L'/': plain = L'/'; break;
        case L'"': plain = L'"'; break;
        case L'b': plain = 0x08; break;
        case L't': plain = L'\t'; break;
        case L'r': plain = L'\r'; break;
        case L'f': plain = 0x0C; break;
        case L'n':
            // "\r\n" must give CR LF, not CR CR LF.
            if (o > 0 ? out[o - 1] != L'\r' : afterQuote)
                out[o++] = L'\r';
            out[o++] = L'\n';
            i += 2;
            continue;
        case L'u':
            if (decodeEscapes && i + 5 < n) {
                int h0 = HexValue(in[i + 2]), h1 = HexValue(in[i + 3]), h2 = HexValue(in[i + 4]),
                    h3 = HexValue(in[i + 5]);
                if (h0 >= 0 && h1 >= 0 && h2 >= 0 && h3 >= 0) {
                    out[o++] = static_cast<wchar_t>((h0 << 12) | (h1 << 8) | (h2 << 4) | h3);
                    i += 6;
                    continue;
                }
            }
            break;
        default:
            break;
        }
        if (plain) {
            out[o++] = plain;
            i += 2;
            continue;
        }
        out[o++] = L'\\';  // unknown escapes stay as written
        ++i;
    }
    return o;
}

enum class Kind { String, Null, True, False, Float, Integer };

// The common numbers read in one pass: an optional sign, at most 15 digits
// and perhaps a point with digits after it. Such a mantissa and power of ten
// are exact doubles, so one division rounds as the full conversion does; any
// other text answers false and takes the full road.
template <typename Units>
bool FastNumberOf(const Units& s, int n, double* out) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    int i = 0;
    bool negative = false;
    if (i < n && (s[i] == L'-' || s[i] == L'+')) {
        negative = s[i] == L'-';
        ++i;
    }
    // The first nine digits gather in 32 bits: a 32-bit build multiplies and
    // converts those at a fraction of a 64-bit value's cost, and most numbers
    // have no more.
    uint32_t low = 0;
    uint64_t m = 0;
    int digits = 0, fraction = -1;
    for (; i < n; ++i) {
        wchar_t c = s[i];
        if (c >= L'0' && c <= L'9') {
            unsigned d = static_cast<unsigned>(c - L'0');
            if (digits < 9)
                low = low * 10 + d;
            else
                m = (digits == 9 ? low : m) * 10 + d;
            ++digits;
            if (fraction >= 0)
                ++fraction;
        } else if (c == L'.' && fraction < 0 && digits > 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (digits == 0 || digits > 15 || fraction == 0)
        return false;
    // Below 10^9 the value fits a signed 32-bit integer.
    double value = digits <= 9 ? static_cast<double>(static_cast<int32_t>(low))
                               : static_cast<double>(static_cast<int64_t>(m));
    if (fraction > 0)
        value /= kPow10[fraction];
    // An integer reads as its 64-bit value, so "-0" is 0; a fraction keeps its sign.
    *out = negative && (fraction > 0 || value != 0) ? -value : value;
    return true;
}

bool FastNumber(const wchar_t* s, int n, double* out) { return FastNumberOf(s, n, out); }

bool NumberCheck(const wchar_t* s, int n, bool* isFloat) {
    int dots = 0, exps = 0, laterSigns = 0;
    bool first = true;
    for (int i = 0; i < n; ++i) {
        wchar_t c = s[i];
        if (c <= 0x20)
            continue;
        if (first) {
            if (!(c == L'+' || c == L'-' || IsDigit(c) || c == L'.'))
                return false;
            if (c == L'.')
                ++dots;
            first = false;
            continue;
        }
        if (IsDigit(c))
            continue;
        if (c == L'.')
            ++dots;
        else if (c == L'e' || c == L'E')
            ++exps;
        else if (c == L'+' || c == L'-')
            ++laterSigns;
        else
            return false;
    }
    if (first || dots > 1 || exps > 1 || laterSigns > 1)
        return false;
    *isFloat = dots || exps || laterSigns;
    return true;
}

bool Classify(const wchar_t* s, int n, Kind* kind) {
    if (n <= 0)
        return false;
    if (IsQuote(s[0])) {
        if (n < 2 || s[n - 1] != s[0])
            return false;
        *kind = Kind::String;
        return true;
    }
    if (n == 4 && std::wmemcmp(s, L"null", 4) == 0) {
        *kind = Kind::Null;
        return true;
    }
    if (n == 4 && std::wmemcmp(s, L"true", 4) == 0) {
        *kind = Kind::True;
        return true;
    }
    if (n == 5 && std::wmemcmp(s, L"false", 5) == 0) {
        *kind = Kind::False;
        return true;
    }
    bool isFloat = false;
    if (!NumberCheck(s, n, &isFloat))
        return false;
    *kind = isFloat ? Kind::Float : Kind::Integer;
    return true;
}

// ---- the two kinds of text ----

struct WideText {
    const wchar_t* t;
    int len;
    unsigned At(int p) const { return t[p]; }
    int Step(int) const { return 1; }
    wchar_t UnitAt(int p, int* bytes) const {
        *bytes = 1;
        return t[p];
    }
    // Inside a quote from p: moves p to the quote q or a backslash; answers the units passed.
    int QuoteRun(int& p, unsigned q) const {
        int from = p;
        while (p < len && t[p] != q && t[p] != L'\\')
            ++p;
        return p - from;
    }
    // From p over plain ASCII and any unit from 0x80; answers the units passed.
    int PlainRun(int& p) const {
        int from = p;
        while (p < len && (t[p] >= 0x80 || kPlain.plain[t[p]]))
            ++p;
        return p - from;
    }
    // Units from p inside a double quote, up to the closing quote or a
    // backslash and at most room of them, copied into out; answers how many.
    int CopyQuoted(int p, int room, wchar_t* out) const {
        int max = len - p < room ? len - p : room;
        const wchar_t* s = t + p;
        int n = 0;
        while (n < max && s[n] != L'"' && s[n] != L'\\') {
            out[n] = s[n];
            ++n;
        }
        return n;
    }
    // n units from p, as UTF-16: the text itself when it is UTF-16.
    const wchar_t* Units(int p, int, wchar_t*) const { return t + p; }
    void CopyUnits(int p, int n, wchar_t* out) const { std::wmemcpy(out, t + p, static_cast<size_t>(n)); }
    uint32_t CopyHashed(int p, int n, wchar_t* out) const {
        KeyHash k;
        for (int i = 0; i < n; ++i) {
            out[i] = t[p + i];
            k.Add(static_cast<uint16_t>(t[p + i]));
        }
        return k.h;
    }
    int UnitsBefore(int p) const { return p; }
    int UnitsBetween(int p, int q) const { return q - p; }
};

struct GbkText {
    const unsigned char* t;
    int len;
    const GbkDecodeTable* table;
    unsigned At(int p) const { return t[p]; }
    int Step(int p) const {
        int bytes;
        Text_GbkUnit(table, t + p, static_cast<size_t>(len - p), &bytes);
        return bytes;
    }
    wchar_t UnitAt(int p, int* bytes) const { return Text_GbkUnit(table, t + p, static_cast<size_t>(len - p), bytes); }
    int QuoteRun(int& p, unsigned q) const {
        int units = 0;
        while (p < len) {
            unsigned c = t[p];
            if (c == q || c == '\\')
                break;
            p += c < 0x80 ? 1 : Step(p);
            ++units;
        }
        return units;
    }
    // From p over plain ASCII (the bytes from 0x80 take the slower road).
    int PlainRun(int& p) const {
        int from = p;
        while (p < len && t[p] < 0x80 && kPlain.plain[t[p]])
            ++p;
        return p - from;
    }
    // ASCII bytes from p inside a double quote, up to the closing quote, a
    // backslash or a byte from 0x80 and at most room of them, widened into
    // out (which may receive up to 16 units more than that, within room);
    // answers how many. Many bytes at once: strings are most of a text.
    int CopyQuoted(int p, int room, wchar_t* out) const {
        int max = len - p < room ? len - p : room;
        const unsigned char* s = t + p;
        int n = 0;
        // Chinese text stops it at once: no need to look at 16 bytes.
        if (max <= 0 || s[0] >= 0x80)
            return 0;
#ifdef __SSE2__
        const __m128i quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\'), zero = _mm_setzero_si128();
        for (; n + 16 <= max; n += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + 8), _mm_unpackhi_epi8(v, zero));
            unsigned stop = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)), v)));
            if (stop)
                return n + __builtin_ctz(stop);
        }
#else
        // Four bytes a word; the lowest flagged byte of each test is exact.
        for (; n + 4 <= max; n += 4) {
            uint32_t w;
            std::memcpy(&w, s + n, 4);
            auto has = [w](uint32_t c) {
                uint32_t x = w ^ (c * 0x01010101u);
                return (x - 0x01010101u) & ~x & 0x80808080u;
            };
            out[n] = static_cast<wchar_t>(w & 0xFF);
            out[n + 1] = static_cast<wchar_t>((w >> 8) & 0xFF);
            out[n + 2] = static_cast<wchar_t>((w >> 16) & 0xFF);
            out[n + 3] = static_cast<wchar_t>(w >> 24);
            uint32_t stop = has('"') | has('\\') | (w & 0x80808080u);
            if (stop)
                return n + __builtin_ctz(stop) / 8;
        }
#endif
        while (n < max && s[n] < 0x80 && s[n] != '"' && s[n] != '\\') {
            out[n] = static_cast<wchar_t>(s[n]);
            ++n;
        }
        return n;
    }
    uint32_t CopyHashed(int p, int n, wchar_t* out) const { return Copy<true>(p, n, out); }
    const wchar_t* Units(int p, int n, wchar_t* room) const {
        CopyUnits(p, n, room);
        return room;
    }
    void CopyUnits(int p, int n, wchar_t* out) const { Copy<false>(p, n, out); }
    // The n units from p decoded into out; with kHashed their key hash too.
    template <bool kHashed>
    uint32_t Copy(int p, int n, wchar_t* out) const {
        KeyHash k;
        for (int i = 0; i < n; ++i) {
            unsigned c = t[p];
            if (c < 0x80) {
                out[i] = static_cast<wchar_t>(c);
                ++p;
            } else {
                int bytes;
                out[i] = Text_GbkUnit(table, t + p, static_cast<size_t>(len - p), &bytes);
                p += bytes;
            }
            if constexpr (kHashed)
                k.Add(static_cast<uint16_t>(out[i]));
        }
        return k.h;
    }
    int UnitsBetween(int p, int q) const {
        int units = 0;
        while (p < q) {
            p += t[p] < 0x80 ? 1 : Step(p);
            ++units;
        }
        return units;
    }
    int UnitsBefore(int p) const { return UnitsBetween(0, p < len ? p : len); }
};

// What a reader learned about one token (or key) while passing over it.
struct Token {
    int start = 0;
    int n = 0;             // units counted
    int end = 0;           // just after the last counted unit
    int closedAt = -1;     // just after the last closing quote
    bool gap = false;      // a blank between counted units (not counted)
    bool escaped = false;  // holds a backslash
    void Count(int from, int to, int units) {
        if (n > 0 && from != end)
            gap = true;
        n += units;
        end = to;
    }
};

struct Entry {
    JsonNode* node;
    int state;
    int lastCount;  // members or elements of the last container closed at this depth
    bool isArray;   // the node's type, which stays while it is open
    // Siblings mostly have the same keys in the same order: the last object
    // closed at this depth lends its keys to the next one. While each member
    // of the open object took the key at its own position there (matched
    // equals the member count), the keys so far are the lender's first ones,
    // all different, so the next lent key is new to the object.
    JsonNode* lastObject;
    int matched;
};

// Builds the tree below root from the text, every new node and its texts in
// the arena (which the parser holds while it builds).
template <typename Text>
class Parser {
public:
    // nulFree: no U+0000 within the text (a string then needs no cut at one).
    // made: nodes already made in the arena (its root).
    Parser(JsonNode* root, const Text& text, bool decode, bool nulFree, JsonArena* arena, intptr_t made)
        : m_root(root), m_src(text), m_len(text.len), m_decode(decode), m_nulFree(nulFree), m_arena(arena),
          m_made(made) {}
    ~Parser() {
        Json_Free(m_fast);
        Json_Free(m_scratch);
        Json_Free(m_stack);
        Json_AddLiveNodes(m_made);
        Json_ArenaBuilt(m_arena, m_made);
    }

    int Run(int* outPos);

private:
    int Open(bool object, int pos);
    int ReadArrayValue(int& pos);
    int ReadObjectMember(int& pos);
    bool FastMember(int& pos, JsonNode* target, int* rc);
    bool FastElement(int& pos, JsonNode* target, int* rc);
    int FastString(int& p, int* units);
    int FastValue(int& p, int keyUnits, unsigned close, JsonNode** out, int* rc);
    void SkipBlanks(int& p) const {
        while (p < m_len && IsBlank(m_src.At(p)))
            ++p;
    }
    bool Store(JsonNode* target, JsonNode* node, int keyLen);
    bool StoreNew(JsonNode* target, JsonNode* node);
    const JsonNode* Lender(const Entry& e) const;
    int ReadLentKey(int pos, const JsonNode* lender) const;
    bool StoreLent(JsonNode* target, JsonNode* node, const JsonNode* lender);
    int ReadTopLevel(int& pos);
    int MakeNode(const Token& tok, int keyUnits, JsonNode** out);
    bool MakePlain(int start, int n, int keyUnits, JsonNode** out);
    int MakePlainString(const Token& tok, int keyUnits, JsonNode** out);
    int StoreTop(int start, int n);
    bool Put(JsonNode* target, int keyStart, int keyLen, bool keyEscaped, JsonNode* node);
    wchar_t* Scratch(int units);
    JsonNode* NewNode(int32_t type, size_t bodyBytes, size_t keyUnits);
    wchar_t* TextRoom(JsonNode* node, int units);
    void Discard(JsonNode* node, wchar_t* text);
    int SkipEscape(int& pos);
    bool Push(JsonNode* node, int state);
    void PopClosed(bool pending);
    Entry& Top() { return m_stack[m_depth - 1]; }
    int Fail(int code, int pos) {
        m_errPos = pos;
        return code;
    }

    JsonNode* m_root;
    Text m_src;
    int m_len;
    bool m_decode;
    bool m_nulFree;
    JsonArena* m_arena;
    intptr_t m_made;
    Entry* m_stack = nullptr;
    int m_depth = 0;
    int m_room = 0;
    int m_hinted = 0;     // depths whose lastCount has been written
    int m_keyStart = -1;  // pending key, kept for a nested container's opening
    int m_keyLen = 0;
    bool m_keyEscaped = false;
    const JsonNode* m_keyLender = nullptr;  // the pending key is this node's key
    int m_errPos = 0;
    wchar_t* m_scratch = nullptr;
    int m_scratchRoom = 0;
    // The fast readers' copies of a key and a string value; longer ones take
    // the general road.
    static constexpr int kFastKey = 256, kFastValue = 4096;
    // Entries a container's block holds at most; a larger one grows its list.
    static constexpr int kBlockEntries = 64;
    wchar_t* m_fast = nullptr;  // kFastKey + kFastValue units, made on first use
    bool m_fastFailed = false;
};

template <typename Text>
wchar_t* Parser<Text>::Scratch(int units) {
    if (units + 1 > m_scratchRoom) {
        int room = units + 1 > 2 * m_scratchRoom ? units + 1 : 2 * m_scratchRoom;
        if (room < 64)
            room = 64;
        wchar_t* grown = static_cast<wchar_t*>(Json_Alloc(static_cast<size_t>(room) * sizeof(wchar_t)));
        if (!grown)
            return nullptr;
        Json_Free(m_scratch);
        m_scratch = grown;
        m_scratchRoom = room;
    }
    return m_scratch;
}

template <typename Text>
bool Parser<Text>::Push(JsonNode* node, int state) {
    if (m_depth == m_room) {
        // Room for 1024 entries first, then twice as many each time.
        int room = m_room ? m_room * 2 : 1024;
        Entry* grown = static_cast<Entry*>(Json_Alloc(static_cast<size_t>(room) * sizeof(Entry)));
        if (!grown)
            return false;
        if (m_depth)
            std::memcpy(grown, m_stack, static_cast<size_t>(m_depth) * sizeof(Entry));
        Json_Free(m_stack);
        m_stack = grown;
        m_room = room;
    }
    Entry& e = m_stack[m_depth];
    if (m_depth >= m_hinted) {
        e.lastCount = 0;
        e.lastObject = nullptr;
        m_hinted = m_depth + 1;
    }
    e.node = node;
    e.matched = 0;
    e.state = state;
    e.isArray = node->type == JSON_ARRAY;
    ++m_depth;
    return true;
}

// pending: a last value still to be stored in the container that closes.
template <typename Text>
void Parser<Text>::PopClosed(bool pending) {
    Entry& e = Top();
    e.lastCount = Json_Count(e.node) + (pending ? 1 : 0);
    if (!e.isArray)
        e.lastObject = e.node;
    --m_depth;
    if (m_depth)
        Top().state = kJustClosed;
}

template <typename Text>
JsonNode* Parser<Text>::NewNode(int32_t type, size_t bodyBytes, size_t keyUnits) {
    JsonNode* n = Json_NewArenaBlock(m_arena, type, bodyBytes, keyUnits);
    if (n)
        ++m_made;
    return n;
}

// Room for a text of the node and its terminator: its body, or for a text too
// long for a body a heap block (which the arena's one-step release would miss).
template <typename Text>
wchar_t* Parser<Text>::TextRoom(JsonNode* node, int units) {
    size_t bytes = (static_cast<size_t>(units) + 1) * sizeof(wchar_t);
    if (node->bodyRoom >= bytes)
        return reinterpret_cast<wchar_t*>(node->Body());
    m_arena->Taint();
    return static_cast<wchar_t*>(Json_Alloc(bytes));
}

// A node made but not stored, with the text room it had.
template <typename Text>
void Parser<Text>::Discard(JsonNode* node, wchar_t* text) {
    if (text && !node->Holds(text))
        Json_Free(text);
    node->Release();
}

// Stores node under the key in target, a repeated key replacing the earlier
// member in its place. The key goes straight into the node's key room.
template <typename Text>
bool Parser<Text>::Put(JsonNode* target, int keyStart, int keyLen, bool keyEscaped, JsonNode* node) {
    wchar_t* k;
    if (keyLen < node->keyRoom) {
        k = node->KeyArea();
    } else {
        m_arena->Taint();
        if (!(k = static_cast<wchar_t*>(Json_Alloc((static_cast<size_t>(keyLen) + 1) * sizeof(wchar_t)))))
            return false;
    }
    int n = keyLen;
    if (!keyEscaped && m_nulFree) {
        node->keyHash = m_src.CopyHashed(keyStart, keyLen, k);
    } else {
        m_src.CopyUnits(keyStart, keyLen, k);
        if (keyEscaped)
            n = Unescape(k, n, k, m_decode, false);
        // Cut at a U+0000, as a zero-terminated copy would be.
        n = NulCut(k, n);
        node->keyHash = Json_HashKey(k, static_cast<size_t>(n));
    }
    k[n] = 0;
    node->key = k;
    return Store(target, node, n);
}

// Stores node, whose key (keyLen units) and key hash are set, into target.
template <typename Text>
bool Parser<Text>::Store(JsonNode* target, JsonNode* node, int keyLen) {
    JsonNode* old = Json_MemberFind(target->v.table, node->key, static_cast<size_t>(keyLen), node->keyHash);
    if (!old)
        return StoreNew(target, node);
    node->parent = target;
    Json_MemberReplaceKeyed(target->v.table, old, node);
    old->parent = nullptr;
    Json_FreeKey(old);
    old->Release();
    return true;
}

// Stores node, whose key is known to be new to target, into target.
template <typename Text>
bool Parser<Text>::StoreNew(JsonNode* target, JsonNode* node) {
    node->parent = target;
    JsonMemberTable* table = target->v.table;
    JsonList& order = table->order;
    if (!table->buckets && order.count < order.room && table->memberCount < JsonMemberTable::kLinearMembers) {
        // A small object: no chains to link, a rehash only counts.
        if (table->memberCount >= table->threshold)
            table->GrowCounts();
        if (order.count == order.capacity)
            order.capacity = order.capacity * 2 + 1;
        order.entries[order.count++] = node;
        table->memberCount++;
        node->chain = nullptr;
        return true;
    }
    if (Json_MemberAddKeyed(table, node, m_arena))
        return true;
    node->parent = nullptr;
    Json_FreeKey(node);
    return false;
}

// The member whose key the next member of the object of e may take, or nullptr.
template <typename Text>
const JsonNode* Parser<Text>::Lender(const Entry& e) const {
    const JsonNode* model = e.lastObject;
    if (!model || model == e.node || model->type != JSON_OBJECT || !model->v.table)
        return nullptr;
    if (e.node->v.table->memberCount != static_cast<uint32_t>(e.matched))
        return nullptr;
    const JsonList& order = model->v.table->order;
    if (e.matched >= order.count)
        return nullptr;
    const JsonNode* l = order.entries[e.matched];
    // Only a key that lies in this arena lasts as long as the borrower.
    if (l->arena != m_arena || !l->key || !l->key[0] || !(l->KeyBorrowed() || l->Holds(l->key)))
        return nullptr;
    return l;
}

// Whether the double-quoted key at pos is the lender's key: the position after
// its closing quote, else -1.
template <typename Text>
int Parser<Text>::ReadLentKey(int pos, const JsonNode* lender) const {
    const wchar_t* k = lender->key;
    int p = pos + 1;
    for (int i = 0;; ++i) {
        if (p >= m_len)
            return -1;
        unsigned c = m_src.At(p);
        if (c == '"')
            return k[i] == 0 ? p + 1 : -1;
        if (c == '\\')
            return -1;
        unsigned u = c;
        if (c < 0x80) {
            ++p;
        } else {
            int bytes;
            u = static_cast<uint16_t>(m_src.UnitAt(p, &bytes));
            p += bytes;
        }
        if (static_cast<uint16_t>(k[i]) != u)
            return -1;
    }
}

// Stores node under the lender's key, which is new to target.
template <typename Text>
bool Parser<Text>::StoreLent(JsonNode* target, JsonNode* node, const JsonNode* lender) {
    node->key = lender->key;
    node->keyHash = lender->keyHash;
    node->keyRoom = JsonNode::kKeyBorrowed;
    return StoreNew(target, node);
}

// A quoted string read in one piece: its text goes straight into its node.
template <typename Text>
int Parser<Text>::MakePlainString(const Token& tok, int keyUnits, JsonNode** out) {
    // Without escapes the text is the units between the quotes; with them the
    // closing quote is unescaped along, as the whole token would be.
    int units = tok.escaped ? tok.n - 1 : tok.n - 2;
    JsonNode* node = NewNode(JSON_STRING, (static_cast<size_t>(units) + 1) * sizeof(wchar_t),
                             static_cast<size_t>(keyUnits));
    if (!node)
        return Fail(JSON_ERR_MEMORY, tok.start);
    wchar_t* at = TextRoom(node, units);
    if (!at) {
        node->Release();
        return Fail(JSON_ERR_MEMORY, tok.start);
    }
    m_src.CopyUnits(tok.start + 1, units, at);
    if (tok.escaped)
        units = Unescape(at, units, at, m_decode, true) - 1;
    if (tok.escaped || !m_nulFree)
        units = NulCut(at, units);
    at[units] = 0;
    node->v.s = at;
    *out = node;
    return JSON_OK;
}

// Any other token: its units go straight into the new node's body, where a
// number keeps them as its literal.
template <typename Text>
int Parser<Text>::MakeNode(const Token& tok, int keyUnits, JsonNode** out) {
    *out = nullptr;
    int n = tok.n;
    if (!tok.gap && tok.closedAt == tok.end && n >= 2 && IsQuote(m_src.At(tok.start)) &&
        m_src.At(tok.end - 1) == m_src.At(tok.start))
        return MakePlainString(tok, keyUnits, out);
    JsonNode* node = NewNode(JSON_DOUBLE, (static_cast<size_t>(n) + 1) * sizeof(wchar_t),
                             static_cast<size_t>(keyUnits));
    if (!node)
        return Fail(JSON_ERR_MEMORY, tok.start);
    wchar_t* s = TextRoom(node, n);
    if (!s) {
        node->Release();
        return Fail(JSON_ERR_MEMORY, tok.start);
    }
    m_src.CopyUnits(tok.start, n, s);
    s[n] = 0;
    double number;
    if (FastNumber(s, n, &number)) {
        node->v.d = number;
        node->literal = s;
        *out = node;
        return JSON_OK;
    }
    Kind kind;
    if (!Classify(s, n, &kind)) {
        Discard(node, s);
        return Fail(JSON_ERR_TOKEN, tok.start);
    }
    switch (kind) {
    case Kind::String: {
        int m = std::wmemchr(s, L'\\', static_cast<size_t>(n)) ? Unescape(s, n, s, m_decode, false) : n;
        // The value lies between the first and the last unit.
        int len = NulCut(s + 1, m - 2);
        std::wmemmove(s, s + 1, static_cast<size_t>(len));
        s[len] = 0;
        node->type = JSON_STRING;
        node->v.s = s;
        break;
    }
    case Kind::Null:
    case Kind::True:
    case Kind::False: {
        if (!node->Holds(s))
            Json_Free(s);
        node->type = kind == Kind::Null ? JSON_NULL : JSON_BOOL;
        node->v.i = kind == Kind::True;
        node->literal = Json_SharedLiteral(node->type, kind == Kind::True);
        break;
    }
    case Kind::Float:
    case Kind::Integer: {
        // Inside containers every number is a double beside its exact text.
        double value = kind == Kind::Float ? Json_TextToDouble(s, n) : static_cast<double>(Json_TextToInt64(s, n));
        if (!m_nulFree && NulCut(s, n) == 0) {
            // A literal cut away to nothing is made from the value.
            wchar_t formatted[40];
            Json_FormatDouble(value, formatted);
            wchar_t* own = Json_DupW(formatted);
            if (!own) {
                Discard(node, s);
                return Fail(JSON_ERR_MEMORY, tok.start);
            }
            if (!node->Holds(s))
                Json_Free(s);
            m_arena->Taint();
            s = own;
        }
        node->v.d = value;
        node->literal = s;
        break;
    }
    }
    *out = node;
    return JSON_OK;
}

// The commonest plain tokens (true, false, null, a short decimal number),
// n ASCII units from start, made as MakeNode makes them; false for any other
// token (MakeNode takes it) or when memory is exhausted.
template <typename Text>
bool Parser<Text>::MakePlain(int start, int n, int keyUnits, JsonNode** out) {
    struct Source {
        const Text& text;
        int start;
        wchar_t operator[](int i) const { return static_cast<wchar_t>(text.At(start + i)); }
    } src{m_src, start};
    unsigned c = m_src.At(start);
    if (c == 'n' || c == 't' || c == 'f') {
        auto is = [&](const char* word) {
            for (int i = 0; i < n; ++i)
                if (static_cast<unsigned>(word[i]) != m_src.At(start + i))
                    return false;
            return true;
        };
        Kind kind;
        if (n == 4 && c == 'n' && is("null"))
            kind = Kind::Null;
        else if (n == 4 && c == 't' && is("true"))
            kind = Kind::True;
        else if (n == 5 && c == 'f' && is("false"))
            kind = Kind::False;
        else
            return false;
        JsonNode* node = NewNode(kind == Kind::Null ? JSON_NULL : JSON_BOOL, 0, static_cast<size_t>(keyUnits));
        if (!node)
            return false;
        node->v.i = kind == Kind::True;
        node->literal = Json_SharedLiteral(node->type, kind == Kind::True);
        *out = node;
        return true;
    }
    double number;
    if (!FastNumberOf(src, n, &number))
        return false;
    JsonNode* node = NewNode(JSON_DOUBLE, (static_cast<size_t>(n) + 1) * sizeof(wchar_t),
                             static_cast<size_t>(keyUnits));
    if (!node)
        return false;
    wchar_t* s = TextRoom(node, n);
    if (!s) {
        node->Release();
        return false;
    }
    for (int i = 0; i < n; ++i)
        s[i] = src[i];
    s[n] = 0;
    node->v.d = number;
    node->literal = s;
    *out = node;
    return true;
}

// A scalar at the top level replaces the root's value in place.
template <typename Text>
int Parser<Text>::StoreTop(int start, int n) {
    wchar_t* room = nullptr;
    if (!std::is_same_v<Text, WideText> && !(room = Scratch(n)))
        return Fail(JSON_ERR_MEMORY, start);
    const wchar_t* s = m_src.Units(start, n, room);
    Kind kind;
    if (!Classify(s, n, &kind))
        return Fail(JSON_ERR_TOKEN, start);
    bool ok = false;
    switch (kind) {
    case Kind::String:
        if (wchar_t* to = Scratch(n)) {
            int m = Unescape(s, n, to, m_decode, false);
            ok = Json_SetString(m_root, to + 1, m - 2);
        }
        break;
    case Kind::Null:
        ok = Json_SetNull(m_root);
        break;
    case Kind::True:
    case Kind::False:
        ok = Json_SetBool(m_root, kind == Kind::True);
        break;
    case Kind::Float:
        ok = Json_SetDouble(m_root, Json_TextToDouble(s, n), s, n);
        break;
    case Kind::Integer:
        ok = Json_SetInt64(m_root, Json_TextToInt64(s, n), s, n);
        break;
    }
    return ok ? JSON_OK : Fail(JSON_ERR_MEMORY, start);
}

template <typename Text>
int Parser<Text>::Open(bool object, int pos) {
    int state = object ? kWantKey : kWantValue;
    int32_t type = object ? JSON_OBJECT : JSON_ARRAY;
    if (m_depth == 0) {
        // A root that already is an object stays one with its members.
        bool made = object ? Json_MakeObject(m_root) : Json_MakeArray(m_root);
        if (!made || !Push(m_root, state))
            return Fail(JSON_ERR_MEMORY, pos);
        return JSON_OK;
    }
    Entry top = Top();
    if (top.state != kWantValue)
        return Fail(JSON_ERR_STRUCTURE, pos);
    bool inArray = top.isArray;
    if (!inArray && (m_keyStart == -1 || m_keyLen == 0))
        return Fail(JSON_ERR_STRUCTURE, pos);
    const JsonNode* lender = inArray ? nullptr : m_keyLender;
    m_keyLender = nullptr;
    // Siblings tend to be alike: room for as many entries as the last
    // container closed at this depth had, in the container's own block.
    int hint = m_depth < m_hinted ? m_stack[m_depth].lastCount : 0;
    if (hint > kBlockEntries)
        hint = 0;
    size_t payload = object ? kJsonTableBytes : kJsonListBytes;
    JsonNode* fresh = NewNode(type, payload + static_cast<size_t>(hint) * sizeof(JsonNode*),
                              inArray || lender ? 0 : static_cast<size_t>(m_keyLen) + 1);
    if (!fresh || !Json_InitPayload(fresh)) {
        Json_Release(fresh);
        return Fail(JSON_ERR_MEMORY, pos);
    }
    if (hint > 0) {
        JsonList* list = object ? &fresh->v.table->order : fresh->v.list;
        list->entries = reinterpret_cast<JsonNode**>(fresh->Body() + payload);
        list->entriesInArena = true;
        list->room = hint;
    }
    if (inArray) {
        fresh->parent = top.node;
        if (!Json_ListAppend(top.node->v.list, fresh, m_arena)) {
            fresh->parent = nullptr;
            fresh->Release();
            return Fail(JSON_ERR_MEMORY, pos);
        }
    } else {
        if (lender ? !StoreLent(top.node, fresh, lender) : !Put(top.node, m_keyStart, m_keyLen, m_keyEscaped, fresh)) {
            fresh->Release();
            return Fail(JSON_ERR_MEMORY, pos);
        }
        if (lender)
            ++Top().matched;
        m_keyStart = -1;
        m_keyLen = 0;
    }
    if (!Push(fresh, state))
        return Fail(JSON_ERR_MEMORY, pos);
    return JSON_OK;
}

// A backslash and the units it takes: "\u" and four more, else one more, never
// past the end.
template <typename Text>
int Parser<Text>::SkipEscape(int& pos) {
    int k = pos + 1 < m_len && m_src.At(pos + 1) == 'u' ? 6 : 2;
    int units = 0;
    while (units < k && pos < m_len) {
        pos += m_src.At(pos) < 0x80 ? 1 : m_src.Step(pos);
        ++units;
    }
    return units;
}

// ---- the fast readers ----
//
// Most texts are plain JSON: a member is a double-quoted key, a colon and a
// double-quoted string or a run of plain characters (a number, true, false,
// null), then a comma or the closing bracket, with blanks between. The fast
// readers take such a member or element in one pass, decoding its texts as
// they scan, and make exactly what the general reader would make of it. On
// anything else they answer false having changed nothing, and the general
// reader takes it from the same place.

// A double-quoted string from p (on its opening quote) into the fast value
// room, unescaped as the general reader would unescape its token: the short
// escapes replaced ("\n" by CR LF unless a CR stands before it), any other
// backslash kept with the character after it. 1: read, p after the closing
// quote; 0: not one for the fast road ("\u" escapes among them).
template <typename Text>
int Parser<Text>::FastString(int& p, int* units) {
    wchar_t* out = m_fast + kFastKey;
    int n = 0;
    for (++p;;) {
        if (p >= m_len || n + 2 > kFastValue)
            return 0;
        int run = m_src.CopyQuoted(p, kFastValue - 2 - n, out + n);
        p += run;
        n += run;
        if (p >= m_len || n + 2 > kFastValue)
            return 0;
        unsigned c = m_src.At(p);
        if (c == '"')
            break;
        if (c == '\\') {
            if (p + 1 >= m_len)
                return 0;
            unsigned e = m_src.At(p + 1);
            if (e == 'u' || e >= 0x80)
                return 0;
            p += 2;
            wchar_t plain = 0;
            switch (e) {
            case '\\': plain = L'\\'; break;
            case '/': plain = L'/'; break;
            case '"': plain = L'"'; break;
            case 'b': plain = 0x08; break;
            case 't': plain = L'\t'; break;
            case 'r': plain = L'\r'; break;
            case 'f': plain = 0x0C; break;
            case 'n':
                if (n == 0 || out[n - 1] != L'\r')
                    out[n++] = L'\r';
                out[n++] = L'\n';
                continue;
            default:
                out[n++] = L'\\';
                plain = static_cast<wchar_t>(e);
                break;
            }
            out[n++] = plain;
            continue;
        }
        if (c < 0x80) {
            out[n++] = static_cast<wchar_t>(c);
            ++p;
            continue;
        }
        // A run of characters from 0x80 (Chinese text) before the next ASCII run.
        do {
            int bytes;
            out[n++] = m_src.UnitAt(p, &bytes);
            p += bytes;
        } while (p < m_len && n + 2 <= kFastValue && m_src.At(p) >= 0x80);
    }
    ++p;
    *units = n;
    return 1;
}

// The value from p up to the comma or the closing bracket close that ends it:
// 1 with *out made and p on that character; 0: not one for the fast road; -1:
// the general reader's failure, in *rc.
template <typename Text>
int Parser<Text>::FastValue(int& p, int keyUnits, unsigned close, JsonNode** out, int* rc) {
    unsigned c = m_src.At(p);
    int start = p;
    if (c == '"') {
        int units = 0;
        if (!FastString(p, &units))
            return 0;
        SkipBlanks(p);
        if (p >= m_len || (m_src.At(p) != ',' && m_src.At(p) != close))
            return 0;
        const wchar_t* text = m_fast + kFastKey;
        JsonNode* node = NewNode(JSON_STRING, (static_cast<size_t>(units) + 1) * sizeof(wchar_t),
                                 static_cast<size_t>(keyUnits));
        wchar_t* at = node ? TextRoom(node, units) : nullptr;
        if (!at) {
            Json_Release(node);
            *rc = Fail(JSON_ERR_MEMORY, start);
            return -1;
        }
        std::memcpy(at, text, static_cast<size_t>(units) * sizeof(wchar_t));
        at[units] = 0;
        node->v.s = at;
        *out = node;
        return 1;
    }
    if (c >= 0x80 || !kPlain.plain[c])
        return 0;
    Token tok;
    tok.start = start;
    tok.n = m_src.PlainRun(p);
    tok.end = p;
    SkipBlanks(p);
    if (p >= m_len || (m_src.At(p) != ',' && m_src.At(p) != close))
        return 0;
    // A plain run of UTF-16 text may hold units from 0x80: those go the general way.
    if (tok.end - tok.start == tok.n && MakePlain(tok.start, tok.n, keyUnits, out))
        return 1;
    if ((*rc = MakeNode(tok, keyUnits, out)) != JSON_OK)
        return -1;
    return 1;
}

template <typename Text>
bool Parser<Text>::FastMember(int& pos, JsonNode* target, int* rc) {
    if (m_src.At(pos) != '"' || !m_nulFree || m_fastFailed)
        return false;
    if (!m_fast && !(m_fast = static_cast<wchar_t*>(Json_Alloc((kFastKey + kFastValue) * sizeof(wchar_t))))) {
        m_fastFailed = true;
        return false;
    }
    int p = pos + 1;
    KeyHash hash;
    int kn = 0;
    const JsonNode* lender = Lender(Top());
    if (lender) {
        int q = ReadLentKey(pos, lender);
        if (q >= 0)
            p = q;
        else
            lender = nullptr;
    }
    for (; !lender;) {
        if (p >= m_len || kn == kFastKey - 1)
            return false;
        unsigned c = m_src.At(p);
        if (c == '"')
            break;
        if (c == '\\')
            return false;
        wchar_t u;
        if (c < 0x80) {
            u = static_cast<wchar_t>(c);
            ++p;
        } else {
            int bytes;
            u = m_src.UnitAt(p, &bytes);
            p += bytes;
        }
        m_fast[kn++] = u;
        hash.Add(static_cast<uint16_t>(u));
    }
    if (!lender) {
        if (kn == 0)
            return false;
        ++p;
    }
    SkipBlanks(p);
    if (p >= m_len || m_src.At(p) != ':')
        return false;
    ++p;
    SkipBlanks(p);
    if (p >= m_len)
        return false;
    int start = p;
    unsigned c = m_src.At(p);
    if (c == '{' || c == '[') {
        // A nested container under this key: opened as the general reader
        // opens it, with the key pending.
        Top().state = kWantValue;
        m_keyStart = pos + 1;
        m_keyLen = lender ? static_cast<int>(std::wcslen(lender->key)) : kn;
        m_keyEscaped = false;
        m_keyLender = lender;
        pos = p;
        *rc = Open(c == '{', p);
        return true;
    }
    JsonNode* node = nullptr;
    int got = FastValue(p, lender ? 0 : kn + 1, '}', &node, rc);
    if (got == 0)
        return false;
    if (got < 0)
        return true;
    Entry& e = Top();
    if (m_src.At(p) == '}')
        PopClosed(true);
    pos = p;
    if (lender) {
        if (!StoreLent(target, node, lender)) {
            node->Release();
            *rc = Fail(JSON_ERR_MEMORY, start);
            return true;
        }
        ++e.matched;
        *rc = JSON_OK;
        return true;
    }
    wchar_t* k = node->KeyArea();
    std::memcpy(k, m_fast, static_cast<size_t>(kn) * sizeof(wchar_t));
    k[kn] = 0;
    node->key = k;
    node->keyHash = hash.h;
    if (!Store(target, node, kn)) {
        node->Release();
        *rc = Fail(JSON_ERR_MEMORY, start);
        return true;
    }
    m_keyStart = -1;
    m_keyLen = 0;
    *rc = JSON_OK;
    return true;
}

template <typename Text>
bool Parser<Text>::FastElement(int& pos, JsonNode* target, int* rc) {
    if (!m_nulFree || m_fastFailed)
        return false;
    if (!m_fast && !(m_fast = static_cast<wchar_t*>(Json_Alloc((kFastKey + kFastValue) * sizeof(wchar_t))))) {
        m_fastFailed = true;
        return false;
    }
    int p = pos;
    JsonNode* node = nullptr;
    int got = FastValue(p, 0, ']', &node, rc);
    if (got == 0)
        return false;
    if (got < 0)
        return true;
    if (m_src.At(p) == ']')
        PopClosed(true);
    int start = pos;
    pos = p;
    node->parent = target;
    if (!Json_ListAppend(target->v.list, node, m_arena)) {
        node->parent = nullptr;
        node->Release();
        *rc = Fail(JSON_ERR_MEMORY, start);
        return true;
    }
    *rc = JSON_OK;
    return true;
}

template <typename Text>
int Parser<Text>::ReadArrayValue(int& pos) {
    Entry& top = Top();
    if (top.state == kJustClosed) {
        top.state = kWantValue;
        unsigned c = m_src.At(pos);
        if (c == ',')
            return JSON_OK;
        // A closing bracket straight after a nested container (most of a deep
        // text): closed as the general reader closes it.
        if (c == ']') {
            PopClosed(false);
            return JSON_OK;
        }
    }
    if (top.state != kWantValue)
        return Fail(JSON_ERR_TOKEN, pos);
    JsonNode* target = top.node;
    int rc;
    if (FastElement(pos, target, &rc))
        return rc;
    Token tok;
    tok.start = pos;
    unsigned quote = 0;
    while (pos < m_len) {
        unsigned c = m_src.At(pos);
        if (quote && c != quote && c != '\\') {
            // Inside a quote only the closing quote and a backslash matter.
            int from = pos;
            int units = m_src.QuoteRun(pos, quote);
            tok.Count(from, pos, units);
            continue;
        }
        if (!quote && c < 0x80 && kPlain.plain[c]) {
            int from = pos;
            int units = m_src.PlainRun(pos);
            tok.Count(from, pos, units);
            continue;
        }
        if (!quote && IsBlank(c)) {
            ++pos;
            if (tok.n == 0)
                tok.start = pos;
            continue;
        }
        if (IsQuote(c)) {
            if (!quote)
                quote = c;
            else if (quote == c) {
                quote = 0;
                tok.closedAt = pos + 1;
            }
            tok.Count(pos, pos + 1, 1);
            ++pos;
            continue;
        }
        if (c == '\\') {
            int from = pos;
            int units = SkipEscape(pos);
            tok.escaped = true;
            tok.Count(from, pos, units);
            continue;
        }
        if (!quote) {
            if (c == '{' || c == '[') {
                if (tok.n == 0)
                    return Open(c == '{', pos);
                pos = tok.start;
                return Fail(JSON_ERR_TOKEN, tok.start);
            }
            if (c == ']') {
                PopClosed(tok.n > 0);
                if (tok.n == 0)
                    return JSON_OK;
                break;
            }
            if (c == ',')
                break;
        }
        int next = pos + (c < 0x80 ? 1 : m_src.Step(pos));
        tok.Count(pos, next, 1);
        pos = next;
    }
    if (quote) {
        pos = tok.start;
        return Fail(JSON_ERR_TOKEN, tok.start);
    }
    if (tok.n == 0)
        return JSON_OK;
    JsonNode* node;
    if (int rc = MakeNode(tok, 0, &node))
        return rc;
    node->parent = target;
    if (!Json_ListAppend(target->v.list, node, m_arena)) {
        node->parent = nullptr;
        node->Release();
        return Fail(JSON_ERR_MEMORY, tok.start);
    }
    return JSON_OK;
}

template <typename Text>
int Parser<Text>::ReadObjectMember(int& pos) {
    Entry* top = &Top();
    if (top->state == kJustClosed) {
        top->state = kWantKey;
        unsigned c = m_src.At(pos);
        if (c == ',')
            return JSON_OK;
        if (c == '}') {
            PopClosed(false);
            return JSON_OK;
        }
    }
    if (top->state != kWantKey)
        return Fail(JSON_ERR_STRUCTURE, pos);
    JsonNode* target = top->node;
    int rc;
    if (FastMember(pos, target, &rc))
        return rc;
    Token key, tok;
    key.start = pos;
    int state = kWantKey;
    unsigned quote = 0;
    bool closedKey = false, endedAtBrace = false;
    m_keyStart = pos;
    m_keyLen = 0;
    m_keyLender = nullptr;
    while (pos < m_len) {
        unsigned c = m_src.At(pos);
        Token& into = state == kWantKey ? key : tok;
        if (quote && c != quote && c != '\\' && !(state == kWantKey && closedKey)) {
            // Inside a quote only the closing quote and a backslash matter; the
            // other quote character is an ordinary one.
            int from = pos;
            int units = m_src.QuoteRun(pos, quote);
            into.Count(from, pos, units);
            continue;
        }
        if (!quote && c < 0x80 && kPlain.plain[c] && !(state == kWantKey && closedKey)) {
            int from = pos;
            int units = m_src.PlainRun(pos);
            into.Count(from, pos, units);
            continue;
        }
        if (!quote && IsBlank(c)) {
            ++pos;
            if (state == kWantKey && key.n == 0)
                key.start = pos;
            if (state == kWantValue && tok.n == 0)
                tok.start = pos;
            continue;
        }
        if (IsQuote(c)) {
            if (!quote) {
                quote = c;
                if (state == kWantKey) {
                    if (key.n > 0)
                        return Fail(JSON_ERR_STRUCTURE, pos);
                    key.start = pos + 1;
                } else {
                    tok.Count(pos, pos + 1, 1);
                }
            } else if (quote == c) {
                quote = 0;
                if (state == kWantKey) {
                    closedKey = true;
                } else {
                    tok.closedAt = pos + 1;
                    tok.Count(pos, pos + 1, 1);
                }
            } else {
                // The other quote inside a quoted key or value is an ordinary character.
                into.Count(pos, pos + 1, 1);
            }
            ++pos;
            continue;
        }
        if (c == '\\') {
            if (state == kWantKey && closedKey)
                return Fail(JSON_ERR_STRUCTURE, pos);
            int from = pos;
            int units = SkipEscape(pos);
            into.escaped = true;
            into.Count(from, pos, units);
            continue;
        }
        if (!quote) {
            if (c == ':' && state == kWantKey) {
                if (key.n == 0)
                    return Fail(JSON_ERR_STRUCTURE, pos);
                ++pos;
                tok.start = pos;
                state = kWantValue;
                top->state = kWantValue;
                continue;
            }
            if (c == '{' || c == '[') {
                if (tok.n == 0) {
                    m_keyStart = key.start;
                    m_keyLen = key.n;
                    m_keyEscaped = key.escaped;
                    return Open(c == '{', pos);
                }
                pos = tok.start;
                return Fail(JSON_ERR_TOKEN, tok.start);
            }
            if (c == '}') {
                PopClosed(key.n > 0);
                if (key.n == 0)
                    return JSON_OK;
                endedAtBrace = true;
                break;
            }
            if (c == ',')
                break;
        }
        if (state == kWantKey && closedKey)
            return Fail(JSON_ERR_STRUCTURE, pos);
        int next = pos + (c < 0x80 ? 1 : m_src.Step(pos));
        into.Count(pos, next, 1);
        pos = next;
    }
    if (tok.n > 0 && key.n == 0) {
        pos = key.start;
        return Fail(JSON_ERR_STRUCTURE, key.start);
    }
    if (tok.n == 0)
        return Fail(JSON_ERR_TOKEN, key.n > 0 ? tok.start : pos);
    if (!endedAtBrace)
        top->state = kWantKey;
    JsonNode* node;
    if (int rc = MakeNode(tok, key.n + 1, &node))
        return rc;
    if (!Put(target, key.start, key.n, key.escaped, node)) {
        node->Release();
        return Fail(JSON_ERR_MEMORY, tok.start);
    }
    m_keyStart = -1;
    m_keyLen = 0;
    return JSON_OK;
}

// A scalar at the top level: the token is all the remaining text.
template <typename Text>
int Parser<Text>::ReadTopLevel(int& pos) {
    int rc = StoreTop(pos, m_src.UnitsBetween(pos, m_len));
    pos = m_len;
    return rc;
}

template <typename Text>
int Parser<Text>::Run(int* outPos) {
    int rc = JSON_OK;
    int pos = 0;
    bool pastEnd = false;
    while (pos <= m_len) {
        unsigned c = pos < m_len ? m_src.At(pos) : 0;
        if (c == 0 || IsBlank(c)) {
            ++pos;
            continue;
        }
        if (c == '{' || c == '[')
            rc = Open(c == '{', pos);
        else if (m_depth == 0)
            rc = ReadTopLevel(pos);
        else if (Top().isArray)
            rc = ReadArrayValue(pos);
        else
            rc = ReadObjectMember(pos);
        if (rc != JSON_OK)
            break;
        // Each reader stops on an ASCII character (or at the end): one step on.
        ++pos;
    }
    if (rc == JSON_OK && m_depth > 0) {
        rc = Fail(JSON_ERR_UNCLOSED, m_len);
        pastEnd = true;
    }
    if (rc != JSON_OK) {
        Json_ClearValue(m_root);
        if (outPos)
            *outPos = m_src.UnitsBefore(m_errPos) + (pastEnd ? 1 : 0);
    } else if (outPos) {
        *outPos = 0;
    }
    return rc;
}

// Whether a GBK text can be read in place: every unit that a byte of 0x80 or
// more converts to must be one that the parser's scanning passes over, as it
// passes over those bytes.
bool GbkReadsInPlace(const GbkDecodeTable* t) {
    static std::atomic<int> verdict{0};  // 0 unknown, 1 yes, 2 no
    int v = verdict.load(std::memory_order_acquire);
    if (v)
        return v == 1;
    auto neutral = [](unsigned u) {
        if (u >= 0x80)
            return true;
        return u > 0x20 && !IsQuote(u) && u != '\\' && u != '{' && u != '}' && u != '[' && u != ']' && u != ',' &&
               u != ':' && u != 'u';
    };
    bool ok = true;
    for (unsigned b = 0x80; ok && b < 256; ++b)
        ok = neutral(t->single[b]);
    for (unsigned at = 0; ok && at < 128 * 256; ++at)
        ok = t->pair[at] == GbkDecodeTable::kCheck || neutral(t->pair[at]);
    verdict.store(ok ? 1 : 2, std::memory_order_release);
    return ok;
}

}  // namespace

int Json_Unescape(const wchar_t* in, int n, wchar_t* out, bool decodeEscapes) {
    return Unescape(in, n, out, decodeEscapes, false);
}

namespace {

int Empty(int* outPos) {
    if (outPos)
        *outPos = 0;
    return JSON_ERR_EMPTY;
}

// The root fills from the text, its new nodes in an arena of their own.
template <typename Text>
int ParseInto(JsonNode* root, const Text& text, bool decodeEscapes, bool nulFree, int* outPos) {
    Json_ClearValue(root);
    JsonArena* arena = Json_NewArena(static_cast<size_t>(text.len));
    if (!arena) {
        if (outPos)
            *outPos = 0;
        return JSON_ERR_MEMORY;
    }
    Parser<Text> parser(root, text, decodeEscapes, nulFree, arena, 0);
    return parser.Run(outPos);
}

// A new object root made first in a new arena, then filled from the text.
template <typename Text>
JsonNode* ParseNew(const Text& text, bool decodeEscapes, bool nulFree, int* error, int* outPos) {
    if (outPos)
        *outPos = 0;
    JsonArena* arena = Json_NewArena(static_cast<size_t>(text.len));
    JsonNode* root = arena ? Json_NewArenaBlock(arena, JSON_OBJECT, kJsonTableBytes, 0) : nullptr;
    if (!root || !Json_InitPayload(root)) {
        if (arena)
            Json_ArenaBuilt(arena, 0);
        *error = JSON_ERR_MEMORY;
        return nullptr;
    }
    arena->root = root;
    if (text.len <= 0) {
        Json_AddLiveNodes(1);
        Json_ArenaBuilt(arena, 1);
        *error = JSON_ERR_EMPTY;
        return root;
    }
    Parser<Text> parser(root, text, decodeEscapes, nulFree, arena, 1);
    *error = parser.Run(outPos);
    return root;
}

// Whether a GBK text can be read in place (else it is converted whole first).
const GbkDecodeTable* InPlaceTable() {
    const GbkDecodeTable* t = Text_GbkDecodeTable();
    return t && GbkReadsInPlace(t) ? t : nullptr;
}

}  // namespace

int Json_ParseText(JsonNode* root, const wchar_t* text, int length, bool decodeEscapes, int* outPos) {
    if (!root || !text || length <= 0)
        return Empty(outPos);
    bool nulFree = !std::wmemchr(text, 0, static_cast<size_t>(length));
    return ParseInto(root, WideText{text, length}, decodeEscapes, nulFree, outPos);
}

int Json_ParseGbk(JsonNode* root, const char* text, int length, bool decodeEscapes, int* outPos) {
    if (!root || !text || length <= 0)
        return Empty(outPos);
    const GbkDecodeTable* t = InPlaceTable();
    if (!t) {
        std::wstring wide = Json_AnsiToWide(text, length);
        return Json_ParseText(root, wide.c_str(), static_cast<int>(wide.size()), decodeEscapes, outPos);
    }
    return ParseInto(root, GbkText{reinterpret_cast<const unsigned char*>(text), length, t}, decodeEscapes, true,
                     outPos);
}

JsonNode* Json_ParseTextNew(const wchar_t* text, int length, bool decodeEscapes, int* error, int* outPos) {
    if (!text || length < 0)
        length = 0;
    bool nulFree = length == 0 || !std::wmemchr(text, 0, static_cast<size_t>(length));
    return ParseNew(WideText{text, length}, decodeEscapes, nulFree, error, outPos);
}

JsonNode* Json_ParseGbkNew(const char* text, int length, bool decodeEscapes, int* error, int* outPos) {
    if (!text || length < 0)
        length = 0;
    const GbkDecodeTable* t = InPlaceTable();
    if (!t && length > 0) {
        std::wstring wide = Json_AnsiToWide(text, length);
        return Json_ParseTextNew(wide.c_str(), static_cast<int>(wide.size()), decodeEscapes, error, outPos);
    }
    return ParseNew(GbkText{reinterpret_cast<const unsigned char*>(text), length, t}, decodeEscapes, true, error,
                    outPos);
}

size_t Json_TextLength(const char* text) {
    // Eight bytes at a time from an aligned address: a read never crosses into
    // a page the text does not reach.
    const char* p = text;
    while (reinterpret_cast<uintptr_t>(p) & 7) {
        if (!*p)
            return static_cast<size_t>(p - text);
        ++p;
    }
    const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (;; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if ((w - ones) & ~w & highs)
            break;
    }
    while (*p)
        ++p;
    return static_cast<size_t>(p - text);
}
