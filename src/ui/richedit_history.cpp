// Rich-edit history: per-edit records of text snapshots (hash maps of
// integers), the edit's all-events handler that takes them, and undo / redo.
#include "ui/richedit_history.h"

#include <cstring>

#include "ui/hash_map.h"
#include "ui/richedit_menu.h"
#include "ui/text_wide.h"
#include "ui/time_util.h"

namespace {

// Created on the first attach, with integer keys and values. Each key is an edit handle and each
// value is the address of that edit's record. A record holds "pArr" (snapshot number to snapshot
// map), "iCurPos" (snapshot number to caret column) and "index" (the current snapshot number).
// Numbering starts at 1.
HashMap* g_pEditHistory = nullptr;  // edit -> history record

// The record stores its two nested maps as integers under text keys. This reads one back and
// reinterprets it as a map address.
HashMap* Map_At(const HashMap* map, const char* member)
{
    return reinterpret_cast<HashMap*>(HashMap_GetText(map, member));
}

// Every caller treats a null result as "this edit has no history" and returns.
HashMap* Record_Of(HELE edit)
{
    return reinterpret_cast<HashMap*>(HashMap_Get(g_pEditHistory, edit));
}

// A snapshot owns its text block, which Push allocated with LocalAlloc, so the block is freed
// before the map. A snapshot of an empty text stores no block.
void Snapshot_Destroy(HashMap* snapshot)
{
    if (!snapshot) return;
    if (HLOCAL text = reinterpret_cast<HLOCAL>(HashMap_GetText(snapshot, "lpString"))) LocalFree(text);
    HashMap_Destroy(snapshot);
}

// Reason 0 makes EditHistory_OnEvent start the snapshot timer. Reason 1, posted after undo and
// redo, is ignored there, so restoring a snapshot does not push a new one.
void Post_Change(HELE edit, WPARAM reason)
{
    XEle_PostEvent(edit, XE_RICHEDIT_CHANGE, reason, 0);
}

// Writes the selection onto the current snapshot, which is the state before the coming edit.
// Example: snapshot 3 is "abc" with "b" selected and Delete is pressed; snapshot 4 "ac" follows;
// Ctrl+Z restores 3 and reselects "b".
void Save_CurrentSelection(HELE edit)
{
    if (XRichEdit_GetSelectText(edit, nullptr, 0) <= 0) return;
    XC_POS begin{}, end{};
    if (!XRichEdit_GetSelectPosition(edit, &begin, &end)) return;
    EditHistory_SaveSelection(edit, begin.iRow, begin.iColumn, end.iRow, end.iColumn);
}

// Four zero selection fields mean no selection was saved. In that case the caret goes to row 0, at
// the column stored when the snapshot was pushed. A missing or empty text block restores an empty
// edit.
void Restore(HELE edit, HashMap* record, int number)
{
    HashMap* snapshot = reinterpret_cast<HashMap*>(HashMap_Get(Map_At(record, "pArr"), number));
    const wchar_t* text = reinterpret_cast<const wchar_t*>(HashMap_GetText(snapshot, "lpString"));
    if (text && *text) {
        XRichEdit_SetText(edit, text);
        const int startRow = static_cast<int>(HashMap_GetText(snapshot, "iStartRow"));
        const int startCol = static_cast<int>(HashMap_GetText(snapshot, "iStartCol"));
        const int endRow = static_cast<int>(HashMap_GetText(snapshot, "iEndRow"));
        const int endCol = static_cast<int>(HashMap_GetText(snapshot, "iEndCol"));
        // Setting the caret collapses a selection, and the selection already ends
        // with the caret at its end, so a restored selection gets no caret call.
        if (startRow || startCol || endRow || endCol) {
            XRichEdit_SetSelect(edit, startRow, startCol, endRow, endCol);
        } else {
            XRichEdit_SetCurrentPos(edit, 0, static_cast<int>(HashMap_Get(Map_At(record, "iCurPos"), number)));
        }
    } else {
        XRichEdit_SetText(edit, L"");
    }
    XEle_RedrawEle(edit, FALSE);
}

}  // namespace

// The high bit of GetKeyState tells whether the key was down at the time of the message being
// handled, not at the time of the call.
bool Key_IsCtrlDown()
{
    return (GetKeyState(VK_CONTROL) & 0x8000) != 0;
}

// The string is sized to the reported length. The size passed to the kit also counts the
// terminator. The result is then cut to the count the call returned, and a count of zero or less
// gives the empty string.
std::wstring RichEdit_GetTextW(HELE edit)
{
    const int length = XRichEdit_GetTextLength(edit);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length), L'\0');
    const int got = XRichEdit_GetText(edit, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

// Converts through Text_FromWide; per the header, the result is GBK.
std::string RichEdit_GetTextA(HELE edit)
{
    const std::wstring text = RichEdit_GetTextW(edit);
    return Text_FromWide(std::wstring_view(text));
}

// The first Push makes snapshot 1, the attach-time state. Undo never goes below it. The all-events
// handler and the six menu handlers are registered only after the record exists, so every event
// finds a history.
void EditHistory_Attach(HELE edit)
{
    if (!XC_IsHXCGUI(edit, XC_RICHEDIT) || XRichEdit_IsPassword(edit)) return;
    if (!g_pEditHistory) g_pEditHistory = HashMap_Create(HASHMAP_INT, HASHMAP_INT);
    if (!g_pEditHistory || HashMap_Contains(g_pEditHistory, edit)) return;  // one history per edit
    HashMap* record = HashMap_Create(HASHMAP_TEXT, HASHMAP_INT);
    HashMap* snapshots = HashMap_Create(HASHMAP_INT, HASHMAP_INT);
    HashMap* carets = HashMap_Create(HASHMAP_INT, HASHMAP_INT);
    if (!record || !snapshots || !carets) {
        HashMap_Destroy(record);
        HashMap_Destroy(snapshots);
        HashMap_Destroy(carets);
        return;
    }
    HashMap_PutText(record, "pArr", reinterpret_cast<intptr_t>(snapshots));
    HashMap_PutText(record, "iCurPos", reinterpret_cast<intptr_t>(carets));
    HashMap_Put(g_pEditHistory, edit, reinterpret_cast<intptr_t>(record));
    EditHistory_Push(edit);
    XRichEdit_EnableEvent_XE_RICHEDIT_CHANGE(edit, TRUE);
    XEle_RegEventC1(edit, XE_ALL, &EditHistory_OnEvent);
    XEle_RegEventC1(edit, XE_RBUTTONDOWN, &EditMenu_Popup);
    XEle_RegEventC1(edit, XE_MENU_POPUP_WND, &EditMenu_OnPopupWnd);
    XEle_RegEventC1(edit, XE_MENU_SELECT, &EditMenu_OnSelect);
    XEle_RegEventC1(edit, XE_MENU_DRAW_BACKGROUND, &EditMenu_DrawBackground);
    XEle_RegEventC1(edit, XE_MENU_DRAWITEM, &EditMenu_DrawItem);
    XEle_RegEventC1(edit, XE_MENU_EXIT, &EditMenu_OnExit);
}

// The snapshots are assumed to be numbered 1..count with no gaps. Example: 5 snapshots and index 3
// after two undos. A new push removes 4 and 5, stores the new text as 4, and sets index to 4.
void EditHistory_Push(HELE edit)
{
    HashMap* record = Record_Of(edit);
    if (!record) return;
    HashMap* snapshots = Map_At(record, "pArr");
    HashMap* carets = Map_At(record, "iCurPos");
    int index = static_cast<int>(HashMap_GetText(record, "index"));
    // Drop the redo tail.
    const int count = HashMap_Count(snapshots);
    for (int k = index + 1; k <= count; ++k) {
        Snapshot_Destroy(reinterpret_cast<HashMap*>(HashMap_Get(snapshots, k)));
        HashMap_Remove(snapshots, k);
    }
    HashMap* snapshot = HashMap_Create(HASHMAP_TEXT, HASHMAP_INT);
    if (!snapshot) return;
    const std::wstring text = RichEdit_GetTextW(edit);
    HLOCAL block = nullptr;
    // An empty text stores no block, so Restore sees a null text and clears the edit.
    if (!text.empty()) {
        // The byte count includes the terminator, so the stored block can be read as a C string.
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        block = LocalAlloc(LMEM_FIXED, bytes);
        if (block) memcpy(block, text.c_str(), bytes);
    }
    HashMap_PutText(snapshot, "lpString", reinterpret_cast<intptr_t>(block));
    index += 1;
    HashMap_Put(snapshots, index, reinterpret_cast<intptr_t>(snapshot));
    // Only the caret's column is kept; Restore puts the caret back on row 0.
    HashMap_Put(carets, index, XRichEdit_GetCurrentColumn(edit));
    HashMap_PutText(record, "index", index);
}

// Overwrites whatever selection the current snapshot held. The selection is stored on the snapshot
// itself, so it is freed along with that snapshot.
void EditHistory_SaveSelection(HELE edit, int startRow, int startCol, int endRow, int endCol)
{
    HashMap* record = Record_Of(edit);
    if (!record) return;
    const intptr_t index = HashMap_GetText(record, "index");
    HashMap* snapshot = reinterpret_cast<HashMap*>(HashMap_Get(Map_At(record, "pArr"), index));
    if (!snapshot) return;
    HashMap_PutText(snapshot, "iStartRow", startRow);
    HashMap_PutText(snapshot, "iStartCol", startCol);
    HashMap_PutText(snapshot, "iEndRow", endRow);
    HashMap_PutText(snapshot, "iEndCol", endCol);
}

void EditHistory_Undo(HELE edit)
{
    HashMap* record = Record_Of(edit);
    if (!record) return;
    int index = static_cast<int>(HashMap_GetText(record, "index"));
    // Snapshot 1 is the floor. Example: index 2 undoes to 1, and index 1 does nothing.
    if (index < 2) return;
    index -= 1;
    HashMap_PutText(record, "index", index);
    Restore(edit, record, index);
}

void EditHistory_Redo(HELE edit)
{
    HashMap* record = Record_Of(edit);
    if (!record) return;
    int index = static_cast<int>(HashMap_GetText(record, "index"));
    // Push drops everything above the index, so the count is also the highest number, and redo
    // stops there.
    if (index >= HashMap_Count(Map_At(record, "pArr"))) return;
    index += 1;
    HashMap_PutText(record, "index", index);
    Restore(edit, record, index);
}

// Called on XE_DESTROY. It frees every snapshot's text and map, both nested maps and the record,
// then removes the edit's key so a later attach can start over.
void EditHistory_Free(HELE edit)
{
    HashMap* record = Record_Of(edit);
    if (!record) return;
    HashMap* snapshots = Map_At(record, "pArr");
    const int count = HashMap_Count(snapshots);
    for (int k = 1; k <= count; ++k) Snapshot_Destroy(reinterpret_cast<HashMap*>(HashMap_Get(snapshots, k)));
    HashMap_Destroy(snapshots);
    HashMap_Destroy(Map_At(record, "iCurPos"));
    HashMap_Destroy(record);
    HashMap_Remove(g_pEditHistory, edit);
}

int EditHistory_Index(HELE edit)
{
    return static_cast<int>(HashMap_GetText(Record_Of(edit), "index"));
}

int EditHistory_Count(HELE edit)
{
    HashMap* record = Record_Of(edit);
    return record ? HashMap_Count(Map_At(record, "pArr")) : 0;
}

// Registered for every event and always returns 0. Backspace and Delete save the selection before
// the key removes it. Ctrl+X saves it, waits 50 ms and posts reason 0 so a snapshot follows the
// cut. Ctrl+V saves the selection that the paste will replace. A change with reason 0 arms a 1 ms
// timer, and the push happens when that timer fires, after the change has been applied.
int XC_CALL EditHistory_OnEvent(HELE edit, int event, WPARAM wParam, LPARAM, BOOL*)
{
    switch (event) {
    case XE_DESTROY:
        EditHistory_Free(edit);
        break;
    case XE_KEYDOWN: {
        const bool ctrl = Key_IsCtrlDown();
        if (wParam == VK_BACK || wParam == VK_DELETE) Save_CurrentSelection(edit);
        if (ctrl && wParam == 'X' && XRichEdit_GetSelectText(edit, nullptr, 0) > 0) {
            Save_CurrentSelection(edit);
            Time_Delay(50);
            Post_Change(edit, 0);
        }
        if (ctrl && wParam == 'Z') {
            EditHistory_Undo(edit);
            Post_Change(edit, 1);
        }
        if (ctrl && wParam == 'Y') {
            EditHistory_Redo(edit);
            Post_Change(edit, 1);
        }
        if (ctrl && wParam == 'V') Save_CurrentSelection(edit);
        break;
    }
    case XE_CHAR:
        // Control characters (Ctrl+Z arrives as 0x1A) replace nothing.
        if (wParam >= 0x20 && wParam != 0x7F) Save_CurrentSelection(edit);
        break;
    case XE_RICHEDIT_CHANGE:
        if (wParam == 0) XEle_SetXCTimer(edit, kEditHistoryTimerId, 1);
        break;
    case XE_XC_TIMER:
        if (wParam == kEditHistoryTimerId) {
            XEle_KillXCTimer(edit, kEditHistoryTimerId);
            EditHistory_Push(edit);
        }
        break;
    default:
        break;
    }
    return 0;
}
