#include "shell/GUIPage.h"

#include <wx/sizer.h>

#include "settings/GlobalData.h"
#include "shell/PageItem.h"
#include "views/PDEPanel.h"
#include "views/SidePanel.h"

GUIPage::GUIPage(PageItem* owner_, int kind_, const wxPoint& position, const wxSize& size)
    : wxPanel(owner_, wxID_ANY, position, size, wxTAB_TRAVERSAL, "panel"), kind(kind_),
      owner(owner_) {
    side_panel =
        new SidePanel(this, wxPoint(0, 0), wxSize(global_data.side_panel_width, GetClientSize().y));
    plot_panel = new PDEPanel(this, wxDefaultPosition, wxDefaultSize);
    auto* s = new wxBoxSizer(wxHORIZONTAL);
    s->Add(side_panel, 0, wxEXPAND);
    s->Add(plot_panel, 5, wxEXPAND);
    SetSizer(s);
    Layout();
}
