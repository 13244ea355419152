// The message-pumping delay (the Unix time text is in service/unix_time.h).
#pragma once

#include <windows.h>

// Waits while pumping this thread's messages; ends early once the main window
// is gone and input arrives.
void Time_Delay(int milliseconds);
