// kit_fixture.cpp: the kit started once per test process, the test archives and helpers.
#include "kit_fixture.h"

#include <gdiplus.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "shot.h"

// The one password of both test archives, for their resource file and their layouts alike.
const wchar_t kKitPassword[] = L"kitpass";

namespace {
// Registered with the test runner while statics are set up, so its SetUp starts the kit once, on
// the main thread, before any test.
class KitEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(XInitXCGUI(L"")); }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new KitEnvironment);

// Reads a whole file in binary, 64 KiB at a time; a file that will not open gives an empty string,
// which Kit_LoadResources reports as a missing archive.
std::string Read_File(const wchar_t* path)
{
    FILE* f = _wfopen(path, L"rb");
    if (!f) return std::string();
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}
}  // namespace

const std::string& Kit_Archive(bool stored)
{
    // Both statics are filled on the first call, whichever form it asks for, and kept for the
    // process.
    static const std::string deflated = Read_File(KIT_FIXTURE_ZIP);
    static const std::string plain = Read_File(KIT_FIXTURE_ZIP_STORED);
    return stored ? plain : deflated;
}

void Kit_LoadResources()
{
    // Set only after both assertions pass: a failed assertion returns early, so the next call
    // tries the load again.
    static bool loaded = false;
    if (loaded) return;
    const std::string& z = Kit_Archive();
    ASSERT_FALSE(z.empty()) << "test archive missing";
    ASSERT_TRUE(XC_LoadResourceZipMem(z.data(), (int)z.size(), L"res\\resource.res", kKitPassword));
    loaded = true;
}

HWINDOW Kit_Load(const wchar_t* entry, HWINDOW parent)
{
    Kit_LoadResources();
    const std::string& z = Kit_Archive();
    return XC_LoadLayoutZipMem(z.data(), (int)z.size(), entry, kKitPassword, parent);
}

RECT Kit_Rect(const wchar_t* name)
{
    // -1 on every side is what the caller gets back if the call writes nothing.
    RECT r{-1, -1, -1, -1};
    XEle_GetWndClientRect(XC_GetObjectByName(name), &r);
    return r;
}

void Kit_CloseAll()
{
    XTEST_WINDOW_INFO w[64];
    // At most 64 windows are listed and closed per call, walked from the list's end.
    int n = XTest_ListWindows(w, 64);
    for (int i = n - 1; i >= 0; --i) XWnd_CloseWindow(w[i].hWindow);
    XTest_WaitIdle(2000);
}

namespace {
bool Pixels_Of(Gdiplus::Bitmap& bmp, int x0, int y0, int w, int h, Kit_Pixels* out)
{
    Gdiplus::Rect r(x0, y0, w, h);
    Gdiplus::BitmapData data{};
    if (bmp.LockBits(&r, Gdiplus::ImageLockModeRead, PixelFormat32bppRGB, &data) != Gdiplus::Ok) return false;
    out->w = w;
    out->h = h;
    out->px.resize((size_t)w * (size_t)h);
    // Copied row by row because the locked data's Stride need not be w*4; for w = 48, row 2 starts
    // at px[96], one DWORD per pixel.
    for (int y = 0; y < h; ++y)
        memcpy(&out->px[(size_t)y * (size_t)w], static_cast<const BYTE*>(data.Scan0) + (ptrdiff_t)y * data.Stride,
               (size_t)w * 4);
    bmp.UnlockBits(&data);
    return true;
}
}  // namespace

bool Kit_SystemPicture(const std::wstring& path, Kit_Pixels* out)
{
    Gdiplus::Bitmap file(path.c_str());
    if (file.GetLastStatus() != Gdiplus::Ok) return false;
    const int w = (int)file.GetWidth(), h = (int)file.GetHeight();
    // Drawn into a premultiplied copy first and only then over white, so a red pixel at alpha 128
    // comes out near 0xFF7F7F.
    Gdiplus::Bitmap premultiplied(w, h, PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics g(&premultiplied);
        g.DrawImage(&file, 0, 0, w, h);
    }
    Gdiplus::Bitmap canvas(w, h, PixelFormat32bppRGB);
    {
        Gdiplus::Graphics g(&canvas);
        g.Clear(Gdiplus::Color(255, 255, 255, 255));
        g.DrawImage(&premultiplied, 0, 0, w, h);
    }
    return Pixels_Of(canvas, 0, 0, w, h, out);
}

bool Kit_ShownPicture(HIMG img, Kit_Pixels* out)
{
    const int w = XImage_GetWidth(img), h = XImage_GetHeight(img);
    if (w <= 0 || h <= 0) return false;
    // The shape sits at 20,40 in a window 40 wider and 60 taller than the picture; the crop below
    // reads that same offset.
    HWINDOW win = XWnd_Create(100, 100, w + 40, h + 60, L"picture", nullptr, 0);
    if (!win) return false;
    XShapePic_SetImage(XShapePic_Create(20, 40, w, h, win), img);
    XWnd_ShowWindow(win, SW_SHOW);
    static int n = 0;
    // The process id keeps parallel test processes apart, and n++ % 4 reuses four names: the fifth
    // call writes kit_shown_<pid>_0 again.
    const std::wstring path = Shot_Path((L"kit_shown_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                         std::to_wstring(n++ % 4)).c_str());
    const bool shot = XTest_Screenshot(win, path.c_str()) != FALSE;
    XWnd_CloseWindow(win);
    if (!shot) return false;
    Gdiplus::Bitmap bmp(path.c_str());
    return bmp.GetLastStatus() == Gdiplus::Ok && Pixels_Of(bmp, 20, 40, w, h, out);
}
