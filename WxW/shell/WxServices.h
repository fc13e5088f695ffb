// The window form of the user-interface services: questions as dialogs,
// raisers as the logs and the exception, page and batch control through the
// job notebook, and the task pump's operations on the user-interface thread.
#pragma once

#include "runtime/UIServices.h"

struct Task;

class WxServices : public LogServices {
public:
    [[noreturn]] void parse_error(const UIPosition& at, const char* text, const char* message,
                                  const char* data) override;
    void askok(const char* title, const char* message) override;
    void warning_message(const char* title, const char* message) override;
    void halt_message(const char* title, const char* message) override;
    bool askyesno(const char* title, const char* message, bool default_answer) override;
    void pause_quit(const char* title, const char* message) override;
    int yesnodlg(const char* title, const char* message) override;
    void editmode(JobPage* page, int mode) override;
    void activetab(JobPage* page, bool running) override;
    void clearplotpanel(JobPage* page, bool relayout) override;
    void closejob(JobPage* page, PDEThread* thread) override;
    void autoquit() override;
    void batch_run(const char* entry, PDEThread* parent) override;
    void catch_parserror(JobPage* page, const UIPosition& at, const char* message) override;
    bool pages_stay() const override { return true; }
    bool can_ask() const override;
};

// The buttons of the engine's three-way question.
extern const char* const three_way_labels[3];

// Runs one task's user-interface half (installed as the task list's handler).
void gui_task(Task& task);
// Installs the window services, the task handler and the idle wake-up.
void install_window_services();
void remove_window_services();
