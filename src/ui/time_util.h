// The Unix time text sent with requests, and the message-pumping delay.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Seconds since 1970-01-01 00:00 UTC of a local clock reading taken as UTC+8,
// whatever the machine's time zone.
int64_t Time_UnixSeconds(const SYSTEMTIME& local);
// Decimal text of Time_UnixSeconds(now) + offset.
std::string Time_UnixText(int64_t offset);
// Waits while pumping this thread's messages; ends early once the main window
// is gone and input arrives.
void Time_Delay(int milliseconds);
