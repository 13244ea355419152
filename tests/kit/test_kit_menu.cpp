// Pop-up menus: opened for an element, items read back, chosen by click, by letter and by keys,
// closed by Esc, by XMenu_CloseMenu and by a click elsewhere, with 58-62 routed to the element.
#include "kit_fixture.h"

#include <vector>

namespace {
struct Ev {
    int ev;
    intptr_t a;
    bool operator==(const Ev& o) const { return ev == o.ev && a == o.a; }
};
std::vector<Ev> g_ev;
HWINDOW g_menuWnd = 0;
int g_drawn = 0;

int XC_CALL OnPopupWnd(HELE, HMENUK, HWINDOW w, int parentId, BOOL*)
{
    g_menuWnd = w;
    g_ev.push_back({XE_MENU_POPUP_WND, parentId});
    return 0;
}
int XC_CALL OnSelect(HELE, int id, BOOL*)
{
    g_ev.push_back({XE_MENU_SELECT, id});
    return 0;
}
int XC_CALL OnExit(HELE, BOOL*)
{
    g_ev.push_back({XE_MENU_EXIT, 0});
    return 0;
}
int XC_CALL OnDrawBg(HELE, HDRAW d, XC_MENU_DRAWBG* bg, BOOL*)
{
    RECT r;
    XWnd_GetDrawRect(bg->hWindow, &r);
    XDraw_FillRectColor(d, &r, RGB(255, 255, 255), 255);
    return 0;
}
// Draws the way the program's edit menu draws its items.
int XC_CALL OnDrawItem(HELE, HDRAW d, XC_MENU_DRAWITEM* it, BOOL*)
{
    ++g_drawn;
    RECT r = it->rcItem;
    int mid = r.top + (r.bottom - r.top) / 2;
    if (it->nState & menu_item_flag_separator) {
        XDraw_SetBrushColor(d, RGB(235, 235, 235), 255);
        XDraw_DrawLine(d, 35, mid, r.right - 5, mid);
        return 0;
    }
    bool off = (it->nState & menu_item_flag_disable) != 0;
    if ((it->nState & menu_item_flag_hover) && !off) XDraw_FillRectColor(d, &r, RGB(240, 240, 240), 255);
    if (it->nState & menu_item_flag_popup) {
        XDraw_SetBrushColor(d, RGB(150, 150, 150), 255);
        XDraw_TriangularArrow(d, r.right - 10, mid, 3, 5, 10);
    }
    if (it->nState & menu_item_flag_check) {
        RECT dot{15, mid - 5, 25, mid + 5};
        XDraw_EnableSmoothingMode(d, TRUE);
        XDraw_SetBrushColor(d, RGB(50, 50, 50), 255);
        XDraw_FillEllipse(d, &dot);
    }
    XDraw_SetBrushColor(d, off ? RGB(192, 192, 192) : RGB(96, 96, 96), 255);
    XDraw_SetTextAlign(d, 4);
    XDraw_SetFont(d, XC_GetDefaultFont());
    RECT t{r.left + 35, r.top, r.right - 5, r.bottom};
    XDraw_DrawText(d, it->pText, -1, &t);
    return 0;
}
}  // namespace

class KitMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ev.clear();
        g_menuWnd = 0;
        g_drawn = 0;
        win = Kit_Load(L"layout\\test.lists.xml");
        ASSERT_NE(0, win);
        XWnd_ShowWindow(win, SW_SHOW);
        XWnd_AdjustLayout(win);
        owner = XC_GetObjectByName(L"@lists:box");
        XEle_RegEventC1(owner, XE_MENU_POPUP_WND, OnPopupWnd);
        XEle_RegEventC1(owner, XE_MENU_SELECT, OnSelect);
        XEle_RegEventC1(owner, XE_MENU_EXIT, OnExit);
        XEle_RegEventC1(owner, XE_MENU_DRAW_BACKGROUND, OnDrawBg);
        XEle_RegEventC1(owner, XE_MENU_DRAWITEM, OnDrawItem);
    }
    void TearDown() override { Kit_CloseAll(); }
    HMENUK Open(bool ownerDrawn)
    {
        HMENUK m = XMenu_Create();
        XMenu_EnableDrawItem(m, ownerDrawn);
        XMenu_EnableDrawBackground(m, ownerDrawn);
        XMenu_SetBorderColor(m, RGB(192, 192, 192), 255);
        XMenu_AddItem(m, 201, L"剪切(T)", 0, 0);
        XMenu_AddItem(m, 202, L"复制(C)", 0, 0);
        XMenu_AddItem(m, 203, L"粘贴(P)", 0, menu_item_flag_disable);
        XMenu_AddItem(m, 0, L"", 0, menu_item_flag_separator);
        XMenu_AddItem(m, 205, L"全选(A)", 0, menu_item_flag_check);
        XMenu_SetItemHeight(m, 28);
        XMenu_SetBorderSize(m, 5, 10, 5, 10);
        RECT wr;
        GetWindowRect(XWnd_GetHWND(win), &wr);
        EXPECT_TRUE(XMenu_Popup(m, XWnd_GetHWND(win), wr.left + 60, wr.top + 80, owner, 0));
        XTest_WaitIdle(3000);
        return m;
    }
    HWINDOW win = 0;
    HELE owner = 0;
};

TEST_F(KitMenu, OpensWithItemsAndChoosesByClick)
{
    HMENUK m = Open(true);
    HWINDOW mw = 0;
    ASSERT_EQ(m, XTest_GetOpenMenu(&mw));
    EXPECT_EQ(g_menuWnd, mw);
    EXPECT_TRUE(XC_IsHWINDOW(mw));
    EXPECT_EQ((std::vector<Ev>{{XE_MENU_POPUP_WND, 0}}), g_ev);
    XTEST_MENU_ITEM items[8];
    ASSERT_EQ(5, XTest_GetMenuItems(m, items, 8));
    EXPECT_STREQ(L"复制(C)", items[1].text);
    EXPECT_EQ(menu_item_flag_disable, items[2].nFlags);
    EXPECT_EQ(28, items[0].rcItem.bottom - items[0].rcItem.top);
    EXPECT_EQ(10, items[0].rcItem.top);  // under the top border
    EXPECT_EQ(items[0].rcItem.bottom, items[1].rcItem.top);
    XWnd_RedrawWnd(mw, TRUE);
    XTest_WaitIdle(2000);
    EXPECT_GE(g_drawn, 5);  // every item owner-drawn
    // The window stays inactive: the owner keeps the activation.
    EXPECT_NE(XWnd_GetHWND(mw), GetActiveWindow());

    XTest_ChooseMenuItem(m, 203);  // disabled: the click chooses nothing and the menu stays
    EXPECT_EQ(m, XTest_GetOpenMenu(nullptr));
    EXPECT_EQ(1u, g_ev.size());
    ASSERT_TRUE(XTest_ChooseMenuItem(m, 202));
    EXPECT_EQ((std::vector<Ev>{{XE_MENU_POPUP_WND, 0}, {XE_MENU_SELECT, 202}, {XE_MENU_EXIT, 0}}), g_ev);
    EXPECT_EQ(0, XTest_GetOpenMenu(nullptr));
    EXPECT_FALSE(XC_IsHWINDOW(mw));
    XMenu_CloseMenu(m);  // stale after closing: nothing happens
    EXPECT_EQ(3u, g_ev.size());
}

TEST_F(KitMenu, LettersKeysEscAndClicksElsewhere)
{
    struct Case {
        const char* what;
        std::vector<UINT> keys;  // key presses on the owner while the menu is open
        bool clickOutside;
        std::vector<Ev> tail;    // events after the popup
    } cases[] = {
        {"letter", {'C'}, false, {{XE_MENU_SELECT, 202}, {XE_MENU_EXIT, 0}}},
        {"letter of a disabled item, then Esc", {'P', VK_ESCAPE}, false, {{XE_MENU_EXIT, 0}}},
        {"arrows then Enter skip disabled items", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, false,
         {{XE_MENU_SELECT, 205}, {XE_MENU_EXIT, 0}}},
        {"up from the first item goes to the last", {VK_DOWN, VK_UP, VK_RETURN}, false,
         {{XE_MENU_SELECT, 205}, {XE_MENU_EXIT, 0}}},
        {"up with no item lit goes to the last", {VK_UP, VK_RETURN}, false, {{XE_MENU_SELECT, 205}, {XE_MENU_EXIT, 0}}},
        {"down past the last comes round to the first", {VK_UP, VK_DOWN, VK_RETURN}, false,
         {{XE_MENU_SELECT, 201}, {XE_MENU_EXIT, 0}}},
        {"click elsewhere", {}, true, {{XE_MENU_EXIT, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_ev.clear();
        HMENUK m = Open(false);
        ASSERT_EQ(m, XTest_GetOpenMenu(nullptr));
        for (UINT k : c.keys) ASSERT_TRUE(XTest_Key(owner, k, 0));
        if (c.clickOutside) {
            ASSERT_TRUE(XTest_Click(owner, 0, FALSE, 5, 5));
        }
        std::vector<Ev> want{{XE_MENU_POPUP_WND, 0}};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(want, g_ev);
        EXPECT_EQ(0, XTest_GetOpenMenu(nullptr));
    }
    HMENUK m = Open(false);
    XMenu_CloseMenu(m);
    XTest_WaitIdle(2000);
    EXPECT_EQ(XE_MENU_EXIT, g_ev.back().ev);
    EXPECT_EQ(0, XTest_GetOpenMenu(nullptr));
}

TEST_F(KitMenu, ScreenshotOfAnOwnerDrawnMenu)
{
    HMENUK m = Open(true);
    HWINDOW mw = 0;
    ASSERT_EQ(m, XTest_GetOpenMenu(&mw));
    XTest_MouseMove(XEle_GetChildByIndex(mw, 0), 50, 10 + 28 + 14);  // hover the second item
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    wcscat(path, L"kit_menu.png");
    ASSERT_TRUE(XTest_Screenshot(mw, path));
    XMenu_CloseMenu(m);
}
