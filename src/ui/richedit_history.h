// Undo and redo for rich edits: a list of whole-text snapshots per edit, taken
// a millisecond after each change, and the one way the program reads a rich
// edit's text as GBK.
#pragma once

#include <windows.h>

#include <string>

#include "xcgui.h"

// Element timer of the snapshot; one fixed id, so setting and killing it agree
// and timers that other handlers start on the same edit are left alone.
constexpr UINT_PTR kEditHistoryTimerId = 0x5E10;

// History and context menu for the edit; nothing for a password edit.
void EditHistory_Attach(HELE edit);
void EditHistory_Push(HELE edit);
void EditHistory_SaveSelection(HELE edit, int startRow, int startCol, int endRow, int endCol);
void EditHistory_Undo(HELE edit);
void EditHistory_Redo(HELE edit);
void EditHistory_Free(HELE edit);
int XC_CALL EditHistory_OnEvent(HELE edit, int event, WPARAM wParam, LPARAM lParam, BOOL* handled);

// Read-outs of the history, for the menu and for tests: the current snapshot
// number (0 before the first) and the snapshot count.
int EditHistory_Index(HELE edit);
int EditHistory_Count(HELE edit);

bool Key_IsCtrlDown();

// The whole text as UTF-16 (c_str() carries the terminator); empty when the edit is.
std::wstring RichEdit_GetTextW(HELE edit);
std::string RichEdit_GetTextA(HELE edit);
