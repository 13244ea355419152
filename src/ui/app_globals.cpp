// The program's long-lived objects; shell/app_globals.cpp creates them.
#include "ui/app_globals.h"

WebView* g_webLogin = nullptr;
SqliteDb* g_dbRomSearch = nullptr;
HELE* g_ahOppoTipAnchors = nullptr;
SqliteDb* g_dbTestPointSearch = nullptr;
