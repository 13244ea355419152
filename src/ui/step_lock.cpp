// The step lock: a mutex whose wait keeps answering the calls sent to the
// waiting thread.
#include "ui/step_lock.h"

StepLock::StepLock() : m_mutex(CreateMutexW(nullptr, FALSE, nullptr)) {}

StepLock::~StepLock()
{
    if (m_mutex) CloseHandle(m_mutex);
}

void StepLock::Lock()
{
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &m_mutex, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) return;
        if (r != WAIT_OBJECT_0 + 1) return;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void StepLock::Unlock() { ReleaseMutex(m_mutex); }
