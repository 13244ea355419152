// List helpers: GBK character walk, keyword matching and highlight on a real
// rich edit, list-box text wrappers, and the space rules of user texts.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "ui/list_helpers.h"
#include "ui/text_spaces.h"
#include "ui_host.h"

// Text_SplitChars fills the vector with one string per character and returns how many it found.
TEST(ListHelpers, GbkCharactersAndMatches)
{
    std::vector<std::string> chars;
    // Two Chinese characters, CR LF as one character, a lone trailing lead byte.
    EXPECT_EQ(5, Text_SplitChars("驱动\r\nab", &chars));
    EXPECT_EQ((std::vector<std::string>{"驱", "动", "\r\n", "a", "b"}), chars);
    // The trailing lead byte counts as a character of its own, so the result is 2.
    EXPECT_EQ(2, Text_SplitChars("a\xC7", &chars));
    EXPECT_EQ(0, Text_SplitChars("", &chars));

    struct Case {
        const char* text;
        const char* keyword;
        std::vector<int> positions;
    } cases[] = {
        {"abcde", "ace", {1, 3, 5}},
        {"abcde", "aex", {}},
        {"xaby", "AB", {2, 3}},
        {"驱动ab", "动b", {2, 4}},
        {"aaa", "aa", {1, 2}},
        {"ba", "ab", {}},
        {"动", "\xB6", {}},  // a lead byte alone is no character of the text
    };
    for (const Case& c : cases) {
        // The vector starts with a stray 99, so the expected results prove the function clears its
        // output first.
        std::vector<int> got{99};
        Text_MatchCharPositions(c.text, c.keyword, &got);
        EXPECT_EQ(c.positions, got) << c.text << " / " << c.keyword;
    }
    // The search starts after the given 1-based position and returns 0 when nothing follows. In
    // "aBb", searching after position 2 finds the lowercase b at 3, so the comparison ignores
    // case.
    EXPECT_EQ(0, Text_FindCharAfter("abc", "a", 1));
    EXPECT_EQ(3, Text_FindCharAfter("aBb", "B", 2));
}

TEST(ListHelpers, SpacesOfUserTexts)
{
    // Trimming removes ASCII spaces and full-width spaces from both ends. The inner space stays.
    EXPECT_EQ("a b", Text_TrimSpaces("  a b 　"));
    EXPECT_EQ("", Text_TrimSpaces(" 　 "));
    // Tabs are not spaces here, so they survive trimming.
    EXPECT_EQ("\ta\t", Text_TrimSpaces(" \ta\t "));
    // A1 A1 inside a two-byte character is not a space: B0 A1 | A1 B0.
    EXPECT_EQ("啊“", Text_TrimSpaces("啊“"));
    // Text_RemoveSpaces removes spaces of both widths everywhere in the text, not just at the
    // ends.
    EXPECT_EQ("ab驱", Text_RemoveSpaces(" a　 b 驱 "));
}

namespace {
class ListUi : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A single host for the suite runs every kit call of these tests on its own thread.
        host = new UiHost();
        ASSERT_TRUE(host->Start(true));
    }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }
    static UiHost* host;
};
UiHost* ListUi::host = nullptr;

// Collects the columns of the edit's red runs, each stored as a 1-based pair. It also checks that
// every red run uses the given font.
std::vector<std::pair<int, int>> RedRuns(HELE edit, HFNT font)
{
    XTEST_EDIT_INFO info{};
    XTest_GetEdit(edit, &info);
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < info.nRuns && i < 32; ++i) {
        const XTEST_EDIT_RUN& r = info.runs[i];
        if (r.bHasColor && r.color == RGB(255, 0, 0)) {
            EXPECT_EQ(font, r.hFont);
            // Run columns are 0-based, so 1 is added to compare them with the 1-based positions
            // from the matcher.
            for (int c = r.begin.iColumn; c < r.end.iColumn; ++c) runs.emplace_back(c + 1, c + 1);
        }
    }
    return runs;
}
}  // namespace

TEST_F(ListUi, HighlightColoursMatchedCharacters)
{
    HFNT font = host->Run([] { return XFont_Create2(L"SimSun", 11, 1); });
    struct Case {
        const wchar_t* text;
        const char* keyword;
        std::vector<int> columns;
    } cases[] = {
        {L"abcde", "ace", {1, 3, 5}},
        {L"abcde", "aex", {}},
        {L"xaby", "AB", {2, 3}},
        {L"abcde", "a c", {1, 3}},
        {L"abcde", "  ", {}},
        {L"驱动ab", "动b", {2, 4}},
    };
    for (const Case& c : cases) {
        HELE edit = host->Run([&] {
            // Each case uses a new rich edit, so colouring from an earlier case cannot carry over.
            HELE e = XRichEdit_Create(0, 0, 200, 30, host->Host());
            XRichEdit_SetText(e, c.text);
            RichEdit_HighlightKeyword(e, c.keyword, font);
            return e;
        });
        std::vector<int> got;
        for (auto& r : RedRuns(edit, font)) got.push_back(r.first);
        EXPECT_EQ(c.columns, got) << c.keyword;
    }
}

TEST_F(ListUi, ListBoxTextsRoundTripGbk)
{
    HELE box = host->Run([] {
        HELE b = XListBox_Create(0, 0, 200, 200, host->Host());
        XListBox_CreateAdapter(b);
        return b;
    });
    const int item = static_cast<int>(host->Run([&] { return intptr_t(ListBox_AddItem(box, "驱动")); }));
    ASSERT_GE(item, 0);
    EXPECT_EQ("驱动", ListBox_GetItemTextAt(box, item, 0));
    EXPECT_TRUE(ListBox_SetItemText(box, item, "name", "你好 ok"));
    EXPECT_EQ("你好 ok", ListBox_GetItemText(box, item, "name"));
    // An item index past the end reads as the empty text.
    EXPECT_EQ("", ListBox_GetItemText(box, item + 5, "name"));

    // Named fields, int cells and the UTF-16 read-out with its terminator.
    const int named = ListBox_AddItemEx(box, "device", "型号 X");
    ASSERT_GE(named, 0);
    EXPECT_EQ("型号 X", ListBox_GetItemText(box, named, "device"));
    EXPECT_TRUE(ListBox_SetItemInt(box, named, "id", 42));
    EXPECT_EQ("42", ListBox_GetItemText(box, named, "id"));
    const std::string wide = ListBox_GetItemTextW(box, named, "device");
    // Four UTF-16 units of two bytes each plus the two-byte terminator make 10 bytes. The memcmp
    // therefore covers the terminator too.
    ASSERT_EQ(10u, wide.size());
    EXPECT_EQ(0, memcmp(wide.data(), L"型号 X", 10));
    // A missing item gives only the terminator: two zero bytes.
    EXPECT_EQ(std::string(2, '\0'), ListBox_GetItemTextW(box, named + 9, "device"));

    HELE button = host->Run([] { return XBtn_Create(0, 0, 40, 20, L"驱动", host->Host()); });
    const std::string bytes = Btn_GetTextBytes(button);
    // Two UTF-16 characters plus the terminator make 6 bytes.
    ASSERT_EQ(6u, bytes.size());
    EXPECT_EQ(0, memcmp(bytes.data(), L"驱动", 6));
}

TEST_F(ListUi, TemplateFromTheArchiveNeedsTheFile)
{
    HELE box = host->Run([] { return XListBox_Create(0, 0, 200, 200, host->Host()); });
    EXPECT_FALSE(host->Run([box] { return intptr_t(ListBox_LoadTemplate(box, "no-such-item.xml")); }));
    // Names are the archive's own, wherever the template lies.
    EXPECT_FALSE(host->Run([box] { return intptr_t(ListBox_LoadTemplate(box, "roms.listbox1.xml")); }));
    EXPECT_TRUE(host->Run([box] { return intptr_t(ListBox_LoadTemplate(box, "layout\\item\\roms.listbox1.xml")); }));
    EXPECT_TRUE(
        host->Run([box] { return intptr_t(ListBox_LoadTemplate(box, "layout\\plugin\\devinfo.listbox1.xml")); }));
    HELE list = host->Run([] { return XList_Create(0, 0, 200, 30, host->Host()); });
    EXPECT_FALSE(List_LoadTemplate(list, "layout\\item\\no-such-header.xml"));
    // A list-box template is no header template.
    EXPECT_FALSE(List_LoadTemplate(list, "layout\\item\\roms.listbox1.xml"));
}
