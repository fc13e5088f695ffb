/*
 * Turns a mesh into a set of coloured surface triangles and draws that set from a view point. For
 * a tetrahedral mesh, control runs from surface_list, which picks cell and face pairs, to
 * map_plot_surface, which adds shared vertices and mid-edge points, and then to framing and
 * drawing. Two entry points drive this path: show_3d_mesh with positions straight from the mesh,
 * and show_plot_surface with a plot's coordinate expressions and a face set kept in the plot. A
 * face set has to be cleared before it is filled and finished before it is drawn, since the vertex
 * maps here start empty on each call.
 */
#include "fieldplots/MeshViews.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "canvas/Drawing.h"
#include "canvas/SurfaceFaceSet.h"
#include "containers/NVector.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "exports/PointValues.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "problem/PDEData.h"
#include "runtime/Log.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "style/Palette.h"
#include "style/PlotStyle.h"

namespace DoPlot {

namespace {

// The lists hold 16-bit numbers and find gives 0 for an absent one, so n has to fit 16 bits for
// the comparison to mean anything.
bool listed(const NVector& list, int n) {
    return list.find((uint16_t)n) != 0;
}

// The run's interrupt test every 4096 entities.
void poll(const CompMesh& m, int i) {
    // The mask lets through 4096, 8192 and so on, for callers that count from 1. The cast is
    // needed because the interrupt test is not a const method.
    if ((i & 4095) == 0) const_cast<CompMesh&>(m).test_interrupt();
}

// Callers read the clock only when the switch is on and otherwise pass 0, which is never used
// because of the early return.
void timing(const char* what, long long start) {
    if (!timing_switch) return;
    log_printf("Timing: %s ms=%d\n", what, (int)(clock_ms() - start));
}

// The base region and layer of a cell's region (the region itself and 0 without
// the extrusion's records).
void region_of(const CompMesh& m, int c, int& base, int& layer) {
    const int r = m.cellreg[c];
    const Region* reg = m.domain ? m.domain->regions[r] : nullptr;
    base = reg ? reg->base : r;
    layer = reg ? reg->layer : 0;
}

// The colour of a face of cell c.
int face_colour(const Drawing& d, const CompMesh& m, int c, const FaceSetOptions& o, int count) {
    // White wins over everything, then a positive fixed colour, and only then the level colour
    // from the cell's region or material number.
    if (!o.colour) return palette_white;
    if (o.fixed > 0) return o.fixed;
    return PlotStyle::level_color(d.style, o.by_region ? m.cellreg[c] : m.cellmat[c], count);
}

// A count given by the caller saves the scan over all cells that region_count and material_count
// make.
int colour_count(const CompMesh& m, const FaceSetOptions& o) {
    return o.count > 0 ? o.count : o.by_region ? region_count(m) : material_count(m);
}

// A point of the loaded cell moved to the coordinate expressions' values there.
DPoint3 placed(Evaluator& e, const FaceSetOptions& o, const DPoint3& p, int region) {
    if (!o.coordinates) return p;
    e.restore_point();
    e.cx.point.set_global(p);
    // Starting from p means that a coordinate without an expression tree keeps its mesh value:
    // with a tree for k = 3 only, x and y stay and z is replaced.
    DPoint3 q = p;
    double* out[3] = {&q.x, &q.y, &q.z};
    for (int k = 1; k <= 3; k++)
        if (const Tree* t = o.coordinates(k, region)) *out[k - 1] = e.eval_root(t);
    return q;
}

} // namespace

// Takes the larger of the domain's count and the highest number on a live cell, so a mesh without
// a domain still gets a usable count. The floor of 1 covers an empty mesh.
int region_count(const CompMesh& m) {
    int n = m.domain ? m.domain->regions.count : 0;
    for (int c = 1; c <= m.ncells; c++)
        if (m.is_live_cell(c)) n = std::max(n, (int)m.cellreg[c]);
    return std::max(n, 1);
}

int material_count(const CompMesh& m) {
    int n = m.domain ? m.domain->material_count : 0;
    for (int c = 1; c <= m.ncells; c++)
        if (m.is_live_cell(c)) n = std::max(n, (int)m.cellmat[c]);
    return std::max(n, 1);
}

// Replaces the contents of out. In a tetrahedral mesh, a face between a selected and an unselected
// cell is listed once, from the selected side, because the unselected cell is skipped before its
// faces are looked at.
void surface_list(const CompMesh& m, MeshFaceList& out, const NVector& regions,
                  const NVector& layers) {
    TRACE_FN("DoPlot::surface_list");
    const long long start = timing_switch ? clock_ms() : 0;
    out.clear();
    if (m.dim == 2) {
        // A plane or surface mesh is its own surface: every triangle (face 0), of the
        // listed regions when there are any.
        for (int c = 1; c <= m.ncells; c++)
            if (m.is_live_cell(c) && (regions.length() == 0 || listed(regions, m.cellreg[c])))
                out.push_back({c, 0});
        timing("Scan Cells", start);
        return;
    }
    // Bit 1 stands for a layer list and bit 2 for a region list: regions {2} with no layers gives
    // mode 2, both lists give 3, none gives 0.
    const int mode = (layers.length() > 0 ? 1 : 0) | (regions.length() > 0 ? 2 : 0);
    // Mode 3: the three-dimensional regions of a listed base region in a listed layer.
    std::vector<char> chosen;
    // The region and layer test is done once per region here, so the cell scan needs just one
    // table lookup per cell. Entry 0 is unused, as regions count from 1.
    if (mode == 3) {
        const int n = m.domain ? m.domain->regions.count : 0;
        chosen.assign((size_t)n + 1, 0);
        bool any = false;
        for (int r = 1; r <= n; r++) {
            const Region* reg = m.domain->regions[r];
            if (reg && listed(regions, reg->base) && listed(layers, reg->layer))
                chosen[(size_t)r] = 1, any = true;
        }
        timing("SetMask", start);
        if (!any) return;
    }
    // Called only when mode is not 0, so the default case is mode 3. There the range check also
    // rejects a region number beyond the table, as happens without a domain, when the table has a
    // single entry.
    auto selected = [&](int c) {
        int base, layer;
        region_of(m, c, base, layer);
        switch (mode) {
        case 1:
            return listed(layers, layer);
        case 2:
            return listed(regions, base);
        default: {
            const int r = m.cellreg[c];
            return r >= 1 && r < (int)chosen.size() && chosen[(size_t)r] != 0;
        }
        }
    };
    for (int c = 1; c <= m.ncells; c++) {
        poll(m, c);
        if (!m.is_live_cell(c)) continue;
        const bool in = mode == 0 || selected(c);
        if (!in) continue;
        for (int k = 1; k <= 4; k++) {
            const int nb = std::abs(m.nabor(c, k));
            // The sign of a neighbour entry is dropped, leaving the cell number. A dead neighbour
            // counts as absent only when there is a selection; in mode 0 just the entry 0 makes a
            // boundary face.
            if (nb == 0 || (mode != 0 && (!m.is_live_cell(nb) || !selected(nb))))
                out.push_back({c, k});
        }
    }
    timing("Scan Cells", start);
}

void map_plot_surface(Drawing& d, SurfaceFaceSet& set, CompMesh& m, const MeshFaceList& faces,
                      const FaceSetOptions& o, Evaluator& e) {
    TRACE_FN("DoPlot::map_plot_surface");
    const long long start = timing_switch ? clock_ms() : 0;
    const int count = colour_count(m, o);
    const bool mids = m.curved || m.geoorder > 1 || o.record;
    // In these maps 0 means not yet added, which relies on the set numbering its points from 1. A
    // node shared by several faces is placed once, with the expressions of the first listed face's
    // region.
    std::vector<int> node_map((size_t)m.nnodes + 1, 0);
    std::vector<int> leg_map(m.validlegs ? (size_t)m.nlegs + 1 : 0, 0);
    std::unordered_map<long long, int> pair_map; // without legs: by node pair
    int done = 0;
    for (const MeshFace& f : faces) {
        const int c = f.cell;
        poll(m, ++done);
        if (!m.is_live_cell(c)) continue;
        // The cell must be loaded before any point is placed, since both placed and map_point work
        // on the cell currently in the evaluator's context.
        m.load_cell(e.cx, c);
        e.load_slices();
        const int region = m.cellreg[c];
        const int colour = face_colour(d, m, c, o, count);
        int local[3], v[3];
        for (int i = 0; i < 3; i++) {
            // Face 0: the whole triangle of a two-dimensional mesh.
            local[i] = f.face == 0 ? i + 1 : tet_face_nodes[f.face][i];
            const int n = m.nodix(c, local[i]);
            int& k = node_map[(size_t)n];
            if (k == 0) k = set.add_vertex(placed(e, o, m.pos[n], region));
            v[i] = k;
        }
        if (mids) {
            // Mid-edge point i lies on the edge facing corner i.
            int w[3];
            for (int i = 0; i < 3; i++) {
                // For i = 0 the ends are local[1] and local[2], the edge facing corner 0. This
                // pairing keeps w[i] opposite v[i] in add_face6.
                const int a = local[(i + 1) % 3], b = local[(i + 2) % 3];
                int* slot = nullptr;
                if (m.validlegs) {
                    // The leg table may store an edge's ends in either order, so both are
                    // compared. The leg number then gives neighbouring faces the same slot.
                    for (int l = 1; l <= 6 && !slot; l++) {
                        const int p = tet_leg_nodes[l][0], q = tet_leg_nodes[l][1];
                        if ((p == a && q == b) || (p == b && q == a))
                            slot = &leg_map[(size_t)m.legix(c, l)];
                    }
                }
                if (!slot) {
                    const int na = m.nodix(c, a), nb = m.nodix(c, b);
                    // The smaller node goes in the upper 32 bits, so nodes 7 and 3 give the same
                    // key as 3 and 7, and the edge is found from either face.
                    slot = &pair_map[(long long)std::min(na, nb) << 32 | std::max(na, nb)];
                }
                if (*slot == 0) {
                    // Half the weight on each end gives the middle of the edge in the cell's own
                    // coordinates; map_point then turns it into a position, which follows the edge
                    // of a curved cell.
                    LocalCoords l;
                    l.lam[a - 1] = l.lam[b - 1] = 0.5;
                    DPoint3 p;
                    e.cx.map_point(p, l);
                    *slot = set.add_edge_point(placed(e, o, p, region));
                }
                w[i] = *slot;
            }
            set.add_face6(v[0], v[1], v[2], w[0], w[1], w[2], colour);
        } else {
            set.add_face(v[0], v[1], v[2], colour);
        }
        // Pushed once per added face, so entry i of both lists describes face i. Dead cells are
        // skipped before either step, which keeps them in line.
        if (o.record) {
            set.owner_data[0].push(c);
            set.owner_data[1].push(region);
        }
    }
    set.finish();
    timing("Scan Cells", start);
}

// Uses the mesh's own positions and straight faces throughout: o.coordinates is not consulted, and
// no mid-edge points are made even with o.record.
void map_mesh_faces(Drawing& d, SurfaceFaceSet& set, const CompMesh& m, const FaceSetOptions& o) {
    TRACE_FN("DoPlot::map_mesh_faces");
    const int count = colour_count(m, o);
    std::vector<int> node_map((size_t)m.nnodes + 1, 0);
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        int v[3];
        for (int i = 0; i < 3; i++) {
            const int n = m.nodix(c, i + 1);
            int& k = node_map[(size_t)n];
            if (k == 0) k = set.add_vertex(m.pos[n]);
            v[i] = k;
        }
        set.add_face(v[0], v[1], v[2], face_colour(d, m, c, o, count));
        if (o.record) {
            set.owner_data[0].push(c);
            set.owner_data[1].push(m.cellreg[c]);
        }
    }
    set.finish();
}

void show_3d_mesh(Drawing& d, SurfaceFaceSet& set, CompMesh& m, ViewPoint& view, Evaluator& e,
                  const char* const names[3], bool colour, bool by_region, int region, int layer,
                  int count, int fixed, bool cull) {
    TRACE_FN("DoPlot::show_3d_mesh");
    const long long start = timing_switch ? clock_ms() : 0;
    set.clear();
    set.reset_box();
    NVector regions, layers;
    // A region or layer of 0 leaves its list empty, which surface_list reads as no restriction.
    if (region != 0) regions.push((uint16_t)region);
    if (layer != 0) layers.push((uint16_t)layer);
    set.set_axis_names(names[0], names[1], names[2]);
    set.reserve(m.nnodes / 10 + 1, m.ncells / 10 + 1, m.nlegs / 10 + 1);
    FaceSetOptions o;
    o.colour = colour;
    o.by_region = by_region;
    o.fixed = fixed;
    o.count = count;
    d.select_list(1);
    // A two-dimensional mesh goes straight to map_mesh_faces, so region and layer have no effect
    // on it.
    if (m.dim == 2) {
        map_mesh_faces(d, set, m, o);
    } else {
        MeshFaceList faces;
        surface_list(m, faces, regions, layers);
        timing("Surface List", start);
        map_plot_surface(d, set, m, faces, o, e);
    }
    if (set.vertices.length() <= 2) return;
    timing("Surface Plotmap", start);
    draw_face_set(d, set, view, cull);
    timing("Show_3d_Mesh", start);
}

void draw_face_set(Drawing& d, SurfaceFaceSet& set, ViewPoint& view, bool cull) {
    if (set.vertices.length() <= 2) return;
    set.box.update();
    d.set_3d_window(set.box, 0, true, true, 1.1);
    set.draw(d, view, cull);
}

// The face set is made on the first call and reused afterwards, so it has to be emptied each time.
// It stays in the plot after the call.
bool show_plot_surface(CompMesh& m, Plot& plot, Evaluator& e) {
    TRACE_FN("DoPlot::show_plot_surface");
    PlotBase& b = *plot.base;
    if (!plot.faces) {
        plot.faces = std::make_unique<SurfaceFaceSet>();
        plot.faces->reserve(m.nnodes / 10 + 1, m.ncells / 10 + 1, m.nlegs / 10 + 1);
    }
    SurfaceFaceSet& set = *plot.faces;
    set.clear();
    set.reset_box();
    const PDEData& pd = *plot.problem;
    set.set_axis_names(pd.coordinate_name(1), pd.coordinate_name(2), pd.coordinate_name(3));
    Drawing& d = plot.drawing;
    d.style = &plot.style;
    d.select_list(1);
    FaceSetOptions o;
    o.colour = plot.paint || plot.grid_paint;
    o.by_region = plot.paint_regions || b.paint_regions;
    o.count = o.by_region ? region_count(m) : material_count(m);
    // Fewer than three expressions leave the function empty and the mesh positions stand. The
    // lambda holds plot by reference, which is enough because o does not outlive this call.
    if (plot.expressions.length() >= 3)
        o.coordinates = [&plot](int k, int region) {
            return PointValues::expression(plot, k, region);
        };
    MeshFaceList faces;
    surface_list(m, faces, b.regions, b.layers);
    map_plot_surface(d, set, m, faces, o, e);
    // Leaves before any window is set, so on false the set exists but is empty.
    if (set.face_count() == 0) return false;
    // A cut plot is framed by the stored box, minima in entries 0 to 2 and maxima in 3 to 5, in
    // place of the extent of its points. It must be set before the window is made from it.
    if (plot.cut_flag) set.set_box({b.box[0], b.box[1], b.box[2]}, {b.box[3], b.box[4], b.box[5]});
    set.box.update();
    d.set_3d_window(set.box, 0, true, true, 1.1);
    d.select_list(1);
    d.set_pane_kind(5);
    set.draw(d, plot.view, true);
    return true;
}

} // namespace DoPlot
