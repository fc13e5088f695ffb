// Mutexes that record their holder, and the semaphore helpers.
#pragma once

#include <atomic>

#include <wx/thread.h>

class NamedMutex {
public:
    wxMutex mutex;                                 // non-recursive
    std::atomic<const char*> holder_name{nullptr}; // label of the last locker
    std::atomic<int> users{0};                     // holders and waiters (diagnostic)
    std::atomic<short> holder_thread{-1};          // thread number of the last locker

    NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Blocks; raises "Lock %p (%s) returns error %d" on a toolkit error.  A negative thread
    // number is replaced by the caller's.
    bool lock(const char* label, int thread = -1);
    // False without any change when the mutex is busy.
    bool try_lock(const char* label, int hint = -1);
    // Logs (never raises) an unlock error.
    void unlock(const char* label = nullptr);
};

class MutexLocker {
public:
    MutexLocker(NamedMutex& m, const char* label, int thread = -1);
    ~MutexLocker();
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

    NamedMutex* mutex;
};

NamedMutex* mutex_init();
void mutex_destroy(NamedMutex* m);

// Counting semaphores with initial count 0 and no maximum.
wxSemaphore* semaphore_init();
void semaphore_destroy(wxSemaphore* s);
// Raise "Semaphore Overflow" / "Semaphore Error" (category 1) after logging the failure.
void semaphore_post(wxSemaphore* s, const char* label);
void semaphore_wait(wxSemaphore* s, const char* label);
