// JSON engine: reading a node as text, bool or number (numbers in the "C"
// locale whatever the process locale, integers saturating), and the deep copy.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "service/json_node.h"
#include "service/json_stack.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; }

// Only the full-width digits U+FF10 to U+FF19 and the full-width plus and minus map to ASCII;
// every other character passes unchanged.
wchar_t HalfWidth(wchar_t c) {
    if (c >= 0xFF10 && c <= 0xFF19)
        return static_cast<wchar_t>(L'0' + (c - 0xFF10));
    if (c == 0xFF0B)
        return L'+';
    if (c == 0xFF0D)
        return L'-';
    return c;
}

// Longest prefix of text that reads as a decimal number; value in *out.
double ReadDecimal(const wchar_t* text, int length, bool fullWidth) {
    // The sign never enters the buffer, since from_chars accepts no leading plus; only digits, one
    // point and an exponent go in.
    char buf[512];
    int i = 0, n = 0;
    auto at = [&](int k) -> wchar_t {
        if (k >= length)
            return 0;
        return fullWidth ? HalfWidth(text[k]) : text[k];
    };
    while (i < length && IsBlank(at(i)))
        ++i;
    bool negative = false;
    if (at(i) == L'+' || at(i) == L'-') {
        negative = at(i) == L'-';
        ++i;
    }
    int intDigits = 0, leadZerosAfterPoint = 0;
    bool seenNonZero = false, seenPoint = false, anyDigit = false;
    int exponent = 0;
    // The mantissa stops 16 bytes short of the buffer's end, leaving room for "e", a minus and up
    // to six exponent digits.
    while (n < static_cast<int>(sizeof buf) - 16) {
        wchar_t c = at(i);
        if (c >= L'0' && c <= L'9') {
            anyDigit = true;
            if (c != L'0')
                seenNonZero = true;
            // intDigits counts integer digits from the first nonzero one and leadZerosAfterPoint
            // the zeros right after the point, only to estimate the magnitude when from_chars
            // reports out of range: "000123" counts 3 digits, "0.00123" counts 2 zeros.
            if (!seenPoint && seenNonZero)
                ++intDigits;
            if (seenPoint && !seenNonZero)
                ++leadZerosAfterPoint;
            buf[n++] = static_cast<char>(c);
            ++i;
        } else if (c == L'.' && !seenPoint) {
            seenPoint = true;
            buf[n++] = '.';
            ++i;
        } else {
            break;
        }
    }
    // Skip any further digits that did not fit: they cannot change the value much.
    while (at(i) >= L'0' && at(i) <= L'9') {
        if (!seenPoint)
            ++intDigits;
        ++i;
    }
    // A text with no digit, such as "", "-" or ".", reads 0.
    if (!anyDigit)
        return 0.0;
    // An e without a following digit is left unread, so "5e" reads 5.
    if (at(i) == L'e' || at(i) == L'E') {
        int j = i + 1;
        bool expNeg = false;
        if (at(j) == L'+' || at(j) == L'-') {
            expNeg = at(j) == L'-';
            ++j;
        }
        if (at(j) >= L'0' && at(j) <= L'9') {
            buf[n++] = 'e';
            if (expNeg)
                buf[n++] = '-';
            int digits = 0;
            while (at(j) >= L'0' && at(j) <= L'9') {
                if (exponent < 100000)
                    exponent = exponent * 10 + (at(j) - L'0');
                if (digits < 6)
                    buf[n++] = static_cast<char>(at(j));
                ++digits;
                ++j;
            }
            // With six or more digits the buffered exponent becomes 99999 with its sign, and the
            // estimate's exponent stops at 100000: "1e1000000" gives 1 + 100000 > 0, infinity, and
            // "1e-1000000" gives 0.
            if (digits >= 6) {
                // Clamp absurd exponents to a value from_chars still classifies.
                n -= 6;
                std::memcpy(buf + n, "99999", 5);
                n += 5;
            }
            if (expNeg)
                exponent = -exponent;
        }
    }
    double value = 0.0;
    auto r = std::from_chars(buf, buf + n, value);
    if (r.ec == std::errc::result_out_of_range) {
        // Out of range, the estimate decides: "123e400" gives 3 + 400 > 0 and becomes infinity,
        // "0.001e-400" gives -2 - 400 and becomes 0, and an all-zero mantissa is 0.
        if (!seenNonZero)
            value = 0.0;
        else {
            long magnitude = seenPoint && intDigits == 0 ? -static_cast<long>(leadZerosAfterPoint) : intDigits;
            value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
    } else if (r.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

int64_t ReadInteger(const wchar_t* text, int length) {
    int i = 0;
    while (i < length && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    // A negative text may reach 2^63, so INT64_MIN can be read without overflow.
    uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    uint64_t v = 0;
    bool saturated = false;
    // Reading stops at the first non-digit, so "12.9" reads 12; full-width digits are not accepted
    // here.
    for (; i < length && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        unsigned digit = static_cast<unsigned>(text[i] - L'0');
        // The test keeps v * 10 + digit within limit: with v = 922337203685477580, a final 7 still
        // fits for a positive text while 8 saturates to INT64_MAX. Later digits are consumed but
        // ignored.
        if (saturated || v > (limit - digit) / 10) {
            saturated = true;
            continue;
        }
        v = v * 10 + digit;
    }
    if (saturated)
        v = limit;
    if (negative)
        return v == 9223372036854775808ull ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(v);
    return static_cast<int64_t>(v);
}

int TextLength(const wchar_t* s) { return s ? static_cast<int>(std::wcslen(s)) : 0; }

}  // namespace

int64_t Json_TextToInt64(const wchar_t* text, int length) {
    if (!text)
        return 0;
    if (length < 0)
        length = TextLength(text);
    return ReadInteger(text, length);
}

double Json_TextToDouble(const wchar_t* text, int length) {
    if (!text)
        return 0.0;
    if (length < 0)
        length = TextLength(text);
    return ReadDecimal(text, length, false);
}

int64_t Json_DoubleToInt64(double value) {
    if (std::isnan(value))
        return 0;
    // 9223372036854775808.0 is 2^63; anything at or beyond it, infinities included, saturates, and
    // the rest truncates toward zero.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

int32_t Json_DoubleToInt(double value) {
    // Only the low 32 bits of the saturated 64-bit value are kept, so 4294967297.0 reads 1 and 3e9
    // reads -1294967296.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Json_DoubleToInt64(value))));
}

const wchar_t* Json_ReadText(const JsonNode* node) {
    if (!node)
        return L"";
    switch (node->type) {
    // Strings give their text and scalars their literal text; containers and other types give an
    // empty text, never null.
    case JSON_STRING:
        return node->v.s ? node->v.s : L"";
    case JSON_NULL:
    case JSON_DOUBLE:
    case JSON_INT64:
    case JSON_BOOL:
        return node->literal ? node->literal : L"";
    default:
        return L"";
    }
}

const wchar_t* Json_ReadLiteral(const JsonNode* node) {
    if (!node)
        return L"";
    switch (node->type) {
    case JSON_NULL:
    case JSON_DOUBLE:
    case JSON_INT64:
    case JSON_BOOL:
        return node->literal ? node->literal : L"";
    default:
        return L"";
    }
}

bool Json_ReadBool(const JsonNode* node) {
    if (!node)
        return false;
    switch (node->type) {
    case JSON_DOUBLE:
        // Doubles within 1e-7 of zero read false, so 1e-8 is false; strings read false whatever
        // they hold.
        return std::fabs(node->v.d) > 1e-7;
    case JSON_INT64:
        return node->v.i != 0;  // the whole value, not only its low half
    case JSON_BOOL:
        return node->v.b != 0;
    default:
        return false;
    }
}

int32_t Json_ReadInt(const JsonNode* node) {
    if (!node)
        return 0;
    switch (node->type) {
    case JSON_DOUBLE:
        return Json_DoubleToInt(node->v.d);
    case JSON_INT64:
        // A 64-bit integer keeps only its low 32 bits here, unlike the saturating string case.
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(node->v.i)));
    case JSON_BOOL:
        return node->v.b ? 1 : 0;
    case JSON_STRING: {
        // A text beyond the 32-bit range saturates rather than wrapping.
        int64_t v = Json_TextToInt64(node->v.s, -1);
        if (v > std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
        if (v < std::numeric_limits<int32_t>::min())
            return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(v);
    }
    default:
        return 0;
    }
}

int64_t Json_ReadInt64(const JsonNode* node) {
    if (!node)
        return 0;
    switch (node->type) {
    case JSON_DOUBLE:
        return Json_DoubleToInt64(node->v.d);
    case JSON_INT64:
        return node->v.i;
    case JSON_BOOL:
        return node->v.b ? 1 : 0;
    case JSON_STRING:
        return Json_TextToInt64(node->v.s, -1);
    default:
        return 0;
    }
}

double Json_ReadDouble(const JsonNode* node) {
    if (!node)
        return 0.0;
    switch (node->type) {
    case JSON_DOUBLE:
        return node->v.d;
    case JSON_INT64:
        return static_cast<double>(node->v.i);
    case JSON_BOOL:
        return node->v.b ? 1.0 : 0.0;
    case JSON_STRING:
        // Unlike Json_TextToDouble, full-width digits and signs count here, so full-width "12"
        // followed by ".5" reads 12.5.
        return node->v.s ? ReadDecimal(node->v.s, TextLength(node->v.s), true) : 0.0;
    default:
        return 0.0;
    }
}

namespace {

// Containers come back empty and no key is copied; types outside the listed ones are recreated
// from their type and literal.
JsonNode* CopyShallow(const JsonNode* n) {
    switch (n->type) {
    case JSON_NULL:
        return Json_NewNullNode();
    case JSON_DOUBLE:
        return Json_NewDoubleNode(n->v.d);
    case JSON_INT64:
        return Json_NewInt64Node(n->v.i);
    case JSON_BOOL:
        return Json_NewBoolNode(n->v.b);
    case JSON_STRING:
        return Json_NewStringNode(n->v.s ? n->v.s : L"");
    case JSON_ARRAY:
        return Json_NewArrayNode();
    case JSON_OBJECT:
        return Json_NewObjectNode();
    default:
        return Json_NewRawNode(n->type, n->literal);
    }
}

bool IsContainer(const JsonNode* n) { return n->type == JSON_ARRAY || n->type == JSON_OBJECT; }

struct CopyStep {
    const JsonNode* from;
    JsonNode* to;
};

}  // namespace

JsonNode* Json_CloneNode(const JsonNode* node) {
    if (!node)
        return nullptr;
    JsonNode* root = CopyShallow(node);
    if (!root || !IsContainer(node))
        return root;
    JsonStack<CopyStep> todo;
    // The stack holds pairs of a source container and its copy still to be filled; a failed first
    // push releases the empty root copy.
    if (!todo.Push({node, root})) {
        root->Release();
        return nullptr;
    }
    // Each container gets all its children before any of them is filled, so
    // element and member order carry over; nesting lives on the stack.
    while (!todo.Empty()) {
        CopyStep step = todo.Pop();
        int32_t count = Json_Count(step.from);
        for (int32_t i = 0; i < count; ++i) {
            const JsonNode* child = Json_ChildAt(step.from, i);
            JsonNode* copy = CopyShallow(child);
            bool stored = copy && (step.from->type == JSON_ARRAY
                                       ? Json_AppendNode(step.to, copy)
                                       : Json_SetMemberNode(step.to, child->key ? child->key : L"", copy));
            // On failure the whole partial copy goes with the root, since stored copies are
            // already attached; only a copy that was never stored is released on its own.
            if (!stored || (IsContainer(child) && !todo.Push({child, copy}))) {
                if (copy && !stored)
                    copy->Release();
                root->Release();
                return nullptr;
            }
        }
    }
    return root;
}
