#include "shell/ViewPage.h"

#include "runtime/NamedMutex.h"
#include "runtime/TraceStack.h"
#include "shell/PageItem.h"
#include "shell/PageStack.h"
#include "shell/SelectList.h"
#include "views/PDEPanel.h"

const char* const ViewPage::missing_viewer =
    "The graphics-file viewer is not available in this build: the plot groups of this file "
    "are not shown.";

ViewPage::ViewPage(PageItem* owner_, const wxPoint& position, const wxSize& size)
    : GUIPage(owner_, 0, position, size) {
    SetName("ViewPage");
    plot_panel->show_notice(missing_viewer);
    Show();
}

ViewPage::~ViewPage() {
    TRACE_FN("ViewPage::destruct");
}

void ViewPage::build_selector(ViewPage* page) {
    if (!page) return;
    page->selector = new SelectList(page);
    semaphore_post(&page->selector_semaphore, "ViewPage::build_selector");
}

void ViewPage::force_close(ViewPage* page) {
    if (!page) return;
    // The viewer thread would end its work and close the page; without one the
    // page closes now.
    if (PageStack* stack = page_stack()) stack->GUIclosejob(page->owner);
}
