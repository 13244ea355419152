// JsonDoc: lifetime, parsing, serialising and reading operations, plus the
// snapshot/swap pair that lets workers read shared documents safely.
#include "service/json_doc.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <exception>

#include "service/json_node.h"
#include "service/json_parser.h"
#include "service/json_path.h"
#include "service/json_writer.h"

namespace {

// Guards the root pointer of documents read through JsonDoc::Snapshot while
// another thread replaces it (SwapRoot, Parse, Clear, SetNode). Held only to
// copy or swap one pointer.
SRWLOCK g_rootLock = SRWLOCK_INIT;

std::wstring W(const char* gbk) { return Json_AnsiToWide(gbk); }
const wchar_t* Z(const wchar_t* s) { return s ? s : L""; }

}  // namespace

JsonDoc::JsonDoc(const JsonDoc& other) : m_root(other.m_root) { Json_AddRef(m_root); }

// Assignments replace the root like SwapRoot, so assigning to a shared
// document is as safe for its readers.
JsonDoc& JsonDoc::operator=(const JsonDoc& other) {
    if (this != &other) {
        Json_AddRef(other.m_root);
        ReplaceRoot(other.m_root);
    }
    return *this;
}

JsonDoc::JsonDoc(JsonDoc&& other) noexcept : m_root(other.m_root) { other.m_root = nullptr; }

JsonDoc& JsonDoc::operator=(JsonDoc&& other) noexcept {
    if (this != &other) {
        JsonNode* fresh = other.m_root;
        other.m_root = nullptr;
        ReplaceRoot(fresh);
    }
    return *this;
}

void JsonDoc::Destroy() {
    JsonNode* old = m_root;
    m_root = nullptr;
    Json_Release(old);
}

JsonDoc JsonDoc::Copy() const { return *this; }

void JsonDoc::Clear() { ReplaceRoot(nullptr); }

JsonNode* JsonDoc::GetNode() const { return m_root; }

void JsonDoc::SetNode(JsonNode* node) {
    if (!node)
        return;
    node->AddRef();
    ReplaceRoot(node);
}

// Takes over one reference to fresh. The swap runs under the lock so that a
// Snapshot on another thread never sees a root that is being released.
void JsonDoc::ReplaceRoot(JsonNode* fresh) {
    AcquireSRWLockExclusive(&g_rootLock);
    JsonNode* old = m_root;
    m_root = fresh;
    ReleaseSRWLockExclusive(&g_rootLock);
    Json_Release(old);  // outside the lock: it may free a whole tree
}

void JsonDoc::Detach() {
    if (!m_root || !m_root->parent)
        return;
    Json_DetachNode(m_root);
    m_root->Release();  // the container's reference
}

JsonDoc JsonDoc::Snapshot() const {
    AcquireSRWLockShared(&g_rootLock);
    JsonNode* root = m_root;
    Json_AddRef(root);
    ReleaseSRWLockShared(&g_rootLock);
    return JsonDoc(root);
}

void JsonDoc::SwapRoot(const JsonDoc& replacement) {
    JsonNode* fresh = replacement.m_root;
    Json_AddRef(fresh);
    ReplaceRoot(fresh);
}

// ---- parsing ----

bool JsonDoc::ParseInto(bool fresh, const wchar_t* text, int length, bool decode, int* error, int* position) {
    if (error)
        *error = JSON_OK;
    if (position)
        *position = 0;
    if (fresh || !m_root) {
        // The new root is filled while it is still private and only then
        // swapped in, so a Snapshot never shows a half-parsed tree.
        int rc = JSON_OK;
        JsonNode* root = fresh && !text ? Json_NewObjectNode() : Json_ParseTextNew(text, length, decode, &rc, position);
        if (!root) {
            if (error)
                *error = JSON_ERR_MEMORY;
            return false;
        }
        ReplaceRoot(root);
        if (error)
            *error = rc;
        return rc == JSON_OK;
    }
    int rc = Json_ParseText(m_root, text, length, decode, position);
    if (error)
        *error = rc;
    return rc == JSON_OK;
}

// GBK text is parsed as it stands; it reads exactly as the converted text.
bool JsonDoc::ParseGbkInto(bool fresh, const char* text, bool decode, int* error, int* position) {
    if (error)
        *error = JSON_OK;
    if (position)
        *position = 0;
    int length = static_cast<int>(Json_TextLength(text));
    int rc = JSON_OK;
    if (fresh || !m_root) {
        // The new root is filled while it is still private and only then
        // swapped in, so a Snapshot never shows a half-parsed tree.
        JsonNode* root = Json_ParseGbkNew(text, length, decode, &rc, position);
        if (!root) {
            if (error)
                *error = JSON_ERR_MEMORY;
            return false;
        }
        ReplaceRoot(root);
    } else {
        rc = Json_ParseGbk(m_root, text, length, decode, position);
    }
    if (error)
        *error = rc;
    return rc == JSON_OK;
}

bool JsonDoc::Parse(const char* text, bool decode, int* error, int* position) {
    if (!text)
        return ParseInto(true, nullptr, 0, decode, error, position);
    return ParseGbkInto(true, text, decode, error, position);
}

bool JsonDoc::ParseW(const wchar_t* text, bool decode, int* error, int* position) {
    return ParseInto(true, text, text ? static_cast<int>(std::wcslen(text)) : 0, decode, error, position);
}

bool JsonDoc::MergeParse(const char* text, bool decode, int* error, int* position) {
    return ParseGbkInto(false, text ? text : "", decode, error, position);
}

bool JsonDoc::MergeParseW(const wchar_t* text, bool decode, int* error, int* position) {
    return ParseInto(false, Z(text), text ? static_cast<int>(std::wcslen(text)) : 0, decode, error, position);
}

// ---- constructors ----

JsonDoc JsonDoc::NewObject() { return JsonDoc(Json_NewObjectNode()); }
JsonDoc JsonDoc::NewArray() { return JsonDoc(Json_NewArrayNode()); }
JsonDoc JsonDoc::NewNull() { return JsonDoc(Json_NewNullNode()); }
JsonDoc JsonDoc::NewBool(bool value) { return JsonDoc(Json_NewBoolNode(value)); }
JsonDoc JsonDoc::NewString(const char* text) { return JsonDoc(Json_NewStringNodeA(text)); }
JsonDoc JsonDoc::NewStringW(const wchar_t* text) { return JsonDoc(Json_NewStringNode(Z(text))); }
JsonDoc JsonDoc::NewDouble(double value) { return JsonDoc(Json_NewDoubleNode(value)); }
JsonDoc JsonDoc::NewInt64(int64_t value) { return JsonDoc(Json_NewInt64Node(value)); }

// ---- serialising ----

namespace {

// Serialises the node at path and hands the finished buffer to take.
template <typename Take>
void Serialize(JsonNode* node, bool pretty, bool escape, int capacity, Take take) {
    if (!node)
        return;
    JsonOutBuf* buf = JsonOutBuf::Create(capacity);
    if (!buf)
        return;
    if (Json_Serialize(node, buf, pretty, 0, escape))
        take(buf->Text(), buf->Length());
    buf->Release();
}

}  // namespace

// A text too large for the memory left is the failure value "", never an exception.
std::wstring JsonDoc::ToJsonW(const wchar_t* path, bool pretty, bool escape, int capacity) const {
    std::wstring out;
    try {
        Serialize(Find(path), pretty, escape, capacity, [&](const wchar_t* t, size_t n) { out.assign(t, n); });
    } catch (const std::exception&) {
        out.clear();
    }
    return out;
}

std::string JsonDoc::ToJson(const char* path, bool pretty, bool escape, int capacity) const {
    std::string out;
    try {
        JsonNode* node = Find(W(path).c_str());
        if (!node)
            return out;
        // Written as GBK directly; a surrogate leaves the conversion to the system.
        int done = Json_SerializeGbk(node, &out, pretty, escape);
        if (done == 1)
            return out;
        out.clear();
        if (done < 0)
            Serialize(node, pretty, escape, capacity,
                      [&](const wchar_t* t, size_t n) { out = Json_WideToAnsi(t, static_cast<int>(n)); });
    } catch (const std::exception&) {
        out.clear();
    }
    return out;
}

// ---- reading ----

JsonNode* JsonDoc::Find(const wchar_t* path) const { return Json_PathFind(m_root, Z(path)); }
// Whatever a creating operation then does to the node, the trees it touches
// are no longer as their parse left them.
JsonNode* JsonDoc::Make(const wchar_t* path) {
    Json_Taint(m_root);
    JsonNode* n = Json_PathEnsure(m_root, Z(path));
    Json_Taint(n);
    return n;
}

namespace {

JsonDoc Share(JsonNode* node) {
    JsonDoc doc;
    doc.SetNode(node);
    return doc;
}

}  // namespace

int JsonDoc::GetTypeW(const wchar_t* path) const {
    JsonNode* n = Find(path);
    return n ? n->type : JSON_NONE;
}
int JsonDoc::GetType(const char* path) const { return GetTypeW(W(path).c_str()); }

JsonDoc JsonDoc::GetParentW(const wchar_t* path) const {
    JsonNode* n = Find(path);
    return Share(n ? n->parent : nullptr);
}
JsonDoc JsonDoc::GetParent(const char* path) const { return GetParentW(W(path).c_str()); }

int JsonDoc::GetCountW(const wchar_t* path) const { return Json_Count(Find(path)); }
int JsonDoc::GetCount(const char* path) const { return GetCountW(W(path).c_str()); }

JsonDoc JsonDoc::GetMemberW(const wchar_t* path, const wchar_t* key) const {
    return Share(Json_Member(Find(path), Z(key)));
}
JsonDoc JsonDoc::GetMember(const char* path, const char* key) const {
    return GetMemberW(W(path).c_str(), W(key).c_str());
}

JsonDoc JsonDoc::GetItemW(const wchar_t* path, int index) const { return Share(Json_ChildAt(Find(path), index)); }
JsonDoc JsonDoc::GetItem(const char* path, int index) const { return GetItemW(W(path).c_str(), index); }

std::wstring JsonDoc::GetKeyNameW(const wchar_t* path) const {
    JsonNode* n = Find(path);
    if (!n || !n->parent || n->parent->type != JSON_OBJECT || !n->key)
        return std::wstring();
    return n->key;
}
std::string JsonDoc::GetKeyName(const char* path) const {
    return Json_WideZToAnsi(GetKeyNameW(W(path).c_str()).c_str());
}

std::wstring JsonDoc::GetLiteralW(const wchar_t* path) const { return Json_ReadLiteral(Find(path)); }
std::string JsonDoc::GetLiteral(const char* path) const {
    return Json_WideZToAnsi(Json_ReadLiteral(Find(W(path).c_str())));
}

std::wstring JsonDoc::GetTextW(const wchar_t* path) const { return Json_ReadText(Find(path)); }
std::string JsonDoc::GetText(const char* path) const { return Json_WideZToAnsi(Json_ReadText(Find(W(path).c_str()))); }

bool JsonDoc::GetBoolW(const wchar_t* path) const { return Json_ReadBool(Find(path)); }
bool JsonDoc::GetBool(const char* path) const { return GetBoolW(W(path).c_str()); }
double JsonDoc::GetDoubleW(const wchar_t* path) const { return Json_ReadDouble(Find(path)); }
double JsonDoc::GetDouble(const char* path) const { return GetDoubleW(W(path).c_str()); }
int64_t JsonDoc::GetInt64W(const wchar_t* path) const { return Json_ReadInt64(Find(path)); }
int64_t JsonDoc::GetInt64(const char* path) const { return GetInt64W(W(path).c_str()); }
int JsonDoc::GetIntW(const wchar_t* path) const { return Json_ReadInt(Find(path)); }
int JsonDoc::GetInt(const char* path) const { return GetIntW(W(path).c_str()); }

int JsonDoc::GetKeysW(const wchar_t* path, std::vector<std::wstring>& keys) const {
    JsonNode* n = Find(path);
    if (!n || n->type != JSON_OBJECT)
        return 0;
    int count = Json_Count(n);
    keys.clear();
    for (int i = 0; i < count; ++i)
        keys.emplace_back(Z(Json_ChildAt(n, i)->key));
    return count;
}

int JsonDoc::GetKeys(const char* path, std::vector<std::string>& keys) const {
    std::vector<std::wstring> wide;
    int count = GetKeysW(W(path).c_str(), wide);
    if (count == 0 && GetType(path) != JSON_OBJECT)
        return 0;
    keys.clear();
    for (const std::wstring& k : wide)
        keys.push_back(Json_WideZToAnsi(k.c_str()));
    return count;
}

int JsonDoc::GetChildrenW(const wchar_t* path, std::vector<JsonDoc>& children) const {
    JsonNode* n = Find(path);
    int count = Json_Count(n);
    if (count <= 0)
        return 0;
    children.clear();
    for (int i = 0; i < count; ++i)
        children.push_back(Share(Json_ChildAt(n, i)));
    return count;
}
int JsonDoc::GetChildren(const char* path, std::vector<JsonDoc>& children) const {
    return GetChildrenW(W(path).c_str(), children);
}

bool JsonDoc::ExistsW(const wchar_t* path) const { return Json_PathExists(m_root, Z(path)); }
bool JsonDoc::Exists(const char* path) const { return ExistsW(W(path).c_str()); }
