#include "console/FDrawing.h"

#include "job/TaskList.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

FDrawing::FDrawing(PlotStyle* plot_style) : Drawing(nullptr, plot_style) {
    TRACE_FN("FDrawing::FDrawing1");
    creator = short(thread_number());
}

void FDrawing::exportplot(const char* file, int format, int width, int pen) {
    if (format < 1 || format > 3) return;
    // The main thread exports at once: it must not wait for its own task.
    if (is_thread(thread_table.ui_thread)) {
        export_drawing(file, format, width, pen);
        return;
    }
    const int value = (width & 0xFFFF) * 256 + (pen & 0xFF);
    task_list.push_wait(EXPORTDRAWING, this, format, const_cast<char*>(file), value, nullptr,
                        "FDrawing::exportplot", thread_number());
}

namespace {

// The main thread acts at once (it must not wait for its own task); any other
// thread hands the page list to it and waits.
void on_main_thread(PageList* pages, int code, void (PageList::*operation)(), const char* name) {
    if (is_thread(thread_table.ui_thread)) {
        (pages->*operation)();
        return;
    }
    task_list.push_wait(code, pages, 0, nullptr, 0, nullptr, name, thread_number());
}

} // namespace

void FDrawing::merge_redraw() {
    on_main_thread(page_list, MERGELISTS, &PageList::merge_lists, "FDrawing::merge_redraw");
}

void FDrawing::swap_redraw() {
    on_main_thread(page_list, SWAPLISTS, &PageList::swap_lists, "FDrawing::swap_redraw");
}
