// The program-wide queue of tasks that other threads hand to the task thread
// (the user-interface thread; the console's main thread).
#pragma once

#include <atomic>
#include <cstdint>

#include <wx/thread.h>

#include "runtime/NamedMutex.h"

enum TaskCode : int32_t {
    NO_TASK = 0,
    NEWFILE,
    OPENFILE,
    SAVEFILE,
    SAVEASFILE,
    CLOSEFILE,
    VIEWFILE,
    RUNJOB,
    CLOSEJOB,
    EDITMODE,
    SETBUTTON,
    EXITALL,
    EXPLODE,
    IMPLODE,
    CREATEPANE,
    CREATEPANEL,
    RESIZEPANEL,
    DISPLAYGROUP,
    DISPLAYALL,
    HIDEPANEL,
    REDRAWPANE,
    SHOWLAYOUT,
    CLEARPLOTPANEL,
    READPLOT,
    WRITEPLOT,
    EXPORTPLOT,
    AUTOEXPORT,
    PRINT,
    ROTATE,
    STOPMENU,
    BATCHRUN,
    ACTIVETAB,
    WAITEVENT,
    PARSERROR,
    BUILDSELECTOR,
    SIDEPANELRESIZE,
    SETCAPTION,
    DESTRUCTPDE,
    HEAPSUMMARY,
    HEAPDUMP,
    KEYBOARD,
    PROGRESS,
    SYNCHRONIZE,
    SWAPLISTS,
    MERGELISTS,
    ERASELISTS,
    DIALOG,
    ENDDIALOG,
    GETDOUBLE,
    INITGL,
    EXPORTDRAWING,
    task_code_count
};

// The task names in code order.
extern const char* const task_names[task_code_count];

struct Task {
    int32_t code = 0;
    int32_t first = 0;
    int32_t second = 0;
    void* first_pointer = nullptr;
    void* second_pointer = nullptr;
    const char* text = nullptr;
    wxSemaphore* done = nullptr; // posted after the task ran, unless pushed on the task thread
    uint8_t on_task_thread = 0;
    int32_t pusher = 0;
};

class TaskList {
public:
    // Runs one task's operation on the task thread; installed by the front end.
    using Handler = void (*)(Task& task);

    NamedMutex lock;
    std::atomic<int32_t> count{0}; // read unlocked by drain
    int32_t capacity = 0;
    int32_t high_water = 0;
    Task* records = nullptr; // 1-based, capacity + 1 records
    // The console's task semaphore, posted by every push; null in a program
    // whose pushes wake its idle loop instead (wake below).
    wxSemaphore* task_semaphore = nullptr;
    void (*wake)() = nullptr;
    Handler handler = nullptr;

    static constexpr int initial_capacity = 100;
    static constexpr int growth_divisor = 4;
    static constexpr int growth_increment = 100;

    TaskList();
    ~TaskList();
    TaskList(const TaskList&) = delete;
    TaskList& operator=(const TaskList&) = delete;

    int push(int code, void* first_pointer, int first, void* second_pointer, int second,
             const char* text, wxSemaphore* done, int pusher);
    // Pushes and waits on a fresh semaphore for the task to have run.
    void push_wait(int code, void* first_pointer, int first, void* second_pointer, int second,
                   const char* text, const char* wait_name, int pusher);
    void one_task(int thread);
    void drain(int thread);
    // Returns when every task pushed before it has run; never on the task thread.
    void synchronize(const char* name, int thread);

private:
    void grow();
};

extern TaskList task_list;

// The handler's answer to a code it does not carry out.
void illegal_task(Task& task);
