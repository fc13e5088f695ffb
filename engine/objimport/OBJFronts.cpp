// The front meshes of an imported surface: each region's closed surface as
// triangles facing into the region, node sizes from the triangles, graded
// (GROW3D) and made to agree across surfaces two regions share, triangles
// split where they are long for their sizes; then each region filled with
// tetrahedra into the computational mesh.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "front/FrontMesh.h"
#include "front/NodeFront3d.h"
#include "mesh/CompMesh.h"
#include "objimport/OBJData.h"
#include "objimport/PointIndex.h"
#include "problem/PDEData.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "vocabulary/BCSet.h"

using namespace point_ops;

namespace {

// The three points of a cell, sorted: the key of a triangle of coincident points.
struct TriKey {
    // Point numbers of the shared point_table in ascending order, so two cells that wind the same
    // triangle in opposite directions give equal keys.
    int32_t a, b, c;
    bool operator==(const TriKey& o) const { return a == o.a && b == o.b && c == o.c; }
};
struct TriKeyHash {
    size_t operator()(const TriKey& k) const {
        // Each number passes through uint32_t before it is widened, so no sign bits spread into
        // the upper half. A collision merely lengthens a bucket, since operator== still decides.
        uint64_t h = (uint64_t)(uint32_t)k.a * 0x9E3779B97F4A7C15ULL;
        h ^= (uint64_t)(uint32_t)k.b + 0x7F4A7C15ULL + (h << 6) + (h >> 2);
        h ^= (uint64_t)(uint32_t)k.c * 0xC2B2AE3D27D4EB4FULL + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

// Goes from the front's own node numbers to shared point numbers. Two fronts number the same
// corner differently, so keys built from nodes could not be compared across regions.
TriKey key_of(const OBJFront& f, int c) {
    int p[3] = {f.points[f.mesh->nodix(c, 1)], f.points[f.mesh->nodix(c, 2)],
                f.points[f.mesh->nodix(c, 3)]};
    std::sort(p, p + 3);
    return {p[0], p[1], p[2]};
}

// Zero stands for no surface and is dropped, as is a surface already listed. Order of arrival is
// kept, which matters because build_compmesh takes the last entry as the node's boundary.
void add_surface(LVector& list, int s) {
    if (s > 0 && !list.find(s)) list.push(s);
}

// The growth rate of the node sizes (SELECT GROW3D).
double grow3d(const PDEData* pd) {
    // Without problem data the rate falls back to 0.25. Zero is accepted: the distance term of
    // induce_scales then vanishes and every node of a front takes the front's smallest size.
    const double g = pd ? pd->GROW3D : 0.25;
    if (g < 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "SELECT GROW3D = %g: the growth of the cell sizes cannot be negative", g);
        Exec_Error(text);
    }
    return g;
}

} // namespace

// Finds the shared number of a point, or gives it the next one. The table and the index must grow
// together, because the search compares against the table's coordinates by number. init_nodefronts
// has to have created the index first.
int OBJData::point_of(const DPoint3& p) {
    if (const int n = front_points->find(p, point_table.elem)) return n;
    const int n = point_table.push(p);
    front_points->add(n, p);
    return n;
}

void OBJData::init_nodefronts() {
    TRACE_FN_HINT("ReadOBJ::init_nodefronts", thread);
    region_count = problem->domain->regions.count;
    fronts.clear();
    front_points = std::make_unique<PointIndex>(tol, low);
    // The table is emptied but keeps its capacity. It must restart together with front_points, as
    // the index holds numbers into it.
    point_table.resize(0, point_table.capacity());
    point_table.name = "obj_points";
    if (!problem->mesh) Exec_Error("The fronts of an OBJ import need the problem's mesh");
    CompMesh& M = *problem->mesh;
    for (int k = 1; k <= region_count; ++k) {
        auto f = std::make_unique<OBJFront>();
        f->generator =
            std::make_unique<NodeFront3d>(problem, M, problem->domain.get(), true, 1e36, 4.0);
        NodeFront3d& g = *f->generator;
        g.evaluator = evaluator;
        g.imported_surface = true;
        g.area_total = progress_volume;
        g.region_number = k;
        // The generator holds the front mesh, and OBJFront::mesh is a plain pointer into it, so it
        // must not be used after the generator is gone. The fronts vector counts from zero while
        // regions count from one, hence the k - 1 wherever it is read.
        f->mesh = g.front.get();
        f->mesh->region_number = k;
        fronts.push_back(std::move(f));
    }
}

void OBJData::build_frontmeshes() {
    TRACE_FN_HINT("ReadOBJ::build_frontmeshes", thread);
    UIServices& ui = ui_services();
    ui.progress_start(problem->gauge, "Build Front Mesh", region_count, false);
    for (int k = 1; k <= region_count; ++k) {
        build_frontmesh(k);
        ui.progress_update(problem->gauge, k);
    }
}

// Gathers the triangles of all blocks whose object has the region's name. Vertices are merged into
// nodes by position through a local PointIndex, so blocks that repeat a vertex under another
// number still join into one connected surface.
void OBJData::build_frontmesh(int k) {
    TRACE_FN_HINT("ReadOBJ::build_frontmesh", thread);
    OBJFront& F = *fronts[size_t(k) - 1];
    FrontMesh& m = *F.mesh;
    Domain& dom = *problem->domain;
    F.node_surfaces.Resize(0, 0);
    F.points.resize(0, 0);
    F.points.name = "front_points";
    std::unordered_map<std::string, int> surface_of;
    // emplace keeps the first number of a name that occurs twice. A block whose group is not in
    // the list gets surface 0 below.
    for (int g = 1; g <= surface_names.length; ++g)
        surface_of.emplace(surface_names[g].c_str(), g);
    PointIndex nodes(tol, low);
    const char* name = region_names[k].c_str();
    for (int b = 1; b <= blocks.length(); ++b) {
        if (std::strcmp(block_objects[b].c_str(), name) != 0) continue;
        auto it = surface_of.find(block_groups[b].c_str());
        const int s = it == surface_of.end() ? 0 : it->second;
        // attach_region answers 0 when the face cannot take this region as well, which ends the
        // import.
        if (s > 0 && dom.faces[s]->attach_region(k) == 0)
            Fatal_Error("\nToo many regions on face!\n");
        const LPoint3Vector& tri = blocks[b];
        for (int i = 1; i <= tri.length(); ++i) {
            int n[3];
            const int v[3] = {tri[i].x, tri[i].y, tri[i].z};
            for (int e = 0; e < 3; ++e) {
                const DPoint3& p = vertices[v[e]];
                int node = nodes.find(p, m.pos.elem);
                if (!node) {
                    // A new node takes one step in each of three places: the mesh, node_surfaces
                    // and points. They must stay in step, because the node number indexes all of
                    // them.
                    node = m.new_node(p, 0);
                    m.nodekind.elem[node] = 3;
                    // This is the surface of the first triangle that brought the node here.
                    // Further surfaces through the same node are kept in node_surfaces alone.
                    m.nbdid.elem[node] = s;
                    nodes.add(node, p);
                    F.node_surfaces.push_row();
                    F.node_surfaces[node].name = "node_surfaces";
                    F.points.push(point_of(p));
                }
                // Set for merged vertices too, not just for new nodes. A vertex used by several
                // regions ends with its node in the last one built.
                vertex_nodes[v[e]] = node;
                n[e] = node;
            }
            // A triangle with two corners merged into one node has shrunk to a leg or a point.
            // Corners 4, 4, 7, for example, enclose no area, so no cell is made.
            if (n[0] == n[1] || n[1] == n[2] || n[2] == n[0]) continue;
            // The second and third corners change places, so file corners 1, 2, 3 become cell
            // corners 1, 3, 2. This turns the triangle to face into the region.
            const int cell = m.new_triangle(n[0], n[2], n[1], k);
            m.cell_resize();
            // The cell's face is written after cell_resize, the same order split_leg keeps for the
            // cells it adds.
            m.cellface.elem[cell] = s;
            for (int e = 0; e < 3; ++e)
                add_surface(F.node_surfaces[n[e]], s);
        }
    }
    // Neighbours are resolved once all the triangles are in. split_leg depends on them to find the
    // cell across a leg.
    m.resolve_nabors2();
    set_initial_scales(F);
}

// Gives each live node the root mean square of the distances to its neighbours. Neighbours at
// distances 3 and 4 give sqrt((9 + 16) / 2), about 3.54, so long legs weigh more than in a plain
// average.
void OBJData::set_initial_scales(OBJFront& F) {
    FrontMesh& m = *F.mesh;
    LVector around;
    double largest = 0;
    for (int n = 1; n <= m.nnodes; ++n) {
        if (!m.is_live_node(n)) continue;
        m.node_neighbours(around, n);
        double sum = 0;
        for (int i = 1; i <= around.length(); ++i) {
            const double d = dist(m.pos.elem[n], m.pos.elem[around.elem[i]]);
            sum += d * d;
        }
        // A node without neighbours gets 0 rather than a division by zero.
        const double s = around.length() ? std::sqrt(sum / around.length()) : 0;
        m.nodescale.elem[n] = s;
        largest = std::max(largest, s);
    }
    F.max_scale = largest;
    m.maxscale = largest;
}

// Reads the cell of region j that lies on cell c of region i, with 0 for none. Rows are only as
// long as their highest matched cell, so a number past the end is an ordinary unmatched cell and
// not an error.
int OBJData::match(int i, int j, int c) const {
    if (i < 1 || j < 1 || i > cell_matches.length() || j > cell_matches[i].length()) return 0;
    const LVector& row = cell_matches[i][j];
    return c >= 1 && c <= row.length() ? row.elem[c] : 0;
}

// Unlike match, this does not check i and j, so build_cellmatches must have sized the table.
// Clearing a cell past the end of the row returns without growing it.
void OBJData::set_match(int i, int j, int c, int d) {
    LVector& row = cell_matches[i][j];
    if (c > row.length()) {
        if (d == 0) return;
        const int old = row.length();
        // Capacity at least doubles when it runs out, so that adding cells one by one stays cheap.
        // With length 5, capacity 8 and c = 9, the capacity becomes 16 and slots 6 to 9 are
        // zeroed, which makes the skipped cells read as unmatched.
        row.resize(c, c > row.capacity() ? std::max(c, 2 * row.capacity()) : row.capacity());
        for (int x = old + 1; x <= c; ++x)
            row.elem[x] = 0;
    }
    row.elem[c] = d;
}

// Pairs the cells of different regions that lie on the same three points. It needs finished fronts
// with their shared point numbers. Later splits keep the table current through rematch.
void OBJData::build_cellmatches() {
    TRACE_FN_HINT("ReadOBJ::build_cellmatches", thread);
    cell_matches.resize_all(region_count, region_count);
    // Each triangle of coincident points and the cells of the fronts on it.
    std::unordered_map<TriKey, std::vector<std::pair<int, int>>, TriKeyHash> on;
    for (int k = 1; k <= region_count; ++k) {
        const OBJFront& F = *fronts[size_t(k) - 1];
        for (int c = 1; c <= F.mesh->ncells; ++c)
            if (F.mesh->is_live_cell(c)) on[key_of(F, c)].push_back({k, c});
    }
    // Pairs are taken in both orders, so a match can be read from either side. If cell 7 of region
    // 1 and cell 12 of region 2 share a key, match(1, 2, 7) is 12 and match(2, 1, 12) is 7.
    for (const auto& [key, cells] : on) {
        if (cells.size() < 2) continue;
        // The last cell of each other region on the same points.
        for (const auto& [i, c] : cells)
            for (const auto& [j, d] : cells)
                if (j != i) set_match(i, j, c, d);
    }
}

// Passes the sizes of region k on to the regions that touch it, wherever its size is the smaller
// one. Region k itself is not changed, so agreement in both directions takes a call for each
// region.
void OBJData::copy_match_scales(int k) {
    const OBJFront& F = *fronts[size_t(k) - 1];
    const FrontMesh& m = *F.mesh;
    for (int j = 1; j <= region_count; ++j) {
        if (j == k) continue;
        OBJFront& G = *fronts[size_t(j) - 1];
        FrontMesh& mj = *G.mesh;
        const LVector& row = cell_matches[k][j];
        for (int c = 1; c <= row.length(); ++c) {
            const int d = row.elem[c];
            if (d == 0 || !m.is_live_cell(c)) continue;
            for (int a = 1; a <= 3; ++a) {
                const int p = m.nodix(c, a);
                for (int b = 1; b <= 3; ++b) {
                    const int q = mj.nodix(d, b);
                    // Corners are paired by shared point, since matched cells differ in winding
                    // and node numbers. A size is replaced only by a smaller one, and this one-way
                    // movement lets the passes in refine_frontmeshes settle.
                    if (G.points[q] != F.points[p] || mj.nodescale.elem[q] <= m.nodescale.elem[p])
                        continue;
                    mj.nodescale.elem[q] = m.nodescale.elem[p];
                    break;
                }
            }
        }
    }
}

// Limits how fast sizes grow with distance inside one front. The result tells whether any size
// fell, in which case the regions sharing its surfaces need the new values.
bool OBJData::induce_scales(OBJFront& F) {
    TRACE_FN_HINT("ReadOBJ::induce_scales", thread);
    // Repeated passes of s(i) := min(s(i), s(l) + g |x(i) - x(l)|) over all node
    // pairs settle where s(i) is the least s0(l) + g |x(i) - x(l)| over the
    // starting sizes s0 (the triangle inequality bounds every chain by its
    // direct step): that least value found through a grid of boxes, nearest
    // first, each box passed over once its least size and distance cannot win.
    FrontMesh& m = *F.mesh;
    const double g = grow3d(problem);
    std::vector<int> live;
    Bounds box;
    box.clear();
    double smallest = 1e300;
    for (int n = 1; n <= m.nnodes; ++n)
        if (m.is_live_node(n)) {
            live.push_back(n);
            box.include(m.pos.elem[n]);
            smallest = std::min(smallest, m.nodescale.elem[n]);
        }
    if (live.size() < 2) return false;
    box.update();
    // The lower bound keeps h above zero when all the nodes coincide, since cell_of divides by it.
    const double extent = std::max(box.largest, 1e-300);
    // Aims at about four nodes to a box if they filled the volume evenly, with 1 to 64 boxes along
    // an axis. For 5000 nodes the cube root of 1250 is about 10.8, which gives 10 boxes an axis
    // and 1000 in all.
    const int per_axis = std::max(1, std::min(64, (int)std::cbrt((double)live.size() / 4)));
    const double h = extent / per_axis;
    auto cell_of = [&](double x, double lo) {
        // Clamping puts a node on the upper bound into the last box, where floor alone would give
        // per_axis, one past the end.
        return std::min(per_axis - 1, std::max(0, (int)std::floor((x - lo) / h)));
    };
    const int cells = per_axis * per_axis * per_axis;
    std::vector<std::vector<int>> bins((size_t)cells);
    // An empty box keeps 1e300 as its least size, so the test against best passes over it.
    std::vector<double> least((size_t)cells, 1e300);
    std::vector<double> start(size_t(m.nnodes) + 1, 0);
    for (int n : live) {
        const DPoint3& p = m.pos.elem[n];
        const int b = (cell_of(p.x, box.min.x) * per_axis + cell_of(p.y, box.min.y)) * per_axis +
                      cell_of(p.z, box.min.z);
        bins[size_t(b)].push_back(n);
        least[size_t(b)] = std::min(least[size_t(b)], m.nodescale.elem[n]);
        // The search reads these copies and not the sizes being lowered, so the result does not
        // depend on the order in which nodes are visited.
        start[size_t(n)] = m.nodescale.elem[n];
    }
    bool changed = false;
    for (int i : live) {
        const DPoint3& p = m.pos.elem[i];
        double best = start[size_t(i)];
        const int ci = cell_of(p.x, box.min.x), cj = cell_of(p.y, box.min.y),
                  ck = cell_of(p.z, box.min.z);
        // Box numbers differ by at most per_axis - 1, so these rings reach the whole grid from any
        // starting box.
        for (int ring = 0; ring < per_axis; ++ring) {
            // Every point of ring r lies at least (r - 1) h away.
            if (ring > 1 && smallest + g * (ring - 1) * h >= best) break;
            for (int a = ci - ring; a <= ci + ring; ++a)
                for (int b = cj - ring; b <= cj + ring; ++b)
                    for (int c = ck - ring; c <= ck + ring; ++c) {
                        if (a < 0 || b < 0 || c < 0 || a >= per_axis || b >= per_axis ||
                            c >= per_axis)
                            continue;
                        // Only the shell of the cube is wanted. Its inner boxes were handled by
                        // the smaller rings.
                        if (std::max({std::abs(a - ci), std::abs(b - cj), std::abs(c - ck)}) !=
                            ring)
                            continue;
                        const int bin = (a * per_axis + b) * per_axis + c;
                        const double gap = std::max(0, ring - 1) * h;
                        if (least[size_t(bin)] + g * gap >= best) continue;
                        for (int l : bins[size_t(bin)]) {
                            const double s = start[size_t(l)] + g * dist(p, m.pos.elem[l]);
                            if (s < best) best = s;
                        }
                    }
        }
        if (best < m.nodescale.elem[i]) {
            m.nodescale.elem[i] = best;
            changed = true;
        }
    }
    return changed;
}

// Renews the matches among the pieces of a leg split in both regions. Zeros in the lists stand for
// cells that do not exist, such as the neighbour of an open leg.
void OBJData::rematch(int k, const std::vector<int>& ours, int j, const std::vector<int>& theirs) {
    const OBJFront &F = *fronts[size_t(k) - 1], &G = *fronts[size_t(j) - 1];
    // Old matches go first, because a cell that was split keeps its number but covers only part of
    // its triangle. If c now has points 1, 3, 4 and its former partner has 2, 3, 4, the old
    // pairing is wrong and c belongs to the partner's new piece.
    for (int o : ours)
        if (o > 0) set_match(k, j, o, 0);
    for (int t : theirs)
        if (t > 0) set_match(j, k, t, 0);
    for (int o : ours) {
        if (o <= 0) continue;
        const TriKey a = key_of(F, o);
        for (int t : theirs)
            if (t > 0 && key_of(G, t) == a) {
                set_match(k, j, o, t);
                set_match(j, k, t, o);
            }
    }
}

// Splits one leg within one front, together with the cell across it, and brings faces, surface
// lists and point numbers up to date. It does not touch cell_matches, which is left to
// split_front_cell.
OBJData::Split OBJData::split_leg(int k, int c, int side) {
    OBJFront& F = *fronts[size_t(k) - 1];
    FrontMesh& m = *F.mesh;
    Split s;
    s.other = m.nabor(c, side);
    // A negative neighbour marks no cell to split with, and the code below tests for 0.
    if (s.other < 0) s.other = 0;
    const int other_side = s.other ? m.which_nabor(s.other, c) : 0;
    s.node = CoreRefine::split_cell2(m, c, side, s.other, other_side, &s.other_new, &s.cell);
    m.cell_resize();
    const int surface = m.cellface.elem[c];
    const int other_surface = s.other ? m.cellface.elem[s.other] : 0;
    // Both halves of a triangle stay on its surface, so each new cell takes the face of the cell
    // it was cut from.
    m.cellface.elem[s.cell] = surface;
    if (s.other_new) m.cellface.elem[s.other_new] = other_surface;
    F.node_surfaces.push_row();
    LVector& row = F.node_surfaces[s.node];
    row.name = "node_surfaces";
    row.resize(0, row.capacity());
    // The new node lies on the surfaces of both triangles at the leg. Between surfaces 2 and 5 it
    // lists both, while inside surface 2 the second call adds nothing.
    add_surface(row, surface);
    add_surface(row, other_surface);
    // When the matching region is split at the same place, point_of finds the number given here.
    // rematch relies on that to recognise the pieces by their keys.
    F.points.push(point_of(m.pos.elem[s.node]));
    return s;
}

// Splits a leg in region k and, where the surface is shared, the same leg in the region on the
// other side. Splitting one side alone would leave two fronts with different triangles on a common
// surface.
void OBJData::split_front_cell(int k, int c, int leg) {
    OBJFront& F = *fronts[size_t(k) - 1];
    FrontMesh& m = *F.mesh;
    int e1, e2;
    m.cell_side_nodes(c, leg, e1, e2);
    // The leg's points, the neighbour and the matches are all read before split_leg, which changes
    // the cells they describe.
    const int p1 = F.points[e1], p2 = F.points[e2];
    const int b = std::max(0, m.nabor(c, leg));
    int jc = 0, jb = 0;
    for (int j = 1; j <= region_count; ++j) {
        if (j == k) continue;
        if (!jc && match(k, j, c)) jc = j;
        if (b && !jb && match(k, j, b)) jb = j;
    }
    // One partner region can be split in step with this one. If region 1 meets region 2 on one
    // side of the leg and region 3 on the other, there are two partners and the run stops.
    if (jc && jb && jc != jb) Exec_Error("Three-way split error in OBJ refine frontmeshes");
    const int j = jc ? jc : jb;
    const int cm = jc ? match(k, j, c) : 0, bm = jb ? match(k, j, b) : 0;
    const Split ours = split_leg(k, c, leg);
    // Without a match on either side, the leg belongs to this region alone and the split is
    // complete.
    if (!j) return;
    OBJFront& G = *fronts[size_t(j) - 1];
    FrontMesh& mj = *G.mesh;
    // The same leg in region j: the side of the matched cell between the
    // nodes at the leg's points.
    const int first = cm ? cm : bm;
    int x1 = 0, x2 = 0;
    for (int a = 1; a <= 3; ++a) {
        const int q = mj.nodix(first, a);
        if (G.points[q] == p1) x1 = q;
        if (G.points[q] == p2) x2 = q;
    }
    const int side = x1 && x2 ? mj.side_slot(first, x1, x2) : 0;
    if (!side) Exec_Error("The matching cell of a refined OBJ front cell lacks the leg split");
    const Split theirs = split_leg(j, first, side);
    rematch(k, {c, ours.cell, ours.other, ours.other_new}, j,
            {first, theirs.cell, theirs.other, theirs.other_new});
}

// Works in three stages that build on each other: matches, then sizes, then splits. The splits
// compare legs with the sizes, so these must be graded and agreed between regions beforehand.
void OBJData::refine_frontmeshes() {
    TRACE_FN_HINT("ReadOBJ::refine_frontmeshes", thread);
    UIServices& ui = ui_services();
    build_cellmatches();
    for (int k = 1; k <= region_count; ++k)
        copy_match_scales(k);
    ui.progress_start(problem->gauge, "Induce Mesh Scales", 100, false);
    for (int pass = 1; pass <= 99; ++pass) {
        bool changed = false;
        // A size lowered in one region may lower others across a shared surface, and those regions
        // then have to be graded again. The passes end when no region changes, or after 99.
        for (int k = 1; k <= region_count; ++k)
            if (induce_scales(*fronts[size_t(k) - 1])) {
                copy_match_scales(k);
                changed = true;
            }
        ui.progress_update(problem->gauge, pass);
        if (!changed) break;
    }
    ui.progress_start(problem->gauge, "Refine Front Meshes", 100, false);
    for (int pass = 1; pass <= 99; ++pass) {
        bool split = false;
        for (int k = 1; k <= region_count; ++k) {
            FrontMesh& m = *fronts[size_t(k) - 1]->mesh;
            // ncells is read afresh at each step, so cells added by a split can be examined within
            // the same pass.
            for (int c = 1; c <= m.ncells; ++c) {
                if (!m.is_live_cell(c)) continue;
                const int P = m.nodix(c, 1), Q = m.nodix(c, 2), R = m.nodix(c, 3);
                const double L1 = dist(m.pos.elem[Q], m.pos.elem[R]),
                             L2 = dist(m.pos.elem[P], m.pos.elem[R]),
                             L3 = dist(m.pos.elem[P], m.pos.elem[Q]);
                const double mean =
                    (m.nodescale.elem[P] + m.nodescale.elem[Q] + m.nodescale.elem[R]) / 3;
                // Leg i lies opposite corner i, so L1 runs between the second and third nodes.
                // Strict comparisons settle ties: leg 2 wins over both others, and leg 1 over leg
                // 3.
                int leg = 2;
                double longest = L2;
                if (L1 > longest) {
                    leg = 1;
                    longest = L1;
                }
                if (L3 > longest) {
                    leg = 3;
                    longest = L3;
                }
                // Node sizes of 1, 1 and 1.6 have a mean of 1.2 and a limit of 1.8. A longest leg
                // of 2 is then split, while one of 1.7 stays.
                if (longest > 1.5 * mean) {
                    split_front_cell(k, c, leg);
                    split = true;
                }
            }
        }
        ui.progress_update(problem->gauge, pass);
        if (!split) break;
    }
}

void OBJData::renumber_surface_nodes(CompMesh& M) {
    // A compression of the mesh renumbered its nodes (surface nodes are never
    // removed): the surface lists and the index of the surface nodes follow.
    const LVector& map = M.noderemap;
    // Rows are gathered in a second table, because a row written in place could overwrite one that
    // has not yet been moved.
    LVector2 moved;
    moved.name = "node_surfaces";
    moved.resize_all(M.nnodes, 0);
    for (int n = 1; n <= node_surfaces.length() && n <= map.length(); ++n) {
        const int to = map.elem[n];
        if (to >= 1 && to <= M.nnodes) moved[to].copy(node_surfaces[n]);
    }
    node_surfaces.Resize(0, 0);
    node_surfaces.resize_all(M.nnodes, 0);
    for (int n = 1; n <= M.nnodes; ++n)
        node_surfaces[n].copy(moved[n]);
    // The index holds node numbers, so it is built anew. Nodes with empty surface lists are left
    // out, which keeps interior nodes from being found as surface nodes.
    mesh_points = std::make_unique<PointIndex>(tol, low);
    for (int n = 1; n <= M.nnodes; ++n)
        if (node_surfaces[n].length() > 0) mesh_points->add(n, M.pos.elem[n]);
}

// Fills the regions in ascending order into one mesh. mesh_points carries over from region to
// region, which is how a later region finds the nodes an earlier one laid on a shared surface.
void OBJData::build_compmeshes(CompMesh& M) {
    TRACE_FN_HINT("ReadOBJ::build_compmeshes", thread);
    ui_services().progress_start(problem->gauge, "Volume Mesh", 100, true);
    if (M.borderfeatures.length() < region_count)
        M.borderfeatures.Resize(region_count, region_count);
    if (M.borderboxes.count < region_count)
        M.borderboxes.resize(region_count, std::max<int>(region_count, M.borderboxes.capacity));
    node_surfaces.name = "node_surfaces";
    mesh_points = std::make_unique<PointIndex>(tol, low);
    for (int k = 1; k <= region_count; ++k)
        build_compmesh(M, k);
}

// Places the front's nodes in the mesh, reconciles faces with the regions already filled, then
// fills this region. The order matters: the search for cells on shared triangles must see the
// earlier regions' cells.
void OBJData::build_compmesh(CompMesh& M, int k) {
    TRACE_FN_HINT("ReadOBJ::build_compmesh", thread);
    OBJFront& F = *fronts[size_t(k) - 1];
    FrontMesh& f = *F.mesh;
    LDVector& borders = M.borderfeatures[k];
    borders.name = "borders";
    borders.len = 0;
    // For each front node, the mesh node that was already at its position, or 0 if this region
    // adds it.
    std::vector<int> shared(size_t(f.nnodes) + 1, 0);
    for (int i = 1; i <= f.nnodes; ++i) {
        if (!f.is_live_node(i)) continue;
        const DPoint3 at = f.pos.elem[i];
        int p = mesh_points->find(at, M.pos.elem);
        if (p) {
            shared[size_t(i)] = p;
        } else {
            p = M.new_node(at, 0);
            mesh_points->add(p, at);
        }
        f.parent.elem[i] = p;
        // The mesh may have gained nodes from earlier fills, so rows are added up to its present
        // count and not just for this node.
        while (node_surfaces.length() < M.nnodes) {
            const int r = node_surfaces.push_row();
            node_surfaces[r].name = "node_surfaces";
            node_surfaces[r].resize(0, node_surfaces[r].capacity());
        }
        const LVector& list = F.node_surfaces[i];
        M.nodekind.elem[p] = 3;
        M.nbdid.elem[p] = list.length() ? list[list.length()] : 0;
        for (int s : list)
            add_surface(node_surfaces[p], s);
        if (M.keepscale && M.nodescale.length() >= p) M.nodescale.elem[p] = f.nodescale.elem[i];
        borders.push(p, f.nodescale.elem[i]);
    }
    M.features_changed();
    if (f.vertices != 3) Fatal_Error("\nFront mesh has incorrect node count!\n");
    // The first region has no filled neighbour to be reconciled with.
    if (k > 1) {
        Domain& dom = *problem->domain;
        for (int c = 1; c <= f.ncells; ++c) {
            if (!f.is_live_cell(c)) continue;
            const int a1 = shared[size_t(f.nodix(c, 1))], a2 = shared[size_t(f.nodix(c, 2))],
                      a3 = shared[size_t(f.nodix(c, 3))];
            // A triangle with a corner new to the mesh cannot be the side of an existing cell.
            // Three old corners are not proof either, so common_cell3 must still find a cell that
            // has them all.
            if (!a1 || !a2 || !a3) continue;
            const int e = M.common_cell3(a1, a2, a3);
            if (!e) continue;
            const int side = M.face_slot(e, a1, a2, a3);
            // a is the face recorded on the existing cell's side and b the one on this front's
            // triangle. They can differ, because each region took its face from its own blocks.
            const int a = side && M.sbdid_tags.rows >= e ? M.sbdid_tags(e, side) : 0;
            const int b = f.cellface.elem[c];
            const Face* fa = a > 0 ? dom.faces[a] : nullptr;
            const Face* fb = b > 0 ? dom.faces[b] : nullptr;
            const int A = fa ? fa->bcset : 0, B = fb ? fb->bcset : 0;
            const int other = M.cellreg.elem[e];
            auto record = [&](int face, int region) {
                if (face > 0 && dom.faces[face]->attach_region(region) == 0)
                    Fatal_Error("\nToo many regions on face!\n");
            };
            if (A > 0 && B > 0 && A != B) Fatal_Error("\nConflicting boundary conditions!\n");
            // The side that has boundary conditions names the face for both. If face 5 carries set
            // 3 and face 9 none, the triangle moves to face 5, and region k is attached there.
            if (A > 0 && B == 0) {
                f.cellface.elem[c] = a;
                record(a, k);
            } else if (B > 0 && A == 0) {
                if (side) M.sbdid_tags(e, side) = (uint16_t)b;
                record(b, other);
            } else if (A == B) {
                record(a, k);
                record(b, other);
            }
        }
    }
    // The region filled inside its front, its cells' sizes capped at the
    // front's largest node scale.
    NodeFront3d& g = *F.generator;
    // Taken again from the nodes, since refinement may have lowered sizes and added nodes after
    // max_scale was first set.
    double largest = 0;
    for (int i = 1; i <= f.nnodes; ++i)
        if (f.is_live_node(i)) largest = std::max(largest, f.nodescale.elem[i]);
    F.max_scale = largest;
    g.default_cell_size = largest > 0 ? largest : g.default_cell_size;
    // Emptied before the fill, so that a map with entries afterwards shows that the mesh was
    // compressed.
    M.noderemap.resize(0, M.noderemap.capacity());
    g.growfront3("OBJ", k, 0);
    M.resolve_nabors3(k);
    // This has to happen before the next region starts, or mesh_points would return old node
    // numbers for the shared surfaces.
    if (M.noderemap.length() > 0) renumber_surface_nodes(M);
    if (problem->run_mode == 1) {
        char text[600];
        std::snprintf(text, sizeof text, "Final Mesh Object %d : \"%s\"", k,
                      region_names[k].c_str());
        problem->pause_quit(text, true);
    }
}
