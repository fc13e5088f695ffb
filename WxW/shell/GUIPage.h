// The common base of a job's plot page and a view page: the side panel with
// the run monitors beside the plot panel.
#pragma once

#include <wx/panel.h>

#include "runtime/UIServices.h"

class PageItem;
class PDEPanel;
class SidePanel;

class GUIPage : public wxPanel {
public:
    GUIPage(PageItem* owner, int kind, const wxPoint& position, const wxSize& size);

    int kind; // 1 plot page, 0 view page
    PageItem* owner;
    PDEPanel* plot_panel = nullptr;
    SidePanel* side_panel = nullptr;

    // Shows a parse error (the plot page does; the view page has none).
    virtual void GUIcatch_parserror(const UIPosition&, const char*) {}
};
