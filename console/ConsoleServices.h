// The console form of the user-interface services: notices and questions on
// standard output and input, raisers into the run's exception flow, progress
// dots, the Q key, and the page and batch operations of the console.
#pragma once

#include "runtime/UIServices.h"

struct Task;

class ConsoleServices : public UIServices {
public:
    [[noreturn]] void exec_error(const char* text) override;
    [[noreturn]] void fatal_error(const char* text) override;
    [[noreturn]] void parse_error(const UIPosition& at, const char* text, const char* message,
                                  const char* data) override;
    void askok(const char* title, const char* message) override;
    void warning_message(const char* title, const char* message) override;
    void halt_message(const char* title, const char* message) override;
    bool askyesno(const char* title, const char* message, bool default_answer) override;
    void pause_quit(const char* title, const char* message) override;
    int yesnodlg(const char*, const char*) override { return 1; }
    void progress_start(void*, const char*, int, bool) override {}
    void progress_update(void*, int) override {}
    void progress_increment(void*, int) override {}
    void progress_idle(void*) override {}
    void report(void*, int, const char*, const char*, bool) override {}
    void plot_residual(void*, double) override {}
    void setcaption(void*, int, const char*) override {}
    void editmode(JobPage*, int) override {}
    void activetab(JobPage*, bool) override {}
    void clearplotpanel(JobPage*, bool) override {}
    void closejob(JobPage* page, PDEThread* thread) override;
    void autoquit() override {}
    void batch_run(const char* entry, PDEThread* parent) override;
    void catch_parserror(JobPage* page, const UIPosition& at, const char* message) override;
    int poll_key(int thread) override;
    int read_key() override;
    void progress_dot(int& counter) override;
    bool pages_stay() const override { return false; }
};

// The console task pump's operations (installed as the task list's handler).
void console_task(Task& task);
// The batch step on the task thread: a page and a child job for the entry.
void nogui_batch_run(const char* entry, PDEThread* parent);
// Whether standard input is a terminal: only then are answers and keys read.
bool console_interactive();
// Exit code of the finished jobs: 0 while every run that closed ended normally.
extern int console_exit_code;
