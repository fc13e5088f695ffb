// The shell of a region for the three-dimensional front: the triangles of its
// faces copied into the working mesh with their nodes found or made in both
// meshes, coincident opposite triangles paired (and removed on a pinched-out
// first sheet), and every node where the shell touches itself split into one
// copy per fan.
#include "front/NodeFront3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "front/DebugMesh.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

using namespace point_ops;

// The joint, edge and face nodes of one mesh by (kind, boundary number), each
// list ascending, and all its nodes in a grid of small cubes; the lookups give
// the first node the plain scan over 1..limit meets.
struct NodeFront3d::NodeLookup {
    CoreMesh& mesh;
    // Highest node number entered so far. Nodes go in by rising number, which keeps the lists
    // ascending and lets find_kind stop at the first number above its limit.
    int indexed = 0;
    // Side of a grid cube, 0 until the first catch_up. It stays fixed after that, because the keys
    // already stored depend on it.
    double cube = 0;
    std::unordered_map<int64_t, std::vector<int32_t>> entities;
    std::unordered_map<int64_t, std::vector<int32_t>> cubes;

    explicit NodeLookup(CoreMesh& m) : mesh(m) {}

    // The shift binds tighter than the xor, so kind sits above bit 40 and a non-negative number
    // below it: kind 2 with number 7 gives 2 * 2^40 + 7, and two such pairs never share a key.
    static int64_t entity_key(int kind, int bdid) { return int64_t(kind) << 40 ^ int64_t(bdid); }
    // Keeps the low 21 bits of each index, negative ones included. Cubes 2^21 apart on an axis
    // therefore share a list, which does no harm because find_any tests the real position of what
    // it finds there.
    int64_t cube_key(int64_t i, int64_t j, int64_t k) const {
        return (i & 0x1FFFFF) << 42 | (j & 0x1FFFFF) << 21 | (k & 0x1FFFFF);
    }
    // Rounds down rather than toward zero: -0.5 cubes falls in cube -1. Truncation would put it in
    // cube 0 and make that cube twice as wide as the others.
    int64_t cell(double v) const { return int64_t(std::floor(v / cube)); }

    // Nodes indexed+1 .. the mesh's count added (kinds and numbers as they stand).
    void catch_up() {
        if (cube == 0) {
            mesh.mesh_bounds();
            const DPoint3 &lo = mesh.bounds[0], &hi = mesh.bounds[1];
            // Bounds with lo above hi hold no nodes and count as a diagonal of 1; a diagonal of 0,
            // as with a single point, is also replaced by 1. A diagonal of 50 gives cubes of
            // 0.005, and an empty mesh gives 0.0001.
            const double d = lo.x <= hi.x ? dist(lo, hi) : 1;
            cube = (d > 0 ? d : 1) * 1e-4;
        }
        // Nodes entered one at a time by add have already raised the mark, so only those made
        // elsewhere since then are read here and none goes in twice.
        for (int n = indexed + 1; n <= mesh.nnodes; n++)
            add(n);
        indexed = mesh.nnodes;
    }
    void add(int n) {
        const int kind = mesh.nodekind.elem[n];
        // Nodes of other kinds go into the cubes alone, where find_any can meet them but find_kind
        // can't.
        if (kind >= 1 && kind <= 3) entities[entity_key(kind, mesh.nbdid.elem[n])].push_back(n);
        const DPoint3& p = mesh.pos.elem[n];
        cubes[cube_key(cell(p.x), cell(p.y), cell(p.z))].push_back(n);
        indexed = std::max(indexed, n);
    }
    // The comparison is strict on each axis, so a tolerance of 0 matches nothing, not even the
    // identical point.
    static bool within(const DPoint3& q, const DPoint3& p, const DPoint3& tol) {
        return std::fabs(q.x - p.x) < tol.x && std::fabs(q.y - p.y) < tol.y &&
               std::fabs(q.z - p.z) < tol.z;
    }
    int find_kind(int kind, const DPoint3& p, int bdid, const DPoint3& tol, int limit) const {
        auto it = entities.find(entity_key(kind, bdid));
        if (it == entities.end()) return 0;
        for (int n : it->second) {
            if (n > limit) break;
            // The key reflects the kind and number the node had when it was entered. Both are read
            // again, since either may have been changed in the mesh afterwards.
            if (mesh.nodekind.elem[n] == kind && mesh.nbdid.elem[n] == bdid &&
                within(mesh.pos.elem[n], p, tol))
                return n;
        }
        return 0;
    }
    // -1 when the box spans too many cubes for the grid to pay.
    int find_any(const DPoint3& p, double tol, int limit) const {
        const int64_t i0 = cell(p.x - tol), i1 = cell(p.x + tol), j0 = cell(p.y - tol),
                      j1 = cell(p.y + tol), k0 = cell(p.z - tol), k1 = cell(p.z + tol);
        // 64 cubes is a box of four by four by four. Past that, the caller falls back on the
        // mesh's own search.
        if ((i1 - i0 + 1) * (j1 - j0 + 1) * (k1 - k0 + 1) > 64) return -1;
        int best = 0;
        const DPoint3 box = {tol, tol, tol};
        for (int64_t i = i0; i <= i1; i++)
            for (int64_t j = j0; j <= j1; j++)
                for (int64_t k = k0; k <= k1; k++) {
                    auto it = cubes.find(cube_key(i, j, k));
                    if (it == cubes.end()) continue;
                    // Cubes are visited by place, not by node number, so the search can't stop at
                    // the first hit; it keeps the smallest number to agree with a plain scan from
                    // 1 up.
                    for (int n : it->second)
                        if (n <= limit && (best == 0 || n < best) &&
                            within(mesh.pos.elem[n], p, box))
                            best = n;
                }
        return best;
    }
};

NodeFront3d::NodeFront3d(PDEData* pd, CompMesh& m, Domain* d, bool node_boxes, double default_cell,
                         double aspect)
    : NodeFront(pd, m, d, node_boxes, default_cell, aspect) {
    shell_nodes.name = "shell_nodes";
    hourglass_nodes.name = "hourglass_nodes";
    front->set_element(2, 1, 1);
    front->maxdim = 3; // triangles in space: their areas are unsigned
    front->keepscale = 1;
    front->cellface.name = "cellface";
    front->protodir.name = "protodir";
    front->protopos.name = "protopos";
    front->solidang.name = "solidang";
    front->protoscale.name = "protoscale";
    front->nearset.name = "nearset";
    front->linkable.name = "linkable";
}

NodeFront3d::~NodeFront3d() {
    // Both lookups are made by the first activate_face call and stay null if there was none, which
    // delete accepts.
    delete front_lookup;
    delete target_lookup;
}

// Returns the node of this kind and boundary number within tol of p, making one if there is none.
// The limit bounds only the search: a node made here is numbered above the existing ones.
int NodeFront3d::find_node(CoreMesh& m, NodeLookup& lookup, int kind, const DPoint3& p, int bdid,
                           const DPoint3& tol, int limit) {
    // A limit of 0 stands for the whole mesh, and a larger limit than the node count is lowered to
    // it.
    if (limit == 0 || limit > m.nnodes) limit = m.nnodes;
    if (!front->use_index) {
        switch (kind) {
        case 1:
            return m.make_joint_node(p, bdid, tol, limit);
        case 2:
            return m.make_edge_node(p, bdid, tol, limit);
        default:
            return m.make_face_node(p, bdid, tol, limit);
        }
    }
    if (const int n = lookup.find_kind(kind, p, bdid, tol, limit)) return n;
    const int n = m.new_node(p, 0);
    // Kind and number must be set before add, which files the node under them; otherwise a later
    // find_kind would miss it.
    m.nodekind.elem[n] = uint8_t(kind);
    m.nbdid.elem[n] = bdid;
    lookup.add(n);
    return n;
}

int NodeFront3d::find_any_node(const DPoint3& p, double tol, int limit) {
    FrontMesh& f = *front;
    if (limit == 0 || limit > f.nnodes) limit = f.nnodes;
    if (f.use_index) {
        // Three outcomes: a node number is used as it is, 0 proves there is none and a node is
        // made at once, and -1 drops through to make_node below.
        const int n = front_lookup->find_any(p, tol, limit);
        if (n > 0) return n;
        if (n == 0) {
            const int made = f.new_node(p, 0);
            front_lookup->add(made);
            return made;
        }
    }
    const int n = f.make_node(p, tol, limit);
    // A number above the mark means make_node has just created the node, so the lookup must learn
    // of it. A node found among the existing ones is already entered.
    if (f.use_index && n > front_lookup->indexed) front_lookup->add(n);
    return n;
}

// Copies the triangles of S into the front as cells of the given face. With filter 0 the whole of
// S is taken, and nodes are matched in both meshes by kind and boundary number. With filter 1 or
// more only cells of that region are taken, as one sheet of a pair, and the target nodes come from
// S.nodeassign.
void NodeFront3d::activate_face(CompMesh& S, int filter, int face, bool reverse) {
    TRACE_FN_HINT("NodeFront3d::activate_face", thread_index);
    FrontMesh& f = *front;
    CompMesh& M = mesh;
    if (!front_lookup) front_lookup = new NodeLookup(f);
    if (!target_lookup) target_lookup = new NodeLookup(M);
    if (f.use_index) {
        front_lookup->catch_up();
        target_lookup->catch_up();
    }
    // Sized for the worst case, in which each node of S becomes a new target node, and never made
    // shorter than it is.
    shell_nodes.resize(std::max(shell_nodes.length(), M.nnodes + S.nnodes),
                       std::max(shell_nodes.capacity(), M.nnodes + S.nnodes));
    // Front node for each node of S, 0 while unresolved. Triangles sharing a node of S get the
    // same front node through this map, without a second search.
    std::vector<int32_t> fnodemap(size_t(S.nnodes) + 1, 0);
    LVector newcells;
    newcells.name = "newcells";
    if (filter >= 1) {
        // The first sheet activated takes slot 0 and a later one slot 1. bifurcate treats the two
        // differently, so the order of the calls matters.
        if (f.sheet_face[0] == 0)
            f.sheet_face[0] = face;
        else
            f.sheet_face[1] = face;
    }
    // Counts taken before any node is added. As search limits they keep nodes made during this
    // call from being matched by position, so two nodes of S that lie close together stay apart. A
    // count of 0 is read by the searches as no limit.
    const int nw0 = f.nnodes, nt0 = M.nnodes;
    const bool hourglass = domain && domain->vertical_mark;
    const bool assigned = S.nodeassign.length() >= S.nnodes;
    for (int c = 1; c <= S.ncells; c++) {
        if (!S.is_live_cell(c)) continue;
        if (filter >= 1 && S.cellreg.elem[c] != filter) continue;
        const int t = f.new_cell(face);
        f.cell_resize();
        newcells.push(t);
        f.cellface.elem[t] = face;
        const int corner[3] = {S.nodix(c, 1), S.nodix(c, 2), S.nodix(c, 3)};
        for (int k = 0; k < 3; k++) {
            const int s = corner[k];
            int w = fnodemap[size_t(s)];
            if (!w) {
                const DPoint3& p = S.pos.elem[s];
                const DPoint3 &a = S.pos.elem[corner[(k + 1) % 3]],
                              &b = S.pos.elem[corner[(k + 2) % 3]];
                // Half the box is a tenth of the shorter side at this corner: sides of 2 and 3
                // give 0.2. The triangle's other corners are then far outside the box and can't be
                // taken for this one.
                const double half = 0.1 * std::fmin(dist(p, a), dist(p, b));
                const DPoint3 box = {half, half, half};
                int target_node = 0;
                if (filter == 0) {
                    int kind = S.nodekind.elem[s];
                    // Anything that is neither a joint (1) nor an edge node (2) counts as a face
                    // node, and is then numbered by the face being activated rather than by what S
                    // holds.
                    if (kind != 1 && kind != 2) kind = 3;
                    const int bdid = kind == 3 ? face : S.nbdid.elem[s];
                    w = find_node(f, *front_lookup, kind, p, bdid, box, nw0);
                    target_node = find_node(M, *target_lookup, kind, p, bdid, box, nt0);
                    if (hourglass && kind <= 2) {
                        bool on_hourglass = false;
                        if (kind == 2) {
                            const Edge* e = domain->edges[bdid];
                            on_hourglass = e && (e->flags & edge_hour);
                        } else if (const Joint* j = domain->joints[bdid]) {
                            const Face* fr = domain->faces[face];
                            for (int e : j->edges) {
                                // Edge numbers in a joint's list may be negative, so the sign is
                                // dropped for the lookup. A joint counts only if one of its
                                // hourglass edges lies in the same layer as this face.
                                const Edge* g = domain->edges[std::abs(e)];
                                if (g && (g->flags & edge_hour) && fr && g->layer == fr->layer)
                                    on_hourglass = true;
                            }
                        }
                        // Neighbouring faces bring the same front node here again; the search
                        // keeps it in the list once.
                        if (on_hourglass && !hourglass_nodes.find(w)) hourglass_nodes.push(w);
                    }
                } else {
                    if (!assigned || S.nodeassign.elem[s] < 1) {
                        char text[160];
                        snprintf(text, sizeof text,
                                 "Node %d of the surface of face %d has no node of the "
                                 "three-dimensional mesh",
                                 s, face);
                        Exec_Error(text);
                    }
                    target_node = S.nodeassign.elem[s];
                    const int kind = M.nodekind.elem[target_node];
                    // Joint and edge nodes are matched by the target node's own kind and number,
                    // so nodes of different boundaries stay distinct even where they coincide.
                    // Other nodes are matched by position alone.
                    if (kind == 1 || kind == 2) {
                        w = find_node(f, *front_lookup, kind, p, M.nbdid.elem[target_node], box,
                                      nw0);
                    } else {
                        const int before = f.nnodes;
                        // A far tighter tolerance than the box: sides of 2 and 3 give 0.2 * 1e-4 =
                        // 0.00002. Only nodes that practically coincide are joined, as where two
                        // sheets touch.
                        w = find_any_node(p, 1e-4 * half, nw0);
                        // A number above the old count means the node is new and needs a kind and
                        // a face. One found by position keeps those it has.
                        if (w > before) {
                            f.nodekind.elem[w] = 3;
                            f.nbdid.elem[w] = face;
                        }
                    }
                }
                f.node_resize();
                if (S.keepscale && S.nodescale.length() >= s) {
                    f.nodescale.elem[w] = S.nodescale.elem[s];
                    if (M.keepscale && M.nodescale.length() >= target_node)
                        M.nodescale.elem[target_node] = S.nodescale.elem[s];
                }
                if (shell_nodes.length() < target_node)
                    shell_nodes.resize(target_node, std::max(target_node, M.nnodes));
                shell_nodes.set(target_node);
                f.parent.elem[w] = target_node;
                fnodemap[size_t(s)] = w;
            }
            // Reversing fills slots 3, 2, 1 instead of 1, 2, 3, which turns the triangle to face
            // the other way.
            f.nodix(t, reverse ? 3 - k : k + 1) = w;
        }
        for (int k = 1; k <= 3; k++)
            f.new_nodecell(f.nodix(t, k), t);
    }
    // Done once the whole sheet is in, because a facing cell can only be found when both cells are
    // linked to their nodes. The pairs gathered are then passed on to the target mesh without
    // duplicates.
    if (filter >= 1) {
        for (int i = 1; i <= newcells.length(); i++)
            f.check_facing_cells(f.nodix(newcells.elem[i], 1), f.cellface);
        for (int i = 1; i <= f.facepairs.length(); i++)
            M.facepairs.add_unique(f.facepairs.first[i], f.facepairs.second[i]);
    }
}

// Removes two coincident opposite triangles from the front, along with the nodes that no longer
// carry a cell. Numbers don't shift here, so bifurcate can go on scanning and compress afterwards.
void NodeFront3d::vaporize(int j, int o) {
    FrontMesh& f = *front;
    // Both cells are unlinked before any node is tested. They share their three nodes, so testing
    // after the first alone would still find the second attached and keep nodes that should go.
    for (int c : {j, o}) {
        const int nodes[3] = {f.nodix(c, 1), f.nodix(c, 2), f.nodix(c, 3)};
        for (int n : nodes)
            f.remove_nodecell(n, c);
    }
    for (int c : {j, o}) {
        for (int k = 1; k <= 3; k++) {
            const int n = f.nodix(c, k);
            if (f.nodecells[n].length() == 0) f.nodeflags.elem[n] &= uint8_t(~1);
            const int p = f.parent.elem[n];
            // A target node goes only if no target cell uses it. The live test also matters
            // because each shared node comes up twice, once for each triangle.
            if (p >= 1 && p <= mesh.nnodes && mesh.is_live_node(p) &&
                mesh.nodecells[p].length() == 0)
                mesh.delete_node(p);
        }
    }
    f.cellflags.elem[j] &= uint16_t(~1);
    f.cellflags.elem[o] &= uint16_t(~1);
}

// Collects into group one fan of cells around node a, moving them out of remaining. From a cell it
// crosses the side between a and the corner before a, and ends when that corner is the one the fan
// started from. Returns how many cells are left for other fans; 0 tells split_fans to stop.
int NodeFront3d::group_nodecells(LVector& group, LVector& remaining, const LVector& twins, int a) {
    FrontMesh& f = *front;
    group.resize(0, group.capacity());
    if (remaining.length() == 0) return 0;
    int current = remaining.elem[1];
    int stop = 0;
    bool first = true;
    for (;;) {
        remaining.remove_value(current);
        group.push(current);
        // Corners are numbered 1 to 3 and wrap round: with a in slot 3, next is slot 1 and prev is
        // slot 2.
        const int k = f.which_node(current, a);
        const int next = f.nodix(current, k % 3 + 1), prev = f.nodix(current, (k + 1) % 3 + 1);
        if (first) stop = next;
        first = false;
        if (prev == stop) return remaining.length();
        const int twin = current <= twins.length() ? twins.elem[current] : 0;
        int candidates = 0, chosen = 0;
        double best = 1e300;
        Plane3 here;
        bool planes = false;
        for (int i = 1; i <= remaining.length(); i++) {
            const int c = remaining.elem[i];
            // The twin covers the same triangle from the other side. Stepping onto it would fold
            // the walk back and tie together the two layers that are to be separated.
            if (c == twin || !f.oriented_side_slot(c, a, prev)) continue;
            ++candidates;
            if (candidates == 1) chosen = c;
            // A lone candidate needs no geometry. Planes are built only when a second appears, at
            // which point chosen still holds the first, so its angle can be measured and used as
            // the starting best.
            if (candidates == 2 || planes) {
                if (!planes) {
                    here.through_points(f.pos.elem[f.nodix(current, 1)],
                                        f.pos.elem[f.nodix(current, 2)],
                                        f.pos.elem[f.nodix(current, 3)]);
                    planes = true;
                    // The first candidate measured as well.
                    Plane3 p1;
                    p1.through_points(f.pos.elem[f.nodix(chosen, 1)],
                                      f.pos.elem[f.nodix(chosen, 2)],
                                      f.pos.elem[f.nodix(chosen, 3)]);
                    best = here.dihedral_angle(p1, sub(f.pos.elem[prev], f.pos.elem[a]));
                }
                Plane3 pc;
                pc.through_points(f.pos.elem[f.nodix(c, 1)], f.pos.elem[f.nodix(c, 2)],
                                  f.pos.elem[f.nodix(c, 3)]);
                const double angle = here.dihedral_angle(pc, sub(f.pos.elem[prev], f.pos.elem[a]));
                // Where several cells meet at the side, the walk takes the smallest dihedral angle
                // from the current cell; equal angles keep the earlier cell.
                if (angle < best) {
                    best = angle;
                    chosen = c;
                }
            }
        }
        // The walk met an open side, so the fan can't be closed. Returning 0 leaves the cells
        // gathered so far on the original node, while fans split off earlier keep their copies.
        if (!candidates) {
            FILE* log = f.log_file();
            fprintf(log, "NO MATCHING CELL FOR NODE %d!\n", a);
            fprintf(log, "Assume hanging edge and don't clone node!\n");
            return 0;
        }
        current = chosen;
    }
}

// Gives each closed fan around d but the last a node of its own. With two cones of four triangles
// touching at d, the first walk returns 4 and its fan moves to a new node; the second returns 0
// and its fan stays on d. A node with one fan is left alone.
void NodeFront3d::split_fans(int d, const LVector& twins) {
    FrontMesh& f = *front;
    LVector remaining, group;
    remaining.name = "remaining";
    group.name = "group";
    // A copy is needed because the loop below removes cells from d's own list while the walk still
    // depends on what remains.
    remaining.copy(f.nodecells[d]);
    while (group_nodecells(group, remaining, twins, d) >= 1) {
        const int n = f.new_node(f.pos.elem[d], f.nbdid.elem[d]);
        f.node_resize();
        f.nodekind.elem[n] = f.nodekind.elem[d];
        // The copies share one parent, so the front comes apart here while the target mesh keeps a
        // single node.
        f.parent.elem[n] = f.parent.elem[d];
        f.nodescale.elem[n] = f.nodescale.elem[d];
        for (int i = 1; i <= group.length(); i++) {
            const int c = group.elem[i];
            f.replace_node(c, d, n);
            f.remove_nodecell(d, c);
            f.new_nodecell(n, c);
        }
    }
}

// Pairs coincident opposite triangles, removes or separates them, renumbers if anything was
// removed, and last splits the hourglass nodes. Must follow the activation of the faces, since
// only cells already in the front can be paired.
void NodeFront3d::bifurcate(bool remove_pairs) {
    TRACE_FN_HINT("NodeFront3d::bifurcate", thread_index);
    FrontMesh& f = *front;
    f.cell_resize();
    LVector twins;
    twins.name = "twins";
    twins.resize(f.ncells, f.ncells);
    std::vector<uint8_t> marked(size_t(f.nnodes) + 1, 0);
    LVector common;
    int removed = 0;
    for (int j = 1; j <= f.ncells; j++) {
        // Cells of the second sheet are passed over as starting cells; their pairs are found from
        // the partner's side.
        if (!f.is_live_cell(j) || (f.sheet_face[1] != 0 && f.cellface.elem[j] == f.sheet_face[1]))
            continue;
        bool gone = false;
        for (int r = 0; r < 3 && !gone; r++) {
            const int a = f.nodix(j, r + 1), g = f.nodix(j, (r + 1) % 3 + 1),
                      h = f.nodix(j, (r + 2) % 3 + 1);
            f.common_cells(common, g, h);
            for (int i = 1; i <= common.length() && !gone; i++) {
                const int o = common.elem[i];
                if (o == j || !f.is_live_cell(o)) continue;
                const int k = f.which_node(o, a);
                // The partner must hold the same three nodes in opposite order: if j reads 1, 2,
                // 3, then from node 1 it must read 1, 3, 2. A cell sharing only the side g-h fails
                // this.
                if (!k || f.nodix(o, k % 3 + 1) != h || f.nodix(o, (k + 1) % 3 + 1) != g) continue;
                // The same pair comes up again from other corners, and from the partner too, so
                // meeting it twice is fine. Only a different partner is an error.
                if ((twins.elem[j] && twins.elem[j] != o) ||
                    (twins.elem[o] && twins.elem[o] != j)) {
                    char text[200];
                    snprintf(text, sizeof text,
                             "Error Bifurcating Cell %d Match %d\nand Cell %d Match %d", j,
                             twins.elem[j], o, twins.elem[o]);
                    debug_mesh::show_node_taco(f, a, g, h, a, text, false, 0);
                    Parse_Error(text);
                }
                twins.elem[j] = o;
                twins.elem[o] = j;
                if (f.cellface.elem[j] == f.sheet_face[0] && remove_pairs) {
                    vaporize(j, o);
                    ++removed;
                    gone = true;
                } else {
                    marked[size_t(a)] = marked[size_t(g)] = marked[size_t(h)] = 1;
                }
            }
        }
    }
    // Splitting adds nodes past this count. They are not visited, and marked has no entry for
    // them.
    const int count = f.nnodes;
    // A node marked by one pair may have lost its last cells when another pair was removed, hence
    // the live test.
    for (int d = 1; d <= count; d++)
        if (marked[size_t(d)] && f.is_live_node(d)) split_fans(d, twins);
    if (removed > 0) {
        f.front_compress3();
        // Runs backwards so that removing an entry doesn't disturb the positions still to be
        // visited.
        for (int i = hourglass_nodes.length(); i >= 1; i--) {
            const int n = hourglass_nodes.elem[i];
            const int to = n >= 1 && n <= f.noderemap.length() ? f.noderemap.elem[n] : 0;
            if (to > 0)
                hourglass_nodes.elem[i] = to;
            else
                hourglass_nodes.remove(i);
        }
        mesh.node_compress(1, false);
        const LVector& map = mesh.noderemap;
        auto remap = [&](int n) { return n >= 1 && n <= map.length() ? map.elem[n] : 0; };
        // The marks are gathered in a second set under the new numbers. Renumbering in place could
        // write over a mark not yet read.
        BitVector shell;
        shell.name = "shell_nodes";
        shell.resize(mesh.nnodes, mesh.nnodes);
        for (int n = 1; n <= shell_nodes.length(); n++)
            if (shell_nodes.test(n) && remap(n) > 0) shell.set(remap(n));
        shell_nodes.resize(0, shell_nodes.capacity());
        shell_nodes.resize(mesh.nnodes, mesh.nnodes);
        for (int n = 1; n <= shell.length(); n++)
            if (shell.test(n)) shell_nodes.set(n);
        FILE* log = f.log_file();
        // The front nodes were renumbered above; their parents still hold old target numbers and
        // are translated here. A parent without a new number is logged and left unchanged.
        for (int n = 1; n <= f.nnodes; n++) {
            const int p = f.parent.elem[n];
            const int to = remap(p);
            if (to > 0)
                f.parent.elem[n] = to;
            else
                fprintf(log, "Lost Parent %d(%d)\n", n, p);
        }
        mesh.features_changed();
        target_compressed = true;
    }
    // With the twins cleared, the walks below exclude no cell, so at an hourglass node a
    // coincident triangle may count as a neighbour. The old entries also went by cell numbers from
    // before any compression.
    for (int i = 1; i <= twins.length(); i++)
        twins.elem[i] = 0;
    for (int i = 1; i <= hourglass_nodes.length(); i++) {
        const int d = hourglass_nodes.elem[i];
        if (f.is_live_node(d)) split_fans(d, twins);
    }
}
