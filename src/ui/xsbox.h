// XSBox: the search field (one-line input, search icon, clear button, send
// button) with its query and change callbacks.
#pragma once

#include "ui/ui_callbacks.h"
#include "xcgui.h"

// The 200 x 30 box inside parent; either callback may be nullptr.
HELE XSBox_Create(HXCGUI parent, SBoxQueryFn onQuery, RichEditChangeFn onChange);

int XC_CALL XSBox_OnSend(HELE button, BOOL* handled);
int XC_CALL XSBox_OnInputKey(HELE input, WPARAM vk, LPARAM lParam, BOOL* handled);
int XC_CALL XSBox_OnInputChange(HELE input, WPARAM reason, BOOL* handled);
int XC_CALL XSBox_OnClear(HELE button, BOOL* handled);
int XC_CALL XSBox_OnDestroy(HELE box, BOOL* handled);
