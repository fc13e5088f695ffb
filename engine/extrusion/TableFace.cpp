// A side face between tabulated surfaces meshed as a regular strip: columns of
// nodes up from every node of its bottom edges, graded by the bottom node's
// size, zipped into triangles column by column.
#include <cmath>

#include "domain/DomainSpec.h"
#include "extrusion/ExtrusionMesher.h"
#include "mesh/CompMesh.h"
#include "meshgen/EdgeLayout.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

namespace {

// Prepending turns a run met in reverse into forward order. A node already present keeps its
// place, so a corner shared by two edges counts once.
void put_front(LVector& v, int n) {
    if (!v.find(n)) v.insert(1, n);
}

} // namespace

// Copies the loop nodes into the face mesh, sorts them into bottom, up, top and down, then fills
// the strips between neighbouring columns. bottom and top are paired by index, so node i of one
// must lie over node i of the other. True is also returned when there is no bottom to mesh; a mesh
// fault goes to Exec_Error.
bool ExtrusionMesher::table_face(Face& F, int k) {
    TRACE_FN("DomainSpec::table_face");
    if (!F.mesh) {
        auto* g = new CompMesh(M.problem, true, M.keepsideimage != 0);
        g->owner_thread = M.owner_thread;
        g->problem_pause_quit = M.problem_pause_quit;
        g->problem_test_interrupt = M.problem_test_interrupt;
        g->set_basis(2, 1, 1);
        g->maxdim = 3;
        g->domain = &d3;
        F.mesh = make_owned(g);
    }
    CompMesh& G = *F.mesh;
    const double tol = s.tol.geometric;
    LVector bottom, top, up, down;
    for (int l : F.loops) {
        const Loop* loop = d3.loops[std::abs(l)];
        if (!loop) continue;
        for (int x : loop->edges) {
            const int E = std::abs(x);
            if (E > M.enodelist.length()) continue;
            const Edge& edge = d3.edges.at(E);
            const LVector& row = M.enodelist[E];
            const int n = row.length();
            for (int i = 1; i <= n; ++i) {
                // A negative edge number means the loop runs the edge backwards, so a row of 3
                // nodes is read 3, 2, 1.
                const int node = row[x < 0 ? n + 1 - i : i];
                const int q = G.make_node(M.pos.elem[node], tol, 0);
                if (G.keepscale) G.nodescale.elem[q] = M.nodescale.elem[node];
                G.nodekind.elem[q] = M.nodekind.elem[node];
                G.nbdid.elem[q] = M.nbdid.elem[node];
                // A loop with bottom 1 2 3, up 3 4 5, top 5 6 7 and down 7 8 1 gives the lists 1 2
                // 3, 3 4 5, 7 6 5 and 1 8 7: top runs beside bottom, and both side columns run
                // upwards.
                if (edge.sheet == k)
                    bottom.add_unique(q);
                else if (edge.sheet > k)
                    put_front(top, q);
                else if (x > 0)
                    up.add_unique(q);
                else
                    put_front(down, q);
            }
        }
    }
    if (bottom.length() == 0) return true;
    // A side without nodes of its own shrinks to one bottom node, from which the zipper below
    // makes a fan.
    if (down.length() == 0) down.push(bottom[1]);
    if (up.length() == 0) up.push(bottom[bottom.length()]);
    if (bottom[1] != down[1]) Dialog::askok("Table Face", "SIDEWALL LOOP IS NOT CLOSED!");
    DVector dist, scal;
    dist.name = "dist";
    scal.name = "scal";
    LVector left, right;
    left.name = "leftcol";
    right.name = "rightcol";
    left.copy(down);
    const int m = bottom.length();
    for (int i = 1; i < m; ++i) {
        right.resize(0, right.capacity());
        if (i + 1 == m || i + 1 > top.length()) {
            right.copy(up);
        } else {
            const int b = bottom[i + 1], t = top[i + 1];
            const DPoint3 pb = G.pos.elem[b];
            const double h = G.pos.elem[t].z - pb.z, size = G.nodescale.elem[b];
            spreadout(dist, scal, size, size, size, h, 1.2, 1);
            right.push(b);
            // The first and last distances belong to b and t, which exist already, so 4 distances
            // give 2 new nodes.
            for (int j = 2; j < dist.length(); ++j) {
                const int q = G.new_node({pb.x, pb.y, pb.z + dist[j]}, F.number);
                G.nodekind.elem[q] = 3;
                G.nbdid.elem[q] = F.number;
                if (G.keepscale) G.nodescale.elem[q] = scal[j];
                right.push(q);
            }
            right.push(t);
        }
        // The side whose next node is lower advances; a finished side counts as 1e37 high and a
        // tie goes to the right. Heights 0 1 2 beside 0 2 advance left, right, left: three
        // triangles, all with the same winding.
        int l = 1, r = 1;
        while (l < left.length() || r < right.length()) {
            const double zl = l < left.length() ? G.pos.elem[left[l + 1]].z : 1e37;
            const double zr = r < right.length() ? G.pos.elem[right[r + 1]].z : 1e37;
            if (zl < zr) {
                G.new_triangle(left[l], right[r], left[l + 1], 1);
                ++l;
            } else {
                G.new_triangle(left[l], right[r], right[r + 1], 1);
                ++r;
            }
        }
        // The next strip starts from this column's nodes, so neighbouring strips share them.
        left.copy(right);
    }
    G.resolve_nabors2();
    if (const char* fault = G.check_mesh("MONITOR 4b TableFace 3D_DOMAIN", 319)) Exec_Error(fault);
    return true;
}
