// Console program start-up: the base runtime, the per-user folder and logs, the command line.
// The run of a script (job thread, console task loop) attaches here once the engine exists.
#include <cstdio>
#include <filesystem>

#include <wx/init.h>

#include "containers/BString.h"
#include "settings/GlobalData.h"
#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

static void console_halt_message(const char* title, const char* message) {
    std::fprintf(stdout, "%s: %s\n", title ? title : "", message ? message : "");
    std::fflush(stdout);
}

static int start_up(int argc, char** argv);

int main(int argc, char** argv) {
    wxInitializer wx_base;
    if (!wx_base.IsOk()) {
        std::fprintf(stderr, "Morvane8n: the toolkit's base failed to initialise\n");
        return 1;
    }
    global_data.set_console_program();
    std::printf("%s\n", global_data.banner.c_str());
    if (argc < 2) {
        std::printf("usage: Morvane8n [-switches] script.pde\n");
        return 1;
    }
    try {
        return start_up(argc, argv);
    } catch (RTException& e) {
        // A start-up failure (an uncreatable per-user folder and the like) ends the program
        // with its report instead of terminating it.
        e.report(stdout, "main");
        return 1;
    }
}

static int start_up(int argc, char** argv) {
    TRACE_FN("main");
    set_log_time_base(clock_ms());

    char folder[4096];
    home_dir(folder, "Morvane8user", sizeof folder);
    global_data.user_folder.set(folder);
    std::filesystem::path user(folder);
    FILE* debug_log = open_log_file((user / "Morvane8_debug.txt").string().c_str());
    thread_context(0)->log = debug_log;
    set_log_file(open_log_file((user / "M8console_debug.txt").string().c_str()), true);

    char prog[4096];
    program_dir(prog, sizeof prog);
    global_data.program_folder.set(prog);
    log_printf("%s\n%s\n", global_data.banner.c_str(), os_version_text());

    install_fp_traps();
    set_precision_53();
    set_fault_console_echo(true);
    GlobalData::set_message_handler(console_halt_message);

    BString script;
    global_data.get_params(script, argc, argv);
    if (script.length == 0) return 0;
    bool writable = false, directory = false;
    long long size = 0;
    if (!file_status(script.c_str(), writable, directory, size)) {
        std::printf("File %s Does not exist!\n", script.c_str());
        return 0;
    }
    std::printf("Script %s: the engine that runs scripts is not part of this build\n",
                script.c_str());
    return 0;
}
