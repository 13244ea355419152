// Scroll bars of every kind that scrolls (list box, tree, list view, multi-line rich edit, scroll
// view): an arrow moves a line, the track a page, the thumb drags the view; a press on a bar
// reaches no row; wide rows and their header list scroll sideways together, unless the bar is off.
#include "kit_fixture.h"

#include <string>
#include <vector>

namespace {
std::vector<int> g_ev;  // list-box events: 10, 14, 86

// Each handler appends its event to g_ev and returns 0 through the comma operator.
// APressOnABarReachesNoRow compares the order in which they arrive.
int XC_CALL OnDown(HELE, UINT, POINT*, BOOL*) { return g_ev.push_back(XE_LBUTTONDOWN), 0; }
int XC_CALL OnDouble(HELE, UINT, POINT*, BOOL*) { return g_ev.push_back(XE_LBUTTONDBCLICK), 0; }
int XC_CALL OnSelect(HELE, int, BOOL*) { return g_ev.push_back(XE_LISTBOX_SELECT), 0; }

HELE g_header = 0;  // the rows take the header's column widths, as the ROM page does in 82
// Runs as each row's template is built. For header column c, it fixes the width of the row object
// with itemID c + 1 to that column's width minus 20, the row's layout.space. With columns 160,
// 160, 160, 100, 100, the cells get 140, 140, 140, 80, 80, so each cell plus its gap is as wide as
// its column.
int XC_CALL OnRowWidths(HELE box, XC_LISTBOX_ITEM* it, BOOL*)
{
    // The column count is read from g_header, which must be set before any row template is
    // created.
    for (int c = 0; c < XList_GetColumnCount(g_header); ++c)
        XEle_SetLayoutWidth(XListBox_GetTemplateObject(box, it->index, c + 1), layout_size_fixed,
                            XList_GetColumnWidth(g_header, c) - 20);
    return 0;
}

// Looks up an element by its name in the loaded layout, such as @bars:box.
HELE E(const wchar_t* name) { return XC_GetObjectByName(name); }

// Reads the vertical bar (horz false) or the horizontal bar (horz true) of h. The struct starts
// zeroed before the hook fills it.
XTEST_SCROLLBAR_INFO Bar(HELE h, bool horz)
{
    XTEST_SCROLLBAR_INFO b{};
    XTest_GetScrollBar(h, horz, &b);
    return b;
}

// Gives h's rectangle in window-client coordinates, the same space that Click_In assumes the bar
// rectangles use.
RECT Client(HXCGUI h)
{
    RECT r{};
    XEle_GetWndClientRect(h, &r);
    return r;
}

// A click (or double click) at the centre of a window-client rectangle over element h.
bool Click_In(HELE h, const RECT& r, BOOL twice = FALSE)
{
    // XTest_Click takes coordinates relative to the element, so the centre of r is shifted by the
    // element's own origin. For example, r spanning x 300..316 on an element whose left is 100
    // clicks at x 208.
    RECT e = Client(h);
    return XTest_Click(h, 0, twice, (r.left + r.right) / 2 - e.left, (r.top + r.bottom) / 2 - e.top);
}

// One text fills the row and is bound to the name column, so a row is never wider than the list
// box.
const wchar_t kFillRow[] = L"<xc_template_listBox><shapeText content=\"{binding field=name}\" layout.width=\"fill\" "
                           L"layout.height=\"fill\"/></xc_template_listBox>";

// A row of three data cells bound to c1..c3 and two button cells, as the ROM page builds it.
const wchar_t kWideRow[] =
    L"<xc_template_listBox><layoutEleUI layout.horizon=\"true\" layout.width=\"auto\" layout.height=\"fill\" "
    L"layout.padding=\"10,0,0,0\" layout.space=\"20\" mouseThrough=\"true\">"
    L"<layoutEleUI itemID=\"1\" layout.height=\"fill\"><buttonUI content=\"{binding field=c1}\" layout.width=\"auto\" "
    L"layout.height=\"auto\" transparent=\"true\"/></layoutEleUI>"
    L"<layoutEleUI itemID=\"2\" layout.height=\"fill\"><buttonUI content=\"{binding field=c2}\" layout.width=\"auto\" "
    L"layout.height=\"auto\" transparent=\"true\"/></layoutEleUI>"
    L"<layoutEleUI itemID=\"3\" layout.height=\"fill\"><buttonUI content=\"{binding field=c3}\" layout.width=\"auto\" "
    L"layout.height=\"auto\" transparent=\"true\"/></layoutEleUI>"
    L"<layoutEleUI itemID=\"4\" layout.height=\"fill\"><buttonUI itemID=\"101\" width=\"18\" height=\"18\"/></layoutEleUI>"
    L"<layoutEleUI itemID=\"5\" layout.height=\"fill\"><buttonUI itemID=\"201\" width=\"18\" height=\"18\"/></layoutEleUI>"
    L"</layoutEleUI></xc_template_listBox>";

// Each header item is a filling text bound to name1. The list item part is empty.
const wchar_t kHeader[] =
    L"<xc_template_list><listHeader_item><layoutEleUI layout.width=\"fill\" layout.height=\"fill\">"
    L"<shapeText itemID=\"10\" content=\"{binding field=name1}\" layout.width=\"fill\" layout.height=\"fill\"/>"
    L"</layoutEleUI></listHeader_item><list_Item/></xc_template_list>";
}  // namespace

// Each test starts from a freshly loaded and shown test.bars.xml. box and header are looked up by
// name after loading, so they belong to this window.
class KitScroll : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ev.clear();
        win = Kit_Load(L"layout\\test.bars.xml");
        ASSERT_NE(0, win);
        XWnd_ShowWindow(win, SW_SHOW);
        box = E(L"@bars:box");
        header = E(L"@bars:header");
        // Lets the first layout and paint settle before any bar is read.
        XTest_WaitIdle(2000);
    }
    void TearDown() override { Kit_CloseAll(); }
    // Sets the row template and 22-pixel rows, then builds an adapter with name, c1, c2 and c3
    // columns. Row i is named "row i", and each c column holds its own name as text.
    void Fill_Box(const wchar_t* tmpl, int rows)
    {
        XListBox_SetItemTemplateXMLFromString(box, tmpl);
        XListBox_SetItemHeightDefault(box, 22, 22);
        HADAPT a = XListBox_CreateAdapter(box);
        for (const wchar_t* c : {L"name", L"c1", L"c2", L"c3"}) XAdTable_AddColumn(a, c);
        for (int i = 0; i < rows; ++i) {
            // The returned index r addresses the new row when its other columns are set.
            int r = XListBox_AddItemTextEx(box, L"name", (L"row " + std::to_wstring(i)).c_str());
            for (const wchar_t* c : {L"c1", L"c2", L"c3"}) XListBox_SetItemTextEx(box, r, c, c);
        }
    }
    HWINDOW win = 0;
    HELE box = 0, header = 0;
};

TEST_F(KitScroll, EveryKindTakesArrowLinesTrackPagesAndThumbDrags)
{
    Fill_Box(kFillRow, 100);
    HELE tree = E(L"@bars:tree"), view = E(L"@bars:view"), edit = E(L"@bars:edit"), sv = E(L"@bars:scroll");
    XTree_SetItemHeightDefault(tree, 22, 22);
    XTree_CreateAdapter(tree);
    for (int i = 0; i < 100; ++i) XTree_InsertItemText(tree, L"item", XC_TREE_ROOT, XC_TREE_POS_END);
    XListView_CreateAdapter(view);
    XListView_SetItemSize(view, 90, 25);
    XListView_SetRowSpace(view, 0);
    XListView_Group_AddItemText(view, L"", -1);
    for (int i = 0; i < 200; ++i) XListView_Item_AddItemText(view, 0, L"x", -1);
    std::wstring text;
    for (int i = 0; i < 100; ++i) text += L"line " + std::to_wstring(i) + L"\r\n";
    XRichEdit_SetText(edit, text.c_str());
    XRichEdit_SetCurrentPos(edit, 0, 0);  // the caret at the top: the text shows from there
    // Forty 24-pixel buttons, more than the scroll view can show at once.
    for (int i = 0; i < 40; ++i) XBtn_Create(0, 0, 90, 24, std::to_wstring(i).c_str(), sv);
    // Layout and a full redraw come before the wait, so every bar has its final range when it is
    // read.
    XWnd_AdjustLayout(win);
    XWnd_RedrawWnd(win, TRUE);
    ASSERT_TRUE(XTest_WaitIdle(3000));

    // line is the pixel step one arrow click should move: the 22-pixel row height for the list box
    // and tree, the 25-pixel item height for the list view, and 20 for the rich edit and the
    // scroll view.
    struct Case {
        const wchar_t* name;
        HELE h;
        int line;
    } cases[] = {{L"list box", box, 22}, {L"tree", tree, 22}, {L"list view", view, 25},
                 {L"rich edit", edit, 20}, {L"scroll view", sv, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.name)));
        XTEST_SCROLLBAR_INFO b = Bar(c.h, false);
        ASSERT_TRUE(b.bShown);
        ASSERT_EQ(0, b.nPos);
        EXPECT_FALSE(Bar(c.h, true).bShown) << "nothing is wider than the view";
        // b still holds the state read at position 0. Its rects are reused after the click to come
        // back.
        ASSERT_TRUE(Click_In(c.h, b.rcForward));
        EXPECT_EQ(c.line, Bar(c.h, false).nPos) << "an arrow moves one line";
        ASSERT_TRUE(Click_In(c.h, b.rcBack));
        EXPECT_EQ(0, Bar(c.h, false).nPos);
        // Re-read at position 0, so the thumb sits at the top of the track.
        b = Bar(c.h, false);
        // The part of the track between the thumb and the forward arrow. A click at its centre is
        // a page forward and should move by exactly nView.
        RECT below = b.rcTrack;
        below.top = b.rcThumb.bottom;
        below.bottom = b.rcForward.top;
        ASSERT_TRUE(Click_In(c.h, below));
        EXPECT_EQ(b.nView, Bar(c.h, false).nPos) << "the track moves a page";
        b = Bar(c.h, false);
        RECT e = Client(c.h);
        // cx keeps both drags on the thumb's vertical centre line, so the pointer stays inside the
        // bar.
        int cx = (b.rcThumb.left + b.rcThumb.right) / 2 - e.left;
        // Drags from the thumb's centre to one pixel above the forward arrow. The thumb should end
        // flush with the arrow, at nPos == nMax.
        ASSERT_TRUE(XTest_Drag(c.h, cx, (b.rcThumb.top + b.rcThumb.bottom) / 2 - e.top, cx, b.rcForward.top - 1 - e.top));
        b = Bar(c.h, false);
        EXPECT_EQ(b.nMax, b.nPos) << "the thumb dragged to the end of its track";
        EXPECT_EQ(b.rcForward.top, b.rcThumb.bottom);
        // Drags back to the bottom edge of the back arrow, the start of the track, which should
        // return the position to 0.
        ASSERT_TRUE(XTest_Drag(c.h, cx, (b.rcThumb.top + b.rcThumb.bottom) / 2 - e.top, cx, b.rcBack.bottom - e.top));
        EXPECT_EQ(0, Bar(c.h, false).nPos);
    }
    // The content followed: the list box's rows and the scroll view's children.
    ASSERT_TRUE(Click_In(box, Bar(box, false).rcForward));
    XTEST_LISTBOX_INFO li{};
    XTest_GetListBox(box, &li);
    EXPECT_EQ(1, li.iFirstVisible);
    // The first child's top before the click. One 20-pixel arrow step should lift it by exactly
    // 20.
    RECT first = Client(XEle_GetChildByIndex(sv, 0));
    ASSERT_TRUE(Click_In(sv, Bar(sv, false).rcForward));
    EXPECT_EQ(first.top - 20, Client(XEle_GetChildByIndex(sv, 0)).top);
}

TEST_F(KitScroll, APressOnABarReachesNoRow)
{
    Fill_Box(kFillRow, 100);
    XEle_RegEventC1(box, XE_LBUTTONDOWN, OnDown);
    XEle_RegEventC1(box, XE_LBUTTONDBCLICK, OnDouble);
    XEle_RegEventC1(box, XE_LISTBOX_SELECT, OnSelect);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    XTEST_SCROLLBAR_INFO b = Bar(box, false);
    ASSERT_TRUE(b.bShown);
    RECT onBar = b.rcTrack;
    // A 2-pixel band inside the track, 20 pixels below the thumb, so the press lands on the bar
    // itself and not on its thumb.
    onBar.top = b.rcThumb.bottom + 20;
    onBar.bottom = onBar.top + 2;
    // TRUE makes this a double click.
    ASSERT_TRUE(Click_In(box, onBar, TRUE));
    EXPECT_TRUE(g_ev.empty()) << "the bar's click and double click are no row's";
    EXPECT_EQ(-1, XListBox_GetSelectItem(box));
    EXPECT_EQ(-1, XListBox_GetItemMouseStay(box)) << "the mouse on the bar stays on no row";
    // Beside the bar the same double click is the row's: its press, then the double click alone.
    RECT beside = onBar;
    // Thirty pixels to the left moves the same click off the bar and onto a row.
    OffsetRect(&beside, -30, 0);
    ASSERT_TRUE(Click_In(box, beside, TRUE));
    // The selection fires between the press and the double click.
    EXPECT_EQ((std::vector<int>{XE_LBUTTONDOWN, XE_LISTBOX_SELECT, XE_LBUTTONDBCLICK}), g_ev);
    EXPECT_GE(XListBox_GetSelectItem(box), 0);
}

TEST_F(KitScroll, WideRowsScrollSidewaysWithTheirHeaderUnlessTheBarIsOff)
{
    ASSERT_TRUE(XList_SetItemTemplateXMLFromString(header, kHeader));
    XList_CreateAdapterHeader(header);
    // Three 160-pixel columns and two 100-pixel columns make 680, the content width expected
    // below.
    for (const wchar_t* t : {L"机型", L"版本", L"日期"}) XList_AddColumnText(header, 160, t);
    XList_AddColumnText(header, 100, L"下载");
    XList_AddColumnText(header, 100, L"教程");
    // Set before the handler is registered and rows are filled, so OnRowWidths reads this header.
    g_header = header;
    // Registered before Fill_Box, so every row the fill builds gets the header's widths.
    XEle_RegEventC1(box, XE_LISTBOX_TEMP_CREATE_END, OnRowWidths);
    Fill_Box(kWideRow, 30);
    XWnd_RedrawWnd(win, TRUE);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    XTEST_SCROLLBAR_INFO h = Bar(box, true);
    ASSERT_TRUE(h.bShown) << "the header is wider than the list box";
    EXPECT_EQ(680, h.nContent) << "as wide as the header's columns";
    // nMax is the farthest scroll: content minus view. A 400-pixel view, for example, gives 280.
    EXPECT_EQ(h.nContent - h.nView, h.nMax);
    EXPECT_TRUE(Bar(box, false).bShown);
    // Positions at nPos 0, the baselines for every later shift.
    RECT head0 = Client(XEle_GetChildByIndex(XList_GetHeaderHELE(header), 0));
    RECT cell1 = Client(XListBox_GetTemplateObject(box, 0, 1));
    // 101 is the itemID of the first 18-pixel button cell in kWideRow.
    RECT download = Client(XListBox_GetTemplateObject(box, 0, 101));
    RECT boxRc = Client(box);
    EXPECT_GT(download.left, boxRc.right) << "the download button starts out of view";

    // The track to the right of the thumb. A click there is a page to the right.
    RECT right = h.rcTrack;
    right.left = h.rcThumb.right;
    ASSERT_TRUE(Click_In(box, right));
    int pos = Bar(box, true).nPos;
    EXPECT_EQ(h.nView, pos) << "the track moves a page sideways";
    // At nPos pos, header item 0 and row cell 1 should both sit exactly pos pixels left of their
    // start.
    EXPECT_EQ(head0.left - pos, Client(XEle_GetChildByIndex(XList_GetHeaderHELE(header), 0)).left) << "the header follows";
    EXPECT_EQ(cell1.left - pos, Client(XListBox_GetTemplateObject(box, 0, 1)).left);
    h = Bar(box, true);
    RECT e = Client(box);
    int cy = (h.rcThumb.top + h.rcThumb.bottom) / 2 - e.top;
    // A horizontal drag from the thumb to the last pixel of the track, kept on row cy.
    ASSERT_TRUE(XTest_Drag(box, (h.rcThumb.left + h.rcThumb.right) / 2 - e.left, cy, h.rcTrack.right - 1 - e.left, cy));
    // Re-read after the drag, in the same client space as boxRc.
    download = Client(XListBox_GetTemplateObject(box, 0, 101));
    EXPECT_EQ(Bar(box, true).nMax, Bar(box, true).nPos);
    EXPECT_LE(download.right, boxRc.right) << "at the end the buttons are in view";

    // Rows and header move with the bar before any paint: a reader right after the scroll
    // (a test, a handler) sees them where they are drawn next. A hidden window is not
    // painted at all, so nothing but the scroll itself can move them there.
    XWnd_RedrawWnd(win, TRUE);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    // The earlier drag left the bar at its end, so nPos must still be above 0 after this redraw.
    h = Bar(box, true);
    ASSERT_GT(h.nPos, 0);
    EXPECT_EQ(head0.left - h.nPos, Client(XEle_GetChildByIndex(XList_GetHeaderHELE(header), 0)).left);
    XWnd_ShowWindow(win, SW_HIDE);
    XTest_GetPaintInfo(win, TRUE, nullptr);
    // Drags the thumb to the track's left edge while the window is hidden.
    ASSERT_TRUE(XTest_Drag(box, (h.rcThumb.left + h.rcThumb.right) / 2 - e.left, cy, h.rcTrack.left - e.left, cy));
    XTEST_PAINT_INFO paints{};
    XTest_GetPaintInfo(win, FALSE, &paints);
    EXPECT_EQ(0, paints.nPaints) << "a hidden window is not painted";
    EXPECT_EQ(0, Bar(box, true).nPos) << "the thumb back at the start";
    EXPECT_EQ(head0.left, Client(XEle_GetChildByIndex(XList_GetHeaderHELE(header), 0)).left)
        << "the header followed the bar without a paint";
    EXPECT_EQ(cell1.left, Client(XListBox_GetTemplateObject(box, 0, 1)).left) << "so did the rows";
    // Shown again so the remaining steps are painted.
    XWnd_ShowWindow(win, SW_SHOW);

    XSView_ShowSBarH(box, FALSE);  // what the tools and market lists ask for
    XWnd_RedrawWnd(win, TRUE);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    EXPECT_FALSE(Bar(box, true).bShown);
    // Turning the bar off also puts the view back at 0, with the header at its start.
    EXPECT_EQ(0, Bar(box, true).nPos);
    EXPECT_EQ(head0.left, Client(XEle_GetChildByIndex(XList_GetHeaderHELE(header), 0)).left);

    // Rows that fill the list box are never wider than it.
    XSView_ShowSBarH(box, TRUE);
    // Removes the header's width. OnRowWidths stays registered but finds no columns.
    XList_DeleteColumnAll(header);
    Fill_Box(kFillRow, 30);
    XWnd_RedrawWnd(win, TRUE);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    EXPECT_FALSE(Bar(box, true).bShown);
}
