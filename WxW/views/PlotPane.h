// One pane of a plot panel: the pane window with its panel link, plot state and
// the user's commands (explode on double click, the pane menu, zoom and pan on
// the wheel and the keys, print and preview, export, rotation).
#pragma once

#include <atomic>
#include <string>

#include <wx/menu.h>
#include <wx/print.h>
#include <wx/timer.h>

#include "views/PlotWindow.h"

class PDEPanel;
class ViewPoint;

enum PaneMenuId : int {
    pane_maximize = 1241,
    pane_restore = 1242,
    pane_print = 1243,
    pane_export = 1244,
    pane_rotate = 1245,
    pane_zoom_in = 1246,
    pane_zoom_out = 1247,
    pane_zoom_cancel = 1248,
    pane_commands = 1249,
};

class PlotPane : public PlotWindow {
public:
    PlotPane(wxWindow* parent, int index, const char* name);

    PDEPanel* panel = nullptr;
    int shown_index;
    // Set by the panel's setters from job and viewer threads.
    std::atomic<int> plot_number, mode_number{0}, sequence{0};
    std::atomic<bool> rotatable{false};
    void* plot = nullptr; // the plot shown (a Plot)
    ViewPoint* view = nullptr;
    int last_x = 0, last_y = 0;

    // The text of "Show Command List".
    static const char* const command_list;

    void OnLeftDClick(wxMouseEvent& e) override;
    void OnRightUp(wxMouseEvent& e) override;
    void OnMouseWheel(wxMouseEvent& e) override;

    void plotmenu(int x, int y);
    void gexport();
    // The export file question; false when cancelled.
    bool exportfile(std::string& path, const char* extension);
    // The chosen path without the extension when that stands within its last five
    // characters (the exporter appends its own).
    static std::string cut_extension(const std::string& path, const char* extension);
    // The file name of a numbered frame: base with "_%02d" of the mode, else
    // "_%03d" of the sequence number, else nothing.
    std::string exportname(const std::string& base) const;
    // The print title: the script's name and "_%02d" of the plot number.
    std::string print_title() const;
    void print();
    void preview();
    void rotate();
    void rotate_to(int polar, int azimuth);
    // The world point of a position in the main drawing window (page units).
    bool page_point(int x, int y, float& u, float& v);
    void zoom_at(int x, int y, bool in);
    void OnKey(wxKeyEvent& e);

private:
    void command(wxCommandEvent& e);
    // Turns the status view under the plot lock; while the run holds the lock
    // the last angles asked for are tried again shortly.
    void rotate_status(int polar, int azimuth);
    wxTimer rotate_retry;
    int retry_angles[2] = {0, 0};
    wxDECLARE_EVENT_TABLE();
};

// The one page of a pane's print and preview.
class mrvnPrintout : public wxPrintout {
public:
    mrvnPrintout(const std::string& title, PlotPane* pane);
    bool OnPrintPage(int page) override;
    bool HasPage(int page) override { return page == 1; }
    void GetPageInfo(int* min_page, int* max_page, int* from, int* to) override;

    PlotPane* pane;
};
