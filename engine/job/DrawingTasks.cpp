/*
 * Carries drawing operations across threads. The installed hook turns a request into a queued task
 * and waits for it in push_wait; run_drawing_task later casts the task's untyped pointers back to
 * the types its code implies and makes the call. Both sides must agree on what each pointer and
 * number means for a code, since the casts rest on the code alone.
 */
#include "job/DrawingTasks.h"

#include "canvas/Drawing.h"
#include "job/TaskList.h"
#include "lists/PageList.h"
#include "lists/TaskThread.h"
#include "runtime/ThreadContext.h"
#include "text/BFile.h"

// The hook queues the code it is given unchanged, so both enumerations need the same numbers; a
// mismatch stops the build.
static_assert(int(writeplot_task) == int(WRITEPLOT) && int(swaplists_task) == int(SWAPLISTS) &&
              int(mergelists_task) == int(MERGELISTS) && int(eraselists_task) == int(ERASELISTS) &&
              int(exportdrawing_task) == int(EXPORTDRAWING));

namespace {

void push_and_wait(int code, void* first_pointer, int first, void* second_pointer, int second,
                   const char* wait_name) {
    task_list.push_wait(code, first_pointer, first, second_pointer, second, nullptr, wait_name,
                        thread_number());
}

} // namespace

void install_drawing_task_hook() {
    set_task_thread_hook(push_and_wait);
}

bool run_drawing_task(Task& t) {
    switch (t.code) {
    case WRITEPLOT:
        // A null drawing or page list makes the task a no-op that still counts as handled, so the
        // result tells only whether the code is known here.
        if (t.first_pointer)
            static_cast<Drawing*>(t.first_pointer)
                ->GUIwriteplot(static_cast<BFile*>(t.second_pointer), t.first);
        return true;
    case SWAPLISTS:
        if (t.first_pointer) static_cast<PageList*>(t.first_pointer)->swap_lists();
        return true;
    case MERGELISTS:
        if (t.first_pointer) static_cast<PageList*>(t.first_pointer)->merge_lists();
        return true;
    case ERASELISTS:
        if (t.first_pointer) static_cast<PageList*>(t.first_pointer)->erase_lists();
        return true;
    // The last number packs two values: 800 x 256 + 2 = 204802 gives 800 by the shift and 2 by the
    // mask, so the low part must stay within 0 to 255.
    case EXPORTDRAWING:
        if (t.first_pointer)
            static_cast<Drawing*>(t.first_pointer)
                ->export_drawing(static_cast<const char*>(t.second_pointer), t.first, t.second >> 8,
                                 t.second & 0xFF);
        return true;
    default:
        return false;
    }
}
