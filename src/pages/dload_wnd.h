// The download-links window: a modal window that shows a download link, its
// extraction code and the archive password, with copy and open buttons.
#pragma once

#include <windows.h>

#include <string_view>

#include "xcgui.h"

// Builds the window from "layout\wd.dload.xml" over the main window and runs
// its modal loop on the calling thread (the UI thread or a worker); returns
// once the user has closed it, at once when the layout cannot be loaded.
// Texts are GBK; an empty code or password leaves its field empty.
void DloadWnd_Show(std::string_view url, std::string_view urlkeys = {}, std::string_view unzip = {});

// Double click on a value field: selects its whole text.
int XC_CALL DloadWnd_OnEditDblClick(HELE edit, UINT flags, POINT* point, BOOL* handled);
// Click on a copy button or on one of the three action buttons.
int XC_CALL DloadWnd_OnClick(HELE button, BOOL* handled);

// The GBK text into a rich edit, replacing what it holds.
void RichEdit_SetTextA(HELE edit, std::string_view text);

// Puts the GBK text on the clipboard as CF_TEXT. false when the clipboard
// could not be opened or would not take it; it then stays as it was.
bool Clipboard_SetTextA(std::string_view text);
