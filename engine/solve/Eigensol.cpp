#include "solve/Eigensol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapacke.h>

#include "assembly/Coupling.h"
#include "assembly/Ranges.h"
#include "assembly/Residual.h"
#include "assembly/SolutionSet.h"
#include "analysis/Formulas.h"
#include "containers/BString.h"
#include "linalg/QZSolve.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "plotrecords/PlotHooks.h"
#include "reader/ParseRecords.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "solve/CGSolve.h"
#include "solve/SolveEvaluator.h"
#include "solve/SolveMeasure.h"
#include "system/BCTables.h"
#include "system/Loading.h"
#include "system/MasterMatrix.h"

namespace Eigensol {

namespace {

// Exchange sort by modulus, infinite eigenvalues after every finite one; the
// order of equal moduli is kept.
bool before(const Ritz& a, const Ritz& b) {
    if (a.infinite != b.infinite) return !a.infinite;
    return !a.infinite && a.modulus < b.modulus;
}

void exchange_sort(std::vector<Ritz>& r) {
    const int n = (int)r.size();
    for (int j = 0; j + 1 < n; j++)
        for (int k = j + 1; k < n; k++)
            if (before(r[(size_t)k], r[(size_t)j])) std::swap(r[(size_t)j], r[(size_t)k]);
}

double dot(const DVector& a, const DVector& b, int n) {
    double s = 0;
    for (int i = 1; i <= n; i++)
        s += a[i] * b[i];
    return s;
}

FILE* thread_log() {
    ThreadContext* c = thread_context(thread_number());
    return c ? c->log : nullptr;
}

// The eigenvalue right side B y of mode solution y in the system's right side.
void eigen_rhs(PDEData& pd, SolutionSet& y) {
    pd.eigen_residual = 1;
    try {
        Residual::build_residual(pd, y, 0, true, true);
    } catch (...) {
        pd.eigen_residual = 0;
        throw;
    }
    pd.eigen_residual = 0;
}

// The mode solutions are the mesh's coefficient rows during the run, so that
// refinement carries every one of them.
void link_modes(PDEData& pd, SolutionSetList& modes) {
    CompMesh& mesh = *pd.mesh;
    const int F = pd.variables.field_count();
    // Without the variables' coefficient counts every vector takes all of them.
    const bool counts = pd.vcofnum.length() >= F;
    mesh.ucoflist.resize(0, F * modes.count);
    mesh.ucofnum.resize(0, F * modes.count);
    mesh.varno.resize(0, F * modes.count);
    for (int k = 1; k <= modes.count; k++)
        for (int v = 1; v <= F; v++) {
            mesh.ucoflist.push(&modes[k].values[v]);
            if (counts) mesh.ucofnum.push(pd.vcofnum[v]);
            mesh.varno.push(v);
        }
}

class Driver {
public:
    Driver(PDEData& pd, bool complex_path)
        : pd(pd), complex_path(complex_path), modes(*pd.solution_set_list),
          bound(pd, (*pd.solution_set_list)[1]), mm(MasterMatrix::of(pd)) {
        n = modes.count;
        m = std::min(pd.MODES, n);
    }

    int run();

private:
    PDEData& pd;
    bool complex_path;
    SolutionSetList& modes;
    SolveEvaluator bound;
    MasterMatrix& mm;
    int n = 0, m = 0;
    std::vector<DVector> x, ax, bx;
    // Monitor pacing: the last display and the interval (ten times the longest
    // drawing time so far).
    uint32_t monitors_at = 0, monitor_pace = 0;

    void e_solve();
    // The monitors with the eigenvalue page when due (always with last).
    void monitors(bool last);
    void subspace(DMatrix& Ar, DMatrix& Br);
    // The eigenvalues (sorted) and the expansion of their vectors into the modes.
    std::vector<Ritz> reduce_and_expand(DMatrix& Ar, DMatrix& Br);
    void store_mode(int k, DVector& X);
    double change(const std::vector<Ritz>& r) const;
};

void Driver::monitors(bool last) {
    if (!plot_hooks.show_eig_monitors || pd.monitors_list.length() == 0) return;
    const uint32_t now = (uint32_t)clock_ms();
    if (!last && !pd.BUSYMON && monitors_at != 0 && (uint32_t)(now - monitors_at) < monitor_pace)
        return;
    const long long start = clock_ms();
    plot_hooks.show_eig_monitors(pd);
    const uint32_t ms = (uint32_t)(clock_ms() - start);
    monitor_pace = std::max(monitor_pace, 10 * ms);
    monitors_at = (uint32_t)clock_ms();
}

void Driver::e_solve() {
    mm.solve_settings.set_limits(pd.OVERSHOOT * CGSolve::error_limit(pd), 0,
                                 CGSolve::iteration_limit(pd, mm.T));
    for (int i = 1; i <= n && pd.stop_request < 105; i++) {
        bound.set_mode(i);
        bound.use(modes[i], 0);
        SolveMeasure::invalidate_fits(pd, 3);
        SolveMeasure::validate_fits(pd, bound.evaluator(), &pd.formulas->equation_fits);
        Measure::get_urange(pd, modes[i].eval_view());
        if (pd.NONLINEAR) Coupling::build_matrix(pd, modes[i], 0);
        eigen_rhs(pd, modes[i]);
        const int r = mm.solve(false, pd.print_digits);
        if (r < 0)
            CGSolve::warn_unconverged(pd, "Eigenvalue", i, 1, 0, "the solve of a mode failed");
        x[(size_t)i].copy(mm.solution);
        mm.unscale_solution();
        mm.scatter_vector(modes[i].values, modes[i].globals, modes[i].multipliers, mm.solution);
        if (pd.DB_MODES > 1)
            if (FILE* f = thread_log()) std::fprintf(f, "SOLVED EIGU[%d]\n", i);
    }
}

void Driver::subspace(DMatrix& Ar, DMatrix& Br) {
    for (int i = 1; i <= n; i++) {
        bound.set_mode(i);
        bound.use(modes[i], 0);
        eigen_rhs(pd, modes[i]);
        bx[(size_t)i].copy(mm.rhs);
        ax[(size_t)i].resize(mm.T, mm.T);
        mm.Tmx.mvthread(ax[(size_t)i], x[(size_t)i], pd.job ? pd.job->pool : nullptr);
    }
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            Ar(i, j) = dot(x[(size_t)j], ax[(size_t)i], mm.T);
            Br(i, j) = dot(x[(size_t)j], bx[(size_t)i], mm.T);
        }
}

void Driver::store_mode(int k, DVector& X) {
    if (mm.column_scales.length() >= mm.T)
        for (int r = 1; r <= mm.T; r++)
            X[r] *= mm.column_scales[r];
    if (pd.RENORMALIZE) {
        double largest = 0;
        for (int r = 1; r <= mm.I; r++)
            largest = std::max(largest, std::fabs(X[r]));
        if (largest != 0) X.scale(pd.variables.field_count() / largest);
    }
    mm.scatter_vector(modes[k].values, modes[k].globals, modes[k].multipliers, X);
}

std::vector<Ritz> Driver::reduce_and_expand(DMatrix& Ar, DMatrix& Br) {
    std::vector<Ritz> r;
    std::vector<DVector> X((size_t)n + 1);
    if (complex_path) {
        std::vector<std::complex<double>> V;
        r = subeigs(Ar, Br, V);
        // Real unknowns: the expansion of a complex vector keeps its real part.
        for (int k = 1; k <= n; k++) {
            DVector& out = X[(size_t)k];
            out.resize(mm.T, mm.T);
            out.fill(0);
            const int col = r[(size_t)k - 1].column;
            for (int l = 1; l <= n; l++) {
                const double w = V[(size_t)(l - 1) * n + (col - 1)].real();
                if (w == 0) continue;
                for (int i = 1; i <= mm.T; i++)
                    out[i] += w * x[(size_t)l][i];
            }
        }
    } else {
        DMatrix V;
        r = real_subeigs(Ar, Br, V);
        for (int k = 1; k <= n; k++) {
            DVector& out = X[(size_t)k];
            out.resize(mm.T, mm.T);
            out.fill(0);
            for (int l = 1; l <= n; l++) {
                const double w = V(l, k);
                if (w == 0) continue;
                for (int i = 1; i <= mm.T; i++)
                    out[i] += w * x[(size_t)l][i];
            }
        }
    }
    for (int k = 1; k <= n; k++)
        store_mode(k, X[(size_t)k]);
    return r;
}

double Driver::change(const std::vector<Ritz>& r) const {
    double sum = 0;
    for (int k = 1; k <= m; k++) {
        const Ritz& e = r[(size_t)k - 1];
        const double a0 = pd.eigvalr[k], b0 = pd.eigvali[k];
        if (e.infinite || std::isinf(a0)) {
            sum += e.infinite && std::isinf(a0) ? 0 : 1;
            continue;
        }
        double d = (e.re - a0) * (e.re - a0);
        if (complex_path || e.type != 'R') d += (e.im - b0) * (e.im - b0);
        const double mod2 = e.re * e.re + e.im * e.im;
        if (mod2 != 0) d /= mod2;
        sum += d;
    }
    return m > 0 ? std::sqrt(sum / m) : 0;
}

int Driver::run() {
    TRACE_FN("Eigensol::driver");
    if (m < 1) Exec_Error("An eigenvalue run needs MODES above 0");
    for (int v = 1; v <= pd.variables.count(); v++)
        if (pd.variables[v].imag_part || pd.variables[v].complex_member)
            Fatal_Error("Eigenmodes of complex variables are not available in this build");
    const double tolerance = 0.1 * CGSolve::error_limit(pd);
    if (pd.OVERSHOOT <= 0) pd.OVERSHOOT = 1e-6;
    pd.regrid_count = 0;
    pd.regrid_limit = pd.GRIDLIMIT > 0 ? pd.GRIDLIMIT : 1;
    link_modes(pd, modes);
    DMatrix Ar, Br;
    Ar.Resize(n, n, 0);
    Br.Resize(n, n, 0);
    const NVector& sets = pd.records->set_numbers;
    for (;;) {
        pd.regrid_count++;
        bool nonlinear = false;
        if (sets.length() == 0 || !CGSolve::load_set(pd, sets[1], nonlinear))
            Exec_Error("An eigenvalue run needs an equation set with variables");
        pd.transient_residual = 0;
        pd.full_residual = 1;
        mm.set_controls(pd.solver_controls[0]);
        Loading::map_active_coefficients(pd);
        Loading::map_master(pd);
        for (int k = 1; k <= n; k++)
            if (modes[k].multipliers.length() < mm.K) {
                modes[k].multipliers.resize(mm.K, mm.K);
                modes[k].multipliers.fill(0);
            }
        mm.solve_settings.set_limits(pd.OVERSHOOT * CGSolve::error_limit(pd), 0,
                                     (int)std::sqrt((double)mm.T) + 1000);
        bound.set_mode(0);
        bound.use(modes[1], 0);
        Measure::get_urange(pd, modes[1].eval_view());
        if (!pd.NONLINEAR) Coupling::build_matrix(pd, modes[1], 0);
        if (x.size() != (size_t)n + 1) {
            std::vector<DVector>((size_t)n + 1).swap(x);
            std::vector<DVector>((size_t)n + 1).swap(ax);
            std::vector<DVector>((size_t)n + 1).swap(bx);
        }
        std::vector<Ritz> ritz;
        for (int i = 1;; i++) {
            e_solve();
            subspace(Ar, Br);
            ritz = reduce_and_expand(Ar, Br);
            const double E = change(ritz);
            char line[128];
            std::snprintf(line, sizeof line, " Pass %d Lambda Err=%g ", i, E);
            pd.log((std::string(line) + "\n").c_str());
            if (FILE* f = thread_log()) std::fprintf(f, " Pass %d Lambda Err=%g \n", i, E);
            for (int k = 1; k <= n; k++) {
                const Ritz& e = ritz[(size_t)k - 1];
                pd.eigvalr[k] = e.infinite ? HUGE_VAL : e.re;
                pd.eigvali[k] = e.infinite || (!complex_path && e.type == 'R') ? 0 : e.im;
            }
            pd.progress_dot();
            monitors(false);
            const int limit = pd.EIGITERATE > 0 ? pd.EIGITERATE : 20;
            if (!(E >= tolerance && i <= limit && pd.stop_request < 104)) {
                if (E >= tolerance && pd.stop_request < 104)
                    CGSolve::warn_unconverged(pd, "Eigenvalue", sets[1], i, E,
                                              "the pass limit EIGITERATE was reached");
                break;
            }
        }
        // The error of the wanted modes, accumulated over the modes after the first.
        double rms = 0;
        for (int j = 1; j <= m; j++) {
            bound.set_mode(j);
            bound.use(modes[j], 0);
            SolveMeasure::invalidate_fits(pd, 3);
            const double scale =
                complex_path ? std::hypot(pd.eigvalr[j], pd.eigvali[j]) : pd.eigvalr[j];
            rms = SolveMeasure::measure_ss(pd, modes[j], j > 1 ? 1 : 0, scale, sets);
        }
        pd.rms_error = rms / std::sqrt((double)m);
        CompMesh& mesh = *pd.mesh;
        for (int c = 1; c <= mesh.ncells && c <= mesh.measure.length(); c++)
            if (mesh.is_live_cell(c)) mesh.measure[c] /= std::sqrt((double)m);
        pd.max_error = SolveMeasure::max_measure(pd);
        if (SolveMeasure::has_resolve(pd)) pd.resolve_error = SolveMeasure::resolve(pd, modes[1]);
        pd.log_gridstep();
        if (pd.effective_regrid && pd.stop_request < 103) {
            const int r = CGSolve::split_check(pd);
            pd.test_interrupt(pd.thread_number);
            if (r > 0 && pd.regrid_count < pd.regrid_limit && pd.stop_request < 103) {
                BCTables::invalidate(pd);
                pd.coefficient_maps_valid = 0;
                bound.refresh();
                continue;
            }
        } else {
            pd.test_interrupt(pd.thread_number);
        }
        break;
    }
    monitors(true);
    bound.set_mode(0);
    return 8;
}

} // namespace

std::vector<Ritz> real_subeigs(DMatrix& Ar, DMatrix& Br, DMatrix& vectors) {
    const int n = Ar.rows;
    DMatrix a, b, z;
    a.copy(Ar);
    b.copy(Br);
    DVector alfr, alfi, beta;
    int ierr = 0;
    qz_solve(a, b, alfr, alfi, beta, 1, z, ierr);
    if (ierr != 0) Exec_Error("RGG failure");
    std::vector<Ritz> r((size_t)n);
    for (int k = 1; k <= n; k++) {
        Ritz& e = r[(size_t)k - 1];
        e.column = k;
        if (beta[k] == 0) {
            e.infinite = true;
            e.modulus = HUGE_VAL;
            e.type = 'R';
            continue;
        }
        e.re = alfr[k] / beta[k];
        e.im = alfi[k] / beta[k];
        e.modulus = std::hypot(e.re, e.im);
        e.type = e.im == 0 ? 'R' : e.im > 0 ? 'P' : 'M';
    }
    exchange_sort(r);
    for (int k = 0; k + 1 < n; k++) {
        Ritz &p = r[(size_t)k], &q = r[(size_t)k + 1];
        if (!p.infinite && !q.infinite && p.im < 0 && q.im > 0 &&
            std::fabs(p.re) * 1e-9 > std::fabs(p.re - q.re))
            std::swap(p, q);
    }
    vectors.Resize(n, n, 0);
    for (int k = 1; k <= n; k++)
        for (int l = 1; l <= n; l++)
            vectors(l, k) = z(l, r[(size_t)k - 1].column);
    for (int k = 1; k <= n; k++)
        r[(size_t)k - 1].column = k;
    return r;
}

std::vector<Ritz> subeigs(const DMatrix& Ar, const DMatrix& Br,
                          std::vector<std::complex<double>>& vectors) {
    const int n = Ar.rows;
    std::vector<std::complex<double>> a((size_t)n * n), b((size_t)n * n), alpha((size_t)n),
        beta((size_t)n), vr((size_t)n * n), vl(1);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            a[(size_t)(i - 1) * n + (j - 1)] = Ar(i, j);
            b[(size_t)(i - 1) * n + (j - 1)] = Br(i, j);
        }
    int info = 0;
    {
        FPTrapMask mask;
        info = LAPACKE_zggev(LAPACK_ROW_MAJOR, 'N', 'V', n, a.data(), n, b.data(), n, alpha.data(),
                             beta.data(), vl.data(), 1, vr.data(), n);
    }
    if (info != 0) Exec_Error("ZGGEV failure");
    std::vector<Ritz> r((size_t)n);
    for (int k = 0; k < n; k++) {
        Ritz& e = r[(size_t)k];
        e.column = k + 1;
        if (beta[(size_t)k] == 0.0) {
            e.infinite = true;
            e.modulus = HUGE_VAL;
            continue;
        }
        const std::complex<double> l = alpha[(size_t)k] / beta[(size_t)k];
        e.re = l.real();
        e.im = l.imag();
        e.modulus = std::abs(l);
        e.type = e.im == 0 ? 'R' : e.im > 0 ? 'P' : 'M';
    }
    exchange_sort(r);
    vectors.assign((size_t)n * n, 0);
    for (int k = 0; k < n; k++)
        for (int l = 0; l < n; l++)
            vectors[(size_t)l * n + k] = vr[(size_t)l * n + (r[(size_t)k].column - 1)];
    for (int k = 0; k < n; k++)
        r[(size_t)k].column = k + 1;
    return r;
}

int complex_eigen(PDEData& pd) {
    TRACE_FN("Eigensol::complex_eigen");
    Driver d(pd, true);
    return d.run();
}

int real_eigen(PDEData& pd) {
    TRACE_FN("Eigensol::real_eigen");
    Driver d(pd, false);
    return d.run();
}

} // namespace Eigensol
