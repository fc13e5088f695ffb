// Reduction of the value-condition rows, scaling and equilibration, and the
// direct or iterative solve of the global system.
#include <lapacke.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "problem/PDEData.h"
#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/PoolLoop.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"
#include "system/DenseWork.h"
#include "system/MasterMatrix.h"

namespace {

// One tolerance serves the interior test, the whole-system test and the boundary-block test.
constexpr double symmetry_tolerance = 1e-6;

// The per-variable factor of a scaling selector digit (0 to 4).
double selector_factor(int selector, double q, double h) {
    // With q = 100 and h = 4 the selectors 0 to 4 give 1, 10, 100, 2.5 and 25. scale_factors traps
    // digits above 4 before it calls, so the default case is selector 4.
    switch (selector) {
    case 0:
        return 1;
    case 1:
        return std::sqrt(q);
    case 2:
        return q;
    case 3:
        return std::sqrt(q) / h;
    default:
        return q / h;
    }
}

// Division by a scale; a zero scale divides as multiplication by the largest double.
double divide_by(double x, double scale) {
    // A zero x over a zero scale stays 0 instead of becoming NaN, while an x larger than 1 in
    // magnitude overflows to infinity.
    return scale == 0 ? x * DBL_MAX : x / scale;
}

// Row r of scale_matrix: its entries in columns 1..T times d[r] e[column],
// counted in n, the zeros (left as they are) in z.
void scale_entries(LDVector& row, int r, int T, const double* d, const double* e, int64_t& n,
                   int64_t& z) {
    for (int k = 1; k <= row.len; k++) {
        const int c = row.key[k];
        if (c < 1 || c > T) continue;
        ++n;
        // The product d[r] * e[c] is formed first and then applied. scale_matrix, reduce_and_scale
        // and rescale_kept all scale through this function, so the same value and factors round
        // alike in each.
        if (row.val[k] == 0)
            ++z;
        else
            row.val[k] *= d[r] * e[c];
    }
}

} // namespace

// Tests symmetry first, then takes the boundary unknowns out of the interior rows if the system
// allows it, and leaves the outcome in "reduced", "symmetrized" and "symmetric" for reduce_rhs and
// prepare_solver. It returns true on every path.
bool MasterMatrix::reduce(bool symmetrize) {
    TRACE_FN_HINT("MasterMatrix::reduce", owner_thread);
    const bool timed = timing_switch.load();
    int start = timed ? GlobalData::elapsed_ms(0) : 0;
    symmetrized = false;
    // Both promises belong to one assembly: the mirror mark is used up here, and values kept by an
    // earlier build must not be put back over this one.
    mirrored = false;
    unscaled_kept = false;
    ServiceThreadVector* workers = pool();
    bool c = I == 0 || Tmx.check_symmetry(symmetry_tolerance, 1, I, workers);
    // An unsymmetric interior block is reduced as well, so that SYMMETRIZE can
    // take its symmetric part below.
    if (!(!coupling && !full_b && B >= 1 && G == 0 && K == 0)) {
        // Taken when a boundary row reaches an interior column, full_b is set, there are no
        // boundary rows, or there are global or constraint rows. The matrix stays whole, and
        // reduce_rhs sees the flag and leaves the right side alone.
        reduced = false;
        // Unreduced boundary, global and constraint rows count for the symmetry
        // of the whole system.
        if (c && T > I) c = Tmx.check_symmetry(symmetry_tolerance, I + 1, T - I, workers);
    } else {
        reduced = true;
        // Boundary rows that reach no interior column form a system of their own, so xB can be
        // found first. The interior rows II x + IB xB = b then need IB only on the right side: it
        // moves to IBmx, and reduce_rhs subtracts IB xB.
        Tmx.cut_columns(IBmx, 1, I + 1, I, B, workers);
        // The row list describes a one-pass cut and not this one; reduce_rhs must now use the
        // whole of IBmx.
        ib_listed = false;
        if (timed) log("Timing: extract IB %d\n", GlobalData::elapsed_ms(start));
        start = timed ? GlobalData::elapsed_ms(0) : 0;
        reduce_boundary_rows(timed, start);
        // The cut took columns above I only: the interior block, and so c, is unchanged.
        if (!c && symmetrize) {
            // A pair of entries 4 and 2 becomes 3 and 3, with 1 and -1 going to "antisymmetric".
            Tmx.symmetrize(antisymmetric);
            symmetrized = true;
            c = true;
        }
    }
    symmetric = c;
    Tsolver.symmetric = c;
    Tsolver.symmetry_state = c ? 1 : 2;
    return true;
}

// Shared by both reductions. The caller must know that the boundary rows reach no interior column,
// because whatever those rows held is replaced by a unit diagonal once BB is cut out.
void MasterMatrix::reduce_boundary_rows(bool timed, int start) {
    Tmx.cut_columns(BBmx, I + 1, I + 1, B, B, pool());
    if (timed) log("Timing: extract BB %d\n", GlobalData::elapsed_ms(start));
    start = timed ? GlobalData::elapsed_ms(0) : 0;
    Bsolver.set_matrix(&BBmx, "BBmx");
    boundary_settings.init(controls ? controls->vectors : nullptr,
                           controls ? controls->pool_slot : nullptr,
                           controls ? controls->random : nullptr);
    Bsolver.apply_settings(boundary_settings);
    // The result stays in Bsolver.symmetric, from which reduce_rhs sets the symmetry state again
    // after it has reapplied the settings.
    const bool bsym = BBmx.check_symmetry(symmetry_tolerance, 0, 0);
    Bsolver.symmetric = bsym;
    Bsolver.symmetry_state = bsym ? 1 : 2;
    // A unit row makes the full solve hand back the boundary values that reduce_rhs stores in the
    // right side. Scaling keeps this true: with factor 10 on both sides the row reads 100 y = 10
    // xb, and y times the column scale 10 is xb again.
    for (int r = I + 1; r <= M; r++)
        Tmx.set_diagonal_row(r, 1.0);
    if (timed) log("Timing: clear rowcol %d\n", GlobalData::elapsed_ms(start));
}

// The one-pass path depends on its order: symmetry test, boundary block, factors, then the pass
// over the rows, and last the second look at a mirrored block that has empty rows. Anything it
// cannot do in one pass goes through the three separate calls.
void MasterMatrix::reduce_and_scale(bool symmetrize, const DVector& r, const DVector& gr,
                                    const DVector& eq, int s) {
    TRACE_FN_HINT("MasterMatrix::reduce_and_scale", owner_thread);
    // Reading and clearing in one step makes the mark count for this build alone. It has to be
    // read before the fallback path, where reduce clears it.
    const bool known = mirrored.exchange(false);
    const bool reducible = !coupling && !full_b && B >= 1 && G == 0 && K == 0;
    builds++;
    unscaled_kept = false;
    if (!reducible || symmetrize || s < 0) {
        // Symmetrizing and equilibrating work on the reduced matrix.
        reduce(symmetrize);
        scale_factors(r, gr, eq, s);
        scale_matrix();
        return;
    }
    const bool timed = timing_switch.load();
    const int start = timed ? GlobalData::elapsed_ms(0) : 0;
    ServiceThreadVector* workers = pool();
    symmetrized = false;
    reduced = true;
    // A mirrored block is symmetric unless the test would meet an empty row
    // (see below); otherwise the test runs before the cut changes the rows.
    bool c = I == 0 || known || Tmx.check_symmetry(symmetry_tolerance, 1, I, workers);
    // Must come before scale_factors, which gives a boundary row a negative factor when its
    // diagonal is negative. After this call the diagonals are 1, so those factors keep their sign.
    reduce_boundary_rows(timed, start);
    // The factors read the boundary rows' diagonals, which the cut of the
    // interior rows leaves alone: the cut and the scaling are one pass.
    scale_factors(r, gr, eq, s);
    scaled_entries = scaled_zeros = 0;
    const bool scaling = row_scales.length() >= T && column_scales.length() >= T;
    const double* d = row_scales.data();
    const double* e = column_scales.data();
    IBmx.resize1(I, B, -1);
    if (ib_listed) {
        // Every other row is empty.
        for (int32_t i : ib_rows)
            IBmx.row(i).len = 0;
    } else {
        IBmx.clear_rows();
    }
    std::atomic<int64_t> entries{0}, zeros{0};
    std::atomic<bool> empty{false};
    // Fixed chunks of rows, each listing its rows of IBmx with entries; the
    // workers take the chunks as they come free.
    const int nc = pool_loop::chunk_count(T);
    // Chunks are numbered from 1, so slot 0 stays unused. They cover all T rows: boundary rows are
    // scaled too, though only interior rows are cut.
    std::vector<std::vector<int32_t>> listed((size_t)nc + 1);
    const bool keep = keep_unscaled && scaling;
    if (keep) unscaled_chunks.resize((size_t)nc + 1);
    std::atomic<int> next{0};
    // Every worker runs this same loop until the chunks run out. A row belongs to one chunk and a
    // chunk to one worker, so the rows need no lock.
    auto cut = [&] {
        int64_t n = 0, z = 0;
        bool none = false;
        // fetch_add gives each chunk number to a single worker. Relaxed order is enough because
        // the counter does not publish any other data.
        for (int c; (c = next.fetch_add(1, std::memory_order_relaxed) + 1) <= nc;) {
            // If a chunk were 4 rows and T were 10, chunk 3 would run from row 9 to row 10, cut
            // short by the minimum.
            const int first = (c - 1) * pool_loop::chunk + 1;
            const int last = std::min(T, c * pool_loop::chunk);
            // The chunk's lists are filled here and handed over once: their
            // headers share cache lines with the neighbouring chunks', which
            // other workers fill at the same time.
            std::vector<double> kept;
            std::vector<int32_t> rows;
            // Swapping in the buffer of the previous build and clearing it reuses its memory
            // instead of allocating anew.
            if (keep) kept.swap(unscaled_chunks[(size_t)c]);
            kept.clear();
            for (int i = first; i <= last; i++) {
                if (i <= I) {
                    // The length is read before the cut, as the symmetry test skipped for a
                    // mirrored block would have read it.
                    none = none || Tmx.row(i).len == 0;
                    Tmx.cut_row(IBmx, i, i, I + 1, M);
                    if (IBmx.row(i).len > 0) rows.push_back(i);
                }
                // Copied between the cut and the scaling: the copy then has the lengths of the
                // reduced rows, which rescale_kept walks, and holds values that no factor has
                // touched. Row storage counts from 1, hence val + 1.
                if (keep) {
                    const LDVector& row = Tmx.row(i);
                    kept.insert(kept.end(), row.val + 1, row.val + 1 + row.len);
                }
                if (scaling) scale_entries(Tmx.row(i), i, T, d, e, n, z);
            }
            if (keep) unscaled_chunks[(size_t)c].swap(kept);
            listed[(size_t)c].swap(rows);
        }
        // Each worker counts locally and adds its totals once, so the shared counters are not
        // contended for every entry.
        entries += n;
        zeros += z;
        if (none) empty.store(true, std::memory_order_relaxed);
    };
    if (workers && workers->count() > 1 && nc >= 2)
        pool_loop::each_worker(*workers, "MasterMatrix::reduce_and_scale", [&](int) { cut(); });
    else
        cut();
    // Rows ascend within a chunk and the lists are joined by chunk number, so ib_rows ascends
    // whichever worker took which chunk.
    ib_rows.clear();
    for (const std::vector<int32_t>& l : listed)
        ib_rows.insert(ib_rows.end(), l.begin(), l.end());
    ib_listed = true;
    if (scaling) {
        scaled_entries = (int32_t)entries.load();
        scaled_zeros = (int32_t)zeros.load();
    }
    // The test fails at an entry whose column is an empty interior row; the
    // interior columns' keys are as they were before the cut.
    if (known && I > 0 && empty.load()) {
        // Marks the empty interior rows. If row 3 is empty and row 5 has an entry in column 3, the
        // block counts as unsymmetric.
        std::vector<char> hollow((size_t)I + 1, 0);
        for (int i = 1; i <= I; i++)
            hollow[(size_t)i] = Tmx.row(i).len == 0;
        for (int i = 1; c && i <= I; i++) {
            const LDVector& row = Tmx.row(i);
            for (int k = 1; k <= row.len && row.key[k] <= I; k++)
                if (row.key[k] >= 1 && hollow[(size_t)row.key[k]]) {
                    c = false;
                    break;
                }
        }
    }
    symmetric = c;
    Tsolver.symmetric = c;
    Tsolver.symmetry_state = c ? 1 : 2;
    // Raised only after every chunk has handed over its values.
    unscaled_kept = keep;
    // The interior rows' cut, with the scaling folded in.
    if (timed) log("Timing: extract IB %d\n", GlobalData::elapsed_ms(start));
}

// Works on the structure left by the last one-pass build and replaces values only. The kept copies
// are not used up, so after a success it can be called again with other ranges.
bool MasterMatrix::rescale_kept(const DVector& r, const DVector& gr, const DVector& eq, int s) {
    TRACE_FN_HINT("MasterMatrix::rescale_kept", owner_thread);
    const int nc = pool_loop::chunk_count(T);
    if (!unscaled_kept || s < 0 || Tmx.n != T || unscaled_chunks.size() != (size_t)nc + 1)
        return false;
    // From here the values of "Tmx" are being overwritten. The flag comes back only at the end, so
    // after a failed attempt a further call refuses at once.
    unscaled_kept = false;
    ServiceThreadVector* workers = pool();
    // Each chunk's rows take their values back in order; the lengths must add up.
    std::atomic<bool> fits{true};
    auto chunks = [&](auto&& body) {
        pool_loop::run(
            workers, nc, "MasterMatrix::rescale_kept",
            [&](int c0, int c1) {
                for (int c = c0; c <= c1; c++)
                    body(c, (c - 1) * pool_loop::chunk + 1, std::min(T, c * pool_loop::chunk));
            },
            2);
    };
    chunks([&](int c, int first, int last) {
        const std::vector<double>& kept = unscaled_chunks[(size_t)c];
        size_t at = 0;
        for (int i = first; i <= last; i++) {
            LDVector& row = Tmx.row(i);
            // With 7 kept values, row lengths 3, 2 and 2 end exactly at 7. Lengths 3, 2 and 3
            // would need 8 and stop here before reading past the end; 3, 2 and 1 end at 6 and fail
            // the test after the loop.
            if (at + (size_t)row.len > kept.size()) {
                fits.store(false, std::memory_order_relaxed);
                return;
            }
            std::copy(kept.data() + at, kept.data() + at + row.len, row.val + 1);
            at += (size_t)row.len;
        }
        if (at != kept.size()) fits.store(false, std::memory_order_relaxed);
    });
    if (!fits.load()) return false;
    // As the build: the factors read the restored boundary rows.
    scale_factors(r, gr, eq, s);
    const double* d = row_scales.data();
    const double* e = column_scales.data();
    std::atomic<int64_t> entries{0}, zeros{0};
    chunks([&](int, int first, int last) {
        int64_t n = 0, z = 0;
        for (int i = first; i <= last; i++)
            scale_entries(Tmx.row(i), i, T, d, e, n, z);
        entries += n;
        zeros += z;
    });
    scaled_entries = (int32_t)entries.load();
    scaled_zeros = (int32_t)zeros.load();
    // The build's symmetry result is handed on without a new test.
    Tsolver.symmetric = symmetric;
    Tsolver.symmetry_state = symmetric ? 1 : 2;
    unscaled_kept = true;
    return true;
}

// Solves BB xB = rhsB, subtracts IB xB from the interior right side and stores xB in the boundary
// rows. BBmx and IBmx were cut out before scaling, so this must run on the unscaled right side,
// ahead of scale_rhs.
bool MasterMatrix::reduce_rhs() {
    TRACE_FN_HINT("MasterMatrix::reduce_rhs", owner_thread);
    if (B == 0 || !reduced) return true;
    DVector xb, bb;
    xb.name = "uB";
    bb.name = "rhsB";
    xb.resize(B, B);
    xb.fill(0);
    bb.resize(B, B);
    for (int i = 1; i <= B; i++)
        bb[i] = rhs[I + i];
    int result;
    // The size of the boundary block decides here, not that of the system: at the default limit of
    // 20, 19 boundary rows are factorised and 20 go to the iterative solver.
    if (B < direct_small_limit) {
        result = solve_direct(BBmx, xb, bb);
    } else {
        Bsolver.apply_settings(boundary_settings);
        Bsolver.symmetry_state = Bsolver.symmetric ? 1 : 2;
        result = Bsolver.cg(xb, bb);
        log("CG it=%d itlimit=%d Flag=%s Xnorm=%g\n", Bsolver.iterations, Bsolver.iteration_limit,
            SparseCG::status_name(Bsolver.status), Bsolver.Xnorm);
    }
    // The right side has not been changed yet, so a failure leaves it as it was assembled.
    if (result < 0) {
        failed(B < direct_small_limit ? "Direct Failed" : SparseCG::status_name(Bsolver.status));
        return false;
    }
    if (I > 0 && ib_listed) {
        // The other rows of IBmx are empty.
        const double* x = xb.data();
        double* b = rhs.data();
        // With an entry 2 in IBmx, a boundary value 3 and a right side of 10, the row ends at 10 -
        // 6 = 4.
        for (int32_t i : ib_rows) {
            const LDVector& r = IBmx.row(i);
            double s = 0;
            for (int k = 1; k <= r.len; k++)
                s += r.val[k] * x[r.key[k]];
            b[i] -= s;
        }
    } else if (I > 0) {
        DVector bi;
        bi.resize(I, I);
        for (int i = 1; i <= I; i++)
            bi[i] = rhs[i];
        IBmx.subtract_product(bi, xb);
        for (int i = 1; i <= I; i++)
            rhs[i] = bi[i];
    }
    // The boundary rows of "Tmx" are unit rows now, so their right side has to be the solution
    // itself.
    for (int i = 1; i <= B; i++)
        rhs[I + i] = xb[i];
    return true;
}

// The tens of |s| select the left (row) factor and the units the right (column) factor. For s =
// 23, a range of 100 and an equation scale of -4, the right factor is 10 / 4 = 2.5 and the left
// one -100.
void MasterMatrix::scale_factors(const DVector& r, const DVector& gr, const DVector& eq, int s) {
    TRACE_FN_HINT("MasterMatrix::scale_factors", owner_thread);
    ranges.copy(r);
    global_ranges.copy(gr);
    equation_scales.copy(eq);
    scaled = s != 0;
    const int L = std::abs(s) / 10, R = std::abs(s) % 10;
    row_scales.resize(T, T);
    column_scales.resize(T, T);
    const int F = ranges.length();
    DVector rsI, lsI;
    rsI.name = "rsI";
    lsI.name = "lsI";
    rsI.resize(F, F);
    lsI.resize(F, F);
    for (int v = 1; v <= F; v++) {
        const double q = ranges[v];
        // A variable without an equation scale counts as 1.
        const double e = v <= equation_scales.length() ? equation_scales[v] : 1;
        const double h = std::fabs(e);
        if (R > 4) raise_trap("Illegal right scaling selector");
        const double right = selector_factor(R, q, h);
        if (L > 4) raise_trap("Illegal left scaling selector");
        double left = selector_factor(L, q, h);
        // A negative equation scale changes the sign of the whole equation. The column factor
        // stays positive, so the unknown keeps its sign.
        if (e < 0) left = -left;
        rsI[v] = right;
        lsI[v] = left;
    }
    // Rows whose variable number lies outside the table get the factor 1.
    auto factor = [&](const DVector& f, int row) {
        const int v = row_variables[row];
        return v >= 1 && v <= f.length() ? f[v] : 1.0;
    };
    // Equilibration replaces the selector factors for the interior rows only; the boundary rows
    // below still use rsI.
    if (s < 0) {
        LiuEquilibration();
    } else {
        double* d = row_scales.data();
        double* e = column_scales.data();
        pool_loop::run(pool(), I, "MasterMatrix::scale_factors", [&](int first, int last) {
            for (int i = first; i <= last; i++) {
                d[i] = factor(lsI, i);
                e[i] = factor(rsI, i);
            }
        });
    }
    // The variable's right factor goes on both sides. A negative diagonal turns the row's sign, so
    // the scaled diagonal is positive: -2 with f = 3 becomes (-3)(-2)(3) = 18.
    for (int i = I + 1; i <= M; i++) {
        const double f = factor(rsI, i);
        row_scales[i] = column_scales[i] = f;
        if (Tmx.get_element(i, i) < 0) row_scales[i] = -f;
    }
    for (int i = M + 1; i <= M + G; i++) {
        double f = 1;
        // g is the fourth root of the row's sum of squares, and f is a power of ten near 1/g. A
        // sum of 1e10 gives g = 316, log10 of about 2.5, cut to 2, and f = 0.01. Between 0.1 and
        // 10 f is 1. An empty row also gets 1, which avoids the logarithm of zero.
        if (scaled) {
            const double g = std::sqrt(std::sqrt(Tmx.row_sumsq(i, 0)));
            f = g == 0 ? 1 : std::pow(10.0, -std::trunc(std::log10(g)));
        }
        row_scales[i] = column_scales[i] = f;
    }
    // Constraint rows are negated but not resized, even when s is 0.
    for (int i = M + G + 1; i <= T; i++) {
        column_scales[i] = 1;
        row_scales[i] = -1;
    }
}

// Scales the interior block over and over by the inverse roots of its row and column maxima,
// gathers the factors in row_scales and column_scales, and then takes the scaling out of the
// matrix again. It has to be followed by scale_matrix, which applies the gathered factors.
int MasterMatrix::LiuEquilibration() {
    TRACE_FN_HINT("MasterMatrix::LiuEquilibration", owner_thread);
    Tmx.cross_index(); // the structure may have changed since an index was built
    if (row_scales.length() < I) row_scales.resize(I, T);
    if (column_scales.length() < I) column_scales.resize(I, T);
    double* d = row_scales.data();
    double* e = column_scales.data();
    for (int r = 1; r <= I; r++)
        d[r] = e[r] = 1;
    const int start = GlobalData::elapsed_ms(0);
    int pass = 0;
    for (pass = 1; pass <= 100; pass++) {
        double dmx = 0;
        for (int j = 1; j <= I; j++) {
            const double p = Tmx.row_max(j, 0, 1, I);
            const double q = Tmx.column_max(j, 0, 1, I);
            // The factors of such a row keep their present values and do not enter dmx, so the
            // other rows can still converge.
            if (p == 0 || q == 0) {
                // An empty row or column cannot be equilibrated: the matrix is singular there.
                singular_trap(j);
                continue;
            }
            // Both maxima were read before either scaling. A single entry 16 gives g = l = 0.25
            // and becomes 1; dmx is 0.75 in that pass, 0 in the next, and the loop ends.
            const double g = 1 / std::sqrt(p), l = 1 / std::sqrt(q);
            d[j] *= g;
            e[j] *= l;
            Tmx.scale_row(j, g, 1, I);
            Tmx.scale_column(j, l, 1, I);
            dmx = std::max({dmx, std::fabs(1 - l), std::fabs(1 - g)});
        }
        log("pass %d Dmx=%g  %d MS\n", pass, dmx, GlobalData::elapsed_ms(start));
        Tmx.progress_update(0, pass);
        if (dmx <= 0.001) break;
    }
    // A loop that runs out leaves pass at 101.
    if (pass > 100) pass = 100;
    log("Equilibration Done %d Passes\n", pass);
    // Puts the matrix back to its unscaled values, up to rounding. Without this scale_matrix would
    // apply the factors a second time.
    for (int j = 1; j <= I; j++) {
        Tmx.scale_row(j, divide_by(1, d[j]), 1, I);
        Tmx.scale_column(j, divide_by(1, e[j]), 1, I);
    }
    // The signs go in after the matrix is restored; a factor negated earlier would have turned the
    // row's sign in the division above.
    for (int r = 1; r <= I; r++) {
        const int v = row_variables[r];
        if (v >= 1 && v <= equation_scales.length() && equation_scales[v] < 0) d[r] = -d[r];
    }
    return I;
}

// The value is passed by reference, so f can change the entry in place.
template <class F> void MasterMatrix::each_entry(F f) {
    for (int r = 1; r <= Tmx.n; r++) {
        LDVector& row = Tmx.row(r);
        for (int k = 1; k <= row.len; k++) {
            const int c = row.key[k];
            if (c >= 1 && c <= T) f(row.val[k], r, c);
        }
    }
}

void MasterMatrix::scale_matrix() {
    TRACE_FN_HINT("MasterMatrix::scale_matrix", owner_thread);
    scaled_entries = scaled_zeros = 0;
    // Without factors for all T rows the matrix stays unscaled and both counts stay 0.
    if (row_scales.length() < T || column_scales.length() < T) return;
    const double* d = row_scales.data();
    const double* e = column_scales.data();
    std::atomic<int64_t> entries{0}, zeros{0};
    pool_loop::run(
        pool(), Tmx.n, "MasterMatrix::scale_matrix",
        [&](int first, int last) {
            int64_t n = 0, z = 0;
            for (int r = first; r <= last; r++)
                scale_entries(Tmx.row(r), r, T, d, e, n, z);
            entries += n;
            zeros += z;
        },
        4096);
    scaled_entries = (int32_t)entries.load();
    scaled_zeros = (int32_t)zeros.load();
}

// Dividing by the two factors can differ in the last bits from the value before scaling;
// rescale_kept restores copies instead.
void MasterMatrix::unscale_matrix() {
    TRACE_FN_HINT("MasterMatrix::unscale_matrix", owner_thread);
    if (row_scales.length() < T || column_scales.length() < T) return;
    const double* d = row_scales.data();
    const double* e = column_scales.data();
    each_entry([&](double& a, int r, int c) { a = divide_by(divide_by(a, e[c]), d[r]); });
}

// Only the row factors act on the right side. For 4x = 8 with row factor 0.5 and column factor
// 0.25, the scaled system is 0.5y = 4, so y = 8, and unscale_solution gives x = 8 * 0.25 = 2.
void MasterMatrix::scale_rhs() {
    if (row_scales.length() < T) return;
    for (int r = 1; r <= T; r++)
        rhs[r] *= row_scales[r];
}

void MasterMatrix::unscale_rhs() {
    if (row_scales.length() < T) return;
    for (int r = 1; r <= T; r++)
        rhs[r] = divide_by(rhs[r], row_scales[r]);
}

void MasterMatrix::unscale_solution() {
    if (column_scales.length() < T) return;
    for (int r = 1; r <= T; r++)
        solution[r] *= column_scales[r];
}

// Replaces the right side by rhs - Tmx * solution. Matrix, solution and right side must all be
// scaled or all unscaled for the difference to mean anything.
void MasterMatrix::solve_residual() {
    TRACE_FN_HINT("MasterMatrix::solve_residual", owner_thread);
    if (T == 0) return;
    product_work.resize(T, T);
    Tmx.mvthread(product_work, solution, controls ? controls->pool() : nullptr);
    rhs.sub(product_work);
}

void MasterMatrix::failed(const char* status) {
    ++failed_solves;
    log("***** %s\n", status);
}

// Solves the system as it stands in "Tmx" and rhs; reduction and scaling are the caller's steps. A
// negative result means failure.
int MasterMatrix::solve(bool print, int digits) {
    TRACE_FN_HINT("MasterMatrix::solve", owner_thread);
    Tmx.set_digits(digits);
    print_digits = digits;
    if (print) {
        FILE* f = thread_log();
        dump_system(f, "Matrix", "**");
        print_rhs(f, "RHS", "*");
    }
    auto reports = [&](const char* name, bool preconditioned) {
        if (!modes_report && !condition_report) return;
        // The reports work on dense matrices, so the direct solver's size limit applies to them as
        // well.
        if (T > direct_limit) {
            log("%s MXMODES/MXCOND skipped: size %d exceeds DIRECT_LIMIT %d\n", name, T,
                direct_limit);
            return;
        }
        DenseWork work;
        if (modes_report) show_modes(work, name, preconditioned);
        if (condition_report) show_condition(work, name, preconditioned);
    };
    reports("Primary", false);
    bool use_direct;
    if (direct) {
        log("Solve Direct size=%d Limit=%d\n", T, direct_limit);
        // The large limit is inclusive and the small one is not: at the defaults a direct solve is
        // allowed up to 20000 unknowns when asked for, and otherwise chosen up to 19.
        use_direct = T <= direct_limit;
        if (!use_direct && !warned) {
            warned = true;
            if (global_data.silent)
                log("Problem size %d exceeds DIRECT_LIMIT %d: using the iterative solver\n", T,
                    direct_limit);
            else
                Dialog::pause_quit("Error",
                                   "Problem size exceeds DIRECT_LIMIT. Using iterative solver.");
        }
    } else {
        use_direct = T < direct_small_limit;
    }
    if (use_direct) {
        // The iterative solver does not run on this path, so its count and label are set here;
        // they would otherwise still describe an earlier solve.
        Tsolver.iterations = 0;
        Tsolver.method_label.set("Direct");
        const int result = solve_direct(Tmx, solution, rhs);
        if (result < 0) {
            solution.fill(0); // a failed factorisation leaves no increment
            failed("Direct Failed");
        }
        return result;
    }
    const int result = solve_iterative();
    reports("Preconditioned", true);
    return result;
}

void MasterMatrix::prepare_solver() {
    Tsolver.apply_settings(solve_settings);
    // With constraint rows present the length is M + G, which ends just before them.
    Tsolver.norm_length = K > 0 ? k_offset : 0;
    Tsolver.symmetric = symmetric;
    Tsolver.symmetry_state = symmetric ? 1 : 2;
    // Merged blocks are used by the block-inverse preconditioner alone, and only after a merge has
    // made some; all other cases take the blocks as first built.
    if (solve_settings.precon == precon_blockinv && merged_blocks.length() > 0)
        Tsolver.set_blocks(merged_g_block, merged_k_block, k_offset, merged_blocks);
    else
        Tsolver.set_blocks(g_block, k_block, k_offset, Pblocksizes);
}

void MasterMatrix::solve_many(const std::vector<DVector>& rhs_list, std::vector<DVector>& solutions,
                              std::vector<int>& results, int digits) {
    TRACE_FN_HINT("MasterMatrix::solve_many", owner_thread);
    const size_t k = rhs_list.size();
    solutions.resize(k);
    results.assign(k, 0);
    auto one = [&](size_t q) {
        rhs.copy(rhs_list[q]);
        results[q] = solve(false, digits);
        solutions[q].copy(solution);
    };
    // solve handles the direct method and the reports, so those cases go one by one. An empty list
    // also ends here, which keeps rhs_list[k - 1] below within range.
    if (direct || T < direct_small_limit || modes_report || condition_report || k < 2) {
        for (size_t q = 0; q < k; q++)
            one(q);
        return;
    }
    Tmx.set_digits(digits);
    print_digits = digits;
    prepare_solver();
    std::vector<DVector*> xs(k);
    std::vector<const DVector*> bs(k);
    for (size_t q = 0; q < k; q++) {
        xs[q] = &solutions[q];
        bs[q] = &rhs_list[q];
    }
    std::vector<int> statuses;
    Tsolver.cg_block(xs, bs, statuses);
    log("CG block of %d: it=%d itlimit=%d\n", (int)k, Tsolver.iterations, Tsolver.iteration_limit);
    if (timing_switch.load())
        log("Timing: SparseCG %s prepare %d ms, iterations %d ms\n", Tsolver.method_label.c_str(),
            Tsolver.prepare_ms, Tsolver.iterate_ms);
    for (size_t q = 0; q < k; q++) {
        results[q] = statuses[q];
        // A failed solve takes the single path, with its fallbacks.
        if (statuses[q] < 0) one(q);
    }
    // A repeated single solve leaves its own pair in rhs and solution, so the last pair is copied
    // back after the loop.
    rhs.copy(rhs_list[k - 1]);
    solution.copy(solutions[k - 1]);
    last_norm = Tsolver.Xnorm;
}

int MasterMatrix::solve_iterative() {
    solution.fill(0);
    auto report = [&]() {
        log("CG it=%d itlimit=%d Flag=%s Xnorm=%g\n", Tsolver.iterations, Tsolver.iteration_limit,
            SparseCG::status_name(Tsolver.status), Tsolver.Xnorm);
        if (timing_switch.load())
            log("Timing: SparseCG %s prepare %d ms, iterations %d ms\n",
                Tsolver.method_label.c_str(), Tsolver.prepare_ms, Tsolver.iterate_ms);
        last_norm = Tsolver.Xnorm;
    };
    prepare_solver();
    int result = Tsolver.cg(solution, rhs);
    report();
    // Running into the iteration limit does not count as a breakdown and gets no fallback.
    if (result < 0 && fallback && Tsolver.status != cg_limit) {
        bool retried_ok = false;
        if (Tsolver.method == method_lanczos || Tsolver.method == method_lanczos2) {
            // The settings are changed only while prepare_solver reads them and are put back
            // before the second run, so the next solve starts with the chosen method. A limit of
            // 500 becomes 2000 for the retry.
            const int method = solve_settings.method, limit = solve_settings.iteration_limit;
            solve_settings.method = method_vandenberg;
            solve_settings.iteration_limit = limit * 4;
            prepare_solver();
            solve_settings.method = method;
            solve_settings.iteration_limit = limit;
            const int second = Tsolver.cg(solution, rhs);
            report();
            retried_ok = second >= 0;
            if (retried_ok) result = second;
        }
        // As a last resort the solution is what the preconditioner makes of the right side. The
        // result stays negative, so the solve is still counted as failed.
        if (!retried_ok) Tsolver.precondition(solution, nullptr, rhs);
    }
    if (result < 0) failed(SparseCG::status_name(Tsolver.status));
    return result;
}

// Factorises a dense copy, so the sparse matrix and b keep their values. "dense" and "pivots" are
// shared by the boundary and the full solve, and each call overwrites them. Returns 0, or -3 on
// failure.
int MasterMatrix::solve_direct(FSparseMatrix& matrix, DVector& x, const DVector& b) {
    TRACE_FN_HINT("MasterMatrix::solve_direct", owner_thread);
    const int n = matrix.n;
    const bool timed = timing_switch.load();
    int start = timed ? GlobalData::elapsed_ms(0) : 0;
    const int h = matrix.progress_start("Solve Direct", n);
    matrix.to_dense(dense, 0);
    if (timed) log("Timing: Explode Tmx time=%d ms\n", GlobalData::elapsed_ms(start));
    start = timed ? GlobalData::elapsed_ms(0) : 0;
    x.resize(n, std::max(n, x.capacity()));
    for (int i = 1; i <= n; i++)
        x[i] = b[i];
    int result = 0;
    if (n > 0) {
        pivots.resize(n, n);
        if (dense_library) {
            int info;
            {
                // The mask lives only for the library call; the braces end it before the result is
                // examined.
                FPTrapMask hold;
                info = LAPACKE_dgesv(LAPACK_COL_MAJOR, n, 1, dense.elem, n, pivots.data() + 1,
                                     x.data() + 1, n);
            }
            if (info != 0) {
                log("DGESV RETURNS %d\n", info);
                if (flush_switch) std::fflush(thread_log());
                result = -3;
                // A positive info is the position of an exactly zero pivot and can be reported as
                // a row. A negative one marks a bad argument and names no row.
                if (info > 0) singular_trap(info);
            }
        } else if (dense.factor_solve(x, pivots) != 0) {
            result = -3;
        }
    }
    if (timed) log("Timing: Solve Direct Tmx time=%d ms\n", GlobalData::elapsed_ms(start));
    matrix.progress_reset(h);
    return result;
}

// Names the row by variable and coefficient, as in "row 12 (u.7)", or by number alone when the row
// tables do not reach it. The whole system goes to the log before the dialog appears.
void MasterMatrix::singular_trap(int row) {
    TRACE_FN_HINT("MasterMatrix::singular_trap", owner_thread);
    const char* name = "";
    if (row >= 1 && row <= row_variables.length()) {
        const int v = row_variables[row];
        // A row without a valid variable number keeps the empty name.
        if (v >= 1 && v <= names.length) name = names[v].c_str();
    }
    char message[512];
    if (row < 1 || row > row_variables.length() || row > row_coefficients.length())
        std::snprintf(message, sizeof message, "Matrix is singular at row %d (%s): \n", row, name);
    else
        std::snprintf(message, sizeof message, "Matrix is singular at row %d (%s.%d): \n", row,
                      name, row_coefficients[row]);
    std::string title = std::string(">>>>>>>>>>>>>>>> ERROR\n") + message;
    dump_system(thread_log(), title.c_str(), "**");
    Dialog::pause_quit("Error", message);
}
