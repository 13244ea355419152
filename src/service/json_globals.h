// The program's three long-lived JSON documents: the init response, the
// signed-in user's response and the market's init response. Created empty at
// start-up and destroyed by the exit path.
#pragma once

class JsonDoc;

// Written by the init check, read by workers (for example "data.offset").
extern JsonDoc* g_jsonInit;
// Written by the sign-in and cleared by a sign-out from any thread: workers read
// it through JsonDoc::Snapshot, writers replace it with JsonDoc::SwapRoot.
extern JsonDoc* g_jsonUser;
// Written by the market page, read by its workers (Snapshot / SwapRoot as above).
extern JsonDoc* g_jsonMarketInit;

// Creates the three documents empty (a second call changes nothing).
bool JsonGlobals_Create();
void JsonGlobals_Destroy();
