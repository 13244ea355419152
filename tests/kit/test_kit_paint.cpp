// What a repaint costs: a paint request for one element repaints that element's rectangle and
// draws only the elements there; a text is measured again only when it or its font changed. The
// window sits off the screen, so no other test's window uncovering it adds to what is painted.
#include "kit_fixture.h"

#include <functional>
#include <string>

namespace {
HXCGUI E(const wchar_t* name) { return XC_GetObjectByName(name); }

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

RECT Grown(RECT r, int by)
{
    InflateRect(&r, by, by);
    return r;
}

// Shown elements of a subtree, the subtree's root included.
int Shown_Count(HXCGUI h)
{
    int n = XEle_IsShow(h) ? 1 : 0;
    if (!n) return 0;
    for (int i = 0; i < XEle_GetChildCount(h); ++i) n += Shown_Count(XEle_GetChildByIndex(h, i));
    return n;
}

class KitPaint : public ::testing::Test {
protected:
    void SetUp() override
    {
        win = Kit_Load(L"layout\\test.paint.xml");
        ASSERT_NE(0, win);
        XWnd_ShowWindow(win, SW_SHOWNOACTIVATE);
        hwnd = XWnd_GetHWND(win);
        ASSERT_TRUE(hwnd != nullptr);
    }
    void TearDown() override { Kit_CloseAll(); }

    // The paints that follow from `act`: what was pending goes to the screen first, then the
    // counts start afresh; the window is this thread's, so UpdateWindow paints what is invalid.
    XTEST_PAINT_INFO After(const std::function<void()>& act)
    {
        UpdateWindow(hwnd);
        XTest_GetPaintInfo(win, TRUE, nullptr);
        act();
        UpdateWindow(hwnd);
        XTEST_PAINT_INFO i{};
        EXPECT_TRUE(XTest_GetPaintInfo(win, TRUE, &i));
        return i;
    }

    HWINDOW win = 0;
    HWND hwnd = nullptr;
};
}  // namespace

TEST_F(KitPaint, RequestsForOneElementRepaintItsRectangleAlone)
{
    struct Case {
        const char* what;
        const wchar_t* name;
        void (*act)(HXCGUI h);
    };
    const Case cases[] = {
        {"element redraw", L"@paint:a", [](HXCGUI h) { XEle_RedrawEle(h, FALSE); }},
        {"immediate redraw", L"@paint:b", [](HXCGUI h) { XEle_RedrawEle(h, TRUE); }},
        {"shape redraw", L"@paint:label", [](HXCGUI h) { XShape_Redraw(h); }},
        {"disabled", L"@paint:a", [](HXCGUI h) { XEle_Enable(h, FALSE); }},
        {"text colour", L"@paint:b", [](HXCGUI h) { XEle_SetTextColor(h, RGB(200, 0, 0), 255); }},
        {"hovered", L"@paint:b", [](HXCGUI h) { XTest_MouseMove(h, -1, -1); }},
    };
    RECT client{};
    ASSERT_TRUE(XWnd_GetClientRect(win, &client));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HXCGUI h = E(c.name);
        ASSERT_NE(0, h);
        RECT r = Kit_Rect(c.name);
        XTEST_PAINT_INFO p = After([&] { c.act(h); });
        ASSERT_GE(p.nPaints, 1);
        EXPECT_TRUE(Inside(r, p.rcPainted)) << p.rcPainted << " misses " << r;
        // a margin of a few pixels for frames, never the window
        EXPECT_TRUE(Inside(p.rcPainted, Grown(r, 4))) << p.rcPainted << " for " << r;
        EXPECT_FALSE(p.rcPainted == client);
        // the element and its row, which lies under it; its neighbours are 8 pixels away
        EXPECT_EQ(2, p.nDrawn);
        EXPECT_EQ(0, p.nMeasures) << "no text changed";
    }
}

TEST_F(KitPaint, AWindowRedrawPaintsEveryShownElement)
{
    RECT client{};
    ASSERT_TRUE(XWnd_GetClientRect(win, &client));
    int shown = 0;
    for (int i = 0; i < XEle_GetChildCount(win); ++i) shown += Shown_Count(XEle_GetChildByIndex(win, i));
    ASSERT_GT(shown, 2);
    XTEST_PAINT_INFO p = After([&] { XWnd_RedrawWnd(win, FALSE); });
    EXPECT_EQ(1, p.nPaints);
    EXPECT_EQ(client, p.rcPainted);
    EXPECT_EQ(shown, p.nDrawn);

    // a hidden element is not drawn, and what showed it is repainted where it was
    RECT b = Kit_Rect(L"@paint:b");
    p = After([&] { XEle_ShowEle(E(L"@paint:b"), FALSE); });
    EXPECT_TRUE(Inside(b, p.rcPainted)) << p.rcPainted << " misses " << b;
    p = After([&] { XWnd_RedrawWnd(win, FALSE); });
    EXPECT_EQ(shown - 1, p.nDrawn);
}

// Layouts and paints that change no text measure none; a change measures the changed text alone,
// and the sizes that come out are those of the new text.
TEST_F(KitPaint, TextsAreMeasuredOnlyWhenTheyOrTheirFontsChange)
{
    HXCGUI grow = E(L"@paint:grow"), label = E(L"@paint:label"), wrap = E(L"@paint:wrap"), edit = E(L"@paint:edit");
    ASSERT_NE(0, grow);
    ASSERT_NE(0, label);
    ASSERT_NE(0, wrap);
    ASSERT_NE(0, edit);
    const RECT shortLink = Kit_Rect(L"@paint:grow"), wrapped = Kit_Rect(L"@paint:wrap");
    HFNT big = XFont_Create2(L"微软雅黑", 20, 0);
    struct Case {
        const char* what;
        std::function<void()> act;
        bool measures;
    };
    const Case cases[] = {
        {"window layout and redraw", [&] { XWnd_AdjustLayout(win); XWnd_RedrawWnd(win, FALSE); }, false},
        {"the same text again", [&] { XBtn_SetText(grow, XBtn_GetText(grow)); XWnd_AdjustLayout(win); }, false},
        {"hover and redraw", [&] { XTest_MouseMove(grow, -1, -1); XWnd_RedrawWnd(win, FALSE); }, false},
        {"a longer link", [&] { XBtn_SetText(grow, L"长了许多的链接文字"); }, true},
        {"a bigger font", [&] { XEle_SetFont(label, big); }, true},
        {"a wrapping text", [&] { XShapeText_SetText(wrap, L"短的一行"); }, true},
        {"the edit's text", [&] { XRichEdit_SetText(edit, L"新的内容"); }, true},
        {"the short link again", [&] { XBtn_SetText(grow, L"短"); }, true},
        {"everything settled", [&] { XWnd_AdjustLayout(win); XWnd_RedrawWnd(win, FALSE); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XTEST_PAINT_INFO p = After(c.act);
        ASSERT_GE(p.nPaints, 1);
        if (c.measures)
            EXPECT_EQ(1, p.nMeasures) << "the changed text alone, once";
        else
            EXPECT_EQ(0, p.nMeasures);
    }
    // sizes follow the texts: the link came back to its first width, the wrapped text to one line
    EXPECT_EQ(shortLink, Kit_Rect(L"@paint:grow"));
    EXPECT_LT(Kit_Rect(L"@paint:wrap").bottom - Kit_Rect(L"@paint:wrap").top, wrapped.bottom - wrapped.top);
    RECT lab = Kit_Rect(L"@paint:label");
    EXPECT_GT(lab.bottom - lab.top, 20) << "measured in the bigger font";
}

// An auto-sized element that grows pushes its neighbour: both are repainted where they were and
// where they are now, and nothing else in the window.
TEST_F(KitPaint, ElementsTheLayoutMovesAreRepaintedAtBothPlaces)
{
    HXCGUI grow = E(L"@paint:grow");
    ASSERT_NE(0, grow);
    const RECT link0 = Kit_Rect(L"@paint:grow"), next0 = Kit_Rect(L"@paint:next");
    XTEST_PAINT_INFO p = After([&] { XBtn_SetText(grow, L"长了许多的链接文字"); });
    const RECT link1 = Kit_Rect(L"@paint:grow"), next1 = Kit_Rect(L"@paint:next");
    ASSERT_GT(link1.right, link0.right);
    ASSERT_GT(next1.left, next0.left) << "the button moved right";
    EXPECT_TRUE(Inside(link1, p.rcPainted)) << p.rcPainted;
    EXPECT_TRUE(Inside(next0, p.rcPainted)) << p.rcPainted;
    EXPECT_TRUE(Inside(next1, p.rcPainted)) << p.rcPainted;
    EXPECT_TRUE(Inside(p.rcPainted, Grown(RECT{link0.left, link0.top, next1.right, next1.bottom}, 4))) << p.rcPainted;
    // the link, the button and their row; not the rows below
    EXPECT_EQ(3, p.nDrawn);
}
