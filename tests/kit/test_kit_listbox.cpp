// List boxes over table adapters and header lists: the run-time and archive item templates with
// their bindings, virtual rows over many rows, selection by click, arrow keys and posted keys,
// the handled flag of 10, hit tests under a scroll offset, row events and deletion.
#include "kit_fixture.h"

#include <string>
#include <vector>

namespace {
// Cleared in SetUp, so each test sees only the events it caused itself.
std::vector<std::pair<int, intptr_t>> g_ev;  // (event, row or argument) in firing order
HTMPL g_alt = 0;                              // template handed out for odd rows by event 81
BOOL g_block = FALSE;                         // the 10 handler marks the event handled

// Records only the row index. A test that never registers this handler sees no select events at
// all.
int XC_CALL OnSelect(HELE, int item, BOOL*)
{
    g_ev.push_back({XE_LISTBOX_SELECT, item});
    return 0;
}
int XC_CALL OnCreated(HELE, XC_LISTBOX_ITEM* it, BOOL*)
{
    g_ev.push_back({XE_LISTBOX_TEMP_CREATE_END, it->index});
    return 0;
}
// Hands odd rows the alternative template when one is set. Even rows keep the list box's own
// template.
int XC_CALL OnChoose(HELE, XC_LISTBOX_ITEM* it, BOOL*)
{
    if (g_alt && (it->index & 1)) it->hTemp = g_alt;
    return 0;
}
// Encodes row and state in one number, row * 10 + state (row 3 selected with state 2 gives 32). It
// is decoded by / 10 and % 10, so a state must stay below 10. Rows alternate two fills, and state
// 2 overrides both with a third colour.
int XC_CALL OnDraw(HELE, HDRAW d, XC_LISTBOX_ITEM* it, BOOL*)
{
    g_ev.push_back({XE_LISTBOX_DRAWITEM, it->index * 10 + it->nState});
    COLORREF c = (it->index & 1) ? RGB(255, 255, 255) : RGB(249, 249, 249);
    if (it->nState == 2) c = RGB(229, 240, 251);
    XDraw_FillRectColor(d, &it->rcItem, c, 255);
    return 0;
}
HELE g_head = 0;  // header list whose column widths the rows take, as the pages do in 82
// Sets each bound cell, itemID c + 1, to its header column's width less 20: a 160 px column gives
// a 140 px cell.
int XC_CALL OnCreatedWidths(HELE box, XC_LISTBOX_ITEM* it, BOOL*)
{
    for (int c = 0; c < XList_GetColumnCount(g_head); ++c)
        XEle_SetWidth(XListBox_GetTemplateObject(box, it->index, c + 1), XList_GetColumnWidth(g_head, c) - 20);
    return 0;
}
// Records the y of each button-down the list box hears. When g_block is set it marks the event
// handled, which must stop the selection that would follow.
int XC_CALL OnDown(HELE, UINT, POINT* pt, BOOL* handled)
{
    g_ev.push_back({XE_LBUTTONDOWN, pt->y});
    if (g_block) *handled = TRUE;
    return 0;
}

// The row template that the ROM and market pages build from their column keys.
std::wstring Row_Xml(const std::vector<std::wstring>& keys, bool market)
{
    // Builds the outer horizontal row layout and then one cell per key, with itemIDs from 1. Each
    // cell holds a button whose content is bound to that key, and the key is pasted into the
    // attribute as given. Two tail cells follow, numbered after the keys. A market row gets text
    // 200, bound to amount, and button 201. Other rows get button 101 and a disabled button 201.
    // Keys {model, version, date} give cells 1 to 3 and tail cells 4 and 5.
    std::wstring s = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><xc_template_listBox><layoutEleUI drawBorder=\"false\" "
                     L"enableCanvas=\"false\" layout.alignH=\"left\" layout.alignV=\"center\" layout.height=\"fill\" "
                     L"layout.horizon=\"true\" layout.padding=\"10,0,0,0\" layout.space=\"20\" layout.width=\"auto\" "
                     L"mouseThrough=\"true\">";
    int i = 1;
    for (const std::wstring& k : keys) {
        s += L"<layoutEleUI itemID=\"" + std::to_wstring(i++) +
             L"\" layout.alignV=\"center\" layout.height=\"fill\"><buttonUI content=\"{binding field=" + k +
             L"}\" layout.height=\"auto\" layout.width=\"auto\" textAlign=\"DT_LEFT,DT_VCENTER,DT_SINGLELINE,DT_END_"
             L"ELLIPSIS\" textColor=\"#FF808080\" transparent=\"true\" /></layoutEleUI>\r\n";
    }
    // Computed after the loop, so the tail cell numbers follow the last key cell directly.
    std::wstring n1 = std::to_wstring(i), n2 = std::to_wstring(i + 1);
    if (market) {
        s += L"<layoutEleUI itemID=\"" + n1 + L"\" layout.alignV=\"center\" layout.height=\"fill\"><shapeText "
             L"content=\"{binding field=amount}\" itemID=\"200\" layout.height=\"auto\" layout.width=\"auto\" "
             L"textColor=\"#FFFF8040\" /></layoutEleUI>\r\n<layoutEleUI itemID=\"" + n2 +
             L"\" layout.alignV=\"center\" layout.height=\"fill\" layout.padding=\"5,0,0,0\"><buttonUI cursor=\"IDC_HAND\" "
             L"height=\"18\" itemID=\"201\" transparent=\"true\" width=\"18\" /></layoutEleUI>";
    } else {
        s += L"<layoutEleUI itemID=\"" + n1 + L"\" layout.alignV=\"center\" layout.height=\"fill\"><buttonUI "
             L"bkInfoM=\"@bkInfo_download\" cursor=\"IDC_HAND\" height=\"18\" itemID=\"101\" transparent=\"true\" "
             L"width=\"18\" /></layoutEleUI>\r\n<layoutEleUI itemID=\"" + n2 +
             L"\" layout.alignV=\"center\" layout.height=\"fill\" layout.padding=\"5,0,0,0\"><buttonUI "
             L"bkInfoM=\"@bkInfo_study\" cursor=\"IDC_HAND\" enable=\"false\" height=\"18\" itemID=\"201\" "
             L"transparent=\"true\" width=\"18\" /></layoutEleUI>";
    }
    return s + L"</layoutEleUI></xc_template_listBox>";
}

// The header template of n cells, cell i bound to "name" + i.
std::wstring Header_Xml(int n)
{
    // Each header cell is a fill-width layout holding text bound to name1, name2 and so on. The
    // row part of the template is left empty.
    std::wstring s = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><xc_template_list showT=\"true\"><listHeader_item>";
    for (int i = 1; i <= n; ++i) {
        if (i > 1) s += L"\r\n";
        s += L"<layoutEleUI drawBorder=\"false\" enableCanvas=\"false\" layout.alignH=\"left\" layout.alignV=\"center\" "
             L"layout.height=\"fill\" layout.horizon=\"true\" layout.padding=\"10,0,0,0\" layout.width=\"fill\" "
             L"mouseThrough=\"true\"><shapeText content=\"{binding field=name" + std::to_wstring(i) +
             L"}\" layout.height=\"fill\" layout.width=\"auto\" textColor=\"#FF646464\" /></layoutEleUI>";
    }
    return s + L"</listHeader_item><list_Item /></xc_template_list>";
}

// Starts from a zeroed struct and returns whatever XTest_GetInfo writes into it.
XTEST_OBJECT_INFO Info(HXCGUI h)
{
    XTEST_OBJECT_INFO i{};
    XTest_GetInfo(h, &i);
    return i;
}
XTEST_LISTBOX_INFO Rows(HELE h)
{
    XTEST_LISTBOX_INFO i{};
    XTest_GetListBox(h, &i);
    return i;
}
// The first child of a template cell (the button or text it holds).
HXCGUI Child0(HXCGUI cell) { return XEle_GetChildByIndex(cell, 0); }
}  // namespace

class KitListBox : public ::testing::Test {
protected:
    // Resets all handler state before loading, so events or templates left by an earlier test
    // cannot leak in. The window is shown and laid out, so row rectangles and hit tests work on
    // real sizes.
    void SetUp() override
    {
        g_ev.clear();
        g_alt = 0;
        g_block = FALSE;
        win = Kit_Load(L"layout\\test.lists.xml");
        ASSERT_NE(0, win);
        box = XC_GetObjectByName(L"@lists:box");
        head = XC_GetObjectByName(L"@lists:header");
        ASSERT_NE(0, box);
        ASSERT_NE(0, head);
        XWnd_ShowWindow(win, SW_SHOW);
        XWnd_AdjustLayout(win);
    }
    void TearDown() override { Kit_CloseAll(); }
    // Every call makes a fresh adapter with columns name1 and name2. Row i gets "行 i", "row" + i
    // and data 1000 + i, so Fill(20000) gives a content height of 20000 * 30.
    void Fill(int n, int height = 30)
    {
        XListBox_SetItemHeightDefault(box, height, height);
        HADAPT a = XListBox_CreateAdapter(box);
        XAdTable_AddColumn(a, L"name1");
        XAdTable_AddColumn(a, L"name2");
        for (int i = 0; i < n; ++i) {
            int r = XListBox_AddItemTextEx(box, L"name1", (L"行 " + std::to_wstring(i)).c_str());
            XListBox_SetItemTextEx(box, r, L"name2", (L"row" + std::to_wstring(i)).c_str());
            XListBox_SetItemData(box, r, 1000 + i);
        }
    }
    HWINDOW win = 0;
    HELE box = 0, head = 0;
};

TEST_F(KitListBox, RunTimeRowTemplatesBuildTheirCellsAndBindings)
{
    struct Case {
        bool market;
        int tailId;        // the object of the last cell
        BOOL tailEnabled;
        int extraId;       // the object of the cell before it
        // The object kind expected at extraId.
        int extraKind;
    } cases[] = {{false, 201, FALSE, 101, XC_BUTTON}, {true, 201, TRUE, 200, XC_SHAPE_TEXT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.market ? "market row" : "rom row");
        // Clears the rows left by the previous case before its template is replaced.
        XListBox_DeleteItemAll(box);
        ASSERT_TRUE(XListBox_SetItemTemplateXMLFromString(box, Row_Xml({L"model", L"version", L"date"}, c.market).c_str()));
        HADAPT a = XListBox_CreateAdapter(box);
        // amount is added in both cases, but only the market template binds it, through text 200.
        for (const wchar_t* k : {L"model", L"version", L"date", L"amount"}) XAdTable_AddColumn(a, k);
        int r = XListBox_AddItemTextEx(box, L"model", L"小米 13");
        XListBox_SetItemTextEx(box, r, L"version", L"V14.0.5");
        XListBox_SetItemTextEx(box, r, L"date", L"2023-05-01");
        XListBox_SetItemTextEx(box, r, L"amount", L"¥ 9.90");
        ASSERT_TRUE(XTest_WaitIdle(3000));
        const wchar_t* want[] = {L"小米 13", L"V14.0.5", L"2023-05-01"};
        // Each bound cell must be a layout holding a button that shows the row's value and maps
        // back to row r.
        for (int i = 1; i <= 3; ++i) {
            HXCGUI cell = XListBox_GetTemplateObject(box, r, i);
            ASSERT_TRUE(XC_IsHXCGUI(cell, XC_LAYOUT)) << i;
            EXPECT_TRUE(XC_IsHXCGUI(Child0(cell), XC_BUTTON));
            EXPECT_STREQ(want[i - 1], Info(Child0(cell)).text);
            EXPECT_EQ(r, XListBox_GetItemIndexFromHXCGUI(box, Child0(cell)));
        }
        EXPECT_NE(0, XListBox_GetTemplateObject(box, r, 4));
        EXPECT_NE(0, XListBox_GetTemplateObject(box, r, 5));
        HXCGUI extra = XListBox_GetTemplateObject(box, r, c.extraId);
        EXPECT_TRUE(XC_IsHXCGUI(extra, c.extraKind));
        if (c.market) {
            EXPECT_STREQ(L"¥ 9.90", Info(extra).text);
        }
        HXCGUI tail = XListBox_GetTemplateObject(box, r, c.tailId);
        ASSERT_NE(0, tail);
        // The ROM template writes enable="false" on button 201, and the market template does not.
        EXPECT_EQ(c.tailEnabled, Info(tail).bEnabled);
        RECT rc = Info(tail).rcClient;
        EXPECT_EQ(18, rc.right - rc.left);
        // A new text in the adapter reaches the row once it is refreshed.
        XListBox_SetItemTextEx(box, r, L"version", L"V15");
        XListBox_RefreshItem(box, r);
        ASSERT_TRUE(XTest_WaitIdle(3000));
        EXPECT_STREQ(L"V15", Info(Child0(XListBox_GetTemplateObject(box, r, 2))).text);
    }
}

TEST_F(KitListBox, MarkupInAColumnKeyIsRefusedABraceEmptiesOnlyItsCell)
{
    // Keys pasted unescaped: the quote ends the attribute inside the binding.
    const wchar_t* bad[] = {
        L"x}\"/><richEdit itemID=\"9\"/><buttonUI content=\"pwn",
        L"x\"/><richEdit itemID=\"9\"/><buttonUI content=\"pwn",
        L"a\" itemID=\"77",
    };
    // Each key is pasted into content="{binding field=KEY}". Its quote ends the attribute early,
    // and the rest would add elements of its own, so the whole template must be refused.
    for (const wchar_t* k : bad) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(k)));
        EXPECT_FALSE(XListBox_SetItemTemplateXMLFromString(box, Row_Xml({L"model", k}, false).c_str()));
    }
    // A brace in a key makes that key no name: only its cell stays empty.
    for (const wchar_t* k : {L"a{b", L"a}b", L"{x}"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(k)));
        // The brace stops the key from naming a field: cell 2 binds nothing and shows "", while
        // cells 1 and 3 and the download cell 101 are built as usual.
        ASSERT_TRUE(XListBox_SetItemTemplateXMLFromString(box, Row_Xml({L"model", k, L"version"}, false).c_str()));
        HADAPT a = XListBox_CreateAdapter(box);
        for (const wchar_t* c : {L"model", L"version"}) XAdTable_AddColumn(a, c);
        int r = XListBox_AddItemTextEx(box, L"model", L"小米 13");
        XListBox_SetItemTextEx(box, r, L"version", L"V14");
        ASSERT_TRUE(XTest_WaitIdle(3000));
        EXPECT_STREQ(L"小米 13", Info(Child0(XListBox_GetTemplateObject(box, r, 1))).text);
        EXPECT_STREQ(L"", Info(Child0(XListBox_GetTemplateObject(box, r, 2))).text);
        EXPECT_STREQ(L"V14", Info(Child0(XListBox_GetTemplateObject(box, r, 3))).text);
        EXPECT_NE(0, XListBox_GetTemplateObject(box, r, 101)) << "the download cell is there";
    }
    // The same keys written as XML entities are names like any other.
    EXPECT_TRUE(XListBox_SetItemTemplateXMLFromString(
        box, Row_Xml({L"model", L"x&quot;/&gt;&lt;richEdit itemID=&quot;9", L"a&lt;b c"}, false).c_str()));
    EXPECT_TRUE(XListBox_SetItemTemplateXMLFromString(box, Row_Xml({L"model", L"rom_size"}, false).c_str()));
    // Unclosed markup must be refused rather than producing a partial template.
    EXPECT_FALSE(XListBox_SetItemTemplateXMLFromString(box, L"<xc_template_listBox><layoutEleUI>"));
    // Pages set a new row template on every refresh: the old ones do not pile up.
    int live = XTest_LiveObjectCount();
    for (int i = 0; i < 50; ++i) {
        XListBox_SetItemTemplateXMLFromString(box, Row_Xml({L"model", L"rom_size"}, false).c_str());
        XList_SetItemTemplateXMLFromString(head, Header_Xml(3).c_str());
    }
    XTest_WaitIdle(2000);
    // After 50 rounds of replacing both templates, at most two more live objects than before are
    // allowed.
    EXPECT_LE(XTest_LiveObjectCount(), live + 2);
}

TEST_F(KitListBox, HeaderListTakesTitlesWidthsAndCells)
{
    ASSERT_TRUE(XList_SetItemTemplateXMLFromString(head, Header_Xml(3).c_str()));
    XList_CreateAdapterHeader(head);
    // AddColumnText answers the new column's index: 0, 1, 2.
    EXPECT_EQ(0, XList_AddColumnText(head, 120, L"机型"));
    EXPECT_EQ(1, XList_AddColumnText(head, 200, L"版本"));
    EXPECT_EQ(2, XList_AddColumnText(head, 90, L"日期"));
    ASSERT_TRUE(XTest_WaitIdle(3000));
    EXPECT_EQ(3, XList_GetColumnCount(head));
    const wchar_t* titles[] = {L"机型", L"版本", L"日期"};
    int widths[] = {120, 200, 90};
    RECT headRc = Info(head).rcClient;
    int left = headRc.left;
    // The header cells must lie side by side from the header's left edge: at left, left + 120 and
    // left + 320.
    for (int i = 0; i < 3; ++i) {
        wchar_t t[32];
        int w = 0;
        EXPECT_EQ((int)wcslen(titles[i]), XTest_GetListColumn(head, i, t, 32, &w));
        EXPECT_STREQ(titles[i], t);
        EXPECT_EQ(widths[i], XList_GetColumnWidth(head, i));
        HXCGUI cell = XEle_GetChildByIndex(XList_GetHeaderHELE(head), i);
        RECT rc = Info(cell).rcClient;
        EXPECT_EQ(left, rc.left) << i;
        EXPECT_EQ(widths[i], rc.right - rc.left) << i;
        // Cell, then its layout, then the bound text inside it.
        EXPECT_STREQ(titles[i], Info(Child0(Child0(cell))).text) << i;
        left += widths[i];
    }
    XList_DeleteColumnAll(head);
    EXPECT_EQ(0, XList_GetColumnCount(head));
    // Once all columns are deleted, asking for the width of a column that is gone answers 0.
    EXPECT_EQ(0, XList_GetColumnWidth(head, 0));
}

TEST_F(KitListBox, ArchiveTemplatesLoadByType)
{
    const std::string& z = Kit_Archive();
    HTMPL row = XTemp_LoadZipMem(XC_TEMPLATE_LISTBOX, z.data(), (int)z.size(), L"layout\\item\\test.listbox.xml", kKitPassword);
    HTMPL hdr = XTemp_LoadZipMem(XC_TEMPLATE_LIST, z.data(), (int)z.size(), L"layout\\item\\test.list.xml", kKitPassword);
    ASSERT_NE(0, row);
    ASSERT_NE(0, hdr);
    // A list-box file loaded as a list template, a file not in the archive, and a wrong password
    // must each answer 0.
    EXPECT_EQ(0, XTemp_LoadZipMem(XC_TEMPLATE_LIST, z.data(), (int)z.size(), L"layout\\item\\test.listbox.xml", kKitPassword));
    EXPECT_EQ(0, XTemp_LoadZipMem(XC_TEMPLATE_LISTBOX, z.data(), (int)z.size(), L"layout\\item\\absent.xml", kKitPassword));
    EXPECT_EQ(0, XTemp_LoadZipMem(XC_TEMPLATE_LISTBOX, z.data(), (int)z.size(), L"layout\\item\\test.listbox.xml", L"wrong"));

    ASSERT_TRUE(XListBox_SetItemTemplate(box, row));
    Fill(3, 50);
    ASSERT_TRUE(XList_SetItemTemplate(head, hdr));
    XList_AddColumnText(head, 150, L"名称");
    XList_AddColumnText(head, 150, L"说明");
    ASSERT_TRUE(XTest_WaitIdle(3000));
    // This archive row template puts a picture at item 1 and the name1 and name2 texts at items 2
    // and 3.
    EXPECT_TRUE(XC_IsHXCGUI(XListBox_GetTemplateObject(box, 2, 1), XC_SHAPE_PICTURE));
    EXPECT_STREQ(L"行 2", Info(XListBox_GetTemplateObject(box, 2, 2)).text);
    EXPECT_STREQ(L"row2", Info(XListBox_GetTemplateObject(box, 2, 3)).text);
    EXPECT_STREQ(L"名称", Info(XList_GetHeaderTemplateObject(head, 0, 10)).text);
    EXPECT_STREQ(L"说明", Info(XList_GetHeaderTemplateObject(head, 1, 20)).text);
    EXPECT_TRUE(XC_IsHXCGUI(XList_GetHeaderTemplateObject(head, 1, 21), XC_BUTTON));
    // Header object 20 belongs to column 1 only, so column 0 has none.
    EXPECT_EQ(0, XList_GetHeaderTemplateObject(head, 0, 20));
}

TEST_F(KitListBox, ManyRowsAreBuiltOnlyWhereVisibleAndSelectByKeys)
{
    XListBox_SetItemTemplateXMLFromString(box, Row_Xml({L"name1", L"name2"}, false).c_str());
    XEle_RegEventC1(box, XE_LISTBOX_SELECT, OnSelect);
    DWORD t0 = GetTickCount();
    Fill(20000);
    ASSERT_TRUE(XTest_WaitIdle(5000));
    EXPECT_LT(GetTickCount() - t0, 20000u) << "filling 20000 rows";
    XTEST_LISTBOX_INFO i = Rows(box);
    EXPECT_EQ(20000, i.nCount);
    EXPECT_EQ(0, i.iFirstVisible);
    EXPECT_EQ(20000 * 30, i.nContentH);
    // 280 / 30 is a little over nine rows. With partial rows at both edges about eleven need
    // objects, so 12 allows one spare.
    EXPECT_LE(i.nBuiltRows, 12);  // the view is about 280 pixels high
    XListBox_VisibleItem(box, 19999);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    i = Rows(box);
    EXPECT_EQ(19999, i.iLastVisible);
    EXPECT_LE(i.nBuiltRows, 12);
    EXPECT_STREQ(L"row19999", Info(Child0(XListBox_GetTemplateObject(box, 19999, 2))).text);
    // Rows scrolled out of view hold no objects, yet their data is still read from the adapter
    // below.
    EXPECT_EQ(0, XListBox_GetTemplateObject(box, 0, 1));  // scrolled away: no objects
    EXPECT_STREQ(L"行 12345", XListBox_GetItemTextEx(box, 12345, L"name1"));
    EXPECT_STREQ(L"row12345", XListBox_GetItemText(box, 12345, 1));
    EXPECT_EQ(1000 + 12345, XListBox_GetItemData(box, 12345));

    XListBox_SetSelectItem(box, 19997);
    EXPECT_TRUE(g_ev.empty()) << "a selection made by the program fires no 86";
    // XTest_Key is delivered at once, while the posted key needs the wait before the selection can
    // be read.
    ASSERT_TRUE(XTest_Key(box, VK_DOWN, 0));
    EXPECT_EQ(19998, XListBox_GetSelectItem(box));
    XEle_PostEvent(box, XE_KEYDOWN, VK_DOWN, 0);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    EXPECT_EQ(19999, XListBox_GetSelectItem(box));
    // Down on the last row moves nothing and fires no select event, so only three events are
    // expected in all.
    ASSERT_TRUE(XTest_Key(box, VK_DOWN, 0));  // already the last row
    EXPECT_EQ(19999, XListBox_GetSelectItem(box));
    XListBox_VisibleItem(box, 0);
    // The view is at the top while the selection is at 19999. Up moves the selection to 19998 and
    // scrolls it back in as the last visible row.
    XEle_PostEvent(box, XE_KEYDOWN, VK_UP, 0);  // the selection comes back into view
    ASSERT_TRUE(XTest_WaitIdle(3000));
    EXPECT_EQ(19998, XListBox_GetSelectItem(box));
    EXPECT_EQ(19998, Rows(box).iLastVisible);
    std::vector<std::pair<int, intptr_t>> want = {{XE_LISTBOX_SELECT, 19998}, {XE_LISTBOX_SELECT, 19999},
                                                  {XE_LISTBOX_SELECT, 19998}};
    EXPECT_EQ(want, g_ev);
}

TEST_F(KitListBox, ClickSelectsTheRowUnderTheScrollOffsetUnlessTenIsHandled)
{
    XListBox_SetItemTemplateXMLFromString(box, Row_Xml({L"name1", L"name2"}, false).c_str());
    XEle_RegEventC1(box, XE_LISTBOX_SELECT, OnSelect);
    XEle_RegEventC1(box, XE_LBUTTONDOWN, OnDown);
    Fill(100);
    XListBox_SetRowSpace(box, 2);
    XListBox_VisibleItem(box, 50);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    XTEST_LISTBOX_INFO i = Rows(box);
    ASSERT_GT(i.nScrollY, 0);
    // The third visible row, chosen so that both it and the row after it are fully inside the
    // view.
    int row = i.iFirstVisible + 2;
    RECT rc;
    ASSERT_TRUE(XTest_GetListBoxRowRect(box, row, &rc));
    POINT p{rc.left + 300, (rc.top + rc.bottom) / 2};  // on the row, right of its cells
    EXPECT_EQ(row, XListBox_HitTestOffset(box, &p));
    // RECT bottoms are exclusive, so y = rc.bottom falls in the 2 px row space.
    POINT gap{p.x, rc.bottom};  // the row space belongs to no row
    EXPECT_EQ(-1, XListBox_HitTestOffset(box, &gap));
    ASSERT_TRUE(XTest_Click(box, 0, FALSE, p.x, p.y));
    EXPECT_EQ(row, XListBox_GetSelectItem(box));
    // On a row's own cell button: the list box still hears the click and selects.
    HXCGUI cellBtn = Child0(XListBox_GetTemplateObject(box, row + 1, 1));
    // Clicks the centre of the button inside row + 1's first cell.
    ASSERT_TRUE(XTest_Click(cellBtn, 0, FALSE, -1, -1));
    EXPECT_EQ(row + 1, XListBox_GetSelectItem(box));
    g_block = TRUE;
    // 32 = row height 30 + row space 2, so the point lies on row + 1. The handler marks the
    // button-down handled, and no third select event may appear.
    ASSERT_TRUE(XTest_Click(box, 0, FALSE, p.x, p.y + 32));
    EXPECT_EQ(row + 1, XListBox_GetSelectItem(box));
    std::vector<std::pair<int, intptr_t>> sel;
    int downs = 0;
    for (auto& e : g_ev) {
        if (e.first == XE_LISTBOX_SELECT) sel.push_back(e);
        if (e.first == XE_LBUTTONDOWN) ++downs;
    }
    EXPECT_EQ((std::vector<std::pair<int, intptr_t>>{{XE_LISTBOX_SELECT, row}, {XE_LISTBOX_SELECT, row + 1}}), sel);
    // All three clicks reach the list box's button-down handler, including the one made on the
    // cell button.
    EXPECT_EQ(3, downs);
    // The wheel scrolls by line steps and the objects follow.
    int before = Rows(box).nScrollY;
    // A wheel step of -1 moves the view down, so the scroll offset grows.
    ASSERT_TRUE(XTest_Wheel(box, -1));
    EXPECT_GT(Rows(box).nScrollY, before);
}

TEST_F(KitListBox, RowEventsTemplateChoiceAndDeletion)
{
    XListBox_SetItemTemplateXMLFromString(box, Row_Xml({L"name1", L"name2"}, false).c_str());
    g_alt = 0;
    {
        std::wstring alt = L"<xc_template_listBox><shapeText itemID=\"7\" content=\"{binding field=name2}\" "
                           L"layout.width=\"fill\" layout.height=\"fill\"/></xc_template_listBox>";
        // The parsed template goes away with this list box. The odd-row template actually used is
        // loaded from the archive below.
        HELE other = XListBox_Create(0, 0, 10, 10, win);  // only to parse the text into a template
        ASSERT_TRUE(XListBox_SetItemTemplateXMLFromString(other, alt.c_str()));
        XEle_Destroy(other);
        const std::string& z = Kit_Archive();
        g_alt = XTemp_LoadZipMem(XC_TEMPLATE_LISTBOX, z.data(), (int)z.size(), L"layout\\item\\test.listbox.xml", kKitPassword);
        ASSERT_NE(0, g_alt);
    }
    XEle_RegEventC1(box, XE_LISTBOX_TEMP_CHOOSE, OnChoose);
    XEle_RegEventC1(box, XE_LISTBOX_TEMP_CREATE_END, OnCreated);
    XEle_RegEventC1(box, XE_LISTBOX_DRAWITEM, OnDraw);
    XListBox_SetDrawItemBkFlags(box, 0);
    // Five rows: rows 0, 2 and 4 use the box's template, while rows 1 and 3 are handed the archive
    // template by OnChoose.
    Fill(5);
    XListBox_SetSelectItem(box, 3);
    XWnd_RedrawWnd(win, TRUE);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    EXPECT_TRUE(XC_IsHXCGUI(XListBox_GetTemplateObject(box, 0, 1), XC_LAYOUT));
    EXPECT_TRUE(XC_IsHXCGUI(XListBox_GetTemplateObject(box, 1, 1), XC_SHAPE_PICTURE));
    EXPECT_STREQ(L"row1", Info(XListBox_GetTemplateObject(box, 1, 3)).text);
    int created[5] = {}, drawnState[5] = {-1, -1, -1, -1, -1};
    for (auto& e : g_ev) {
        if (e.first == XE_LISTBOX_TEMP_CREATE_END && e.second >= 0 && e.second < 5) ++created[e.second];
        // Keeps the state of the last draw of each row. Only row 3, the selected one, must end in
        // state 2.
        if (e.first == XE_LISTBOX_DRAWITEM) drawnState[e.second / 10] = (int)(e.second % 10);
    }
    for (int r = 0; r < 5; ++r) EXPECT_GE(created[r], 1) << r;
    EXPECT_EQ((std::vector<int>{0, 0, 0, 2, 0}), std::vector<int>(drawnState, drawnState + 5));

    EXPECT_TRUE(XListBox_DeleteItem(box, 1));
    // Deleting row 1 shifts every later row up, so the selection at 3 becomes 2, and row 1 now
    // holds old row 2's data, 1002.
    EXPECT_EQ(2, XListBox_GetSelectItem(box));  // the selected row moved up with the rest
    EXPECT_STREQ(L"row2", XListBox_GetItemTextEx(box, 1, L"name2"));
    EXPECT_EQ(1002, XListBox_GetItemData(box, 1));
    // Only rows 0 to 3 remain, so index 4 is refused.
    EXPECT_FALSE(XListBox_DeleteItem(box, 4));
    ASSERT_TRUE(XTest_WaitIdle(3000));
    EXPECT_EQ(4, Rows(box).nBuiltRows);
    EXPECT_TRUE(XListBox_DeleteItemAll(box));
    ASSERT_TRUE(XTest_WaitIdle(3000));
    XTEST_LISTBOX_INFO i = Rows(box);
    EXPECT_EQ(0, i.nCount);
    EXPECT_EQ(0, i.nBuiltRows);
    EXPECT_EQ(-1, i.iSelect);
    EXPECT_STREQ(L"", XListBox_GetItemTextEx(box, 0, L"name2"));
    EXPECT_EQ(0, XListBox_GetTemplateObject(box, 0, 1));
}

TEST_F(KitListBox, WorkersFillTheListWhileTheUiThreadBuildsTheRows)
{
    XListBox_SetItemTemplateXMLFromString(box, Row_Xml({L"name1", L"name2"}, false).c_str());
    HADAPT a = XListBox_CreateAdapter(box);
    XAdTable_AddColumn(a, L"name1");
    XAdTable_AddColumn(a, L"name2");
    DWORD ui = GetCurrentThreadId();
    // Static, because W's static members cannot capture locals. It is reset here, since its value
    // would otherwise survive from an earlier run of this test.
    static DWORD s_builtOn;
    s_builtOn = 0;
    struct W {
        static DWORD WINAPI Run(LPVOID p)
        {
            HELE b = (HELE)p;
            // Adds 500 rows from the worker thread, then deletes the first, leaving 499 with "w1"
            // at row 0.
            for (int i = 0; i < 500; ++i) {
                int r = XListBox_AddItemTextEx(b, L"name1", (L"w" + std::to_wstring(i)).c_str());
                XListBox_SetItemTextEx(b, r, L"name2", L"x");
            }
            XListBox_DeleteItem(b, 0);
            XListBox_RefreshData(b);
            return 0;
        }
        static int XC_CALL Created(HELE, XC_LISTBOX_ITEM*, BOOL*)
        {
            s_builtOn = GetCurrentThreadId();
            return 0;
        }
    };
    XEle_RegEventC1(box, XE_LISTBOX_TEMP_CREATE_END, W::Created);
    HANDLE th = CreateThread(nullptr, 0, W::Run, (LPVOID)box, 0, nullptr);
    while (WaitForSingleObject(th, 10) == WAIT_TIMEOUT) XTest_WaitIdle(100);
    CloseHandle(th);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    EXPECT_EQ(499, XListBox_GetCount_AD(box));
    EXPECT_EQ(ui, s_builtOn) << "rows are built on the list box's own thread";
    EXPECT_STREQ(L"w1", Info(Child0(XListBox_GetTemplateObject(box, 0, 1))).text);
    EXPECT_GT(Rows(box).nBuiltRows, 0);
}

TEST_F(KitListBox, AddItemTextUsesTheFirstColumnOrName)
{
    // With no adapter yet, the first text goes into a column named "name", and the column read
    // below has length 4.
    EXPECT_EQ(0, XListBox_AddItemText(box, L"一"));
    EXPECT_STREQ(L"一", XListBox_GetItemTextEx(box, 0, L"name"));
    wchar_t col[16];
    EXPECT_EQ(4, XTest_GetListBoxColumn(box, 0, col, 16));
    EXPECT_STREQ(L"name", col);
    HADAPT a = XListBox_CreateAdapter(box);
    XAdTable_AddColumn(a, L"title");
    XAdTable_AddColumn(a, L"id");
    // The new adapter is empty, so the text lands in row 0 under its first column, title.
    EXPECT_EQ(0, XListBox_AddItemText(box, L"二"));
    EXPECT_STREQ(L"二", XListBox_GetItemTextEx(box, 0, L"title"));
    EXPECT_TRUE(XListBox_SetItemIntEx(box, 0, L"id", 42));
    int v = 0;
    EXPECT_TRUE(XListBox_GetItemIntEx(box, 0, L"id", &v));
    EXPECT_EQ(42, v);
    // Row 7 does not exist: the call fails and also resets v from 42 to 0.
    EXPECT_FALSE(XListBox_GetItemIntEx(box, 7, L"id", &v));
    EXPECT_EQ(0, v);
}

TEST_F(KitListBox, ScreenshotOfAFilledListWithAHeader)
{
    XList_SetItemTemplateXMLFromString(head, Header_Xml(3).c_str());
    XList_CreateAdapterHeader(head);
    XList_AddColumnText(head, 160, L"机型");
    XList_AddColumnText(head, 160, L"版本");
    XList_AddColumnText(head, 120, L"日期");
    XListBox_SetItemTemplateXMLFromString(box, Row_Xml({L"name1", L"name2", L"date"}, false).c_str());
    XEle_RegEventC1(box, XE_LISTBOX_DRAWITEM, OnDraw);
    g_head = head;
    // Registered after g_head is set, because the handler reads it for every row it builds.
    XEle_RegEventC1(box, XE_LISTBOX_TEMP_CREATE_END, OnCreatedWidths);
    XListBox_SetDrawItemBkFlags(box, 0);
    Fill(40);
    for (int r = 0; r < 40; ++r) XListBox_SetItemTextEx(box, r, L"date", L"2024-01-0" L"1");
    XListBox_SetSelectItem(box, 2);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    // Appends the file name to the temp directory returned just above.
    wcscat(path, L"kit_listbox.png");
    ASSERT_TRUE(XTest_Screenshot(win, path));
    FILE* f = _wfopen(path, L"rb");
    ASSERT_NE(nullptr, f);
    fseek(f, 0, SEEK_END);
    // A bare size floor, enough to show that an image was actually written.
    EXPECT_GT(ftell(f), 2000);
    fclose(f);
}
