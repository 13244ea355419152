// List views over list-view adapters: blocks with their headers and items laid out in rows of the
// item size, group and item templates from one archive file, the template choice (141) and created
// (142) events, template objects with bindings, user data, scrolling to an item, selection by click
// and the deletion of every block.
#include "kit_fixture.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {
// One recorded list-view event: its code, the group and item indices of the entry it concerns, and
// the entry's rectangle as the event carried it.
struct LvEv {
    int ev, group, item;
    RECT rc;
};
// Filled by OnCreate and OnCreated in firing order; the template test reads it in pairs, so each
// 141 record must be followed directly by its 142 record.
std::vector<LvEv> g_lev;
HTMPL g_firstHeader = 0;  // handed out for the header of block 0 by 141
// Every point the view's left-button-down handler received, in order; the click test expects one
// per click, whether the click lands on the view or on a template object inside it.
std::vector<POINT> g_downs;

// Records a template-choice event and, only for block 0's header (group 0, item -1), hands back
// g_firstHeader through out; every other entry keeps the view's own template.
int XC_CALL OnCreate(HELE, XC_LISTVIEW_ITEM* it, HTMPL* out, BOOL*)
{
    g_lev.push_back({XE_LISTVIEW_TEMP_CREATE, it->iGroup, it->iItem, it->rcItem});
    // g_firstHeader stays 0 in every test except the template one, so this only switches a
    // template when a second template was loaded.
    if (g_firstHeader && it->iGroup == 0 && it->iItem == -1) *out = g_firstHeader;
    return 0;
}
int XC_CALL OnCreated(HELE, XC_LISTVIEW_ITEM* it, BOOL*)
{
    g_lev.push_back({XE_LISTVIEW_TEMP_CREATE_END, it->iGroup, it->iItem, it->rcItem});
    return 0;
}
// Stores the point of each left-button-down that reaches the view's handler.
int XC_CALL OnDown(HELE, UINT, POINT* pt, BOOL*)
{
    g_downs.push_back(*pt);
    return 0;
}

// Title text for item i of block g, which Fill stores and the template tests read back; for
// example Title(1, 1) is the prefix followed by "1.1".
std::wstring Title(int g, int i) { return L"课程 " + std::to_wstring(g) + L"." + std::to_wstring(i); }
}  // namespace

class KitListView : public ::testing::Test {
protected:
    // Resets the shared event records before each test so that counts from an earlier test cannot
    // leak in, then loads the layout and lays it out so the view has its size before the spacing
    // values below are applied.
    void SetUp() override
    {
        g_lev.clear();
        g_downs.clear();
        g_firstHeader = 0;
        win = Kit_Load(L"layout\\test.listview.xml");
        ASSERT_NE(0, win);
        view = XC_GetObjectByName(L"@lv:view");
        ASSERT_TRUE(XC_IsHXCGUI(view, XC_LISTVIEW));
        XWnd_ShowWindow(win, SW_SHOW);
        XWnd_AdjustLayout(win);
        // The align sizes 5, 6, 7 and 8 are the left, top, right and bottom margins the expected
        // rectangles use: the first header starts at (5, 6), and the content height adds 8 below
        // the last row.
        XListView_SetAlignSize(view, 5, 6, 7, 8);
        XListView_SetRowSpace(view, 4);
        XListView_SetColumnSpace(view, 3);
        XListView_SetGroupHeight(view, 20);
        XListView_SetItemSize(view, 100, 30);
    }
    void TearDown() override { Kit_CloseAll(); }
    // Loads one group template and one item template from the archive in one call, then sets each
    // on the view; two calls are needed because each handle carries a single part.
    void Templates()
    {
        const std::string& z = Kit_Archive();
        HTMPL group = 0, item = 0;
        ASSERT_TRUE(XTemp_LoadZipMemEx(XC_TEMPLATE_LISTVIEW_GROUP_ITEM, z.data(), (int)z.size(),
                                       L"layout\\item\\test.listview.xml", kKitPassword, &group, &item));
        ASSERT_TRUE(XListView_SetItemTemplate(view, group));
        ASSERT_TRUE(XListView_SetItemTemplate(view, item));
    }
    // Blocks of the given sizes; item texts "title" and "time", user data 100 x group + item.
    void Fill(const std::vector<int>& sizes)
    {
        // The adapter has one group column, "Group", and three item columns; the first item
        // column, "id", is the one an item's added text lands in.
        HADAPT a = XListView_CreateAdapter(view);
        XAdListView_Group_AddColumn(a, L"Group");
        for (const wchar_t* c : {L"id", L"title", L"time"}) XAdListView_Item_AddColumn(a, c);
        for (size_t g = 0; g < sizes.size(); ++g) {
            int gi = XListView_Group_AddItemText(view, (L"block " + std::to_wstring(g)).c_str(), -1);
            ASSERT_EQ((int)g, gi);
            for (int i = 0; i < sizes[g]; ++i) {
                // The item is added with an empty first-column text; its title and time are then
                // set by column name, and its user data is set as 100 x group + item, for example
                // 101 for block 1 item 1.
                int ii = XListView_Item_AddItemText(view, gi, L"", -1);
                ASSERT_EQ(i, ii);
                XListView_SetItemTextEx(view, gi, ii, L"title", Title(gi, ii).c_str());
                XListView_SetItemTextEx(view, gi, ii, L"time", L"05-01");
                XListView_SetItemUserData(view, gi, ii, 100 * gi + ii);
            }
        }
    }
    // Rectangle of an entry in view coordinates, with item -1 for a block header; it starts as all
    // -1, so an entry the view does not hold reads back as {-1, -1, -1, -1}.
    RECT Rect(int g, int i)
    {
        RECT r{-1, -1, -1, -1};
        XTest_GetListViewItemRect(view, g, i, &r);
        return r;
    }
    // Snapshot of the view's counters: blocks, items, built entries, content height, scroll
    // position and hovered entry.
    XTEST_LISTVIEW_INFO Info()
    {
        XTEST_LISTVIEW_INFO i{};
        XTest_GetListView(view, &i);
        return i;
    }
    HWINDOW win = 0;
    HELE view = 0;
};

TEST_F(KitListView, BlocksAndItemsFlowInRowsOfTheItemSize)
{
    Fill({5, 2});
    ASSERT_TRUE(XTest_WaitIdle(3000));
    // 400 wide less the align sizes 5 and 7: three items of 100 with 3 between them fit a row.
    struct Want {
        int g, i;
        RECT rc;
    } want[] = {
        {0, -1, {5, 6, 393, 26}},    {0, 0, {5, 30, 105, 60}},   {0, 1, {108, 30, 208, 60}},
        {0, 2, {211, 30, 311, 60}},  {0, 3, {5, 64, 105, 94}},   {0, 4, {108, 64, 208, 94}},
        {1, -1, {5, 98, 393, 118}},  {1, 0, {5, 122, 105, 152}}, {1, 1, {108, 122, 208, 152}},
    };
    for (const Want& w : want) EXPECT_EQ(w.rc, Rect(w.g, w.i)) << w.g << "," << w.i;
    // Block 1 holds only items 0 and 1, so item 2 has no rectangle.
    EXPECT_EQ((RECT{-1, -1, -1, -1}), Rect(1, 2));
    XTEST_LISTVIEW_INFO i = Info();
    EXPECT_EQ(2, i.nGroups);
    EXPECT_EQ(7, i.nItems);
    EXPECT_EQ(160, i.nContentH);  // last row's bottom 152 and the bottom align size 8
    EXPECT_EQ(2, XListView_Group_GetCount(view));
    EXPECT_EQ(5, XListView_Item_GetCount(view, 0));
    // A count asked for a block that does not exist answers 0.
    EXPECT_EQ(0, XListView_Item_GetCount(view, 2));

    // More blocks than the view holds: the item scrolls to the bottom edge.
    for (int g = 2; g < 5; ++g) {
        int gi = XListView_Group_AddItemText(view, L"more", -1);
        for (int k = 0; k < 6; ++k) XListView_Item_AddItemText(view, gi, L"x", -1);
    }
    XListView_VisibleItem(view, 4, 5);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    i = Info();
    EXPECT_EQ(436, i.nContentH);
    // Item (4, 5) spans 398 to 428 in content coordinates; bringing its bottom to the 300-high
    // view's bottom scrolls by 428 - 300 = 128, which equals 436 - 8 - 300.
    EXPECT_EQ(436 - 8 - 300, i.nScrollY);
    // After the 128 scroll, item (4, 5) at content top 398, in column 2 at left 5 + 2 x 103 = 211,
    // shows at 270 to 300.
    EXPECT_EQ((RECT{211, 270, 311, 300}), Rect(4, 5));
    XListView_VisibleItem(view, 0, -1);
    EXPECT_EQ(6, Info().nScrollY) << "the header's top at the view's top";
}

// Block positions are kept per block (not laid out anew for every entry): after each step of a run
// of insertions anywhere and size changes, every entry stands where a plain layout of the same
// blocks puts it, and only the entries in view are built.
TEST_F(KitListView, EntriesStayWhereAFreshLayoutPutsThemThroughInsertionsAndSizeChanges)
{
    Templates();
    HADAPT a = XListView_CreateAdapter(view);
    XAdListView_Group_AddColumn(a, L"Group");
    XAdListView_Item_AddColumn(a, L"title");
    // Mirrors the block sizes the view should hold, kept up to date by each step, so the layout
    // lambda can predict every rectangle.
    std::vector<int> sizes;  // items per block, as the view should hold them
    int rowSpace = 4, groupH = 20, itemW = 100, itemH = 30;
    const int kViewW = 400, kViewH = 300, kBar = 8;
    // Computes the expected rectangle of every header and item and returns the content height. It
    // lays out at the full 400 width first and, only when the content is taller than the 300-high
    // view, again 8 narrower to leave room for the vertical bar.
    auto layout = [&](std::map<std::pair<int, int>, RECT>* out) {
        int contentH = 0;
        for (int width : {kViewW, kViewW - kBar}) {
            out->clear();
            // Items per row is how many item widths, each with a column space of 3, fit in the
            // width left by the 5 and 7 margins. For 400 wide: avail = 388 and (388 + 3) / 103 =
            // 3. The max keeps at least one per row when items are wider than the view.
            int avail = width - 5 - 7, perRow = std::max(1, (avail + 3) / (itemW + 3)), y = 6;
            for (size_t g = 0; g < sizes.size(); ++g) {
                // Row space separates consecutive blocks, but nothing is added above the first
                // header.
                if (g) y += rowSpace;
                (*out)[{(int)g, -1}] = RECT{5, y, 5 + avail, y + groupH};
                y += groupH;
                for (int i = 0; i < sizes[g]; ++i) {
                    // Item i sits in column i % perRow and row i / perRow; the first row starts
                    // one row space below the header.
                    int left = 5 + (i % perRow) * (itemW + 3), t = y + rowSpace + (i / perRow) * (itemH + rowSpace);
                    (*out)[{(int)g, i}] = RECT{left, t, left + itemW, t + itemH};
                }
                // Advances by the rounded-up number of rows, so a block with 0 items adds nothing
                // below its header.
                y += (sizes[g] + perRow - 1) / perRow * (itemH + rowSpace);
            }
            // An empty view has content height 0, not the margins alone; otherwise the bottom
            // margin 8 is added after the last row.
            contentH = sizes.empty() ? 0 : y + 8;
            if (contentH <= kViewH) break;  // else laid out again beside the vertical bar
        }
        return contentH;
    };
    enum Op { kGroup, kItem, kItemSize, kGroupH, kRowSpace };
    struct Step {
        Op op;
        // For example, {kGroup, 0, 5, 0} inserts a 5-item block at the front and shifts every
        // other block down one index; a position of -1 appends at the end.
        int a, b, c;  // group: position and items; item: group and position; sizes: the values
    } steps[] = {
        {kGroup, -1, 4, 0},      {kGroup, -1, 2, 0},   {kGroup, 0, 5, 0},     {kItem, 1, -1, 0},
        {kItem, 1, 0, 0},        {kItem, 2, 1, 0},     {kGroup, 1, 0, 0},     {kItem, 1, -1, 0},
        {kItemSize, 60, 25, 0},  {kGroup, -1, 9, 0},   {kItem, 0, 2, 0},      {kGroupH, 32, 0, 0},
        {kRowSpace, 9, 0, 0},    {kItemSize, 120, 40, 0}, {kGroup, 2, 7, 0},  {kItem, 5, -1, 0},
        {kGroup, 0, 4, 0},       {kGroup, 3, 0, 0},    {kGroup, 0, 0, 0},     {kItem, 1, 0, 0},
    };
    int n = 0;
    for (const Step& st : steps) {
        ++n;
        if (st.op == kGroup) {
            int at = XListView_Group_AddItemText(view, L"block", st.a);
            // An insertion must answer the position asked for, or the count of blocks when
            // appending; sizes is then kept in the same order as the view.
            ASSERT_EQ(st.a < 0 ? (int)sizes.size() : st.a, at) << "step " << n;
            sizes.insert(sizes.begin() + at, 0);
            for (int i = 0; i < st.b; ++i) ASSERT_EQ(i, XListView_Item_AddItemText(view, at, L"x", -1));
            sizes[(size_t)at] = st.b;
        } else if (st.op == kItem) {
            int at = XListView_Item_AddItemText(view, st.a, L"y", st.b);
            // An item appended with position -1 must come back as the block's current item count.
            ASSERT_EQ(st.b < 0 ? sizes[(size_t)st.a] : st.b, at) << "step " << n;
            ++sizes[(size_t)st.a];
        } else if (st.op == kItemSize) {
            XListView_SetItemSize(view, st.a, st.b);
            itemW = st.a;
            itemH = st.b;
        } else if (st.op == kGroupH) {
            XListView_SetGroupHeight(view, st.a);
            groupH = st.a;
        } else {
            XListView_SetRowSpace(view, st.a);
            rowSpace = st.a;
        }
        // Recomputed after every step, so each layout change is checked against a fresh whole
        // layout and not only the final state.
        std::map<std::pair<int, int>, RECT> want;
        int contentH = layout(&want);
        ASSERT_TRUE(XTest_WaitIdle(3000));
        XTEST_LISTVIEW_INFO i = Info();
        ASSERT_EQ(contentH, i.nContentH) << "after step " << n;
        // Nothing scrolls during the steps, so rectangles in view coordinates equal content
        // coordinates.
        ASSERT_EQ(0, i.nScrollY);
        int inView = 0;
        for (const auto& e : want) {
            ASSERT_EQ(e.second, Rect(e.first.first, e.first.second))
                << e.first.first << "," << e.first.second << " after step " << n;
            // Counts entries that overlap the 0 to 300 band; the view must have built exactly
            // those, no more.
            inView += e.second.bottom > 0 && e.second.top < kViewH;
        }
        EXPECT_EQ(inView, i.nBuilt) << "after step " << n;
    }
    // The last item scrolls to the bottom edge, the first block's header back to the top.
    int last = (int)sizes.size() - 1;
    XListView_VisibleItem(view, last, sizes.back() - 1);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    // After the scroll the last item's bottom sits on the view's bottom edge at 300.
    EXPECT_EQ(kViewH, Rect(last, sizes.back() - 1).bottom);
    XListView_VisibleItem(view, 0, -1);
    EXPECT_EQ(6, Info().nScrollY);
}

TEST_F(KitListView, AViewNotLaidOutYetOpensOnTheItemsBlockHeader)
{
    // Filled while hidden (a page's loader over it): no height to scroll against yet.
    view = XListView_Create(0, 0, 0, 0, win);
    ASSERT_TRUE(XC_IsHXCGUI(view, XC_LISTVIEW));
    XListView_SetAlignSize(view, 5, 6, 7, 8);
    XListView_SetRowSpace(view, 4);
    XListView_SetGroupHeight(view, 20);
    XListView_SetItemSize(view, 100, 30);
    Fill({12, 3});
    XListView_VisibleItem(view, 0, 0);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    EXPECT_EQ(6, Info().nScrollY) << "the first block's header stays in sight above its first item";
}

TEST_F(KitListView, TemplatesBuildBoundObjectsAndTheFirstHeaderTakesTheChosenOne)
{
    Templates();
    const std::string& z = Kit_Archive();
    HTMPL unused = 0;
    ASSERT_TRUE(XTemp_LoadZipMemEx(XC_TEMPLATE_LISTVIEW_GROUP_ITEM, z.data(), (int)z.size(),
                                   L"layout\\item\\test.listview2.xml", kKitPassword, &g_firstHeader, &unused));
    XEle_RegEventC1(view, XE_LISTVIEW_TEMP_CREATE, OnCreate);
    XEle_RegEventC1(view, XE_LISTVIEW_TEMP_CREATE_END, OnCreated);
    Fill({5, 2});
    ASSERT_TRUE(XTest_WaitIdle(3000));

    // 141 then 142 for every entry, with the entry's rectangle.
    ASSERT_EQ(18u, g_lev.size());
    std::map<std::pair<int, int>, int> seen;
    // Two headers and seven items give 9 entries; each entry's 141 must be followed directly by
    // its 142 with the same indices and the entry's final rectangle.
    for (size_t k = 0; k < g_lev.size(); k += 2) {
        EXPECT_EQ(XE_LISTVIEW_TEMP_CREATE, g_lev[k].ev);
        EXPECT_EQ(XE_LISTVIEW_TEMP_CREATE_END, g_lev[k + 1].ev);
        EXPECT_EQ(g_lev[k].group, g_lev[k + 1].group);
        EXPECT_EQ(g_lev[k].item, g_lev[k + 1].item);
        EXPECT_EQ(Rect(g_lev[k].group, g_lev[k].item), g_lev[k + 1].rc);
        ++seen[{g_lev[k].group, g_lev[k].item}];
    }
    EXPECT_EQ(9u, seen.size());

    // Block 0's header was built from the chosen template, so object 9 exists there and object 5,
    // which block 1's normal header has, does not.
    EXPECT_STREQ(L"block 0", XShapeText_GetText(XListView_GetTemplateObject(view, 0, -1, 9)));
    EXPECT_EQ(0, XListView_GetTemplateObject(view, 0, -1, 5)) << "block 0 took the chosen header";
    EXPECT_STREQ(L"block 1", XShapeText_GetText(XListView_GetTemplateObject(view, 1, -1, 5)));
    RECT vr{};
    XEle_GetWndClientRect(view, &vr);
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < (g ? 2 : 5); ++i) {
            HXCGUI link = XListView_GetTemplateObject(view, g, i, 1);
            ASSERT_TRUE(XC_IsHXCGUI(link, XC_TEXTLINK)) << g << "," << i;
            EXPECT_STREQ(Title(g, i).c_str(), XBtn_GetText(link));
            EXPECT_STREQ(L"05-01", XShapeText_GetText(XListView_GetTemplateObject(view, g, i, 2)));
            RECT want = Rect(g, i), r{};
            // Rect is in view coordinates, while the link's rectangle is in window client
            // coordinates, so the view's own offset is added first.
            OffsetRect(&want, vr.left, vr.top);
            XEle_GetWndClientRect(link, &r);
            // The link spans from 4 to 64 inside its item, for the item's full height.
            EXPECT_EQ((RECT{want.left + 4, want.top, want.left + 64, want.bottom}), r) << g << "," << i;
        }
    // Block 0 has items 0 to 4 only, so item 9 answers no object.
    EXPECT_EQ(0, XListView_GetTemplateObject(view, 0, 9, 1));

    // A changed text rebuilds that item: 141 and 142 once more.
    g_lev.clear();
    // Changing one text rebuilds only that entry, so exactly one 141/142 pair follows.
    ASSERT_TRUE(XListView_SetItemTextEx(view, 1, 1, L"title", L"新课程"));
    ASSERT_TRUE(XTest_WaitIdle(3000));
    EXPECT_STREQ(L"新课程", XBtn_GetText(XListView_GetTemplateObject(view, 1, 1, 1)));
    ASSERT_EQ(2u, g_lev.size());
    EXPECT_EQ(1, g_lev[1].group);
    EXPECT_EQ(1, g_lev[1].item);
}

TEST_F(KitListView, ArchiveFilesLoadAsGroupAndItemTemplatesOnly)
{
    const std::string& z = Kit_Archive();
    struct Case {
        int type;
        const wchar_t* file;
        const wchar_t* password;
        BOOL ok;
    } cases[] = {
        {XC_TEMPLATE_LISTVIEW_GROUP_ITEM, L"layout\\item\\test.listview.xml", kKitPassword, TRUE},
        {XC_TEMPLATE_LISTVIEW_GROUP_ITEM, L"layout\\item\\test.listbox.xml", kKitPassword, FALSE},
        {XC_TEMPLATE_LISTVIEW_GROUP_ITEM, L"layout\\item\\test.listview.xml", L"wrong", FALSE},
        {XC_TEMPLATE_LISTVIEW_GROUP_ITEM, L"layout\\item\\absent.xml", kKitPassword, FALSE},
        {XC_TEMPLATE_LISTBOX, L"layout\\item\\test.listview.xml", kKitPassword, FALSE},
    };
    for (const Case& c : cases) {
        // Starting both handles at a nonzero value proves that a refused load writes 0 into each
        // of them.
        HTMPL a = 7, b = 7;
        EXPECT_EQ(c.ok, XTemp_LoadZipMemEx(c.type, z.data(), (int)z.size(), c.file, c.password, &a, &b)) << c.file;
        EXPECT_EQ(c.ok, a != 0 && b != 0) << c.file;
        if (!c.ok) {
            EXPECT_TRUE(a == 0 && b == 0) << "a refusal answers no templates";
        }
        EXPECT_TRUE(!c.ok || (XC_IsHXCGUI(a, XC_TEMPLATE) && XC_IsHXCGUI(b, XC_TEMPLATE)));
    }
    // The single-handle loader refuses the wrong template type in the same way.
    EXPECT_EQ(0, XTemp_LoadZipMem(XC_TEMPLATE_LISTBOX, z.data(), (int)z.size(), L"layout\\item\\test.listview.xml", kKitPassword));
    // One template of both parts sets the headers and the items at once.
    HTMPL both = XTemp_LoadZipMem(XC_TEMPLATE_LISTVIEW_GROUP_ITEM, z.data(), (int)z.size(),
                                  L"layout\\item\\test.listview.xml", kKitPassword);
    // A template that holds both parts sets the headers and the items in one call.
    ASSERT_TRUE(XListView_SetItemTemplate(view, both));
    Fill({1});
    ASSERT_TRUE(XTest_WaitIdle(3000));
    EXPECT_STREQ(L"block 0", XShapeText_GetText(XListView_GetTemplateObject(view, 0, -1, 5)));
    EXPECT_STREQ(Title(0, 0).c_str(), XBtn_GetText(XListView_GetTemplateObject(view, 0, 0, 1)));
}

TEST_F(KitListView, UserDataTextsAndDeletingEveryBlock)
{
    Templates();
    Fill({3, 2});
    ASSERT_TRUE(XTest_WaitIdle(3000));
    struct Data {
        int g, i;
        intptr_t want;
    } data[] = {{0, 0, 0}, {0, 2, 2}, {1, 0, 100}, {1, 1, 101}, {1, 2, 0}, {2, 0, 0}, {-1, 0, 0}};
    // Out-of-range entries answer 0: item 2 of the 2-item block 1, the absent block 2, and group
    // -1.
    for (const Data& d : data) EXPECT_EQ(d.want, XListView_GetItemUserData(view, d.g, d.i)) << d.g << "," << d.i;
    EXPECT_FALSE(XListView_SetItemUserData(view, 1, 5, 9));
    EXPECT_TRUE(XListView_SetItemUserData(view, 1, -1, 77)) << "a block header keeps data too";
    EXPECT_EQ(77, XListView_GetItemUserData(view, 1, -1));
    EXPECT_STREQ(L"block 1", XListView_GetItemTextEx(view, 1, -1, L"Group"));
    EXPECT_STREQ(Title(0, 2).c_str(), XListView_GetItemTextEx(view, 0, 2, L"title"));
    EXPECT_STREQ(L"", XListView_GetItemTextEx(view, 0, 2, L"absent"));
    // Adding to a block that does not exist answers -1.
    EXPECT_EQ(-1, XListView_Item_AddItemText(view, 5, L"x", -1));

    HXCGUI link = XListView_GetTemplateObject(view, 0, 0, 1);
    ASSERT_TRUE(XC_IsHXCGUI(link, XC_TEXTLINK));
    // Deleting every block also destroys the template objects built for them, so the saved link
    // handle no longer checks as a text link.
    XListView_DeleteAllGroup(view);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    EXPECT_FALSE(XC_IsHXCGUI(link, XC_TEXTLINK)) << "the objects went with their blocks";
    XTEST_LISTVIEW_INFO i = Info();
    EXPECT_EQ(0, i.nGroups);
    EXPECT_EQ(0, i.nItems);
    EXPECT_EQ(0, i.nBuilt);
    EXPECT_EQ(0, i.nContentH);
    EXPECT_EQ(0, XListView_GetItemUserData(view, 0, 0));
    // After the deletion, indices start again from 0, and the adapter's columns remain.
    EXPECT_EQ(0, XListView_Group_AddItemText(view, L"anew", -1));
    EXPECT_EQ(0, XListView_Item_AddItemText(view, 0, L"item", -1));
    // The added text goes to the first item column, "id", so "title" stays empty.
    EXPECT_STREQ(L"", XListView_GetItemTextEx(view, 0, 0, L"title")) << "the first column takes the text";
    EXPECT_STREQ(L"item", XListView_GetItemTextEx(view, 0, 0, L"id"));
}

TEST_F(KitListView, ClicksSelectItemsNotHeadersAndReachTheViewsHandlers)
{
    Templates();
    XEle_RegEventC1(view, XE_LBUTTONDOWN, OnDown);
    Fill({5, 2});
    ASSERT_TRUE(XTest_WaitIdle(3000));
    // Both outputs start at -2; with no selection the call answers FALSE and sets the group to -1.
    int g = -2, it = -2;
    EXPECT_FALSE(XListView_GetSelectItem(view, &g, &it));
    EXPECT_EQ(-1, g);
    RECT r = Rect(0, 4);
    // The link spans left + 4 to left + 64, so x = left + 80 hits the item itself and selects it.
    ASSERT_TRUE(XTest_Click(view, 0, FALSE, r.left + 80, (r.top + r.bottom) / 2));  // beside the link
    EXPECT_TRUE(XListView_GetSelectItem(view, &g, &it));
    EXPECT_EQ(0, g);
    EXPECT_EQ(4, it);
    RECT h = Rect(1, -1);
    // Block 1's header is clicked; the selection stays on item 4 of block 0.
    ASSERT_TRUE(XTest_Click(view, 0, FALSE, 50, (h.top + h.bottom) / 2));
    XListView_GetSelectItem(view, &g, &it);
    EXPECT_EQ(4, it) << "a header takes no selection";
    ASSERT_TRUE(XTest_Click(XListView_GetTemplateObject(view, 1, 1, 1), 0, FALSE, -1, -1));
    XListView_GetSelectItem(view, &g, &it);
    EXPECT_EQ(1, g);
    EXPECT_EQ(1, it);
    // All three clicks reach the view's handler, including the one on the link; that third point
    // must lie inside item (1, 1)'s rectangle.
    ASSERT_EQ(3u, g_downs.size());
    RECT r11 = Rect(1, 1);
    EXPECT_GE(g_downs[2].x, r11.left);
    EXPECT_LT(g_downs[2].y, r11.bottom) << "the link's click reaches 10 in view coordinates";
    EXPECT_GE(g_downs[2].y, r11.top);
    // Hovering the same point as the first click marks block 0 item 4 as the hovered entry.
    ASSERT_TRUE(XTest_MouseMove(view, r.left + 80, (r.top + r.bottom) / 2));
    XTEST_LISTVIEW_INFO i = Info();
    EXPECT_EQ(0, i.iStayGroup);
    EXPECT_EQ(4, i.iStayItem);
}

TEST_F(KitListView, WrongKindAndStaleHandlesAnswerNothing)
{
    HADAPT first = XListView_CreateAdapter(view);
    HADAPT second = XListView_CreateAdapter(view);
    // Creating a second adapter leaves the first one unusable, while the second accepts columns,
    // its first item column at index 0.
    EXPECT_EQ(-1, XAdListView_Group_AddColumn(first, L"x"));
    EXPECT_EQ(0, XAdListView_Item_AddColumn(second, L"x"));
    // A tree adapter call on a list-view adapter is refused.
    EXPECT_EQ(-1, XAdTree_AddColumn(second, L"x"));
    HELE tree = XTree_Create(0, 0, 50, 50, win);
    EXPECT_EQ(-1, XListView_Group_AddItemText(tree, L"x", -1));
    EXPECT_EQ(0, XListView_CreateAdapter(tree));
    EXPECT_EQ(0, XListView_GetTemplateObject(tree, 0, 0, 1));
    // A font handle is refused as a template.
    EXPECT_FALSE(XListView_SetItemTemplate(view, XFont_Create2(L"微软雅黑", 9, 0)));
    XEle_Destroy(view);
    EXPECT_EQ(-1, XListView_Group_AddItemText(view, L"x", -1));
    EXPECT_EQ(0, XListView_Group_GetCount(view));
    // Once the view is destroyed, calls through its old handle and through its adapter answer -1
    // or 0.
    EXPECT_EQ(-1, XAdListView_Item_AddColumn(second, L"y")) << "the adapter dies with its view";
}

TEST_F(KitListView, ScreenshotOfTwoBlocks)
{
    Templates();
    XListView_SetItemSize(view, 120, 30);
    Fill({5, 3});
    XListView_SetDrawItemBkFlags(view, 3);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    RECT r = Rect(0, 1);
    ASSERT_TRUE(XTest_Click(view, 0, FALSE, r.left + 110, r.top + 5));
    ASSERT_TRUE(XTest_WaitIdle(3000));
    wchar_t path[MAX_PATH];
    // The screenshot is saved beside the test executable: the file name is cut off at its last
    // backslash, and the PNG name is appended.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *wcsrchr(path, L'\\') = 0;
    wcscat(path, L"\\kit_listview.png");
    ASSERT_TRUE(XTest_Screenshot(win, path));
    FILE* f = _wfopen(path, L"rb");
    ASSERT_NE(nullptr, f);
    fseek(f, 0, SEEK_END);
    // A file of over 1500 bytes shows that an image was written, not an empty file.
    EXPECT_GT(ftell(f), 1500);
    fclose(f);
}
