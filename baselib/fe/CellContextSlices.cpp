// CellContext: slice loads that skip a source loaded already, whole gathers,
// the reference-point position and nodal values turned into coefficients.
#include "fe/CellContext.h"

#include "fe/BasisTable.h"

void CellContext::load_slices(const DVectorV& vectors, const BVector* counts) {
    // The test compares addresses only, so values changed inside the same list are not picked up
    // until slice_source is reset.
    if (slice_source == &vectors) return;
    fill_slices(vectors, counts, 2);
}

// Resizes only on a length mismatch, so repeated calls reuse the storage. A null vector gives a
// slice of zeros.
void CellContext::gather_all(DVector2& out, const DVectorV& vectors) const {
    const int nv = vectors.length(), n = ecofix.length();
    if (out.length() != nv) out.Resize(nv, nv);
    const int32_t* map = ecofix.data();
    for (int v = 1; v <= nv; v++) {
        const DVector* src = vectors.elem[v];
        DVector& s = out[v];
        if (s.length() != n) s.resize(n, n);
        for (int l = 1; l <= n; l++) {
            const int g = map[l];
            // Map entries are 1-based. With a source of length 5, an entry of 7 or 0 gives 0
            // instead of reading outside it.
            s.elem[l] = src && g >= 1 && g <= src->length() ? src->elem[g] : 0;
        }
    }
}

// The slice length comes from ecofix, so the map must be loaded first; n sets only the number of
// slices.
void CellContext::clear_slices(DVector2& out, int n) const {
    const int m = ecofix.length();
    if (out.length() != n) out.Resize(n, n);
    for (int v = 1; v <= n; v++) {
        DVector& s = out[v];
        if (s.length() != m) s.resize(m, m);
        for (int l = 1; l <= m; l++)
            s.elem[l] = 0;
    }
}

void CellContext::gather_plot_slice(DVector& out, const DPoint2Vector& points,
                                    int component) const {
    const int n = ecofix.length();
    out.name = "cslice";
    if (out.length() != n) out.resize(n, n);
    const int32_t* map = ecofix.data();
    for (int l = 1; l <= n; l++) {
        const int g = map[l];
        const bool inside = g >= 1 && g <= points.length();
        // The range test comes first, so an entry outside the points is never used as an index.
        out.elem[l] = !inside ? 0 : component == 1 ? points.elem[g].x : points.elem[g].y;
    }
}

void CellContext::gather_plot_slice(PVector& out, const PVector& pointers) const {
    const int n = ecofix.length();
    out.name = "cslice";
    if (out.length() != n) out.resize(n, n);
    const int32_t* map = ecofix.data();
    for (int l = 1; l <= n; l++) {
        const int g = map[l];
        out.elem[l] = g >= 1 && g <= pointers.length() ? pointers.elem[g] : nullptr;
    }
}

void CellContext::gather_time_slice(const DVector& source, int count) {
    // Forgetting the source first keeps load_time_slice from taking it as already loaded, so
    // changed values are read again.
    tslice_source = nullptr;
    load_time_slice(source, count);
}

const DPoint3& CellContext::position() {
    // The cell number alone is not enough: the same cell may be reloaded with moved vertices, so
    // the dimension + 1 vertices must match exactly too. With no cell loaded the position is
    // recomputed on each call.
    bool same = position_cell == cell && cell > 0;
    for (int k = 1; same && k <= dimension + 1; k++)
        same = reference_position_vertices[k].x == vertices[k].x &&
               reference_position_vertices[k].y == vertices[k].y &&
               reference_position_vertices[k].z == vertices[k].z;
    if (!same) {
        const LocalCoords& c =
            BasisTable::cell_center[dimension >= 1 && dimension <= 3 ? dimension : 0];
        map_point(reference_position, c);
        position_cell = cell;
        for (int k = 1; k <= dimension + 1; k++)
            reference_position_vertices[k] = vertices[k];
    }
    return reference_position;
}

bool CellContext::nodal_to_coefficients(const DVector& values) {
    const int n = solution_kind->function_count;
    LVector list;
    list.resize(n, n);
    // Listing every coefficient leaves none held, so the fit is decided by the nodal values alone.
    for (int l = 1; l <= n; l++)
        list[l] = l;
    if (tslice.length() != n) tslice.resize(n, n);
    for (int l = 1; l <= n; l++)
        tslice[l] = 0;
    // tslice no longer mirrors a source vector, so a later load must not be skipped on the
    // strength of the old pointer.
    tslice_source = nullptr;
    return interpolate_time_slice(values, list);
}
