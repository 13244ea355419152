// JSON engine: the GBK <-> UTF-16 border, number literals, and where a node's
// key copy lives.
#include <windows.h>

#include <charconv>
#include <cstring>
#include <cwchar>

#include "service/json_node.h"

namespace {

constexpr UINT kGbk = 936;

}  // namespace

// ASCII is the same in GBK and UTF-16; most response texts are all ASCII, and
// widening them by hand is several times faster than the system conversion.
std::wstring Json_AnsiToWide(const char* gbk, int length) {
    std::wstring out;
    if (!gbk || length == 0)
        return out;
    if (length < 0)
        length = static_cast<int>(std::strlen(gbk));
    if (length == 0)
        return out;
    out.resize(static_cast<size_t>(length));
    int i = 0;
    for (; i < length && static_cast<unsigned char>(gbk[i]) < 0x80; ++i)
        out[static_cast<size_t>(i)] = static_cast<wchar_t>(gbk[i]);
    if (i == length)
        return out;
    int n = MultiByteToWideChar(kGbk, 0, gbk, length, nullptr, 0);
    if (n <= 0) {
        out.clear();
        return out;
    }
    out.resize(static_cast<size_t>(n));
    if (MultiByteToWideChar(kGbk, 0, gbk, length, out.data(), n) != n)
        out.clear();
    return out;
}

std::string Json_WideToAnsi(const wchar_t* text, int length) {
    std::string out;
    if (!text || length <= 0)
        return out;
    out.resize(static_cast<size_t>(length));
    int i = 0;
    for (; i < length && text[i] < 0x80; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>(text[i]);
    if (i == length)
        return out;
    int n = WideCharToMultiByte(kGbk, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        out.clear();
        return out;
    }
    out.resize(static_cast<size_t>(n));
    if (WideCharToMultiByte(kGbk, 0, text, length, out.data(), n, nullptr, nullptr) != n)
        out.clear();
    return out;
}

std::string Json_WideZToAnsi(const wchar_t* text) {
    if (!text)
        return std::string();
    return Json_WideToAnsi(text, static_cast<int>(std::wcslen(text)));
}

wchar_t* Json_DupW(const wchar_t* text, int length) {
    if (!text)
        text = L"";
    size_t n = length < 0 ? std::wcslen(text) : wcsnlen(text, static_cast<size_t>(length));
    wchar_t* p = static_cast<wchar_t*>(Json_Alloc((n + 1) * sizeof(wchar_t)));
    if (!p)
        return nullptr;
    std::wmemcpy(p, text, n);
    p[n] = 0;
    return p;
}

int Json_FormatDouble(double value, wchar_t* out32) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 13);
    int n = r.ec == std::errc() ? static_cast<int>(r.ptr - buf) : 0;
    for (int i = 0; i < n; ++i)
        out32[i] = static_cast<wchar_t>(buf[i]);
    out32[n] = 0;
    return n;
}

int Json_FormatInt64(int64_t value, wchar_t* out32) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf - 1, value);
    int n = static_cast<int>(r.ptr - buf);
    for (int i = 0; i < n; ++i)
        out32[i] = static_cast<wchar_t>(buf[i]);
    out32[n] = 0;
    return n;
}

bool Json_StoreKey(JsonNode* node, const wchar_t* key) {
    if (!key)
        key = L"";
    size_t n = std::wcslen(key);
    if (n < JsonNode::kKeyRoom) {
        std::wmemcpy(node->keyBuf, key, n + 1);
        node->key = node->keyBuf;
        return true;
    }
    node->key = Json_DupW(key, static_cast<int>(n));
    return node->key != nullptr;
}

void Json_MoveKey(JsonNode* to, JsonNode* from) {
    if (from->key == from->keyBuf) {
        std::wmemcpy(to->keyBuf, from->keyBuf, JsonNode::kKeyRoom);
        to->key = to->keyBuf;
    } else {
        to->key = from->key;
    }
    from->key = nullptr;
}

void Json_FreeKey(JsonNode* node) {
    if (node->key && node->key != node->keyBuf)
        Json_Free(node->key);
    node->key = nullptr;
}

