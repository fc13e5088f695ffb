/*
 * Turns a named boundary path into a one-dimensional plot mesh over arc length, and spaces start
 * points along such a path. Both jobs begin with path_edges, whose signed edge numbers fix the
 * direction of travel. trace_loop gathers the mesh sides lying on those edges, then chains them
 * joint to joint into plot segments that remember their source cell. get_loop_points instead reads
 * the plot mesh already held by the plot's base, walks its boundary sides into running totals of
 * arc length and flux, and interpolates in those. Edges, nodes and cells are numbered from 1, so 0
 * stands for none.
 */
#include "lineplots/LoopMeshes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "domain/Domain.h"
#include "exports/PlotDomainMesh.h"
#include "lineplots/LineGeometry.h"
#include "lineplots/LineMeshes.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/ScriptError.h"

namespace LoopMeshes {

using LineGeometry::distance;

// The sign of a number in out is the direction of travel. Loops contribute their signed edges,
// while edges found by name are pushed as positive numbers in ascending order and so run from
// their own start to their own end. out is emptied first, so a path number out of range leaves it
// empty.
void path_edges(const Domain& d, int path, LVector& out) {
    out.resize(0, 0);
    BStringVector names;
    d.path_names(names);
    if (path < 1 || path > names.length) return;
    const char* name = names[path].c_str();
    // Every loop of that name in order (a path given in several pieces), else the
    // edges carrying the name.
    if (d.loops.find_name(name)) {
        for (int l = 1; l <= d.loops.count; ++l)
            if (d.loops[l] && !d.loops[l]->name.empty() && d.loops[l]->name.compare(name) == 0)
                out.append(d.loops[l]->edges);
        return;
    }
    for (int e = 1; e <= d.edges.count; ++e)
        if (d.edges[e] && d.edges[e]->names.ifind(names[path])) out.push(e);
}

namespace {

// One mesh side on the path: its nodes in path direction, its cell and local side.
struct PathSide {
    int a, b, cell, slot;
};

// An empty region list admits every number, 0 included, so code that looks at the two sides of an
// edge or face also tests for a region above 0.
bool region_listed(const PlotBase& base, int r) {
    return base.regions.length() == 0 || base.regions.find((uint16_t)r);
}

// A region of an extruded domain whose base region is listed (every one without a list).
bool base_listed(const PlotBase& base, const Domain& d, int r) {
    const Region* reg = d.regions[r];
    return region_listed(base, reg ? reg->base : r);
}

// The live node of the mesh at joint j: its joint node (the first of that joint,
// from the table of joint nodes), else the node of the path's sides nearest to it.
int joint_node(const CompMesh& m, const Domain& d, int j,
               const std::unordered_map<int, int>& joint_nodes,
               const std::vector<PathSide>& sides) {
    if (auto it = joint_nodes.find(j); it != joint_nodes.end()) return it->second;
    const DPoint3& p = d.joints[j]->pos;
    // Stays 0 when sides is empty, so a caller must pass a filled list or test the result.
    int best = 0;
    double near = 1e300;
    for (const PathSide& s : sides)
        for (int n : {s.a, s.b})
            if (distance(m.pos.elem[n], p) < near) near = distance(m.pos.elem[n], p), best = n;
    return best;
}

} // namespace

// Works in three passes: select and orient the path's edges into f.edges, collect the mesh sides
// of each edge in the order the cells come, then chain them from joint to joint. Collecting must
// finish before chaining, because the summed length sets the largest piece allowed.
int trace_loop(PlotBase& base, CompMesh& mesh) {
    TRACE_FN("PlotBase::trace_loop");
    if (!mesh.domain) Exec_Error("A boundary-path plot needs the problem's domain");
    const Domain& d = *mesh.domain;
    LineFrame& f = base.line;
    LVector path;
    path_edges(d, base.boundary, path);
    const bool solid = mesh.dim == 3;
    if (solid) {
        // The path's copy on the plot's surface (the first without one).
        const int sheet = base.surface > 0 ? base.surface : 1;
        // The path is compacted in place: kept never passes i, so no entry is overwritten before
        // it has been read.
        int kept = 0;
        for (int i = 1; i <= path.length(); i++)
            if (const Edge* edge = d.edges[std::abs(path[i])]; edge && edge->sheet == sheet)
                path[++kept] = path[i];
        path.resize(kept, path.capacity());
    }
    // Orientation: the derived normal points to the side without region.
    f.orientation = 1;
    if (path.length() > 0) {
        // The path's first edge sets the starting value. With no region on side[0], orientation is
        // 1 only for travel against the edge; with none on side[1], only for travel along it. Edge
        // 5 with side[0] equal to 0 gives 0 when listed as 5 and 1 when listed as -5.
        const int e = path[1];
        const Edge* edge = d.edges[std::abs(e)];
        if (edge && edge->side[0] == 0) f.orientation = e < 0;
        if (edge && edge->side[1] == 0) f.orientation = e > 0;
    }
    f.edges.resize(0, 0);
    for (int i = 1; i <= path.length(); i++) {
        const int e = path[i];
        const Edge* edge = d.edges[std::abs(e)];
        if (!edge) continue;
        if (base.regions.length() == 0) {
            f.edges.push(e);
        } else if (solid) {
            // An edge of a face that borders a listed region.
            bool borders = false;
            // The test for r above 0 comes first, so a face side without a region is never looked
            // up in d.regions.
            for (int k = 1; k <= edge->faces.length() && !borders; k++)
                if (const Face* face = d.faces[edge->faces[k]])
                    for (int r : {face->left, face->right})
                        borders = borders || (r > 0 && base_listed(base, d, r));
            if (borders) f.edges.push(e);
        } else if (region_listed(base, edge->side[0]) && edge->side[0] > 0) {
            f.edges.push(e);
            if (e < 0) f.orientation = 0;
        } else if (region_listed(base, edge->side[1]) && edge->side[1] > 0) {
            f.edges.push(e);
            if (e > 0) f.orientation = 0;
        }
    }
    // The mesh sides on each selected edge, one cell per side.
    std::unordered_map<int, int> slot_of_edge;
    // emplace keeps the first position of an edge that occurs twice on the path, so all its sides
    // go there. The later position keeps an empty list, which the chaining loop skips.
    for (int i = 1; i <= f.edges.length(); i++)
        slot_of_edge.emplace(std::abs(f.edges[i]), i);
    std::vector<std::vector<PathSide>> sides(f.edges.length() + 1);
    std::unordered_map<long long, char> seen;
    int marked = 0;
    double length = 0;
    for (int c = 1; c <= mesh.ncells; c++) {
        // The interrupt is tested once per 4096 cells, which keeps its cost out of nearly every
        // pass.
        if ((c & 4095) == 0 && base.problem) base.problem->test_interrupt(base.thread);
        if (!mesh.is_live_cell(c)) continue;
        if (solid ? !base_listed(base, d, mesh.cellreg.elem[c])
                  : !region_listed(base, mesh.cellreg.elem[c]))
            continue;
        bool taken = false;
        if (solid) {
            // The cell's legs on a selected edge.
            for (int k = 1; k <= 6; k++) {
                const int a = mesh.nodix(c, tet_leg_nodes[k][0]),
                          b = mesh.nodix(c, tet_leg_nodes[k][1]);
                auto hit = slot_of_edge.find(mesh.side_edge(a, b));
                if (hit == slot_of_edge.end()) continue;
                // One number for the node pair in either order, unique because the larger node
                // never exceeds nnodes. With 100 nodes, the pairs 7,12 and 12,7 both give 7 * 101
                // + 12 = 719. Several cells share a leg, and the first cell visited keeps it;
                // without this check its length would be added once per cell.
                const long long key =
                    (long long)std::min(a, b) * (mesh.nnodes + 1LL) + std::max(a, b);
                if (seen.count(key)) continue;
                seen[key] = 1;
                sides[hit->second].push_back({a, b, c, 0});
                length += distance(mesh.pos.elem[a], mesh.pos.elem[b]);
                taken = true;
            }
            if (taken) marked++;
            continue;
        }
        if (mesh.dim == 1) {
            // A segment lies on the path edge whose interval holds its middle.
            const int a = mesh.nodix(c, 1), b = mesh.nodix(c, 2);
            const double mid = (mesh.pos.elem[a].x + mesh.pos.elem[b].x) / 2;
            // The first edge that holds the middle wins, so a middle lying exactly on the joint of
            // two edges is not counted twice.
            for (int i = 1; i <= f.edges.length() && !taken; i++) {
                const Edge& edge = *d.edges[std::abs(f.edges[i])];
                const double x0 = edge.start_point().x, x1 = edge.end_point().x;
                if (mid < std::min(x0, x1) || mid > std::max(x0, x1)) continue;
                sides[i].push_back({a, b, c, 0});
                length += std::fabs(mesh.pos.elem[b].x - mesh.pos.elem[a].x);
                taken = true;
            }
            if (taken) marked++;
            continue;
        }
        for (int k = 1; k <= 3; k++) {
            const int id = mesh.cell_side_bdid(c, k);
            auto hit = slot_of_edge.find(id);
            if (id <= 0 || hit == slot_of_edge.end()) continue;
            const int e = f.edges[hit->second];
            const Edge& edge = *d.edges[id];
            int a = mesh.nodix(c, tri_side_nodes[k][0]), b = mesh.nodix(c, tri_side_nodes[k][1]);
            const DPoint3 &pa = mesh.pos.elem[a], &pb = mesh.pos.elem[b];
            // Without a region list, both cells at an edge between two regions pass the filter
            // above, and just one may supply the side. With a list, the cell's region has already
            // decided.
            if (base.regions.length() == 0) {
                const bool single =
                    (edge.side[0] == 0) != (edge.side[1] == 0) &&
                    (edge.side[0] == mesh.cellreg.elem[c] || edge.side[1] == mesh.cellreg.elem[c]);
                if (!single) {
                    const DPoint3 &s0 = edge.start_point(), &s1 = edge.end_point();
                    // The dot product of the cell's side with the chord of the edge; the cell
                    // whose side runs in path direction is kept. For an edge from (0,0) to (4,0)
                    // listed as -7, a side from (2,0) to (1,0) gives A = -4 and is taken, while
                    // the neighbour's side from (1,0) to (2,0) gives 4 and is passed over.
                    const double A = (pb.x - pa.x) * (s1.x - s0.x) + (pb.y - pa.y) * (s1.y - s0.y);
                    if (!((e > 0 && A > 0) || (e < 0 && A < 0))) continue;
                }
            }
            const long long key = (long long)std::min(a, b) * (mesh.nnodes + 1LL) + std::max(a, b);
            if (seen.count(key)) continue;
            seen[key] = 1;
            sides[hit->second].push_back({a, b, c, k});
            length += distance(pa, pb);
            taken = true;
        }
        if (taken) marked++;
    }
    if (base.problem) base.problem->test_interrupt(base.thread);
    // marked counts cells, but only zero or not matters. The message points at the path's first
    // edge, or at the plot itself when the path has no edges at all.
    if (marked == 0) {
        const Edge* first = path.length() > 0 ? d.edges[std::abs(path[1])] : nullptr;
        script_error(first ? &first->source : &base.source,
                     "Plot path selects no cells!\nDid you mean to use a FEATURE?");
    }
    f.length = length;
    // The largest piece allowed. A grid count of zero or less gives the whole path length, which
    // no single side exceeds, so the sides stay uncut.
    const double h = base.points[0] > 0 ? length / base.points[0] : length;

    std::unordered_map<int, int> joint_nodes;
    // emplace keeps the lowest-numbered live node of each joint.
    for (int n = 1; n <= mesh.nnodes; n++)
        if (mesh.is_live_node(n) && mesh.nodekind.elem[n] == 1)
            joint_nodes.emplace(mesh.nbdid.elem[n], n);

    // Chain the sides edge by edge in path direction.
    PlotMesh* P = LineMeshes::new_line_mesh(base, mesh);
    f.markers.resize(0, 0);
    f.vertices.resize(0, 0);
    f.x_min = 1e30;
    f.x_max = -1e30;
    double s = 0;
    // The state carried from edge to edge: the joint where the last walk ended, and the last plot
    // node and segment made. Zeros make the first edge open a new piece.
    int previous_end = 0, last_node = 0, last_cell = 0;
    std::vector<char> used;
    auto add_node = [&](int m_node, double at, const DPoint3& ref) {
        // The plot position is the arc length alone. REFPOS keeps the place in the domain, from
        // which the next step is measured.
        const int q = P->new_node({at, 0, 0}, mesh.nbdid.elem[m_node]);
        P->REFPOS.elem[q] = ref;
        P->nodekind.elem[q] = mesh.nodekind.elem[m_node];
        LineGeometry::boxer1(base, at, ref);
        return q;
    };
    for (int i = 1; i <= f.edges.length(); i++) {
        const int e = f.edges[i];
        const Edge& edge = *d.edges[std::abs(e)];
        const int J0 = e > 0 ? edge.start : edge.end, J1 = e > 0 ? edge.end : edge.start;
        std::vector<PathSide>& list = sides[i];
        if (list.empty()) continue;
        const int n0 = joint_node(mesh, d, J0, joint_nodes, list),
                  n1 = joint_node(mesh, d, J1, joint_nodes, list);
        const bool joined = previous_end == J0 && last_node > 0;
        if (!joined) {
            if (previous_end > 0) {
                // The gap between two pieces is added to s as a straight distance. A piece ending
                // at (1,0) with s = 5, followed by one starting at (1,3), continues at s = 8 with
                // no segment in between.
                const int pn = joint_node(mesh, d, previous_end, joint_nodes, list);
                if (pn > 0 && n0 > 0) s += distance(mesh.pos.elem[pn], mesh.pos.elem[n0]);
            }
            last_node = add_node(n0, s, mesh.pos.elem[n0]);
            // Clearing last_cell keeps the first segment of the new piece from being linked to the
            // one before the jump.
            last_cell = 0;
            f.markers.push(last_node);
            f.vertices.push(last_node);
        }
        // Walk from the start node over the unused sides of this edge.
        used.assign(list.size(), 0);
        // The sides were collected in cell order, so their ends are indexed by node to find the
        // continuation at each step.
        std::unordered_map<int, std::vector<int>> sides_at;
        for (size_t j = 0; j < list.size(); j++) {
            sides_at[list[j].a].push_back((int)j);
            sides_at[list[j].b].push_back((int)j);
        }
        int at = n0;
        // Each step takes an unused side at the current node; marking it used keeps the walk from
        // turning back and ensures that it ends.
        while (at != n1) {
            int next = -1;
            for (int j : sides_at[at])
                if (!used[j]) {
                    next = j;
                    break;
                }
            if (next < 0) break;
            used[next] = 1;
            const PathSide& side = list[next];
            const int to = side.a == at ? side.b : side.a;
            const DPoint3 pa = mesh.pos.elem[at], pb = mesh.pos.elem[to];
            const double len = distance(pa, pb);
            int pieces = 1;
            // Pieces double until each is no longer than h: a side of length 0.1 with h = 0.04
            // goes from 1 to 2 (0.05) to 4 (0.025). The cap of 2^20 bounds the loop for a tiny h.
            while (h > 0 && len / pieces > h && pieces < (1 << 20))
                pieces *= 2;
            for (int k = 1; k <= pieces; k++) {
                const double t = (double)k / pieces;
                DPoint3 ref = k == pieces
                                  ? pb
                                  : DPoint3{pa.x + t * (pb.x - pa.x), pa.y + t * (pb.y - pa.y),
                                            pa.z + t * (pb.z - pa.z)};
                // Inner points are interpolated on the straight mesh side, so on a curved edge
                // they are moved onto the curve. The last piece ends exactly at the mesh node.
                if (k < pieces && edge.kind != edge_line) edge.project_point(ref);
                const DPoint3& before = P->REFPOS.elem[last_node];
                // s grows by distances between the projected points, so on a curved edge it can
                // run beyond f.length, which sums the uncut sides.
                s += distance(before, ref);
                const int q = k == pieces ? add_node(to, s, ref) : add_node(at, s, ref);
                // An inner node was copied from the mesh node at the start of the side, so its
                // kind and number are replaced by those of a node on this edge.
                if (k < pieces) {
                    P->nodekind.elem[q] = 2;
                    P->nbdid.elem[q] = std::abs(e);
                }
                const int c = P->new_segment(last_node, q, mesh.cellreg.elem[side.cell]);
                P->REFCELL.elem[c] = side.cell;
                P->refside.elem[c] = (uint8_t)side.slot;
                P->cellmat.elem[c] = mesh.cellmat.elem[side.cell];
                // A node between two segments ends up with the cell and region of the later one,
                // since each new segment overwrites the entries of its first node.
                P->KMAP.elem[last_node] = P->KMAP.elem[q] = side.cell;
                P->RMAP.elem[last_node] = P->RMAP.elem[q] = mesh.cellreg.elem[side.cell];
                P->nabor(c, LineMeshes::left) = last_cell;
                P->nabor(c, LineMeshes::right) = 0;
                if (last_cell > 0) P->nabor(last_cell, LineMeshes::right) = c;
                last_cell = c;
                last_node = q;
            }
            at = to;
        }
        f.markers.push(last_node);
        f.vertices.push(last_node);
        // A walk that stopped short of n1 records no end joint, so the next edge opens a new piece
        // at the present s, without a jump.
        previous_end = at == n1 ? J1 : 0;
    }
    LineMeshes::mark_runs(*P);
    PlotDomainMesh::set_plot_mesh(base, P);
    return P->nnodes;
}

namespace {

// Arc length and flux along one edge of a path, measured over the plot mesh's
// boundary sides that carry the edge's number.
struct EdgeWalk {
    std::vector<double> arc, flux; // running totals after each side, from 0
};

// The gradient of nodal values v in triangle c of P (positions in the plot plane).
void gradient(const PlotMesh& P, const DVector& v, int c, double& gx, double& gy) {
    const int a = P.nodix(c, 1), b = P.nodix(c, 2), d = P.nodix(c, 3);
    const DPoint3 &pa = P.pos.elem[a], &pb = P.pos.elem[b], &pd = P.pos.elem[d];
    const double x1 = pb.x - pa.x, y1 = pb.y - pa.y, x2 = pd.x - pa.x, y2 = pd.y - pa.y;
    const double det = x1 * y2 - x2 * y1;
    gx = gy = 0;
    if (det == 0 || v.length() < std::max(a, std::max(b, d))) return;
    const double f1 = v[b] - v[a], f2 = v[d] - v[a];
    gx = (f1 * y2 - f2 * y1) / det;
    gy = (f2 * x1 - f1 * x2) / det;
}

// The plot mesh's boundary sides by edge number and its joint nodes by joint, each
// joint node listed (in increasing number) so that the last one on an edge is taken.
struct SideTables {
    std::unordered_map<int, std::vector<int>> sides_of_edge;
    std::unordered_map<int, std::vector<int>> joint_nodes;
    explicit SideTables(const PlotMesh& P) {
        for (int s = 1; s <= P.nsides; s++)
            if (P.sbdid.elem[s] > 0) sides_of_edge[P.sbdid.elem[s]].push_back(s);
        for (int n = 1; n <= P.nnodes; n++)
            if (P.nodekind.elem[n] == 1) joint_nodes[P.nbdid.elem[n]].push_back(n);
    }
};

// Fills w by stepping from the edge's first joint in path direction to its last, side by side.
// Returns false, leaving w empty, when either joint has no node on the edge's sides; otherwise it
// is true once at least one side was walked.
bool walk_edge(const PlotMesh& P, const SideTables& tables, const Edge& edge, int e,
               const DVector* values, EdgeWalk& w) {
    const int id = std::abs(e);
    const int j0 = e > 0 ? edge.start : edge.end, j1 = e > 0 ? edge.end : edge.start;
    std::unordered_map<int, std::vector<int>> at_node;
    if (auto it = tables.sides_of_edge.find(id); it != tables.sides_of_edge.end())
        for (int s : it->second) {
            int a = 0, b = 0;
            if (!P.side_end_nodes(s, a, b)) continue;
            at_node[a].push_back(s);
            at_node[b].push_back(s);
        }
    auto joint = [&](int j) {
        int found = 0;
        if (auto it = tables.joint_nodes.find(j); it != tables.joint_nodes.end())
            for (int n : it->second)
                if (at_node.count(n)) found = n;
        return found;
    };
    const int start = joint(j0), end = joint(j1);
    if (!start || !end) return false;
    w.arc.assign(1, 0);
    w.flux.assign(1, 0);
    int node = start, previous = 0;
    // Several plot nodes can belong to one joint, so the walk may arrive beside the chosen end
    // node instead of on it. Coming within 1e-4 of the edge length counts as arrival.
    const double close = 1e-4 * edge.length;
    for (int steps = 0; node != end && steps <= P.nsides; steps++) {
        if (LineGeometry::distance(P.pos.elem[node], P.pos.elem[end]) < close) break;
        int next = 0;
        // Any side other than the one just walked leads onward. The step count is bounded by
        // nsides, so a ring of sides cannot hold the loop.
        for (int s : at_node[node])
            if (s != previous) {
                next = s;
                break;
            }
        if (!next) break;
        int a = 0, b = 0;
        P.side_end_nodes(next, a, b);
        const int other = a == node ? b : a;
        const DPoint3 d = LineGeometry::sub(P.pos.elem[other], P.pos.elem[node]);
        w.arc.push_back(w.arc.back() + std::hypot(d.x, d.y));
        double f = 0;
        if (values) {
            double gx, gy;
            gradient(P, *values, P.sidecells(next, 1), gx, gy);
            // The gradient's component across the side times the side's length, without sign, so
            // flux in and flux out add up instead of cancelling. Gradient (2,3) over a side (1,0)
            // gives 3.
            f = std::fabs(gx * d.y - gy * d.x);
        }
        w.flux.push_back(w.flux.back() + f);
        previous = next;
        node = other;
    }
    return w.arc.size() > 1;
}

} // namespace

// Returns without adding points when the problem, its domain or the path's edges are missing or n
// is below 1. Flux spacing is stricter and raises an error if it lacks the mesh, the data or
// boundary sides on an edge.
void get_loop_points(const Plot& plot, int path, int n, DPoint3Vector& points) {
    TRACE_FN("Plot::get_loop_points");
    if (!plot.problem || !plot.problem->domain || n < 1) return;
    const Domain& d = *plot.problem->domain;
    LVector edges;
    path_edges(d, path, edges);
    const int count = edges.length();
    if (count == 0) return;
    const PlotMesh* P = plot.base ? plot.base->plot_mesh : nullptr;
    const bool flux = plot.flux_spacing != 0;
    if (flux && (!P || P->dim != 2 || P->nsides == 0 || plot.data.empty()))
        Exec_Error("FLUX_SPACING start points need the plot's two-dimensional plot mesh and "
                   "its data");
    std::unique_ptr<SideTables> tables;
    if (P && P->dim == 2 && P->nsides > 0) tables = std::make_unique<SideTables>(*P);
    std::vector<EdgeWalk> walks((size_t)count + 1);
    std::vector<double> lengths((size_t)count + 1, 0);
    double total = 0, total_flux = 0;
    for (int i = 1; i <= count; i++) {
        const Edge* edge = d.edges[std::abs(edges[i])];
        if (!edge) continue;
        EdgeWalk& w = walks[i];
        const bool walked =
            tables && walk_edge(*P, *tables, *edge, edges[i], flux ? &plot.data[0] : nullptr, w);
        if (flux && !walked)
            Exec_Error("FLUX_SPACING start points: the plot mesh has no boundary sides on the "
                       "path");
        lengths[i] = walked ? w.arc.back() : edge->length;
        total += lengths[i];
        if (walked) total_flux += w.flux.back();
    }
    // u runs from the path's start of the edge, so a reversed edge is read from its far end: u = 1
    // on a reversed edge of length 4 becomes 3.
    auto place = [&](int i, double u) {
        const Edge& edge = *d.edges[std::abs(edges[i])];
        points.push(edge.point_at(edges[i] > 0 ? u : edge.length - u));
    };
    if (flux) {
        if (total_flux <= 0) return;
        const double delta = total_flux / n;
        for (int i = 1; i <= count; i++) {
            const EdgeWalk& w = walks[i];
            if (w.arc.size() < 2) continue;
            const double span = w.flux.back();
            // The edge's share of n, rounded, with a minimum of one point. For n = 10 and an edge
            // carrying 3 of a total flux of 12, the share is 2.5 and m = 3. With delta = 1.2 the
            // first point lies at flux 0.3, followed by 1.5 and 2.7, centred on the edge.
            const int m = (int)(n * span / total_flux - 0.5) + 1;
            double f = (span - (m - 1) * delta) / 2;
            for (int k = 0; k < m; k++, f += delta) {
                // The arc length at flux f, interpolated in the edge's table.
                size_t j = 1;
                while (j + 1 < w.flux.size() && w.flux[j] < f)
                    j++;
                const double f0 = w.flux[j - 1], f1 = w.flux[j];
                // Where the table is flat, t is 0, which avoids a division by zero.
                const double t = f1 > f0 ? std::clamp((f - f0) / (f1 - f0), 0.0, 1.0) : 0;
                place(i, w.arc[j - 1] + t * (w.arc[j] - w.arc[j - 1]));
            }
        }
        return;
    }
    // The small end gap keeps points off the joints, where two edges would otherwise place the
    // same point.
    const double delta = total / n, end_gap = delta / 10;
    for (int i = 1; i <= count; i++) {
        if (!d.edges[std::abs(edges[i])]) continue;
        const double l = lengths[i];
        if (delta > l) {
            place(i, l / 2);
            continue;
        }
        place(i, end_gap);
        // Both end points are placed in any case, and k counts the inner ones, which are left out
        // when k is 1. An edge of length 10 with delta = 2 has end_gap = 0.2, k = 4 and step =
        // 1.92, so its points lie at 0.2, 2.12, 4.04, 5.96, 7.88 and 9.8.
        const int k = (int)std::floor((l - 2 * end_gap) / delta);
        if (k > 1) {
            const double step = (l - 2 * end_gap) / (k + 1);
            for (int j = 1; j <= k; j++)
                place(i, end_gap + j * step);
        }
        place(i, l - end_gap);
    }
}

} // namespace LoopMeshes
