// Pop-up menus: opened for an element, items read back, chosen by click, by letter and by keys,
// closed by Esc, by XMenu_CloseMenu and by a click elsewhere, with 58-62 routed to the element;
// a shadowed menu on the screen over stripes.
#include "kit_fixture.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "shot.h"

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

namespace {
// As the program's edit menu dresses its window: shadow 5, depth 150, corners 3, black, alpha 250.
int XC_CALL OnPopupShadowed(HELE, HMENUK, HWINDOW w, int, BOOL*)
{
    g_menuWnd = w;
    XWnd_SetTransparentType(w, window_transparent_shadow);
    XWnd_SetShadowInfo(w, 5, 150, 3, FALSE, 0);
    XWnd_SetTransparentAlpha(w, 250);
    return 0;
}

COLORREF Screen_At(int x, int y)
{
    HDC dc = GetDC(nullptr);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return c;
}

struct At {
    int x, y;
    COLORREF want;
};
BOOL XC_CALL Screen_Shows(intptr_t p)
{
    const At* a = reinterpret_cast<const At*>(p);
    return Screen_At(a->x, a->y) == a->want;
}
}  // namespace

// The menu's body covers what lies under it: over black and white stripes its background reads
// white on every row, on the screen and in the picture the kit hands to a desktop that blends
// per-pixel alpha itself; the shadow around it is the soft edge of its size, fading outwards over
// a white stripe and leaving a black one black. The screen is shared: the windows stand in a
// corner the other tests leave alone, on top of the others.
TEST(KitMenuLook, TheBodyCoversStripesAndTheShadowFadesOutOverThem)
{
    const POINT at{1060, 150};
    const int kStripe = 4;  // rows: 4 black, 4 white, from the top
    HWINDOW under = XWnd_Create(at.x, at.y, 210, 200, L"stripes", nullptr, 0);
    ASSERT_NE(0, under);
    XBkM_AddFill(XWnd_GetBkManager(under), 1, RGB(255, 255, 255), 255);
    HELE owner = 0;
    for (int y = 0; y < 200; y += 2 * kStripe) {
        HELE band = XLayout_Create(0, y, 210, kStripe, under);
        XEle_AddBkFill(band, 1, RGB(0, 0, 0), 255);
        if (!owner) owner = band;
    }
    XEle_RegEventC1(owner, XE_MENU_POPUP_WND, OnPopupShadowed);
    XEle_RegEventC1(owner, XE_MENU_DRAW_BACKGROUND, OnDrawBg);
    XEle_RegEventC1(owner, XE_MENU_DRAWITEM, OnDrawItem);
    XWnd_ShowWindow(under, SW_SHOWNOACTIVATE);
    SetWindowPos(XWnd_GetHWND(under), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    At stripes{at.x + 100, at.y + 1, RGB(0, 0, 0)};
    ASSERT_TRUE(XTest_WaitFor(Screen_Shows, reinterpret_cast<intptr_t>(&stripes), 5000)) << "the stripes show";

    HMENUK m = XMenu_Create();
    XMenu_EnableDrawItem(m, TRUE);
    XMenu_EnableDrawBackground(m, TRUE);
    XMenu_SetBorderColor(m, RGB(192, 192, 192), 255);
    for (int id : {1, 2, 3}) XMenu_AddItem(m, id, (L"项目 " + std::to_wstring(id)).c_str(), 0, 0);
    XMenu_SetItemHeight(m, 28);
    XMenu_SetBorderSize(m, 5, 10, 5, 10);
    ASSERT_TRUE(XMenu_Popup(m, XWnd_GetHWND(under), at.x + 30, at.y + 21, owner, 0));
    XTest_WaitIdle(3000);
    ASSERT_EQ(m, XTest_GetOpenMenu(nullptr));
    ASSERT_NE(0, g_menuWnd);
    RECT wr, cr;
    GetWindowRect(XWnd_GetHWND(g_menuWnd), &wr);
    ASSERT_TRUE(XWnd_GetClientRect(g_menuWnd, &cr));
    ASSERT_EQ((RECT{5, 5, wr.right - wr.left - 5, wr.bottom - wr.top - 5}), cr) << "the band around the body";
    const RECT body{wr.left + cr.left, wr.top + cr.top, wr.left + cr.right, wr.top + cr.bottom};
    // Under the top of the body lies a black stripe: the menu has reached the screen once it is white.
    const int blackRow = at.y + ((body.top + 2 - at.y) / (2 * kStripe)) * 2 * kStripe;
    ASSERT_GT(blackRow + kStripe, body.top + 1);
    At painted{(body.left + body.right) / 2, std::max<int>(blackRow, body.top + 1), RGB(255, 255, 255)};
    EXPECT_TRUE(XTest_WaitFor(Screen_Shows, reinterpret_cast<intptr_t>(&painted), 5000));
    const RECT seen{at.x, at.y, at.x + 210, at.y + 200};
    Shot_SaveScreen(L"kit_menu_over_stripes", &seen);

    // The border zones above and below the items hold nothing but the background: every pixel of
    // them, over black rows and white, is the background's white.
    std::vector<RECT> zones{{body.left + 1, body.top + 1, body.right - 1, body.top + 10},
                            {body.left + 1, body.bottom - 10, body.right - 1, body.bottom - 1}};
    HDC sdc = GetDC(nullptr);
    int leaks = 0;
    COLORREF first = 0;
    for (const RECT& z : zones)
        for (int y = z.top; y < z.bottom; ++y)
            for (int x = z.left; x < z.right; ++x)
                if (COLORREF c = GetPixel(sdc, x, y); c != RGB(255, 255, 255) && !leaks++) first = c;
    // The band left of the body, along a white stripe and along a black one.
    auto rowOf = [&](bool black) {  // the middle of a stripe beside the items
        for (int k = 0; k * kStripe < 200; ++k) {
            const int y = at.y + k * kStripe + kStripe / 2;
            if ((k % 2 == 0) == black && y > body.top + 12 && y < body.bottom - 12) return y;
        }
        return -1;
    };
    const int white = rowOf(false), black = rowOf(true);
    int lum[5];
    COLORREF overBlack[5];
    for (int d = 0; d < 5; ++d) {  // d pixels out from the body's edge
        COLORREF px = GetPixel(sdc, body.left - 1 - d, white);
        lum[d] = (GetRValue(px) + GetGValue(px) + GetBValue(px)) / 3;
        EXPECT_LE(std::abs(GetRValue(px) - GetBValue(px)), 3) << "grey: black over white, d=" << d;
        overBlack[d] = GetPixel(sdc, body.left - 1 - d, black);
    }
    const COLORREF beyond = GetPixel(sdc, wr.left - 1, white);
    ReleaseDC(nullptr, sdc);
    EXPECT_EQ(0, leaks) << "stripes show through the body, first as " << std::hex << first;
    ASSERT_GE(white, 0);
    ASSERT_GE(black, 0);
    EXPECT_EQ(RGB(255, 255, 255), beyond) << "nothing outside the shadow's size";
    EXPECT_NEAR(255 - 150, lum[0], 12) << "the depth is the strongest alpha, next to the body";
    for (int d = 1; d < 5; ++d) EXPECT_GT(lum[d], lum[d - 1]) << "fading outwards, d=" << d;
    EXPECT_GT(lum[4], 235) << "almost nothing at the band's outer edge";
    for (int d = 0; d < 5; ++d) EXPECT_EQ(RGB(0, 0, 0), overBlack[d]) << "a black shadow leaves black black, d=" << d;

    // What goes to a composing desktop: the body at full alpha, so that over the picture's grey
    // backdrop it is still the background's white, and the band premultiplied, fading outwards.
    const std::wstring path = Shot_Path(L"kit_menu_shadowed");
    ASSERT_TRUE(XTest_Screenshot(g_menuWnd, path.c_str()));
    ShotPixels shot;
    ASSERT_TRUE(Shot_Load(path, &shot));
    ASSERT_EQ(wr.right - wr.left, shot.w);
    EXPECT_EQ(0xFFFFFFu, shot.At(cr.left + 1 + 20, cr.top + 1)) << "the body as painted";
    EXPECT_EQ(0xFFFFFFu, shot.At(cr.right - 3, cr.bottom - 3));
    const int mid = (cr.top + cr.bottom) / 2;
    for (int d = 1; d < 5; ++d)
        EXPECT_GT(shot.At(cr.left - 1 - d, mid) & 0xFF, shot.At(cr.left - d, mid) & 0xFF) << "fading outwards, d=" << d;
    XMenu_CloseMenu(m);
    Kit_CloseAll();
}
