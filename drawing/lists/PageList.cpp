/*
 * Owns the lists of a page and applies swap, merge, erase and layout changes to them. Null entries
 * are skipped, so these calls stay valid after erase_lists.
 */
#include "lists/PageList.h"

#include "lists/TaskThread.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"

PageList::PageList() {
    for (DrawList*& l : lists)
        l = new DrawList();
}

PageList::~PageList() {
    try {
        // Once the task has erased the lists, the erase_lists call below finds only null pointers.
        // Exceptions are caught because none may leave a destructor.
        run_on_task_thread(eraselists_task, this, 0, nullptr, 0, "PageList::destruct");
    } catch (RTException& e) {
        log_printf("PageList::~PageList: %s\n", e.message ? e.message : "");
    } catch (...) {
    }
    // Without a task thread (or when handing over failed) the caller frees them.
    erase_lists();
}

void PageList::swap_lists() {
    for (DrawList* l : lists)
        if (l) l->swap();
}

void PageList::merge_lists() {
    for (DrawList* l : lists)
        if (l) l->merge();
}

void PageList::erase_lists() {
    for (DrawList*& l : lists) {
        delete l;
        // Cleared so that a second erase does nothing.
        l = nullptr;
    }
}

void PageList::set_export_layout() {
    // Each row is x0, y0, x1, y1 for lists 1 to 4; list 5 keeps its region.
    static const float regions[4][4] = {
        {0.02f, 0.09f, 0.66f, 0.94f},
        {0.66f, 0.09f, 1.0f, 0.94f},
        {0.0f, 0.94f, 1.0f, 1.0f},
        {0.0f, 0.0f, 1.0f, 0.09f},
    };
    for (int i = 0; i < 4; ++i)
        if (DrawList* l = lists[i]) {
            l->region_x0 = regions[i][0];
            l->region_y0 = regions[i][1];
            l->region_x1 = regions[i][2];
            l->region_y1 = regions[i][3];
        }
}

void PageList::reset_layout() {
    for (int i = 0; i < 4; ++i)
        if (DrawList* l = lists[i]) {
            l->region_x0 = l->region_y0 = 0;
            l->region_x1 = l->region_y1 = 1;
        }
}
