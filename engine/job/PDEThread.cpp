/*
 * Sets up, names and tears down the thread that runs one script. The constructor runs on the
 * calling thread: it takes a thread slot, derives the job's paths with setpdename, opens the debug
 * log, starts the thread and waits until start_semaphore is posted, while run() hands the new
 * thread to the state machine. open_logfile then splits the logging: the second stream goes to the
 * job log and the first stays on the debug file. Ahead of all this, a static initialiser fills
 * engine_hooks and installs the plot modules.
 */
#include "job/PDEThread.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include "contours/ContourPlots.h"
#include "exports/DoPlot.h"
#include "fieldplots/FieldPictures.h"
#include "fieldplots/StatusView.h"
#include "histories/HistorySampling.h"
#include "plotmeshes/PlotMeshList.h"
#include "graphics/PlotFrame.h"
#include "lineplots/LinePlots.h"
#include "job/TaskList.h"
#include "mesh/CompMesh.h"
#include "problem/EngineHooks.h"
#include "problem/PDEData.h"
#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "solve/SimplexOptimizer.h"
#include "transfer/MeshImport.h"
#include "transfer/RestartFile.h"
#include "transfer/TransferLookup.h"
#include "script/ParseStep.h"

namespace {

// ASK USER: the number entry of the user interface (task GETDOUBLE), asked on the
// user-interface thread; the value holds the default and receives the answer.
double ask_number(PDEData&, const char* title, const char* prompt, double value) {
    // Without a front end's task loop nobody answers: the default stands.
    if (!task_list.handler) return value;
    // The user-interface thread would be waiting for itself if it queued the task, so it calls the
    // handler directly.
    if (is_thread(thread_table.ui_thread)) {
        Task t;
        t.code = GETDOUBLE;
        t.first_pointer = &value;
        t.second_pointer = const_cast<char*>(title);
        t.text = prompt;
        if (task_list.handler) task_list.handler(t);
        return value;
    }
    // The task carries the address of the local value, so this call must not return before the
    // task has been handled.
    task_list.push_wait(GETDOUBLE, &value, 0, const_cast<char*>(title), 0, prompt,
                        "PDEData::ask_number", thread_number());
    return value;
}

} // namespace

// The stage slots are filled at load, before any test or front end stands in for one.
// Every program linking the engine pulls this object (engine/CMakeLists.txt), so the
// slots are filled wherever the engine runs.
extern "C" bool morvane_engine_hooks_filled;
bool morvane_engine_hooks_filled = [] {
    // The pointers are matched to the slots by position, so this list has to follow the order in
    // which the hooks are declared.
    engine_hooks = {&ScriptParse::parse_script,
                    &ScriptParse::symbol_number,
                    &ask_number,
                    &TransferLookup::read_transfer,
                    &TransferLookup::eval_transfer,
                    &TransferLookup::transfer_field,
                    &MeshImport::importmesh,
                    &import_restart,
                    &DoPlot::redraw_status_mesh};
    DoPlot::install();
    PlotMeshes::install();
    PlotFrame::install();
    // After the rooms whose slots a contour picture needs (framing, plot meshes).
    ContourPlots::install();
    FieldPictures::install();
    FieldPictures::install_exports();
    LinePlots::install();
    HistoryPlots::install();
    return true;
}();

namespace {

// Gives the base class a log to start with, that of table entry 0, until the job has a debug file
// of its own; null when the entry is missing.
FILE* program_debug_log() {
    ThreadContext* c = thread_table_context(0);
    return c ? c->log : nullptr;
}

// The error_code overload does not throw: a path that cannot be examined counts as absent.
bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

// A failure here does not throw. It is reported, start_failed is set and the constructor returns
// without a running thread, so the creator has to test start_failed before using the job.
PDEThread::PDEThread(const char* path, bool child, JobPage* page_)
    : BThread(program_debug_log(), nullptr) {
    TRACE_FN("PDEThread::PDEThread");
    job_thread_number = thread_num();
    if (thread_num() == 0) {
        halt_message(nullptr, "Too Many Threads.  Close some jobs.");
        start_failed = 1;
        return;
    }
    batch_child = child ? 1 : 0;
    optimiser = make_owned(new SimplexOptimizer());
    page = page_;
    if (page) page->thread = this;
    // Must come before setpdename, which reads consolidate to choose and create the output folder.
    if (page && global_data.config) page->consolidate = global_data.config->consolidate_output;
    setpdename(path);

    std::string dbg = folder.c_str();
    if (page && page->consolidate) dbg += page->output_folder.c_str();
    dbg += std::string(name.c_str()) + "_debug.txt";
    FILE* f = std::fopen(dbg.c_str(), "w");
    if (!f) {
        std::string text = "Failed to open file " + dbg + "!";
        // The length only selects the wording; the failure itself was found by fopen.
        text += dbg.size() > 260 ? "\n\nFile path length exceeds limit. Exiting."
                                 : "\n\nFolder is not writable or file is locked. Exiting.";
        warning_message("Error", text.c_str());
        start_failed = 1;
        return;
    }
    debug_path.set(dbg.c_str());
    debug_file = f;
    // Both streams go to the debug file for now, so lines logged before open_logfile are kept.
    context_->log = f;
    context_->second_file = f;
    log_printf_thread(::thread_number(), "START JOB %s\n", name.c_str());
    if (!batch_child && !ui_services().pages_stay()) {
        std::printf("START  %s\n", name.c_str());
        std::fflush(stdout);
    }
    set_log_time_base(clock_ms());
    if (start() != 0) {
        halt_message(nullptr, "The job thread could not be started.");
        start_failed = 1;
        return;
    }
    // The semaphore starts at zero, so the creator blocks here until it is posted. A failed start
    // has to return earlier, as there would be no thread to wait for.
    semaphore_wait(&start_semaphore, "PDEThread::constructor");
}

PDEThread::~PDEThread() {
    TRACE_FN("PDEThread::~PDEThread");
    assert_thread("PDEThread::Destruct");
    if (debug_file) {
        if (std::fflush(debug_file) != 0) {
            char b[256];
            std::string text =
                std::string("Flush(dbf) failed: ") + sys_error_text(errno, b, sizeof b);
            halt_message(nullptr, text.c_str());
        } else {
            // The size has to be read while the file is open; a log that stayed empty is deleted
            // after closing.
            long size = std::ftell(debug_file);
            // The context's pointers are cleared before fclose so that a later log line cannot
            // write to a closed stream.
            if (context_ && context_->log == debug_file) context_->log = nullptr;
            if (context_ && context_->second_file == debug_file) context_->second_file = nullptr;
            std::fclose(debug_file);
            debug_file = nullptr;
            if (size == 0) std::remove(debug_path.c_str());
        }
    }
    // The links are cleared only if they still point here; a parent or page that has since been
    // given another job keeps it.
    if (batch_parent_link && batch_parent_link->batch_child_link == this)
        batch_parent_link->batch_child_link = nullptr;
    if (page && page->thread == this) page->thread = nullptr;
}

void PDEThread::run() {
    TRACE_FN("PDEThread::run");
    state_machine();
}

// Splits the path and builds the script, graphics and log paths by plain concatenation, so folder
// has to end in a slash. For example, the bare name beam in the current directory /work gets the
// folder /work/ and the default script extension.
void PDEThread::setpdename(const char* path) {
    TRACE_FN("PDEThread::setpdename");
    BString p(path);
    p.trim();
    p.split_path(folder, name, extension, '/');
    if (extension.empty()) extension.set(global_data.script_ext.c_str());
    if (folder.empty()) {
        char cwd[4096];
        current_dir(cwd, sizeof cwd);
        std::string f = cwd;
        if (f.empty() || f.back() != '/') f += '/';
        folder.set(f.c_str());
    }
    std::string out = folder.c_str();
    // Consolidation moves the graphics and log files into a folder named after the script;
    // script_path still uses the script's own folder.
    if (page && page->consolidate) {
        page->output_folder.set((std::string(name.c_str()) + global_data.output_suffix).c_str());
        out += page->output_folder.c_str();
        // The result is not examined here: a folder that could not be made shows up when the
        // constructor opens the debug file in it.
        std::error_code ec;
        std::filesystem::create_directories(out, ec);
    }
    script_path.set((std::string(folder.c_str()) + name.c_str() + extension.c_str()).c_str());
    graphics_path.set((out + name.c_str() + global_data.graphics_ext[3].c_str()).c_str());
    log_path.set((out + name.c_str() + global_data.log_suffix.c_str()).c_str());
}

BString PDEThread::output_folder() const {
    std::string out = folder.c_str();
    if (page && page->consolidate) out += page->output_folder.c_str();
    return BString(out.c_str());
}

void PDEThread::open_logfile() {
    TRACE_FN("PDEThread::open_logfile");
    // A batch child opens no log but writes to its parent's, so the parent must have opened it
    // first. Otherwise second_file stays on the child's debug file.
    if (batch_child) {
        if (batch_parent_link) job_log = batch_parent_link->job_log;
        if (job_log) context_->second_file = job_log;
        return;
    }
    FILE* f = std::fopen(log_path.c_str(), "w");
    if (!f) {
        // Saved at once, because building the message may change errno.
        int err = errno;
        std::string text =
            err == EACCES
                ? "Problem folder is not writable.\n Copy your script to a writable folder"
                : std::string("Can't Open Log File ") + log_path.c_str();
        Fatal_Error(text.c_str());
    }
    job_log = f;
    job_start_time.set_now();
    char start[64];
    job_start_time.text(start, sizeof start);
    std::fprintf(f, "%s  Time:%s  %s\n", global_data.banner.c_str(), start, os_version_text());
    std::fprintf(f, "Format:\n +   wall | charged | \n");
    std::fprintf(f, " +  clock |   CPU   | ...progress data...).\n");
    context_->second_file = f;
    std::fflush(f);
}

// Adds the pool's bytes to the thread's own and drops the remainder, so 2047 bytes are returned as
// 1. With store set, the total also replaces the count held in the context.
int PDEThread::memory_kib(bool store) {
    int64_t bytes = context_ ? context_->storage_bytes : 0;
    if (pool) bytes += pool->memory_bytes(store);
    if (store && context_) context_->storage_bytes = bytes;
    return (int)(bytes / 1024);
}

// A name with a folder is tried as given, then below the script's folder. A bare name is looked
// for in the output folder first when output is consolidated, then beside the script. When nothing
// is found, result holds the last path tried.
bool PDEThread::find_file(const char* file_name, BString& result) {
    TRACE_FN("PDEThread::find_file");
    BString given(file_name), f, n, e;
    given.split_path(f, n, e, '/');
    std::string base = folder.c_str();
    if (!f.empty()) {
        if (exists(file_name)) {
            result.set(file_name);
            return true;
        }
        result.set((base + file_name).c_str());
        return exists(result.c_str());
    }
    if (page && page->consolidate) {
        result.set((base + page->output_folder.c_str() + file_name).c_str());
        if (exists(result.c_str())) return true;
    }
    result.set((base + file_name).c_str());
    return exists(result.c_str());
}

// A pool service routine: the thread number selects the worker's context, whose storage count
// restarts at zero, and the range arguments are not needed.
int PDEThread::servicestartup(void*, int, int, int, int thread) {
    thread_context(thread)->storage_bytes = 0;
    return 0;
}

// The counterpart at the pool's end, releasing the matrix work storage held in that worker's
// context.
int PDEThread::serviceshutdown(void*, int, int, int, int thread) {
    ThreadContext::free_matrix_work(thread_context(thread));
    return 0;
}
