// The program's three long-lived JSON documents.
#include "service/json_globals.h"

#include <new>

#include "service/json_doc.h"

JsonDoc* g_jsonInit = nullptr;
JsonDoc* g_jsonUser = nullptr;
JsonDoc* g_jsonMarketInit = nullptr;

// Creates only the documents still missing, so it can be called again after a partial failure.
// Answers true only when all three exist.
bool JsonGlobals_Create() {
    if (!g_jsonInit)
        g_jsonInit = new (std::nothrow) JsonDoc();
    if (!g_jsonUser)
        g_jsonUser = new (std::nothrow) JsonDoc();
    if (!g_jsonMarketInit)
        g_jsonMarketInit = new (std::nothrow) JsonDoc();
    return g_jsonInit && g_jsonUser && g_jsonMarketInit;
}

// Resets the pointers so that Create can make fresh documents.
void JsonGlobals_Destroy() {
    delete g_jsonInit;
    delete g_jsonUser;
    delete g_jsonMarketInit;
    g_jsonInit = g_jsonUser = g_jsonMarketInit = nullptr;
}
