/*
 * Builds the body that job pages share: a side panel of fixed width beside a plot panel that takes
 * the remaining width. Both are also entered in the owning page record, so the owner must outlive
 * this constructor's use of it.
 */
#include "shell/GUIPage.h"

#include <wx/sizer.h>

#include "settings/GlobalData.h"
#include "shell/PageItem.h"
#include "views/PDEPanel.h"
#include "views/Progress.h"
#include "views/SidePanel.h"

GUIPage::GUIPage(PageItem* owner_, int kind_, const wxPoint& position, const wxSize& size)
    : wxPanel(owner_, wxID_ANY, position, size, wxTAB_TRAVERSAL, "panel"), kind(kind_),
      owner(owner_) {
    side_panel = new SidePanel(this, owner, wxPoint(0, 0),
                               wxSize(global_data.side_panel_width, GetClientSize().y));
    // The side panel has to exist first, because the plot panel is given a pointer to it.
    plot_panel = new PDEPanel(this, side_panel, owner, kind == 1, &owner->name, &owner->folder);
    // The job reaches its windows through its page record.
    owner->plot_panel = plot_panel;
    owner->side_panel = side_panel;
    owner->gauge = side_panel->gauge;
    auto* s = new wxBoxSizer(wxHORIZONTAL);
    s->Add(side_panel, 0, wxEXPAND);
    s->Add(plot_panel, 5, wxEXPAND);
    SetSizer(s);
    Layout();
}
