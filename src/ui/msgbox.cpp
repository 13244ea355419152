// The message box. Every box is built and run on the UI thread; a worker's
// call blocks in XC_CallUiThread until its box has closed.
#include "ui/msgbox.h"

#include <gdiplus.h>

#include <algorithm>
#include <string>

#include "ui/app_base.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/slot_block.h"
#include "ui/ui_helpers.h"

namespace {
struct ButtonDef {
    const wchar_t* text;
    int code;
};

struct ButtonSet {
    int count;
    ButtonDef buttons[3];
};

const ButtonSet kSets[] = {
    {1, {{L"确定", MSGBOX_RESULT_OK}}},
    {2, {{L"确认", MSGBOX_RESULT_OK}, {L"取消", MSGBOX_RESULT_CANCEL}}},
    {3, {{L"中止", MSGBOX_RESULT_ABORT}, {L"重试", MSGBOX_RESULT_RETRY}, {L"忽略", MSGBOX_RESULT_IGNORE}}},
    {3, {{L"是", MSGBOX_RESULT_YES}, {L"否", MSGBOX_RESULT_NO}, {L"取消", MSGBOX_RESULT_CANCEL}}},
    {2, {{L"是", MSGBOX_RESULT_YES}, {L"否", MSGBOX_RESULT_NO}}},
    {2, {{L"重试", MSGBOX_RESULT_RETRY}, {L"取消", MSGBOX_RESULT_CANCEL}}},
};

const int kContentWidth = 325;   // the content element's width in the layout
const int kContentHeight = 42;   // its height when the window keeps the layout's size
const int kChromeHeight = 150;   // the window's height around the content
const int kFirstPart = 2048;     // characters of a long text measured first

// The kit finds names newest window first, so right after loading, a name is
// this box's element; the window check keeps an older box that is still open
// from being touched should that ever not hold.
HXCGUI Box_Element(HWINDOW box, const char* name)
{
    HXCGUI e = Ui_GetElement(name);
    return XEle_GetHWINDOW(e) == box ? e : 0;
}

RECT Work_Area(HWINDOW box)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromWindow(XWnd_GetHWND(box), MONITOR_DEFAULTTONEAREST);
    if (monitor && GetMonitorInfoW(monitor, &info)) return info.rcWork;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// Sizes the box for a text of that height: it grows by what the text needs, but never past the
// work area, and moves up as far as it must to keep its buttons on the screen. Answers whether
// the text is taller than the box can show.
bool Fit_Box(HWINDOW box, int textHeight, const RECT& work)
{
    const int most = std::max<int>(work.bottom - work.top, kContentHeight + kChromeHeight);
    const bool over = textHeight + kChromeHeight > most;
    const int height = over ? most : textHeight + kChromeHeight;
    RECT rc{};
    if (textHeight <= kContentHeight || !GetWindowRect(XWnd_GetHWND(box), &rc)) return false;
    const int top = rc.top + height > work.bottom ? std::max<int>(work.top, work.bottom - height) : (int)rc.top;
    Wnd_MoveOptional(box, kWndKeep, top == rc.top ? kWndKeep : top, kWndKeep, height);
    return over;
}

int Icon_Of(int flags, const wchar_t** image)
{
    static const wchar_t* kImages[] = {L"@icon_msgbox.png,5,0", L"@icon_msgbox.png,5,1", L"@icon_msgbox.png,5,2",
                                       L"@icon_msgbox.png,5,3", L"@icon_msgbox.png,5,4"};
    int icon = 0, cell = 0;
    if ((flags & MSGBOX_ICON_WARNING) == MSGBOX_ICON_WARNING) {
        icon = MSGBOX_ICON_WARNING;
        cell = 3;
    } else if (flags & MSGBOX_ICON_ERROR) {
        icon = MSGBOX_ICON_ERROR;
        cell = 1;
    } else if (flags & MSGBOX_ICON_QUESTION) {
        icon = MSGBOX_ICON_QUESTION;
        cell = 2;
    } else if (flags & MSGBOX_ICON_INFO) {
        icon = MSGBOX_ICON_INFO;
        cell = 4;
    }
    *image = kImages[cell];
    return icon;
}
}  // namespace

int MsgBox_Show(HWINDOW parent, std::string_view content, std::string_view title, int flags, std::string_view customText)
{
    intptr_t slots[5] = {parent, reinterpret_cast<intptr_t>(Mem_WideTextBlock(content)),
                         reinterpret_cast<intptr_t>(Mem_WideTextBlock(title)), flags,
                         reinterpret_cast<intptr_t>(Mem_WideTextBlock(customText))};
    void* block = Mem_PackArray(slots, 5);
    if (!block) {
        for (int k : {1, 2, 4}) {
            void* text = reinterpret_cast<void*>(slots[k]);
            Mem_LocalFree(&text);
        }
        return 0;
    }
    return static_cast<int>(XC_CallUiThread(&MsgBox_Run, reinterpret_cast<intptr_t>(block)));
}

intptr_t XC_CALL MsgBox_Run(intptr_t blockValue)
{
    void* block = reinterpret_cast<void*>(blockValue);
    HWINDOW parent = Mem_ReadSlot(block, 1);
    std::wstring content = Mem_TakeWideText(Mem_ReadSlot(block, 2));
    std::wstring title = Mem_TakeWideText(Mem_ReadSlot(block, 3));
    int flags = static_cast<int>(Mem_ReadSlot(block, 4));
    std::wstring custom = Mem_TakeWideText(Mem_ReadSlot(block, 5));
    Mem_LocalFree(&block);

    HWINDOW box = Layout_LoadWindow("layout\\wd.msgbox.xml", parent);
    if (!XC_IsHWINDOW(box)) return 0;

    HXCGUI titleShape = Box_Element(box, "@msgbox:title");
    XShapeText_SetText(titleShape, title.c_str());
    XShapeText_SetFont(titleShape, g_hFontYaHei10);

    const wchar_t* image = nullptr;
    int icon = Icon_Of(flags, &image);
    XShapePic_SetImage(Box_Element(box, "@msgbox:icon"), XRes_GetImage(image));

    HXCGUI contentShape = Box_Element(box, "@msgbox:content");
    XShapeText_SetText(contentShape, content.c_str());
    const RECT work = Work_Area(box);
    const int room = std::max<int>(work.bottom - work.top - kChromeHeight, kContentHeight);
    if (Fit_Box(box, MsgBox_MeasureTextWithin(content.c_str(), kContentWidth, room), work)) {
        // A box as tall as the screen still cannot show the text: it scrolls in the edit in the
        // content's place (laid out in proportion to its length, where the wrapped shape text
        // would be measured and drawn whole again on every paint).
        HELE scroll = static_cast<HELE>(Box_Element(box, "@msgbox:scroll"));
        XRichEdit_SetText(scroll, content.c_str());
        XRichEdit_SetCurrentPos(scroll, 0, 0);
        XSView_SetScrollBarSize(scroll, 5);
        XSBar_ShowButton(XSView_GetScrollBarV(scroll), FALSE);
        XEle_ShowEle(contentShape, FALSE);
        XEle_ShowEle(scroll, TRUE);
    }

    int set = flags & ~icon;
    HXCGUI buttons[3] = {Box_Element(box, "@msgbox:button1"), Box_Element(box, "@msgbox:button2"),
                         Box_Element(box, "@msgbox:button3")};
    for (HXCGUI b : buttons) {
        XEle_ShowEle(b, FALSE);
        XEle_RegEventC1(b, XE_BNCLICK, &MsgBox_OnButton);
    }
    if (set == MSGBOX_CUSTOM) {
        XEle_Enable(Box_Element(box, "@msgbox:close"), TRUE);
        XEle_ShowEle(buttons[0], TRUE);
        XBtn_SetText(buttons[0], custom.c_str());
        XEle_SetUserData(buttons[0], MSGBOX_RESULT_CUSTOM);
    } else {
        const ButtonSet& def = kSets[set >= 1 && set <= 5 ? set : 0];
        for (int i = 0; i < def.count; ++i) {
            XEle_ShowEle(buttons[i], TRUE);
            XBtn_SetText(buttons[i], def.buttons[i].text);
            XEle_SetUserData(buttons[i], def.buttons[i].code);
        }
        if (def.count == 1) XWnd_RegEventC1(box, XWM_WINDPROC, &MsgBox_OnKey);
    }

    Wnd_SetupFrame(box);
    XModalWnd_EnableEscClose(box, FALSE);
    XWnd_AdjustLayout(box);
    return XModalWnd_DoModal(box);
}

int XC_CALL MsgBox_OnButton(HELE button, BOOL*)
{
    XModalWnd_EndModal(XEle_GetHWINDOW(button), static_cast<int>(XEle_GetUserData(button)));
    return 0;
}

LRESULT XC_CALL MsgBox_OnKey(HWINDOW window, UINT message, WPARAM wParam, LPARAM, BOOL*)
{
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_SPACE)) XModalWnd_EndModal(window, MSGBOX_RESULT_OK);
    return 0;
}

int MsgBox_MeasureTextWithin(const wchar_t* text, int width, int limit)
{
    if (!text) return 0;
    const int length = lstrlenW(text);
    // The system's measure of a wrapped text costs time that grows with the square of its length.
    // The first part of a text wraps to no more lines than the whole, so once a part is taller
    // than the limit the whole is too; the whole is measured only when it is short enough.
    for (int part = kFirstPart; part < length; part *= 2) {
        int cut = part;
        if (IS_HIGH_SURROGATE(text[cut - 1])) --cut;  // a character is not split
        int height = MsgBox_MeasureText(std::wstring(text, (size_t)cut).c_str(), width);
        if (height > limit) return height;
        if (part > length / 2) break;
    }
    return MsgBox_MeasureText(text, width);
}

int MsgBox_MeasureText(const wchar_t* text, int width)
{
    if (!text) return 0;
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    int height = 0;
    {
        Gdiplus::Graphics graphics(dc);
        Gdiplus::FontFamily family(L"微软雅黑");
        Gdiplus::Font font(&family, static_cast<Gdiplus::REAL>(9 - Dpi_GetFontStep()), Gdiplus::FontStyleRegular,
                           Gdiplus::UnitPoint);
        // Height 0 leaves the height unbounded, so the text wraps at the width alone.
        Gdiplus::RectF layout(0, 0, static_cast<Gdiplus::REAL>(width), 0);
        Gdiplus::RectF box;
        if (graphics.GetLastStatus() == Gdiplus::Ok && font.GetLastStatus() == Gdiplus::Ok &&
            graphics.MeasureString(text, lstrlenW(text), &font, layout, Gdiplus::StringFormat::GenericDefault(), &box) ==
                Gdiplus::Ok)
            height = static_cast<int>(box.Height + 1);
    }
    ReleaseDC(nullptr, dc);
    return height;
}
