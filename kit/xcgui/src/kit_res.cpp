// kit_res.cpp: fonts, background managers, the resource file "res\resource.res" with its named
// images (strips of one picture share its pixels) and managers, and their exports.
#include "kit_image.h"
#include "pugixml.hpp"

namespace kit {

namespace {
// One registered archive: a full copy of its bytes and the password it is opened with.
struct Source {
    std::string zip;
    std::wstring password;
};
// Searched newest first by Source_Read, so an entry in a later archive hides the same entry in an
// earlier one.
std::vector<Source>* g_sources;                  // archives images are looked up in; kit lock
std::map<std::wstring, intptr_t>* g_images;      // resource image name -> image; kit lock
std::map<std::wstring, std::wstring>* g_alias;   // declared name -> archive entry; kit lock
std::map<std::wstring, intptr_t>* g_bkms;        // manager name -> manager; kit lock

// "@name.png,5,1" -> name.png, 5 cells, cell 1
void Image_Name(const std::wstring& spec, std::wstring* base, int* cells, int* cell)
{
    // Parsing examples: "a.png,4" gives 4 cells with cell 0, and "a.png" gives 1 cell with cell 0.
    // A non-numeric count gives 0 cells through _wtoi.
    std::wstring s = spec;
    if (!s.empty() && s[0] == L'@') s.erase(0, 1);
    *cells = 1;
    *cell = 0;
    size_t c1 = s.find(L',');
    *base = s.substr(0, c1);
    if (c1 == std::wstring::npos) return;
    size_t c2 = s.find(L',', c1 + 1);
    *cells = _wtoi(s.substr(c1 + 1, c2 == std::wstring::npos ? std::wstring::npos : c2 - c1 - 1).c_str());
    if (c2 != std::wstring::npos) *cell = _wtoi(s.substr(c2 + 1).c_str());
}

// Tries the archives from the last added to the first and stops at the first that yields the
// entry.
bool Source_Read(const std::wstring& entry, std::string* out)
{
    if (!g_sources) return false;
    for (auto it = g_sources->rbegin(); it != g_sources->rend(); ++it)
        if (Zip_Read(it->zip.data(), (int)it->zip.size(), entry.c_str(), it->password.c_str(), out)) return true;
    return false;
}

// Turns a comma list such as "hover,pressed" into stay|down. Tokens are compared untrimmed, so
// "hover, pressed" matches only hover. An unknown token adds nothing, and a list with no known
// token means normal.
int State_Bits(const char* s)
{
    if (!s || !*s) return element_state_normal;
    int bits = 0;
    std::string v = s;
    size_t start = 0;
    // The `<=` lets a trailing comma produce one empty last token, which matches nothing.
    while (start <= v.size()) {
        size_t e = v.find(',', start);
        std::string t = v.substr(start, e == std::string::npos ? std::string::npos : e - start);
        if (t == "normal" || t == "leave") bits |= element_state_normal;
        else if (t == "hover" || t == "stay") bits |= element_state_stay;
        else if (t == "pressed" || t == "down") bits |= element_state_down;
        else if (t == "checked" || t == "check") bits |= element_state_check;
        else if (t == "disabled" || t == "disable") bits |= element_state_disable;
        else if (t == "all") bits |= 31;
        if (e == std::string::npos) break;
        start = e + 1;
    }
    return bits ? bits : element_state_normal;
}
}  // namespace

// Looks up or builds the image named by a spec, caching both the strip and its whole picture.
// Example: first "btn.png,3,2" reads and decodes btn.png, stores it as "btn.png" (1 cell), then
// stores "btn.png,3,2" as cell 2 of 3 over the same pixels. A later "btn.png,3,0" reuses those
// pixels without decoding.
intptr_t Res_Image(const std::wstring& spec)
{
    Guard g;
    std::wstring key = spec;
    if (!key.empty() && key[0] == L'@') key.erase(0, 1);
    if (key.empty()) return 0;
    if (!g_images) g_images = new std::map<std::wstring, intptr_t>();
    auto it = g_images->find(key);
    // A cached handle is reused only while Image_Get still resolves it. A destroyed image is
    // rebuilt and its map slot overwritten.
    if (it != g_images->end() && Image_Get(it->second)) return it->second;
    std::wstring base;
    int cells, cell;
    Image_Name(key, &base, &cells, &cell);
    // a strip shares the decoded pixels of its whole picture
    std::shared_ptr<ImageData> data;
    auto whole = g_images->find(base);
    if (whole != g_images->end()) {
        if (Image* w = Image_Get(whole->second)) data = w->data;
    }
    if (!data) {
        // The default location is under res/images/, unless a `<image name src>` alias from the
        // resource file names another entry.
        std::wstring entry = L"res/images/" + base;
        if (g_alias) {
            auto a = g_alias->find(base);
            if (a != g_alias->end()) entry = a->second;
        }
        std::string bytes;
        if (!Source_Read(entry, &bytes)) return 0;
        data = Image_Decode(bytes.data(), (int)bytes.size());
        if (!data) return 0;
        // base differs from key only when the spec has a cell suffix. The whole picture is then
        // also cached so later strips of it share its data.
        if (base != key) (*g_images)[base] = Image_Wrap(data, 1, 0);
    }
    intptr_t h = Image_Wrap(data, cells, cell);
    (*g_images)[key] = h;
    return h;
}

// Only looks up; an unknown or destroyed manager gives 0.
intptr_t Res_BkM(const std::wstring& name)
{
    Guard g;
    std::wstring key = name;
    if (!key.empty() && key[0] == L'@') key.erase(0, 1);
    if (!g_bkms) return 0;
    auto it = g_bkms->find(key);
    return (it != g_bkms->end() && BkM_Get(it->second)) ? it->second : 0;
}

// Accepts "#RRGGBB" with alpha 255, or "#AARRGGBB" with the leading byte as alpha. Example:
// "#80FF0000" gives red at alpha 0x80. Only the length is checked; strtoul stops at the first
// non-hex character.
bool Color_Parse(const char* s, COLORREF* c, BYTE* a)
{
    if (!s || s[0] != '#') return false;
    size_t len = strlen(s + 1);
    if (len != 6 && len != 8) return false;
    unsigned long v = strtoul(s + 1, nullptr, 16);
    BYTE alpha = len == 8 ? (BYTE)(v >> 24) : 255;
    *c = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    if (a) *a = alpha;
    return true;
}

// Size is in points. It becomes a negative pixel height, meaning character height, at the screen's
// vertical DPI, or 96 when no screen DC is available. Example: 9 pt at 96 dpi gives MulDiv(9, 96,
// 72) = 12, so height -12.
intptr_t Font_Make(const wchar_t* face, int size, bool bold)
{
    if (!face || !*face || size <= 0 || size > 500) return 0;
    HDC dc = GetDC(nullptr);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    HFONT hf = CreateFontW(-MulDiv(size, dpi, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
    if (!hf) return 0;
    Font* f = new Font();
    f->kind = XC_FONT;
    f->hFont = hf;
    f->face = face;
    f->size = size;
    f->bold = bold;
    return Handle_Add(f);
}

// Spec "Face,size[,bold]". "Arial" gives 9 pt normal. "Arial,12,bold" gives 12 pt bold. "bold" is
// found anywhere after the first comma. "Arial,bold" gives size 0, so Font_Make fails and returns
// 0.
intptr_t Font_FromSpec(const char* spec)
{
    if (!spec || !*spec) return 0;
    std::wstring s = Utf8ToW(spec);
    size_t c1 = s.find(L',');
    std::wstring face = s.substr(0, c1);
    int size = 9;
    bool bold = false;
    if (c1 != std::wstring::npos) {
        size = _wtoi(s.c_str() + c1 + 1);
        bold = s.find(L"bold", c1) != std::wstring::npos;
    }
    // Keyed by the whole spec string, so "Arial,12" and "Arial, 12" are separate entries. A failed
    // font is not cached and is retried on the next call.
    static std::map<std::wstring, intptr_t> cache;  // layout fonts are shared; kit lock
    Guard g;
    auto it = cache.find(s);
    if (it != cache.end() && Font_Get(it->second)) return it->second;
    intptr_t h = Font_Make(face.c_str(), size, bold);
    if (h) cache[s] = h;
    return h;
}

// Reads the XML entry, which must have a `<resource>` root, before taking the lock. The whole
// archive is then kept as an image source. `<image>` elements become name aliases and each `<bkm>`
// becomes a manager; a later manager with the same name replaces the earlier one in the name map.
bool Res_Load(const void* zip, int len, const wchar_t* entry, const wchar_t* password)
{
    std::string xml;
    if (!Zip_Read(zip, len, entry, password, &xml)) return false;
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) return false;
    pugi::xml_node root = doc.child("resource");
    if (!root) return false;
    Guard g;
    if (!g_sources) g_sources = new std::vector<Source>();
    // Unlike Res_AddSource, this appends without checking whether identical bytes are already
    // registered.
    g_sources->push_back(Source{std::string(static_cast<const char*>(zip), (size_t)len), password ? password : L""});
    if (!g_alias) g_alias = new std::map<std::wstring, std::wstring>();
    if (!g_bkms) g_bkms = new std::map<std::wstring, intptr_t>();
    for (pugi::xml_node im : root.children("image")) {
        std::wstring name = Utf8ToW(im.attribute("name").value());
        std::wstring src = Utf8ToW(im.attribute("src").value());
        if (!name.empty() && !src.empty()) (*g_alias)[name] = src;
    }
    for (pugi::xml_node b : root.children("bkm")) {
        BkManager* m = new BkManager();
        m->kind = XC_BKMANAGER;
        m->name = Utf8ToW(b.attribute("name").value());
        for (pugi::xml_node e : b.children()) {
            BkEntry x;
            // A missing state attribute means normal.
            x.states = State_Bits(e.attribute("state").value());
            std::string t = e.name();
            if (t == "fill") {
                x.type = BK_FILL;
                // When the colour does not parse, color and alpha keep the BkEntry defaults.
                Color_Parse(e.attribute("color").value(), &x.color, &x.alpha);
            } else if (t == "border") {
                x.type = BK_BORDER;
                Color_Parse(e.attribute("color").value(), &x.color, &x.alpha);
                // A border width defaults to 1.
                x.width = e.attribute("width").as_int(1);
            } else if (t == "image") {
                // Decoded when first drawn: a window shows few of the managers the file names.
                x.type = BK_IMAGE;
                x.imageName = Utf8ToW(e.attribute("src").value());
                x.stretch = e.attribute("stretch").as_bool(false);
                // An image entry without src is dropped, as is any element other than fill, border
                // or image.
                if (x.imageName.empty()) continue;
            } else {
                continue;
            }
            m->entries.push_back(x);
        }
        intptr_t h = Handle_Add(m);
        // A manager without a name still gets a handle but cannot be found through Res_BkM.
        if (!m->name.empty()) (*g_bkms)[m->name] = h;
    }
    return true;
}

// Registers an archive for image lookups. Bytes identical to an already registered archive are
// ignored, keeping that archive's original password.
void Res_AddSource(const void* zip, int len, const wchar_t* password)
{
    Guard g;
    if (!g_sources) g_sources = new std::vector<Source>();
    for (const Source& s : *g_sources)
        if (s.zip.size() == (size_t)len && memcmp(s.zip.data(), zip, (size_t)len) == 0) return;
    g_sources->push_back(Source{std::string(static_cast<const char*>(zip), (size_t)len), password ? password : L""});
}

}  // namespace kit

using namespace kit;

extern "C" {

XC_API BOOL XC_CALL XC_LoadResourceZipMem(const void* data, int length, WSTR pFileName, WSTR pPassword)
{
    return Res_Load(data, length, pFileName, pPassword);
}

// A null name gives 0 without touching the caches.
XC_API HIMG XC_CALL XRes_GetImage(WSTR pName) { return pName ? Res_Image(pName) : 0; }
XC_API HBKM XC_CALL XRes_GetBkM(WSTR pName) { return pName ? Res_BkM(pName) : 0; }

XC_API HFNT XC_CALL XFont_Create2(WSTR pName, int size, int style)
{
    // Of the style bits only bold is used.
    return Font_Make(pName, size, (style & xc_font_style_bold) != 0);
}

XC_API void XC_CALL XFont_EnableAutoDestroy(HFNT hFont, BOOL bEnable)
{
    Guard g;
    if (Font* f = Font_Get(hFont)) f->autoDestroy = bEnable != FALSE;
}

XC_API void XC_CALL XBkM_AddFill(HBKM hBkInfoM, int nState, COLORREF color, BYTE alpha)
{
    Guard g;
    BkManager* m = BkM_Get(hBkInfoM);
    if (!m) return;
    BkEntry e;
    // State 0 is taken as normal.
    e.states = nState ? nState : element_state_normal;
    e.type = BK_FILL;
    e.color = color;
    e.alpha = alpha;
    m->entries.push_back(e);
}

}  // extern "C"
