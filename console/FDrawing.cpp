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

void FDrawing::merge_redraw() {
    // The main thread merges at once: it must not wait for its own task.
    if (is_thread(thread_table.ui_thread)) {
        page_list->merge_lists();
        return;
    }
    task_list.push_wait(MERGELISTS, page_list, 0, nullptr, 0, nullptr, "FDrawing::merge_redraw",
                        thread_number());
}

void FDrawing::swap_redraw() {
    if (is_thread(thread_table.ui_thread)) {
        page_list->swap_lists();
        return;
    }
    task_list.push_wait(SWAPLISTS, page_list, 0, nullptr, 0, nullptr, "FDrawing::swap_redraw",
                        thread_number());
}
