// The minimal renderer: the page's title, its address and its body text wrapped to the
// view's width, links underlined with hit boxes, drawn with GDI into the view's 32-bpp
// top-down DIB. Iframe documents are drawn where their element stands.
#include "wke_core.h"

namespace {
// Inset in pixels on every side; it is also the x where each line starts, so `*x > kMargin` below
// means the current line already holds something.
const int kMargin = 8;

enum FontKind { kBody, kBold, kTitle, kSmall, kLink, kFontCount };

// Creates each font on first use and caches it in a function-static array, so every later call
// answers the same handle and the fonts live as long as the process. The title is 20 px, the small
// font 12 px and the rest 15 px; the negative height asks for character height, not cell height.
// Title and bold are bold, and only the link font is underlined.
HFONT Font(int kind) {
  static HFONT fonts[kFontCount] = {};
  if (!fonts[kind]) {
    int px = kind == kTitle ? 20 : kind == kSmall ? 12 : 15;
    int weight = (kind == kTitle || kind == kBold) ? FW_BOLD : FW_NORMAL;
    fonts[kind] = CreateFontW(-px, 0, 0, 0, weight, 0, kind == kLink, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                              L"微软雅黑");
  }
  return fonts[kind];
}

struct Run {
  std::wstring text;  // "\n" is a line break
  std::wstring href;
  int font = kBody;
};

// One placed piece of text in content coordinates, before scrolling. w is its measured width and
// is left at 0 for the title and address lines, which are never measured; a non-empty href makes
// it a link box.
struct Item {
  int x, y, w;
  std::wstring text;
  int font;
  COLORREF color;
  std::wstring href;
};

// ruleY is the y of the grey separator, -1 for none; lineH is the step between lines and also the
// height of every link box.
struct Layout {
  std::vector<Item> items;
  int ruleY = -1;
  int lineH = 20;
};

// The comparison is exact and case-sensitive, so only lowercase names count as blocks.
bool IsBlock(const std::wstring& n) {
  static const wchar_t* b[] = {L"p",  L"div", L"h1", L"h2", L"h3", L"h4", L"h5",  L"h6",  L"li",     L"ul",
                               L"ol", L"table", L"tr", L"form", L"pre", L"blockquote", L"section", L"article",
                               L"header", L"footer", L"nav", L"center", L"dl", L"dt", L"dd", L"hr", L"main", L"iframe"};
  for (auto* s : b)
    if (n == s) return true;
  return false;
}

// space is true right after whitespace or a break, so whitespace is collapsed into one space even
// across text nodes, and whitespace at the start of a line is dropped.
struct Flattener {
  View* v;
  std::vector<Run> runs;
  bool space = true;

  // Consecutive block edges, as in a p inside a div, produce a single break run.
  void Break() {
    if (!runs.empty() && runs.back().text == L"\n") return;
    runs.push_back(Run{L"\n", L"", kBody});
    space = true;
  }
  // Outside pre, any run of whitespace becomes one space, e.g. "a \n b" with space false gives "a
  // b". In pre, each newline becomes its own break run and other whitespace is kept. A no-break
  // space (0xA0) becomes a plain space but counts as text, so it is never collapsed.
  void Text(const std::wstring& t, const std::wstring& href, int font, bool pre) {
    std::wstring out;
    for (wchar_t c : t) {
      if (pre && c == L'\n') {
        if (!out.empty()) runs.push_back(Run{out, href, font});
        out.clear();
        runs.push_back(Run{L"\n", L"", kBody});
        continue;
      }
      bool ws = c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f';
      if (ws && !pre) {
        if (!space) out += L' ';
        space = true;
      } else {
        out += c == 0xA0 ? L' ' : c;
        space = false;
      }
    }
    if (!out.empty()) runs.push_back(Run{out, href, font});
  }
  // The link target, the font and the pre flag are inherited down the tree. An element can replace
  // the link target or the font for its own subtree only.
  void Walk(const HtmlNode* n, const std::wstring& href, int font, bool pre) {
    if (n->kind == HtmlNode::Text) {
      Text(n->text, href, font, pre);
      return;
    }
    if (n->kind != HtmlNode::Element) return;
    const std::wstring& nm = n->name;
    if (nm == L"head" || nm == L"script" || nm == L"style" || nm == L"title" || nm == L"meta" || nm == L"link" ||
        nm == L"template")
      return;
    // Pushed even right after another break; the layout loop then ignores a break that arrives on
    // an empty line.
    if (nm == L"br") {
      runs.push_back(Run{L"\n", L"", kBody});
      space = true;
      return;
    }
    if (nm == L"img") {
      // An image with no alt text, or an empty one, leaves nothing.
      if (const std::wstring* alt = n->Attr(L"alt"); alt && !alt->empty()) Text(L"[" + *alt + L"]", href, font, false);
      return;
    }
    if (nm == L"input") {
      const std::wstring* type = n->Attr(L"type");
      if (type && Wke_Lower(*type) == L"hidden") return;
      const std::wstring* val = n->Attr(L"value");
      // A submitting input gets its form's target as its link, so clicking it hits a link box. The
      // target is looked up in the main frame's document. Other inputs show their value in
      // brackets, or four spaces when they have no value.
      std::wstring target = Form_IsSubmitter(n) ? Form_Target(v->frames[0]->doc, n) : href;
      Text(L"[" + (val ? *val : std::wstring(L"    ")) + L"]", target, font, false);
      return;
    }
    // The brackets and the button's children all carry the submit target, so the whole label forms
    // one link.
    if (nm == L"button" && Form_IsSubmitter(n)) {
      std::wstring target = Form_Target(v->frames[0]->doc, n);
      Text(L"[", target, font, false);
      for (auto& k : n->kids) Walk(k.get(), target, font, pre);
      Text(L"]", target, font, false);
      return;
    }
    bool block = IsBlock(nm);
    if (block) Break();
    std::wstring h = href;
    // An a element without href keeps the link it inherited.
    if (nm == L"a")
      if (const std::wstring* a = n->Attr(L"href")) h = *a;
    int f = font;
    // The size check restricts this to h1 to h6, so hr and other two-letter names stay in the
    // normal font.
    if (nm == L"b" || nm == L"strong" || nm == L"th" || (nm.size() == 2 && nm[0] == L'h' && nm[1] >= L'1' && nm[1] <= L'6'))
      f = kBold;
    // An iframe shows the body of the first loaded frame that belongs to this element, not the
    // element's own children. Frame 0 is the main frame and is skipped. The body is walked with no
    // link, the body font and pre off.
    if (nm == L"iframe") {
      for (size_t i = 1; i < v->frames.size(); ++i) {
        WkeFrame* fr = v->frames[i].get();
        if (fr->element == n && fr->ready) Walk(fr->doc.body, std::wstring(), kBody, false);
      }
    } else {
      for (auto& k : n->kids) Walk(k.get(), h, f, pre || nm == L"pre");
    }
    if (block) Break();
  }
};

// Every code unit at or above 0x2E80 counts, and each one becomes a token of its own, so a line
// can wrap between any two of them.
bool IsCjk(wchar_t c) { return c >= 0x2E80; }

// Splits the run into tokens (one space, one such character, or a longest stretch of other
// characters), then wraps and places them. It breaks words too long for a line and merges each
// token into the previous item where they touch.
void Place(HDC dc, Layout* lay, const Run& r, int* x, int* y, int maxX) {
  SelectObject(dc, Font(r.href.empty() ? r.font : kLink));
  COLORREF color = r.href.empty() ? RGB(0, 0, 0) : RGB(0, 0, 238);
  const std::wstring& t = r.text;
  size_t i = 0;
  while (i < t.size()) {
    size_t j = i + 1;
    if (t[i] != L' ' && !IsCjk(t[i]))
      while (j < t.size() && t[j] != L' ' && !IsCjk(t[j])) ++j;
    std::wstring tok = t.substr(i, j - i);
    i = j;
    SIZE sz{};
    GetTextExtentPoint32W(dc, tok.c_str(), static_cast<int>(tok.size()), &sz);
    // A space at the start of a line is dropped. Otherwise it only advances x, and the merge below
    // writes it back as a single " ".
    if (tok == L" ") {
      if (*x > kMargin) *x += sz.cx;
      continue;
    }
    // Wrap only when the line already holds something, so a token always lands on an empty line
    // rather than leaving a blank one.
    if (*x + sz.cx > maxX && *x > kMargin) {
      *x = kMargin;
      *y += lay->lineH;
    }
    // Rewinds i and keeps the longest prefix that fits from the current x, at least one character;
    // the rest goes round the loop again. E.g. with maxX 100, x 8 and ten 10-px letters, ten
    // letters would end at 108, so nine are kept (width 90).
    if (sz.cx > maxX - kMargin && tok.size() > 1) {
      // A word wider than the line is broken between characters.
      i -= tok.size();
      size_t k = 1;
      SIZE part{};
      while (k < tok.size()) {
        GetTextExtentPoint32W(dc, tok.c_str(), static_cast<int>(k + 1), &part);
        if (*x + part.cx > maxX) break;
        ++k;
      }
      tok = tok.substr(0, k);
      i += k;
      GetTextExtentPoint32W(dc, tok.c_str(), static_cast<int>(tok.size()), &sz);
    }
    Item* last = lay->items.empty() ? nullptr : &lay->items.back();
    int font = r.href.empty() ? r.font : kLink;
    // Merging needs the same line, font and link, the previous end within 8 px of x either way,
    // and a line that is not empty. Whole phrases then become one item, so a link gets one
    // continuous hit box. The joined text is measured again, and one space is inserted when x lies
    // past the previous end.
    if (last && last->y == *y && last->font == font && last->href == r.href && last->x + last->w <= *x + 8 &&
        last->x + last->w >= *x - 8 && *x > kMargin) {
      // Extend the previous piece, spaces between them included.
      SIZE gap{};
      std::wstring joined = last->text + std::wstring(last->x + last->w < *x ? L" " : L"") + tok;
      GetTextExtentPoint32W(dc, joined.c_str(), static_cast<int>(joined.size()), &gap);
      last->text = joined;
      last->w = gap.cx;
      *x = last->x + last->w;
    } else {
      lay->items.push_back(Item{*x, *y, sz.cx, tok, font, color, r.href});
      *x += sz.cx;
    }
  }
}
}  // namespace

// Rebuilds the whole layout and the link boxes from the title, the address, and either the error
// text or the main frame's DOM. It needs the DC made by Render_Resize for measuring; without one
// it clears the links and leaves the old layout in place.
void Render_Layout(View* v) {
  auto lay = std::make_shared<Layout>();
  v->links.clear();
  HDC dc = v->dc;
  if (!dc) return;
  HGDIOBJ oldFont = SelectObject(dc, Font(kBody));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // Body font height plus 4, falling back to 20 when that sum is 12 or less.
  lay->lineH = tm.tmHeight + 4 > 12 ? tm.tmHeight + 4 : 20;
  int maxX = v->width - kMargin;
  // At least 40 px of text width, so a zero-width view still wraps: width 0 gives maxX 48.
  if (maxX < kMargin + 40) maxX = kMargin + 40;
  int y = kMargin;
  if (!v->title.empty()) {
    // The title and address are single unwrapped items, and they are not links.
    lay->items.push_back(Item{kMargin, y, 0, v->title, kTitle, RGB(0, 0, 0), L""});
    y += 28;
  }
  if (!v->url.empty()) {
    lay->items.push_back(Item{kMargin, y, 0, v->url, kSmall, RGB(96, 96, 96), L""});
    y += 18;
  }
  lay->ruleY = y + 3;
  y += 10;
  int x = kMargin;
  // An error text replaces the document entirely.
  if (!v->errorText.empty()) {
    Run title{L"无法打开此页面", L"", kBold};
    Place(dc, lay.get(), title, &x, &y, maxX);
    x = kMargin;
    y += lay->lineH;
    Run why{v->errorText, L"", kBody};
    Place(dc, lay.get(), why, &x, &y, maxX);
  } else if (!v->frames.empty()) {
    Flattener fl{v, {}, true};
    fl.Walk(v->frames[0]->doc.body, std::wstring(), kBody, false);
    for (const Run& r : fl.runs) {
      if (r.text == L"\n") {
        if (x > kMargin) {
          x = kMargin;
          y += lay->lineH;
        }
        continue;
      }
      Place(dc, lay.get(), r, &x, &y, maxX);
    }
  }
  // Counts the last line when it is not empty.
  if (x > kMargin) y += lay->lineH;
  // Link boxes are in content coordinates, one line high and as wide as their item; Render_LinkAt
  // adds the scroll offset before testing them.
  for (const Item& it : lay->items)
    if (!it.href.empty()) v->links.push_back(LinkBox{RECT{it.x, it.y, it.x + it.w, it.y + lay->lineH}, it.href});
  SelectObject(dc, oldFont);
  v->contentWidth = v->width;
  v->contentHeight = y + kMargin;
  // Render_PaintIfDirty casts this back to Layout.
  v->layout = lay;
}

// Negative sizes clamp to 0. The DIB is at least 1x1, and its negative height makes it top-down.
// Only a width change (or a missing layout) redoes the layout, since the height does not affect
// wrapping. Afterwards the scroll is clamped to the new size and a paint is queued.
void Render_Resize(View* v, int w, int h) {
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  if (!v->dc) v->dc = CreateCompatibleDC(nullptr);
  if (!v->dc) return;
  if (v->dib && w == v->width && h == v->height) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w > 0 ? w : 1;
  bi.bmiHeader.biHeight = -(h > 0 ? h : 1);
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(v->dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // On failure the previous surface and size stay in place.
  if (!dib) {
    Wke_Log("no surface of %d x %d", w, h);
    return;
  }
  HGDIOBJ old = SelectObject(v->dc, dib);
  // The first DIB saves the DC's original bitmap for Render_Free. Each later one deletes the
  // previous DIB, which the SelectObject above has just deselected.
  if (v->dib) DeleteObject(v->dib);
  else v->oldBitmap = old;
  v->dib = dib;
  v->bits = bits;
  bool widthChanged = w != v->width;
  v->width = w;
  v->height = h;
  if (widthChanged || !v->layout) Render_Layout(v);
  Render_Scroll(v, 0);
  Render_Invalidate(v);
}

void Render_Free(View* v) {
  if (v->dc) {
    // The original bitmap goes back in first, so the DIB is no longer selected when it is deleted.
    if (v->oldBitmap) SelectObject(v->dc, v->oldBitmap);
    DeleteDC(v->dc);
  }
  if (v->dib) DeleteObject(v->dib);
  v->dc = nullptr;
  v->dib = nullptr;
  v->bits = nullptr;
}

// At most one paint message per view is in flight. It carries the serial, so one arriving after
// the view died finds no view. If the post fails, paintPosted stays false and the next call tries
// again.
void Render_Invalidate(View* v) {
  v->dirty = true;
  if (v->paintPosted) return;
  if (PostMessageW(Wke_MsgWindow(), WKE_MSG_PAINT, v->serial, 0)) v->paintPosted = true;
}

// Clamps to the range 0 to contentHeight - height, e.g. content 500 and height 300 cap 150 + 100
// at 200. It invalidates only when the position changes.
void Render_Scroll(View* v, int dy) {
  int maxScroll = v->contentHeight - v->height;
  if (maxScroll < 0) maxScroll = 0;
  int s = v->scrollY + dy;
  if (s > maxScroll) s = maxScroll;
  if (s < 0) s = 0;
  if (s != v->scrollY) {
    v->scrollY = s;
    Render_Invalidate(v);
  }
}

bool Render_PaintIfDirty(View* v) {
  // When it refuses, dirty stays set, so a later call still paints.
  if (!v->dirty || !v->dib || v->width <= 0 || v->height <= 0 || !v->awake || v->headless) return false;
  v->dirty = false;
  HDC dc = v->dc;
  RECT all{0, 0, v->width, v->height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, Font(kBody));
  auto lay = std::static_pointer_cast<Layout>(v->layout);
  if (lay) {
    for (const Item& it : lay->items) {
      int y = it.y - v->scrollY;
      // Skips items wholly above or below the visible area.
      if (y + lay->lineH < 0 || y > v->height) continue;
      SelectObject(dc, Font(it.font));
      SetTextColor(dc, !it.href.empty() && it.href == v->hoverHref ? RGB(200, 0, 0) : it.color);
      TextOutW(dc, it.x, y, it.text.c_str(), static_cast<int>(it.text.size()));
    }
    if (lay->ruleY >= 0) {
      RECT rule{kMargin, lay->ruleY - v->scrollY, v->width - kMargin, lay->ruleY - v->scrollY + 1};
      HBRUSH gray = CreateSolidBrush(RGB(200, 200, 200));
      FillRect(dc, &rule, gray);
      DeleteObject(gray);
    }
  }
  SelectObject(dc, oldFont);
  // GDI may batch its drawing, so it is flushed before the pixels are read directly.
  GdiFlush();
  auto* px = static_cast<uint32_t*>(v->bits);
  size_t count = static_cast<size_t>(v->width) * static_cast<size_t>(v->height);
  // GDI leaves the alpha byte at 0. Every pixel is made opaque, or in transparent mode pure white
  // becomes 0; this includes white pixels inside drawn text.
  for (size_t i = 0; i < count; ++i) {
    if (v->transparent && (px[i] & 0xFFFFFF) == 0xFFFFFF) px[i] = 0;  // the page's background shows through
    else px[i] |= 0xFF000000u;
  }
  return true;
}

void Render_PaintAndReport(View* v) {
  // The paint handler is called only when a paint actually happened.
  if (!Render_PaintIfDirty(v)) return;
  if (v->onPaint.fn) Wke_Fire(v, [&] { v->onPaint.fn(v, v->onPaint.param, v->dc, 0, 0, v->width, v->height); });
}

void Render_OnPaintMessage(uint32_t serial) {
  View* v = Wke_BySerial(serial);
  if (!v) return;
  // Cleared before painting, so an invalidation raised during the paint or the handler posts a
  // fresh message.
  v->paintPosted = false;
  Render_PaintAndReport(v);
}

// Adds the scroll to turn a view point into content coordinates; the first box in layout order
// wins.
const LinkBox* Render_LinkAt(View* v, int x, int y) {
  POINT p{x, y + v->scrollY};
  for (const LinkBox& l : v->links)
    if (PtInRect(&l.rc, p)) return &l;
  return nullptr;
}
