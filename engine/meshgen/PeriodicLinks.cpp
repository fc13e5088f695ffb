// Periodic images made while a mesh is generated: the nodes of every image
// edge mapped from its master's, and after meshing the sides of each image
// edge linked to its master's sides, the cells across naming each other
// negated.
#include <cstdio>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

[[noreturn]] void mismatch() {
    Exec_Error("IMAGE LIST MISMATCH");
}

int first_node(const CompMesh& m, int joint) {
    return joint >= 1 && joint <= m.jnodelist.length() && m.jnodelist[joint].length() > 0
               ? m.jnodelist[joint].elem[1]
               : 0;
}

} // namespace

void CompMesh::copy_periodics() {
    TRACE_FN_HINT("CompMesh::copy_periodics", owner_thread);
    Domain& d = *domain;
    for (int k = 1; k <= d.periodics.count; k++) {
        const Periodic& map = d.periodics.at(k);
        if (map.zperiodic) continue;
        for (int i = 1; i <= map.edges.count(); i++) {
            const int M = map.edges[i].first, I = map.edges[i].second;
            const Edge* image = d.edges[I];
            const Edge* master = d.edges[M];
            if (!image || !image->live() || !master) continue;
            const int start = first_node(*this, image->start), end = first_node(*this, image->end);
            drop_fixed_point(start);
            drop_fixed_point(end);
            bool reversed = false;
            for (int j = 1; j <= map.joints.count() && !reversed; j++)
                reversed =
                    map.joints[j].second == image->start && map.joints[j].first == master->end;
            LVector& row = enodelist[I];
            row.resize(0, row.capacity());
            row.push(start);
            const LVector& from = enodelist[M];
            const int n = from.length();
            for (int j = 2; j < n; j++) {
                const int g = from.elem[reversed ? n + 1 - j : j];
                const int node = new_node(map.transform[1].apply(pos.elem[g]), 0);
                nodekind.elem[node] = 2;
                nbdid.elem[node] = I;
                if (keepscale) nodescale.elem[node] = nodescale.elem[g];
                set_image_pair(g, node);
                row.push(node);
            }
            if (end) row.push(end);
        }
    }
}

void CompMesh::map_2d_periodics() {
    TRACE_FN_HINT("CompMesh::map_2d_periodics", owner_thread);
    Domain& d = *domain;
    if (!validsides) Exec_Error("The periodic sides are linked before the side lists");
    keep_side_images();
    char* text = thread_context(owner_thread)->text;
    for (int k = 1; k <= d.periodics.count; k++) {
        Periodic& map = d.periodics.at(k);
        if (map.zperiodic) continue;
        map.tolerance = d.tol.geometric;
        for (int i = 1; i <= map.edges.count(); i++) {
            const int M = map.edges[i].first, I = map.edges[i].second;
            const Edge* image = d.edges[I];
            if (!image || !image->live()) continue;
            const Edge* master = d.edges[M];
            if (!master || !master->live()) {
                snprintf(text, ThreadContext::text_size, "Edge %d Images Dead Edge %d", I, M);
                Exec_Error(text);
            }
            const Joint* js = d.joints[image->start];
            const Joint* je = d.joints[image->end];
            const bool reversed =
                (js && js->image_of == master->end) || (je && je->image_of == master->start);
            const LVector& Ir = enodelist[I];
            const LVector& Mr = enodelist[M];
            const int n = Ir.length();
            if (n != Mr.length()) {
                fprintf(log_file(), "IMAGE EDGES %d AND %d HAVE DIFFERENT NODE COUNTS (%d,%d)\n", I,
                        M, n, Mr.length());
                mismatch();
            }
            int a = 0, b = 0;
            for (int l = 1; l < n; l++) {
                const int h = Ir.elem[l];
                b = Ir.elem[l + 1];
                const int t = reversed ? Mr.elem[n - l + 1] : Mr.elem[l];
                a = reversed ? Mr.elem[n - l] : Mr.elem[l + 1];
                if (!map.image_match(pos.elem[t], pos.elem[h], 1)) mismatch();
                const int u = common_cell(h, b), v = common_cell(t, a);
                if (u <= 0 || v <= 0) mismatch();
                int ku = oriented_side_slot(u, h, b), kv = oriented_side_slot(v, a, t);
                if (!ku) {
                    ku = oriented_side_slot(u, b, h);
                    kv = oriented_side_slot(v, t, a);
                }
                if (!ku || !kv) mismatch();
                nabor(u, ku) = -v;
                nabor(v, kv) = -u;
                const int su = sidix(u, ku), sv = sidix(v, kv);
                sideimage.elem[su] = sv;
                sideimage.elem[sv] = su;
                add_sidecell(su, -v);
                add_sidecell(sv, -u);
                if (validsiderefs) {
                    srefnode.elem[su] = h;
                    srefnode.elem[sv] = t;
                }
            }
            if (n > 1 && !map.image_match(pos.elem[a], pos.elem[b], 1)) mismatch();
        }
    }
}

void CompMesh::map_3d_periodics() {
    TRACE_FN_HINT("CompMesh::map_3d_periodics", owner_thread);
    Exec_Error("The periodic faces of three-dimensional meshes are not available in this build");
}
