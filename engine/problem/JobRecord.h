// What the problem object and its services read of the job that runs it: the
// request word, the clocks of the run, the job log and the names.  The job
// thread (job/PDEThread.h) is a JobRecord; the problem keeps a JobRecord link.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "containers/BString.h"
#include "containers/BStringVector.h"
#include "math/RanfGenerator.h"
#include "runtime/NamedMutex.h"
#include "runtime/TimeStamp.h"

class PDEData;
class ServiceThreadVector;

// The page record of a front end, as far as the job spine reads it.
class JobPage {
public:
    virtual ~JobPage() = default;
    class PDEThread* thread = nullptr;
    bool consolidate = false; // output goes to the sub-folder below
    BString output_folder;    // "<name>_output/"
    void* plot_panel = nullptr;
    void* side_panel = nullptr;
    void* gauge = nullptr;
    void* editor = nullptr;
};

// Request words written by the user interface.
enum JobRequest : int {
    request_none = 0,
    request_pause = 1,
    request_test_stop = 2,
    request_close = 3,
    request_stop = 4,
    request_acknowledged = 5,
};

class JobRecord {
public:
    JobRecord() = default;
    virtual ~JobRecord() = default;
    JobRecord(const JobRecord&) = delete;
    JobRecord& operator=(const JobRecord&) = delete;

    uint8_t run_mode = 0; // 0 Run, 1 Domain Review
    uint8_t batch_child = 0;
    uint8_t batch_parent = 0;
    std::atomic<uint8_t> batch_aborted{0};
    uint8_t optimising = 0;
    // The optimiser's current proposal (parameter units, in VERSUS order) once its
    // search has started; a stage whose script is read again takes its values.
    const std::vector<double>* optimiser_values = nullptr;
    uint8_t start_failed = 0;
    uint8_t batch_script = 0; // set by the script reader for a batch script
    // A solve of the run stopped at its step limit without meeting its test.
    std::atomic<uint8_t> run_unconverged{0};
    // An output file of the run (an export, a picture, the graphics file) could
    // not be written.
    std::atomic<uint8_t> run_outputs_failed{0};
    int32_t batch_delay = 1;
    BStringVector batch_list; // the scripts of a batch script, in order
    std::atomic<int32_t> request{0};
    int32_t saved_request = 0;
    int32_t stage_number = 0;
    int32_t sys_errors = 0;
    int32_t worker_count = 1;
    uint64_t problem_clock_mark = 0;
    int64_t wall_start = 0;
    int64_t cpu_start = 0;
    std::atomic<int64_t> last_wall_shown{0};
    std::atomic<int64_t> last_cpu_shown{0};
    TimeStamp job_start_time;
    TimeStamp summary_time;
    JobRecord* batch_parent_link = nullptr;
    JobRecord* batch_child_link = nullptr;
    JobPage* page = nullptr;
    PDEData* problem = nullptr;          // the problem handle is the address of this field
    ServiceThreadVector* pool = nullptr; // the run's workers, while a run exists
    FILE* job_log = nullptr;
    short job_thread_number = 0; // the thread-table slot of the job
    TimeStamp parse_time;
    BString script_path;
    BString folder;
    BString name;
    BString extension;
    BString graphics_path;
    BString log_path;
    BString debug_path;
    NamedMutex log_lock;
    RanfGenerator random; // the job's own generator, seeded from the clock

    // One job-log entry: " +wall| cpu| " and the text (null: the prefix alone).
    void log_elapsed_time(const char* text);
    // One job-log line: line feeds become blanks, one line feed is appended.
    void log_message(const char* text);
    // "\n %s Time:%s  Elapsed Time:%s\n" with the label.
    void time_summary(const char* label);
    // Container storage of the job in KiB (the job thread's own counter here).
    virtual int memory_kib(bool store);

    // The times of the entry prefix, from milliseconds ("%2lld:%02lld:%02lld" or
    // "%5lld:%02lld"; with the timing switch the millisecond forms).
    static void entry_time_text(char* buf, size_t n, long long ms, bool timing);
};
