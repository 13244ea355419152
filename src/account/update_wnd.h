// The update prompt: the release notes of the versions the init answer lists,
// a download button that hands over to the installer, and a skip button that
// only an update the server does not force offers.
#pragma once

#include <string>

#include "service/json_doc.h"
#include "xcgui.h"

// UI thread: loads "layout\wd.update.xml", fills and shows it from g_jsonInit;
// true when the prompt is open.
bool UpdateWnd_Open();
// Whether a lock version still lets this program skip: the program's version is
// not older than the lock (natural order; a missing lock allows skipping).
bool UpdateWnd_CanSkip(const wchar_t* lockVersion);
// Fills the rich edit: each member of the versions object as a bold key line,
// then its notes in the edit's own font, in the order they stand.
void UpdateWnd_FillContent(HELE content, const JsonDoc& versions);
// Skip: opens the main window, then closes the prompt of the clicked element.
void UpdateWnd_Skip(HELE clicked);
int XC_CALL UpdateWnd_OnSkipStub(HELE button, BOOL* handled);
