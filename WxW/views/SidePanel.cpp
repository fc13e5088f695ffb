/*
 * Builds the column of status lines, gauge, monitor plots and small panes, and decides which of
 * them are visible. Solver threads reach it through report, which writes into the status pad, and
 * through resizesidepanel, which passes the work to the user-interface thread and waits. Other
 * changes just leave flags in the children, and check_refresh turns these into repaints at each
 * tick. mesh_choice records which of the two small panes a new layout shows.
 */
#include "views/SidePanel.h"

#include <algorithm>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "containers/BString.h"
#include "job/TaskList.h"
#include "runtime/ThreadContext.h"
#include "settings/GlobalData.h"
#include "views/PlotPane.h"
#include "views/Progress.h"
#include "views/RotateControls.h"
#include "views/StatusPad.h"
#include "views/StatusPlot.h"

namespace {

// One bolt of 16 x 16 pixels at x.
void bolt(wxDC& dc, int x) {
    const wxPoint p[] = {{x + 9, 0},  {x + 3, 9}, {x + 7, 9}, {x + 5, 15},
                         {x + 13, 5}, {x + 9, 5}, {x + 12, 0}};
    dc.DrawPolygon(7, p);
}

// The index is the worker count, so entry 0 stays an empty bitmap. Entry 9 stands for nine or
// more: seven bolts and three dots in 16 * 7 + 12 = 124 pixels. Entry 1 is 18 pixels square, with
// its bolt moved one pixel to the right.
std::vector<wxBitmap> make_bolts() {
    std::vector<wxBitmap> out(10);
    for (int n = 1; n <= 9; ++n) {
        const int bolts_drawn = n == 9 ? 7 : n;
        const int w = n == 1 ? 18 : n == 9 ? 16 * 7 + 12 : 16 * n;
        const int h = n == 1 ? 18 : 16;
        wxBitmap b(w, h);
        wxMemoryDC dc(b);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetPen(wxPen(wxColour(200, 120, 0)));
        dc.SetBrush(wxBrush(wxColour(255, 200, 0)));
        for (int k = 0; k < bolts_drawn; ++k)
            bolt(dc, (n == 1 ? 1 : 0) + 16 * k);
        if (n == 9) {
            dc.SetBrush(*wxBLACK_BRUSH);
            for (int k = 0; k < 3; ++k)
                dc.DrawRectangle(16 * 7 + 1 + 4 * k, 12, 2, 2);
        }
        // The bitmap has to leave the drawing context before it is used elsewhere.
        dc.SelectObject(wxNullBitmap);
        out[(size_t)n] = b;
    }
    return out;
}

} // namespace

// The pictures are made at the first call and kept for the rest of the program, so the returned
// reference stays valid. Counts outside the range are clamped: 0 gives one bolt, 12 the picture
// with the dots.
const wxBitmap& SidePanel::bolts(int n) {
    static const std::vector<wxBitmap> pictures = make_bolts();
    return pictures[(size_t)std::clamp(n, 1, 9)];
}

SidePanel::SidePanel(wxWindow* parent, JobPage* job_, const wxPoint& position, const wxSize& size)
    : wxPanel(parent, wxID_ANY, position, size, wxTAB_TRAVERSAL | wxBORDER_NONE, "SidePanel"),
      job(job_) {
    auto* s = new wxBoxSizer(wxVERTICAL);
    pad = new StatusPad(this);
    gauge = new Progress(this);
    picture = new wxStaticBitmap(this, wxID_ANY, bolts(1), wxDefaultPosition, wxDefaultSize, 0,
                                 "staticBitmap");
    picture->Hide();
    nodes = new NodeStatus(this);
    conv = new ConvStatus(this);
    errors = new ErrorStatus(this);
    timestep = new TimeStatus(this);
    const int w = global_data.side_panel_width;
    mesh_pane = new PlotPane(this, 0, "Mesh");
    view_pane = new PlotPane(this, 0, "View");
    for (PlotPane* p : {mesh_pane, view_pane}) {
        p->main_area_only();
        p->SetMinSize(wxSize(w, w));
        p->in_use = p->has_plot = true;
        p->Hide();
    }
    // Takes the view pane's pointer, so that pane must be made first.
    rotate = new RotateControls(this, view_pane);
    rotate->Hide();
    s->Add(pad, 15, wxEXPAND | wxALL, 1);
    s->Add(picture, 0, wxALIGN_CENTRE | wxALL, 1);
    s->Add(gauge, 2, wxEXPAND | wxALL, 1);
    for (StatusPlot* p : {nodes, conv, errors, timestep})
        s->Add(p, 5, wxEXPAND | wxALL, 1);
    s->AddStretchSpacer(1);
    s->Add(mesh_pane, 0, wxEXPAND);
    s->Add(view_pane, 0, wxEXPAND);
    s->Add(rotate, 0, wxEXPAND);
    s->SetMinSize(w, 600);
    SetSizer(s);
    Fit();
    Layout();
    Show();
    // Bound last, because OnSize leads to GUIresizesidepanel, which uses the pad, plots and panes
    // without null tests.
    Bind(wxEVT_SIZE, &SidePanel::OnSize, this);
}

SidePanel::~SidePanel() {
    // The gauge, a child window, is destroyed after this panel's own part.
    if (gauge) {
        gauge->Hide();
        // Keeps the gauge's destructor from writing to this panel once its own part is gone.
        gauge->side = nullptr;
    }
}

int SidePanel::report(int line, const char* label, const char* text, bool no_lock) {
    return pad->report(line, label, text, no_lock);
}

int SidePanel::report(int line, const char* label, int value, bool no_lock) {
    // The pad copies the text into its own strings, so the temporary needs to last only for this
    // call.
    return pad->report(line, label, std::to_string(value).c_str(), no_lock);
}

int SidePanel::report(int line, const char* label, double value, bool no_lock) {
    BString text;
    return pad->report(line, label, text.format_double(value, 7, false, false), no_lock);
}

void SidePanel::clearreport(int first, bool no_lock) {
    pad->clearreport(first, no_lock);
}

// Gives null for an unknown kind, which callers have to expect.
StatusPlot* SidePanel::status_plot(int k) const {
    switch (k) {
    case status_convergence:
        return conv;
    case status_nodes:
        return nodes;
    case status_error:
        return errors;
    case status_timestep:
        return timestep;
    default:
        return nullptr;
    }
}

// The two arguments come in the opposite order in GUIresizesidepanel. Off the user-interface
// thread the caller must not hold the pad's or the gauge's lock: painting takes those locks there,
// and both threads would wait for each other.
void SidePanel::resizesidepanel(int bits, int picture_index) {
    if (is_thread(thread_table.ui_thread)) {
        GUIresizesidepanel(picture_index, bits);
        return;
    }
    task_list.push_wait(SIDEPANELRESIZE, this, picture_index, nullptr, bits, nullptr,
                        "SidePanel::resizesidepanel->sem", thread_number());
}

void SidePanel::GUIresizesidepanel(int picture_index, int bits) {
    // The monitors' choice is written here, on the thread that reads it.
    if (bits >= 0) {
        if (gauge) gauge->shown = (bits & 1) != 0;
        conv->shown = (bits & 2) != 0;
        nodes->shown = (bits & 4) != 0;
        errors->shown = (bits & 8) != 0;
        timestep->shown = (bits & 16) != 0;
    }
    pad->fit_font();
    if (gauge) gauge->Show(gauge->shown);
    for (StatusPlot* p : {conv, nodes, errors, timestep})
        p->Show(p->shown);
    // A count of 0 keeps both the picture and the stored worker count.
    if (picture_index > 0) {
        workers = picture_index;
        picture->SetBitmap(bolts(std::min(picture_index, 9)));
        picture->Show();
    }
    // Only shows the chosen pane; hiding the other is left to showmeshpane, show_view_pane and
    // RotateControls::cancel.
    if (mesh_choice) {
        mesh_pane->Show();
        mesh_pane->Layout();
    } else {
        view_pane->Show();
        view_pane->Layout();
    }
    Layout();
    pad->dirty = true;
}

int SidePanel::worker_count() const {
    return workers;
}

void SidePanel::OnSize(wxSizeEvent& e) {
    e.Skip();
    // Runs at each size change because the pad's font depends on its height; the monitors and
    // worker count are passed through unchanged.
    GUIresizesidepanel(worker_count());
}

void SidePanel::check_refresh() {
    if (pad->dirty) {
        // Cleared before the repaint is requested, so a report arriving in between sets it again
        // and is painted at the next tick. In the other order that change could be lost.
        pad->dirty = false;
        pad->Refresh(false);
    }
    // Comes before the repaint because paint_evt clamps to the gauge's range: with an old range of
    // 10, position 40 would show as 10.
    if (gauge) gauge->check_range();
    if (gauge && gauge->shown && gauge->changed) {
        gauge->changed = false;
        gauge->Refresh(false);
        gauge->Update();
    }
    for (StatusPlot* p : {conv, nodes, errors, timestep})
        if (p->changed) {
            p->changed = false;
            p->inner->Refresh(false);
        }
}

void SidePanel::hidestatushelp() {
    for (StatusPlot* p : {conv, nodes, errors, timestep})
        if (p->help) p->help->Hide();
}

bool SidePanel::rotating() const {
    return rotate && rotate->active;
}

void SidePanel::showmeshpane() {
    // Closing the controls also releases a held plot lock, which merely hiding the pane would not
    // do.
    if (rotating()) rotate->cancel();
    mesh_choice = true;
    view_pane->Hide();
    mesh_pane->Show();
    Layout();
}

void SidePanel::show_view_pane() {
    mesh_pane->Hide();
    view_pane->Show();
    // Later size changes then keep the view pane; the rotation itself begins in
    // RotateControls::activate.
    mesh_choice = false;
    Layout();
}
