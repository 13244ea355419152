// JSON engine: the GBK <-> UTF-16 border, number literals, and where a node's
// key copy lives.
#include <windows.h>

#include <charconv>
#include <cstring>
#include <cwchar>
#include <exception>

#include "service/json_node.h"
#include "service/text_gbk.h"

namespace {

constexpr UINT kGbk = 936;

std::wstring SystemToWide(const char* gbk, int length) {
    std::wstring out;
    // The first call measures the output in UTF-16 units and the second fills it; any disagreement
    // between them yields an empty text.
    int n = MultiByteToWideChar(kGbk, 0, gbk, length, nullptr, 0);
    if (n <= 0)
        return out;
    out.resize(static_cast<size_t>(n));
    if (MultiByteToWideChar(kGbk, 0, gbk, length, out.data(), n) != n)
        out.clear();
    return out;
}

std::string SystemToAnsi(const wchar_t* text, int length) {
    std::string out;
    int n = WideCharToMultiByte(kGbk, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return out;
    out.resize(static_cast<size_t>(n));
    if (WideCharToMultiByte(kGbk, 0, text, length, out.data(), n, nullptr, nullptr) != n)
        out.clear();
    return out;
}

}  // namespace

static std::wstring AnsiToWide(const char* gbk, int length) {
    std::wstring out;
    if (!gbk || length == 0)
        return out;
    // A negative length means the text runs to its NUL.
    if (length < 0)
        length = static_cast<int>(std::strlen(gbk));
    if (length == 0)
        return out;
    // The output is first sized to the byte count; Text_GbkToWide answers the units written, and
    // the text is trimmed to that.
    out.resize(static_cast<size_t>(length));
    size_t n = Text_GbkToWide(gbk, static_cast<size_t>(length), out.data());
    // SIZE_MAX from the table conversion falls back to the system conversion for code page 936.
    if (n == SIZE_MAX)
        return SystemToWide(gbk, length);
    out.resize(n);
    return out;
}

static std::string WideToAnsi(const wchar_t* text, int length) {
    std::string out;
    if (!text || length <= 0)
        return out;
    // The exact GBK length is measured first, so the output needs no trimming.
    size_t n = Text_WideToGbkLength(text, static_cast<size_t>(length));
    if (n == SIZE_MAX)
        return SystemToAnsi(text, length);
    out.resize(n);
    Text_WideToGbk(text, static_cast<size_t>(length), out.data());
    return out;
}

// A text too large for this address space (a hostile body's) converts to
// nothing, which the parser and the getters treat as empty.
std::wstring Json_AnsiToWide(const char* gbk, int length) {
    try {
        return AnsiToWide(gbk, length);
    } catch (const std::exception&) {
        return std::wstring();
    }
}

std::string Json_WideToAnsi(const wchar_t* text, int length) {
    try {
        return WideToAnsi(text, length);
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string Json_WideZToAnsi(const wchar_t* text) {
    if (!text)
        return std::string();
    return Json_WideToAnsi(text, static_cast<int>(std::wcslen(text)));
}

wchar_t* Json_DupW(const wchar_t* text, int length) {
    if (!text)
        text = L"";
    // A negative length copies up to the terminator; otherwise copying stops at the first NUL
    // within length.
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
    // General format with 13 significant digits: 0.1 gives "0.1" and 1e20 gives "1e+20". The
    // longest form, such as "-1.234567890123e-308", is 20 characters, and a failed conversion
    // writes an empty text.
    auto r = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 13);
    int n = r.ec == std::errc() ? static_cast<int>(r.ptr - buf) : 0;
    for (int i = 0; i < n; ++i)
        out32[i] = static_cast<wchar_t>(buf[i]);
    out32[n] = 0;
    return n;
}

int Json_FormatInt64(int64_t value, wchar_t* out32) {
    char buf[32];
    // At most 20 characters, as in "-9223372036854775808", plus the terminator.
    auto r = std::to_chars(buf, buf + sizeof buf - 1, value);
    int n = static_cast<int>(r.ptr - buf);
    for (int i = 0; i < n; ++i)
        out32[i] = static_cast<wchar_t>(buf[i]);
    out32[n] = 0;
    return n;
}

// The key goes into the node's own key room when it fits, else on the heap.
// The key room of a parsed node is written once, by the parser: other
// members of its arena may read their keys from it.
bool Json_StoreKey(JsonNode* node, const wchar_t* key, size_t n) {
    wchar_t* at;
    // The node's own room is used only when the terminator fits too, so n must be below
    // KeyUnits(); a node of an arena always gets a heap copy.
    if (n < node->KeyUnits() && !node->arena) {
        at = node->KeyArea();
    } else {
        at = static_cast<wchar_t*>(Json_Alloc((n + 1) * sizeof(wchar_t)));
        if (!at)
            return false;
    }
    std::wmemcpy(at, key, n);
    at[n] = 0;
    node->key = at;
    if (node->KeyBorrowed())
        node->keyRoom = 0;
    return true;
}

bool Json_StoreKey(JsonNode* node, const wchar_t* key) {
    if (!key)
        key = L"";
    return Json_StoreKey(node, key, std::wcslen(key));
}

bool Json_MoveKey(JsonNode* to, JsonNode* from) {
    wchar_t* k = from->key;
    if (!k) {
        to->key = nullptr;
    } else if (!from->Holds(k) && !from->KeyBorrowed()) {
        to->key = k;  // a heap copy just changes hands
        if (to->KeyBorrowed())
            to->keyRoom = 0;
    } else if (!Json_StoreKey(to, k, std::wcslen(k))) {
        return false;
    }
    // from loses its key in every case, so freeing from later cannot free the moved key.
    from->key = nullptr;
    if (from->KeyBorrowed())
        from->keyRoom = 0;
    return true;
}

void Json_FreeKey(JsonNode* node, JsonBlockCache* cache) {
    wchar_t* k = node->key;
    node->key = nullptr;
    // Only a heap key is freed; a key in the node's own room or a borrowed one is merely
    // forgotten.
    if (node->KeyBorrowed())
        node->keyRoom = 0;
    else if (k && !node->Holds(k))
        Json_FreeIn(cache, k);
}
