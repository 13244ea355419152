// Quick hands on a paging bar, for the flows of the list pages: what a bar shows, read back
// as numbers, and bursts of real clicks on it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "fake_api.h"
#include "xcgui.h"

// What a bar shows: "page/pages", "从first-last条", and the page of its current (disabled)
// page button; -1 where a label does not read as such.
struct FlowPaging {
    int page = -1, pages = -1, first = -1, last = -1, current = -1;
    std::wstring pageLabel, itemLabel;
};
FlowPaging Flow_ReadPaging(HELE bar);

// The screen points of a burst, one per key: "Home", "Prev", "Next", "Ends", or "1" to "9" for
// the page button at that position. A key whose button cannot be clicked now (hidden, disabled,
// not there) takes the first page button that can, as a hand aims at what it sees; points on
// one button lie a few pixels apart.
std::vector<POINT> Flow_BurstPoints(HELE bar, const std::vector<const char*>& keys);

// Real left clicks at the points with no wait between them, made while the UI thread is busy for
// a moment (as while it lays out a long list), so that they reach the window back to back as a
// person's quick clicks do; then one on the bar's total label, which has no handler of its own.
// Returns once the window has handled them all (false on time-out); *barClicks: how many of the
// burst's presses reached an enabled button of the bar.
bool Flow_RealBurst(HWINDOW window, HELE bar, const std::vector<POINT>& points, int* barClicks);

// The row ids of a list's pages 1 to `pages` as the service lists them: `path` + "?p=" + page,
// posted with `form`; each item's "id" as text. Empty when the service did not answer so.
std::vector<std::vector<std::wstring>> Flow_ServicePages(FakeApi& api, const char* path, const std::string& form,
                                                        int pages);
// After a burst: the bar names the page whose rows the list shows (`rows`, their ids), a page of
// `pages` with `limit` rows a page, both labels and the current page button agreeing; and the
// list's last request (its query and form) asked for that page.
void Flow_ExpectBarNamesItsRows(HELE bar, const std::vector<std::vector<std::wstring>>& pages, int limit,
                                const std::vector<std::wstring>& rows, const std::string& lastQuery,
                                const std::string& lastForm, const std::string& form);
