// The one set of operations through which the engine reaches the user: error
// raisers, questions and notices, progress, side-panel status, page and batch
// control and keyboard interrupts.  Each program installs its own form at
// start-up; until then the log form below answers (log only, default answers).
#pragma once

#include <cstdint>
#include <cstdio>

class PDEThread;
class JobPage;

// A decoded source position: the raisers take it apart before it reaches the
// service (lines and columns as the script reader counts them; file may be null).
// The exception a raiser throws carries its own copy.
struct UIPosition {
    const char* file = nullptr;
    int line = 0;
    int column = 0;
    int end_line = 0;
    int last_column = 0;
    bool given = false; // false: the error names no position
};

// The side panel's run-monitor plots.
enum StatusPlotKind : int { status_convergence, status_nodes, status_error, status_timestep };

// One operation on a status plot.
struct StatusPlotOp {
    enum Code : int {
        push_xy,           // curve, v[0] = x, v[1] = y
        push_pair,         // curves 0 and 1 at their next x: v[0], v[1]
        push_beside,       // curve at the x of curve 0's last point: v[0]
        sync,              // trims the curves to the plot's window
        clear,             // empties the curves
        reset,             // clear, then `curves` curves
        rename,            // name
        setup_convergence, // v[0] the error limit
        setup_bar,         // v[0] the bar, v[1] its floor
        setup_two_bars,    // v[0], v[1] the first bar and floor, v[2], v[3] the second
        setup_plain,
    };
    int code = sync;
    int curve = 0;
    int curves = 0;
    double v[4] = {0, 0, 0, 0};
    const char* name = nullptr;
};

class UIServices {
public:
    virtual ~UIServices() = default;

    // Errors: never return.
    [[noreturn]] virtual void exec_error(const char* text) = 0;
    [[noreturn]] virtual void fatal_error(const char* text) = 0;
    // message and data may be null; they are joined to the text.
    [[noreturn]] virtual void parse_error(const UIPosition& at, const char* text,
                                          const char* message, const char* data) = 0;

    // Questions and notices (title null: none).
    virtual void askok(const char* title, const char* message) = 0;
    virtual void warning_message(const char* title, const char* message) = 0;
    virtual void halt_message(const char* title, const char* message) = 0;
    virtual bool askyesno(const char* title, const char* message, bool default_answer) = 0;
    // Returns to continue; throws category 255 to quit.
    virtual void pause_quit(const char* title, const char* message) = 0;
    virtual int yesnodlg(const char* title, const char* message) = 0;

    // Progress gauge of a run (gauge null: none).
    virtual void progress_start(void* gauge, const char* title, int total, bool percent) = 0;
    virtual void progress_update(void* gauge, int position) = 0;
    virtual void progress_increment(void* gauge, int step) = 0;
    virtual void progress_idle(void* gauge) = 0;

    // Side-panel status line (panel null: none) and residual points.
    virtual void report(void* panel, int line, const char* label, const char* text,
                        bool no_lock) = 0;
    virtual void plot_residual(void* panel, double value) = 0;
    // Caption of a plot pane (panel null: none).
    virtual void setcaption(void* panel, int pane, const char* caption) = 0;

    // Plot display: the forms with panes show the run's plots there; the others
    // have none and do nothing (panel null: none).
    // The run's problem reaches its panel; with panes > 0 the panel's panes 1 to
    // panes are made first.
    virtual void createplotpanel(void* /*panel*/, int /*panes*/, void* /*problem*/) {}
    // The job is about to delete its problem: the panes let go of its drawings.
    virtual void detach_plots(JobPage* /*page*/) {}
    // Binds a plot (a Plot) to its pane: its drawing, sequence number, pen width
    // and OpenGL mark reach the pane with the drawing's next redraw.
    virtual void setplot(void* /*panel*/, int /*pane*/, void* /*plot*/) {}
    // Binds a drawing that is no plot's (a Drawing, the eigenvalue page) to a pane.
    virtual void connect_drawing(void* /*panel*/, int /*pane*/, void* /*drawing*/) {}
    // Shows the panes of one group, or every pane that holds a plot.
    virtual void displayplotgroup(void* /*panel*/, const uint16_t* /*panes*/, int /*count*/) {}
    virtual void displayall(void* /*panel*/) {}
    // The window a drawing of the side panel binds to (a DrawingOwner): which 0
    // the "Mesh" pane, 1 the "View" pane; null without one.
    virtual void* status_owner(void* /*side_panel*/, int /*which*/) { return nullptr; }
    // Records the drawing bound to a status window (a Drawing).
    virtual void status_drawing(void* /*side_panel*/, int /*which*/, void* /*drawing*/) {}
    // Whether the plot panel's pane offers rotation (pane 0 the status view).
    virtual void setrotatable(void* /*panel*/, int /*pane*/, bool /*on*/) {}
    // A pane's picture as a bitmap file (format 4 PNG, 5 JPEG); false when the
    // program shows no panes (nothing is written).
    virtual bool exportbitmap(void* /*panel*/, int /*pane*/, const char* /*file*/, int /*format*/,
                              int /*width*/, int /*pen*/) {
        return false;
    }
    // The side panel's monitors: bit 0 gauge, 1 convergence, 2 nodes, 3 error,
    // 4 time step; the picture shows the worker count.
    virtual void resizesidepanel(void* /*side_panel*/, int /*bits*/, int /*picture*/) {}
    // An operation on one of the side panel's status plots (StatusPlotKind).
    virtual void status_plot(void* /*side_panel*/, int /*plot*/, const StatusPlotOp& /*op*/) {}
    // Empties the status lines from line max(first, 1) on.
    virtual void clearreport(void* /*panel*/, int /*first*/, bool /*no_lock*/) {}
    // The status lines' lock, for a table of lines written with no_lock set.
    virtual void lock_status(void* /*side_panel*/, bool /*take*/, const char* /*holder*/) {}

    // Page and batch control.
    virtual void editmode(JobPage* page, int mode) = 0;
    virtual void activetab(JobPage* page, bool page_change) = 0;
    virtual void clearplotpanel(JobPage* page, bool relayout) = 0;
    // The job has closed: the front end removes its page and the thread.
    virtual void closejob(JobPage* page, PDEThread* thread) = 0;
    virtual void autoquit() = 0;
    // Runs one batch entry as a child job of parent.
    virtual void batch_run(const char* entry, PDEThread* parent) = 0;
    virtual void catch_parserror(JobPage* page, const UIPosition& at, const char* message) = 0;

    // Interrupts: the key the user pressed since the last poll, 0 for none;
    // and one blocking character for a question (EOF: none left).
    virtual int poll_key(int thread) = 0;
    virtual int read_key() = 0;
    // Progress dot of the console form; nothing elsewhere.
    virtual void progress_dot(int& counter) = 0;

    // Whether a job's page outlives its run: a finished run then waits idle on
    // its page for the next Run, and a batch child asks and counts its delay.
    // Without pages the job closes when its run ends.
    virtual bool pages_stay() const = 0;
    // Whether a question reaches someone who can answer it (the log form and a
    // console without a terminal only take the default).
    virtual bool can_ask() const { return false; }
};

// The log form: notices to the global log, questions answered by their default,
// raisers that log, record the pending error and throw.
class LogServices : public UIServices {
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
    int yesnodlg(const char* title, const char* message) override;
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
    void catch_parserror(JobPage*, const UIPosition&, const char*) override {}
    int poll_key(int) override { return 0; }
    int read_key() override { return EOF; }
    void progress_dot(int&) override {}
    bool pages_stay() const override { return false; }
};

// The shared raiser body: logs message (to the global log when to_global, and
// to the thread's own log), fills the thread's pending error with it, the
// ten-name traceback, the category and a copy of the position (when one is
// given), reports it under the catcher's name and throws it.
[[noreturn]] void raise_recorded(const char* message, int category, const char* catcher,
                                 bool to_global, const UIPosition* position);

// The installed services (the log form until a program installs its own).
UIServices& ui_services();
// Installs s (null: back to the log form); the caller keeps s alive.
void install_ui_services(UIServices* s);

// The engine's names for the operations.
[[noreturn]] void Fatal_Error(const char* text);
[[noreturn]] void Parse_Error(const char* text, const char* message = nullptr,
                              const char* data = nullptr);
[[noreturn]] void raise_stop_close();
[[noreturn]] void raise_stop_now();
[[noreturn]] void under_construction();
void warning_message(const char* title, const char* message);
void halt_message(const char* title, const char* message);
// Raises the misuse error for a raiser of the installed services that returned.
[[noreturn]] void raiser_returned(const char* name);
// Joins text to a heap message (new[]); returns the possibly moved message.
char* append_message(char* message, const char* text);

// The status-plot operations of the installed services (panel null: none).
namespace status_plot {
void push_xy(void* panel, int plot, int curve, double x, double y);
void push_pair(void* panel, int plot, double a, double b);
void push_beside(void* panel, int plot, int curve, double y);
void rename(void* panel, int plot, const char* name);
void reset(void* panel, int plot, int curves);
// code: setup_convergence (a the limit), setup_bar (a bar, b floor), setup_two_bars
// (a, b, c, d), setup_plain.
void setup(void* panel, int plot, int code, int curves, double a = 0, double b = 0, double c = 0,
           double d = 0);
} // namespace status_plot

namespace Dialog {
void askok(const char* title, const char* message);
bool askyesno(const char* title, const char* message, bool default_answer);
void pause_quit(const char* title, const char* message);
int yesnodlg(const char* title, const char* message);
} // namespace Dialog
