// kit_layered.cpp: layered windows (transparent type 2): the window painted into a 32-bit buffer,
// opaque, with a drawn soft shadow in a band inside the native window's edge, handed to the system
// as per-pixel alpha where the desktop composes and blended over what lay under the window when it
// was shown where it does not; the resize border of other windows; and screenshots of layered
// windows.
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

// The shadow's alpha at a pixel of the band, by the distance of its centre from the client (whose
// corners the angle size rounds unless the shadow is right-angled): the depth next to the client,
// falling off to nothing at the band's outer edge.
double Shadow_Alpha(const Window* w, int x, int y, const RECT& c)
{
    const int s = w->shadowSize;
    if (s <= 0) return 0.0;
    const double r = w->shadowRight ? 0.0 : std::min<double>(w->shadowAngle, s);
    const double px = x + 0.5, py = y + 0.5;
    const double dx = std::max({c.left + r - px, px - (c.right - r), 0.0});
    const double dy = std::max({c.top + r - py, py - (c.bottom - r), 0.0});
    const double d = (r > 0 ? std::sqrt(dx * dx + dy * dy) - r : std::max(dx, dy)) - 0.5;
    const double f = 1.0 - std::max(d, 0.0) / s;
    return f <= 0 ? 0.0 : w->shadowDepth * f * f;
}

BYTE Over(unsigned top, unsigned a, unsigned under) { return (BYTE)((top * a + under * (255 - a) + 127) / 255); }

// Paints the window (kit lock held) and turns the buffer into the pixels that go to the screen: the
// client opaque as painted, the band around it a shadow fading outwards. With what lay under the
// window (backdrop, top-down BGRA of the buffer's size) the band is blended over it and every pixel
// goes out opaque; without, the band goes out premultiplied for the display to blend. The window's
// alpha (XWnd_SetTransparentAlpha) does not thin the client: a pop-up menu's body covers what lies
// under it.
void Compose(Window* w, Buffer* b, const DWORD* backdrop)
{
    RECT full{0, 0, b->w, b->h};
    memset(b->bits, 0, (size_t)b->w * b->h * 4);
    Paint_Window(w, b->dc, full);
    GdiFlush();
    const int s = w->shadowSize;
    const RECT c{s, s, b->w - s, b->h - s};
    const BYTE shade[3] = {GetBValue(w->shadowColor), GetGValue(w->shadowColor), GetRValue(w->shadowColor)};
    for (int y = 0; y < b->h; ++y) {
        BYTE* p = b->bits + (size_t)y * b->w * 4;
        for (int x = 0; x < b->w; ++x, p += 4) {
            if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) {
                p[3] = 255;  // GDI leaves the alpha of what it paints at 0
                continue;
            }
            const BYTE* under = backdrop ? reinterpret_cast<const BYTE*>(backdrop + (size_t)y * b->w + x) : nullptr;
            const unsigned a = (unsigned)(Shadow_Alpha(w, x, y, c) + 0.5);
            for (int k = 0; k < 3; ++k) p[k] = under ? Over(shade[k], a, under[k]) : (BYTE)(shade[k] * a / 255);
            p[3] = under ? 255 : (BYTE)a;
        }
    }
}

// Whether the desktop composes the windows on the screen (every Windows since 8, Vista and 7 with
// composition on): it then blends a layered window's per-pixel alpha itself, and what lies under a
// pop-up may change while it shows. Without composition the kit blends the shadow itself: a display
// of X without a compositor shows per-pixel alpha as the colour at full strength, and Wine reports no
// composition there.
bool Desktop_Composes()
{
    using IsComposing = HRESULT(WINAPI*)(BOOL*);
    static const IsComposing ask = [] {
        HMODULE dwm = LoadLibraryW(L"dwmapi.dll");  // not on every system the program runs on
        FARPROC fn = dwm ? GetProcAddress(dwm, "DwmIsCompositionEnabled") : nullptr;
        return reinterpret_cast<IsComposing>(reinterpret_cast<void*>(fn));
    }();
    BOOL on = FALSE;
    return ask && SUCCEEDED(ask(&on)) && on;
}

// The screen under a rectangle, top-down BGRA; empty when it cannot be read.
std::vector<DWORD> Screen_Grab(const RECT& r)
{
    std::vector<DWORD> px;
    Buffer b;
    if (r.right <= r.left || r.bottom <= r.top || !Buffer_Make(&b, r.right - r.left, r.bottom - r.top)) return px;
    HDC screen = GetDC(nullptr);
    bool ok = screen && BitBlt(b.dc, 0, 0, b.w, b.h, screen, r.left, r.top, SRCCOPY);
    if (screen) ReleaseDC(nullptr, screen);
    GdiFlush();
    if (ok) px.assign(reinterpret_cast<DWORD*>(b.bits), reinterpret_cast<DWORD*>(b.bits) + (size_t)b.w * b.h);
    return px;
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
    if (!left && !right && !top && !bottom) return 0;
    // A scroll bar that reaches into the border keeps the mouse: a press on it scrolls.
    POINT cp = p;
    ScreenToClient(hWnd, &cp);
    int part = BAR_NONE;
    bool horz = false;
    if (intptr_t he = Hit_At(hw, cp, nullptr); he && Scroll_BarAt(he, cp, &part, &horz)) return 0;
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
    // Moved or resized since it was shown: what lies under it now is not known (the screen there
    // shows the window itself), and the display is left to blend. On a composing desktop there is
    // no copy: the display blends the band over whatever lies under it now.
    if (!w->backdrop.empty() && !EqualRect(&w->backdropAt, &wr)) w->backdrop.clear();
    Compose(w, &b, w->backdrop.empty() ? nullptr : w->backdrop.data());
    POINT pos{wr.left, wr.top}, zero{0, 0};
    SIZE size{b.w, b.h};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    HDC screen = GetDC(nullptr);
    UpdateLayeredWindow(hWnd, screen, &pos, &size, b.dc, &zero, 0, &bf, ULW_ALPHA);
    ReleaseDC(nullptr, screen);
    return true;
}

void Layered_BeforeShow(HWND hWnd, intptr_t hw)
{
    if (IsWindowVisible(hWnd)) return;  // the screen under it shows the window itself
    RECT wr;
    GetWindowRect(hWnd, &wr);
    const bool composes = Desktop_Composes();
    Guard g;
    Window* w = Wnd_Get(hw);
    if (!Is_Layered(w)) return;
    // Where the display cannot blend per-pixel alpha, the kit blends the shadow over what the
    // screen shows there before the window covers it.
    w->backdrop = composes ? std::vector<DWORD>() : Screen_Grab(wr);
    w->backdropAt = wr;
}

bool Layered_Screenshot(Window* w, const wchar_t* path, bool* ok)
{
    if (!Is_Layered(w)) return false;
    *ok = false;
    RECT cr{0, 0, w->lw.value, w->lh.value};
    if (w->hWnd) GetClientRect(w->hWnd, &cr);
    Buffer b;
    if (cr.right <= 0 || cr.bottom <= 0 || !Buffer_Make(&b, cr.right, cr.bottom)) return true;
    Compose(w, &b, nullptr);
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
