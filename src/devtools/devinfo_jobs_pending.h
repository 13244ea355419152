// The stand-ins of the device-info jobs until their commands land: each job
// writes its waiting line and waits for a set time or until it is stopped.
#pragma once

#include <windows.h>

// How long a stand-in job waits before it ends by itself; INFINITE (the
// default) waits until the user stops it, as a job waits for a device that
// never comes. Tests shorten it.
void DevInfo_SetPendingJobWait(DWORD milliseconds);
