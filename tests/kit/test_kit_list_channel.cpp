// The list and menu commands of the loopback channel: rows and header read back, a menu listed
// and one of its items chosen, by a client on another thread while this thread pumps.
#include "kit_channel_client.h"
#include "kit_fixture.h"

#include <string>
#include <vector>

namespace {
// Menu item ids chosen, in order. Only the first test below registers OnSelect, so exactly one id
// is expected there.
std::vector<int> g_chosen;
// Handler for XE_MENU_SELECT on the list box: records the chosen id and returns 0.
int XC_CALL OnSelect(HELE, int id, BOOL*)
{
    g_chosen.push_back(id);
    return 0;
}
}  // namespace

TEST(KitListChannel, RowsHeaderAndMenusOverTheChannel)
{
    HWINDOW win = Kit_Load(L"layout\\test.lists.xml");
    ASSERT_NE(0, win);
    XWnd_ShowWindow(win, SW_SHOW);
    HELE box = XC_GetObjectByName(L"@lists:box"), head = XC_GetObjectByName(L"@lists:header");
    XList_AddColumnText(head, 150, L"机型");
    XList_AddColumnText(head, 90, L"版本");
    HADAPT a = XListBox_CreateAdapter(box);
    XAdTable_AddColumn(a, L"model");
    XAdTable_AddColumn(a, L"ver");
    for (int i = 0; i < 50; ++i) {
        // Each text holds quotes, so the row reply must carry them JSON-escaped: row 49 appears as
        // 机 \"49\".
        int r = XListBox_AddItemTextEx(box, L"model", (L"机 \"" + std::to_wstring(i) + L"\"").c_str());
        XListBox_SetItemTextEx(box, r, L"ver", L"1.0");
        // Row data is 7 * i, so row 49 must report 343.
        XListBox_SetItemData(box, r, 7 * i);
    }
    // Set by the program before the channel opens; the rows reply must report it as "select":3.
    XListBox_SetSelectItem(box, 3);
    XEle_RegEventC1(box, XE_MENU_SELECT, OnSelect);
    HMENUK m = XMenu_Create();
    XMenu_AddItem(m, 100, L"复制内容", 0, 0);
    RECT wr;
    GetWindowRect(XWnd_GetHWND(win), &wr);
    // The list box is handed to the popup, and OnSelect is registered on it, so choosing item 100
    // over the channel lands in g_chosen.
    ASSERT_TRUE(XMenu_Popup(m, XWnd_GetHWND(win), wr.left + 40, wr.top + 60, box, 0));
    // Lets the menu and the rows be built before the client starts asking.
    XTest_WaitIdle(2000);

    const int port = Kit_FreePort();
    ASSERT_TRUE(XTest_OpenChannel(port));
    // The first command starts at row 48 and asks for more rows than remain, so only 48 and 49 may
    // come back. The menu is listed, item 100 chosen, and the menu listed again, now closed, so
    // "menu":0. A handle of 0 must be refused.
    const std::vector<std::string> commands = {"rows " + std::to_string(box) + " 48 5",
                                               "header " + std::to_string(head), "menu", "choose 100", "menu",
                                               "rows 0"};
    std::vector<std::string> replies;
    ASSERT_TRUE(Kit_ChannelRun(port, commands, &replies));
    // The channel answers one reply per command, in order, so each reply can be indexed by its
    // command.
    ASSERT_EQ(commands.size(), replies.size());
    const std::string& rows = replies[0];
    EXPECT_NE(std::string::npos, rows.find("\"count\":50,\"select\":3")) << rows;
    EXPECT_NE(std::string::npos, rows.find("\"columns\":[\"model\",\"ver\"]")) << rows;
    EXPECT_NE(std::string::npos, rows.find("{\"i\":49,\"data\":343,")) << rows;
    EXPECT_NE(std::string::npos, rows.find(u8"\"cells\":[\"机 \\\"49\\\"\",\"1.0\"]")) << rows;
    EXPECT_EQ(std::string::npos, rows.find("\"i\":50")) << "only rows that exist";
    // Header columns come back as title and width pairs, in the order they were added.
    EXPECT_EQ(u8"{\"ok\":true,\"columns\":[[\"机型\",150],[\"版本\",90]]}", replies[1]);
    EXPECT_NE(std::string::npos, replies[2].find(u8"[100,\"复制内容\",0,")) << replies[2];
    EXPECT_EQ("{\"ok\":true}", replies[3]);
    EXPECT_EQ("{\"ok\":true,\"menu\":0}", replies[4]);
    EXPECT_EQ("{\"ok\":false}", replies[5]);
    EXPECT_EQ(std::vector<int>{100}, g_chosen);
    XWnd_CloseWindow(win);
}

TEST(KitListChannel, TreeAndListViewOverTheChannel)
{
    HWINDOW win = Kit_Load(L"layout\\test.tree.xml");
    ASSERT_NE(0, win);
    XWnd_ShowWindow(win, SW_SHOW);
    HELE tree = XC_GetObjectByName(L"@tree:tree");
    // Rows 30 px high, so the two visible rows lie at 0..30 and 30..60, and the content height is
    // 60.
    XTree_SetItemHeightDefault(tree, 30, 30);
    HADAPT a = XTree_CreateAdapter(tree);
    XAdTree_AddColumn(a, L"title");
    XAdTree_AddColumn(a, L"id");
    int cat = XTree_InsertItemTextEx(tree, L"title", L"华为", XC_TREE_ROOT, XC_TREE_POS_END);
    // The quotes test escaping in the tree reply, which must carry nova \"9\".
    int dev = XTree_InsertItemText(tree, L"nova \"9\"", cat, XC_TREE_POS_END);
    XTree_SetItemTextEx(tree, dev, L"id", L"1103");
    // Its parent is never expanded, so this item counts toward "count":3 but is not among the rows
    // listed.
    XTree_InsertItemText(tree, L"closed", dev, XC_TREE_POS_END);
    XTree_ExpandItem(tree, cat, TRUE);
    XTree_SetSelectItem(tree, dev);
    // Groups 10 px high and items 100 x 20: the group sits at 0..10, its item at 10..30, and the
    // content height is 10 + 20 = 30.
    HELE view = XListView_Create(0, 200, 300, 100, win);
    XListView_SetItemSize(view, 100, 20);
    XListView_SetGroupHeight(view, 10);
    XListView_Group_AddItemText(view, L"block", -1);
    XListView_Item_AddItemText(view, 0, L"课程", -1);
    XListView_SetItemUserData(view, 0, 0, 42);
    XTest_WaitIdle(2000);

    const int port = Kit_FreePort();
    ASSERT_TRUE(XTest_OpenChannel(port));
    const std::vector<std::string> commands = {"tree " + std::to_string(tree), "listview " + std::to_string(view),
                                               "tree " + std::to_string(view), "listview 0"};
    std::vector<std::string> replies;
    ASSERT_TRUE(Kit_ChannelRun(port, commands, &replies));
    ASSERT_EQ(commands.size(), replies.size());
    EXPECT_EQ(u8"{\"ok\":true,\"count\":3,\"select\":2,\"stay\":-1,\"scroll\":0,\"content\":60,\"columns\":[\"title\",\"id\"],"
              u8"\"rows\":[{\"id\":1,\"depth\":0,\"parent\":0,\"open\":true,\"rect\":[0,0,300,30],\"cells\":[\"华"
              u8"为\",\"\"]},{\"id\":2,\"depth\":1,\"parent\":1,\"open\":false,\"rect\":[0,30,300,60],\"cells\":"
              u8"[\"nova \\\"9\\\"\",\"1103\"]}]}",
              replies[0]);
    EXPECT_EQ(u8"{\"ok\":true,\"select\":[-1,-1],\"scroll\":0,\"content\":30,\"groups\":[{\"rect\":[0,0,300,10],\"cells\":"
              u8"[\"block\"],\"items\":[{\"rect\":[0,10,100,30],\"data\":42,\"cells\":[\"课程\"]}]}]}",
              replies[1]);
    EXPECT_EQ("{\"ok\":false}", replies[2]);
    EXPECT_EQ("{\"ok\":false}", replies[3]);
    XWnd_CloseWindow(win);
}
