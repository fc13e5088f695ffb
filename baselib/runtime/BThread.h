// Base of every thread the system creates itself, and the stop poll.
#pragma once

#include <atomic>
#include <cstdio>

#include <wx/thread.h>

struct ThreadContext;

// A joinable toolkit thread registered in the thread table. The slot and the
// context are taken by the constructor and released by the destructor; the
// thread runs `run` once `start` has been called.
class BThread : public wxThread {
public:
    BThread(FILE* log, FILE* second);
    ~BThread() override;

    ExitCode Entry() override;
    void OnDelete() override {}
    void OnKill() override {}
    void OnExit() override {}
    virtual void run() = 0;

    // Creates and runs the toolkit thread; 0 on success, else the toolkit's error.
    int start();
    // Joins the thread; refused for the user-interface thread number.
    ExitCode wait();

    short thread_num() const { return thread_number_; }
    ThreadContext* context() const { return context_; }

protected:
    short thread_number_ = 0;
    ThreadContext* context_ = nullptr;
};

// Request word poll of long loops: 0 for a null word or 0; sleeps while the
// word is 1 (pause); a word of 2 is reset to 0 and raises "TEST_STOP INTERRUPT".
int test_stop(std::atomic<int>* word);

void sleep_ms(int ms);
