/*
 * Carries out what a run asks of its user interface on a plain terminal, and executes the tasks
 * that other threads hand to the main thread. A question reads an answer only when standard input
 * is a terminal and global_data.silent is off; otherwise the run goes on with a fixed or default
 * answer. Work on pages and keys goes through task_list to console_task, or runs directly when the
 * caller is already the main thread. Closing a job there also settles console_exit_code and wakes
 * a waiting parent job.
 */
#include "console/ConsoleServices.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "console/FDrawing.h"
#include "console/PageItem.h"
#include "job/DrawingTasks.h"
#include "job/PDEThread.h"
#include "job/TaskList.h"
#include "runtime/ExecError.h"
#include "runtime/HeapDiagnostics.h"
#include "runtime/Log.h"
#include "runtime/NamedMutex.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

// The DESTRUCTPDE case of console_task sets it to 2 for a failed run, 3 for an unconverged one and
// 4 for lost outputs.
int console_exit_code = 0;

namespace {

const char* or_empty(const char* s) {
    return s ? s : "";
}

// The calling thread's message file: its job log, when set and not stdout.
void copy_to_message_file(const std::string& text) {
    // A thread without a context has no message file. A log that is stdout is skipped too, since
    // the callers show their text on the console themselves.
    ThreadContext* c = own_thread_context();
    FILE* f = c ? c->second_file : nullptr;
    if (!f || f == stdout) return;
    std::fputs(text.c_str(), f);
    std::fflush(f);
}

// One whitespace-delimited word from a terminal; empty without one.
std::string read_word() {
    std::string w;
    int c;
    // Leading blanks and line ends are skipped, so a bare Enter is no answer and the read goes on
    // until a word or the end of input.
    do {
        c = std::getchar();
    } while (c != EOF && (c == ' ' || c == '\t' || c == '\r' || c == '\n'));
    while (c != EOF && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        // Only the first 39 characters are kept, but the whole word is consumed, so its tail
        // cannot answer the next question.
        if (w.size() < 39) w += (char)c;
        c = std::getchar();
    }
    return w;
}

void print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Errors and warnings go to standard error, questions and progress to standard output.
void print_error(const std::string& text) {
    // Buffered standard output goes first, so that on a shared terminal the error appears after
    // the progress that preceded it.
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

bool console_interactive() {
    return isatty(STDIN_FILENO) == 1;
}

void ConsoleServices::exec_error(const char* text) {
    std::string m = std::string("Error: ") + or_empty(text) + "\n" + internal_error_notice;
    raise_recorded(m.c_str(), stop_exec, "Exec_Error", true, nullptr);
}

void ConsoleServices::parse_error(const UIPosition& at, const char* text, const char* message,
                                  const char* data) {
    char head[1024];
    // snprintf cuts the head at 1023 characters; message and data are appended separately and
    // escape that limit.
    snprintf(head, sizeof head, "Line %d Col %d: %s ", at.line, at.column, or_empty(text));
    copy_to_message_file(head);
    std::unique_ptr<char[]> joined(append_message(nullptr, head));
    // release() gives up the old buffer before reset() takes the returned one, so the unique_ptr
    // does not delete a buffer already handed to append_message.
    if (message) joined.reset(append_message(joined.release(), message));
    if (data) joined.reset(append_message(joined.release(), data));
    joined.reset(append_message(joined.release(), "\n"));
    raise_recorded(joined.get(), stop_parse, "Parse_Error", true, &at);
}

void ConsoleServices::askok(const char* title, const char* message) {
    copy_to_message_file(std::string("Warning: ") + or_empty(title) + ": " + or_empty(message) +
                         "\n");
    print(std::string(or_empty(title)) + ": " + or_empty(message) + ": OK to continue? ");
    // An unattended run takes the question as accepted; the line break closes the prompt left open
    // above.
    if (global_data.silent || !console_interactive()) {
        print("\n");
        return;
    }
    // The word only holds the run until the user reacts; its content is ignored, so even "no"
    // continues.
    read_word();
}

void ConsoleServices::warning_message(const char* title, const char* message) {
    // With a title the line reads "Warning: title: message"; a null title drops its colon as well.
    std::string text = title ? std::string("Warning: ") + title + ": " + or_empty(message) + "\n"
                             : std::string("Warning: ") + or_empty(message) + "\n";
    copy_to_message_file(text);
    print_error(text);
}

void ConsoleServices::halt_message(const char* title, const char* message) {
    std::string text = std::string("Halt: ") + or_empty(title) + ": " + or_empty(message) + "\n";
    copy_to_message_file(text);
    print_error(text);
}

bool ConsoleServices::askyesno(const char* title, const char* message, bool default_answer) {
    print(std::string(or_empty(title)) + ": " + or_empty(message) + ":\nContinue(y/n)? ");
    if (global_data.silent || !console_interactive()) {
        print("\n");
        // The default serves unattended runs only. At a terminal the first letter decides, and end
        // of input counts as no.
        return default_answer;
    }
    std::string w = read_word();
    return !w.empty() && (w[0] == 'y' || w[0] == 'Y');
}

bool ConsoleServices::can_ask() const {
    return !global_data.silent && console_interactive();
}

void ConsoleServices::pause_quit(const char* title, const char* message) {
    print(std::string(or_empty(title)) + ": " + or_empty(message) + ":\nContinue(y/n)? ");
    if (global_data.silent || !console_interactive()) {
        print("\n");
        return;
    }
    std::string w = read_word();
    // Any answer not starting with y, and end of input too, ends the run by exception; an
    // unattended run has already returned above and continues.
    if (w.empty() || (w[0] != 'y' && w[0] != 'Y')) throw RTException(stop_quit);
}

void ConsoleServices::closejob(JobPage*, PDEThread* thread) {
    // Queued without waiting: the task itself waits for the thread to end, so a job thread that
    // waited here for its own closing would never finish.
    task_list.push(DESTRUCTPDE, thread, 0, nullptr, 0, nullptr, nullptr, ::thread_number());
}

void ConsoleServices::batch_run(const char* entry, PDEThread* parent) {
    // The main thread runs the step itself, because waiting for a task that only it can execute
    // would never end.
    if (is_thread(thread_table.ui_thread)) {
        nogui_batch_run(entry, parent);
        return;
    }
    task_list.push_wait(BATCHRUN, const_cast<char*>(entry), 0, parent, 0, nullptr,
                        "PDEThread::nogui_batch_run", ::thread_number());
}

void ConsoleServices::catch_parserror(JobPage*, const UIPosition& at, const char* message) {
    std::string text = message ? message : "";
    // The file is named only when the position is marked as given and the name is not empty.
    if (at.given && at.file && *at.file) text += std::string(" in file ") + at.file + "\n";
    print_error(text);
}

// Returns the pending key, or 0 when there is none; it does not wait for a key press.
int ConsoleServices::poll_key(int thread) {
    if (is_thread(thread_table.ui_thread)) {
        Task t;
        unsigned char key = 0;
        t.code = KEYBOARD;
        t.first_pointer = &key;
        console_task(t);
        return key;
    }
    // The task writes through the address of this local, so the call must wait until the task is
    // done.
    unsigned char key = 0;
    task_list.push_wait(KEYBOARD, &key, 0, nullptr, 0, nullptr, "test_interrupt", thread);
    return key;
}

int ConsoleServices::read_key() {
    if (!console_interactive()) return EOF;
    // Unsigned, so that byte 255 is returned as 255 and not mistaken for EOF.
    unsigned char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    return n == 1 ? c : EOF;
}

void ConsoleServices::progress_dot(int& counter) {
    std::fputc('.', stdout);
    ++counter;
    // The 50th dot is followed by a new line starting with "(50)", and the next dots continue
    // after it. The count is the caller's, so it carries over between calls.
    if (counter % 50 == 0) std::printf("\n(%d)", counter);
    std::fflush(stdout);
}

void nogui_batch_run(const char* entry, PDEThread* parent) {
    TRACE_FN("PDEThread::nogui_batch_run");
    PageItem* page = new PageItem(entry);
    PDEThread* child = new PDEThread(entry, true, page);
    if (child->start_failed) {
        // The parent waits for its child's end: a child that never started ends now.
        delete page; // and the thread with it
        // Without this post the parent would wait forever for a child that never ran.
        semaphore_post(&parent->run_semaphore, "PDEThread::nogui_batch_run");
        return;
    }
    child->batch_delay = parent->batch_delay;
    child->batch_parent_link = parent;
    parent->batch_child_link = child;
    child->state = PDENamed;
    // Posted last, so that a child waiting on its semaphore finds its delay, links and state
    // already set.
    semaphore_post(&child->run_semaphore, "PDEThread::nogui_batch_run");
}

void console_task(Task& t) {
    switch (t.code) {
    case WRITEPLOT:
    case SWAPLISTS:
    case MERGELISTS:
    case ERASELISTS:
    case EXPORTDRAWING:
        run_drawing_task(t);
        break;
    case BATCHRUN:
        nogui_batch_run(static_cast<const char*>(t.first_pointer),
                        static_cast<PDEThread*>(t.second_pointer));
        break;
    case DESTRUCTPDE: {
        PDEThread* thread = static_cast<PDEThread*>(t.first_pointer);
        if (!thread) break;
        // The thread must have ended before its result flags are read and before it is deleted.
        thread->wait();
        // A failed run overrides every earlier code, while the weaker results below replace only
        // lesser ones. An unconverged job gives 3, a later one with lost outputs 4, a later failed
        // one 2, and then 2 stays.
        if (thread->run_failed) console_exit_code = 2;
        // A lost output outranks an unconverged solve: the user lacks a file.
        if (thread->run_outputs_failed && (console_exit_code == 0 || console_exit_code == 3))
            console_exit_code = 4;
        if (thread->run_unconverged && console_exit_code == 0) console_exit_code = 3;
        // Parent and page are fetched now because the thread that holds them is deleted next, by
        // its page when it has one.
        JobRecord* parent = thread->batch_parent_link;
        PageItem* page = static_cast<PageItem*>(thread->page);
        if (page)
            delete page;
        else
            delete thread;
        if (parent)
            semaphore_post(&static_cast<PDEThread*>(parent)->run_semaphore,
                           "TaskList::one_task::DESTRUCTPDE");
        // The last page has gone, so no job is left to keep the program running.
        if (!PageItem::head) global_data.running = 0;
        break;
    }
    case HEAPSUMMARY: {
        bool r = HeapSummary(static_cast<FILE*>(t.first_pointer),
                             static_cast<const char*>(t.second_pointer));
        // The text field serves as the result cell here, so a caller that sets it must pass a
        // writable byte; it receives 1 or 0.
        if (t.text) *const_cast<char*>(t.text) = r ? 1 : 0;
        break;
    }
    case HEAPDUMP:
        gHeapDump(static_cast<FILE*>(t.first_pointer), static_cast<const char*>(t.second_pointer),
                  t.first > 0);
        break;
    case KEYBOARD: {
        unsigned char* cell = static_cast<unsigned char*>(t.first_pointer);
        if (!cell) break;
        *cell = 0;
        // Input from a pipe or file is left unread, and the key stays 0.
        if (!console_interactive()) break;
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        // The zero timeout makes poll return at once, so the task loop is not held up when no key
        // was pressed.
        if (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
            unsigned char c;
            if (::read(STDIN_FILENO, &c, 1) == 1) *cell = c;
        }
        break;
    }
    case GETDOUBLE: {
        // The console keeps the default of a number entry and says so; it never waits.
        const double* value = static_cast<const double*>(t.first_pointer);
        // Longer text is cut to fit the buffer; a null value is shown as 0.
        char text[512];
        std::snprintf(text, sizeof text, "%s: %s: %g (the default is kept)\n",
                      t.second_pointer ? static_cast<const char*>(t.second_pointer) : "",
                      or_empty(t.text), value ? *value : 0.0);
        // Passed through "%s" so that a percent sign in the title or text is printed as it is.
        log_printf("%s", text);
        print(text);
        break;
    }
    case SYNCHRONIZE:
        // There is nothing to carry out, but without this case the task would be reported by
        // illegal_task.
        break;
    default:
        illegal_task(t);
        break;
    }
}
