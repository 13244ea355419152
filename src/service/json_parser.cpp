// JSON engine: the parser. One pass over the text with an explicit stack of open
// containers; it keeps the program's old tolerances (single quotes, bare keys,
// empty slots, trailing commas, a missing comma after a nested container).
#include "service/json_parser.h"

#include <cwchar>

#include "service/json_stack.h"

namespace {

enum : int { kWantKey = 1, kWantValue = 2, kJustClosed = 3 };

struct Entry {
    JsonNode* node;
    int state;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
bool IsQuote(wchar_t c) { return c == L'"' || c == L'\''; }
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

class Parser {
public:
    Parser(JsonNode* root, const wchar_t* text, int length, bool decode)
        : m_root(root), m_t(text), m_len(length), m_decode(decode), m_stack(1024) {}
    ~Parser() { Json_Free(m_scratch); }

    int Run(int* outPos);

private:
    int Open(bool object, int pos);
    int ReadArrayValue(int& pos);
    int ReadObjectMember(int& pos);
    int ReadTopLevel(int& pos);
    int MakeNode(int start, int n, JsonNode** out);
    int StoreTop(int start, int n);
    const wchar_t* Scratch(int units);
    const wchar_t* KeyText(int start, int n);
    int Fail(int code, int pos) {
        m_errPos = pos;
        return code;
    }

    JsonNode* m_root;
    const wchar_t* m_t;
    int m_len;
    bool m_decode;
    JsonStack<Entry> m_stack;
    int m_keyStart = -1;  // pending key, kept for a nested container's opening
    int m_keyLen = 0;
    int m_errPos = 0;
    wchar_t* m_scratch = nullptr;
    int m_scratchRoom = 0;
};

const wchar_t* Parser::Scratch(int units) {
    if (units + 1 > m_scratchRoom) {
        int room = units + 1 > 2 * m_scratchRoom ? units + 1 : 2 * m_scratchRoom;
        wchar_t* grown = static_cast<wchar_t*>(Json_Alloc(static_cast<size_t>(room) * sizeof(wchar_t)));
        if (!grown)
            return nullptr;
        Json_Free(m_scratch);
        m_scratch = grown;
        m_scratchRoom = room;
    }
    return m_scratch;
}

// The key as a zero-terminated, unescaped copy in the scratch buffer.
const wchar_t* Parser::KeyText(int start, int n) {
    if (!Scratch(n))
        return nullptr;
    int m = Json_Unescape(m_t + start, n, m_scratch, m_decode);
    m_scratch[m] = 0;
    return m_scratch;
}

int Parser::MakeNode(int start, int n, JsonNode** out) {
    const wchar_t* s = m_t + start;
    Kind kind;
    *out = nullptr;
    if (!Classify(s, n, &kind))
        return Fail(JSON_ERR_TOKEN, start);
    JsonNode* node = nullptr;
    switch (kind) {
    case Kind::String:
        if (!std::wmemchr(s, L'\\', static_cast<size_t>(n))) {
            node = Json_NewStringNode(s + 1, n - 2);
        } else if (Scratch(n)) {
            int m = Json_Unescape(s, n, m_scratch, m_decode);
            node = Json_NewStringNode(m_scratch + 1, m - 2);
        }
        break;
    case Kind::Null:
        node = Json_NewNullNode();
        break;
    case Kind::True:
    case Kind::False:
        node = Json_NewBoolNode(kind == Kind::True);
        break;
    case Kind::Float:
        node = Json_NewDoubleNode(Json_TextToDouble(s, n), s, n);
        break;
    case Kind::Integer:
        // Inside containers every number is a double beside its exact text.
        node = Json_NewDoubleNode(static_cast<double>(Json_TextToInt64(s, n)), s, n);
        break;
    }
    if (!node)
        return Fail(JSON_ERR_MEMORY, start);
    *out = node;
    return JSON_OK;
}

// A scalar at the top level replaces the root's value in place.
int Parser::StoreTop(int start, int n) {
    const wchar_t* s = m_t + start;
    Kind kind;
    if (!Classify(s, n, &kind))
        return Fail(JSON_ERR_TOKEN, start);
    bool ok = false;
    switch (kind) {
    case Kind::String:
        if (Scratch(n)) {
            int m = Json_Unescape(s, n, m_scratch, m_decode);
            ok = Json_SetString(m_root, m_scratch + 1, m - 2);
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

int Parser::Open(bool object, int pos) {
    int state = object ? kWantKey : kWantValue;
    if (m_stack.Empty()) {
        // A root that already is an object stays one with its members.
        bool made = object ? Json_MakeObject(m_root) : Json_MakeArray(m_root);
        if (!made || !m_stack.Push({m_root, state}))
            return Fail(JSON_ERR_MEMORY, pos);
        return JSON_OK;
    }
    Entry top = m_stack.Top();
    if (top.state != kWantValue)
        return Fail(JSON_ERR_STRUCTURE, pos);
    JsonNode* fresh = nullptr;
    if (top.node->type == JSON_ARRAY) {
        fresh = object ? Json_NewObjectNode() : Json_NewArrayNode();
        if (!fresh)
            return Fail(JSON_ERR_MEMORY, pos);
        if (!Json_AppendNode(top.node, fresh)) {
            fresh->Release();
            return Fail(JSON_ERR_MEMORY, pos);
        }
    } else {
        if (m_keyStart == -1 || m_keyLen == 0)
            return Fail(JSON_ERR_STRUCTURE, pos);
        const wchar_t* key = KeyText(m_keyStart, m_keyLen);
        fresh = object ? Json_NewObjectNode() : Json_NewArrayNode();
        if (!key || !fresh) {
            Json_Release(fresh);
            return Fail(JSON_ERR_MEMORY, pos);
        }
        if (!Json_SetMemberNode(top.node, key, fresh)) {
            fresh->Release();
            return Fail(JSON_ERR_MEMORY, pos);
        }
        m_keyStart = -1;
        m_keyLen = 0;
    }
    if (!m_stack.Push({fresh, state}))
        return Fail(JSON_ERR_MEMORY, pos);
    return JSON_OK;
}

int Parser::ReadArrayValue(int& pos) {
    Entry& top = m_stack.Top();
    if (top.state == kJustClosed) {
        top.state = kWantValue;
        if (m_t[pos] == L',')
            return JSON_OK;
    }
    if (top.state != kWantValue)
        return Fail(JSON_ERR_TOKEN, pos);
    JsonNode* target = top.node;
    int start = pos, n = 0;
    wchar_t quote = 0;
    while (pos < m_len) {
        wchar_t c = m_t[pos];
        if (quote && c != quote && c != L'\\') {
            // Inside a quote only the closing quote and a backslash matter.
            int run = pos + 1;
            while (run < m_len && m_t[run] != quote && m_t[run] != L'\\')
                ++run;
            n += run - pos;
            pos = run;
            continue;
        }
        if (!quote && IsBlank(c)) {
            ++pos;
            if (n == 0)
                start = pos;
            continue;
        }
        if (IsQuote(c)) {
            if (!quote)
                quote = c;
            else if (quote == c)
                quote = 0;
            ++n;
            ++pos;
            continue;
        }
        if (c == L'\\') {
            int k = pos + 1 < m_len && m_t[pos + 1] == L'u' ? 6 : 2;
            if (pos + k > m_len)
                k = m_len - pos;
            n += k;
            pos += k;
            continue;
        }
        if (!quote) {
            if (c == L'{' || c == L'[') {
                if (n == 0)
                    return Open(c == L'{', pos);
                pos = start;
                return Fail(JSON_ERR_TOKEN, start);
            }
            if (c == L']') {
                m_stack.Pop();
                if (!m_stack.Empty())
                    m_stack.Top().state = kJustClosed;
                if (n == 0)
                    return JSON_OK;
                break;
            }
            if (c == L',')
                break;
        }
        ++n;
        ++pos;
    }
    if (quote) {
        pos = start;
        return Fail(JSON_ERR_TOKEN, start);
    }
    if (n == 0)
        return JSON_OK;
    JsonNode* node;
    if (int rc = MakeNode(start, n, &node))
        return rc;
    if (!Json_AppendNode(target, node)) {
        node->Release();
        return Fail(JSON_ERR_MEMORY, start);
    }
    return JSON_OK;
}

int Parser::ReadObjectMember(int& pos) {
    Entry* top = &m_stack.Top();
    if (top->state == kJustClosed) {
        top->state = kWantKey;
        if (m_t[pos] == L',')
            return JSON_OK;
    }
    if (top->state != kWantKey)
        return Fail(JSON_ERR_STRUCTURE, pos);
    JsonNode* target = top->node;
    int keyStart = pos, keyLen = 0, tokStart = 0, tokLen = 0;
    int state = kWantKey;
    wchar_t quote = 0;
    bool closedKey = false, endedAtBrace = false;
    m_keyStart = pos;
    m_keyLen = 0;
    while (pos < m_len) {
        wchar_t c = m_t[pos];
        if (quote && c != quote && c != L'\\' && !(state == kWantKey && closedKey)) {
            // Inside a quote only the closing quote and a backslash matter; the
            // other quote character is an ordinary one.
            int run = pos + 1;
            while (run < m_len && m_t[run] != quote && m_t[run] != L'\\')
                ++run;
            if (state == kWantKey)
                keyLen += run - pos;
            else
                tokLen += run - pos;
            pos = run;
            continue;
        }
        if (!quote && IsBlank(c)) {
            ++pos;
            if (state == kWantKey && keyLen == 0)
                keyStart = pos;
            if (state == kWantValue && tokLen == 0)
                tokStart = pos;
            continue;
        }
        if (IsQuote(c)) {
            if (!quote) {
                quote = c;
                if (state == kWantKey) {
                    if (keyLen > 0)
                        return Fail(JSON_ERR_STRUCTURE, pos);
                    keyStart = pos + 1;
                } else {
                    ++tokLen;
                }
            } else if (quote == c) {
                quote = 0;
                if (state == kWantKey)
                    closedKey = true;
                else
                    ++tokLen;
            } else {
                // The other quote inside a quoted key or value is an ordinary character.
                if (state == kWantKey)
                    ++keyLen;
                else
                    ++tokLen;
            }
            ++pos;
            continue;
        }
        if (c == L'\\') {
            if (state == kWantKey && closedKey)
                return Fail(JSON_ERR_STRUCTURE, pos);
            int k = pos + 1 < m_len && m_t[pos + 1] == L'u' ? 6 : 2;
            if (pos + k > m_len)
                k = m_len - pos;
            if (state == kWantKey)
                keyLen += k;
            else
                tokLen += k;
            pos += k;
            continue;
        }
        if (!quote) {
            if (c == L':' && state == kWantKey) {
                if (keyLen == 0)
                    return Fail(JSON_ERR_STRUCTURE, pos);
                ++pos;
                tokStart = pos;
                tokLen = 0;
                state = kWantValue;
                top->state = kWantValue;
                continue;
            }
            if (c == L'{' || c == L'[') {
                if (tokLen == 0) {
                    m_keyStart = keyStart;
                    m_keyLen = keyLen;
                    return Open(c == L'{', pos);
                }
                pos = tokStart;
                return Fail(JSON_ERR_TOKEN, tokStart);
            }
            if (c == L'}') {
                m_stack.Pop();
                if (!m_stack.Empty())
                    m_stack.Top().state = kJustClosed;
                if (keyLen == 0)
                    return JSON_OK;
                endedAtBrace = true;
                break;
            }
            if (c == L',')
                break;
        }
        if (state == kWantKey && closedKey)
            return Fail(JSON_ERR_STRUCTURE, pos);
        if (state == kWantKey)
            ++keyLen;
        else
            ++tokLen;
        ++pos;
    }
    if (tokLen > 0 && keyLen == 0) {
        pos = keyStart;
        return Fail(JSON_ERR_STRUCTURE, keyStart);
    }
    if (tokLen == 0)
        return Fail(JSON_ERR_TOKEN, keyLen > 0 ? tokStart : pos);
    if (!endedAtBrace)
        top->state = kWantKey;
    JsonNode* node;
    if (int rc = MakeNode(tokStart, tokLen, &node))
        return rc;
    const wchar_t* key = KeyText(keyStart, keyLen);
    if (!key || !Json_SetMemberNode(target, key, node)) {
        node->Release();
        return Fail(JSON_ERR_MEMORY, tokStart);
    }
    m_keyStart = -1;
    m_keyLen = 0;
    return JSON_OK;
}

// A scalar at the top level: the token is all the remaining text.
int Parser::ReadTopLevel(int& pos) {
    int rc = StoreTop(pos, m_len - pos);
    pos = m_len - 1;
    return rc;
}

int Parser::Run(int* outPos) {
    int rc = JSON_OK;
    int pos = 0;
    for (; pos <= m_len; ++pos) {
        wchar_t c = pos < m_len ? m_t[pos] : 0;
        if (c == 0 || IsBlank(c))
            continue;
        if (c == L'{' || c == L'[')
            rc = Open(c == L'{', pos);
        else if (m_stack.Empty())
            rc = ReadTopLevel(pos);
        else if (m_stack.Top().node->type == JSON_ARRAY)
            rc = ReadArrayValue(pos);
        else
            rc = ReadObjectMember(pos);
        if (rc != JSON_OK)
            break;
    }
    if (rc == JSON_OK && !m_stack.Empty())
        rc = Fail(JSON_ERR_UNCLOSED, m_len + 1);
    if (rc != JSON_OK) {
        Json_ClearValue(m_root);
        if (outPos)
            *outPos = m_errPos;
    } else if (outPos) {
        *outPos = 0;
    }
    return rc;
}

}  // namespace

int Json_Unescape(const wchar_t* in, int n, wchar_t* out, bool decodeEscapes) {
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
            if (o > 0 && out[o - 1] != L'\r')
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

int Json_ParseText(JsonNode* root, const wchar_t* text, int length, bool decodeEscapes, int* outPos) {
    if (!root || !text || length <= 0) {
        if (outPos)
            *outPos = 0;
        return JSON_ERR_EMPTY;
    }
    Json_ClearValue(root);
    Parser parser(root, text, length, decodeEscapes);
    return parser.Run(outPos);
}
