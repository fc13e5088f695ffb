// The plot panel of a job's plot or view page.  The panes, their drawing and
// the display of plot groups are not in this build: the panel shows a notice
// naming what is missing.
#pragma once

#include <wx/panel.h>

class wxStaticText;

class PDEPanel : public wxPanel {
public:
    PDEPanel(wxWindow* parent, const wxPoint& position, const wxSize& size);

    // The notice the panel shows.
    static const char* const missing_text;

    // Clears the panel's panes (none in this build) and lays it out again.
    void GUIclearplotpanel(bool relayout);
    // Replaces the notice (a page that misses more than the panel says so).
    void show_notice(const char* text);
    wxString notice_text() const;

    // Whether a pane is exploded (none in this build).
    bool has_exploded_pane() const { return false; }

private:
    wxStaticText* notice = nullptr;
};
