/*
 * Passes an operation to the task thread through an atomically stored hook, or tells the caller to
 * run it.
 */
#include "lists/TaskThread.h"

#include <atomic>

#include "runtime/ThreadContext.h"

namespace {

std::atomic<TaskThreadHook> task_hook{nullptr};

} // namespace

void set_task_thread_hook(TaskThreadHook hook) {
    task_hook.store(hook, std::memory_order_release);
}

bool run_on_task_thread(int code, void* first_pointer, int first, void* second_pointer, int second,
                        const char* wait_name) {
    TaskThreadHook hook = task_hook.load(std::memory_order_acquire);
    // The task thread must not wait for a task that only it can run.
    if (!hook || is_thread(thread_table.ui_thread)) return false;
    hook(code, first_pointer, first, second_pointer, second, wait_name);
    return true;
}
