// Reduction, scaling and the choice and fallback of the solve, on the 5-point
// Laplacian of a grid with value rows on its border and on small systems set
// up by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <vector>
#include <memory>
#include <string>

#include "settings/GlobalData.h"
#include "support/GlobalSystemFixture.h"
#include "support/MeshFixtures.h"
#include "system/MasterMatrix.h"

namespace {

// The 5-point Laplacian on an N x N grid of nodes in the unit square: the
// interior nodes first (rows 4 u - neighbours = 0), then the border nodes,
// whose value rows q u = q g carry g = x^2 - y^2.  That g is harmonic for the
// stencil too, so the discrete solution is g at every node.
struct Laplace : HandSystem {
    int N;
    std::vector<int> row_of;   // node index (j N + i) -> row
    std::vector<double> exact; // per row
    static int interior(int N) { return (N - 2) * (N - 2); }

    Laplace(int n, double q) : HandSystem(interior(n), n * n - interior(n)), N(n) {
        row_of.assign((size_t)N * N, 0);
        exact.assign((size_t)N * N + 1, 0);
        int in = 0, out = interior(N);
        auto border = [&](int i, int j) { return i == 0 || j == 0 || i == N - 1 || j == N - 1; };
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++)
                row_of[(size_t)(j * N + i)] = border(i, j) ? ++out : ++in;
        for (int j = 0; j < N; j++)
            for (int i = 0; i < N; i++) {
                const int r = row_of[(size_t)(j * N + i)];
                const double x = double(i) / (N - 1), y = double(j) / (N - 1);
                exact[(size_t)r] = x * x - y * y;
                if (border(i, j)) {
                    put(r, r, q);
                    mm.rhs[r] = q * exact[(size_t)r];
                    continue;
                }
                put(r, r, 4);
                for (auto [di, dj] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    put(r, row_of[(size_t)((j + dj) * N + i + di)], -1);
            }
    }
    // The linear step's order of operations on the assembled system.
    int step(int scaling, double range) {
        mm.reduce(false);
        DVector ranges, none, scales;
        ranges.push(range);
        scales.push(1.0);
        mm.scale_factors(ranges, none, scales, scaling);
        mm.scale_matrix();
        EXPECT_TRUE(mm.reduce_rhs());
        mm.scale_rhs();
        const int result = mm.solve(false, 10);
        mm.solve_residual();
        mm.unscale_solution();
        return result;
    }
    double worst_error(int first, int last) const {
        double e = 0;
        for (int r = first; r <= last; r++)
            e = std::max(e, std::fabs(mm.solution[r] - exact[(size_t)r]));
        return e;
    }
};

} // namespace

TEST(Reduction, LaplacianReducesSolvesAndKeepsBoundaryValuesExact) {
    Laplace lap(100, 2.0);
    MasterMatrix& mm = lap.mm;
    lap.controls.set_limits(1e-12, 0, 2000);
    lap.apply();
    mm.reduce(false);
    ASSERT_TRUE(mm.reduced);
    EXPECT_TRUE(mm.symmetric) << "the interior block is found symmetric";
    EXPECT_EQ(mm.IBmx.n, mm.I);
    EXPECT_EQ(mm.IBmx.m, mm.B);
    EXPECT_EQ(mm.BBmx.n, mm.B);
    for (int r = 1; r <= mm.I; r++)
        for (int k = 1; k <= mm.Tmx.row(r).len; k++)
            ASSERT_LE(mm.Tmx.row(r).key[k], mm.I) << "IB entries leave Tmx";
    for (int r = mm.I + 1; r <= mm.M; r++) {
        ASSERT_EQ(mm.Tmx.row(r).len, 1);
        EXPECT_EQ(lap.at(r, r), 1.0);
    }
    // The whole step (the reduction again finds the cut system, as a second
    // assembly would not: rebuild it).
    Laplace iterative(100, 2.0);
    iterative.controls.set_limits(1e-12, 0, 2000);
    iterative.apply();
    EXPECT_GE(iterative.step(11, 4.0), 0);
    EXPECT_NE(std::string(iterative.mm.Tsolver.method_label.c_str()), "Direct");
    EXPECT_LT(iterative.worst_error(1, iterative.mm.I), 1e-8);
    // Boundary values come back exactly through the scaling (d = e = 2 there).
    EXPECT_LT(iterative.worst_error(iterative.mm.I + 1, iterative.mm.M), 1e-14);

    // A direct solve of a smaller grid agrees with the same discrete solution.
    Laplace direct(20, 2.0);
    direct.controls.direct = 1;
    direct.apply();
    EXPECT_EQ(direct.step(11, 4.0), 0);
    EXPECT_EQ(std::string(direct.mm.Tsolver.method_label.c_str()), "Direct");
    EXPECT_LT(direct.worst_error(1, direct.mm.M), 1e-12);
    Laplace cg(20, 2.0);
    cg.controls.set_limits(1e-12, 0, 2000);
    cg.apply();
    cg.step(11, 4.0);
    for (int r = 1; r <= cg.mm.M; r++)
        ASSERT_NEAR(cg.mm.solution[r], direct.mm.solution[r], 1e-8) << r;
    // The residual after the solve: b - A y is left in the right side.
    double largest = 0;
    for (int r = 1; r <= direct.mm.T; r++)
        largest = std::max(largest, std::fabs(direct.mm.rhs[r]));
    EXPECT_LT(largest, 1e-10);
}

TEST(Reduction, GlobalOrConstraintRowsOrFullBoundaryMatrixPreventIt) {
    struct Case {
        const char* what;
        int G, K;
        bool full_b;
    } cases[] = {{"a G row", 1, 0, false}, {"a K row", 0, 1, false}, {"FULLBMATRIX", 0, 0, true}};
    for (const Case& c : cases) {
        HandSystem h(3, 1, c.G, c.K);
        for (int r = 1; r <= 4; r++)
            h.put(r, r, 2);
        h.put(1, 2, -1);
        h.put(2, 1, -1);
        h.put(1, 4, -1);
        if (c.G) h.put(5, 5, 1);
        h.mm.full_b = c.full_b;
        h.mm.reduce(false);
        EXPECT_FALSE(h.mm.reduced) << c.what;
        EXPECT_EQ(h.mm.IBmx.n, 0) << c.what;
        EXPECT_EQ(h.at(1, 4), -1.0) << c.what;
        // The unreduced boundary row does not mirror (1, 4): not symmetric.
        EXPECT_FALSE(h.mm.symmetric) << c.what;
    }
    // A boundary row reaching an interior column marks the coupling: no reduction.
    HandSystem h(2, 1);
    for (int r = 1; r <= 3; r++)
        h.put(r, r, 2);
    DMatrix one(1, 1);
    one(1, 1) = 1;
    LVector rows, cols;
    rows.push(3);
    cols.push(1);
    h.mm.mixed_load_submatrix("BM", rows, cols, one, 1, 1, 0);
    EXPECT_TRUE(h.mm.coupling);
    h.mm.reduce(false);
    EXPECT_FALSE(h.mm.reduced);
}

TEST(Reduction, SymmetrizeSplitsTheInteriorBlock) {
    const double A[3][3] = {{4, 1, 0}, {3, 5, 2}, {0, -2, 6}};
    for (bool symmetrize : {false, true}) {
        HandSystem h(3, 1);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                if (A[i][j] != 0) h.put(i + 1, j + 1, A[i][j]);
        h.put(4, 4, 1);
        h.mm.reduce(symmetrize);
        ASSERT_TRUE(h.mm.reduced);
        EXPECT_EQ(h.mm.symmetrized, symmetrize);
        EXPECT_EQ(h.mm.symmetric, symmetrize);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                const double sym = (A[i][j] + A[j][i]) / 2, anti = (A[i][j] - A[j][i]) / 2;
                EXPECT_DOUBLE_EQ(h.at(i + 1, j + 1), symmetrize ? sym : A[i][j]);
                if (symmetrize) {
                    EXPECT_DOUBLE_EQ(h.mm.antisymmetric.get_element(i + 1, j + 1), anti);
                }
            }
        if (!symmetrize) continue;
        h.mm.solve(true, 10);
        EXPECT_NE(h.text().find("SYMMETRIZED  Matrix MATRIX **"), std::string::npos);
        EXPECT_NE(h.text().find("NONSYMMETRIC  Matrix MATRIX **"), std::string::npos);
    }
}

// Everything the reduction and the scaling leave: the rows of Tmx, IBmx and
// BBmx (keys and value bits), the symmetry flag and the scaling counts.
std::vector<double> reduced_state(HandSystem& h) {
    std::vector<double> out;
    for (const SparseMatrix* m : {(const SparseMatrix*)&h.mm.Tmx, (const SparseMatrix*)&h.mm.IBmx,
                                  (const SparseMatrix*)&h.mm.BBmx})
        for (int r = 1; r <= m->n; r++) {
            out.push_back(-r);
            for (int k = 1; k <= m->row(r).len; k++) {
                out.push_back(m->row(r).key[k]);
                out.push_back(m->row(r).val[k]);
            }
        }
    out.push_back(h.mm.symmetric);
    out.push_back(h.mm.scaled_entries);
    out.push_back(h.mm.scaled_zeros);
    return out;
}

TEST(Reduction, OnePassWithScalingAndTheMirrorRecord) {
    // Rows 1-3 interior, 4 boundary (row r is coefficient r).  Each case loads
    // onto a symmetric start; the record says whether every interior entry off
    // the diagonal came with its mirror image.
    const double sym3[3][3] = {{2, -1, -1}, {-1, 2, 0}, {-1, 0, 2}};
    // The symmetric block with a12 in place of its (1, 2) entry, loaded "IM"
    // on the coefficients.
    auto block = [&](MasterMatrix& m, std::initializer_list<int> c, double a12) {
        DMatrix b(3, 3);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                b(i + 1, j + 1) = sym3[i][j];
        b(1, 2) = a12;
        LVector cofs;
        for (int x : c)
            cofs.push(x);
        m.load_submatrix("IM", cofs, b, 1, 1, 0);
    };
    auto one = [](double x) {
        DVector v;
        v.resize(1, 1);
        v[1] = x;
        return v;
    };
    auto cofs = [](std::initializer_list<int> c) {
        LVector v;
        for (int x : c)
            v.push(x);
        return v;
    };
    const struct {
        const char* what;
        std::function<void(MasterMatrix&)> load;
        bool mirrored, symmetric;
    } cases[] = {
        {"symmetric block",
         [&](MasterMatrix& m) {
             block(m, {1, 2, 4}, -1);
         },
         true, true},
        {"unsymmetric block",
         [&](MasterMatrix& m) {
             block(m, {1, 2, 4}, -0.5);
         },
         false, false},
        {"within the tolerance",
         [&](MasterMatrix& m) {
             block(m, {1, 2, 4}, -1 + 1e-12);
         },
         false, true},
        {"repeated coefficient",
         [&](MasterMatrix& m) {
             block(m, {1, 1, 2}, -1);
         },
         false, true},
        {"diagonal element", [&](MasterMatrix& m) { m.load_element("II", 2, 3.0, 1, 1, 0); }, true,
         true},
        {"element off the diagonal",
         [&](MasterMatrix& m) { m.load_subvector("II", 1, cofs({3}), one(1e-3), 1, 1, 0); }, false,
         false},
        {"row combination", [&](MasterMatrix& m) { m.combine_rows(1, 2, 1, 0.5, 0); }, false,
         false},
        {"interior row cleared", [&](MasterMatrix& m) { m.clear_row("MM", 2, 1, 1.0, 0); }, false,
         false},
        {"boundary row cleared", [&](MasterMatrix& m) { m.clear_row("MM", 4, 1, 1.0, 0); }, true,
         true},
    };
    const DVector ranges = one(4), none, scales = one(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HandSystem old_path(3, 1), one_pass(3, 1);
        for (HandSystem* h : {&old_path, &one_pass}) {
            for (int r = 1; r <= 4; r++)
                h->put(r, r, 4);
            h->put(1, 2, -1);
            h->put(2, 1, -1);
            h->mm.mirrored = true;
            c.load(h->mm);
        }
        EXPECT_EQ(one_pass.mm.mirrored.load(), c.mirrored);
        old_path.mm.reduce(false);
        old_path.mm.scale_factors(ranges, none, scales, 22);
        old_path.mm.scale_matrix();
        one_pass.mm.reduce_and_scale(false, ranges, none, scales, 22);
        EXPECT_TRUE(one_pass.mm.reduced);
        EXPECT_EQ(one_pass.mm.symmetric, c.symmetric);
        EXPECT_EQ(reduced_state(one_pass), reduced_state(old_path));
        EXPECT_FALSE(one_pass.mm.mirrored.load()) << "the reduction takes the record";
    }
    // A mirrored record with an empty interior row: the test fails where a row
    // holds that row's column (a zero left from an earlier pattern), else passes.
    for (bool referenced : {true, false}) {
        HandSystem old_path(3, 1), one_pass(3, 1);
        for (HandSystem* h : {&old_path, &one_pass}) {
            h->put(1, 1, 2);
            if (referenced) h->put(1, 2, 0.0);
            h->put(3, 3, 1);
            h->put(1, 4, -1);
            h->put(4, 4, 1);
        }
        one_pass.mm.mirrored = true;
        old_path.mm.reduce(false);
        old_path.mm.scale_factors(ranges, none, scales, 0);
        old_path.mm.scale_matrix();
        one_pass.mm.reduce_and_scale(false, ranges, none, scales, 0);
        EXPECT_EQ(one_pass.mm.symmetric, !referenced);
        EXPECT_EQ(reduced_state(one_pass), reduced_state(old_path));
    }
}

TEST(Scaling, SelectorsPerRowClass) {
    // Two field variables: u (equation scale 2, range 4) and w (equation scale
    // -3, range 9); rows 1-2 interior u, w; row 3 boundary u with a negative
    // diagonal; row 4 a global row; row 5 a constraint.
    auto build = [](HandSystem& h) {
        h.controls.names.resize(2, 2);
        h.mm.VCRowmap.Resize(3, 3);
        h.mm.reset();
        for (int v = 1; v <= 3; v++) {
            h.mm.VCRowmap[v].resize(3, 3);
            h.mm.VCRowmap[v].fill(0);
        }
        h.mm.global_rows.resize(1, 1);
        h.mm.constraint_rows.resize(1, 1);
        h.mm.map_unknown('I', 1, 1);
        h.mm.map_unknown('I', 2, 1);
        h.mm.map_unknown('B', 1, 2);
        h.mm.map_unknown('G', 3, 1);
        h.mm.map_unknown('K', 3, 1);
        h.mm.map_matrix();
        h.put(1, 1, 1);
        h.put(2, 2, 1);
        h.put(3, 3, -5);
        h.put(4, 1, 6e5);
        h.put(4, 2, 8e5);
    };
    DVector ranges, none, scales;
    ranges.push(4);
    ranges.push(9);
    scales.push(2);
    scales.push(-3);
    struct Case {
        int s;
        double d[5], e[5];
    } cases[] = {
        {11, {2, -3, -2, 1e-3, -1}, {2, 3, 2, 1e-3, 1}},
        {0, {1, -1, -1, 1, -1}, {1, 1, 1, 1, 1}},
        {22, {4, -9, -4, 1e-3, -1}, {4, 9, 4, 1e-3, 1}},
        {34, {1, -1, -2, 1e-3, -1}, {2, 3, 2, 1e-3, 1}},
    };
    for (const Case& c : cases) {
        HandSystem h(0, 0);
        build(h);
        h.mm.scale_factors(ranges, none, scales, c.s);
        for (int r = 1; r <= 5; r++) {
            EXPECT_DOUBLE_EQ(h.mm.row_scales[r], c.d[r - 1]) << "s " << c.s << " row " << r;
            EXPECT_DOUBLE_EQ(h.mm.column_scales[r], c.e[r - 1]) << "s " << c.s << " row " << r;
        }
        // Scaling and unscaling leave the matrix as assembled.
        h.mm.scale_matrix();
        EXPECT_DOUBLE_EQ(h.at(4, 2), 8e5 * c.d[3] * c.e[1]);
        h.mm.unscale_matrix();
        EXPECT_DOUBLE_EQ(h.at(4, 2), 8e5);
        EXPECT_DOUBLE_EQ(h.at(3, 3), -5);
    }
    HandSystem zero(0, 0);
    build(zero);
    zero.mm.Tmx.row(4).len = 0; // a global row without entries
    zero.mm.scale_factors(ranges, none, scales, 11);
    EXPECT_EQ(zero.mm.row_scales[4], 1);
    for (auto [s, message] :
         {std::pair{51, "Illegal left scaling selector"}, {15, "Illegal right scaling selector"}}) {
        HandSystem h(0, 0);
        build(h);
        EXPECT_EQ(error_message([&] { h.mm.scale_factors(ranges, none, scales, s); }), message);
    }
}

TEST(SolveMethod, DirectLimitAndTheSizeQuestion) {
    // A diagonally dominant system of order n.
    auto system = [](int n) {
        auto h = std::make_unique<HandSystem>(n, 0);
        for (int r = 1; r <= n; r++) {
            h->put(r, r, 4);
            if (r > 1) h->put(r, r - 1, -1);
            if (r < n) h->put(r, r + 1, -1);
            h->mm.rhs[r] = 1;
        }
        return h;
    };
    auto method = [](HandSystem& h) { return std::string(h.mm.Tsolver.method_label.c_str()); };
    // DIRECT within its limit (30 here) is direct; one beyond asks once, then iterative.
    for (int n : {30, 31}) {
        auto h = system(n);
        h->controls.direct = 1;
        h->controls.direct_limit = 30;
        h->apply();
        h->mm.reduce(false);
        EXPECT_EQ(h->mm.solve(false, 10), 0);
        EXPECT_EQ(method(*h) == "Direct", n == 30) << n;
        EXPECT_EQ(h->ui.questions.size(), n == 30 ? 0u : 1u) << n;
        h->mm.solve(false, 10);
        EXPECT_EQ(h->ui.questions.size(), n == 30 ? 0u : 1u) << "asked once per system";
        if (n == 31) {
            EXPECT_EQ(h->ui.questions[0],
                      "Problem size exceeds DIRECT_LIMIT. Using iterative solver.");
        }
    }
    // With -S the question is skipped, not the limit: the solve is iterative and logged.
    {
        auto h = system(31);
        h->controls.direct = 1;
        h->controls.direct_limit = 30;
        h->apply();
        global_data.silent = true;
        h->mm.reduce(false);
        h->mm.solve(false, 10);
        global_data.silent = false;
        EXPECT_TRUE(h->ui.questions.empty());
        EXPECT_NE(method(*h), "Direct");
        EXPECT_EQ(h->count("exceeds DIRECT_LIMIT 30: using the iterative solver"), 1);
    }
    // Without DIRECT: below the small limit (50) direct, from it on iterative.
    for (int n : {49, 50}) {
        auto h = system(n);
        h->mm.reduce(false);
        EXPECT_GE(h->mm.solve(false, 10), 0);
        EXPECT_EQ(method(*h) == "Direct", n == 49) << n;
        EXPECT_NEAR(h->mm.solution[1], h->mm.solution[n], 1e-6) << "symmetric answer";
    }
    EXPECT_EQ(MasterMatrix().direct_limit, 20000);
    EXPECT_EQ(SolverControls().direct_limit, 20000);
    EXPECT_EQ(SolverControls().direct_blimit, 50);
    // The boundary block: 49 rows solved directly, 50 by its own iterative solver.
    for (int b : {49, 50}) {
        HandSystem h(2, b);
        for (int r = 1; r <= 2 + b; r++) {
            h.put(r, r, 2);
            h.mm.rhs[r] = 2.0 * r;
        }
        h.put(1, 3, -1);
        h.mm.reduce(false);
        ASSERT_TRUE(h.mm.reduced);
        ASSERT_TRUE(h.mm.reduce_rhs());
        EXPECT_EQ(h.count("CG it="), b == 49 ? 0 : 1) << b;
        for (int i = 1; i <= b; i++)
            ASSERT_NEAR(h.mm.rhs[2 + i], 2.0 + i, 1e-6)
                << "boundary values moved to the right side";
        EXPECT_NEAR(h.mm.rhs[1], 2.0 + 3.0, 1e-6) << "b_I - IB x_B";
    }
}

TEST(SolveMethod, FallbackAfterAFailedLanczos) {
    // An unsymmetric system that Lanczos cannot finish within an abort factor
    // far below 1 (it aborts after ten iterations).
    auto system = [](int n) {
        auto h = std::make_unique<HandSystem>(n, 0);
        for (int r = 1; r <= n; r++) {
            h->put(r, r, 2.0 + r % 3);
            if (r > 1) h->put(r, r - 1, -1.3);
            if (r < n) h->put(r, r + 1, -0.4);
            h->mm.rhs[r] = 1.0 + (r % 5);
        }
        h->controls.method = method_lanczos;
        h->controls.precon = precon_dinv;
        h->controls.abort_factor = 1e-300;
        h->controls.set_limits(1e-14, 0, 100);
        h->apply();
        return h;
    };
    for (bool fallback : {false, true}) {
        auto h = system(200);
        h->mm.fallback = fallback;
        h->mm.reduce(false);
        const int result = h->mm.solve(false, 10);
        EXPECT_LT(result, 0);
        EXPECT_EQ(h->mm.failed_solves, 1);
        EXPECT_EQ(h->count("***** CG Failed"), 1);
        EXPECT_EQ(h->count("itlimit=400 "), fallback ? 1 : 0)
            << "Vandenberg at four times the limit";
        EXPECT_EQ(h->count("CG it="), fallback ? 2 : 1);
        if (fallback) { // both failed: the preconditioned right side
            for (int r = 1; r <= 200; r++)
                ASSERT_DOUBLE_EQ(h->mm.solution[r], h->mm.rhs[r] / h->at(r, r)) << r;
        }
    }
    // An iteration-limit stop is not a failure and is never retried.
    auto h = system(200);
    h->controls.abort_factor = 1e16;
    h->controls.set_limits(1e-14, 0, 3);
    h->apply();
    h->mm.fallback = true;
    h->mm.reduce(false);
    EXPECT_EQ(h->mm.solve(false, 10), cg_limit);
    EXPECT_EQ(h->count("CG it="), 1);
    EXPECT_EQ(h->mm.failed_solves, 0);
}

TEST(Scaling, EquilibrationAgreesWithNumpy) {
    std::ifstream in(std::string(MORVANE_TEST_DATA) + "/system/equilibration.txt");
    int n = 0, nz = 0, passes = 0;
    in >> n >> nz >> passes;
    HandSystem h(n, 0);
    for (int k = 0; k < nz; k++) {
        int i, j;
        double x;
        in >> i >> j >> x;
        h.put(i, j, x);
    }
    std::vector<double> d((size_t)n + 1), e((size_t)n + 1);
    for (int i = 1; i <= n; i++)
        in >> d[(size_t)i];
    for (int i = 1; i <= n; i++)
        in >> e[(size_t)i];
    ASSERT_FALSE(in.fail());
    DVector ranges, none, scales;
    ranges.push(1);
    scales.push(1);
    const double before = h.at(1, 1);
    h.mm.scale_factors(ranges, none, scales, -11);
    EXPECT_NEAR(h.at(1, 1) / before, 1, 1e-12) << "the matrix is restored after the passes";
    EXPECT_EQ(h.count("pass "), passes);
    EXPECT_EQ(h.count("Equilibration Done " + std::to_string(passes) + " Passes"), 1);
    for (int i = 1; i <= n; i++) {
        EXPECT_NEAR(h.mm.row_scales[i] / d[(size_t)i], 1, 1e-9) << i;
        EXPECT_NEAR(h.mm.column_scales[i] / e[(size_t)i], 1, 1e-9) << i;
    }
    h.mm.scale_matrix();
    std::vector<double> col((size_t)n + 1, 0);
    for (int r = 1; r <= n; r++) {
        double row = 0;
        const LDVector& l = h.mm.Tmx.row(r);
        for (int k = 1; k <= l.len; k++) {
            row = std::max(row, std::fabs(l.val[k]));
            col[(size_t)l.key[k]] = std::max(col[(size_t)l.key[k]], std::fabs(l.val[k]));
        }
        EXPECT_NEAR(row, 1, 0.005) << r;
    }
    for (int c = 1; c <= n; c++)
        EXPECT_NEAR(col[(size_t)c], 1, 0.005) << c;

    // An interior row with no entry is reported as singular, not divided by.
    HandSystem empty(3, 0);
    empty.put(1, 1, 2);
    empty.put(3, 3, 5);
    empty.mm.scale_factors(ranges, none, scales, -11);
    ASSERT_FALSE(empty.ui.questions.empty());
    EXPECT_EQ(empty.ui.questions[0].rfind("Matrix is singular at row 2 (u.2)", 0), 0u);
}
