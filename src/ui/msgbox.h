// The program's message box, callable from any thread: built on the UI thread
// from "layout\wd.msgbox.xml", run modally, answering the code of the button.
#pragma once

#include <windows.h>

#include <string_view>

#include "xcgui.h"

// Flags: one icon plus one button set.
enum {
    MSGBOX_ICON_ERROR = 16,
    MSGBOX_ICON_QUESTION = 32,
    MSGBOX_ICON_WARNING = 48,
    MSGBOX_ICON_INFO = 64,
    MSGBOX_OK = 0,                 // "确定"; Enter and Space answer it too
    MSGBOX_OKCANCEL = 1,           // "确认" "取消"
    MSGBOX_ABORTRETRYIGNORE = 2,   // "中止" "重试" "忽略"
    MSGBOX_YESNOCANCEL = 3,        // "是" "否" "取消"
    MSGBOX_YESNO = 4,              // "是" "否"
    MSGBOX_RETRYCANCEL = 5,        // "重试" "取消"
    MSGBOX_CUSTOM = 10             // one button with the caller's text; the close element works
};
// Results.
enum {
    MSGBOX_RESULT_OK = 0,
    MSGBOX_RESULT_CANCEL = 1,
    MSGBOX_RESULT_ABORT = 2,
    MSGBOX_RESULT_RETRY = 3,
    MSGBOX_RESULT_IGNORE = 4,
    MSGBOX_RESULT_YES = 5,
    MSGBOX_RESULT_NO = 6,
    MSGBOX_RESULT_CUSTOM = 10
    // A box closed without a button answers the kit's XC_MODAL_CLOSED.
};

// GBK texts. Returns when the box has been closed; 0 when its layout is missing.
int MsgBox_Show(HWINDOW parent, std::string_view content, std::string_view title, int flags,
                std::string_view customText = {});
// The UI-thread body: takes a five-slot block (parent, content, title, flags,
// custom text; texts as UTF-16 LocalAlloc blocks) and frees it.
intptr_t XC_CALL MsgBox_Run(intptr_t block);
// Height in pixels that the text needs wrapped at that width in the box's font; 0 on failure.
int MsgBox_MeasureText(const wchar_t* text, int width);
// The same height for a text no taller than limit; for a taller one, a height above the limit,
// found by measuring only as much of the text as that takes.
int MsgBox_MeasureTextWithin(const wchar_t* text, int width, int limit);
int XC_CALL MsgBox_OnButton(HELE button, BOOL* handled);
LRESULT XC_CALL MsgBox_OnKey(HWINDOW window, UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);
