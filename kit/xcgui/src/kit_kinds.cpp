// kit_kinds.cpp: the registry of kind behaviour (painting, default event processing, mouse) that
// kinds living in their own files fill at start-up.
#include "kit_core.h"

namespace kit {

namespace {
// Filled by static initialisers of the kind files, read afterwards only; sized for every XC_* kind.
KindOps* Table()
{
    static KindOps table[128];
    return table;
}
}  // namespace

void Kind_Register(int kind, const KindOps& ops)
{
    if (kind > 0 && kind < 128) Table()[kind] = ops;
}

const KindOps* Kind_Ops(int kind)
{
    if (kind <= 0 || kind >= 128) return nullptr;
    const KindOps* o = &Table()[kind];
    return (o->paint || o->event || o->mouse || o->sync) ? o : nullptr;
}

void Kind_Mouse(intptr_t h, UINT msg, WPARAM wp, POINT client)
{
    int kind = 0;
    {
        Guard g;
        Node* n = Ele_Get(h);
        if (!n || !n->enabled) return;
        kind = n->kind;
    }
    const KindOps* o = Kind_Ops(kind);
    if (o && o->mouse) o->mouse(h, msg, wp, client);
}

}  // namespace kit
