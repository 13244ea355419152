// JSON engine: the serialiser and its reference-counted UTF-16 output buffer.
#pragma once

#include <atomic>
#include <string>

#include "service/json_node.h"

class JsonOutBuf {
public:
    // capacityBytes: initial room; 1024 when 0 or negative.
    static JsonOutBuf* Create(int capacityBytes = 1024);

    int Query() const { return 1; }
    int32_t AddRef();
    int32_t Release();  // frees the buffer at zero

    bool Append(const wchar_t* text, size_t units) {
        if ((m_length + units + 1) * sizeof(wchar_t) > m_capacityBytes && !Grow(units))
            return false;
        for (size_t i = 0; i < units; ++i)
            m_text[m_length + i] = text[i];
        m_length += units;
        m_text[m_length] = 0;
        return true;
    }
    bool AppendChar(wchar_t c) {
        if ((m_length + 2) * sizeof(wchar_t) > m_capacityBytes && !Grow(1))
            return false;
        m_text[m_length++] = c;
        m_text[m_length] = 0;
        return true;
    }
    const wchar_t* Text() const { return m_text; }
    size_t Length() const { return m_length; }
    size_t CapacityBytes() const { return m_capacityBytes; }
    bool Failed() const { return m_failed; }

private:
    JsonOutBuf() = default;
    void FreeBuffer();
    bool Grow(size_t units);  // room for units more characters and the terminator

    std::atomic<int32_t> m_refs{1};
    wchar_t* m_text = nullptr;  // always zero-terminated
    size_t m_capacityBytes = 0;
    size_t m_length = 0;        // in characters
    bool m_failed = false;      // an append ran out of memory
};

// Appends the node's JSON text. Pretty form puts object members on their own
// lines indented by TABs (arrays stay on one line); escaping writes the eight
// short escapes and never "\u". Answers false when memory ran out.
bool Json_Serialize(const JsonNode* node, JsonOutBuf* out, bool pretty, int depth, bool escape);

// The same text as GBK (code page 936, as Json_WideToAnsi would convert it)
// into *out. Answers 1 when done, 0 when memory ran out, -1 when a text holds
// a surrogate (then *out is empty: write UTF-16 and let the system convert it).
int Json_SerializeGbk(const JsonNode* node, std::string* out, bool pretty, bool escape);
