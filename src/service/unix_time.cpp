// Unix time on the service's UTC+8 clock.
#include "service/unix_time.h"

namespace {
// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t Days_FromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from March, so that a leap day falls at the end of the year: January and
    // February belong to the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For example, 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097
    // + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
}  // namespace

int64_t Time_UnixSeconds(const SYSTEMTIME& t)
{
    // The reading is taken as UTC+8, so eight hours come off: 08:00 on 1970-01-01 gives 0.
    return Days_FromCivil(t.wYear, t.wMonth, t.wDay) * 86400 + (static_cast<int64_t>(t.wHour) - 8) * 3600 +
           t.wMinute * 60 + t.wSecond;
}

std::string Time_UnixText(int64_t offset)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return std::to_string(Time_UnixSeconds(now) + offset);
}
