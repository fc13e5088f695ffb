// The plot-group selector of a view page: one row per plot group read from
// the graphics file; a double-click picks the group to show.
#pragma once

#include <wx/dialog.h>

class ViewPage;
class wxListBox;

class SelectList : public wxDialog {
public:
    explicit SelectList(ViewPage* page);

    ViewPage* page;
    wxListBox* list = nullptr;

    void select(wxCommandEvent&);
    void cancel(wxCommandEvent&);

private:
    wxDECLARE_EVENT_TABLE();
};
