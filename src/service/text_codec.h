// Stateless text codecs shared by the service classes and the pages: Base64 both
// ways, UTF-8 to ANSI (GBK) for received bytes, URL encoding of form values and
// the loose SQL LIKE pattern built from a search keyword.
// Byte strings travel in std::string; every function is thread-safe.
#pragma once

#include <string>
#include <string_view>

// Decoded bytes of Base64 text; empty when the input is empty or not Base64.
// Text whose "=" padding was stripped is accepted as well.
std::string Base64_Decode(std::string_view base64);

// Standard-alphabet Base64 with "=" padding and no line breaks; empty for empty input.
std::string Base64_Encode(std::string_view bytes);

// UTF-8 bytes converted to text of the given code page (GBK by default), cut at
// the first NUL. Characters the code page lacks come out as its default character.
std::string Text_Utf8ToAnsi(std::string_view utf8, unsigned codePage = 936);

// GBK text as percent-escaped UTF-8: "-", ".", digits and ASCII letters stay,
// every other byte becomes "%XX" in upper-case hex.
std::string Text_UrlEncode(std::string_view gbk);

// GBK text as a form value whose bytes the service reads as GBK: "&", "+", "="
// and "%", which a form's reader takes for separators, blanks and escapes, and
// every byte from 0x80 up become "%XX"; the other bytes go as they are.
std::string Text_EscapeFormValue(std::string_view gbk);

// LIKE pattern that matches any key containing the keyword's pieces in order:
// "%" at every change between single-byte and double-byte runs, blanks become "%".
std::string Text_LikePattern(std::string_view gbk);
