// Layout rectangles of a nested test layout against rectangles computed by hand: fixed, fill,
// auto and weight sizes, padding, spacing (also negative), alignment, hidden children, and the
// relayout after a child is shown.
#include "kit_fixture.h"

class KitLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        win = Kit_Load(L"layout\\test.nested.xml");
        ASSERT_NE(0, win);
        XWnd_AdjustLayout(win);
    }
    void TearDown() override { Kit_CloseAll(); }
    HWINDOW win = 0;
};

TEST_F(KitLayout, NestedFlowsPlaceEveryChild)
{
    // window 400 x 300 with a 5 px layout border; children flow top to bottom
    struct Case {
        const wchar_t* name;
        RECT rc;
    } cases[] = {
        {L"@t:row", {5, 5, 395, 45}},
        {L"@t:fixed", {15, 10, 65, 40}},   // row padding 10,5,10,5; fill height
        {L"@t:w1", {75, 10, 175, 30}},     // weight 1 of the 300 px left; fixed height, top aligned
        {L"@t:w2", {185, 10, 385, 40}},    // weight 2
        {L"@t:col", {5, 45, 395, 165}},
        {L"@t:c1", {150, 106, 250, 136}},  // bottom aligned, centred across
        {L"@t:c2", {170, 135, 230, 165}},  // space -1 overlaps by one pixel
        {L"@t:auto", {5, 165, 67, 188}},   // auto = children + spacing + padding
        {L"@t:a1", {7, 168, 27, 178}},
        {L"@t:a2", {33, 168, 63, 183}},
        {L"@t:rest", {5, 188, 395, 295}},  // fill takes what is left
        {L"@t:abs", {17, 195, 57, 215}},   // fixed position inside a plain element
    };
    for (const Case& c : cases) EXPECT_EQ(c.rc, Kit_Rect(c.name)) << c.name;
    EXPECT_EQ(0, XEle_GetWidth(XC_GetObjectByName(L"@t:hidden"))) << "hidden children take no space";
}

TEST_F(KitLayout, ShowingAChildRelaysItsRow)
{
    XEle_ShowEle(XC_GetObjectByName(L"@t:hidden"), TRUE);
    XWnd_AdjustLayout(win);
    // 370 - 50 - 70 - 3 * 10 = 220 left for the weights 1 : 2
    EXPECT_EQ((RECT{15, 10, 65, 40}), Kit_Rect(L"@t:fixed"));
    EXPECT_EQ((RECT{75, 10, 148, 30}), Kit_Rect(L"@t:w1"));
    EXPECT_EQ((RECT{158, 10, 228, 40}), Kit_Rect(L"@t:hidden"));
    EXPECT_EQ((RECT{238, 10, 385, 40}), Kit_Rect(L"@t:w2"));
}

TEST_F(KitLayout, RunTimeElementsJoinTheFlow)
{
    HELE row = XC_GetObjectByName(L"@t:row");
    HELE extra = XLayout_CreateEx(row);
    XEle_SetLayoutWidth(extra, layout_size_fixed, 30);
    XEle_SetLayoutHeight(extra, layout_size_fill, 0);
    XEle_SetZOrder(extra, 0);
    XWnd_AdjustLayout(win);
    EXPECT_EQ(0, XEle_GetZOrder(extra));
    EXPECT_EQ(1, XEle_GetZOrder(XC_GetObjectByName(L"@t:fixed")));
    RECT r;
    ASSERT_TRUE(XEle_GetWndClientRect(extra, &r));
    EXPECT_EQ((RECT{15, 10, 45, 40}), r);
    EXPECT_EQ((RECT{55, 10, 105, 40}), Kit_Rect(L"@t:fixed"));
    EXPECT_EQ(row, XEle_GetParent(extra));
    EXPECT_EQ(5, XEle_GetChildCount(row));
    EXPECT_EQ(extra, XEle_GetChildByIndex(row, 0));
    XEle_Destroy(extra);
    XWnd_AdjustLayout(win);
    EXPECT_EQ((RECT{15, 10, 65, 40}), Kit_Rect(L"@t:fixed"));
}

TEST_F(KitLayout, NamesAreGlobalNewestWindowFirstAndDroppedOnClose)
{
    HELE first = XC_GetObjectByName(L"@t:w1");
    HWINDOW second = Kit_Load(L"layout\\test.nested.xml");
    ASSERT_NE(0, second);
    HELE newer = XC_GetObjectByName(L"@t:w1");
    EXPECT_NE(first, newer);
    EXPECT_EQ(second, XEle_GetHWINDOW(newer));
    XWnd_CloseWindow(second);
    EXPECT_EQ(first, XC_GetObjectByName(L"@t:w1"));
    XWnd_CloseWindow(win);
    EXPECT_EQ(0, XC_GetObjectByName(L"@t:w1"));
    EXPECT_EQ(0, XC_GetObjectByName(L"@t:win"));
}

TEST(KitLayoutCode, WindowsMadeInCodeKeepTheirChildrensPositions)
{
    HWINDOW tip = XWnd_Create(50, 50, 120, 90, L"", nullptr, 47);
    ASSERT_NE(0, tip);
    XWnd_SetLayoutSize(tip, 5, 5, 5, 5);
    HXCGUI pic = XShapePic_Create(10, 10, 100, 70, tip);
    HELE lay = XLayout_Create(0, 0, 40, 30, tip);
    HELE inner = XBtn_Create(3, 4, 20, 10, L"", lay);  // a layout still flows its children
    XWnd_AdjustLayout(tip);
    RECT r;
    XEle_GetWndClientRect(pic, &r);
    EXPECT_EQ((RECT{10, 10, 110, 80}), r);
    XEle_GetWndClientRect(inner, &r);
    EXPECT_EQ((RECT{0, 0, 20, 10}), r);
    XWnd_CloseWindow(tip);
}
