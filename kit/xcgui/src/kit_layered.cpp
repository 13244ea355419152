// kit_layered.cpp: layered windows (transparent type 2): the window painted into a 32-bit buffer
// with per-pixel alpha, a drawn shadow in a band inside the native window's edge, the whole-window
// alpha, and screenshots of them.
#include "kit_image.h"
#include <cmath>

namespace kit {

namespace {
bool Is_Layered(Window* w) { return w && w->transparentType == window_transparent_shadow; }

struct Buffer {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HGDIOBJ old = nullptr;
    BYTE* bits = nullptr;  // top-down BGRA, premultiplied after Compose
    int w = 0, h = 0;
    ~Buffer()
    {
        if (dc) {
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        if (bmp) DeleteObject(bmp);
    }
};

bool Buffer_Make(Buffer* b, int w, int h)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    b->bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!b->bmp) return false;
    b->dc = CreateCompatibleDC(nullptr);
    b->old = SelectObject(b->dc, b->bmp);
    b->bits = static_cast<BYTE*>(bits);
    b->w = w;
    b->h = h;
    return true;
}

// Paints the window (kit lock held) and turns the buffer into premultiplied pixels: the client
// opaque at the window's alpha, the band around it a shadow fading outwards.
void Compose(Window* w, Buffer* b)
{
    RECT full{0, 0, b->w, b->h};
    memset(b->bits, 0, (size_t)b->w * b->h * 4);
    Paint_Window(w, b->dc, full);
    GdiFlush();
    const int s = w->shadowSize;
    const RECT c{s, s, b->w - s, b->h - s};
    const double depth = w->shadowDepth / 255.0;
    const BYTE sr = GetRValue(w->shadowColor), sg = GetGValue(w->shadowColor), sb = GetBValue(w->shadowColor);
    const double round = w->shadowRight ? 0.0 : (double)w->shadowAngle;
    for (int y = 0; y < b->h; ++y) {
        BYTE* p = b->bits + (size_t)y * b->w * 4;
        for (int x = 0; x < b->w; ++x, p += 4) {
            if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
                unsigned a = w->alpha;
                p[0] = (BYTE)(p[0] * a / 255);
                p[1] = (BYTE)(p[1] * a / 255);
                p[2] = (BYTE)(p[2] * a / 255);
                p[3] = (BYTE)a;
                continue;
            }
            double dx = x < c.left ? c.left - x : (x >= c.right ? x - c.right + 1 : 0);
            double dy = y < c.top ? c.top - y : (y >= c.bottom ? y - c.bottom + 1 : 0);
            double d = (dx > 0 && dy > 0 && round > 0) ? std::sqrt(dx * dx + dy * dy) : (dx > dy ? dx : dy);
            double f = s > 0 ? 1.0 - d / (s + 1.0) : 0.0;
            if (f < 0) f = 0;
            double a = depth * f * f * 255.0;
            BYTE ab = (BYTE)(a + 0.5);
            p[0] = (BYTE)(sb * ab / 255);
            p[1] = (BYTE)(sg * ab / 255);
            p[2] = (BYTE)(sr * ab / 255);
            p[3] = ab;
        }
    }
}
}  // namespace

LRESULT Border_HitTest(HWND hWnd, intptr_t hw, LPARAM screenPt)
{
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        // pop-ups, shadowed windows and windows that asked for it keep a fixed size
        if (!w || !w->dragBorder || (w->style & (xc_window_style_popup | xc_window_style_noactivate)) ||
            w->transparentType != 0 || w->inModal || w->modal)
            return 0;
    }
    if (IsZoomed(hWnd)) return 0;
    RECT r;
    GetWindowRect(hWnd, &r);
    POINT p{(short)LOWORD(screenPt), (short)HIWORD(screenPt)};
    const int e = 4;
    bool left = p.x < r.left + e, right = p.x >= r.right - e, top = p.y < r.top + e, bottom = p.y >= r.bottom - e;
    if (top && left) return HTTOPLEFT;
    if (top && right) return HTTOPRIGHT;
    if (bottom && left) return HTBOTTOMLEFT;
    if (bottom && right) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return 0;
}

namespace {
std::vector<intptr_t>* g_pending;  // layered windows with a repaint posted; kit lock

void Layered_Run(void* p)
{
    intptr_t hw = reinterpret_cast<intptr_t>(p);
    HWND hWnd = nullptr;
    {
        Guard g;
        if (g_pending) g_pending->erase(std::remove(g_pending->begin(), g_pending->end(), hw), g_pending->end());
        if (Window* w = Wnd_Get(hw)) hWnd = w->hWnd;
    }
    if (!hWnd) return;
    Paint_Prepare(hw);
    Layered_Paint(hWnd, hw);
}
}  // namespace

void Layered_Dirty(Window* w)
{
    Guard g;
    if (!g_pending) g_pending = new std::vector<intptr_t>();
    if (std::find(g_pending->begin(), g_pending->end(), w->h) != g_pending->end()) return;
    g_pending->push_back(w->h);
    void (*fn)(void*) = Layered_Run;
    PostMessageW(w->hWnd, WM_KIT_CALL, reinterpret_cast<WPARAM>(fn), (LPARAM)w->h);
}

void Layered_Apply(intptr_t hw)
{
    HWND hWnd = nullptr;
    bool layered = false;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w || !w->hWnd) return;
        hWnd = w->hWnd;
        layered = Is_Layered(w);
    }
    {
        // The style change sends messages to the window's thread, which may be waiting for the lock.
        Unguard u;
        LONG_PTR ex = GetWindowLongPtrW(hWnd, GWL_EXSTYLE);
        LONG_PTR want = layered ? (ex | WS_EX_LAYERED) : (ex & ~(LONG_PTR)WS_EX_LAYERED);
        if (want != ex) SetWindowLongPtrW(hWnd, GWL_EXSTYLE, want);
        InvalidateRect(hWnd, nullptr, FALSE);
    }
    Guard g;
    Window* w = Wnd_Get(hw);
    if (w && Is_Layered(w)) Layered_Dirty(w);
}

bool Layered_Paint(HWND hWnd, intptr_t hw)
{
    Guard g;
    Window* w = Wnd_Get(hw);
    if (!Is_Layered(w)) return false;
    RECT wr;
    GetWindowRect(hWnd, &wr);
    Buffer b;
    if (wr.right <= wr.left || wr.bottom <= wr.top || !Buffer_Make(&b, wr.right - wr.left, wr.bottom - wr.top))
        return true;
    Compose(w, &b);
    POINT pos{wr.left, wr.top}, zero{0, 0};
    SIZE size{b.w, b.h};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    HDC screen = GetDC(nullptr);
    UpdateLayeredWindow(hWnd, screen, &pos, &size, b.dc, &zero, 0, &bf, ULW_ALPHA);
    ReleaseDC(nullptr, screen);
    return true;
}

bool Layered_Screenshot(Window* w, const wchar_t* path, bool* ok)
{
    if (!Is_Layered(w)) return false;
    *ok = false;
    RECT cr{0, 0, w->lw.value, w->lh.value};
    if (w->hWnd) GetClientRect(w->hWnd, &cr);
    Buffer b;
    if (cr.right <= 0 || cr.bottom <= 0 || !Buffer_Make(&b, cr.right, cr.bottom)) return true;
    Compose(w, &b);
    // over a light backdrop, as it shows on a plain desktop
    for (int i = 0; i < b.w * b.h; ++i) {
        BYTE* p = b.bits + (size_t)i * 4;
        unsigned inv = 255 - p[3];
        for (int k = 0; k < 3; ++k) p[k] = (BYTE)(p[k] + 236 * inv / 255);
        p[3] = 255;
    }
    UINT num = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&num, &size);
    std::vector<BYTE> buf(size ? size : 1);
    auto* info = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
    Gdiplus::GetImageEncoders(num, size, info);
    for (UINT i = 0; i < num; ++i) {
        if (wcscmp(info[i].MimeType, L"image/png") != 0) continue;
        Gdiplus::Bitmap bm(b.w, b.h, b.w * 4, PixelFormat32bppRGB, b.bits);
        *ok = bm.Save(path, &info[i].Clsid, nullptr) == Gdiplus::Ok;
        break;
    }
    return true;
}

}  // namespace kit
