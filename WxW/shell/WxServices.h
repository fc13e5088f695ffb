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
    void progress_start(void* gauge, const char* title, int total, bool percent) override;
    void progress_update(void* gauge, int position) override;
    void progress_increment(void* gauge, int step) override;
    void progress_idle(void* gauge) override;
    void report(void* panel, int line, const char* label, const char* text, bool no_lock) override;
    void plot_residual(void* panel, double value) override;
    void setcaption(void* panel, int pane, const char* caption) override;
    void createplotpanel(void* panel, int panes, void* problem) override;
    void detach_plots(JobPage* page) override;
    void setplot(void* panel, int pane, void* plot) override;
    void connect_drawing(void* panel, int pane, void* drawing) override;
    void displayplotgroup(void* panel, const uint16_t* panes, int count) override;
    void displayall(void* panel) override;
    void* status_owner(void* side_panel, int which) override;
    void status_drawing(void* side_panel, int which, void* drawing) override;
    void setrotatable(void* panel, int pane, bool on) override;
    bool exportbitmap(void* panel, int pane, const char* file, int format, int width,
                      int pen) override;
    void resizesidepanel(void* side_panel, int bits, int picture) override;
    void status_plot(void* side_panel, int plot, const StatusPlotOp& op) override;
    void lock_status(void* side_panel, bool take, const char* holder) override;
    void clearreport(void* panel, int first, bool no_lock) override;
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
