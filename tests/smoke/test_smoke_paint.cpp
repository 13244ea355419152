// A real window under Xvfb paints the program's name with GDI and GDI+; the Chinese
// characters must come out as real, distinct glyphs, not as missing-glyph boxes.
// clang-format off
#include <windows.h>
#include <gdiplus.h>
// clang-format on
#include <gtest/gtest.h>

#include <vector>

#include "shot.h"

namespace {
const wchar_t kTitle[] = L"刷机工具箱 Tarvomi";
const wchar_t kHanzi[] = L"刷机工具箱";
// The GDI line is drawn at y 20 and the GDI+ line at y 80, both starting at x 20; each character
// cell is captured 40 pixels tall.
const int kGdiY = 20, kGdiPlusY = 80, kHeight = 40, kX = 20;

// A negative height asks for a character height in pixels; non-antialiased quality keeps edges
// crisp for the ink count.
HFONT YaHei(int px) {
  return CreateFontW(-px, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0,
                     L"微软雅黑");
}

// Starts GDI+ on construction and shuts it down on destruction, so it must outlive every GDI+
// object a test or window procedure creates.
struct GdiPlus {
  ULONG_PTR token = 0;
  GdiPlus() {
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&token, &in, nullptr);
  }
  ~GdiPlus() { Gdiplus::GdiplusShutdown(token); }
};

// Paints white, draws the title once with GDI and once with GDI+ at the same x; the GDI font is
// deselected and deleted before GDI+ draws.
LRESULT CALLBACK SmokeProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HFONT f = YaHei(28);
    HGDIOBJ old = SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutW(dc, kX, kGdiY, kTitle, lstrlenW(kTitle));
    SelectObject(dc, old);
    DeleteObject(f);
    Gdiplus::Graphics g(dc);
    // Single-bit grid fitting keeps GDI+ glyphs free of grey edge pixels.
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintSingleBitPerPixelGridFit);
    Gdiplus::FontFamily family(L"微软雅黑");
    Gdiplus::Font font(&family, 28, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush brush(Gdiplus::Color(255, 0, 0, 0));
    g.DrawString(kTitle, -1, &font, Gdiplus::PointF(static_cast<float>(kX), static_cast<float>(kGdiPlusY)), &brush);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Pixels of a screen-DC rectangle as 0 (white) / 1 (ink).
std::vector<char> Capture(HDC src, int x, int y, int w, int h) {
  HDC mem = CreateCompatibleDC(src);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, src, x, y, SRCCOPY);
  GdiFlush();
  std::vector<char> ink(static_cast<size_t>(w) * h);
  const auto* px = static_cast<const unsigned int*>(bits);
  for (size_t i = 0; i < ink.size(); ++i) ink[i] = (px[i] & 0xFFFFFF) != 0xFFFFFF;
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  return ink;
}

int Count(const std::vector<char>& v) {
  int n = 0;
  for (char c : v) n += c;
  return n;
}

// One character drawn alone with the face into a white bitmap.
std::vector<char> RenderAlone(wchar_t ch) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 40, 40);
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  RECT rc{0, 0, 40, 40};
  FillRect(mem, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HFONT f = YaHei(28);
  HGDIOBJ oldFont = SelectObject(mem, f);
  SetBkMode(mem, TRANSPARENT);
  TextOutW(mem, 4, 4, &ch, 1);
  auto ink = Capture(mem, 0, 0, 40, 40);
  SelectObject(mem, oldFont);
  SelectObject(mem, oldBmp);
  DeleteObject(f);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return ink;
}
}  // namespace

TEST(SmokePaint, FaceHasRealDistinctChineseGlyphs) {
  // U+E000 has no glyph in any font: what it draws is the missing-glyph shape.
  const auto missing = RenderAlone(0xE000);
  std::vector<std::vector<char>> glyphs;
  for (const wchar_t* p = kHanzi; *p; ++p) {
    glyphs.push_back(RenderAlone(*p));
    // More than 20 ink pixels means something was drawn.
    EXPECT_GT(Count(glyphs.back()), 20) << "no ink for character " << (p - kHanzi);
    EXPECT_NE(glyphs.back(), missing) << "character " << (p - kHanzi) << " drew the missing-glyph shape";
  }
  // Each pair of characters must differ, so one shape repeated for all five fails.
  for (size_t i = 0; i < glyphs.size(); ++i)
    for (size_t j = i + 1; j < glyphs.size(); ++j) EXPECT_NE(glyphs[i], glyphs[j]) << i << " and " << j;
}

TEST(SmokePaint, GdiPlusFindsTheFamilies) {
  GdiPlus gp;
  for (const wchar_t* face : {L"微软雅黑", L"新宋体"}) {
    Gdiplus::FontFamily family(face);
    // A family that cannot be created leaves a non-Ok status.
    EXPECT_EQ(family.GetLastStatus(), Gdiplus::Ok) << "GDI+ lacks a family for a program face";
  }
}

TEST(SmokePaint, SystemCaptionsFindTheirGlyphFont) {
  // System captions (the sign-in window's) draw their buttons from Marlett's glyphs;
  // without that face they fall back to a text font and show letters.
  HDC dc = CreateCompatibleDC(nullptr);
  // GetTextFaceW reports the face actually selected, so a substituted font shows up as a different
  // name.
  HFONT f = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, L"Marlett");
  HGDIOBJ old = SelectObject(dc, f);
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  DeleteObject(f);
  DeleteDC(dc);
  EXPECT_STREQ(L"Marlett", face);
}

TEST(SmokePaint, WindowShowsTheNameWithGdiAndGdiPlus) {
  GdiPlus gp;
  WNDCLASSW wc{};
  wc.lpfnWndProc = SmokeProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"SmokePaint";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Smoke", WS_POPUP | WS_BORDER, 50, 50, 420, 150,
                              nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(hwnd);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  // Pumps messages for half a second so the window is shown and painted, then forces one more
  // synchronous repaint before capture.
  const DWORD until = GetTickCount() + 500;
  MSG m;
  while (GetTickCount() < until) {
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(10);
  }
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

  HDC dc = GetDC(hwnd);
  HFONT f = YaHei(28);
  HGDIOBJ old = SelectObject(dc, f);
  // Cell boundaries of the five characters along the line, from GDI's own measure.
  std::vector<int> edges{kX};
  for (int n = 1; n <= 5; ++n) {
    SIZE s{};
    GetTextExtentPoint32W(dc, kTitle, n, &s);
    edges.push_back(kX + s.cx);
  }
  SelectObject(dc, old);
  DeleteObject(f);
  for (int y : {kGdiY, kGdiPlusY}) {
    std::vector<std::vector<char>> cells;
    for (int i = 0; i < 5; ++i) {
      // Each cell is read straight from the window's DC at the line's y, once for the GDI line and
      // once for the GDI+ line.
      cells.push_back(Capture(dc, edges[i], y, edges[i + 1] - edges[i], kHeight));
      EXPECT_GT(Count(cells.back()), 20) << "line at y=" << y << ", character " << i << " has no ink";
    }
    for (int i = 0; i < 5; ++i)
      for (int j = i + 1; j < 5; ++j) EXPECT_NE(cells[i], cells[j]) << "y=" << y << ": cells " << i << ", " << j;
  }
  ReleaseDC(hwnd, dc);
  // Saves an image of the window for inspection before it is destroyed.
  EXPECT_TRUE(Shot_SaveWindow(L"smoke_window", hwnd));
  DestroyWindow(hwnd);
}
