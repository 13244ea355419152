// The font set every window uses, created once with the DPI size step.
#pragma once

#include "xcgui.h"

extern HFNT g_hFontNSimSun9;
extern HFNT g_hFontNSimSun10B;
extern HFNT g_hFontYaHei9B;
extern HFNT g_hFontYaHei10;
extern HFNT g_hFontYaHei10B;
extern HFNT g_hFontYaHei11;
extern HFNT g_hFontYaHei13;
extern HFNT g_hFontYaHei14;

// A kit font of (points - DPI step), never destroyed by the kit; also stored in
// *out when given. 0 when the kit cannot create it.
HFNT Font_Create(const wchar_t* face = L"微软雅黑", int points = 9, int style = 0, HFNT* out = nullptr);
// The default font and the eight fonts above, in the set's order.
void Font_CreateSet();

// The screen's horizontal logical DPI / 96, read anew on every call.
float Dpi_GetScale();
// 2, 3, 4, 5 at 125, 150, 175, 200 % scaling; 0 otherwise.
int Dpi_GetFontStep();
// Tests only: replace the DPI reading (nullptr restores the screen's).
using DpiReader = int (*)();
void Dpi_SetReader(DpiReader reader);
