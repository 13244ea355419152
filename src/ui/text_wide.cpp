// GBK <-> UTF-16 over the system's code-page conversions.
#include "ui/text_wide.h"

#include <windows.h>

#include <climits>
#include <cwchar>
#include <exception>

static std::wstring ToWide(std::string_view text, unsigned codePage)
{
    // Lengths beyond INT_MAX cannot be passed as the int the conversion takes, so they give an
    // empty result, as empty input does.
    if (text.empty() || text.size() > INT_MAX) return std::wstring();
    // The first call only measures: with no buffer it answers the number of UTF-16 units needed.
    // The length is explicit, so no terminator is counted and out holds exactly the characters.
    int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // Zero or less means the conversion failed, for example on an unknown code page.
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

static std::string FromWide(std::wstring_view text, unsigned codePage)
{
    if (text.empty() || text.size() > INT_MAX) return std::string();
    // Same measure-then-fill pattern in the other direction; n counts bytes here.
    int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// A server text too large for this address space converts to nothing rather
// than ending the thread that shows it.
std::wstring Text_ToWide(std::string_view text, unsigned codePage)
{
    // The string allocation may throw (bad_alloc, length_error); the catch turns that into an
    // empty text.
    try {
        return ToWide(text, codePage);
    } catch (const std::exception&) {
        return std::wstring();
    }
}

std::string Text_FromWide(std::wstring_view text, unsigned codePage)
{
    try {
        return FromWide(text, codePage);
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string Text_FromWide(const wchar_t* text, unsigned codePage)
{
    return text ? Text_FromWide(std::wstring_view(text), codePage) : std::string();
}

std::string Text_FromWideBytes(const void* bytes, size_t byteLength, unsigned codePage)
{
    // Fewer bytes than one code unit give "". An odd trailing byte is dropped by the division: 7
    // bytes make 3 units.
    if (!bytes || byteLength < sizeof(wchar_t)) return std::string();
    const wchar_t* units = static_cast<const wchar_t*>(bytes);
    size_t count = byteLength / sizeof(wchar_t);
    // wcsnlen stops at the first zero unit or at count, so the read never passes byteLength.
    return Text_FromWide(std::wstring_view(units, wcsnlen(units, count)), codePage);
}
