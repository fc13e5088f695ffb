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
wxSemaphore task_semaphore(0);
int start_code = 0;
FILE* debug_log = nullptr;

bool exists(const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

bool same_ext(const BString& ext, const char* want) {
    return ext.length == (int)std::strlen(want) && ext.icompare(want) == 0;
}

// The report of an exception that ended the loop or the shutdown.
void report_caught(const char* where, const RTException* e) {
    if (e) {
        std::string text = std::string("Morvane::") + where +
                           " Caught RTException: " + (e->message ? e->message : "") + "\n" +
                           (e->traceback ? e->traceback : "") + "\n";
        log_printf("%s", text.c_str());
        Dialog::askok("Error", text.c_str());
        return;
    }
    log_printf("Morvane::%s Caught exception!\n", where);
    const char* tb = thread_context(0)->trace->traceback10();
    log_printf("%s", tb);
    std::string text = std::string("Unknown exception in Morvane Main\n") + tb + "\n";
    Dialog::askok("Error", text.c_str());
}

} // namespace

int exit_code() {
    if (start_code != 0) return start_code;
    return console_exit_code;
}

bool OnInit(int argc, char** argv) {
    TRACE_FN("Morvane::OnInit");
    thread_context(0)->storage_bytes = 0;
    global_data.set_console_program();
    install_ui_services(&console_services);
    task_list.task_semaphore = &task_semaphore;
    task_list.handler = console_task;
    install_drawing_task_hook();
    set_log_time_base(clock_ms());

    char folder[4096];
    home_dir(folder, "Morvane8user", sizeof folder);
    global_data.user_folder.set(folder);
    std::filesystem::path user(folder);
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
    for (int r = std::rand() & 127; r > 0; r--)
        std::rand();
    BasisTable::build();
    QuadratureTable::build();
    global_data.config->read_config();
    set_precision_53();

    // The console program runs what it is given unless -E says otherwise.
    global_data.run = true;
    BString script;
    global_data.get_params(script, argc, argv);
    if (global_data.no_consolidate) global_data.config->consolidate_output = 0;
    if (global_data.thread_count > 0) {
        global_data.config->threads = global_data.thread_count;
        global_data.config->write_config();
    }
    if (!(global_data.file_named || global_data.run || global_data.view)) return true;

    std::string path = script.c_str();
    BString f, n, e;
    script.split_path(f, n, e, '/');
    if (f.empty()) {
        char cwd[4096];
        current_dir(cwd, sizeof cwd);
        std::string c = cwd;
        if (c.empty() || c.back() != '/') c += '/';
        path = c + path;
    }
    if (!exists(path)) {
        if (global_data.drawing) {
            if (!same_ext(e, ".dxf")) path += ".dxf";
        } else if (global_data.view) {
            if (BString::ifind(n.c_str(), ".pg") < 0 && BString::ifind(e.c_str(), ".pg") < 0)
                path += ".pg8";
        } else if (global_data.file_named && !same_ext(e, ".pde")) {
            path += ".pde";
        }
    } else if (!same_ext(e, ".pde")) {
        global_data.file_named = false;
    }
    if (!exists(path)) {
        std::string text = "File " + path + " Does not exist!";
        log_printf("ERROR: %s\n", text.c_str());
        halt_message("Error", text.c_str());
        start_code = 2;
        return false;
    }
    if (global_data.run) {
        PageItem* page = new PageItem(path.c_str());
        PDEThread* thread = new PDEThread(path.c_str(), false, page);
        if (thread->start_failed) {
            delete page; // deletes the thread with it
            start_code = 2;
            return true;
        }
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
    if (console_exit_code == 0) console_exit_code = 2;
    return 1;
}

int OnExit() {
    int r = 0;
    try {
        if (global_data.config) global_data.config->write_config();
        delete global_data.config;
        global_data.config = nullptr;
        log_printf("Final WMEM=%d\n", working_set_kib());
        BasisTable::release();
        if (debug_log) {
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
    install_ui_services(nullptr);
    return r;
}

} // namespace Morvane
