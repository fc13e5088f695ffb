// The side panel of a job's plot or view page: the run monitors (status lines,
// progress gauge, status plots and the mesh pane).  They are not in this build:
// the panel shows a notice naming what is missing.
#pragma once

#include <wx/panel.h>

class SidePanel : public wxPanel {
public:
    SidePanel(wxWindow* parent, const wxPoint& position, const wxSize& size);

    static const char* const missing_text;

    // The status help windows (none in this build).
    void hidestatushelp() {}
    // Repaints what changed since the last tick (nothing in this build).
    void check_refresh() { ++refreshes; }
    // Shows the mesh pane (none in this build).
    void showmeshpane() {}
    // Whether the rotation controls are showing (none in this build).
    bool rotating() const { return false; }

    int refreshes = 0; // ticks that reached this panel
};
