// JSON engine: writing a node and everything below it as JSON text, without
// recursion so that depth is bounded only by memory. The same walk writes
// UTF-16 into a JsonOutBuf or GBK straight into a byte string.
#include "service/json_writer.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "service/json_stack.h"
#include "service/text_gbk.h"

JsonOutBuf* JsonOutBuf::Create(int capacityBytes) {
    if (capacityBytes <= 0)
        capacityBytes = 1024;
    if (capacityBytes < 2)
        capacityBytes = 2;
    void* mem = Json_Alloc(sizeof(JsonOutBuf));
    if (!mem)
        return nullptr;
    JsonOutBuf* b = new (mem) JsonOutBuf();
    b->m_text = static_cast<wchar_t*>(Json_Alloc(static_cast<size_t>(capacityBytes)));
    if (!b->m_text) {
        b->~JsonOutBuf();
        Json_Free(mem);
        return nullptr;
    }
    b->m_text[0] = 0;
    b->m_capacityBytes = static_cast<size_t>(capacityBytes) & ~static_cast<size_t>(1);
    return b;
}

int32_t JsonOutBuf::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t JsonOutBuf::Release() {
    int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        FreeBuffer();
        this->~JsonOutBuf();
        Json_Free(this);
    }
    return left;
}

void JsonOutBuf::FreeBuffer() {
    Json_Free(m_text);
    m_text = nullptr;
    m_capacityBytes = m_length = 0;
}

bool JsonOutBuf::Grow(size_t units) {
    if (m_failed || !m_text)
        return false;
    // Twice the room, two bytes per appended character and two more.
    size_t room = 2 * m_capacityBytes + 2 * units + 2;
    wchar_t* grown = static_cast<wchar_t*>(Json_Alloc(room));
    if (!grown) {
        m_failed = true;
        return false;
    }
    std::wmemcpy(grown, m_text, m_length + 1);
    Json_Free(m_text);
    m_text = grown;
    m_capacityBytes = room;
    return true;
}

namespace {

// The short escape letter of each character that has one, else 0.
struct EscapeTable {
    char letter[128] = {};
    constexpr EscapeTable() {
        letter['\\'] = '\\';
        letter['/'] = '/';
        letter['"'] = '"';
        letter[0x08] = 'b';
        letter['\t'] = 't';
        letter['\n'] = 'n';
        letter['\r'] = 'r';
        letter[0x0C] = 'f';
    }
};
constexpr EscapeTable kEscapes;

// UTF-16 output into a JsonOutBuf.
class WideOut {
public:
    explicit WideOut(JsonOutBuf* out) : m_out(out) {}
    void Char(char c) { m_out->AppendChar(static_cast<wchar_t>(c)); }
    void Ascii(const wchar_t* s, size_t n) { m_out->Append(s, n); }
    void Literal(const wchar_t* s) { m_out->Append(s, std::wcslen(s)); }
    void Text(const wchar_t* s, bool escape) {
        if (!escape) {
            m_out->Append(s, std::wcslen(s));
            return;
        }
        // Runs without special characters go out in one piece.
        const wchar_t* run = s;
        for (const wchar_t* p = s;; ++p) {
            wchar_t c = *p;
            if (c > L'\\' || (c && !kEscapes.letter[c]))
                continue;
            if (p > run)
                m_out->Append(run, static_cast<size_t>(p - run));
            if (!c)
                break;
            wchar_t rep[2] = {L'\\', static_cast<wchar_t>(kEscapes.letter[c])};
            m_out->Append(rep, 2);
            run = p + 1;
        }
    }
    bool Failed() const { return m_out->Failed(); }

private:
    JsonOutBuf* m_out;
};

// GBK output into a byte string, each text converted as it is written. A
// surrogate stops it (only the system knows how it pairs): Unconvertible().
class GbkOut {
public:
    GbkOut(std::string* out, size_t capacity) : m_out(out) {
        m_out->resize(capacity < 64 ? 64 : capacity);
        m_p = m_out->data();
        m_end = m_p + m_out->size();
    }
    void Char(char c) {
        if (m_p == m_end)
            Grow(1);
        *m_p++ = c;
    }
    void Ascii(const wchar_t* s, size_t n) {
        Room(n);
        for (size_t i = 0; i < n; ++i)
            *m_p++ = static_cast<char>(s[i]);
    }
    void Literal(const wchar_t* s) { Put(s, std::wcslen(s), false); }
    void Text(const wchar_t* s, bool escape) { Put(s, std::wcslen(s), escape); }
    bool Unconvertible() const { return m_stuck; }
    bool Failed() const { return m_stuck; }
    void Finish() { m_out->resize(static_cast<size_t>(m_p - m_out->data())); }

private:
    void Room(size_t n) {
        if (static_cast<size_t>(m_end - m_p) < n)
            Grow(n);
    }
    void Grow(size_t n) {
        size_t used = static_cast<size_t>(m_p - m_out->data());
        size_t size = m_out->size() * 2;
        if (size < used + n)
            size = used + n;
        m_out->resize(size);
        m_p = m_out->data() + used;
        m_end = m_out->data() + size;
    }
    // Every unit takes at most two bytes, escaped or converted.
    void Put(const wchar_t* s, size_t n, bool escape) {
        Room(2 * n);
        char* p = m_p;
        for (size_t i = 0; i < n; ++i) {
            unsigned u = static_cast<uint16_t>(s[i]);
            if (u < 0x80) {
                if (escape && kEscapes.letter[u]) {
                    *p++ = '\\';
                    *p++ = kEscapes.letter[u];
                } else {
                    *p++ = static_cast<char>(u);
                }
                continue;
            }
            if (u >= 0xD800 && u <= 0xDFFF) {
                m_stuck = true;
                break;
            }
            if (!m_table && !(m_table = Text_GbkEncodeTable())) {
                m_stuck = true;
                break;
            }
            unsigned g = m_table[u];
            if (g >= 0x100)
                *p++ = static_cast<char>(g >> 8);
            *p++ = static_cast<char>(g & 0xFF);
        }
        m_p = p;
    }

    std::string* m_out;
    char* m_p;
    char* m_end;
    const uint16_t* m_table = nullptr;
    bool m_stuck = false;
};

struct Frame {
    const JsonNode* node;
    int32_t next;   // index of the next child to write
    int depth;      // depth counter of the children
};

void Tabs(WideOut& out, int depth) {
    static const wchar_t kTabs[] = L"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    while (depth > 0) {
        int n = depth > 16 ? 16 : depth;
        out.Ascii(kTabs, static_cast<size_t>(n));
        depth -= n;
    }
}

void Tabs(GbkOut& out, int depth) {
    while (depth-- > 0)
        out.Char('\t');
}

template <typename Out>
bool Write(const JsonNode* node, Out& out, bool pretty, int depth, bool escape) {
    JsonStack<Frame> stack;
    const JsonNode* value = node;
    int valueDepth = depth;
    for (;;) {
        // Write the start of value; containers are finished from the stack.
        if (value) {
            switch (value->type) {
            case JSON_NULL:
                out.Ascii(L"null", 4);
                break;
            case JSON_BOOL:
                if (value->v.b)
                    out.Ascii(L"true", 4);
                else
                    out.Ascii(L"false", 5);
                break;
            case JSON_STRING:
                out.Char('"');
                if (value->v.s)
                    out.Text(value->v.s, escape);
                out.Char('"');
                break;
            case JSON_ARRAY:
                out.Char('[');
                if (!stack.Push({value, 0, valueDepth + 1}))
                    return false;
                break;
            case JSON_OBJECT:
                out.Char('{');
                if (pretty)
                    out.Ascii(L"\r\n", 2);
                if (!stack.Push({value, 0, valueDepth + 1}))
                    return false;
                break;
            default:  // numbers and raw literals
                if (value->literal)
                    out.Literal(value->literal);
                break;
            }
            value = nullptr;
            if (out.Failed())
                return false;
        }
        if (stack.Empty())
            break;
        Frame& f = stack.Top();
        const JsonList* entries = f.node->type == JSON_ARRAY ? f.node->v.list
                                  : f.node->v.table           ? &f.node->v.table->order
                                                              : nullptr;
        int32_t count = entries ? entries->count : 0;
        if (f.next >= count) {
            if (f.node->type == JSON_ARRAY) {
                out.Char(']');
            } else {
                if (pretty) {
                    if (count > 0)
                        out.Ascii(L"\r\n", 2);
                    Tabs(out, f.depth - 1);
                }
                out.Char('}');
            }
            stack.Pop();
            continue;
        }
        const JsonNode* child = entries->entries[f.next];
        if (f.node->type == JSON_ARRAY) {
            if (f.next > 0)
                out.Char(',');
        } else {
            if (f.next > 0) {
                out.Char(',');
                if (pretty)
                    out.Ascii(L"\r\n", 2);
            }
            if (pretty)
                Tabs(out, f.depth);
            out.Char('"');
            if (child->key)
                out.Text(child->key, escape);
            out.Char('"');
            out.Char(':');
        }
        ++f.next;
        value = child;
        valueDepth = f.depth;
    }
    return !out.Failed();
}

}  // namespace

bool Json_Serialize(const JsonNode* node, JsonOutBuf* out, bool pretty, int depth, bool escape) {
    if (!node || !out)
        return false;
    WideOut w(out);
    return Write(node, w, pretty, depth, escape);
}

int Json_SerializeGbk(const JsonNode* node, std::string* out, bool pretty, bool escape, int capacity) {
    if (!node || !out)
        return 0;
    GbkOut g(out, capacity > 0 ? static_cast<size_t>(capacity) : 1024);
    bool done = Write(node, g, pretty, 0, escape);
    if (g.Unconvertible()) {
        out->clear();
        return -1;
    }
    g.Finish();
    return done ? 1 : 0;
}
