/*
 * Routes the engine's errors, questions, notices and plot updates to the installed UIServices
 * object, or to the log form when none is installed. The free functions look the object up through
 * ui_services on each call and forward to it. In the log form the three error raisers build their
 * message and end in raise_recorded, which logs it, stores it as the thread's pending error and
 * throws. Questions there do not wait for anyone, so a run continues with the default answer.
 */
#include "runtime/UIServices.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

LogServices log_services;
std::atomic<UIServices*> installed{nullptr};

const char* or_empty(const char* s) {
    return s ? s : "";
}

} // namespace

UIServices& ui_services() {
    UIServices* s = installed.load(std::memory_order_acquire);
    return s ? *s : log_services;
}

void install_ui_services(UIServices* s) {
    // The release store pairs with the acquire load in ui_services: a thread that sees the pointer
    // also sees the object as it was set up before installation. The object replaced is not
    // deleted here.
    installed.store(s, std::memory_order_release);
}

void raise_recorded(const char* message, int category, const char* catcher, bool to_global,
                    const UIPosition* position) {
    // Null for a thread without its own slot, so that its error cannot overwrite the main thread's
    // pending error; it is then reported without a log or a traceback.
    ThreadContext* ctx = own_thread_context();
    FILE* log = ctx ? ctx->log : nullptr;
    if (to_global) log_printf("%s\n", message);
    // When the thread logs to the global file, this test keeps a message with to_global set from
    // being written there twice.
    if (log && log != global_log_file()) fprintf(log, "%s\n", message);
    // traceback10 rewrites the stack's text buffer, so a message that points into that buffer
    // would change from here on.
    const char* trace = ctx && ctx->trace ? ctx->trace->traceback10() : "";
    RTException error(message, trace, category);
    // Without a given position the error's position is left as constructed, and line and column
    // values are ignored.
    if (position && position->given) {
        error.position = new ErrorPosition;
        error.position->file = or_empty(position->file);
        error.position->start_line = position->line;
        error.position->start_column = position->column;
        error.position->end_line = position->end_line;
        error.position->end_column = position->last_column;
    }
    if (ctx) {
        // Stored before the throw, so the thread's context still holds the error after the
        // exception has been caught. The report is made on the stored copy, while the local one is
        // thrown.
        ctx->pending_error = error;
        ctx->pending_error.report(log, catcher);
    } else {
        error.report(nullptr, catcher);
    }
    throw error;
}

void LogServices::exec_error(const char* text) {
    // The text may live in the thread's text buffer: format into a copy first.
    std::string m = std::string("Error: ") + or_empty(text) + "\n" + internal_error_notice;
    raise_recorded(m.c_str(), stop_exec, "Exec_Error", false, nullptr);
}

void LogServices::fatal_error(const char* text) {
    std::string m = std::string("Error: \n") + or_empty(text) + "\nRun Halted.";
    raise_recorded(m.c_str(), stop_exec, "Fatal_Error", true, nullptr);
}

void LogServices::parse_error(const UIPosition& at, const char* text, const char* message,
                              const char* data) {
    char head[512];
    snprintf(head, sizeof head, "Parse_Error at Line %d Col %d\n in file %s\n", at.line, at.column,
             or_empty(at.file));
    log_printf("%s", head);
    // A null text yields an empty heap string, so joined is never null. The parts are joined in
    // the order text, message, data with no separator added; callers supply their own spaces or
    // line breaks.
    std::unique_ptr<char[]> joined(append_message(nullptr, text));
    // release hands the old buffer to append_message, which deletes it or returns it; reset then
    // owns the result. Passing get instead would delete the buffer twice.
    if (message) joined.reset(append_message(joined.release(), message));
    if (data) joined.reset(append_message(joined.release(), data));
    raise_recorded(joined.get(), stop_parse, "Parse_Error", true, &at);
}

void LogServices::askok(const char* title, const char* message) {
    log_printf("%s: %s\n", or_empty(title), or_empty(message));
}

void LogServices::warning_message(const char* title, const char* message) {
    if (title)
        log_printf("Warning: %s: %s\n", title, or_empty(message));
    else
        log_printf("Warning: %s\n", or_empty(message));
}

void LogServices::halt_message(const char* title, const char* message) {
    log_printf("Halt: %s: %s\n", or_empty(title), or_empty(message));
}

bool LogServices::askyesno(const char* title, const char* message, bool default_answer) {
    log_printf("%s: %s: (%s)\n", or_empty(title), or_empty(message), default_answer ? "y" : "n");
    // The answer is logged as well as returned, so the log shows which way an unattended run went.
    return default_answer;
}

void LogServices::pause_quit(const char* title, const char* message) {
    // Returning means continue, so the log form never quits here.
    log_printf("%s: %s\n", or_empty(title), or_empty(message));
}

int LogServices::yesnodlg(const char*, const char*) {
    return 0;
}

void LogServices::closejob(JobPage*, PDEThread* thread) {
    // No front end owns the page: the job's creator joins and deletes it.
    log_printf("Job %p closed; no user-interface services are installed\n", (void*)thread);
}

void LogServices::batch_run(const char*, PDEThread*) {
    raise_uncle("Batch runs need a front end: no user-interface services are installed");
}

// A raiser of the installed services must throw; one that returns is misuse.
void raiser_returned(const char* name) {
    char text[96];
    snprintf(text, sizeof text, "%s of the user-interface services returned", name);
    raise_uncle(text);
}

void Exec_Error(const char* text) {
    ui_services().exec_error(text);
    raiser_returned("Exec_Error");
}

void Fatal_Error(const char* text) {
    ui_services().fatal_error(text);
    raiser_returned("Fatal_Error");
}

void Parse_Error(const char* text, const char* message, const char* data) {
    ui_services().parse_error(UIPosition{}, text, message, data);
    raiser_returned("Parse_Error");
}

void raise_stop_close() {
    // Thrown directly, not through raise_recorded: nothing is logged here and the thread's pending
    // error stays as it was.
    throw RTException(stop_close);
}

void raise_stop_now() {
    throw RTException(stop_now);
}

void under_construction() {
    raise_trap("UNDER CONSTRUCTION");
}

void warning_message(const char* title, const char* message) {
    ui_services().warning_message(title, message);
}

void halt_message(const char* title, const char* message) {
    ui_services().halt_message(title, message);
}

// Takes ownership of message, which must come from new[] or be null; callers must go on with the
// returned pointer only. A null text returns message itself, unchanged.
char* append_message(char* message, const char* text) {
    if (!message) {
        const char* t = or_empty(text);
        size_t n = std::strlen(t);
        // The parentheses zero the array, which supplies the terminator that memcpy leaves out.
        char* m = new char[n + 3]();
        std::memcpy(m, t, n);
        return m;
    }
    if (!text) return message;
    size_t a = std::strlen(message), b = std::strlen(text);
    char* m = new char[a + b + 2]();
    std::memcpy(m, message, a);
    std::memcpy(m + a, text, b);
    // Deleted only after both copies, so text may even point into message. "ab" and "cd" give a
    // 6-character array: "abcd" and two zeros.
    delete[] message;
    return m;
}

namespace status_plot {

namespace {

void run(void* panel, int plot, StatusPlotOp& op) {
    // The one place that tests panel, so the functions below can be called without a side panel.
    // op lives on the caller's stack and is valid only during the call.
    if (panel) ui_services().status_plot(panel, plot, op);
}

} // namespace

void push_xy(void* panel, int plot, int curve, double x, double y) {
    StatusPlotOp op;
    op.code = StatusPlotOp::push_xy;
    op.curve = curve;
    op.v[0] = x;
    op.v[1] = y;
    run(panel, plot, op);
}

void push_pair(void* panel, int plot, double a, double b) {
    StatusPlotOp op;
    op.code = StatusPlotOp::push_pair;
    op.v[0] = a;
    op.v[1] = b;
    run(panel, plot, op);
}

void push_beside(void* panel, int plot, int curve, double y) {
    StatusPlotOp op;
    op.code = StatusPlotOp::push_beside;
    op.curve = curve;
    op.v[0] = y;
    run(panel, plot, op);
}

void rename(void* panel, int plot, const char* name) {
    StatusPlotOp op;
    op.code = StatusPlotOp::rename;
    // Only the pointer is passed on, so a service that keeps the name beyond the call must copy
    // it.
    op.name = name;
    run(panel, plot, op);
}

void reset(void* panel, int plot, int curves) {
    StatusPlotOp op;
    op.code = StatusPlotOp::reset;
    op.curves = curves;
    run(panel, plot, op);
}

void setup(void* panel, int plot, int code, int curves, double a, double b, double c, double d) {
    StatusPlotOp op;
    // The code decides how v is read: for setup_bar, a is the bar and b its floor, while c and d
    // stay 0.
    op.code = code;
    op.curves = curves;
    op.v[0] = a;
    op.v[1] = b;
    op.v[2] = c;
    op.v[3] = d;
    run(panel, plot, op);
}

} // namespace status_plot

namespace Dialog {

void askok(const char* title, const char* message) {
    ui_services().askok(title, message);
}

bool askyesno(const char* title, const char* message, bool default_answer) {
    return ui_services().askyesno(title, message, default_answer);
}

void pause_quit(const char* title, const char* message) {
    ui_services().pause_quit(title, message);
}

int yesnodlg(const char* title, const char* message) {
    return ui_services().yesnodlg(title, message);
}

} // namespace Dialog
