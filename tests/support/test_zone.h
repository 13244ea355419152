// Tests run under another time zone by their registration (TZ in the environment,
// with the biases in minutes that the zone may have in TARVOMI_TEST_TZ_BIASES,
// e.g. "480,420"): whether this process really runs in it, read back from the system.
#pragma once

#include <string>

// True when no zone is asked for, or when the system's current bias is one of
// those asked for; *why says what was found.
bool TestZone_AsAsked(std::string* why);
