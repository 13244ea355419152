// The password archive and the resource file: entries open only with the right password, missing
// or damaged entries give 0, named images, strips and background managers resolve.
#include "kit_fixture.h"

// Each case loads one entry straight from the archive bytes; only the right password on an
// existing layout entry gives a window.
TEST(KitArchive, LayoutsOpenWithThePasswordOnly)
{
    Kit_LoadResources();
    struct Case {
        bool stored;
        const wchar_t* entry;
        const wchar_t* password;
        bool opens;
    } cases[] = {
        {false, L"layout\\test.nested.xml", kKitPassword, true},
        {false, L"layout/test.nested.xml", kKitPassword, true},   // either slash
        {true, L"layout\\test.nested.xml", kKitPassword, true},   // stored entries
        {false, L"layout\\test.nested.xml", L"kitpasz", false},   // wrong password
        {false, L"layout\\test.nested.xml", L"", false},
        {false, L"layout\\missing.xml", kKitPassword, false},     // missing entry
        {false, L"res\\images\\pic.png", kKitPassword, false},    // not a layout
    };
    for (const Case& c : cases) {
        const std::string& z = Kit_Archive(c.stored);
        HWINDOW w = XC_LoadLayoutZipMem(z.data(), (int)z.size(), c.entry, c.password, 0);
        // The message names the archive form and entry, since one entry appears in several cases.
        EXPECT_EQ(c.opens, w != 0) << (c.stored ? "stored " : "deflated ") << c.entry;
        // Closed at once so the next case starts without this window.
        if (w) XWnd_CloseWindow(w);
    }
    const std::string& z = Kit_Archive();
    // Resource loading keeps the same rules: a wrong password or a missing entry gives false.
    EXPECT_FALSE(XC_LoadResourceZipMem(z.data(), (int)z.size(), L"res\\resource.res", L"wrong"));
    EXPECT_FALSE(XC_LoadResourceZipMem(z.data(), (int)z.size(), L"res\\nothing.res", kKitPassword));
}

TEST(KitArchive, DamagedArchivesGiveNothingAndNoFault)
{
    std::string z = Kit_Archive();
    // Cut to its first half, so the archive's end is gone.
    std::string cut = z.substr(0, z.size() / 2);
    EXPECT_EQ(0, XC_LoadLayoutZipMem(cut.data(), (int)cut.size(), L"layout\\test.nested.xml", kKitPassword, 0));
    std::string flipped = z;
    // Bytes 100, 107, 114 and so on up to the middle are XORed with 0x5A; the first 100 bytes stay
    // as they were.
    for (size_t i = 100; i < flipped.size() / 2; i += 7) flipped[i] = (char)(flipped[i] ^ 0x5A);
    EXPECT_EQ(0, XC_LoadLayoutZipMem(flipped.data(), (int)flipped.size(), L"layout\\test.nested.xml", kKitPassword, 0));
    // The whole archive is there, but a size of 10 bytes is passed.
    EXPECT_EQ(0, XC_LoadLayoutZipMem(z.data(), 10, L"layout\\test.nested.xml", kKitPassword, 0));
    EXPECT_FALSE(XC_LoadResourceZipMem(nullptr, 0, L"res\\resource.res", kKitPassword));
}

TEST(KitArchive, NamedImagesStripsAndManagers)
{
    Kit_LoadResources();
    struct Case {
        const wchar_t* name;
        int width, height;  // 0: absent
    } cases[] = {
        {L"pic.png", 48, 48},       {L"@pic.png", 48, 48},       {L"alias.png", 48, 48},
        {L"strip.png", 160, 32},    {L"@strip.png,4,2", 40, 32}, {L"strip.png,4,0", 40, 32},
        {L"missing.png", 0, 0},     {L"", 0, 0},
    };
    // The strip is 160 x 32; naming it with 4 parts gives pieces of 40 x 32.
    for (const Case& c : cases) {
        HIMG img = XRes_GetImage(c.name);
        // An absent name must give a null handle, and the width and height read from it must then
        // be 0.
        EXPECT_EQ(c.width != 0, img != 0) << c.name;
        EXPECT_EQ(c.width, XImage_GetWidth(img)) << c.name;
        EXPECT_EQ(c.height, XImage_GetHeight(img)) << c.name;
    }
    EXPECT_EQ(XRes_GetImage(L"pic.png"), XRes_GetImage(L"@pic.png")) << "one image per name";
    // Background managers resolve by name, with or without the @, and an unknown name gives 0.
    EXPECT_NE(0, XRes_GetBkM(L"btn_blue"));
    EXPECT_NE(0, XRes_GetBkM(L"@翻页_bkInfo1"));
    EXPECT_EQ(0, XRes_GetBkM(L"nothing"));
    EXPECT_TRUE(XC_IsHXCGUI(XRes_GetBkM(L"tab"), XC_BKMANAGER));
    // Bytes that are no picture decode to nothing.
    EXPECT_EQ(0, XImage_LoadMemory("not a picture", 13));
}
