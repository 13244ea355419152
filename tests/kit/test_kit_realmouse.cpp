// The real mouse on kit windows (these tests hold the cursor lock): a window the test interface
// drove still answers it, a window of shapes only gets its leave, a thumb held with the button
// keeps the mouse outside the window, a bar in the window's resize border takes the press, menus
// close on a click outside the program and when it loses the activation, losing the activation or
// a modal window over the element takes the focus, the hover and the tooltip, and a double click
// opens or closes a tree's branch once.
#include "kit_fixture.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "real_input.h"
#include "shot.h"

namespace {
std::vector<int> g_ev;  // events of the window's elements, in order
int XC_CALL OnClick(HELE, BOOL*) { return g_ev.push_back(XE_BNCLICK), 0; }
int XC_CALL OnFocus(HELE, BOOL*) { return g_ev.push_back(XE_SETFOCUS), 0; }
int XC_CALL OnBlur(HELE, BOOL*) { return g_ev.push_back(XE_KILLFOCUS), 0; }
int XC_CALL OnLeave(HELE, BOOL*) { return g_ev.push_back(XE_MOUSELEAVE), 0; }
int XC_CALL OnMenuExit(HELE, BOOL*) { return g_ev.push_back(XE_MENU_EXIT), 0; }
int g_wndLeaves = 0;
int XC_CALL OnWndLeave(HWINDOW, WPARAM, LPARAM, BOOL*) { return ++g_wndLeaves, 0; }

int Count(int ev)
{
    int n = 0;
    for (int e : g_ev) n += e == ev;
    return n;
}

std::wstring Shown_Tip()
{
    wchar_t t[256] = {};
    XTest_GetShownToolTip(t, 256);
    return t;
}

// A plain window of another thread, as another program's would be: activating or not.
class Stranger {
public:
    Stranger(bool activates, int x) : m_activates(activates), m_x(x)
    {
        m_thread = std::thread([this] { Run(); });
        while (!m_hWnd.load()) Sleep(5);
    }
    ~Stranger()
    {
        PostMessageW(m_hWnd.load(), WM_CLOSE, 0, 0);
        m_thread.join();
    }
    HWND Hwnd() const { return m_hWnd.load(); }
    POINT Centre() const
    {
        RECT r;
        GetWindowRect(m_hWnd.load(), &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

private:
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l)
    {
        if (m == WM_DESTROY) PostQuitMessage(0);
        if (m == WM_MOUSEACTIVATE && GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_NOACTIVATE) return MA_NOACTIVATE;
        return DefWindowProcW(h, m, w, l);
    }
    void Run()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KitTestStranger";
        wc.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
        RegisterClassW(&wc);
        DWORD ex = WS_EX_TOPMOST | (m_activates ? 0 : WS_EX_NOACTIVATE);
        HWND h = CreateWindowExW(ex, wc.lpszClassName, L"stranger", WS_POPUP | WS_VISIBLE, m_x, 520, 200, 120, nullptr,
                                 nullptr, wc.hInstance, nullptr);
        m_hWnd = h;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }
    bool m_activates;
    int m_x;
    std::thread m_thread;
    std::atomic<HWND> m_hWnd{nullptr};
};
}  // namespace

class KitRealMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ev.clear();
        g_wndLeaves = 0;
        Real_Park();
        win = XWnd_Create(40, 40, 380, 260, L"real", nullptr, 0);
        ASSERT_NE(0, win);
        edit = XRichEdit_Create(10, 10, 200, 28, win);
        button = XBtn_Create(10, 60, 100, 28, L"确定", win);
        XEle_SetToolTip(button, L"提示文字");
        list = XListBox_Create(230, 10, 140, 200, win);
        XListBox_SetItemTemplateXMLFromString(list, L"<xc_template_listBox><shapeText content=\"{binding field=name}\" "
                                                    L"layout.width=\"fill\" layout.height=\"fill\"/></xc_template_listBox>");
        XListBox_SetItemHeightDefault(list, 22, 22);
        XListBox_CreateAdapter(list);
        for (int i = 0; i < 100; ++i) XListBox_AddItemText(list, (L"行 " + std::to_wstring(i)).c_str());
        XEle_RegEventC1(button, XE_BNCLICK, OnClick);
        XEle_RegEventC1(button, XE_MOUSELEAVE, OnLeave);
        XEle_RegEventC1(edit, XE_SETFOCUS, OnFocus);
        XEle_RegEventC1(edit, XE_KILLFOCUS, OnBlur);
        XWnd_ShowWindow(win, SW_SHOW);
        Real_Raise(win);
    }
    void TearDown() override
    {
        Real_Park();  // before the windows go: nothing else gets the cursor's last move
        Kit_CloseAll();
    }
    HWINDOW win = 0;
    HELE edit = 0, button = 0, list = 0;
};

TEST_F(KitRealMouse, ADrivenWindowStillAnswersTheRealMouse)
{
    ASSERT_TRUE(XTest_Click(button, 0, FALSE, -1, -1));
    EXPECT_EQ(1, Count(XE_BNCLICK));
    ASSERT_TRUE(Real_Click(Real_PointOf(button), false, win));
    EXPECT_EQ(2, Count(XE_BNCLICK)) << "the real click after the test interface's";
    ASSERT_TRUE(XTest_Click(button, 0, FALSE, -1, -1));
    EXPECT_EQ(3, Count(XE_BNCLICK)) << "and the test interface again after the real one";
}

TEST_F(KitRealMouse, AWindowOfShapesOnlyGetsItsLeave)
{
    HWINDOW tip = XWnd_Create(40, 330, 160, 100, L"", XWnd_GetHWND(win), 47);
    ASSERT_NE(0, tip);
    XShapeText_Create(10, 10, 140, 80, L"图", tip);
    XWnd_RegEventC1(tip, WM_MOUSELEAVE, OnWndLeave);
    XWnd_ShowWindow(tip, SW_SHOWNA);
    Real_Raise(tip);
    RECT r;
    GetWindowRect(XWnd_GetHWND(tip), &r);
    ASSERT_TRUE(Real_MoveTo(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, tip));
    EXPECT_EQ(0, g_wndLeaves);
    Real_MoveTo(Real_PointOf(button), win);
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return g_wndLeaves == 1; }, 0, 3000))
        << "its WM_MOUSELEAVE though no element was ever under the mouse";
}

TEST_F(KitRealMouse, AHeldThumbKeepsTheMouseOutsideTheWindow)
{
    XTEST_SCROLLBAR_INFO b{};
    ASSERT_TRUE(XTest_GetScrollBar(list, FALSE, &b));
    ASSERT_TRUE(b.bShown);
    POINT thumb{(b.rcThumb.left + b.rcThumb.right) / 2, (b.rcThumb.top + b.rcThumb.bottom) / 2};
    ClientToScreen(XWnd_GetHWND(win), &thumb);
    ASSERT_TRUE(Real_MoveTo(thumb, win));
    ASSERT_TRUE(Real_Button(true, false, win));
    ASSERT_TRUE(Real_MoveTo(POINT{thumb.x, thumb.y + 60}, win));
    XTest_GetScrollBar(list, FALSE, &b);
    int mid = b.nPos;
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, b.nMax);
    ASSERT_TRUE(XTest_Screenshot(win, Shot_Path(L"kit_thumb_mid_drag").c_str()));
    // Below the window, over nothing of the kit's: the held thumb still has the mouse.
    ASSERT_TRUE(Real_MoveTo(POINT{thumb.x + 40, thumb.y + 400}, win));
    XTest_GetScrollBar(list, FALSE, &b);
    EXPECT_EQ(b.nMax, b.nPos);
    ASSERT_TRUE(Real_MoveTo(POINT{thumb.x, thumb.y + 60}, win));
    XTest_GetScrollBar(list, FALSE, &b);
    EXPECT_EQ(mid, b.nPos) << "back where it was at the same height";
    ASSERT_TRUE(Real_Button(false, false, win));
    ASSERT_TRUE(Real_MoveTo(POINT{thumb.x, thumb.y + 120}, win));
    XTest_GetScrollBar(list, FALSE, &b);
    EXPECT_EQ(mid, b.nPos) << "once the button is up the thumb stays";
    XTEST_LISTBOX_INFO li{};
    XTest_GetListBox(list, &li);
    EXPECT_EQ(mid / 22, li.iFirstVisible);
}

// A bar at the window's right edge lies partly in its resize border: a press on any of its
// columns reaches the bar and pages the list, a drag of its thumb there moves it, and the
// window keeps its size.
TEST_F(KitRealMouse, APressAnywhereOnABarInTheResizeBorderScrolls)
{
    HELE edge = XListBox_Create(230, 10, 150, 200, win);  // its right edge is the window's
    XListBox_SetItemTemplateXMLFromString(edge, L"<xc_template_listBox><shapeText content=\"{binding field=name}\" "
                                                L"layout.width=\"fill\" layout.height=\"fill\"/></xc_template_listBox>");
    XListBox_SetItemHeightDefault(edge, 22, 22);
    XListBox_CreateAdapter(edge);
    for (int i = 0; i < 100; ++i) XListBox_AddItemText(edge, (L"行 " + std::to_wstring(i)).c_str());
    XWnd_RedrawWnd(win, FALSE);
    XTest_WaitIdle(2000);
    XTEST_SCROLLBAR_INFO b{};
    ASSERT_TRUE(XTest_GetScrollBar(edge, FALSE, &b));
    ASSERT_TRUE(b.bShown);
    RECT client{};
    GetClientRect(XWnd_GetHWND(win), &client);
    ASSERT_EQ(client.right, b.rcTrack.right) << "the bar reaches the window's edge";
    EXPECT_EQ(std::vector<int>{}, Real_BarColumnsThatMiss(win, edge))
        << "columns where the press missed the bar";
    // Below the bar the edge is the resize border still.
    POINT below{client.right - 2, client.bottom - 20};
    ClientToScreen(XWnd_GetHWND(win), &below);
    EXPECT_EQ(HTRIGHT, SendMessageW(XWnd_GetHWND(win), WM_NCHITTEST, 0, MAKELPARAM(below.x, below.y)));
    XTest_GetScrollBar(edge, FALSE, &b);
    POINT onBar{b.rcTrack.right - 2, (b.rcThumb.bottom + b.rcTrack.bottom) / 2};
    ClientToScreen(XWnd_GetHWND(win), &onBar);
    EXPECT_EQ(HTCLIENT, SendMessageW(XWnd_GetHWND(win), WM_NCHITTEST, 0, MAKELPARAM(onBar.x, onBar.y)));
}

TEST_F(KitRealMouse, MenusCloseOnAClickOutsideTheProgramAndWhenItLosesTheActivation)
{
    XEle_RegEventC1(edit, XE_MENU_EXIT, OnMenuExit);
    ASSERT_TRUE(Real_Click(Real_PointOf(edit), false, win));  // the user's hand is on the window
    Stranger quiet(false, 40), other(true, 260);
    Real_Raise(win);
    struct Case {
        const char* what;
        bool click;  // a click on the window that takes no activation, else the other takes it
    } cases[] = {{"a click in another program's window", true}, {"another program takes the activation", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_ev.clear();
        POINT at = Real_PointOf(edit, 20, 20);
        HMENUK m = XMenu_Create();
        XMenu_AddItem(m, 1, L"复制(C)", 0, 0);
        ASSERT_TRUE(XMenu_Popup(m, XWnd_GetHWND(win), at.x, at.y, edit, 0));
        XTest_WaitIdle(2000);
        ASSERT_EQ(m, XTest_GetOpenMenu(nullptr));
        if (c.click) {
            ASSERT_TRUE(Real_Click(quiet.Centre()));
        } else {
            SetForegroundWindow(other.Hwnd());
        }
        EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return XTest_GetOpenMenu(nullptr) == 0; }, 0, 3000));
        EXPECT_EQ(1, Count(XE_MENU_EXIT));
        Real_Raise(win);
    }
}

TEST_F(KitRealMouse, LosingTheActivationTakesTheFocusTheHoverAndTheTip)
{
    ASSERT_TRUE(Real_Click(Real_PointOf(edit), false, win));
    ASSERT_EQ((std::vector<int>{XE_SETFOCUS}), g_ev);
    ASSERT_TRUE(Real_MoveTo(Real_PointOf(button), win));
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !Shown_Tip().empty(); }, 0, 3000));
    Stranger other(true, 260);
    SetForegroundWindow(other.Hwnd());
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return Count(XE_KILLFOCUS) == 1; }, 0, 3000))
        << "focus lost with the activation";
    EXPECT_EQ(L"", Shown_Tip());
    EXPECT_GE(Count(XE_MOUSELEAVE), 1);
    // The cursor is still over the button, but the window is not the one in use: no tip.
    EXPECT_FALSE(XTest_WaitFor([](intptr_t) -> BOOL { return !Shown_Tip().empty(); }, 0, 800));
    SetForegroundWindow(XWnd_GetHWND(win));
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return Count(XE_SETFOCUS) == 2; }, 0, 3000))
        << "and back with it";
}

TEST_F(KitRealMouse, AModalWindowOverTheElementHidesItsTip)
{
    ASSERT_TRUE(Real_MoveTo(Real_PointOf(button), win));
    ASSERT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return !Shown_Tip().empty(); }, 0, 3000));
    // As the tool-link worker opens the download-links window: modal, on the worker's thread.
    static std::atomic<HWINDOW> box{0};
    static std::atomic<bool> done{false};
    box = 0;
    done = false;
    HWND owner = XWnd_GetHWND(win);
    std::thread worker([owner] {
        HWINDOW w = XWnd_Create(60, 60, 300, 200, L"box", owner, 0);
        box = w;
        XModalWnd_DoModal(w);
        done = true;
    });
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return box && IsWindowVisible(XWnd_GetHWND(box)); }, 0, 5000));
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return Shown_Tip().empty(); }, 0, 3000));
    EXPECT_EQ(1, Count(XE_MOUSELEAVE));
    XModalWnd_EndModal(box.load(), 0);
    // The worker gives the owner back its input: this thread answers meanwhile.
    EXPECT_TRUE(XTest_WaitFor([](intptr_t) -> BOOL { return done.load(); }, 0, 5000));
    worker.join();
}

namespace {
std::vector<int> g_treeEv;  // the tree's selections (126 + id) and double clicks (14) in order
BOOL g_treeOwnsPresses = FALSE;
int XC_CALL OnTreeSelect(HELE, int id, BOOL*) { return g_treeEv.push_back(XE_TREE_SELECT * 100 + id), 0; }
int XC_CALL OnTreeDouble(HELE, UINT, POINT*, BOOL* handled)
{
    g_treeEv.push_back(XE_LBUTTONDBCLICK);
    *handled = g_treeOwnsPresses;
    return 0;
}
// As the test-point window's brands: a press on a branch opens or closes it and is kept from the
// tree, a press on a leaf goes on (the tree selects it), a double click is kept from the tree.
int XC_CALL OnTreeDown(HELE tree, UINT, POINT* p, BOOL* handled)
{
    if (!g_treeOwnsPresses) return 0;
    POINT pt = *p;
    const int item = XTree_HitTestOffset(tree, &pt);
    if (item > 0 && XTree_GetParentItem(tree, item) == XC_TREE_ROOT) {
        XTree_ExpandItem(tree, item, !XTree_IsExpand(tree, item));
        *handled = TRUE;
    }
    return 0;
}
}  // namespace

// Real double clicks on a tree: on a branch it opens or closes it, once, as its arrow does, with no
// selection beyond the press's; on a leaf it selects it once and reaches the program's handler;
// with handlers that open branches on each press and keep double clicks to themselves (the
// test-point window's), the double click still opens or closes the branch once.
TEST_F(KitRealMouse, ADoubleClickOnABranchOpensOrClosesItOnce)
{
    HELE tree = XTree_Create(10, 100, 210, 150, win);
    const std::string& z = Kit_Archive();
    HTMPL t = XTemp_LoadZipMem(XC_TEMPLATE_TREE, z.data(), (int)z.size(), L"layout\\item\\test.tree.xml", kKitPassword);
    ASSERT_NE(0, t);
    ASSERT_TRUE(XTree_SetItemTemplate(tree, t));
    XTree_SetItemHeightDefault(tree, 30, 30);
    HADAPT a = XTree_CreateAdapter(tree);
    XAdTree_AddColumn(a, L"title");
    XAdTree_AddColumn(a, L"id");
    const int phones = XTree_InsertItemText(tree, L"Phones", XC_TREE_ROOT, XC_TREE_POS_END);
    const int alpha = XTree_InsertItemText(tree, L"Alpha 9", phones, XC_TREE_POS_END);
    const int tablets = XTree_InsertItemText(tree, L"Tablets", XC_TREE_ROOT, XC_TREE_POS_END);
    XTree_InsertItemText(tree, L"Tab S", tablets, XC_TREE_POS_END);
    XEle_RegEventC1(tree, XE_TREE_SELECT, OnTreeSelect);
    XEle_RegEventC1(tree, XE_LBUTTONDBCLICK, OnTreeDouble);
    XEle_RegEventC1(tree, XE_LBUTTONDOWN, OnTreeDown);
    XWnd_RedrawWnd(win, FALSE);
    ASSERT_TRUE(XTest_WaitIdle(2000));
    // On the item's title (an object of its row), past its arrow.
    auto title = [&](int id) {
        RECT r{};
        XTest_GetTreeItemRect(tree, id, &r, nullptr);
        return Real_PointOf(tree, 100, (r.top + r.bottom) / 2);
    };
    struct Case {
        const char* what;
        BOOL ownsPresses;
        int item;
        BOOL openAfter;  // the branch's state after the double click (a leaf: its parent's)
        std::vector<int> events;
    } cases[] = {
        {"branch, closed", FALSE, phones, TRUE, {XE_TREE_SELECT * 100 + phones, XE_LBUTTONDBCLICK}},
        {"branch, open, already selected", FALSE, phones, FALSE, {XE_LBUTTONDBCLICK}},
        {"leaf", FALSE, alpha, TRUE, {XE_TREE_SELECT * 100 + alpha, XE_LBUTTONDBCLICK}},
        {"branch under the program's handlers, closed", TRUE, tablets, TRUE, {XE_LBUTTONDBCLICK}},
        {"branch under the program's handlers, open", TRUE, tablets, FALSE, {XE_LBUTTONDBCLICK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.item == alpha) XTree_ExpandItem(tree, phones, TRUE);
        ASSERT_TRUE(XTest_WaitIdle(2000));
        g_treeOwnsPresses = c.ownsPresses;
        g_treeEv.clear();
        ASSERT_TRUE(Real_DoubleClick(title(c.item), win));
        ASSERT_TRUE(XTest_WaitFor(
            [](intptr_t) -> BOOL { return !g_treeEv.empty() && g_treeEv.back() == XE_LBUTTONDBCLICK; }, 0, 3000))
            << "the double click came";
        const int branch = c.item == alpha ? phones : c.item;
        EXPECT_EQ(c.openAfter, XTree_IsExpand(tree, branch));
        EXPECT_EQ(c.events, g_treeEv);
    }
    g_treeOwnsPresses = FALSE;
}
