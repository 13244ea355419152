// Text conversions between GBK and UTF-16, the Unix time text on the UTC+8
// clock, and the colour and rectangle helpers.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "service/unix_time.h"
#include "ui/text_wide.h"
#include "ui/ui_helpers.h"

TEST(TextWide, ByteLengthsIncludeTheTerminator)
{
    std::wstring empty = Text_ToWide("");
    // The byte length counts the terminator: an empty text still needs 2 bytes.
    EXPECT_EQ(2u, (empty.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(L'\0', empty.c_str()[0]);
    std::wstring two = Text_ToWide("刷机");  // two GBK characters
    // Two UTF-16 units plus the terminator, 3 x 2 = 6 bytes.
    EXPECT_EQ(6u, (two.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(L"刷机", two);
}

TEST(TextWide, RoundTripsThroughTheCodePages)
{
    struct Case {
        const wchar_t* wide;
        const char* gbk;
    } cases[] = {
        {L"", ""},
        {L"abc 123", "abc 123"},
        {L"刷机工具箱", "刷机工具箱"},
        {L"　", "　"},  // the full-width space
    };
    // Each pair must convert both ways on the default code page.
    for (const Case& c : cases) {
        EXPECT_EQ(c.gbk, Text_FromWide(c.wide));
        EXPECT_EQ(c.wide, Text_ToWide(c.gbk));
    }
    // The optional code page argument switches both directions to UTF-8.
    EXPECT_EQ(u8"刷", Text_FromWide(L"刷", CP_UTF8));
    EXPECT_EQ(L"刷", Text_ToWide(u8"刷", CP_UTF8));
    // Null in gives empty out.
    EXPECT_EQ("", Text_FromWide(static_cast<const wchar_t*>(nullptr)));
    // A character GBK lacks becomes the default character, not a lost text.
    std::string mixed = Text_FromWide(L"a\x0E01z");
    // The missing character becomes one default byte, so three bytes with a and z at the ends.
    ASSERT_EQ(3u, mixed.size());
    EXPECT_EQ('a', mixed[0]);
    EXPECT_EQ('z', mixed[2]);
}

TEST(TextWide, FromBytesTakesHalfTheLengthUpToTheTerminator)
{
    const wchar_t units[] = {L'刷', L'机', 0, L'x'};
    // The length is in bytes and halved to UTF-16 units, so 1 byte gives 0 units and 3 give 1;
    // null or 0 give empty text.
    EXPECT_EQ("", Text_FromWideBytes(nullptr, 8));
    EXPECT_EQ("", Text_FromWideBytes(units, 0));
    EXPECT_EQ("", Text_FromWideBytes(units, 1));
    EXPECT_EQ("刷", Text_FromWideBytes(units, 3)) << "an odd length rounds down";
    EXPECT_EQ("刷机", Text_FromWideBytes(units, 4));
    // 8 bytes allow four units, but the terminator in the third stops the text at two characters.
    EXPECT_EQ("刷机", Text_FromWideBytes(units, sizeof units));
}

TEST(TimeText, LocalClockIsTakenAsUtcPlusEight)
{
    struct Case {
        WORD y, mo, d, h, mi, s;
        int64_t seconds;
    } cases[] = {
        {2021, 10, 7, 8, 0, 0, 1633564800},
        {1970, 1, 1, 8, 0, 0, 0},
        {1970, 1, 1, 0, 0, 0, -28800},
        {2000, 2, 29, 23, 59, 59, 951839999},
        {2038, 1, 19, 11, 14, 8, 2147483648LL},  // past the 32-bit limit
    };
    // The clock is read as UTC+8: eight in the morning on the epoch's day gives 0, midnight that
    // day gives -28800, eight hours of 3600 s earlier, and the last case, 2147483648, needs 64
    // bits.
    for (const Case& c : cases) {
        SYSTEMTIME t{};
        t.wYear = c.y;
        t.wMonth = c.mo;
        t.wDay = c.d;
        t.wHour = c.h;
        t.wMinute = c.mi;
        t.wSecond = c.s;
        // Only date and time fields are filled; the rest stay zero.
        EXPECT_EQ(c.seconds, Time_UnixSeconds(t)) << c.y << "-" << c.mo << "-" << c.d;
    }
}

TEST(TimeText, TextIsTheCurrentSecondsPlusOffset)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The expected value is taken first, so the text can only equal it or be up to two seconds
    // later.
    int64_t expected = Time_UnixSeconds(now);
    std::string text = Time_UnixText(0);
    std::string shifted = Time_UnixText(-100);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789"));
    int64_t got = std::stoll(text);
    EXPECT_GE(got, expected);
    EXPECT_LE(got, expected + 2);
    int64_t back = std::stoll(shifted);
    EXPECT_GE(back, got - 100);
    // The shifted text is taken after the first, so it lies 100 seconds back plus up to two that
    // may have passed.
    EXPECT_LE(back, got - 98);
}

TEST(UiHelpers, ColourAndRectangle)
{
    // Red sits in the low byte and blue in the high: 249 + 249 x 256 + 249 x 65536 = 16382457.
    EXPECT_EQ(16382457u, Color_Rgb(249, 249, 249));
    EXPECT_EQ(0x0000FFu, Color_Rgb(255, 0, 0));
    EXPECT_EQ(0xFF0000u, Color_Rgb(0, 0, 255));
    RECT r{10, 20, 30, 40};
    // Adds to left, top and right in turn: 10+1, 20-2, 30+3; bottom keeps 40 since no fourth
    // amount is passed.
    Rect_Adjust(&r, 1, -2, 3);
    EXPECT_EQ(11, r.left);
    EXPECT_EQ(18, r.top);
    EXPECT_EQ(33, r.right);
    EXPECT_EQ(40, r.bottom);
    // A null rectangle is ignored.
    Rect_Adjust(nullptr, 1);
}
