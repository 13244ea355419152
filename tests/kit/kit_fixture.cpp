// kit_fixture.cpp: the kit started once per test process, the test archives and helpers.
#include "kit_fixture.h"

#include <fstream>
#include <iterator>
#include <vector>

const wchar_t kKitPassword[] = L"kitpass";

namespace {
class KitEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(XInitXCGUI(L"")); }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new KitEnvironment);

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
    static const std::string deflated = Read_File(KIT_FIXTURE_ZIP);
    static const std::string plain = Read_File(KIT_FIXTURE_ZIP_STORED);
    return stored ? plain : deflated;
}

void Kit_LoadResources()
{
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
    RECT r{-1, -1, -1, -1};
    XEle_GetWndClientRect(XC_GetObjectByName(name), &r);
    return r;
}

void Kit_CloseAll()
{
    XTEST_WINDOW_INFO w[64];
    int n = XTest_ListWindows(w, 64);
    for (int i = n - 1; i >= 0; --i) XWnd_CloseWindow(w[i].hWindow);
    XTest_WaitIdle(2000);
}
