// Element property stores: any number of named (EleProp_*) or numbered
// (EleVal_*) pointer-sized integers attached to a UI kit element. Both stores
// are shared by the UI thread and list workers; every call is atomic.
#pragma once

#include <cstdint>

#include "xcgui.h"

// element -> property name (GBK) -> integer.
// -1 when the store cannot be had, 0 when added, 1 when an earlier value was replaced.
int EleProp_Set(HXCGUI element, const char* name, intptr_t value);
intptr_t EleProp_Get(HXCGUI element, const char* name);  // 0 when absent
// Drops every property of the element; false when it had none.
bool EleProp_Release(HXCGUI element);

// element -> integer key -> integer; freed when the element is destroyed.
bool EleVal_Set(HXCGUI element, intptr_t key, intptr_t value);
intptr_t EleVal_Get(HXCGUI element, intptr_t key);  // 0 when absent
// Drops the element's values; also its destroy handler (event 33).
int XC_CALL EleVal_Release(HELE element, BOOL* handled = nullptr);

inline intptr_t Val_PassThrough(intptr_t value) { return value; }

// Distinct process-wide keys for EleVal_*: only their addresses matter.
extern const int g_keyDirPath;
extern const int g_keySBox;
extern const int g_keyLinkId;
inline intptr_t EleVal_Key(const int& anchor) { return reinterpret_cast<intptr_t>(&anchor); }
