// Element property stores on real kit elements: named and numbered values,
// release on destroy, many threads at once, and values above 4 GiB.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "ui/ele_props.h"
#include "ui/ui_callbacks.h"
#include "ui_host.h"

namespace {
// All tests share one UiHost, and the elements are made on its thread through host->Run.
class EleStores : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        host = new UiHost();
        ASSERT_TRUE(host->Start(false));
    }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
    }
    // A fresh button hosted in host->Host(), created on the UI thread.
    HELE NewButton()
    {
        return host->Run([] { return XBtn_Create(0, 0, 40, 20, L"b", host->Host()); });
    }
    static UiHost* host;
};
UiHost* EleStores::host = nullptr;
}  // namespace

TEST_F(EleStores, ReadsBeforeAnyWriteGiveZero)
{
    // First in the suite on purpose: nothing has been stored in this process yet.
    EXPECT_EQ(0, EleProp_Get(1234, "hListBox"));
    // An id that never stored anything reads 0 from both stores, and EleProp_Release reports false
    // for it.
    EXPECT_EQ(0, EleVal_Get(1234, EleVal_Key(g_keyDirPath)));
    EXPECT_FALSE(EleProp_Release(1234));
    EleVal_Release(1234);
}

TEST_F(EleStores, NamedPropertiesAddReplaceAndRelease)
{
    HELE a = NewButton(), b = NewButton();
    ASSERT_NE(0, a);
    // EleProp_Set returns 0 when it adds a name and 1 when it replaces one: the third write
    // replaces a's hListBox 11 with 12, while b's hListBox and a's pagecount are new entries.
    struct Case {
        HELE element;
        const char* name;
        intptr_t value;
        int result;
    } writes[] = {
        {a, "hListBox", 11, 0}, {a, "PageCount", 3, 0}, {a, "hListBox", 12, 1},
        {b, "hListBox", 21, 0}, {a, "pagecount", 4, 0},  // names are case-sensitive
    };
    for (const Case& w : writes) EXPECT_EQ(w.result, EleProp_Set(w.element, w.name, w.value)) << w.name;
    EXPECT_EQ(12, EleProp_Get(a, "hListBox"));
    EXPECT_EQ(3, EleProp_Get(a, "PageCount"));
    EXPECT_EQ(4, EleProp_Get(a, "pagecount"));
    EXPECT_EQ(21, EleProp_Get(b, "hListBox"));
    EXPECT_EQ(0, EleProp_Get(b, "PageCount"));
    // A null name reads 0 rather than matching any property.
    EXPECT_EQ(0, EleProp_Get(a, nullptr));
    // EleProp_Release returns true when the element had properties and false on a second call, and
    // it leaves b untouched.
    EXPECT_TRUE(EleProp_Release(a));
    EXPECT_EQ(0, EleProp_Get(a, "hListBox"));
    EXPECT_EQ(21, EleProp_Get(b, "hListBox")) << "only that element's properties go";
    EXPECT_FALSE(EleProp_Release(a));
    EXPECT_EQ(0, EleProp_Set(a, "hListBox", 5)) << "a released element starts afresh";
}

TEST_F(EleStores, NumberedValuesGoWithTheirElement)
{
    HELE a = NewButton(), b = NewButton();
    // EleVal_Key turns each global key into a distinct number, which is then used as the value
    // key.
    const intptr_t k1 = EleVal_Key(g_keyDirPath), k2 = EleVal_Key(g_keySBox), k3 = EleVal_Key(g_keyLinkId);
    EXPECT_NE(k1, k2);
    EXPECT_NE(k2, k3);
    EXPECT_TRUE(EleVal_Set(a, k1, 100));
    EXPECT_TRUE(EleVal_Set(a, k2, 200));
    EXPECT_TRUE(EleVal_Set(a, k1, 101));
    EXPECT_TRUE(EleVal_Set(b, k3, 300));
    EXPECT_EQ(101, EleVal_Get(a, k1));
    EXPECT_EQ(200, EleVal_Get(a, k2));
    EXPECT_EQ(0, EleVal_Get(a, k3));
    EXPECT_EQ(300, EleVal_Get(b, k3));
    // Val_PassThrough gives back its argument unchanged.
    EXPECT_EQ(7, Val_PassThrough(7));

    // The element is destroyed on the UI thread; afterwards a's values read 0 while b's stay.
    host->Run([a] {
        XEle_Destroy(a);
        return intptr_t(0);
    });
    EXPECT_EQ(0, EleVal_Get(a, k1)) << "destroying the element frees its values";
    EXPECT_EQ(0, EleVal_Get(a, k2));
    EXPECT_EQ(300, EleVal_Get(b, k3));
    // Destroying the window destroys its elements, and their values with them.
    HWINDOW w = host->Run([] { return XWnd_Create(0, 0, 100, 60, L"w", nullptr, 0); });
    HELE c = host->Run([w] { return XBtn_Create(0, 0, 40, 20, L"c", w); });
    EXPECT_TRUE(EleVal_Set(c, k1, 5));
    // The idle wait lets the window and its button finish being destroyed before c's value is
    // read.
    XWnd_CloseWindow(w);
    XTest_WaitIdle(3000);
    EXPECT_EQ(0, EleVal_Get(c, k1));
}

TEST_F(EleStores, ManyThreadsWriteAndReadTogether)
{
    const int kThreads = 8, kElements = 40, kRounds = 200;
    std::vector<HELE> elements;
    for (int i = 0; i < kElements; ++i) elements.push_back(NewButton());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string own = "t" + std::to_string(t);
            for (int r = 0; r < kRounds; ++r) {
                // Because 7 and 40 share no factor, each run of 40 consecutive rounds visits every
                // element once per thread; for thread 0, round 199 lands on element 1393 % 40 =
                // 33.
                HELE e = elements[(r * 7 + t) % kElements];
                EleProp_Set(e, own.c_str(), r);
                EleProp_Set(e, "shared", t);
                EleVal_Set(e, 1000 + t, r);
                EleProp_Get(e, "shared");
                EleVal_Get(e, 1000 + t);
                if (r % 50 == 0) EleProp_Set(e, ("name" + std::to_string(r)).c_str(), r);  // grows inner maps
            }
        });
    }
    for (std::thread& th : threads) th.join();
    // Each thread's last write to each element it touched is the one read back.
    for (int t = 0; t < kThreads; ++t) {
        std::string own = "t" + std::to_string(t);
        // Rounds 160 to 199 are thus each thread's last write to each element, so both stores must
        // hold exactly r there.
        for (int r = kRounds - kElements; r < kRounds; ++r) {
            HELE e = elements[(r * 7 + t) % kElements];
            EXPECT_EQ(r, EleProp_Get(e, own.c_str()));
            EXPECT_EQ(r, EleVal_Get(e, 1000 + t));
        }
    }
    // Every thread writes shared, so only the range of thread ids can be checked, not which thread
    // won.
    for (HELE e : elements) {
        intptr_t shared = EleProp_Get(e, "shared");
        EXPECT_GE(shared, 0);
        EXPECT_LT(shared, kThreads);
    }
}

TEST_F(EleStores, HandlesAndValuesAboveFourGiBRoundTrip)
{
    // MEM_TOP_DOWN places the block as high as possible, which on 64-bit lies above 4 GiB, as the
    // ASSERT then requires.
    char* high = static_cast<char*>(VirtualAlloc(nullptr, 0x10000, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_READWRITE));
    ASSERT_NE(nullptr, high);
    if (sizeof(void*) == 8) {
        ASSERT_GT(reinterpret_cast<uintptr_t>(high), 0xFFFFFFFFull);
    }
    HELE e = NewButton();
    intptr_t p = reinterpret_cast<intptr_t>(high);
    // A value, a key and an element id that differ from others only above bit 31.
    intptr_t folded = sizeof(void*) == 8 ? static_cast<intptr_t>(static_cast<uint64_t>(p) & 0xFFFFFFFFu)
                                         : static_cast<intptr_t>(static_cast<uintptr_t>(p) ^ 0x80000000u);
    // On 64-bit, folded keeps only the low 32 bits of p, e.g. 0x7FF612340000 becomes 0x12340000,
    // so the pairs below stay apart only if all 64 bits are kept.
    EXPECT_EQ(0, EleProp_Set(e, "lpString", p));
    EXPECT_EQ(p, EleProp_Get(e, "lpString"));
    EXPECT_TRUE(EleVal_Set(e, p, p + 8));
    EXPECT_TRUE(EleVal_Set(e, folded, 1));
    EXPECT_EQ(p + 8, EleVal_Get(e, p));
    EXPECT_EQ(1, EleVal_Get(e, folded));
    // The ids p and folded are plain numbers, not elements, yet both can carry properties.
    EXPECT_EQ(0, EleProp_Set(p, "hDir", 9)) << "any pointer-sized id can carry properties";
    EXPECT_EQ(0, EleProp_Set(folded, "hDir", 10));
    EXPECT_EQ(9, EleProp_Get(p, "hDir"));
    EXPECT_EQ(10, EleProp_Get(folded, "hDir"));
    // Both ids and the reserved memory are released so later tests start without them.
    EleProp_Release(p);
    EleProp_Release(folded);
    VirtualFree(high, 0, MEM_RELEASE);
}

namespace {
HELE g_navBar = 0;
int g_navFolder = 0;
// Records its arguments so the test can check that the stored callback is the one that was called.
void Navigate(HELE bar, int folder)
{
    g_navBar = bar;
    g_navFolder = folder;
}
}  // namespace

TEST_F(EleStores, CallbacksRoundTripAsTypedPointers)
{
    HELE bar = NewButton();
    // EleProp_GetFn returns nullptr for a name never set; after EleProp_SetFn adds it (returning
    // 0), the pointer comes back typed as DirPathNavigateFn and calls Navigate.
    EXPECT_EQ(nullptr, EleProp_GetFn<DirPathNavigateFn>(bar, "lpfn"));
    EXPECT_EQ(0, EleProp_SetFn<DirPathNavigateFn>(bar, "lpfn", &Navigate));
    DirPathNavigateFn fn = EleProp_GetFn<DirPathNavigateFn>(bar, "lpfn");
    ASSERT_EQ(&Navigate, fn);
    fn(bar, 42);
    EXPECT_EQ(bar, g_navBar);
    EXPECT_EQ(42, g_navFolder);
}
