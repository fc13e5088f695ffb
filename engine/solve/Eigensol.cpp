#include "solve/Eigensol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapacke.h>

#include "assembly/Coupling.h"
#include "assembly/Ranges.h"
#include "assembly/Residual.h"
#include "assembly/SolutionSet.h"
#include "analysis/Formulas.h"
#include "containers/BString.h"
#include "fe/CellContext.h"
#include "linalg/QZSolve.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "plotrecords/PlotHooks.h"
#include "reader/ParseRecords.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/Platform.h"
#include "runtime/PoolLoop.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "sparse/CompactMatrix.h"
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

// Rows from which a pass over the system's rows goes to the workers, as the
// matrix product's does.
constexpr int product_rows = 2048;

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

using Complex = std::complex<double>;

// The complex unknowns of the real global system: per entry the row of its real part
// and the row of its imaginary part (0: a real unknown).  A complex variable's parts
// share the entries of their coefficients; every other row is an entry of its own.
struct ComplexMap {
    std::vector<std::pair<int, int>> entries;
    int complex_count = 0, real_count = 0; // variables of each kind
};

ComplexMap complex_remap(const PDEData& pd, const MasterMatrix& mm) {
    TRACE_FN("Eigensol::complex_remap");
    ComplexMap map;
    const VariableTable& vars = pd.variables;
    const int V = vars.count(), F = vars.field_count();
    const int C = pd.mesh ? pd.mesh->meshdof : 0;
    FILE* f = thread_log();
    // Both parts of a complex variable name the pair: the real part itself and the
    // imaginary part.
    auto imaginary_part = [&](int v) { return vars[v].real_part && vars[v].real_part != v; };
    for (int v = 1; v <= V; v++) {
        if (imaginary_part(v)) continue; // its pair's entry
        const bool complex = vars[v].imag_part && vars[v].imag_part != v;
        if (complex)
            map.complex_count++;
        else
            map.real_count++;
        if (!f) continue;
        std::fprintf(f, "Var %d %s ", v, vars.name(v));
        if (complex)
            std::fprintf(f, "Complex RePart=%d ImPart=%d\n", v, vars[v].imag_part);
        else
            std::fprintf(f, "Real\n");
    }
    std::unordered_map<long long, int> entry_of;
    entry_of.reserve((size_t)mm.T);
    for (int r = 1; r <= mm.T; r++) {
        int v = 0, k = 0;
        mm.row_unknown(r, v, k);
        long long key = -(long long)r; // a constraint or an unknown of no variable
        bool imaginary = false;
        if (v >= 1 && v <= V) {
            imaginary = imaginary_part(v);
            const int owner = imaginary ? vars[v].real_part : v;
            key = (long long)owner * (C + 1) + (v <= F ? k : 0);
        }
        auto [at, fresh] = entry_of.try_emplace(key, (int)map.entries.size());
        if (fresh) map.entries.push_back({0, 0});
        std::pair<int, int>& e = map.entries[(size_t)at->second];
        (imaginary ? e.second : e.first) = r;
    }
    if (f && pd.DB_MODES > 0) {
        std::fprintf(f, "Map Complex var to Real\n");
        for (size_t i = 0; i < map.entries.size(); i++)
            std::fprintf(f, "%d%s", map.entries[i].first, i % 16 == 15 ? "\n" : " ");
        std::fprintf(f, "\nMap Complex var to Imag\n");
        for (size_t i = 0; i < map.entries.size(); i++)
            std::fprintf(f, "%d%s", map.entries[i].second, i % 16 == 15 ? "\n" : " ");
        std::fprintf(f, "\n");
    }
    if (f)
        std::fprintf(f, "Meshdof=%d, ncomplex=%d, nreal=%d\n", C, map.complex_count,
                     map.real_count);
    return map;
}

// A real vector of the system's rows as its complex unknowns, and back.
void complex_extract(const ComplexMap& map, const DVector& x, std::vector<Complex>& y) {
    y.resize(map.entries.size());
    for (size_t i = 0; i < map.entries.size(); i++) {
        const auto [re, im] = map.entries[i];
        y[i] = Complex(re ? x[re] : 0, im ? x[im] : 0);
    }
}

void complex_scatter(const ComplexMap& map, const std::vector<Complex>& y, DVector& x, int T) {
    x.resize(T, std::max(T, x.capacity()));
    x.fill(0);
    for (size_t i = 0; i < map.entries.size(); i++) {
        const auto [re, im] = map.entries[i];
        if (re) x[re] = y[i].real();
        if (im) x[im] = y[i].imag();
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
    // The shift of a matrix that is singular (natural conditions all round):
    // the solves use A + shift B, whose eigenvalues are those of A plus the
    // shift; B is kept in the matrix's pattern (row by row) for later shifts.
    double shift = 0, applied = 0;
    bool shifted_grid = false;
    // B row by row: the columns its cells couple, and the values.
    std::vector<std::vector<int32_t>> bcolumns;
    std::vector<std::vector<double>> bvalues;
    // B probed on this grid; the products B y taken from it instead of the cells.
    bool b_probed = false, b_products = false;
    DVector b_work;
    // The complex path: the complex unknowns, the subspace vectors as complex ones
    // with their products, and the reduced matrices (row-major).
    ComplexMap cmap;
    std::vector<std::vector<Complex>> y;
    std::vector<Complex> car, cbr;
    // Monitor pacing: the last display and the interval (from DEADTIME, or the
    // steady driver's monitor interval when longer; then ten times the longest
    // drawing time so far when that is longer).
    uint32_t monitors_at = 0, monitor_pace = 0;

    void e_solve();
    // The monitors with the eigenvalue page when due (always with last).
    void monitors(bool last);
    void subspace(DMatrix& Ar, DMatrix& Br);
    // bx_i = B x_i and ax_i = A x_i of every vector in one pass by rows (the
    // probed B, a matrix of T rows).
    void products(int T);
    // The complex path with complex variables: the complex unknowns pair their parts.
    bool complex_unknowns() const { return complex_path && cmap.complex_count > 0; }
    void complex_subspace();
    std::vector<Ritz> complex_reduce_and_expand();
    // The eigenvalues (sorted) and the expansion of their vectors into the modes.
    std::vector<Ritz> reduce_and_expand(DMatrix& Ar, DMatrix& Br);
    // Mode k from its vector of the system's rows (scaled: in the scaled unknowns).
    void store_mode(int k, DVector& X, bool scaled = true);
    double change(const std::vector<Ritz>& r) const;
    // B in the scaled unknowns of the system, in the matrix's pattern: the
    // columns are probed in groups that share no row, one product each.
    void probe_b();
    // Whether B y is linear in y with a fixed matrix on this grid: the LAMBDA
    // terms read no fit or solution-dependent matrix, and every row is a field
    // unknown (no globals or constraints), so the probed B gives the products.
    bool fixed_b() const;
    // B y into the system's right side: y in the scaled unknowns.
    void b_product(const DVector& y);
    // out[q][r] = (B in[q])_r for q < n, by rows on the workers.
    void b_rows(size_t n, const double* const* in, double* const* out);
    // out[q] = B ys[q] for every q in one pass by rows (the last also into the right side).
    void b_product_many(const std::vector<DVector>& ys, std::vector<DVector>& out);
    // B y of mode i into the system's right side.
    void mode_rhs(int i);
    // Mode solution i in the scaled unknowns of the system's current matrix.
    void scaled_mode(int i, DVector& out);
    // Whether the probed B gives the cells' B y of the first mode (to rounding):
    // a coupling the probe's pattern lacks keeps the products on the cells.
    bool probe_holds();
    // Takes the applied shift off a product a = (A + shift B) v, leaving A v.
    void unshift(DVector& a, const DVector& v) const;
    // Adds (s - the shift applied so far) B to the system's matrix.
    void apply_shift(double s);
    // Whether the smallest eigenvalue found is zero against the largest wanted
    // one (or all are): the matrix is singular (natural conditions all round),
    // and inverse iteration cannot settle.
    bool singular(const std::vector<Ritz>& r) const;
    // The first shift: a thousandth of the ratio of the diagonals' sums of the
    // matrix and of B (an eigenvalue of the size of the cells, far below it).
    double first_shift() const;
};

void Driver::probe_b() {
    TRACE_FN("Eigensol::probe_b");
    CompMesh& mesh = *pd.mesh;
    const int T = mm.T, F = pd.variables.field_count();
    // The rows of the field unknowns, and the columns each row meets in the
    // cells around it: B's pattern (the matrix may lack entries that its cells
    // make exactly zero).
    std::unordered_map<int64_t, int32_t> row_of;
    const int64_t stride = (int64_t)mesh.meshdof + 1;
    for (int r = 1; r <= T; r++) {
        int variable, coefficient;
        mm.row_unknown(r, variable, coefficient);
        if (variable >= 1 && variable <= F && coefficient > 0)
            row_of[variable * stride + coefficient] = r;
    }
    bcolumns.assign((size_t)T + 1, {});
    CellContext cx;
    cx.set_mesh(mesh);
    std::vector<int32_t> rows;
    for (int c = 1; c <= mesh.ncells; c++) {
        if (!mesh.is_live_cell(c)) continue;
        mesh.load_cell(cx, c);
        rows.clear();
        for (int v = 1; v <= F; v++)
            for (int l = 1; l <= cx.ecofix.length(); l++)
                if (auto at = row_of.find(v * stride + cx.ecofix[l]); at != row_of.end())
                    rows.push_back(at->second);
        for (int32_t i : rows)
            bcolumns[(size_t)i].insert(bcolumns[(size_t)i].end(), rows.begin(), rows.end());
    }
    for (auto& row : bcolumns) {
        std::sort(row.begin(), row.end());
        row.erase(std::unique(row.begin(), row.end()), row.end());
    }
    // A colouring of the columns in which no two of one colour meet one row;
    // the pattern is symmetric, so a column's rows are its row's columns.
    std::vector<int> colour((size_t)T + 1, 0), seen;
    int colours = 0;
    for (int j = 1; j <= T; j++) {
        seen.assign((size_t)colours + 2, 0);
        for (int32_t i : bcolumns[(size_t)j])
            for (int32_t k : bcolumns[(size_t)i])
                seen[(size_t)colour[(size_t)k]] = 1;
        int c = 1;
        while (seen[(size_t)c])
            c++;
        colour[(size_t)j] = c;
        colours = std::max(colours, c);
    }
    bvalues.assign((size_t)T + 1, {});
    for (int i = 1; i <= T; i++)
        bvalues[(size_t)i].assign(bcolumns[(size_t)i].size(), 0.0);
    SolutionSet probe;
    probe.assign(modes[1], pd.job ? pd.job->pool : nullptr);
    probe.multipliers.copy(modes[1].multipliers);
    // The entries (row, place in the row) of each colour's columns.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> of_colour((size_t)colours + 1);
    for (int i = 1; i <= T; i++) {
        const std::vector<int32_t>& row = bcolumns[(size_t)i];
        for (size_t k = 0; k < row.size(); k++)
            of_colour[(size_t)colour[(size_t)row[k]]].emplace_back(i, (int32_t)k);
    }
    for (int c = 1; c <= colours; c++) {
        mm.solution.resize(T, T);
        for (int j = 1; j <= T; j++)
            mm.solution[j] = colour[(size_t)j] == c ? 1 : 0;
        mm.unscale_solution();
        mm.scatter_vector(probe.values, probe.globals, probe.multipliers, mm.solution);
        bound.set_mode(0);
        bound.use(probe, 0);
        eigen_rhs(pd, probe);
        // Row i meets one column of the colour at most: its entry of B p is B(i, j).
        for (const auto& [i, k] : of_colour[(size_t)c])
            bvalues[(size_t)i][(size_t)k] = mm.rhs[i];
        pd.test_interrupt(pd.thread_number);
    }
    applied = 0;
    b_probed = true;
    char line[120];
    std::snprintf(line, sizeof line, " Eigenvalue matrix B probed (%d products)\n", colours);
    if (FILE* f = thread_log()) std::fputs(line, f);
}

bool Driver::fixed_b() const {
    return !pd.NONLINEAR && !complex_unknowns() && mm.G == 0 && mm.K == 0 && mm.T > 0 &&
           (!pd.formulas || pd.formulas->equation_fits.length() == 0);
}

void Driver::b_rows(size_t n, const double* const* in, double* const* out) {
    // Row by row, each row's sum in its own order: the same for any worker count.
    pool_loop::run(
        pd.job ? pd.job->pool : nullptr, mm.T, "Eigensol::b_product",
        [&](int first, int last) {
            for (int r = first; r <= last; r++) {
                const std::vector<int32_t>& c = bcolumns[(size_t)r];
                const std::vector<double>& b = bvalues[(size_t)r];
                for (size_t q = 0; q < n; q++) {
                    const double* x = in[q];
                    double sum = 0;
                    for (size_t k = 0; k < c.size(); k++)
                        sum += b[k] * x[c[k]];
                    out[q][r] = sum;
                }
            }
        },
        product_rows);
}

void Driver::b_product(const DVector& y) {
    const int T = mm.T;
    mm.rhs.resize(T, std::max(T, mm.rhs.capacity()));
    const double* in = y.data();
    double* out = mm.rhs.data();
    b_rows(1, &in, &out);
}

void Driver::b_product_many(const std::vector<DVector>& ys, std::vector<DVector>& out) {
    const int T = mm.T;
    out.resize(ys.size());
    std::vector<const double*> ins(ys.size());
    std::vector<double*> outs(ys.size());
    for (size_t q = 0; q < ys.size(); q++) {
        out[q].resize(T, T);
        ins[q] = ys[q].data();
        outs[q] = out[q].data();
    }
    b_rows(ys.size(), ins.data(), outs.data());
    // The right side as the products through it leave it.
    if (!out.empty()) mm.rhs.copy(out.back());
}

bool Driver::probe_holds() {
    b_products = true;
    mode_rhs(1);
    DVector product;
    product.copy(mm.rhs);
    bound.set_mode(1);
    bound.use(modes[1], 0);
    eigen_rhs(pd, modes[1]);
    double largest = 0, off = 0;
    for (int r = 1; r <= mm.T; r++) {
        largest = std::max(largest, std::fabs(mm.rhs[r]));
        off = std::max(off, std::fabs(mm.rhs[r] - product[r]));
    }
    const bool holds = off <= 1e-10 * largest;
    if (!holds)
        if (FILE* f = thread_log())
            std::fprintf(f, " Eigenvalue matrix B misses %g of %g: products from the cells\n", off,
                         largest);
    return holds;
}

void Driver::mode_rhs(int i) {
    if (!b_products) {
        eigen_rhs(pd, modes[i]);
        return;
    }
    scaled_mode(i, b_work);
    b_product(b_work);
}

void Driver::scaled_mode(int i, DVector& out) {
    mm.gather_solution(out, modes[i].values, modes[i].globals, modes[i].multipliers);
    if (mm.column_scales.length() >= mm.T)
        for (int r = 1; r <= mm.T; r++)
            if (const double s = mm.column_scales[r]; s != 0) out[r] /= s;
}

void Driver::apply_shift(double s) {
    const double d = s - applied;
    for (int i = 1; i <= mm.T && (size_t)i < bvalues.size(); i++) {
        const std::vector<int32_t>& row = bcolumns[(size_t)i];
        for (size_t k = 0; k < row.size(); k++)
            if (const double b = bvalues[(size_t)i][k]; b != 0)
                mm.Tmx.add_element(i, row[k], d * b);
    }
    applied = s;
    char line[160];
    std::snprintf(line, sizeof line,
                  " The matrix is singular: the modes are solved with the shift %g\n", s);
    pd.log(line);
}

bool Driver::singular(const std::vector<Ritz>& r) const {
    // The solves of a singular matrix all grow the same null vector: the
    // subspace collapses to it, its eigenvalue 0, the others lost (infinite).
    double largest = 0, smallest = HUGE_VAL;
    bool lost = false;
    for (int k = 1; k <= m; k++) {
        const Ritz& e = r[(size_t)k - 1];
        if (e.infinite) {
            lost = true;
            continue;
        }
        const double size = std::hypot(e.re, e.im);
        largest = std::max(largest, size);
        smallest = std::min(smallest, size);
    }
    if (lost || smallest <= 1e-9 * largest) return true;
    // All of them near zero is the same collapse: measured against the size of
    // the cells' eigenvalues (the diagonals' ratio) when B is at hand.
    return b_probed && largest <= 1e-9 * first_shift();
}

double Driver::first_shift() const {
    double k = 0, b = 0;
    for (int i = 1; i <= mm.T && (size_t)i < bvalues.size(); i++) {
        k += std::fabs(mm.Tmx.get_element(i, i));
        const std::vector<int32_t>& row = bcolumns[(size_t)i];
        for (size_t j = 0; j < row.size(); j++)
            if (row[j] == i) b += std::fabs(bvalues[(size_t)i][j]);
    }
    return b > 0 && k > 0 ? 1e-3 * k / b : 1;
}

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
    auto prepare_mode = [&](int i, bool rhs) {
        bound.set_mode(i);
        bound.use(modes[i], 0);
        SolveMeasure::invalidate_fits(pd, 3);
        SolveMeasure::validate_fits(pd, bound.evaluator(), &pd.formulas->equation_fits);
        Measure::get_urange(pd, modes[i].eval_view());
        if (pd.NONLINEAR) Coupling::build_matrix(pd, modes[i], 0);
        if (rhs) mode_rhs(i);
    };
    auto take_mode = [&](int i, int r) {
        if (r < 0)
            CGSolve::warn_unconverged(pd, "Eigenvalue", i, 1, 0, "the solve of a mode failed");
        x[(size_t)i].copy(mm.solution);
        mm.unscale_solution();
        mm.scatter_vector(modes[i].values, modes[i].globals, modes[i].multipliers, mm.solution);
        if (pd.DB_MODES > 1)
            if (FILE* f = thread_log()) std::fprintf(f, "SOLVED EIGU[%d]\n", i);
    };
    if (b_products && !pd.NONLINEAR) {
        // One matrix for every mode: the right sides first, in one pass, solved
        // together.
        std::vector<DVector> ys, sides;
        int i = 1;
        for (; i <= n && pd.stop_request < 105; i++) {
            prepare_mode(i, false);
            ys.emplace_back();
            scaled_mode(i, ys.back());
        }
        b_product_many(ys, sides);
        std::vector<DVector> solutions;
        std::vector<int> results;
        mm.solve_many(sides, solutions, results, pd.print_digits);
        for (int j = 1; j < i; j++) {
            mm.solution.copy(solutions[(size_t)j - 1]);
            take_mode(j, results[(size_t)j - 1]);
        }
        return;
    }
    for (int i = 1; i <= n && pd.stop_request < 105; i++) {
        prepare_mode(i, true);
        take_mode(i, mm.solve(false, pd.print_digits));
    }
    // Each mode's matrix is scaled by that mode's own ranges: the projection takes
    // every x_i in the unknowns of the last matrix, the one it multiplies by.
    if (pd.NONLINEAR)
        for (int i = 1; i <= n; i++)
            scaled_mode(i, x[(size_t)i]);
}

void Driver::unshift(DVector& a, const DVector& v) const {
    if (applied == 0) return;
    for (int r = 1; r <= mm.T && (size_t)r < bvalues.size(); r++) {
        const std::vector<int32_t>& row = bcolumns[(size_t)r];
        const std::vector<double>& b = bvalues[(size_t)r];
        double sum = 0;
        for (size_t k = 0; k < row.size(); k++)
            sum += b[k] * v[row[k]];
        a[r] -= applied * sum;
    }
}

void Driver::products(int T) {
    for (int i = 1; i <= n; i++) {
        bx[(size_t)i].resize(T, T);
        ax[(size_t)i].resize(T, T);
    }
    // Row by row, each sum in the order of b_product and of the matrix product.
    pool_loop::run(
        pd.job ? pd.job->pool : nullptr, T, "Eigensol::subspace",
        [&](int first, int last) {
            for (int r = first; r <= last; r++) {
                const std::vector<int32_t>& c = bcolumns[(size_t)r];
                const std::vector<double>& b = bvalues[(size_t)r];
                const LDVector& row = mm.Tmx.row(r);
                for (int k = 1; k <= row.len; k++)
                    if ((unsigned)(row.key[k] - 1) >= (unsigned)T)
                        vector_length_error(T, row.key[k]);
                for (int i = 1; i <= n; i++) {
                    const double* in = x[(size_t)i].data();
                    double sb = 0, sa = 0;
                    for (size_t k = 0; k < c.size(); k++)
                        sb += b[k] * in[c[k]];
                    for (int k = 1; k <= row.len; k++)
                        sa += row.val[k] * in[row.key[k]];
                    bx[(size_t)i][r] = sb;
                    ax[(size_t)i][r] = sa;
                }
            }
        },
        product_rows);
    // The right side as the products through it leave it.
    mm.rhs.copy(bx[(size_t)n]);
}

void Driver::subspace(DMatrix& Ar, DMatrix& Br) {
    ServiceThreadVector* pool = pd.job ? pd.job->pool : nullptr;
    const int T = mm.T;
    if (b_products && mm.Tmx.n == T) {
        // x_i is the scaled solution the mode was made from.
        products(T);
    } else {
        for (int i = 1; i <= n; i++) {
            if (b_products) {
                b_product(x[(size_t)i]);
            } else {
                bound.set_mode(i);
                bound.use(modes[i], 0);
                eigen_rhs(pd, modes[i]);
            }
            bx[(size_t)i].copy(mm.rhs);
            ax[(size_t)i].resize(T, T);
            mm.Tmx.mvthread(ax[(size_t)i], x[(size_t)i], pool);
        }
    }
    for (int i = 1; i <= n; i++)
        unshift(ax[(size_t)i], x[(size_t)i]);
    // Each entry's sum on one worker, in row order.
    pool_loop::run(
        pool, n * n, "Eigensol::subspace",
        [&](int first, int last) {
            for (int p = first; p <= last; p++) {
                const int i = (p - 1) / n + 1, j = (p - 1) % n + 1;
                Ar(i, j) = dot(x[(size_t)j], ax[(size_t)i], T);
                Br(i, j) = dot(x[(size_t)j], bx[(size_t)i], T);
            }
        },
        2);
}

void Driver::complex_subspace() {
    y.resize((size_t)n);
    // In the unscaled unknowns, where the parts of a complex variable pair up (each
    // variable has scales of its own): u = Dc x, A u = Dr^-1 (As x), B u = Dr^-1 rhs.
    const bool scaled = mm.row_scales.length() >= mm.T && mm.column_scales.length() >= mm.T;
    auto unscale = [&](DVector& v, const DVector& by_scale, bool divide) {
        if (!scaled) return;
        for (int r = 1; r <= mm.T; r++) {
            const double f = by_scale[r];
            v[r] = divide ? (f != 0 ? v[r] / f : v[r]) : v[r] * f;
        }
    };
    DVector work;
    for (int i = 1; i <= n; i++) {
        work.copy(x[(size_t)i]);
        unscale(work, mm.column_scales, false);
        complex_extract(cmap, work, y[(size_t)i - 1]);
    }
    // Row i of the products: Ar(i, j) = Y_j . (A Y_i), Br(i, j) = Y_j . (B Y_i),
    // bilinear (no complex conjugation).
    car.assign((size_t)n * n, 0);
    cbr.assign((size_t)n * n, 0);
    const size_t len = cmap.entries.size();
    std::vector<Complex> ay, by;
    for (int i = 1; i <= n; i++) {
        bound.set_mode(i);
        bound.use(modes[i], 0);
        eigen_rhs(pd, modes[i]);
        work.copy(mm.rhs);
        unscale(work, mm.row_scales, true);
        complex_extract(cmap, work, by);
        work.resize(mm.T, mm.T);
        mm.Tmx.mvthread(work, x[(size_t)i], pd.job ? pd.job->pool : nullptr);
        unshift(work, x[(size_t)i]);
        unscale(work, mm.row_scales, true);
        complex_extract(cmap, work, ay);
        for (int j = 1; j <= n; j++) {
            const std::vector<Complex>& yj = y[(size_t)j - 1];
            Complex a = 0, b = 0;
            for (size_t k = 0; k < len; k++) {
                a += yj[k] * ay[k];
                b += yj[k] * by[k];
            }
            car[(size_t)(i - 1) * n + (j - 1)] = a;
            cbr[(size_t)(i - 1) * n + (j - 1)] = b;
        }
    }
}

// The reduced problem on the independent directions of the subspace: with their
// coefficients C (n x r), C^T Ar C and C^T Br C.  The r modes expand through C V;
// the vectors beyond r take i times the first modes, so that the real subspace of
// the next pass holds the imaginary parts of the modes as well.
std::vector<Ritz> Driver::complex_reduce_and_expand() {
    int r = 0;
    const std::vector<Complex> c = independent_directions(y, r);
    auto coef = [&](int l, int a) { return c[(size_t)a * n + l]; }; // y_l in q_a, 0-based
    std::vector<Complex> ar((size_t)r * r, 0), br((size_t)r * r, 0);
    for (int a = 0; a < r; a++)
        for (int b = 0; b < r; b++) {
            Complex sa = 0, sb = 0;
            for (int i = 0; i < n; i++) {
                const Complex ci = coef(i, a);
                if (ci == 0.0) continue;
                for (int j = 0; j < n; j++) {
                    const Complex w = ci * coef(j, b);
                    sa += w * car[(size_t)i * n + j];
                    sb += w * cbr[(size_t)i * n + j];
                }
            }
            ar[(size_t)a * r + b] = sa;
            br[(size_t)a * r + b] = sb;
        }
    std::vector<Complex> V;
    std::vector<Ritz> ritz = subeigs(ar, br, r, V);
    const size_t len = cmap.entries.size();
    std::vector<std::vector<Complex>> modes_c((size_t)r);
    for (int k = 0; k < r; k++) {
        std::vector<Complex>& out = modes_c[(size_t)k];
        out.assign(len, 0);
        for (int l = 0; l < n; l++) {
            Complex w = 0;
            for (int a = 0; a < r; a++)
                w += coef(l, a) * V[(size_t)a * r + k];
            if (w == 0.0) continue;
            for (size_t e = 0; e < len; e++)
                out[e] += w * y[(size_t)l][e];
        }
    }
    DVector X;
    for (int k = 1; k <= n; k++) {
        if (k <= r) {
            complex_scatter(cmap, modes_c[(size_t)k - 1], X, mm.T);
        } else if (r > 0) {
            std::vector<Complex> turned = modes_c[(size_t)((k - r - 1) % r)];
            for (Complex& e : turned)
                e *= Complex(0, 1);
            complex_scatter(cmap, turned, X, mm.T);
        } else {
            X.resize(mm.T, mm.T);
            X.fill(0);
        }
        store_mode(k, X, false);
    }
    for (int k = r + 1; k <= n; k++) {
        Ritz none;
        none.infinite = true;
        none.modulus = HUGE_VAL;
        none.column = k;
        ritz.push_back(none);
    }
    return ritz;
}

void Driver::store_mode(int k, DVector& X, bool scaled) {
    if (scaled && mm.column_scales.length() >= mm.T)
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
    if (complex_unknowns()) return complex_reduce_and_expand();
    std::vector<Ritz> r;
    std::vector<DVector> X((size_t)n + 1);
    if (complex_path) {
        // Real unknowns alone: the complex problem of real matrices, and the expansion
        // of a complex vector keeps its real part.
        std::vector<std::complex<double>> V;
        r = subeigs(Ar, Br, V);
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
        for (int k = 1; k <= n; k++)
            X[(size_t)k].resize(mm.T, mm.T);
        // By rows on the workers: each entry sums the vectors in turn.
        pool_loop::run(
            pd.job ? pd.job->pool : nullptr, mm.T, "Eigensol::expand",
            [&](int first, int last) {
                for (int k = 1; k <= n; k++) {
                    double* out = X[(size_t)k].data();
                    std::fill(out + first, out + last + 1, 0.0);
                    for (int l = 1; l <= n; l++) {
                        const double w = V(l, k);
                        if (w == 0) continue;
                        const double* in = x[(size_t)l].data();
                        for (int i = first; i <= last; i++)
                            out[i] += w * in[i];
                    }
                }
            },
            product_rows);
    }
    for (int k = 1; k <= n; k++)
        store_mode(k, X[(size_t)k]);
    return r;
}

double Driver::change(const std::vector<Ritz>& r) const {
    double sum = 0, largest = 0;
    for (int k = 1; k <= m; k++)
        if (!r[(size_t)k - 1].infinite)
            largest = std::max(largest, std::hypot(r[(size_t)k - 1].re, r[(size_t)k - 1].im));
    for (int k = 1; k <= m; k++) {
        const Ritz& e = r[(size_t)k - 1];
        const double a0 = pd.eigvalr[k], b0 = pd.eigvali[k];
        if (e.infinite || std::isinf(a0)) {
            sum += e.infinite && std::isinf(a0) ? 0 : 1;
            continue;
        }
        double d = (e.re - a0) * (e.re - a0);
        if (complex_path || e.type != 'R') d += (e.im - b0) * (e.im - b0);
        // Relative to the eigenvalue, but a zero one (natural conditions all
        // round) is measured against a thousandth of the largest wanted one.
        const double mod2 = std::max(e.re * e.re + e.im * e.im, 1e-6 * largest * largest);
        if (mod2 != 0) d /= mod2;
        sum += d;
    }
    return m > 0 ? std::sqrt(sum / m) : 0;
}

int Driver::run() {
    TRACE_FN("Eigensol::driver");
    if (m < 1) Exec_Error("An eigenvalue run needs MODES above 0");
    const double tolerance = 0.1 * CGSolve::error_limit(pd);
    if (pd.OVERSHOOT <= 0) pd.OVERSHOOT = 1e-6;
    pd.regrid_count = 0;
    pd.regrid_limit = pd.GRIDLIMIT > 0 ? pd.GRIDLIMIT : 1;
    link_modes(pd, modes);
    monitor_pace =
        (uint32_t)std::max((double)pd.monitor_interval, std::clamp(pd.DEADTIME, 0.0, 2e9));
    DMatrix Ar, Br;
    Ar.Resize(n, n, 0);
    Br.Resize(n, n, 0);
    const NVector& sets = pd.records->set_numbers;
    for (;;) {
        pd.regrid_count++;
        eig_status(pd);
        bool nonlinear = false;
        if (sets.length() == 0 || !CGSolve::load_set(pd, sets[1], nonlinear))
            Exec_Error("An eigenvalue run needs an equation set with variables");
        pd.transient_residual = 0;
        pd.full_residual = 1;
        mm.set_controls(pd.solver_controls[0]);
        Loading::map_active_coefficients(pd);
        Loading::map_master(pd);
        if (complex_path) cmap = complex_remap(pd, mm);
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
        // A matrix found singular keeps its shift on every grid.
        shifted_grid = false;
        b_probed = false;
        b_products = fixed_b();
        if (b_products || (!pd.NONLINEAR && shift != 0)) probe_b();
        if (b_products) b_products = probe_holds();
        if (!pd.NONLINEAR && shift != 0) apply_shift(shift);
        // The starting vectors, for a restart when the first pass finds the
        // matrix singular.
        std::vector<std::unique_ptr<DVector2>> start;
        if (shift == 0 && !pd.NONLINEAR)
            for (int k = 1; k <= n; k++) {
                start.push_back(std::make_unique<DVector2>());
                start.back()->copy(modes[k].values);
            }
        if (x.size() != (size_t)n + 1) {
            std::vector<DVector>((size_t)n + 1).swap(x);
            std::vector<DVector>((size_t)n + 1).swap(ax);
            std::vector<DVector>((size_t)n + 1).swap(bx);
        }
        std::vector<Ritz> ritz;
        for (int i = 1;; i++) {
            eig_status(pd);
            e_solve();
            if (complex_unknowns())
                complex_subspace();
            else
                subspace(Ar, Br);
            ritz = reduce_and_expand(Ar, Br);
            // The shift needs one matrix for all modes; the nonlinear passes
            // rebuild it for each, so a singular one stops the run.
            if (pd.NONLINEAR && singular(ritz)) {
                double low = HUGE_VAL, high = 0;
                for (int k = 1; k <= m; k++) {
                    const double size = ritz[(size_t)k - 1].modulus;
                    low = std::min(low, size);
                    high = std::max(high, size);
                }
                char msg[400];
                std::snprintf(
                    msg, sizeof msg,
                    "The eigenvalue matrix is singular (no value condition fixes the "
                    "solution): pass %d finds eigenvalues of modulus %g to %g for the "
                    "%d modes. NONLINEAR rebuilds the matrix for every mode, so it cannot "
                    "be shifted: add a value condition or turn NONLINEAR off",
                    i, low, high, m);
                Fatal_Error(msg);
            }
            // Found singular: B is probed, the matrix shifted, and the passes
            // start again from the starting vectors.
            if (shift == 0 && !start.empty() && singular(ritz)) {
                if (!b_probed) probe_b();
                shift = first_shift();
                apply_shift(shift);
                for (int k = 1; k <= n; k++) {
                    modes[k].values.copy(*start[(size_t)k - 1]);
                    pd.eigvalr[k] = pd.eigvali[k] = 0;
                }
                i = 0;
                continue;
            }
            if (applied != 0 && !shifted_grid) {
                // Once per grid the shift moves to the largest wanted eigenvalue
                // when it is far from it.
                double wanted = 0;
                for (int k = 1; k <= m; k++)
                    if (!ritz[(size_t)k - 1].infinite)
                        wanted = std::max(
                            wanted, std::hypot(ritz[(size_t)k - 1].re, ritz[(size_t)k - 1].im));
                if (wanted > 0 && (applied > 3 * wanted || applied < wanted / 3)) {
                    shift = wanted;
                    apply_shift(shift);
                    shifted_grid = true;
                }
            }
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
        eig_status(pd);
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
    eig_status(pd);
    bound.set_mode(0);
    return 8;
}

} // namespace

std::vector<Complex> independent_directions(const std::vector<std::vector<Complex>>& y, int& kept) {
    const int n = (int)y.size();
    const size_t len = n > 0 ? y[0].size() : 0;
    std::vector<std::vector<Complex>> q;
    std::vector<Complex> coefs; // column j: the combination of the y giving q_j
    for (int i = 0; i < n; i++) {
        std::vector<Complex> v = y[(size_t)i];
        std::vector<Complex> c((size_t)n, 0);
        c[(size_t)i] = 1;
        double norm0 = 0;
        for (const Complex& a : v)
            norm0 += std::norm(a);
        norm0 = std::sqrt(norm0);
        if (norm0 == 0) continue;
        for (int pass = 0; pass < 2; pass++)
            for (size_t j = 0; j < q.size(); j++) {
                Complex h = 0;
                for (size_t k = 0; k < len; k++)
                    h += std::conj(q[j][k]) * v[k];
                for (size_t k = 0; k < len; k++)
                    v[k] -= h * q[j][k];
                for (int l = 0; l < n; l++)
                    c[(size_t)l] -= h * coefs[j * (size_t)n + (size_t)l];
            }
        double norm = 0;
        for (const Complex& a : v)
            norm += std::norm(a);
        norm = std::sqrt(norm);
        if (norm <= 1e-10 * norm0) continue;
        for (Complex& a : v)
            a /= norm;
        for (Complex& a : c)
            a /= norm;
        q.push_back(std::move(v));
        coefs.insert(coefs.end(), c.begin(), c.end());
    }
    kept = (int)q.size();
    return coefs;
}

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
    std::vector<std::complex<double>> a((size_t)n * n), b((size_t)n * n);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            a[(size_t)(i - 1) * n + (j - 1)] = Ar(i, j);
            b[(size_t)(i - 1) * n + (j - 1)] = Br(i, j);
        }
    return subeigs(a, b, n, vectors);
}

std::vector<Ritz> subeigs(std::vector<std::complex<double>> a, std::vector<std::complex<double>> b,
                          int n, std::vector<std::complex<double>>& vectors) {
    std::vector<std::complex<double>> alpha((size_t)n), beta((size_t)n), vr((size_t)n * n), vl(1);
    if (n == 0) {
        vectors.clear();
        return {};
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

void eig_status(PDEData& pd) {
    CGSolve::status_table(pd, true);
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
