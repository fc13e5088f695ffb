// The split stack, the split dispatch by dimension and the one-dimensional
// split and merge.
#include "refine/CoreRefine.h"

#include <cstdio>

#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace CoreRefine {

// Entries 1 to split_nest_limit are used and entry 0 stays idle, hence the array's extra element.
// The array is allocated at the first push and not moved afterwards, so references to lower
// entries stay valid during nested splits.
SplitStackEntry& push_split(CoreMesh& m, int number) {
    if (m.splitnest >= split_nest_limit) {
        TRACE_FN_HINT("CoreRefine::push_split", m.owner_thread);
        FILE* f = m.log_file();
        fprintf(f, "splitnest=%d splitstack=%p NESTLIMIT=%d\n", m.splitnest,
                (void*)m.splitstack.get(), split_nest_limit);
        Exec_Error("SplitNest Overflow");
    }
    if (!m.splitstack) m.splitstack.reset(new SplitStackEntry[split_nest_limit + 1]);
    SplitStackEntry& e = m.splitstack[++m.splitnest];
    e.number = number;
    // Length zero with the capacity passed on: the entry starts empty without giving up the room
    // its lists had gained.
    for (LVector* v :
         {&e.kcells, &e.lcells, &e.llegs, &e.leftnab, &e.rightnab, &e.kflags, &e.lflags})
        v->resize(0, v->capacity());
    return e;
}

void pop_split(CoreMesh& m) {
    if (m.splitnest > 0) --m.splitnest;
}

int subdivide_cell(CoreMesh& m, int c) {
    switch (m.dim) {
    case 1:
        return subdivide1(m, c);
    case 2:
        return subdivide2(m, c, true);
    case 3:
        return subdivide3(m, c, true);
    default:
        TRACE_FN_HINT("CoreRefine::subdivide_cell", m.owner_thread);
        Exec_Error("BAD BASIS");
    }
}

// Segment c = (5, 6) with new node 9 becomes c = (5, 9) and the new cell d = (9, 6). Neighbour
// slot 1 lies across node 2 and slot 2 across node 1.
int subdivide1(CoreMesh& m, int c) {
    TRACE_FN_HINT("CoreRefine::subdivide1", m.owner_thread);
    const int p = m.nodix(c, 1), q = m.nodix(c, 2);
    const DPoint3 &P = m.pos.elem[p], &Q = m.pos.elem[q];
    const int n =
        m.new_node({(P.x + Q.x) / 2, (P.y + Q.y) / 2, (P.z + Q.z) / 2}, m.cellreg.elem[c]);
    m.nodekind.elem[n] = 2;
    // Runs while c still spans the whole segment.
    m.split_prepare1(c);
    const int d = m.new_cell(m.cellreg.elem[c]);
    m.cellmat.elem[d] = m.cellmat.elem[c];
    const int e = m.nabor(c, 1);
    m.nabor(d, 1) = e;
    m.nabor(d, 2) = c;
    m.nabor(c, 1) = d;
    // The outer neighbour must point back to d instead of c. A negative e is a periodic image, so
    // its back link is negative too.
    if (e > 0)
        m.nabor(e, 2) = d;
    else if (e < 0)
        m.nabor(-e, 2) = -d;
    m.patch_nodecell(q, c, d);
    m.new_nodecell(n, c);
    m.new_nodecell(n, d);
    m.nodix(c, 2) = n;
    m.nodix(d, 1) = n;
    m.nodix(d, 2) = q;
    // Each half keeps the boundary flag only through its own old end, because the new node has
    // kind 2, not 1.
    if (m.nodekind.elem[p] != 1) m.cellflags.elem[c] &= uint16_t(~mesh_flag::boundary);
    if (m.nodekind.elem[q] == 1) m.cellflags.elem[d] |= mesh_flag::boundary;
    if (m.validsides) {
        const int s = m.sidix(c, 1);
        m.sidix(d, 1) = s;
        m.fix_sidecell(s, c, d);
        const int t = m.new_side(c, d);
        m.sidix(c, 1) = t;
        m.sidix(d, 2) = t;
    }
    m.split_values1(c, d);
    return n;
}

int merge_cells1(CoreMesh& m, int p) {
    TRACE_FN_HINT("CoreRefine::merge_cells1", m.owner_thread);
    const LVector& list = m.nodecells[p];
    int L = list.elem[1], R = list.elem[2];
    // L must be the cell that ends at p. It survives and takes over the far end, neighbour and
    // side of R.
    if (m.nodix(L, 2) != p) std::swap(L, R);
    m.merge_prepare1(L, R);
    const int q = m.nodix(R, 2);
    m.nodix(L, 2) = q;
    m.patch_nodecell(q, R, L);
    const int e = m.nabor(R, 1);
    m.nabor(L, 1) = e;
    if (e > 0)
        m.nabor(e, 2) = L;
    else if (e < 0)
        m.nabor(-e, 2) = -L;
    m.nabor(R, 1) = m.nabor(R, 2) = 0;
    if (m.nodekind.elem[q] == 1) m.cellflags.elem[L] |= mesh_flag::boundary;
    if (m.validsides) {
        // The side between the two cells goes before its slot in L is overwritten with the outer
        // side of R.
        m.delete_side(m.sidix(L, 1));
        const int s = m.sidix(R, 1);
        m.sidix(L, 1) = s;
        m.fix_sidecell(s, R, L);
        m.sidix(R, 1) = m.sidix(R, 2) = 0;
    }
    m.nodecells[p].resize(0, m.nodecells[p].capacity());
    m.delete_node(p);
    // The values of R are merged before the cell is deleted.
    m.merge_values1(L, R);
    m.delete_cell(R);
    return 1;
}

} // namespace CoreRefine
