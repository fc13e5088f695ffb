// The job thread of one script page: its names and files, its semaphores and
// locks, the batch list, and while a run exists the problem object and the
// worker pool.  Its body is the state machine of the run (StateMachine.cpp).
#pragma once

#include <cstdio>
#include <string>

#include <wx/thread.h>

#include "containers/BStringVector.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "exports/GridExports.h"
#include "histories/HistoryStore.h"
#include "math/RanfGenerator.h"
#include "problem/JobRecord.h"
#include "problem/Owned.h"
#include "runtime/BThread.h"
#include "runtime/NamedMutex.h"
#include "text/BFile.h"

class ServiceThreadVector;
class SimplexOptimizer;

enum JobState : int32_t {
    PDEStart = 0,
    PDEIdle = 1,
    PDENamed = 2,
    PDEDefined = 4,
    PDEParsed = 5,
    PDEGridded = 6,
    PDEAnalyzed = 7,
    PDESolved = 8,
    PDEEndStage = 9,
    PDEDone = 10,
    PDEStop = 11,
    PDEClose = 12,
    PDEEnded = 13,
    PDEBatchrun = 14,
};

// The state's name as the timing log writes it ("" for the unnamed states).
const char* job_state_name(int state);

class PDEThread : public BThread, public JobRecord {
public:
    std::atomic<int32_t> state{PDEStart};
    BFile graphics_file;
    wxSemaphore start_semaphore{0};
    wxSemaphore run_semaphore{0};
    PlotVectors plot_vectors;
    // The open netCDF files of a run whose stages are read and meshed afresh.
    GridExports::CdfCarrier cdf_files;
    NamedMutex close_lock;
    Owned<SimplexOptimizer> optimiser = owned_null<SimplexOptimizer>();
    uint8_t run_failed = 0; // the run ended by an error or a user stop
    uint8_t optimiser_started = 0;
    FILE* debug_file = nullptr;

    PDEThread(const char* script_path, bool batch_child, JobPage* page);
    ~PDEThread() override;

    void run() override;
    void state_machine();
    void setpdename(const char* path);
    void open_logfile();
    int memory_kib(bool store) override;
    bool find_file(const char* file_name, BString& result);
    static int servicestartup(void* data, int first, int last, int worker, int thread);
    static int serviceshutdown(void* data, int first, int last, int worker, int thread);

    // One state's work; returns with the state word set to the next state.
    void run_state();
    // The exception handlers of the state machine, by category.
    void catch_rt(const class RTException& e);

    // The folder the run's files go to.
    BString output_folder() const;

private:
    void pool_shutdown(const char* name);
    void state_named();
    void state_defined();
    void state_done();
    void state_close();
    void state_batchrun();
    void log_text_line(const char* text);
    // A failed run: closes the job, or shows the text and ends the run.
    // The automatic restart file of a run that ended normally, beside the
    // script or in its output folder; a file that cannot be written is
    // reported with its name.
    void write_restart_file();
    void end_failed_run(const std::string& text, bool close);
};
