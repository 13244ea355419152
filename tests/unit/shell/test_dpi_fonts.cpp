// The DPI step through an injected DPI reading, and the font set it shapes.
#include <gtest/gtest.h>

#include <windows.h>

#include "ui/fonts.h"
#include "xcgui.h"

namespace {
// Read by Fake_Dpi on every call, so each assignment in a test changes what the next Dpi_GetScale
// or Dpi_GetFontStep sees without installing the reader again.
int g_dpi = 96;
int Fake_Dpi() { return g_dpi; }

class DpiStep : public ::testing::Test {
protected:
    // The reader is installed before each test and removed in TearDown, so the injected reading
    // does not outlive the fixture.
    void SetUp() override { Dpi_SetReader(&Fake_Dpi); }
    void TearDown() override { Dpi_SetReader(nullptr); }
};

// Reads a font's face, point size and boldness back through the kit: one window lives for the
// whole process, while each call makes a button, sets the font on it, reads its info and destroys
// the button again.
XTEST_OBJECT_INFO Font_Of(HFNT font)
{
    // The kit reports an element's font: hang the font on a throw-away element.
    static HWINDOW w = XWnd_Create(0, 0, 100, 50, L"fonts", nullptr, 0);
    HELE e = XBtn_Create(0, 0, 10, 10, L"x", w);
    XEle_SetFont(e, font);
    XTEST_OBJECT_INFO info{};
    XTest_GetInfo(e, &info);
    XEle_Destroy(e);
    return info;
}
}  // namespace

TEST_F(DpiStep, StepTable)
{
    // Only the quarter steps from 120 to 192 get a nonzero step; 96, the eighth steps 108, 132 and
    // 216, 240 and 72 all give step 0.
    struct Case {
        int dpi;
        float scale;
        int step;
    } cases[] = {
        {96, 1.0f, 0}, {120, 1.25f, 2}, {144, 1.5f, 3}, {168, 1.75f, 4}, {192, 2.0f, 5}, {240, 2.5f, 0},
        {108, 1.125f, 0}, {132, 1.375f, 0}, {216, 2.25f, 0}, {72, 0.75f, 0},
    };
    for (const Case& c : cases) {
        g_dpi = c.dpi;
        EXPECT_FLOAT_EQ(c.scale, Dpi_GetScale()) << c.dpi;
        EXPECT_EQ(c.step, Dpi_GetFontStep()) << c.dpi << " DPI";
    }
}

TEST_F(DpiStep, FontSetSizesFollowTheStep)
{
    ASSERT_TRUE(XInitXCGUI(L""));
    struct Expect {
        HFNT* font;
        const wchar_t* face;
        int points;
        bool bold;
    } set[] = {
        {&g_hFontNSimSun9, L"新宋体", 9, false},   {&g_hFontNSimSun10B, L"新宋体", 10, true},
        {&g_hFontYaHei9B, L"微软雅黑", 9, true},   {&g_hFontYaHei10, L"微软雅黑", 10, false},
        {&g_hFontYaHei10B, L"微软雅黑", 10, true}, {&g_hFontYaHei11, L"微软雅黑", 11, false},
        {&g_hFontYaHei13, L"微软雅黑", 13, false}, {&g_hFontYaHei14, L"微软雅黑", 14, false},
    };
    for (int dpi : {96, 120, 144, 192, 240}) {
        g_dpi = dpi;
        // Each font is checked as its points minus the step, e.g. at 144 DPI step 3 turns the
        // 11-point font into 8.
        int step = Dpi_GetFontStep();
        Font_CreateSet();
        XTEST_OBJECT_INFO def = Font_Of(XC_GetDefaultFont());
        EXPECT_STREQ(L"微软雅黑", def.fontFace);
        EXPECT_EQ(9 - step, def.fontSize) << dpi << " DPI: default font";
        for (const Expect& e : set) {
            ASSERT_NE(0, *e.font);
            XTEST_OBJECT_INFO info = Font_Of(*e.font);
            EXPECT_STREQ(e.face, info.fontFace);
            EXPECT_EQ(e.points - step, info.fontSize) << dpi << " DPI, " << e.points << " points";
            EXPECT_EQ(e.bold, info.fontBold != FALSE);
        }
    }
    g_dpi = 120;  // the worked examples: 9 becomes 7, 14 becomes 12
    Font_CreateSet();
    EXPECT_EQ(7, Font_Of(g_hFontNSimSun9).fontSize);
    EXPECT_EQ(12, Font_Of(g_hFontYaHei14).fontSize);
    HFNT out = 0;
    // Font_Create both returns the handle and writes it through out; at 120 DPI (step 2) the 10
    // points come back as 8.
    HFNT f = Font_Create(L"新宋体", 10, 1, &out);
    EXPECT_EQ(f, out);
    EXPECT_EQ(8, Font_Of(f).fontSize);
    XExitXCGUI();
}
