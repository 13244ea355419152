// The step lock between a window's UI thread and its worker: the worker holds
// it for each step that touches the window, and the UI thread takes it to take
// the window back (a stop, a close), so that once it has, no step of that
// worker reaches the window.
#pragma once

#include <windows.h>

class StepLock {
public:
    StepLock();
    ~StepLock();
    StepLock(const StepLock&) = delete;
    StepLock& operator=(const StepLock&) = delete;
    // Waits for the lock. While it waits, the calls that other threads send to
    // this thread are answered: a worker's step may be sending one to the UI
    // thread through the kit.
    void Lock();
    void Unlock();

private:
    // A mutex, not a critical section, so that the wait can answer sent calls.
    HANDLE m_mutex;
};
