// Subspace iteration against the Dirichlet Laplacian's eigenvalues on the
// rectangle [0,2] x [0,1], pi^2 (m^2/4 + n^2), on both reduced solvers; the
// subspace size; the order of the reduced eigenvalues (an infinite one last,
// a conjugate pair with its positive member first).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "job/Control.h"
#include "assembly/SolutionSet.h"
#include "solve/Eigensol.h"
#include "solve/InitialVal.h"
#include "solve/SolveStep.h"
#include "support/AssemblyProblem.h"
#include "support/SolveFixture.h"
#include "support/WxTestEnv.h"

namespace {

std::string eigen_script(int modes, const char* select = "") {
    return "VARIABLES\n    u\nSELECT\n    REGRID = OFF\n    MODES = " + std::to_string(modes) +
           "\n" + select +
           "EQUATIONS\n    div(grad(u)) + lambda*u = 0\nBOUNDARIES\n    REGION 1\n"
           "        START(0,0) VALUE(u) = 0 LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\nEND\n";
}

std::vector<double> rectangle_eigenvalues(int count) {
    std::vector<double> v;
    for (int m = 1; m <= 12; m++)
        for (int n = 1; n <= 12; n++)
            v.push_back(M_PI * M_PI * (m * m / 4.0 + n * n));
    std::sort(v.begin(), v.end());
    v.resize((size_t)count);
    return v;
}

// The run step of a meshed problem (P2) on `workers` workers (with the
// iterative solver or the fixture's direct one): its SELECT stores, the
// effective limits, the solve; true when it reached the solved state.
bool solve_modes(asmfix::Problem& p, int workers = 2, bool iterative = false) {
    p.prepare(workers);
    if (iterative) {
        p.pd->solver_controls[0].direct = 0;
        p.mm().set_controls(p.pd->solver_controls[0]);
    }
    if (!p.error.empty()) {
        ADD_FAILURE() << p.error;
        return false;
    }
    p.pd->deferred_general.apply();
    p.pd->deferred_first.apply();
    Control::check_select_override(*p.pd);
    return SolveStep::run(*p.pd) == 8;
}

TEST(Eigen, RectangleDirichletLaplacian) {
    const auto exact = rectangle_eigenvalues(4);
    EXPECT_NEAR(exact[0], 12.33701, 1e-5);
    EXPECT_NEAR(exact[3], 41.94582, 1e-5);
    for (const char* select : {"", "    FORCE_RGG = ON\n"}) {
        SCOPED_TRACE(select);
        asmfix::Problem p(eigen_script(4, select));
        ASSERT_EQ(p.error, "");
        p.square(8, 2, 2);
        ASSERT_TRUE(solve_modes(p));
        ASSERT_EQ(p.pd->eigen_count, 8);
        for (int k = 1; k <= 4; k++) {
            EXPECT_NEAR(p.pd->eigvalr[k], exact[(size_t)k - 1], 0.005 * exact[(size_t)k - 1])
                << "mode " << k;
            EXPECT_EQ(p.pd->eigvali[k], 0);
        }
        EXPECT_EQ(p.pd->unconverged_solves, 0);
    }
}

// A system of some 3,100 rows: the passes' products, the reduced matrices and
// the expansion run on the workers, and the sides' solves in groups; the
// eigenvalues and modes are the same bits for any worker count.
TEST(Eigen, ModesDoNotDependOnTheWorkerCount) {
    std::vector<double> first;
    for (int workers : {1, 3, 4}) {
        SCOPED_TRACE(workers);
        asmfix::Problem p(eigen_script(4));
        ASSERT_EQ(p.error, "");
        p.square(20, 2, 2);
        ASSERT_TRUE(solve_modes(p, workers, true));
        ASSERT_GT(p.T(), 3000);
        std::vector<double> got;
        SolutionSetList& modes = *p.pd->solution_set_list;
        for (int k = 1; k <= modes.count; k++) {
            got.push_back(p.pd->eigvalr[k]);
            got.insert(got.end(), modes[k].values[1].begin(), modes[k].values[1].end());
        }
        EXPECT_NEAR(got[0], rectangle_eigenvalues(1)[0], 1e-3 * got[0]);
        if (first.empty())
            first = got;
        else
            EXPECT_TRUE(got == first);
    }
}

// B y from the matrix probed once per grid: a weighted LAMBDA term (the
// eigenvalues divided by 4), and two variables whose spectra merge.
TEST(Eigen, EigenvalueMatrixProducts) {
    const std::vector<double> exact = rectangle_eigenvalues(8);
    std::vector<double> merged = exact;
    for (double e : exact)
        merged.push_back(e / 4);
    std::sort(merged.begin(), merged.end());
    struct Case {
        const char* variables;
        const char* equations;
        const char* select;
        std::vector<double> want;
    };
    const std::vector<Case> cases = {
        {"u", "div(grad(u)) + 4*lambda*u = 0", "", {exact[0] / 4, exact[1] / 4, exact[2] / 4}},
        {"u v",
         "u: div(grad(u)) + lambda*u = 0\n    v: div(grad(v)) + 4*lambda*v = 0",
         "",
         {merged[0], merged[1], merged[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.equations);
        const std::string vars = std::string(c.variables);
        asmfix::Problem p("VARIABLES\n    " + vars + "\nSELECT\n    REGRID = OFF\n    MODES = 3\n" +
                          c.select + "EQUATIONS\n    " + c.equations +
                          "\nBOUNDARIES\n    REGION 1\n        START(0,0) VALUE(u) = 0" +
                          (vars == "u v" ? " VALUE(v) = 0" : "") +
                          " LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\nEND\n");
        ASSERT_EQ(p.error, "");
        p.square(8, 2, 2);
        ASSERT_TRUE(solve_modes(p));
        for (int k = 1; k <= 3; k++)
            EXPECT_NEAR(p.pd->eigvalr[k], c.want[(size_t)k - 1], 0.005 * c.want[(size_t)k - 1])
                << "mode " << k;
        EXPECT_EQ(p.pd->unconverged_solves, 0);
    }
}

// Natural conditions all round leave the matrix singular (the constants): the
// zero eigenvalue and the double pi^2 of the unit square are found, on both
// reduced solvers, within the pass limit.
TEST(Eigen, NaturalConditionsAllRoundFindTheZeroMode) {
    const double pi2 = M_PI * M_PI;
    for (const char* select : {"", "    FORCE_RGG = ON\n"}) {
        SCOPED_TRACE(select);
        asmfix::Problem p(
            std::string("VARIABLES\n    u\nSELECT\n    REGRID = OFF\n    MODES = 3\n") + select +
            "EQUATIONS\n    div(grad(u)) + lambda*u = 0\nBOUNDARIES\n    REGION 1\n"
            "        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n");
        ASSERT_EQ(p.error, "");
        p.square(8, 2);
        ASSERT_TRUE(solve_modes(p));
        EXPECT_LT(std::fabs(p.pd->eigvalr[1]), 0.005 * pi2) << p.pd->eigvalr[1];
        EXPECT_NEAR(p.pd->eigvalr[2], pi2, 0.005 * pi2);
        EXPECT_NEAR(p.pd->eigvalr[3], pi2, 0.005 * pi2);
        EXPECT_EQ(p.pd->unconverged_solves, 0);
    }
}

TEST(Eigen, SubspaceSize) {
    struct Case {
        int modes, subspace;
        const char* select;
    };
    for (const Case& c : {Case{3, 6, ""}, Case{10, 18, ""}, Case{3, 5, "    SUBSPACE = 5\n"}}) {
        SCOPED_TRACE(c.modes);
        asmfix::Problem p(eigen_script(c.modes, c.select));
        ASSERT_EQ(p.error, "");
        p.square(2, 1, 2);
        SolveStep::size_solution(*p.pd);
        EXPECT_EQ(p.pd->eigen_count, c.subspace);
        ASSERT_TRUE(p.pd->solution_set_list);
        EXPECT_EQ(p.pd->solution_set_list->count, c.subspace);
        EXPECT_EQ(p.pd->eigvalr.length(), c.subspace);
    }
}

// The start vectors are random numbers of the job's generator once the script gives
// RANDOM_SEED: the same seed gives the same vectors in a later run, another seed
// others.  Without it they are the same in every run as well.
TEST(Eigen, RandomSeedDecidesTheStartVectors) {
    auto start_vectors = [](const char* select) {
        asmfix::Problem p(eigen_script(3, select));
        EXPECT_EQ(p.error, "");
        p.square(4, 1, 2);
        p.prepare(1);
        EXPECT_EQ(p.error, "");
        SolveStep::size_solution(*p.pd);
        InitialVal::initial_val(*p.pd, p.solution, 0);
        std::vector<double> v;
        SolutionSetList& modes = *p.pd->solution_set_list;
        for (int k = 1; k <= modes.count; k++)
            v.insert(v.end(), modes[k].values[1].begin(), modes[k].values[1].end());
        return v;
    };
    const auto a = start_vectors("    RANDOM_SEED = 5\n");
    ASSERT_GT(a.size(), 10u);
    EXPECT_EQ(start_vectors("    RANDOM_SEED = 5\n"), a);
    EXPECT_NE(start_vectors("    RANDOM_SEED = 6\n"), a);
    EXPECT_EQ(start_vectors(""), start_vectors(""));
    EXPECT_NE(start_vectors(""), a);
}

TEST(Eigen, ReducedProblemOrder) {
    // diag(3, 1, 2) against diag(0, 1, 1): eigenvalues infinity, 1, 2.
    DMatrix A, B;
    A.Resize(3, 3, 0);
    B.Resize(3, 3, 0);
    A.fill(0);
    B.fill(0);
    A(1, 1) = 3, A(2, 2) = 1, A(3, 3) = 2;
    B(2, 2) = 1, B(3, 3) = 1;
    {
        DMatrix a, b, V;
        a.copy(A), b.copy(B);
        const auto r = Eigensol::real_subeigs(a, b, V);
        ASSERT_EQ(r.size(), 3u);
        EXPECT_NEAR(r[0].re, 1, 1e-12);
        EXPECT_NEAR(r[1].re, 2, 1e-12);
        EXPECT_TRUE(r[2].infinite);
        EXPECT_FALSE(r[0].infinite || r[1].infinite);
        // The vector of eigenvalue 1 is the second unit vector.
        EXPECT_NEAR(std::fabs(V(2, 1)), 1, 1e-12);
        EXPECT_NEAR(V(1, 1), 0, 1e-12);
    }
    {
        std::vector<std::complex<double>> V;
        const auto r = Eigensol::subeigs(A, B, V);
        EXPECT_NEAR(r[0].re, 1, 1e-12);
        EXPECT_NEAR(r[1].re, 2, 1e-12);
        EXPECT_TRUE(r[2].infinite);
    }
    // A rotation: the pair -i, +i is listed +i first on the real path.
    DMatrix R, I;
    R.Resize(2, 2, 0);
    I.Resize(2, 2, 0);
    R.fill(0);
    I.fill(0);
    R(1, 2) = -1, R(2, 1) = 1, I(1, 1) = 1, I(2, 2) = 1;
    DMatrix V;
    const auto r = Eigensol::real_subeigs(R, I, V);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].type, 'P');
    EXPECT_NEAR(r[0].im, 1, 1e-12);
    EXPECT_EQ(r[1].type, 'M');
}

// The complex span of (1, i, 0), i (1, i, 0) and (0, 1, 1) has two directions: the
// second vector is the first times i.  The coefficients give an orthonormal pair.
TEST(Eigen, IndependentComplexDirections) {
    using C = std::complex<double>;
    const C i(0, 1);
    const std::vector<std::vector<C>> y = {{1, i, 0}, {i, -1.0, 0}, {0, 1, 1}};
    int kept = 0;
    const std::vector<C> c = Eigensol::independent_directions(y, kept);
    ASSERT_EQ(kept, 2);
    ASSERT_EQ(c.size(), 6u);
    std::vector<std::vector<C>> q(2, std::vector<C>(3, 0.0));
    for (int a = 0; a < 2; a++)
        for (int l = 0; l < 3; l++)
            for (int k = 0; k < 3; k++)
                q[a][k] += c[a * 3 + l] * y[l][k];
    for (int a = 0; a < 2; a++)
        for (int b = 0; b < 2; b++) {
            C dot = 0;
            for (int k = 0; k < 3; k++)
                dot += std::conj(q[a][k]) * q[b][k];
            EXPECT_NEAR(std::abs(dot - (a == b ? 1.0 : 0.0)), 0, 1e-14) << a << b;
        }
    // The third vector lies in their span.
    C proj[2] = {0, 0};
    for (int a = 0; a < 2; a++)
        for (int k = 0; k < 3; k++)
            proj[a] += std::conj(q[a][k]) * y[2][k];
    double rest = 0;
    for (int k = 0; k < 3; k++)
        rest += std::norm(y[2][k] - proj[0] * q[0][k] - proj[1] * q[1][k]);
    EXPECT_NEAR(rest, 0, 1e-28);
}

} // namespace
