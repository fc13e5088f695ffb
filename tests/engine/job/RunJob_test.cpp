// The solve step of a run on the one-dimensional grid step's mesh: the Bratu
// problem through its Newton steps, an eigenvalue script that selects MODES
// before it writes LAMBDA, and the initial values a run starts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "assembly/SolutionSet.h"
#include "job/Control.h"
#include "fe/CellContext.h"
#include "mesh/CompMesh.h"
#include "solve/InitialVal.h"
#include "solve/SolveStep.h"
#include "support/DomainScript.h"
#include "support/SolveFixture.h"

namespace {

struct RunJob : DomainScript {
    // The script through the grid, analysis and solve steps (without solve:
    // the initial values alone).
    bool run(const std::string& text, bool solve = true) {
        if (!read(text)) return false;
        return attempt([&] {
            static const char* const names[6] = {"ERRLIM", "XERRLIM", "TERRLIM",
                                                 "ORDER",  "REGRID",  "CELL_LIMIT"};
            for (int i = 0; i < 6; i++)
                pd->magic[i] = Control::find_magic(*pd, names[i]);
            EXPECT_EQ(Control::do_gridgen(*pd), 6);
            EXPECT_EQ(Control::do_analyze(*pd), 7);
            if (solve) {
                EXPECT_EQ(Control::do_runjob(*pd), 8);
                return;
            }
            Control::check_select_override(*pd);
            SolveStep::set_quadratures(*pd);
            InitialVal::initial_val(*pd, SolveStep::size_solution(*pd), 0);
        });
    }
    // The solution of field variable v at x, interpolated in its cell.
    double at(double x, int v = 1) {
        CompMesh& m = *pd->mesh;
        CellContext cx;
        cx.set_mesh(m);
        for (int c = 1; c <= m.ncells; c++) {
            if (!m.is_live_cell(c)) continue;
            const double a = m.pos[m.nodix(c, 1)].x, b = m.pos[m.nodix(c, 2)].x;
            if (x < std::min(a, b) - 1e-12 || x > std::max(a, b) + 1e-12) continue;
            m.load_cell(cx, c);
            cx.gather_coefficients(m.ucoflist, nullptr);
            cx.point.set_global({x, 0, 0});
            return cx.point.interpolate(cx.slices[v]);
        }
        ADD_FAILURE() << "no cell at " << x;
        return 0;
    }
};

const char* const bratu = R"(TITLE 'Bratu'
COORDINATES CARTESIAN1
SELECT
    REGRID = OFF
VARIABLES
    u
EQUATIONS
    dxx(u) + exp(u) = 0
BOUNDARIES
    REGION 1
        START(0) POINT VALUE(u) = 0
        LINE TO (1) POINT VALUE(u) = 0
END
)";

TEST_F(RunJob, BratuProblemOnTheInterval) {
    ASSERT_TRUE(run(bratu)) << error;
    // The lower branch: u(1/2) = 2 ln cosh(t / 4) with t = sqrt(2) cosh(t / 4).
    EXPECT_NEAR(at(0.5), 0.1405392, 1e-5);
    EXPECT_NEAR(at(0), 0, 1e-12);
    EXPECT_EQ(pd->unconverged_solves, 0);
    EXPECT_NE(job_log_text().find("Newton Step"), std::string::npos);
    EXPECT_NE(job_log_text().find("GRID 1 "), std::string::npos);
}

TEST_F(RunJob, ModesSelectedBeforeTheEquationsAllowLambda) {
    ASSERT_TRUE(run(R"(TITLE 'Modes'
COORDINATES CARTESIAN1
SELECT
    MODES = 2
    REGRID = OFF
VARIABLES
    u
EQUATIONS
    dxx(u) + lambda*u = 0
BOUNDARIES
    REGION 1
        START(0) POINT VALUE(u) = 0
        LINE TO (1) POINT VALUE(u) = 0
END
)")) << error;
    ASSERT_TRUE(pd->eigenvalue);
    EXPECT_NEAR(pd->eigvalr[1], M_PI * M_PI, 1e-4 * M_PI * M_PI);
    EXPECT_NEAR(pd->eigvalr[2], 4 * M_PI * M_PI, 1e-4 * 4 * M_PI * M_PI);
}

TEST_F(RunJob, InitialValuesOfTheBasisOrderAreReproduced) {
    // A cubic initial value on the cubic basis is the start exactly.
    ASSERT_TRUE(run(R"(TITLE 'Init'
COORDINATES CARTESIAN1
SELECT
    REGRID = OFF
    ORDER = 3
VARIABLES
    u
INITIAL VALUES
    u = 1 + x - 2*x^3
EQUATIONS
    dxx(u) = 0
BOUNDARIES
    REGION 1
        START(0) LINE TO (1)
END
)",
                    false))
        << error;
    for (double x : {0.0, 0.25, 0.5, 0.77, 1.0})
        EXPECT_NEAR(at(x), 1 + x - 2 * x * x * x, 1e-12) << x;
}

std::string coupled(double k, bool iterate) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "TITLE 'Coupled'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n"
                  "VARIABLES\n    u, v\nEQUATIONS\n    u: dxx(u) + 1 + %g*v = 0\n%s"
                  "    v: dxx(v) + %g*u = 0\n%s"
                  "BOUNDARIES\n    REGION 1\n        START(0) POINT VALUE(u) = 0 POINT VALUE(v) "
                  "= 0\n        LINE TO (1) POINT VALUE(u) = 0 POINT VALUE(v) = 0\nEND\n",
                  k, iterate ? "START_ITERATION\nTHEN\n" : "", k, iterate ? "END_ITERATION\n" : "");
    return text;
}

TEST_F(RunJob, EquationIterationSweepsUntilTheSetsAgree) {
    ASSERT_TRUE(run(coupled(2, false))) << error;
    const double u = at(0.5), v = at(0.5, 2);
    ASSERT_TRUE(run(coupled(2, true))) << error;
    const std::string log = job_log_text();
    EXPECT_NE(log.find("EQUATION ITERATION 1"), std::string::npos) << log;
    EXPECT_NE(log.find("EQUATION ITERATION 3"), std::string::npos) << log;
    EXPECT_NEAR(at(0.5), u, 1e-3 * u);
    EXPECT_NEAR(at(0.5, 2), v, 1e-3 * v);
    EXPECT_EQ(pd->unconverged_solves, 0);
}

TEST_F(RunJob, ADivergingEquationIterationStopsAfterItsSweepLimit) {
    ASSERT_TRUE(run(coupled(20, true))) << error;
    EXPECT_EQ(pd->unconverged_solves, 1);
    EXPECT_EQ(job.run_unconverged.load(), 1);
    const std::string log = job_log_text();
    EXPECT_NE(log.find("EQUATION ITERATION 100"), std::string::npos);
    EXPECT_EQ(log.find("EQUATION ITERATION 101"), std::string::npos);
    EXPECT_NE(log.find("WARNING: EQUATION ITERATION set 1 stopped after 100 steps"),
              std::string::npos)
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
}

} // namespace
