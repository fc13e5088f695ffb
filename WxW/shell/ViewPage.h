// The page of a view job: side panel and plot panel filled by the job's
// viewer of a graphics file, and the plot-group selector.
#pragma once

#include <string>
#include <vector>

#include <wx/thread.h>

#include "shell/GUIPage.h"

class SelectList;

class ViewPage : public GUIPage {
public:
    ViewPage(PageItem* owner, const wxPoint& position, const wxSize& size);
    ~ViewPage() override;

    int selected_group = 0; // 1-based group picked in the selector; 0 none
    SelectList* selector = nullptr;
    wxSemaphore selector_semaphore{0};
    // The plot groups read from the file (numbers and labels), filled by the
    // viewer before it asks for the selector.
    std::vector<int> group_numbers;
    std::vector<std::string> group_labels;

    // GUI half of task BUILDSELECTOR.
    static void build_selector(ViewPage* page);
    // Asks the viewer to close the job; a page without a viewer closes at once.
    static void force_close(ViewPage* page);
};
