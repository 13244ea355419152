// kit_core.h: the kit's object model, handle table, kit lock and the helpers shared by its files.
#pragma once
#include "xcgui.h"
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kit {

// ---- Handle table -------------------------------------------------------------------------
struct Obj {
    intptr_t h = 0;
    int kind = 0;
    intptr_t bindData = 0;
    virtual ~Obj() = default;
};

// Registers the object and returns its new handle. Handles are never reused, so a stale
// handle can never reach a newer object.
intptr_t Handle_Add(Obj* o);
void Handle_Remove(intptr_t h);  // deletes the object
Obj* Handle_Get(intptr_t h);
int Handle_Count();

// ---- Kit lock -----------------------------------------------------------------------------
// One recursive lock around the whole object model. It is never held while a program handler
// or a message loop runs: callers release it completely around those (Lock_ReleaseAll).
void Lock_Acquire();
void Lock_Release();
int Lock_ReleaseAll();          // returns the depth it held
void Lock_Reacquire(int depth);
struct Guard {
    Guard() { Lock_Acquire(); }
    ~Guard() { Lock_Release(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};
// Holds the lock released for its lifetime (around a handler or a loop).
struct Unguard {
    int depth;
    Unguard() : depth(Lock_ReleaseAll()) {}
    ~Unguard() { Lock_Reacquire(depth); }
    Unguard(const Unguard&) = delete;
    Unguard& operator=(const Unguard&) = delete;
};

// ---- Resources ----------------------------------------------------------------------------
struct Font : Obj {
    HFONT hFont = nullptr;
    std::wstring face;
    int size = 9;
    bool bold = false;
    bool autoDestroy = true;
    ~Font() override;
};

struct ImageData;  // decoded pixels shared by every image that cuts from them
struct Image : Obj {
    std::shared_ptr<ImageData> data;
    int sx = 0, sy = 0, sw = 0, sh = 0;  // source cell
    float angle = 0.0f;
    // A picture the program loaded itself goes with the last element that drops it; until one
    // takes it, the program's handle is its only holder and it stays. The resource file's
    // pictures are shared by name and live as long as its cache.
    bool autoRelease = false;
    int holders = 0;  // ImageRefs on it; kit lock
};
// An element's hold on a picture (its shape picture, a background entry): replacing, clearing
// or destroying the holder drops the hold, and the last drop frees a picture that auto-releases.
class ImageRef {
public:
    ImageRef() = default;
    ImageRef(intptr_t h) { Set(h); }  // members take handles as they did before they held them
    ImageRef(const ImageRef& o) { Set(o.h_); }
    ImageRef(ImageRef&& o) noexcept : h_(o.h_) { o.h_ = 0; }
    ImageRef& operator=(const ImageRef& o)
    {
        Set(o.h_);
        return *this;
    }
    ImageRef& operator=(ImageRef&& o) noexcept
    {
        if (this != &o) {
            Set(o.h_);
            o.Set(0);
        }
        return *this;
    }
    ImageRef& operator=(intptr_t h)
    {
        Set(h);
        return *this;
    }
    ~ImageRef() { Set(0); }
    operator intptr_t() const { return h_; }

private:
    void Set(intptr_t h);  // takes the new picture before it lets the old one go
    intptr_t h_ = 0;
};

enum BkType { BK_FILL = 0, BK_IMAGE = 1, BK_BORDER = 2 };
struct BkEntry {
    int states = element_state_normal;  // element_state_* bits
    int type = BK_FILL;
    COLORREF color = 0;
    BYTE alpha = 255;
    ImageRef image;
    std::wstring imageName;  // a resource picture decoded when first drawn
    int width = 1;       // border width
    bool stretch = false;
};
struct BkManager : Obj {
    std::wstring name;
    std::vector<BkEntry> entries;
};

// ---- Elements, shapes and windows -----------------------------------------------------------
struct LayoutSize {
    int type = layout_size_auto;
    int value = 0;
};
struct Handler {
    int event;
    void* fn;
};
// State a kind keeps beyond the common node fields (rich-edit text and runs, ...); freed with it.
struct NodeExt {
    virtual ~NodeExt() = default;
};
// Scroll settings and position of a scrolling element (rich edit, list box, tree, list view,
// scroll view).
struct ScrollState {
    int barSize = 8;
    bool showV = true, showH = true, buttons = true;
    int lineX = 20, lineY = 20;
    int posX = 0, posY = 0;          // content offset shown at the top-left corner
    int contentW = 0, contentH = 0;  // size of the content in pixels
    bool barsOverlay = true;         // content laid out under the vertical bar too (not list boxes)
    intptr_t barV = 0, barH = 0;     // scroll-bar objects, made on request; they die with the view
    ~ScrollState()
    {
        Handle_Remove(barV);
        Handle_Remove(barH);
    }
};

// The size of a text as last measured and what it was measured from: a layout measures a text
// again only when the text, its font or (for wrapping text) the width changed.
struct TextMeasure {
    std::wstring text;
    intptr_t font = 0;  // the kit font it was measured in
    int width = 0;      // the wrapping width; 0 for single-line text
    SIZE size{};
};

// What every element, shape and window has. Kinds with fields of their own are structs below
// (Button, Picture, Window); kinds with more state keep it in `ext`.
struct Node : Obj {
    intptr_t window = 0;   // its kit window (a window: itself)
    intptr_t parent = 0;   // parent element; 0 = directly in the window
    std::vector<intptr_t> children;
    std::wstring name, text, toolTip;
    unsigned textSerial = 0;  // counts the times the text was set from outside a rich edit's own editing
    bool show = true, enabled = true, mouseThrough = false, bkTransparent = false;
    bool dead = false;
    RECT rc{};             // in the window's client
    int x = 0, y = 0;      // requested position (elements outside a flow)
    LayoutSize lw, lh;
    // how it places its children: as a flow (layout elements, windows, any element with a
    // layout.horizon) or at their own positions
    bool flow = false, horizon = false;
    int alignH = layout_align_left, alignV = layout_align_top, space = 0;
    RECT padding{}, border{};
    // looks
    intptr_t font = 0;
    COLORREF textColor = RGB(0, 0, 0);
    BYTE textAlpha = 255;
    bool hasTextColor = false;
    int textAlign = -1;    // DT_*; -1 = the kind's default
    POINT textOffset{};
    bool wrap = false;
    std::vector<BkEntry> bk;
    intptr_t bkm = 0;
    bool drawBorder = false;
    COLORREF borderColor = RGB(200, 200, 200);
    HCURSOR cursor = nullptr;
    intptr_t userData = 0;
    std::vector<Handler> handlers;
    // layout attributes without a field of their own: the kinds that use one read it here
    // (list headers, progress bars, rich edits)
    std::map<std::string, std::string> attrs;
    int itemId = 0;                      // its id in a template; rows find their objects by it
    std::unique_ptr<NodeExt> ext;       // kind-specific state
    std::unique_ptr<ScrollState> scroll; // scrolling elements only
    std::vector<TextMeasure> measured;   // at most a few widths of one text and font
};

// Buttons and text links: the kind of button, its check state and radio group, the element it
// shows while checked, and a link's looks under the mouse.
struct Button : Node {
    int btnType = button_type_default;
    bool checked = false;
    int groupId = 0;
    intptr_t bindEle = 0;
    std::wstring bindName; // layout binding, resolved after the load
    bool closeButton = false;
    COLORREF stayColor = RGB(0, 102, 204);
    BYTE stayAlpha = 255;
    bool hasStayColor = false, underlineStay = false, underlineLeave = false;
};

// Picture shapes.
struct Picture : Node {
    ImageRef image;  // its picture, held while shown here
};

struct KitTimer {
    intptr_t owner;   // element or window
    UINT_PTR id;      // the program's id
    UINT ms;
};

struct Window : Node {
    HWND hWnd = nullptr;
    DWORD tid = 0;
    std::wstring title, layoutEntry;
    int style = 0;
    bool countsForLoop = true;
    bool modal = false;       // layout says so, or DoModal runs
    bool inModal = false, modalEnded = false, escClose = true;
    int modalResult = XC_MODAL_CLOSED;
    bool maxEnabled = true, dragBorder = true;
    int captionHeight = 0;    // drag area at the top
    intptr_t ownBkm = 0;      // XWnd_GetBkManager
    intptr_t focus = 0, hover = 0, pressed = 0;
    std::vector<Handler> wndHandlers;
    std::map<UINT_PTR, KitTimer> timers;  // native timer id -> program timer
    UINT_PTR nextTimer = 100;
    int transparentType = 0;
    BYTE alpha = 255;
    BYTE shadowSize = 0, shadowDepth = 0, shadowAngle = 0;
    BOOL shadowRight = FALSE;
    COLORREF shadowColor = 0;
    std::vector<DWORD> backdrop;  // a layered window's screen under it when shown (top-down BGRA)
    RECT backdropAt{};            // and where that was
    bool layoutDirty = true;
    POINT lastMouse{-1, -1};  // client point of the last mouse move handled
    bool realInput = false;   // real mouse or keys reached it since the test interface last drove it
    int realInputs = 0;       // real input messages handled (the test interface reads it)
    bool tracking = false;    // a leave of the real cursor is asked for
    bool active = false;      // has the activation (tooltips show only then, unless driven)
    bool focusAway = false;   // lost the activation: its focus element has had its 32
    // a scroll bar held with the left button: its view, part, axis and where the thumb was taken
    intptr_t barView = 0;
    int barPart = 0;
    bool barHorz = false;
    int barGrab = 0;
    POINT barPt{};
    intptr_t seq = 0;         // load order for name lookup
    // what its paints did since the test interface last read them
    int paints = 0, drawn = 0, measures = 0;
    RECT painted{};           // the union of the regions painted
};

// Typed lookups under the lock; nullptr for 0, stale or wrong-kind handles.
Node* Node_Get(intptr_t h);            // element, shape or window, alive
Node* Ele_Get(intptr_t h);             // element or shape (not a window)
Node* Ele_GetKind(intptr_t h, int kind);
Button* Btn_Of(Node* n);               // the node as a button or text link; nullptr otherwise
Button* Btn_Get(intptr_t h);
Picture* Pic_Of(Node* n);              // the node as a picture shape; nullptr otherwise
Window* Wnd_Get(intptr_t h);
Window* Wnd_Of(Node* n);
Font* Font_Get(intptr_t h);
Image* Image_Get(intptr_t h);
BkManager* BkM_Get(intptr_t h);
bool Kind_IsShape(int kind);
bool Kind_IsButton(int kind);  // button and text link

// ---- Kind behaviour (kit_kinds.cpp): kinds of their own files register what they do ------------
struct KindOps {
    // Draws the kind's content in place of the text; kit lock held. Only draw-item handlers may
    // run meanwhile (they run without the lock): the kind takes its pointers afresh after each.
    void (*paint)(Window* w, HDC dc, Node* n, int state) = nullptr;
    // Brings what the kind builds from its data (rows of lists, trees, list views) in line before a
    // paint; the handlers of the rows it builds run here, on the owner thread, lock not held.
    void (*sync)(intptr_t h) = nullptr;
    // Default processing of an element event that no handler marked handled (sent, posted or real).
    void (*event)(intptr_t h, int ev, WPARAM wp, LPARAM lp) = nullptr;
    // Left-button mouse messages on the element (down and double click, then moves and the up while
    // it is pressed); the point is in the window's client. Lock not held.
    void (*mouse)(intptr_t h, UINT msg, WPARAM wp, POINT client) = nullptr;
};
void Kind_Register(int kind, const KindOps& ops);
const KindOps* Kind_Ops(int kind);
void Kind_Mouse(intptr_t h, UINT msg, WPARAM wp, POINT client);
// Scrolling (kit_scroll.cpp). The view is the element less its padding and border; a bar shows
// where an axis has more content than view and lies over the view's right or bottom edge. The
// wheel scrolls the nearest scrolling element at or above h; after a layout the children of a
// scroll view move by its position. Kit lock held unless said otherwise.
enum { BAR_NONE = 0, BAR_LINE_BACK, BAR_LINE_FWD, BAR_PAGE_BACK, BAR_PAGE_FWD, BAR_THUMB };
const UINT_PTR kBarTimerId = 7;  // native timer of a held bar; kit timers count from 101
struct BarGeom {
    bool shown = false;
    RECT track{}, back{}, fwd{}, thumb{};  // window client; the arrows are empty when hidden
    int lo = 0, travel = 0, maxPos = 0;     // where the thumb's way starts, its length, the last position
};
struct ScrollGeom {
    RECT view{};  // what shows of the content, bars left out
    BarGeom v, h;
};
ScrollGeom Scroll_Geometry(Node* n);
int Scroll_ViewH(Node* n);  // the height the content shows in
int Scroll_ViewW(Node* n);
bool Scroll_To(Node* n, int x, int y);  // clamped; false when nothing moved
// A row kind's element (list box, tree, list view) moved its view: the rows in view and a header
// that follows them are placed at once (a posted sync) rather than at the next paint, which waits
// behind every other message (kit_rows.cpp). Other kinds: nothing.
void Rows_Scrolled(Node* n);
bool Scroll_Wheel(intptr_t h, int delta);
void Scroll_AfterLayout(Node* n);
void Scroll_Paint(HDC dc, Node* n);
// The view whose bar lies under a window-client point over element he, and the part there.
intptr_t Scroll_BarAt(intptr_t he, POINT pt, int* part, bool* horz);
// A bar held with the left button, on the window's own thread (lock not held).
void Scroll_BarDown(intptr_t hw, intptr_t view, int part, bool horz, POINT pt);
void Scroll_BarMove(intptr_t hw, POINT pt);
void Scroll_BarTimer(intptr_t hw);
bool Scroll_BarUp(intptr_t hw);  // false when no bar was held
// Layered windows with a drawn shadow (kit_layered.cpp).
bool Layered_Paint(HWND hWnd, intptr_t hw);         // false when the window is not layered
void Layered_Apply(intptr_t hw);                    // style bits after the transparent type changed; lock not held
void Layered_Dirty(Window* w);                      // repaint soon, on the owner thread
void Layered_BeforeShow(HWND hWnd, intptr_t hw);    // before a show: what the screen shows under it; lock not held
bool Layered_Screenshot(Window* w, const wchar_t* path, bool* ok);
// Tooltips (kit_tooltip.cpp): the hovered element changed on this thread (0: none).
void Tip_Hover(intptr_t he);
// Channel commands for input and element state (kit_test_edit.cpp): leave, wheel, edit, elements,
// timers. False when the command is not one of them.
bool Channel_More(const std::string& cmd, const std::string& args, std::string* answer);
// Channel commands for lists and menus (kit_test_list.cpp): rows, header, menu, choose.
bool Channel_Lists(const std::string& cmd, const std::string& args, std::string* answer);
// The resize edge under a screen point of a caption-less window whose border drags (0: none).
LRESULT Border_HitTest(HWND hWnd, intptr_t hw, LPARAM screenPt);

// ---- Tree operations (kit_tree.cpp) -----------------------------------------------------------
// Creates a node of a kind under parent (element or window handle); 0 when parent is bad.
Node* Node_Create(int kind, intptr_t parent);
// A node at x, y with a fixed size of cx by cy (what the XXx_Create exports make).
Node* Node_CreateAt(int kind, int x, int y, int cx, int cy, intptr_t parent);
void Node_Destroy(intptr_t h);      // fires 33 on the subtree, drops names and timers
void Name_Register(Node* n);
void Name_Drop(intptr_t h);
intptr_t Name_Find(const std::wstring& name);
bool Node_IsVisible(Node* n);       // itself and all ancestors
void Node_Invalidate(Node* n, const RECT* within = nullptr);  // repaint its rectangle (within a bound)
void Node_Dirty(Node* n);          // relayout before the next paint, and repaint
void Node_SetText(Node* n, const wchar_t* text);
// Sets a node's text from outside its own editing; a rich edit takes such a text over on its next use.
inline void Node_PutText(Node* n, std::wstring text)
{
    n->text = std::move(text);
    ++n->textSerial;
}
HFONT Node_Font(Node* n);           // element font or the default
intptr_t Node_FontHandle(Node* n);  // the kit font Node_Font answers for (0: the stock font)
Font* Font_Default();
// These fire 35 without the lock: Node pointers of the caller are stale afterwards.
void Radio_Check(intptr_t h, bool fireEvents);  // checks a radio, unchecks its group
bool Btn_SetCheck(intptr_t h, bool check, bool fire);
void Bind_Update(Button* btn);                  // shows or hides the bound element

// ---- Layout (kit_layout.cpp) ----------------------------------------------------------------
void Layout_Window(Window* w);
void Layout_Node(Node* n);
SIZE Layout_ContentSize(Node* n, int widthHint);

// ---- Events (kit_events.cpp) ------------------------------------------------------------------
// Runs every handler of the event (event-1 handlers first) without the kit lock, then the kit's
// default processing unless a handler marked it handled. Must run on the owner thread.
intptr_t Event_Fire(intptr_t h, int ev, intptr_t a, intptr_t b, bool* handled);
intptr_t Event_Send(intptr_t h, int ev, WPARAM wp, LPARAM lp);  // handlers + default
LRESULT Event_WndRaw(intptr_t hw, UINT msg, WPARAM wp, LPARAM lp, bool* handled);
bool Event_WndMsg(intptr_t hw, UINT msg, WPARAM wp, LPARAM lp);
void Event_Default(intptr_t h, int ev, WPARAM wp, LPARAM lp);
int Event_WndTimer(intptr_t hw, UINT_PTR id);
void Trace_Add(intptr_t h, int ev, WPARAM wp, LPARAM lp, bool handled);

// ---- Threads (kit_thread.cpp) -----------------------------------------------------------------
extern DWORD g_uiThread;
extern bool g_inRunLoop;
// Runs fn on the thread that owns hWnd and waits; directly when already there.
void Thread_RunOn(HWND hWnd, DWORD tid, void (*fn)(void*), void* arg);
void Thread_PostEvent(HWND hWnd, intptr_t h, int ev, WPARAM wp, LPARAM lp);
HWND Thread_Helper();
enum {
    WM_KIT_CALL = WM_APP + 0x310,
    WM_KIT_POSTEVENT,
    WM_KIT_PING,
    WM_KIT_UICALL,
    WM_KIT_INPUT  // lParam: a MSG with input of the test interface (posted: new, freed by the window)
};

// ---- Input of the test interface (kit_window.cpp) ----------------------------------------------
// The test interface's input goes through the path of real input (WM_KIT_INPUT carries it). Once
// the test interface is in use in a process, each window counts as driven by it until real input
// (the hardware's mouse or keys) reaches the window: tests share one screen, one cursor and one
// activation, so a driven window does not take a leave of the real cursor, another program taking
// the activation, or a real click elsewhere as meant for it. Lock held.
extern bool g_testInUse;
bool Wnd_Driven(Window* w);
void Test_Drive(Window* w);  // the test interface addresses w (0: only marks its use)

// ---- Windows (kit_window.cpp) -----------------------------------------------------------------
Window* Wnd_New(intptr_t parentWindow, HWND parentHwnd);
bool Wnd_CreateNative(Window* w, HWND owner, int x, int y, int cx, int cy);
void Wnd_Close(intptr_t hw);
void Wnd_Destroying(Window* w);
int Wnd_LiveCount();
std::vector<intptr_t> Wnd_List();
void Focus_Set(intptr_t hw, intptr_t he);                 // fires 32 and 31; owner thread
// Whether the calling thread owns the native window that holds the element.
bool Ele_OnOwnerThread(intptr_t he);
// Posts fn(the node's handle) to the owner thread of its window, once: *posted marks a call on
// its way (the callee clears it). Marks the node for repainting. Kit lock held.
void Node_PostOwnerCall(Node* n, void (*fn)(void*), bool* posted);
intptr_t Hit_At(intptr_t hw, POINT pt, bool* enabled);    // deepest element taking the mouse

// ---- Modal loops (kit_modal.cpp) ------------------------------------------------------------
void Modal_End(intptr_t hw, int result);
bool Modal_Running(intptr_t hw);

// ---- Painting (kit_paint.cpp) ----------------------------------------------------------------
// Before a window paints, on its thread, lock not held: the kinds that build from data sync.
void Paint_Prepare(intptr_t hw);
// Paints the window, or only what lies in region `only` (client coordinates) when one is given.
void Paint_Window(Window* w, HDC hdc, const RECT& client, HRGN only = nullptr);
void Paint_CountMeasure(Node* n);  // a text of the node was measured (the test interface counts them)
bool Paint_Screenshot(Window* w, const wchar_t* path);
void Paint_Image(HDC hdc, Image* img, int x, int y, int w, int h, bool stretch);
void Paint_Startup();
void Paint_Shutdown();
// A drawing context for program handlers over dc, its coordinates offset by org.
intptr_t Draw_Begin(HDC dc, POINT org);
void Draw_End(intptr_t hd);
HDC Draw_DC(intptr_t hd);

// ---- Pop-up menus (kit_menu.cpp) -------------------------------------------------------------
// A key press reaching a window of a thread with an open menu: true when the menu took it.
bool Menu_Key(UINT vk);
// A button goes down in window hw: open menus in other windows close (other threads' at their
// next message).
void Menu_ClickElsewhere(intptr_t hw);
// Window hw lost the activation (every menu of its thread closes) or went disabled (the menus
// opened for its elements close). Lock not held.
void Menu_CloseFor(intptr_t hw, bool wholeThread);

// ---- List boxes (kit_listbox.cpp), trees and list views -------------------------------------
// Mouse moves over a window: the row under the mouse in its lists (kit_rows.h, Rows_MouseStay).
// A button down on an object inside a list box row (tree item, list-view entry) also reaches the
// list box's handlers, with the point in its coordinates. Answers the list box when they left the
// event to it (the caller then lets it select), else 0. ev: XE_LBUTTONDOWN, XE_RBUTTONDOWN or
// XE_LBUTTONDBCLICK; lock not held.
intptr_t ListBox_Bubble(intptr_t he, int ev, UINT flags, POINT client);
// Column names of a tree's adapter, of a list view's group and item columns (test channel).
bool Tree_Columns(intptr_t h, std::vector<std::wstring>* cols);
bool ListView_Columns(intptr_t h, std::vector<std::wstring>* groupCols, std::vector<std::wstring>* itemCols);

// ---- Archive and resources ---------------------------------------------------------------------
// Reads an entry of a classic-encrypted or plain ZIP in memory; '\' and '/' are alike.
bool Zip_Read(const void* zip, int len, const wchar_t* entry, const wchar_t* password, std::string* out);
bool Res_Load(const void* zip, int len, const wchar_t* entry, const wchar_t* password);
intptr_t Res_Image(const std::wstring& name);
intptr_t Res_BkM(const std::wstring& name);
intptr_t Image_FromMemory(const void* data, int size);  // a picture that auto-releases
int Image_Width(Image* img);
int Image_Height(Image* img);
bool Color_Parse(const char* s, COLORREF* c, BYTE* a);
intptr_t Font_Make(const wchar_t* face, int size, bool bold);
intptr_t Font_FromSpec(const char* spec);  // "face,size[,bold]"

// ---- Layout files (kit_loader.cpp) ---------------------------------------------------------------
intptr_t Loader_Window(const std::string& xml, const wchar_t* entry, intptr_t parentWindow);

// ---- Text helpers ---------------------------------------------------------------------------
std::wstring Utf8ToW(const char* s);
std::string WToUtf8(const wchar_t* s);
const wchar_t* Ret_Text(const std::wstring& s);   // per-thread answer buffer
// One line on stderr about something the kit refused, kept for the test interface too.
void Kit_Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Stub_Called(const char* name);

}  // namespace kit
