// The computational mesh's two-dimensional split and merge hooks (values,
// measures, history, periodic image halves) and the two-dimensional merge
// tests.
#include "refine/CompRefine.h"

#include "math/TriShape.h"
#include "refine/CoreRefine.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {

inline int next3(int k) {
    return k % 3 + 1;
}
inline int third3(int k) {
    return next3(next3(k));
}

double shape_ratio(const CompMesh& m, int c) {
    const DPoint3 &a = m.pos.elem[m.nodix(c, 1)], &b = m.pos.elem[m.nodix(c, 2)],
                  &d = m.pos.elem[m.nodix(c, 3)];
    TriShape t;
    t.evaluate({a.x, a.y}, {b.x, b.y}, {d.x, d.y});
    return t.ratio;
}

} // namespace

void CompMesh::fix_split2(int a, int b, int idx, int i, int d, int c) {
    TRACE_FN_HINT("CompRefine_2d::fix_split2", owner_thread);
    const int r1 = b, r2 = next3(b), r3 = third3(b);
    const bool pair = idx >= 1;
    if (ucoflist.length() > 0) {
        klist.resize(0, 4);
        flist.resize(0, 4);
        klist.push2(a, c);
        flist.push2(1 << (r3 - 1) | 1 << (r2 + 3) | 1 << (r1 + 3) | 0x4000, 1 << (r1 + 3) | 0x4000);
        if (pair) {
            klist.push2(idx, d);
            flist.push2(1 << (third3(i) + 3) | 0x4000, 0x4000);
        }
        interpolate_split(klist, flist, alist, contexts, 0);
    }
    if (validsides) {
        const int S = sidix(a, b);
        if (S >= 1 && sbdid.elem[S] > 0 && nabor(a, r1) < 0) splitrec.lists[0].add(a, r1, c, r1);
    }
    measure.elem[a] *= child_factor;
    measure.elem[c] = measure.elem[a];
    cellflags.elem[a] |= mesh_flag::split;
    cellflags.elem[c] |= mesh_flag::split;
    if (pair) {
        measure.elem[idx] *= child_factor;
        measure.elem[d] = measure.elem[idx];
        cellflags.elem[idx] |= mesh_flag::split;
        cellflags.elem[d] |= mesh_flag::split;
    }
    if (split_history) {
        if (!pair) {
            splitnode[c].push(uint16_t(0x10 | r2));
            splitnode[a].push(uint16_t(0x20 | r3));
        } else {
            splitnode[a].push(uint16_t(0x10 | r3));
            splitnode[idx].push(uint16_t(0x20 | next3(i)));
            splitnode[d].push(uint16_t(0x30 | third3(i)));
            splitnode[c].push(uint16_t(0x40 | r2));
        }
    }
}

void CompMesh::fix_split_images2() {
    TRACE_FN_HINT("CompMesh::fix_split_images2", owner_thread);
    if (splitrec.lead < 2 || splitrec.lists[0].count < 1 || splitrec.lists[1].count < 1) return;
    const FixEntry &img = splitrec.lists[0].entries[1], &own = splitrec.lists[1].entries[1];
    const int g = img.cell1, kg = img.side1, cg = img.cell2;
    const int a = own.cell1, ka = own.side1, ca = own.cell2;
    // The halves face each other crosswise: the image runs the other way.
    nabor(a, ka) = -cg;
    nabor(cg, kg) = -a;
    nabor(ca, ka) = -g;
    nabor(g, kg) = -ca;
    if (validsides) {
        const int Sa = sidix(a, ka), Sc = sidix(ca, ka), Sg = sidix(g, kg), Scg = sidix(cg, kg);
        if (keepsideimage && sideimage.length() >= nsides) {
            sideimage.elem[Sa] = Scg;
            sideimage.elem[Scg] = Sa;
            sideimage.elem[Sc] = Sg;
            sideimage.elem[Sg] = Sc;
        }
        if (validsiderefs && srefnode.length() >= nsides) {
            // Each half refers to its split node, so that image halves agree.
            srefnode.elem[Sa] = nodix(a, third3(ka));
            srefnode.elem[Sc] = nodix(ca, next3(ka));
            srefnode.elem[Sg] = nodix(g, third3(kg));
            srefnode.elem[Scg] = nodix(cg, next3(kg));
        }
    }
    // The image half is a plain boundary split; a badly shaped half is split
    // again, at an interior side.
    const double rg = shape_ratio(*this, g), ra = shape_ratio(*this, a);
    if ((rg > ra ? rg : ra) <= 5) return;
    const int worse = rg > ra ? g : a, k = rg > ra ? kg : ka;
    if (validsides) {
        const int s = sidix(worse, third3(k));
        if (s >= 1 && (sideflags.elem[s] & (mesh_flag::side_jump | mesh_flag::periodic))) return;
    }
    CoreRefine::subdivide2(*this, worse, false);
}

void CompMesh::merge_prepare2(int c1, int c2, int c3, int c4) {
    refuse_reconnect("Merging cells");
    klist.resize(0, 4);
    for (int c : {c1, c2, c3, c4})
        if (c > 0) klist.push(c);
    push_cells(contexts, klist);
}

void CompMesh::merge_values2(int, int c1, int r1, int c2, int, int c3, int c4) {
    TRACE_FN_HINT("CompMesh::merge_values2", owner_thread);
    if (ucoflist.length() > 0) {
        klist.resize(0, 2);
        flist.resize(0, 2);
        klist.push(c1);
        flist.push(1 << (r1 + 3) | 0x4000);
        if (c2 > 0) {
            klist.push(c2);
            flist.push(0x4000);
        }
        interpolate_split(klist, flist, alist, contexts, 0);
    }
    absorb(c1, c4);
    if (c2 > 0 && c3 > 0) absorb(c2, c3);
}

namespace CompRefine_2d {

bool merge_node_check(CompMesh& m, int n, double limit) {
    LVector& list = m.nodecells[n];
    const int L = list.length();
    if (L != 2 && L != 4) return false;
    for (int i = 1; i <= L; i++) {
        const int e = list.elem[i];
        if (!m.is_live_cell(e) || m.measure.elem[e] > limit) return false;
        const NVector& h = m.splitnode[e];
        if (h.length() == 0) return false;
        const int k = h.elem[h.length()] & 15;
        if (k < 1 || k > 3 || m.nodix(e, k) != n) return false;
    }
    // Cyclic order around n: each cell's neighbour after n is the next one.
    m.order_nodecells(n);
    for (int i = 1; i < L; i++) {
        const int e = list.elem[i];
        if (m.nabor(e, next3(m.which_node(e, n))) != list.elem[i + 1]) return false;
    }
    for (int turn = 0; turn < L; turn++) {
        const NVector& h = m.splitnode[list.elem[1]];
        if (h.elem[h.length()] < 32) return true;
        CoreRefine::rotate_nodecells(m, n);
    }
    return false;
}

int merge_cell2(CompMesh& m, int c, double limit) {
    if (!m.is_live_cell(c) || (m.cellflags.elem[c] & mesh_flag::split)) return 0;
    const NVector& h = m.splitnode[c];
    if (h.length() == 0) return 0;
    const int slot = h.elem[h.length()] & 15;
    if (slot < 1 || slot > 3) return 0;
    const int n = m.nodix(c, slot);
    if (!merge_node_check(m, n, limit)) return 0;
    const LVector& list = m.nodecells[n];
    if (list.length() == 4) {
        CoreRefine::merge_cells2(m, n);
        return 2;
    }
    if (!m.keepsideimage) {
        m.merge_pair2(n);
        return 1;
    }
    // The neighbours across the two halves of the split side.
    const int t1 = list.elem[1], t2 = list.elem[2];
    int apex = 0;
    for (int k = 1; k <= 3 && !apex; k++) {
        const int x = m.nodix(t1, k);
        if (x != n && m.which_node(t2, x)) apex = x;
    }
    const int g1 = m.nabor(t1, m.which_node(t1, apex)), g2 = m.nabor(t2, m.which_node(t2, apex));
    if (g1 >= 0 && g2 >= 0) {
        if (g1 != 0 || g2 != 0) Exec_Error("Interior boundary split");
        m.merge_pair2(n);
        return 1;
    }
    if ((g1 < 0) != (g2 < 0)) Exec_Error("Interior boundary split");
    // The image halves g, f share the image split node e on their halves.
    const int g = -g1, f = -g2;
    const int kg = m.which_nabor(g, -t1), kf = m.which_nabor(f, -t2);
    if (kg == 0 || kf == 0) Exec_Error("Garbled Periodic Images");
    int ga, gb, fa, fb;
    m.cell_side_nodes(g, kg, ga, gb);
    m.cell_side_nodes(f, kf, fa, fb);
    const int e = ga == fa || ga == fb ? ga : gb == fa || gb == fb ? gb : 0;
    if (e == 0 || (ga == fa && gb == fb) || (ga == fb && gb == fa))
        Exec_Error("Garbled Periodic Images");
    if (!merge_node_check(m, e, limit)) return 0;
    const int sa = t2, la = next3(m.which_node(t2, n));
    const int sb = m.nodecells[e].elem[2], lb = next3(m.which_node(sb, e));
    m.merge_pair2(n);
    m.merge_pair2(e);
    m.nabor(sa, la) = -sb;
    m.nabor(sb, lb) = -sa;
    if (m.validsides && m.sideimage.length() >= m.nsides) {
        const int s1 = m.sidix(sa, la), s2 = m.sidix(sb, lb);
        m.sideimage.elem[s1] = s2;
        m.sideimage.elem[s2] = s1;
    }
    return 2;
}

} // namespace CompRefine_2d
