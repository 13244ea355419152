// kit_paint.cpp: painting of windows and element trees into a back buffer (GDI for text, GDI+
// for images and translucent fills), the drawing context of paint handlers and the XDraw_* calls,
// and window screenshots.
#include "kit_image.h"

namespace kit {

namespace {
// Nonzero once Paint_Startup has started GDI+, so a later call returns at once instead of starting
// it again.
ULONG_PTR g_gdiplusToken = 0;

// The drawing context behind an HDRAW: hdc is the dc of the paint that created it, and org is the
// element's top-left in window coordinates, added to every coordinate the XDraw_* calls take so
// handlers draw in element-local positions. brush and brushAlpha are shared by lines, ellipses,
// arrows and text colour; font 0 means the default font.
struct Draw : Obj {
    HDC hdc = nullptr;
    POINT org{};
    COLORREF brush = RGB(0, 0, 0);
    BYTE brushAlpha = 255;
    intptr_t font = 0;
    int textAlign = 0;
    bool smooth = false;
};

// A stale handle or one of another kind gives null, so every XDraw_* call on it does nothing.
Draw* Draw_Get(intptr_t h)
{
    Obj* o = Handle_Get(h);
    return (o && o->kind == XC_DRAW) ? static_cast<Draw*>(o) : nullptr;
}

// COLORREF keeps red in its low byte, so the channels are taken apart one by one and put in GDI+
// order with the separate alpha.
Gdiplus::Color Argb(COLORREF c, BYTE a) { return Gdiplus::Color(a, GetRValue(c), GetGValue(c), GetBValue(c)); }

// Alpha 0 draws nothing, 255 fills with a plain GDI brush, and anything between goes through GDI+
// so the colour blends with what is already in the dc.
void Fill(HDC dc, const RECT& r, COLORREF c, BYTE a)
{
    if (a == 0) return;
    if (a == 255) {
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc, &r, b);
        DeleteObject(b);
        return;
    }
    Gdiplus::Graphics g(dc);
    Gdiplus::SolidBrush b(Argb(c, a));
    g.FillRectangle(&b, (INT)r.left, (INT)r.top, (INT)(r.right - r.left), (INT)(r.bottom - r.top));
}

// Draws `width` one-pixel frames, each inset one more pixel: width 3 on (0,0,10,10) frames
// (0,0,10,10), (1,1,9,9) and (2,2,8,8). A width of 0 or less draws nothing.
void Frame(HDC dc, const RECT& r, COLORREF c, int width)
{
    HBRUSH b = CreateSolidBrush(c);
    for (int i = 0; i < width; ++i) {
        RECT k{r.left + i, r.top + i, r.right - i, r.bottom - i};
        FrameRect(dc, &k, b);
    }
    DeleteObject(b);
}

// The order of the checks sets the precedence: disabled, then checked, then down, then stay. A
// disabled ancestor anywhere up to the window disables the node. Down needs both press and hover,
// so a press dragged off the element shows normal.
int State_Of(Window* w, Node* n)
{
    bool enabled = true;
    for (Node* p = n; p && p != w; p = Ele_Get(p->parent))
        if (!p->enabled) enabled = false;
    if (!enabled) return element_state_disable;
    if (Button* b = Btn_Of(n); b && b->checked) return element_state_check;
    if (w->pressed == n->h && w->hover == n->h) return element_state_down;
    if (w->hover == n->h) return element_state_stay;
    return element_state_normal;
}

// A picture named by the resource file is decoded at its first draw; one the archives lack
// leaves its entry out for good, as if the file had not named it.
bool Bk_Resolve(BkEntry& e)
{
    // The name is cleared whether or not the archives have the picture, so the lookup runs once. A
    // miss zeroes the state mask, so the entry never matches a state again. Entries that are not
    // images, or are already resolved, pass.
    if (e.type != BK_IMAGE || e.imageName.empty()) return true;
    e.image = Res_Image(e.imageName);
    e.imageName.clear();
    if (!e.image) e.states = 0;
    return e.image != 0;
}

// Draws the entries for the state; falls back to the normal state's entries.
bool Bk_Draw(HDC dc, const RECT& r, std::vector<BkEntry>& list, int state)
{
    // Pass 0 draws the entries whose mask holds the state; pass 1 tries the normal entries only if
    // none drew and the state was not already normal. An element hovered (stay) with only a normal
    // fill gets that fill from pass 1. Entries draw in list order, so later ones go over earlier
    // ones.
    bool any = false;
    for (int pass = 0; pass < 2 && !any; ++pass) {
        int want = pass == 0 ? state : element_state_normal;
        if (pass == 1 && state == element_state_normal) break;
        for (BkEntry& e : list) {
            if (!(e.states & want) || !Bk_Resolve(e)) continue;
            any = true;
            if (e.type == BK_FILL) {
                Fill(dc, r, e.color, e.alpha);
            } else if (e.type == BK_BORDER) {
                Frame(dc, r, e.color, e.width);
            } else if (Image* img = Image_Get(e.image)) {
                // An unstretched image is centred and may overhang evenly: a 20-wide image in a
                // 10-wide rect starts 5 pixels left of it, and the dc's clip cuts the excess.
                int iw = Image_Width(img), ih = Image_Height(img);
                if (e.stretch)
                    Paint_Image(dc, img, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
                else
                    Paint_Image(dc, img, r.left + (r.right - r.left - iw) / 2, r.top + (r.bottom - r.top - ih) / 2, iw, ih,
                                false);
            }
        }
    }
    return any;
}

// Only plain buttons get this built-in look, and only when no background drew; the states are
// exclusive, so at most one of the colour overrides applies.
void Default_Button(HDC dc, Button* n, int state)
{
    if (n->kind == XC_TEXTLINK || n->btnType != button_type_default) return;
    COLORREF fill = RGB(253, 253, 253), edge = RGB(173, 173, 173);
    if (state == element_state_stay) fill = RGB(229, 241, 251), edge = RGB(0, 120, 215);
    if (state == element_state_down) fill = RGB(204, 228, 247), edge = RGB(0, 84, 153);
    if (state == element_state_disable) fill = RGB(244, 244, 244), edge = RGB(210, 210, 210);
    Fill(dc, n->rc, fill, 255);
    Frame(dc, n->rc, edge, 1);
}

// The box or circle of a check or radio button without a background manager.
int Check_Glyph(HDC dc, Node* node, int state)
{
    Button* n = Btn_Of(node);
    // Returns 0, so no glyph is drawn and the text is not shifted, for anything but a check or
    // radio button that has no background manager or entries of its own.
    if (!n || n->kind != XC_BUTTON || n->btnType == button_type_default || n->bkm || !n->bk.empty()) return 0;
    // The 13-pixel box sits just inside the left padding and is centred vertically: with rc.top 0
    // and rc.bottom 30, y = (30 - 13) / 2 = 8.
    int s = 13, x = n->rc.left + n->padding.left + 1, y = (n->rc.top + n->rc.bottom - s) / 2;
    bool off = state == element_state_disable;
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::Pen pen(off ? Gdiplus::Color(255, 190, 190, 190) : Gdiplus::Color(255, 90, 90, 90), 1.0f);
    Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
    Gdiplus::SolidBrush mark(off ? Gdiplus::Color(255, 170, 170, 170) : Gdiplus::Color(255, 0, 120, 215));
    if (n->btnType == button_type_radio) {
        g.FillEllipse(&white, x, y, s - 1, s - 1);
        g.DrawEllipse(&pen, x, y, s - 1, s - 1);
        if (n->checked) g.FillEllipse(&mark, x + 3, y + 3, s - 7, s - 7);
    } else {
        g.FillRectangle(&white, x, y, s - 1, s - 1);
        g.DrawRectangle(&pen, x, y, s - 1, s - 1);
        if (n->checked) {
            Gdiplus::Pen tick(off ? Gdiplus::Color(255, 170, 170, 170) : Gdiplus::Color(255, 0, 120, 215), 2.0f);
            Gdiplus::Point pts[3] = {{x + 2, y + 6}, {x + 5, y + 9}, {x + 10, y + 3}};
            g.DrawLines(&tick, pts, 3);
        }
    }
    // The box plus a 5-pixel gap (18), which Text_Draw adds to the text's left edge.
    return s + 5;
}

// Text in the dc's font; a colour with alpha is drawn opaque over a copy of what lies beneath and
// blended back in, so the text shows through-coloured as the alpha asks.
void Text_Out(HDC dc, const std::wstring& t, RECT r, UINT fmt, COLORREF c, BYTE alpha)
{
    // Fully opaque text is drawn straight into the dc.
    if (alpha == 255) {
        SetTextColor(dc, c);
        DrawTextW(dc, t.c_str(), (int)t.size(), &r, fmt);
        return;
    }
    int w = r.right - r.left, h = r.bottom - r.top;
    // Nothing to draw, and no bitmap is made, for invisible text or an empty box.
    if (alpha == 0 || w <= 0 || h <= 0) return;
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ ob = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, dc, r.left, r.top, SRCCOPY);
    // The dc's current font is borrowed for the offscreen dc and selected back out before
    // DeleteDC, so the dc keeps a font that still exists.
    HGDIOBJ of = SelectObject(mem, GetCurrentObject(dc, OBJ_FONT));
    SetBkMode(mem, TRANSPARENT);
    SetTextColor(mem, c);
    RECT local{0, 0, w, h};
    DrawTextW(mem, t.c_str(), (int)t.size(), &local, fmt);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, alpha, 0};
    // Pixels the text missed are the copied background, so blending them back leaves the picture
    // as it was; only the glyphs take on the alpha.
    GdiAlphaBlend(dc, r.left, r.top, w, h, mem, 0, 0, w, h, bf);
    SelectObject(mem, of);
    SelectObject(mem, ob);
    DeleteObject(bmp);
    DeleteDC(mem);
}

// The text box is rc less padding and border, with the glyph width added on the left: rc.left 0,
// padding 4, border 1 and glyph 18 start the text at 23.
void Text_Draw(HDC dc, Window* w, Node* n, int state, int glyph)
{
    if (n->text.empty()) return;
    RECT r = n->rc;
    r.left += n->padding.left + n->border.left + glyph;
    r.top += n->padding.top + n->border.top;
    r.right -= n->padding.right + n->border.right;
    r.bottom -= n->padding.bottom + n->border.bottom;
    // The offset moves the whole text box, so it shifts text under any alignment
    // (bottom-aligned text too).
    OffsetRect(&r, n->textOffset.x, n->textOffset.y);
    int align = n->textAlign;
    Button* b = Btn_Of(n);
    Button* link = n->kind == XC_TEXTLINK ? b : nullptr;
    // A negative textAlign means the kind chooses: centred for plain buttons, wrapped or
    // single-line for shape text, and single-line vertically centred for the rest.
    if (align < 0) {
        if (n->kind == XC_BUTTON && b->btnType == button_type_default)
            align = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
        else if (n->kind == XC_SHAPE_TEXT)
            align = n->wrap ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
        else
            align = DT_VCENTER | DT_SINGLELINE;
    }
    // Wrapping overrides any single-line flag, whatever the alignment says.
    if (n->wrap) align = (align & ~DT_SINGLELINE) | DT_WORDBREAK;
    COLORREF c = n->hasTextColor ? n->textColor : RGB(0, 0, 0);
    BYTE alpha = n->hasTextColor ? n->textAlpha : 255;
    bool hover = w->hover == n->h;
    if (link && hover && link->hasStayColor) c = link->stayColor, alpha = link->stayAlpha;
    // The disabled grey wins over both the link's stay colour and the element's own colour.
    if (state == element_state_disable) c = RGB(160, 160, 160), alpha = 255;
    HFONT font = Node_Font(n);
    HFONT under = nullptr;
    // The underlined font is made for this draw only and deleted after the old font is selected
    // back.
    if (link && (hover ? link->underlineStay : link->underlineLeave)) {
        LOGFONTW lf;
        GetObjectW(font, sizeof(lf), &lf);
        lf.lfUnderline = TRUE;
        under = CreateFontIndirectW(&lf);
        font = under;
    }
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    Text_Out(dc, n->text, r, (UINT)align | DT_NOPREFIX, c, alpha);
    SelectObject(dc, old);
    if (under) DeleteObject(under);
}

// Program handlers may run while a window paints (paint and draw-item handlers, without the kit
// lock): after each, the window and the node are looked up again and the paint stops where they
// went. Only the elements that reach into `only` (when given) are drawn.
void Paint_Node(intptr_t hw, HDC dc, intptr_t h, const RECT& parentClip, HRGN only)
{
    Window* w = Wnd_Get(hw);
    Node* n = Node_Get(h);
    if (!w || !n || !n->show) return;
    RECT clip;
    // The clip is the parent's clip cut to this node's rect, so children outside their parent
    // never draw.
    if (!IntersectRect(&clip, &parentClip, &n->rc)) return;
    if (only && !RectInRegion(only, &clip)) return;
    ++w->drawn;
    // SaveDC here is undone on every exit, including the early returns after handlers, so the clip
    // never leaks to siblings.
    int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    int state = State_Of(w, n);
    bool drew = !n->bkTransparent && Bk_Draw(dc, n->rc, n->bk, state);
    // A background manager set on the element is its whole look, transparent or not.
    if (BkManager* m = BkM_Get(n->bkm)) drew = Bk_Draw(dc, n->rc, m->entries, state) || drew;
    // The built-in button look is drawn only when neither the element's entries nor its background
    // manager drew anything.
    if (Button* b = Btn_Of(n); b && !drew && !n->bkTransparent) Default_Button(dc, b, state);
    if (n->drawBorder) Frame(dc, n->rc, n->borderColor, 1);
    bool hasPaint = false;
    // A Draw handle is made, and XE_PAINT fired, only when a handler listens for XE_PAINT or for
    // every event.
    for (const Handler& x : n->handlers)
        if (x.event == XE_PAINT || x.event == XE_ALL) hasPaint = true;
    if (hasPaint) {
        intptr_t hd = Draw_Begin(dc, POINT{n->rc.left, n->rc.top});
        Event_Fire(h, XE_PAINT, hd, 0, nullptr);  // without the lock
        Draw_End(hd);
        w = Wnd_Get(hw);
        n = Node_Get(h);
        if (!w || !n) {
            RestoreDC(dc, saved);
            return;
        }
        // A handler may have changed hover, press or the enabled flag, so the state is taken
        // again.
        state = State_Of(w, n);
    }
    // Pictures draw at their natural size inside the padding; kinds with their own paint come
    // next; everything else but layouts draws its text.
    int glyph = Check_Glyph(dc, n, state);
    if (Picture* pic = Pic_Of(n)) {
        if (Image* img = Image_Get(pic->image))
            Paint_Image(dc, img, n->rc.left + n->padding.left, n->rc.top + n->padding.top, Image_Width(img),
                        Image_Height(img), false);
    } else if (const KindOps* ko = Kind_Ops(n->kind); ko && ko->paint) {
        ko->paint(w, dc, n, state);  // may run draw-item handlers
        w = Wnd_Get(hw);
        n = Node_Get(h);
        if (!w || !n) {
            RestoreDC(dc, saved);
            return;
        }
    } else if (n->kind != XC_LAYOUT) {
        Text_Draw(dc, w, n, state, glyph);
    }
    // The focus rectangle, inset 3 pixels, is shown only on a focused plain button without a
    // background manager while the window has not lost focus.
    if (Button* b = Btn_Of(n); b && w->focus == h && !w->focusAway && b->btnType == button_type_default && !n->bkm) {
        RECT f = n->rc;
        InflateRect(&f, -3, -3);
        DrawFocusRect(dc, &f);
    }
    // A copy, since a child's handlers may change this node's child list while the loop runs.
    std::vector<intptr_t> kids = n->children;
    for (intptr_t k : kids) Paint_Node(hw, dc, k, clip, only);
    // The scroll parts go on top of the children, and only if the node and its window survived
    // their paint.
    if (Node* again = Node_Get(h); again && again->scroll && Wnd_Get(hw)) Scroll_Paint(dc, again);
    RestoreDC(dc, saved);
}

// The nodes of a shown subtree whose kind syncs before painting.
void Collect_Sync(Node* n, std::vector<intptr_t>* out)
{
    // Hidden subtrees are skipped whole, children included.
    if (!n || !n->show) return;
    if (const KindOps* ko = Kind_Ops(n->kind); ko && ko->sync) out->push_back(n->h);
    for (intptr_t k : n->children) Collect_Sync(Node_Get(k), out);
}
}  // namespace


// A new context starts with an opaque black brush, no font and alignment 0; it lives in the handle
// table until Draw_End removes it.
intptr_t Draw_Begin(HDC dc, POINT org)
{
    Draw* d = new Draw();
    d->kind = XC_DRAW;
    d->hdc = dc;
    d->org = org;
    return Handle_Add(d);
}

void Draw_End(intptr_t hd) { Handle_Remove(hd); }

HDC Draw_DC(intptr_t hd)
{
    Draw* d = Draw_Get(hd);
    return d ? d->hdc : nullptr;
}

void Paint_Startup()
{
    // Repeated calls start GDI+ only once.
    if (g_gdiplusToken) return;
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&g_gdiplusToken, &in, nullptr);
}

void Paint_Shutdown() {}

void Paint_Image(HDC dc, Image* img, int x, int y, int w, int h, bool)
{
    if (!img || !img->data || !img->data->bmp) return;
    Gdiplus::Graphics g(dc);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    // With an angle, the transform moves to the centre of the destination, rotates, and steps back
    // half its size, so the image turns about the centre of its rect and is then drawn at the
    // origin.
    if (img->angle != 0.0f) {
        g.TranslateTransform((Gdiplus::REAL)x + w / 2.0f, (Gdiplus::REAL)y + h / 2.0f);
        g.RotateTransform(img->angle);
        g.TranslateTransform(-(Gdiplus::REAL)w / 2.0f, -(Gdiplus::REAL)h / 2.0f);
        x = 0;
        y = 0;
    }
    Gdiplus::Rect dst(x, y, w, h);
    // sx, sy, sw and sh choose the part of the source bitmap that is stretched into dst.
    g.DrawImage(img->data->bmp, dst, img->sx, img->sy, img->sw, img->sh, Gdiplus::UnitPixel);
}

void Paint_Prepare(intptr_t hw)
{
    // The nodes to sync are collected under the lock and synced without it; each node's kind is
    // read again under the lock, and one that has gone reads as kind 0.
    std::vector<intptr_t> lists;
    {
        Guard g;
        Window* w = Wnd_Get(hw);
        if (!w) return;
        if (w->layoutDirty) Layout_Window(w);
        for (intptr_t k : w->children) Collect_Sync(Node_Get(k), &lists);
    }
    for (intptr_t h : lists) {
        int kind = 0;
        {
            Guard g;
            Node* n = Node_Get(h);
            if (n) kind = n->kind;
        }
        if (const KindOps* ko = Kind_Ops(kind); ko && ko->sync) ko->sync(h);
    }
}

void Paint_CountMeasure(Node* n)
{
    if (Window* w = Wnd_Of(n)) ++w->measures;
}

// With a region, the area painted is its box cut to the client rect; an empty region or one
// outside the client returns before any counter moves.
void Paint_Window(Window* w, HDC dc, const RECT& client, HRGN only)
{
    if (w->layoutDirty) Layout_Window(w);
    intptr_t hw = w->h;
    RECT area = client;
    int saved = 0;
    if (only) {
        RECT box;
        if (GetRgnBox(only, &box) == NULLREGION || !IntersectRect(&area, &client, &box)) return;
        saved = SaveDC(dc);
        ExtSelectClipRgn(dc, only, RGN_AND);
    }
    // paints and the painted union accumulate across calls.
    ++w->paints;
    UnionRect(&w->painted, &w->painted, &area);
    int state = element_state_normal;
    // The window's own entries, its background manager and its own manager draw over each other in
    // that order; white fills the client only when none of them drew.
    bool drew = Bk_Draw(dc, client, w->bk, state);
    if (BkManager* m = BkM_Get(w->bkm)) drew = Bk_Draw(dc, client, m->entries, state) || drew;
    if (BkManager* m = BkM_Get(w->ownBkm)) drew = Bk_Draw(dc, client, m->entries, element_state_normal) || drew;
    if (!drew) Fill(dc, client, RGB(255, 255, 255), 255);
    std::vector<intptr_t> kids = w->children;
    for (intptr_t k : kids) Paint_Node(hw, dc, k, area, only);  // a paint handler may close the window
    // the frame of a caption-less window goes over its children
    if (Window* again = Wnd_Get(hw))
        if (again->drawBorder) Frame(dc, client, again->borderColor, 1);
    if (saved) RestoreDC(dc, saved);
}

// The buffer holds the array of codec records followed by their strings, so info[i] indexes
// records inside it; the first encoder whose MIME type is PNG is chosen.
static bool Png_Encoder(CLSID* clsid)
{
    UINT num = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&num, &size);
    if (!size) return false;
    std::vector<BYTE> buf(size);
    auto* info = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
    Gdiplus::GetImageEncoders(num, size, info);
    for (UINT i = 0; i < num; ++i)
        if (wcscmp(info[i].MimeType, L"image/png") == 0) {
            *clsid = info[i].Clsid;
            return true;
        }
    return false;
}

bool Paint_Screenshot(Window* w, const wchar_t* path)
{
    bool layeredOk = false;
    // Layered windows are shot by Layered_Screenshot, which reports whether it handled the window
    // and, if it did, in layeredOk whether it succeeded.
    if (Layered_Screenshot(w, path, &layeredOk)) return layeredOk;
    // Without a native window the size comes from the window's logical width and height; a zero or
    // negative size gives no file.
    RECT cr{0, 0, w->lw.value, w->lh.value};
    if (w->hWnd) GetClientRect(w->hWnd, &cr);
    if (cr.right <= 0 || cr.bottom <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, cr.right, cr.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    // the test interface's own picture is no paint of the window's
    int paints = w->paints, drawn = w->drawn;
    RECT painted = w->painted;
    intptr_t hw = w->h;
    Paint_Window(w, mem, cr);
    if (Window* again = Wnd_Get(hw)) {
        again->paints = paints;
        again->drawn = drawn;
        again->painted = painted;
    }
    // The bitmap is selected out and its dc deleted before GDI+ reads it.
    SelectObject(mem, old);
    DeleteDC(mem);
    bool ok = false;
    CLSID png;
    if (Png_Encoder(&png)) {
        Gdiplus::Bitmap* b = Gdiplus::Bitmap::FromHBITMAP(bmp, nullptr);
        if (b) {
            ok = b->Save(path, &png, nullptr) == Gdiplus::Ok;
            delete b;
        }
    }
    DeleteObject(bmp);
    return ok;
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API void XC_CALL XDraw_FillRectColor(HDRAW hDraw, const RECT* pRect, COLORREF color, BYTE alpha)
{
    Guard g;
    Draw* d = Draw_Get(hDraw);
    if (!d || !pRect) return;
    RECT r = *pRect;
    // Element-local rect to window coordinates: org (40,10) moves (0,0,5,5) to (40,10,45,15).
    OffsetRect(&r, d->org.x, d->org.y);
    Fill(d->hdc, r, color, alpha);
}

XC_API void XC_CALL XDraw_ImageStretch(HDRAW hDraw, HIMG hImage, int x, int y, int width, int height)
{
    Guard g;
    Draw* d = Draw_Get(hDraw);
    Image* img = Image_Get(hImage);
    if (!d || !img) return;
    // The image is stretched to exactly width by height at the offset position.
    Paint_Image(d->hdc, img, x + d->org.x, y + d->org.y, width, height, true);
}

XC_API void XC_CALL XDraw_SetTextAlign(HDRAW hDraw, int nFlags)
{
    Guard g;
    // The flags are passed to DrawTextW as its format in XDraw_DrawText.
    if (Draw* d = Draw_Get(hDraw)) d->textAlign = nFlags;
}

XC_API void XC_CALL XDraw_SetBrushColor(HDRAW hDraw, COLORREF color, BYTE alpha)
{
    Guard g;
    Draw* d = Draw_Get(hDraw);
    if (!d) return;
    d->brush = color;
    d->brushAlpha = alpha;
}

XC_API void XC_CALL XDraw_EnableSmoothingMode(HDRAW hDraw, BOOL bEnable)
{
    Guard g;
    if (Draw* d = Draw_Get(hDraw)) d->smooth = bEnable != FALSE;
}

XC_API void XC_CALL XDraw_SetFont(HDRAW hDraw, HFNT hFont)
{
    Guard g;
    // A handle that is not a font stores 0, and text then uses the default font.
    if (Draw* d = Draw_Get(hDraw)) d->font = Font_Get(hFont) ? hFont : 0;
}

XC_API void XC_CALL XDraw_DrawLine(HDRAW hDraw, int x1, int y1, int x2, int y2)
{
    Guard g;
    Draw* d = Draw_Get(hDraw);
    if (!d) return;
    // Each call builds its own Graphics over the hdc, so smoothing is set again from the context
    // every time.
    Gdiplus::Graphics gr(d->hdc);
    if (d->smooth) gr.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::Pen pen(Argb(d->brush, d->brushAlpha), 1.0f);
    gr.DrawLine(&pen, (INT)(x1 + d->org.x), (INT)(y1 + d->org.y), (INT)(x2 + d->org.x), (INT)(y2 + d->org.y));
}

XC_API void XC_CALL XDraw_FillEllipse(HDRAW hDraw, const RECT* pRect)
{
    Guard g;
    Draw* d = Draw_Get(hDraw);
    if (!d || !pRect) return;
    Gdiplus::Graphics gr(d->hdc);
    if (d->smooth) gr.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::SolidBrush b(Argb(d->brush, d->brushAlpha));
    gr.FillEllipse(&b, (INT)(pRect->left + d->org.x), (INT)(pRect->top + d->org.y), (INT)(pRect->right - pRect->left),
                   (INT)(pRect->bottom - pRect->top));
}

XC_API void XC_CALL XDraw_TriangularArrow(HDRAW hDraw, int x, int y, int nFlag, int width, int height)
{
    Guard g;
    Draw* d = Draw_Get(hDraw);
    if (!d) return;
    x += d->org.x;
    y += d->org.y;
    Gdiplus::Point p[3];
    // Flag 1 points left, 2 up, 4 down, and any other value right; the tip is at the middle of one
    // side of the box. Flag 4 with x 0, y 0, width 8, height 4 gives (0,0), (8,0) and the tip
    // (4,4).
    switch (nFlag) {
    case 1:  // left
        p[0] = {(INT)x + width, y}; p[1] = {(INT)x + width, y + height}; p[2] = {(INT)x, y + height / 2};
        break;
    case 2:  // up
        p[0] = {(INT)x, y + height}; p[1] = {(INT)x + width, y + height}; p[2] = {(INT)x + width / 2, y};
        break;
    case 4:  // down
        p[0] = {(INT)x, y}; p[1] = {(INT)x + width, y}; p[2] = {(INT)x + width / 2, y + height};
        break;
    default:  // 3: right
        p[0] = {(INT)x, y}; p[1] = {(INT)x, y + height}; p[2] = {(INT)x + width, y + height / 2};
        break;
    }
    Gdiplus::Graphics gr(d->hdc);
    if (d->smooth) gr.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::SolidBrush b(Argb(d->brush, d->brushAlpha));
    gr.FillPolygon(&b, p, 3);
}

XC_API void XC_CALL XDraw_DrawText(HDRAW hDraw, WSTR pString, int nCount, const RECT* pRect)
{
    Guard g;
    Draw* d = Draw_Get(hDraw);
    if (!d || !pString || !pRect) return;
    RECT r = *pRect;
    OffsetRect(&r, d->org.x, d->org.y);
    Font* f = Font_Get(d->font);
    // The context's font, else the default font, else the stock GUI font.
    if (!f) f = Font_Default();
    HGDIOBJ old = SelectObject(d->hdc, f ? f->hFont : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(d->hdc, TRANSPARENT);
    // Text takes the brush colour without its alpha.
    SetTextColor(d->hdc, d->brush);
    UINT flags = (UINT)d->textAlign | DT_NOPREFIX;
    // DrawTextW centres vertically only single-line text, so DT_VCENTER brings DT_SINGLELINE with
    // it.
    if (flags & DT_VCENTER) flags |= DT_SINGLELINE;
    // A negative count is passed as -1, which tells DrawTextW the string ends at its null.
    DrawTextW(d->hdc, pString, nCount < 0 ? -1 : nCount, &r, flags);
    SelectObject(d->hdc, old);
}

}  // extern "C"
