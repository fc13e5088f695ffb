#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/WxTestEnv.h"

#include "linalg/DBandMatrix.h"
#include "support/LogCapture.h"
#include "runtime/RunSwitches.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "sparse/CompactMatrix.h"
#include "sparse/SolverControls.h"
#include "sparse/Reordering.h"
#include "sparse/SparseCG.h"
#include "support/SparseFixtures.h"
#include "containers/WorkPool.h"

namespace {

// Direct solution through a band LU of the full bandwidth.
DVector direct_solve(const SparseMatrix& a, const DVector& b, int half_width) {
    DBandLU lu;
    lu.resize(a.n, half_width, half_width);
    lu.fill(0);
    for (int i = 1; i <= a.n; i++)
        for (int k = 1; k <= a.row(i).len; k++)
            lu.band(i, a.row(i).key[k]) = a.row(i).val[k];
    lu.factor();
    DVector x;
    lu.solve(x, b);
    return x;
}

struct Solve {
    SolverControls controls;
    SparseCG cg;
    DVector x;
    int status = 0;
    Solve(SparseMatrix& a, int method, int kind, ServiceThreadVector** pool = nullptr) {
        controls.init(nullptr, pool, nullptr);
        controls.method = method;
        controls.precon = kind;
        cg.apply_settings(controls);
        cg.set_matrix(&a, "A");
    }
    int run(const DVector& b) { return status = cg.cg(x, b); }
};

DVector rhs(const SparseMatrix& a, const DVector& xs) {
    DVector b;
    a.multiply(b, xs);
    return b;
}

// The nx x nx Laplacian with the manufactured solution, its right side and a
// block list of the grid lines.
struct GridProblem {
    SparseMatrix a;
    DVector xs, b;
    NVector lines;
    explicit GridProblem(int nx) {
        laplace2d(a, nx, nx);
        manufactured(xs, a.n);
        a.multiply(b, xs);
        lines.resize(nx, nx);
        for (int e = 1; e <= nx; e++)
            lines[e] = nx;
    }
};

TEST(SparseCG, OrthominIluSolvesLaplacianToDirectAccuracy) {
    SparseMatrix a;
    laplace2d(a, 100, 100);
    DVector xs;
    manufactured(xs, a.n);
    DVector b = rhs(a, xs);
    DVector direct = direct_solve(a, b, 100);
    ASSERT_LT(relative_error(direct, xs), 1e-10);
    Solve s(a, method_orthomin, precon_ilu);
    // Convergence is judged on the change of the solution's norm over ten
    // iterations; two decades below the default reach 1e-5 in the solution.
    s.controls.tolerance = 1e-8;
    s.cg.apply_settings(s.controls);
    LogCapture log;
    ASSERT_EQ(s.run(b), cg_ok);
    EXPECT_EQ(s.cg.method, method_orthomin);
    EXPECT_EQ(s.cg.built_kind(), precon_ilu);
    EXPECT_STREQ(s.cg.method_label.c_str(), "Orthomin/ILU");
    EXPECT_LT(relative_error(s.x, direct), 1e-5) << s.cg.iterations;
    EXPECT_GT(s.cg.iterations, 10);
    // The final residual is logged with the status.
    EXPECT_NE(log.text().find("Orthomin/ILU: Ok it="), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Rnorm="), std::string::npos);
}

// Every unsymmetric method, with the automatic and the ILU preconditioner, on
// an upwind convection-diffusion matrix.
TEST(SparseCG, UnsymmetricMethodsSolveConvectionDiffusion) {
    SparseMatrix a;
    convection_diffusion(a, 30, 0.8);
    DVector xs;
    manufactured(xs, a.n);
    DVector b = rhs(a, xs);
    for (int method :
         {method_lanczos, method_lanczos2, method_vandenberg, method_bicgstab, method_qmrcgstab})
        for (int kind : {precon_undef, precon_ilu}) {
            SCOPED_TRACE(std::string(method_name(method)) + "/" + precon_name(kind));
            Solve s(a, method, kind);
            s.controls.tolerance = 1e-8;
            s.cg.apply_settings(s.controls);
            EXPECT_EQ(s.run(b), cg_ok);
            EXPECT_EQ(s.cg.method, method);
            EXPECT_EQ(s.cg.built_kind(), kind == precon_undef ? precon_dinv : precon_ilu);
            EXPECT_LT(relative_error(s.x, xs), 1e-4);
        }
}

// Every kind with a method that applies it, on a problem with a block list of
// the grid lines.
TEST(SparseCG, EveryPreconditionerKindSolves) {
    GridProblem g(20);
    SparseMatrix& a = g.a;
    const DVector &xs = g.xs, &b = g.b;
    const NVector& list = g.lines;
    struct Case {
        int method, kind, built;
    } cases[] = {
        {method_orthomin, precon_none, precon_none},
        {method_orthomin, precon_dinv, precon_dinv},
        {method_orthomin, precon_ata, precon_ata},
        {method_orthomin, precon_binv, precon_binv},
        {method_orthomin, precon_ilu, precon_ilu},
        {method_orthomin, precon_blu, precon_blu},
        {method_orthomin, precon_blockinv, precon_ilu},
        {method_orthomin, precon_undef, precon_ilu},
        {method_bicgstab, precon_none, precon_none},
        {method_bicgstab, precon_dinv, precon_dinv},
        {method_bicgstab, precon_ata, precon_ata},
        {method_bicgstab, precon_binv, precon_binv},
        {method_bicgstab, precon_ilu, precon_ilu},
        {method_bicgstab, precon_blu, precon_blu},
        {method_bicgstab, precon_blockinv, precon_blockinv},
        {method_lanczos, precon_binv, precon_binv},
        {method_lanczos, precon_blu, precon_blu},
        {method_lanczos, precon_blockinv, precon_blockinv},
        {method_vandenberg, precon_blockinv, precon_blockinv},
        {method_qmrcgstab, precon_blockinv, precon_blockinv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(method_name(c.method)) + "/" + precon_name(c.kind));
        Solve s(a, c.method, c.kind);
        s.controls.tolerance = 1e-8;
        s.controls.band_width = 10;
        s.cg.apply_settings(s.controls);
        s.cg.set_blocks(1, 0, 0, list);
        EXPECT_EQ(s.run(b), cg_ok);
        EXPECT_EQ(s.cg.built_kind(), c.built);
        EXPECT_LT(relative_error(s.x, xs), 1e-5);
    }
}

// On a symmetric matrix the methods other than Orthomin get the unsymmetric
// factors they apply (the incomplete LU with its diagonal, P = B^-1).
TEST(SparseCG, SymmetricMatrixWithOtherMethodsUsesUnsymmetricBuilds) {
    GridProblem g(20);
    SparseMatrix& a = g.a;
    const DVector &xs = g.xs, &b = g.b;
    const NVector& list = g.lines;
    for (int method :
         {method_lanczos, method_lanczos2, method_vandenberg, method_bicgstab, method_qmrcgstab})
        for (int kind : {precon_binv, precon_ilu}) {
            SCOPED_TRACE(std::string(method_name(method)) + "/" + precon_name(kind));
            Solve s(a, method, kind);
            s.controls.tolerance = 1e-8;
            s.cg.apply_settings(s.controls);
            s.cg.symmetric = true;
            s.cg.symmetry_state = 1;
            s.cg.set_blocks(1, 0, 0, list);
            EXPECT_EQ(s.run(b), cg_ok);
            EXPECT_EQ(s.cg.built_kind(), kind);
            EXPECT_EQ(s.cg.diagonal().length(),
                      kind == precon_ilu ? a.n : s.cg.diagonal().length());
            EXPECT_LT(relative_error(s.x, xs), 1e-5);
        }
}

TEST(SparseCG, ZeroRightSideIsOkWithoutIteration) {
    SparseMatrix a;
    laplace2d(a, 10, 10);
    DVector xs;
    manufactured(xs, a.n);
    Solve s(a, method_undef, precon_undef);
    ASSERT_EQ(s.run(rhs(a, xs)), cg_ok);
    int it = s.cg.iterations;
    ASSERT_GT(it, 0);
    DVector zero(a.n);
    EXPECT_EQ(s.run(zero), cg_ok);
    EXPECT_EQ(s.cg.Rnorm0, 0);
    EXPECT_EQ(s.cg.iterations, it);
    for (int i = 1; i <= a.n; i++)
        ASSERT_EQ(s.x[i], 0);
}

TEST(SparseCG, DebugAndTimingLines) {
    SparseMatrix a;
    laplace2d(a, 10, 10);
    DVector xs;
    manufactured(xs, a.n);
    Solve s(a, method_orthomin, precon_dinv);
    LogCapture log;
    sparsecg_debug = true;
    timing_switch = true;
    s.run(rhs(a, xs));
    sparsecg_debug = false;
    timing_switch = false;
    std::string t = log.text();
    EXPECT_NE(t.find("Orthomin/DInv ITERATION 1 of 1000 Rnorm="), std::string::npos) << t;
    EXPECT_NE(t.find("Xnorm="), std::string::npos);
    EXPECT_NE(t.find("Orthomin/DInv FINAL ITERATION"), std::string::npos);
    EXPECT_NE(t.find("Flag=Ok"), std::string::npos);
    EXPECT_NE(t.find("Timing: SparseCG ms="), std::string::npos);
}

TEST(SparseCG, BadLengths) {
    SparseMatrix a;
    laplace2d(a, 5, 5);
    Solve s(a, method_undef, precon_undef);
    DVector empty, short_b(24);
    EXPECT_EQ(s.run(empty), cg_bad_length);
    EXPECT_EQ(s.run(short_b), cg_bad_length);
    EXPECT_STREQ(SparseCG::status_name(cg_bad_length), "CG Bad Length");
}

TEST(SparseCG, IterationLimit) {
    SparseMatrix a;
    laplace2d(a, 30, 30);
    DVector xs;
    manufactured(xs, a.n);
    Solve s(a, method_orthomin, precon_none);
    s.controls.iteration_limit = 10;
    s.cg.apply_settings(s.controls);
    EXPECT_EQ(s.run(rhs(a, xs)), cg_limit);
    EXPECT_EQ(s.cg.iterations, 10);
    // Over the second half of the allowed iterations the tolerance grows by sqrt(1000).
    EXPECT_NEAR(s.cg.cur_tol, 1e-6 * std::sqrt(1000.0), 1e-12);
    EXPECT_STREQ(SparseCG::status_name(cg_limit), "CG iteration Limit");
}

TEST(SparseCG, SecondToleranceStopsEarlier) {
    // The stagnation test compares Xvariance with Xaverage * tol + tol2: a larger
    // second tolerance ends the solve sooner, and one above Xnorm after the first step.
    GridProblem g(30);
    for (int method : {method_orthomin, method_bicgstab}) {
        int previous = 1 << 30;
        for (double tol2 : {0.0, 1e-6, 1e-4, 1e-2}) {
            SCOPED_TRACE(std::string(method_name(method)) + " tol2 " + std::to_string(tol2));
            Solve s(g.a, method, precon_none);
            s.controls.tolerance2 = tol2;
            s.cg.apply_settings(s.controls);
            EXPECT_EQ(s.run(g.b), cg_ok);
            EXPECT_EQ(s.cg.cur_tol2, tol2); // no relaxation before half the limit
            EXPECT_LT(s.cg.iterations, previous);
            EXPECT_GT(s.cg.iterations, 10);
            previous = s.cg.iterations;
            if (tol2 == 0) {
                EXPECT_LT(relative_error(s.x, g.xs), 1e-4);
            }
        }
        Solve s(g.a, method, precon_none);
        s.controls.tolerance2 = 10; // above the norm of the first iterate
        s.cg.apply_settings(s.controls);
        EXPECT_EQ(s.run(g.b), cg_ok);
        EXPECT_EQ(s.cg.iterations, 1);
    }
}

TEST(SparseCG, StatusAtTheLimitDoesNotDependOnTheScaleOfTheRightSide) {
    // Both limit verdicts are relative (to Rnorm0 and to Xaverage): b, 1e8 b and
    // 1e-8 b end alike, with solutions scaled alike.
    GridProblem g(30);
    for (int limit : {10, 30, 200}) {
        Solve base(g.a, method_orthomin, precon_none);
        base.controls.iteration_limit = limit;
        base.cg.apply_settings(base.controls);
        const int status = base.run(g.b);
        EXPECT_EQ(status, limit <= 30 ? cg_limit : cg_ok) << limit;
        for (double scale : {1e8, 1e-8}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + " scale " + std::to_string(scale));
            DVector b(g.b.len);
            for (int i = 1; i <= b.len; i++)
                b[i] = scale * g.b[i];
            Solve s(g.a, method_orthomin, precon_none);
            s.controls.iteration_limit = limit;
            s.cg.apply_settings(s.controls);
            EXPECT_EQ(s.run(b), status);
            EXPECT_EQ(s.cg.iterations, base.cg.iterations);
            DVector unscaled(s.x.len);
            for (int i = 1; i <= s.x.len; i++)
                unscaled[i] = s.x[i] / scale;
            EXPECT_LT(relative_error(unscaled, base.x), 1e-10);
        }
    }
}

// With an incomplete-LU preconditioner the limit verdict is relative as well: on
// a 20 x 20 Laplacian, at each iteration limit about where the residual test
// alone decides (the solve converges within 20 iterations), b and 1e8 b end alike.
TEST(SparseCG, IluStatusAtTheLimitDoesNotDependOnTheScaleOfTheRightSide) {
    GridProblem g(20);
    bool limited = false, converged = false;
    for (int limit = 2; limit <= 20; limit++) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        Solve base(g.a, method_orthomin, precon_ilu);
        base.controls.iteration_limit = limit;
        base.cg.apply_settings(base.controls);
        const int status = base.run(g.b);
        limited |= status == cg_limit;
        converged |= status == cg_ok;
        DVector b(g.b.len);
        for (int i = 1; i <= b.len; i++)
            b[i] = 1e8 * g.b[i];
        Solve s(g.a, method_orthomin, precon_ilu);
        s.controls.iteration_limit = limit;
        s.cg.apply_settings(s.controls);
        EXPECT_EQ(s.run(b), status);
        EXPECT_EQ(s.cg.iterations, base.cg.iterations);
    }
    EXPECT_TRUE(limited); // the limits span the change of verdict
    EXPECT_TRUE(converged);
}

TEST(SparseCG, DivergenceAbortIsLogged) {
    SparseMatrix a;
    laplace2d(a, 30, 30);
    DVector xs;
    manufactured(xs, a.n);
    Solve s(a, method_orthomin, precon_none);
    s.controls.abort_factor = 0.5; // any average above half the best one aborts
    s.cg.apply_settings(s.controls);
    LogCapture log;
    EXPECT_EQ(s.run(rhs(a, xs)), cg_failed);
    EXPECT_EQ(s.cg.iterations, 11);
    EXPECT_NE(log.text().find("SPARSECG Aborts ("), std::string::npos);
    EXPECT_NE(log.text().find(": CG Failed it=11"), std::string::npos) << log.text();
}

TEST(SparseCG, NonFiniteResidualIsABreakdownNotOk) {
    SparseMatrix a;
    laplace2d(a, 10, 10);
    DVector b(a.n);
    b[5] = NAN;
    Solve s(a, method_bicgstab, precon_dinv);
    LogCapture log;
    EXPECT_EQ(s.run(b), cg_failed);
    EXPECT_NE(log.text().find("SPARSECG Breakdown"), std::string::npos);
}

struct HookMatrix : SparseMatrix {
    bool stop = false;
    bool throw_std = false;
    bool throw_rt = false;
    int updates = 0;
    void progress_update(int, int) override {
        updates++;
        if (throw_std) throw std::runtime_error("gauge gone");
    }
    void check_interrupt() override {
        if (throw_rt) throw RTException("user stop", 108);
    }
    bool stop_requested() override { return stop; }
};

TEST(SparseCG, StopRequestInterruptsAtAReport) {
    HookMatrix a;
    laplace2d(a, 30, 30);
    DVector xs;
    manufactured(xs, a.n);
    a.stop = true;
    Solve s(a, method_orthomin, precon_none);
    EXPECT_EQ(s.run(rhs(a, xs)), cg_interrupt);
    EXPECT_EQ(s.cg.iterations, 10);
    EXPECT_STREQ(SparseCG::status_name(cg_interrupt), "CG Interrupt");
}

TEST(SparseCG, ForeignExceptionFailsAndRTExceptionPassesThrough) {
    HookMatrix a;
    laplace2d(a, 30, 30);
    DVector xs;
    manufactured(xs, a.n);
    DVector b = rhs(a, xs);
    DVectorPool vectors;
    {
        Solve s(a, method_bicgstab, precon_dinv);
        s.controls.vectors = &vectors;
        s.cg.apply_settings(s.controls);
        a.throw_std = true;
        EXPECT_EQ(s.run(b), cg_failed);
        a.throw_std = false;
        a.throw_rt = true;
        EXPECT_THROW(s.run(b), RTException);
    }
    // The work vectors went back to the pool on both paths.
    for (int i = 1; i <= vectors.count(); i++)
        EXPECT_EQ(vectors.slots.elem[i]->length(), 0) << i;
}

TEST(SparseCG, AutomaticKindByRowCountAndBlocks) {
    struct Case {
        int rows, largest;
        bool list;
        int kind;
    } cases[] = {{99999, 0, false, precon_ilu},
                 {100000, 0, false, precon_dinv},
                 {100000, 1, true, precon_dinv},
                 {100000, 2, true, precon_binv},
                 {100000, 0, true, precon_none}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        SparseMatrix a;
        a.resize1(c.rows, c.rows, -1);
        for (int i = 1; i <= c.rows; i++)
            a.add_element(i, i, 2.0);
        Solve s(a, method_undef, precon_undef);
        if (c.list) {
            NVector list(c.largest ? c.rows / c.largest : 1);
            for (int e = 1; e <= list.length(); e++)
                list[e] = (uint16_t)c.largest;
            s.cg.set_blocks(1, 0, 0, list);
        }
        DVector b(c.rows);
        b[1] = 1;
        s.run(b);
        EXPECT_EQ(s.cg.method, method_orthomin);
        EXPECT_EQ(s.cg.built_kind(), c.kind);
    }
}

TEST(SparseCG, RepeatedSolvesKeepTheBuildOnlyForAnUnchangedMatrix) {
    SparseMatrix a;
    laplace2d(a, 30, 30);
    DVector xs;
    manufactured(xs, a.n);
    const DVector b = rhs(a, xs);
    auto same = [&](const DVector& x, const DVector& y) {
        return x.length() == y.length() &&
               std::memcmp(x.data() + 1, y.data() + 1, sizeof(double) * (size_t)x.length()) == 0;
    };
    // A fresh solver's answer on a's current values.
    auto fresh = [&](int kind) {
        Solve f(a, method_orthomin, kind);
        EXPECT_EQ(f.run(b), cg_ok);
        DVector x;
        x.copy(f.x);
        return x;
    };
    for (int kind : {precon_ilu, precon_dinv}) {
        SCOPED_TRACE(kind);
        laplace2d(a, 30, 30);
        Solve s(a, method_orthomin, kind);
        ASSERT_EQ(s.run(b), cg_ok);
        EXPECT_FALSE(s.cg.kept_build);
        // The global system hands its settings over before every solve.
        s.cg.apply_settings(s.controls);
        ASSERT_EQ(s.run(b), cg_ok);
        EXPECT_TRUE(s.cg.kept_build);
        EXPECT_TRUE(same(s.x, fresh(kind)));
        // A discarded build is made again, with the same results.
        s.cg.discard_build();
        ASSERT_EQ(s.run(b), cg_ok);
        EXPECT_FALSE(s.cg.kept_build);
        EXPECT_TRUE(same(s.x, fresh(kind)));
        // One value changed in place (same pattern): a stale factor would change the iterates.
        for (int k = 1; k <= a.row(7).len; k++)
            if (a.row(7).key[k] == 7) a.row(7).val[k] *= 1.5;
        s.cg.apply_settings(s.controls);
        ASSERT_EQ(s.run(b), cg_ok);
        EXPECT_FALSE(s.cg.kept_build);
        EXPECT_TRUE(same(s.x, fresh(kind)));
        // A new entry (a changed pattern) and a changed kind rebuild too.
        a.add_element(3, 40, -1e-3);
        a.add_element(40, 3, -1e-3);
        s.cg.apply_settings(s.controls);
        ASSERT_EQ(s.run(b), cg_ok);
        EXPECT_FALSE(s.cg.kept_build);
        EXPECT_TRUE(same(s.x, fresh(kind)));
        s.controls.precon = kind == precon_ilu ? precon_dinv : precon_ilu;
        s.cg.apply_settings(s.controls);
        ASSERT_EQ(s.run(b), cg_ok);
        EXPECT_FALSE(s.cg.kept_build);
        EXPECT_EQ(s.cg.built_kind(), s.controls.precon);
    }
}

TEST(SparseCG, MethodSubstitutions) {
    SparseMatrix u;
    convection_diffusion(u, 10, 0.5);
    DVector xs;
    manufactured(xs, u.n);
    DVector b = rhs(u, xs);
    {
        Solve s(u, method_orthomin, precon_dinv); // symmetric only: the fallback runs
        EXPECT_EQ(s.run(b), cg_ok);
        EXPECT_EQ(s.cg.method, method_lanczos);
        EXPECT_EQ(s.cg.symmetry_state, 2);
    }
    {
        SparseMatrix a;
        laplace2d(a, 10, 10);
        Solve s(a, method_orthomin, precon_blockinv);
        EXPECT_EQ(s.run(rhs(a, xs)), cg_ok);
        EXPECT_EQ(s.cg.built_kind(), precon_ilu);
    }
    {
        // FGMRes has no solver: a logged fallback to BiCGstab, never the zero guess as "Ok".
        LogCapture log;
        Solve s(u, method_fgmres, precon_ilu);
        EXPECT_EQ(s.run(b), cg_ok);
        EXPECT_EQ(s.cg.method, method_bicgstab);
        EXPECT_GT(s.cg.iterations, 0);
        EXPECT_LT(relative_error(s.x, xs), 1e-4);
        EXPECT_NE(log.text().find("FGMRes has no solver, using BiCGstab"), std::string::npos);
    }
}

TEST(SparseCG, ShadowChoices) {
    SparseMatrix a;
    convection_diffusion(a, 10, 0.5);
    DVector b(a.n);
    b[1] = 1; // 99% zeros: random shadow
    for (int shadow : {0, 1, 2}) {
        Solve s(a, method_bicgstab, precon_dinv);
        s.controls.shadow = shadow;
        s.controls.tolerance = 1e-9;
        s.cg.apply_settings(s.controls);
        EXPECT_EQ(s.run(b), cg_ok) << shadow;
        DVector r;
        a.multiply(r, s.x);
        EXPECT_NEAR(r[1], 1, 1e-4) << shadow;
    }
}

TEST(SparseCG, OrthominWithDiagonalScalingFollowsItsRecurrenceBitForBit) {
    // A symmetric matrix with an uneven diagonal, so that the split factor varies.
    SparseMatrix a;
    laplace2d(a, 30, 30);
    for (int i = 1; i <= a.n; i++)
        for (int k = 1; k <= a.row(i).len; k++) {
            const int j = a.row(i).key[k];
            a.row(i).val[k] *= (1 + 0.01 * (i % 17)) * (1 + 0.01 * (j % 17));
        }
    DVector xs;
    manufactured(xs, a.n);
    const DVector b = rhs(a, xs);
    const int steps = 25;
    Solve s(a, method_orthomin, precon_dinv);
    s.controls.set_limits(1e-300, 0, steps); // the stagnation test never stops it early
    s.cg.apply_settings(s.controls);
    s.run(b);
    ASSERT_EQ(s.cg.iterations, steps);
    // The recurrence written out: r = D b, p = r; q = D A D p, alpha = (r, r) / (p, q),
    // x += alpha p, r -= alpha q, beta = (r, r)_new / (r, r)_old, p = r + beta p; x = D x.
    const int n = a.n;
    const DVector& d = s.cg.diagonal();
    std::vector<double> r(n + 1), p(n + 1), q(n + 1), x(n + 1, 0.0);
    double rho = 0;
    for (int i = 1; i <= n; i++) {
        r[i] = d[i] * b[i];
        p[i] = r[i];
        rho += r[i] * r[i];
    }
    for (int it = 0; it < steps; it++) {
        double sigma = 0;
        for (int i = 1; i <= n; i++) {
            double t = 0;
            for (int k = 1; k <= a.row(i).len; k++) {
                const int j = a.row(i).key[k];
                t += a.row(i).val[k] * (d[j] * p[j]);
            }
            q[i] = d[i] * t;
            sigma += p[i] * q[i];
        }
        const double alpha = std::fabs(sigma) > std::fabs(rho) * 1e-37f ? rho / sigma : 1.0;
        double next = 0;
        for (int i = 1; i <= n; i++) {
            x[i] = x[i] + alpha * p[i];
            r[i] = r[i] - alpha * q[i];
            next += r[i] * r[i];
        }
        const double beta = std::fabs(rho) > std::fabs(next) * 1e-37f ? next / rho : 1.0;
        rho = next;
        for (int i = 1; i <= n; i++)
            p[i] = r[i] + beta * p[i];
    }
    for (int i = 1; i <= n; i++)
        ASSERT_EQ(std::memcmp(&s.x[i], &(const double&)(d[i] * x[i]), sizeof(double)), 0) << i;
}

TEST(SparseCG, SolutionIsIdenticalForAnyWorkerCount) {
    SparseMatrix a;
    convection_diffusion(a, 200, 0.3); // 40000 rows: large enough to run on the workers
    DVector xs;
    manufactured(xs, a.n);
    DVector b = rhs(a, xs);
    // The default unsymmetric path (Lanczos with DInv) and BiCGstab with ILU.
    for (int method : {method_undef, method_bicgstab}) {
        DVector first;
        for (int workers : {1, 2, 8}) {
            auto pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
            ServiceThreadVector* slot = pool.get();
            Solve s(a, method, method == method_undef ? precon_undef : precon_ilu, &slot);
            ASSERT_EQ(s.run(b), cg_ok);
            if (workers == 1) {
                first.copy(s.x);
                continue;
            }
            ASSERT_EQ(std::memcmp(first.data() + 1, s.x.data() + 1, sizeof(double) * a.n), 0)
                << method << " " << workers;
        }
    }
    // Orthomin with the diagonal on the symmetric 40000-row Laplacian.
    SparseMatrix l;
    laplace2d(l, 200, 200);
    const DVector bl = rhs(l, xs);
    DVector first;
    for (int workers : {1, 2, 8}) {
        auto pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
        ServiceThreadVector* slot = pool.get();
        Solve s(l, method_orthomin, precon_dinv, &slot);
        ASSERT_EQ(s.run(bl), cg_ok);
        if (workers == 1) {
            first.copy(s.x);
            continue;
        }
        ASSERT_EQ(std::memcmp(first.data() + 1, s.x.data() + 1, sizeof(double) * l.n), 0)
            << "orthomin " << workers;
    }
}

// A large symmetric matrix is solved in the reverse Cuthill-McKee order, cut
// into slabs whose sweeps run side by side: the same bits on any pool, the
// answer in the matrix's own order.
TEST(SparseCG, ReorderedIncompleteCholeskySolvesToTheSameBitsOnAnyPool) {
    SparseMatrix a;
    laplace2d(a, 320, 320); // 102400 rows: reordered and cut into slabs
    DVector xs;
    manufactured(xs, a.n);
    const DVector b = rhs(a, xs);
    DVector first;
    for (int workers : {1, 3}) { // 3: the 24 slabs do not split evenly
        auto pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
        ServiceThreadVector* slot = pool.get();
        Solve s(a, method_orthomin, precon_ilu, &slot);
        ASSERT_EQ(s.run(b), cg_ok) << workers;
        EXPECT_EQ(s.cg.built_kind(), precon_ilu);
        if (workers == 1) {
            first.copy(s.x);
            EXPECT_LT(relative_error(s.x, xs), 1e-2) << s.cg.iterations; // a wrong order: O(1)
        } else {
            ASSERT_EQ(std::memcmp(first.data() + 1, s.x.data() + 1, sizeof(double) * a.n), 0)
                << workers << " workers";
        }
        if (workers != 3) continue;
        // Solved together with a second side: each its own solve's bits.
        DVector b2;
        b2.copy(b);
        for (int i = 1; i <= a.n; i++)
            b2[i] = std::sin(0.001 * i);
        std::vector<DVector> xv(2);
        std::vector<DVector*> xp = {&xv[0], &xv[1]};
        std::vector<const DVector*> bs = {&b2, &b};
        std::vector<int> statuses;
        ASSERT_EQ(s.cg.cg_block(xp, bs, statuses), cg_ok);
        ASSERT_EQ(std::memcmp(first.data() + 1, xv[1].data() + 1, sizeof(double) * a.n), 0);
        ASSERT_EQ(s.run(b2), cg_ok);
        ASSERT_EQ(std::memcmp(s.x.data() + 1, xv[0].data() + 1, sizeof(double) * a.n), 0);
    }
}

// precondition() takes and gives vectors in the matrix's order when the build
// is reordered: on a scrambled path it is P^T (L L^T)^-1 P r for the factor L
// of P A P^T in the solver's order P (reverse Cuthill-McKee cut into its slabs).
TEST(SparseCG, ReorderedPreconditionerAppliesInTheMatrixOrder) {
    const int n = 100000; // reordered: cut into slabs
    std::vector<int> label(size_t(n) + 1);
    for (int i = 0; i <= n; i++)
        label[size_t(i)] = i;
    std::mt19937 rng(9);
    std::shuffle(label.begin() + 1, label.end(), rng);
    SparseMatrix a;
    a.resize1(n, n, n);
    a.clear_rows();
    for (int i = 1; i <= n; i++) {
        const int r = label[size_t(i)];
        if (i > 1) a.add_element(r, label[size_t(i - 1)], -1);
        a.add_element(r, r, 3.5 + std::sin(0.1 * i)); // diagonally dominant
        if (i < n) a.add_element(r, label[size_t(i + 1)], -1);
    }
    DVector rv(n);
    for (int i = 1; i <= n; i++)
        rv[i] = std::cos(0.01 * i);
    Solve s(a, method_orthomin, precon_ilu);
    ASSERT_EQ(s.run(rv), cg_ok);
    DVector z;
    ASSERT_TRUE(s.cg.precondition(z, nullptr, rv));
    // The same by hand.
    CompactMatrix c(a), p, f;
    std::vector<int32_t> perm, inv;
    reverse_cuthill_mckee(c, n, perm, sweep_slabs, min_slab_rows);
    invert_permutation(perm, inv);
    p.load_permuted(c, perm.data(), inv.data());
    ASSERT_TRUE(f.ic_factor(p, 0, nullptr));
    DVector rp(n), y;
    for (int i = 1; i <= n; i++)
        rp[i] = rv[perm[size_t(i)]];
    f.lower_solve(y, rp);
    f.upper_solve(y, y);
    for (int i = 1; i <= n; i++)
        ASSERT_EQ(z[perm[size_t(i)]], y[i]) << i;
    // And the solve's answer in the matrix's order.
    DVector ax;
    a.multiply(ax, s.x);
    EXPECT_LT(relative_error(ax, rv), 1e-9);
}

TEST(SparseCG, BundledPreconditionedMatrix) {
    SparseMatrix a;
    laplace2d(a, 4, 4);
    SparseMatrix t;
    {
        Solve s(a, method_bicgstab, precon_dinv);
        DVector b(a.n);
        b[1] = 1;
        s.run(b);
        ASSERT_TRUE(s.cg.bundle_precon(t));
        EXPECT_DOUBLE_EQ(t.get_element(1, 2), -0.25);
        EXPECT_DOUBLE_EQ(t.get_element(1, 1), 1.0);
    }
    {
        Solve s(a, method_bicgstab, precon_ilu);
        DVector b(a.n);
        b[1] = 1;
        s.run(b);
        LogCapture log;
        EXPECT_FALSE(s.cg.bundle_precon(t));
        EXPECT_NE(log.text().find("Unsupported preconditioner in Bundle_precon"),
                  std::string::npos);
    }
}

} // namespace

// Several right sides solved together give, for each, its own solve's values
// bit for bit (its own scalars and stopping test), on any worker count; the
// kinds without a joint path solve them in turn.
TEST(SparseCG, BlockOfRightSidesGivesEachItsOwnSolve) {
    SparseMatrix a;
    laplace2d(a, 200, 200); // 40000 rows: the sweeps run by levels on the workers
    const int n = a.n;
    DVector xs, smooth, zero;
    manufactured(xs, n);
    smooth.resize(n, n);
    zero.resize(n, n);
    zero.fill(0);
    for (int i = 1; i <= n; i++)
        smooth[i] = std::sin(3.0 * i / n) + 0.5;
    const DVector b1 = rhs(a, xs), b2 = rhs(a, smooth);
    DVector b3;
    b3.copy(b1);
    for (int i = 1; i <= n; i++)
        b3[i] = 1e-3 * b1[i] - b2[i];
    const std::vector<const DVector*> bs = {&b1, &zero, &b2, &b3};
    for (int kind : {precon_ilu, precon_dinv}) {
        for (int workers : {1, 4}) {
            auto pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
            ServiceThreadVector* slot = pool.get();
            Solve single(a, method_orthomin, kind, &slot);
            single.controls.tolerance = 1e-8;
            single.cg.apply_settings(single.controls);
            Solve block(a, method_orthomin, kind, &slot);
            block.controls.tolerance = 1e-8;
            block.cg.apply_settings(block.controls);
            std::vector<DVector> xv(bs.size());
            std::vector<DVector*> xp;
            for (DVector& v : xv)
                xp.push_back(&v);
            std::vector<int> statuses;
            ASSERT_EQ(block.cg.cg_block(xp, bs, statuses), cg_ok) << kind << " " << workers;
            ASSERT_EQ(statuses.size(), bs.size());
            for (size_t q = 0; q < bs.size(); q++) {
                EXPECT_EQ(single.run(*bs[q]), statuses[q]) << q;
                ASSERT_EQ(xv[q].length(), n);
                EXPECT_EQ(std::memcmp(single.x.data() + 1, xv[q].data() + 1, sizeof(double) * n), 0)
                    << "kind " << kind << " workers " << workers << " side " << q;
            }
            // The answers themselves, to the accuracy the stopping test gives here.
            EXPECT_LT(relative_error(xv[0], xs), 1e-3);
            EXPECT_LT(relative_error(xv[2], smooth), 1e-3);
            for (int i = 1; i <= n; i++)
                ASSERT_EQ(xv[1][i], 0.0) << i;
        }
    }
}

// Many sides of a 9-point operator (rows whose sums have several terms, so a
// changed order shows in the bits): one group of ten (lane blocks of eight and
// two), and groups of three and four on three workers. The sides stop at
// different iterations and a zero side stops at once; each keeps its own
// solve's values bit for bit.
TEST(SparseCG, ManySidesInGroupsKeepTheirOwnSolves) {
    SparseMatrix a;
    nine_point(a, 120);
    const int n = a.n, k = 10;
    std::vector<DVector> b((size_t)k);
    for (int q = 0; q < k; q++) {
        DVector xq;
        xq.resize(n, n);
        for (int i = 1; i <= n; i++)
            xq[i] = q == 3 ? 0.0 : std::sin((q + 1) * 2.7 * i / n) + 0.3 * std::cos(0.01 * q * i);
        a.multiply(b[(size_t)q], xq);
    }
    std::vector<const DVector*> bs;
    for (const DVector& v : b)
        bs.push_back(&v);
    for (int workers : {1, 3}) {
        auto pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
        ServiceThreadVector* slot = pool.get();
        Solve single(a, method_orthomin, precon_ilu, &slot),
            block(a, method_orthomin, precon_ilu, &slot);
        for (Solve* s : {&single, &block}) {
            s->controls.tolerance = 1e-9;
            s->cg.apply_settings(s->controls);
        }
        std::vector<DVector> xv((size_t)k);
        std::vector<DVector*> xp;
        for (DVector& v : xv)
            xp.push_back(&v);
        std::vector<int> statuses;
        ASSERT_EQ(block.cg.cg_block(xp, bs, statuses), cg_ok) << workers;
        std::vector<int> iterations;
        for (int q = 0; q < k; q++) {
            EXPECT_EQ(single.run(*bs[(size_t)q]), statuses[(size_t)q]) << q;
            iterations.push_back(single.cg.iterations);
            ASSERT_EQ(xv[(size_t)q].length(), n);
            EXPECT_EQ(
                std::memcmp(single.x.data() + 1, xv[(size_t)q].data() + 1, sizeof(double) * n), 0)
                << "workers " << workers << " side " << q;
        }
        for (int i = 1; i <= n; i++)
            ASSERT_EQ(xv[3][i], 0.0) << i;
        iterations.erase(iterations.begin() + 3);
        std::sort(iterations.begin(), iterations.end());
        EXPECT_GT(std::unique(iterations.begin(), iterations.end()) - iterations.begin(), 3)
            << "the sides should stop at different iterations";
    }
}
