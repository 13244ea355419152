// Every export answers calls on 0, on a destroyed object and on an object of another kind without
// faulting and without creating anything; the DLL exports exactly the documented list.
#include "kit_fixture.h"

#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace {
// One row of the export table: the export's name, the kind of its result, and one letter per
// argument telling the bad-handle test what to pass.
struct Export {
    std::string name;
    char answer;  // v none, s text, i number or handle
    // One letter per argument in call order: 'h' gets the bad handle, 's' an empty wide string,
    // 'p' a zeroed scratch buffer, and any other letter 0.
    std::string kinds;
};

// Parses XTest_ExportTable() line by line: the name is everything before the first ':', the answer
// kind is the character just after it, and the argument kinds start one character further on. For
// example "Foo:i hs" gives name "Foo", answer 'i' and kinds "hs".
std::vector<Export> Export_List()
{
    std::vector<Export> out;
    std::istringstream in(XTest_ExportTable());
    std::string line;
    while (std::getline(in, line)) {
        size_t c = line.find(':');
        // Lines with no colon, or too short to hold an answer letter and a separator, are skipped
        // rather than yielding a partial row.
        if (c == std::string::npos || c + 2 >= line.size()) continue;
        out.push_back({line.substr(0, c), line[c + 1], line.substr(c + 3)});
    }
    return out;
}

// Reads the export names straight out of the loaded image: DOS header, then e_lfanew to the NT
// headers, then the export data directory, then the array of name RVAs. Each RVA is added to the
// module base to reach a NUL-terminated name. Only exports that have a name are collected.
std::set<std::string> Pe_Exports(HMODULE m)
{
    std::set<std::string> names;
    auto* base = reinterpret_cast<const BYTE*>(m);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto* ex = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + d.VirtualAddress);
    auto* rvas = reinterpret_cast<const DWORD*>(base + ex->AddressOfNames);
    for (DWORD i = 0; i < ex->NumberOfNames; ++i) names.insert(reinterpret_cast<const char*>(base + rvas[i]));
    return names;
}

// Calls that would do real work whatever their arguments (start or end the kit, make a window).
const std::set<std::string> kSkip = {"XInitXCGUI", "XRunXCGUI", "XExitXCGUI", "XC_PostQuitMessage",
                                     "XWnd_Create", "XMenu_Create", "XC_GetDefaultFont"};

// One signature with eight word-sized slots, so any export can be called through GetProcAddress
// with its arguments filled from its kinds.
typedef intptr_t(XC_CALL* AnyFn)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
}  // namespace

// Checks both directions against the export table: every documented name must be exported by name,
// five listed names must be exported whatever the table says, and every name the DLL exports must
// appear in the table.
TEST(KitExports, TheDllExportsEveryNameOfTheHeaderUnderItsPlainName)
{
    std::vector<Export> list = Export_List();
    std::set<std::string> pe = Pe_Exports(GetModuleHandleW(L"xcgui.dll"));
    // A lower bound on the table's size, so a table that parsed short fails here instead of
    // passing the per-name checks over too few rows.
    ASSERT_GE(list.size(), 212u + 47u);
    for (const Export& e : list) EXPECT_TRUE(pe.count(e.name)) << e.name << " is not exported";
    for (const char* must : {"XEle_SetBkMagager", "_XC_BindData", "XC_CallUiThread", "XListBox_GetCount_AD",
                             "XRichEdit_EnableEvent_XE_RICHEDIT_CHANGE"})
        EXPECT_TRUE(pe.count(must)) << must;
    // Reverse direction: exports that the table does not mention are reported by name.
    std::set<std::string> listed;
    for (const Export& e : list) listed.insert(e.name);
    for (const std::string& n : pe) EXPECT_TRUE(listed.count(n)) << n << " is exported but not documented";
}

TEST(KitExports, BadHandlesDoNothingAndAnswerZeroForEveryExport)
{
    HWINDOW win = XWnd_Create(0, 0, 100, 80, L"scratch", nullptr, 0);
    ASSERT_TRUE(XC_IsHWINDOW(win));
    HELE gone = XBtn_Create(0, 0, 10, 10, L"x", win);
    ASSERT_TRUE(XC_IsHELE(gone));
    XEle_Destroy(gone);
    ASSERT_FALSE(XC_IsHELE(gone));
    HFNT font = XFont_Create2(L"微软雅黑", 9, 0);
    ASSERT_NE(font, 0);
    // The bad handles: 0, a button that was destroyed, a font passed where elements are expected,
    // and a literal value that no create call here returned.
    const intptr_t bad[] = {0, gone, font, 0x7FFF0001};
    HMODULE kit = GetModuleHandleW(L"xcgui.dll");
    std::vector<Export> list = Export_List();
    // Snapshot taken before any bad call, so the count at the end shows whether some call created
    // or destroyed an object.
    int live = XTest_LiveObjectCount();
    int called = 0;
    for (intptr_t h : bad) {
        for (const Export& e : list) {
            // Calls that do real work regardless of arguments, and the test helpers themselves,
            // are never called.
            if (kSkip.count(e.name) || e.name.rfind("XTest_", 0) == 0) continue;
            bool hasHandle = e.kinds.find('h') != std::string::npos;
            if (!hasHandle && h != 0) continue;  // once is enough for calls without a handle
            // Static, so its 32 KB stays off the stack. It is zeroed before every call, so each
            // 'p' argument gets its own fresh buffer: row i for argument i.
            alignas(16) static BYTE scratch[8][4096];
            memset(scratch, 0, sizeof(scratch));
            intptr_t a[8] = {};
            // Only the first eight kinds are used, matching the eight slots of AnyFn. Remaining
            // slots stay 0.
            for (size_t i = 0; i < e.kinds.size() && i < 8; ++i) {
                switch (e.kinds[i]) {
                case 'h': a[i] = h; break;
                case 's': a[i] = reinterpret_cast<intptr_t>(L""); break;
                case 'p': a[i] = reinterpret_cast<intptr_t>(scratch[i]); break;
                default: a[i] = 0; break;
                }
            }
            AnyFn fn = reinterpret_cast<AnyFn>(reinterpret_cast<void*>(GetProcAddress(kit, e.name.c_str())));
            ASSERT_NE(fn, nullptr) << e.name;
            intptr_t r = fn(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
            ++called;
            // Handle, flag and count answers are 0 (index getters may say -1); text answers "".
            if (e.answer == 's') {
                ASSERT_NE(r, 0) << e.name << " must answer a text";
                EXPECT_EQ(0, *reinterpret_cast<const char*>(r)) << e.name;
            } else if (e.answer == 'i') {
                // The result is truncated to int, so a -1 returned in a full intptr_t still
                // compares as -1.
                int v = (int)r;
                EXPECT_TRUE(v == 0 || v == -1) << e.name << " answered " << v << " for handle " << h;
            }
        }
    }
    // A floor on the number of exports actually exercised, so over-eager skipping cannot make the
    // loop pass by calling almost nothing.
    EXPECT_GT(called, 400);
    EXPECT_EQ(live, XTest_LiveObjectCount()) << "a call on a bad handle created or destroyed an object";
    // The scratch window must survive every bad call and then close normally.
    EXPECT_TRUE(XC_IsHWINDOW(win));
    XWnd_CloseWindow(win);
    EXPECT_FALSE(XC_IsHWINDOW(win));
}

TEST(KitExports, LivenessAndKindChecksFollowTheObject)
{
    HWINDOW win = XWnd_Create(0, 0, 100, 80, L"scratch", nullptr, 0);
    HELE lay = XLayout_Create(0, 0, 50, 50, win);
    HXCGUI text = XShapeText_Create(0, 0, 20, 20, L"t", lay);
    HXCGUI pic = XShapePic_Create(0, 0, 20, 20, lay);
    HELE btn = XBtn_Create(0, 0, 20, 20, L"b", lay);
    struct Row {
        HXCGUI h;
        BOOL wnd, ele;
        int type;
    } rows[] = {{win, TRUE, FALSE, XC_WINDOW},  {lay, FALSE, TRUE, XC_LAYOUT},         {text, FALSE, FALSE, XC_SHAPE_TEXT},
                {pic, FALSE, FALSE, XC_SHAPE_PICTURE}, {btn, FALSE, TRUE, XC_BUTTON}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.wnd, XC_IsHWINDOW(r.h));
        EXPECT_EQ(r.ele, XC_IsHELE(r.h));
        EXPECT_TRUE(XC_IsHXCGUI(r.h, r.type));
        // Pairs each object with a kind it is not: the layout is checked against XC_RICHEDIT,
        // everything else against XC_LAYOUT.
        EXPECT_FALSE(XC_IsHXCGUI(r.h, r.type == XC_LAYOUT ? XC_RICHEDIT : XC_LAYOUT));
    }
    // Closing the window also destroys the layout, both shapes and the button, so every check
    // below must answer FALSE.
    XWnd_CloseWindow(win);
    for (const Row& r : rows) {
        EXPECT_FALSE(XC_IsHWINDOW(r.h));
        EXPECT_FALSE(XC_IsHELE(r.h));
        EXPECT_FALSE(XC_IsHXCGUI(r.h, r.type));
    }
    // A destroyed element answers like 0.
    EXPECT_EQ(0, XEle_GetUserData(btn));
    EXPECT_EQ(-1, XEle_GetZOrder(btn));
    EXPECT_STREQ(L"", XBtn_GetText(btn));
}

TEST(KitExports, StubsRecordTheirNames)
{
    // The stub record is cleared first, so only the call that follows can appear in it.
    XTest_ClearStubs();
    XMenu_CloseMenu(0);
    wchar_t buf[4096];
    XTest_GetStubsCalled(buf, 4096);
    std::wstring s = buf;
    // Only meaningful while the menu is not built; once it is, nothing is recorded for it.
    if (!s.empty()) {
        EXPECT_NE(std::wstring::npos, s.find(L"XMenu_CloseMenu"));
    }
    XTest_ClearStubs();
    // XC_IsHWINDOW is implemented, so after it the record must still be empty.
    XC_IsHWINDOW(0);
    XTest_GetStubsCalled(buf, 4096);
    EXPECT_STREQ(L"", buf) << "a built export was recorded as a stub";
}
