// JsonDoc: the creating operations (setters, members, elements, merges) and sorting.
#include <windows.h>

#include <cwchar>

#include "service/json_doc.h"
#include "service/json_node.h"
#include "service/json_ops.h"
#include "service/json_parser.h"
#include "service/json_path.h"

namespace {

// Converts a GBK path, key or text to UTF-16, so each plain-form method can forward to its W form.
std::wstring W(const char* gbk) { return Json_AnsiToWide(gbk); }
// Maps a null text to the empty string, so the path and node helpers never receive a null pointer.
const wchar_t* Z(const wchar_t* s) { return s ? s : L""; }

// Gives a handle that shares node with the tree it sits in. SetNode adds one reference and leaves
// the caller's own reference untouched. A null node gives an empty document.
JsonDoc Share(JsonNode* node) {
    JsonDoc doc;
    doc.SetNode(node);
    return doc;
}

// For a node the caller created and owns. Share adds a reference and the release then drops the
// caller's, so ownership of that reference passes to the returned document.
JsonDoc Adopt(JsonNode* node) {
    JsonDoc doc = Share(node);
    Json_Release(node);
    return doc;
}

// A deep copy of the source's root, or nullptr for an empty source.
JsonNode* CopyOf(const JsonDoc& source) { return Json_CloneNode(source.GetNode()); }

}  // namespace

// The returned handle shares the node inside this tree, so setting values through it changes this
// document. Make builds the path first if it is missing.
JsonDoc JsonDoc::EnsureW(const wchar_t* path) { return Share(Make(path)); }
JsonDoc JsonDoc::Ensure(const char* path) { return EnsureW(W(path).c_str()); }

// Make still builds a missing path here, so cloning a missing path adds nodes for it to this tree.
// The result is a deep copy that no later change to this tree reaches.
JsonDoc JsonDoc::CloneW(const wchar_t* path) {
    JsonNode* n = Make(path);
    return n ? Adopt(Json_CloneNode(n)) : JsonDoc();
}
JsonDoc JsonDoc::Clone(const char* path) { return CloneW(W(path).c_str()); }

// Each setter goes through Make, so the path is built when missing and the tree is tainted even
// when the setter then answers false.
bool JsonDoc::MakeObjectW(const wchar_t* path) { return Json_MakeObject(Make(path)); }
bool JsonDoc::MakeObject(const char* path) { return MakeObjectW(W(path).c_str()); }
bool JsonDoc::MakeArrayW(const wchar_t* path) { return Json_MakeArray(Make(path)); }
bool JsonDoc::MakeArray(const char* path) { return MakeArrayW(W(path).c_str()); }
void JsonDoc::ClearAtW(const wchar_t* path) { Json_ClearValue(Make(path)); }
void JsonDoc::ClearAt(const char* path) { ClearAtW(W(path).c_str()); }

bool JsonDoc::SetTextW(const wchar_t* path, const wchar_t* text) { return Json_SetString(Make(path), Z(text)); }
// The plain form converts both the path and the text from GBK before setting.
bool JsonDoc::SetText(const char* path, const char* text) { return SetTextW(W(path).c_str(), W(text).c_str()); }
bool JsonDoc::SetNullW(const wchar_t* path) { return Json_SetNull(Make(path)); }
bool JsonDoc::SetNull(const char* path) { return SetNullW(W(path).c_str()); }
bool JsonDoc::SetBoolW(const wchar_t* path, bool value) { return Json_SetBool(Make(path), value); }
bool JsonDoc::SetBool(const char* path, bool value) { return SetBoolW(W(path).c_str(), value); }
bool JsonDoc::SetDoubleW(const wchar_t* path, double value) { return Json_SetDouble(Make(path), value); }
bool JsonDoc::SetDouble(const char* path, double value) { return SetDoubleW(W(path).c_str(), value); }
bool JsonDoc::SetInt64W(const wchar_t* path, int64_t value) { return Json_SetInt64(Make(path), value); }
bool JsonDoc::SetInt64(const char* path, int64_t value) { return SetInt64W(W(path).c_str(), value); }
bool JsonDoc::SetIntW(const wchar_t* path, int value) { return Json_SetInt(Make(path), value); }
bool JsonDoc::SetInt(const char* path, int value) { return SetIntW(W(path).c_str(), value); }

// Make builds the path before the type check, so removing from a missing path leaves the built
// nodes in place and answers false.
bool JsonDoc::RemoveKeyW(const wchar_t* path, const wchar_t* key) {
    JsonNode* n = Make(path);
    if (!n || n->type != JSON_OBJECT)
        return false;
    JsonNode* removed = Json_MemberRemove(n->v.table, Z(key));
    if (!removed)
        return false;
    // The parent link is cleared before the container's reference is dropped, so a handle still
    // holding this node (one from GetMember, say) no longer points back into the object.
    removed->parent = nullptr;
    removed->Release();
    return true;
}
bool JsonDoc::RemoveKey(const char* path, const char* key) { return RemoveKeyW(W(path).c_str(), W(key).c_str()); }

bool JsonDoc::RemoveAtW(const wchar_t* path, int index) {
    JsonNode* n = Make(path);
    // Valid indexes run from 0 to count-1. With three entries, index 3 answers false and removes
    // nothing.
    if (!n || n->type != JSON_ARRAY || index < 0 || index >= n->v.list->count)
        return false;
    // The node is taken before the removal so that its reference can be released afterwards.
    JsonNode* removed = n->v.list->entries[index];
    Json_ListRemoveAt(n->v.list, index);
    removed->parent = nullptr;
    removed->Release();
    return true;
}
bool JsonDoc::RemoveAt(const char* path, int index) { return RemoveAtW(W(path).c_str(), index); }

// The source is deep-copied, so later changes to source never reach this tree. No copy is made
// when the path cannot be built, and an empty source gives no copy; both cases answer false.
bool JsonDoc::SetMemberW(const wchar_t* path, const wchar_t* key, const JsonDoc& source) {
    JsonNode* n = Make(path);
    JsonNode* copy = n ? CopyOf(source) : nullptr;
    if (!copy)
        return false;
    // When the container refuses the copy it never took ownership, so the copy's reference is
    // released here. On success the container holds it.
    if (!Json_SetMemberNode(n, Z(key), copy)) {
        copy->Release();
        return false;
    }
    return true;
}
bool JsonDoc::SetMember(const char* path, const char* key, const JsonDoc& source) {
    return SetMemberW(W(path).c_str(), W(key).c_str(), source);
}

// Same ownership steps as SetMemberW, with the member placed at position among the existing
// members.
bool JsonDoc::InsertMemberW(const wchar_t* path, int position, const wchar_t* key, const JsonDoc& source) {
    JsonNode* n = Make(path);
    JsonNode* copy = n ? CopyOf(source) : nullptr;
    if (!copy)
        return false;
    if (!Json_InsertMemberNode(n, position, Z(key), copy)) {
        copy->Release();
        return false;
    }
    return true;
}
bool JsonDoc::InsertMember(const char* path, int position, const char* key, const JsonDoc& source) {
    return InsertMemberW(W(path).c_str(), position, W(key).c_str(), source);
}

// The container owns the copy only after Json_AppendNode succeeds; until then a failure releases
// it here.
bool JsonDoc::AppendW(const wchar_t* path, const JsonDoc& source) {
    JsonNode* n = Make(path);
    JsonNode* copy = n ? CopyOf(source) : nullptr;
    if (!copy)
        return false;
    if (!Json_AppendNode(n, copy)) {
        copy->Release();
        return false;
    }
    return true;
}
bool JsonDoc::Append(const char* path, const JsonDoc& source) { return AppendW(W(path).c_str(), source); }

// Same copy-then-hand-over steps as AppendW, with the copy placed at index.
bool JsonDoc::InsertW(const wchar_t* path, int index, const JsonDoc& source) {
    JsonNode* n = Make(path);
    JsonNode* copy = n ? CopyOf(source) : nullptr;
    if (!copy)
        return false;
    if (!Json_InsertNode(n, index, copy)) {
        copy->Release();
        return false;
    }
    return true;
}
bool JsonDoc::Insert(const char* path, int index, const JsonDoc& source) {
    return InsertW(W(path).c_str(), index, source);
}

// Turns the target into an array if needed, pads it with null nodes up to index, then appends or
// replaces. Example: with two entries and index 4, nulls go in at 2 and 3, count reaches 4, and
// the copy is appended as entry 4. With index 1, entry 1 is replaced.
bool JsonDoc::SetItemW(const wchar_t* path, int index, const JsonDoc& source) {
    JsonNode* n = Make(path);
    // An empty source is rejected before Json_MakeArray runs, so no conversion or padding is done
    // for it.
    if (!n || index < 0 || !source.GetNode() || !Json_MakeArray(n))
        return false;
    JsonList* list = n->v.list;
    // list->count is read afresh on each pass, since every successful append raises it.
    while (list->count < index) {
        JsonNode* filler = Json_NewNullNode();
        if (!filler || !Json_AppendNode(n, filler)) {
            Json_Release(filler);
            return false;
        }
    }
    JsonNode* copy = CopyOf(source);
    if (!copy)
        return false;
    if (index == list->count) {
        if (!Json_AppendNode(n, copy)) {
            copy->Release();
            return false;
        }
        return true;
    }
    // The old entry is swapped out in place. Its parent link is cleared and the array's reference
    // to it is dropped, as in RemoveAtW.
    JsonNode* old = list->entries[index];
    list->entries[index] = copy;
    copy->parent = n;
    old->parent = nullptr;
    old->Release();
    return true;
}
bool JsonDoc::SetItem(const char* path, int index, const JsonDoc& source) {
    return SetItemW(W(path).c_str(), index, source);
}

// The source must be an object; the target is turned into one if it is not. Each source member is
// deep-copied and set under its key. The first failure stops the loop, with earlier members
// already set.
bool JsonDoc::MergeObject(const char* path, const JsonDoc& source) {
    JsonNode* n = Make(W(path).c_str());
    JsonNode* s = source.GetNode();
    if (!n || !s || s->type != JSON_OBJECT || !Json_MakeObject(n))
        return false;
    int count = Json_Count(s);
    for (int i = 0; i < count; ++i) {
        JsonNode* member = Json_ChildAt(s, i);
        // The key is copied into a string of its own, so it does not depend on the source member
        // while the target is being changed.
        std::wstring key = Z(member->key);
        JsonNode* copy = Json_CloneNode(member);
        if (!copy || !Json_SetMemberNode(n, key.c_str(), copy)) {
            Json_Release(copy);
            return false;
        }
    }
    return true;
}

// Example: concatenating [1,2] onto itself fixes count at 2 and gives [1,2,1,2], rather than
// chasing the entries it appends. The first failure stops the loop, with earlier elements already
// appended.
bool JsonDoc::ConcatArray(const char* path, const JsonDoc& source) {
    JsonNode* n = Make(W(path).c_str());
    JsonNode* s = source.GetNode();
    if (!n || !s || s->type != JSON_ARRAY || !Json_MakeArray(n))
        return false;
    int count = Json_Count(s);  // fixed first: the source may be the target itself
    for (int i = 0; i < count; ++i) {
        JsonNode* copy = Json_CloneNode(Json_ChildAt(s, i));
        if (!copy || !Json_AppendNode(n, copy)) {
            Json_Release(copy);
            return false;
        }
    }
    return true;
}

// The text is parsed into a private object first, so a parse error leaves the target's values
// untouched. Only a clean parse is merged, with add passed on to Json_MergeNode. The private tree
// is released either way, and the parse position is dropped.
bool JsonDoc::MergeJsonW(const wchar_t* path, const wchar_t* text, bool decode, bool add) {
    JsonNode* n = Make(path);
    if (!n)
        return false;
    JsonNode* fresh = Json_NewObjectNode();
    if (!fresh)
        return false;
    int pos = 0;
    int rc = Json_ParseText(fresh, Z(text), text ? static_cast<int>(std::wcslen(text)) : 0, decode, &pos);
    bool ok = rc == JSON_OK && Json_MergeNode(n, fresh, add);
    fresh->Release();
    return ok;
}
bool JsonDoc::MergeJson(const char* path, const char* text, bool decode, bool add) {
    // Unlike Parse, the GBK text is converted to UTF-16 before parsing.
    return MergeJsonW(W(path).c_str(), W(text).c_str(), decode, add);
}

// ---- sorting ----

namespace {

// Keys are compared with lstrcmpW, which follows the user's locale rather than code unit order. A
// null key compares as empty, and userData is unused.
int CompareKeysUp(JsonNode* a, JsonNode* b, intptr_t) { return lstrcmpW(Z(a->key), Z(b->key)); }
// The arguments are swapped to give descending order.
int CompareKeysDown(JsonNode* a, JsonNode* b, intptr_t) { return lstrcmpW(Z(b->key), Z(a->key)); }

}  // namespace

// Uses Find, not Make, so a missing path is not built and answers false. The object's entry list
// is sorted in place, so every handle sharing the tree sees the new member order.
bool JsonDoc::SortKeysW(const wchar_t* path, bool descending) {
    JsonNode* n = Find(path);
    if (!n || n->type != JSON_OBJECT)
        return false;
    JsonList* order = Json_EntryList(n);
    Json_QuickSort(order->entries, order->count, descending ? CompareKeysDown : CompareKeysUp, 0);
    return true;
}
bool JsonDoc::SortKeys(const char* path, bool descending) { return SortKeysW(W(path).c_str(), descending); }

// A missing node yields no list and answers false. Otherwise compare receives pairs of child nodes
// with userData passed through, and the fourth argument is ignored.
bool JsonDoc::SortW(const wchar_t* path, JsonCompareFn compare, intptr_t userData, intptr_t) {
    JsonList* entries = Json_EntryList(Find(path));
    if (!entries || !compare)
        return false;
    Json_QuickSort(entries->entries, entries->count, compare, userData);
    return true;
}
bool JsonDoc::Sort(const char* path, JsonCompareFn compare, intptr_t userData, intptr_t unused) {
    return SortW(W(path).c_str(), compare, userData, unused);
}
