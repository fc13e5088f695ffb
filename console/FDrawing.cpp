#include "console/FDrawing.h"

#include "job/TaskList.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

const char* const drawing_exports_missing =
    "Exporting a drawing as EMF, EPS or SVG is not available in this build";

FDrawing::FDrawing(PlotStyle* plot_style) : Drawing(nullptr, plot_style) {
    TRACE_FN("FDrawing::FDrawing1");
    creator = short(thread_number());
}

void FDrawing::exportplot(const char* file, int format, int width, int pen) {
    (void)file;
    (void)width;
    (void)pen;
    if (format < 1 || format > 3) return;
    Exec_Error(drawing_exports_missing);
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
