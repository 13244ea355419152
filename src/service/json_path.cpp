// JSON engine: splitting path texts and resolving them against a tree.
#include "service/json_path.h"

#include <limits>

namespace {

// Leading decimal integer of text[from, to) with an optional sign; 0 when none.
int32_t ReadIndex(const wchar_t* text, size_t from, size_t to) {
    // Blanks and tabs before the sign are skipped and anything after the digits is ignored, so
    // "[2x]" reads 2 while "[]" or "[x]" reads 0.
    size_t i = from;
    while (i < to && (text[i] == L' ' || text[i] == L'\t'))
        ++i;
    bool negative = false;
    if (i < to && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    int64_t v = 0;
    for (; i < to && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        v = v * 10 + (text[i] - L'0');
        // The running value is held at INT32_MAX + 1 so that a negative text can still reach
        // INT32_MIN: "-2147483648" stops at 2147483648 and negates to INT32_MIN, while
        // "99999999999" ends clamped to INT32_MAX.
        if (v > std::numeric_limits<int32_t>::max())
            v = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

bool IsSeparator(wchar_t c) { return c == L'.' || c == L'[' || c == L']' || c == L'\\'; }

}  // namespace

std::vector<JsonPathSegment> Json_PathParse(const wchar_t* path) {
    std::vector<JsonPathSegment> out;
    if (!path)
        return out;
    std::wstring pending;
    bool inIndexMode = false;
    size_t indexStart = 0;
    size_t n = std::char_traits<wchar_t>::length(path);
    // The loop runs one step past the end with c = 0, so the last name is flushed exactly like one
    // ended by a dot.
    for (size_t i = 0; i <= n; ++i) {
        wchar_t c = i < n ? path[i] : 0;
        // A backslash before any other character, or at the very end, stays in the name as a plain
        // character.
        if (c == L'\\' && i + 1 < n && IsSeparator(path[i + 1])) {
            pending += path[++i];
            continue;
        }
        // Empty names are dropped, so "a..b" gives only a and b; "data.list[0].name" gives key
        // data, key list, index 0, key name.
        if (i == n || c == L'.') {
            if (!pending.empty())
                out.push_back({false, 0, pending});
            pending.clear();
        } else if (c == L'[') {
            if (!pending.empty())
                out.push_back({false, 0, pending});
            pending.clear();
            indexStart = i + 1;
            inIndexMode = true;
        } else if (c == L']') {
            if (inIndexMode)
                out.push_back({true, ReadIndex(path, indexStart, i), std::wstring()});
            pending.clear();
        } else {
            pending += c;
        }
    }
    return out;
}

JsonNode* Json_PathFind(JsonNode* root, const wchar_t* path) {
    if (!root)
        return nullptr;
    // An empty path names the root itself.
    if (!path || !*path)
        return root;
    JsonNode* cur = root;
    for (const JsonPathSegment& seg : Json_PathParse(path)) {
        // An index step on an object picks the member at that position in member order, since
        // Json_ChildAt reads objects that way.
        if (seg.isIndex)
            cur = Json_ChildAt(cur, seg.index);
        else
            cur = Json_Member(cur, seg.key.c_str());
        if (!cur)
            return nullptr;
    }
    return cur;
}

JsonNode* Json_PathEnsure(JsonNode* root, const wchar_t* path) {
    if (!root)
        return nullptr;
    JsonNode* cur = root;
    if (!path || !*path)
        return cur;
    // Nodes created before a failing step stay in the tree.
    for (const JsonPathSegment& seg : Json_PathParse(path)) {
        if (!seg.isIndex) {
            if (!Json_MakeObject(cur))
                return nullptr;
            JsonNode* next = Json_MemberFind(cur->v.table, seg.key.c_str());
            if (!next) {
                next = Json_NewNullNode();
                if (!next || !Json_SetMemberNode(cur, seg.key.c_str(), next)) {
                    Json_Release(next);
                    return nullptr;
                }
            }
            cur = next;
            continue;
        }
        if (seg.index < 0 || !Json_MakeArray(cur))
            return nullptr;
        // The array is padded with null nodes up to the index: index 3 on an empty array appends
        // four nulls and descends into the last one.
        while (cur->v.list->count <= seg.index) {
            JsonNode* filler = Json_NewNullNode();
            if (!filler || !Json_AppendNode(cur, filler)) {
                Json_Release(filler);
                return nullptr;
            }
        }
        cur = cur->v.list->entries[seg.index];
    }
    return cur;
}

bool Json_PathExists(JsonNode* root, const wchar_t* path) {
    // A path made only of separators, such as ".", parses to no segments and reports false,
    // although Json_PathFind would return the root for it.
    if (!path || !*path || Json_PathParse(path).empty())
        return false;
    return Json_PathFind(root, path) != nullptr;
}
