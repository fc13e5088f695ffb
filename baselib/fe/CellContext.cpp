/*
 * Keeps the working state of one mesh cell: its kinds, its geometry, and local copies of the
 * coefficients that belong to it. bind_mesh comes first and resets the cell; once the vertices and
 * shifts are set, load_geometry turns them into the coordinate slices that map_point sums over.
 * Coefficients travel from the global vectors through ecofix into slices or tslice, may be
 * refitted there by collocation, and are written back by the scatter and store methods. Scratch
 * vectors and the last collocation factors are members, so one context must not serve two threads
 * at once.
 */
#include "fe/CellContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fe/ElementBasis.h"
#include "fe/QuadratureTable.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

CellContext::CellContext() {
    xslice.name = "xslice";
    yslice.name = "yslice";
    zslice.name = "zslice";
    for (double& s : orient)
        s = edge_orientation_factor;
}

// With a real solution kind, set_kinds derives the dimension and the linear kind from it, and dim
// and linear are ignored; they count only when the solution kind has id 0. solution must not be
// null, as its id is read at once.
void CellContext::bind_mesh(const CoreMesh* m, const BasisKind* solution, const BasisKind* geometry,
                            const BasisKind* linear, int dim, int geometry_nodes) {
    TRACE_FN("CellContext::set_mesh");
    mesh = m;
    if (solution->id > 0)
        set_kinds(*solution, *geometry);
    else {
        dimension = dim;
        linear_kind = linear;
        geometry_kind = geometry;
        solution_kind = solution;
    }
    // Everything that describes the previous cell is cleared, so that load_geometry and cell_area
    // cannot take an old curved state over to the new mesh.
    cell = 0;
    region = 0;
    cell_curved = false;
    shift_count = 0;
    for (int k = 0; k < 5; k++)
        vertex_nodes[k] = nabors[k] = sides[k] = 0;
    for (int k = 0; k < 7; k++)
        legs[k] = 0;
    if (geometry_nodes > 0) {
        xslice.resize(geometry_nodes, geometry_nodes);
        yslice.resize(geometry_nodes, geometry_nodes);
        zslice.resize(geometry_nodes, geometry_nodes);
    }
    point.set_cell(this);
}

// Resets the orientation factors to the positive value, so the signs of the current cell must be
// set after this call.
void CellContext::set_kinds(const BasisKind& solution, const BasisKind& geometry) {
    TRACE_FN("CellContext::set_kinds");
    solution_kind = &solution;
    geometry_kind = &geometry;
    dimension = solution.dimension;
    linear_kind = &linear_basis_kind(dimension);
    function_count = solution.function_count;
    geometry_count = geometry.function_count;
    curved = geometry.order > 1;
    for (double& s : orient)
        s = edge_orientation_factor;
}

// Works on a copy of l so that the cell's orientation factors can be attached without changing the
// caller's point. Overwrites map_values, which factor_collocation uses as well.
void CellContext::map_point(DPoint3& out, const LocalCoords& l) {
    const BasisKind& kind = map_kind();
    LocalCoords p = l;
    p.orient = orient;
    const int n = ElementBasis::values(p, map_values, kind);
    map_values_to(out, map_values, n);
}

// Each coordinate is the sum of value times slice entry over functions 1..n. When a slice is
// shorter than n, the slower loop counts its missing entries as 0: with n = 6 and zslice of length
// 3, z sums three terms. values must hold at least n entries.
void CellContext::map_values_to(DPoint3& out, const DVector& values, int n) const {
    const double* v = values.data();
    const int nx = xslice.length(), ny = yslice.length(), nz = zslice.length();
    double x = 0, y = 0, z = 0;
    if (n <= nx && n <= ny && n <= nz) {
        const double *X = xslice.data(), *Y = yslice.data(), *Z = zslice.data();
        for (int i = 1; i <= n; i++) {
            x += v[i] * X[i];
            y += v[i] * Y[i];
            z += v[i] * Z[i];
        }
        out = {x, y, z};
        return;
    }
    for (int i = 1; i <= n; i++) {
        if (i <= nx) x += v[i] * xslice.elem[i];
        if (i <= ny) y += v[i] * yslice.elem[i];
        if (i <= nz) z += v[i] * zslice.elem[i];
    }
    out = {x, y, z};
}

// Reads vertices, cell_curved and midpoint_shift, so these must be set first. A curved triangle of
// kind tri6 gets n = 6 and shift_count = 3, with entries 4..6 taken from the shifts; a straight
// one uses tri3 and has no shifts.
void CellContext::load_geometry() {
    const int d = dimension, nv = d + 1;
    const BasisKind& kind = cell_curved && curved ? *geometry_kind : *linear_kind;
    const int n = kind.function_count > nv ? kind.function_count : nv;
    shift_count = n - nv;
    if (xslice.length() != n) xslice.resize(n, n);
    if (yslice.length() != n) yslice.resize(n, n);
    if (zslice.length() != n) zslice.resize(n, n);
    for (int k = 1; k <= nv; k++) {
        xslice.elem[k] = vertices[k].x;
        yslice.elem[k] = vertices[k].y;
        zslice.elem[k] = vertices[k].z;
    }
    // These entries are coefficients of the functions beyond the vertices, not node positions:
    // they add to the straight map.
    for (int e = 1; e <= shift_count; e++) {
        xslice.elem[nv + e] = midpoint_shift[e].x;
        yslice.elem[nv + e] = midpoint_shift[e].y;
        zslice.elem[nv + e] = midpoint_shift[e].z;
    }
}

namespace {
DPoint3 minus(const DPoint3& a, const DPoint3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
DPoint3 cross3(const DPoint3& a, const DPoint3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot3(const DPoint3& a, const DPoint3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double length3(const DPoint3& a) {
    return std::sqrt(dot3(a, a));
}
} // namespace

// The result is signed for triangles and tetrahedra: (0,0), (1,0), (0,1) gives 0.5, and swapping
// two vertices gives -0.5. The triangle case uses x and y alone. The value is also kept in
// straight.
double CellContext::straight_measure() {
    const DPoint3* v = vertices;
    switch (dimension) {
    case 1:
        straight = length3(minus(v[2], v[1]));
        break;
    case 2: {
        const DPoint3 a = minus(v[2], v[1]), b = minus(v[3], v[1]);
        straight = 0.5 * (a.x * b.y - a.y * b.x);
        break;
    }
    case 3:
        straight = dot3(minus(v[4], v[1]), cross3(minus(v[2], v[1]), minus(v[3], v[1]))) / 6;
        break;
    default:
        straight = 0;
    }
    return straight;
}

double CellContext::cell_area(int d) {
    const BasisKind* kind = geometry_kind;
    // Accepts only pointers to rows 1..10 of basis_table; kind 0 and rows held elsewhere raise the
    // error.
    if (kind < basis_table + 1 || kind >= basis_table + basis_kind_count) {
        TRACE_FN("CellContext::cell_area");
        char text[64];
        snprintf(text, sizeof text, "CELL_AREA: BAD egbasis=%p", (const void*)kind);
        Exec_Error(text);
    }
    const int dim = dimension;
    if (!(cell_curved && curved && shift_count > 0)) {
        const DPoint3* v = vertices;
        // A d above 2 asks for a triangle lying in space: the area then comes from the full cross
        // product, is never negative and leaves straight unchanged. With d = 2 or less the signed
        // planar value is returned.
        if (dim == 2 && (d > dim ? d : dim) != 2)
            return 0.5 * length3(cross3(minus(v[2], v[1]), minus(v[3], v[1])));
        return straight_measure();
    }
    // Curved cells: the geometry kind's rule of the quadrature table.
    const QuadratureRule& rule = QuadratureTable::rule(kind->id);
    if (point.context != this) point.set_cell(this);
    double sum = 0;
    for (int q = 1; q <= rule.count(); q++) {
        const LocalCoords& l = rule.points[q];
        // The coordinates must be in place before jacobian is called, and measure is read after
        // it. The loop leaves point at the last quadrature point.
        for (int k = 0; k < 4; k++)
            point.local.lam[k] = l.lam[k];
        point.jacobian(*kind);
        sum += rule.weights.elem[q] * point.measure;
    }
    return sum;
}

// ---------------------------------------------------------------------------
// Coefficient slices and collocation

void CellContext::fill_slices(const DVectorV& vectors, const BVector* counts, int min_length) {
    const int nv = vectors.length(), n = ecofix.length();
    if (slices.length() < nv) slices.Resize(nv, nv);
    const int32_t* map = ecofix.data();
    for (int v = 1; v <= nv; v++) {
        const int count = counts && v <= counts->length() ? counts->elem[v] : n;
        const DVector* src = vectors.elem[v];
        if (!src || src->length() < min_length || count == 0) continue;
        DVector& s = slices[v];
        if (s.length() != n) s.resize(n, n);
        for (int l = 1; l <= n; l++) {
            const int g = map[l];
            s.elem[l] = l <= count && g >= 1 && g <= src->length() ? src->elem[g] : 0;
        }
    }
    // Only the address is kept, so it is of use no longer than vectors lives.
    slice_source = &vectors;
}

void CellContext::gather_coefficients(const DVectorV& vectors, const BVector* counts) {
    fill_slices(vectors, counts, 0);
}

// The reverse of gathering, and it overwrites rather than adds: where cells share a global entry,
// the last one written stays. Locals beyond the count write 0 to their global entry, while map
// numbers outside the vector are passed over.
void CellContext::scatter_coefficients(DVectorV& vectors, const BVector* counts) {
    const int nv = vectors.length() < slices.length() ? vectors.length() : slices.length();
    const int n = ecofix.length();
    const int32_t* map = ecofix.data();
    for (int v = 1; v <= nv; v++) {
        const int count = counts && v <= counts->length() ? counts->elem[v] : n;
        DVector* dst = vectors.elem[v];
        const DVector& s = slices[v];
        if (!dst || count == 0 || s.length() < n) continue;
        for (int l = 1; l <= n; l++) {
            const int g = map[l];
            if (g >= 1 && g <= dst->length()) dst->elem[g] = l <= count ? s.elem[l] : 0;
        }
    }
}

// Here a count of 0 or less means all n entries, unlike in fill_slices, where 0 skips the vector.
// A source shorter than 2 is recorded, but no values are loaded from it.
void CellContext::load_time_slice(const DVector& source, int count) {
    const int n = ecofix.length();
    if (tslice.length() != n) tslice.resize(n, n);
    tslice_source = &source;
    if (source.length() < 2) return;
    if (count <= 0) count = n;
    const int32_t* map = ecofix.data();
    for (int l = 1; l <= n; l++) {
        const int g = map[l];
        tslice.elem[l] = l <= count && g >= 1 && g <= source.length() ? source.elem[g] : 0;
    }
}

void CellContext::store_time_slice(DVector& dest, int count) {
    const int n = ecofix.length() < tslice.length() ? ecofix.length() : tslice.length();
    if (count <= 0) count = n;
    const int32_t* map = ecofix.data();
    for (int l = 1; l <= n; l++) {
        const int g = map[l];
        if (g >= 1 && g <= dest.length()) dest.elem[g] = l <= count ? tslice.elem[l] : 0;
    }
}

// Builds the square system for the functions in list: row j is the node of function list[j],
// column m the value there of function list[m]. colloc_b keeps the values of all nf functions at
// the same nodes for refit. List entries must lie in 1..nf. Returns false when the decomposition
// reports a singular matrix.
bool CellContext::factor_collocation(const LVector& list) {
    TRACE_FN("CellContext::factor_collocation");
    const BasisKind& kind = *solution_kind;
    const int n = list.length(), nf = kind.function_count;
    // The factors depend on the kind, the list and the orientation alone: the
    // last ones serve again for the same.
    const bool oriented = ElementBasis::oriented(kind.id);
    // A negative colloc_regular means there are no factors to reuse. Orientation is compared only
    // for kinds whose functions depend on it; a singular result is remembered too.
    if (colloc_regular >= 0 && colloc_kind == &kind && colloc_list.length() == n &&
        std::equal(list.elem + 1, list.elem + n + 1, colloc_list.elem + 1) &&
        (!oriented || std::equal(orient, orient + 6, colloc_orient)))
        return colloc_regular != 0;
    if (!kind.nodes) BasisTable::build();
    colloc.Resize(n, n, 0);
    colloc_b.Resize(n, nf, 0);
    LocalCoords p;
    for (int j = 1; j <= n; j++) {
        const LocalCoords& node = (*kind.nodes)[list.elem[j]];
        for (int k = 0; k < 4; k++)
            p.lam[k] = node.lam[k];
        p.orient = orient;
        ElementBasis::values(p, map_values, kind);
        for (int l = 1; l <= nf; l++)
            colloc_b(j, l) = map_values.elem[l];
        for (int m = 1; m <= n; m++)
            colloc(j, m) = map_values.elem[list.elem[m]];
    }
    colloc_pivots.resize(n, n);
    const bool regular = colloc.lu_decompose(colloc_scale, colloc_pivots) != 0;
    colloc_kind = &kind;
    colloc_list.copy(list);
    std::copy(orient, orient + 6, colloc_orient);
    colloc_regular = regular;
    return regular;
}

// Finds the listed coefficients so that the whole expansion meets the targets at their nodes,
// leaving the others as they are. For line3 with list {3}, coefficients 2 and 4, a target of 7 and
// vertex values of 0.5 each, the residual is 7 - 3 = 4, which is then divided by function 3's own
// value. Needs the factors of factor_collocation for the same list.
void CellContext::refit(double* coef, const double* target, int stride, const LVector& list) {
    const int n = list.length(), nf = solution_kind->function_count;
    // The old listed values are zeroed first; otherwise they would be subtracted from the residual
    // and the solve would yield only a correction.
    for (int m = 1; m <= n; m++)
        coef[list.elem[m]] = 0;
    colloc_rhs.resize(n, n);
    for (int k = 1; k <= n; k++) {
        double r = target[size_t(list.elem[k]) * size_t(stride)];
        for (int l = 1; l <= nf; l++)
            r -= coef[l] * colloc_b(k, l);
        colloc_rhs.elem[k] = r;
    }
    colloc.lu_solve(colloc_x, colloc_rhs, colloc_pivots);
    for (int m = 1; m <= n; m++)
        coef[list.elem[m]] = colloc_x.elem[m];
}

// One factorisation serves all slices. A singular system returns false before any slice is
// changed; an empty list succeeds with nothing to do.
bool CellContext::interpolate_values(const DMatrix& targets, const LVector& list) {
    if (list.length() == 0) return true;
    if (!factor_collocation(list)) return false;
    const int nf = solution_kind->function_count;
    for (int v = 1; v <= slices.length() && v <= targets.rows; v++) {
        DVector& s = slices[v];
        if (s.length() < nf) continue;
        // refit indexes by function number from 1, so the pointer is moved back one: index 1 is
        // then targets(v, 1).
        refit(s.data(), &targets(v, 1) - 1, 1, list);
    }
    return true;
}

bool CellContext::interpolate_time_slice(const DVector& targets, const LVector& list) {
    if (list.length() == 0) return true;
    if (!factor_collocation(list)) return false;
    const int nf = solution_kind->function_count;
    if (tslice.length() < nf) tslice.resize(nf, nf);
    refit(tslice.data(), targets.data(), 1, list);
    return true;
}

// Never shrinks: a smaller n lowers count and keeps the contexts for later use. Growing moves only
// the pointers, so references to existing contexts stay valid. From capacity 2, resize(3, 5) makes
// contexts 3..5 and sets count to 3.
void CellContextList::resize(int n, int room) {
    const int cap = n > room ? n : room;
    if (cap > capacity) {
        CellContext** fresh = new CellContext*[size_t(cap) + 1]();
        for (int i = 1; i <= capacity; i++)
            fresh[i] = items[i];
        for (int i = capacity + 1; i <= cap; i++)
            fresh[i] = new CellContext();
        delete[] items;
        items = fresh;
        capacity = cap;
    }
    count = n;
}

void CellContextList::release() {
    // Runs to capacity, not count, because the slots beyond count own contexts as well.
    for (int i = 1; i <= capacity; i++)
        delete items[i];
    delete[] items;
    items = nullptr;
    count = capacity = 0;
}
