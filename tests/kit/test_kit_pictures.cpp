// Pictures and hostile resources: a picture the program loads goes with the last element that
// drops it (replaced, cleared, destroyed) and stays while nothing took it yet; the resource
// file's pictures stay shared. Layouts and templates nested beyond the kit's depth, and picture
// files claiming more pixels than it takes, are refused with a log line instead of exhausting
// the stack or the memory; so is a picture whose GDI+ object finds no memory.
#include "kit_fixture.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {
void Put16(std::string* s, uint32_t v)
{
    s->push_back((char)(v & 0xFF));
    s->push_back((char)((v >> 8) & 0xFF));
}
void Put32(std::string* s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
void PutBe16(std::string* s, uint32_t v)
{
    s->push_back((char)((v >> 8) & 0xFF));
    s->push_back((char)(v & 0xFF));
}
void PutBe32(std::string* s, uint32_t v)
{
    PutBe16(s, v >> 16);
    PutBe16(s, v & 0xFFFF);
}

// A bitmap file header with an info header claiming w x h at 24 bits; the pixels follow only
// when `pixels` (then the file is a real picture).
std::string Bmp(int32_t w, int32_t h, bool pixels)
{
    const uint32_t stride = ((uint32_t)(w < 0 ? -w : w) * 3 + 3) & ~3u;
    const uint32_t rows = (uint32_t)(h < 0 ? -h : h);
    const uint32_t size = pixels ? stride * rows : 16;
    std::string s = "BM";
    Put32(&s, 54 + size);
    Put32(&s, 0);
    Put32(&s, 54);
    Put32(&s, 40);
    Put32(&s, (uint32_t)w);
    Put32(&s, (uint32_t)h);
    Put16(&s, 1);
    Put16(&s, 24);
    Put32(&s, 0);
    Put32(&s, size);
    Put32(&s, 2835);
    Put32(&s, 2835);
    Put32(&s, 0);
    Put32(&s, 0);
    for (uint32_t i = 0; i < size; ++i) s.push_back((char)(i * 7));
    return s;
}

// The start of a PNG file: the signature and a header chunk claiming w x h (then a few bytes).
std::string Png_Header(uint32_t w, uint32_t h)
{
    std::string s("\x89PNG\r\n\x1a\n", 8);
    PutBe32(&s, 13);
    s += "IHDR";
    PutBe32(&s, w);
    PutBe32(&s, h);
    s += std::string("\x08\x06\x00\x00\x00", 5);
    PutBe32(&s, 0);  // the checksum: the claim is refused before anything reads it
    s += std::string(16, '\0');
    return s;
}

// A GIF whose screen is 1 x 1 but whose first frame claims w x h.
std::string Gif_Frame(uint32_t w, uint32_t h)
{
    std::string s = "GIF89a";
    Put16(&s, 1);
    Put16(&s, 1);
    s += std::string("\x00\x00\x00", 3);                     // no colour table
    s += std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);  // a graphic control extension
    s.push_back('\x2C');
    Put16(&s, 0);
    Put16(&s, 0);
    Put16(&s, w);
    Put16(&s, h);
    s += std::string("\x00\x02\x02\x44\x01\x00\x3B", 7);
    return s;
}

// A JPEG start whose frame header (after an application segment) claims w x h.
std::string Jpeg_Frame(uint32_t w, uint32_t h)
{
    std::string s("\xFF\xD8\xFF\xE0", 4);
    PutBe16(&s, 16);
    s += std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14);
    s += std::string("\xFF\xC0", 2);
    PutBe16(&s, 11);
    s.push_back('\x08');
    PutBe16(&s, h);
    PutBe16(&s, w);
    s += std::string("\x01\x01\x11\x00", 4);
    s += std::string(32, '\0');
    return s;
}

uint32_t Crc32(const std::string& d)
{
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : d) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The fields that a stored entry's local and central headers share, from its flags on.
void Entry_Fields(std::string* z, uint32_t crc, uint32_t size, uint32_t nameLen)
{
    Put16(z, 0);  // flags: no encryption
    Put16(z, 0);  // method: stored
    Put32(z, 0);  // time and date
    Put32(z, crc);
    Put32(z, size);
    Put32(z, size);
    Put16(z, nameLen);
}

// A plain ZIP holding one stored entry.
std::string Stored_Zip(const std::string& name, const std::string& data)
{
    const uint32_t crc = Crc32(data), size = (uint32_t)data.size(), nameLen = (uint32_t)name.size();
    std::string z;
    Put32(&z, 0x04034b50u);
    Put16(&z, 10);
    Entry_Fields(&z, crc, size, nameLen);
    Put16(&z, 0);
    z += name + data;
    const uint32_t cd = (uint32_t)z.size();
    Put32(&z, 0x02014b50u);
    Put16(&z, 20);
    Put16(&z, 10);
    Entry_Fields(&z, crc, size, nameLen);
    for (int i = 0; i < 4; ++i) Put16(&z, 0);  // extra, comment, disk, internal attributes
    Put32(&z, 0);                              // external attributes
    Put32(&z, 0);                              // the local header's offset
    z += name;
    const uint32_t cdSize = (uint32_t)z.size() - cd;
    Put32(&z, 0x06054b50u);
    Put16(&z, 0);
    Put16(&z, 0);
    Put16(&z, 1);
    Put16(&z, 1);
    Put32(&z, cdSize);
    Put32(&z, cd);
    Put16(&z, 0);
    return z;
}

// `levels` elements, each inside the one before, around `inner`.
std::string Nested(const char* tag, int levels, const std::string& inner = std::string())
{
    std::string open = std::string("<") + tag + ">", close = std::string("</") + tag + ">", s;
    s.reserve((open.size() + close.size()) * (size_t)levels + inner.size());
    for (int i = 0; i < levels; ++i) s += open;
    s += inner;
    for (int i = 0; i < levels; ++i) s += close;
    return s;
}

std::wstring Log()
{
    int n = XTest_GetLog(nullptr, 0);
    std::wstring all((size_t)n + 1, L'\0');
    XTest_GetLog(&all[0], n + 1);
    all.resize((size_t)n);
    return all;
}

bool Alive(HIMG img) { return XC_IsHXCGUI(img, XC_IMAGE) != FALSE; }

HIMG Load(const std::string& bytes) { return XImage_LoadMemory(bytes.data(), (int)bytes.size()); }

// GDI+'s allocator as the kit sees it when memory is short: for the life of the scope, the kit's
// import of GdipAlloc answers null, as GDI+ does then.
class GdiplusOutOfMemory {
public:
    GdiplusOutOfMemory() : m_slot(Slot())
    {
        if (m_slot) m_was = Swap(reinterpret_cast<void*>(&Refuse));
    }
    ~GdiplusOutOfMemory()
    {
        if (m_slot) Swap(m_was);
    }
    bool Installed() const { return m_slot != nullptr; }
    static int Refused() { return s_refused; }

private:
    static void* WINAPI Refuse(size_t) { return ++s_refused, nullptr; }
    // The kit's import slot of gdiplus.dll's GdipAlloc.
    static ULONG_PTR* Slot()
    {
        BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(L"xcgui.dll"));
        if (!base) return nullptr;
        auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
            if (lstrcmpiA(reinterpret_cast<const char*>(base + imp->Name), "gdiplus.dll") != 0) continue;
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots)
                if (!IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal) &&
                    !strcmp(reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name, "GdipAlloc"))
                    return &slots->u1.Function;
        }
        return nullptr;
    }
    void* Swap(void* to)
    {
        DWORD old;
        VirtualProtect(m_slot, sizeof *m_slot, PAGE_READWRITE, &old);
        void* was = reinterpret_cast<void*>(*m_slot);
        *m_slot = reinterpret_cast<ULONG_PTR>(to);
        VirtualProtect(m_slot, sizeof *m_slot, old, &old);
        return was;
    }
    ULONG_PTR* m_slot = nullptr;
    void* m_was = nullptr;
    static inline int s_refused = 0;
};

class KitPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        Kit_LoadResources();
        win = XWnd_Create(0, 0, 300, 200, L"pictures", nullptr, 0);
        ASSERT_TRUE(XC_IsHWINDOW(win));
        XTest_ClearLog();
    }
    void TearDown() override
    {
        if (XC_IsHWINDOW(win)) XWnd_CloseWindow(win);
        XTest_WaitIdle(2000);
    }
    HWINDOW win = 0;
};
}  // namespace

TEST_F(KitPictures, AProgramPictureGoesWithTheLastElementThatDropsIt)
{
    struct Way {
        const char* name;
        // Gives the picture to its holders; answers the act that makes the last one drop it.
        std::function<std::function<void()>(HWINDOW, HIMG)> hold;
    };
    const Way ways[] = {
        {"shape picture replaced",
         [](HWINDOW w, HIMG img) -> std::function<void()> {
             HXCGUI shape = XShapePic_Create(0, 0, 40, 30, w);
             XShapePic_SetImage(shape, img);
             return [shape] { XShapePic_SetImage(shape, Load(Bmp(8, 8, true))); };
         }},
        {"shape picture cleared",
         [](HWINDOW w, HIMG img) -> std::function<void()> {
             HXCGUI shape = XShapePic_Create(0, 0, 40, 30, w);
             XShapePic_SetImage(shape, img);
             XShapePic_SetImage(shape, img);  // the same picture twice is one hold
             return [shape] { XShapePic_SetImage(shape, 0); };
         }},
        {"shape destroyed",
         [](HWINDOW w, HIMG img) -> std::function<void()> {
             HXCGUI shape = XShapePic_Create(0, 0, 40, 30, w);
             XShapePic_SetImage(shape, img);
             return [shape] { XEle_Destroy(shape); };
         }},
        {"background cleared",
         [](HWINDOW w, HIMG img) -> std::function<void()> {
             HELE e = XLayout_Create(0, 0, 40, 30, w);
             XEle_AddBkImage(e, element_state_normal, img);
             XEle_AddBkImage(e, element_state_stay, img);
             return [e] { XEle_ClearBkInfo(e); };
         }},
        {"element with a background destroyed, its parent first",
         [](HWINDOW w, HIMG img) -> std::function<void()> {
             HELE outer = XLayout_Create(0, 0, 80, 60, w);
             HELE e = XLayout_Create(0, 0, 40, 30, outer);
             XEle_AddBkImage(e, element_state_normal, img);
             return [outer] { XEle_Destroy(outer); };
         }},
        {"two shapes, the second one dropping last",
         [](HWINDOW w, HIMG img) -> std::function<void()> {
             HXCGUI a = XShapePic_Create(0, 0, 40, 30, w), b = XShapePic_Create(0, 40, 40, 30, w);
             XShapePic_SetImage(a, img);
             XShapePic_SetImage(b, img);
             XEle_Destroy(a);
             EXPECT_TRUE(Alive(img)) << "the other shape still shows it";
             return [b] { XShapePic_SetImage(b, 0); };
         }},
        {"window closed",
         [](HWINDOW w, HIMG img) -> std::function<void()> {
             XShapePic_SetImage(XShapePic_Create(0, 0, 40, 30, w), img);
             XEle_AddBkImage(XLayout_Create(0, 40, 40, 30, w), element_state_normal, img);
             return [w] { XWnd_CloseWindow(w); };
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        HWINDOW w = XWnd_Create(0, 0, 200, 150, L"holder", nullptr, 0);
        ASSERT_TRUE(XC_IsHWINDOW(w));
        XWnd_ShowWindow(w, SW_SHOW);
        HIMG img = Load(Bmp(64, 48, true));
        ASSERT_TRUE(Alive(img));
        std::function<void()> drop = way.hold(w, img);
        XWnd_RedrawWnd(w, TRUE);  // painted while held
        XTest_WaitIdle(2000);
        EXPECT_TRUE(Alive(img));
        EXPECT_EQ(64, XImage_GetWidth(img));
        drop();
        XTest_WaitIdle(2000);
        EXPECT_FALSE(Alive(img)) << "freed with its last holder";
        EXPECT_EQ(0, XImage_GetWidth(img)) << "and its handle is stale";
        if (XC_IsHWINDOW(w)) XWnd_CloseWindow(w);
    }
}

TEST_F(KitPictures, APictureNothingTookYetAndTheResourcePicturesStay)
{
    HIMG mine = Load(Bmp(32, 16, true));
    ASSERT_TRUE(Alive(mine));
    // Elements come and go without it: the program's handle is all that holds it.
    HXCGUI other = XShapePic_Create(0, 0, 10, 10, win);
    XShapePic_SetImage(other, Load(Bmp(4, 4, true)));
    XEle_Destroy(other);
    EXPECT_TRUE(Alive(mine));
    EXPECT_EQ(32, XImage_GetWidth(mine));
    // Then it goes where the program puts it, and moves on with it.
    HXCGUI shape = XShapePic_Create(0, 0, 40, 30, win);
    XShapePic_SetImage(shape, mine);
    HELE e = XLayout_Create(0, 40, 40, 30, win);
    XEle_AddBkImage(e, element_state_normal, mine);
    XShapePic_SetImage(shape, 0);
    EXPECT_TRUE(Alive(mine)) << "the background still holds it";
    XEle_Destroy(e);
    EXPECT_FALSE(Alive(mine));

    // The resource file's pictures are shared by name: dropping one keeps it for the next user.
    HIMG res = XRes_GetImage(L"pic.png");
    HIMG cell = XRes_GetImage(L"strip.png,4,1");
    ASSERT_TRUE(Alive(res));
    ASSERT_TRUE(Alive(cell));
    HXCGUI a = XShapePic_Create(0, 0, 40, 30, win);
    XShapePic_SetImage(a, res);
    XEle_AddBkImage(a, element_state_normal, cell);
    XEle_Destroy(a);
    EXPECT_TRUE(Alive(res));
    EXPECT_TRUE(Alive(cell));
    EXPECT_EQ(res, XRes_GetImage(L"pic.png"));
    EXPECT_EQ(cell, XRes_GetImage(L"strip.png,4,1"));
    EXPECT_EQ(L"", Log()) << "nothing here is refused";
}

TEST_F(KitPictures, ReplacingThePictureOfOneShapeKeepsTheObjectCountFlat)
{
    HXCGUI shape = XShapePic_Create(0, 0, 100, 80, win);
    XWnd_ShowWindow(win, SW_SHOW);
    XShapePic_SetImage(shape, Load(Bmp(80, 60, true)));
    const int before = XTest_LiveObjectCount();
    for (int i = 0; i < 50; ++i) {
        XShapePic_SetImage(shape, Load(Bmp(80 + i % 3, 60, true)));
        XWnd_RedrawWnd(win, TRUE);
    }
    XTest_WaitIdle(2000);
    EXPECT_EQ(before, XTest_LiveObjectCount()) << "each picture went with the next one";
}

TEST_F(KitPictures, PictureFilesClaimingTooManyPixelsAreRefusedWithALogLine)
{
    struct Case {
        const char* name;
        std::string bytes;
        const wchar_t* logged;  // nullptr: the picture loads
        int w, h;
    };
    const Case cases[] = {
        {"PNG of 100000 x 100000", Png_Header(100000, 100000), L"it claims 100000 x 100000 pixels", 0, 0},
        {"PNG of 4 x 1000000000", Png_Header(4, 1000000000), L"it claims 4 x 1000000000 pixels", 0, 0},
        {"BMP of 70000 x 70000", Bmp(70000, 70000, false), L"it claims 70000 x 70000 pixels", 0, 0},
        {"top-down BMP of 70000 x 70000", Bmp(70000, -70000, false), L"it claims 70000 x 70000 pixels", 0, 0},
        {"BMP one row beyond the limit", Bmp(8192, 4097, false), L"it claims 8192 x 4097 pixels", 0, 0},
        {"GIF whose frame outgrows its screen", Gif_Frame(65535, 65535), L"it claims 65535 x 65535 pixels", 0, 0},
        {"JPEG of 65535 x 65535", Jpeg_Frame(65535, 65535), L"it claims 65535 x 65535 pixels", 0, 0},
        {"BMP of no pixels", Bmp(0, 10, false), L"it claims 0 x 10 pixels", 0, 0},
        {"text", "this is no picture at all", L"25 bytes that are no PNG, JPEG, GIF or BMP file", 0, 0},
        {"a real BMP", Bmp(300, 200, true), nullptr, 300, 200},
        {"a real top-down BMP", Bmp(30, -20, true), nullptr, 30, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XTest_ClearLog();
        HIMG img = Load(c.bytes);
        const std::wstring log = Log();
        if (!c.logged) {
            EXPECT_TRUE(Alive(img));
            EXPECT_EQ(c.w, XImage_GetWidth(img));
            EXPECT_EQ(c.h, XImage_GetHeight(img));
            EXPECT_EQ(L"", log);
            XShapePic_SetImage(XShapePic_Create(0, 0, 10, 10, win), img);
        } else {
            EXPECT_EQ(0, img);
            EXPECT_NE(std::wstring::npos, log.find(std::wstring(L"picture refused: ") + c.logged)) << log.c_str();
        }
    }
}

TEST_F(KitPictures, LayoutsAndTemplatesNestedTooDeeplyAreRefusedWithALogLine)
{
    // Deep enough to exhaust a thread's stack in any walk that recurses along the depth.
    const int kDeep = 200000;
    // The window and 63 layouts: the kit's depth of 64 levels exactly.
    const std::string fits = "<window name=\"@deep:win\" width=\"200\" height=\"100\">" +
                             Nested("layout", 62, "<element name=\"@deep:leaf\"/>") + "</window>";
    const std::string over = "<window width=\"200\" height=\"100\">" +
                             Nested("layout", 63, "<element/>") + "</window>";
    const std::string deep = "<window>" + Nested("layout", kDeep) + "</window>";
    struct Layout {
        const char* name;
        const std::string& xml;
        bool loads;
    };
    for (const Layout& c : {Layout{"64 levels", fits, true}, Layout{"65 levels", over, false},
                            Layout{"200000 levels", deep, false}}) {
        SCOPED_TRACE(c.name);
        XTest_ClearLog();
        const std::string zip = Stored_Zip("layout/deep.xml", c.xml);
        HWINDOW w = XC_LoadLayoutZipMem(zip.data(), (int)zip.size(), L"layout\\deep.xml", L"", 0);
        if (c.loads) {
            ASSERT_TRUE(XC_IsHWINDOW(w));
            XWnd_ShowWindow(w, SW_SHOW);
            XTest_WaitIdle(2000);
            EXPECT_NE(0, XC_GetObjectByName(L"@deep:leaf"));
            EXPECT_EQ(L"", Log());
            XWnd_CloseWindow(w);
        } else {
            EXPECT_EQ(0, w);
            EXPECT_NE(std::wstring::npos,
                      Log().find(L"layout \"layout\\deep.xml\" refused: its elements are nested deeper than 64 levels"))
                << Log().c_str();
        }
    }

    // Item templates: from a string, and the document root counts as the first level.
    HELE list = XListBox_Create(0, 0, 200, 100, win);
    auto Template = [](int levels) {
        return "<xc_template_listBox><listBox_item>" + Nested("layout", levels - 3, "<element/>") +
               "</listBox_item></xc_template_listBox>";
    };
    struct Tmpl {
        const char* name;
        std::string xml;
        bool loads;
    };
    for (const Tmpl& c : {Tmpl{"64 levels", Template(64), true}, Tmpl{"65 levels", Template(65), false},
                          Tmpl{"200000 levels", Template(kDeep), false}}) {
        SCOPED_TRACE(c.name);
        XTest_ClearLog();
        std::wstring xml(c.xml.begin(), c.xml.end());
        EXPECT_EQ(c.loads ? TRUE : FALSE, XListBox_SetItemTemplateXMLFromString(list, xml.c_str()));
        if (c.loads) {
            EXPECT_EQ(L"", Log());
        } else {
            EXPECT_NE(std::wstring::npos, Log().find(L"item template refused: its elements are nested deeper than 64 levels"))
                << Log().c_str();
        }
    }
}

// A picture whose GDI+ object finds no memory is refused like a damaged one, with a log line; the
// next load, with memory back, shows.
TEST_F(KitPictures, APictureThatGdiplusHasNoMemoryForIsRefusedWithALogLine)
{
    const std::string bmp = Bmp(40, 30, true);
    {
        GdiplusOutOfMemory scarce;
        ASSERT_TRUE(scarce.Installed()) << "the kit imports GdipAlloc";
        const int before = GdiplusOutOfMemory::Refused();
        EXPECT_EQ(0, Load(bmp));
        EXPECT_EQ(before + 1, GdiplusOutOfMemory::Refused()) << "the picture's object was asked for";
        EXPECT_NE(std::wstring::npos, Log().find(L"picture refused: no memory for its 40 x 30 bitmap")) << Log().c_str();
    }
    HIMG img = Load(bmp);
    ASSERT_TRUE(Alive(img));
    EXPECT_EQ(40, XImage_GetWidth(img));
    XShapePic_SetImage(XShapePic_Create(0, 0, 40, 30, win), img);
}
