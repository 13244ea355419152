// The study page: hot questions with their ticker, the class buttons, the
// course grid of the checked class in blocks of ten, the keyword search over
// all courses, and the course-link worker behind every question and course.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "xcgui.h"

enum {
    STUDY_INIT_SHOW = 1,
    STUDY_INIT_LOADER = 2,
    STUDY_INIT_ERROR = 3
};
enum {
    STUDY_LIST_VIEW = 1,
    STUDY_LIST_SEARCH = 2,
    STUDY_LIST_LOADER = 3,
    STUDY_LIST_ERROR = 4
};

// The hot list ticks only when it holds more rows than it shows.
constexpr int kStudyHotRowsShown = 13;
constexpr UINT kStudyHotTickMs = 3000;
constexpr int kStudyBlockSize = 10;

extern int bStudyInit;
// The page's lists, kept at set-up for the workers that fill them: the hot
// questions "@study:listbox1", the search results "@study:listbox2" and the
// course view "@study:listview".
extern std::atomic<HELE> hStudyHotList;
extern std::atomic<HELE> hStudySearchList;
extern std::atomic<HELE> hStudyCourseView;

// ---- page state, shared by the UI thread and the page's workers ----
// Texts are copied out and replaced whole under the page's lock.
std::string StudyPage_Keyword();  // lpStudyKeyword; empty in the class view
std::string StudyPage_Class();    // lpStudyClass; empty in the search view
void StudyPage_SetQuery(std::string_view className, std::string_view keyword);

// The busy mark hStudyThread: 0 idle, -1 from the end of the init's filling
// until its first list load has finished, else the running load's handle.
intptr_t StudyPage_BusyMark();
bool StudyPage_IsBusy();
// Starts a list load on a new thread and records it as the mark before the
// thread runs, so a load that ends at once clears its own mark. A mark held by
// an older load is replaced (that load keeps running, its handle closed).
// False when no thread could start: a pending -1 is dropped then, so nobody
// waits for a load that never comes.
bool StudyPage_StartLoad();
// A load calls this as it ends: clears the mark when it is still its own.
void StudyPage_LoadDone();
// The init sets -1 before it clicks the first class; false when a load holds the mark.
bool StudyPage_MarkInitPending();
// Clears a -1 left by an init that could not start its first load.
void StudyPage_DropInitPending();
// Whether the main window (and so the page) still exists.
bool StudyPage_Alive();
// Resets the state of a page never shown (tests).
void StudyPage_ResetState();

// Block of the n-th course (from 1) and whether it opens that block.
int StudyPage_BlockOf(int n);
bool StudyPage_OpensBlock(int n);
// The colour of a hot row or course: -1 keeps the template's colour.
bool StudyPage_HasColour(int colour);

// ---- frame ----
int XC_CALL StudyPage_OnTabCheck(HELE button, BOOL checked, BOOL* handled);
void StudyPage_Setup();
void StudyPage_SetInitState(int state);
void StudyPage_SetListState(int state);
int XC_CALL StudyPage_StartInit(HELE button, BOOL* handled);
int XC_CALL StudyPage_OnRefreshClick(HELE button, BOOL* handled);
void StudyPage_OnSearch(HELE box, const char* keyword);
int XC_CALL StudyPage_OnSearchReturn(HELE button, BOOL* handled);
int XC_CALL StudyPage_OnClassMouseDown(HELE button, UINT flags, POINT* point, BOOL* handled);
int XC_CALL StudyPage_OnClassCheck(HELE button, BOOL checked, BOOL* handled);
int XC_CALL StudyPage_OnSwallowMouse(HELE element, UINT flags, POINT* point, BOOL* handled);

// ---- rows and items ----
int XC_CALL StudyPage_OnHotTimer(HELE list, UINT_PTR id, BOOL* handled);
void StudyPage_HotTick(HELE list);
int XC_CALL StudyPage_OnHotItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL StudyPage_OnSearchItemCreated(HELE list, XC_LISTBOX_ITEM* item, BOOL* handled);
int XC_CALL StudyPage_OnViewItemCreate(HELE view, XC_LISTVIEW_ITEM* item, HTMPL* out, BOOL* handled);
int XC_CALL StudyPage_OnViewItemCreated(HELE view, XC_LISTVIEW_ITEM* item, BOOL* handled);
int XC_CALL StudyPage_OnCourseClick(HELE link, BOOL* handled);
// The header template of the first block (kept at set-up).
void StudyPage_SetFirstHeader(HTMPL header);

// ---- workers ----
DWORD WINAPI StudyPage_InitThread(LPVOID);
DWORD WINAPI StudyPage_LoadListThread(LPVOID);
DWORD WINAPI StudyPage_OpenCourseThread(LPVOID courseId);
// Starts the course-link worker for that id; the handle is closed at once.
bool StudyPage_OpenCourse(int courseId);
