/*
 * Each item owns the windows and the thread of one tab and links itself into a doubly linked list
 * that starts at head. The constructor appends it, the destructor unlinks it before deleting what
 * it owns, and append_last does both to change the order. Changes to the links are made under
 * list_lock.
 */
#include "shell/PageItem.h"

#include "editor/EditPage.h"
#include "job/PDEThread.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "shell/PDEPage.h"
#include "shell/ViewPage.h"
#include "views/ViewThread.h"

PageItem* PageItem::head = nullptr;
NamedMutex PageItem::list_lock; // held as "PageItem"

PageItem::PageItem(wxWindow* notebook, const char* path_)
    : wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel") {
    creator = (short)::thread_number();
    TraceEntry trace("PageItem::PageItem", creator);
    MutexLocker hold(list_lock, "PageItem", creator);
    SetName("PageItem");
    path.set(path_);
    path.split_path(folder, name, extension, '/');
    SetLabel(wxString::FromUTF8(name.c_str()));
    link_last();
    Show();
}

// Takes no lock itself: the caller must hold list_lock, and the item must not be in the list
// already.
void PageItem::link_last() {
    next = prior = nullptr;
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
    TraceEntry trace("PageItem::~PageItem", creator);
    if (linked) remove();
    // Children first, then the threads: a job thread has ended before its page
    // is deleted.
    delete edit_page;
    edit_page = nullptr;
    // This was a second pointer to the edit page just deleted.
    editor = nullptr;
    delete plot_page;
    plot_page = nullptr;
    delete thread; // clears this item's thread link
    thread = nullptr;
    delete view_page;
    view_page = nullptr;
    // The viewer has ended; its page lists outlive the panes that showed them.
    delete viewer;
    viewer = nullptr;
}

PageItem* PageItem::remove() {
    PageItem* result = this;
    try {
        MutexLocker hold(list_lock, "PageItem::remove", creator);
        assert_thread("PageItem::remove");
        // With A, B, C in the list, removing B sets A's next to C and C's prior to A. An item
        // without a prior is the first, so head moves on instead. Both neighbours must point back
        // to this item, or the result is null.
        if (prior) {
            if (prior->next != this) Exec_Error("PageItem link error prior->next != this\n");
            prior->next = next;
        } else {
            head = next;
        }
        if (next) {
            if (next->prior != this) Exec_Error("PageItem link error next->prior != this\n");
            next->prior = prior;
        }
        next = prior = nullptr;
        linked = false;
    } catch (...) {
        log_printf("Exception in PageItem remove \n");
        result = nullptr;
    }
    return result;
}

void PageItem::append_last() {
    // An item that could not be unlinked is not linked a second time. remove takes the lock on its
    // own, so it runs before the lock is taken here.
    if (!remove()) return;
    MutexLocker hold(list_lock, "PageItem::reorder", creator);
    link_last();
}

int PageItem::count() {
    int n = 0;
    for (PageItem* p = head; p; p = p->next)
        ++n;
    return n;
}
