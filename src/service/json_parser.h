// JSON engine: the tolerant parser that fills a root node from UTF-16 text.
#pragma once

#include <cstddef>

#include "service/json_node.h"

// Parse error codes.
enum JsonParseError : int {
    JSON_OK = 0,
    JSON_ERR_EMPTY = -2,      // no root, no text, or a text of length 0
    JSON_ERR_MEMORY = -3,     // making or storing a node failed
    JSON_ERR_STRUCTURE = -4,  // a container, ":" or value where none may stand
    JSON_ERR_UNCLOSED = -5,   // the text ended inside an object or array
    JSON_ERR_TOKEN = -6,      // a value that is no JSON value, an unterminated quote
};

// Empties root (keeping its identity and type), then fills it from the text.
// On failure root is emptied again and *outPos (when given) holds the index in
// UTF-16 units where the parser stopped; on success it is 0. Nesting depth is
// bounded only by memory.
int Json_ParseText(JsonNode* root, const wchar_t* text, int length, bool decodeEscapes, int* outPos);

// The same for GBK text holding no NUL byte within length: it reads exactly as
// the text converted to UTF-16 (code page 936) and then parsed, positions in
// UTF-16 units included, without converting the whole text first.
int Json_ParseGbk(JsonNode* root, const char* text, int length, bool decodeEscapes, int* outPos);

// A new object root, made first in an arena of its own that then holds the
// whole tree (so that releasing the root frees it in one step), filled from
// the text. *error receives the code (-2 for an empty text, which leaves the
// root empty). Nullptr, with -3, when memory is exhausted.
JsonNode* Json_ParseTextNew(const wchar_t* text, int length, bool decodeEscapes, int* error, int* outPos);
JsonNode* Json_ParseGbkNew(const char* text, int length, bool decodeEscapes, int* error, int* outPos);

// strlen, faster than the C library's under the emulator for long texts.
size_t Json_TextLength(const char* text);

// Unescapes n units of in into out (room for n units); answers the new length.
int Json_Unescape(const wchar_t* in, int n, wchar_t* out, bool decodeEscapes);
