// Screen capture through GDI and PNG encoding through GDI+.
#include "shot.h"

#include <gdiplus.h>  // after windows.h, which shot.h brings in

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// Asks GDI+ for every installed image encoder and returns the class id of the one whose MIME type
// is image/png; false when the list cannot be read or holds no PNG encoder.
bool PngEncoder(CLSID* clsid) {
  UINT count = 0, bytes = 0;
  // The byte size covers the ImageCodecInfo array together with the strings its entries point to,
  // so the buffer is sized by bytes, not by count times the struct size.
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  std::vector<unsigned char> buf(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
  if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (wcscmp(codecs[i].MimeType, L"image/png") == 0) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

// Starts GDI+ for one scope and shuts it down at the end of it. Callers declare it before their
// Gdiplus::Bitmap, so the bitmap is destroyed first, while GDI+ is still running.
struct GdiplusSession {
  ULONG_PTR token = 0;
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&token, &in, nullptr);
  }
  ~GdiplusSession() { Gdiplus::GdiplusShutdown(token); }
};
}  // namespace

// With TARVOMI_SHOTS_DIR unset or empty, the prefix stays empty and the name stands alone,
// relative to the current folder. The CreateDirectoryW result is not checked, so a folder that
// already exists does no harm.
std::wstring Shot_Path(const wchar_t* name) {
  std::wstring dir;
  if (const wchar_t* d = _wgetenv(L"TARVOMI_SHOTS_DIR")) dir = d;
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + name + L".png";
}

// A shot that fails says why on stderr: a test's "false" alone names no cause.
bool Shot_SaveBitmap(HBITMAP bitmap, const std::wstring& path) {
  GdiplusSession session;
  CLSID png;
  if (!PngEncoder(&png)) {
    std::fprintf(stderr, "shot: no PNG encoder\n");
    return false;
  }
  // The bitmap must no longer be selected into a device context here; Shot_SaveScreen selects it
  // out before calling.
  Gdiplus::Bitmap image(bitmap, nullptr);
  Gdiplus::Status made = image.GetLastStatus();
  // When the bitmap could not be built, its status stands in for the save status, so both are
  // reported and the save is not tried.
  Gdiplus::Status saved = made == Gdiplus::Ok ? image.Save(path.c_str(), &png, nullptr) : made;
  if (saved != Gdiplus::Ok)
    std::fprintf(stderr, "shot: %ls: bitmap status %d, save status %d, error %lu\n", path.c_str(),
                 static_cast<int>(made), static_cast<int>(saved), GetLastError());
  return saved == Gdiplus::Ok;
}

bool Shot_SaveScreen(const wchar_t* name, const RECT* rect) {
  RECT r;
  if (rect) {
    r = *rect;
  } else {
    // No rectangle means the primary screen from its origin, sized by the system metrics.
    r = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) {
    std::fprintf(stderr, "shot: %ls: empty rectangle %ld,%ld,%ld,%ld\n", name, r.left, r.top, r.right, r.bottom);
    return false;
  }
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bmp);
  // CAPTUREBLT also copies layered windows, so the shot holds what is actually on screen.
  BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
  // The old bitmap goes back first: GDI+ must not read a bitmap that is still selected into a DC.
  SelectObject(mem, old);
  const bool ok = Shot_SaveBitmap(bmp, Shot_Path(name));
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return ok;
}

bool Shot_SaveWindow(const wchar_t* name, HWND hwnd) {
  RECT r;
  // A failed GetWindowRect also reports whether the handle still names a window, which separates a
  // closed window from other errors.
  if (!GetWindowRect(hwnd, &r)) {
    std::fprintf(stderr, "shot: %ls: no window rectangle (window %s, error %lu)\n", name,
                 IsWindow(hwnd) ? "alive" : "gone", GetLastError());
    return false;
  }
  return Shot_SaveScreen(name, &r);
}

bool Shot_Load(const std::wstring& path, ShotPixels* out) {
  GdiplusSession session;
  // The session declared before this bitmap outlives it, so the file is released before GDI+ shuts
  // down.
  Gdiplus::Bitmap bmp(path.c_str());
  if (bmp.GetLastStatus() != Gdiplus::Ok) return false;
  out->w = static_cast<int>(bmp.GetWidth());
  out->h = static_cast<int>(bmp.GetHeight());
  out->px.resize(static_cast<size_t>(out->w) * static_cast<size_t>(out->h));
  for (int y = 0; y < out->h; ++y) {
    for (int x = 0; x < out->w; ++x) {
      Gdiplus::Color c;
      bmp.GetPixel(x, y, &c);
      // Alpha is dropped and the colour packed as 0x00RRGGBB, stored row by row at y * w + x, the
      // same layout that ShotPixels::At reads.
      out->px[static_cast<size_t>(y) * static_cast<size_t>(out->w) + static_cast<size_t>(x)] =
          (static_cast<DWORD>(c.GetR()) << 16) | (static_cast<DWORD>(c.GetG()) << 8) | c.GetB();
    }
  }
  return true;
}
