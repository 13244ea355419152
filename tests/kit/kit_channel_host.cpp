// kit_channel_host.exe: a process that starts the kit as a program does (XInitXCGUI, which opens
// the test channel only when XCGUI_TEST_PORT names a port). It tells its parent it is up through
// the event named in KIT_HOST_READY, stays until the event named in KIT_HOST_QUIT is set, and then
// answers whether its own channel was still free: exit 0 when a channel on the port KIT_HOST_PROBE
// could still be opened (the kit had opened none), 5 when one was open already.
#include <windows.h>

#include <stdlib.h>

#include "xcgui.h"

int main()
{
    if (!XInitXCGUI(L"")) return 2;
    wchar_t ready[128] = {}, quit[128] = {}, probe[16] = {};
    if (!GetEnvironmentVariableW(L"KIT_HOST_READY", ready, 128) || !GetEnvironmentVariableW(L"KIT_HOST_QUIT", quit, 128) ||
        !GetEnvironmentVariableW(L"KIT_HOST_PROBE", probe, 16))
        return 3;
    HANDLE up = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready), done = OpenEventW(SYNCHRONIZE, FALSE, quit);
    if (!up || !done) return 4;
    SetEvent(up);
    WaitForSingleObject(done, 30000);
    BOOL wasFree = XTest_OpenChannel(_wtoi(probe));
    XExitXCGUI();
    return wasFree ? 0 : 5;
}
