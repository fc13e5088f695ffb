#include "views/SidePanel.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

const char* const SidePanel::missing_text =
    "The run monitors (status lines,\nprogress gauge, status plots)\nare not available in\nthis "
    "build.";

SidePanel::SidePanel(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxPanel(parent, wxID_ANY, position, size, wxTAB_TRAVERSAL | wxBORDER_SUNKEN, "SidePanel") {
    auto* s = new wxBoxSizer(wxVERTICAL);
    s->Add(new wxStaticText(this, wxID_ANY, missing_text, wxDefaultPosition, wxDefaultSize, 0,
                            "missingView"),
           0, wxALL, 8);
    SetSizer(s);
}
