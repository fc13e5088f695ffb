// Contact (jump) boundaries: the mesh cut along them.  The cells around a
// boundary node fall into groups of regions that stay connected across plain
// interfaces; a node between two groups is duplicated for the second, the
// cells across name each other negated, and each cut side becomes two sides
// that are each other's image.
#include <algorithm>
#include <numeric>
#include <vector>

#include "domain/Domain.h"
#include "geometry/DomainContext.h"
#include "mesh/CompMesh.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

namespace {

void empty(LVector& list) {
    list.resize(0, list.capacity());
}

// The distinct non-zero regions of the list, ascending.
void sorted_regions(LVector& out, const LVector& regions) {
    empty(out);
    for (int i = 1; i <= regions.length(); i++)
        if (regions.elem[i] > 0) out.insert_sorted(regions.elem[i]);
}

// Every region its own group.
int own_groups(const LVector& regions, LVector& groups) {
    groups.resize(regions.length(), regions.length());
    for (int k = 1; k <= regions.length(); k++)
        groups.elem[k] = k;
    return regions.length();
}

} // namespace

int CompMesh::assign_groups(const LVector& regions, LVector& groups, const LVector& first,
                            const LVector& second) {
    const int n = regions.length();
    groups.name = "groupix";
    groups.resize(n, n);
    std::vector<int> parent((size_t)n + 1);
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](int k) {
        while (parent[(size_t)k] != k)
            k = parent[(size_t)k] = parent[(size_t)parent[(size_t)k]];
        return k;
    };
    for (int i = 1; i <= first.length() && i <= second.length(); i++) {
        const int a = regions.find(first.elem[i]), b = regions.find(second.elem[i]);
        if (!a || !b) continue;
        const int ra = root(a), rb = root(b);
        if (ra != rb) parent[(size_t)std::max(ra, rb)] = std::min(ra, rb);
    }
    // Groups numbered in the order of their first region.
    std::vector<int> label((size_t)n + 1, 0);
    int count = 0;
    for (int k = 1; k <= n; k++) {
        const int r = root(k);
        if (!label[(size_t)r]) label[(size_t)r] = ++count;
        groups.elem[k] = label[(size_t)r];
    }
    return count;
}

void CompMesh::group(int node, LVector2& cells, const LVector& regions) {
    cells.name = "regcells";
    cells.Resize(regions.length(), regions.length());
    for (int k = 1; k <= regions.length(); k++) {
        cells.rows[k].name = "regcells";
        empty(cells.rows[k]);
    }
    const LVector& list = nodecells[node];
    for (int i = 1; i <= list.length(); i++) {
        const int c = list.elem[i];
        const int k = regions.find(cellreg.elem[c]);
        if (k) cells[k].push(c);
    }
}

int CompMesh::group_cells(int node, LVector2& cells, LVector& regions, LVector& groups) {
    const Domain& d = *domain;
    const int kind = nodekind.elem[node], id = nbdid.elem[node];
    regions.name = "regions";
    empty(regions);
    int count = 0;
    if (dim == 1) {
        const Joint* joint = kind == 1 ? d.joints[id] : nullptr;
        if (!joint || !(joint->flags & joint_jump)) return 0;
        sorted_regions(regions, joint->regions);
        count = own_groups(regions, groups);
    } else if (dim == 2) {
        if (kind == 1) {
            const Joint* joint = d.joints[id];
            if (!joint) return 0;
            sorted_regions(regions, joint->regions);
            LVector first, second;
            int outer = 0, contact = 0;
            for (int i = 1; i <= joint->edges.length(); i++) {
                const Edge* e = d.edges[joint->edges.elem[i]];
                if (!e || !e->live()) continue;
                if (e->side[0] <= 0 || e->side[1] <= 0)
                    ++outer;
                else if (e->flags & edge_jump)
                    ++contact;
                else {
                    first.push(e->side[0]);
                    second.push(e->side[1]);
                }
            }
            if (outer + contact < 2) return 0;
            count = assign_groups(regions, groups, first, second);
        } else if (kind == 2) {
            const Edge* e = d.edges[id];
            if (!e || !(e->flags & edge_jump) || e->side[0] <= 0 || e->side[1] <= 0) return 0;
            regions.push(std::min(e->side[0], e->side[1]));
            regions.push(std::max(e->side[0], e->side[1]));
            count = own_groups(regions, groups);
        } else
            return 0;
    } else
        Exec_Error("The contact boundaries of three-dimensional meshes are not available in this "
                   "build");
    group(node, cells, regions);
    return count;
}

void CompMesh::split_jumps() {
    TRACE_FN_HINT("CompMesh::split_jumps", owner_thread);
    if (!domain) return;
    for (LVector* list : {&cutcells, &cutold, &cutnew, &dupold, &dupnew})
        empty(*list);
    cutslots.resize(0, cutslots.capacity());
    keep_side_images();
    LVector2 cells;
    LVector regions, groups, before, second;
    before.name = "nodecells";
    const int count = nnodes; // the duplicates made here are not split again
    for (int p = 1; p <= count; p++) {
        if (!(nodeflags.elem[p] & 1) || nodekind.elem[p] == 0) continue;
        const int g = group_cells(p, cells, regions, groups);
        if (g <= 1) continue;
        if (g > 2) {
            const char* text = "Intersecting Contact boundaries are not supported.";
            const Joint* joint = nodekind.elem[p] == 1 ? domain->joints[nbdid.elem[p]] : nullptr;
            if (joint) domain_error(&joint->source, text);
            Parse_Error(text);
        }
        before.copy(nodecells[p]);
        empty(second);
        int kept = 0;
        for (int k = 1; k <= regions.length(); k++)
            for (int i = 1; i <= cells[k].length(); i++)
                if (groups.elem[k] == 2)
                    second.push(cells[k].elem[i]);
                else
                    ++kept;
        if (kept == 0 || second.length() == 0) continue;
        auto in_second = [&](int c) {
            const int k = regions.find(cellreg.elem[c]);
            return k && groups.elem[k] == 2;
        };
        const int q = new_node(pos.elem[p], 0);
        dupold.push(p);
        dupnew.push(q);
        nodekind.elem[q] = nodekind.elem[p];
        nbdid.elem[q] = nbdid.elem[p];
        nodeflags.elem[q] = nodeflags.elem[p];
        if (keepscale && q <= nodescale.length()) nodescale.elem[q] = nodescale.elem[p];
        for (int i = 1; i <= second.length(); i++) {
            const int o = second.elem[i];
            remove_nodecell(p, o);
            new_nodecell(q, o);
            replace_node(o, p, q);
            if (dim == 2 && validsiderefs)
                for (int k = 1; k <= 3; k++) {
                    const int s = sidix(o, k);
                    if (s >= 1 && srefnode.elem[s] == p) srefnode.elem[s] = q;
                }
            for (int l = 1; l <= vertices; l++) {
                const int t = nabor(o, l);
                if (t <= 0 || !before.find(t) || in_second(t)) continue;
                nabor(o, l) = -t;
                if (const int kt = which_nabor(t, o)) nabor(t, kt) = -o;
                cutcells.push(o);
                cutslots.push((uint8_t)l);
                cutold.push(p);
                cutnew.push(q);
            }
        }
    }
    fix_jumps();
}

void CompMesh::fix_jumps() {
    switch (dim) {
    case 1:
        fix_jumps1d();
        break;
    case 2:
        fix_jumps2d();
        break;
    default:
        fix_jumps3d();
    }
}

void CompMesh::fix_jumps1d() {
    TRACE_FN_HINT("CompMesh::fix_jumps1d", owner_thread);
    while (cutcells.length() > 0)
        cut_side();
}

void CompMesh::fix_jumps2d() {
    TRACE_FN_HINT("CompMesh::fix_jumps2d", owner_thread);
    while (cutcells.length() > 0) {
        int d, l, e, k;
        const int s = cut_side(&d, &l, &e, &k);
        const int old = sideimage.elem[s];
        if ((sideflags.elem[old] & mesh_flag::warped) && old <= bulge.length() &&
            s <= bulge.length())
            bulge.elem[s] = bulge.elem[old];
        if (!validsiderefs) continue;
        int d0, d1, e0, e1;
        cell_side_nodes(d, l, d0, d1);
        cell_side_nodes(e, k, e0, e1);
        srefnode.elem[s] = d0;
        srefnode.elem[old] = e1;
        for (int j = 1; j <= 3; j++) {
            if (j == l) continue;
            int& r = srefnode.elem[sidix(d, j)];
            if (r == e1)
                r = d0;
            else if (r == e0)
                r = d1;
        }
    }
}

int CompMesh::cut_side(int* cell, int* slot, int* across, int* across_slot) {
    const int d = cutcells.pop();
    const int l = cutslots.pop();
    cutold.pop();
    cutnew.pop();
    const int e = -nabor(d, l);
    const int k = e > 0 ? which_nabor(e, -d) : 0;
    if (!k) Exec_Error("A cut of a contact boundary lost its neighbour");
    const int old = sidix(d, l);
    fix_sidecell(old, d, 0);
    const int s = new_side(d, 0);
    sidix(d, l) = s;
    const int from = sidix(e, k);
    sbdid.elem[s] = sbdid.elem[from];
    sidekind.elem[s] = sidekind.elem[from];
    sideflags.elem[s] = sideflags.elem[from];
    sideimage.elem[s] = old;
    sideimage.elem[old] = s;
    if (cell) *cell = d, *slot = l, *across = e, *across_slot = k;
    return s;
}

void CompMesh::fix_jumps3d() {
    TRACE_FN_HINT("CompMesh::fix_jumps3d", owner_thread);
    Exec_Error("The contact boundaries of three-dimensional meshes are not available in this "
               "build");
}
