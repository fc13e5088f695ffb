// A worker of the pool: runs one callback over a range of items per wake-up.
#pragma once

#include <atomic>
#include <cstdio>

#include <wx/thread.h>

#include "runtime/BThread.h"
#include "runtime/PoolSemaphore.h"
#include "runtime/RTException.h"

// Pool callback: (data, first item, last item, worker index, thread number).
// The range is 1-based and inclusive, empty when first > last. The result is
// ignored.
using ServiceCallback = int (*)(void* data, int first, int last, int worker, int thread);

class ServiceThread : public BThread {
public:
    ServiceThread(FILE* log, FILE* second, int index, PoolSemaphore* completion);
    ~ServiceThread() override;

    void run() override;

    // Job fields: written by the pool before it posts `wake`, read by the worker
    // after its wait. The worker stores the pending error and then clears the
    // callback before it posts `completion`; a null callback on wake-up ends the
    // thread.
    std::atomic<ServiceCallback> callback{nullptr};
    void* data = nullptr;
    int first = 1;
    int last = 0;
    int index;
    PoolSemaphore wake;
    PoolSemaphore* completion;
    int job_number = 0;
    RTException pending;
    const char* job_name = "";

private:
    void carry(const char* text);
};
