// The matrix and the residual assembly are twins: the residual falls by the
// Jacobian times the change of the unknowns, it vanishes at the discrete
// solution, and on a nonlinear problem the assembled Jacobian is minus the
// derivative of the residual.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "assembly/Coupling.h"
#include "assembly/Residual.h"
#include "support/AssemblyProblem.h"
#include "support/WxTestEnv.h"

namespace {

// Diffusion with a variable conductivity, a source, two value edges, a Robin
// edge and a natural edge: linear in u.
const char* const linear_script = R"(VARIABLES
    u
DEFINITIONS
    k = 2 + x
EQUATIONS
    div(k*grad(u)) + 1 + x*y = 0
BOUNDARIES
    REGION 1
        START(0,0)
        VALUE(u) = x LINE TO (1,0)
        NATURAL(u) = 0.5 - 2*u + y LINE TO (1,1)
        VALUE(u) = 1 - x*x LINE TO (0,1)
        NATURAL(u) = -y LINE TO CLOSE
END
)";

double norm(const std::vector<double>& v) {
    double s = 0;
    for (double x : v)
        s += x * x;
    return std::sqrt(s);
}

TEST(AssemblyTwins, ResidualFallsByTheJacobianTimesTheChange) {
    for (int order = 1; order <= 3; order++) {
        SCOPED_TRACE(order);
        asmfix::Problem p(linear_script);
        ASSERT_EQ(p.error, "");
        p.square(3, order);
        p.prepare(2);
        ASSERT_EQ(p.error, "");
        MasterMatrix& mm = p.mm();
        ASSERT_GT(mm.I, 0);
        ASSERT_GT(mm.B, 0);
        Coupling::assemble_matrix(*p.pd, p.solution, 0);
        const auto J = p.dense();
        Residual::build_residual(*p.pd, p.solution, 0, false, false);
        const std::vector<double> r0 = p.rhs();
        std::mt19937 random(7 + order);
        std::uniform_real_distribution<double> pick(-1, 1);
        std::vector<double> x((size_t)mm.T + 1, 0);
        for (int r = 1; r <= mm.T; r++)
            p.set_unknown(r, x[(size_t)r] = pick(random));
        Residual::build_residual(*p.pd, p.solution, 0, false, false);
        const std::vector<double> r1 = p.rhs();
        const double scale = norm(r0) + norm(r1);
        for (int r = 1; r <= mm.T; r++) {
            double jx = 0;
            for (int c = 1; c <= mm.T; c++)
                jx += J[(size_t)r][(size_t)c] * x[(size_t)c];
            EXPECT_NEAR(r1[(size_t)r - 1] - r0[(size_t)r - 1], -jx, 1e-12 * scale) << "row " << r;
        }
    }
}

TEST(AssemblyTwins, ResidualVanishesAtTheDiscreteSolution) {
    for (int order = 1; order <= 3; order++) {
        SCOPED_TRACE(order);
        asmfix::Problem p(linear_script);
        p.square(4, order);
        p.prepare(2);
        ASSERT_EQ(p.error, "");
        MasterMatrix& mm = p.mm();
        Residual::build_residual(*p.pd, p.solution, 0, false, false);
        const double r0 = norm(p.rhs());
        ASSERT_GT(r0, 0);
        Coupling::build_matrix(*p.pd, p.solution, 0);
        Residual::build_residual(*p.pd, p.solution, 0, true, true);
        ASSERT_GE(mm.solve(false, 10), 0);
        mm.unscale_solution();
        DVector multipliers;
        mm.update_solution(p.solution.values, p.solution.globals, multipliers, mm.solution);
        Residual::build_residual(*p.pd, p.solution, 0, false, false);
        EXPECT_LT(norm(p.rhs()), 1e-12 * r0);
        // The value edges hold their values: u(1, 0) = 1 and u(0, 1) = 1.
        EXPECT_NEAR(p.solution.values[1][p.mesh->nodecoflist[1][p.node_at(1, 0)]], 1, 1e-12);
        EXPECT_NEAR(p.solution.values[1][p.mesh->nodecoflist[1][p.node_at(0, 1)]], 1, 1e-12);
    }
}

} // namespace

namespace {

// -div((1 + u^2) grad u) = 1 + g with a global g of its own equation, value,
// natural and point conditions, some of them in u and g.
const char* const newton_script = R"(VARIABLES
    u
GLOBAL VARIABLES
    g
EQUATIONS
    u: div((1 + u^2)*grad(u)) + 1 + g = 0
    g: g + g^2 - 0.2 = 0
BOUNDARIES
    REGION 1
        START(0,0)
        VALUE(u) = 0.1*x LINE TO (1,0)
        NATURAL(u) = 1 + u*g LINE TO (1,1)
        POINT LOAD(u) = u^2 + g VALUE(u) = x*y LINE TO (0,1)
        POINT VALUE(u) = 0.3 NATURAL(u) = u^2 LINE TO CLOSE
END
)";

TEST(AssemblyTwins, JacobianIsMinusTheResidualsDerivative) {
    asmfix::Problem p(newton_script);
    ASSERT_EQ(p.error, "");
    // The unit square in four P2 triangles about its centre.
    p.triangles({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}},
                {{1, 2, 5, 1}, {2, 3, 5, 1}, {3, 4, 5, 1}, {4, 1, 5, 1}}, 2);
    p.prepare(2);
    ASSERT_EQ(p.error, "");
    MasterMatrix& mm = p.mm();
    ASSERT_EQ(mm.G, 1);
    ASSERT_GT(mm.B, 0);
    ASSERT_EQ(p.pd->pointbcnodes.length(), 2);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> pick(0.2, 0.9);
    for (int r = 1; r <= mm.T; r++)
        p.set_unknown(r, pick(random));
    Coupling::assemble_matrix(*p.pd, p.solution, 0);
    const auto J = p.dense();
    double largest = 0;
    for (int r = 1; r <= mm.T; r++)
        for (int c = 1; c <= mm.T; c++)
            largest = std::max(largest, std::fabs(J[(size_t)r][(size_t)c]));
    const std::vector<double> x = p.unknowns();
    const double h = 1e-5;
    for (int c = 1; c <= mm.T; c++) {
        SCOPED_TRACE(c);
        p.set_unknown(c, x[(size_t)c] + h);
        Residual::build_residual(*p.pd, p.solution, 0, false, false);
        const std::vector<double> up = p.rhs();
        p.set_unknown(c, x[(size_t)c] - h);
        Residual::build_residual(*p.pd, p.solution, 0, false, false);
        const std::vector<double> down = p.rhs();
        p.set_unknown(c, x[(size_t)c]);
        for (int r = 1; r <= mm.T; r++) {
            const double derivative = (up[(size_t)r - 1] - down[(size_t)r - 1]) / (2 * h);
            EXPECT_NEAR(J[(size_t)r][(size_t)c], -derivative, 1e-6 * largest) << "row " << r;
        }
    }
}

} // namespace
