// Cell geometry of the mesh: binding and loading cell contexts, measures,
// centres and relative sizes.
#include "mesh/CoreMesh.h"

#include "fe/ElementBasis.h"
#include "runtime/TraceStack.h"

// Refills the context for cell c in stages: node numbers, neighbours and corner positions, then
// side and leg numbers, then midpoint shifts, and last the derived geometry. A c below 1 still
// binds the context to this mesh but loads no cell.
void CoreMesh::load_cell(CellContext& cx, int c) {
    if (cx.mesh != this) cx.set_mesh(*this);
    if (c < 1) return;
    cx.cell = c;
    cx.region = cellreg.elem[c];
    cx.cell_curved = (cellflags.elem[c] & mesh_flag::curved) != 0;
    const int32_t* nd = nodix.row(c);
    const int32_t* nb = nabor.row(c);
    for (int k = 1; k <= vertices; k++) {
        cx.vertex_nodes[k] = nd[k - 1];
        cx.nabors[k] = nb[k - 1];
        const int n = nd[k - 1];
        // A corner without a valid node number is placed at the origin, so pos is not read out of
        // range.
        cx.vertices[k] = n >= 1 && n <= nnodes ? pos.elem[n] : DPoint3{0, 0, 0};
    }
    if (validsides && sidix.rows >= c)
        for (int k = 1; k <= vertices; k++)
            cx.sides[k] = sidix(c, k);
    if (validlegs && legix.rows >= c)
        for (int k = 1; k <= 6; k++)
            cx.legs[k] = legix(c, k);
    // Midpoint shifts of the bulged entities of a curved cell; a straight cell
    // of a curved mesh has none (the point inversion reads them whenever the
    // mesh's geometry is curved).
    if (!(cx.cell_curved && curved))
        for (DPoint3& s : cx.midpoint_shift)
            s = {0, 0, 0};
    else {
        // Bulge vectors are indexed by cell in one dimension, by side in two and by leg in three;
        // an index outside the array means no shift.
        if (dim == 1)
            cx.midpoint_shift[1] = c <= bulge.length() ? bulge.elem[c] : DPoint3{0, 0, 0};
        else if (dim == 2)
            for (int k = 1; k <= 3; k++) {
                const int s = cx.sides[k];
                cx.midpoint_shift[k] =
                    s >= 1 && s <= bulge.length() ? bulge.elem[s] : DPoint3{0, 0, 0};
            }
        else if (dim == 3)
            for (int k = 1; k <= 6; k++) {
                const int l = cx.legs[k];
                cx.midpoint_shift[k] =
                    l >= 1 && l <= bulge.length() ? bulge.elem[l] : DPoint3{0, 0, 0};
            }
    }
    cx.load_geometry();
    cx.straight_measure();
}

double CoreMesh::cell_measure(int c, CellContext& cx) {
    // load_cell compares only the mesh pointer, so a context of this same mesh that was bound
    // before the geometry basis changed has to be rebound here.
    if (cx.geometry_kind != xbasis) cx.set_mesh(*this);
    load_cell(cx, c);
    return cx.cell_area(0);
}

// Maps the reference centre of cell c into space as the sum of basis value times corner position,
// with the bulge terms added for a curved cell. A linear triangle (0,0), (3,0), (0,3) gives (1,1).
// The context only lends map_values as scratch.
DPoint3& CoreMesh::global_point(DPoint3& out, int c, CellContext& cx) {
    BasisTable::build();
    DVector& v = cx.map_values;
    const int n = ElementBasis::values(BasisTable::cell_center[dim], v, *xbasis);
    out = {0, 0, 0};
    for (int i = 1; i <= vertices && i <= n; i++) {
        const DPoint3& p = pos.elem[nodix(c, i)];
        out.x += v.elem[i] * p.x;
        out.y += v.elem[i] * p.y;
        out.z += v.elem[i] * p.z;
    }
    if (!(cellflags.elem[c] & mesh_flag::curved)) return out;
    // Adds bulge e weighted by basis function i. A function the basis lacks is skipped, so a cell
    // flagged curved under a linear basis gets its straight centre.
    auto add = [&](int i, int e) {
        if (i > n || e < 1 || e > bulge.length()) return;
        const DPoint3& b = bulge.elem[e];
        out.x += v.elem[i] * b.x;
        out.y += v.elem[i] * b.y;
        out.z += v.elem[i] * b.z;
    };
    if (dim == 1)
        add(3, c);
    else if (dim == 2 && validsides)
        for (int k = 1; k <= 3; k++)
            add(3 + k, sidix(c, k));
    else if (dim == 3 && validlegs)
        for (int k = 1; k <= 6; k++)
            add(4 + k, legix(c, k));
    return out;
}

// Compares a measure x with the size asked for at the cell's nodes, as a number without units; 0
// means that no scale is known.
double CoreMesh::relative_size(int c, double x) {
    if (!keepscale || nodix(c, 1) <= 0 || nodix(c, 2) <= 0) return 0;
    double sum = 0;
    int count = 0;
    for (int k = 1; k <= vertices; k++) {
        const int n = nodix(c, k);
        // Nodes without a positive scale stay out of the mean: 2, 4 and 0 average to 3, not 2.
        if (n <= 0 || n > nodescale.length()) continue;
        const double s = nodescale.elem[n];
        if (s > 0) sum += s, ++count;
    }
    if (count == 0) return 0;
    const double s = sum / count;
    // Area 1.732 at scale 2, an equilateral triangle of edge 2, gives 1.732 * 2.3095 / 4, about 1;
    // values above 1 mean larger than asked.
    switch (dim) {
    case 1:
        return x / s;
    case 2:
        return x * 2.3094688221709005 / (s * s);
    case 3:
        return x * 8.485362749257531 / (s * s * s);
    default:
        return 0;
    }
}

// The node numbers are not range checked, so the cell must have its four corners set.
double CoreMesh::tet_cell_volume(int c) const {
    return tetra_volume(pos.elem[nodix(c, 1)], pos.elem[nodix(c, 2)], pos.elem[nodix(c, 3)],
                        pos.elem[nodix(c, 4)]);
}

double CoreMesh::tet_volume(int a, int b, int c, int d) const {
    return tetra_volume(pos.elem[a], pos.elem[b], pos.elem[c], pos.elem[d]);
}
