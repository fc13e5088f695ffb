// The body of every job thread: drives one script through its run stages,
// polling the request word before each state and routing the exceptions that
// leave a state by their category.
#include <new>
#include <string>

#include "job/Control.h"
#include "job/PDEThread.h"
#include "solve/SimplexOptimizer.h"
#include "job/TaskList.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "transfer/RestartFile.h"

// The state value is the index into the table, so the names must stand in the order of the state
// codes: 8 gives PDESolved. The limit 14 is the last index and has to grow with the table, or the
// lookup would not reach a new entry.
const char* job_state_name(int state) {
    static const char* const names[] = {
        "PDEStart",  "PDEIdle",    "PDENamed",    "",          "PDEDefined",
        "PDEParsed", "PDEGridded", "PDEAnalyzed", "PDESolved", "PDEEndStage",
        "PDEDone",   "PDEStop",    "PDEClose",    "",          "PDEBatchrun"};
    return state >= 0 && state <= 14 ? names[state] : "";
}

void PDEThread::log_text_line(const char* text) {
    log_message(text);
}

// Hands the workers serviceshutdown before the pool object is deleted. Clearing pool makes a
// second call return at once, as when state_close follows state_done, and makes state_defined
// build a new pool for the next run.
void PDEThread::pool_shutdown(const char* name_) {
    if (!pool) return;
    pool->parallel_service(&PDEThread::serviceshutdown, &problem, pool->count(), name_);
    delete pool;
    pool = nullptr;
}

void PDEThread::state_machine() {
    TRACE_FN("PDEThread::state_machine");
    ThreadContext* main_context = thread_table_context(0);
    FILE* program_log = main_context ? main_context->log : nullptr;
    const char* kind = batch_child ? "BATCHSLAVE" : "";
    if (program_log)
        std::fprintf(program_log, "START THREAD %d %s %s\n", thread_num(), name.c_str(), kind);
    if (debug_file)
        std::fprintf(debug_file, "START THREAD %d %s %s\n", thread_num(), name.c_str(), kind);
    install_fp_traps();
    std::srand((unsigned)std::time(nullptr));

    // One pass runs one state; the state, or the handler that catches its exception, chooses the
    // next. Only PDEEnded ends the loop.
    while (state != PDEEnded) {
        int word = test_stop(&request);
        // A request replaces the state that was due: a stop seen when PDEAnalyzed is next goes to
        // PDEDone, and do_runjob is not called.
        if (word == request_close) state = PDEClose;
        if (word == request_stop) state = PDEDone;
        // Cleared before the state runs, so a request acts once, and one set during the pass, as
        // catch_rt does after a parse error, is still there for the next pass.
        request = 0;
        if (timing_switch) log_message(job_state_name(state));
        // The state changes while it runs, and the guard needs the one that was entered.
        const int running = state;
        struct CloseGuard {
            PDEThread& t;
            int running;
            // A close that failed would be retried for ever: the job ends instead,
            // and its page is still asked to close.
            ~CloseGuard() {
                // The guard is declared outside the try block, so this runs after the handlers
                // below and sees the state they chose. A pass that was not closing, or that
                // reached PDEEnded, needs nothing.
                if (running != PDEClose || t.state == PDEEnded) return;
                log_printf("PDEThread: closing job %s failed; the job ends\n", t.name.c_str());
                t.state = PDEEnded;
                // A destructor is noexcept by default, so an exception leaving closejob here would
                // end the whole program.
                try {
                    ui_services().closejob(t.page, &t);
                } catch (...) {
                }
            }
        } guard{*this, running};
        try {
            run_state();
        } catch (RTException& e) {
            catch_rt(e);
        } catch (int code) {
            char text[128];
            snprintf(text, sizeof text,
                     "PDEThread has caught an INT=%d exception.\nProblem will terminate.", code);
            if (debug_file) std::fprintf(debug_file, "%s\n", text);
            halt_message("Exception", text);
            run_failed = 1;
            state = PDEDone;
        } catch (std::bad_alloc&) {
            // A literal, so this handler allocates nothing itself to build its text while memory
            // is short.
            const char* text = "Memory Allocation has failed.\nProblem will terminate.";
            if (debug_file) std::fprintf(debug_file, "\n%s\n", text);
            halt_message("Exception", text);
            run_failed = 1;
            // Going to PDEClose bypasses state_done, and with it the writing of a restart file.
            state = PDEClose;
            if (problem) problem->AUTOTRANSFER = 0;
        } catch (...) {
            const char* text =
                "PDEThread has caught an unknown exception.\nProblem will terminate.";
            log_printf("%s\n", text);
            halt_message("Exception", text);
            run_failed = 1;
            if (problem) {
                problem->log(text);
                problem->AUTOTRANSFER = 0;
            }
            state = PDEClose;
        }
    }
}

// Common ending for stop_exec and sys_err. With close set the job goes to PDEClose without a
// dialog to wait on; otherwise the user is shown the text and state_done later chooses between
// closing and idling.
void PDEThread::end_failed_run(const std::string& text, bool close) {
    run_failed = 1;
    UIServices& ui = ui_services();
    if (close) {
        // Without a page to show it on, the text still reaches the console.
        if (!ui.pages_stay()) {
            // Pending standard output is written first, so the error text comes after it when both
            // streams share a terminal.
            std::fflush(stdout);
            std::fputs(text.c_str(), stderr);
            std::fflush(stderr);
        }
        state = PDEClose;
        return;
    }
    ui.halt_message(name.c_str(), text.c_str());
    ui.editmode(page, 1);
    state = PDEDone;
}

void PDEThread::catch_rt(const RTException& e) {
    UIServices& ui = ui_services();
    e.report(global_log_file(), "PDEThread");
    if (debug_file) e.report(debug_file, "PDEThread");
    // Either pointer may be null, and building a std::string from null is undefined.
    const std::string message = e.message ? e.message : "";
    const std::string trace = e.traceback ? e.traceback : "";
    // Stays true for the categories after which no restart file may be written. stop_close turns
    // it off because PDEClose bypasses write_restart_file anyway.
    bool cleared = true;
    switch (e.category) {
    // The user sees the message; its traceback goes to the logs.
    case stop_exec: {
        run_failed = 1;
        log_printf("STOP_EXEC %s\n", trace.c_str());
        const std::string text = "***** " + message + "\n";
        log_text_line(text.c_str());
        log_printf("%s%s\n", text.c_str(), trace.c_str());
        if (debug_file) std::fprintf(debug_file, "%s%s\n", text.c_str(), trace.c_str());
        end_failed_run(text, batch_child || global_data.silent);
        break;
    }
    case sys_err: {
        run_failed = 1;
        ++sys_errors;
        const std::string text = message + "\n";
        log_text_line(text.c_str());
        if (debug_file)
            std::fprintf(debug_file, "Catch System Error %d\n%s%s\n", e.syserr, text.c_str(),
                         trace.c_str());
        // The count is raised before this test. Counting from 0, an interactive job's first system
        // error gives 1 > 1, false, and ends in PDEDone; the second gives 2 > 1 and closes the
        // job.
        end_failed_run(text, batch_child || global_data.silent || sys_errors > 1);
        break;
    }
    case stop_parse: {
        run_failed = 1;
        std::string text = "***** " + message + "\n";
        UIPosition at;
        if (e.position) {
            // Points into the exception's own position record, so this pointer is good only while
            // e is alive, which covers the catch_parserror call.
            at.file = e.position->file.c_str();
            at.line = e.position->start_line;
            at.column = e.position->start_column;
            at.end_line = e.position->end_line;
            at.last_column = e.position->end_column;
            at.given = true;
        }
        ui.catch_parserror(page, at, text.c_str());
        state = PDEIdle;
        // A batch, silent or console job must not stay in PDEIdle, where it would block on
        // run_semaphore. The request is read at the top of the next pass and turns PDEIdle into
        // PDEClose first.
        if (batch_child || global_data.silent || !ui.pages_stay()) request = request_close;
        break;
    }
    case stop_close:
        run_failed = 1;
        state = PDEClose;
        cleared = false;
        break;
    // Differs from stop_quit only by this warning, then shares its ending.
    case stop_now:
        ui.warning_message("Interrupt", "Program Stopped by User!");
        [[fallthrough]];
    case stop_quit: {
        run_failed = 1;
        ui.editmode(page, 1);
        state = PDEDone;
        log_text_line(" User Interrupt");
        if (batch_child) {
            // Makes state_close skip the delay between batch jobs. The parent is a separate
            // decision: a yes below sets its own flag, which state_batchrun tests before it starts
            // the next script.
            batch_aborted = 1;
            std::string q = std::string("Do you want to terminate BATCH run") +
                            (ui.pages_stay() ? "\n" : " ") +
                            (batch_parent_link ? batch_parent_link->name.c_str() : "") + "?";
            if (ui.askyesno("Interrupt", q.c_str(), true) && batch_parent_link)
                batch_parent_link->batch_aborted = 1;
            // Replaces the PDEDone set above, so an interrupted batch child closes without passing
            // through state_done.
            state = PDEClose;
        }
        break;
    }
    default:
        cleared = false;
        break;
    }
    // state_done tests AUTOTRANSFER before it writes the restart file, so this is what keeps a
    // failed run from leaving one.
    if (cleared && problem) problem->AUTOTRANSFER = 0;
}

// From PDEParsed to PDEEndStage problem is dereferenced, so those states must be entered only once
// a problem has been built.
void PDEThread::run_state() {
    UIServices& ui = ui_services();
    switch (state.load()) {
    case PDEStart:
        // Set before the post, so whoever waits on start_semaphore finds the job already in
        // PDEIdle. The fall-through then enters the idle wait in the same pass.
        state = PDEIdle;
        semaphore_post(&start_semaphore, "PDEThread::run");
        [[fallthrough]];
    case PDEIdle:
        ui.editmode(page, 8);
        ui.activetab(page, false);
        // No next state is stored here: the thread that posts run_semaphore must first set state
        // or request, or the loop comes straight back to this wait.
        semaphore_wait(&run_semaphore, "PDEThread::run::pdeidle");
        if (timing_switch) log_message("PDEIdle Resumes");
        break;
    case PDENamed:
        state_named();
        break;
    case PDEDefined:
        state_defined();
        break;
    case PDEParsed: {
        ui.editmode(page, 2);
        if (run_mode == 1 && problem) problem->AUTOMESH = 0;
        state = Control::do_gridgen(*problem);
        if (ui.pages_stay()) task_list.synchronize("PDEThread::state_machine", thread_num());
        break;
    }
    case PDEGridded:
        // state_named clears optimiser_started for each run; a pass that comes back here with it
        // set goes straight on to the analysis.
        if (optimising && !optimiser_started) Control::do_optimize(*problem);
        state = Control::do_analyze(*problem);
        break;
    case PDEAnalyzed:
        state = Control::do_runjob(*problem);
        break;
    case PDESolved:
        state = Control::do_finalplots(*problem);
        break;
    case PDEEndStage:
        // Tasks queued during this stage must have run before do_nextstage moves the problem on.
        task_list.synchronize("PDEThread::run:pdeendstage", thread_num());
        state = Control::do_nextstage(*problem);
        // Kept in the thread because state_defined replaces the problem object and gives the new
        // one this number.
        stage_number = problem->stage;
        break;
    case PDEDone:
        state_done();
        break;
    case PDEStop:
        task_list.synchronize("PDEThread::run:pdestop", thread_num());
        // do_stop needs a problem; without one the job goes on to PDEDone, whose code accepts
        // null.
        state = problem ? Control::do_stop(*problem, PDEStop) : PDEDone;
        ui.editmode(page, 8);
        break;
    case PDEClose:
        state_close();
        break;
    case PDEBatchrun:
        state_batchrun();
        break;
    default:
        break;
    }
}

// Resets what belongs to a single run. stage_number is set to 1 here and not in state_defined,
// which only passes on the number it finds.
void PDEThread::state_named() {
    last_wall_shown = 0;
    last_cpu_shown = 0;
    wall_start = clock_ms();
    // The log counts from the same reading as wall_start, so both measure from one moment.
    set_log_time_base(wall_start);
    cpu_start = cpu_time_ms();
    open_logfile();
    context_->storage_bytes = 0;
    stage_number = 1;
    // A run optimises only when its own script says so.
    optimising = 0;
    optimiser_started = 0;
    optimiser_values = nullptr;
    if (optimiser) optimiser->reset();
    ui_services().clearplotpanel(page, true);
    // The same graphics_file object serves run after run, so the last file is closed before
    // create_pending reuses it.
    graphics_file.close();
    // The previous run's graphics file stays until this run writes its first group.
    if (!graphics_file.create_pending(32768, graphics_path.c_str())) {
        std::string text = std::string("Can't create graphics file ") + graphics_path.c_str();
        Fatal_Error(text.c_str());
    }
    if (debug_file) {
        TimeStamp now;
        char when[64];
        now.text(when, sizeof when);
        std::fprintf(debug_file,
                     "\n================================================================\n");
        std::fprintf(debug_file, "===  %s  %s\n", global_data.banner.c_str(),
                     global_data.notice.c_str());
        std::fprintf(debug_file, "===  %s%s%s %s\n", folder.c_str(), name.c_str(),
                     extension.c_str(), when);
        std::fprintf(debug_file,
                     "================================================================\n");
        // Flushed so the header reaches the file even if the run then crashes.
        std::fflush(debug_file);
    }
    state = PDEDefined;
}

void PDEThread::state_defined() {
    UIServices& ui = ui_services();
    ui.editmode(page, 4);
    ui.activetab(page, true);
    if (problem) {
        // The panes let go of the old problem's drawings first.
        ui.detach_plots(page);
        delete problem;
        problem = nullptr;
        memory_kib(true);
        context_->storage_bytes = 0;
    }
    // Built after the old problem is deleted, so the two do not take up memory together.
    PDEData* pd = new PDEData(this, name.c_str(), folder.c_str(), stage_number, batch_child);
    pd->run_mode = run_mode;
    pd->stage = stage_number;
    problem_clock_mark = (uint32_t)clock_ms();
    pd->graphics = &graphics_file;
    // do_parse picks the next state. If it throws, the pool code below is skipped and pool may
    // stay null, which pool_shutdown accepts.
    state = Control::do_parse(*pd);
    int items = 100;
    // A pool that is still there is reused at its old size; worker_count is read only when a new
    // one is made.
    if (!pool) {
        // Holds the count between 1 and thread_max: with a thread_max of 8, a worker_count of 0
        // gives 1, 5 gives 5 and 12 gives 8.
        int n = worker_count < 1                        ? 1
                : worker_count > global_data.thread_max ? global_data.thread_max
                                                        : worker_count;
        pool = new ServiceThreadVector(n, debug_file, job_log);
        items = 0;
    }
    pool->parallel_service(&PDEThread::servicestartup, &problem, items, "servicestartup");
}

void PDEThread::state_done() {
    task_list.synchronize("PDEThread::run:pdedone", thread_num());
    ui_services().editmode(page, 8);
    // A batch child is left out because state_close has its own interrupt report for it.
    if (!batch_child && problem && problem->stop_request > 0) log_message(" User Interrupt");
    // The restart file holds the mesh and its solution: a run that made no mesh
    // (parse only, or stopped before the grid) has none to write, and a failed
    // run (AUTOTRANSFER cleared) writes none.
    if (problem && problem->mesh && problem->AUTOTRANSFER && global_data.config &&
        global_data.config->auto_transfer)
        write_restart_file();
    pool_shutdown("PDEThread::pdedone");
    // Unattended jobs close at once. An interactive one goes idle with its problem kept, to be
    // deleted later by state_defined or state_close.
    if (batch_child || global_data.no_notice || !ui_services().pages_stay()) {
        state = PDEClose;
    } else {
        time_summary("Problem");
        state = PDEIdle;
    }
}

// Needs problem to be set, which state_done checks. A failure is logged and shown as a warning,
// but changes neither state nor run_failed.
void PDEThread::write_restart_file() {
    TRACE_FN("PDEThread::write_restart_file");
    const std::string path =
        std::string(output_folder().c_str()) + name.c_str() + global_data.restart_suffix;
    std::string error;
    if (problem->eigenvalue) {
        // One file per mode, named after the script.
        const std::string stem = std::string(output_folder().c_str()) + name.c_str();
        // Success here is zero or more, while restart_transfer in the other branch answers true;
        // falling out of either branch means failure.
        if (restart_modes(*problem, stem, error) >= 0) return;
    } else if (restart_transfer(*problem, path, error)) {
        return;
    }
    const std::string text = "Can't write the restart file: " + error + "\n";
    problem->log(text.c_str());
    if (debug_file) std::fprintf(debug_file, "%s", text.c_str());
    ui_services().warning_message("Restart File", text.c_str());
}

void PDEThread::state_close() {
    UIServices& ui = ui_services();
    task_list.synchronize("PDEThread::run:pdeclose", thread_num());
    // Held until return, through the questions and the batch delay too. The task thread must not
    // wait for close_lock, since this thread waits for the task thread in synchronize while
    // holding it.
    MutexLocker hold(close_lock, "PdeClose", thread_num());
    // Does nothing after state_done, but a job sent here directly by a close request or an
    // exception may still have its pool.
    pool_shutdown("serviceshutdown");
    ThreadContext::free_matrix_work(context_);
    if (batch_child && ui.pages_stay()) {
        if (problem && problem->stop_request > 0) {
            batch_aborted = 1;
            // The parent first takes the menu flag's value; a yes to the question below then
            // forces it to 1.
            if (batch_parent_link) batch_parent_link->batch_aborted = global_data.menu_flag.load();
            ui.warning_message("Interrupt", "Program Stopped by User!");
            log_message(" User Interrupt");
            std::string q = std::string("Do you want to terminate BATCH run\n ") +
                            (batch_parent_link ? batch_parent_link->name.c_str() : "") + "?";
            if (ui.askyesno("Interrupt", q.c_str(), true) && batch_parent_link)
                batch_parent_link->batch_aborted = 1;
        }
        if (!batch_aborted) {
            void* gauge = page ? page->gauge : nullptr;
            ui.progress_start(gauge, "Delay", batch_delay, false);
            task_list.synchronize("PDEThread::run:batchdelay", thread_num());
            // One step a second, with the abort flag tested each time. With batch_delay 5 and an
            // abort first seen in the third pass, the pause lasts about 2 seconds, yet the gauge
            // still gets its 5 increments.
            for (int i = 0; i < batch_delay; i++) {
                ui.progress_increment(gauge, 1);
                task_list.synchronize("PDEThread::run:batchdelay", thread_num());
                if (!batch_aborted) sleep_ms(1000);
            }
        }
    }
    if (!batch_child && job_log) {
        time_summary("Stop");
        std::fclose(job_log);
        job_log = nullptr;
        if (context_->second_file && context_->second_file != debug_file)
            context_->second_file = nullptr;
    }
    if (problem) {
        PDEData* pd = problem;
        // A failed do_close must still free the problem. The rethrown exception reaches the
        // handlers in state_machine, whose guard then ends the job even if they chose another
        // state.
        try {
            Control::do_close(*pd);
            task_list.synchronize("PDEThread::run:pdeclose", thread_num());
        } catch (...) {
            ui.detach_plots(page);
            delete pd; // clears the problem-object field
            throw;
        }
        ui.detach_plots(page);
        delete pd;
    }
    // Set ahead of closejob, so the guard sees a finished close and does not ask for the page to
    // be closed a second time.
    state = PDEEnded;
    task_list.synchronize("PDEThread::run:pdeclose", thread_num());
    if (global_data.no_notice && !batch_child && ui.pages_stay()) ui.autoquit();
    // state_machine still reads state after this returns, so the thread object must outlive the
    // call.
    ui.closejob(page, this);
}

// Runs one script per pass and leaves state at PDEBatchrun, so the loop polls for requests between
// scripts. A list of 3 takes four passes: three run a script and the fourth finds the list empty.
void PDEThread::state_batchrun() {
    UIServices& ui = ui_services();
    if (global_data.parse_only || global_data.tab_expand) batch_delay = 0;
    if (batch_list.length == 0 || batch_aborted || global_data.menu_flag) {
        // The default ending; an interactive batch with notices on replaces it with PDEIdle below.
        state = PDEClose;
        time_summary("Batch");
        if (!global_data.no_notice && !batch_child && ui.pages_stay()) {
            ui.askok(global_data.program_name.c_str(), "Batch Done.");
            ui.editmode(page, 1);
            state = PDEIdle;
        }
        return;
    }
    // Points into the list's first entry, the list being 1-based, so that entry must stay until
    // the child has finished with it.
    const char* entry = batch_list[1].c_str();
    ThreadContext* c = context_;
    snprintf(c->text, ThreadContext::text_size, "Batch_Run %s\n", entry);
    if (debug_file) {
        std::fputs(c->text, debug_file);
        std::fflush(debug_file);
    }
    if (!ui.pages_stay()) {
        std::printf("--START-- %s\n", entry);
        std::fflush(stdout);
    }
    ui.batch_run(entry, this);
    // Blocks until run_semaphore is posted, the same semaphore that PDEIdle waits on. Only then is
    // the child link dropped and the entry removed, which brings the next script to position 1.
    semaphore_wait(&run_semaphore, "PDEThread::run:pdebatchrun");
    task_list.synchronize("PDEThread::run:pdebatchrun", thread_num());
    batch_child_link = nullptr;
    batch_list.remove(1);
}
