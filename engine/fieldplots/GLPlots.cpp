// The GL plots: GLMESH (kind 20) and GLCONTOUR (21) triangulate the boundary faces
// of a three-dimensional mesh through their mid-edge points, GLSURFACE (22) lifts a
// plane plot mesh to its values; each writes its box, coloured vertices, index
// triangles and index lines into the main list for the OpenGL view.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "canvas/Drawing.h"
#include "canvas/SurfaceFaceSet.h"
#include "containers/DRect.h"
#include "containers/LPointVector.h"
#include "containers/SPointVector.h"
#include "evaluation/Evaluator.h"
#include "exports/PointValues.h"
#include "fieldplots/FieldPlotParts.h"
#include "fieldplots/MeshViews.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "style/PlotStyle.h"

namespace {

// What one GL picture collects before it is written out. A vertex holds x, y, z and its colour in
// w; triangles and lines refer to vertices by numbers counted from 1. The box starts inverted, so
// the first point included sets it and an untouched box can be recognised.
struct GLScene {
    SPoint4Vector vertices;
    LPoint3Vector triangles;
    LPointVector lines;
    DRect3 box = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    DVector values; // per vertex (GLCONTOUR)
};

// The set is reused between drawings, so its faces and box must be cleared or the previous
// picture's faces would be drawn again.
SurfaceFaceSet& face_set(Plot& p) {
    if (!p.faces) p.faces = std::make_unique<SurfaceFaceSet>();
    p.faces->clear();
    p.faces->reset_box();
    return *p.faces;
}

// The faces' triangulation, colour by colour (in the order of first use), each face
// of that colour in turn: its corners and mid-edge points once per colour, four
// triangles a face, each mesh edge as two lines through its midpoint.  value(f, p)
// gives a point's value (GLCONTOUR; the vertex colour then waits for the levels),
// else the vertex takes its face's colour.
template <class Value>
void triangulate(const SurfaceFaceSet& set, bool lines, GLScene& g, Value value, bool valued) {
    // Face colours 5, 2, 5 give the order 5, 2: faces 1 and 3 are written first, then face 2.
    const int nf = set.face_count();
    std::vector<int> order;
    for (int f = 1; f <= nf; f++)
        if (std::find(order.begin(), order.end(), set.colours[f]) == order.end())
            order.push_back(set.colours[f]);
    // Points count from 1, hence the extra slot; an entry of 0 means the point has no vertex yet.
    std::vector<int> corner_index((size_t)set.vertices.length() + 1);
    std::vector<int> mid_index((size_t)set.edge_points.length() + 1);
    std::vector<char> drawn((size_t)set.edge_points.length() + 1);
    for (int colour : order) {
        // Resetting for each colour gives a point on a border one vertex per colour. Sharing it
        // would carry the first face's colour, or its region's value in GLCONTOUR, into the
        // neighbouring faces.
        std::fill(corner_index.begin(), corner_index.end(), 0);
        std::fill(mid_index.begin(), mid_index.end(), 0);
        std::fill(drawn.begin(), drawn.end(), 0);
        for (int f = 1; f <= nf; f++) {
            if (set.colours[f] != colour) continue;
            // Returns the point's vertex number, creating the vertex on first use. index refers
            // into the tables above, so setting it is what makes later faces find the vertex.
            auto vertex = [&](int& index, const DPoint3& p) {
                if (index) return index;
                g.vertices.push(
                    {float(p.x), float(p.y), float(p.z), valued ? 0.0f : float(colour)});
                index = g.vertices.length();
                g.box.include(p);
                // Pushed together with its vertex, so values[i] belongs to vertices[i]; the
                // colouring in glcontour_plot relies on that.
                if (valued) g.values.push(value(f, p));
                return index;
            };
            int c[3], m[3];
            for (int k = 0; k < 3; k++) {
                const int v = set.corners[k][f];
                c[k] = vertex(corner_index[(size_t)v], set.vertices[v]);
                const int w = set.mids[k][f];
                m[k] = vertex(mid_index[(size_t)w], set.edge_points[w]);
            }
            // Mid-edge point k lies opposite corner k, so m[2] is between c[0] and c[1]. Three
            // triangles cut off the corners and the second one fills the middle; the four keep the
            // winding of the face.
            g.triangles.push({c[0], m[2], m[1]});
            g.triangles.push({m[1], m[2], m[0]});
            g.triangles.push({m[2], c[1], m[0]});
            g.triangles.push({m[1], m[0], c[2]});
            if (!lines) continue;
            for (int k = 0; k < 3; k++) {
                const int w = set.mids[k][f];
                // An edge shared by two faces of one colour is drawn once.
                if (drawn[(size_t)w]) continue;
                drawn[(size_t)w] = 1;
                const int a = c[(k + 1) % 3], b = c[(k + 2) % 3];
                g.lines.push({a, m[k]});
                g.lines.push({m[k], b});
            }
        }
    }
}

void write_scene(Plot& p, GLScene& g) {
    Drawing& d = p.drawing;
    d.gl_view = p.view;
    // glcontour_plot arrives here with the legend list selected, so the main list has to be chosen
    // before anything is written.
    d.select_list(1);
    // A scene without points still has the inverted box and gets a zero one instead.
    if (g.box.xmin > g.box.xmax) g.box = {0, 0, 0, 0, 0, 0};
    d.gl_frame_box(g.box);
    d.gl_cells(g.vertices, g.triangles);
    d.gl_lines(g.lines);
}

// The count must match the way of colouring, regions or materials, so both are set together from
// by_region.
DoPlot::FaceSetOptions recorded(const CompMesh& m, bool by_region) {
    DoPlot::FaceSetOptions o;
    o.record = true;
    o.by_region = by_region;
    o.count = by_region ? DoPlot::region_count(m) : DoPlot::material_count(m);
    return o;
}

} // namespace

void GLMeshPlot::glmesh_plot(const MeshFaceList& list, Evaluator& e) {
    TRACE_FN("GLMeshPlot::glmesh_plot");
    if (!problem || !problem->mesh) Exec_Error("GLMESH: the problem has no computational mesh");
    CompMesh& m = *problem->mesh;
    drawing.style = &style;
    SurfaceFaceSet& set = face_set(*this);
    const bool by_region = paint_regions || (base && base->paint_regions);
    DoPlot::FaceSetOptions o = recorded(m, by_region);
    // With three or more expressions the faces are placed at the values of the first three, taken
    // for the face's region; with fewer the mesh keeps its own coordinates.
    if (expressions.length() >= 3)
        o.coordinates = [this](int k, int region) {
            return PointValues::expression(*this, k, region);
        };
    DoPlot::map_plot_surface(drawing, set, m, list, o, e);
    GLScene g;
    // The value function is a placeholder: with valued false it is not called, and vertices take
    // their face's colour.
    triangulate(
        set, !nolines, g, [](int, const DPoint3&) { return 0.0; }, false);
    write_scene(*this, g);
}

void Plot::glcontour_plot(const MeshFaceList& list, Evaluator& e, const DVector& given_levels,
                          int level_count) {
    TRACE_FN("Plot::glcontour_plot");
    if (!problem || !problem->mesh) Exec_Error("GLCONTOUR: the problem has no computational mesh");
    CompMesh& m = *problem->mesh;
    drawing.style = &style;
    SurfaceFaceSet& set = face_set(*this);
    // Colouring is by region whatever the paint flags say, since the colour groups decide where a
    // border point gets separate vertices and so separate values.
    DoPlot::FaceSetOptions o = recorded(m, true);
    if (base && base->deform[0] && base->deform[1] && base->deform[2])
        o.coordinates = [this](int k, int) { return base->deform[k - 1]; };
    DoPlot::map_plot_surface(drawing, set, m, list, o, e);
    GLScene g;
    int loaded = 0;
    triangulate(
        set, !nolines, g,
        [&](int f, const DPoint3& p) {
            const int c = set.owner_data[0][f];
            // Loading a cell is repeated only when the owner changes, so consecutive points of one
            // cell share the loaded data.
            if (c != loaded) {
                m.load_cell(e.cx, c);
                e.load_slices();
                loaded = c;
            }
            // The point state is restored before the new position is set, so nothing from the
            // previous point carries over into the evaluation.
            e.restore_point();
            e.cx.point.set_global(p);
            return e.eval_root(PointValues::expression(*this, 1, set.owner_data[1][f]));
        },
        true);
    // The levels between the extreme values, widened by half a percent.
    float lo = 1e30f, hi = -1e30f;
    for (int i = 1; i <= g.values.length(); i++) {
        lo = std::min(lo, float(g.values[i]));
        hi = std::max(hi, float(g.values[i]));
    }
    // Without values the start limits would still be inverted, so the range becomes 0 to 0.
    if (g.values.length() == 0) lo = hi = 0;
    double low = lo, high = hi;
    // Values from 0 to 10 give -0.05 to 10.05, which keeps both extremes inside the range.
    const double widen = 0.005 * (high - low);
    low -= widen, high += widen;
    double spread = high - low;
    // Equal values leave no spread. A constant 5 gets 0.5, which puts it in band 1; a constant 0
    // still has none, and the colouring loop handles that case.
    if (spread == 0) spread = 0.1 * high;
    DVector levels;
    if (level_count < 1 && given_levels.length() > 0) {
        levels.copy(given_levels);
        // Given levels replace the computed range, so they must ascend; the spread is taken anew
        // to match them.
        low = levels[1];
        high = levels[levels.length()];
        fixed_range = 1;
        spread = high - low;
    } else {
        Drawing::linear_levels(low, high, std::max(level_count, 1), levels, false, false);
    }
    const int n = levels.length();
    for (int i = 1; i <= g.values.length(); i++) {
        // Band numbers start at 1: with low 0, spread 10 and 5 levels, a value of 3 gives 2.5 and
        // so band 2.
        const int k = spread != 0 ? int((g.values[i] - low) * n / spread + 1) : 1;
        // Fills in the colour that triangulate left at 0, which could not be known before the full
        // value range was.
        g.vertices[i].w = float(PlotStyle::level_color(&style, k, n));
    }
    drawing.select_list(2);
    drawing.level_legend(levels, false, false, false, low, high, &titles, 0);
    write_scene(*this, g);
}

void Plot::glsurface_plot(const DVector& given_levels, int level_count) {
    TRACE_FN("Plot::glsurface_plot");
    if (!base || !base->plot_mesh) Exec_Error("GLSURFACE: the plot domain has no plot mesh");
    // height_picture fills the values, the range and the window before it calls this; the checks
    // catch a call without the first two.
    if (data.empty() || ranges.empty()) Exec_Error("GLSURFACE: the plot has no values");
    drawing.style = &style;
    PlotRange& r = ranges[0];
    const int n = ranger(r, level_count);
    DRect3 box;
    box.from_rect2({window[0], window[1], window[2], window[3]});
    // Heights are divided by g so that the range becomes as tall as the longer window side. A
    // range of 0 to 200 over a 4 by 2 window gives g = 50 and heights of 0 to 4.
    const double width = std::max(window[2] - window[0], window[3] - window[1]);
    double g = width > 0 ? (r.high - r.low) / width : 1;
    // Written as a negated test so that a NaN is caught as well as zero and negative scales.
    if (!(g > 0)) g = 1;
    // Taken before surface_levels, which may replace the range by the given levels: the box keeps
    // the range from ranger, while the colours follow the levels.
    box.zmin = r.low / g;
    box.zmax = r.high / g;
    DVector levels;
    FieldPlotParts::surface_levels(*this, r, given_levels, level_count, n, levels);
    drawing.gl_view = view;
    // surface_levels leaves the legend list selected, so the main list must be chosen again here.
    drawing.select_list(1);
    const PlotMesh& pm = *base->plot_mesh;
    const DVector& values = data[0];
    GLScene scene;
    // A mesh-style surface gets no triangles; its line list is written at the end instead.
    if (!mesh) {
        const int nl = levels.length();
        const double span = r.high - r.low;
        std::vector<int> index((size_t)pm.nnodes + 1, 0);
        for (int c = 1; c <= pm.ncells; c++) {
            // Cells that are not live are skipped, and a node gets a vertex only when a live cell
            // uses it.
            if (!pm.is_live_cell(c)) continue;
            int v[3];
            for (int k = 0; k < 3; k++) {
                const int node = pm.nodix(c, k + 1);
                int& i = index[(size_t)node];
                if (i == 0) {
                    // A node beyond the end of the value list is drawn at height 0.
                    const double value = node <= values.length() ? values[node] : 0;
                    // Colour follows the unscaled value, while the vertex height uses value / g. A
                    // flat range puts every node in band 1.
                    const int level = span != 0 ? int((value - r.low) * nl / span + 1) : 1;
                    const DPoint3& p = pm.pos[node];
                    scene.vertices.push({float(p.x), float(p.y), float(value / g),
                                         float(PlotStyle::level_color(&style, level, nl))});
                    // The number is kept for the node, so neighbouring cells share one vertex.
                    i = scene.vertices.length();
                }
                v[k] = i;
            }
            scene.triangles.push({v[0], v[1], v[2]});
        }
    }
    drawing.gl_frame_box(box);
    if (!mesh)
        drawing.gl_cells(scene.vertices, scene.triangles);
    else
        drawing.gl_line_list(SPoint3Vector());
}
