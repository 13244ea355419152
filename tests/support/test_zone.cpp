// The zone check of test_zone.h.
#include "test_zone.h"

#include <windows.h>

#include <cstdlib>
#include <sstream>

// The bias is Bias plus DaylightBias in daylight time, and Bias plus StandardBias in every other
// case. *why is filled before the list is checked, so it is set on both outcomes.
bool TestZone_AsAsked(std::string* why)
{
    const char* asked = getenv("TARVOMI_TEST_TZ_BIASES");
    if (!asked || !*asked) return true;
    TIME_ZONE_INFORMATION tz{};
    const DWORD kind = GetTimeZoneInformation(&tz);
    const long bias = tz.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? tz.DaylightBias : tz.StandardBias);
    std::ostringstream found;
    found << "TZ=" << (getenv("TZ") ? getenv("TZ") : "") << ": bias " << bias << " min, asked " << asked;
    if (why) *why = found.str();
    std::istringstream list(asked);
    // Each comma-separated item is read with atol; empty items, as in "480,,420", are skipped.
    for (std::string item; std::getline(list, item, ',');)
        if (!item.empty() && std::atol(item.c_str()) == bias) return true;
    return false;
}
