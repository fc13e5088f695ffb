// Preconditioner builds and triangular solves of SparseMatrix.
#include <algorithm>
#include <cmath>
#include <vector>

#include "DBandMatrix.h"
#include "BlockFactors.h"
#include "CompactMatrix.h"
#include "DMatrix.h"
#include "LVector.h"
#include "MatrixWork.h"
#include "RTException.h"
#include "SparseMatrix.h"
#include "TraceStack.h"

// Fills d with the inverse of each diagonal element, or its square root when symmetric, for
// scaling from both sides. Returns false at the first row whose entries are all zero, leaving d
// incomplete.
bool SparseMatrix::diag_inverse(DVector& d, bool symmetric) const {
    TRACE_FN("SparseMatrix::diag_inverse");
    d.resize(n, 0);
    double* dp = d.data();
    std::fill(dp + 1, dp + 1 + n, 0.0);
    for (int i = 1; i <= n; i++) {
        const LDVector& r = rows[i];
        if (r.len == 0) {
            // An empty row is scaled by 1 rather than treated as a failure.
            dp[i] = 1;
            continue;
        }
        double s = 0, a = 0;
        for (int k = 1; k <= r.len; k++) {
            s += r.val[k] * r.val[k];
            if (r.key[k] == i) a = r.val[k];
        }
        // The diagonal is judged against its row's root mean square, so the test does not depend
        // on the row's scale. Entries 3 and 4 with 4 on the diagonal give rms 3.54 and d = 0.25,
        // or 0.5 when symmetric; a missing or negligible diagonal gives 1 / rms.
        double rms = std::sqrt(s / r.len);
        if (std::fabs(a) > 1e-9 * rms)
            dp[i] = 1 / a;
        else if (rms > 0)
            dp[i] = 1 / rms;
        else
            return false;
    }
    if (symmetric)
        for (int i = 1; i <= n; i++)
            dp[i] = std::sqrt(std::fabs(dp[i]));
    return true;
}

// Gathers the squared column norms in one pass over the rows, then turns each into a scale factor.
void SparseMatrix::column_scale(DVector& d, bool symmetric) const {
    TRACE_FN("SparseMatrix::column_scale");
    d.resize(n, 0);
    double* dp = d.data();
    std::fill(dp + 1, dp + 1 + n, 0.0);
    for (int i = 1; i <= n; i++) {
        const LDVector& r = rows[i];
        for (int k = 1; k <= r.len; k++)
            if (r.key[k] >= 1 && r.key[k] <= n) dp[r.key[k]] += r.val[k] * r.val[k];
    }
    for (int c = 1; c <= n; c++) {
        // A column of 3 and 4 sums to 25, so its factor is sqrt(1/25) = 0.2, and symmetric scaling
        // takes a further root, 0.447. A zero column keeps 1, avoiding the division.
        double v = dp[c] == 0 ? 1.0 : 1 / dp[c];
        v = std::sqrt(v);
        if (symmetric) v = std::sqrt(v);
        dp[c] = v;
    }
}

// Builds p as the block-diagonal inverse of this matrix, or the inverse roots when symmetric. The
// list gives consecutive block sizes from row 1 on; sizes of zero or less take no rows. Returns
// false when a block cannot be inverted, with the earlier blocks already written to p.
bool SparseMatrix::diag_bip(SparseMatrix& p, const NVector& list, bool symmetric, int schur_block) {
    TRACE_FN("SparseMatrix::diag_bip");
    p.resize1(n, m, -1);
    int h = progress_start("Build Preconditioner", n);
    DMatrix s, inv, rblock, q;
    MatrixWork& work = MatrixWork::current();
    // Rows covered by the blocks so far: sizes 2 and 3 put the second block at d = 2, rows and
    // columns 3 to 5.
    int d = 0;
    for (int e = 1; e <= list.length(); e++) {
        int k = list.data()[e];
        if (k <= 0) continue;
        if (e % 256 == 0) progress_update(h, e);
        if (d + k > n) raise_length_error(d + k, n, "SparseMatrix::diag_bip block list");
        s.Resize(k, k, 0);
        // Only stored entries are copied below, so the positions the sparse rows lack must be
        // zero, not left from the last block.
        s.fill(0);
        for (int j = 1; j <= k; j++) {
            const LDVector& r = rows[d + j];
            for (int t = 1; t <= r.len; t++) {
                int c = r.key[t];
                if (c > d && c <= d + k) s(j, c - d) = r.val[t];
            }
        }
        // This step applies the rows of p already written for the earlier blocks, so blocks must
        // be built in list order; the first block has none before it.
        if (e == schur_block && d > 0) {
            extract_block(rblock, 1, d + 1, d, k);
            p.dense_product(q, rblock);
            s.transposed_product(rblock, q);
        }
        bool ok;
        if (symmetric) {
            ok = inv.inverse_root(s, 1, work);
        } else {
            inv.Resize(k, k, 0);
            inv.copy(s);
            ok = inv.invert(work);
        }
        if (!ok) {
            progress_reset(h);
            return false;
        }
        for (int j = 1; j <= k; j++) {
            LDVector& r = p.rows[d + j];
            if (r.capacity() < k) r.xresize(k, k);
            r.len = k;
            // Each row stores its whole block width, zeros included, with ascending column keys.
            for (int c = 1; c <= k; c++) {
                r.key[c] = d + c;
                r.val[c] = inv(j, c);
            }
        }
        d += k;
    }
    progress_reset(h);
    return true;
}

// Keeps each diagonal block as LU factors with pivots instead of an explicit inverse. Unlike
// diag_bip, a singular block does not stop the build.
void SparseMatrix::diag_bipLU(BlockFactors& f, const NVector& list, int) {
    TRACE_FN("SparseMatrix::diag_bipLU");
    int count = list.length();
    f.blocks.resize(count);
    f.pivots.resize(count);
    f.sizes.copy(list);
    int h = progress_start("Build Preconditioner", n);
    int d = 0;
    for (int e = 1; e <= count; e++) {
        int k = list.data()[e];
        if (k <= 0) continue;
        if (e % 256 == 0) progress_update(h, e);
        if (d + k > n) raise_length_error(d + k, n, "SparseMatrix::diag_bipLU block list");
        // The vectors of blocks are 0-based while the list is 1-based. Matrices from an earlier
        // build are reused.
        if (!f.blocks[e - 1]) f.blocks[e - 1] = std::make_unique<DMatrix>();
        if (!f.pivots[e - 1]) f.pivots[e - 1] = std::make_unique<LVector>();
        DMatrix& b = *f.blocks[e - 1];
        LVector& piv = *f.pivots[e - 1];
        b.Resize(k, k, 0);
        b.fill(0);
        for (int j = 1; j <= k; j++) {
            const LDVector& r = rows[d + j];
            for (int t = 1; t <= r.len; t++) {
                int c = r.key[t];
                if (c > d && c <= d + k) b(j, c - d) = r.val[t];
            }
        }
        piv.resize(k, 0);
        if (b.lapack_factor(piv) != 0) {
            // A singular block acts as the identity; its pivots are made trivial.
            b.set_diagonal(0, 1);
            for (int j = 1; j <= k; j++)
                piv.data()[j] = j;
        }
        d += k;
    }
    progress_reset(h);
}

// Incomplete Cholesky factor on the pattern of a, with no fill in the first pass. That pass
// computes the lower part row by row, and the second mirrors it into the upper part. Returns false
// on a missing diagonal, an unacceptable pivot or a stop request.
bool SparseMatrix::ic_factor(SparseMatrix& a, int limit) {
    TRACE_FN("SparseMatrix::ic_factor");
    // Gives both matrices the same positions, which is why ai.val[k] can be paired with fi.val[k]
    // below.
    copy_pattern(a);
    // Position of the diagonal within each row; nonzero for every row the first pass has finished.
    std::vector<int> p(n + 1, 0);
    // Zero stands for n, so no row lies past the limit and every negative pivot fails.
    if (limit == 0) limit = n;
    int h = progress_start("Factoring", n);
    for (int i = 1; i <= n; i++) {
        if (i % 256 == 0) progress_update(h, i);
        LDVector& fi = rows[i];
        const LDVector& ai = a.rows[i];
        if (fi.len == 0) {
            progress_reset(h);
            return false;
        }
        for (int k = 1; k <= fi.len && fi.key[k] <= i; k++) {
            int c = fi.key[k];
            double e = rowdot(i, c, c);
            if (c < i) {
                // The diagonal of row c already holds the reciprocal of its pivot, so this
                // multiplication is the division by it.
                fi.val[k] = (ai.val[k] - e) * rows[c].val[p[c]];
            } else {
                // The diagonal is raised by one percent to keep pivots positive despite the
                // dropped fill. With a diagonal of 4 and e = 0, t is 4.04 and 0.4975 is stored.
                double t = 1.01 * ai.val[k] - e;
                p[i] = k;
                if (t > 0) {
                    fi.val[k] = 1 / std::sqrt(t);
                } else if (t < 0 && i > limit) {
                    // Past the limit a negative pivot is accepted by magnitude; a zero one fails
                    // in any row.
                    fi.val[k] = 1 / std::sqrt(std::fabs(t));
                } else {
                    progress_reset(h);
                    return false;
                }
            }
        }
        // A row without its diagonal has no pivot.
        if (p[i] == 0) {
            progress_reset(h);
            return false;
        }
        if (i % 100 == 0) check_interrupt();
    }
    progress_reset(h);
    h = progress_start("Transpose", n);
    for (int k = 1; k <= n; k++) {
        if (k % 256 == 0) progress_update(h, k);
        LDVector& fk = rows[k];
        for (int t = p[k] + 1; t <= fk.len; t++) {
            int r = fk.key[t];
            // Keys ascend, so all the remaining ones also lie outside the square part.
            if (r > n) break;
            LDVector& fr = rows[r];
            int pos = 0;
            if (fr.search(k, pos)) {
                fk.val[t] = fr.val[pos];
            } else {
                fr.insert(pos + 1, k, fk.val[t]);
                // The new entry has column k < r and lands before the diagonal of row r, moving it
                // one place on.
                p[r]++;
            }
        }
        if (k % 100 == 0) {
            check_interrupt();
            if (stop_requested()) {
                progress_reset(h);
                return false;
            }
        }
    }
    progress_reset(h);
    return true;
}

// Incomplete LU on the pattern of a, one column at a time. The rows receive a unit lower factor
// and the upper entries, and u the pivots. For rows (4, 2) and (2, 3), column 1 gives the pivot 4
// and the multiplier 0.5; column 2 then gives 2 above the pivot 3 - 0.5 * 2 = 2.
void SparseMatrix::ilu_factor(SparseMatrix& a, DVector& u) {
    TRACE_FN("SparseMatrix::ilu_factor");
    copy_pattern(a);
    u.resize(n, 0);
    ilu_column.resize(n, 0);
    cursors.resize(n, 0);
    double* w = ilu_column.data();
    double* up = u.data();
    // Rows that are not active are read as zero through w, so it has to start cleared.
    std::fill(w + 1, w + 1 + n, 0.0);
    int* cur = cursors.data();
    // Last column of each row, the rows entering the active set at each column
    // and, per column, the rows below the diagonal holding an entry there.
    std::vector<int> hi(n + 1, 0);
    std::vector<int64_t> below_start(n + 2, 0);
    for (int i = 1; i <= n; i++) {
        const LDVector& r = rows[i];
        hi[i] = r.len ? r.key[r.len] : 0;
        cur[i] = 1;
        // Counts are stored one slot ahead, so the running sum turns them into start offsets: two
        // entries in column 1 and one in column 2 give starts 0 and 2, and an end of 3.
        for (int k = 1; k <= r.len && r.key[k] < i; k++)
            if (r.key[k] >= 1) below_start[r.key[k] + 1]++;
    }
    for (int c = 1; c <= n; c++)
        below_start[c + 1] += below_start[c];
    std::vector<int> below_row(below_start[n + 1]);
    std::vector<int> below_pos(below_start[n + 1]);
    {
        // Filling advances a copy, because below_start is still needed as the range limits in the
        // main loop.
        std::vector<int64_t> next(below_start.begin(), below_start.end());
        for (int i = 1; i <= n; i++) {
            const LDVector& r = rows[i];
            for (int k = 1; k <= r.len && r.key[k] < i; k++) {
                if (r.key[k] < 1) continue;
                int64_t q = next[r.key[k]]++;
                below_row[q] = i;
                below_pos[q] = k;
            }
        }
    }
    int h = progress_start("Factoring", n);
    long long ops = 0;
    // Rows i <= j whose last column reaches j, ascending; all other w(i) are 0.
    std::vector<int> active, kept;
    for (int j = 1; j <= n; j++) {
        if (ops > n) {
            check_interrupt();
            progress_update(h, j);
            ops = 0;
        }
        kept.clear();
        for (int i : active) {
            // A row whose last column lies before j contributes nothing more; its w is cleared so
            // that later sums do not see the value of an earlier column.
            if (hi[i] >= j)
                kept.push_back(i);
            else
                w[i] = 0;
        }
        active.swap(kept);
        if (hi[j] >= j)
            active.push_back(j);
        else
            w[j] = 0;
        // The order must ascend: row i uses the w of rows above it, already updated for column j.
        // Appending j last keeps it so.
        for (int i : active) {
            LDVector& r = rows[i];
            const int32_t* key = r.key;
            const double* val = r.val;
            double sum = 0;
            for (int k = 1; k <= r.len && key[k] < i; k++)
                sum += w[key[k]] * val[k];
            int& c = cur[i];
            // Columns only increase, so the cursor never goes back and each row is scanned once
            // over the whole factorisation.
            while (c <= r.len && key[c] < j)
                c++;
            if (c <= r.len && key[c] == j) {
                r.val[c] = a.rows[i].val[c] - sum;
                w[i] = r.val[c];
            } else {
                // A position outside the pattern is not stored, but its value still enters the
                // rest of this column through w.
                w[i] = -sum;
            }
            ops++;
        }
        up[j] = w[j];
        for (int64_t q = below_start[j]; q < below_start[j + 1]; q++) {
            int i = below_row[q];
            int pos = below_pos[q];
            LDVector& r = rows[i];
            double sum = 0;
            for (int k = 1; k < pos; k++)
                sum += w[r.key[k]] * r.val[k];
            // Dividing by the pivot gives the lower factor its implied unit diagonal, so up[j]
            // must be set before this loop.
            r.val[pos] = (a.rows[i].val[pos] - sum) / up[j];
            ops++;
        }
    }
    progress_reset(h);
}

// Copies the entries within width / 2 of the diagonal and drops the others. Width 5 keeps two
// diagonals on each side, as does 4; zero or a negative width keeps only the main diagonal.
void SparseMatrix::band_copy(DBandMatrix& b, int width) {
    TRACE_FN("SparseMatrix::band_copy");
    int hw = width / 2;
    if (hw < 0) hw = 0;
    b.resize(n, hw, hw);
    b.fill(0);
    int h = progress_start("Banding Matrix", n);
    for (int i = 1; i <= n; i++) {
        if (i % 256 == 0) progress_update(h, i);
        const LDVector& r = rows[i];
        int lo = std::max(1, i - hw), top = std::min(n, i + hw);
        for (int k = 1; k <= r.len; k++) {
            int c = r.key[k];
            if (c >= lo && c <= top) b.band(i, c) = r.val[k];
        }
    }
    progress_reset(h);
}

// Builds a compact copy for this one solve, as the three solves below do, so each call also bears
// that cost.
void SparseMatrix::lower_solve(DVector& z, const DVector& r) const {
    CompactMatrix(*this).lower_solve(z, r);
}

void SparseMatrix::upper_solve(DVector& z, const DVector& r) const {
    CompactMatrix(*this).upper_solve(z, r);
}

// Takes as u the pivots that ilu_factor stored apart from the rows.
void SparseMatrix::lu_solve(DVector& z, const DVector& u, const DVector& r) const {
    CompactMatrix(*this).lu_solve(z, u, r);
}

void SparseMatrix::lu_solve_transposed(DVector& z, const DVector& u, const DVector& r) const {
    CompactMatrix(*this).lu_solve_transposed(z, u, r);
}
