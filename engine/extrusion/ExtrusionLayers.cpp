// The layer stage of an extrusion's mesh: per layer the vertical edges sized,
// their sizes mixed with their neighbours' and their nodes placed, the side
// faces meshed (or copied from their periodic masters), and every region
// filled with tetrahedra by the three-dimensional front from the triangles of
// its faces; then the mesh completed: unused nodes dropped, materials, sides,
// legs, periodic faces and curved legs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "containers/PointOps.h"
#include "curves/SurfacePush.h"
#include "geometry/SurfaceFunctions.h"
#include "domain/DomainSpec.h"
#include "evaluation/Evaluator.h"
#include "extrusion/ExtrusionMesher.h"
#include "front/DebugMesh.h"
#include "front/NodeFront2d.h"
#include "front/NodeFront3d.h"
#include "mesh/CompMesh.h"
#include "meshgen/ContactSplit.h"
#include "meshgen/MeshCompletion.h"
#include "meshgen/PeriodicLinks.h"
#include "problem/PDEData.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "trees/Tree.h"

using namespace point_ops;

namespace {

// Mesh control k of the domain at p: its constant value, else its expression's.
double control_at(const Domain& d, int k, const DPoint3& p, Evaluator* e) {
    const Domain& c = d.controls();
    // 1e37 stands for no limit: the result goes into a minimum, where so large a size has no
    // effect.
    if (k < 1 || k > c.spacing_trees.length()) return 1e37;
    // A stored value of 0 means the control is not constant, and so does an index past the end of
    // the values; both fall through to the expression.
    const double v = k <= c.spacing_values.length() ? c.spacing_values[k] : 0;
    if (v != 0) return v;
    const Tree* t = c.spacing_trees[k];
    return t && e ? e->eval_root_p3(t, p) : 1e37;
}

// Returns 0 when the joint is out of range or has no node yet, so callers can test the result
// directly.
int first_joint_node(const CompMesh& M, int joint) {
    return joint >= 1 && joint <= M.jnodelist.length() && M.jnodelist[joint].length() > 0
               ? M.jnodelist[joint][1]
               : 0;
}

} // namespace

double ExtrusionMesher::grow2d() const {
    return ctx.grow2d();
}

// Samples the wanted cell size along the edge, before any node exists on it. Each sample takes the
// least of x, the size at either end grown with the distance from that end, and the mesh controls
// of the edge. With an end size of 0.1 and a growth of 0.5, the bound at distance 1 is 0.6.
void ExtrusionMesher::vedge_scale(Edge& E, double x) {
    TRACE_FN("DomainSpec::vedge_scale");
    const double L = E.length;
    if (L == 0) return;
    const int na = first_joint_node(M, E.start), nb = first_joint_node(M, E.end);
    // An end that already has a node takes its size from there; otherwise x is used.
    const double b = na ? M.nodescale.elem[na] : x, c = nb ? M.nodescale.elem[nb] : x;
    // At least 32 samples, and enough to resolve the smaller end size: a length of 10 with a size
    // of 0.1 gives 101. The minimum also keeps the division by n - 1 below from being one by zero.
    const int n = std::max(32, int(L / std::min(b, c)) + 1);
    E.fdist.resize(n, n + 16);
    E.fscale.resize(n, n + 16);
    E.fpoint.resize(n, n + 16);
    const double g = grow2d();
    for (int i = 1; i <= n; i++) {
        const double s = (i - 1) * L / (n - 1);
        const DPoint3 p = E.point_at_3d(s);
        double size = std::min({x, b + g * s, c + g * (L - s)});
        for (int j = 1; j <= E.spaces.length(); j++)
            if (E.spaces[j] > 0)
                size = std::min(size, control_at(d3, E.spaces[j], p, ctx.evaluator));
        E.fdist[i] = s;
        E.fpoint[i] = p;
        E.fscale[i] = size;
    }
}

// One pass of lowering this edge's sizes to what nearby edges allow. Sizes only go down, so
// repeated passes settle. The result is the largest drop relative to the edge length, which
// grid_layer uses to decide when to stop: a drop from 0.5 to 0.4 on a length of 2 counts as 0.05.
double ExtrusionMesher::mix_vedge_scale(Edge& E) {
    if (E.fscale.length() == 0 || E.length == 0) return 0;
    const int t = E.layer;
    const double L = E.length;
    // The cap is taken once from the end sizes at entry, so lowering samples further down does not
    // tighten it during the pass.
    const double cap = std::max(E.fscale[1], E.fscale[E.fscale.length()]) * ctx.side_factor();
    const double g = grow2d();
    double change = 0;
    auto lower = [&](int j, double to) {
        if (to < E.fscale[j]) {
            change = std::max(change, (E.fscale[j] - to) / L);
            E.fscale[j] = to;
        }
    };
    for (int s = 1; s <= d3.edges.count; s++) {
        Edge& S = d3.edges.at(s);
        if (&S == &E || !S.live()) continue;
        const bool vertical = S.kind == edge_vline || S.kind == edge_arc3;
        // A vertical edge counts only in the same layer; an edge of a sheet counts when it lies at
        // the foot (t) or at the top (t + 1) of the layer.
        if (vertical ? S.layer != t : (S.layer != t && S.layer != t + 1)) continue;
        const bool images = (S.image_of == E.number) || (E.image_of == S.number);
        // Periodic partners copy each other's size at the same length instead of using the
        // distance between them. Both must end up with the same number of nodes, which grid_layer
        // checks.
        if (images && S.fscale.length() > 0) {
            for (int j = 1; j <= E.fscale.length(); j++)
                lower(j, S.scale_at_length(E.fdist[j]));
            continue;
        }
        if (S.fscale.length() == 0) continue;
        for (int j = 1; j <= E.fscale.length(); j++) {
            // A neighbour's size may grow with distance: a size of 0.2 at distance 1 with growth
            // 0.5 allows 0.7 here. Starting from the cap means that any sampled neighbour limits
            // the size to the cap, however far away it is.
            double m = cap;
            for (int k = 1; k <= S.fscale.length(); k++)
                m = std::min(m, S.fscale[k] + g * dist(E.fpoint[j], S.fpoint[k]));
            lower(j, m);
        }
    }
    return change;
}

// Places the inner nodes so that each interval holds the same share of the size field. It works on
// the samples left by vedge_scale and mix_vedge_scale, so both must have finished for the whole
// layer.
void ExtrusionMesher::grid_vedge(Edge& E) {
    TRACE_FN("DomainSpec::grid_vedge");
    if (E.length == 0 || E.fscale.length() < 2) return;
    const int n = E.fscale.length();
    std::vector<double> sumn(size_t(n) + 1, 0);
    // Running integral of ds / size by the mean size of each interval, that is, the number of
    // cells that fit up to sample i.
    for (int i = 2; i <= n; i++)
        sumn[size_t(i)] = sumn[size_t(i - 1)] +
                          (E.fdist[i] - E.fdist[i - 1]) / ((E.fscale[i - 1] + E.fscale[i]) / 2);
    const double total = sumn[size_t(n)];
    // Rounded to a whole number of cells, at least one. A length of 1 with a uniform size of 0.3
    // gives a total of 3.33, so 3 cells, a step of 1.11 and nodes at 1/3 and 2/3.
    const int c = int(std::lround(total));
    const int m = std::max(c, 1);
    const double step = total / m;
    std::vector<double> dists(size_t(m) + 2), scales(size_t(m) + 2);
    int i = 1;
    for (int k = 1; k <= m + 1; k++) {
        const double target = (k - 1) * step;
        // The targets increase, so i moves forward only. Stopping at n - 1 keeps i + 1 a valid
        // sample, and the last target then falls at the end of the last interval.
        while (i < n - 1 && target >= sumn[size_t(i + 1)])
            i++;
        const double span = sumn[size_t(i + 1)] - sumn[size_t(i)];
        const double phi = span > 0 ? (target - sumn[size_t(i)]) / span : 0;
        dists[size_t(k)] = E.fdist[i] + phi * (E.fdist[i + 1] - E.fdist[i]);
        scales[size_t(k)] = E.fscale[i] + phi * (E.fscale[i + 1] - E.fscale[i]);
    }
    if (m >= 1) {
        // A node's size must not exceed the spacing really laid out: one gap at the ends, the mean
        // of the two gaps inside. In the example above the sizes of 0.3 stay, as the gaps are
        // 0.33.
        scales[1] = std::min(scales[1], dists[2] - dists[1]);
        for (int k = 2; k <= m; k++)
            scales[size_t(k)] =
                std::min(scales[size_t(k)], (dists[size_t(k + 1)] - dists[size_t(k - 1)]) / 2);
        scales[size_t(m + 1)] =
            std::min(scales[size_t(m + 1)], dists[size_t(m + 1)] - dists[size_t(m)]);
    }
    const int e = E.number;
    if (M.enodelist.length() < e) M.enodelist.Resize(e, e);
    LVector& row = M.enodelist[e];
    row.name = "enodelist";
    // Only points 2 to m become nodes; the two ends belong to the joints. With a single cell
    // nothing is added.
    for (int k = 2; k <= m; k++) {
        const int v = M.new_node(E.point_at_3d(dists[size_t(k)]), 0);
        // Kind 2 marks a node on an edge, with the edge number as its boundary id; kind 1 goes
        // with a joint number in the same way. mirror_face_mesh translates the ids by this kind.
        M.nodekind.elem[v] = 2;
        M.nbdid.elem[v] = e;
        M.nodescale.elem[v] = scales[size_t(k)];
        row.push(v);
    }
    M.order_bnodes(e, row);
}

// Meshes one side face in a mesh of its own: the nodes of its edges are copied in, joined to a
// ring, handed to the two-dimensional front and grown inward. Returns false when the ring has
// fewer than three nodes, the front cannot be set up, or the growth fails; grid_layer turns that
// into an error.
bool ExtrusionMesher::mesh_face(Face& F) {
    TRACE_FN("DomainSpec::mesh_face");
    PDEData* pd = ctx.problem;
    CompMesh& G = *F.mesh;
    const double h0 = d3.default_cell;
    NodeFront2d front(pd, G, nullptr, h0, ctx.aspect());
    front.context = &ctx;
    front.size_cap_factor = 1;
    G.axis = M.axis;
    G.borderfeatures.Resize(1, 1);
    LDVector& border = G.borderfeatures[1];
    border.name = "borders";
    border.len = 0;
    G.maxscale = h0;
    front.border_size_max = h0;
    front.surface_function = F.function;
    front.surface_gradient = F.normal;
    front.note_flat_surface();
    // The face's mesh controls with those of the regions beside it.
    front.size_features.copy(F.spaces);
    for (int r : {F.left, F.right})
        if (r > 0 && d3.regions[r])
            for (int i = 1; i <= d3.regions[r]->spaces.length(); i++)
                front.size_features.add_unique(d3.regions[r]->spaces[i]);
    const double tol = d3.tol.geometric > 0 ? d3.tol.geometric : 1e-9;
    std::vector<int> ring;
    DPoint3 normal = {0, 0, 0};
    double largest = 0;
    for (int l = 1; l <= F.loops.length(); l++) {
        const Loop* loop = d3.loops[F.loops[l]];
        if (!loop) continue;
        for (int i = 1; i <= loop->edges.length(); i++) {
            const int se = loop->edges[i], e = std::abs(se);
            if (e > M.enodelist.length()) continue;
            const LVector& row = M.enodelist[e];
            const int count = row.length();
            for (int j = 1; j <= count; j++) {
                // A negative edge number in the loop means the edge runs backwards, so its row is
                // read from the end: the row 4, 9, 6 is visited as 6, 9, 4.
                const int n = row[se > 0 ? j : count + 1 - j];
                const int g = G.make_node(M.pos.elem[n], tol, 0);
                G.nodescale.elem[g] = M.nodescale.elem[n];
                G.nodekind.elem[g] = M.nodekind.elem[n];
                G.nbdid.elem[g] = M.nbdid.elem[n];
                // Neighbouring edges share their end node, which would otherwise appear twice in a
                // row and give a front segment of no length. The closing repeat is removed after
                // the loops.
                if (ring.empty() || ring.back() != g) ring.push_back(g);
                if (border.find(g) == 0) border.push(g, M.nodescale.elem[n]);
                largest = std::max(largest, M.nodescale.elem[n]);
            }
            const Edge& edge = d3.edges.at(e);
            if (F.normal && ctx.evaluator) {
                avg_normal(normal, F.normal, edge.start_point(), *ctx.evaluator);
                avg_normal(normal, F.normal, edge.end_point(), *ctx.evaluator);
            }
        }
    }
    if (ring.size() > 1 && ring.front() == ring.back()) ring.pop_back();
    if (ring.size() < 3) return false;
    // The default cell set earlier is replaced by the largest size found on the border, now that
    // it is known.
    front.border_size_max = largest > 0 ? largest : h0;
    front.set_mapping(normal, {0, 0, 1});
    // The modulus closes the ring by joining the last node to the first.
    for (size_t i = 0; i < ring.size(); i++)
        front.activate(ring[i], ring[(i + 1) % ring.size()], tol, 0);
    // The border list has to be complete before this loop, since each node's size is worked out
    // from the list and the mesh controls together.
    for (int i = 1; i <= border.len; i++) {
        const int g = border.key[i];
        G.nodescale.elem[g] =
            G.bspace_feature(G.pos.elem[g], border, &front.size_features, ctx.evaluator);
    }
    G.features_changed();
    if (!front.bifurcate(ctx.evaluator)) return false;
    front.front->resolve_nabors1();
    char caption[64];
    snprintf(caption, sizeof caption, "FACE %d", F.number);
    const bool grown = front.growfront2(caption, 1, ctx.evaluator);
    G.resolve_nabors2();
    G.check_mesh("MESH_FACE", 319);
    for (int c = 1; c <= G.ncells; c++)
        G.cellreg.elem[c] = 1;
    if (ctx.relax2()) {
        // Relaxed in the face's plane: the nodes in plane coordinates (the third
        // across the plane), moved back after and, on a curved face, pushed
        // onto it.
        const DPoint3 &u = front.plane_u, &v = front.plane_v, &n = front.plane_normal;
        // The change to plane coordinates is undone below by summing the three axes, which gives
        // back the same point only if u, v and n are unit vectors at right angles.
        for (int i = 1; i <= G.nnodes; i++) {
            const DPoint3 p = G.pos.elem[i];
            G.pos.elem[i] = {dot(u, p), dot(v, p), dot(n, p)};
        }
        // The surface functions expect positions in the domain's coordinates, which the nodes do
        // not have during this relaxation.
        front.surface_function = front.surface_gradient = nullptr;
        front.relax_hooks(pd ? pd->relax2_passes : 3, nullptr, nullptr, ctx.evaluator);
        for (int i = 1; i <= G.nnodes; i++) {
            const DPoint3 q = G.pos.elem[i];
            DPoint3 p = add(add(mul(u, q.x), mul(v, q.y)), mul(n, q.z));
            // Only nodes of kind 0 are pushed onto the surface. Nodes of joints and edges are
            // shared with the neighbouring faces and have to keep matching them.
            if (G.is_live_node(i) && G.nodekind.elem[i] == 0 && F.curve && F.function && F.normal &&
                ctx.evaluator)
                curves::push_to_surface(p, F.function, F.normal, G.nodescale.elem[i],
                                        *ctx.evaluator);
            G.pos.elem[i] = p;
        }
    }
    if (M.debug_compmesh) {
        char text[64];
        snprintf(text, sizeof text, "Face %d Layer %d", F.number, F.layer);
        ctx.pause(text, true);
    }
    return grown;
}

// Builds the mesh of a periodic image face from its master's, so both sides have the same nodes
// and cells. The master must be meshed first. Each node goes through the periodic map, its
// boundary id is translated, and the cells are turned over where the orientation calls for it.
void ExtrusionMesher::mirror_face_mesh(Face& F) {
    TRACE_FN("DomainSpec::mirror_face_mesh");
    Face* master = d3.faces[F.image_of];
    if (!master || !master->mesh) {
        char text[120];
        snprintf(text, sizeof text, "Face %d is the image of face %d, which has no mesh", F.number,
                 F.image_of);
        Exec_Error(text);
    }
    Periodic* map = d3.periodics[F.image_map];
    if (!map) Exec_Error("Periodic faces don't match!");
    CompMesh& G = *F.mesh;
    G.copy_mesh(*master->mesh, 0);
    const double a = d3.tol.effective;
    LVector nbrs;
    for (int i = 1; i <= G.nnodes; i++) {
        DPoint3 q = map->transform[1].apply(G.pos.elem[i]);
        const DPoint3 before = q;
        if (F.function && F.normal && ctx.evaluator)
            curves::push_to_surface(q, F.function, F.normal, G.nodescale.elem[i], *ctx.evaluator);
        G.node_neighbours(nbrs, i);
        double reach = 0;
        for (int n : nbrs)
            reach = std::max(reach, dist(G.pos.elem[i], G.pos.elem[n]));
        const double moved = dist(before, q);
        if (moved > a && moved > 1e-4 * reach) Fatal_Error("Periodic faces don't match!");
        // A mapped node already on the surface stays where the map puts it: the
        // push stops within its own step of the surface, not on the node.
        G.pos.elem[i] = moved > a ? q : before;
        // The copied ids still name the master's joints and edges; each kind has its own table, so
        // the kind decides which one translates the id.
        if (G.nodekind.elem[i] == 1) G.nbdid.elem[i] = map->joints.image_of(G.nbdid.elem[i]);
        if (G.nodekind.elem[i] == 2) G.nbdid.elem[i] = map->edges.image_of(G.nbdid.elem[i]);
    }
    // When both face references have the same sign, the copied cells are turned over by swapping
    // corners 2 and 3: a cell 5, 8, 9 becomes 5, 9, 8. The neighbours are swapped with them so
    // that each stays paired with its corner.
    const int rf = d3.get_face_reference(F.image_of), ri = d3.get_face_reference(F.number);
    if ((rf > 0) == (ri > 0))
        for (int c = 1; c <= G.ncells; c++) {
            std::swap(G.nodix(c, 2), G.nodix(c, 3));
            std::swap(G.nabor(c, 2), G.nabor(c, 3));
        }
    G.check_mesh("PERIODIC FACE", 319);
    ctx.interrupt();
}

// Meshes layer k between its two sheets. The order matters: vertical edges first, then the side
// faces that use their nodes, then the periodic image faces that copy those, and last the regions,
// whose shells are made of the finished faces.
void ExtrusionMesher::grid_layer(int k) {
    TRACE_FN("DomainSpec::grid_layer");
    PDEData* pd = ctx.problem;
    Domain& L = *s.layer(k);
    int top = k + 1;
    // When the last sheet of an axial extrusion closes a full turn, the layer ends on sheet 1
    // again, so both ends share the same nodes.
    if (s.axial && top <= s.surface_total() && s.sheet(top) &&
        s.sheet(top)->largest_angle > 0.999 * 2 * M_PI)
        top = 1;
    char layer_label[300];
    const BString* name = k <= s.layernames.length ? &s.layernames[k] : nullptr;
    if (name && !name->empty())
        snprintf(layer_label, sizeof layer_label, "Layer %d '%s'", k, name->c_str());
    else
        snprintf(layer_label, sizeof layer_label, "Layer %d  ", k);
    // The arc angle in radians, so that theta times a radius is the cell length allowed on the
    // arc: 30 degrees on a radius of 2 gives about 1.05.
    const double theta = ctx.gridarc() * M_PI / 180;
    const double h0 = d3.default_cell;
    // The vertical edges: sized from the edges at their foot, mixed, laid out.
    std::vector<Edge*> verticals;
    for (int j = 1; j <= L.joints.count && j <= L.vedge.length(); j++) {
        const int v = L.vedge[j];
        if (v <= 0 || v > d3.edges.count || !d3.edges.at(v).live()) continue;
        Edge& E = d3.edges.at(v);
        double e = h0;
        for (int i : L.joints.at(j).edges) {
            // Edges at a joint carry a sign for direction, which does not matter for the length.
            const Edge* g = L.edges[std::abs(i)];
            if (!g) continue;
            // The starting size is the least of the default cell, the aspect limit times each base
            // edge at the joint, and the arc limit for each positive radius.
            e = std::min(e, ctx.aspect() * g->length);
            if (g->kind == edge_arc || g->kind == edge_erc)
                for (double r : {g->arc.rx, g->arc.ry})
                    if (r > 0) e = std::min(e, theta * r);
        }
        vedge_scale(E, e);
        verticals.push_back(&E);
    }
    // Lowering one edge can affect edges already treated, so the passes repeat until no size drops
    // by more than 0.01 of its edge's length, or for 1000 passes. Nodes are placed only
    // afterwards, from the settled sizes.
    for (int pass = 0; pass < 1000; pass++) {
        double change = 0;
        for (Edge* E : verticals)
            change = std::max(change, mix_vedge_scale(*E));
        if (change <= 0.01) break;
    }
    for (Edge* E : verticals)
        grid_vedge(*E);
    if (d3.periodics.count > 0)
        for (Edge* E : verticals) {
            if (E->image_of <= 0) continue;
            Periodic* map = d3.periodics[E->image_map];
            const LVector &mine = M.enodelist[E->number], &theirs = M.enodelist[E->image_of];
            // Nodes are paired by their place in the two rows, so the counts must agree before any
            // position is copied.
            if (mine.length() != theirs.length()) {
                fprintf(ctx.log(), "Enodelists (%d,%d) Lengths (%d,%d)\n", E->number, E->image_of,
                        mine.length(), theirs.length());
                Exec_Error("Periodic vertical edge mismatch!");
            }
            // The image's nodes are put exactly where the map sends the master's, which removes
            // the small differences left by laying out the two edges separately.
            if (map)
                for (int i = 1; i <= mine.length(); i++)
                    M.pos.elem[mine[i]] = map->transform[1].apply(M.pos.elem[theirs[i]]);
        }
    // The side faces.
    auto face_of = [&](int i) -> Face* {
        // Gives the side face over base edge i of this layer, or null when there is none or it is
        // no longer live.
        const int f = DomainSpec::map_at(s.edgefacemap, k, i);
        Face* F = f > 0 ? d3.faces[f] : nullptr;
        return F && F->live ? F : nullptr;
    };
    auto new_face_mesh = [&](Face& F) {
        auto* G = new CompMesh(pd, true, M.keepsideimage != 0);
        G->owner_thread = M.owner_thread;
        G->problem_pause_quit = M.problem_pause_quit;
        G->problem_test_interrupt = M.problem_test_interrupt;
        G->set_basis(2, 1, 1);
        G->keepscale = 1;
        G->maxdim = 3;
        // The size field reads the mesh controls through the mesh's domain.
        G->domain = &d3;
        F.mesh = make_owned(G);
    };
    for (int i = 1; i <= L.edges.count; i++) {
        Face* F = face_of(i);
        // Image faces wait for the second loop, because their master may come later in this one. A
        // face that already has a mesh is left as it is.
        if (!F || F->image_of > 0 || F->mesh) continue;
        new_face_mesh(*F);
        if (ctx.regular_mesh())
            table_face(*F, k);
        else if (!mesh_face(*F)) {
            char text[120];
            snprintf(text, sizeof text, "The side face %d of layer %d could not be meshed",
                     F->number, k);
            Exec_Error(text);
        }
    }
    if (d3.periodics.count > 0) {
        for (int i = 1; i <= L.edges.count; i++) {
            Face* F = face_of(i);
            if (!F || F->image_of <= 0 || F->mesh) continue;
            new_face_mesh(*F);
            mirror_face_mesh(*F);
        }
        M.keepsideimage = 1;
    }
    for (int r = 1; r <= L.regions.count; r++) {
        const Region* lr = L.regions[r];
        if (!lr || !lr->alive()) continue;
        const int R = DomainSpec::map_at(s.layeregmap, k, r);
        // A layer region without a region in the extrusion, such as one mapped to 0, is not
        // filled.
        if (R <= 0 || !d3.regions[R]) continue;
        fill_region(k, top, R, layer_label);
    }
    if (M.debug_compmesh || ctx.review()) ctx.pause(layer_label, true);
}

// Fills one region with tetrahedra. The triangles of its faces form a closed shell, fixed points
// inside are gathered, the front grows from the shell, and fixed nodes it did not take up are
// inserted afterwards. The sheets and side faces of the layer must be meshed before this is
// called.
void ExtrusionMesher::fill_region(int k, int top, int R, const char* layer_label) {
    TRACE_FN("DomainSpec::grid_layer");
    PDEData* pd = ctx.problem;
    Region& region = *d3.regions[R];
    NodeFront3d front(pd, M, &d3, true, 1e36, 4.0);
    front.evaluator = ctx.evaluator;
    front.region_number = R;
    front.front->region_number = R;
    front.area_total = area_total;
    for (int i = 1; i <= region.faces.length(); i++) {
        const int g = region.faces[i];
        Face* F = d3.faces[std::abs(g)];
        if (!F || !F->live) continue;
        // A face merged into another is entered under the number of the one it was merged into.
        // The sign of g is passed on separately as the side of the face that the region lies on.
        const int number = F->merge_target > 0 ? F->merge_target : std::abs(g);
        if (F->shape == face_surface) {
            // A sheet face above this layer is taken from top rather than from its own layer
            // number, so a full turn uses sheet 1.
            const int surface = F->layer > k ? top : k;
            CompMesh* sheet = s.sheet_mesh(surface);
            if (!sheet) continue;
            front.activate_face(*sheet, std::max(1, F->surface_region), number, g > 0);
        } else if (F->mesh) {
            front.activate_face(*F->mesh, 0, number, g > 0);
        }
    }
    if (front.front->deadcells > 0 || front.front->deadnodes > 0) front.front->front_compress3();
    char caption[700];
    // The number shown is the region's tag, else its base region, else its number in the
    // extrusion.
    const int shown = region.tag >= 1 ? region.tag : region.base >= 1 ? region.base : R;
    const char* rname = region.name.c_str();
    if (*rname)
        snprintf(caption, sizeof caption, "%s\nRegion %d '%s'", layer_label, shown, rname);
    else
        snprintf(caption, sizeof caption, "%s\nRegion %d", layer_label, shown);
    const bool watched = ctx.review() || M.debug_compmesh;
    if (watched) {
        char title[760];
        snprintf(title, sizeof title, "%s %s\nBounding Shell", layer_label, caption);
        debug_mesh::show_front(*front.front, title, 0, true, 0);
    }
    const Domain* topd = s.sheet(top);
    front.bifurcate(topd && topd->aligned_regions.find(region.base));
    // Must follow at once: the sheets still hold the old node numbers, and later regions read
    // them.
    if (front.target_compressed) renumber_after_compress();
    front.front->resolve_nabors2();
    // The list holds the fixed points of this region only, so those of the region before are
    // dropped.
    d3.fixed_points.resize(0, d3.fixed_points.capacity());
    // Fixed points on the vertical edges of fixpoint joints whose ends are on
    // this region's shell, and inside the layer.
    LDVector& borders = M.borderfeatures[R];
    for (int e = 1; e <= d3.edges.count; e++) {
        Edge& E = d3.edges.at(e);
        if (!E.live() || E.kind != edge_vline || E.layer != k) continue;
        if (!(d3.joints.at(E.start).flags & joint_fixpoint)) continue;
        const int a = first_joint_node(M, E.start), b = first_joint_node(M, E.end);
        // Both ends have to be on this region's shell, otherwise the edge belongs to another
        // region. Nodes that are on the shell themselves are skipped below, since the front starts
        // from them anyway.
        if (!a || !b || !front.shell_nodes.test(a) || !front.shell_nodes.test(b)) continue;
        const LVector& row = M.enodelist[e];
        for (int i = 1; i <= row.length(); i++) {
            const int n = row[i];
            if (front.shell_nodes.test(n)) continue;
            d3.fixed_points.add_unique(n);
            borders.push(n, M.nodescale.elem[n]);
        }
    }
    for (int j = 1; j <= d3.joints.count; j++) {
        Joint& J = d3.joints.at(j);
        if (!J.live || !(J.flags & joint_fixpoint3) || first_joint_node(M, j)) continue;
        const Domain* S = s.sheet(k);
        const int rb = S ? S->find_region(J.pos) : 0, rt = topd ? topd->find_region(J.pos) : 0;
        if (!rb || !rt) continue;
        const double zb = surface_height(*S, rb, J.pos, ctx.evaluator);
        const double zt = surface_height(*topd, rt, J.pos, ctx.evaluator);
        // Strictly between the two sheets: a point lying on either of them gets no node here.
        if (!(J.pos.z > zb && J.pos.z < zt)) continue;
        const int n = M.new_node(J.pos, j);
        M.nodekind.elem[n] = 1;
        M.nbdid.elem[n] = j;
        M.nodescale.elem[n] = d3.default_cell;
        // Once the joint has a node, first_joint_node finds it and later calls do not make a
        // second one.
        M.jnodelist[j].push(n);
        d3.fixed_points.add_unique(n);
    }
    M.features_changed();
    if (const char* fault = front.front->check_mesh("GRID_LAYER", 319)) Exec_Error(fault);
    FrontMesh& f = *front.front;
    // Each live triangle needs a neighbour across all three sides, because the front can only fill
    // a closed shell. The first gap found is logged and ends the run.
    for (int c = 1; c <= f.ncells; c++) {
        if (!f.is_live_cell(c)) continue;
        for (int j = 1; j <= 3; j++)
            if (f.nabor(c, j) == 0) {
                fprintf(ctx.log(), "Cell %d has a zero nabor!\n", c);
                f.print_cell(ctx.log(), c);
                f.print_mesh(ctx.log(), "Incomplete Bounding Mesh");
                debug_mesh::show_node_links(f, f.nodix(c, 1), "Incomplete Bounding Mesh", nullptr,
                                            true);
                Exec_Error("Incomplete Bounding Mesh");
            }
    }
    front.growfront3(caption, R, k);
    // The fixed nodes the front did not reach split the cell that holds them.
    for (int i = 1; i <= d3.fixed_points.length(); i++) {
        const int n = d3.fixed_points[i];
        // A node that belongs to no cell after the growth was not used by the front; the others
        // are done.
        if (n < 1 || n > M.nnodes || M.nodecells[n].length() > 0) continue;
        for (int c = M.ncells; c >= 1; c--) {
            if (!M.is_live_cell(c) || M.cellreg.elem[c] != R) continue;
            // The smallest barycentric coordinate of the node in the cell.
            const DPoint3& p = M.pos.elem[n];
            const DPoint3* v[4];
            for (int j = 0; j < 4; j++)
                v[j] = &M.pos.elem[M.nodix(c, j + 1)];
            // Replacing corner j by the node and dividing by the cell's volume gives barycentric
            // coordinate j. At the centroid all four are 0.25, and a point beyond a face has a
            // negative one. The limit of -1e-6 accepts a node lying on a face despite rounding,
            // and cells of zero volume are passed over.
            const double V = CoreMesh::tetra_volume(*v[0], *v[1], *v[2], *v[3]);
            double least = 1e300;
            for (int j = 0; j < 4 && V != 0; j++) {
                const DPoint3* w[4] = {v[0], v[1], v[2], v[3]};
                w[j] = &p;
                least = std::min(least, CoreMesh::tetra_volume(*w[0], *w[1], *w[2], *w[3]) / V);
            }
            if (V != 0 && least > -1e-6) {
                CoreRefine::insert_node3(M, c, n);
                // The insertion changes the cells, so the search stops with the first cell that
                // holds the node.
                break;
            }
        }
    }
    M.resolve_nabors3(R);
    // Relaxation is on unless the problem turns it off, so a missing problem record still relaxes.
    if (!pd || pd->RELAX3) front.relax_hooks3(R);
    if (M.enodelist.length() == 0) M.build_enodelist();
    if (watched) ctx.pause(caption, true);
    ctx.interrupt();
}

void ExtrusionMesher::renumber_after_compress() {
    // The node maps of the sheets and face meshes follow the computational
    // mesh's renumbering.
    const LVector& map = M.noderemap;
    // Numbers outside the map become 0. With the map 1, 0, 2 node 3 becomes 2 and node 2 becomes
    // 0.
    auto remap = [&](int n) { return n >= 1 && n <= map.length() ? map.elem[n] : 0; };
    for (size_t k = 1; k < s.sheetmeshes.size(); k++) {
        CompMesh* sheet = s.sheetmeshes[k].get();
        if (!sheet) continue;
        for (int i = 1; i <= sheet->nodeassign.length(); i++)
            sheet->nodeassign.elem[i] = remap(sheet->nodeassign.elem[i]);
    }
    for (int i = 1; i <= d3.fixed_points.length(); i++)
        d3.fixed_points.elem[i] = remap(d3.fixed_points.elem[i]);
}

// Runs the whole volume mesh: the sheets, the layers from the first to the last, then the
// completion steps that need all cells in place. Failures leave by an error raise, so a return
// means the mesh was finished.
bool ExtrusionMesher::newmesh3() {
    TRACE_FN("DomainSpec::newmesh3");
    mesh_surfaces();
    // The total after the sheets is their area, which fill_region gives to each front. It is then
    // cleared so that the area does not mix with what is added up later.
    area_total = M.totalmeasure;
    M.totalmeasure = 0;
    if (ctx.review()) show_reviewed_domain();
    const int N = s.surface_total();
    for (int e = 1; e <= d3.edges.count && e <= M.enodelist.length(); e++)
        M.order_bnodes(e, M.enodelist[e]);
    d3.tol = s.tol;
    const double extent = std::max({s.tol.bounds.size.x, s.tol.bounds.size.y, s.tol.bounds.size.z});
    // A grid count sets the default cell from the largest extent: 10 with a count of 5 gives 2.
    // Without a count the earlier default stays.
    if (ctx.ngrid() > 0 && extent > 0) s.default_cell = d3.default_cell = extent / ctx.ngrid();
    ctx.progress_start("Volume Mesh", 100);
    // One list per region, emptied here because fill_region adds to them.
    M.borderfeatures.Resize(d3.regions.count, d3.regions.count);
    for (int r = 1; r <= d3.regions.count; r++) {
        M.borderfeatures[r].name = "borders";
        M.borderfeatures[r].len = 0;
    }
    M.borderboxes.resize(d3.regions.count, d3.regions.count);
    M.keeptags = 1;
    M.maxscale = d3.default_cell;
    if (M.sbdid_tags.rows < M.ncells) M.sbdid_tags.Resize(M.ncells, 4, M.cellcap);
    // N sheets bound N - 1 layers.
    for (int k = 1; k < N; k++)
        grid_layer(k);
    M.validnabors = 1;
    ctx.progress_idle();
    // Sheet and face meshes are released only after the last layer, as neighbouring layers share
    // sheets and a full turn comes back to the first.
    for (size_t k = 1; k < s.sheetmeshes.size(); k++)
        s.sheetmeshes[k] = owned_null<CompMesh>();
    for (int f = 1; f <= d3.faces.count; f++)
        if (Face* F = d3.faces[f]) F->mesh = owned_null<CompMesh>();
    bool dead = false;
    for (int n = 1; n <= M.nnodes; n++)
        if (M.is_live_node(n) && M.nodecells[n].length() == 0) {
            M.delete_node(n);
            dead = true;
        }
    if (dead) M.mesh_compress(319, false);
    LVector nbrs;
    for (int n = 1; n <= M.nnodes; n++) {
        if (!M.is_live_node(n)) continue;
        M.node_neighbours(nbrs, n);
        if (nbrs.length() == 0) continue;
        double mean = 0;
        for (int q : nbrs)
            mean += dist(M.pos.elem[n], M.pos.elem[q]);
        mean /= nbrs.length();
        for (int q : nbrs)
            if (dist(M.pos.elem[n], M.pos.elem[q]) < 1e-6 * mean) {
                ctx.pause("EMPTY CELL", true);
                break;
            }
    }
    set_materials(M);
    // The effective order counts when positive, else the problem's own order, and without a
    // problem the order is 1. Values below 1 are raised to 1 when the basis is set, which comes
    // before the side and leg lists are built.
    const int order = ctx.problem ? (ctx.problem->effective_order > 0 ? ctx.problem->effective_order
                                                                      : ctx.problem->ORDER)
                                  : 1;
    const int geometry = ctx.problem ? ctx.problem->geometric_order : 1;
    M.set_basis(3, order > 0 ? order : 1, geometry > 0 ? geometry : 1);
    M.build_side_lists(false);
    M.build_leg_lists(order > 2);
    if (d3.periodics.count > 0) map_3d_periodics(M);
    midsides3(M, ctx);
    // Runs last of the periodic steps, after the faces have been paired and the legs curved.
    if (d3.periodics.count > 0) split_self_periodics(M);
    if (ctx.problem && ctx.problem->print_mesh) {
        M.print_mesh(ctx.log(), "MESHER3");
        print_bc_sets(ctx.log(), M, ctx);
    }
    return true;
}
