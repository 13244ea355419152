// The message-pumping delay and wait (the Unix time text is in service/unix_time.h).
#pragma once

#include <windows.h>

// Waits while pumping this thread's messages; ends early once the main window
// is gone and input arrives.
void Time_Delay(int milliseconds);

// Waits for the object (a thread's end) while pumping as Time_Delay does, so the
// windows of this thread paint and close meanwhile. False when the wait ended
// first: the main window went, the message loop is asked to quit, or the wait
// failed; the program is then ending.
bool Time_WaitObject(HANDLE object);
