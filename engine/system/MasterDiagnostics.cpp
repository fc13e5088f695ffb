// Text dumps of the global system's blocks, right side and solution, and the
// condition-number and eigenvalue reports of its matrix.
#include <lapacke.h>

#include <cstdio>
#include <string>

#include "problem/PDEData.h"
#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "system/DenseWork.h"
#include "system/MasterMatrix.h"

namespace {

// Prints the global system as text and reports how well conditioned its matrix is and what its
// eigenvalues are. The dumps split rows and columns into four classes, pick classes by the
// characters of a code, turn each class into a row range from the system's counts and pass that
// range to the matrix or vector printers. The reports expand the matrix, or its preconditioned
// form, into dense storage borrowed from DenseWork and run LAPACK on it, so each report overwrites
// that storage.
const char classes[4] = {'I', 'B', 'G', 'K'};
const char* const class_names[4] = {"Interior", "Boundary", "Global", "Constraint"};

// Whether the code character selects class k (0 I, 1 B, 2 G, 3 K).
bool selects(char code, int k) {
    // M covers the two mesh classes, indices 0 and 1. A zero character equals no class letter, so
    // a code with one letter selects no matrix block.
    switch (code) {
    case '*':
        return true;
    case 'M':
        return k <= 1;
    default:
        return code == classes[k];
    }
}

// first counts from 1, and count may be 0, in which case first + count - 1 lies before first.
struct Range {
    int first, count;
};

} // namespace

// The rows of class k of a system with these counts.
static Range class_range(const MasterMatrix& m, int k) {
    // Rows are ordered I, B, G, K with M = I + B. With I=5, B=3, G=1 and K=2 the classes start at
    // rows 1, 6, 9 and 10.
    switch (k) {
    case 0:
        return {1, m.I};
    case 1:
        return {m.I + 1, m.B};
    case 2:
        return {m.M + 1, m.G};
    default:
        return {m.M + m.G + 1, m.K};
    }
}

static std::string block_title(int rk, int ck) {
    return std::string("== ") + classes[rk] + classes[ck] + " matrix ==\n== " + class_names[rk] +
           " to " + class_names[ck] + " Couplings ==";
}

void MasterMatrix::print_matrix(FILE* f, const char* title, const char* code) {
    if (!f) return;
    // The second character is read only when the first is not the terminator, so an empty code
    // stays within its string.
    const char c0 = code[0], c1 = code[0] ? code[1] : 0;
    std::fprintf(f, "\n%s MATRIX %c%c length=%d\n", title, c0, c1, Tmx.n);
    std::fprintf(f, "I=%d B=%d M=%d G=%d K=%d T=%d\n", I, B, M, G, K, T);
    // T dumps the whole system as one block, whatever the second character is.
    if (c0 == 'T') {
        Tmx.dump_rows_named(f, 1, 1, T, T, row_variables, row_coefficients, names,
                            "== T matrix ==");
        return;
    }
    for (int rk = 0; rk < 4; rk++)
        for (int ck = 0; ck < 4; ck++) {
            // The two characters filter rows and columns separately: "IM" prints II and IB, "**"
            // prints the sixteen pairs.
            if (!selects(c0, rk) || !selects(c1, ck)) continue;
            const Range r = class_range(*this, rk), c = class_range(*this, ck);
            Tmx.dump_rows_named(f, r.first, c.first, r.count, c.count, row_variables,
                                row_coefficients, names, block_title(rk, ck).c_str());
        }
}

// Same selection as print_matrix, but for a matrix passed in and without variable names, so
// dump_system can use it for both parts of a symmetrized system.
void MasterMatrix::print_blocks(FILE* f, const SparseMatrix& matrix, const char* prefix,
                                const char* title, const char* code) {
    if (!f) return;
    const char c0 = code[0], c1 = code[0] ? code[1] : 0;
    std::fprintf(f, "\n%s %s MATRIX %c%c length=%d\n", prefix, title, c0, c1, matrix.n);
    std::fprintf(f, "I=%d B=%d M=%d G=%d K=%d T=%d\n", I, B, M, G, K, T);
    if (c0 == 'T') {
        matrix.dump_rows(f, 1, 1, T, T, "== T matrix ==");
        return;
    }
    for (int rk = 0; rk < 4; rk++)
        for (int ck = 0; ck < 4; ck++) {
            if (!selects(c0, rk) || !selects(c1, ck)) continue;
            const Range r = class_range(*this, rk), c = class_range(*this, ck);
            matrix.dump_rows(f, r.first, c.first, r.count, c.count, block_title(rk, ck).c_str());
        }
}

void MasterMatrix::dump_system(FILE* f, const char* title, const char* code) {
    if (labelled) {
        print_matrix(f, title, code);
        return;
    }
    // A symmetrized system is held in two matrices, so its second part follows under its own
    // heading.
    print_blocks(f, Tmx, symmetrized ? "SYMMETRIZED " : "", title, code);
    if (symmetrized) print_blocks(f, antisymmetric, "NONSYMMETRIC ", title, code);
}

void MasterMatrix::print_vector(FILE* f, const DVector& v, const char* title, const char* code,
                                const char* const part_titles[4]) {
    if (!f) return;
    std::fprintf(f, "\n%s %c\n", title, code[0]);
    // Names are used only if the variable of every mesh row has one. A single variable number
    // beyond the list turns them off for the whole vector.
    bool named = labelled && names.length > 0;
    for (int r = 1; named && r <= M; r++)
        if (row_variables[r] > names.length) named = false;
    for (int k = 0; k < 4; k++) {
        if (!selects(code[0], k)) continue;
        const Range r = class_range(*this, k);
        const int last = r.first + r.count - 1;
        // An empty class, or a vector too short to reach the end of the class, prints its title
        // alone; this keeps the printers from reading past the vector.
        if (r.count == 0 || last > v.length()) {
            std::fprintf(f, "%s\n", part_titles[k]);
            continue;
        }
        if (named && k <= 1)
            v.print_named(f, r.first, last, row_variables, row_coefficients, names, part_titles[k]);
        else if (labelled)
            v.print_labelled(f, r.first, last,
                             k == 2   ? "Global "
                             : k == 3 ? "Constr"
                                      : "",
                             part_titles[k]);
        else
            DVector::print_range(v, f, r.first, last, part_titles[k], print_digits, 10);
    }
    std::fprintf(f, "\n");
}

void MasterMatrix::print_rhs(FILE* f, const char* title, const char* code) {
    static const char* const titles[4] = {
        "== I rhs ==", "== B rhs ==", "== G rhs ==", "== K rhs =="};
    print_vector(f, rhs, title, code, titles);
}

void MasterMatrix::print_solution(FILE* f, const char* title, const char* code) {
    static const char* const titles[4] = {"== uI ==", "== uB ==", "== uG ==", "== uK =="};
    print_vector(f, solution, title, code, titles);
}

namespace {

// The side-panel line and gauge of one report.
struct ReportStatus {
    PDEData* pd;
    const char* label;
    // A null problem turns every call into a no-op, so the reports need no test of their own. The
    // destructor blanks the panel line, which covers the early returns too.
    ReportStatus(PDEData* p, const char* l, int steps) : pd(p), label(l) {
        if (!pd) return;
        ui_services().report(pd->side_panel, 0, label, "", false);
        ui_services().progress_start(pd->gauge, label, steps, false);
    }
    void step() {
        if (pd) ui_services().progress_increment(pd->gauge, 1);
    }
    ~ReportStatus() {
        if (pd) ui_services().report(pd->side_panel, 0, "", "", false);
    }
};

} // namespace

// Returns either the live Tmx or the caller's copy filled by the solver, and null when the solver
// cannot supply it. The copy must outlive the returned pointer.
const SparseMatrix* MasterMatrix::report_matrix(FSparseMatrix& copy, bool preconditioned) {
    if (!preconditioned) return &Tmx;
    return Tsolver.bundle_precon(copy) ? &copy : nullptr;
}

void MasterMatrix::show_condition(DenseWork& work, const char* name, bool preconditioned) {
    TRACE_FN_HINT("MasterMatrix::show_condition", owner_thread);
    // The preconditioned report has one gauge step more, for building the copy.
    ReportStatus status(problem_, "Condition #", preconditioned ? 4 : 3);
    FSparseMatrix copy;
    const SparseMatrix* a = report_matrix(copy, preconditioned);
    if (!a) return;
    if (preconditioned) status.step();
    DMatrix& dense_a = work.system();
    a->to_dense(dense_a, 0);
    const int n = a->n;
    work.pivots.resize(n, n);
    // The largest row sum is the infinity norm that DGECON needs for its 'I' option. It must be
    // that of the original matrix, and DGETRF replaces the dense values by their factors.
    const double norm = a->max_row_sum();
    status.step();
    if (n == 0) return;
    int info;
    {
        // The braces end the mask right after the LAPACK call, so it does not extend over the
        // logging.
        FPTrapMask hold;
        info = LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, dense_a.elem, n, work.pivots.data() + 1);
    }
    status.step();
    // A positive result from DGETRF is the index of an exactly zero pivot; a negative one points
    // to a bad argument and is only logged.
    if (info != 0) {
        log("DGETRF returns Ierr=%d\n", info);
        if (flush_switch) std::fflush(thread_log());
        if (info > 0) singular_trap(info);
    }
    double rcond = 0;
    {
        FPTrapMask hold;
        LAPACKE_dgecon(LAPACK_COL_MAJOR, 'I', n, dense_a.elem, n, norm, &rcond);
    }
    status.step();
    log("%s Reciprocal condition number = %g  ", name, rcond);
    // An estimate of 0 means singular to working precision and would divide by zero. An estimate
    // of 1e-8 is reported as condition number 1e8.
    if (rcond > 0)
        log("%s Condition number = %g\n", name, 1 / rcond);
    else
        log("\n");
    copy.release();
}

void MasterMatrix::show_modes(DenseWork& work, const char* name, bool preconditioned) {
    TRACE_FN_HINT("MasterMatrix::show_modes", owner_thread);
    log("SHOW_MODES %s\n", name);
    if (flush_switch) std::fflush(thread_log());
    int info = 0;
    {
        // This scope ends before singular_trap is called below, so the panel line is already blank
        // by then.
        ReportStatus status(problem_, "Eigenvalues", preconditioned ? 4 : 3);
        FSparseMatrix copy;
        const SparseMatrix* a = report_matrix(copy, preconditioned);
        if (!a) return;
        if (preconditioned) status.step();
        DMatrix& dense_a = work.system();
        a->to_dense(dense_a, 0);
        const int n = a->n;
        status.step();
        DVector& re = work.vectors[0];
        DVector& im = work.vectors[1];
        re.resize(n, n);
        im.resize(n, n);
        if (n == 0) return;
        {
            FPTrapMask hold;
            // Neither left nor right eigenvectors are wanted, hence the null arrays with leading
            // dimension 1. The vectors count from 1, so LAPACK receives data() + 1.
            info = LAPACKE_dgeev(LAPACK_COL_MAJOR, 'N', 'N', n, dense_a.elem, n, re.data() + 1,
                                 im.data() + 1, nullptr, 1, nullptr, 1);
        }
        status.step();
        if (info != 0) {
            log("DGEEV returns Ierr=%d\n", info);
            if (flush_switch) std::fflush(thread_log());
        }
        // Entry i of both vectors together makes one eigenvalue, so they have to be reordered as a
        // pair.
        DenseWork::sort_eigenvalues(re, im);
        status.step();
        FILE* f = thread_log();
        re.print(f, "LambdaR", Tmx.digits, 10);
        im.print(f, "LambdaI", Tmx.digits, 10);
        copy.release();
    }
    // A positive result from DGEEV means its iteration did not converge; the trap waits until the
    // values have been printed.
    if (info > 0) singular_trap(info);
}
