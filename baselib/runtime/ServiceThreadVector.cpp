/*
 * Splits work over a fixed set of service threads and brings their errors back to the calling
 * thread. A service call fills each worker's job fields, wakes it, and waits on one shared
 * completion semaphore; it then collects pending errors and throws the last one collected. Every
 * post to a worker is matched by one completion, which the waits must consume exactly, or the next
 * call would start with stale counts.
 */
#include "runtime/ServiceThreadVector.h"

#include <algorithm>
#include <cstring>

#include "runtime/BlasThreads.h"
#include "runtime/HeapPolicy.h"
#include "runtime/Log.h"
#include "runtime/NamedMutex.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

ServiceThreadVector::ServiceThreadVector(int n, FILE* log, FILE* second, const char* base_name,
                                         const char* extension)
    : n_(std::max(n, 0)) {
    pending_.clear();
    owner_ = (short)thread_number();
    if (base_name) base_name_ = dup_string(base_name);
    // BLAS must not start threads of its own under the pool's workers.
    single_blas_thread();
    // Frees must not cost every worker a translation flush.
    heap_policy::keep_freed_memory();
    // One extra entry lets worker numbers from 1 to n_ serve directly as indexes.
    workers_.assign(n_ + 1, nullptr);
    int started = 0;
    try {
        for (int j = 1; j <= n_; j++) {
            FILE* wlog = log;
            if (base_name_) {
                char path[1024];
                if (extension)
                    snprintf(path, sizeof path, "%s_thread%d.%s", base_name_, j, extension);
                else
                    snprintf(path, sizeof path, "%s_thread%d.debug", base_name_, j);
                if (FILE* f = fopen(path, "w")) {
                    own_files_.push_back(f);
                    wlog = f;
                }
            }
            auto* w = new ServiceThread(wlog, second, j, &done_);
            // A worker without a table slot must not run.
            int err = w->thread_num() > 0 ? w->start() : -1;
            if (err != 0) {
                char text[160];
                snprintf(
                    text, sizeof text,
                    "ServiceThreadVector: worker %d of %d could not start (thread %d, error %d)", j,
                    n_, w->thread_num(), err);
                // This worker is not in workers_ yet, so it is deleted here. If worker 3 fails,
                // started is 2 and the handler below ends only workers 1 and 2.
                delete w;
                throw RTException(text, 1);
            }
            workers_[j] = w;
            started = j;
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the workers already running and
        // the open files must be released here.
        shut_down(started);
        throw;
    }
}

// Ends and joins workers 1..started, then frees everything the pool owns.
void ServiceThreadVector::shut_down(int started) {
    for (int j = 1; j <= started; j++)
        post(workers_[j], nullptr, nullptr, 1, 0, j, "NoName");
    done_.wait_n(started, "ServiceThreadVector::service");
    for (int j = 1; j <= started; j++) {
        // The completion post comes shortly before the thread returns, so the thread is still
        // joined before its object is deleted. The log files are closed after that, when no worker
        // can write to them.
        workers_[j]->wait();
        delete workers_[j];
        workers_[j] = nullptr;
    }
    for (FILE* f : own_files_)
        fclose(f);
    own_files_.clear();
    free_string(base_name_);
    base_name_ = nullptr;
    n_ = 0;
}

ServiceThreadVector::~ServiceThreadVector() {
    TRACE_FN_HINT("~ServiceThreadVector", owner_);
    // An exception leaving a destructor would terminate the program, so an RTException from the
    // shutdown is only reported.
    try {
        shut_down(n_);
    } catch (RTException& e) {
        e.report(global_log_file(), "~ServiceThreadVector");
    }
}

inline void ServiceThreadVector::post(ServiceThread* w, ServiceCallback callback, void* data,
                                      int first, int last, int job_number, const char* job_name) {
    w->job_number = job_number;
    // Only the pointer is kept, so the name must stay valid until the job has finished.
    w->job_name = job_name;
    w->data = data;
    w->first = first;
    w->last = last;
    // Relaxed order is enough, as the wake post that follows hands all the fields to the worker.
    w->callback.store(callback, std::memory_order_relaxed);
    w->wake.post("ServiceThread::service");
}

// Moves a worker's error into the pool's record.
void ServiceThreadVector::collect(ServiceThread* w) {
    if (w->pending.category <= 0) return;
    w->pending.report(global_log_file(), "ServiceThreadVector");
    // A later error replaces an earlier one, but each has been reported to the log by then.
    // Records with category 0 or below count as no error.
    pending_ = w->pending;
    w->pending.clear();
}

void ServiceThreadVector::rethrow() {
    if (pending_.category <= 0) return;
    log_printf_thread(owner_, "ServiceThreadVector %p Throws category %d(%s)\n", (void*)this,
                      pending_.category, pending_.message ? pending_.message : "");
    throw RTException(pending_);
}

void ServiceThreadVector::parallel_service(ServiceCallback callback, void* data, int len,
                                           const char* job_name) {
    owner_ = (short)thread_number(owner_);
    TRACE_FN_HINT("ServiceThreadVector::parallel_service", owner_);
    pending_.clear();
    // A null callback would end the workers; only the destructor does that.
    if (n_ <= 0 || !callback) return;
    // 64-bit bounds: c + chunk must not overflow for len near INT_MAX.
    long long chunk = len / n_;
    long long c = 1;
    for (int j = 1; j <= n_; j++) {
        long long last = std::min<long long>(len, c + chunk);
        post(workers_[j], callback, data, (int)c, (int)last, j, job_name);
        c = last + 1;
    }
    done_.wait_n(n_, "ServiceThreadVector::service");
    for (int j = 1; j <= n_; j++)
        collect(workers_[j]);
    rethrow();
}

void ServiceThreadVector::sequential_service(ServiceCallback callback, void* data, int len,
                                             const char* job_name) {
    TRACE_FN_HINT("ServiceThreadVector::sequential_service", owner_);
    pending_.clear();
    if (n_ <= 0 || len <= 0 || !callback) return;
    // No more workers are woken than there are items, so each worker's first job is a real one.
    int m = std::min(n_, len);
    for (int j = 1; j <= m; j++)
        post(workers_[j], callback, data, j, j, j, job_name);
    int next = m + 1;
    while (next <= len) {
        done_.wait("ServiceThreadVector::sequential_service");
        // Every completion post follows its worker's cleared callback, so at
        // least one of workers 1..m is idle here.
        int j = 1;
        while (j <= m && workers_[j]->callback.load(std::memory_order_acquire) != nullptr)
            j++;
        if (j > m) raise_trap("ServiceThreadVector::sequential_service: no idle worker");
        // The error must be taken before the worker is posted again, since its next job may
        // overwrite pending.
        collect(workers_[j]);
        post(workers_[j], callback, data, next, next, next, job_name);
        next++;
    }
    // Each further item consumed one completion and caused another, so exactly m are still due.
    // With 10 items and 4 workers, 6 were taken in the loop and 4 remain.
    done_.wait_n(m, "ServiceThreadVector::sequential_service");
    for (int j = 1; j <= m; j++)
        collect(workers_[j]);
    rethrow();
}

int64_t ServiceThreadVector::memory_bytes(bool reset) {
    int64_t sum = 0;
    for (int j = 1; j <= n_; j++) {
        ThreadContext* ctx = workers_[j]->context();
        if (!ctx) continue;
        sum += ctx->storage_bytes;
        if (reset) ctx->storage_bytes = 0;
    }
    return sum;
}
