/*
 * Starts, runs and shuts down the console program around one script. OnInit settles the command
 * line first, then wires up the services, task list, logs and tables, and finally releases a PDE
 * thread for the script. OnRun carries out queued tasks on its own thread until
 * global_data.running becomes zero, and OnExit saves the settings and releases what OnInit set up.
 * The three are called in that order; start_code carries a failed start from OnInit to OnExit and
 * exit_code.
 */
#include "console/ConsoleApp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "console/ConsoleServices.h"
#include "console/PageItem.h"
#include "fe/BasisTable.h"
#include "fe/QuadratureTable.h"
#include "job/DrawingTasks.h"
#include "job/PDEThread.h"
#include "job/TaskList.h"
#include "runtime/Log.h"
#include "runtime/NamedMutex.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"

namespace Morvane {

namespace {

ConsoleServices console_services;
// Starts at zero, so OnRun blocks until something posts to it; the task list holds its address
// from OnInit on.
wxSemaphore task_semaphore(0);
// 0 when startup went through, 1 when the command line gave nothing to run, 2 when the PDE thread
// could not start.
int start_code = 0;
FILE* debug_log = nullptr;

// The error_code form turns a failed lookup, such as an unreadable folder, into false instead of
// an exception.
bool exists(const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

bool regular_file(const std::string& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

bool same_ext(const BString& ext, const char* want) {
    return ext.length == (int)std::strlen(want) && ext.icompare(want) == 0;
}

// The report of an exception that ended the loop or the shutdown: the text with
// its traceback to the global log, the text alone on the console.
void report_caught(const char* where, const RTException* e) {
    // A null e stands for an exception of some other type, which has no message or traceback of
    // its own; the traceback then comes from this thread's trace stack.
    if (e) {
        std::string text = std::string("Morvane::") + where +
                           " Caught RTException: " + (e->message ? e->message : "") + "\n";
        log_printf("%s%s\n", text.c_str(), e->traceback ? e->traceback : "");
        Dialog::askok("Error", text.c_str());
        return;
    }
    log_printf("Morvane::%s Caught exception!\n", where);
    log_printf("%s", thread_context(0)->trace->traceback10());
    Dialog::askok("Error", "Unknown exception in Morvane Main\n");
}

// The first message the command-line parser gives (an invalid switch).
std::string switch_problem;

// Later messages are dropped, so the user sees the first cause. A null or empty message leaves
// switch_problem empty and so does not count as a problem.
void keep_first_message(const char*, const char* message) {
    if (switch_problem.empty()) switch_problem = message ? message : "";
}

bool asks_for_help(const char* arg) {
    for (const char* h : {"-h", "-H", "--help", "-help", "-?", "/?", "/h", "/H"})
        if (!std::strcmp(arg, h)) return true;
    return false;
}

// The script the command line names, as the run will read it; empty with
// `problem` set when there is none to run.
std::string script_path(const BString& script, std::string& problem) {
    std::string path = script.c_str();
    if (path.empty()) {
        problem = "No script named";
        return "";
    }
    BString f, n, e;
    script.split_path(f, n, e, '/');
    // A bare name is taken from the current folder. The check for a closing slash keeps the root
    // folder from giving "//heat.pde".
    if (f.empty()) {
        char cwd[4096];
        current_dir(cwd, sizeof cwd);
        std::string c = cwd;
        if (c.empty() || c.back() != '/') c += '/';
        path = c + path;
    }
    // A folder of the script's name is no file of it: the name with the script
    // extension may be.
    std::string named = path;
    // An extension is added only if the name as typed is no regular file: with file_named set and
    // neither drawing nor view, "heat" in /work becomes /work/heat.pde, while an existing
    // /work/heat is used as it is.
    if (!regular_file(path)) {
        if (global_data.drawing) {
            if (!same_ext(e, ".dxf")) path += ".dxf";
        } else if (global_data.view) {
            if (BString::ifind(n.c_str(), ".pg") < 0 && BString::ifind(e.c_str(), ".pg") < 0)
                path += ".pg8";
        } else if (global_data.file_named && !same_ext(e, ".pde")) {
            path += ".pde";
        }
        // When the extended name is no file either, going back to the typed one lets the checks
        // below report a folder as a folder, not as a missing .pde file.
        if (!regular_file(path) && exists(named)) path = named;
    } else if (!same_ext(e, ".pde")) {
        global_data.file_named = false;
    }
    std::error_code ec;
    if (!exists(path)) {
        problem = "File " + path + " Does not exist!";
    } else if (std::filesystem::is_directory(path, ec)) {
        problem = "Script " + path + " is a folder, not a file";
    } else if (!regular_file(path)) {
        problem = "Script " + path + " is not a regular file";
    } else if (std::filesystem::file_size(path, ec) == 0 && !ec) {
        // A size that cannot be read is not reported as an empty script.
        problem = "Script " + path + " is empty";
    }
    return problem.empty() ? path : "";
}

// True when the command line names no script to run: `problem` says why (empty
// for a help request); else `path` is the script.
bool command_line_problem(int argc, char** argv, std::string& problem, std::string& path) {
    // Help is looked for before any switch is parsed, so it wins over invalid switches elsewhere
    // on the line.
    for (int i = 1; i < argc; ++i)
        if (argv[i] && asks_for_help(argv[i])) return true;
    // The console program runs what it is given unless -E says otherwise.
    global_data.run = true;
    switch_problem.clear();
    // The handler is installed only around get_params, so messages given at other times do not end
    // up in switch_problem.
    GlobalData::set_message_handler(keep_first_message);
    BString script;
    global_data.get_params(script, argc, argv);
    GlobalData::set_message_handler(nullptr);
    if (!switch_problem.empty()) {
        problem = switch_problem;
        return true;
    }
    path = script_path(script, problem);
    return !problem.empty();
}

} // namespace

const char* usage_line =
    "Usage: Morvane8n [-P] [-S] [-NC] [-NI] [-N] [-NM] [-T<n>] [-TM] [-F] [-E] "
    "script[.pde]  (-P stop after reading the script, -S silent: "
    "questions take their default answer, -NC output beside the script, -NI no preferences "
    "file, -N both, -NM no automatic mesh, -T<n> n worker threads, -TM timing lines, -F "
    "flush the logs after each line, -E open without running)";

// A failed start takes precedence over whatever code the job left.
int exit_code() {
    if (start_code != 0) return start_code;
    return console_exit_code;
}

bool OnInit(int argc, char** argv) {
    TRACE_FN("Morvane::OnInit");
    global_data.set_console_program();
    // The command line is checked before anything is written: a run that cannot
    // start leaves no folder and no log behind.
    std::string problem, path;
    if (command_line_problem(argc, argv, problem, path)) {
        if (!problem.empty()) std::fprintf(stderr, "Morvane8n: %s\n", problem.c_str());
        std::fprintf(stderr, "%s\n", usage_line);
        start_code = 1;
        return false;
    }
    thread_context(0)->storage_bytes = 0;
    install_ui_services(&console_services);
    task_list.task_semaphore = &task_semaphore;
    task_list.handler = console_task;
    install_drawing_task_hook();
    set_log_time_base(clock_ms());

    char folder[4096];
    home_dir(folder, "Morvane8user", sizeof folder);
    global_data.user_folder.set(folder);
    std::filesystem::path user(folder);
    // If this log cannot be opened, the thread writes to stdout; the global log in turn falls back
    // to this thread's log.
    debug_log = open_log_file((user / "Morvane8_debug.txt").string().c_str());
    thread_context(0)->log = debug_log ? debug_log : stdout;
    FILE* global = open_log_file((user / "M8console_debug.txt").string().c_str());
    set_log_file(global ? global : thread_context(0)->log, true);
    global_data.config = new Config();

    char prog[4096];
    program_dir(prog, sizeof prog);
    global_data.program_folder.set(prog);
    log_printf("%s\n%s\n", global_data.banner.c_str(), os_version_text());
    ColorNameTable::build_palette(palette, 7);

    install_fp_traps();
    set_precision_53();
    set_fault_console_echo(true);
    std::srand((unsigned)std::time(nullptr));
    // Discards 0 to 127 values, a number that itself depends on the seed.
    for (int r = std::rand() & 127; r > 0; r--)
        std::rand();
    BasisTable::build();
    QuadratureTable::build();
    global_data.config->read_config();
    set_precision_53();

    // Command-line switches are applied after read_config so that the stored settings do not
    // overwrite them.
    if (global_data.no_consolidate) global_data.config->consolidate_output = 0;
    if (global_data.thread_count > 0) {
        global_data.config->threads = global_data.thread_count;
        global_data.config->write_config();
    }
    if (global_data.run) {
        PageItem* page = new PageItem(path.c_str());
        PDEThread* thread = new PDEThread(path.c_str(), false, page);
        if (thread->start_failed) {
            delete page; // deletes the thread with it
            // Returns true all the same: OnExit still does its full cleanup, which it skips only
            // for code 1, and exit_code reports 2.
            start_code = 2;
            return true;
        }
        // Set before the post, so a thread released by the semaphore already finds the state
        // PDENamed.
        thread->state = PDENamed;
        semaphore_post(&thread->run_semaphore, "OnInit");
    }
    return true;
}

int OnRun() {
    global_data.running = 1;
    try {
        // Without a page no job will ever end the loop.
        if (!PageItem::head) global_data.running = 0;
        // The flag is read again only after a wakeup and a drain, so clearing it from elsewhere
        // ends the loop only once the semaphore is posted.
        while (global_data.running) {
            semaphore_wait(&task_semaphore, "OnRun");
            task_list.drain(0);
        }
        return 0;
    } catch (RTException& e) {
        report_caught("OnRun", &e);
    } catch (...) {
        report_caught("OnRun", nullptr);
    }
    // A code the job has already set is kept; 2 is used only where the failure would otherwise end
    // as success.
    if (console_exit_code == 0) console_exit_code = 2;
    return 1;
}

int OnExit() {
    if (start_code == 1) return 0; // nothing was started
    int r = 0;
    try {
        // The settings are written before the object is deleted, and the pointer is then cleared
        // so that it does not dangle.
        if (global_data.config) global_data.config->write_config();
        delete global_data.config;
        global_data.config = nullptr;
        log_printf("Final WMEM=%d\n", working_set_kib());
        BasisTable::release();
        if (debug_log) {
            // The thread context is moved to stdout before the close, so it does not keep a closed
            // stream.
            thread_context(0)->log = stdout;
            std::fclose(debug_log);
            debug_log = nullptr;
        }
    } catch (RTException& e) {
        report_caught("OnExit", &e);
        r = 1;
    } catch (...) {
        report_caught("OnExit", nullptr);
        r = 1;
    }
    // Done after the catch blocks, so the services are still installed while an exception is being
    // reported.
    install_ui_services(nullptr);
    return r;
}

} // namespace Morvane
