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

#include "service/text_gbk.h"

namespace {

enum : int { kWantKey = 1, kWantValue = 2, kJustClosed = 3 };

bool IsBlank(unsigned c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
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
    // Inside a quote from p: moves p to the quote q or a backslash; answers the units passed.
    int QuoteRun(int& p, unsigned q) const {
        int from = p;
        while (p < len && t[p] != q && t[p] != L'\\')
            ++p;
        return p - from;
    }
    // n units from p, as UTF-16: the text itself when it is UTF-16.
    const wchar_t* Units(int p, int, wchar_t*) const { return t + p; }
    void CopyUnits(int p, int n, wchar_t* out) const { std::wmemcpy(out, t + p, static_cast<size_t>(n)); }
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
    const wchar_t* Units(int p, int n, wchar_t* room) const {
        CopyUnits(p, n, room);
        return room;
    }
    void CopyUnits(int p, int n, wchar_t* out) const {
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
        }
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
};

template <typename Text>
class Parser {
public:
    // nulFree: no U+0000 within the text (a string then needs no cut at one).
    Parser(JsonNode* root, const Text& text, bool decode, bool nulFree)
        : m_root(root), m_src(text), m_len(text.len), m_decode(decode), m_nulFree(nulFree) {}
    ~Parser() {
        Json_Free(m_scratch);
        Json_Free(m_stack);
        Json_AddLiveNodes(m_cache.nodeDelta);
    }

    int Run(int* outPos);

private:
    int Open(bool object, int pos);
    int ReadArrayValue(int& pos);
    int ReadObjectMember(int& pos);
    int ReadTopLevel(int& pos);
    int MakeNode(const Token& tok, int keyUnits, JsonNode** out);
    int MakePlainString(const Token& tok, int keyUnits, JsonNode** out);
    int StoreTop(int start, int n);
    bool Put(JsonNode* target, int keyStart, int keyLen, bool keyEscaped, JsonNode* node);
    wchar_t* Scratch(int units);
    const wchar_t* KeyText(int start, int n, bool escaped, int* length);
    JsonNode* NewScalar(int32_t type, const wchar_t* text, int n, int keyUnits);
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
    JsonBlockCache m_cache;
    Entry* m_stack = nullptr;
    int m_depth = 0;
    int m_room = 0;
    int m_hinted = 0;     // depths whose lastCount has been written
    int m_keyStart = -1;  // pending key, kept for a nested container's opening
    int m_keyLen = 0;
    bool m_keyEscaped = false;
    int m_errPos = 0;
    wchar_t* m_scratch = nullptr;
    int m_scratchRoom = 0;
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
        m_hinted = m_depth + 1;
    }
    e.node = node;
    e.state = state;
    ++m_depth;
    return true;
}

// pending: a last value still to be stored in the container that closes.
template <typename Text>
void Parser<Text>::PopClosed(bool pending) {
    Entry& e = Top();
    e.lastCount = Json_Count(e.node) + (pending ? 1 : 0);
    --m_depth;
    if (m_depth)
        Top().state = kJustClosed;
}

// The key as unescaped UTF-16 (not terminated), cut at a U+0000 as a
// zero-terminated copy would be.
template <typename Text>
const wchar_t* Parser<Text>::KeyText(int start, int n, bool escaped, int* length) {
    wchar_t* room = nullptr;
    if (escaped || !std::is_same_v<Text, WideText>) {
        if (!(room = Scratch(n)))
            return nullptr;
    }
    const wchar_t* k = m_src.Units(start, n, room);
    if (escaped) {
        n = Unescape(k, n, room, m_decode, false);
        k = room;
    }
    *length = static_cast<int>(wcsnlen(k, static_cast<size_t>(n)));
    return k;
}

// Stores node under the key in target, a repeated key replacing the earlier
// member in its place.
template <typename Text>
bool Parser<Text>::Put(JsonNode* target, int keyStart, int keyLen, bool keyEscaped, JsonNode* node) {
    int n = 0;
    const wchar_t* key = KeyText(keyStart, keyLen, keyEscaped, &n);
    if (!key)
        return false;
    JsonMemberTable* table = target->v.table;
    uint32_t hash = Json_HashKey(key, static_cast<size_t>(n));
    node->parent = target;
    if (!Json_MemberFind(table, key, static_cast<size_t>(n), hash)) {
        if (Json_MemberAddNew(table, key, static_cast<size_t>(n), hash, node, &m_cache))
            return true;
        node->parent = nullptr;
        return false;
    }
    node->parent = nullptr;
    wchar_t* z = Scratch(n);
    if (!z)
        return false;
    if (z != key)
        std::wmemmove(z, key, static_cast<size_t>(n));
    z[n] = 0;
    return Json_SetMemberNode(target, z, node);
}

template <typename Text>
JsonNode* Parser<Text>::NewScalar(int32_t type, const wchar_t* text, int n, int keyUnits) {
    size_t body = text ? (static_cast<size_t>(n) + 1) * sizeof(wchar_t) : 0;
    JsonNode* node = Json_NewBlock(type, body, static_cast<size_t>(keyUnits), &m_cache);
    if (!node || !text)
        return node;
    wchar_t* at = reinterpret_cast<wchar_t*>(node->Body());
    if (node->bodyRoom < body && !(at = static_cast<wchar_t*>(m_cache.Alloc(body)))) {
        node->Release();
        return nullptr;
    }
    std::wmemcpy(at, text, static_cast<size_t>(n));
    at[n] = 0;
    if (type == JSON_STRING)
        node->v.s = at;
    else
        node->literal = at;
    return node;
}

// A quoted string read in one piece: its text goes straight into its node.
template <typename Text>
int Parser<Text>::MakePlainString(const Token& tok, int keyUnits, JsonNode** out) {
    // Without escapes the text is the units between the quotes; with them the
    // closing quote is unescaped along, as the whole token would be.
    int units = tok.escaped ? tok.n - 1 : tok.n - 2;
    size_t body = (static_cast<size_t>(units) + 1) * sizeof(wchar_t);
    JsonNode* node = Json_NewBlock(JSON_STRING, body, static_cast<size_t>(keyUnits), &m_cache);
    if (!node)
        return Fail(JSON_ERR_MEMORY, tok.start);
    wchar_t* at = reinterpret_cast<wchar_t*>(node->Body());
    if (node->bodyRoom < body && !(at = static_cast<wchar_t*>(m_cache.Alloc(body)))) {
        node->Release();
        return Fail(JSON_ERR_MEMORY, tok.start);
    }
    m_src.CopyUnits(tok.start + 1, units, at);
    if (tok.escaped)
        units = Unescape(at, units, at, m_decode, true) - 1;
    if (tok.escaped || !m_nulFree)
        units = static_cast<int>(wcsnlen(at, static_cast<size_t>(units)));
    at[units] = 0;
    node->v.s = at;
    *out = node;
    return JSON_OK;
}

template <typename Text>
int Parser<Text>::MakeNode(const Token& tok, int keyUnits, JsonNode** out) {
    *out = nullptr;
    int n = tok.n;
    if (!tok.gap && tok.closedAt == tok.end && n >= 2 && IsQuote(m_src.At(tok.start)) &&
        m_src.At(tok.end - 1) == m_src.At(tok.start))
        return MakePlainString(tok, keyUnits, out);
    wchar_t* room = nullptr;
    if (!std::is_same_v<Text, WideText> && !(room = Scratch(n)))
        return Fail(JSON_ERR_MEMORY, tok.start);
    const wchar_t* s = m_src.Units(tok.start, n, room);
    Kind kind;
    if (!Classify(s, n, &kind))
        return Fail(JSON_ERR_TOKEN, tok.start);
    JsonNode* node = nullptr;
    switch (kind) {
    case Kind::String:
        if (!std::wmemchr(s, L'\\', static_cast<size_t>(n))) {
            node = NewScalar(JSON_STRING, s + 1, static_cast<int>(wcsnlen(s + 1, static_cast<size_t>(n - 2))), keyUnits);
        } else if (wchar_t* to = Scratch(n)) {
            int m = Unescape(s, n, to, m_decode, false);
            node = NewScalar(JSON_STRING, to + 1, static_cast<int>(wcsnlen(to + 1, static_cast<size_t>(m - 2))), keyUnits);
        }
        break;
    case Kind::Null:
    case Kind::True:
    case Kind::False: {
        int32_t type = kind == Kind::Null ? JSON_NULL : JSON_BOOL;
        int b = kind == Kind::True;
        if ((node = NewScalar(type, nullptr, 0, keyUnits))) {
            node->v.i = b;
            node->literal = Json_SharedLiteral(type, b);
        }
        break;
    }
    case Kind::Float:
    case Kind::Integer: {
        // Inside containers every number is a double beside its exact text.
        double value = kind == Kind::Float ? Json_TextToDouble(s, n) : static_cast<double>(Json_TextToInt64(s, n));
        int m = static_cast<int>(wcsnlen(s, static_cast<size_t>(n)));
        wchar_t formatted[40];
        if (m == 0) {  // a literal cut away to nothing is made from the value
            m = Json_FormatDouble(value, formatted);
            s = formatted;
        }
        if ((node = NewScalar(JSON_DOUBLE, s, m, keyUnits)))
            node->v.d = value;
        break;
    }
    }
    if (!node)
        return Fail(JSON_ERR_MEMORY, tok.start);
    *out = node;
    return JSON_OK;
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
    bool inArray = top.node->type == JSON_ARRAY;
    if (!inArray && (m_keyStart == -1 || m_keyLen == 0))
        return Fail(JSON_ERR_STRUCTURE, pos);
    JsonNode* fresh = Json_NewBlock(type, object ? kJsonTableBytes : kJsonListBytes,
                                    inArray ? 0 : static_cast<size_t>(m_keyLen) + 1, &m_cache);
    if (!fresh || !Json_InitPayload(fresh, &m_cache)) {
        Json_Release(fresh);
        return Fail(JSON_ERR_MEMORY, pos);
    }
    // Siblings tend to be alike: room for as many entries as the last
    // container closed at this depth had.
    int hint = m_depth < m_hinted ? m_stack[m_depth].lastCount : 0;
    if (hint > 0)
        Json_ListReserve(object ? &fresh->v.table->order : fresh->v.list, hint, &m_cache);
    if (inArray) {
        fresh->parent = top.node;
        if (!Json_ListAppend(top.node->v.list, fresh, &m_cache)) {
            fresh->parent = nullptr;
            fresh->Release();
            return Fail(JSON_ERR_MEMORY, pos);
        }
    } else {
        if (!Put(top.node, m_keyStart, m_keyLen, m_keyEscaped, fresh)) {
            fresh->Release();
            return Fail(JSON_ERR_MEMORY, pos);
        }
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

template <typename Text>
int Parser<Text>::ReadArrayValue(int& pos) {
    Entry& top = Top();
    if (top.state == kJustClosed) {
        top.state = kWantValue;
        if (m_src.At(pos) == ',')
            return JSON_OK;
    }
    if (top.state != kWantValue)
        return Fail(JSON_ERR_TOKEN, pos);
    JsonNode* target = top.node;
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
    if (!Json_ListAppend(target->v.list, node, &m_cache)) {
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
        if (m_src.At(pos) == ',')
            return JSON_OK;
    }
    if (top->state != kWantKey)
        return Fail(JSON_ERR_STRUCTURE, pos);
    JsonNode* target = top->node;
    Token key, tok;
    key.start = pos;
    int state = kWantKey;
    unsigned quote = 0;
    bool closedKey = false, endedAtBrace = false;
    m_keyStart = pos;
    m_keyLen = 0;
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
        else if (Top().node->type == JSON_ARRAY)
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

int Json_ParseText(JsonNode* root, const wchar_t* text, int length, bool decodeEscapes, int* outPos) {
    if (!root || !text || length <= 0) {
        if (outPos)
            *outPos = 0;
        return JSON_ERR_EMPTY;
    }
    Json_ClearValue(root);
    bool nulFree = !std::wmemchr(text, 0, static_cast<size_t>(length));
    Parser<WideText> parser(root, WideText{text, length}, decodeEscapes, nulFree);
    return parser.Run(outPos);
}

int Json_ParseGbk(JsonNode* root, const char* text, int length, bool decodeEscapes, int* outPos) {
    if (!root || !text || length <= 0) {
        if (outPos)
            *outPos = 0;
        return JSON_ERR_EMPTY;
    }
    const GbkDecodeTable* t = Text_GbkDecodeTable();
    if (!t || !GbkReadsInPlace(t)) {
        std::wstring wide = Json_AnsiToWide(text, length);
        return Json_ParseText(root, wide.c_str(), static_cast<int>(wide.size()), decodeEscapes, outPos);
    }
    Json_ClearValue(root);
    Parser<GbkText> parser(root, GbkText{reinterpret_cast<const unsigned char*>(text), length, t}, decodeEscapes, true);
    return parser.Run(outPos);
}
