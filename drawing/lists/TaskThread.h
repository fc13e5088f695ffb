// Drawing lists are swapped, merged, written, exported and freed on the task
// thread (the user-interface thread; the console's main thread) only.  The
// drawing library cannot reach the task queue itself: the job spine installs a
// hook that pushes the task and waits until it has run.
#pragma once

#include <cstdint>

// The task codes of those operations, as the task queue numbers them.
enum DrawingTask : int32_t {
    writeplot_task = 24,
    swaplists_task = 43,
    mergelists_task = 44,
    eraselists_task = 45,
    exportdrawing_task = 50,
};

// Pushes the task with its fields and waits on it under wait_name.
using TaskThreadHook = void (*)(int code, void* first_pointer, int first, void* second_pointer,
                                int second, const char* wait_name);

// Installs the hook (null removes it).
void set_task_thread_hook(TaskThreadHook hook);

// Hands the operation to the task thread and returns true once it has run
// there.  False when the caller is to run it itself: the caller is the task
// thread, or no hook is installed (a program without a task queue, tests).
bool run_on_task_thread(int code, void* first_pointer, int first, void* second_pointer, int second,
                        const char* wait_name);
