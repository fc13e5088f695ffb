// Moving solution values between coefficient sets: a new element kind, point
// values to basis coefficients, and the cells made by a split or merge.
#include <vector>

#include "containers/BitVector.h"
#include "fe/ElementBasis.h"
#include "mesh/CompMesh.h"
#include "runtime/TraceStack.h"

// Renumbers the unknowns for new_kind and carries over the values that both kinds have. Lists and
// values are copied first, because the passes below overwrite both while they still read the old
// ones.
void CompMesh::convert_coefficients(const BasisKind& old_kind, const BasisKind& new_kind) {
    TRACE_FN_HINT("CompMesh::convert_coefficients", owner_thread);
    LVector2 old_lists[5];
    for (int kind = 1; kind <= 4; kind++)
        old_lists[kind].copy(coef_lists(kind));
    const int nv = ucoflist.length();
    std::vector<DVector> old_values(size_t(nv) + 1);
    for (int v = 1; v <= nv; v++)
        if (const DVector* u = ucoflist.elem[v]) old_values[size_t(v)].copy(*u);
    meshdof = 0;
    struct Pass {
        int kind, old_per, new_per;
    };
    const bool legs = nlegs > 0;
    const Pass passes[4] = {{1, old_kind.per_vertex, new_kind.per_vertex},
                            {4, old_kind.per_cell, new_kind.per_cell},
                            {2, old_kind.per_side, new_kind.per_side},
                            {3, legs ? old_kind.per_leg : 0, legs ? new_kind.per_leg : 0}};
    for (const Pass& pass : passes) {
        if (pass.kind == 3 && !legs) continue;
        LVector2& lists = reset_coef_lists(pass.kind, pass.new_per);
        const int n = entity_count(pass.kind);
        const LVector2& old = old_lists[pass.kind];
        // The shared leading coefficients are carried over. Going from 2 to 3 per side keeps 2 and
        // copies nothing into the third; going from 3 to 2 drops the last.
        const int keep = pass.old_per < pass.new_per ? pass.old_per : pass.new_per;
        for (int e = 1; e <= n; e++) {
            if (!entity_live(pass.kind, e)) continue;
            for (int j = 1; j <= pass.new_per; j++)
                lists[j].elem[e] = new_coeff(pass.kind, j, e);
            for (int j = 1; j <= keep && j <= old.length(); j++) {
                // An entity beyond the old list gets 0, which fails the range test below, so
                // nothing is copied for it.
                const int from = e <= old[j].length() ? old[j].elem[e] : 0;
                const int to = lists[j].elem[e];
                for (int v = 1; v <= nv; v++) {
                    DVector* u = ucoflist.elem[v];
                    const DVector& x = old_values[size_t(v)];
                    if (u && from >= 1 && from <= x.length()) u->elem[to] = x.elem[from];
                }
            }
        }
    }
    coefficients_built = 1;
}

// Turns point values into basis coefficients cell by cell. A node, side or leg shared by several
// cells is handled by the first one visited, which the done marks ensure.
void CompMesh::convert_to_power_basis(CellContext& cx, DVectorV& result, const DVectorV& values,
                                      int material) {
    TRACE_FN_HINT("CompMesh::convert_to_power_basis", owner_thread);
    BitVector node_done, side_done;
    node_done.create(nnodes, nnodes);
    side_done.create(nsides, nsides);
    didleg.resize(nlegs, nlegs);
    didleg.fill(0);
    const int nq = values.length() < result.length() ? values.length() : result.length();
    // Starting from a copy means coefficients that no visited cell reaches, such as those of
    // another material, keep their input values.
    for (int q = 1; q <= nq; q++)
        if (result.elem[q] && values.elem[q]) result.elem[q]->copy(*values.elem[q]);
    LVector select;
    DVector nslice;
    for (int c = 1; c <= ncells; c++) {
        if (!(cellflags.elem[c] & 1) || (material > 0 && cellmat.elem[c] != material)) continue;
        load_cell(cx, c);
        // Bit 14 is the cell interior, which no other cell shares, so it is always selected. The
        // first triangle visited, with valid sides, adds vertex bits 0-2 and side bits 4-6, giving
        // 0x4077.
        int mask = 0x4000;
        for (int k = 1; k <= vertices; k++) {
            const int n = nodix(c, k);
            if (!node_done.test(n)) {
                node_done.set(n);
                mask |= 1 << (k - 1);
            }
        }
        if (dim >= 2 && validsides)
            for (int k = 1; k <= vertices; k++) {
                const int s = sidix(c, k);
                if (!side_done.test(s)) {
                    side_done.set(s);
                    mask |= 1 << (k + 3);
                }
            }
        if (dim == 3 && validlegs)
            for (int k = 1; k <= 6; k++) {
                const int l = legix(c, k);
                if (!didleg.elem[l]) {
                    didleg.elem[l] = 1;
                    mask |= 1 << (k + 7);
                }
            }
        // Level 3 is the largest the two-bit field can hold, so no code is skipped for its level.
        select_local_coefs(select, mask, 3);
        const int n = cx.ecofix.length();
        for (int q = 1; q <= nq; q++) {
            const DVector* pv = values.elem[q];
            DVector* out = result.elem[q];
            if (!pv || !out || pv->length() <= 1) continue;
            // The point values are read from the input and not from the result, where earlier
            // cells have already replaced shared entries by coefficients.
            nslice.resize(n, n);
            for (int l = 1; l <= n; l++) {
                const int g = cx.ecofix.elem[l];
                nslice.elem[l] = g >= 1 && g <= pv->length() ? pv->elem[g] : 0;
            }
            // Loading the result first brings in the coefficients settled by earlier cells, so the
            // selected ones are worked out with those in place.
            cx.load_time_slice(*out, 0);
            cx.interpolate_time_slice(nslice, select);
            cx.store_time_slice(*out, 0);
        }
    }
}

// A positive start limits the search to that one old cell; otherwise the whole list is searched.
// Points more than 0.1 outside in local coordinates are logged and make the result 0.
uint8_t CompMesh::interpolate_split(const LVector& cells, const LVector& masks, DVector& measures,
                                    CellContextList& old, int start) {
    TRACE_FN_HINT("CompMesh::interpolate_split", owner_thread);
    const int first = start > 0 ? start : 1, last = start > 0 ? start : old.count;
    return transfer_values(cells, masks, measures, old, first, last, 0.1);
}

namespace {

// The local coordinates of p in the cell loaded into cx (straight cells
// directly, curved ones by the point's inversion); their smallest.
double old_local(CellContext& cx, const DPoint3& p, LocalCoords& l) {
    // The smallest coordinate tells inside from outside: the centroid of a triangle gives 1/3, and
    // a point beyond an edge gives a negative number.
    if (cx.shift_count == 0 && cx.dimension == 2)
        return triangle_barycentric(l.lam, cx.vertices[1], cx.vertices[2], cx.vertices[3], p);
    if (cx.shift_count == 0 && cx.dimension == 3)
        return tetrahedron_barycentric(l.lam, cx.vertices[1], cx.vertices[2], cx.vertices[3],
                                       cx.vertices[4], p);
    // This route moves the context's own point, whereas the straight routes leave it alone;
    // transfer_values therefore sets the point again before interpolating.
    cx.point.set_global(p);
    l = cx.point.local;
    return cx.point.min_local(cx.dimension);
}

} // namespace

// Fills the selected coefficients of new cells by evaluating the old solution at their
// interpolation points. The old contexts must already hold their value slices, since old values
// are read from there and not from ucoflist, which this loop updates.
uint8_t CompMesh::transfer_values(const LVector& cells, const LVector& masks, DVector& measures,
                                  CellContextList& old, int first, int last, double report,
                                  const ValueShift* shift) {
    const int nv = ucoflist.length(), nf = ubasis->function_count;
    if (vslices.rows != nv || vslices.cols != nf) vslices.Resize(nv, nf, 0);
    measures.resize(cells.length(), cells.length());
    if (last > old.count) last = old.count;
    uint8_t ok = 1;
    LVector& select = cofselect;
    CellContext& cx = context;
    const BVector* counts = ucofnum.length() ? &ucofnum : nullptr;
    for (int j = 1; j <= cells.length(); j++) {
        const int c = cells.elem[j];
        // A cell without a mask gets 0, which selects nothing; its measure is still stored below.
        select_local_coefs(select, j <= masks.length() ? masks.elem[j] : 0, 3);
        load_cell(cx, c);
        measures.elem[j] = cx.cell_area(0);
        if (select.length() == 0 || first > last) continue;
        // Gathered per cell so that values scattered by earlier cells are seen, and so that
        // unselected coefficients are present when the selected ones are interpolated.
        cx.gather_coefficients(ucoflist, counts);
        for (int i = 1; i <= select.length(); i++) {
            const int o = select.elem[i];
            DPoint3 p;
            cx.map_point(p, (*ubasis->nodes)[o]);
            // The search runs in the old position. With an offset of 2 in x, a new point at x = 5
            // is looked up at x = 3.
            if (shift) p = {p.x - shift->offset.x, p.y - shift->offset.y, p.z - shift->offset.z};
            // The first old cell that contains the point, else the nearest.
            int chosen = 0;
            double best = -1e300;
            LocalCoords at;
            for (int k = first; k <= last; k++) {
                if (old[k].cell < 1) continue;
                LocalCoords l;
                const double m = old_local(old[k], p, l);
                if (chosen == 0 || m > best) best = m, chosen = k, at = l;
                // The small tolerance accepts points on a shared edge despite rounding: -0.0005
                // ends the search, -0.2 goes on. A cell that ends it is also the best so far, as
                // those before it were at -0.001 or lower.
                if (m + 0.001 > 0) break;
            }
            if (chosen == 0) continue;
            // The value is still taken from the nearest cell, by extrapolation. With report at
            // 0.1, a best of -0.05 passes silently, while -0.25 is logged and clears ok.
            if (best < -report) {
                ok = 0;
                fprintf(log_file(),
                        "Transfer point (%g,%g,%g) of cell %d lies %g outside the old cells: "
                        "values from old cell %d\n",
                        p.x, p.y, p.z, c, -best, old[chosen].cell);
            }
            CellContext& oc = old[chosen];
            // Later candidates may have been tried after the best one, so the saved coordinates
            // are put back before evaluation.
            oc.point.copy_local(at);
            for (int v = 1; v <= nv; v++) {
                // A variable whose old slice is absent or too short gets 0.
                vslices(v, o) =
                    v <= oc.slices.length() && oc.slices[v].length() >= oc.function_count
                        ? oc.point.interpolate(oc.slices[v])
                        : 0;
                const int a = shift && shift->axis && v <= (int)shift->axis->size()
                                  ? (*shift->axis)[size_t(v - 1)]
                                  : 0;
                // A variable tied to axis 1, 2 or 3 moves with the mesh: in the example above, 3
                // read at the old point becomes 5.
                if (a >= 1 && a <= 3)
                    vslices(v, o) += a == 1   ? shift->offset.x
                                     : a == 2 ? shift->offset.y
                                              : shift->offset.z;
            }
        }
        // Runs after the point loop because the interpolation needs the values at all selected
        // points together; the scatter then makes the result visible to the next cell.
        cx.interpolate_values(vslices, select);
        cx.scatter_coefficients(ucoflist, counts);
    }
    return ok;
}
