/*
 * Lets the user turn a plot with two sliders. A movement goes through scroll to newview, which
 * draws the small orientation picture, and in live mode on to the served pane's rotate_to; in
 * static mode that last step waits for the Redraw button. activate opens the controls with given
 * angles, and cancel closes them and releases the plot lock if one is held. The served pane may be
 * null, and then just the small picture follows.
 */
#include "views/RotateControls.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "canvas/Drawing.h"
#include "runtime/Constants.h"
#include "runtime/NamedMutex.h"
#include "runtime/TraceStack.h"
#include "views/PDEPanel.h"
#include "views/PlotPane.h"
#include "views/SidePanel.h"

// clang-format off
wxBEGIN_EVENT_TABLE(RotateControls, wxPanel)
    EVT_BUTTON(rotate_redraw, RotateControls::redraw)
    EVT_BUTTON(rotate_close, RotateControls::close)
    EVT_BUTTON(rotate_mode, RotateControls::togglelive)
    EVT_SCROLL(RotateControls::scroll)
wxEND_EVENT_TABLE()
    // clang-format on

    RotateControls::RotateControls(SidePanel* side_, PlotPane* view_pane_)
    : wxPanel(side_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "panel"),
      view_pane(view_pane_), side(side_) {
    auto* main = new wxBoxSizer(wxVERTICAL);
    // Builds one labelled row and stores the new slider through the reference, so the member
    // pointers are set here.
    auto slider_row = [&](const char* label, wxSlider*& slider, int id, int low, int high) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0,
                                  "staticText"),
                 0, wxALIGN_CENTRE_VERTICAL);
        slider = new wxSlider(this, id, 0, low, high, wxDefaultPosition, wxDefaultSize,
                              wxSL_HORIZONTAL, wxDefaultValidator, "slider");
        row->Add(slider, 1, wxALIGN_CENTRE_VERTICAL);
        main->Add(row, 1, wxEXPAND);
    };
    slider_row("Azi", azimuth, rotate_azimuth, -180, 180);
    slider_row("Pol", polar, rotate_polar, 0, 180);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    redraw_button = new wxButton(this, rotate_redraw, "Redraw", wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "button");
    close_button = new wxButton(this, rotate_close, "Close", wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    buttons->Add(redraw_button, 1, wxEXPAND);
    buttons->Add(close_button, 1, wxEXPAND);
    main->Add(buttons, 1);
    mode_button = new wxButton(this, rotate_mode, "", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button");
    main->Add(mode_button, 1, wxALIGN_CENTRE);
    // Needs both buttons, since it labels one and enables or disables the other.
    set_mode_label();
    SetSizer(main);
    main->Fit(this);
    Layout();
}

RotateControls::~RotateControls() = default;

// The label names the mode a click leads to, not the present one. Redraw is disabled in live mode,
// where each movement already redraws.
void RotateControls::set_mode_label() {
    mode_button->SetLabel(live ? "switch to Static Redraw" : "switch to Live Redraw");
    redraw_button->Enable(!live);
}

void RotateControls::activate(int polar_degrees, int azimuth_degrees) {
    active = 1;
    polar->SetValue(polar_degrees);
    azimuth->SetValue(azimuth_degrees);
    Show();
    Layout();
    // Setting the slider values does not run scroll, so the picture is drawn explicitly.
    newview(polar_degrees, azimuth_degrees);
    if (view_pane) {
        view_pane->Show();
        view_pane->Layout();
    }
    side->Layout();
    // The monitors stay as they are, since bits defaults to -1. This call shows the mesh pane
    // again if mesh_choice is still true, so SidePanel::show_view_pane has to come before
    // activate.
    side->GUIresizesidepanel(side->worker_count());
    side->Refresh();
}

void RotateControls::scroll(wxScrollEvent&) {
    const int p = polar->GetValue(), a = azimuth->GetValue();
    newview(p, a);
    if (live && served) served->rotate_to(p, a);
}

void RotateControls::redraw(wxCommandEvent&) {
    const int p = polar->GetValue(), a = azimuth->GetValue();
    newview(p, a);
    Refresh(true);
    if (served) served->rotate_to(p, a);
}

void RotateControls::togglelive(wxCommandEvent&) {
    live = !live;
    set_mode_label();
}

void RotateControls::newview(double polar_degrees, double azimuth_degrees) {
    TRACE_FN("RotateControls::newview");
    if (!view_pane) return;
    Drawing* d = static_cast<Drawing*>(view_pane->link.drawing);
    if (!d) {
        // Made once and kept as a member, because the pane goes on pointing into it after this
        // method returns.
        if (!own_view) own_view = std::make_unique<Drawing>(&view_pane->link, nullptr);
        d = own_view.get();
    }
    d->select_list(1);
    // The sliders work in degrees and the drawing in radians: 90 becomes about 1.571.
    d->draw_orientation(3, polar_degrees * math_pi / 180, azimuth_degrees * math_pi / 180);
    d->page_list->swap_lists();
    // The pane keeps the address of the drawing's list pointer, not the list, so pages() follows a
    // later change of that pointer. The drawing must live as long as the pane refers to it.
    view_pane->page_list_ref = &d->page_list;
    view_pane->Refresh(true);
    view_pane->refresh_pictures();
}

void RotateControls::cancel() {
    active = 0;
    // Without this the next GUIresizesidepanel would bring the view pane back.
    side->mesh_choice = true;
    Hide();
    if (view_pane) view_pane->Hide();
    if (side->mesh_pane) side->mesh_pane->Show();
    side->Layout();
    PDEPanel* panel = served ? served->panel : nullptr;
    // The pointer is cleared after the unlock, so a second cancel does not release the lock again.
    if (panel && panel->held_lock) {
        panel->held_lock->unlock("RotateWindow::cancel");
        panel->held_lock = nullptr;
    }
}
