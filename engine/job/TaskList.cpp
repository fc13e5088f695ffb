/*
 * Passes work from other threads to the task thread and runs it there in the order it was pushed.
 * push appends a record under the lock and signals the consumer; one_task takes the first record
 * off under the same lock and runs it with the lock released, so a handler can push more tasks.
 * push_wait adds a semaphore that one_task posts afterwards, and synchronize uses this with a task
 * that does nothing, as a barrier.
 */
#include "job/TaskList.h"

#include <cstring>
#include <string>

#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

// Indexed by task code: a code inserted in the enum needs its name at the same place, and one
// added at the end without a name leaves a null here.
const char* const task_names[task_code_count] = {
    "NO_TASK",         "NEWFILE",     "OPENFILE",       "SAVEFILE",    "SAVEASFILE",
    "CLOSEFILE",       "VIEWFILE",    "RUNJOB",         "CLOSEJOB",    "EDITMODE",
    "SETBUTTON",       "EXITALL",     "EXPLODE",        "IMPLODE",     "CREATEPANE",
    "CREATEPANEL",     "RESIZEPANEL", "DISPLAYGROUP",   "DISPLAYALL",  "HIDEPANEL",
    "REDRAWPANE",      "SHOWLAYOUT",  "CLEARPLOTPANEL", "READPLOT",    "WRITEPLOT",
    "EXPORTPLOT",      "AUTOEXPORT",  "PRINT",          "ROTATE",      "STOPMENU",
    "BATCHRUN",        "ACTIVETAB",   "WAITEVENT",      "PARSERROR",   "BUILDSELECTOR",
    "SIDEPANELRESIZE", "SETCAPTION",  "DESTRUCTPDE",    "HEAPSUMMARY", "HEAPDUMP",
    "KEYBOARD",        "PROGRESS",    "SYNCHRONIZE",    "SWAPLISTS",   "MERGELISTS",
    "ERASELISTS",      "DIALOG",      "ENDDIALOG",      "GETDOUBLE",   "INITGL",
    "EXPORTDRAWING",
};

TaskList task_list;

void illegal_task(Task&) {
    Dialog::askok("Error", "Illegal Task");
}

TaskList::TaskList() {
    capacity = initial_capacity;
    // One extra record because index 0 is not used.
    records = new Task[capacity + 1]();
}

TaskList::~TaskList() {
    delete[] records;
}

// The caller must hold the lock, as records is replaced. A capacity of 100 becomes 100 * 5 / 4 +
// 100 = 225, and 225 becomes 381.
void TaskList::grow() {
    int grown = capacity * 5 / growth_divisor + growth_increment;
    Task* r = new Task[grown + 1]();
    for (int i = 1; i <= count; i++)
        r[i] = records[i];
    delete[] records;
    records = r;
    capacity = grown;
}

// Stores the pointers and text as given, without copying what they point to, so they must stay
// valid until the task has run.
int TaskList::push(int code, void* first_pointer, int first, void* second_pointer, int second,
                   const char* text, wxSemaphore* done, int pusher) {
    TraceEntry trace("TaskList::push", pusher);
    int n;
    {
        MutexLocker hold(lock, "Tasklist:push", pusher);
        if (count + 1 > capacity) grow();
        n = ++count;
        if (n > high_water) high_water = n;
        Task& t = records[n];
        t.code = code;
        t.first = first;
        t.second = second;
        t.first_pointer = first_pointer;
        t.second_pointer = second_pointer;
        t.text = text;
        t.done = done;
        t.pusher = pusher;
        t.on_task_thread = is_thread(thread_table.ui_thread) ? 1 : 0;
        // A task semaphore is posted for each push. The wake hook is called only when the queue
        // was empty, since drain goes on until nothing is left.
        if (task_semaphore)
            semaphore_post(task_semaphore, "Tasklist::push");
        else if (n == 1 && wake)
            wake();
    }
    return n;
}

void TaskList::push_wait(int code, void* first_pointer, int first, void* second_pointer, int second,
                         const char* text, const char* wait_name, int pusher) {
    // Lives on this stack frame, which the wait keeps in place until one_task posts it.
    wxSemaphore done(0);
    push(code, first_pointer, first, second_pointer, second, text, &done, pusher);
    semaphore_wait(&done, wait_name);
}

void TaskList::one_task(int thread) {
    TraceEntry trace("TaskList::one_task", thread);
    Task t;
    {
        MutexLocker hold(lock, "Tasklist::pull", thread);
        // drain reads count without the lock, so the queue may be empty by now.
        if (count == 0) return;
        t = records[1];
        // With 3 records, 2 and 3 move down to 1 and 2, record 3 is blanked and count becomes 2.
        std::memmove(static_cast<void*>(&records[1]), &records[2], sizeof(Task) * (count - 1));
        records[count] = Task();
        --count;
    }
    // Exceptions stop here, those from halt_message included, so the post at the end is reached
    // and a waiting pusher is released even when its task failed.
    try {
        if (t.code != SYNCHRONIZE) {
            if (handler)
                handler(t);
            else
                illegal_task(t);
        }
    } catch (RTException& e) {
        ThreadContext* c = thread_context(thread);
        std::string text;
        char b[256];
        snprintf(b, sizeof b, "TaskList Catches RTException (%d,%p,%p) (dbf=%p)\n", e.category,
                 (void*)e.message, (void*)e.traceback, c ? (void*)c->log : nullptr);
        text += b;
        snprintf(b, sizeof b, "errmsg=%p  tracelist=%p\n", (void*)e.message, (void*)e.traceback);
        text += b;
        if (e.message) text += std::string("errmsg: ") + e.message + "\n";
        if (e.traceback) text += std::string("Traceback:\n") + e.traceback + "\n";
        try {
            halt_message("Error", text.c_str());
        } catch (...) {
        }
    } catch (...) {
        log_printf("Task_loop Caught exception!\n");
        ThreadContext* c = thread_context(thread);
        const char* tb = c && c->trace ? c->trace->traceback10() : "";
        fputs(tb, stdout);
        std::string text = std::string("Unknown exception in Task_loop\n") + tb + "\n";
        try {
            halt_message("Error", text.c_str());
        } catch (...) {
        }
    }
    if (t.done && !t.on_task_thread) semaphore_post(t.done, "TaskList::one_task");
}

void TaskList::drain(int thread) {
    // Tasks pushed while this runs are carried out too.
    while (count > 0)
        one_task(thread);
}

void TaskList::synchronize(const char* name, int thread) {
    push_wait(SYNCHRONIZE, nullptr, 0, nullptr, 0, nullptr, name, thread);
}
