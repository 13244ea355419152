// Interim start routine until the application shell stands: one window that shows
// the program's name in the CJK face, painted with GDI and with GDI+.
#include <windows.h>
#include <gdiplus.h>
#include <objbase.h>

#include "shell/app.h"

namespace {
// Paints on WM_PAINT, posts the quit on WM_DESTROY, and leaves every other message to the default
// handling.
LRESULT CALLBACK PlaceholderProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      // The negative height asks for a 24-pixel character height, the same size the GDI+ font
      // below gets in pixel units.
      HFONT font = CreateFontW(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0,
                               ANTIALIASED_QUALITY, 0, L"微软雅黑");
      HGDIOBJ old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      // 13 is the string's length in UTF-16 units: five CJK characters, a space and seven Latin
      // letters.
      TextOutW(dc, 20, 20, L"刷机工具箱 Tarvomi", 13);
      SelectObject(dc, old);
      DeleteObject(font);
      Gdiplus::Graphics g(dc);
      Gdiplus::FontFamily family(L"微软雅黑");
      Gdiplus::Font gfont(&family, 24, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
      Gdiplus::SolidBrush brush(Gdiplus::Color(255, 0, 90, 200));
      g.DrawString(L"刷机工具箱 Tarvomi", -1, &gfont, Gdiplus::PointF(20, 70), &brush);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      // The quit message makes GetMessageW return 0, which ends the loop in App_InitSequence.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}
}  // namespace

void App_InitSequence() {
  CoInitialize(nullptr);
  Gdiplus::GdiplusStartupInput in;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &in, nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlaceholderProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"TarvomiPlaceholder";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowW(wc.lpszClassName, L"Tarvomi V4.2.11008.3", WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX,
                            100, 100, 480, 180, nullptr, nullptr, wc.hInstance, nullptr);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  MSG m;
  // Testing for > 0 leaves the loop on an error result of -1 as well as on WM_QUIT.
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  Gdiplus::GdiplusShutdown(token);
  ExitProcess(0);
}
