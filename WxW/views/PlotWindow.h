// A plot pane's window: a captioned frame that shows the four display lists of
// one plot page (main picture, legend, title strip, bottom strip) in four
// drawing windows, or the plot's OpenGL view in place of the main picture; its
// export and the OpenGL frame grab.
#pragma once

#include <atomic>
#include <memory>

#include <wx/window.h>

#include "canvas/Drawing.h"
#include "containers/BString.h"

class GLCanvas;
class PDEPanel;
class PlotWindow;
class wxBitmap;
class wxBoxSizer;
class wxStaticBox;

// What a drawing binds to (its owner): the page-list slot, the picture kind and
// the plot's pane settings, written by the drawing's thread and handed to the
// pane on the user-interface thread with the drawing's next redraw (the pane's
// own fields are the user-interface thread's alone).
class PaneLink : public DrawingOwner {
public:
    PlotWindow* pane = nullptr;
    PDEPanel* panel = nullptr;
    void* plot = nullptr;       // the plot shown (a Plot), none for other pictures
    Drawing* drawing = nullptr; // the drawing bound last
    int line_width = -1;        // the plot's PENWIDTH; -1: keep the pane's
    int gl = -1;                // 1: an OpenGL picture, 0: not, -1: keep
    int sequence = -1;          // the plot's drawing count; -1: keep
    // Redraws the pane through its panel (the user-interface thread, waited for).
    void refresh() override;
};

// One drawing area of a pane: kind 1 main, 2 legend, 3 title, 4 bottom (the
// page list's list it shows).
class InnerPlotwin : public wxWindow {
public:
    InnerPlotwin(PlotWindow* pane, int kind);
    PlotWindow* pane;
    int kind;
    wxWindow* label = nullptr; // the coordinate read-out while the left button is down

private:
    void OnPaint(wxPaintEvent&);
    void OnLeftDown(wxMouseEvent&);
    void OnLeftUp(wxMouseEvent&);
    void OnLeftDClick(wxMouseEvent&);
    void OnRightUp(wxMouseEvent&);
    void OnMouseWheel(wxMouseEvent&);
    wxDECLARE_EVENT_TABLE();
};

class PlotWindow : public wxWindow {
public:
    PlotWindow(wxWindow* parent, int index, const char* name, const char* window_name);
    ~PlotWindow() override;

    int index;
    // The slot of the page list shown (a drawing's, or a viewer's); none at first.
    PageList** page_list_ref = nullptr;
    bool in_use = false, has_plot = false;
    int line_width = 1;
    wxStaticBox* caption = nullptr;
    wxWindow* current = nullptr; // the main drawing window or the OpenGL canvas
    InnerPlotwin* windows[4] = {};
    GLCanvas* canvas = nullptr; // made when the pane first shows an OpenGL picture
    bool gl_mode = false;
    wxBoxSizer* row = nullptr;
    BString name;
    PaneLink link;                    // what drawings bind to
    PageList* reader_pages = nullptr; // a graphics-file reader's page list of this slot

    PageList* pages() const { return page_list_ref ? *page_list_ref : nullptr; }
    // Shows the OpenGL canvas in place of the main drawing window (or back).
    void setglmode(bool on);
    GLCanvas* gl_canvas();
    // Keeps only the main drawing area (the side panel's small panes).
    void main_area_only();
    // Refreshes the drawing windows (or the canvas).
    void refresh_pictures();

    // Export of the pane's page: 1 EMF, 2 EPS, 3 SVG, 4 PNG, 5 JPEG, width
    // pixels wide and shaped like the pane; off the user-interface thread
    // through the task queue (waited for).  Nothing without a page list.
    void exportplot(const char* file, int type, int width, int pen);
    void GUIexportplot(const char* file, int type, int width, int pen);
    // The current OpenGL frame as a bitmap (null when none can be read).
    std::unique_ptr<wxBitmap> grabglframe();

    virtual void OnLeftDClick(wxMouseEvent&) {}
    virtual void OnRightUp(wxMouseEvent&) {}
    virtual void OnMouseWheel(wxMouseEvent&) {}

private:
    void left_dclick(wxMouseEvent& e) { OnLeftDClick(e); }
    void right_up(wxMouseEvent& e) { OnRightUp(e); }
    wxDECLARE_EVENT_TABLE();
};
