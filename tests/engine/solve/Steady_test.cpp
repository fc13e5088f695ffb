// The steady-state driver with its linear and Newton steps, against closed
// forms: the double sine series of the rectangle's Poisson problem, the
// quadratic convergence of Newton's method, the step limits and the warning of
// an unconverged set, the regrid limit, and results independent of the number
// of workers, also with variables of two orders.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "fe/CellContext.h"
#include "fe/QuadratureRule.h"
#include "job/Control.h"
#include "solve/CGSolve.h"
#include "support/AssemblyProblem.h"
#include "support/RecordingServices.h"
#include "support/SolveFixture.h"
#include "support/WxTestEnv.h"
#include "system/MasterMatrix.h"

namespace {

std::string poisson(const std::string& select) {
    return "VARIABLES\n    u\nSELECT\n" + select +
           "EQUATIONS\n    div(grad(u)) + 1 = 0\nBOUNDARIES\n    REGION 1\n"
           "        START(0,0) VALUE(u) = 0 LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\nEND\n";
}

// The errors of the job log's step lines of a kind ("Linear", "Newton").
std::vector<double> step_errors(const std::string& log, const std::string& kind) {
    std::vector<double> e;
    std::regex line("\\(\\d+\\)" + kind + " Step \\d+ Error= *([-+0-9.eE]+)");
    for (std::sregex_iterator i(log.begin(), log.end(), line), end; i != end; ++i)
        e.push_back(std::stod((*i)[1].str()));
    return e;
}

// What the run step settles before it solves: the SELECT stores, the
// effective error limits and regrid flag.
void selects(asmfix::Problem& p) {
    p.pd->deferred_general.apply();
    p.pd->deferred_first.apply();
    Control::check_select_override(*p.pd);
}

// The grid passes over the problem's first equation set.
int solve(asmfix::Problem& p) {
    NVector sets;
    sets.push(1);
    return CGSolve::ss_shell(*p.pd, p.solution, sets, false);
}

double node_value(asmfix::Problem& p, double x, double y) {
    const int n = p.node_at(x, y);
    EXPECT_GT(n, 0);
    return p.solution.values[1][p.mesh->nodecoflist[1][n]];
}

// u(1, 1/2) of -div(grad(u)) = 1 on [0,2] x [0,1] with u = 0 on the boundary,
// from the double sine series (odd m, n):
// u = sum 16 / (pi^2 m n (pi^2 (m^2/4 + n^2))) sin(m pi x / 2) sin(n pi y).
double series_centre() {
    double s = 0;
    const double pi = M_PI;
    for (int m = 1; m < 400; m += 2)
        for (int n = 1; n < 400; n += 2) {
            const double k = pi * pi * (m * m / 4.0 + n * n);
            s += 16 / (pi * pi * m * n * k) * std::sin(m * pi / 2) * std::sin(n * pi / 2);
        }
    return s;
}

TEST(SteadyState, RectanglePoissonMatchesTheSineSeries) {
    const double exact = series_centre();
    EXPECT_NEAR(exact, 0.1138718, 5e-8);
    asmfix::Problem p(poisson("    REGRID = OFF\n"));
    ASSERT_EQ(p.error, "");
    p.square(8, 3, 2);
    p.prepare(2);
    selects(p);
    ASSERT_EQ(p.error, "");
    JobLog log(p.job);
    EXPECT_EQ(solve(p), 8);
    EXPECT_EQ(p.pd->regrid_count, 1); // REGRID off: one pass
    EXPECT_NEAR(node_value(p, 1, 0.5), exact, 1e-4 * exact);
    // A linear set refines its first solve once: the second increment is tiny.
    const auto errors = step_errors(log.text(), "Linear");
    ASSERT_GE(errors.size(), 2u);
    EXPECT_LT(errors.back(), 2e-3 * 1e-3);
    EXPECT_EQ(p.pd->unconverged_solves, 0);
}

TEST(SteadyState, RegriddingUntilTheErrorLimitReachesTheSeries) {
    const double exact = series_centre();
    asmfix::Problem p(poisson(""));
    ASSERT_EQ(p.error, "");
    p.square(2, 2, 2);
    p.prepare(2);
    p.pd->ERRLIM = 1e-4;
    p.pd->solver_controls[0].direct = 0; // the refined systems are large
    selects(p);
    const int cells = p.mesh->ncells;
    EXPECT_EQ(solve(p), 8);
    EXPECT_GT(p.pd->regrid_count, 1);
    EXPECT_LE(p.pd->regrid_count, p.pd->GRIDLIMIT);
    EXPECT_GT(p.mesh->ncells, cells);
    EXPECT_NEAR(node_value(p, 1, 0.5), exact, 1e-4 * exact);
}

// The L2 error of u against sin(pi x) sin(pi y), by the cells' quadrature
// (13 points, exact enough for the cubic basis).
double l2_error(asmfix::Problem& p) {
    CompMesh& m = *p.mesh;
    CellContext cx;
    cx.set_mesh(m);
    QuadratureRule rule;
    rule.select(2, 13);
    double sum = 0;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        m.load_cell(cx, c);
        cx.gather_coefficients(m.ucoflist, nullptr);
        const double area = std::fabs(cx.cell_area(0));
        for (int q = 1; q <= rule.count(); q++) {
            cx.point.set_local(rule.points[q]);
            const DPoint3& x = cx.point.position;
            const double d =
                cx.point.interpolate(cx.slices[1]) - std::sin(M_PI * x.x) * std::sin(M_PI * x.y);
            sum += rule.weights[q] * area * d * d;
        }
    }
    return std::sqrt(sum);
}

TEST(SteadyState, ManufacturedSolutionConvergesAtTheBasisOrder) {
    // Halving the cells divides the L2 error by 2^(p + 1).
    for (int order = 1; order <= 3; order++) {
        SCOPED_TRACE(order);
        std::vector<double> errors;
        for (int n : {4, 8, 16}) {
            asmfix::Problem p("VARIABLES\n    u\nSELECT\n    REGRID = OFF\nEQUATIONS\n"
                              "    div(grad(u)) + 2*pi^2*sin(pi*x)*sin(pi*y) = 0\nBOUNDARIES\n"
                              "    REGION 1\n        START(0,0) VALUE(u) = 0 LINE TO (1,0) TO "
                              "(1,1) TO (0,1) TO CLOSE\nEND\n");
            ASSERT_EQ(p.error, "");
            p.square(n, order);
            p.prepare(2);
            ASSERT_EQ(p.error, "");
            selects(p);
            solve(p);
            errors.push_back(l2_error(p));
        }
        const double expected = std::pow(2.0, order + 1);
        for (size_t k = 1; k < errors.size(); k++)
            EXPECT_NEAR(errors[k - 1] / errors[k], expected, 0.2 * expected)
                << errors[k - 1] << " -> " << errors[k];
    }
}

// Stokes flow in the channel [0,4] x [0,1]: quadratic velocity, linear pressure,
// no-slip walls, a parabolic inflow, a natural outflow and the pressure held at
// the outlet's lower corner.  Poiseuille flow u = y (1 - y), p = 2 (4 - x) lies
// in these orders, so the discrete solution is exact.
const char* const stokes = R"(VARIABLES
    u
    v
    p(LINEAR)
SELECT
    REGRID = OFF
EQUATIONS
    u: div(grad(u)) - dx(p) = 0
    v: div(grad(v)) - dy(p) = 0
    p: dx(u) + dy(v) = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 VALUE(v) = 0 LINE TO (4,0) POINT VALUE(p) = 0
        NATURAL(u) = 0 NATURAL(v) = 0 LINE TO (4,1)
        VALUE(u) = 0 VALUE(v) = 0 LINE TO (0,1)
        VALUE(u) = y*(1-y) VALUE(v) = 0 LINE TO CLOSE
END
)";

// The same answer, bit for bit, on one worker and on eight: a Poisson problem,
// and the mixed orders of the Stokes channel (whose pressure keeps its
// quadratic coefficients at 0 and whose answer is Poiseuille flow).
TEST(SteadyState, WorkerCountDoesNotChangeTheSolution) {
    struct Case {
        std::string script;
        double width;
    } cases[] = {{poisson("    REGRID = OFF\n"), 2}, {stokes, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.width);
        std::vector<std::vector<double>> results;
        for (int workers : {1, 8}) {
            asmfix::Problem p(k.script);
            p.square(6, 2, k.width);
            p.prepare(workers);
            selects(p);
            ASSERT_EQ(p.error, "");
            solve(p);
            std::vector<double> all;
            for (int v = 1; v <= p.solution.values.length(); v++) {
                const DVector& row = p.solution.values[v];
                all.insert(all.end(), row.data() + 1, row.data() + 1 + row.length());
            }
            results.push_back(all);
            if (k.width != 4) continue;
            const CompMesh& m = *p.mesh;
            EXPECT_EQ(p.pd->unconverged_solves, 0);
            for (int n = 1; n <= m.nnodes; n++) {
                const DPoint3& x = m.pos[n];
                const int g = m.nodecoflist[1][n];
                EXPECT_NEAR(p.solution.values[1][g], x.y * (1 - x.y), 1e-9) << n;
                EXPECT_NEAR(p.solution.values[2][g], 0, 1e-9) << n;
                EXPECT_NEAR(p.solution.values[3][g], 2 * (4 - x.x), 1e-8) << n;
            }
            ASSERT_EQ(m.sidecoflist.length(), 1);
            for (int s = 1; s <= m.nsides; s++) {
                const int g = m.sidecoflist[1][s];
                if (g > 0) {
                    EXPECT_EQ(p.solution.values[3][g], 0) << s;
                }
            }
        }
        ASSERT_EQ(results[0].size(), results[1].size());
        for (size_t i = 0; i < results[0].size(); i++)
            ASSERT_EQ(results[0][i], results[1][i]) << "coefficient " << i + 1;
    }
}

TEST(SteadyState, LinearStepLimits) {
    struct Case {
        const char* select;
        int steps;
    };
    // LINUPDATE 1: one step whatever the error; the default refines once and stops.
    for (const Case& c : {Case{"    LINUPDATE = 1\n", 1}, Case{"", 2}}) {
        SCOPED_TRACE(c.select);
        asmfix::Problem p(poisson(std::string("    REGRID = OFF\n") + c.select));
        p.square(4, 1, 2);
        p.prepare(0);
        selects(p);
        JobLog log(p.job);
        solve(p);
        EXPECT_EQ((int)step_errors(log.text(), "Linear").size(), c.steps);
        EXPECT_EQ(p.pd->unconverged_solves, 0);
    }
}

const char* const newton_script = R"(VARIABLES
    u
SELECT
    REGRID = OFF
%s
EQUATIONS
    div((1 + u^2)*grad(u)) + 4 = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
END
)";

std::string newton(const char* select) {
    char text[1024];
    std::snprintf(text, sizeof text, newton_script, select);
    return text;
}

// The problem on the 6 x 6 square with P2, solved; the job log's text.
std::string solved_log(asmfix::Problem& p) {
    p.square(6, 2);
    p.prepare(2);
    selects(p);
    EXPECT_EQ(p.error, "");
    JobLog log(p.job);
    solve(p);
    return log.text();
}

TEST(SteadyState, NewtonConvergesQuadratically) {
    asmfix::Problem p(newton(""));
    ASSERT_EQ(p.error, "");
    const std::string log = solved_log(p);
    const auto e = step_errors(log, "Newton");
    ASSERT_GE(e.size(), 3u) << log;
    EXPECT_LE(e.back(), 2e-6);
    // Once the full step is taken the error squares from step to step.
    int checked = 0;
    for (size_t k = 1; k + 1 < e.size(); k++) {
        if (e[k] > 0.1 || e[k + 1] < 1e-12) continue;
        EXPECT_LE(e[k + 1], 5 * e[k] * e[k]) << "step " << k + 2;
        checked++;
    }
    EXPECT_GE(checked, 1);
    EXPECT_EQ(p.pd->unconverged_solves, 0);
}

// The Newton error of a set is the root of the mean over its variables of
// their scaled mean squared increments: a set of two variables with the same
// equation logs the errors of either one alone.
TEST(SteadyState, TheNewtonErrorOfASetIsTheMeanOverItsVariables) {
    std::string two = newton("");
    two.replace(two.find("    u\n"), 6, "    u\n    w\n");
    two.replace(two.find("EQUATIONS\n"), 10,
                "EQUATIONS\n    w: div((1 + w^2)*grad(w)) + 4 = 0\n    u: ");
    two.replace(two.find("VALUE(u) = 0"), 12, "VALUE(u) = 0 VALUE(w) = 0");
    std::vector<double> errors[2];
    int k = 0;
    for (const std::string& script : {newton(""), two}) {
        asmfix::Problem p(script);
        ASSERT_EQ(p.error, "") << script;
        errors[k++] = step_errors(solved_log(p), "Newton");
    }
    ASSERT_GE(errors[0].size(), 3u);
    ASSERT_EQ(errors[1].size(), errors[0].size());
    for (size_t i = 0; i < errors[0].size(); i++)
        EXPECT_NEAR(errors[1][i], errors[0][i], 1e-6 * errors[0][i] + 1e-12) << "step " << i + 1;
}

// CHANGELIM clamps each Newton update: a set that needs large changes stops
// unconverged at its step limit, while without the clamp it converges.
TEST(SteadyState, TheChangeClampHoldsANewtonSetBack) {
    for (const char* select : {"    CHANGELIM = 0.05\n    NEWTON = 10\n", "    NEWTON = 10\n"}) {
        SCOPED_TRACE(select);
        RecordingServices ui;
        asmfix::Problem p(newton(select));
        ASSERT_EQ(p.error, "");
        const std::string log = solved_log(p);
        const bool clamped = std::string(select).find("CHANGELIM") != std::string::npos;
        EXPECT_EQ(p.pd->unconverged_solves, clamped ? 1 : 0) << log;
        EXPECT_EQ(p.job.run_unconverged.load(), clamped ? 1 : 0);
    }
}

TEST(SteadyState, UnconvergedNewtonSetsWarnAndMarkTheRun) {
    struct Case {
        const char* select;
        size_t steps;
    };
    // NEWTON 0 means 40 steps; an error limit no step can meet runs them all.
    for (const Case& c : {Case{"    NEWTON = 1", 1}, Case{"    NEWTON = 0", 40}}) {
        SCOPED_TRACE(c.select);
        RecordingServices ui;
        asmfix::Problem p(newton(c.select));
        ASSERT_EQ(p.error, "");
        p.square(3, 1);
        p.prepare(0);
        if (c.steps == 40) p.pd->ERRLIM = 1e-30;
        selects(p);
        JobLog log(p.job);
        solve(p);
        EXPECT_EQ(step_errors(log.text(), "Newton").size(), c.steps);
        EXPECT_EQ(p.pd->unconverged_solves, 1);
        EXPECT_EQ(p.job.run_unconverged.load(), 1);
        EXPECT_NE(log.text().find("WARNING: Newton set 1 stopped after"), std::string::npos);
        EXPECT_EQ(ui.calls_of("warning").size(), 1u);
    }
}

// Services that can ask, answering yes as often as allowed, then no.
class AskingServices : public RecordingServices {
public:
    int yes = 0;
    bool can_ask() const override { return true; }
    bool askyesno(const char* t, const char* m, bool) override {
        RecordingServices::askyesno(t, m, true);
        return yes-- > 0;
    }
};

TEST(SteadyState, RegridLimit) {
    struct Case {
        bool asks;
        int yes, passes, questions;
    };
    // GRIDLIMIT 1: nobody to ask ends at once; a "no" too; each "yes" one more pass.
    for (const Case& c : {Case{false, 0, 1, 0}, Case{true, 0, 1, 1}, Case{true, 1, 2, 2}}) {
        SCOPED_TRACE(c.yes);
        RecordingServices plain;
        AskingServices asking;
        asking.yes = c.yes;
        if (!c.asks) install_ui_services(&plain);
        asmfix::Problem p(poisson("    GRIDLIMIT = 1\n"));
        p.square(2, 1, 2);
        p.prepare(0);
        p.pd->ERRLIM = 1e-9; // every cell far above the limit
        selects(p);
        JobLog log(p.job);
        const int cells = p.mesh->ncells;
        solve(p);
        EXPECT_EQ(p.pd->regrid_count, c.passes);
        const auto questions = asking.calls_of("askyesno");
        EXPECT_EQ((int)questions.size(), c.questions);
        if (!questions.empty()) {
            EXPECT_EQ(questions[0].text.rfind("Regrid Limit (1) has been reached.\n", 0), 0u);
        }
        EXPECT_NE(log.text().find("GRID LIMIT"), std::string::npos);
        if (c.passes > 1) {
            EXPECT_GT(p.mesh->ncells, cells);
        }
        if (!c.asks) install_ui_services(nullptr);
    }
}

} // namespace

// SELECT CELL_LIMIT bounds refinement (one split past it at most) and the
// status row says "Cells>Limit" once it is reached; without it the same
// problem refines on.
TEST(SteadyState, CellLimitOfTheScriptStopsRefinement) {
    struct Case {
        const char* select;
        bool limited;
    };
    for (const Case& c :
         {Case{"    CELL_LIMIT = 60 GRIDLIMIT = 4\n", true}, Case{"    GRIDLIMIT = 3\n", false}}) {
        SCOPED_TRACE(c.select);
        RecordingServices ui;
        asmfix::Problem p(poisson(c.select));
        p.square(2, 1, 2);
        p.prepare(0);
        p.pd->ERRLIM = 1e-9; // every cell far above the limit
        selects(p);
        int panel = 0;
        p.pd->side_panel = &panel;
        solve(p);
        p.pd->side_panel = nullptr;
        bool over = false;
        for (const auto& r : ui.calls_of("report"))
            over = over || r.title == "Cells>Limit";
        if (c.limited) {
            EXPECT_EQ(p.pd->cell_limit, 60);
            EXPECT_GE(p.mesh->ncells, 60);
            EXPECT_LT(p.mesh->ncells, 120);
            EXPECT_TRUE(over);
        } else {
            EXPECT_GT(p.mesh->ncells, 120);
            EXPECT_FALSE(over);
        }
    }
}
