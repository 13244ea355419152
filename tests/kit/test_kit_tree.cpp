// Trees over tree adapters: nested items with ids and parents, rows of the expanded branches,
// expansion by program, expand button, double click and keys, selection by click (126) and by the
// program (none), the handled flag of 10, hit tests under a scroll offset, archive templates with
// bindings and 122, draw events with item states, and calls on wrong or stale handles.
#include "kit_fixture.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {
// One logged tree event: the event kind plus the item's id, depth, state, expand flag and row
// rectangle, copied at the moment of the event; select records fill only the id.
struct TreeEv {
    int ev, id, depth, state;
    BOOL expand;
    RECT rc;
};
// Event log shared by every handler below; SetUp clears it and tests read it in arrival order, so
// a test that wants only later events clears it again first.
std::vector<TreeEv> g_tev;
// SetUp empties this before each test; a test compares its size and y values against clicks it
// made.
std::vector<POINT> g_downs;  // points the tree's 10 handler saw
// While TRUE, OnDown marks the button-down as handled; SetUp resets it so a failed test cannot
// leave it set for the next one.
BOOL g_block = FALSE;

// Runs once per item whose template objects were built; the copied depth and expand flag are later
// checked against the tree's own answers for that id.
int XC_CALL OnCreated(HELE, XC_TREE_ITEM* it, BOOL*)
{
    g_tev.push_back({XE_TREE_TEMP_CREATE_END, it->nID, it->nDepth, it->nState, it->bExpand, it->rcItem});
    return 0;
}
int XC_CALL OnSelect(HELE, int id, BOOL*)
{
    g_tev.push_back({XE_TREE_SELECT, id, 0, 0, FALSE, RECT{}});
    return 0;
}
// Logs the item, then fills its row with one colour for state 2 (the selected item in the draw
// test) and another for other non-zero states (the item under the mouse there), so the screenshot
// shows both.
int XC_CALL OnDraw(HELE, HDRAW d, XC_TREE_ITEM* it, BOOL*)
{
    g_tev.push_back({XE_TREE_DRAWITEM, it->nID, it->nDepth, it->nState, it->bExpand, it->rcItem});
    if (it->nState) XDraw_FillRectColor(d, &it->rcItem, it->nState == 2 ? RGB(204, 232, 255) : RGB(229, 240, 251), 255);
    return 0;
}
// Records where the button went down in the tree's coordinates; with g_block set it claims the
// event so the tree's own click handling is skipped.
int XC_CALL OnDown(HELE, UINT, POINT* pt, BOOL* handled)
{
    g_downs.push_back(*pt);
    if (g_block) *handled = TRUE;
    return 0;
}

// Number of logged events of one kind, used to check that a select fired or did not.
int Count(int ev)
{
    int n = 0;
    for (const TreeEv& e : g_tev) n += e.ev == ev;
    return n;
}

// Categories and devices, parents by index into the same table (-1: the root).
struct Node {
    const wchar_t* title;
    int parent;
};
// Each parent index points at an earlier entry, which Fill relies on: the parent's id must already
// be in its list when the child is inserted.
const Node kNodes[] = {
    {L"Phones", -1}, {L"Alpha 9", 0}, {L"Alpha 10", 0}, {L"Tablets", -1}, {L"Tab S", 3}, {L"Tab S rev2", 4},
};
}  // namespace

class KitTree : public ::testing::Test {
protected:
    // Globals are reset before the window loads so no state from an earlier test reaches the
    // handlers.
    void SetUp() override
    {
        g_tev.clear();
        g_downs.clear();
        g_block = FALSE;
        win = Kit_Load(L"layout\\test.tree.xml");
        ASSERT_NE(0, win);
        tree = XC_GetObjectByName(L"@tree:tree");
        ASSERT_TRUE(XC_IsHXCGUI(tree, XC_TREE));
        XWnd_ShowWindow(win, SW_SHOW);
        XWnd_AdjustLayout(win);
        // The second height is the one later raised to 40 for a taller selected row; with both at
        // 30 and a row space of 4, each row starts 34 pixels below the previous one, the pitch the
        // tests compute with.
        XTree_SetItemHeightDefault(tree, 30, 30);
        XTree_SetRowSpace(tree, 4);
    }
    void TearDown() override { Kit_CloseAll(); }
    // The table above; answers the ids in table order.
    std::vector<int> Fill()
    {
        // Creating an adapter replaces whatever the tree held, so each Fill starts from an empty
        // tree; the two columns get indices 0 and 1 in order.
        HADAPT a = XTree_CreateAdapter(tree);
        EXPECT_EQ(0, XAdTree_AddColumn(a, L"title"));
        EXPECT_EQ(1, XAdTree_AddColumn(a, L"id"));
        std::vector<int> ids;
        for (const Node& n : kNodes) {
            // The parent's id comes from the ids gathered so far, so insertion order must follow
            // table order.
            int id = XTree_InsertItemTextEx(tree, L"title", n.title, n.parent < 0 ? XC_TREE_ROOT : ids[(size_t)n.parent],
                                            XC_TREE_POS_END);
            // Each item stores its own id as text in the second column, which the template binds
            // to its button.
            XTree_SetItemTextEx(tree, id, L"id", std::to_wstring(id).c_str());
            ids.push_back(id);
        }
        return ids;
    }
    // Item ids of the shown rows, top to bottom, read row by row from the test hooks.
    std::vector<int> Rows()
    {
        std::vector<int> r;
        XTEST_TREE_INFO i{};
        XTest_GetTree(tree, &i);
        for (int k = 0; k < i.nRows; ++k) r.push_back(XTest_GetTreeRowItem(tree, k));
        return r;
    }
    RECT ItemRect(int id, int* depth = nullptr)
    {
        // The rectangle starts at all -1; depth is passed through and may be null.
        RECT r{-1, -1, -1, -1};
        XTest_GetTreeItemRect(tree, id, &r, depth);
        return r;
    }
    void LoadTemplate()
    {
        const std::string& z = Kit_Archive();
        // Loads the tree item template from the packed archive with the kit password; a tree test
        // that needs bound objects calls this before Fill.
        HTMPL t = XTemp_LoadZipMem(XC_TEMPLATE_TREE, z.data(), (int)z.size(), L"layout\\item\\test.tree.xml", kKitPassword);
        ASSERT_NE(0, t);
        ASSERT_TRUE(XTree_SetItemTemplate(tree, t));
    }
    HWINDOW win = 0;
    HELE tree = 0;
};

TEST_F(KitTree, NestedItemsShowTheRowsOfExpandedBranchesOnly)
{
    std::vector<int> id = Fill();
    // A fresh adapter numbers items from 1 in insertion order.
    ASSERT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), id);
    for (size_t i = 0; i < id.size(); ++i)
        EXPECT_EQ(kNodes[i].parent < 0 ? XC_TREE_ROOT : id[(size_t)kNodes[i].parent], XTree_GetParentItem(tree, id[i]));
    EXPECT_EQ(-1, XTree_GetParentItem(tree, 99));
    // Every branch starts closed, so only the two root items have rows.
    EXPECT_EQ((std::vector<int>{1, 4}), Rows());

    // Each step toggles one item and lists the rows it must leave, e.g. closing item 1 hides 2 and
    // 3 but leaves 5 open, so 6 still shows under 4.
    struct Step {
        int id;
        BOOL expand;
        std::vector<int> rows;
    } steps[] = {
        {1, TRUE, {1, 2, 3, 4}},
        {4, TRUE, {1, 2, 3, 4, 5}},
        {5, TRUE, {1, 2, 3, 4, 5, 6}},
        {1, FALSE, {1, 4, 5, 6}},
        {4, FALSE, {1, 4}},
        {4, TRUE, {1, 4, 5, 6}},  // the inner branch kept its own state
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(XTree_ExpandItem(tree, s.id, s.expand));
        EXPECT_EQ(s.expand, XTree_IsExpand(tree, s.id)) << s.id;
        EXPECT_EQ(s.rows, Rows()) << "after item " << s.id << (s.expand ? " opened" : " closed");
    }
    // Row k stands at k x (height + space); depth counts from the root's children.
    std::vector<int> rows = Rows();
    // Indexed by id minus 1: both categories sit at depth 0, items 2, 3 and 5 at 1, item 6 at 2.
    const int depthOf[] = {0, 1, 1, 0, 1, 2};
    for (size_t k = 0; k < rows.size(); ++k) {
        int depth = -1;
        RECT r = ItemRect(rows[k], &depth);
        // With no scroll, row 2 spans 68 to 98; the width of 300 is the tree's client width.
        EXPECT_EQ((RECT{0, (LONG)k * 34, 300, (LONG)k * 34 + 30}), r) << "row " << k;
        EXPECT_EQ(depthOf[rows[k] - 1], depth);
    }
    RECT none{};
    // Item 1 was closed in the last step, so item 2 has no row.
    EXPECT_FALSE(XTest_GetTreeItemRect(tree, 2, &none, nullptr)) << "an item of a closed branch has no row";

    // Positions: the front, after a sibling, the end; an unknown parent is refused.
    int front = XTree_InsertItemText(tree, L"Watches", XC_TREE_ROOT, XC_TREE_POS_FIRST);
    // A non-negative position is a sibling id: the new item goes right after item 2 under parent
    // 1.
    int after = XTree_InsertItemText(tree, L"Alpha 9s", 1, 2);
    EXPECT_EQ(7, front);
    EXPECT_EQ(8, after);
    EXPECT_EQ(-1, XTree_InsertItemText(tree, L"lost", 99, XC_TREE_POS_END));
    XTree_ExpandItem(tree, 1, TRUE);
    // Watches goes first at the root, and Alpha 9s sits between items 2 and 3 once item 1 opens.
    EXPECT_EQ((std::vector<int>{7, 1, 2, 8, 3, 4, 5, 6}), Rows());
    EXPECT_STREQ(L"Alpha 9s", XTree_GetItemTextEx(tree, 8, L"title"));
    // Only the title column was written for the new item, so its id column reads empty.
    EXPECT_STREQ(L"", XTree_GetItemTextEx(tree, 8, L"id"));
    EXPECT_FALSE(XTree_ExpandItem(tree, 99, TRUE));

    // A new adapter starts again from id 1 with no rows.
    XTree_CreateAdapter(tree);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(1, XTree_InsertItemText(tree, L"again", XC_TREE_ROOT, XC_TREE_POS_END));
    // The plain insert call's text is read back from the column named "name".
    EXPECT_STREQ(L"again", XTree_GetItemTextEx(tree, 1, L"name"));
}

TEST_F(KitTree, ArchiveTemplateBuildsBoundObjectsForShownItemsAndFires122)
{
    const std::string& z = Kit_Archive();
    // Loading a list-box item file as a tree template yields no template.
    EXPECT_EQ(0, XTemp_LoadZipMem(XC_TEMPLATE_TREE, z.data(), (int)z.size(), L"layout\\item\\test.listbox.xml", kKitPassword))
        << "a list-box file is no tree template";
    LoadTemplate();
    // Registered before Fill so the builds of the first shown items are logged.
    XEle_RegEventC1(tree, XE_TREE_TEMP_CREATE_END, OnCreated);
    Fill();
    XTree_ExpandItem(tree, 1, TRUE);
    // The template objects are built asynchronously, so the checks wait for the kit to go idle.
    ASSERT_TRUE(XTest_WaitIdle(3000));
    RECT tr{};
    XEle_GetWndClientRect(tree, &tr);
    std::set<int> built;
    // Every build must agree with the tree's current depth for that item, and only item 1 is open.
    for (const TreeEv& e : g_tev) {
        built.insert(e.id);
        int depth = -1;
        ItemRect(e.id, &depth);
        EXPECT_EQ(depth, e.depth) << e.id;
        EXPECT_EQ(e.id == 1 ? TRUE : FALSE, e.expand) << e.id;
    }
    // Items 5 and 6 lie in the closed branch of item 4, so they get no objects.
    EXPECT_EQ((std::set<int>{1, 2, 3, 4}), built);
    for (int id : {1, 2, 3, 4}) {
        // Template object 2 is the text shape bound to the title column, 3 the button bound to the
        // id column.
        HXCGUI title = XTree_GetTemplateObject(tree, id, 2), btn = XTree_GetTemplateObject(tree, id, 3);
        ASSERT_TRUE(XC_IsHXCGUI(title, XC_SHAPE_TEXT)) << id;
        ASSERT_TRUE(XC_IsHXCGUI(btn, XC_BUTTON)) << id;
        EXPECT_STREQ(kNodes[id - 1].title, XShapeText_GetText(title));
        EXPECT_STREQ(std::to_wstring(id).c_str(), XBtn_GetText(btn));
        int depth = 0;
        RECT row = ItemRect(id, &depth), r{};
        XEle_GetWndClientRect(title, &r);
        // indent per depth and the expand-button column, then the template's own x
        EXPECT_EQ(tr.left + (depth + 1) * 16 + 20, r.left) << id;
        // With no scroll, the object spans the full row height, offset only by the tree's own top.
        EXPECT_EQ(tr.top + row.top, r.top) << id;
        EXPECT_EQ(tr.top + row.bottom, r.bottom) << id;
    }
    EXPECT_EQ(0, XTree_GetTemplateObject(tree, 5, 2)) << "items of closed branches have no objects";
    // No object with template id 7 exists in the item.
    EXPECT_EQ(0, XTree_GetTemplateObject(tree, 2, 7));

    // A changed text rebuilds that item only.
    g_tev.clear();
    HXCGUI old = XTree_GetTemplateObject(tree, 2, 2);
    ASSERT_TRUE(XTree_SetItemTextEx(tree, 2, L"title", L"Alpha 9 Pro"));
    ASSERT_TRUE(XTest_WaitIdle(3000));
    // The old handle no longer names a text shape: the item's objects were replaced.
    EXPECT_FALSE(XC_IsHXCGUI(old, XC_SHAPE_TEXT));
    EXPECT_STREQ(L"Alpha 9 Pro", XShapeText_GetText(XTree_GetTemplateObject(tree, 2, 2)));
    // Exactly one build, for item 2; the other shown items keep their objects.
    ASSERT_EQ(1u, g_tev.size());
    EXPECT_EQ(2, g_tev[0].id);
}

TEST_F(KitTree, ClicksSelectItemsAndExpandButtonsToggleBranches)
{
    LoadTemplate();
    XEle_RegEventC1(tree, XE_TREE_SELECT, OnSelect);
    // Lets the test see each button-down the tree receives and, through g_block, claim it.
    XEle_RegEventC1(tree, XE_LBUTTONDOWN, OnDown);
    Fill();
    XTree_ExpandItem(tree, 1, TRUE);
    ASSERT_TRUE(XTest_WaitIdle(3000));

    RECT r2 = ItemRect(2);
    // x 100 lies past the indent and expand-button column, on the row's content.
    ASSERT_TRUE(XTest_Click(tree, 0, FALSE, 100, (r2.top + r2.bottom) / 2));
    EXPECT_EQ(2, XTree_GetSelectItem(tree));
    ASSERT_EQ(1, Count(XE_TREE_SELECT));
    EXPECT_EQ(2, g_tev.back().id);
    ASSERT_EQ(1u, g_downs.size());
    EXPECT_EQ((r2.top + r2.bottom) / 2, g_downs[0].y) << "the point reaches 10 in tree coordinates";

    // The expand button of item 1 closes it without selecting.
    RECT r1 = ItemRect(1);
    // x 8 falls on item 1's expand button: the branch closes while the selection and the select
    // count stay as they were.
    ASSERT_TRUE(XTest_Click(tree, 0, FALSE, 8, (r1.top + r1.bottom) / 2));
    EXPECT_FALSE(XTree_IsExpand(tree, 1));
    EXPECT_EQ(2, XTree_GetSelectItem(tree));
    EXPECT_EQ(1, Count(XE_TREE_SELECT));

    // The program selects without an event.
    ASSERT_TRUE(XTree_SetSelectItem(tree, 4));
    EXPECT_EQ(4, XTree_GetSelectItem(tree));
    EXPECT_EQ(1, Count(XE_TREE_SELECT));
    // An unknown id is refused.
    EXPECT_FALSE(XTree_SetSelectItem(tree, 99));

    // A click on an object of an item reaches the tree and selects that item.
    ASSERT_TRUE(XTest_WaitIdle(3000));
    ASSERT_TRUE(XTest_Click(XTree_GetTemplateObject(tree, 1, 3), 0, FALSE, -1, -1));
    EXPECT_EQ(1, XTree_GetSelectItem(tree));
    EXPECT_EQ(2, Count(XE_TREE_SELECT));
    // Clicks on the row, the expand button and the template object each reached the tree's handler
    // once.
    EXPECT_EQ(3u, g_downs.size()) << "row, expand button and the object all reached 10";

    // A handled 10 keeps the kit's hands off.
    g_block = TRUE;
    // Item 1 is closed, so item 4 is the second row here; with the down claimed, neither selection
    // nor expansion changes.
    RECT r4 = ItemRect(4);
    ASSERT_TRUE(XTest_Click(tree, 0, FALSE, 100, (r4.top + r4.bottom) / 2));
    EXPECT_EQ(1, XTree_GetSelectItem(tree));
    EXPECT_FALSE(XTree_IsExpand(tree, 4));
    g_block = FALSE;

    // A double click opens a branch; keys move the selection (126) and open or close it.
    ASSERT_TRUE(XTest_Click(tree, 0, TRUE, 100, (r4.top + r4.bottom) / 2));
    EXPECT_TRUE(XTree_IsExpand(tree, 4));
    EXPECT_EQ(4, XTree_GetSelectItem(tree));
    // Each key lists the expected selection and whether item 4 is open after it; with rows 1, 4,
    // 5, Down moves 4 to 5, Left closes 4 keeping it selected, and End reaches 5 again only after
    // Right reopened 4.
    struct Key {
        UINT vk;
        int sel;
        BOOL open4;
    } keys[] = {{VK_DOWN, 5, TRUE}, {VK_UP, 4, TRUE}, {VK_LEFT, 4, FALSE}, {VK_RIGHT, 4, TRUE}, {VK_HOME, 1, TRUE},
                {VK_END, 5, TRUE}};
    for (const Key& k : keys) {
        int before = Count(XE_TREE_SELECT), was = XTree_GetSelectItem(tree);
        ASSERT_TRUE(XTest_Key(tree, k.vk, 0));
        EXPECT_EQ(k.sel, XTree_GetSelectItem(tree)) << k.vk;
        EXPECT_EQ(k.open4, XTree_IsExpand(tree, 4)) << k.vk;
        // A select event is expected only when the key changed the selection.
        EXPECT_EQ(before + (was != k.sel ? 1 : 0), Count(XE_TREE_SELECT)) << k.vk;
    }
}

TEST_F(KitTree, HitTestsFollowRowsGapsAndTheScrollOffset)
{
    // Thirty closed categories, each holding one child, give 60 items but 30 rows.
    XTree_CreateAdapter(tree);
    std::vector<int> cats;
    for (int i = 0; i < 30; ++i) {
        int c = XTree_InsertItemText(tree, (L"cat " + std::to_wstring(i)).c_str(), XC_TREE_ROOT, XC_TREE_POS_END);
        XTree_InsertItemText(tree, L"dev", c, XC_TREE_POS_END);
        cats.push_back(c);
    }
    ASSERT_TRUE(XTest_WaitIdle(3000));
    struct Hit {
        POINT pt;
        int id;
    } top[] = {{{10, 15}, cats[0]}, {{10, 31}, -1}, {{10, 35}, cats[1]}, {{299, 319}, cats[9]}, {{10, 400}, -1}};
    for (const Hit& h : top) {
        POINT p = h.pt;
        EXPECT_EQ(h.id, XTree_HitTestOffset(tree, &p)) << p.x << "," << p.y;
    }
    XTEST_TREE_INFO i{};
    XTest_GetTree(tree, &i);
    EXPECT_EQ(60, i.nCount);
    EXPECT_EQ(30, i.nRows);
    // The content height has no trailing gap: 30 × 34 − 4 = 1016.
    EXPECT_EQ(30 * 34 - 4, i.nContentH);

    // Showing an item of a closed branch opens it and scrolls it to the bottom edge.
    int last = XTree_InsertItemText(tree, L"deep", cats[29], XC_TREE_POS_END);
    XTree_VisibleItem(tree, last);
    EXPECT_TRUE(XTree_IsExpand(tree, cats[29]));
    ASSERT_TRUE(XTest_WaitIdle(3000));
    XTest_GetTree(tree, &i);
    // Thirty-two rows now give 1084 pixels of content; scrolled to the bottom of a 320-pixel view,
    // the offset is 764.
    EXPECT_EQ(32 * 34 - 4 - 320, i.nScrollY);
    // Item rectangles are reported in view coordinates, so the last row sits flush with the view's
    // bottom edge.
    EXPECT_EQ((RECT{0, 320 - 30, 300, 320}), ItemRect(last));
    POINT p{10, 319};
    EXPECT_EQ(last, XTree_HitTestOffset(tree, &p));
    // The row above ends at 286 and the last row starts at 290, so y 288 is in the gap.
    p = POINT{10, 320 - 30 - 2};  // the gap above it
    EXPECT_EQ(-1, XTree_HitTestOffset(tree, &p));
    // A 320-pixel view holds about ten 34-pixel rows, so only those are built.
    EXPECT_LE(i.nBuiltRows, 11) << "rows are built only in view";
    EXPECT_EQ(i.iLastVisibleRow, 31);

    // A taller selected row pushes the rows below it.
    XTree_SetItemHeightDefault(tree, 30, 40);
    XTree_VisibleItem(tree, cats[0]);
    XTree_SetSelectItem(tree, cats[0]);
    EXPECT_EQ((RECT{0, 0, 300, 40}), ItemRect(cats[0]));
    // Item cats[1] starts after the 40-pixel selected row plus the gap, at 44.
    EXPECT_EQ((RECT{0, 44, 300, 74}), ItemRect(cats[1]));
}

// The shown rows are kept in step with each insertion and expansion (not walked anew): after every
// step of a mixed run they equal a plain walk of a model of the same items.
TEST_F(KitTree, RowsFollowInsertionsAnywhereAndExpansionsAsAFreshWalkWould)
{
    // Mirror of one tree item: its parent id, its children in display order and whether it is
    // open.
    struct Item {
        int parent;
        std::vector<int> kids;
        bool expand = false;
    };
    std::map<int, Item> model;
    std::vector<int> top;
    // Preorder walk that descends only into open items, which is the row order the tree must show.
    auto walk = [&](auto&& self, const std::vector<int>& kids, std::vector<int>* out) -> void {
        for (int id : kids) {
            out->push_back(id);
            if (model[id].expand) self(self, model[id].kids, out);
        }
    };
    auto expected = [&] {
        std::vector<int> out;
        walk(walk, top, &out);
        return out;
    };
    XTree_CreateAdapter(tree);
    enum Op { kInsert, kExpand, kCollapse, kShow };
    struct Step {
        Op op;
        // For inserts, a negative b is a position constant and a non-negative b the step number of
        // the sibling to follow; e.g. {kInsert, 1, 3} puts the new item under step 1's item, right
        // after step 3's.
        int a, b;  // insert: parent (by step number, 0 root) and position; expand: item by step number
    } steps[] = {
        {kInsert, 0, XC_TREE_POS_END},   {kInsert, 0, XC_TREE_POS_END},   {kInsert, 1, XC_TREE_POS_END},
        {kInsert, 1, XC_TREE_POS_END},   {kExpand, 1, 0},                 {kInsert, 1, XC_TREE_POS_FIRST},
        {kInsert, 3, XC_TREE_POS_END},   {kInsert, 3, XC_TREE_POS_END},   {kExpand, 3, 0},
        {kInsert, 1, 3},                 {kInsert, 0, XC_TREE_POS_FIRST}, {kInsert, 0, 1},
        {kInsert, 7, XC_TREE_POS_END},   {kExpand, 7, 0},                 {kInsert, 7, XC_TREE_POS_FIRST},
        {kCollapse, 1, 0},               {kInsert, 3, XC_TREE_POS_END},   {kInsert, 4, XC_TREE_POS_END},
        {kExpand, 1, 0},                 {kShow, 18, 0},                  {kInsert, 2, XC_TREE_POS_END},
        {kCollapse, 3, 0},               {kInsert, 12, XC_TREE_POS_END},  {kExpand, 2, 0},
        {kExpand, 3, 0},                 {kInsert, 13, XC_TREE_POS_END},  {kCollapse, 7, 0},
        {kInsert, 3, 8},                 {kExpand, 7, 0},                 {kExpand, 12, 0},
        {kCollapse, 1, 0},               {kInsert, 0, XC_TREE_POS_FIRST}, {kInsert, 3, XC_TREE_POS_FIRST},
        {kExpand, 1, 0},                 {kInsert, 32, XC_TREE_POS_END},  {kExpand, 32, 0},
        {kInsert, 0, 32},                {kCollapse, 3, 0},               {kExpand, 3, 0},
    };
    // Index 0 holds the root so a parent of 0 means the root; later indices equal step numbers.
    std::vector<int> made(1, XC_TREE_ROOT);  // the item each step made (0 for other steps)
    int n = 0;
    for (const Step& st : steps) {
        ++n;
        int id = 0;
        if (st.op == kInsert) {
            int parent = made[(size_t)st.a];
            // Negative values pass through as position constants; others map to the item that step
            // made.
            int pos = st.b < 0 ? st.b : made[(size_t)st.b];
            id = XTree_InsertItemText(tree, (L"item " + std::to_wstring(n)).c_str(), parent, pos);
            ASSERT_GT(id, 0) << "step " << n;
            std::vector<int>& kids = parent == XC_TREE_ROOT ? top : model[parent].kids;
            auto at = kids.end();
            if (pos == XC_TREE_POS_FIRST) at = kids.begin();
            else if (pos != XC_TREE_POS_END) at = std::find(kids.begin(), kids.end(), pos) + 1;
            kids.insert(at, id);
            model[id].parent = parent;
        } else if (st.op == kShow) {
            int item = made[(size_t)st.a];
            XTree_VisibleItem(tree, item);
            for (int p = model[item].parent; p != XC_TREE_ROOT; p = model[p].parent) model[p].expand = true;
        } else {
            int item = made[(size_t)st.a];
            ASSERT_TRUE(XTree_ExpandItem(tree, item, st.op == kExpand ? TRUE : FALSE));
            model[item].expand = st.op == kExpand;
        }
        // Pushed for every step, inserts or not, so made stays indexed by step number.
        made.push_back(id);
        std::vector<int> want = expected();
        ASSERT_EQ(want, Rows()) << "after step " << n;
        // A show step may have scrolled the view, so positions are compared against the first
        // row's top.
        LONG first = want.empty() ? 0 : ItemRect(want[0]).top;  // under the scroll offset
        for (size_t k = 0; k < want.size(); ++k) {
            int depth = -1, d = 0;
            ASSERT_EQ((LONG)k * 34, ItemRect(want[k], &depth).top - first) << "row " << k << " after step " << n;
            // The expected depth is the number of ancestors below the root.
            for (int p = model[want[k]].parent; p != XC_TREE_ROOT; p = model[p].parent) ++d;
            ASSERT_EQ(d, depth) << "row " << k << " after step " << n;
        }
    }
    // Selecting an item deep in the rows: its row is found again after the rows below it moved.
    std::vector<int> rows = Rows();
    ASSERT_GE(rows.size(), 10u);
    // The selected row becomes 40 pixels tall, 10 more than the others.
    XTree_SetItemHeightDefault(tree, 30, 40);
    XTree_SetSelectItem(tree, rows[5]);
    // A new first root item pushes every row down by one, so rows[5] now stands at row 6.
    XTree_InsertItemText(tree, L"front", XC_TREE_ROOT, XC_TREE_POS_FIRST);
    XTree_VisibleItem(tree, Rows()[0]);
    EXPECT_EQ((RECT{0, 6 * 34, 300, 6 * 34 + 40}), ItemRect(rows[5]));
    // Rows()[7] is the row just under the selected one, so it starts 10 pixels later than the
    // plain 34 pitch.
    EXPECT_EQ(7 * 34 + 10, ItemRect(Rows()[7]).top) << "the row below the taller selected one";
}

TEST_F(KitTree, DrawEventsCarryStatesDepthsAndRowRectangles)
{
    LoadTemplate();
    XTree_SetDrawItemBkFlags(tree, 0);
    XEle_RegEventC1(tree, XE_TREE_DRAWITEM, OnDraw);
    Fill();
    XTree_ExpandItem(tree, 1, TRUE);
    // Item 3 is selected and item 2 will be under the mouse, the two non-zero states checked
    // below.
    XTree_SetSelectItem(tree, 3);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    RECT r2 = ItemRect(2);
    ASSERT_TRUE(XTest_MouseMove(tree, 100, (r2.top + r2.bottom) / 2));
    XTEST_TREE_INFO i{};
    XTest_GetTree(tree, &i);
    EXPECT_EQ(2, i.iMouseStay);
    // Cleared right before the forced redraw so the log holds one full drawing pass.
    g_tev.clear();
    XWnd_RedrawWnd(win, TRUE);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    std::vector<int> rows = Rows();
    ASSERT_GE(g_tev.size(), rows.size());
    // The first logged draws come in row order, each with the row's rectangle and depth; state 2
    // marks the selected item, 1 the hovered one, 0 the rest.
    for (size_t k = 0; k < rows.size(); ++k) {
        const TreeEv& e = g_tev[k];
        int depth = -1;
        RECT r = ItemRect(rows[k], &depth);
        EXPECT_EQ(XE_TREE_DRAWITEM, e.ev);
        EXPECT_EQ(rows[k], e.id);
        EXPECT_EQ(depth, e.depth);
        EXPECT_EQ(r, e.rc);
        EXPECT_EQ(e.id == 3 ? 2 : (e.id == 2 ? 1 : 0), e.state) << e.id;
    }
    // Leaving the window clears the hovered row to -1.
    ASSERT_TRUE(XTest_MouseLeave(win));
    XTest_GetTree(tree, &i);
    EXPECT_EQ(-1, i.iMouseStay);
}

TEST_F(KitTree, WrongKindAndStaleHandlesAnswerNothing)
{
    HADAPT first = XTree_CreateAdapter(tree);
    ASSERT_NE(0, first);
    // A tree adapter handle is refused by table-adapter calls.
    EXPECT_EQ(-1, XAdTable_AddColumn(first, L"x")) << "a tree adapter is no table adapter";
    HADAPT second = XTree_CreateAdapter(tree);
    // Creating the second adapter invalidated the first handle.
    EXPECT_EQ(-1, XAdTree_AddColumn(first, L"x")) << "the replaced adapter is gone";
    EXPECT_EQ(0, XAdTree_AddColumn(second, L"x"));
    int id = XTree_InsertItemText(tree, L"one", XC_TREE_ROOT, XC_TREE_POS_END);
    ASSERT_EQ(1, id);

    // A list box and a list view are the wrong kind for each tree call, which answers with its
    // failure value.
    HELE box = XListBox_Create(0, 0, 50, 50, win);
    HELE view = XListView_Create(0, 0, 50, 50, win);
    for (HELE h : {box, view}) {
        EXPECT_EQ(-1, XTree_InsertItemText(h, L"x", XC_TREE_ROOT, XC_TREE_POS_END));
        EXPECT_EQ(0, XTree_CreateAdapter(h));
        EXPECT_FALSE(XTree_ExpandItem(h, 1, TRUE));
        EXPECT_STREQ(L"", XTree_GetItemTextEx(h, 1, L"name"));
        EXPECT_EQ(-1, XTree_GetSelectItem(h));
    }
    // The reverse holds too: the tree refuses list-box and list-view calls.
    EXPECT_EQ(-1, XListBox_AddItemText(tree, L"x"));
    EXPECT_EQ(0, XListView_Group_GetCount(tree));
    // After destruction the stale handle fails every call, and the tree's adapter is gone with it.
    XEle_Destroy(tree);
    EXPECT_EQ(-1, XTree_InsertItemText(tree, L"x", XC_TREE_ROOT, XC_TREE_POS_END));
    EXPECT_EQ(-1, XTree_GetParentItem(tree, id));
    EXPECT_EQ(0, XTree_GetTemplateObject(tree, id, 1));
    EXPECT_EQ(-1, XAdTree_AddColumn(second, L"y")) << "the adapter dies with its tree";
}

TEST_F(KitTree, ScreenshotOfANestedTree)
{
    LoadTemplate();
    XEle_RegEventC1(tree, XE_TREE_DRAWITEM, OnDraw);
    XTree_SetDrawItemBkFlags(tree, 0);
    Fill();
    // Opening items 1, 4 and 5 shows all six rows.
    for (int id : {1, 4, 5}) XTree_ExpandItem(tree, id, TRUE);
    XTree_SetSelectItem(tree, 5);
    ASSERT_TRUE(XTest_WaitIdle(3000));
    wchar_t path[MAX_PATH];
    // The image is written next to the test executable, found by cutting the module path at its
    // last backslash.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *wcsrchr(path, L'\\') = 0;
    wcscat(path, L"\\kit_tree.png");
    ASSERT_TRUE(XTest_Screenshot(win, path));
    FILE* f = _wfopen(path, L"rb");
    ASSERT_NE(nullptr, f);
    fseek(f, 0, SEEK_END);
    // A floor of 1500 bytes rejects an empty or tiny file.
    EXPECT_GT(ftell(f), 1500);
    fclose(f);
}
