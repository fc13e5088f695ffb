// The lists that tie mesh entities to the domain: the nodes at each joint,
// the node path along each edge and the sides between its consecutive nodes,
// the rows sorted along their edges, the nodes and legs on each face.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

// n rows, every row emptied (storage kept), the list named and unowned.
void size_rows(LVector2& list, const char* name, int n) {
    list.name = name;
    list.owner = -1;
    // Only growth goes through Resize. A shorter list just lowers len, so the rows beyond n keep
    // their storage.
    if (list.capacity() < n)
        list.Resize(n, n);
    else
        list.len = n;
    for (int i = 1; i <= n; i++) {
        LVector& row = list.rows[i];
        row.name = name;
        row.resize(0, row.capacity());
    }
}

} // namespace

// Relies on fixed_points being in ascending order, which assign_joint_nodes keeps by inserting
// sorted. A node that is not listed changes nothing.
void CompMesh::drop_fixed_point(int node) {
    if (!domain) return;
    LVector& list = domain->fixed_points;
    // Elements start at elem[1]. An empty list without storage makes first and last both null, an
    // empty range for the search; the found offset needs 1 added to become a position.
    int32_t* first = list.elem ? list.elem + 1 : nullptr;
    int32_t* last = first ? first + list.length() : nullptr;
    int32_t* at = std::lower_bound(first, last, node);
    if (at != last && *at == node) list.remove((int)(at - first) + 1);
}

// Creates one new node per live joint and rebuilds jnodelist and the domain's fixed_points
// together. Rows of dead or absent joints stay empty, so row numbers still equal joint numbers.
void CompMesh::assign_joint_nodes() {
    TRACE_FN_HINT("CompMesh::assign_joint_nodes", owner_thread);
    if (!domain) Exec_Error("The joint nodes of a mesh without a domain");
    Domain& d = *domain;
    size_rows(jnodelist, "jnodelist", d.joints.count);
    d.fixed_points.resize(0, d.fixed_points.capacity());
    for (int j = 1; j <= d.joints.count; j++) {
        const Joint* joint = d.joints[j];
        if (!joint || !joint->live) continue;
        const int n = new_node(joint->pos, 0);
        jnodelist[j].push(n);
        nodekind.elem[n] = 1;
        nbdid.elem[n] = j;
        if (keepscale && n <= nodescale.length()) nodescale.elem[n] = joint->size_limit;
        d.fixed_points.insert_sorted(n);
    }
}

// Recovers the lists from the nodes themselves: live nodes of kind 1 carry their joint's number in
// nbdid. A joint may collect several nodes, in ascending order. Without a domain the list has no
// rows.
void CompMesh::build_jnodelist() {
    TRACE_FN_HINT("CompMesh::build_jnodelist", owner_thread);
    const int joints = domain ? domain->joints.count : 0;
    size_rows(jnodelist, "jnodelist", joints);
    for (int n = 1; n <= nnodes; n++) {
        if (!(nodeflags.elem[n] & 1) || nodekind.elem[n] != 1) continue;
        const int j = nbdid.elem[n];
        if (j >= 1 && j <= joints) jnodelist[j].push(n);
    }
}

// Needs jnodelist filled beforehand; with no joint rows, one_enodelist returns at once and the
// rows stay empty.
void CompMesh::build_enodelist() {
    TRACE_FN_HINT("CompMesh::build_enodelist", owner_thread);
    const int edges = domain ? domain->edges.count : 0;
    size_rows(enodelist, "enodelist", edges);
    for (int e = 1; e <= edges; e++)
        if (domain->edges.at(e).live()) one_enodelist(e);
}

// Walks the mesh from a node of the edge's start joint to one of its end joint, following only
// sides that lie on edge e. Each node of the start joint is tried in turn with the row cleared,
// and the first walk to arrive leaves its nodes in the row, in order from start to end.
void CompMesh::one_enodelist(int e) {
    if (jnodelist.length() == 0 || !domain) return;
    TRACE_FN_HINT("CompMesh::one_enodelist", owner_thread);
    const Edge& edge = domain->edges.at(e);
    if (enodelist.length() < e) {
        const int n = enodelist.length();
        enodelist.Resize(e, e);
        for (int i = n + 1; i <= e; i++) {
            enodelist.rows[i].name = "enodelist";
            enodelist.rows[i].resize(0, enodelist.rows[i].capacity());
        }
    }
    LVector& row = enodelist[e];
    row.resize(0, row.capacity());
    const int joints = jnodelist.length();
    static const LVector none;
    // A joint number outside the list gets an empty row, so the edge ends in the error below
    // instead of reading past the list.
    const LVector& S = edge.start >= 1 && edge.start <= joints ? jnodelist[edge.start] : none;
    const LVector& E = edge.end >= 1 && edge.end <= joints ? jnodelist[edge.end] : none;
    LVector around;
    around.name = "nabors";
    for (int i = 1; i <= S.length(); i++) {
        int c = S.elem[i], p = c;
        row.resize(0, row.capacity());
        row.push(c);
        // A path never holds more nodes than the mesh.
        for (int steps = 0; steps <= nnodes; steps++) {
            if (E.find(c)) return;
            node_neighbours(around, c);
            int next = 0;
            for (int k = 1; k <= around.length() && !next; k++) {
                const int n = around.elem[k];
                // Excluding p stops the walk from stepping straight back; a longer cycle is ended
                // by the step limit.
                if (n != p && n != c && side_edge(n, c) == e) next = n;
            }
            if (!next) break;
            row.push(next);
            p = c;
            c = next;
        }
    }
    ThreadContext* t = thread_context(owner_thread);
    snprintf(t->text, ThreadContext::text_size,
             "Failed to connect Edge Nodes on Edge %d Joints (%d,%d)!", e, edge.start, edge.end);
    fprintf(log_file(), "%s\n", t->text);
    // Boundary conditions and periodic matching read a row as the whole edge.
    Exec_Error(t->text);
}

// With e = 0 all rows are rebuilt, otherwise only row e, and a list that is too short grows
// without disturbing the others. enodelist and the side index must be current. Entry i joins nodes
// i and i + 1, so a node row 4, 9, 7 gives two sides, 4-9 and 9-7.
void CompMesh::build_esidelist(int e) {
    TRACE_FN_HINT("CompMesh::build_esidelist", owner_thread);
    const int edges = domain ? domain->edges.count : enodelist.length();
    if (e == 0)
        size_rows(esidelist, "esidelist", edges);
    else if (esidelist.length() < edges) {
        const int n = esidelist.length();
        esidelist.name = "esidelist";
        esidelist.owner = -1;
        esidelist.Resize(edges, edges);
        for (int i = n + 1; i <= edges; i++) {
            esidelist.rows[i].name = "esidelist";
            esidelist.rows[i].resize(0, esidelist.rows[i].capacity());
        }
    }
    if (dim != 2) return; // the sides of other dimensions lie on no edge
    const int first = e == 0 ? 1 : e, last = e == 0 ? edges : e;
    for (int k = first; k <= last; k++) {
        if (k < 1 || k > esidelist.length()) continue;
        LVector& row = esidelist[k];
        row.resize(0, row.capacity());
        if (k > enodelist.length()) continue;
        const LVector& nodes = enodelist[k];
        for (int i = 1; i < nodes.length(); i++) {
            const int a = nodes.elem[i], b = nodes.elem[i + 1];
            const int c = common_cell(a, b);
            const int slot = c > 0 ? side_slot(c, a, b) : 0;
            // A side index that is not valid or does not reach cell c counts as no side and leads
            // to the error.
            const int s = slot && validsides && sidix.rows >= c ? sidix(c, slot) : 0;
            if (s <= 0) {
                ThreadContext* t = thread_context(owner_thread);
                snprintf(t->text, ThreadContext::text_size,
                         "Edge %d: its nodes %d and %d are joined by no mesh side", k, a, b);
                fprintf(log_file(), "%s\n", t->text);
                Exec_Error(t->text);
            }
            row.push(s);
        }
    }
}

// Sorts the nodes in row by their position along edge e, from its start. A row of fewer than two
// nodes, a dead edge or an edge number out of range leaves the row as it is.
void CompMesh::order_bnodes(int e, LVector& row) const {
    if (!domain || e < 1 || e > domain->edges.count) return;
    const Edge& edge = domain->edges.at(e);
    if (!edge.live() || row.length() < 2) return;
    const DPoint3 start = edge.start_point();
    // The key of each node: its distance from the start joint along a vertical
    // line or in the plane, its angle about the axis along an arc in space.
    std::vector<double> key(size_t(row.length()) + 1, 0);
    for (int i = 1; i <= row.length(); i++) {
        const int n = row.elem[i];
        const DPoint3& p = pos.elem[n];
        if (edge.kind == edge_vline) {
            key[size_t(i)] = point_ops::dist(p, start);
        } else if (edge.kind == edge_arc3) {
            // Joint nodes get fixed keys, because an angle cannot tell the start of a full circle
            // from its end. The start keeps 0, and the end takes the arc's angle, or a full turn
            // when that is 0.
            if (nodekind.elem[n] == 1) {
                if (nbdid.elem[n] == edge.end) {
                    const double a = domain->joints.at(edge.end).script.z;
                    key[size_t(i)] = a == 0 ? 2 * M_PI : a;
                }
                continue;
            }
            const double u = axis == 'x' ? p.y : p.x, v = axis == 'z' || axis == 0 ? p.y : p.z;
            double a = std::atan2(v, u);
            // atan2 gives negative angles for the lower half, and adding a turn makes the keys run
            // from 0 upward: the point (0,-1) about the z axis goes from -pi/2 to 3pi/2.
            if (a < 0) a += 2 * M_PI;
            key[size_t(i)] = a;
        } else {
            key[size_t(i)] = std::hypot(p.x - start.x, p.y - start.y);
        }
    }
    // Key and node are swapped together, so each key stays with its node. The double loop grows
    // with the square of the row length.
    for (int j = 1; j <= row.length(); j++)
        for (int l = j + 1; l <= row.length(); l++)
            if (key[size_t(j)] > key[size_t(l)]) {
                std::swap(key[size_t(j)], key[size_t(l)]);
                std::swap(row.elem[j], row.elem[l]);
            }
}

void CompMesh::order_bnodes(LVector2& lists) const {
    const int edges = domain ? domain->edges.count : 0;
    for (int e = 1; e <= edges && e <= lists.length(); e++)
        order_bnodes(e, lists[e]);
}

// Lists the border nodes first, taken from the edges of the face's loops, then the interior nodes.
// A face merged into another keeps an empty row.
void CompMesh::build_fnodelist() {
    TRACE_FN_HINT("CompMesh::build_fnodelist", owner_thread);
    if (enodelist.length() == 0) build_enodelist();
    const int faces = domain ? domain->faces.count : 0;
    size_rows(fnodelist, "fnodelist", faces);
    std::vector<uint32_t> mark(size_t(nnodes) + 1, 0);
    uint32_t stamp = 0;
    LVector around;
    around.name = "nabors";
    for (int f = 1; f <= faces; f++) {
        const Face* face = domain->faces[f];
        if (!face || face->merge_target > 0) continue;
        // A new stamp per face makes all earlier marks stale, so the array needs no clearing. It
        // starts at 1, distinct from the initial 0.
        ++stamp;
        LVector& row = fnodelist[f];
        for (int l = 1; l <= face->loops.length(); l++) {
            const Loop* loop = domain->loops[face->loops[l]];
            if (!loop) continue;
            for (int i = 1; i <= loop->edges.length(); i++) {
                const int e = std::abs(loop->edges[i]);
                if (e < 1 || e > enodelist.length()) continue;
                const LVector& nodes = enodelist[e];
                for (int k = 1; k <= nodes.length(); k++) {
                    const int n = nodes.elem[k];
                    if (n < 1 || n > nnodes || mark[size_t(n)] == stamp) continue;
                    mark[size_t(n)] = stamp;
                    row.push(n);
                }
            }
        }
        if (row.length() <= 1) continue;
        // The face's interior nodes, reached from its border through their cells.
        for (int q = 1; q <= row.length(); q++) {
            node_neighbours(around, row.elem[q]);
            for (int k = 1; k <= around.length(); k++) {
                const int n = around.elem[k];
                if (nodekind.elem[n] != 3 || nbdid.elem[n] != f || mark[size_t(n)] == stamp)
                    continue;
                mark[size_t(n)] = stamp;
                row.push(n);
            }
        }
    }
}

void CompMesh::build_fleglist() {
    TRACE_FN_HINT("CompMesh::build_fleglist", owner_thread);
    const int faces = domain ? domain->faces.count : 0;
    size_rows(fleglist, "fleglist", faces);
    for (int l = 1; l <= nlegs; l++) {
        const int id = lbdid.elem[l];
        if (legkind.elem[l] == 3) {
            if (id >= 1 && id <= faces) fleglist[id].push(l);
        } else if (legkind.elem[l] == 2 && id >= 1 && id <= domain->edges.count) {
            const Edge& edge = domain->edges.at(id);
            for (int i = 1; i <= edge.faces.length(); i++) {
                const int f = std::abs(edge.faces[i]);
                if (f >= 1 && f <= faces) fleglist[f].push(l);
            }
        }
    }
}
