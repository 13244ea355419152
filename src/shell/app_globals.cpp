// Creation of the global objects, and the exit hook.
//
// Worker threads are never joined and may still run when the exit hook runs
// (a list load waiting for the server, say). The three JSON documents, the two
// search caches, the OPPO tip anchors and the texts other modules keep may all
// be held by such a worker, so the hook destroys none of them: the process end
// reclaims their memory, and none holds anything that must be flushed (the two
// caches are in-memory databases). Only what no worker touches is freed here:
// the sign-in web view, which lives on the UI thread alone.
#include <new>

#include "account/web_view.h"
#include "service/json_globals.h"
#include "service/sqlite_db.h"
#include "shell/app.h"
#include "ui/app_globals.h"

void App_CreateGlobals()
{
    JsonGlobals_Create();
    if (!g_webLogin) g_webLogin = new (std::nothrow) WebView();
    if (!g_dbRomSearch) g_dbRomSearch = SqliteDb::Create();
    if (!g_ahOppoTipAnchors) g_ahOppoTipAnchors = new (std::nothrow) HELE[2]{0, 0};
    if (!g_dbTestPointSearch) g_dbTestPointSearch = SqliteDb::Create();
}

void App_DestroyGlobals()
{
    // The sign-in web view lives on the UI thread alone, whose loop has ended.
    delete g_webLogin;
    g_webLogin = nullptr;
}
