// Scoped holds on a slim reader/writer lock: shared for readers, exclusive for writers.
#pragma once

#include <windows.h>

// Holds the lock shared from construction to the end of the scope. The SRWLOCK must outlive the
// guard.
class SrwSharedGuard {
public:
    explicit SrwSharedGuard(SRWLOCK* l) : m_l(l) { AcquireSRWLockShared(m_l); }
    ~SrwSharedGuard() { ReleaseSRWLockShared(m_l); }
    // Copying is deleted so that each acquire is matched by exactly one release.
    SrwSharedGuard(const SrwSharedGuard&) = delete;
    SrwSharedGuard& operator=(const SrwSharedGuard&) = delete;

private:
    SRWLOCK* m_l;
};

class SrwExclusiveGuard {
public:
    // Blocks until no other holder, shared or exclusive, remains. Taking it again on the same
    // thread deadlocks, because slim locks are not recursive.
    explicit SrwExclusiveGuard(SRWLOCK* l) : m_l(l) { AcquireSRWLockExclusive(m_l); }
    ~SrwExclusiveGuard() { ReleaseSRWLockExclusive(m_l); }
    SrwExclusiveGuard(const SrwExclusiveGuard&) = delete;
    SrwExclusiveGuard& operator=(const SrwExclusiveGuard&) = delete;

private:
    SRWLOCK* m_l;
};
