// The four run-monitor plots of the side panel (convergence, nodes and cells,
// errors, time step): solver threads append points under the plot's lock and
// return at once; the user-interface tick repaints a changed plot.  A click on
// a plot opens a window that explains its curves in their colours.
#pragma once

#include <atomic>
#include <string>

#include <wx/panel.h>

#include <vector>

#include "runtime/NamedMutex.h"

class StatusPlot;
class wxStaticBox;

// The explanation of a plot's curves, a window of the main window.
class StatusHelp : public wxWindow {
public:
    StatusHelp(StatusPlot* plot, wxWindow* parent);
    std::string labels[5];
    std::string bar_label = "--- Errlim target";
    int line_y[6] = {};
    StatusPlot* plot;

private:
    void paint(wxPaintEvent&);
    void click(wxMouseEvent&) { Hide(); }
};

class StatusPlot : public wxPanel {
public:
    StatusPlot(wxWindow* parent, const char* title, const char* const labels[], int label_count,
               bool logarithmic);
    ~StatusPlot() override;

    static constexpr int max_curves = 5;
    static constexpr float empty_min = 1e37f, empty_max = -1e37f;
    std::vector<double> xs[max_curves], ys[max_curves];
    double last_x[max_curves] = {};
    int curves = 0;
    double x_min = empty_min, x_max = empty_max, y_min = empty_min, y_max = empty_max;
    bool y_min_fixed = false, y_max_fixed = false;
    bool logarithmic;
    bool bar[2] = {false, false};
    double bar_y[2] = {0, 0};
    int window = 200;
    std::atomic<bool> changed{false};
    bool shown = true;
    std::string title, name;
    wxStaticBox* box = nullptr;
    wxWindow* inner = nullptr;
    StatusHelp* help = nullptr;
    NamedMutex lock;

    void push_xy(int curve, double x, double y);
    void push_pair(double a, double b);
    // Curve's next point at its last x + 1, or at the x of curve 0's last point.
    void push_next(int curve, double y);
    void push_beside(int curve, double y);
    void sync(int = 0);
    void clear();
    void reset(int n);
    void rename(const char* name);
    void setup_convergence(double limit, int n);
    void setup_bar(double bar, double floor, int n);
    void setup_bars(double bar1, double floor1, double bar2, double floor2, int n);
    void setup_plain(int n);
    // The y axis labels of the current range (decade exponents and their levels).
    void axis_labels(std::vector<int>& exponents, std::vector<double>& levels) const;
    void toggle_help();

private:
    void push_locked(int curve, double x, double y);
    void clear_locked();
    void sync_locked();
    void seed(int from, int to);
    void paint_evt(wxPaintEvent&);
};

class ConvStatus : public StatusPlot {
public:
    explicit ConvStatus(wxWindow* parent);
};
class NodeStatus : public StatusPlot {
public:
    explicit NodeStatus(wxWindow* parent);
};
class ErrorStatus : public StatusPlot {
public:
    explicit ErrorStatus(wxWindow* parent);
};
class TimeStatus : public StatusPlot {
public:
    explicit TimeStatus(wxWindow* parent);
};
