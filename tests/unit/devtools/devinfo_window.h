// The device-info window opened for a test on the test UI thread, with the
// readers the tests share: rows, statuses, row objects, pixels, the clipboard.
#pragma once

#include <windows.h>

#include <string>
#include <thread>

#include "../ui/ui_host.h"
#include "xcgui.h"

class DevInfoWindow {
public:
    // Opens the window (its modal loop runs on the UI thread) and waits until it shows.
    bool Open(UiHost* ui);
    // Closes it with its close button and waits until the window's call returned.
    bool Close();
    bool IsOpen() const { return m_thread.joinable(); }
    ~DevInfoWindow();

private:
    std::thread m_thread;
};

HELE Wnd_Element(const wchar_t* name);
int Log_Count();
int Log_Status(int row);
std::string Log_Text(int row);
std::string Log_Value(int row);
XTEST_OBJECT_INFO Obj_Info(HXCGUI object);
bool Wait_Until(bool (*cond)(), int timeoutMs);
// The colour of a pixel of the window as the kit paints it, client coordinates.
COLORREF Wnd_Pixel(HWINDOW window, int x, int y);
void Clipboard_Put(const wchar_t* text);
std::wstring Clipboard_Get();
