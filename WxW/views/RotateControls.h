// The rotation controls of a side panel: two sliders that choose a rotatable
// pane's viewpoint (polar angle and azimuth) while a small orientation picture
// in the side panel's "View" pane follows them; the pane redraws at every
// movement (live) or on "Redraw" (static).
#pragma once

#include <memory>

#include <wx/panel.h>

class Drawing;
class PlotPane;
class SidePanel;
class wxButton;
class wxSlider;

enum RotateId : int {
    rotate_mode = 1331,
    rotate_polar = 1332,
    rotate_azimuth = 1333,
    rotate_redraw = 1334,
    rotate_close = 1335,
};

class RotateControls : public wxPanel {
public:
    RotateControls(SidePanel* side, PlotPane* view_pane);
    ~RotateControls() override;

    PlotPane* view_pane;
    PlotPane* served = nullptr;
    SidePanel* side;
    wxSlider* polar = nullptr;
    wxSlider* azimuth = nullptr;
    wxButton* redraw_button = nullptr;
    wxButton* close_button = nullptr;
    wxButton* mode_button = nullptr;
    int active = 0;
    int live = 1;

    // The served pane's rotation starts: the sliders take its angles (degrees),
    // the orientation picture is drawn and the controls are shown.
    void activate(int polar_degrees, int azimuth_degrees);
    // Draws the orientation picture of the angles into the view pane.
    void newview(double polar_degrees, double azimuth_degrees);
    // Closes the controls (RotateWindow::cancel): the mesh pane comes back and the
    // plot lock the pane menu kept is released.
    void cancel();

private:
    // The view pane's own picture when no run or viewer gave it a drawing.
    std::unique_ptr<Drawing> own_view;
    void scroll(wxScrollEvent&);
    void redraw(wxCommandEvent&);
    void togglelive(wxCommandEvent&);
    void close(wxCommandEvent&) { cancel(); }
    void set_mode_label();
    wxDECLARE_EVENT_TABLE();
};
