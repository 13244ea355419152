// JSON engine: path texts ("data.list[0].name") and their two resolutions,
// reading (never changes the tree) and creating (builds what is missing).
#pragma once

#include <string>
#include <vector>

#include "service/json_node.h"

struct JsonPathSegment {
    bool isIndex;
    int32_t index;
    std::wstring key;
};

// Splits a UTF-16 path; the empty path gives no segments. A backslash before
// ".", "[", "]" or "\" puts that character into a name.
std::vector<JsonPathSegment> Json_PathParse(const wchar_t* path);

JsonNode* Json_PathFind(JsonNode* root, const wchar_t* path);
JsonNode* Json_PathEnsure(JsonNode* root, const wchar_t* path);
bool Json_PathExists(JsonNode* root, const wchar_t* path);
