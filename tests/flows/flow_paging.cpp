// Quick hands on a paging bar (see flow_paging.h): the bar read back through the kit's test
// interface and its page table, and bursts of real clicks that reach the window back to back.
#include "flow_paging.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "real_input.h"
#include "service/json_doc.h"
#include "service/json_node.h"
#include "service/text_codec.h"
#include "ui/ele_props.h"
#include "ui/slot_block.h"
#include "ui/text_wide.h"

namespace {
// Returns zeroed info when XTest_GetInfo fills nothing, so a missing object reads as hidden,
// disabled and without text.
XTEST_OBJECT_INFO Info(HXCGUI object)
{
    XTEST_OBJECT_INFO info{};
    XTest_GetInfo(object, &info);
    return info;
}

// Maps a burst key to a bar button. "Prev" reads the bar's "Last" property. Any other key must be
// a number, or std::stoi throws; it picks a numbered page button. Example: key "3" passes only if
// slot 1 of the page table is at least 3, and then reads slot 7 (2*3+1). Out of range gives 0.
HELE Key_Button(HELE bar, const std::string& key)
{
    if (key == "Home") return static_cast<HELE>(EleProp_Get(bar, "Home"));
    if (key == "Prev") return static_cast<HELE>(EleProp_Get(bar, "Last"));
    if (key == "Next") return static_cast<HELE>(EleProp_Get(bar, "Next"));
    if (key == "Ends") return static_cast<HELE>(EleProp_Get(bar, "Ends"));
    const void* table = reinterpret_cast<const void*>(EleProp_Get(bar, "Page"));
    const int k = std::stoi(key);
    return k >= 1 && k <= Mem_ReadSlot(table, 1) ? static_cast<HELE>(Mem_ReadSlot(table, 2 * k + 1)) : 0;
}

// A null button reads as not clickable.
bool Clickable(HELE button)
{
    XTEST_OBJECT_INFO info = Info(button);
    return button && info.bVisible && info.bEnabled;
}

struct UiHold {
    HANDLE entered, go;
};

// Keeps the UI thread from its messages until the test lets it go.
intptr_t XC_CALL Hold_Ui(intptr_t data)
{
    const UiHold* hold = reinterpret_cast<const UiHold*>(data);
    SetEvent(hold->entered);
    WaitForSingleObject(hold->go, 15000);
    return 1;
}

struct Traced {
    HELE bar, barrier;
};

// The presses on the bar's enabled buttons in the kit's trace (the presses a hand made: a
// navigation button's own click on a page button makes none), and whether the click on the
// barrier has come.
int Traced_Clicks(const Traced& t, bool* barrierSeen)
{
    // Sized from a first count plus 64 so that events traced between the two calls still fit. n is
    // clamped to the buffer so a larger count never reads past its end.
    std::vector<XTEST_EVENT> trace(XTest_GetTrace(nullptr, 0) + 64);
    const int n = std::min<int>(XTest_GetTrace(trace.data(), static_cast<int>(trace.size())),
                                static_cast<int>(trace.size()));
    int presses = 0;
    *barrierSeen = false;
    for (int i = 0; i < n; ++i) {
        HELE h = static_cast<HELE>(trace[i].hObject);
        if (trace[i].nEvent == XE_BNCLICK && h == t.barrier) *barrierSeen = true;
        // Counts left-button presses on the bar's direct children other than the barrier. The
        // barrier is only looked for as a completed XE_BNCLICK.
        if (trace[i].nEvent == XE_LBUTTONDOWN && h != t.barrier && XEle_GetParent(h) == t.bar) ++presses;
    }
    return presses;
}

// Wait predicate for XTest_WaitFor: true once the barrier's click is in the trace.
BOOL XC_CALL Barrier_In(intptr_t data)
{
    bool seen = false;
    Traced_Clicks(*reinterpret_cast<const Traced*>(data), &seen);
    return seen ? TRUE : FALSE;
}
}  // namespace

FlowPaging Flow_ReadPaging(HELE bar)
{
    FlowPaging p;
    p.pageLabel = Info(EleProp_Get(bar, "PageProgress")).text;
    p.itemLabel = Info(EleProp_Get(bar, "ItemProgress")).text;
    // Example: "2/5" gives page 2 of 5. Any label that does not yield both numbers sets both to
    // -1, as does the item label below.
    if (swscanf(p.pageLabel.c_str(), L"%d/%d", &p.page, &p.pages) != 2) p.page = p.pages = -1;
    if (swscanf(p.itemLabel.c_str(), L"从%d-%d条", &p.first, &p.last) != 2) p.first = p.last = -1;
    const void* table = reinterpret_cast<const void*>(EleProp_Get(bar, "Page"));
    // Slot 2 of the page table gives the current button's index c, and that button is read from
    // slot 2c+1.
    const int c = static_cast<int>(Mem_ReadSlot(table, 2));
    HELE current = static_cast<HELE>(Mem_ReadSlot(table, 2 * c + 1));
    XTEST_OBJECT_INFO info = Info(current);
    // Only a disabled current button sets `current`; otherwise it keeps FlowPaging's default.
    if (current && !info.bEnabled) p.current = _wtoi(info.text);
    return p;
}

std::vector<POINT> Flow_BurstPoints(HELE bar, const std::vector<const char*>& keys)
{
    std::vector<POINT> points;
    for (const char* key : keys) {
        HELE button = Key_Button(bar, key);
        // A key whose button is not clickable falls back to the first clickable numbered button
        // among 1..9. If none is clickable, the whole burst is empty.
        for (int k = 1; !Clickable(button) && k <= 9; ++k) button = Key_Button(bar, std::to_string(k));
        if (!Clickable(button)) return {};
        const RECT r = Info(button).rcScreen;
        // The x offset cycles -3, 0, +3 with the point's index, so repeated clicks on one button
        // land on different pixels.
        POINT p{(r.left + r.right) / 2 + static_cast<int>(points.size() % 3) * 3 - 3, (r.top + r.bottom) / 2};
        points.push_back(p);
    }
    return points;
}

bool Flow_RealBurst(HWINDOW window, HELE bar, const std::vector<POINT>& points, int* barClicks)
{
    HELE barrier = static_cast<HELE>(EleProp_Get(bar, "Total"));
    *barClicks = 0;
    // A burst with no points or a bar without "Total" sends nothing and reports false.
    if (points.empty() || !barrier) return false;
    Real_Raise(window);
    XTest_TraceEvents(TRUE);
    UiHold hold{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread ui([&hold] { XC_CallUiThread(&Hold_Ui, reinterpret_cast<intptr_t>(&hold)); });
    // If the UI thread never enters the hold within 10 s, no clicks are sent. `go` is still set
    // and the thread joined, so the hold always ends.
    bool sent = WaitForSingleObject(hold.entered, 10000) == WAIT_OBJECT_0;
    for (size_t i = 0; sent && i < points.size(); ++i) sent = Real_Click(points[i]);
    // The barrier's click goes last, so its arrival in the trace marks the whole burst as
    // delivered.
    sent = sent && Real_Click(Real_PointOf(barrier));
    SetEvent(hold.go);
    ui.join();
    CloseHandle(hold.entered);
    CloseHandle(hold.go);
    // The window takes real input in the order it came: once the barrier's click is in, so
    // are the burst's.
    const Traced traced{bar, barrier};
    bool seen = false;
    // Waits only when every click was sent. barClicks is counted from the trace either way.
    const bool handled = sent && XTest_WaitFor(&Barrier_In, reinterpret_cast<intptr_t>(&traced), 15000);
    *barClicks = Traced_Clicks(traced, &seen);
    XTest_TraceEvents(FALSE);
    return handled && seen;
}

std::vector<std::vector<std::wstring>> Flow_ServicePages(FakeApi& api, const char* path, const std::string& form,
                                                        int pages)
{
    std::vector<std::vector<std::wstring>> out;
    for (int p = 1; p <= pages; ++p) {
        std::string body;
        JsonDoc doc;
        // Pages are asked for one by one as "?p=N". Any non-200 answer, unparsable body or missing
        // "data.item" array discards every page gathered so far.
        if (api.Request("POST", (std::string(path) + "?p=" + std::to_string(p)).c_str(), form, &body) != 200 ||
            !doc.Parse(Text_Utf8ToAnsi(body).c_str()) || doc.GetType("data.item") != JSON_ARRAY)
            return {};
        out.emplace_back();
        for (int i = 0; i < doc.GetCount("data.item"); ++i) {
            JsonDoc item = doc.GetItem("data.item", i);
            // An id may come as a string or a number; both become the same wide text.
            const std::string id = item.GetType("id") == JSON_STRING ? item.GetText("id") : std::to_string(item.GetInt("id"));
            out.back().push_back(Text_ToWide(id));
        }
    }
    return out;
}

void Flow_ExpectBarNamesItsRows(HELE bar, const std::vector<std::vector<std::wstring>>& pages, int limit,
                                const std::vector<std::wstring>& rows, const std::string& lastQuery,
                                const std::string& lastForm, const std::string& form)
{
    const FlowPaging shown = Flow_ReadPaging(bar);
    // These ASSERTs guard the pages[shown.page - 1] index below.
    ASSERT_GE(shown.page, 1) << Text_FromWide(shown.pageLabel);
    ASSERT_LE(shown.page, static_cast<int>(pages.size())) << Text_FromWide(shown.pageLabel);
    EXPECT_EQ(static_cast<int>(pages.size()), shown.pages);
    EXPECT_EQ(shown.page, shown.current) << "the current page button";
    EXPECT_EQ("p=" + std::to_string(shown.page), lastQuery) << "the last page asked for";
    EXPECT_EQ(form, lastForm);
    const std::vector<std::wstring>& want = pages[shown.page - 1];
    // Example: limit 10 on page 3 holding 7 rows expects the label to read items 21 to 27.
    EXPECT_EQ((shown.page - 1) * limit + 1, shown.first) << Text_FromWide(shown.itemLabel);
    EXPECT_EQ((shown.page - 1) * limit + static_cast<int>(want.size()), shown.last) << Text_FromWide(shown.itemLabel);
    EXPECT_EQ(want, rows) << "the rows of page " << shown.page;
}
