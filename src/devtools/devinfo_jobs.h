// Entry points of the three device-info jobs that the device-info window
// starts: each body runs on its own worker thread, without an argument.
#pragma once

#include <windows.h>

void DevInfo_VivoThread();
void DevInfo_HuaweiThread();
void DevInfo_XiaomiThread();

// Thread adaptors for CreateThread; the argument is not used.
DWORD WINAPI DevInfo_VivoThreadStub(LPVOID);
DWORD WINAPI DevInfo_HuaweiThreadStub(LPVOID);
DWORD WINAPI DevInfo_XiaomiThreadStub(LPVOID);
