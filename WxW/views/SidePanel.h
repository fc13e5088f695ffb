// The side panel of a job's plot or view page: the status lines, the progress
// gauge, a picture of the worker threads, the four run-monitor plots, the
// "Mesh" and "View" panes and the rotation controls of the view pane.
#pragma once

#include <wx/panel.h>

#include "runtime/UIServices.h"

class JobPage;
class PlotPane;
class Progress;
class RotateControls;
class StatusPad;
class StatusPlot;
class wxStaticBitmap;

class SidePanel : public wxPanel {
public:
    SidePanel(wxWindow* parent, JobPage* job, const wxPoint& position, const wxSize& size);
    ~SidePanel() override;

    JobPage* job;
    bool mesh_choice = true; // show the mesh pane, else the view pane
    StatusPad* pad = nullptr;
    Progress* gauge = nullptr;
    wxStaticBitmap* picture = nullptr;
    StatusPlot* conv = nullptr;
    StatusPlot* nodes = nullptr;
    StatusPlot* errors = nullptr;
    StatusPlot* timestep = nullptr;
    PlotPane* mesh_pane = nullptr;
    PlotPane* view_pane = nullptr;
    RotateControls* rotate = nullptr;

    // The status lines (any thread); the forms of the services.
    int report(int line, const char* label, const char* text, bool no_lock);
    int report(int line, const char* label, int value, bool no_lock);
    int report(int line, const char* label, double value, bool no_lock);
    void clearreport(int first, bool no_lock);
    // The status plot of StatusPlotKind k.
    StatusPlot* status_plot(int k) const;
    // Chooses the monitors (bit 0 gauge, 1 convergence, 2 nodes, 3 error, 4 time
    // step) and the picture of the worker threads (any thread; waits).
    void resizesidepanel(int bits, int picture_index);
    // bits: the monitors as for resizesidepanel, or -1 to keep them.
    void GUIresizesidepanel(int picture_index, int bits = -1);
    // The user-interface tick: repaints what changed.
    void check_refresh();
    void hidestatushelp();
    // The rotation controls serve a pane.
    bool rotating() const;
    // Shows the mesh pane (the rotation controls close first).
    void showmeshpane();
    // Shows the view pane in place of the mesh pane (a rotation starts).
    void show_view_pane();
    // The job's worker count as the run last chose its monitors (0 before).
    int worker_count() const;
    // The picture of n lightning bolts (n = 1 .. 9).
    static const wxBitmap& bolts(int n);

private:
    int workers = 0;
    void OnSize(wxSizeEvent&);
};
