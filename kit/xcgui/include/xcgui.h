/* xcgui.h: public interface of the UI kit DLL (xcgui.dll).
 *
 * Conventions that hold for every call:
 * - Every object (window, element, shape, image, font, background manager, template,
 *   adapter, menu, drawing context) is a pointer-sized id from one handle table. A call on
 *   0, on a destroyed object or on an object of the wrong kind does nothing and answers 0,
 *   FALSE, -1 (index getters) or "" (text getters).
 * - Every text is UTF-16 (WSTR) except XC_atoutf8 / XC_wtoa.
 * - Texts answered by the kit (XBtn_GetText, ...) live in a per-thread buffer of the kit
 *   that stays valid until a few more text calls on the same thread: copy them at once.
 * - Every call is safe from any thread. Native-window work (creation, destruction, timers,
 *   focus) runs on the thread that owns the window; handlers run on that thread too.
 * - Functions and handlers use the C calling convention, so the i686 exports carry their
 *   plain names.
 *
 * Handlers are registered with XEle_RegEventC1 / XWnd_RegEventC1. Every element handler
 * receives the element first and `BOOL* pbHandled` last; the arguments between depend on
 * the event (see the XE_* list and the typedefs below). All handlers of an event run in
 * registration order; event 1 handlers run before the specific ones. Marking the event
 * handled stops only the kit's own default processing, never later handlers.
 */
#ifndef XCGUI_H
#define XCGUI_H

#include <windows.h>
#include <stdint.h>

#ifdef XCGUI_BUILD
#define XC_API __declspec(dllexport)
#else
#define XC_API __declspec(dllimport)
#endif
#define XC_CALL __cdecl

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles ---------------------------------------------------------------------- */
typedef intptr_t HXCGUI;  /* any kit object */
typedef intptr_t HWINDOW; /* kit window */
typedef intptr_t HELE;    /* element (not a shape) */
typedef intptr_t HIMG;
typedef intptr_t HFNT;
typedef intptr_t HBKM;   /* background manager: per-state fills, borders and images */
typedef intptr_t HTMPL;  /* item template */
typedef intptr_t HADAPT; /* data adapter */
typedef intptr_t HMENUK; /* pop-up menu */
typedef intptr_t HDRAW;  /* drawing context handed to paint handlers */
typedef const wchar_t* WSTR;

/* ---- Object kinds (XC_IsHXCGUI) --------------------------------------------------- */
enum {
    XC_WINDOW = 1,
    XC_MODALWINDOW = 2,
    XC_ELE = 21,          /* plain element */
    XC_BUTTON = 22,
    XC_RICHEDIT = 23,
    XC_PROGRESSBAR = 25,
    XC_LIST = 27,
    XC_LISTBOX = 28,
    XC_TREE = 29,
    XC_LISTVIEW = 30,
    XC_SCROLLVIEW = 31,
    XC_SCROLLBAR = 32,
    XC_TEXTLINK = 41,
    XC_LAYOUT = 53,
    XC_SHAPE_TEXT = 62,
    XC_SHAPE_PICTURE = 63,
    XC_IMAGE = 70,
    XC_FONT = 71,
    XC_BKMANAGER = 72,
    XC_TEMPLATE = 73,
    XC_ADAPTER_TABLE = 74,
    XC_ADAPTER_MAP = 75,
    XC_ADAPTER_TREE = 76,
    XC_ADAPTER_LISTVIEW = 77,
    XC_MENU = 78,
    XC_DRAW = 79
};

/* ---- Element events (XEle_RegEventC1) --------------------------------------------- */
enum {
    XE_ALL = 1,            /* int (HELE, int event, WPARAM, LPARAM, BOOL*) */
    XE_PAINT = 2,          /* int (HELE, HDRAW, BOOL*)  before the children are drawn */
    XE_MOUSEMOVE = 5,      /* int (HELE, UINT flags, POINT* eleClient, BOOL*) */
    XE_MOUSESTAY = 6,      /* mouse enters: same shape as 5 */
    XE_MOUSELEAVE = 8,     /* int (HELE, BOOL*) */
    XE_MOUSEWHEEL = 9,     /* same shape as 5; flags carry the wheel delta in the high word */
    XE_LBUTTONDOWN = 10,   /* same shape as 5 */
    XE_RBUTTONDOWN = 12,   /* same shape as 5 */
    XE_LBUTTONDBCLICK = 14,/* same shape as 5 */
    XE_XC_TIMER = 16,      /* int (HELE, UINT_PTR id, BOOL*) */
    XE_SETFOCUS = 31,      /* int (HELE, BOOL*) */
    XE_KILLFOCUS = 32,     /* int (HELE, BOOL*) */
    XE_DESTROY = 33,       /* int (HELE, BOOL*) */
    XE_BNCLICK = 34,       /* int (HELE, BOOL*)  default: checks a check/radio button */
    XE_BUTTON_CHECK = 35,  /* int (HELE, BOOL checked, BOOL*) */
    XE_KEYDOWN = 39,       /* int (HELE, WPARAM vk, LPARAM, BOOL*) */
    XE_CHAR = 41,          /* int (HELE, WPARAM ch, LPARAM, BOOL*) */
    XE_MENU_POPUP_WND = 58,/* int (HELE, HMENUK, HWINDOW menuWnd, int parentItemId, BOOL*) */
    XE_MENU_SELECT = 59,   /* int (HELE, int itemId, BOOL*) */
    XE_MENU_DRAW_BACKGROUND = 60, /* int (HELE, HDRAW, XC_MENU_DRAWBG*, BOOL*) */
    XE_MENU_DRAWITEM = 61, /* int (HELE, HDRAW, XC_MENU_DRAWITEM*, BOOL*) */
    XE_MENU_EXIT = 62,     /* int (HELE, BOOL*) */
    XE_LISTBOX_TEMP_CHOOSE = 81,  /* int (HELE, XC_LISTBOX_ITEM*, BOOL*)  set item->hTemp */
    XE_LISTBOX_TEMP_CREATE_END = 82, /* int (HELE, XC_LISTBOX_ITEM*, BOOL*) */
    XE_LISTBOX_DRAWITEM = 85,     /* int (HELE, HDRAW, XC_LISTBOX_ITEM*, BOOL*) */
    XE_LISTBOX_SELECT = 86,       /* int (HELE, int item, BOOL*) */
    XE_LIST_HEADER_TEMP_CREATE_END = 111, /* int (HELE, XC_LIST_HEADER_ITEM*, BOOL*) */
    XE_TREE_TEMP_CREATE_END = 122,/* int (HELE, XC_TREE_ITEM*, BOOL*) */
    XE_TREE_DRAWITEM = 125,       /* int (HELE, HDRAW, XC_TREE_ITEM*, BOOL*) */
    XE_TREE_SELECT = 126,         /* int (HELE, int itemId, BOOL*) */
    XE_LISTVIEW_TEMP_CREATE = 141,/* int (HELE, XC_LISTVIEW_ITEM*, HTMPL* out, BOOL*) */
    XE_LISTVIEW_TEMP_CREATE_END = 142, /* int (HELE, XC_LISTVIEW_ITEM*, BOOL*) */
    XE_RICHEDIT_CHANGE = 161      /* int (HELE, WPARAM reason, BOOL*) */
};

/* ---- Window events (XWnd_RegEventC1) ---------------------------------------------- */
enum {
    XWM_WINDPROC = 0x7002, /* LRESULT (HWINDOW, UINT msg, WPARAM, LPARAM, BOOL*) before the kit */
    XWM_XC_TIMER = 0x7005  /* int (HWINDOW, UINT_PTR id, BOOL*) */
    /* any other number: that Windows message, int (HWINDOW, WPARAM, LPARAM, BOOL*) */
};

/* ---- Handler shapes ------------------------------------------------------------------ */
typedef int (XC_CALL *XC_EVENT0)(HELE hEle, BOOL* pbHandled);
typedef int (XC_CALL *XC_EVENT1)(HELE hEle, intptr_t a, BOOL* pbHandled);
typedef int (XC_CALL *XC_EVENT2)(HELE hEle, intptr_t a, intptr_t b, BOOL* pbHandled);
typedef int (XC_CALL *XC_EVENT_ALL)(HELE hEle, int nEvent, WPARAM wParam, LPARAM lParam, BOOL* pbHandled);
typedef int (XC_CALL *XC_EVENT_MOUSE)(HELE hEle, UINT nFlags, POINT* pPt, BOOL* pbHandled);
typedef int (XC_CALL *XC_EVENT_PAINT)(HELE hEle, HDRAW hDraw, BOOL* pbHandled);
typedef int (XC_CALL *XC_EVENT_TIMER)(HELE hEle, UINT_PTR nID, BOOL* pbHandled);
typedef int (XC_CALL *XC_EVENT_CHECK)(HELE hEle, BOOL bCheck, BOOL* pbHandled);
typedef int (XC_CALL *XC_EVENT_KEY)(HELE hEle, WPARAM wParam, LPARAM lParam, BOOL* pbHandled);
typedef LRESULT (XC_CALL *XC_WND_PROC)(HWINDOW hWindow, UINT msg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled);
typedef int (XC_CALL *XC_WND_TIMER)(HWINDOW hWindow, UINT_PTR nID, BOOL* pbHandled);
typedef int (XC_CALL *XC_WND_MSG)(HWINDOW hWindow, WPARAM wParam, LPARAM lParam, BOOL* pbHandled);
typedef intptr_t (XC_CALL *XC_UI_CALL)(intptr_t data);

/* ---- Constants ----------------------------------------------------------------------- */
enum { layout_size_fixed = 0, layout_size_fill = 1, layout_size_auto = 2, layout_size_weight = 3 };
enum { layout_align_left = 0, layout_align_top = 0, layout_align_right = 2, layout_align_center = 4,
       layout_align_bottom = 8 };
enum { button_type_default = 0, button_type_radio = 1, button_type_check = 2 };
enum { xc_font_style_regular = 0, xc_font_style_bold = 1 };
/* Element / background-manager states: bits, so one fill may serve several states. */
enum { element_state_normal = 1, element_state_stay = 2, element_state_down = 4,
       element_state_check = 8, element_state_disable = 16 };
/* XWnd_Create style bits. 47 = caption-less pop-up, no activation, no caption buttons, topmost,
   not in the task bar: the image tip. */
enum { xc_window_style_popup = 1, xc_window_style_noactivate = 2, xc_window_style_notaskbar = 4,
       xc_window_style_nobuttons = 8, xc_window_style_topmost = 32 };
enum { window_transparent_false = 0, window_transparent_shaped = 1, window_transparent_shadow = 2 };
enum { XC_MODAL_CLOSED = -1 }; /* XModalWnd_DoModal without XModalWnd_EndModal */
enum { menu_item_flag_hover = 1, menu_item_flag_check = 2, menu_item_flag_popup = 4,
       menu_item_flag_separator = 8, menu_item_flag_disable = 16 };
/* List-view templates: 0x30 loads a file's group (block header) and item parts together
   (XTemp_LoadZipMemEx answers them as one template of each of the types 0x10 and 0x20). */
enum { XC_TEMPLATE_LISTBOX = 2, XC_TEMPLATE_LIST = 4, XC_TEMPLATE_TREE = 8,
       XC_TEMPLATE_LISTVIEW_GROUP = 0x10, XC_TEMPLATE_LISTVIEW_ITEM = 0x20,
       XC_TEMPLATE_LISTVIEW_GROUP_ITEM = 0x30 };
/* Tree item ids start at 1; the root is 0. Insert positions: the end, the front, or after the
   sibling with that id. */
enum { XC_TREE_ROOT = 0, XC_TREE_POS_FIRST = -2, XC_TREE_POS_END = -3 };

/* ---- Records handed to handlers ---------------------------------------------------- */
typedef struct XC_POS { int iRow; int iColumn; } XC_POS;
typedef struct XC_LISTBOX_ITEM {
    int index;          /* row */
    int nState;         /* 0 normal, 1 mouse stays, 2 selected */
    intptr_t nUserData; /* item data */
    RECT rcItem;        /* in the drawing context's coordinates */
    HTMPL hTemp;        /* event 81: the handler may set the row's template */
    HELE hListBox;
} XC_LISTBOX_ITEM;
typedef struct XC_LIST_HEADER_ITEM { int index; RECT rcItem; HELE hList; } XC_LIST_HEADER_ITEM;
typedef struct XC_TREE_ITEM { int nID; int nState; int nDepth; RECT rcItem; BOOL bExpand; HELE hTree; } XC_TREE_ITEM;
typedef struct XC_LISTVIEW_ITEM { int iGroup; int iItem; int nState; RECT rcItem; HELE hListView; } XC_LISTVIEW_ITEM;
typedef struct XC_MENU_DRAWBG { HMENUK hMenu; HWINDOW hWindow; int nParentID; } XC_MENU_DRAWBG;
typedef struct XC_MENU_DRAWITEM {
    HMENUK hMenu; HWINDOW hWindow; int nID; int nState; RECT rcItem; HIMG hIcon; WSTR pText;
} XC_MENU_DRAWITEM;

/* ---- 1. Process, loop, global ---------------------------------------------------------- */
XC_API BOOL XC_CALL XInitXCGUI(WSTR pText);   /* starts GDI+, makes this thread the UI thread */
XC_API void XC_CALL XRunXCGUI(void);          /* until the last kit window closes or a quit */
XC_API void XC_CALL XExitXCGUI(void);
XC_API intptr_t XC_CALL XC_CallUiThread(XC_UI_CALL pCall, intptr_t data);
XC_API HXCGUI XC_CALL XC_GetObjectByName(WSTR pName);  /* newest window first */
XC_API BOOL XC_CALL XC_IsHWINDOW(HXCGUI h);
XC_API BOOL XC_CALL XC_IsHELE(HXCGUI h);
XC_API BOOL XC_CALL XC_IsHXCGUI(HXCGUI h, int nType);
XC_API BOOL XC_CALL XC_LoadResourceZipMem(const void* data, int length, WSTR pFileName, WSTR pPassword);
XC_API HWINDOW XC_CALL XC_LoadLayoutZipMem(const void* data, int length, WSTR pFileName, WSTR pPassword, HXCGUI hParent);
XC_API void XC_CALL XC_PostQuitMessage(int nExitCode);
XC_API LRESULT XC_CALL XC_SendMessage(HWINDOW hWindow, UINT msg, WPARAM wParam, LPARAM lParam);
XC_API void XC_CALL XC_SetActivateTopWindow(void);
XC_API void XC_CALL XC_SetDefaultFont(HFNT hFont);
XC_API HFNT XC_CALL XC_GetDefaultFont(void);
XC_API const char* XC_CALL XC_atoutf8(const char* pGbk);  /* per-thread buffer */
XC_API const char* XC_CALL XC_wtoa(WSTR pText);           /* UTF-16 to GBK, per-thread buffer */

/* ---- 2. Resources and templates ------------------------------------------------------- */
XC_API HIMG XC_CALL XRes_GetImage(WSTR pName);  /* "a.png", "@a.png", "a.png,N,k" (cell k of N) */
XC_API HBKM XC_CALL XRes_GetBkM(WSTR pName);
XC_API HTMPL XC_CALL XTemp_LoadZipMem(int nType, const void* data, int length, WSTR pFileName, WSTR pPassword);
XC_API BOOL XC_CALL XTemp_LoadZipMemEx(int nType, const void* data, int length, WSTR pFileName, WSTR pPassword,
                                       HTMPL* pOutTemp1, HTMPL* pOutTemp2);

/* ---- 3. Windows ------------------------------------------------------------------------- */
/* A window made in code places its children at their own x, y (no flow); style bits above. */
XC_API HWINDOW XC_CALL XWnd_Create(int x, int y, int cx, int cy, WSTR pTitle, HWND hWndParent, int nStyle);
XC_API BOOL XC_CALL XWnd_ShowWindow(HWINDOW hWindow, int nCmdShow);
XC_API void XC_CALL XWnd_CloseWindow(HWINDOW hWindow);
XC_API void XC_CALL XWnd_AdjustLayout(HWINDOW hWindow);
XC_API void XC_CALL XWnd_RedrawWnd(HWINDOW hWindow, BOOL bImmediate);
XC_API HWND XC_CALL XWnd_GetHWND(HWINDOW hWindow);
XC_API BOOL XC_CALL XWnd_RegEventC1(HWINDOW hWindow, UINT nEvent, void* pFun);
XC_API void XC_CALL XWnd_EnableMaxWindow(HWINDOW hWindow, BOOL bEnable);
XC_API void XC_CALL XWnd_EnableDragBorder(HWINDOW hWindow, BOOL bEnable);
XC_API HBKM XC_CALL XWnd_GetBkManager(HWINDOW hWindow);
XC_API void XC_CALL XWnd_SetLayoutSize(HWINDOW hWindow, int left, int top, int right, int bottom);
XC_API void XC_CALL XWnd_SetTransparentType(HWINDOW hWindow, int nType);
XC_API void XC_CALL XWnd_SetTransparentAlpha(HWINDOW hWindow, BYTE alpha);
XC_API void XC_CALL XWnd_SetShadowInfo(HWINDOW hWindow, BYTE nSize, BYTE nDepth, BYTE nAngeleSize, BOOL bRightAngle, COLORREF color);
XC_API void XC_CALL XWnd_GetShadowInfo(HWINDOW hWindow, BYTE* pnSize, BYTE* pnDepth, BYTE* pnAngeleSize, BOOL* pbRightAngle, COLORREF* pColor);
XC_API void XC_CALL XWnd_Move(HWINDOW hWindow, int x, int y);
XC_API BOOL XC_CALL XWnd_GetClientRect(HWINDOW hWindow, RECT* pRect);
XC_API BOOL XC_CALL XWnd_GetDrawRect(HWINDOW hWindow, RECT* pRect);
XC_API HELE XC_CALL XWnd_HitChildEle(HWINDOW hWindow, POINT* pPt);
XC_API void XC_CALL XWnd_SetFocusEle(HWINDOW hWindow, HELE hFocusEle); /* 0: no element has focus */
XC_API BOOL XC_CALL XWnd_SetXCTimer(HWINDOW hWindow, UINT_PTR nIDEvent, UINT uElapse);
XC_API BOOL XC_CALL XWnd_KillXCTimer(HWINDOW hWindow, UINT_PTR nIDEvent);
XC_API int XC_CALL XModalWnd_DoModal(HWINDOW hWindow);  /* XC_MODAL_CLOSED when closed without EndModal */
XC_API void XC_CALL XModalWnd_EndModal(HWINDOW hWindow, int nResult);
XC_API void XC_CALL XModalWnd_EnableEscClose(HWINDOW hWindow, BOOL bEnable);

/* ---- 4. Elements ------------------------------------------------------------------------ */
XC_API BOOL XC_CALL XEle_RegEventC1(HELE hEle, int nEvent, void* pFun);
XC_API intptr_t XC_CALL XEle_SendEvent(HELE hEle, int nEvent, WPARAM wParam, LPARAM lParam);
XC_API BOOL XC_CALL XEle_PostEvent(HELE hEle, int nEvent, WPARAM wParam, LPARAM lParam);
XC_API void XC_CALL XEle_ShowEle(HXCGUI hEle, BOOL bShow);
XC_API void XC_CALL XEle_Enable(HELE hEle, BOOL bEnable);
XC_API BOOL XC_CALL XEle_IsEnable(HELE hEle);
XC_API void XC_CALL XEle_SetFont(HELE hEle, HFNT hFont);
XC_API HFNT XC_CALL XEle_GetFont(HELE hEle);
XC_API void XC_CALL XEle_SetTextColor(HELE hEle, COLORREF color, BYTE alpha);
XC_API void XC_CALL XEle_SetToolTip(HXCGUI hEle, WSTR pText);
XC_API void XC_CALL XEle_SetUserData(HXCGUI hEle, intptr_t nData);
XC_API intptr_t XC_CALL XEle_GetUserData(HXCGUI hEle);
XC_API void XC_CALL _XC_BindData(HXCGUI h, intptr_t data);
XC_API intptr_t XC_CALL _XC_GetBindData(HXCGUI h);
XC_API void XC_CALL XEle_SetLayoutWidth(HXCGUI hEle, int nType, int nWidth);
XC_API void XC_CALL XEle_SetLayoutHeight(HXCGUI hEle, int nType, int nHeight);
XC_API void XC_CALL XEle_SetWidth(HXCGUI hEle, int nWidth);
XC_API void XC_CALL XEle_SetHeight(HXCGUI hEle, int nHeight);
XC_API void XC_CALL XEle_SetPadding(HXCGUI hEle, int left, int top, int right, int bottom);
XC_API void XC_CALL XEle_SetBorderSize(HELE hEle, int left, int top, int right, int bottom);
XC_API void XC_CALL XEle_EnableBkTransparent(HELE hEle, BOOL bEnable);
XC_API void XC_CALL XEle_EnableMouseThrough(HELE hEle, BOOL bEnable);
XC_API void XC_CALL XEle_SetBkMagager(HELE hEle, HBKM hBkInfoM); /* the name is spelled so */
XC_API void XC_CALL XEle_AddBkFill(HELE hEle, int nState, COLORREF color, BYTE alpha);
XC_API void XC_CALL XEle_AddBkImage(HELE hEle, int nState, HIMG hImage);
XC_API void XC_CALL XEle_ClearBkInfo(HELE hEle);
XC_API void XC_CALL XEle_SetCursor(HELE hEle, HCURSOR hCursor);
XC_API HWINDOW XC_CALL XEle_GetHWINDOW(HXCGUI hEle);
XC_API HWND XC_CALL XEle_GetHWND(HXCGUI hEle);
XC_API int XC_CALL XEle_GetZOrder(HXCGUI hEle);   /* index among the parent's children, -1 */
XC_API void XC_CALL XEle_Destroy(HXCGUI hEle);
XC_API void XC_CALL XEle_AdjustLayout(HXCGUI hEle);
XC_API void XC_CALL XEle_RedrawEle(HXCGUI hEle, BOOL bImmediate);
XC_API BOOL XC_CALL XEle_SetXCTimer(HELE hEle, UINT_PTR nIDEvent, UINT uElapse);
XC_API BOOL XC_CALL XEle_KillXCTimer(HELE hEle, UINT_PTR nIDEvent);
XC_API void XC_CALL XEle_PointWndClientToEleClient(HXCGUI hEle, POINT* pPt);
/* element tree (shapes included) */
XC_API HXCGUI XC_CALL XEle_GetParent(HXCGUI hEle);      /* parent element, 0 for a window's child */
XC_API int XC_CALL XEle_GetChildCount(HXCGUI hEleOrWindow);
XC_API HXCGUI XC_CALL XEle_GetChildByIndex(HXCGUI hEleOrWindow, int index);
XC_API BOOL XC_CALL XEle_SetZOrder(HXCGUI hEle, int index); /* move to that child index */
XC_API int XC_CALL XEle_GetWidth(HXCGUI hEle);
XC_API int XC_CALL XEle_GetHeight(HXCGUI hEle);
XC_API BOOL XC_CALL XEle_GetRect(HXCGUI hEle, RECT* pRect);       /* in the parent's client */
XC_API BOOL XC_CALL XEle_GetWndClientRect(HXCGUI hEle, RECT* pRect); /* in the window's client */
XC_API BOOL XC_CALL XEle_IsShow(HXCGUI hEle);

/* ---- 5. Layout element ------------------------------------------------------------------ */
XC_API HELE XC_CALL XLayout_Create(int x, int y, int cx, int cy, HXCGUI hParent);
XC_API HELE XC_CALL XLayout_CreateEx(HXCGUI hParent);
XC_API void XC_CALL XLayout_SetHorizon(HELE hLayout, BOOL bEnable);
XC_API void XC_CALL XLayout_SetAlignH(HELE hLayout, int nAlign);
XC_API void XC_CALL XLayout_SetAlignV(HELE hLayout, int nAlign);
XC_API void XC_CALL XLayout_SetSpace(HELE hLayout, int nSpace);
XC_API void XC_CALL XLayout_SetPadding(HELE hLayout, int left, int top, int right, int bottom);

/* ---- 6. Buttons and text links ---------------------------------------------------------- */
XC_API HELE XC_CALL XBtn_Create(int x, int y, int cx, int cy, WSTR pName, HXCGUI hParent);
XC_API void XC_CALL XBtn_SetText(HELE hEle, WSTR pName);
XC_API WSTR XC_CALL XBtn_GetText(HELE hEle);
XC_API BOOL XC_CALL XBtn_IsCheck(HELE hEle);
XC_API void XC_CALL XBtn_SetBindEle(HELE hEle, HXCGUI hBindEle);
XC_API HXCGUI XC_CALL XBtn_GetBindEle(HELE hEle);
XC_API void XC_CALL XBtn_SetType(HELE hEle, int nType);      /* button_type_* */
XC_API BOOL XC_CALL XBtn_SetCheck(HELE hEle, BOOL bCheck);   /* fires 35 when it changes */
XC_API void XC_CALL XBtn_SetTextAlign(HELE hEle, int nFlags);/* DT_* */
XC_API void XC_CALL XBtn_SetOffset(HELE hEle, int x, int y); /* text offset */
XC_API void XC_CALL XBtn_SetGroupID(HELE hEle, int nID);     /* radio group among siblings */
XC_API HELE XC_CALL XTextLink_Create(int x, int y, int cx, int cy, WSTR pName, HXCGUI hParent);
XC_API void XC_CALL XTextLink_SetTextColorStay(HELE hEle, COLORREF color, BYTE alpha);
XC_API void XC_CALL XTextLink_EnableUnderlineStay(HELE hEle, BOOL bEnable);
XC_API void XC_CALL XTextLink_EnableUnderlineLeave(HELE hEle, BOOL bEnable);

/* ---- 7. Shapes ----------------------------------------------------------------------- */
XC_API void XC_CALL XShape_Redraw(HXCGUI hShape);
XC_API HXCGUI XC_CALL XShapeText_Create(int x, int y, int cx, int cy, WSTR pName, HXCGUI hParent);
XC_API void XC_CALL XShapeText_SetText(HXCGUI hTextBlock, WSTR pName);
XC_API WSTR XC_CALL XShapeText_GetText(HXCGUI hTextBlock);
XC_API void XC_CALL XShapeText_SetFont(HXCGUI hTextBlock, HFNT hFontx);
XC_API void XC_CALL XShapeText_SetTextColor(HXCGUI hTextBlock, COLORREF color, BYTE alpha);
XC_API HXCGUI XC_CALL XShapePic_Create(int x, int y, int cx, int cy, HXCGUI hParent);
XC_API void XC_CALL XShapePic_SetImage(HXCGUI hShape, HIMG hImage);

/* ---- 8. Rich edit (positions are row, column in UTF-16 units) ------------------------------ */
XC_API HELE XC_CALL XRichEdit_Create(int x, int y, int cx, int cy, HXCGUI hParent);
XC_API void XC_CALL XRichEdit_SetText(HELE hEle, WSTR pString);
/* Texts in and out break lines with CR LF (two units of every length); len is the
   buffer size in wchar_t, terminator included; the answer is the number of units copied. */
XC_API int XC_CALL XRichEdit_GetText(HELE hEle, wchar_t* pOut, int len);
XC_API int XC_CALL XRichEdit_GetTextLength(HELE hEle);
XC_API void XC_CALL XRichEdit_InsertString(HELE hEle, WSTR pString, HFNT hFont);
XC_API void XC_CALL XRichEdit_DeleteAll(HELE hEle);
XC_API void XC_CALL XRichEdit_DeleteSelect(HELE hEle);
XC_API void XC_CALL XRichEdit_SelectAll(HELE hEle);
XC_API void XC_CALL XRichEdit_SetSelect(HELE hEle, int iStartRow, int iStartCol, int iEndRow, int iEndCol);
XC_API BOOL XC_CALL XRichEdit_GetSelectPosition(HELE hEle, XC_POS* pBegin, XC_POS* pEnd);
XC_API int XC_CALL XRichEdit_GetSelectText(HELE hEle, wchar_t* pOut, int len);
XC_API void XC_CALL XRichEdit_SetCurrentPos(HELE hEle, int iRow, int iColumn);
XC_API int XC_CALL XRichEdit_GetCurrentColumn(HELE hEle);
XC_API BOOL XC_CALL XRichEdit_IsEmpty(HELE hEle);
XC_API BOOL XC_CALL XRichEdit_IsPassword(HELE hEle);
XC_API void XC_CALL XRichEdit_EnableReadOnly(HELE hEle, BOOL bEnable);
XC_API BOOL XC_CALL XRichEdit_IsReadOnly(HELE hEle);  // set by XRichEdit_EnableReadOnly or the layout
XC_API void XC_CALL XRichEdit_EnableMultiLine(HELE hEle, BOOL bEnable);
XC_API void XC_CALL XRichEdit_EnableAutoWrap(HELE hEle, BOOL bEnable);
XC_API void XC_CALL XRichEdit_EnableEvent_XE_RICHEDIT_CHANGE(HELE hEle, BOOL bEnable);
XC_API void XC_CALL XRichEdit_SetItemColorEx(HELE hEle, int iStartRow, int iStartCol, int iEndRow, int iEndCol, COLORREF color, BYTE alpha);
XC_API void XC_CALL XRichEdit_SetItemFontEx(HELE hEle, int iStartRow, int iStartCol, int iEndRow, int iEndCol, HFNT hFont);
XC_API void XC_CALL XRichEdit_ClipboardCut(HELE hEle);
XC_API void XC_CALL XRichEdit_ClipboardCopy(HELE hEle);
XC_API void XC_CALL XRichEdit_ClipboardPaste(HELE hEle);

/* ---- 9. Scroll view and scroll bar -------------------------------------------------------- */
XC_API void XC_CALL XSView_SetScrollBarSize(HELE hEle, int size);
XC_API HELE XC_CALL XSView_GetScrollBarV(HELE hEle);
XC_API void XC_CALL XSView_ShowSBarV(HELE hEle, BOOL bShow);
XC_API void XC_CALL XSView_ShowSBarH(HELE hEle, BOOL bShow);
XC_API void XC_CALL XSView_SetLineSize(HELE hEle, int nWidth, int nHeight);
XC_API void XC_CALL XSBar_ShowButton(HELE hEle, BOOL bShow);
XC_API void XC_CALL XSBar_ScrollTop(HELE hEle);

/* ---- 10. List box ------------------------------------------------------------------------ */
XC_API HELE XC_CALL XListBox_Create(int x, int y, int cx, int cy, HXCGUI hParent);
XC_API HADAPT XC_CALL XListBox_CreateAdapter(HELE hEle);
XC_API BOOL XC_CALL XListBox_SetItemTemplate(HELE hEle, HTMPL hTemp);
XC_API BOOL XC_CALL XListBox_SetItemTemplateXMLFromString(HELE hEle, WSTR pXml);
XC_API int XC_CALL XListBox_AddItemText(HELE hEle, WSTR pText);
XC_API int XC_CALL XListBox_AddItemTextEx(HELE hEle, WSTR pName, WSTR pText);
XC_API BOOL XC_CALL XListBox_SetItemTextEx(HELE hEle, int iItem, WSTR pName, WSTR pText);
XC_API WSTR XC_CALL XListBox_GetItemTextEx(HELE hEle, int iItem, WSTR pName);
XC_API WSTR XC_CALL XListBox_GetItemText(HELE hEle, int iItem, int iColumn);
XC_API BOOL XC_CALL XListBox_SetItemIntEx(HELE hEle, int iItem, WSTR pName, int nValue);
XC_API BOOL XC_CALL XListBox_GetItemIntEx(HELE hEle, int iItem, WSTR pName, int* pOutValue);
XC_API BOOL XC_CALL XListBox_SetItemData(HELE hEle, int iItem, intptr_t nUserData);
XC_API intptr_t XC_CALL XListBox_GetItemData(HELE hEle, int iItem);
XC_API BOOL XC_CALL XListBox_DeleteItem(HELE hEle, int iItem);
XC_API BOOL XC_CALL XListBox_DeleteItemAll(HELE hEle);
XC_API int XC_CALL XListBox_GetCount_AD(HELE hEle);
XC_API BOOL XC_CALL XListBox_SetSelectItem(HELE hEle, int iItem);  /* -1 clears */
XC_API int XC_CALL XListBox_GetSelectItem(HELE hEle);
XC_API void XC_CALL XListBox_EnableMultiSel(HELE hEle, BOOL bEnable);
XC_API void XC_CALL XListBox_SetItemHeightDefault(HELE hEle, int nHeight, int nSelHeight);
XC_API void XC_CALL XListBox_GetItemHeightDefault(HELE hEle, int* pHeight, int* pSelHeight);
XC_API void XC_CALL XListBox_SetRowSpace(HELE hEle, int nSpace);
XC_API int XC_CALL XListBox_GetRowSpace(HELE hEle);
XC_API void XC_CALL XListBox_SetDrawItemBkFlags(HELE hEle, int nFlags);
XC_API void XC_CALL XListBox_VisibleItem(HELE hEle, int iItem);
XC_API void XC_CALL XListBox_RefreshData(HELE hEle);
XC_API void XC_CALL XListBox_RefreshItem(HELE hEle, int iItem);
XC_API int XC_CALL XListBox_GetItemMouseStay(HELE hEle);
XC_API int XC_CALL XListBox_HitTestOffset(HELE hEle, POINT* pPt);
XC_API HXCGUI XC_CALL XListBox_GetTemplateObject(HELE hEle, int iItem, int nTempItemID);
XC_API int XC_CALL XListBox_GetItemIndexFromHXCGUI(HELE hEle, HXCGUI hXCGUI);

/* ---- 11. List (used as a column header strip) ------------------------------------------- */
XC_API HELE XC_CALL XList_Create(int x, int y, int cx, int cy, HXCGUI hParent);
XC_API BOOL XC_CALL XList_SetItemTemplate(HELE hEle, HTMPL hTemp);
XC_API BOOL XC_CALL XList_SetItemTemplateXMLFromString(HELE hEle, WSTR pXml);
XC_API HADAPT XC_CALL XList_CreateAdapterHeader(HELE hEle);
XC_API HADAPT XC_CALL XList_GetAdapterHeader(HELE hEle);
XC_API int XC_CALL XList_AddColumn(HELE hEle, int width, WSTR pName);
XC_API int XC_CALL XList_AddColumnText(HELE hEle, int nWidth, WSTR pText); /* title under "name"+(i+1) */
XC_API void XC_CALL XList_DeleteColumnAll(HELE hEle);
XC_API int XC_CALL XList_GetColumnCount(HELE hEle);
XC_API int XC_CALL XList_GetColumnWidth(HELE hEle, int iColumn);
XC_API void XC_CALL XList_EnableDragChangeColumnWidth(HELE hEle, BOOL bEnable);
XC_API HELE XC_CALL XList_GetHeaderHELE(HELE hEle);
XC_API HXCGUI XC_CALL XList_GetHeaderTemplateObject(HELE hEle, int iColumn, int nTempItemID);

/* ---- 12. Adapters ------------------------------------------------------------------------- */
XC_API int XC_CALL XAdTable_AddColumn(HADAPT hAdapter, WSTR pName);
XC_API BOOL XC_CALL XAdMap_SetItemText(HADAPT hAdapter, WSTR pName, WSTR pValue);
XC_API void XC_CALL XAd_Destroy(HADAPT hAdapter);

/* ---- 13. Tree ---------------------------------------------------------------------------- */
XC_API HELE XC_CALL XTree_Create(int x, int y, int cx, int cy, HXCGUI hParent);
XC_API BOOL XC_CALL XTree_SetItemTemplate(HELE hEle, HTMPL hTemp);
XC_API int XC_CALL XTree_InsertItemText(HELE hEle, WSTR pValue, int nParentID, int insertID);
XC_API int XC_CALL XTree_InsertItemTextEx(HELE hEle, WSTR pName, WSTR pValue, int nParentID, int insertID);
XC_API int XC_CALL XTree_GetSelectItem(HELE hEle);
XC_API BOOL XC_CALL XTree_IsExpand(HELE hEle, int nID);
XC_API BOOL XC_CALL XTree_ExpandItem(HELE hEle, int nID, BOOL bExpand);
XC_API HADAPT XC_CALL XTree_CreateAdapter(HELE hEle);
XC_API int XC_CALL XAdTree_AddColumn(HADAPT hAdapter, WSTR pName);
XC_API BOOL XC_CALL XTree_SetItemTextEx(HELE hEle, int nID, WSTR pName, WSTR pValue);
XC_API WSTR XC_CALL XTree_GetItemTextEx(HELE hEle, int nID, WSTR pName);
XC_API BOOL XC_CALL XTree_SetSelectItem(HELE hEle, int nID);
XC_API int XC_CALL XTree_GetParentItem(HELE hEle, int nID);
XC_API void XC_CALL XTree_VisibleItem(HELE hEle, int nID);
XC_API int XC_CALL XTree_HitTestOffset(HELE hEle, POINT* pPt);
XC_API void XC_CALL XTree_SetRowSpace(HELE hEle, int nSpace);
XC_API void XC_CALL XTree_SetItemHeightDefault(HELE hEle, int nHeight, int nSelHeight);
XC_API void XC_CALL XTree_SetDrawItemBkFlags(HELE hEle, int nFlags);
XC_API void XC_CALL XTree_SetIndentation(HELE hEle, int nWidth); /* per depth and the expand button's column */
XC_API HXCGUI XC_CALL XTree_GetTemplateObject(HELE hEle, int nID, int nTempItemID);

/* ---- 14. List view (iItem -1 names a block's header) -------------------------------------- */
XC_API HELE XC_CALL XListView_Create(int x, int y, int cx, int cy, HXCGUI hParent);
XC_API HADAPT XC_CALL XListView_CreateAdapter(HELE hEle);
XC_API BOOL XC_CALL XListView_SetItemTemplate(HELE hEle, HTMPL hTemp);
XC_API int XC_CALL XListView_Group_AddItemText(HELE hEle, WSTR pValue, int iPos); /* -1 append */
XC_API int XC_CALL XListView_Group_GetCount(HELE hEle);
XC_API void XC_CALL XListView_DeleteAllGroup(HELE hEle);
XC_API void XC_CALL XListView_SetRowSpace(HELE hEle, int space);
XC_API void XC_CALL XListView_SetColumnSpace(HELE hEle, int space);
XC_API void XC_CALL XListView_SetAlignSize(HELE hEle, int left, int top, int right, int bottom);
XC_API void XC_CALL XListView_SetGroupHeight(HELE hEle, int height);
XC_API void XC_CALL XListView_SetItemSize(HELE hEle, int width, int height);
XC_API void XC_CALL XListView_SetDrawItemBkFlags(HELE hEle, int nFlags);
XC_API int XC_CALL XListView_Item_AddItemText(HELE hEle, int iGroup, WSTR pValue, int iPos);
XC_API BOOL XC_CALL XListView_SetItemTextEx(HELE hEle, int iGroup, int iItem, WSTR pName, WSTR pValue);
XC_API WSTR XC_CALL XListView_GetItemTextEx(HELE hEle, int iGroup, int iItem, WSTR pName);
XC_API BOOL XC_CALL XListView_SetItemUserData(HELE hEle, int iGroup, int iItem, intptr_t nData);
XC_API intptr_t XC_CALL XListView_GetItemUserData(HELE hEle, int iGroup, int iItem);
XC_API void XC_CALL XListView_VisibleItem(HELE hEle, int iGroup, int iItem);
XC_API int XC_CALL XListView_Item_GetCount(HELE hEle, int iGroup);
XC_API BOOL XC_CALL XListView_GetSelectItem(HELE hEle, int* piGroup, int* piItem);
XC_API HXCGUI XC_CALL XListView_GetTemplateObject(HELE hEle, int iGroup, int iItem, int nTempItemID);
XC_API int XC_CALL XAdListView_Group_AddColumn(HADAPT hAdapter, WSTR pName);
XC_API int XC_CALL XAdListView_Item_AddColumn(HADAPT hAdapter, WSTR pName);

/* ---- 15. Menu --------------------------------------------------------------------------- */
XC_API HMENUK XC_CALL XMenu_Create(void);
XC_API void XC_CALL XMenu_AddItem(HMENUK hMenu, int nID, WSTR pText, int parentId, int nFlags);
XC_API void XC_CALL XMenu_SetItemHeight(HMENUK hMenu, int height);
XC_API void XC_CALL XMenu_SetBorderSize(HMENUK hMenu, int left, int top, int right, int bottom);
XC_API void XC_CALL XMenu_SetBorderColor(HMENUK hMenu, COLORREF crColor, BYTE alpha);
XC_API void XC_CALL XMenu_EnableDrawItem(HMENUK hMenu, BOOL bEnable);
XC_API void XC_CALL XMenu_EnableDrawBackground(HMENUK hMenu, BOOL bEnable);
XC_API BOOL XC_CALL XMenu_Popup(HMENUK hMenu, HWND hParentWnd, int x, int y, HELE hParentEle, int nPosition);
XC_API void XC_CALL XMenu_CloseMenu(HMENUK hMenu);

/* ---- 16. Progress bar, drawing, image, font, background manager ------------------------- */
XC_API HELE XC_CALL XProgBar_Create(int x, int y, int cx, int cy, HXCGUI hParent);
XC_API void XC_CALL XProgBar_SetRange(HELE hEle, int range);
XC_API void XC_CALL XProgBar_SetPos(HELE hEle, int pos);
XC_API void XC_CALL XProgBar_SetSpaceTwo(HELE hEle, int leftSize, int rightSize);
XC_API int XC_CALL XProgBar_GetPos(HELE hEle);
XC_API void XC_CALL XDraw_FillRectColor(HDRAW hDraw, const RECT* pRect, COLORREF color, BYTE alpha);
XC_API void XC_CALL XDraw_ImageStretch(HDRAW hDraw, HIMG hImage, int x, int y, int width, int height);
XC_API void XC_CALL XDraw_SetTextAlign(HDRAW hDraw, int nFlags);
XC_API void XC_CALL XDraw_TriangularArrow(HDRAW hDraw, int x, int y, int nFlag, int width, int height); /* 3: pointing right */
XC_API void XC_CALL XDraw_SetBrushColor(HDRAW hDraw, COLORREF color, BYTE alpha);
XC_API void XC_CALL XDraw_DrawLine(HDRAW hDraw, int x1, int y1, int x2, int y2);
XC_API void XC_CALL XDraw_FillEllipse(HDRAW hDraw, const RECT* pRect);
XC_API void XC_CALL XDraw_EnableSmoothingMode(HDRAW hDraw, BOOL bEnable);
XC_API void XC_CALL XDraw_SetFont(HDRAW hDraw, HFNT hFont);
XC_API void XC_CALL XDraw_DrawText(HDRAW hDraw, WSTR pString, int nCount, const RECT* pRect);
/* A picture loaded from memory is freed when the last element that holds it (shape picture,
   background) drops it: replaced, cleared or destroyed. Until one takes it, it stays. Bytes that
   are no PNG, JPEG, GIF or BMP file, or that claim more than 32 Mi pixels, give 0. */
XC_API HIMG XC_CALL XImage_LoadMemory(const void* pBuffer, int nSize);
XC_API void XC_CALL XImage_SetRotateAngle(HIMG hImage, float fAngle);
XC_API int XC_CALL XImage_GetWidth(HIMG hImage);
XC_API int XC_CALL XImage_GetHeight(HIMG hImage);
XC_API HFNT XC_CALL XFont_Create2(WSTR pName, int size, int style); /* points; 0 regular, 1 bold */
XC_API void XC_CALL XFont_EnableAutoDestroy(HFNT hFont, BOOL bEnable);
XC_API void XC_CALL XBkM_AddFill(HBKM hBkInfoM, int nState, COLORREF color, BYTE alpha);

/* ---- Test interface: tests only, never called by the program ------------------------------ */
typedef struct XTEST_WINDOW_INFO {
    HWINDOW hWindow;
    HWND hWnd;
    wchar_t layout[128];   /* archive entry it was built from, "" for XWnd_Create */
    wchar_t title[128];
    RECT rcWindow;         /* screen */
    BOOL bVisible, bEnabled, bModal;
    DWORD ownerThreadId;
    int nRealInput;        /* real mouse and key messages it has handled */
} XTEST_WINDOW_INFO;
typedef struct XTEST_OBJECT_INFO {
    int nType;             /* XC_* kind */
    wchar_t name[128];     /* layout name */
    wchar_t text[512];
    wchar_t fontFace[64];
    int fontSize;          /* points */
    BOOL fontBold;
    COLORREF textColor;
    BOOL bVisible;         /* itself and every ancestor shown */
    BOOL bShowFlag;        /* its own flag */
    BOOL bEnabled;
    BOOL bChecked;
    intptr_t userData, bindData;
    HXCGUI hBindEle;
    RECT rcClient;         /* in the window's client */
    RECT rcScreen;
    wchar_t toolTip[256];
    HWINDOW hWindow;
} XTEST_OBJECT_INFO;
typedef struct XTEST_EVENT {
    HXCGUI hObject;        /* element, or window for window events */
    int nEvent;
    WPARAM wParam;
    LPARAM lParam;
    BOOL bHandled;
    DWORD threadId;
} XTEST_EVENT;
typedef BOOL (XC_CALL *XTEST_COND)(intptr_t data);

XC_API int XC_CALL XTest_ListWindows(XTEST_WINDOW_INFO* pOut, int nMax); /* answers the count */
XC_API HXCGUI XC_CALL XTest_Find(WSTR pName);
XC_API BOOL XC_CALL XTest_GetInfo(HXCGUI h, XTEST_OBJECT_INFO* pOut);
/* Mouse messages (move, button down, button up) at the centre (x, y = -1) or at (x, y) in element
   coordinates, handled exactly as the real ones (raw hooks included), then waits until idle.
   nButton 0 left, 1 right; bDouble: a double click. The real mouse keeps working on the window.
   Tests share one screen, one cursor and one activation: once the test interface is in use, a
   window counts as driven by it until real input (the hardware's mouse or keys) reaches it, and
   while it is driven, a leave of the real cursor, another window taking the activation and a real
   click outside its menus do not touch its hover, focus or menus. */
XC_API BOOL XC_CALL XTest_Click(HXCGUI hEle, int nButton, BOOL bDouble, int x, int y);
XC_API BOOL XC_CALL XTest_MouseMove(HXCGUI hEle, int x, int y);
/* Focus to the element, then key down, its character and key up on the owner thread, with the
   modifiers (1 Ctrl, 2 Shift, 4 Alt) reading as held meanwhile. */
XC_API BOOL XC_CALL XTest_Key(HXCGUI hEle, UINT vk, int nMods);
/* Focus, then per unit its key down (VK_PROCESSKEY for a unit no key gives), the character and
   the key up, Shift reading as held where the key needs it. */
XC_API BOOL XC_CALL XTest_Type(HXCGUI hEle, WSTR pText);
XC_API BOOL XC_CALL XTest_WaitIdle(int nTimeoutMs);       /* every kit thread drained its queue */
XC_API BOOL XC_CALL XTest_WaitFor(XTEST_COND pCond, intptr_t data, int nTimeoutMs); /* pumps */
XC_API BOOL XC_CALL XTest_WaitText(WSTR pName, WSTR pText, int nTimeoutMs);
XC_API BOOL XC_CALL XTest_WaitVisible(WSTR pName, BOOL bVisible, int nTimeoutMs);
XC_API void XC_CALL XTest_TraceEvents(BOOL bOn);           /* also clears the trace */
XC_API int XC_CALL XTest_GetTrace(XTEST_EVENT* pOut, int nMax);
XC_API BOOL XC_CALL XTest_Screenshot(HWINDOW hWindow, WSTR pPngPath);
XC_API int XC_CALL XTest_GetStubsCalled(wchar_t* pOut, int nLen); /* names, one per line */
XC_API void XC_CALL XTest_ClearStubs(void);
/* The export list, one "name:answer:arguments" per line. Answer: v none, s text, i number or
   handle. Arguments: h handle, i integer,
   s text, p out pointer, f float, d data pointer, c routine, w native window. */
XC_API const char* XC_CALL XTest_ExportTable(void);
XC_API int XC_CALL XTest_LiveObjectCount(void);
/* The kit's last lines about what it refused (hostile layouts, templates, pictures), oldest
   first, one per line; XTest_ClearLog forgets them. */
XC_API int XC_CALL XTest_GetLog(wchar_t* pOut, int nLen);
XC_API void XC_CALL XTest_ClearLog(void);
/* Rich-edit state: text (CR LF line breaks), caret, selection and the colour and font runs. */
typedef struct XTEST_EDIT_RUN { XC_POS begin, end; BOOL bHasColor; COLORREF color; HFNT hFont; } XTEST_EDIT_RUN;
typedef struct XTEST_EDIT_INFO {
    wchar_t text[1024];
    XC_POS caret, selBegin, selEnd;
    int nRuns;             /* all runs; the first 32 are copied */
    XTEST_EDIT_RUN runs[32];
} XTEST_EDIT_INFO;
XC_API BOOL XC_CALL XTest_GetEdit(HELE hEle, XTEST_EDIT_INFO* pOut);
/* Scroll position and content size of a scrolling element (rich edit, list box, tree, list view,
   scroll view); the view height leaves out a horizontal bar. */
XC_API BOOL XC_CALL XTest_GetScroll(HELE hEle, int* pPosY, int* pContentH, int* pViewH);
/* One scroll bar of a scrolling element: whether it shows, its track, arrow buttons (empty when
   hidden) and thumb in the window's client, the position, its largest value, view and content. */
typedef struct XTEST_SCROLLBAR_INFO {
    BOOL bShown;
    RECT rcTrack, rcBack, rcForward, rcThumb;
    int nPos, nMax, nView, nContent;
} XTEST_SCROLLBAR_INFO;
XC_API BOOL XC_CALL XTest_GetScrollBar(HELE hEle, BOOL bHorizontal, XTEST_SCROLLBAR_INFO* pOut);
typedef struct XTEST_TIMER { HXCGUI hOwner; UINT_PTR id; UINT ms; DWORD threadId; } XTEST_TIMER;
XC_API int XC_CALL XTest_ListTimers(XTEST_TIMER* pOut, int nMax); /* live timers; answers the count */
/* A left-button drag from (x0, y0) to (x1, y1) in element coordinates; a wheel turn over the
   element (delta in WHEEL_DELTA units, positive = up); the mouse leaving the window. */
XC_API BOOL XC_CALL XTest_Drag(HXCGUI hEle, int x0, int y0, int x1, int y1);
XC_API BOOL XC_CALL XTest_Wheel(HXCGUI hEle, int nDelta);
XC_API BOOL XC_CALL XTest_MouseLeave(HWINDOW hWindow);
XC_API int XC_CALL XTest_GetShownToolTip(wchar_t* pOut, int nLen); /* the tooltip on screen, "" none */
/* List boxes: rows, selection, mouse-stay row, rows in view and built, scroll position; the
   adapter's column names; a row's rectangle in the list box's client (after the scroll). */
typedef struct XTEST_LISTBOX_INFO {
    int nCount, nColumns, iSelect, iMouseStay;
    int iFirstVisible, iLastVisible;  /* -1 when no row is in view */
    int nScrollY, nContentH;
    int nBuiltRows;                   /* rows whose template objects exist */
} XTEST_LISTBOX_INFO;
XC_API BOOL XC_CALL XTest_GetListBox(HELE hEle, XTEST_LISTBOX_INFO* pOut);
XC_API int XC_CALL XTest_GetListBoxColumn(HELE hEle, int iColumn, wchar_t* pOut, int nLen); /* -1: none */
XC_API BOOL XC_CALL XTest_GetListBoxRowRect(HELE hEle, int iItem, RECT* pOut);
/* A header list's column: title (its header adapter entry) and width; -1 when absent. */
XC_API int XC_CALL XTest_GetListColumn(HELE hEle, int iColumn, wchar_t* pTitle, int nLen, int* pWidth);
/* The open pop-up menu (the newest): its window and items; choosing an item as a click would. */
typedef struct XTEST_MENU_ITEM { int nID; int nParentID; int nFlags; wchar_t text[64]; RECT rcItem; } XTEST_MENU_ITEM;
/* Trees: items, shown rows (expanded branches), selection and mouse-stay ids, rows in view and
   built, scroll; the item of a shown row; a shown item's row rectangle in the tree's client
   (after the scroll) and its depth. */
typedef struct XTEST_TREE_INFO {
    int nCount, nRows, iSelect, iMouseStay;
    int iFirstVisibleRow, iLastVisibleRow;  /* -1 when no row is in view */
    int nScrollY, nContentH;
    int nBuiltRows;
} XTEST_TREE_INFO;
XC_API BOOL XC_CALL XTest_GetTree(HELE hEle, XTEST_TREE_INFO* pOut);
XC_API int XC_CALL XTest_GetTreeRowItem(HELE hEle, int iRow); /* -1: none */
XC_API BOOL XC_CALL XTest_GetTreeItemRect(HELE hEle, int nID, RECT* pOut, int* pDepth);
/* List views: blocks, items, built entries, scroll, selection; an entry's rectangle (iItem -1:
   the block header) in the list view's client after the scroll. */
typedef struct XTEST_LISTVIEW_INFO {
    int nGroups, nItems, nBuilt;
    int nScrollY, nContentH;
    int iSelGroup, iSelItem, iStayGroup, iStayItem;
} XTEST_LISTVIEW_INFO;
XC_API BOOL XC_CALL XTest_GetListView(HELE hEle, XTEST_LISTVIEW_INFO* pOut);
XC_API BOOL XC_CALL XTest_GetListViewItemRect(HELE hEle, int iGroup, int iItem, RECT* pOut);
XC_API HMENUK XC_CALL XTest_GetOpenMenu(HWINDOW* pMenuWindow);
XC_API int XC_CALL XTest_GetMenuItems(HMENUK hMenu, XTEST_MENU_ITEM* pOut, int nMax); /* answers the count */
XC_API BOOL XC_CALL XTest_ChooseMenuItem(HMENUK hMenu, int nID);

/* What the paints of a window did since the counts were last reset: native paints, elements and
   shapes drawn, the union of the painted regions (client) and the texts of its elements measured
   (for layout or drawing). bReset starts the counts afresh after reading them. */
typedef struct XTEST_PAINT_INFO {
    int nPaints, nDrawn;
    RECT rcPainted;
    int nMeasures;
} XTEST_PAINT_INFO;
XC_API BOOL XC_CALL XTest_GetPaintInfo(HWINDOW hWindow, BOOL bReset, XTEST_PAINT_INFO* pOut);

/* The same interface out of process: a loopback TCP port that takes one command per line and
   answers one JSON line. XInitXCGUI opens it when the environment variable XCGUI_TEST_PORT names a
   port; the program itself never calls this. Commands (handles in decimal):
     windows | find NAME | get H | click H [x y] | dblclick H [x y] | rclick H [x y] | hover H [x y]
     type H TEXT | key H VK [mods] | wait idle [ms] | wait text NAME MS TEXT | wait visible NAME MS
     wait hidden NAME MS | wait window LAYOUT MS | shot H PATH | stubs | events on|off | trace |
     objects (the live-object count) | quit
   and for lists and menus: rows H [first [count]] (rows in view by default) | header H |
     tree H (shown rows) | listview H (every block and item) | menu |
     choose ID (an item of the open menu, clicked)
   and elements H: every shown element of window H, depth first, as
     [handle, kind, name, enabled (with its ancestors), close element, left, top, right, bottom,
      own left, own top]: the rectangle clipped to its ancestors and the client (elements wholly
     out of view left out), and its own corner (click points are given from that corner) */
XC_API BOOL XC_CALL XTest_OpenChannel(int nPort);

#ifdef __cplusplus
} /* extern "C" */

/* Handlers of any shape register without casts in C++. */
template <typename F>
inline BOOL XEle_RegEventC1(HELE hEle, int nEvent, F* pFun)
{
    return XEle_RegEventC1(hEle, nEvent, reinterpret_cast<void*>(pFun));
}
template <typename F>
inline BOOL XWnd_RegEventC1(HWINDOW hWindow, UINT nEvent, F* pFun)
{
    return XWnd_RegEventC1(hWindow, nEvent, reinterpret_cast<void*>(pFun));
}
#endif

#endif /* XCGUI_H */
