// The system (WinINet) cookie store behind HttpClient's cookie mode 2. Kept in a
// file of its own because the WinINet and WinHTTP headers cannot meet in one unit.
#pragma once

#include <string>

bool HttpSysCookie_Set(const std::string& url, const std::string& name, const std::string& value);
bool HttpSysCookie_SetPair(const std::string& url, const std::string& pair);
std::string HttpSysCookie_Get(const std::string& url);
