// Conversions between the program's GBK texts and the UTF-16 of the UI kit,
// WinHTTP and the web view.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The whole text as UTF-16 (code page 936 unless given). The result's c_str()
// carries the terminator, so its byte length is (size() + 1) * 2.
std::wstring Text_ToWide(std::string_view text, unsigned codePage = 936);
// A zero-terminated UTF-16 text (nullptr reads as empty) in the code page;
// characters it lacks become the system's default character.
std::string Text_FromWide(const wchar_t* text, unsigned codePage = 936);
std::string Text_FromWide(std::wstring_view text, unsigned codePage = 936);
// A UTF-16 byte array: byteLength / 2 code units, up to the first terminator.
std::string Text_FromWideBytes(const void* bytes, size_t byteLength, unsigned codePage = 936);
