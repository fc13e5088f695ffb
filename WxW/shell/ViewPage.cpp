/*
 * Builds a view job's group selector and starts the closing of the job. build_selector copies the
 * viewer's groups into the page, creates the dialog from them and posts selector_semaphore last,
 * when selector is ready for whoever waits. force_close leaves the closing to the viewer when
 * there is one.
 */
#include "shell/ViewPage.h"

#include "runtime/NamedMutex.h"
#include "runtime/TraceStack.h"
#include "shell/PageItem.h"
#include "shell/PageStack.h"
#include "shell/SelectList.h"
#include "views/PDEPanel.h"
#include "views/PlotPane.h"
#include "views/ViewThread.h"

ViewPage::ViewPage(PageItem* owner_, const wxPoint& position, const wxSize& size)
    : GUIPage(owner_, 0, position, size) {
    SetName("ViewPage");
    Show();
}

ViewPage::~ViewPage() {
    TRACE_FN("ViewPage::destruct");
    if (plot_panel && plot_panel->big) plot_panel->big->page_list_ref = nullptr;
}

void ViewPage::build_selector(ViewPage* page) {
    if (!page) return;
    ViewThread* v = page->owner ? page->owner->viewer : nullptr;
    page->group_numbers.clear();
    page->group_labels.clear();
    if (v)
        for (int g = 1; g <= v->groups; ++g) {
            page->group_numbers.push_back(g);
            // Groups count from 1 but labels from 0, so group 1 takes labels[0].
            page->group_labels.push_back(v->labels[(size_t)g - 1]);
        }
    // Deleting a null selector does nothing, so the first build needs no test.
    delete page->selector;
    page->selector = new SelectList(page);
    semaphore_post(&page->selector_semaphore, "ViewPage::build_selector");
}

void ViewPage::force_close(ViewPage* page) {
    if (!page) return;
    ViewThread* v = page->owner ? page->owner->viewer : nullptr;
    if (v) {
        v->post(view_close, "ViewPage::force_close");
        return;
    }
    // A page whose viewer never started closes now.
    if (PageStack* stack = page_stack()) stack->GUIclosejob(page->owner);
}
