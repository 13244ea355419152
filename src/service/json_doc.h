// JsonDoc: the program's JSON document, a handle on a shared, reference-counted
// tree addressed by path texts ("data.update.version", "data.list[0]"). Texts
// cross this class as GBK (plain forms) or UTF-16 (forms ending in W). A missing
// path reads as "", 0, false or an empty document. Nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JsonNode;  // opaque outside the service classes

// Sort comparator: negative when a goes before b, 0 when equal, positive after.
// Read the nodes by adopting each into a document of its own (JsonDoc::SetNode).
typedef int (*JsonCompareFn)(JsonNode* a, JsonNode* b, intptr_t userData);

class JsonDoc {
public:
    // Copies share the root: a change through one handle is seen through all.
    JsonDoc() = default;
    ~JsonDoc() { Destroy(); }
    JsonDoc(const JsonDoc& other);
    JsonDoc& operator=(const JsonDoc& other);
    JsonDoc(JsonDoc&& other) noexcept;
    JsonDoc& operator=(JsonDoc&& other) noexcept;

    void Destroy();         // releases the root; the document is empty afterwards
    JsonDoc Copy() const;   // a new handle on the same root

    // Parse: a fresh empty object becomes the root, then the text (if any) is
    // parsed into it. Error codes as in json_parser.h; true when the code is 0.
    bool Parse(const char* text = nullptr, bool decodeEscapes = false, int* error = nullptr, int* position = nullptr);
    bool ParseW(const wchar_t* text = nullptr, bool decodeEscapes = false, int* error = nullptr,
                int* position = nullptr);
    // MergeParse: parses into the existing root (every sharing handle sees it).
    bool MergeParse(const char* text, bool decodeEscapes = false, int* error = nullptr, int* position = nullptr);
    bool MergeParseW(const wchar_t* text, bool decodeEscapes = false, int* error = nullptr, int* position = nullptr);

    void Clear();
    JsonNode* GetNode() const;
    void SetNode(JsonNode* node);  // adopts node (one more reference)
    void Detach();                 // removes the root from its container

    static JsonDoc NewObject();
    static JsonDoc NewArray();
    static JsonDoc NewNull();
    static JsonDoc NewBool(bool value);
    static JsonDoc NewString(const char* text);
    static JsonDoc NewStringW(const wchar_t* text);
    static JsonDoc NewDouble(double value);
    static JsonDoc NewInt64(int64_t value);

    // Compact unless pretty; escaping on unless escape is false. "" when missing.
    std::string ToJson(const char* path = nullptr, bool pretty = false, bool escape = true, int capacity = 0) const;
    std::wstring ToJsonW(const wchar_t* path = nullptr, bool pretty = false, bool escape = true,
                         int capacity = 0) const;

    // ---- reading (never changes the tree) ----
    int GetType(const char* path = nullptr) const;  // -1 when missing
    int GetTypeW(const wchar_t* path = nullptr) const;
    JsonDoc GetParent(const char* path = nullptr) const;
    JsonDoc GetParentW(const wchar_t* path = nullptr) const;
    int GetCount(const char* path = nullptr) const;
    int GetCountW(const wchar_t* path = nullptr) const;
    JsonDoc GetMember(const char* path, const char* key) const;
    JsonDoc GetMemberW(const wchar_t* path, const wchar_t* key) const;
    JsonDoc GetItem(const char* path, int index) const;
    JsonDoc GetItemW(const wchar_t* path, int index) const;
    std::string GetKeyName(const char* path = nullptr) const;
    std::wstring GetKeyNameW(const wchar_t* path = nullptr) const;
    std::string GetLiteral(const char* path = nullptr) const;
    std::wstring GetLiteralW(const wchar_t* path = nullptr) const;
    std::string GetText(const char* path = nullptr) const;
    std::wstring GetTextW(const wchar_t* path = nullptr) const;
    bool GetBool(const char* path = nullptr) const;
    bool GetBoolW(const wchar_t* path = nullptr) const;
    double GetDouble(const char* path = nullptr) const;
    double GetDoubleW(const wchar_t* path = nullptr) const;
    int64_t GetInt64(const char* path = nullptr) const;
    int64_t GetInt64W(const wchar_t* path = nullptr) const;
    int GetInt(const char* path = nullptr) const;
    int GetIntW(const wchar_t* path = nullptr) const;
    int GetKeys(const char* path, std::vector<std::string>& keys) const;
    int GetKeysW(const wchar_t* path, std::vector<std::wstring>& keys) const;
    int GetChildren(const char* path, std::vector<JsonDoc>& children) const;
    int GetChildrenW(const wchar_t* path, std::vector<JsonDoc>& children) const;
    bool Exists(const char* path) const;  // false for the empty path
    bool ExistsW(const wchar_t* path) const;

    // ---- creating (builds missing members and elements first) ----
    JsonDoc Ensure(const char* path);
    JsonDoc EnsureW(const wchar_t* path);
    JsonDoc Clone(const char* path = nullptr);
    JsonDoc CloneW(const wchar_t* path = nullptr);
    bool MakeObject(const char* path = nullptr);
    bool MakeObjectW(const wchar_t* path = nullptr);
    bool MakeArray(const char* path = nullptr);
    bool MakeArrayW(const wchar_t* path = nullptr);
    void ClearAt(const char* path = nullptr);
    void ClearAtW(const wchar_t* path = nullptr);
    bool SetText(const char* path, const char* text);
    bool SetTextW(const wchar_t* path, const wchar_t* text);
    bool SetNull(const char* path = nullptr);
    bool SetNullW(const wchar_t* path = nullptr);
    bool SetBool(const char* path, bool value);
    bool SetBoolW(const wchar_t* path, bool value);
    bool SetDouble(const char* path, double value);
    bool SetDoubleW(const wchar_t* path, double value);
    bool SetInt64(const char* path, int64_t value);
    bool SetInt64W(const wchar_t* path, int64_t value);
    bool SetInt(const char* path, int value);
    bool SetIntW(const wchar_t* path, int value);
    bool RemoveKey(const char* path, const char* key);
    bool RemoveKeyW(const wchar_t* path, const wchar_t* key);
    bool RemoveAt(const char* path, int index);
    bool RemoveAtW(const wchar_t* path, int index);
    // The source's root is deep-copied; an empty source answers false.
    bool SetMember(const char* path, const char* key, const JsonDoc& source);
    bool SetMemberW(const wchar_t* path, const wchar_t* key, const JsonDoc& source);
    bool InsertMember(const char* path, int position, const char* key, const JsonDoc& source);
    bool InsertMemberW(const wchar_t* path, int position, const wchar_t* key, const JsonDoc& source);
    bool Append(const char* path, const JsonDoc& source);
    bool AppendW(const wchar_t* path, const JsonDoc& source);
    bool Insert(const char* path, int index, const JsonDoc& source);
    bool InsertW(const wchar_t* path, int index, const JsonDoc& source);
    bool SetItem(const char* path, int index, const JsonDoc& source);
    bool SetItemW(const wchar_t* path, int index, const JsonDoc& source);
    bool MergeObject(const char* path, const JsonDoc& source);
    bool ConcatArray(const char* path, const JsonDoc& source);
    bool MergeJson(const char* path, const char* text, bool decodeEscapes = false, bool addNewKeys = false);
    bool MergeJsonW(const wchar_t* path, const wchar_t* text, bool decodeEscapes = false, bool addNewKeys = false);

    // ---- order (reading resolution) ----
    bool SortKeys(const char* path = nullptr, bool descending = false);
    bool SortKeysW(const wchar_t* path = nullptr, bool descending = false);
    // Answers whether the node was an array or object (and so was sorted).
    bool Sort(const char* path, JsonCompareFn compare, intptr_t userData = 0, intptr_t unused = 0);
    bool SortW(const wchar_t* path, JsonCompareFn compare, intptr_t userData = 0, intptr_t unused = 0);

    // ---- documents shared between threads (g_jsonInit, g_jsonUser, g_jsonMarketInit) ----
    // Readers on other threads read a Snapshot, never the shared document itself.
    // Writers give it a whole new root: SwapRoot, Parse, Clear, SetNode or an
    // assignment, which replace the root under a small lock. Operations that
    // change a tree in place (MergeParse, the setters) must not be used on a
    // shared document.
    JsonDoc Snapshot() const;                   // a handle on the current root
    void SwapRoot(const JsonDoc& replacement);  // the replacement's root (or none) becomes the root

private:
    explicit JsonDoc(JsonNode* adopted) : m_root(adopted) {}
    bool ParseInto(bool fresh, const wchar_t* text, int length, bool decodeEscapes, int* error, int* position);
    bool ParseGbkInto(bool fresh, const char* text, bool decodeEscapes, int* error, int* position);
    JsonNode* Find(const wchar_t* path) const;
    JsonNode* Make(const wchar_t* path);
    void ReplaceRoot(JsonNode* fresh);

    JsonNode* m_root = nullptr;
};
