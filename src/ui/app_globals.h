// The program's long-lived objects, created before the start routine runs and
// shared with every worker (the three JSON documents live in
// service/json_globals.h).
#pragma once

#include "xcgui.h"

class SqliteDb;
class WebView;

extern WebView* g_webLogin;            // the sign-in web view; no view attached at first
extern SqliteDb* g_dbRomSearch;        // the ROM search cache; no connection at first
extern HELE* g_ahOppoTipAnchors;       // two element handles, both 0 at first
extern SqliteDb* g_dbTestPointSearch;  // the test-point search cache; no connection at first
