// What a person sees: a test window with Chinese text, buttons in each state, a check box, radio
// buttons, a link, a picture, a strip cell and coloured shapes, saved as a PNG; the pixels are
// checked where the looks are known.
#include "kit_fixture.h"

#include <gdiplus.h>

#include <algorithm>

#include <string>
#include <vector>

#include "shot.h"

namespace {
using Pixels = ShotPixels;

RECT R(const wchar_t* name) { return Kit_Rect(name); }

// Dark pixels inside a rectangle: text that was drawn.
int Ink(const Pixels& p, RECT r, int limit = 0x60)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            DWORD c = p.At(x, y);
            if (((c >> 16) & 0xFF) < (DWORD)limit && ((c >> 8) & 0xFF) < (DWORD)limit && (c & 0xFF) < (DWORD)limit) ++n;
        }
    return n;
}

// The glyph masks of two cells differ: real glyphs, not one placeholder box for every character.
int Mask_Difference(const Pixels& p, RECT a, RECT b)
{
    int d = 0;
    for (int y = 0; y < a.bottom - a.top; ++y)
        for (int x = 0; x < a.right - a.left; ++x) {
            bool ia = (p.At(a.left + x, a.top + y) & 0xFF) < 0x80;
            bool ib = (p.At(b.left + x, b.top + y) & 0xFF) < 0x80;
            if (ia != ib) ++d;
        }
    return d;
}

ULONG_PTR g_gdip = 0;
}  // namespace

TEST(KitLook, TestWindowAPersonWouldAccept)
{
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&g_gdip, &in, nullptr);
    HWINDOW win = Kit_Load(L"layout\\test.look.xml");
    ASSERT_NE(0, win);
    XWnd_ShowWindow(win, SW_SHOW);
    XTest_MouseMove(XC_GetObjectByName(L"@look:hover"), -1, -1);
    XTest_WaitIdle(2000);
    std::wstring path = Shot_Path(L"kit_look");
    ASSERT_TRUE(XTest_Screenshot(win, path.c_str()));
    Shot_SaveWindow(L"kit_look_screen", XWnd_GetHWND(win));  // what the screen shows, for a person
    Pixels p;
    ASSERT_TRUE(Shot_Load(path, &p));
    EXPECT_EQ(460, p.w);
    EXPECT_EQ(300, p.h);

    // Chinese text is drawn with real glyphs, and the wrapped text spans more than one line.
    EXPECT_GT(Ink(p, R(L"@look:title")), 150);
    EXPECT_GT(Mask_Difference(p, R(L"@look:jia"), R(L"@look:yi")), 40);
    RECT wrap = R(L"@look:wrap");
    EXPECT_GT(wrap.bottom - wrap.top, 25) << "two lines at least";
    RECT lower = wrap;
    lower.top = (wrap.top + wrap.bottom) / 2;
    EXPECT_GT(Ink(p, lower, 0x90), 20) << "the second line holds text";

    // Button states: normal, hover and disabled faces differ; the manager's fills are used.
    RECT n = R(L"@look:normal"), h = R(L"@look:hover"), d = R(L"@look:disabled"), b = R(L"@look:blue"),
         bd = R(L"@look:bluedis");
    EXPECT_EQ(0xFDFDFDu, p.At(n.left + 3, n.top + 3));
    EXPECT_EQ(0xE5F1FBu, p.At(h.left + 3, h.top + 3));
    EXPECT_EQ(0xF4F4F4u, p.At(d.left + 3, d.top + 3));
    EXPECT_EQ(0x1E88E5u, p.At(b.left + 3, b.top + 3));
    EXPECT_EQ(0xB0BEC5u, p.At(bd.left + 3, bd.top + 3));
    EXPECT_GT(Ink(p, n), 10);
    EXPECT_EQ(0, Ink(p, d, 0x90)) << "disabled text is grey";

    // Picture at natural size, its centre blue-ish; the strip cell is the third colour.
    RECT pic = R(L"@look:pic"), cell = R(L"@look:cell"), bkm = R(L"@look:bkm");
    EXPECT_EQ(48, pic.right - pic.left);
    DWORD centre = p.At(pic.left + 2, pic.top + 2);
    EXPECT_GT(centre & 0xFF, (centre >> 16) & 0xFF) << "the gradient's edge is blue";
    EXPECT_EQ(40, cell.right - cell.left);
    EXPECT_EQ(0x1E88E5u, p.At(cell.left + 20, cell.top + 16));
    EXPECT_EQ(0x1E88E5u, p.At((bkm.left + bkm.right) / 2, (bkm.top + bkm.bottom) / 2)) << "manager image centred";

    // A text offset lifts bottom-aligned text off the bottom edge by its amount.
    RECT lifted = R(L"@look:lifted"), foot = lifted, body = lifted;
    InflateRect(&foot, -3, 0);
    foot.top = lifted.bottom - 10;
    body.bottom = foot.top;
    EXPECT_EQ(0, Ink(p, foot)) << "nothing drawn in the 10 rows the offset keeps free";
    EXPECT_GT(Ink(p, body), 10);

    // A shape draws the background colour its layout gives it, unless it is marked transparent.
    RECT band = R(L"@look:band"), clear = R(L"@look:clear");
    EXPECT_EQ(0x2E7D32u, p.At((band.left + band.right) / 2, (band.top + band.bottom) / 2));
    EXPECT_EQ(0xFAFAFAu, p.At((clear.left + clear.right) / 2, (clear.top + clear.bottom) / 2));
    XWnd_CloseWindow(win);
}

namespace {
// The least green of the pixels in a rectangle: how deep a red text on white goes.
int Least_Green(const Pixels& p, RECT r)
{
    int g = 255;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) g = std::min(g, (int)((p.At(x, y) >> 8) & 0xFF));
    return g;
}
}  // namespace

TEST(KitLook, AHoverColourWithAlphaShowsThroughTheBackground)
{
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&g_gdip, &in, nullptr);
    HWINDOW win = XWnd_Create(120, 420, 240, 80, L"alpha", nullptr, 0);
    ASSERT_NE(0, win);
    // As the study page dresses its course links: the server's colour, and at alpha 180 under the mouse.
    HELE link = XTextLink_Create(20, 20, 160, 30, L"课程链接", win);
    HELE away = XBtn_Create(200, 20, 30, 30, L"", win);
    XEle_SetFont(link, XFont_Create2(L"微软雅黑", 14, xc_font_style_bold));
    XEle_SetTextColor(link, RGB(200, 0, 0), 255);
    XTextLink_SetTextColorStay(link, RGB(200, 0, 0), 180);
    XWnd_ShowWindow(win, SW_SHOW);
    XTest_MouseMove(away, -1, -1);
    RECT r{};
    XEle_GetWndClientRect(link, &r);
    Pixels normal, hover;
    std::wstring a = Shot_Path(L"kit_link_alpha_normal"), b = Shot_Path(L"kit_link_alpha_hover");
    ASSERT_TRUE(XTest_Screenshot(win, a.c_str()));
    XTest_MouseMove(link, -1, -1);
    ASSERT_TRUE(XTest_Screenshot(win, b.c_str()));
    ASSERT_TRUE(Shot_Load(a, &normal));
    ASSERT_TRUE(Shot_Load(b, &hover));
    EXPECT_LT(Least_Green(normal, r), 20) << "opaque red";
    int g = Least_Green(hover, r);
    EXPECT_GT(g, 50) << "180 of 255 lets the white through";
    EXPECT_LT(g, 110);
    XWnd_CloseWindow(win);
}

// The archive's pictures are decoded by the kit itself; each must look exactly as the system's
// decoding of the same file (every colour type and row filter, partial alpha, a palette with
// transparency, text and gamma chunks, 16 bits a channel).
TEST(KitLook, ArchivePicturesShowAsTheSystemDecodesThem)
{
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&g_gdip, &in, nullptr);
    Kit_LoadResources();
    const wchar_t* names[] = {L"png_grey.png",    L"png_grey_alpha.png", L"png_rgb.png", L"png_rgba.png",
                              L"png_palette.png", L"png_rgba16.png",     L"png_logo.png"};
    for (const wchar_t* name : names) {
        std::wstring wide(name);
        SCOPED_TRACE(std::string(wide.begin(), wide.end()));
        Kit_Pixels system, shown;
        ASSERT_TRUE(Kit_SystemPicture(std::wstring(KIT_FIXTURE_IMAGES) + name, &system));
        HIMG archived = XRes_GetImage(name);
        ASSERT_NE(0, archived);
        ASSERT_EQ(system.w, XImage_GetWidth(archived));
        ASSERT_EQ(system.h, XImage_GetHeight(archived));
        // Over the window's white, so that alpha shows in the blend.
        ASSERT_TRUE(Kit_ShownPicture(archived, &shown));
        int differ = 0, drawn = 0;
        for (int y = 0; y < system.h; ++y)
            for (int x = 0; x < system.w; ++x) {
                differ += shown.At(x, y) != system.At(x, y);
                drawn += shown.At(x, y) != 0xFFFFFF;
            }
        EXPECT_EQ(0, differ) << "pixels unlike the system's decoding";
        EXPECT_GT(drawn, system.w * system.h / 4) << "the picture shows";
    }
}

// The show paints the window whole: nothing is left for the loop to paint again, so a window
// shown before a long task (the start window before its next window is built) is complete on
// the screen at once.
TEST(KitLook, AWindowIsPaintedWholeByItsShow)
{
    HWINDOW win = Kit_Load(L"layout\\test.look.xml");
    ASSERT_NE(0, win);
    XWnd_AdjustLayout(win);
    XWnd_ShowWindow(win, SW_SHOWNORMAL);
    RECT left{};
    EXPECT_FALSE(GetUpdateRect(XWnd_GetHWND(win), &left, FALSE))
        << "still to paint: " << left.left << "," << left.top << " - " << left.right << "," << left.bottom;
    XWnd_CloseWindow(win);
}
