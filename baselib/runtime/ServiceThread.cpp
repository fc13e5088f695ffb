/*
 * Runs pool jobs on a worker thread: it waits on its semaphore, calls the posted callback, and
 * turns whatever the callback throws into a pending record for the pool to collect. After each job
 * it clears the callback and then posts completion, and the pool relies on that order. A wake-up
 * with a null callback ends the loop.
 */
#include "runtime/ServiceThread.h"

#include <cxxabi.h>
#include <exception>

#include "runtime/Log.h"
#include "runtime/NamedMutex.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

ServiceThread::ServiceThread(FILE* log, FILE* second, int index, PoolSemaphore* completion)
    : BThread(log, second), index(index), completion(completion) {}

ServiceThread::~ServiceThread() = default;

// Records an error that is not an RTException as category 1 with this worker's
// traceback.
void ServiceThread::carry(const char* text) {
    const char* trace = "";
    if (context_ && context_->trace) trace = context_->trace->traceback10();
    pending = RTException(text, trace, 1);
    log_printf_thread(thread_number_, "%s\n%s\n", text, trace);
}

void ServiceThread::run() {
    TRACE_FN_HINT("ServiceThread::run", thread_number_);
    char text[512];
    // Spin for the next job only after one has run: a fresh or long-idle
    // worker blocks at once and costs no CPU.
    bool ran = false;
    for (;;) {
        wake.wait("ServiceThread::run", ran);
        ran = true;
        ServiceCallback cb = callback.load(std::memory_order_acquire);
        if (!cb) {
            // Ending also counts as a completion, because the pool waits for one post per worker
            // before it joins them.
            completion->post("ServiceThread::run");
            return;
        }
        try {
            cb(data, first, last, index, thread_number_);
        } catch (RTException& e) {
            log_printf_thread(thread_number_, "ServiceThread %p(%s) Caught RTException: %s\n",
                              (void*)this, job_name, e.message ? e.message : "");
            pending = e;
        } catch (int v) {
            snprintf(text, sizeof text, "ServiceThread %p(%s) Caught INT exception: %d\n",
                     (void*)this, job_name, v);
            carry(text);
        } catch (const char* s) {
            snprintf(text, sizeof text, "ServiceThread %p(%s) Caught CHAR* exception: %s\n",
                     (void*)this, job_name, s ? s : "");
            carry(text);
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (std::exception& e) {
            snprintf(text, sizeof text, "ServiceThread %p(%s) Caught std::exception: %s\n",
                     (void*)this, job_name, e.what());
            carry(text);
        } catch (...) {
            snprintf(text, sizeof text, "ServiceThread (%s%d) Caught Anonymous Exception", job_name,
                     job_number);
            carry(text);
        }
        // The release store follows the write of pending, so a pool thread that sees null here
        // also sees the error.
        callback.store(nullptr, std::memory_order_release);
        completion->post("ServiceThread::run");
    }
}
