// JSON engine: writing a node and everything below it as JSON text, without
// recursion so that depth is bounded only by memory. The same walk writes
// UTF-16 into a JsonOutBuf or GBK straight into a byte string.
#include "service/json_writer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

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

// GBK output into a scratch buffer, copied out at its exact length at the
// end. Growing the text itself as it is written costs, for a large one, a
// fresh block from the system at every doubling, each page faulted in anew,
// and every freed one is unmapped again; counting the bytes first costs a
// second walk over the whole tree. So the scratch buffer is kept for the next
// text instead (one buffer, grown up to kScratchKept by the writer whose text
// is the largest yet), and a text larger than that goes on in pieces lent by
// the parses' pool of chunks, which keeps them for the next parse or text:
// growing costs no copy and, once the pool holds them, no fresh memory.
constexpr size_t kScratchKept = 4u << 20;
constexpr size_t kScratchFirst = 64u << 10;

struct Scratch {
    size_t room;  // bytes after this header
    char* Text() { return reinterpret_cast<char*>(this + 1); }
};

// The kept buffer; a writer takes it whole (exchange), so none is shared.
std::atomic<Scratch*> g_keptScratch{nullptr};

class GbkOut {
public:
    GbkOut() {
        m_buf = g_keptScratch.exchange(nullptr, std::memory_order_acquire);
        if (!m_buf) {
            m_buf = static_cast<Scratch*>(std::malloc(sizeof(Scratch) + kScratchFirst));
            if (!m_buf) {
                m_failed = true;
                return;
            }
            m_buf->room = kScratchFirst;
        }
        m_start = m_p = m_buf->Text();
        m_end = m_p + m_buf->room;
    }
    ~GbkOut() {
        Json_GivePieces(m_pieces.data(), m_pieces.size());
        for (char* big : m_big)
            std::free(big);
        if (!m_buf)
            return;
        if (m_buf->room > kScratchKept) {
            std::free(m_buf);
            return;
        }
        // A buffer another writer put back meanwhile gives way to this one.
        std::free(g_keptScratch.exchange(m_buf, std::memory_order_acq_rel));
    }
    GbkOut(const GbkOut&) = delete;
    GbkOut& operator=(const GbkOut&) = delete;

    void Char(char c) {
        if (m_p == m_end && !Grow(1))
            return;
        *m_p++ = c;
    }
    void Ascii(const wchar_t* s, size_t n) {
        if (!Room(n))
            return;
        for (size_t i = 0; i < n; ++i)
            *m_p++ = static_cast<char>(s[i]);
    }
    void Literal(const wchar_t* s) { Put(s, std::wcslen(s), false); }
    void Text(const wchar_t* s, bool escape) { Put(s, std::wcslen(s), escape); }
    bool Unconvertible() const { return m_stuck; }
    bool Failed() const { return m_stuck || m_failed; }
    // The text written, in one string of its exact length.
    void CopyTo(std::string* out) const {
        if (m_done.empty()) {
            out->assign(m_buf->Text(), static_cast<size_t>(m_p - m_buf->Text()));
            return;
        }
        size_t total = static_cast<size_t>(m_p - m_start);
        for (const Run& r : m_done)
            total += r.size;
        out->reserve(total);
        for (const Run& r : m_done)
            out->append(r.text, r.size);
        out->append(m_start, static_cast<size_t>(m_p - m_start));
    }

private:
    struct Run {
        const char* text;
        size_t size;
    };
    bool Room(size_t n) { return static_cast<size_t>(m_end - m_p) >= n || Grow(n); }
    bool Grow(size_t n) {
        if (m_failed || m_stuck)
            return false;
        if (!m_done.empty() || 2 * m_buf->room > kScratchKept)
            return NextPiece(n);
        size_t used = static_cast<size_t>(m_p - m_buf->Text());
        size_t room = 2 * m_buf->room;
        if (room < used + n)
            room = used + n;
        Scratch* grown = static_cast<Scratch*>(std::realloc(m_buf, sizeof(Scratch) + room));
        if (!grown) {
            m_failed = true;
            return false;
        }
        grown->room = room;
        m_buf = grown;
        m_start = grown->Text();
        m_p = grown->Text() + used;
        m_end = grown->Text() + room;
        return true;
    }
    // The text so far is closed as a run, and goes on in a fresh piece: one
    // from the pool, or a block of its own for a run longer than that.
    bool NextPiece(size_t n) {
        m_done.push_back(Run{m_start, static_cast<size_t>(m_p - m_start)});
        size_t room = 0;
        char* p = nullptr;
        if (n <= kPieceMin) {
            p = Json_TakePiece(&room);
            if (p)
                m_pieces.push_back(p);
        } else if ((p = static_cast<char*>(std::malloc(n)))) {
            room = n;
            m_big.push_back(p);
        }
        if (!p) {
            m_failed = true;
            return false;
        }
        m_start = m_p = p;
        m_end = p + room;
        return true;
    }
    static constexpr size_t kPieceMin = 32u << 10;  // a pool piece holds at least this
    // Every unit takes at most two bytes, escaped or converted.
    void Put(const wchar_t* s, size_t n, bool escape) {
        if (!Room(2 * n))
            return;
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

    Scratch* m_buf = nullptr;
    char* m_start = nullptr;  // where the current run began (the scratch, or a piece)
    std::vector<Run> m_done;  // the runs before, in order
    std::vector<char*> m_pieces;
    std::vector<char*> m_big;
    char* m_p = nullptr;
    char* m_end = nullptr;
    const uint16_t* m_table = nullptr;
    bool m_stuck = false;   // a surrogate, or no table
    bool m_failed = false;  // out of memory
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

template <typename Out>
void Tabs(Out& out, int depth) {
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

int Json_SerializeGbk(const JsonNode* node, std::string* out, bool pretty, bool escape) {
    out->clear();
    if (!node)
        return 0;
    GbkOut g;
    if (!Write(node, g, pretty, 0, escape))
        return g.Unconvertible() ? -1 : 0;
    g.CopyTo(out);
    return 1;
}
