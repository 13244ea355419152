// Window frame set-up and the raw-message filter every top-level window gets.
#include "ui/frame.h"

#include <windowsx.h>

LRESULT XC_CALL Wnd_FilterMessage(HWINDOW, UINT message, WPARAM, LPARAM lParam, BOOL* handled)
{
    // The top strip is the drag area of the borderless layouts: a click there
    // must not reach the elements under it.
    if (message == WM_LBUTTONDOWN && GET_Y_LPARAM(lParam) < 10) {
        if (handled) *handled = TRUE;
        return 1;
    }
    if (message == WM_SYSCHAR) {
        if (handled) *handled = TRUE;
        return 0;
    }
    return 0;
}

void Wnd_SetupFrame(HWINDOW window)
{
    XWnd_EnableMaxWindow(window, FALSE);
    HWND hwnd = XWnd_GetHWND(window);
    if (hwnd) SetWindowLongW(hwnd, GWL_STYLE, GetWindowLongW(hwnd, GWL_STYLE) & ~WS_MAXIMIZEBOX);
    XWnd_RegEventC1(window, XWM_WINDPROC, &Wnd_FilterMessage);
}

bool Wnd_MoveOptional(HWINDOW window, int left, int top, int width, int height)
{
    HWND hwnd = XWnd_GetHWND(window);
    RECT rc;
    if (!hwnd || !GetWindowRect(hwnd, &rc)) return false;
    int x = left == kWndKeep ? rc.left : left;
    int y = top == kWndKeep ? rc.top : top;
    int w = width == kWndKeep ? rc.right - rc.left : width;
    int h = height == kWndKeep ? rc.bottom - rc.top : height;
    return MoveWindow(hwnd, x, y, w, h, TRUE) != FALSE;
}
