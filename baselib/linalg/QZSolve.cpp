// QZ algorithm for the real generalised eigenproblem: Hessenberg-triangular
// reduction, double-shift QZ iteration, eigenvalues of the quasi-triangular
// pair and back substitution for the eigenvectors.
#include "linalg/QZSolve.h"

#include <cmath>
#include <cstdio>

#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

namespace {

// |x| with the sign of y (positive for y = 0).
inline double sign_of(double x, double y) {
    // Negative zero passes the comparison too and gives a positive result, unlike std::copysign.
    return y >= 0 ? std::fabs(x) : -std::fabs(x);
}

// Reflector for (u1, u2) / s: on return u2 = v2 / v1 and v1, v2 as used by
// the row and column updates t = p + u2 q; p += t v1; q += t v2.
inline void reflector2(double a1, double a2, double s, double& u2, double& v1, double& v2) {
    // The caller passes s = |a1| + |a2| and must have ruled out zero. For (3, 4) s is 7, r = 5/7,
    // v1 = -1.6, v2 = -0.8 and u2 = 0.5; applied to (3, 4), t is 5 and the pair becomes (-5, 0).
    double u1 = a1 / s;
    u2 = a2 / s;
    // Since r takes the sign of u1, their sum cannot cancel; v1 then lies between -2 and -1 and is
    // a sound divisor for u2.
    double r = sign_of(std::sqrt(u1 * u1 + u2 * u2), u1);
    v1 = -(u1 + r) / r;
    v2 = -u2 / r;
    u2 = v2 / v1;
}

inline void reflector3(double a1, double a2, double a3, double s, double& u2, double& u3,
                       double& v1, double& v2, double& v3) {
    // Same scheme with three entries: the first absorbs the length and the others go to zero. For
    // (1, 2, 2), v1 = -4/3, v2 = v3 = -2/3 and u2 = u3 = 0.5, so t = 3 and the triple becomes (-3,
    // 0, 0).
    double u1 = a1 / s;
    u2 = a2 / s;
    u3 = a3 / s;
    double r = sign_of(std::sqrt(u1 * u1 + u2 * u2 + u3 * u3), u1);
    v1 = -(u1 + r) / r;
    v2 = -u2 / r;
    v3 = -u3 / r;
    u2 = v2 / v1;
    u3 = v3 / v1;
}

// Rows p, q of m over columns from..to.
inline void rotate_rows(DMatrix& m, int p, int q, int from, int to, double u2, double v1,
                        double v2) {
    // Moving the pointer back by one lets j be a column number counted from 1.
    double* rp = m.row(p) - 1;
    double* rq = m.row(q) - 1;
    for (int j = from; j <= to; j++) {
        double t = rp[j] + u2 * rq[j];
        rp[j] += t * v1;
        rq[j] += t * v2;
    }
}

// Columns p, q of m over rows from..to.
inline void rotate_cols(DMatrix& m, int p, int q, int from, int to, double u2, double v1,
                        double v2) {
    for (int i = from; i <= to; i++) {
        // t must be formed before either write, because both updates use the old pair. Column p
        // keeps the combined value and column q receives the zero, so callers name the diagonal's
        // column first.
        double t = m(i, p) + u2 * m(i, q);
        m(i, p) += t * v1;
        m(i, q) += t * v2;
    }
}

inline void reflect_rows(DMatrix& m, int k, int from, int to, double u2, double u3, double v1,
                         double v2, double v3) {
    double* r1 = m.row(k) - 1;
    double* r2 = m.row(k + 1) - 1;
    double* r3 = m.row(k + 2) - 1;
    for (int j = from; j <= to; j++) {
        double t = r1[j] + u2 * r2[j] + u3 * r3[j];
        r1[j] += t * v1;
        r2[j] += t * v2;
        r3[j] += t * v3;
    }
}

// Columns k + 2, k + 1, k (in that role order) over rows from..to.
inline void reflect_cols(DMatrix& m, int k, int from, int to, double u2, double u3, double v1,
                         double v2, double v3) {
    for (int i = from; i <= to; i++) {
        // Column k + 2 leads because the reflector is built from row k + 2 of B, where the
        // diagonal entry must survive and the two entries left of it must vanish.
        double t = m(i, k + 2) + u2 * m(i, k + 1) + u3 * m(i, k);
        m(i, k + 2) += t * v1;
        m(i, k + 1) += t * v2;
        m(i, k) += t * v3;
    }
}

[[noreturn]] void size_error(const char* what, int r1, int c1, int r2, int c2) {
    char text[128];
    std::snprintf(text, sizeof text, "%s (A %dx%d, B %dx%d)", what, r1, c1, r2, c2);
    // This function is declared noreturn, so raise_trap must not come back here.
    raise_trap(text);
}

} // namespace

// Works in place on square n x n matrices. Row operations go to both A and B and are not recorded;
// column operations are also accumulated in z when matz is set, since the eigenvectors are later
// mapped back through z alone.
void qz_reduce(DMatrix& a, DMatrix& b, bool matz, DMatrix& z) {
    TRACE_FN("QZSolve::qz_reduce");
    const int n = a.rows;
    if (matz) {
        z.fill(0);
        for (int j = 1; j <= n; j++)
            z(j, j) = 1;
    }
    if (n <= 1) return;
    const int nm1 = n - 1;
    // B to upper triangular form by Householder reflections.
    for (int l = 1; l <= nm1; l++) {
        const int l1 = l + 1;
        double s = 0;
        for (int i = l1; i <= n; i++)
            s += std::fabs(b(i, l));
        // The column is already zero below the diagonal. The diagonal entry joins s only after
        // this test, so it cannot hide that case.
        if (s == 0) continue;
        s += std::fabs(b(l, l));
        double r = 0;
        for (int i = l; i <= n; i++) {
            b(i, l) /= s;
            r += b(i, l) * b(i, l);
        }
        // Taking the sign of b(l, l) makes the next addition grow the entry instead of cancelling
        // it. A column (3, 4) is scaled by 7, giving r = 5/7, b(l, l) = 8/7 and rho = 40/49; the
        // final diagonal is -7 * 5/7 = -5.
        r = sign_of(std::sqrt(r), b(l, l));
        b(l, l) += r;
        const double rho = r * b(l, l);
        // Column l is left out because it holds the reflector vector, which the update of A below
        // still needs.
        for (int j = l1; j <= n; j++) {
            double t = 0;
            for (int i = l; i <= n; i++)
                t += b(i, l) * b(i, j);
            t = -t / rho;
            for (int i = l; i <= n; i++)
                b(i, j) += t * b(i, l);
        }
        for (int j = 1; j <= n; j++) {
            double t = 0;
            for (int i = l; i <= n; i++)
                t += b(i, l) * a(i, j);
            t = -t / rho;
            for (int i = l; i <= n; i++)
                a(i, j) += t * b(i, l);
        }
        // The reflector is no longer needed, so its storage can now take the real result: the
        // diagonal with the scale s put back, and zeros under it.
        b(l, l) = -s * r;
        for (int i = l1; i <= n; i++)
            b(i, l) = 0;
    }
    // A to upper Hessenberg form, keeping B triangular.
    if (n == 2) return;
    // Each column k is cleared from the bottom up. With n = 4 and k = 1, l runs 3, 2 and removes
    // a(4, 1), then a(3, 1); every step repairs B before the next one begins.
    for (int k = 1; k <= n - 2; k++) {
        const int nk1 = nm1 - k;
        for (int lb = 1; lb <= nk1; lb++) {
            const int l = n - lb;
            const int l1 = l + 1;
            double u2, v1, v2;
            // zero a(l+1, k)
            double s = std::fabs(a(l, k)) + std::fabs(a(l1, k));
            if (s == 0) continue;
            reflector2(a(l, k), a(l1, k), s, u2, v1, v2);
            rotate_rows(a, l, l1, k, n, u2, v1, v2);
            a(l1, k) = 0;
            // Mixing rows l and l + 1 creates a nonzero b(l + 1, l). Left of column l both rows of
            // B are zero, so the update can start there.
            rotate_rows(b, l, l1, l, n, u2, v1, v2);
            // zero b(l+1, l)
            s = std::fabs(b(l1, l1)) + std::fabs(b(l1, l));
            if (s == 0) continue;
            reflector2(b(l1, l1), b(l1, l), s, u2, v1, v2);
            // B has nothing below row l + 1, but A and z need all n rows. As l is at least k + 1,
            // the columns mixed lie to the right of column k and the zero just made in A survives.
            rotate_cols(b, l1, l, 1, l1, u2, v1, v2);
            b(l1, l) = 0;
            rotate_cols(a, l1, l, 1, n, u2, v1, v2);
            if (matz) rotate_cols(z, l1, l, 1, n, u2, v1, v2);
        }
    }
}

// Expects the Hessenberg-triangular pair from qz_reduce and drives A to quasi-triangular form
// while B stays triangular. Blocks are split off at the bottom, with en the last index still
// active. On return ierr is 0, or the value of en when the iteration budget ran out.
void qz_iterate(DMatrix& a, DMatrix& b, double eps1, bool matz, DMatrix& z, int& ierr) {
    TRACE_FN("QZSolve::qz_iterate");
    const int n = a.rows;
    ierr = 0;
    double anorm = 0, bnorm = 0;
    for (int i = 1; i <= n; i++) {
        // The norms are largest row sums. Row i of A starts at its subdiagonal entry and row i of
        // B at its diagonal, as the rest is zero.
        double ani = i != 1 ? std::fabs(a(i, i - 1)) : 0;
        double bni = 0;
        for (int j = i; j <= n; j++) {
            ani += std::fabs(a(i, j));
            bni += std::fabs(b(i, j));
        }
        if (ani > anorm) anorm = ani;
        if (bni > bnorm) bnorm = bni;
    }
    // A zero matrix would give a zero threshold, so its norm is replaced by 1.
    if (anorm == 0) anorm = 1;
    if (bnorm == 0) bnorm = 1;
    const double ep = eps1 > 0 ? eps1 : 0x1p-52;
    const double epsa = ep * anorm;
    const double epsb = ep * bnorm;

    // lor1 and enorn bound the rows and columns being updated. With matz they stay at 1 and n,
    // because the eigenvector step needs the whole triangle; otherwise they shrink to the active
    // block. itn is one budget for all eigenvalues, while its restarts for each block.
    int lor1 = 1, enorn = n, en = n, itn = 30 * n;
    // These are declared before the first label because C++ does not allow a goto to jump past an
    // initialisation in the same scope.
    int its = 0, na = 0, enm2 = 0, ish = 0, l = 0, lm1 = 0, l1 = 0, ld = 0;
    double a11 = 0, a21 = 0, a1 = 0, a2 = 0, a3 = 0, sh = 0;
    double b22 = 0, b33 = 0, b44 = 0, a33 = 0, a34 = 0, a43 = 0, a44 = 0, b34 = 0;
    double s, t, r, u2, u3, v1, v2, v3;

next_eigenvalue: // begin a QZ step on the block ending at en
    // A remaining 1 x 1 or 2 x 2 block needs no iteration; qz_eigenvalues handles it directly.
    if (en <= 2) goto done;
    if (!matz) enorn = en;
    its = 0;
    na = en - 1;
    enm2 = na - 1;
check_split: // convergence or reducibility
    ish = 2;
    // Searches upward for a negligible subdiagonal entry. The last round has l = 1 and leaves by
    // the goto, so a(l, lm1) is not read with column 0.
    for (int ll = 1; ll <= en; ll++) {
        lm1 = en - ll;
        l = lm1 + 1;
        if (l == 1) goto small_top_of_b;
        if (std::fabs(a(l, lm1)) <= epsa) break;
    }
split:
    a(l, lm1) = 0;
    // For en = 5, l = 5 isolates a single row and en becomes 4; l = 4 isolates rows 4 and 5 and en
    // becomes 3. A smaller l leaves at least three rows, which still need iteration.
    if (l < na) goto small_top_of_b;
    // a 1 x 1 or 2 x 2 block is isolated
    en = lm1;
    goto next_eigenvalue;
small_top_of_b:
    // ld remembers the top of the active block, since l may move further down when the sweep can
    // start lower.
    ld = l;
test_b:
    l1 = l + 1;
    {
        const double b11 = b(l, l);
        if (std::fabs(b11) <= epsb) {
            // A negligible diagonal entry of B is set to zero. One row reflection then clears a(l
            // + 1, l), so row l separates at the top, and the jump to split continues with the
            // block that starts one row lower.
            b(l, l) = 0;
            // a(l+1, l) exceeds epsa here, so s > 0
            s = std::fabs(a(l, l)) + std::fabs(a(l1, l));
            reflector2(a(l, l), a(l1, l), s, u2, v1, v2);
            rotate_rows(a, l, l1, l, enorn, u2, v1, v2);
            rotate_rows(b, l, l1, l, enorn, u2, v1, v2);
            if (l != 1) a(l, lm1) = -a(l, lm1);
            lm1 = l;
            l = l1;
            goto split;
        }
        // First column of A times the inverse of B, where the division is allowed by the test on
        // b11 just above.
        a11 = a(l, l) / b11;
        a21 = a(l1, l) / b11;
    }
    // Taken when the search for two small subdiagonals has moved l: the shift is already chosen
    // and only a11 and a21 had to be recomputed for the new start.
    if (ish == 1) goto single_shift;
    // iteration strategy
    if (itn == 0) goto out_of_iterations;
    // its grows by one per step, so this fires at most once for each block, after ten ordinary
    // steps.
    if (its == 10) goto exceptional_shift;
    // type of shift
    b22 = b(l1, l1);
    // The floor applies to the local copies only; it keeps the divisions below finite without
    // altering B.
    if (std::fabs(b22) < epsb) b22 = epsb;
    b33 = b(na, na);
    if (std::fabs(b33) < epsb) b33 = epsb;
    b44 = b(en, en);
    if (std::fabs(b44) < epsb) b44 = epsb;
    a33 = a(na, na) / b33;
    a34 = a(na, en) / b44;
    a43 = a(en, na) / b33;
    a44 = a(en, en) / b44;
    b34 = b(na, en) / b44;
    // -t is half the trace, and r the discriminant, of the trailing 2 x 2 block of A times the
    // inverse of B. With a33 = 1, a34 = 2, a43 = 1, a44 = 2 and b34 = 0, t = -1.5 and r = 2.25, so
    // the roots are 3 and 0.
    t = 0.5 * (a43 * b34 - a33 - a44);
    r = t * t + a34 * a43 - a33 * a44;
    if (r < 0) goto double_shift;
    // single shift zeroth column of A
    ish = 1;
    r = std::sqrt(r);
    sh = -t + r;
    s = -t - r;
    // The root nearer a44 becomes the shift. In that example a44 = 2 lies 1 from 3 and 2 from 0,
    // so sh stays 3.
    if (std::fabs(s - a44) < std::fabs(sh - a44)) sh = s;
    // two consecutive small sub-diagonal elements of A
    for (int ll = ld; ll <= enm2; ll++) {
        // Runs from en - 2 up to ld; for ld = 1 and en = 5, l is 3, 2, 1. Reaching ld means no
        // lower start was found, and a11 and a21 still belong to ld.
        l = enm2 + ld - ll;
        if (l == ld) goto single_shift;
        lm1 = l - 1;
        l1 = l + 1;
        t = a(l, l);
        if (std::fabs(b(l, l)) > epsb) t -= sh * b(l, l);
        if (std::fabs(a(l, lm1)) <= std::fabs(t / a(l1, l)) * epsa) goto test_b;
    }
single_shift:
    a1 = a11 - sh;
    a2 = a21;
    // When the sweep starts below ld, its row updates begin at column l. The small entry to the
    // left is outside that range, so its sign is changed by hand.
    if (l != ld) a(l, lm1) = -a(l, lm1);
    goto step;
double_shift : {
    const double a12 = a(l, l1) / b22;
    const double a22 = a(l1, l1) / b22;
    const double b12 = b(l, l1) / b22;
    // First column of the product of both shifted matrices, divided by a21. The two shifts enter
    // only through their sum and product, so a complex pair is handled in real arithmetic.
    a1 = ((a33 - a11) * (a44 - a11) - a34 * a43 + a43 * b34 * a11) / a21 + a12 - a11 * b12;
    a2 = (a22 - a11) - a21 * b12 - (a33 - a11) - (a44 - a11) + a43 * b34;
    a3 = a(l1 + 1, l1) / b22;
    goto step;
}
exceptional_shift:
    a1 = 0;
    a2 = 1;
    a3 = 1.1605;
step:
    its++;
    itn--;
    if (!matz) lor1 = ld;
    // The first reflector disturbs the Hessenberg and triangular shapes; each further k pushes the
    // disturbance one row down until it leaves at en. ish = 2 works on three rows, except at k =
    // na where only two remain.
    for (int k = l; k <= na; k++) {
        const bool notlas = k != na && ish == 2;
        const int k1 = k + 1, k2 = k + 2;
        // On the first step there is no column k - 1 to clear, as a1 to a3 come from the shift, so
        // the row updates start at column l.
        const int km1 = k - 1 > l ? k - 1 : l;
        // Last row that the column updates can fill. For k = 2 and en = 8 it is 5 with a double
        // shift and 4 with a single one.
        const int ll = en < k1 + ish ? en : k1 + ish;
        if (!notlas) {
            // zero a(k+1, k-1)
            if (k != l) {
                a1 = a(k, km1);
                a2 = a(k1, km1);
            }
            s = std::fabs(a1) + std::fabs(a2);
            // Past the first step, a zero pair means a(k, k - 1) is zero and the matrix splits
            // there, so the search is run again.
            if (s == 0) goto check_split;
            reflector2(a1, a2, s, u2, v1, v2);
            rotate_rows(a, k, k1, km1, enorn, u2, v1, v2);
            rotate_rows(b, k, k1, km1, enorn, u2, v1, v2);
            // The reflection leaves only rounding residue here; an exact zero keeps the shape that
            // later tests rely on.
            if (k != l) a(k1, km1) = 0;
        } else {
            // zero a(k+1, k-1) and a(k+2, k-1)
            if (k != l) {
                a1 = a(k, km1);
                a2 = a(k1, km1);
                a3 = a(k2, km1);
            }
            s = std::fabs(a1) + std::fabs(a2) + std::fabs(a3);
            if (s == 0) continue;
            reflector3(a1, a2, a3, s, u2, u3, v1, v2, v3);
            reflect_rows(a, k, km1, enorn, u2, u3, v1, v2, v3);
            reflect_rows(b, k, km1, enorn, u2, u3, v1, v2, v3);
            if (k != l) {
                a(k1, km1) = 0;
                a(k2, km1) = 0;
            }
            // zero b(k+2, k+1) and b(k+2, k)
            s = std::fabs(b(k2, k2)) + std::fabs(b(k2, k1)) + std::fabs(b(k2, k));
            if (s != 0) {
                reflector3(b(k2, k2), b(k2, k1), b(k2, k), s, u2, u3, v1, v2, v3);
                reflect_cols(a, k, lor1, ll, u2, u3, v1, v2, v3);
                reflect_cols(b, k, lor1, ll, u2, u3, v1, v2, v3);
                b(k2, k) = 0;
                b(k2, k1) = 0;
                if (matz) reflect_cols(z, k, 1, n, u2, u3, v1, v2, v3);
            }
        }
        // zero b(k+1, k)
        s = std::fabs(b(k1, k1)) + std::fabs(b(k1, k));
        if (s == 0) continue;
        reflector2(b(k1, k1), b(k1, k), s, u2, v1, v2);
        rotate_cols(a, k1, k, lor1, ll, u2, v1, v2);
        rotate_cols(b, k1, k, lor1, ll, u2, v1, v2);
        b(k1, k) = 0;
        if (matz) rotate_cols(z, k1, k, 1, n, u2, v1, v2);
    }
    goto check_split;

out_of_iterations:
    ierr = en;
done:
    // epsb for the eigenvalue and eigenvector steps
    if (n > 1) b(n, 1) = epsb;
}

// Leaves each eigenvalue as a quotient (alfr + i alfi) / beta with beta not negative, and does not
// divide, so a zero beta can stand for an infinite eigenvalue. Real pairs are split in A, B and z;
// complex blocks stay in place.
void qz_eigenvalues(DMatrix& a, DMatrix& b, DVector& alfr, DVector& alfi, DVector& beta, bool matz,
                    DMatrix& z) {
    TRACE_FN("QZSolve::qz_eigenvalues");
    const int n = a.rows;
    if (n < 1) return;
    // For n = 1 this is the diagonal entry itself, but the 1 x 1 path does not use epsb.
    const double epsb = b(n, 1);
    // B(n, 1) lies in the last 2 x 2 block when n = 2: it holds epsb only in
    // storage, and the block's rotations must see the zero of the triangle.
    if (n > 1) b(n, 1) = 0;
    double* ar = alfr.data();
    double* ai = alfi.data();
    double* be = beta.data();
    bool second = false; // en is the upper row of a 2 x 2 block already done
    for (int en = n; en >= 1; en--) {
        const int na = en - 1;
        if (second) {
            second = false;
            continue;
        }
        if (en == 1 || a(en, na) == 0) {
            // 1 x 1 block, one real root
            ar[en] = b(en, en) < 0 ? -a(en, en) : a(en, en);
            be[en] = std::fabs(b(en, en));
            ai[en] = 0;
            continue;
        }
        second = true;
        // 2 x 2 block
        double an = 0, bn = 0, e = 0, a1, a2, s, u2, v1, v2;
        double a11 = 0, a12 = 0, a21 = 0, a22 = 0, b11 = 0, b12 = 0, b22 = 0;
        if (std::fabs(b(na, na)) <= epsb) goto q_from_a;
        if (std::fabs(b(en, en)) <= epsb) {
            a1 = a(en, en);
            a2 = a(en, na);
            // bn = 0 also serves as a flag: after the column rotation it sends control straight to
            // split_block, as no row rotation is needed.
            bn = 0;
            goto real_z;
        }
        {
            an = std::fabs(a(na, na)) + std::fabs(a(na, en)) + std::fabs(a(en, na)) +
                 std::fabs(a(en, en));
            bn = std::fabs(b(na, na)) + std::fabs(b(na, en)) + std::fabs(b(en, en));
            a11 = a(na, na) / an;
            a12 = a(na, en) / an;
            a21 = a(en, na) / an;
            a22 = a(en, en) / an;
            b11 = b(na, na) / bn;
            b12 = b(na, en) / bn;
            b22 = b(en, en) / bn;
            // The diagonal ratio of smaller magnitude serves as origin, and the roots are e + c
            // plus or minus the square root of d. For A rows (1, 2), (1, 2) and B the identity, an
            // = 6 and bn = 2 give e = 1/3, c = 1/6, d = 1/4; the larger root is 1, and 1 * an / bn
            // = 3.
            e = a11 / b11;
            double ei = a22 / b22;
            s = a21 / (b11 * b22);
            double t = (a22 - e * b22) / b22;
            if (std::fabs(e) > std::fabs(ei)) {
                e = ei;
                t = (a11 - e * b11) / b11;
            }
            const double c = 0.5 * (t - s * b12);
            const double d = c * c + s * (a12 - e * b12);
            if (d < 0) {
                // two complex roots
                e += c;
                ei = std::sqrt(-d);
                const double a11r = a11 - e * b11, a11i = ei * b11;
                const double a12r = a12 - e * b12, a12i = ei * b12;
                const double a22r = a22 - e * b22, a22i = ei * b22;
                double a1i, a2i;
                // The vector is built from the larger row of the shifted block, which loses less
                // to rounding than the smaller one.
                if (std::fabs(a11r) + std::fabs(a11i) + std::fabs(a12r) + std::fabs(a12i) <
                    std::fabs(a21) + std::fabs(a22r) + std::fabs(a22i)) {
                    a1 = a22r;
                    a1i = a22i;
                    a2 = -a21;
                    a2i = 0;
                } else {
                    a1 = a12r;
                    a1i = a12i;
                    a2 = -a11r;
                    a2i = -a11i;
                }
                // complex z
                double cz = std::sqrt(a1 * a1 + a1i * a1i), szr, szi;
                if (cz != 0) {
                    szr = (a1 * a2 + a1i * a2i) / cz;
                    szi = (a1 * a2i - a1i * a2) / cz;
                    const double rr = std::sqrt(cz * cz + szr * szr + szi * szi);
                    cz /= rr;
                    szr /= rr;
                    szi /= rr;
                } else {
                    szr = 1;
                    szi = 0;
                }
                // The row transformation is taken from whichever of A and eigenvalue times B is
                // larger; the real case applies the same rule further down.
                if (an < (std::fabs(e) + ei) * bn) {
                    a1 = cz * a11 + szr * a12;
                    a1i = szi * a12;
                    a2 = cz * a21 + szr * a22;
                    a2i = szi * a22;
                } else {
                    a1 = cz * b11 + szr * b12;
                    a1i = szi * b12;
                    a2 = szr * b22;
                    a2i = szi * b22;
                }
                // complex q
                double cq = std::sqrt(a1 * a1 + a1i * a1i), sqr, sqi;
                if (cq != 0) {
                    sqr = (a1 * a2 + a1i * a2i) / cq;
                    sqi = (a1 * a2i - a1i * a2) / cq;
                } else {
                    sqr = 1;
                    sqi = 0;
                }
                // diagonal elements that the transformations would give
                const double ssr = sqr * szr + sqi * szi;
                const double ssi = sqr * szi - sqi * szr;
                // The complex transformations are not applied to A, B or z. Only the two diagonal
                // quotients they would produce are computed, so the matrices stay real.
                for (int pass = 1; pass <= 2; pass++) {
                    double tr, ti, dr, di;
                    if (pass == 1) {
                        tr = cq * cz * a11 + cq * szr * a12 + sqr * cz * a21 + ssr * a22;
                        ti = cq * szi * a12 - sqi * cz * a21 + ssi * a22;
                        dr = cq * cz * b11 + cq * szr * b12 + ssr * b22;
                        di = cq * szi * b12 + ssi * b22;
                    } else {
                        tr = ssr * a11 - sqr * cz * a12 - cq * szr * a21 + cq * cz * a22;
                        ti = -ssi * a11 - sqi * cz * a12 + cq * szi * a21;
                        dr = ssr * b11 - sqr * cz * b12 + cq * cz * b22;
                        di = -ssi * b11 - sqi * cz * b12;
                    }
                    const double tt = ti * dr - tr * di;
                    // The sign of tt is the sign of the imaginary part. The root with the positive
                    // part goes to na and its conjugate to en, an order that qz_eigenvectors
                    // depends on.
                    const int j = tt < 0 ? en : na;
                    const double rr = std::sqrt(dr * dr + di * di);
                    be[j] = bn * rr;
                    ar[j] = an * (tr * dr + ti * di) / rr;
                    ai[j] = an * tt / rr;
                }
                continue;
            }
            // two real roots: zero both a(en, na) and b(en, na)
            e += c + sign_of(std::sqrt(d), c);
            a11 -= e * b11;
            a12 -= e * b12;
            a22 -= e * b22;
            if (std::fabs(a11) + std::fabs(a12) < std::fabs(a21) + std::fabs(a22)) {
                a1 = a22;
                a2 = a21;
            } else {
                a1 = a12;
                a2 = a11;
            }
        }
    real_z:
        // s cannot be zero: the pair either contains the nonzero a(en, na) or comes from a row
        // whose sum is at least as large.
        s = std::fabs(a1) + std::fabs(a2);
        reflector2(a1, a2, s, u2, v1, v2);
        rotate_cols(a, en, na, 1, en, u2, v1, v2);
        rotate_cols(b, en, na, 1, en, u2, v1, v2);
        if (matz) rotate_cols(z, en, na, 1, n, u2, v1, v2);
        if (bn == 0) goto split_block;
        if (an < std::fabs(e) * bn) goto q_from_a;
        // The column rotation has filled b(en, na). Since the first column of A - e B is now zero,
        // clearing this entry clears a(en, na) as well.
        a1 = b(na, na);
        a2 = b(en, na);
        goto real_q;
    q_from_a:
        a1 = a(na, na);
        a2 = a(en, na);
    real_q:
        s = std::fabs(a1) + std::fabs(a2);
        if (s != 0) {
            reflector2(a1, a2, s, u2, v1, v2);
            rotate_rows(a, na, en, na, n, u2, v1, v2);
            rotate_rows(b, na, en, na, n, u2, v1, v2);
        }
    split_block:
        a(en, na) = 0;
        b(en, na) = 0;
        ar[na] = b(na, na) < 0 ? -a(na, na) : a(na, na);
        ar[en] = b(en, en) < 0 ? -a(en, en) : a(en, en);
        be[na] = std::fabs(b(na, na));
        be[en] = std::fabs(b(en, en));
        ai[en] = 0;
        ai[na] = 0;
    }
    // For n = 2 the block code above clears this very entry, so the threshold is stored again for
    // qz_eigenvectors.
    if (n > 1) b(n, 1) = epsb;
}

// Solves (beta A - alfa B) x = 0 by back substitution and keeps each vector in the columns of B it
// no longer needs. Working from en = n down is essential, because earlier columns use only the
// leading part of B, which is still intact.
void qz_eigenvectors(DMatrix& a, DMatrix& b, DVector& alfr, DVector& alfi, DVector& beta,
                     DMatrix& z) {
    TRACE_FN("QZSolve::qz_eigenvectors");
    const int n = a.rows;
    if (n < 1) return;
    const double epsb = b(n, 1);
    const double* ar = alfr.data();
    const double* ai = alfi.data();
    const double* be = beta.data();
    // The flag has two uses: in the outer loops 2 means skip or finish the second column of a
    // complex pair, in the inner loops it means the lower row of a 2 x 2 block is waiting for the
    // upper one.
    int isw = 1;
    for (int en = n; en >= 1; en--) {
        const int na = en - 1;
        if (isw == 2) {
            isw = 1;
            continue;
        }
        if (ai[en] == 0) {
            // real vector
            int m = en;
            b(en, en) = 1;
            if (na == 0) continue;
            const double alfm = ar[m], betm = be[m];
            double zz = 0, s = 0;
            for (int i = en - 1; i >= 1; i--) {
                const double w = betm * a(i, i) - alfm * b(i, i);
                double r = 0;
                for (int j = m; j <= en; j++)
                    r += (betm * a(i, j) - alfm * b(i, j)) * b(j, en);
                // Row i is the lower row of a 2 x 2 block. Its pivot and right side are kept in zz
                // and s until row i - 1 is reached; m does not move, so the next sum leaves out
                // the component still unknown.
                if (i != 1 && isw != 2 && betm * a(i, i - 1) != 0) {
                    zz = w;
                    s = r;
                    isw = 3 - isw;
                    continue;
                }
                m = i;
                if (isw != 2) {
                    // real 1 x 1 block
                    const double t = w != 0 ? w : epsb;
                    b(i, en) = -r / t;
                    continue;
                }
                // real 2 x 2 block
                const double x = betm * a(i, i + 1) - alfm * b(i, i + 1);
                const double y = betm * a(i + 1, i);
                const double q = w * zz - x * y;
                // Solves w p + x q2 = -r and y p + zz q2 = -s for p first. The second unknown then
                // comes from the equation with the larger coefficient, x or zz.
                const double t = (x * s - zz * r) / q;
                b(i, en) = t;
                if (std::fabs(x) > std::fabs(zz))
                    b(i + 1, en) = (-r - w * t) / x;
                else
                    b(i + 1, en) = (-s - y * t) / zz;
                isw = 3 - isw;
            }
            continue;
        }
        // complex vector, for the eigenvalue at na
        int m = na;
        const double almr = ar[m], almi = ai[m], betm = be[m];
        // last component chosen imaginary so that the vector matrix is triangular
        {
            // y is nonzero because a complex block keeps its subdiagonal entry. Both lines below
            // read b(en, en), so it may be set to 1 only after them. Column na holds the real
            // parts and column en the imaginary parts.
            const double y = betm * a(en, na);
            b(na, na) = -almi * b(en, en) / y;
            b(na, en) = (almr * b(en, en) - betm * a(en, en)) / y;
            b(en, na) = 0;
            b(en, en) = 1;
        }
        double zz = 0, z1 = 0, r = 0, s = 0;
        for (int i = na - 1; i >= 1; i--) {
            const double w = betm * a(i, i) - almr * b(i, i);
            const double w1 = -almi * b(i, i);
            double ra = 0, sa = 0;
            for (int j = m; j <= en; j++) {
                const double x = betm * a(i, j) - almr * b(i, j);
                const double x1 = -almi * b(i, j);
                ra += x * b(j, na) - x1 * b(j, en);
                sa += x * b(j, en) + x1 * b(j, na);
            }
            if (i != 1 && isw != 2 && betm * a(i, i - 1) != 0) {
                zz = w;
                z1 = w1;
                r = ra;
                s = sa;
                isw = 2;
                continue;
            }
            m = i;
            double tr, ti, dr, di, x = 0, x1 = 0, y = 0;
            if (isw != 2) {
                // complex 1 x 1 block
                tr = -ra;
                ti = -sa;
                dr = w;
                di = w1;
            } else {
                // complex 2 x 2 block
                x = betm * a(i, i + 1) - almr * b(i, i + 1);
                x1 = -almi * b(i, i + 1);
                y = betm * a(i + 1, i);
                // Eliminating component i from the two block equations gives this quotient for
                // component i + 1, which must therefore be solved first.
                tr = y * ra - w * r + w1 * s;
                ti = y * sa - w * s - w1 * r;
                dr = w * zz - w1 * z1 - x * y;
                di = w * z1 + w1 * zz - x1 * y;
                if (dr == 0 && di == 0) dr = epsb;
            }
            // A 1 x 1 block leaves after one pass. A 2 x 2 block finds component i + 1 first, then
            // takes component i from the lower row when y is large enough, or from the upper row
            // in a second pass.
            for (;;) {
                // (t1, t2) = (tr, ti) / (dr, di)
                double t1, t2;
                // Dividing by the larger part first avoids squaring dr and di. For (1 + 2i) / (3 +
                // 4i), rr = 0.75 and d = 6.25, giving 0.44 + 0.08i.
                if (std::fabs(di) > std::fabs(dr)) {
                    const double rr = dr / di, d = dr * rr + di;
                    t1 = (tr * rr + ti) / d;
                    t2 = (ti * rr - tr) / d;
                } else {
                    const double rr = di / dr, d = dr + di * rr;
                    t1 = (tr + ti * rr) / d;
                    t2 = (ti - tr * rr) / d;
                }
                if (isw != 2) {
                    b(i, na) = t1;
                    b(i, en) = t2;
                    break;
                }
                b(i + 1, na) = t1;
                b(i + 1, en) = t2;
                isw = 1;
                if (std::fabs(y) > std::fabs(w) + std::fabs(w1)) {
                    b(i, na) = (-r - zz * b(i + 1, na) + z1 * b(i + 1, en)) / y;
                    b(i, en) = (-s - zz * b(i + 1, en) - z1 * b(i + 1, na)) / y;
                    break;
                }
                tr = -ra - x * b(i + 1, na) + x1 * b(i + 1, en);
                ti = -sa - x * b(i + 1, en) - x1 * b(i + 1, na);
                dr = w;
                di = w1;
            }
        }
        isw = 2; // skip the conjugate's column
    }
    // back to the original coordinates
    for (int j = n; j >= 1; j--)
        for (int i = 1; i <= n; i++) {
            // Column j of the product needs only the old columns 1 to j of z, because the vectors
            // form a triangle. Going down from n therefore allows each result to overwrite its
            // column.
            double zz = 0;
            for (int k = 1; k <= j; k++)
                zz += z(i, k) * b(k, j);
            z(i, j) = zz;
        }
    // largest component (modulus) 1
    isw = 1;
    for (int j = 1; j <= n; j++) {
        double d = 0;
        if (isw == 2) {
            for (int i = 1; i <= n; i++) {
                // Scaling by the sum keeps the squares in range: for (3, 4) r is 7, the root is
                // 5/7 and the modulus 5.
                double r = std::fabs(z(i, j - 1)) + std::fabs(z(i, j));
                if (r != 0) {
                    const double p = z(i, j - 1) / r, q = z(i, j) / r;
                    r *= std::sqrt(p * p + q * q);
                }
                if (r > d) d = r;
            }
            for (int i = 1; i <= n; i++) {
                // Both columns are divided by the same d, which keeps the ratio of real to
                // imaginary parts.
                z(i, j - 1) /= d;
                z(i, j) /= d;
            }
            isw = 1;
            continue;
        }
        // The first column of a complex pair is only noted; the pair is scaled together when the
        // next column comes up.
        if (ai[j] != 0) {
            isw = 2;
            continue;
        }
        for (int i = 1; i <= n; i++)
            if (std::fabs(z(i, j)) > d) d = std::fabs(z(i, j));
        for (int i = 1; i <= n; i++)
            z(i, j) /= d;
    }
}

// Overwrites a and b with working results, so a caller who needs the inputs must keep copies. z is
// sized n x n even when no vectors are wanted.
void qz_solve(DMatrix& a, DMatrix& b, DVector& alfr, DVector& alfi, DVector& beta,
              int16_t want_vectors, DMatrix& z, int& ierr) {
    TRACE_FN("QZSolve::qz_solve");
    const int n = a.rows;
    if (b.rows != n) size_error("B: Size Mismatch", a.rows, a.cols, b.rows, b.cols);
    // Both must be square: the steps index n x n.
    if (a.cols != n || b.cols != n) size_error("A, B: Not Square", a.rows, a.cols, b.rows, b.cols);
    if (alfr.len != n) alfr.resize(n, -1);
    if (alfi.len != n) alfi.resize(n, -1);
    if (beta.len != n) beta.resize(n, -1);
    if (z.rows != n || z.cols != n) z.Resize(n, n, 0);
    const bool matz = want_vectors != 0;
    // The four steps depend on this order: each one expects the matrix shape left by the one
    // before, and the threshold travels from qz_iterate to the later steps in b(n, 1).
    qz_reduce(a, b, matz, z);
    // The tolerance 0 selects the built-in relative precision.
    qz_iterate(a, b, 0, matz, z, ierr);
    qz_eigenvalues(a, b, alfr, alfi, beta, matz, z);
    // After a failed iteration the pair is not fully quasi-triangular, so back substitution is
    // skipped and z holds only the accumulated column transformations.
    if (matz && ierr == 0) qz_eigenvectors(a, b, alfr, alfi, beta, z);
}
