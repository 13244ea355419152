// The two element property stores: maps of maps under one lock.
#include "ui/ele_props.h"

#include <windows.h>

#include "ui/hash_map.h"

// Each anchor is a separate object, so EleVal_Key gives three distinct keys whatever the values
// are.
const int g_keyDirPath = 1;
const int g_keySBox = 2;
const int g_keyLinkId = 3;

namespace {
// Guards g_pEleProps and g_pEleVals and every inner map they hold, including
// the stores' creation: the UI thread and list workers write them together.
SRWLOCK g_elePropLock = SRWLOCK_INIT;
HashMap* g_pEleProps = nullptr;  // element -> map(name -> integer)
HashMap* g_pEleVals = nullptr;   // element -> map(key -> integer)

// Holds the lock exclusively from construction to destruction, so every early return below
// releases it; copying is deleted so the lock is never released twice.
struct Locked {
    Locked() { AcquireSRWLockExclusive(&g_elePropLock); }
    ~Locked() { ReleaseSRWLockExclusive(&g_elePropLock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// The outer stores keep each inner map as an integer value; an element without one gives 0, which
// reads as nullptr.
HashMap* Inner(HashMap* store, HXCGUI element)
{
    return reinterpret_cast<HashMap*>(HashMap_Get(store, element));
}

// Callers hold the lock. The inner map is destroyed before its entry goes; false when the store
// was never created or the element has no entry.
bool Release(HashMap* store, HXCGUI element)
{
    if (!store || !HashMap_Contains(store, element)) return false;
    HashMap_Destroy(Inner(store, element));
    HashMap_Remove(store, element);
    return true;
}
}  // namespace

int EleProp_Set(HXCGUI element, const char* name, intptr_t value)
{
    Locked lock;
    // Created on first use under the lock, so two threads cannot each create a store.
    if (!g_pEleProps) g_pEleProps = HashMap_Create(HASHMAP_INT, HASHMAP_INT);
    if (!g_pEleProps) return -1;
    HashMap* inner = Inner(g_pEleProps, element);
    if (!inner) {
        inner = HashMap_Create(HASHMAP_TEXT, HASHMAP_INT);
        if (!inner) return -1;
        HashMap_Put(g_pEleProps, element, reinterpret_cast<intptr_t>(inner));
        // HashMap_Put returns 0 also when its node cannot be allocated; this lookup detects that
        // case and the unattached inner map is freed.
        if (!HashMap_Contains(g_pEleProps, element)) {
            HashMap_Destroy(inner);
            return -1;
        }
    }
    return HashMap_PutText(inner, name, value);
}

intptr_t EleProp_Get(HXCGUI element, const char* name)
{
    Locked lock;
    if (!g_pEleProps || !name) return 0;
    HashMap* inner = Inner(g_pEleProps, element);
    return inner ? HashMap_GetText(inner, name) : 0;
}

bool EleProp_Release(HXCGUI element)
{
    Locked lock;
    return Release(g_pEleProps, element);
}

bool EleVal_Set(HXCGUI element, intptr_t key, intptr_t value)
{
    // Set only when this call made the element's inner map, so the destroy handler is registered
    // once per element.
    bool created = false;
    {
        Locked lock;
        if (!g_pEleVals) g_pEleVals = HashMap_Create(HASHMAP_INT, HASHMAP_INT);
        if (!g_pEleVals) return false;
        HashMap* inner = Inner(g_pEleVals, element);
        if (!inner) {
            inner = HashMap_Create(HASHMAP_INT, HASHMAP_INT);
            if (!inner) return false;
            HashMap_Put(g_pEleVals, element, reinterpret_cast<intptr_t>(inner));
            if (!HashMap_Contains(g_pEleVals, element)) {
                HashMap_Destroy(inner);
                return false;
            }
            created = true;
        }
        if (HashMap_Put(inner, key, value) == -1) return false;
    }
    // Registered outside the store's lock: the kit takes its own lock here.
    if (created) XEle_RegEventC1(element, XE_DESTROY, &EleVal_Release);
    return true;
}

intptr_t EleVal_Get(HXCGUI element, intptr_t key)
{
    Locked lock;
    if (!g_pEleVals) return 0;
    HashMap* inner = Inner(g_pEleVals, element);
    return inner ? HashMap_Get(inner, key) : 0;
}

// Runs as the element's destroy handler and returns 0 whether or not the element had values.
int XC_CALL EleVal_Release(HELE element, BOOL*)
{
    Locked lock;
    Release(g_pEleVals, element);
    return 0;
}
