// The two-dimensional front: region loop, seeding, bifurcation of the nodes
// where loops touch, growth and the sweeps that pick the vertices.
#include "front/NodeFront2d.h"

#include <cmath>
#include <cstdio>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "domain/DomainSpec.h"
#include "geometry/ExtrudedDomain.h"
#include "evaluation/Evaluator.h"
#include "mesh/CompMesh.h"
#include "meshgen/MeshGeneration.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"

using namespace point_ops;

namespace {

// Drops the entries but passes the old capacity on, so lists refilled for each region keep their
// room.
void empty(LVector& v) {
    v.resize(0, v.capacity());
}

} // namespace

NodeFront2d::NodeFront2d(PDEData* pd, CompMesh& m, Domain* d, double default_cell, double aspect)
    : NodeFront(pd, m, d, false, default_cell, aspect) {
    progress_on = d ? 1 : 0;
    if (pd && pd->GRIDARC > 0) grid_arc = pd->GRIDARC;
    nearcells.name = "nearcells";
    vcosine.name = "vcosine";
    vscale.name = "vscale";
    protodir.name = "protodir";
    vnorm.name = "vnorm";
    linkable.name = "linkable";
    // The plane normal is z and v is y, which makes u the x axis: mapped coordinates equal the
    // model's x and y.
    set_mapping({0, 0, 1}, {0, 1, 0});
}

NodeFront2d::~NodeFront2d() = default;

int NodeFront2d::stop_code() const {
    return problem ? problem->stop_request.load() : 0;
}

// The stop code can only go up here: a request of 103 leaves a higher code in place. Without a
// problem the call does nothing.
void NodeFront2d::raise_stop(int code) {
    if (problem && problem->stop_request < code) problem->stop_request = code;
}

void NodeFront2d::pause(const char* message, int code) {
    mesh.pause_quit(message, code);
}

// Brings the per-node arrays into step with the front's node count. It must run after nodes are
// added and before any of these arrays is indexed with a new node number. nearcells only grows,
// and its new rows are emptied; pick_version has one extra slot because nodes are numbered from 1.
void NodeFront2d::node_resize() {
    const int n = front->nnodes, cap = front->nodecap;
    front->node_resize();
    if (nearcells.length() < n) {
        const int old = nearcells.length();
        nearcells.Resize(n, cap);
        for (int i = old + 1; i <= n; i++)
            empty(nearcells[i]);
    }
    if (vcosine.length() != n) vcosine.resize(n, cap);
    if (vscale.length() != n) vscale.resize(n, cap);
    if (protodir.length() != n) protodir.resize(n, cap);
    if (vnorm.length() != n) vnorm.resize(n, cap);
    if (linkable.length() != n) linkable.resize(n, cap);
    if (pick_version.size() < size_t(n) + 1) pick_version.resize(size_t(n) + 1, 0);
}

// Front cells are directed from corner 1 to corner 2, so the predecessor is corner 1 of the
// incoming cell. The result is 0 when there is none, and vertex_data relies on that.
int NodeFront2d::prev(int n) const {
    const int c = front->incoming(n);
    return c ? front->nodix(c, 1) : 0;
}

int NodeFront2d::next(int n) const {
    const int c = front->outgoing(n);
    return c ? front->nodix(c, 2) : 0;
}

// ---------------------------------------------------------------------------
// The regions

bool NodeFront2d::meshgen(const char* caption, int surface, Evaluator* e) {
    // Meshes the included regions one after another into the same target mesh. Each region either
    // copies the surface below through align_sheet or goes through activate, bifurcate and
    // growfront2, in that order. Neighbours and links are settled only after the region loop has
    // run to its end.
    TRACE_FN("NodeFront2d::meshgen");
    thread_index = thread_context()->thread_number;
    Domain& d = *domain;
    const int regions = d.regions.count;
    mesh.borderfeatures.Resize(regions, regions);
    for (int r = 1; r <= regions; r++)
        mesh.borderfeatures[r].xresize(0, mesh.borderfeatures[r].capacity());
    mesh.maxscale = mesh.maxscale > 0 ? mesh.maxscale : d.default_cell;
    if (progress_on) {
        char title[64];
        if (surface)
            snprintf(title, sizeof title, "Surface %d Mesh", surface);
        else
            snprintf(title, sizeof title, "Mesh Generation");
        if (problem) ui_services().progress_start(problem->gauge, title, 100, true);
        area_total = 0;
        for (int r = regions; r >= 1; r--) {
            const Region* region = d.regions[r];
            if (!region || region->kind != includereg) continue;
            for (int i = 1; i <= d.edges.count; i++) {
                const Edge& edge = d.edges.at(i);
                if (!edge.live() || i > mesh.enodelist.length()) continue;
                // The region's loops follow an edge forward when the region is on side 0 and
                // backward when it is on side 1, hence the sign.
                const double sign = edge.side[0] == r ? 1 : edge.side[1] == r ? -1 : 0;
                if (sign == 0) continue;
                const LVector& row = mesh.enodelist[i];
                for (int k = 2; k <= row.length(); k++) {
                    const DPoint3 &a = mesh.pos.elem[row.elem[k - 1]],
                                  &b = mesh.pos.elem[row.elem[k]];
                    // Each segment adds its share of the integral of x dy, which is positive for a
                    // counterclockwise loop. For the unit square only the side from (1,0) to (1,1)
                    // counts: 0.5 * 1 * 2 = 1.
                    area_total += sign * 0.5 * (b.y - a.y) * (b.x + a.x);
                }
            }
        }
    }
    // Room for the cells and nodes the domain will take (growth in large
    // steps instead of many small copies).
    if (d.default_cell > 0 && area_total > 0) {
        // An area of 100 with cell size 0.5 gives 2.5 * 100 / 0.25 = 1000 cells, so the steps
        // become at least 250 cells and 125 nodes. The limit below keeps a tiny cell size from
        // asking for huge steps.
        const double cells = 2.5 * area_total / (d.default_cell * d.default_cell);
        if (cells < 2e8) {
            mesh.cellstep = std::max(mesh.cellstep, (int)(cells / 4));
            mesh.nodestep = std::max(mesh.nodestep, (int)(cells / 8));
        }
    }
    bool left_early = false;
    for (int r = 1; r <= regions; r++) {
        region_number = r;
        front->region_number = r;
        Region* region = d.regions[r];
        if (region && region->kind == includereg) {
            surface_function = d.sheetreg.get(r);
            surface_gradient = d.gradsheet.get(r);
            surface_curvature = d.curvsheet.get(r);
            // Reads the surface expressions just assigned, so it has to follow them and be
            // repeated for each region.
            note_flat_surface();
            size_features.copy(region->spaces);
            LDVector& border = mesh.borderfeatures[r];
            // The border list is rebuilt from the edge nodes and then the fixed points that lie in
            // this region; each entry pairs a node number with its size.
            border.xresize(0, border.capacity());
            for (int i = 1; i <= nearcells.length(); i++)
                empty(nearcells[i]);
            for (int i = 1; i <= d.edges.count; i++) {
                const Edge& edge = d.edges.at(i);
                if (!edge.live() || (edge.side[0] != r && edge.side[1] != r)) continue;
                if (i > mesh.enodelist.length()) continue;
                const LVector& row = mesh.enodelist[i];
                for (int k = 1; k <= row.length(); k++)
                    border.push(row.elem[k], mesh.nodescale.elem[row.elem[k]]);
            }
            for (int i = 1; i <= d.fixed_points.length(); i++) {
                const int n = d.fixed_points.elem[i];
                if (d.find_region(mesh.pos.elem[n]) == r) border.push(n, mesh.nodescale.elem[n]);
            }
            mesh.features_changed();
            const bool aligned = d.aligned_regions.find(r) || d.merged_regions.find(r);
            if (aligned) {
                align_sheet(surface, r, e);
            } else {
                set_curvature_limit(r);
                const double tol = d.tol.effective > 0 ? d.tol.effective : 1e-9;
                for (int i = 1; i <= d.edges.count; i++) {
                    const Edge& edge = d.edges.at(i);
                    if (!edge.live() || i > mesh.enodelist.length()) continue;
                    const LVector& row = mesh.enodelist[i];
                    // Segments are entered so that the region lies on the same side of all of
                    // them. An edge with the region on both sides is entered twice, once in each
                    // direction.
                    if (edge.side[0] == r)
                        for (int k = 1; k < row.length(); k++)
                            activate(row.elem[k], row.elem[k + 1], tol, i);
                    if (edge.side[1] == r)
                        for (int k = 1; k < row.length(); k++)
                            activate(row.elem[k + 1], row.elem[k], tol, i);
                }
                if (border.len > 0) border_size_max = 0;
                // The sizes are read again after set_curvature_limit, so the border list and its
                // maximum hold the values in force when growth starts.
                for (int i = 1; i <= border.len; i++) {
                    border.val[i] = mesh.nodescale.elem[border.key[i]];
                    border_size_max = std::fmax(border_size_max, border.val[i]);
                }
                if (bifurcate(e)) {
                    front->resolve_nabors1();
                    mesh.mesh_bounds();
                    if (!growfront2(caption, r, e)) {
                        // A region that does not close ends the whole run: the stop code is raised
                        // to at least 103 and the later regions are not started.
                        raise_stop(103);
                        left_early = true;
                        break;
                    }
                }
            }
        }
        if (stop_code() > 0) {
            raise_stop(103);
            left_early = true;
            break;
        }
    }
    if (!left_early) {
        mesh.resolve_nabors2();
        check_nabors();
    }
    if (stop_code() > 0) return false;
    if (left_early) return false;
    if (!place_fixed_points()) return false;
    return check_links(surface);
}

bool NodeFront2d::align_sheet(int k, int d, Evaluator* e) {
    // Copies the triangles of the matching region on the surface below instead of growing new
    // ones. The map array takes a node number below to its node on this surface: edge nodes are
    // entered first from the matched edges, interior nodes are created next, and the triangles are
    // then rebuilt through the map.
    TRACE_FN("NodeFront2d::align_sheet");
    Domain& current = *domain;
    DomainSpec* spec = as_spec(current.description);
    const Domain* below = spec ? spec->sheet(k - 1) : nullptr;
    const CompMesh* lower = spec ? spec->sheet_mesh(k - 1) : nullptr;
    if (!below || !lower) {
        char text[160];
        snprintf(text, sizeof text,
                 "Region %d of surface %d copies the surface below, which has no mesh", d, k);
        Exec_Error(text);
    }
    const Region& region = *current.regions[d];
    // An explicit region below wins; otherwise the first region below with the same base number is
    // taken.
    int base = region.below;
    for (int i = 1; i <= below->regions.count && !base; ++i)
        if (below->regions[i]->base == region.base) base = i;
    LVector map;
    map.resize(lower->nnodes, lower->nnodes);
    // Zero marks a node below that has no counterpart yet; the triangle loop tests for it.
    map.fill(0);
    for (int i = 1; i <= current.edges.count; ++i) {
        const Edge& edge = current.edges.at(i);
        if (!edge.live() || edge.match_below <= 0 || i > mesh.enodelist.length()) continue;
        const int rows = lower->enodelist.length();
        // A matched edge number past the end of the list counts as having 0 nodes, which keeps the
        // message below from indexing outside the list.
        const int had = edge.match_below <= rows ? lower->enodelist[edge.match_below].length() : 0;
        if (edge.match_below > rows || mesh.enodelist[i].length() != had) {
            char text[160];
            snprintf(text, sizeof text,
                     "Boundary Mismatch: edge %d of surface %d has %d nodes, edge %d below %d", i,
                     k, mesh.enodelist[i].length(), edge.match_below, had);
            Exec_Error(text);
        }
        // Nodes are paired by position along the edge, so both edges must have the same node count
        // and run in the same direction.
        const LVector &now = mesh.enodelist[i], &was = lower->enodelist[edge.match_below];
        for (int j = 1; j <= was.length(); ++j)
            map[was[j]] = now[j];
    }
    // Merged regions keep the coordinates of the surface below; the others have their new nodes
    // moved onto this surface.
    const bool projected = !current.merged_regions.find(d);
    const Tree* F = current.sheetreg.get(d);
    const Tree* G = current.gradsheet.get(d);
    for (int n = 1; n <= lower->nnodes; ++n) {
        if (!lower->is_live_node(n) || lower->nodekind.elem[n] != 0 || lower->nbdid.elem[n] != base)
            continue;
        DPoint3 p = lower->pos.elem[n];
        if (projected && F && G && e) {
            e->cx.region = d;
            const double f = e->eval_root_p3(F, p);
            DPoint3 g = {0, 0, 0};
            e->eval_vec_root(G, g, p);
            // One Newton step in z. With F = z - 2 and a node at z = 1, f is -1 and g.z is 1, so z
            // becomes 2. The step is exact when F is linear in z; a zero slope leaves the node
            // where it was.
            if (g.z != 0) p.z -= f / g.z;
        }
        const int node = mesh.new_node(p, d);
        mesh.nodekind.elem[node] = 0;
        mesh.nbdid.elem[node] = d;
        if (mesh.keepscale && n <= lower->nodescale.length())
            mesh.nodescale.elem[node] = lower->nodescale.elem[n];
        map[n] = node;
    }
    const bool test = mesh.curved || mesh.warpall;
    const Tree* lower_function = below->sheetreg.get(base);
    for (int c = 1; c <= lower->ncells; ++c) {
        if (!lower->is_live_cell(c) || lower->cellreg.elem[c] != base) continue;
        int v[3];
        for (int i = 0; i < 3; ++i) {
            v[i] = map[lower->nodix(c, i + 1)];
            // A corner without a counterpart would give a triangle with node 0, so the copy stops
            // with an error that names the node.
            if (!v[i]) {
                char text[160];
                snprintf(
                    text, sizeof text,
                    "Boundary Mismatch: node %d of the surface below has no place on surface %d",
                    lower->nodix(c, i + 1), k);
                Exec_Error(text);
            }
        }
        const int t = mesh.new_triangle(v[0], v[1], v[2], d);
        mesh.cellreg.elem[t] = d;
        if (!test) continue;
        const DPoint3 &a = lower->pos.elem[lower->nodix(c, 1)],
                      &b = lower->pos.elem[lower->nodix(c, 2)],
                      &q = lower->pos.elem[lower->nodix(c, 3)];
        // The surfaces are compared at the three side midpoints and the centroid, because curved
        // surfaces can cross inside a triangle whose corners are in order.
        const DPoint3 probes[4] = {{(b.x + q.x) / 2, (b.y + q.y) / 2, 0},
                                   {(q.x + a.x) / 2, (q.y + a.y) / 2, 0},
                                   {(a.x + b.x) / 2, (a.y + b.y) / 2, 0},
                                   {(a.x + b.x + q.x) / 3, (a.y + b.y + q.y) / 3, 0}};
        for (const DPoint3& probe : probes)
            test_crossing(lower_function, F, probe.x, probe.y, k - 1, e);
    }
    return true;
}

void NodeFront2d::test_crossing(const Tree* lower, const Tree* current, double x, double y,
                                int index, Evaluator* e) {
    // Each surface function is evaluated at z = 0 and negated, which is the height when the
    // function has the form z - h(x,y): for z - 2 the value is -2 and the height 2. Lower and
    // current heights of 3 and 2 count as crossed, with a gap of -1. Equal heights do not, nor
    // does a comparison with NaN.
    if (!lower || !current || !e) return;
    const double zl = -e->eval_root_p3(lower, {x, y, 0});
    const double zc = -e->eval_root_p3(current, {x, y, 0});
    if (!(zl > zc)) return;
    DomainSpec* spec = domain ? as_spec(domain->description) : nullptr;
    if (spec && context) {
        ExtrudedDomain(*spec, *context)
            .cross_layers(index, {x, y, zl}, zc - zl, "are crossed", nullptr);
        return;
    }
    char text[160];
    snprintf(text, sizeof text, "Surfaces %d and %d are crossed at (%g,%g)\n", index, index + 1, x,
             y);
    pause(text, 0);
}

void NodeFront2d::activate(int a, int b, double tol, int edge) {
    // Adds one directed boundary segment from mesh node a to mesh node b. The parent entries lead
    // from the front nodes back to the mesh nodes, and nearcells collects the segments that meet
    // at each front node; bifurcate works from both.
    FrontMesh& f = *front;
    const int fa = f.make_node(mesh.pos.elem[a], tol, 0);
    const int fb = f.make_node(mesh.pos.elem[b], tol, 0);
    // Either make_node call may have added a node, so the arrays are extended before fa and fb
    // index nearcells.
    node_resize();
    f.nodescale.elem[fa] = mesh.nodescale.elem[a];
    f.nodescale.elem[fb] = mesh.nodescale.elem[b];
    f.parent.elem[fa] = a;
    f.parent.elem[fb] = b;
    const int c = f.new_cell(edge);
    f.nodix(c, 1) = fa;
    f.nodix(c, 2) = fb;
    nearcells[fa].add_unique(c);
    nearcells[fb].add_unique(c);
}

void NodeFront2d::bad_loop(const char* text) {
    // Falls back to stderr when the thread has no log, so the message is written in either case
    // before the pause.
    FILE* log = thread_context()->log;
    if (!log) log = stderr;
    fprintf(log, "%s\n", text);
    if (ThreadContext* t = thread_context(); t && t->trace) t->trace->chain(log, 10);
    pause(text, 0);
}

bool NodeFront2d::bifurcate(Evaluator* e) {
    // Turns the segment lists from activate into nodes with one incoming and one outgoing segment.
    // A node with two segments is taken over as it is; where several loops touch, the segments are
    // split into pairs and every pair after the first gets its own copy of the node.
    TRACE_FN("NodeFront2d::bifurcate");
    FrontMesh& f = *front;
    // The count is fixed before the loop, so node copies added on the way are not visited; they
    // already have their pair.
    const int count = f.nnodes;
    char text[512];
    for (int j = 1; j <= count; j++) {
        LVector& list = nearcells[j];
        const int c = list.length();
        if (c == 0) continue;
        if (c == 2) {
            LVector& cells = f.nodecells[j];
            empty(cells);
            cells.push(list.elem[1]);
            cells.push(list.elem[2]);
            continue;
        }
        const DPoint3& at = f.pos.elem[j];
        // Every loop through a node brings one segment in and one out, so an odd count means a
        // chain that does not close.
        if (c % 2 == 1) {
            show_shell(monitor, nullptr, false);
            const Region* region = domain ? domain->regions[region_number] : nullptr;
            snprintf(text, sizeof text, "Region %d Boundary is broken at (%g,%g,%g)",
                     region ? region->number : region_number, at.x, at.y, at.z);
            bad_loop(text);
            return false;
        }
        bool first = true;
        for (;;) {
            // Each pass takes one incoming segment u and looks for the outgoing segment that
            // continues its loop. The node is finished when no incoming segment is left.
            int u = 0;
            for (int i = 1; i <= list.length() && !u; i++)
                if (f.nodix(list.elem[i], 2) == j) u = list.elem[i];
            if (!u) break;
            const int ufrom = f.parent.elem[f.nodix(u, 1)];
            int best = 0;
            double key = -4;
            for (int i = 1; i <= list.length(); i++) {
                const int E = list.elem[i];
                // Ends are compared through their parent mesh nodes, because a segment's other end
                // may already have been renamed to a copy. The next test rejects a segment that
                // leads straight back to where u came from.
                if (E == u || f.parent.elem[f.nodix(E, 1)] != f.parent.elem[j]) continue;
                if (f.parent.elem[f.nodix(E, 2)] == ufrom) continue;
                double cs[2];
                legangle2(cs, j, u, E);
                // Turns a cosine and sine into one key that falls steadily as the angle grows from
                // 0 to a full turn: (0,1) gives 0, (-1,0) gives -1 and (0,-1) gives -2. The
                // largest key is thus the smallest angle, and the start value of -4 lies below all
                // of them.
                const double G = cs[1] >= 0 ? cs[0] : -(cs[0] + 2);
                if (G > key) {
                    key = G;
                    best = E;
                }
            }
            if (!best) {
                const Region* region = domain ? domain->regions[region_number] : nullptr;
                snprintf(text, sizeof text, "Region %d %s\nBifurcation Failure at (%g,%g,%g)",
                         region ? region->number : region_number,
                         region && !region->name.empty() ? region->name.c_str() : "(void)", at.x,
                         at.y, at.z);
                show_shell(monitor, nullptr, true);
                bad_loop(text);
                return false;
            }
            int h = j;
            // The first pair keeps node j. Later pairs get a copy with the same parent and size,
            // marked as an image of j, and both segments are redirected to it.
            if (!first) {
                h = f.new_node(mesh.pos.elem[f.parent.elem[j]], f.nbdid.elem[j]);
                node_resize();
                f.nodekind.elem[h] = 2;
                f.parent.elem[h] = f.parent.elem[j];
                f.nodescale.elem[h] = f.nodescale.elem[j];
                f.set_image_pair(h, j);
                f.nodix(u, 2) = h;
                f.nodix(best, 1) = h;
            }
            LVector& cells = f.nodecells[h];
            if (first) empty(f.nodecells[j]);
            if (!first) empty(cells);
            // The incoming segment is stored before the outgoing one.
            cells.push(u);
            cells.push(best);
            // The list loses the pair (its entries were looked up before the
            // renaming, by position).
            nearcells[j].remove_value(u);
            nearcells[j].remove_value(best);
            // Nudge the pair's node into its own loop.
            const DPoint3 to_end = mesh.pos.elem[f.parent.elem[f.nodix(best, 2)]];
            const DPoint3 from_end = mesh.pos.elem[f.parent.elem[f.nodix(u, 1)]];
            DPoint3 normal = plane_normal;
            if (flat_surface) {
                normal = flat_normal;
            } else if (surface_gradient && e) {
                DPoint3 q = f.pos.elem[j];
                // If the gradient cannot be evaluated at the node, the point moves 1 percent of
                // the way towards the midpoint of the two far ends and is tried again, up to 100
                // times.
                for (int tries = 0; tries < 100; tries++) {
                    e->status = 0;
                    e->eval_vec_root(surface_gradient, normal, q);
                    if (!(e->status & 1)) break;
                    q = add(add(mul(q, 0.99), mul(to_end, 0.005)), mul(from_end, 0.005));
                }
            }
            // The offset points to the left of the direction of travel: with normal z and ends at
            // (0,0) and (2,0), w is (0,2,0) and the node moves by 2e-9 in y. This separates nodes
            // that would otherwise coincide.
            const DPoint3 w = cross(normal, sub(to_end, from_end));
            f.pos.elem[h] = add(f.pos.elem[h], mul(w, 1e-9));
            first = false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Growth and sweeps

bool NodeFront2d::growfront2(const char* caption, int region, Evaluator* e) {
    // Grows cells inward from the region's loops until no front node is live. Success needs both
    // an empty front and a clear stop code.
    TRACE_FN("NodeFront2d::growfront2");
    FrontMesh& f = *front;
    f.caption.set(caption ? caption : "");
    region_number = region;
    if (f.nnodes > 0) {
        for (int n = 1; n <= f.nnodes; n++)
            if ((f.nodeflags.elem[n] & 1) && f.nodekind.elem[n] == 0 && f.nbdid.elem[n] == region)
                fspace_feature2(f.nodescale.elem[n], f.pos.elem[n], e);
        clearance_factor = 0.5;
        int count;
        // linkup is repeated until a whole call makes no change, since each change can open
        // possibilities at neighbouring vertices.
        do {
            count = linkup(e);
        } while (count > 0);
        f.front_compress2();
        // The index describes the front before compression, so it is dropped; with use_index set,
        // the next sweep builds it again.
        index.clear();
        int live = 0;
        for (int n = 1; n <= f.nnodes; n++)
            if (f.nodeflags.elem[n] & 1) live++;
        // Gives a leftover front one more try on the compressed node list, but not for problems of
        // more than two dimensions.
        if (count == 0 && live > 0 && (!problem || problem->dimension <= 2)) linkup(e);
    }
    int remaining = 0, first = 0;
    for (int n = 1; n <= f.nnodes; n++)
        if (f.nodeflags.elem[n] & 1) {
            if (!first) first = n;
            remaining++;
        }
    // Live nodes left here belong to loops that did not close; the message gives their number and
    // the position of the first.
    if (remaining > 0) {
        show_mesh(monitor, nullptr, 0);
        char text[256];
        snprintf(text, sizeof text, "Frontal Mesh Not Closed\n%d Unlinked Joints at (%g,%g)",
                 remaining, f.pos.elem[first].x, f.pos.elem[first].y);
        f.print_mesh(mesh.log_file(), text);
        pause(text, 0);
    }
    return stop_code() == 0 && remaining == 0;
}

void NodeFront2d::queue(int n) {
    // Entries already in the heap are not removed when a vertex changes. The version goes up on
    // every call, even when nothing is pushed, so older entries no longer match: after an entry
    // with version 3, a second call makes it 4 and pick_vertex discards the first.
    if (!use_index) return;
    const uint32_t v = ++pick_version[n];
    if (linkable.elem[n] == 1 && vcosine.elem[n] > -2) picks.push({vcosine.elem[n], n, v});
}

int NodeFront2d::pick_vertex() {
    // Returns the linkable vertex with the largest cosine, that is the sharpest angle: 60 degrees
    // (0.5) goes before 90 degrees (0). Zero means no vertex is left. The heap and the full scan
    // choose by the same key but may break ties differently.
    FrontMesh& f = *front;
    if (use_index) {
        while (!picks.empty()) {
            const Pick p = picks.top();
            picks.pop();
            const int n = p.node;
            // The node may have died, been tried or fallen outside the range since it was pushed,
            // so its present state is checked before the version.
            if (n > f.nnodes || !(f.nodeflags.elem[n] & 1) || linkable.elem[n] != 1) continue;
            if (p.version != pick_version[n]) continue;
            return n;
        }
        return 0;
    }
    int best = 0, live = 0;
    // The strict comparison with -2 keeps out vertices that vertex_data marked as reflex.
    double top = -2;
    for (int n = 1; n <= f.nnodes; n++) {
        if (!(f.nodeflags.elem[n] & 1)) continue;
        live++;
        if (linkable.elem[n] == 1 && vcosine.elem[n] > top) {
            top = vcosine.elem[n];
            best = n;
        }
    }
    // sweep uses this count to decide on compression; the heap path leaves it alone, so sweep
    // counts for itself there.
    live_at_pick = live;
    return best;
}

void NodeFront2d::rebuild_index() {
    if (!use_index) return;
    FrontMesh& f = *front;
    DPoint2 lo = {1e300, 1e300}, hi = {-1e300, -1e300};
    double total = 0;
    int segments = 0;
    for (int n = 1; n <= f.nnodes; n++) {
        if (!(f.nodeflags.elem[n] & 1)) continue;
        const DPoint2 p = mapped_point(f.pos.elem[n]);
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y)};
    }
    for (int c = 1; c <= f.ncells; c++) {
        if (!(f.cellflags.elem[c] & 1)) continue;
        total += dist(f.pos.elem[f.nodix(c, 1)], f.pos.elem[f.nodix(c, 2)]);
        segments++;
    }
    // With no live segment there is no mean length to divide by, so the index is emptied and the
    // change hook removed.
    if (segments == 0) {
        index.clear();
        f.segment_changed = nullptr;
        return;
    }
    // The last argument is twice the mean segment length: 40 segments with a total length of 10
    // give 0.5.
    index.build(f, plane_u, plane_v, lo, hi, 2 * total / segments);
    // From here on, segments changed by the front are added to the index as they change. The hook
    // holds this object's address, so it must not be called after the object is gone.
    f.segment_changed = [this](int c) { index.add_segment(*front, c); };
}

int NodeFront2d::linkup(Evaluator* e) {
    // Sweeps until one makes no change and returns the total, so a result of 0 means that the very
    // first sweep found nothing to do.
    TRACE_FN("NodeFront2d::linkup");
    int total = 0, count = 0;
    do {
        count = sweep(e);
        total += count;
    } while (count > 0);
    return total;
}

int NodeFront2d::sweep(Evaluator* e) {
    // One pass over the front: compute the data of all vertices, then take them sharpest first
    // until none can be picked. The return value counts the vertices where something was linked or
    // advanced.
    FrontMesh& f = *front;
    node_resize();
    if (use_index) {
        rebuild_index();
        // Old picks have to go before vertex_data queues the vertices afresh.
        picks = {};
    }
    for (int n = 1; n <= f.nnodes; n++)
        vertex_data(n, e);
    int count = 0, picked = 0;
    for (;;) {
        const int n = pick_vertex();
        if (!n) break;
        ++picked;
        // Cleared before the attempts, so a vertex where all of them fail is not picked again
        // unless its data is recomputed; otherwise the loop could go on forever.
        linkable.elem[n] = 0;
        // The attempts run in this order and stop at the first success, so advancing into open
        // space is tried only when the three linking steps have failed.
        bool changed = easy_links(n, e) || link_vertex(n, e) || close_link(n, 1.42, e) ||
                       advance2d(n, -0.999, e);
        if (changed) {
            count++;
            if (progress_on) show_progress();
        }
        if (mesh.crowdnode > 0) {
            const int c = mesh.crowdnode;
            // The position is copied and the marker reset before the pause, so the same crowded
            // node is reported once.
            const DPoint3 at = mesh.pos.elem[c];
            show_mesh(monitor, &at, 0);
            char text[256];
            snprintf(text, sizeof text,
                     "Recursive Gridding at (%g,%g)\nThe gridder seems to be overlaying\nmultiple "
                     "cells on the same area.",
                     at.x, at.y);
            mesh.crowdnode = 0;
            pause(text, 0);
        }
        if (picked % 256 == 0) {
            mesh.test_interrupt();
            MeshGeneration::check_cell_count(mesh, problem);
        }
    }
    if (use_index) {
        live_at_pick = 0;
        for (int n = 1; n <= f.nnodes; n++)
            if (f.nodeflags.elem[n] & 1) live_at_pick++;
    }
    // Compresses when fewer than half of the nodes are live: of 1000 nodes, 499 live ones trigger
    // it and 500 do not. The per-node arrays are then resized to match, and an index of the old
    // front is dropped.
    if (front_settings.compress && live_at_pick < f.nnodes / 2) {
        f.front_compress2();
        node_resize();
        if (use_index) index.clear();
    }
    return count;
}

void NodeFront2d::vertex_data(int n, Evaluator* e) {
    // Computes the angle, size, normal and growth direction at one vertex and queues it. Dead
    // nodes and nodes without both neighbours are left unchanged.
    FrontMesh& f = *front;
    if (n < 1 || n > f.nnodes || !(f.nodeflags.elem[n] & 1)) return;
    const int p = prev(n), q = next(n);
    if (!p || !q) return;
    // Neighbours that are images of each other get a fixed cosine of -1, the lowest a real angle
    // can have, which still passes the test against -2 in queue.
    if (f.are_images(p, q)) {
        vcosine.elem[n] = -1;
        queue(n);
        return;
    }
    const DPoint3& Pn = P(n);
    const DPoint3 a = unit(sub(P(p), Pn)), b = unit(sub(P(q), Pn));
    vcosine.elem[n] = dot(a, b);
    // An interior angle above 180 degrees is marked with -2, which cannot be picked. At the corner
    // (0,0) of a counterclockwise square, a is (0,1) and b is (1,0), so the cross product points
    // along +z and the corner is kept. The small tolerance lets straight angles through.
    if (dot(cross(b, a), plane_normal) < -1e-9) {
        vcosine.elem[n] = -2;
        queue(n);
        return;
    }
    const DPoint3 m = mul(add(P(p), P(q)), 0.5);
    double s = 0;
    fspace_feature2(s, m, e);
    // The smallest of three sizes wins: neighbours of 0.3 and 0.5 with a local size of 0.2 give
    // 0.2.
    vscale.elem[n] = std::fmin(std::fmin(f.nodescale.elem[p], f.nodescale.elem[q]), s);
    const DPoint3 c = unit(sub(b, a));
    DPoint3 normal;
    surface_normal(normal, m, e);
    vnorm.elem[n] = normal;
    // Points into the region between the two legs. For the same square corner, b - a is along
    // (1,-1), and z crossed with it gives the diagonal (1,1), normalised.
    protodir.elem[n] = unit(cross(normal, c));
    // Has to be set before queue, which pushes linkable vertices only.
    linkable.elem[n] = 1;
    queue(n);
}

void NodeFront2d::note_flat_surface() {
    // Recognises surfaces whose normal or position is known from the expression trees alone. Both
    // results are cleared first, so an early return leaves the general evaluation in use; it
    // happens unless the gradient is a vector of three constants.
    flat_surface = false;
    plane_axis = 0;
    const Tree *F = surface_function, *G = surface_gradient;
    if (!F || !G || G->op != op::vector) return;
    double v[3];
    for (int k = 1; k <= 3; k++) {
        const Tree* c = G->child(k);
        if (!c || (c->op != op::realval && c->op != op::realzero)) return;
        v[k - 1] = c->op == op::realzero ? 0 : c->value();
    }
    // Gives the coordinate number 1 to 3, or 0 when the tree is not a plain coordinate.
    auto coordinate = [](const Tree* t) {
        return t && t->op == op::coordop && t->index >= 1 && t->index <= 3 ? int(t->index) : 0;
    };
    // x + c and x - c are zero exactly where x is -c and c (c finite).
    if (coordinate(F)) {
        plane_axis = coordinate(F);
        plane_at = 0;
    } else if (F->op == op::negateop && F->arity == 1) {
        plane_axis = coordinate(F->child(1));
        plane_at = 0;
    } else if ((F->op == op::addop || F->op == op::subop) && F->arity == 2 && F->child(2) &&
               F->child(2)->op == op::realval && std::isfinite(F->child(2)->value())) {
        // z - 2 gives axis 3 at 2, and z + 2 gives axis 3 at -2. The axis stays 0 when the first
        // operand is not a coordinate, and plane_at then has no meaning.
        plane_axis = coordinate(F->child(1));
        plane_at = F->op == op::addop ? -F->child(2)->value() : F->child(2)->value();
    }
    // The constant normal is used only when the surface function is the third coordinate itself;
    // other planes may have plane_axis set while flat_surface stays false.
    if (F->op != op::coordop || F->index != 3) return;
    flat_normal = unit({v[0], v[1], v[2]});
    flat_surface = true;
}

void NodeFront2d::surface_normal(DPoint3& out, const DPoint3& at, Evaluator* e) {
    // The plane normal is the fallback when there is no gradient or evaluator. A flat surface
    // skips the evaluation, which would otherwise run for each vertex; an evaluated gradient is
    // normalised, and a zero one stays zero.
    out = plane_normal;
    if (flat_surface) {
        out = flat_normal;
        return;
    }
    if (!surface_gradient || !e) return;
    e->eval_vec_root(surface_gradient, out, at);
    out = unit(out);
}
