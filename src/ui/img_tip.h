// Image tips: a small borderless pop-up showing a picture while the mouse is
// over an element, closed after a delay once the mouse has left both the
// element and the pop-up. At most one tip is open in the program.
#pragma once

#include <windows.h>

#include "xcgui.h"

// Timer of the closing delay on the tip window: one fixed id for set and kill.
constexpr UINT_PTR kImgTipTimerId = 0x5E12;

void ImgTip_Attach(HXCGUI element, HIMG image, int offsetX, int offsetY, int closeDelayMs);
int XC_CALL ImgTip_Open(HELE element, UINT flags, POINT* point, BOOL* handled);
// On the element's leave event and on the tip window's WM_MOUSELEAVE.
int XC_CALL ImgTip_OnEleLeave(HELE element, BOOL* handled);
int XC_CALL ImgTip_OnWndLeave(HWINDOW window, WPARAM wParam, LPARAM lParam, BOOL* handled);
int XC_CALL ImgTip_OnTimer(HWINDOW window, UINT_PTR id, BOOL* handled);
void ImgTip_StartCloseTimer(HXCGUI propsFrom);

// The open tip window and its element, 0 when none is open.
HWINDOW ImgTip_Window();
HXCGUI ImgTip_Anchor();
