// Fonts and the DPI step: fonts shrink at the common scalings because the kit
// scales the layouts but the program's texts were sized for 100 %.
#include "ui/fonts.h"

#include <windows.h>

#include <cmath>

HFNT g_hFontNSimSun9 = 0;
HFNT g_hFontNSimSun10B = 0;
HFNT g_hFontYaHei9B = 0;
HFNT g_hFontYaHei10 = 0;
HFNT g_hFontYaHei10B = 0;
HFNT g_hFontYaHei11 = 0;
HFNT g_hFontYaHei13 = 0;
HFNT g_hFontYaHei14 = 0;

namespace {
// The screen DC's horizontal logical DPI; 96, the 100 % value, when no DC can be had.
int Dpi_ReadScreen()
{
    HDC dc = GetDC(nullptr);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return dpi;
}

DpiReader g_dpiReader = &Dpi_ReadScreen;
}  // namespace

void Dpi_SetReader(DpiReader reader) { g_dpiReader = reader ? reader : &Dpi_ReadScreen; }

// Example: 120 DPI gives 1.25, 144 gives 1.5.
float Dpi_GetScale() { return static_cast<float>(g_dpiReader() / 96.0); }

int Dpi_GetFontStep()
{
    // The quotients of 120, 144, 168 and 192 by 96 are exact, so only those readings match; 110
    // DPI gives 1.1458 and step 0.
    static const float kScales[] = {1.25f, 1.5f, 1.75f, 2.0f};
    float scale = Dpi_GetScale();
    for (int i = 0; i < 4; ++i)
        if (std::fabs(scale - kScales[i]) <= 1e-7f) return i + 2;
    return 0;
}

HFNT Font_Create(const wchar_t* face, int points, int style, HFNT* out)
{
    // At 150 % a 10-point request becomes 7 points (10 - 3); auto-destroy is switched off so the
    // kit leaves alone the fonts the globals hold.
    HFNT font = XFont_Create2(face ? face : L"微软雅黑", points - Dpi_GetFontStep(), style);
    if (font) XFont_EnableAutoDestroy(font, FALSE);
    if (out) *out = font;
    return font;
}

void Font_CreateSet()
{
    // The default font is Font_Create's 9-point regular default, with the same DPI step.
    XC_SetDefaultFont(Font_Create());
    Font_Create(L"新宋体", 9, xc_font_style_regular, &g_hFontNSimSun9);
    Font_Create(L"新宋体", 10, xc_font_style_bold, &g_hFontNSimSun10B);
    Font_Create(L"微软雅黑", 9, xc_font_style_bold, &g_hFontYaHei9B);
    Font_Create(L"微软雅黑", 10, xc_font_style_regular, &g_hFontYaHei10);
    Font_Create(L"微软雅黑", 10, xc_font_style_bold, &g_hFontYaHei10B);
    Font_Create(L"微软雅黑", 11, xc_font_style_regular, &g_hFontYaHei11);
    Font_Create(L"微软雅黑", 13, xc_font_style_regular, &g_hFontYaHei13);
    Font_Create(L"微软雅黑", 14, xc_font_style_regular, &g_hFontYaHei14);
}
