// The console form of the user-interface services: questions and progress on
// standard output and input, warnings and errors on standard error, raisers into
// the run's exception flow, the Q key, and the page and batch operations.
#pragma once

#include "runtime/UIServices.h"

struct Task;

// Raisers, progress, status and page modes keep the log form where the console
// has nothing to add.
class ConsoleServices : public LogServices {
public:
    [[noreturn]] void exec_error(const char* text) override;
    [[noreturn]] void parse_error(const UIPosition& at, const char* text, const char* message,
                                  const char* data) override;
    void askok(const char* title, const char* message) override;
    void warning_message(const char* title, const char* message) override;
    void halt_message(const char* title, const char* message) override;
    bool askyesno(const char* title, const char* message, bool default_answer) override;
    void pause_quit(const char* title, const char* message) override;
    int yesnodlg(const char*, const char*) override { return 1; }
    void closejob(JobPage* page, PDEThread* thread) override;
    void batch_run(const char* entry, PDEThread* parent) override;
    void catch_parserror(JobPage* page, const UIPosition& at, const char* message) override;
    int poll_key(int thread) override;
    int read_key() override;
    void progress_dot(int& counter) override;
};

// The console task pump's operations (installed as the task list's handler).
void console_task(Task& task);
// The batch step on the task thread: a page and a child job for the entry.
void nogui_batch_run(const char* entry, PDEThread* parent);
// Whether standard input is a terminal: only then are answers and keys read.
bool console_interactive();
// Exit code of the finished jobs: 0 while every run that closed ended normally.
extern int console_exit_code;
