// The turning "loading" mark that pages show in their loader panel while a
// worker waits for the server.
#pragma once

#include "xcgui.h"

// Builds the loader inside the host; the caller shows and hides the host.
// Answers the loader's layout (0 on failure).
HELE Loader_Create(HXCGUI host);
int XC_CALL Loader_OnPaint(HELE layout, HDRAW draw, BOOL* handled);
int XC_CALL Loader_OnTimer(HELE layout, UINT_PTR id, BOOL* handled);

// Side of the loader, and the timer that turns it.
constexpr int kLoaderSize = 83;
constexpr UINT_PTR kLoaderTimerId = 16;
constexpr UINT kLoaderIntervalMs = 100;
