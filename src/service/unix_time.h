// The Unix time text sent with requests, on the service's UTC+8 clock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Seconds since 1970-01-01 00:00 UTC of a local clock reading taken as UTC+8,
// whatever the machine's time zone.
int64_t Time_UnixSeconds(const SYSTEMTIME& local);
// Decimal text of Time_UnixSeconds(now) + offset.
std::string Time_UnixText(int64_t offset);
