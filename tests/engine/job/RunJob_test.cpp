// The solve step of a run on the one-dimensional grid step's mesh: the Bratu
// problem through its Newton steps, an eigenvalue script that selects MODES
// before it writes LAMBDA, and the initial values a run starts from (also of
// a variable below the mesh's order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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
            if (solve) {
                grid_and_analyse(false);
                EXPECT_EQ(Control::do_runjob(*pd), 8);
                return;
            }
            InitialVal::initial_val(*pd, *grid_and_analyse(true), 0);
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

// A variable of an order below the mesh's starts at the interpolant of its own
// order: its vertex values are the initial value there and its quadratic
// coefficients 0, while the quadratic variable beside it starts exact.
TEST_F(RunJob, AVariableBelowTheMeshOrderStartsAtItsOwnInterpolant) {
    ASSERT_TRUE(run(R"(TITLE 'Mixed'
SELECT
    REGRID = OFF
    ORDER = 2
VARIABLES
    u, p(LINEAR)
INITIAL VALUES
    u = x^2 + y
    p = x^2 + y^2
EQUATIONS
    u: div(grad(u)) = 0
    p: div(grad(p)) = 0
BOUNDARIES
    REGION 1
        START(0,0) LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE
END
)",
                    false))
        << error;
    CompMesh& m = *pd->mesh;
    ASSERT_EQ(m.order, 2);
    const DVector &u = m.ucoflist[1][0], &p = m.ucoflist[2][0];
    for (int n = 1; n <= m.nnodes; n++) {
        if (!m.is_live_node(n)) continue;
        const DPoint3& x = m.pos[n];
        EXPECT_NEAR(p[m.nodecoflist[1][n]], x.x * x.x + x.y * x.y, 1e-12) << n;
    }
    int sides = 0;
    for (int s = 1; s <= m.nsides; s++)
        if (const int g = m.sidecoflist[1][s]; g > 0) {
            EXPECT_EQ(p[g], 0) << s;
            sides += u[g] != 0;
        }
    EXPECT_GT(sides, 0); // x^2 bends along every side that is not vertical
    CellContext cx;
    cx.set_mesh(m);
    for (int c = 1; c <= m.ncells; c += 7) {
        if (!m.is_live_cell(c)) continue;
        m.load_cell(cx, c);
        cx.gather_coefficients(m.ucoflist, nullptr);
        cx.point.set_center();
        const DPoint3 x = cx.point.position;
        EXPECT_NEAR(cx.point.interpolate(cx.slices[1]), x.x * x.x + x.y, 1e-12) << c;
    }
}

// The coefficients on a value condition start at the condition, the others at
// the initial value: along the bottom edge the quadratic condition is met
// exactly at nodes and between them, elsewhere the start is the constant.  A
// condition that reads another variable sees that variable's initial values.
TEST_F(RunJob, ValueConditionsFixTheirCoefficientsFromTheStart) {
    ASSERT_TRUE(run(R"(TITLE 'Start'
SELECT
    REGRID = OFF
    ORDER = 2
VARIABLES
    u, w
INITIAL VALUES
    u = 5
    w = 3 + 2*x
EQUATIONS
    u: div(grad(u)) = 0
    w: div(grad(w)) = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 1 + x^2 LINE TO (2,0)
        VALUE(u) = w LINE TO (2,1)
        NATURAL(u) = 0 LINE TO (0,1) TO CLOSE
END
)",
                    false))
        << error;
    CompMesh& m = *pd->mesh;
    CellContext cx;
    cx.set_mesh(m);
    int bottom = 0, right = 0, inner = 0;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        m.load_cell(cx, c);
        cx.gather_coefficients(m.ucoflist, nullptr);
        for (int k = 1; k <= 3; k++) {
            const DPoint3 &a = m.pos[m.nodix(c, k)], &b = m.pos[m.nodix(c, k % 3 + 1)];
            for (double t : {0.0, 0.3, 0.5}) {
                const DPoint3 x = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0};
                cx.point.set_global(x);
                const double here = cx.point.interpolate(cx.slices[1]);
                // Between the side's ends, and away from the corner (2, 0) that both
                // conditions claim.
                const bool corner =
                    std::hypot(a.x - 2, a.y) < 1e-12 || std::hypot(b.x - 2, b.y) < 1e-12;
                const bool along = t > 0 && !corner;
                if (std::fabs(a.y) < 1e-12 && std::fabs(b.y) < 1e-12 && along) {
                    EXPECT_NEAR(here, 1 + x.x * x.x, 1e-12) << x.x;
                    bottom++;
                } else if (std::fabs(a.x - 2) < 1e-12 && std::fabs(b.x - 2) < 1e-12 && along) {
                    EXPECT_NEAR(here, 7, 1e-12) << x.y; // w = 3 + 2x there
                    right++;
                } else if (t == 0 && x.x > 1e-9 && x.x < 2 - 1e-9 && x.y > 1e-9) {
                    EXPECT_NEAR(here, 5, 1e-12) << x.x << " " << x.y;
                    inner++;
                }
            }
        }
    }
    EXPECT_GT(bottom, 0);
    EXPECT_GT(right, 0);
    EXPECT_GT(inner, 0);
}

// TRIGINIT starts subspace vector k with sin(k pi/2 (x - x0)/wx) sin(k pi/2 (y - y0)/wy) at the
// nodes of the domain's box [x0, x0 + wx] x [y0, y0 + wy]; the other coefficients start at 0.
TEST_F(RunJob, TrigonometricStartVectorsOfAnEigenvalueRun) {
    ASSERT_TRUE(run(R"(TITLE 'Trig'
SELECT
    MODES = 2
    TRIGINIT
    REGRID = OFF
    ORDER = 2
VARIABLES
    u
EQUATIONS
    div(grad(u)) + lambda*u = 0
BOUNDARIES
    REGION 1
        START(1,-1) VALUE(u) = 0 LINE TO (3,-1) TO (3,0) TO (1,0) TO CLOSE
END
)",
                    false))
        << error;
    ASSERT_TRUE(pd->eigenvalue);
    ASSERT_EQ(pd->solution_set_list->count, 4); // min(MODES + 8, 2 MODES)
    CompMesh& m = *pd->mesh;
    std::vector<bool> node_coefficient((size_t)m.meshdof + 1, false);
    for (int k = 1; k <= 4; k++) {
        const DVector& row = (*pd->solution_set_list)[k].values[1];
        ASSERT_EQ(row.length(), m.meshdof);
        for (int n = 1; n <= m.nnodes; n++) {
            if (!m.is_live_node(n)) continue;
            const DPoint3& p = m.pos[n];
            const int g = m.nodecoflist[1][n];
            node_coefficient[(size_t)g] = true;
            const double expected =
                std::sin(k * M_PI / 2 * (p.x - 1) / 2) * std::sin(k * M_PI / 2 * (p.y + 1) / 1);
            EXPECT_NEAR(row[g], expected, 1e-12) << k << " at " << p.x << "," << p.y;
        }
        int others = 0;
        for (int g = 1; g <= m.meshdof; g++)
            if (!node_coefficient[(size_t)g]) {
                EXPECT_EQ(row[g], 0) << g;
                others++;
            }
        EXPECT_GT(others, 0); // the side coefficients of the quadratic basis
    }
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

// A time run from the Bratu problem's solution, given by its initial equation
// (the time equation keeps it).  INITIAL SELECT settings hold while the initial
// equation is solved and only then: NEWTON = 1 stops that solve after one step,
// and the time run has the NEWTON of SELECT, else its preset.
std::string bratu_start(const char* select, const char* initial_select) {
    return std::string("TITLE 'Bratu start'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n") +
           select + initial_select +
           "VARIABLES\n    u\nINITIAL EQUATIONS\n    u: dxx(u) + exp(u) = 0\n"
           "EQUATIONS\n    u: dt(u) = dxx(u) + exp(u)\nBOUNDARIES\n    REGION 1\n"
           "        START(0) POINT VALUE(u) = 0\n        LINE TO (1) POINT VALUE(u) = 0\n"
           "TIME 0 TO 0.001\nEND\n";
}

TEST_F(RunJob, InitialSelectHoldsForTheInitialEquationsAlone) {
    ASSERT_TRUE(read(bratu_start("", ""))) << error;
    const int preset = pd->NEWTON;
    ASSERT_TRUE(run(bratu_start("", ""))) << error;
    EXPECT_NEAR(at(0.5), 0.1405392, 1e-5);
    EXPECT_EQ(pd->unconverged_solves, 0);
    const struct {
        const char* select;
        int newton;
    } cases[] = {{"", preset}, {"    NEWTON = 40\n", 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        ASSERT_TRUE(run(bratu_start(c.select, "INITIAL SELECT\n    NEWTON = 1\n"))) << error;
        EXPECT_EQ(pd->unconverged_solves, 1);
        EXPECT_GT(std::fabs(at(0.5) - 0.1405392), 1e-4);
        EXPECT_EQ(pd->NEWTON, c.newton);
    }
}

// Only a time run keeps the split history its cells merge by; a steady run
// turns a switch left on off.
TEST_F(RunJob, OnlyATimeRunKeepsTheSplitHistory) {
    const struct {
        std::string text;
        int history;
    } cases[] = {{bratu, 0}, {bratu_start("", ""), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.history);
        ASSERT_TRUE(read(c.text)) << error;
        ASSERT_TRUE(attempt([&] {
            grid_and_analyse(false);
            pd->mesh->split_history = uint8_t(1 - c.history);
            EXPECT_EQ(Control::do_runjob(*pd), 8);
        })) << error;
        EXPECT_EQ(pd->mesh->split_history, c.history);
    }
}

} // namespace
