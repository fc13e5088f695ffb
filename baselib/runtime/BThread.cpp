/*
 * Runs `run` on a joinable toolkit thread that holds a slot of the thread table for the object's
 * whole life. The constructor takes the slot on the creating thread, `start` launches the thread,
 * `Entry` ties the slot to it and stops exceptions from leaving it, and `wait` joins it. Slot 0 is
 * neither released nor joined here.
 */
#include "runtime/BThread.h"

#include <wx/utils.h>

#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

BThread::BThread(FILE* log, FILE* second) : wxThread(wxTHREAD_JOINABLE) {
    thread_number_ = (short)thread_table_allocate(log, second, &context_);
    if (thread_number_ == 0) context_ = nullptr;
}

BThread::~BThread() {
    if (thread_number_ > 0) thread_table_release(thread_number_);
    thread_number_ = 0;
    context_ = nullptr;
}

wxThread::ExitCode BThread::Entry() {
    // The constructor ran on the creating thread, so the new thread's identity can only be
    // recorded from here, before `run` starts.
    thread_table_set_id(thread_number_);
    install_fp_traps();
    try {
        run();
    } catch (RTException& e) {
        e.report(context_ && context_->log ? context_->log : global_log_file(), "BThread::Entry");
    } catch (...) {
        log_printf_thread(thread_number_,
                          "BThread::Entry: thread %d ended by an unknown exception\n",
                          thread_number_);
    }
    return 0;
}

int BThread::start() {
    wxThreadError err = Create();
    if (err != wxTHREAD_NO_ERROR) {
        log_printf_thread(thread_number_, "wx Create error %d\n", (int)err);
        return (int)err;
    }
    err = Run();
    if (err != wxTHREAD_NO_ERROR) {
        log_printf_thread(thread_number_, "wx Run error %d\n", (int)err);
        return (int)err;
    }
    return 0;
}

wxThread::ExitCode BThread::wait() {
    if (thread_number_ == 0) throw RTException("Bthread Wait for GUI Thread!", 1);
    return Wait();
}

int test_stop(std::atomic<int>* word) {
    if (!word) return 0;
    for (;;) {
        int v = word->load();
        // The word is read again after each 200 ms sleep, so a resume or stop takes effect within
        // about that time.
        if (v == 1) {
            wxMilliSleep(200);
            continue;
        }
        if (v == 2) {
            // Reset only the word we read: a request written meanwhile wins.
            if (!word->compare_exchange_strong(v, 0)) continue;
            throw RTException("TEST_STOP INTERRUPT", 1);
        }
        return v;
    }
}

void sleep_ms(int ms) {
    // wxMilliSleep takes an unsigned count, in which a negative ms would become a huge delay.
    wxMilliSleep(ms > 0 ? ms : 0);
}
