// kit_loader.cpp: builds a window and its element tree from a layout XML document (the format is
// described in LAYOUT.md) and the XC_LoadLayoutZipMem export.
#include "kit_list.h"
#include <cstring>

namespace kit {

// XC_LoadLayoutZipMem passes this the same archive bytes and password once the layout entry has
// been read from them.
void Res_AddSource(const void* zip, int len, const wchar_t* password);

namespace {
// Maps a layout tag to the node kind it builds. Several tags share one kind: "button" and
// "buttonUI" both give XC_BUTTON, and "shapePicture" and "shapePic" both give XC_SHAPE_PICTURE.
struct Kind {
    const char* tag;
    int kind;
};
const Kind kKinds[] = {
    {"layout", XC_LAYOUT},       {"layoutEleUI", XC_LAYOUT},    {"element", XC_ELE},
    {"eleUI", XC_ELE},           {"button", XC_BUTTON},         {"buttonUI", XC_BUTTON},
    {"textLink", XC_TEXTLINK},   {"shapeText", XC_SHAPE_TEXT},  {"shapePicture", XC_SHAPE_PICTURE},
    {"shapePic", XC_SHAPE_PICTURE}, {"richEdit", XC_RICHEDIT},  {"listBox", XC_LISTBOX},
    {"list", XC_LIST},           {"tree", XC_TREE},             {"listView", XC_LISTVIEW},
    {"progressBar", XC_PROGRESSBAR}, {"scrollView", XC_SCROLLVIEW},
};

// Does a linear, case-sensitive search of kKinds. It returns 0 for an unknown tag, and Build takes
// that 0 to mean the element and its whole subtree are skipped.
int Kind_Of(const char* tag)
{
    for (const Kind& k : kKinds)
        if (strcmp(k.tag, tag) == 0) return k.kind;
    return 0;
}

// Accepts "fill", "auto", "weight" with an optional number, or a plain number for a fixed size. On
// null or empty input it returns false and leaves *out untouched, so the node keeps the size it
// already had.
bool Size_Parse(const char* v, LayoutSize* out)
{
    if (!v || !*v) return false;
    if (strcmp(v, "fill") == 0) {
        *out = LayoutSize{layout_size_fill, 0};
    } else if (strcmp(v, "auto") == 0) {
        *out = LayoutSize{layout_size_auto, 0};
    } else if (strncmp(v, "weight", 6) == 0) {
        // Skips colons and spaces after "weight", so "weight:3" and "weight 3" both give weight 3
        // and a bare "weight" gives 1. Any other text goes to atoi: "120" becomes fixed 120.
        const char* p = v + 6;
        while (*p == ':' || *p == ' ') ++p;
        *out = LayoutSize{layout_size_weight, *p ? atoi(p) : 1};
    } else {
        *out = LayoutSize{layout_size_fixed, atoi(v)};
    }
    return true;
}

// Reads up to four comma-separated integers as left, top, right, bottom. Fields that are missing
// stay 0, so "4,2" gives {4,2,0,0}.
RECT Rect_Parse(const char* v)
{
    RECT r{0, 0, 0, 0};
    if (v && *v) sscanf(v, "%ld,%ld,%ld,%ld", &r.left, &r.top, &r.right, &r.bottom);
    return r;
}

// "left" and "top" both map to layout_align_left, so one value serves either axis. Empty input
// keeps def, and any unknown word falls through to atoi.
int Align_Parse(const char* v, int def)
{
    if (!v || !*v) return def;
    if (!strcmp(v, "left") || !strcmp(v, "top")) return layout_align_left;
    if (!strcmp(v, "center")) return layout_align_center;
    if (!strcmp(v, "right")) return layout_align_right;
    if (!strcmp(v, "bottom")) return layout_align_bottom;
    return atoi(v);
}

// A value that starts with a digit is taken as a number. Otherwise each DT_ name found anywhere in
// the string is OR-ed in, so the separators do not matter: "DT_CENTER|DT_VCENTER|DT_SINGLELINE"
// sets all three flags. Unknown names add nothing.
int TextAlign_Parse(const char* v)
{
    static const struct {
        const char* n;
        int f;
    } kFlags[] = {{"DT_LEFT", DT_LEFT},     {"DT_CENTER", DT_CENTER},         {"DT_RIGHT", DT_RIGHT},
                  {"DT_TOP", DT_TOP},       {"DT_VCENTER", DT_VCENTER},       {"DT_BOTTOM", DT_BOTTOM},
                  {"DT_SINGLELINE", DT_SINGLELINE}, {"DT_WORDBREAK", DT_WORDBREAK},
                  {"DT_END_ELLIPSIS", DT_END_ELLIPSIS}};
    if (v[0] >= '0' && v[0] <= '9') return atoi(v);
    int f = 0;
    for (const auto& k : kFlags)
        if (strstr(v, k.n)) f |= k.f;
    return f;
}

// Only these three system cursor names are recognised; any other name gives nullptr.
HCURSOR Cursor_Parse(const char* v)
{
    if (!strcmp(v, "IDC_HAND")) return LoadCursorW(nullptr, (LPCWSTR)IDC_HAND);
    if (!strcmp(v, "IDC_IBEAM")) return LoadCursorW(nullptr, (LPCWSTR)IDC_IBEAM);
    if (!strcmp(v, "IDC_ARROW")) return LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    return nullptr;
}

// Attributes every node kind takes (windows too).
// The attributes of buttons and text links; true when `a` is one (other kinds take none of them).
bool Button_Attr(Button* b, pugi::xml_attribute a)
{
    // These are the only attribute names this function claims. Common_Attrs uses the result to
    // decide whether an attribute goes to the generic attrs map.
    static const char* const kNames[] = {"type", "checked", "check", "group", "bind", "close",
                                         "colorStay", "underlineStay", "underlineLeave"};
    const char* k = a.name();
    const char* v = a.value();
    bool known = false;
    for (const char* name : kNames)
        if (!strcmp(k, name)) known = true;
    // The name is checked before the target. An attribute on this list that appears on a
    // non-button node (b is null) is still reported as known, so it is dropped instead of being
    // stored in attrs.
    if (!known || !b) return known;
    if (!strcmp(k, "type")) {
        // Any type other than "radio" or "check" resets the button to the default push button.
        if (!strcmp(v, "radio")) b->btnType = button_type_radio;
        else if (!strcmp(v, "check")) b->btnType = button_type_check;
        else b->btnType = button_type_default;
    } else if (!strcmp(k, "checked") || !strcmp(k, "check")) b->checked = a.as_bool();
    else if (!strcmp(k, "group")) b->groupId = a.as_int();
    else if (!strcmp(k, "bind")) b->bindName = Utf8ToW(v);
    else if (!strcmp(k, "close")) b->closeButton = a.as_bool();
    else if (!strcmp(k, "colorStay")) b->hasStayColor = Color_Parse(v, &b->stayColor, &b->stayAlpha);
    else if (!strcmp(k, "underlineStay")) b->underlineStay = a.as_bool();
    else b->underlineLeave = a.as_bool();
    // The final else can only be underlineLeave, because every other listed name has already been
    // tested.
    return true;
}

// Attributes are applied in document order, so when two of them set the same field the later one
// wins. For example, width="100" followed by layout.width="fill" ends as fill.
void Common_Attrs(Node* n, pugi::xml_node x)
{
    for (pugi::xml_attribute a : x.attributes()) {
        const char* k = a.name();
        const char* v = a.value();
        // When "visible", "show" or "enable" is present but empty, as_bool(true) makes it count as
        // true. "layout.horizon" also turns the node into a flow container, whichever direction it
        // names.
        if (!strcmp(k, "name")) n->name = Utf8ToW(v);
        else if (!strcmp(k, "visible") || !strcmp(k, "show")) n->show = a.as_bool(true);
        else if (!strcmp(k, "enable")) n->enabled = a.as_bool(true);
        else if (!strcmp(k, "layout.width")) Size_Parse(v, &n->lw);
        else if (!strcmp(k, "layout.height")) Size_Parse(v, &n->lh);
        else if (!strcmp(k, "width")) n->lw = LayoutSize{layout_size_fixed, a.as_int()};
        else if (!strcmp(k, "height")) n->lh = LayoutSize{layout_size_fixed, a.as_int()};
        else if (!strcmp(k, "x")) n->x = a.as_int();
        else if (!strcmp(k, "y")) n->y = a.as_int();
        else if (!strcmp(k, "layout.horizon")) { n->horizon = a.as_bool(); n->flow = true; }
        else if (!strcmp(k, "layout.alignH")) n->alignH = Align_Parse(v, n->alignH);
        else if (!strcmp(k, "layout.alignV")) n->alignV = Align_Parse(v, n->alignV);
        else if (!strcmp(k, "layout.space")) n->space = a.as_int();
        else if (!strcmp(k, "layout.padding") || !strcmp(k, "padding")) n->padding = Rect_Parse(v);
        else if (!strcmp(k, "border")) n->border = Rect_Parse(v);
        else if (!strcmp(k, "font")) n->font = Font_FromSpec(v);
        else if (!strcmp(k, "textColor")) n->hasTextColor = Color_Parse(v, &n->textColor, &n->textAlpha);
        else if (!strcmp(k, "bkColor")) {
            // Each bkColor attribute appends one background entry. An entry whose colour fails to
            // parse is not added.
            BkEntry e;
            if (Color_Parse(v, &e.color, &e.alpha)) n->bk.push_back(e);
        } else if (!strcmp(k, "bkm") || !strcmp(k, "bkInfoM")) n->bkm = Res_BkM(Utf8ToW(v));
        else if (!strcmp(k, "transparent")) n->bkTransparent = a.as_bool();
        else if (!strcmp(k, "mouseThrough")) n->mouseThrough = a.as_bool();
        else if (!strcmp(k, "drawBorder")) n->drawBorder = a.as_bool();
        else if (!strcmp(k, "borderColor")) Color_Parse(v, &n->borderColor, nullptr);
        else if (!strcmp(k, "toolTip")) n->toolTip = Utf8ToW(v);
        else if (!strcmp(k, "cursor")) n->cursor = Cursor_Parse(v);
        else if (!strcmp(k, "textAlign")) n->textAlign = TextAlign_Parse(v);
        else if (!strcmp(k, "content") || !strcmp(k, "text")) Node_PutText(n, Utf8ToW(v));
        else if (!strcmp(k, "itemID")) n->itemId = a.as_int();
        else if (!strcmp(k, "wrap")) n->wrap = a.as_bool();
        else if (!strcmp(k, "image")) {
            // "image" applies only to nodes that Pic_Of returns a picture for. On other kinds it
            // is ignored and is not kept in attrs.
            if (Picture* pic = Pic_Of(n)) pic->image = Res_Image(Utf8ToW(v));
        } else if (!strcmp(k, "offset")) {
            // "offset" uses the rect syntax but keeps only its first two numbers, so "3,5" gives a
            // text offset of (3,5).
            RECT r = Rect_Parse(v);
            n->textOffset = POINT{r.left, r.top};
        } else if (!Button_Attr(Btn_Of(n), a)) {
            // Only attributes that no branch above and no button rule claimed are stored here, as
            // raw UTF-8 strings.
            n->attrs[k] = v;
        }
    }
}

// Builds depth first. Each recognised element child becomes a node under parent, its handle is
// appended to made in pre-order, and then its own children are built under it. Non-element
// children such as text and comments are ignored.
void Build(pugi::xml_node x, intptr_t parent, std::vector<intptr_t>* made)
{
    for (pugi::xml_node c : x.children()) {
        if (c.type() != pugi::node_element) continue;
        int kind = Kind_Of(c.name());
        if (!kind) continue;  // unknown tags are skipped with their subtree
        Node* n = Node_Create(kind, parent);
        // If Node_Create fails, the rest of this sibling level is abandoned, but the callers
        // further up keep building their own siblings.
        if (!n) return;
        // Kind defaults are set before Common_Attrs so that explicit attributes override them. A
        // layout element starts as a flow container that fills its parent on both axes.
        if (kind == XC_LAYOUT) {
            n->flow = true;
            n->lw = LayoutSize{layout_size_fill, 0};
            n->lh = LayoutSize{layout_size_fill, 0};
        }
        if (kind == XC_SCROLLVIEW) n->flow = true;  // a flow like a layout element
        // A text link defaults to a blue text colour on a transparent background. textColor or
        // transparent attributes can replace these defaults.
        if (kind == XC_TEXTLINK) {
            n->textColor = RGB(0, 102, 204);
            n->hasTextColor = true;
            n->bkTransparent = true;
        }
        if (Kind_IsShape(kind)) n->bkTransparent = true;
        Common_Attrs(n, c);
        // A shape has no background of its own unless the layout gives it a colour (a rule, a band).
        if (Kind_IsShape(kind) && !n->bk.empty() && !c.attribute("transparent")) n->bkTransparent = false;
        // The handle is copied before recursing, and children are attached to the node through it.
        intptr_t h = n->h;
        made->push_back(h);
        Build(c, h, made);
    }
}
}  // namespace

// Item templates build their rows with the same vocabulary as window layouts.
void Loader_Build(pugi::xml_node x, intptr_t parent, std::vector<intptr_t>* made) { Build(x, parent, made); }

// Building, laying out, painting and destroying a tree all recurse along its depth: a document
// nested deeper than any real layout is refused before any of them runs. The walk itself keeps
// no stack.
bool Xml_DepthOk(const pugi::xml_node& doc, const char* what)
{
    const int kMaxDepth = 64;  // the program's deepest layout has 9 levels
    // The top-level children of doc are at depth 1, and depth rises by one each time the walk
    // steps into a first child.
    int depth = 1;
    pugi::xml_node n = doc.first_child();
    while (n) {
        // Only elements count toward the limit. Text or comment nodes deeper than the limit never
        // cause a refusal.
        if (depth > kMaxDepth && n.type() == pugi::node_element) {
            Kit_Log("%s refused: its elements are nested deeper than %d levels", what, kMaxDepth);
            return false;
        }
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        // Climbs until it reaches an ancestor that has a next sibling. Reaching doc itself means
        // the whole tree has been visited.
        while (n && n != doc && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (!n || n == doc) break;
        n = n.next_sibling();
    }
    return true;
}

// The XML must parse, have a <window> root and pass the depth check, otherwise the function
// returns 0. It then builds the window and its tree under the kit lock, registers names, resolves
// button bindings and list layouts, creates the native window, and runs layout. It returns the kit
// window handle.
intptr_t Loader_Window(const std::string& xml, const wchar_t* entry, intptr_t parentWindow)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) return 0;
    pugi::xml_node root = doc.child("window");
    if (!root) return 0;
    std::string what = "layout \"" + WToUtf8(entry) + "\"";
    if (!Xml_DepthOk(doc, what.c_str())) return 0;
    Guard g;
    HWND owner = nullptr;
    if (Window* p = Wnd_Get(parentWindow)) owner = p->hWnd;
    Window* w = Wnd_New(parentWindow, owner);
    // These defaults are set before Common_Attrs so that root attributes override them. caption is
    // read separately, defaulting to 30.
    w->layoutEntry = entry ? entry : L"";
    w->captionHeight = 30;
    w->drawBorder = true;
    w->borderColor = RGB(180, 180, 180);
    Common_Attrs(w, root);
    // flow is forced on after the attributes are applied, so the window root always lays out its
    // children as a flow.
    w->flow = true;
    w->title = Utf8ToW(root.attribute("title").value());
    w->modal = root.attribute("modal").as_bool(false);
    w->captionHeight = root.attribute("caption").as_int(30);
    // The window size comes from a fixed width or height greater than 0, else 400 by 300. For
    // example, width="640" gives cx 640, and layout.width="fill" gives 400.
    int cx = w->lw.type == layout_size_fixed && w->lw.value > 0 ? w->lw.value : 400;
    int cy = w->lh.type == layout_size_fixed && w->lh.value > 0 ? w->lh.value : 300;
    // The node offsets are zeroed because the root's "x" and "y" are read again later as screen
    // positions.
    w->x = 0;
    w->y = 0;
    std::vector<intptr_t> made;
    intptr_t hw = w->h;
    Build(root, hw, &made);
    // Names are registered once the whole tree exists, then layout bindings are resolved.
    w = Wnd_Get(hw);
    if (!w) return 0;
    Name_Register(w);
    for (intptr_t h : made)
        if (Node* n = Node_Get(h)) Name_Register(n);
    // This runs as a second pass over made, after every node's name is registered. A binding can
    // therefore name any node in the tree, including one built after the button.
    for (intptr_t h : made) {
        Node* n = Node_Get(h);
        if (Button* b = Btn_Of(n); b && !b->bindName.empty()) Bind_Update(b);
        if (n && n->kind == XC_LIST) List_LinkLayout(h);
    }
    // Placed over the owner's centre, else the screen's; "x"/"y" on the window are screen positions.
    int x, y;
    RECT pr{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (owner) GetWindowRect(owner, &pr);
    // For example, on a 1920 by 1080 screen a 400 by 300 window with no owner lands at (760, 390).
    x = pr.left + (pr.right - pr.left - cx) / 2;
    y = pr.top + (pr.bottom - pr.top - cy) / 2;
    if (root.attribute("x")) x = root.attribute("x").as_int();
    if (root.attribute("y")) y = root.attribute("y").as_int();
    // A negative position, explicit or produced by centring a window larger than its owner, is
    // clamped to 0.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // If the native window cannot be created, the kit window built so far is closed and 0 is
    // returned.
    if (!Wnd_CreateNative(w, owner, x, y, cx, cy)) {
        Wnd_Close(hw);
        return 0;
    }
    if (Window* again = Wnd_Get(hw)) Layout_Window(again);
    return hw;
}

}  // namespace kit

using namespace kit;

extern "C" {

// If the entry cannot be read from the archive, the function returns 0 before the archive is
// registered through Res_AddSource and before any window is built.
XC_API HWINDOW XC_CALL XC_LoadLayoutZipMem(const void* data, int length, WSTR pFileName, WSTR pPassword,
                                           HXCGUI hParent)
{
    std::string xml;
    if (!Zip_Read(data, length, pFileName, pPassword, &xml)) return 0;
    Res_AddSource(data, length, pPassword);
    return Loader_Window(xml, pFileName, hParent);
}

}  // extern "C"
