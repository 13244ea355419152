// JSON engine: quicksort of a container's entries and the merge of two trees,
// both free of deep recursion.
#include "service/json_ops.h"

#include "service/json_stack.h"

namespace {

inline void Swap(JsonNode** e, int32_t a, int32_t b) {
    JsonNode* t = e[a];
    e[a] = e[b];
    e[b] = t;
}

}  // namespace

void Json_QuickSort(JsonNode** e, int32_t count, JsonNodeCompare cmp, intptr_t user) {
    if (!e || !cmp || count < 2)
        return;
    struct Range {
        int32_t lo, hi;
    };
    // Pending larger sides; the smaller side is always sorted first, so the
    // stack holds at most log2(count) ranges and never needs to grow.
    Range pending[64];
    int depth = 0;
    int32_t lo = 0, hi = count - 1;
    for (;;) {
        while (lo < hi) {
            int32_t mid = lo + (hi - lo) / 2;
            if (cmp(e[lo], e[hi], user) > 0)
                Swap(e, lo, hi);
            if (cmp(e[mid], e[hi], user) > 0)
                Swap(e, mid, hi);
            if (cmp(e[mid], e[lo], user) > 0)
                Swap(e, mid, lo);
            JsonNode* p = e[lo];
            int32_t i = lo, j = hi;
            while (i < j) {
                while (i < j && cmp(e[j], p, user) >= 0)
                    --j;
                if (i < j)
                    e[i++] = e[j];
                while (i < j && cmp(e[i], p, user) <= 0)
                    ++i;
                if (i < j)
                    e[j--] = e[i];
            }
            e[i] = p;
            if (i - lo < hi - i) {
                pending[depth++] = {i + 1, hi};
                hi = i - 1;
            } else {
                pending[depth++] = {lo, i - 1};
                lo = i + 1;
            }
        }
        if (depth == 0)
            break;
        Range r = pending[--depth];
        lo = r.lo;
        hi = r.hi;
    }
}

JsonList* Json_EntryList(JsonNode* n) {
    if (!n)
        return nullptr;
    if (n->type == JSON_ARRAY)
        return n->v.list;
    if (n->type == JSON_OBJECT && n->v.table)
        return &n->v.table->order;
    return nullptr;
}

namespace {

// t (a member of an object) is replaced there by a copy of s.
bool ReplaceInParent(JsonNode* t, const JsonNode* s) {
    JsonNode* container = t->parent;
    if (!container || container->type != JSON_OBJECT || !t->key)
        return false;
    JsonNode* copy = Json_CloneNode(s);
    if (!copy)
        return false;
    std::wstring key = t->key;  // t's key moves to the copy
    if (!Json_SetMemberNode(container, key.c_str(), copy)) {
        copy->Release();
        return false;
    }
    return true;
}

struct MergeFrame {
    JsonNode* t;
    const JsonNode* s;
    int32_t next;
    bool any;  // a member was merged or put
};

}  // namespace

bool Json_MergeNode(JsonNode* t, const JsonNode* s, bool add) {
    if (!t || !s)
        return false;
    if (t->type != JSON_OBJECT || s->type != JSON_OBJECT)
        return ReplaceInParent(t, s);
    JsonStack<MergeFrame> stack;
    if (!stack.Push({t, s, 0, false}))
        return false;
    // The first member whose merge or put fails stops the whole merge.
    for (;;) {
        MergeFrame& f = stack.Top();
        if (f.next >= Json_Count(f.s)) {
            bool any = f.any;
            stack.Pop();
            if (!any)
                return false;
            if (stack.Empty())
                return true;
            stack.Top().any = true;
            continue;
        }
        const JsonNode* v = Json_ChildAt(f.s, f.next++);
        const wchar_t* k = v->key ? v->key : L"";
        JsonNode* have = Json_MemberFind(f.t->v.table, k);
        if (have) {
            if (have->type == JSON_OBJECT && v->type == JSON_OBJECT) {
                if (!stack.Push({have, v, 0, false}))
                    return false;
                continue;
            }
            if (!ReplaceInParent(have, v))
                return false;
            f.any = true;
        } else if (add) {
            JsonNode* copy = Json_CloneNode(v);
            if (!copy || !Json_SetMemberNode(f.t, k, copy)) {
                Json_Release(copy);
                return false;
            }
            f.any = true;
        }
    }
}
