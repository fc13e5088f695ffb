// The plot domains of a problem: which part of the domain a plot shows, in which
// plane, over which window, and (once validated) the plot mesh its values are drawn
// on.  Plots whose selections are identical share one domain.
#pragma once

#include <cstdint>

#include "containers/BString.h"
#include "containers/DPoint.h"
#include "containers/BitVector.h"
#include "containers/DPointVector.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "text/TextFile.h"

class CompMesh;
class DPoint2Vector;
class Evaluator;
class PDEData;
class Plot;
class PlotMesh;
struct PlotRange;
class Tree;

// The geometry of a line domain (FROM ... TO, a one-dimensional problem or a boundary
// path) and the path data its line plot mesh is drawn with; the line-plot room fills it.
struct LineFrame {
    DPoint3 from = {0, 0, 0}, to = {0, 0, 0}, direction = {0, 0, 0};
    double length = 0; // of the line, or the measured length of a boundary path
    // First and second plane through the line: n . p + c = 0 (in two dimensions
    // only the first, the line's normal form).
    DPoint3 n1 = {0, 0, 0}, n2 = {0, 0, 0};
    double c1 = 0, c2 = 0;
    double x_min = 1e30, x_max = -1e30; // axis range of the plot nodes
    LVector crossings;                  // plot nodes where the line changes region
    LVector vertices, markers;          // plot nodes at the path's vertices, "^" marks
    LVector edges;                      // the path's selected signed edges, in order
    uint8_t orientation = 1;            // the derived normal points to the side without region
    uint8_t closed = 0;                 // the path ends where it starts
};

class PlotBase {
public:
    PlotBase(PDEData* problem, int position);
    ~PlotBase();
    PlotBase(const PlotBase&) = delete;
    PlotBase& operator=(const PlotBase&) = delete;

    // Resets the selection inputs of a new domain: the first grid count, the
    // field-values flag and the source position.
    void pbinit(int grid_count, int field_values, const TextLoc& at);
    // Forgets (without freeing) every tree this domain holds that is the very same
    // object as one of `kept`'s, so that destroying this domain leaves them alive.
    void disown_shared(const PlotBase& kept);
    bool has_deformation() const { return deform[0] || deform[1] || deform[2]; }
    // The unit normal of the domain's cut plane once validated; false for a domain
    // without one.
    bool plane_normal(DPoint3& n) const;
    // Brings the plot mesh up to date for the computational mesh (a valid domain
    // returns at once); false: nothing to plot.  Two- and three-dimensional domains,
    // and line domains (FROM ... TO, one-dimensional problems, boundary paths).
    // The plot-mesh room fills the slots (`plot_hooks.meshes`).
    bool validate_plotmesh(const CompMesh& mesh, Evaluator& e);
    bool validate_1d_plotmesh(const CompMesh& mesh, Evaluator& e);
    // The plot's vector expression at every plot-mesh node (x and y components,
    // 1-based by node) and the range of the magnitudes; evaluation failures are
    // script errors at the expression (the field-plot room holds the body).
    bool build_vector_data(CompMesh& mesh, DPoint2Vector& vectors, PlotRange& range, Plot& plot,
                           Evaluator& e);

    // Who owns it; the thread that works on it now.
    PDEData* problem;
    int16_t thread = 0;
    int32_t list_position;
    Plot* served = nullptr;                // the plot whose drawing uses the domain now
    const CompMesh* source_mesh = nullptr; // the mesh the plot mesh was built from
    // The plot mesh (owned; deleted through `mesh_deleter`, which the room that builds
    // plot meshes supplies with the mesh).
    PlotMesh* plot_mesh = nullptr;
    void (*mesh_deleter)(PlotMesh*) = nullptr;

    // ---- selection inputs (the parser writes them; assign_plotbase compares them) ----
    int32_t points[3] = {0, 0, 0};             // grid point counts
    int32_t boundary = 0;                      // named boundary path (Domain::find_path_name)
    int32_t surface = 0;                       // extrusion surface of ON SURFACE
    NVector regions, layers;                   // empty: every region, every layer
    double region_box[6] = {0, 0, 0, 0, 0, 0}; // extent of the last ON REGION
    // Cut plane (ON e1 = e2): the level function and its gradient trees, owned.
    uint8_t cut = 0;
    Tree* cut_function = nullptr;
    Tree* cut_gradient = nullptr;
    // Evaluated window (ZOOM with values): origin x, y, z and widths x, y, z; owned.
    uint8_t zoom = 0, no_box_zoom = 0;
    Tree* zoom_trees[6] = {};
    TextLoc zoom_at;
    // Fixed window (FRAME): x, y, z minima, then maxima.
    uint8_t frame = 0;
    double window[6] = {0, 0, 0, 0, 0, 0};
    uint8_t small_window = 0;
    // FROM ... TO line (owned point trees).
    uint8_t from_to = 0;
    Tree* from = nullptr;
    Tree* to = nullptr;
    // VS arrays of an array or matrix plot (owned), with their source texts.
    uint8_t vs = 0;
    Tree* vs_arrays[2] = {};
    BString vs_texts[2];
    uint8_t matrix = 0, array = 0;
    uint8_t field_values = 0;
    uint8_t whole_domain = 0; // the whole domain is the default window
    uint8_t vector = 0;       // a vector plot's domain
    uint8_t mesh_form = 0;    // a GRID plot's domain
    uint8_t paint_regions = 0;
    int32_t kind = 0; // 8: the mesh-node plot GRID(e)
    BString name;
    // Deformed grid (ON GRID and the GRID plots' coordinates): owned trees.
    Tree* deform[3] = {};
    // Flat view of one surface: plane normal and offset, the two in-plane axes.
    // For a cut plane (once validated) the frame: its normal n and offset g (n . p + g
    // = 0 on the plane), the first and second in-plane axes u and v.
    double normal[3] = {0, 0, 0}, offset = 0;
    double axes[2][3] = {{0, 0, 0}, {0, 0, 0}};
    // The cut plane as given (unit normal and w, n . p - w the signed distance), the
    // dominant axis of its normal (1 x, 2 y, 3 z) and the inverse frame's first two
    // columns, which map plot-plane coordinates back into space.
    double plane[4] = {0, 0, 0, 0};
    int32_t dominant_axis = 0;
    double inverse[2][3] = {{0, 0, 0}, {0, 0, 0}};
    // A surface plot: the domain faces that make up the surface and the regions whose
    // tetrahedra supply them.  Both kinds: the extent of the cells selected in space
    // (x, y, z minima, then maxima).
    NVector surface_faces, surface_regions;
    double extent[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    TextLoc source;

    // ---- results of validation ----
    uint8_t valid = 0;
    double box[6] = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    int32_t axis_tag = 0;
    BString axis_titles[2];
    int32_t corner_cells[4] = {0, 0, 0, 0};
    int32_t corner_plot_cells[4] = {0, 0, 0, 0};
    LineFrame line;
    // x and y minima, then maxima: the plot box widened by 5 % on each side, and the
    // extent of the plot mesh's node positions.
    double frame_rect[4] = {0, 0, 0, 0};
    double data_rect[4] = {1e300, 1e300, -1e300, -1e300};
    // Marks over the computational mesh while cells are selected; over the plot mesh
    // (cells and nodes holding an arrow) after a vector grid is built.
    BitVector node_marks, cell_marks, side_marks, leg_marks;
    // Vector grid: the arrow points, the plot cell of each, the x and y steps.
    DPoint3Vector arrow_points;
    LVector arrow_cells;
    double arrow_steps[2] = {0, 0};
    // Matrix grid: the horizontal and vertical coordinates.
    DVector matrix_coords[2];
};

// The problem's plot domains; owns them.
class PlotBaseList {
public:
    PlotBaseList() = default;
    ~PlotBaseList() { release(); }
    PlotBaseList(const PlotBaseList&) = delete;
    PlotBaseList& operator=(const PlotBaseList&) = delete;

    // Appends a new domain whose list position is the new count.
    PlotBase* push(PDEData* problem);
    // Count n; the slots grow to max(n, capacity) and never shrink.
    void resize(int count, int capacity);
    // Deletes every domain; count and capacity become 0.
    void release();
    // The domain a plot just read is to use: the first earlier domain equal to the
    // newest one (which is then destroyed), else the newest one.
    PlotBase* assign_plotbase();
    // Marks every plot mesh stale (a new computational mesh).
    void invalidate_plotmeshes();
    // Marks stale the plot meshes that move with the solution (deformed grids).
    void invalidate_ongrids();
    // The selection inputs of a and b agree.
    static bool same_selection(const PlotBase& a, const PlotBase& b);

    PlotBase* operator[](int i) const { return i >= 1 && i <= count ? items[i] : nullptr; }

    int32_t count = 0;
    int32_t capacity = 0;
    PlotBase** items = nullptr; // capacity + 1 slots, slot 0 unused
};
