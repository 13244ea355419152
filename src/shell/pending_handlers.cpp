// Stand-ins for the handlers of the windows and pages still to come. Each is
// replaced by its real one, in its own module, when that lands.
#include "shell/pending_handlers.h"

#include "shell/main_wnd.h"

int XC_CALL TestPoint_OnButton(HELE, BOOL*) { return 0; }
