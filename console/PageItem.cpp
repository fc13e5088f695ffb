/*
 * Links each job's page at the tail of a list shared through PageItem::head, and on deletion
 * unlinks the page before deleting its job thread. The list has no lock here; remove() asserts the
 * calling thread instead.
 */
#include "console/PageItem.h"

#include "job/PDEThread.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

PageItem* PageItem::head = nullptr;

PageItem::PageItem(const char* script_path) {
    creator = (short)::thread_number();
    path.set(script_path);
    path.split_path(folder, name, extension, '/');
    if (!head) {
        head = this;
    } else {
        PageItem* last = head;
        while (last->next)
            last = last->next;
        last->next = this;
        prior = last;
    }
    linked = true;
}

PageItem::~PageItem() {
    TRACE_FN("PageItem::~PageItem");
    if (linked) remove();
    delete thread;
    thread = nullptr;
}

PageItem* PageItem::remove() {
    assert_thread("PageItem::~PageItem");
    try {
        if (prior) {
            // A neighbour that does not point back raises an error, which the catch below logs and
            // turns into null, so the destructor still goes on to delete the thread.
            if (prior->next != this) Exec_Error("PageItem link error prior->next != this\n");
            prior->next = next;
        } else if (head == this) {
            head = next;
        }
        if (next) {
            if (next->prior != this) Exec_Error("PageItem link error next->prior != this\n");
            next->prior = prior;
        }
    } catch (...) {
        log_printf("Exception in PageItem remove \n");
        return nullptr;
    }
    next = prior = nullptr;
    // Cleared so that the destructor does not unlink a page that was already removed by hand.
    linked = false;
    return this;
}

int PageItem::count() {
    int n = 0;
    for (PageItem* p = head; p; p = p->next)
        ++n;
    return n;
}
