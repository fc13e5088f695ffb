#include "views/PDEPanel.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

const char* const PDEPanel::missing_text =
    "The plot panel (plot panes and their drawing) is not available in this build.\n"
    "The run's plots are written to its graphics file and exports.";

PDEPanel::PDEPanel(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxPanel(parent, wxID_ANY, position, size, wxTAB_TRAVERSAL, "PDEPanel") {
    auto* s = new wxBoxSizer(wxVERTICAL);
    s->AddStretchSpacer();
    notice = new wxStaticText(this, wxID_ANY, missing_text, wxDefaultPosition, wxDefaultSize,
                              wxALIGN_CENTRE_HORIZONTAL, "missingView");
    s->Add(notice, 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, 20);
    s->AddStretchSpacer();
    SetSizer(s);
}

void PDEPanel::GUIclearplotpanel(bool relayout) {
    if (relayout) Layout();
}

void PDEPanel::show_notice(const char* text) {
    notice->SetLabel(wxString::FromUTF8(text));
    Layout();
}

wxString PDEPanel::notice_text() const {
    return notice->GetLabel();
}
