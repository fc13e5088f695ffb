// The worker pool owned by a job thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <wx/thread.h>

#include "runtime/RTException.h"
#include "runtime/ServiceThread.h"

class ServiceThreadVector {
public:
    // Starts n workers. Each logs to `log`, or with a base name to the file
    // "<base>_thread<j>.<ext>" ("debug" without an extension), falling back to
    // `log` when that file cannot be opened.
    ServiceThreadVector(int n, FILE* log, FILE* second, const char* base_name = nullptr,
                        const char* extension = nullptr);
    ~ServiceThreadVector();
    ServiceThreadVector(const ServiceThreadVector&) = delete;
    ServiceThreadVector& operator=(const ServiceThreadVector&) = delete;

    // Worker j gets the next len / n + 1 items (up to len), every worker is
    // posted, all are awaited; a worker's error is rethrown here.
    void parallel_service(ServiceCallback callback, void* data, int len, const char* job_name);
    // One item at a time to the lowest-numbered idle worker; all items run even
    // when some fail; the last failure is rethrown after all have finished.
    void sequential_service(ServiceCallback callback, void* data, int len, const char* job_name);
    // Sum of the workers' container byte counters; `reset` zeroes them.
    int64_t memory_bytes(bool reset);

    int count() const { return n_; }
    ServiceThread* worker(int j) const { return workers_[j]; }
    short owner() const { return owner_; }

private:
    void post(ServiceThread* w, ServiceCallback callback, void* data, int first, int last,
              int job_number, const char* job_name);
    void collect(ServiceThread* w);
    void rethrow();
    void shut_down(int started);

    int n_ = 0;
    std::vector<ServiceThread*> workers_; // 1-based, entry 0 unused
    PoolSemaphore done_;
    char* base_name_ = nullptr;
    RTException pending_;
    short owner_ = 0;
    std::vector<FILE*> own_files_;
};
