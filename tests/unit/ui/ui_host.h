// A UI thread for tests: the kit initialised on a thread of its own, with the
// program's resources and fonts, and a hidden host window that keeps its
// message loop running while the test thread drives it.
#pragma once

#include <functional>
#include <thread>

#include "xcgui.h"

class UiHost {
public:
    UiHost() = default;
    ~UiHost() { Stop(); }
    UiHost(const UiHost&) = delete;
    UiHost& operator=(const UiHost&) = delete;
    // withResources: load "res\resource.res" from the embedded archive and create the font set.
    bool Start(bool withResources = true);
    void Stop();
    // Runs fn on the UI thread and returns its result once it has run.
    intptr_t Run(const std::function<intptr_t()>& fn);
    HWINDOW Host() const { return m_host; }
    DWORD ThreadId() const { return m_tid; }

private:
    std::thread m_thread;
    HWINDOW m_host = 0;
    DWORD m_tid = 0;
};
