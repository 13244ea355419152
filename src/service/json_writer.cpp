// JSON engine: writing a node and everything below it as JSON text, without
// recursion so that depth is bounded only by memory.
#include "service/json_writer.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "service/json_stack.h"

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

void WriteText(JsonOutBuf* out, const wchar_t* s, bool escape) {
    out->AppendChar(L'"');
    if (s) {
        if (!escape) {
            out->Append(s, std::wcslen(s));
        } else {
            // Runs without special characters go out in one piece.
            const wchar_t* run = s;
            for (const wchar_t* p = s;; ++p) {
                wchar_t c = *p;
                if (c > L'\\')
                    continue;  // above every character that needs an escape
                const wchar_t* rep = nullptr;
                switch (c) {
                case L'\\': rep = L"\\\\"; break;
                case L'/': rep = L"\\/"; break;
                case L'"': rep = L"\\\""; break;
                case 0x08: rep = L"\\b"; break;
                case L'\t': rep = L"\\t"; break;
                case L'\n': rep = L"\\n"; break;
                case L'\r': rep = L"\\r"; break;
                case 0x0C: rep = L"\\f"; break;
                default: break;
                }
                if (!rep && c)
                    continue;
                if (p > run)
                    out->Append(run, static_cast<size_t>(p - run));
                if (!c)
                    break;
                out->Append(rep, 2);
                run = p + 1;
            }
        }
    }
    out->AppendChar(L'"');
}

void WriteTabs(JsonOutBuf* out, int depth) {
    static const wchar_t kTabs[] = L"\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    while (depth > 0) {
        int n = depth > 16 ? 16 : depth;
        out->Append(kTabs, static_cast<size_t>(n));
        depth -= n;
    }
}

void WriteLiteral(JsonOutBuf* out, const JsonNode* n) {
    if (n->literal)
        out->Append(n->literal, std::wcslen(n->literal));
}

struct Frame {
    const JsonNode* node;
    int32_t next;   // index of the next child to write
    int depth;      // depth counter of the children
};

}  // namespace

bool Json_Serialize(const JsonNode* node, JsonOutBuf* out, bool pretty, int depth, bool escape) {
    if (!node || !out)
        return false;
    JsonStack<Frame> stack;
    const JsonNode* value = node;
    int valueDepth = depth;
    for (;;) {
        // Write the start of value; containers are finished from the stack.
        if (value) {
            switch (value->type) {
            case JSON_NULL:
                out->Append(L"null", 4);
                break;
            case JSON_BOOL:
                if (value->v.b)
                    out->Append(L"true", 4);
                else
                    out->Append(L"false", 5);
                break;
            case JSON_STRING:
                WriteText(out, value->v.s, escape);
                break;
            case JSON_ARRAY:
                out->AppendChar(L'[');
                if (!stack.Push({value, 0, valueDepth + 1}))
                    return false;
                break;
            case JSON_OBJECT:
                out->AppendChar(L'{');
                if (pretty)
                    out->Append(L"\r\n", 2);
                if (!stack.Push({value, 0, valueDepth + 1}))
                    return false;
                break;
            default:  // numbers and raw literals
                WriteLiteral(out, value);
                break;
            }
            value = nullptr;
        }
        if (stack.Empty())
            break;
        Frame& f = stack.Top();
        int32_t count = Json_Count(f.node);
        if (f.next >= count) {
            if (f.node->type == JSON_ARRAY) {
                out->AppendChar(L']');
            } else {
                if (pretty) {
                    if (count > 0)
                        out->Append(L"\r\n", 2);
                    WriteTabs(out, f.depth - 1);
                }
                out->AppendChar(L'}');
            }
            stack.Pop();
            continue;
        }
        const JsonNode* child = Json_ChildAt(f.node, f.next);
        if (f.node->type == JSON_ARRAY) {
            if (f.next > 0)
                out->AppendChar(L',');
        } else {
            if (f.next > 0) {
                out->AppendChar(L',');
                if (pretty)
                    out->Append(L"\r\n", 2);
            }
            if (pretty)
                WriteTabs(out, f.depth);
            WriteText(out, child->key, escape);
            out->AppendChar(L':');
        }
        ++f.next;
        value = child;
        valueDepth = f.depth;
    }
    return !out->Failed();
}
