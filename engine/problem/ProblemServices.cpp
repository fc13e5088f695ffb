// The small services of the problem object that the engine's long-running code
// calls: interrupt polls and time display, the pause question, deferred table
// errors, DEBUG flags, global-variable lookup, job-log lines, the plot font and
// the group record of the graphics file.
#include <cctype>
#include <cstring>
#include <string>

#include "problem/EngineHooks.h"
#include "problem/PDEData.h"
#include "runtime/BThread.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"
#include "text/BFile.h"
#include "text/ParseError.h"

namespace {

// One Y/N answer from the keyboard, skipping line ends; EOF counts as N.
bool ask_terminate(const char* prompt) {
    UIServices& ui = ui_services();
    // Any other key fails all three tests and the question is printed again, so the loop ends only
    // on Y, N or the end of input.
    for (;;) {
        std::fputs(prompt, stdout);
        std::fflush(stdout);
        int c;
        do {
            c = ui.read_key();
        } while (c == '\r' || c == '\n');
        if (c == EOF) return false;
        if (c == 'Y' || c == 'y') return true;
        if (c == 'N' || c == 'n') return false;
    }
}

} // namespace

// Only a Q starts the dialogue, and nothing stops until Y confirms it. A batch child gets a second
// question about the whole batch; N there still ends this problem but leaves the parent's abort
// flag alone.
void PDEData::keyboard_poll(int thread) {
    int key = ui_services().poll_key(thread);
    if (key != 'Q' && key != 'q') return;
    char prompt[300];
    snprintf(prompt, sizeof prompt, "\nTerminate %s (Y/N)?", name.c_str());
    if (!ask_terminate(prompt)) return;
    if (batch_child && ask_terminate("\nTerminate Batch run (Y/N)?") && job &&
        job->batch_parent_link)
        job->batch_parent_link->batch_aborted = 1;
    log_line("User Interrupt");
    raise_stop_close();
}

void PDEData::request_poll() {
    if (!job) return;
    // The word is read once into a local because job->request is overwritten below. The
    // acknowledgement is stored before the stop is raised, so the word no longer holds the request
    // even if that call does not return.
    int word = test_stop(&job->request);
    if (word == request_close) {
        job->request = request_acknowledged;
        raise_stop_close();
    }
    if (word == request_stop) {
        job->request = request_acknowledged;
        raise_stop_now();
    }
}

void PDEData::test_interrupt() {
    TRACE_FN("PDEData::test_interrupt");
    show_times(elapsed_line, false);
    if (!job) return;
    keyboard_poll(thread_number);
    request_poll();
}

void PDEData::test_interrupt(int thread) {
    TraceEntry trace("PDEData::test_interrupt", thread);
    if (!job) return;
    keyboard_poll(thread);
    request_poll();
}

// A line of 0 adds two labelled rows and sets elapsed_line to 1; test_interrupt then passes that
// line, so rows 1 and 2 are repainted with the wall and CPU times.
void PDEData::show_times(int line, bool no_lock) {
    if (!job) return;
    long long wall = clock_ms() - job->wall_start;
    long long cpu = cpu_time_ms() - job->cpu_start;
    // A repaint waits until the wall clock has moved on: with 1500 ms last shown, a call at 1500
    // does nothing and one at 1501 updates. The labelled call does not take this test.
    if (line > 0 && wall <= job->last_wall_shown) return;
    job->last_wall_shown = wall;
    job->last_cpu_shown = cpu;
    char w[48], c[48];
    JobRecord::entry_time_text(w, sizeof w, wall, false);
    JobRecord::entry_time_text(c, sizeof c, cpu, false);
    UIServices& ui = ui_services();
    if (line > 0) {
        ui.report(side_panel, line, nullptr, w, no_lock);
        ui.report(side_panel, line + 1, nullptr, c, no_lock);
    } else {
        ui.report(side_panel, 0, "Elapsed Time", w, no_lock);
        ui.report(side_panel, 0, "CPU Time", c, no_lock);
        elapsed_line = 1;
    }
}

bool PDEData::asks_questions() const {
    return !batch_child && !global_data.silent;
}

// Where questions can be asked, the dialog settles the matter whatever may_continue says.
// Otherwise may_continue lets the run go on silently, and without it the message is logged and
// thrown as a stop_exec exception.
void PDEData::pause_quit(const char* message, bool may_continue) {
    TRACE_FN("PDEData::pause_quit");
    if (asks_questions()) {
        Dialog::pause_quit(name.c_str(), message);
        return;
    }
    if (may_continue) return;
    log(message);
    throw RTException(message, stop_exec);
}

void PDEData::output_failed(const std::string& reason) {
    TRACE_FN("PDEData::output_failed");
    failed_outputs.fetch_add(1);
    if (job) job->run_outputs_failed = 1;
    const std::string line = "WARNING: Output not written: " + reason + "\n";
    log(line.c_str());
    log_printf("%s", line.c_str());
    UIServices& ui = ui_services();
    ui.warning_message("Output not written", reason.c_str());
    // The dialog needs can_ask besides the two conditions of asks_questions; without it the log
    // lines and the warning are the only report, and the caller goes on.
    if (!batch_child && !global_data.silent && ui.can_ask())
        Dialog::pause_quit(name.c_str(), reason.c_str());
}

// Only records the error; check_table_error reports it later. A second error before that replaces
// the first, and the location is kept as a pointer, so it must still exist when the report is
// made.
void PDEData::set_table_error(int dim, const double* point, const char* table_file,
                              const TextLoc* at) {
    MutexLocker hold(table_error_lock, "set_table_error", thread_number);
    table_error_dimension = dim;
    table_error_table = table_file;
    table_error_at = at;
    for (int i = 0; i < 3; i++)
        table_error_point[i] = i < dim && point ? point[i] : 0;
}

void PDEData::check_table_error(const char*) {
    TRACE_FN("PDEData::check_table_error");
    if (table_error_dimension <= 0) return;
    const double* p = table_error_point;
    char point[256];
    switch (table_error_dimension) {
    case 1:
        snprintf(point, sizeof point, "\n\nPoint (%g) is outside defined table range.\n", p[0]);
        break;
    case 2:
        snprintf(point, sizeof point, "\n\nPoint (%g,%g) is outside defined table range.\n", p[0],
                 p[1]);
        break;
    default:
        snprintf(point, sizeof point, "\n\nPoint (%g,%g,%g) is outside defined table range.\n",
                 p[0], p[1], p[2]);
        break;
    }
    std::string text = std::string("Bad TABLE reference ") + "\nin file " +
                       (table_error_table ? static_cast<const char*>(table_error_table) : "") +
                       point;
    log(nullptr);
    log((text + "\n").c_str());
    const TextLoc* at = table_error_at;
    // A dimension above 0 is the mark of a pending error. It is cleared before Parse_Error so that
    // the next check does not report the same error again, even if that call throws.
    table_error_dimension = 0;
    if (at)
        Parse_Error(*at, text.c_str());
    else
        Parse_Error(text.c_str());
}

void PDEData::clear_table_error() {
    TRACE_FN("PDEData::clear_table_error");
    table_error_dimension = 0;
    table_error_point[0] = table_error_point[1] = table_error_point[2] = 0;
    table_error_at = nullptr;
}

// The two lists run in parallel from 1: with numbers 7 and 9 and the single position 3, number 7
// gives 3 while 9 gives 0 for want of a position. An unlisted number gives 0 too.
int PDEData::global_index(int number) const {
    int n = global_numbers.length();
    for (int i = 1; i <= n; i++)
        if (global_numbers[i] == number)
            return i <= global_positions.length() ? global_positions[i] : 0;
    return 0;
}

std::string PDEData::output_folder() const {
    std::string path = folder.c_str();
    if (page && page->consolidate) path += page->output_folder.c_str();
    return path;
}

const char* PDEData::coordinate_name(int k) const {
    if (k >= 1 && k <= 4 && !coordinate_names[k - 1].empty())
        return coordinate_names[k - 1].c_str();
    const BStringVector& names = name_lists[1];
    return k >= 1 && k <= names.length ? names[k].c_str() : "";
}

// The last matching entry that applies wins, and cycle 0 applies in every cycle. With value 1 for
// cycle 0 followed by value 3 for cycle 5, the flag is 3 in cycle 5 and 1 otherwise.
int PDEData::getdbflag(const char* flag) const {
    int value = 0;
    int n = debug_names.length;
    for (int i = 1; i <= n; i++) {
        if (debug_names[i].icompare(flag) != 0) continue;
        int cycle = i <= debug_cycles.length() ? debug_cycles[i] : 0;
        if (cycle == 0 || cycle == cycle_count)
            value = i <= debug_values.length() ? debug_values[i] : 0;
    }
    return value;
}

// Writes the groups on one line without a line end: label CG with groups 12, 15 and 8 gives "
// CG=(12,15)(8)". Empty groups are left out. The text is built before the lock is taken, so the
// lock covers only the write.
void PDEData::log_cg_counts(const char* solver_label) {
    if (counter_groups.length() == 0 || !job || !job->job_log) return;
    std::string s = " ";
    s += solver_label ? solver_label : "";
    s += "=";
    for (int g = 1; g <= counter_groups.length(); g++) {
        const NVector& counts = counter_groups[g];
        if (counts.length() == 0) continue;
        char b[16];
        for (int i = 1; i <= counts.length(); i++) {
            snprintf(b, sizeof b, i == 1 ? "(%d" : ",%d", (int)counts[i]);
            s += b;
        }
        s += ")";
    }
    MutexLocker hold(job->log_lock, "log_elapsed_time", thread_number);
    fputs(s.c_str(), job->job_log);
    fflush(job->job_log);
}

void PDEData::log(const char* text) {
    if (job) job->log_elapsed_time(text);
}

void PDEData::log_line(const char* text) {
    if (job) job->log_message(text);
}

void PDEData::namedfont(const char* font_name) {
    static const struct {
        const char* name;
        int code;
    } fonts[] = {{"Arial", 0},     {"Times", 1}, {"Courier", 2},
                 {"Helvetica", 0}, {"Serif", 1}, {"Sanserif", 0}};
    // A null name is compared as an empty string; a name that matches no entry leaves FONT as it
    // was.
    for (const auto& f : fonts)
        if (strcasecmp(font_name ? font_name : "", f.name) == 0) {
            FONT = f.code;
            return;
        }
}

void PDEData::progress_dot() {
    ui_services().progress_dot(dot_counter);
}
