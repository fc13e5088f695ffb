/*
 * Stores up to five curves per plot as x and y vectors, trims them to a moving window and draws
 * them scaled to the panel, with limit bars and decade labels. Points enter through the push
 * methods, which widen the axis ranges and set the changed flag. Trimming walks the same vectors,
 * and painting reads them and clears the flag; the plot's one lock guards all of this. The setup
 * methods fix y limits first and clear afterwards, because clearing resets a limit unless it is
 * fixed. A separate help window reads the plot's curve count and bar flag to list its labels.
 */
#include "views/StatusPlot.h"

#include <algorithm>
#include <cmath>

#include <wx/dcbuffer.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "dialogs/ProgramFonts.h"
#include "dialogs/QuestionDialog.h"
#include "style/ColorNameTable.h"

namespace {

// Indexed by curve number. The pens and the help text both read this table, so a label has the
// colour of its curve.
constexpr const char* curve_colours[5] = {"gray40", "red2", "orange", "mediumseagreen",
                                          "mediumorchid"};
constexpr const char* bar_colours[2] = {"lightsalmon", "lightskyblue"};
constexpr const char* help_start = "This is a dialog to explain status plots.";

wxColour named(const char* name) {
    const RGB c = ColorNameTable::rgb_of(name);
    return wxColour((unsigned char)c.red, (unsigned char)c.green, (unsigned char)c.blue);
}

// The pens are built on the first call, not at program load, when the colour table and the toolkit
// might not be ready. The index is not checked and must be 0 to 4.
const wxPen& curve_pen(int i) {
    static const wxPen pens[5] = {wxPen(named(curve_colours[0])), wxPen(named(curve_colours[1])),
                                  wxPen(named(curve_colours[2])), wxPen(named(curve_colours[3])),
                                  wxPen(named(curve_colours[4]))};
    return pens[i];
}

const wxPen& bar_pen(int i) {
    static const wxPen pens[2] = {wxPen(named(bar_colours[0])), wxPen(named(bar_colours[1]))};
    return pens[i];
}

} // namespace

StatusHelp::StatusHelp(StatusPlot* plot_, wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxPoint(10, 10), wxSize(50, 20), wxBORDER_SIMPLE, "panel"),
      plot(plot_) {
    // All five labels get the default text, so a curve beyond the labels the constructor passes
    // still has a line to show.
    for (std::string& l : labels)
        l = help_start;
    SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_PAINT, &StatusHelp::paint, this);
    Bind(wxEVT_LEFT_DOWN, &StatusHelp::click, this);
    Hide();
}

// Works in two passes: the first measures the labels and records their y positions, the second
// draws them in the curve colours once the size is settled.
void StatusHelp::paint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    wxFont f;
    system_font(f, 400, 8);
    dc.SetFont(f);
    int y = 8, widest = 10;
    const int n = plot ? plot->curves : 0;
    for (int i = 0; i < n && i < 5; ++i) {
        line_y[i] = y;
        const wxSize e = dc.GetTextExtent(labels[i]);
        y += e.y + 2;
        widest = std::max(widest, e.x);
    }
    if (plot && plot->bar[0]) {
        // Entries 0 to 4 of line_y belong to the curves, so the bar's line takes entry 5.
        line_y[5] = y;
        const wxSize e = dc.GetTextExtent(bar_label);
        y += e.y + 2;
        widest = std::max(widest, e.x);
    }
    const wxSize want(widest + 20, y + 10);
    // Resizing only on a difference keeps a paint from causing a resize that causes another paint.
    // Two labels 13 high move y from 8 to 23 to 38, which gives a height of 48.
    if (GetSize() != want) SetSize(want);
    for (int i = 0; i < n && i < 5; ++i) {
        dc.SetTextForeground(named(curve_colours[i]));
        dc.DrawText(labels[i], 5, line_y[i]);
    }
    if (plot && plot->bar[0]) {
        dc.SetTextForeground(named(bar_colours[0]));
        dc.DrawText(bar_label, 5, line_y[5]);
    }
}

StatusPlot::StatusPlot(wxWindow* parent, const char* title_, const char* const labels[],
                       int label_count, bool logarithmic_)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "panel"),
      logarithmic(logarithmic_), title(title_) {
    Hide();
    box = new wxStaticBox(this, wxID_ANY, title_, wxDefaultPosition, wxDefaultSize, 0, "groupBox");
    box->SetFont(program_fonts.gauge);
    auto* sizer = new wxStaticBoxSizer(box, wxVERTICAL);
    inner = new wxPanel(box, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                        wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    // wxAutoBufferedPaintDC needs this background style. The empty erase handler below keeps the
    // panel from being wiped before each paint, which would flicker.
    inner->SetBackgroundStyle(wxBG_STYLE_PAINT);
    inner->Bind(wxEVT_PAINT, &StatusPlot::paint_evt, this);
    inner->Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    inner->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { toggle_help(); });
    sizer->Add(inner, 20, wxEXPAND | wxALL, 2);
    sizer->SetMinSize(-1, 40);
    SetSizer(sizer);
    // As a child of the main window the help can extend beyond the plot's own rectangle. Without a
    // main window it falls back to the plot as parent.
    help = new StatusHelp(this, main_window() ? main_window() : this);
    for (int i = 0; i < label_count && i < 5; ++i)
        help->labels[i] = labels[i];
}

StatusPlot::~StatusPlot() {
    // The help is normally a child of the main window, so it would not go away with the plot's own
    // children.
    if (help) help->Destroy();
}

void StatusPlot::toggle_help() {
    if (!help) return;
    if (help->IsShown()) {
        help->Hide();
        return;
    }
    // The position is relative to the plot's parent, so it goes through screen coordinates to
    // reach those of the help's parent. A plot at (10, 40) and 200 wide puts the help at (215, 65)
    // before the conversion.
    const wxPoint p = GetPosition();
    const wxPoint at = help->GetParent()->ScreenToClient(
        GetParent()->ClientToScreen(wxPoint(p.x + GetSize().x + 5, p.y + 25)));
    help->Move(at);
    help->Show();
    help->Raise();
}

// The caller must hold the lock. A curve number out of range is ignored.
void StatusPlot::push_locked(int i, double x, double y) {
    if (i < 0 || i >= max_curves) return;
    xs[i].push_back(x);
    last_x[i] = x;
    // Log plots store natural logarithms, so ranges, bars and fixed limits must be in the same
    // unit. 0.01 is stored as about -4.6, and zero or a negative value as -50.
    if (logarithmic) y = y > 0 ? std::log(y) : -50;
    ys[i].push_back(y);
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
    if (!y_min_fixed) y_min = std::min(y_min, y);
    if (!y_max_fixed) y_max = std::max(y_max, y);
    changed = true;
}

void StatusPlot::push_xy(int i, double x, double y) {
    MutexLocker hold(lock, "StatusPlot::push_xy");
    push_locked(i, x, y);
}

void StatusPlot::push_next(int i, double y) {
    MutexLocker hold(lock, "StatusPlot::push_xy");
    // The index is tested here because last_x is read before push_locked makes its own test. After
    // a clear last_x is 0, so the first point lands at x = 1.
    if (i >= 0 && i < max_curves) push_locked(i, last_x[i] + 1, y);
}

void StatusPlot::push_beside(int i, double y) {
    MutexLocker hold(lock, "StatusPlot::push_xy");
    // Curve 0 must be pushed first for the two points to share an x.
    push_locked(i, last_x[0], y);
}

void StatusPlot::push_pair(double a, double b) {
    {
        // The inner block releases the lock before sync takes it again.
        MutexLocker hold(lock, "StatusPlot::push_xy");
        if (curves >= 1) push_locked(0, last_x[0] + 1, a);
        if (curves >= 2) push_locked(1, last_x[1] + 1, b);
    }
    sync();
}

// Scrolls the plot: the curve with the most points sets the cut, and all shown curves are trimmed
// to it. Trimming compares neighbours, so it relies on x not decreasing along a curve.
void StatusPlot::sync_locked() {
    if (!changed) return;
    int longest = -1;
    size_t n = 0;
    for (int i = 0; i < curves; ++i)
        if (xs[i].size() > n || longest < 0) {
            if (longest >= 0 && xs[i].size() <= n) continue;
            longest = i;
            n = xs[i].size();
        }
    if (longest < 0 || (long)n - window <= 0) return;
    // With 250 points and a window of 200 the cut is the x at index 49, which leaves 201 points,
    // or 200 intervals.
    const double cut = xs[longest][n - (size_t)window - 1];
    x_min = cut;
    for (int i = 0; i < curves; ++i) {
        std::vector<double>& x = xs[i];
        std::vector<double>& y = ys[i];
        if (x.size() <= 1 || !(x[0] < cut)) continue;
        size_t kept = 0;
        for (size_t j = 0; j < x.size(); ++j) {
            if (x[j] < cut) {
                // A segment that crosses the cut is shortened by interpolation, so the line still
                // starts at the left edge. From (4, 10) to (8, 20) with the cut at 5, the first
                // point becomes (5, 12.5).
                if (j + 1 < x.size() && x[j + 1] > cut && x[j + 1] > x[j]) {
                    y[j] = y[j] + (y[j + 1] - y[j]) * (cut - x[j]) / (x[j + 1] - x[j]);
                    x[j] = cut;
                } else if (j + 1 == x.size()) {
                    // A curve that ends before the cut keeps its last value as a single point on
                    // the cut.
                    x[j] = cut;
                }
            }
            if (x[j] >= cut) {
                // Compacts in place. Since kept never exceeds j, the points still to be read are
                // not overwritten.
                x[kept] = x[j];
                y[kept] = y[j];
                ++kept;
            }
        }
        x.resize(kept);
        y.resize(kept);
    }
}

// push_xy, push_next and push_beside do not trim, so their callers have to call this for the
// window to apply.
void StatusPlot::sync(int) {
    MutexLocker hold(lock, "StatusPlot::sync");
    sync_locked();
}

void StatusPlot::clear_locked() {
    for (int i = 0; i < max_curves; ++i) {
        xs[i].clear();
        ys[i].clear();
        last_x[i] = 0;
    }
    // The empty range is inverted, minimum above maximum, so the first point sets both ends and
    // painting draws nothing until x has some extent.
    x_min = empty_min;
    x_max = empty_max;
    if (!y_min_fixed) y_min = empty_min;
    if (!y_max_fixed) y_max = empty_max;
    changed = true;
}

void StatusPlot::clear() {
    MutexLocker hold(lock, "StatusPlot::clear");
    clear_locked();
}

void StatusPlot::reset(int n) {
    MutexLocker hold(lock, "StatusPlot::clear");
    clear_locked();
    curves = std::clamp(n, 0, max_curves);
}

void StatusPlot::rename(const char* n) {
    MutexLocker hold(lock, "StatusPlot::rename");
    name = n ? n : "";
    changed = true;
}

// Gives each curve in the range a first point of value 1, which is 0 on a log axis. The caller
// holds the lock.
void StatusPlot::seed(int from, int to) {
    for (int i = from; i < to; ++i)
        push_locked(i, last_x[i] + 1, 1);
}

void StatusPlot::setup_convergence(double limit, int n) {
    MutexLocker hold(lock, "StatusPlot::setup");
    name = "log Convergence";
    curves = std::clamp(n, 0, max_curves);
    logarithmic = true;
    window = 200;
    // Old limits are released first, so a limit of zero or less leaves the lower end to follow the
    // data.
    y_min_fixed = y_max_fixed = false;
    if (limit > 0) {
        y_min = std::log(limit);
        y_min_fixed = true;
    }
    y_max = std::log(10.0);
    y_max_fixed = true;
    clear_locked();
    curves = std::clamp(n, 0, max_curves);
    seed(0, std::min(curves, 2));
    sync_locked();
}

void StatusPlot::setup_bar(double b, double floor, int n) {
    setup_bars(b, floor, 0, 0, n);
}

void StatusPlot::setup_bars(double b1, double f1, double b2, double f2, int n) {
    MutexLocker hold(lock, "StatusPlot::setup");
    const bool two = b2 > 0;
    // With two bars the axis must reach the lower of both floors: 1e-4 and 1e-6 give a bottom of
    // log(1e-6), about -13.8.
    const double floor = two ? std::min(f1, f2) : f1;
    name.clear();
    curves = std::clamp(n, 0, max_curves);
    logarithmic = true;
    window = 200;
    y_min_fixed = y_max_fixed = false;
    if (floor > 0) {
        y_min = std::log(floor);
        y_min_fixed = true;
    }
    y_max = std::log(10.0);
    y_max_fixed = true;
    clear_locked();
    bar[0] = true;
    bar_y[0] = logarithmic ? std::log(b1) : b1;
    bar[1] = two;
    if (two) bar_y[1] = std::log(b2);
    changed = true;
    seed(0, curves);
    // With one bar and three curves the third curve has another meaning than the third label given
    // by ErrorStatus.
    if (!two && curves == 3 && help) help->labels[2] = "--- RMS Front or Resolve error";
    sync_locked();
}

void StatusPlot::setup_plain(int n) {
    MutexLocker hold(lock, "StatusPlot::setup");
    name.clear();
    curves = std::clamp(n, 0, max_curves);
    logarithmic = true;
    window = 200;
    y_min_fixed = y_max_fixed = false;
    changed = true;
    clear_locked();
}

void StatusPlot::axis_labels(std::vector<int>& exponents, std::vector<double>& levels) const {
    exponents.clear();
    levels.clear();
    if (!(y_max >= y_min)) return;
    const double ln10 = std::log(10.0);
    if (logarithmic) {
        // Steps through whole powers of ten in natural log units. A range of -5 to 2.4 starts at k
        // = -2 and yields -2, -1, 0 and 1. The count of 400 bounds the loop on extreme ranges.
        for (int k = int(y_min / ln10); k * ln10 <= y_max && exponents.size() < 400; ++k) {
            exponents.push_back(k);
            levels.push_back(k * ln10);
        }
    } else {
        // Starts at a tenth of the maximum, or at the minimum if that is higher, to avoid crowding
        // labels near zero. For 0 to 5000 the start is 500, k is 2, and the levels are 100 and
        // 1000.
        const double start = std::max(0.1 * y_max, y_min);
        if (!(start > 0)) return;
        int k = int(std::log10(start));
        for (double level = std::pow(10.0, k); level <= y_max && exponents.size() < 400;
             level *= 10, ++k) {
            exponents.push_back(k);
            levels.push_back(level);
        }
    }
}

void StatusPlot::paint_evt(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(inner);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    MutexLocker hold(lock, "StatusPlot::paint_evt", 0);
    if (x_max > x_min) {
        const wxSize s = inner->GetClientSize();
        const double W = s.x, H = s.y;
        const double sx = W / (x_max - x_min);
        // The span is at least a tenth of the summed magnitudes, so small changes on a large value
        // stay small. A range of 100 to 101 is drawn with a span of 20.1.
        const double span = std::max(0.1 * (std::fabs(y_min) + std::fabs(y_max)), y_max - y_min);
        const double sy = H / std::max(span, 1e-20);
        auto px = [&](double x) { return int((x - x_min) * sx); };
        auto py = [&](double y) { return int((y_max - y) * sy); };
        for (int b = 0; b < 2; ++b)
            if (bar[b]) {
                dc.SetPen(bar_pen(b));
                dc.DrawLine(0, py(bar_y[b]), int(W), py(bar_y[b]));
            }
        for (int i = 0; i < curves; ++i) {
            const std::vector<double>& x = xs[i];
            const std::vector<double>& y = ys[i];
            if (x.size() < 2) continue;
            dc.SetPen(curve_pen(i));
            for (size_t j = 1; j < x.size(); ++j)
                dc.DrawLine(px(x[j - 1]), py(y[j - 1]), px(x[j]), py(y[j]));
        }
        std::vector<int> exponents;
        std::vector<double> levels;
        axis_labels(exponents, levels);
        dc.SetFont(program_fonts.small_status);
        dc.SetTextForeground(*wxBLACK);
        for (size_t k = 0; k < exponents.size(); ++k) {
            const wxString t = wxString::Format("%d", exponents[k]);
            const int h = dc.GetTextExtent(t).y;
            dc.DrawText(t, 0, py(levels[k]) - 4 - h);
        }
    }
    // Cleared while the lock is still held, so a point pushed after this paint sets the flag again
    // and is not lost.
    changed = false;
}

namespace {

constexpr const char* conv_labels[] = {"--- Conjugate Gradient Convergence error",
                                       "--- PDE Residual Error"};
constexpr const char* node_labels[] = {"--- Mesh Nodes", "--- Mesh Cells"};
constexpr const char* error_labels[] = {"--- Largest spatial error", "--- RMS spatial error",
                                        "--- Largest time error", "--- RMS time error",
                                        "--- RMS Front or Resolve error"};
constexpr const char* time_labels[] = {"--- Timestep"};

} // namespace

ConvStatus::ConvStatus(wxWindow* parent)
    : StatusPlot(parent, "log Convergence", conv_labels, 2, true) {}
// Starts with a linear axis, unlike the other three. reset keeps that, while the setup methods
// switch to logarithmic.
NodeStatus::NodeStatus(wxWindow* parent)
    : StatusPlot(parent, "Nodes/Cells", node_labels, 2, false) {}
ErrorStatus::ErrorStatus(wxWindow* parent)
    : StatusPlot(parent, "log Error", error_labels, 5, true) {}
TimeStatus::TimeStatus(wxWindow* parent)
    : StatusPlot(parent, "log Timestep", time_labels, 1, true) {}
