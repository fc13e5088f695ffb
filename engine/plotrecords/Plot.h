// The plot object of every PLOTS, MONITORS and HISTORIES item and every export:
// what it shows (expressions, options), where (its plot domain), how (its style
// and view) and where its picture goes (pane and graphics-file slot).  The kinds
// derive from it (PlotKinds.h); the problem's plot table is a PlotList.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "containers/BString.h"
#include "containers/BStringVector.h"
#include "containers/DPoint.h"
#include "containers/DPointVector.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "canvas/Drawing.h"
#include "canvas/SurfaceFaceSet.h"
#include "style/PlotStyle.h"
#include "style/ViewPoint.h"
#include "text/TextFile.h"
#include "trees/TreeVector.h"

class Evaluator;
class PDEData;
class PlotBase;
class Tree;

// Kind codes, fixed at construction.
namespace plot_kind {
enum : int32_t {
    noplot = 0,
    elevation = 1,
    mesh1d = 2,
    mesh2d = 3,
    mesh3dview = 4,
    mesh3d = 5,
    contour = 6,
    surface = 7,
    vector = 8,
    history = 10,
    summary = 11,
    modal_summary = 12,
    cdf = 13,
    tecplot = 14,
    table = 15,
    transfer = 16,
    vtk = 17,
    vtklin = 18,
    restart = 19,
    glmesh = 20,
    glcontour = 21,
    glsurface = 22,
    endplot = 23
};
// The kind's name ("CONTOUR", "ELEVATION", ...; "UNKNOWN" outside 0 to 22).
const char* name(int kind);
inline bool is_data_export(int kind) {
    return kind >= cdf && kind <= restart;
}
} // namespace plot_kind

// The value range of one plotted expression.
struct PlotRange {
    double low = 1e300, data_min = 1e300;
    double high = -1e300, data_max = -1e300;
    DPoint3 min_at = {0, 0, 0}, max_at = {0, 0, 0};
};

// A face of a tetrahedron: the cell and its local face 1..4 (the three-dimensional
// views list the boundary faces they show).
struct MeshFace {
    int32_t cell, face;
};
using MeshFaceList = std::vector<MeshFace>;

// One REPORT item: its name and value expressions (owned), and the values as the
// analysis expands them (owned; empty until the analysis has run).
struct ReportItem {
    BString name;
    TreeVector values;
    TreeVector analysed;
    NVector fits; // the fit and integral records the analysed values read
};

// One picture export format: size (0 none; 2048 when given without one) and the
// second value passed with it.
struct PictureExport {
    int16_t size = 0;
    int16_t value = 0;
};

class Plot {
public:
    virtual ~Plot();
    Plot(const Plot&) = delete;
    Plot& operator=(const Plot&) = delete;

    // Picture export formats, in the order they are written.
    enum : int { emf = 0, eps = 1, svg = 2, png = 3, jpeg = 4 };

    // The plot's drawing step: set-up, then its kind's steps.
    virtual void do_plot(bool record, Evaluator* e1, Evaluator* e2) = 0;

    // A new plot of the same kind and options for eigenmode m, replicated from this one.
    Plot* replicate(int mode) const;
    // The common set-up at the start of every drawing step.
    void plot_setup(bool record, Evaluator* e1, Evaluator* e2);
    // Drops the logarithmic axes (x, y, z bits for d of 1, 2, 3) whose minimum is not
    // positive, with the warning and a log line for each.
    void check_logs(double x_min, double y_min, double z_min, int d);
    // Settles a value range; returns the level count to draw.
    int ranger(PlotRange& r, int levels) const;
    // "viewpoint(x,y,elevation)" of a view.
    static void view_string(BString& out, const ViewPoint& view);
    // The text, in double quotes when it contains any of "+-*()" (thread scratch buffer).
    static const char* quoted_name(const char* text);
    // The value axis is logarithmic (y bit for elevations and histories, z bit else).
    bool log_value_axis() const;

    // Framing of a picture (the graphics room fills `plot_hooks.frame`): the title
    // and bottom strips, the failed-plot pictures, showing the lists and the picture
    // exports after a recorded drawing.
    void plot_labels(bool report_line, Evaluator* e);
    void empty_plot();
    void plot_crash();
    void show_picture();
    void check_bmp();
    // Appends the plot's record (slot, number, mode, sequence, title, kind and the
    // drawing's four lists) to the run's graphics file (defined with the file's
    // reader in plots/GraphicsFile.cpp).
    void write_pgx();
    // The framing operations are filled (a picture can be framed and shown).
    static bool framing_available();
    // Once per plot: the job-log line and warning that its picture is not drawn.
    void log_not_drawn();

    // Pictures of the plane field kinds (the field-plot room holds their bodies).
    // A height field of data[0] (range ranges[0]) on the domain's plot mesh: the
    // script's level list when level_count is 0 or less, else level_count levels.
    void surface_plot(const DVector& given_levels, int level_count);
    // The far-to-near cells of a height field into the main list.
    void show_surface(const DVector& values, const DVector& levels, const PlotRange& r);
    // Arrows of the node vectors (vx, vy per plot-mesh node) interpolated at the
    // arrow points (in the plot-mesh cells `cells`, grid steps step_x, step_y),
    // coloured by magnitude; the interpolated vectors into `arrows` when given.
    void vector_plot(const double plot_window[4], const PlotRange& r, const DPoint2Vector& vectors,
                     const DPoint3Vector& points, const LVector& cells, double step_x,
                     double step_y, int level_count, DPoint2Vector* arrows = nullptr);
    // The plot-mesh cells at the node coordinates (x[n], y[n]).
    void mesh_plot(const double plot_window[4], const DVector& x, const DVector& y,
                   const PlotRange& x_range, const PlotRange& y_range);
    // GL plots: the scene of the main list as records the OpenGL view replays (its box,
    // coloured vertices with index triangles and index lines).  The listed boundary
    // faces painted by the first expression's value in levels (the given ones when
    // level_count is 0 or less), with the level legend; a height field of data[0]
    // (range ranges[0]) on the domain's plot mesh.
    void glcontour_plot(const MeshFaceList& faces, Evaluator& e, const DVector& given_levels,
                        int level_count);
    void glsurface_plot(const DVector& given_levels, int level_count);

    // ---- identity ----
    PDEData* problem = nullptr;
    int16_t thread = 0;
    int32_t kind = 0;
    int16_t number = 0;      // in the problem's plot table
    int16_t kind_number = 0; // in the monitor, plot, export or history list
    int16_t mode = 0;        // eigenmode shown (0 none)
    int16_t list_position = 0;
    uint8_t monitor = 0;
    int16_t pane = 0;
    int32_t slot = 0;
    int32_t sequence = 0;         // recorded drawings
    const Plot* source = nullptr; // replicated from
    TextLoc position;
    PlotBase* base = nullptr; // not owned: the problem's plot-domain list owns it

    // ---- drawing ----
    PlotStyle style;
    Drawing drawing{nullptr, &style}; // the plot's own picture, in its own style
    BStringVector titles;             // the plot's labels; the first is the title
    int32_t title_count = 0;
    BString axis_title;
    double window[4] = {0, 0, 0, 0};
    std::vector<PlotRange> ranges;
    Tree* range_trees[2] = {}; // RANGE low and high (owned)
    uint8_t fixed_range = 0;
    ViewPoint view;
    std::unique_ptr<SurfaceFaceSet> faces; // of the three-dimensional kinds, made on first use
    uint8_t cut_flag = 0, data_window = 0; // set by plot_setup

    // ---- options copied from the problem ----
    uint8_t notips = 0, painted = 0, show_extremes = 1, notags = 0;
    int32_t loglimit = 15, contours = 32;
    double penwidth = 0;
    // ---- options of the plot's own clauses ----
    uint8_t integrate = 0, volume = 0; // volume: SURF_INTEGRATE, VOL_INTEGRATE
    uint8_t log_bits = 0;              // 1 x, 2 y, 4 z
    int32_t log_decades = 0;
    uint8_t mesh = 0, norm = 0, dropout = 0, label_nodes = 0, label_cells = 0, nolines = 0;
    uint8_t paint = 0, paint_regions = 0, stages = 0, trace = 0, flux_spacing = 0;
    uint8_t merge = 0, noheader = 0;
    uint8_t export_flag = 0, print_only = 0;
    int32_t export_counts[3] = {0, 0, 0};
    int32_t field_lines = 0, font_size = 0;
    uint8_t array_flag = 0, points_flag = 0, loop_flag = 0;
    int32_t summary_rows = 0, loop_levels = 0, solution_set = 0;
    PictureExport pictures[5];
    BString file_name;   // FILE
    BString output_name; // the output file name last built
    BString format;
    TextLoc format_at;
    uint8_t format_flag = 0;
    DVector selected; // EXPORT ONLY values
    uint8_t matrix_plot = 0, versus_array = 0, per_mode = 0;
    uint8_t contour_fieldmap = 0, fieldmap = 0;
    uint8_t grid_paint = 0, acumesh = 0;
    int32_t transfer_version = 8;

    // ---- data ----
    TreeVector expressions;
    BStringVector legends;   // one label per expression
    TreeVectorList regional; // per expression its tree per region (the analysis)
    NVector params;          // parameters the expressions use (the analysis)
    uint8_t regional_params = 0;
    NVector fits; // fit records the expressions need
    std::vector<ReportItem> reports;
    TreeVector at_trees;
    NVector at_codes, at_nodes;
    BStringVector at_labels;
    DVector levels;                // explicit contour levels
    DPoint2Vector label_positions; // contour labels placed in the current picture
    std::vector<DVector> data;     // per plotted expression, on the plot mesh
    DVector integrals;
    DVector print_times;
    // Bit 0: the "not drawn in this build" line was written; bit 1: the same for a
    // text export that comes with the picture; bit 2: the PNG/JPEG line; bit 3: the
    // line of field lines without start points.
    uint8_t not_drawn_logged = 0;

protected:
    Plot();
    // Records the problem and the kind, copies the problem's plot options, builds the style.
    void Plot_init(int kind, PDEData* problem);
    // The steps of a drawing kind: set-up, picture (through its slot, else one log line
    // the first time), the text export when asked for, the interrupt test.
    void draw_steps(bool record, Evaluator* e1, Evaluator* e2, bool text_export);
    // Copies what replicate copies into the fresh plot p.
    virtual void copy_kind(Plot& p) const;
};

// A line in the thread's own log, else in the global log.
void thread_log_line(int thread, const char* text);

// The problem's plot table: owns its plots.
class PlotList {
public:
    PlotList() = default;
    ~PlotList();
    PlotList(const PlotList&) = delete;
    PlotList& operator=(const PlotList&) = delete;

    // Appends a plot; its 1-based index.
    int push(Plot* plot);
    // Count n; the slots grow to max(n, capacity) and never shrink.
    void resize(int count, int capacity);
    Plot* operator[](int i) const { return i >= 1 && i <= count ? items[i] : nullptr; }

    int32_t count = 0;
    int32_t capacity = 0;
    Plot** items = nullptr;
};
