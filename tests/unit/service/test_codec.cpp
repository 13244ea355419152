// Text codecs: Base64 both ways, UTF-8 to GBK, URL encoding and LIKE patterns,
// checked byte for byte. GBK and UTF-8 literals are written as escapes.
#include "service/text_codec.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

std::string AllBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

struct Pair {
    std::string in;
    std::string out;
};

TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
    const Pair cases[] = {
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"\x00\xff\x10"s, "AP8Q"},
        {"中文", "1tDOxA=="},
        {"", ""},
    };
    for (const Pair& c : cases) EXPECT_EQ(Base64_Encode(c.in), c.out) << c.out;

    // Long input: the system call would wrap lines at 64 characters without NOCRLF.
    std::string big(3000, 'x');
    std::string text = Base64_Encode(big + AllBytes());
    EXPECT_EQ(text.size(), (3000 + 256 + 2) / 3 * 4);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Base64_Decode(text), big + AllBytes());
}

TEST(Base64, DecodesPaddedUnpaddedAndWrappedText) {
    const Pair cases[] = {
        {"YWJj", "abc"},
        {"YWI=", "ab"},
        {"YWI", "ab"},  // padding stripped, as the response cipher sends it
        {"YQ", "a"},
        {"YQ==", "a"},
        {"YWJj\r\nYWJj", "abcabc"},
        {"AP8Q", "\x00\xff\x10"s},
    };
    for (const Pair& c : cases) EXPECT_EQ(Base64_Decode(c.in), c.out) << c.in;
}

TEST(Base64, RejectsEmptyAndInvalidText) {
    const char* bad[] = {"", "!!!", "YW!j", "@@@@", "Y中j"};
    for (const char* b : bad) EXPECT_EQ(Base64_Decode(b), "") << b;
}

TEST(Utf8ToAnsi, ConvertsToGbkBytes) {
    const Pair cases[] = {
        {u8"中", "中"},
        {u8"A中文z", "A中文z"},
        {u8"荣耀V20", "荣耀V20"},
        {u8"镕堃", "镕堃"},  // GBK-only, not GB2312
        {"plain ascii", "plain ascii"},
        {"", ""},
        {"ab\x00" "cd"s, "ab"},                                         // ends at the first NUL
        {"\x00tail"s, ""},
    };
    for (const Pair& c : cases) EXPECT_EQ(Text_Utf8ToAnsi(c.in), c.out) << c.in;
}

// Characters GBK lacks and broken UTF-8 come out as default characters; the
// text around them must survive untouched.
TEST(Utf8ToAnsi, RendersUnmappableAndInvalidInputAsDefaultCharacters) {
    struct Case {
        std::string in, head, tail;
    };
    const Case cases[] = {
        {u8"a😀z", "a", "z"},                           // emoji
        {"\xe4\xb8\xad\xc3(z", "中", "(z"},             // invalid continuation
        {"x\xe4\xb8", "x", ""},                         // truncated sequence at the end
        {"x\xff\xfey", "x", "y"},                       // bytes never valid in UTF-8
    };
    for (const Case& c : cases) {
        std::string out = Text_Utf8ToAnsi(c.in);
        ASSERT_GT(out.size(), c.head.size() + c.tail.size()) << c.in;
        EXPECT_EQ(out.substr(0, c.head.size()), c.head);
        EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail);
        std::string middle = out.substr(c.head.size(), out.size() - c.head.size() - c.tail.size());
        EXPECT_EQ(middle.find_first_not_of('?'), std::string::npos) << middle;
    }
}

// The system's own conversion of the whole text at once, cut at the first NUL.
std::string System_Utf8ToGbk(const std::string& utf8) {
    int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    int bytes = WideCharToMultiByte(936, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    std::string gbk(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(936, 0, wide.data(), units, gbk.data(), bytes, nullptr, nullptr);
    gbk.resize(strnlen(gbk.data(), gbk.size()));
    return gbk;
}

// Texts of several hundred KiB convert in pieces: whatever falls on the edge of a
// piece (a sequence, one cut short, bytes that are no UTF-8, a NUL, a text with no
// edge at all), the bytes are those of the whole text converted at once.
TEST(Utf8ToAnsi, LongTextsConvertAsTheWholeDoes) {
    // Broken UTF-8 too: a lone trail byte, a byte never in UTF-8, an overlong form, a
    // sequence cut short, an encoded surrogate and a code point above U+10FFFF.
    const std::string units[] = {"a",         "\r\n",       u8"é",           u8"中",
                                 u8"刷机",    u8"😀",        u8"€",           u8"\x80",
                                 u8"\xff",    u8"\xc0\xaf",  u8"\xe4\xb8",     u8"\xed\xa0\x80",
                                 u8"\xf4\x90\x80\x80"};
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    std::string mixed;
    while (mixed.size() < (600u << 10)) mixed += units[next() % (sizeof units / sizeof units[0])];
    std::string cjk;
    while (cjk.size() < (300u << 10)) cjk += u8"中文";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"every kind of unit at random", mixed},
        {"CJK without one ASCII byte", cjk},
        {"a sequence across the first edge", std::string(65535, 'a') + u8"😀中" + std::string(70000, 'b')},
        {"one cut short on the edge", std::string(65535, 'a') + "\xe4\xb8" + u8"中" + std::string(70000, 'b')},
        {"no edge at all", std::string(200000, '\x80')},
        {"a lead before a NUL", cjk.substr(0, 150000) + "\xe4" + std::string(1, '\0') + cjk},
        {"a NUL at the start", std::string(1, '\0') + cjk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expect = System_Utf8ToGbk(c.text);
        ASSERT_FALSE(expect.empty() && c.text[0] != '\0');
        const std::string got = Text_Utf8ToAnsi(c.text);
        ASSERT_EQ(expect.size(), got.size());
        EXPECT_TRUE(expect == got) << "first difference at " << std::mismatch(expect.begin(), expect.end(), got.begin()).first - expect.begin();
    }
}

TEST(Utf8ToAnsi, OtherCodePages) {
    EXPECT_EQ(Text_Utf8ToAnsi(u8"é", 1252), "\xe9");
    EXPECT_EQ(Text_Utf8ToAnsi(u8"中", 65001), u8"中");
}

// Many workers convert at once; a shared conversion buffer would mix results.
TEST(Utf8ToAnsi, ThreadsGetTheirOwnBytes) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            std::string utf8, gbk;
            for (int i = 0; i <= t; ++i) {
                utf8 += u8"中" + std::to_string(t);
                gbk += "中" + std::to_string(t);
            }
            for (int i = 0; i < 2000; ++i) {
                if (Text_Utf8ToAnsi(utf8) != gbk) ++wrong[t];
                if (Text_UrlEncode(gbk).size() != static_cast<size_t>((t + 1) * 10)) ++wrong[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(UrlEncode, EscapesEverythingButTheUnreservedSet) {
    const Pair cases[] = {
        {"a b", "a%20b"},
        {"A-Z.09", "A-Z.09"},
        {"abcXYZ", "abcXYZ"},
        {"中", "%E4%B8%AD"},
        {"_~/", "%5F%7E%2F"},
        {"a=1&b=2+3", "a%3D1%26b%3D2%2B3"},
        {"%\r\n", "%25%0D%0A"},
        {"P30中文", "P30%E4%B8%AD%E6%96%87"},
        {"镕", "%E9%95%95"},  // GBK-only character
        {"", ""},
    };
    for (const Pair& c : cases) EXPECT_EQ(Text_UrlEncode(c.in), c.out) << c.in;

    // A lone lead byte at the end becomes the platform's replacement, escaped;
    // it never swallows the text before it.
    std::string tail = Text_UrlEncode("a\xd6");
    ASSERT_GE(tail.size(), 4u);
    EXPECT_EQ(tail.substr(0, 2), "a%");
    EXPECT_EQ(tail.size() % 3, 1u);
}

// A form value the service reads as GBK bytes: no conversion; only what a form's
// reader would take for a separator, a blank or an escape, and the bytes from 0x80
// up, are escaped, each byte on its own (a lone lead byte too). Plain ASCII goes as
// it is, blanks and all; a trail byte below 0x80 stays a plain byte.
TEST(EscapeFormValue, EscapesTheFormsMarksAndHighBytesOnly) {
    const Pair cases[] = {
        {"S10+", "S10%2B"},
        {"刷机&救砖", "%CB%A2%BB%FA%26%BE%C8%D7%A9"},
        {"a=b %41+", "a%3Db %2541%2B"},
        {"100%", "100%25"},
        {"Realme 9008", "Realme 9008"},
        {"A-Z.09_~*()!/?#;:@'\",[]", "A-Z.09_~*()!/?#;:@'\",[]"},
        {"小米 9008", "%D0%A1%C3%D7 9008"},
        {"镕", "%E9F"},  // trail byte 0x46
        {"a\xd6", "a%D6"},
        {"\t\x7f", "\t\x7f"},
        {"", ""},
    };
    for (const Pair& c : cases) EXPECT_EQ(Text_EscapeFormValue(c.in), c.out) << c.in;
}

TEST(LikePattern, WorkedExamplesAndEdges) {
    const Pair cases[] = {
        {"ab 中", "%ab%%中%"},
        {"abc 中文", "%abc%%中文%"},
        {"P30 Pro", "%P30%Pro%"},
        {"荣耀V20", "%荣耀%V20%"},
        {"a\r\nb", "%a%\r\n%b%"},
        {"", ""},
        {"50%", "%50%%"},           // "%" and "_" keep their LIKE meaning
        {"a_b", "%a_b%"},
        {"ab\xd6", "%ab\xd6%"},      // lone lead byte at the end is a single-byte unit
        {"\xd6", "%\xd6%"},
        {"\xd6\xd0" "a\xd6", "%\xd6\xd0%a\xd6%"},
        {"a\rb", "%a\rb%"},          // CR without LF is a plain byte
        {" ", "%%%"},
    };
    for (const Pair& c : cases) EXPECT_EQ(Text_LikePattern(c.in), c.out) << c.in;
}

}  // namespace
