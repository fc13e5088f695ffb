// Time-dependent runs through the grid, analysis and run steps against closed
// forms: exponential decay of a global variable, the separable solution of
// the heat equation on the unit square (also for variables of two orders),
// the steady limit of a forced heat equation, the order of the backward differences on fixed steps,
// the matrix of an unchanged operator kept across fixed steps (and refused when it changes),
// the step control holding the estimate near TERRLIM, the halt condition, a stop request, the same
// steps for any number of workers, and a uniformly stretching moving mesh whose nodes, mass and
// carried field follow the closed form, with its moving-mesh Jacobian checked against residual
// differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "assembly/Coupling.h"
#include "assembly/Residual.h"
#include "assembly/SolutionSet.h"
#include "fe/CellContext.h"
#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "mesh/Finder.h"
#include "reader/ParseRecords.h"
#include "runtime/ServiceThreadVector.h"
#include "solve/CGSolve.h"
#include "system/Loading.h"
#include "system/MasterMatrix.h"
#include "support/DomainScript.h"
#include "support/WxTestEnv.h"
#include "timestep/KeptOperator.h"
#include "timestep/StepControl.h"
#include "timestep/TimeSolve.h"

namespace {

struct TimeRun : DomainScript {
    int state = 0;
    std::unique_ptr<ServiceThreadVector> pool;
    ~TimeRun() override {
        job.pool = nullptr;
        pool.reset();
    }
    // A pool of n workers for the run (0: none).
    void use_workers(int n) {
        job.pool = nullptr;
        pool.reset();
        if (n > 0) {
            pool = std::make_unique<ServiceThreadVector>(n, nullptr, nullptr);
            job.pool = pool.get();
        }
    }
    // The script through the grid, analysis and run steps.
    size_t log_start = 0;
    bool run(const std::string& text, int stop_code = 0) {
        log_start = job_log_text().size();
        // Each run meshes afresh instead of reading the mesh the last one kept.
        std::vector<std::filesystem::path> kept;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
            if (entry.path().filename().string().find("initialmesh") != std::string::npos)
                kept.push_back(entry.path());
        for (const auto& p : kept)
            std::filesystem::remove(p);
        if (!read(text)) return false;
        return attempt([&] {
            static const char* const names[6] = {"ERRLIM", "XERRLIM", "TERRLIM",
                                                 "ORDER",  "REGRID",  "CELL_LIMIT"};
            for (int i = 0; i < 6; i++)
                pd->magic[i] = Control::find_magic(*pd, names[i]);
            EXPECT_EQ(Control::do_gridgen(*pd), 6);
            EXPECT_EQ(Control::do_analyze(*pd), 7);
            pd->stop_request = stop_code;
            state = Control::do_runjob(*pd);
        });
    }
    SolutionSet& u() { return *pd->solution_sets[0]; }
    // Field variable v of the current level at p, interpolated in its cell.
    double at(DPoint3 p, int v = 1) {
        CompMesh& m = *pd->mesh;
        int c = Finder::locate(m, p, 1);
        if (c < 0) c = -c;
        if (c == 0) {
            ADD_FAILURE() << "no cell at " << p.x << "," << p.y;
            return 0;
        }
        CellContext cx;
        cx.set_mesh(m);
        m.load_cell(cx, c);
        cx.gather_time_slice(u().values[v], 0);
        cx.point.set_global(p);
        return cx.point.interpolate(cx.tslice);
    }
    // The accepted steps of the job log: (time, dt).
    std::vector<std::pair<double, double>> steps() {
        std::vector<std::pair<double, double>> out;
        const std::string log = job_log_text().substr(log_start);
        std::regex line("Step \\d+ Time= *([-+0-9.eE]+) Dt= *([-+0-9.eE]+)");
        for (std::sregex_iterator i(log.begin(), log.end(), line), end; i != end; ++i)
            out.emplace_back(std::stod((*i)[1].str()), std::stod((*i)[2].str()));
        return out;
    }
};

std::string decay(const std::string& select, const char* time = "TIME 0 TO 1\n",
                  const char* equation = "dt(v) = -v") {
    return "TITLE 'decay'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n" + select +
           "VARIABLES\n    u\nGLOBAL VARIABLES\n    v\nINITIAL VALUES\n    v = 1\n"
           "EQUATIONS\n    u: dxx(u) = 0\n    v: " +
           std::string(equation) +
           "\nBOUNDARIES\n    REGION 1\n"
           "        START(0) POINT VALUE(u) = 0 LINE TO (1) POINT VALUE(u) = 0\n" +
           std::string(time) + "END\n";
}

TEST_F(TimeRun, GlobalDecayMeetsTheExponential) {
    ASSERT_TRUE(run(decay("    ERRLIM = 1e-3\n"))) << error;
    EXPECT_EQ(state, 8);
    EXPECT_DOUBLE_EQ(pd->timestate.t[0], 1.0);
    const double v = u().globals[1];
    // Within five times TERRLIM relative.
    EXPECT_NEAR(v / std::exp(-1.0) - 1, 0, 5e-3) << v;
}

// A global that starts at 0 takes the unit range while it is 0, as a field
// does: dv/dt = 1 - v from v(0) = 0 gives v = 1 - e^-t.
TEST_F(TimeRun, GlobalStartingAtZeroRunsToItsAnswer) {
    std::string script = decay("    ERRLIM = 1e-3\n", "TIME 0 TO 1\n", "dt(v) = 1 - v");
    script.replace(script.find("v = 1\n"), 6, "v = 0\n");
    ASSERT_TRUE(run(script)) << error;
    EXPECT_EQ(state, 8);
    EXPECT_NEAR(u().globals[1] / (1 - std::exp(-1.0)) - 1, 0, 5e-3) << u().globals[1];
}

TEST_F(TimeRun, NonlinearDecayTakesItsNewtonSteps) {
    // dv/dt = -v^2, v(0) = 1: v = 1 / (1 + t).
    ASSERT_TRUE(run(decay("    ERRLIM = 1e-3\n", "TIME 0 TO 1\n", "dt(v) = -v^2"))) << error;
    EXPECT_EQ(state, 8);
    EXPECT_NEAR(u().globals[1] / 0.5 - 1, 0, 5e-3) << u().globals[1];
}

const char* const heat_square = R"(TITLE 'heat'
SELECT
    REGRID = OFF
    ERRLIM = 1e-4
VARIABLES
    u
INITIAL VALUES
    u = sin(pi*x)*sin(pi*y)
EQUATIONS
    dt(u) = div(grad(u))
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
TIME 0 TO 0.1
END
)";

TEST_F(TimeRun, HeatOnTheSquareDecaysAsItsSeparableSolution) {
    ASSERT_TRUE(run(heat_square)) << error;
    EXPECT_EQ(state, 8);
    EXPECT_DOUBLE_EQ(pd->timestate.t[0], 0.1);
    // u = exp(-2 pi^2 t) sin(pi x) sin(pi y).
    EXPECT_NEAR(at({0.5, 0.5, 0}), 0.138911, 1e-3);
    EXPECT_NEAR(at({0.25, 0.5, 0}), 0.138911 * std::sqrt(0.5), 1e-3);
}

// The heat equation for a quadratic u and a linear w side by side: both decay
// as the separable solution, and w keeps its quadratic coefficients at 0 over
// the steps.
TEST_F(TimeRun, VariablesOfTwoOrdersStepTogether) {
    ASSERT_TRUE(run(R"(TITLE 'heat'
SELECT
    REGRID = OFF
    ERRLIM = 1e-4
    ORDER = 2
VARIABLES
    u
    w(LINEAR)
INITIAL VALUES
    u = sin(pi*x)*sin(pi*y)
    w = sin(pi*x)*sin(pi*y)
EQUATIONS
    u: dt(u) = div(grad(u))
    w: dt(w) = div(grad(w))
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 VALUE(w) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
TIME 0 TO 0.1
END
)")) << error;
    EXPECT_EQ(state, 8);
    EXPECT_NEAR(at({0.5, 0.5, 0}, 1), 0.138911, 1e-3);
    EXPECT_NEAR(at({0.5, 0.5, 0}, 2), 0.138911, 3e-3);
    const CompMesh& m = *pd->mesh;
    ASSERT_EQ(m.sidecoflist.length(), 1);
    int sides = 0;
    for (int s = 1; s <= m.nsides; s++)
        if (const int g = m.sidecoflist[1][s]; g > 0) {
            sides++;
            for (int k = 0; k < 4; k++)
                ASSERT_EQ(pd->solution_sets[k]->values[2][g], 0) << "level " << k << " side " << s;
        }
    EXPECT_GT(sides, 0);
}

std::string forced(const std::string& select) {
    return "TITLE 'forced'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n" + select +
           "VARIABLES\n    u\nEQUATIONS\n    dt(u) = dxx(u) + 1\nBOUNDARIES\n    REGION 1\n"
           "        START(0) POINT VALUE(u) = 0 LINE TO (1) POINT VALUE(u) = 0\n"
           "TIME 0 TO 5\nEND\n";
}

TEST_F(TimeRun, ForcedHeatSettlesToItsSteadyState) {
    ASSERT_TRUE(run(forced(""))) << error;
    EXPECT_EQ(state, 8);
    // The transient decays as exp(-pi^2 t): at t = 5 u is x (1 - x) / 2.
    for (double x : {0.1, 0.3, 0.5, 0.8})
        EXPECT_NEAR(at({x, 0, 0}), x * (1 - x) / 2, 2e-5) << x;
    // The steps grew once the transient had passed.
    const auto s = steps();
    ASSERT_GT(s.size(), 4u);
    EXPECT_GT(s.back().second, 100 * s.front().second);
}

// Variables given by formula: each is set at every new level before the
// level is solved, so the others see it at t(n+1).
TEST_F(TimeRun, ExplicitVariablesFollowTheirFormulas) {
    // A global: dv/dt = g with g = cos(t), v(0) = 1, so v(1) = 1 + sin(1).
    ASSERT_TRUE(run("TITLE 'g'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n"
                    "    ERRLIM = 1e-4\nVARIABLES\n    u\nGLOBAL VARIABLES\n    v\n    g\n"
                    "INITIAL VALUES\n    v = 1\n    g = 1\nEQUATIONS\n    u: dxx(u) = 0\n"
                    "    v: dt(v) = g\n    g: g = 0\n    EXPLICIT(g) = cos(t)\n"
                    "BOUNDARIES\n    REGION 1\n        START(0) POINT VALUE(u) = 0 LINE TO (1) "
                    "POINT VALUE(u) = 0\nTIME 0 TO 1\nEND\n"))
        << error;
    EXPECT_EQ(state, 8);
    EXPECT_NEAR(u().globals[1], 1 + std::sin(1.0), 1e-3);
    EXPECT_NEAR(u().globals[2], std::cos(1.0), 1e-12);
    // A field variable explicit in its region: w = t x, du/dt = w, u(0) = 1, so
    // u = 1 + x t^2 / 2; at t = 1 w is x.
    ASSERT_TRUE(run("TITLE 'w'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n"
                    "    ERRLIM = 1e-4\nVARIABLES\n    u\n    w\nINITIAL VALUES\n    u = 1\n"
                    "EQUATIONS\n    u: dt(u) = w\n    w: dxx(w) = 0\nBOUNDARIES\n    REGION 1\n"
                    "        EXPLICIT(w) = t*x^2\n        START(1) LINE TO (2)\n"
                    "TIME 0 TO 1\nEND\n"))
        << error;
    EXPECT_EQ(state, 8);
    for (double x : {1.0, 1.3, 1.75, 2.0}) {
        EXPECT_NEAR(at({x, 0, 0}, 2), x * x, 1e-6) << x;
        EXPECT_NEAR(at({x, 0, 0}, 1), 1 + x * x / 2, 1e-3) << x;
    }
    // An explicit boundary value: u_t = div(grad(u)) + 1 with u = t on the
    // boundary and u(0) = 0 is u = t everywhere.
    ASSERT_TRUE(run("TITLE 'b'\nSELECT\n    REGRID = OFF\n    ERRLIM = 1e-3\nVARIABLES\n    u\n"
                    "INITIAL VALUES\n    u = 0\nEQUATIONS\n    dt(u) = div(grad(u)) + 1\n"
                    "BOUNDARIES\n    REGION 1\n        START(0,0) EXPLICIT(u) = t LINE TO (1,0) "
                    "TO (1,1) TO (0,1) TO CLOSE\nTIME 0 TO 0.2\nEND\n"))
        << error;
    EXPECT_EQ(state, 8);
    for (DPoint3 p : {DPoint3{0.5, 0.5, 0}, DPoint3{0.2, 0.7, 0}, DPoint3{1, 0.4, 0}})
        EXPECT_NEAR(at(p), 0.2, 1e-5) << p.x << "," << p.y;
}

// v(1) of dv/dt = -v on fixed steps of h.
double fixed_step_error(TimeRun& r, int order, double h) {
    char select[160];
    std::snprintf(select, sizeof select, "    FIXDT = ON\n    TORDER = %d\n    DELTAT = %g\n",
                  order, h);
    EXPECT_TRUE(r.run(decay(select))) << r.error;
    EXPECT_DOUBLE_EQ(r.pd->timestate.t[0], 1.0);
    return r.u().globals[1] - std::exp(-1.0);
}

TEST_F(TimeRun, FixedStepsConvergeAtTheOrderOfTheDifferences) {
    for (int order : {1, 2, 3}) {
        const double e1 = fixed_step_error(*this, order, 0.02);
        const double e2 = fixed_step_error(*this, order, 0.01);
        const double rate = std::log2(std::fabs(e1 / e2));
        // The half-step start-up is of first order locally: order 3 settles to
        // the start-up's second order globally.
        const double expected = std::min(order, 2);
        EXPECT_NEAR(rate, expected, 0.15) << order << ": " << e1 << " " << e2;
    }
}

TEST_F(TimeRun, StepControlHoldsTheEstimateNearTerrlim) {
    ASSERT_TRUE(run(decay("    ERRLIM = 1e-3\n", "TIME 0 TO 4\n"))) << error;
    // After the growth from the first step, the steps settle where the
    // estimate meets TERRLIM (the combined error of one field and one global
    // variable is the global's error over the square root of 2).
    const std::string log = job_log_text();
    std::regex line("TIME ERR\\(G1 \\)= *([-+0-9.eE]+)");
    std::vector<double> e;
    for (std::sregex_iterator i(log.begin(), log.end(), line), end; i != end; ++i)
        e.push_back(std::stod((*i)[1].str()));
    ASSERT_GT(e.size(), 20u);
    int near = 0;
    for (size_t k = e.size() / 2; k + 1 < e.size(); k++) {
        EXPECT_LT(e[k], 1.3e-3) << k;
        if (e[k] > 0.5e-3) near++;
    }
    EXPECT_GT(near, (int)(e.size() / 2) - 4);
}

TEST_F(TimeRun, CriticalAndPlotTimesAreLandedOn) {
    ASSERT_TRUE(run(decay("    ERRLIM = 1e-3\n",
                          "TIME 0 TO 1 CRITICAL 0.3 0.61\n"
                          "PLOTS\n    FOR T = 0.45\n        SUMMARY\n            REPORT(v)\n")))
        << error;
    std::vector<double> times;
    for (const auto& s : steps())
        times.push_back(s.first);
    for (double t : {0.3, 0.45, 0.61, 1.0}) {
        bool hit = false;
        for (double x : times)
            hit = hit || std::fabs(x - t) < 1e-12;
        EXPECT_TRUE(hit) << t;
    }
}

// A step shortened to land on a plot time is followed by the size it had
// before the fit, not by the short step: the plot time is put at three tenths
// of a step of the run without it.
TEST_F(TimeRun, TheStepSizeRecoversAfterLandingOnAPlotTime) {
    ASSERT_TRUE(run(decay("    ERRLIM = 1e-3\n"))) << error;
    const auto plain = steps();
    ASSERT_GT(plain.size(), 12u);
    const size_t k = plain.size() / 2;
    const double before = plain[k + 1].second;
    const double tp = plain[k].first + 0.3 * before;
    char plots[200];
    std::snprintf(plots, sizeof plots,
                  "TIME 0 TO 1\nPLOTS\n    FOR T = %.17g\n        SUMMARY\n            "
                  "REPORT(v)\n",
                  tp);
    ASSERT_TRUE(run(decay("    ERRLIM = 1e-3\n", plots))) << error;
    const auto s = steps();
    size_t at = 0;
    for (size_t i = 0; i < s.size(); i++)
        if (std::fabs(s[i].first - tp) < 2e-6) at = i;
    ASSERT_GT(at, 0u) << "no step lands on " << tp;
    ASSERT_LT(at + 1, s.size());
    EXPECT_LT(s[at].second, 0.5 * before);
    EXPECT_GT(s[at + 1].second, 0.8 * before);
}

// A start-up whose two half steps are rejected together starts again from the
// start values with half the step: du/dt = -10 u still meets the exponential.
TEST_F(TimeRun, ARejectedStartUpRetriesFromTheStartValues) {
    ASSERT_TRUE(run("TITLE 's'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n"
                    "    ERRLIM = 1e-4\nVARIABLES\n    u\nINITIAL VALUES\n    u = 1\n"
                    "EQUATIONS\n    u: dt(u) = -10*u\nBOUNDARIES\n    REGION 1\n"
                    "        START(0) LINE TO (1)\nTIME 0 TO 0.2 BY 0.1\nEND\n"))
        << error;
    const std::string log = job_log_text().substr(log_start);
    const size_t retry = log.find("STEP FAILED at Dt= 0.100000");
    ASSERT_NE(retry, std::string::npos) << log;
    EXPECT_LT(retry, log.find("Step 2 Time=")) << log; // in the start-up
    // A retry from the half step's level decays twice and ends the run at the
    // halt threshold; from the start values it stays near the exponential.
    EXPECT_NEAR(at({0.5, 0, 0}, 1) / std::exp(-2.0), 1, 0.2);
}

TEST_F(TimeRun, HaltConditionEndsTheRun) {
    ASSERT_TRUE(run(decay("    ERRLIM = 1e-3\n", "TIME 0 TO 1 HALT v < 0.5\n"))) << error;
    EXPECT_EQ(state, 8);
    EXPECT_LT(u().globals[1], 0.5);
    EXPECT_LT(pd->timestate.t[0], 1.0);
    EXPECT_NE(job_log_text().find("Halt on User Condition"), std::string::npos);
}

TEST_F(TimeRun, FinishStageRequestRunsToTheEnd) {
    ASSERT_TRUE(run(decay("    ERRLIM = 1e-3\n"), 102)) << error;
    EXPECT_EQ(state, 11);
    EXPECT_DOUBLE_EQ(pd->timestate.t[0], 1.0);
}

TEST_F(TimeRun, RegridsBetweenStepsCarryTheLevels) {
    // From a coarse mesh: the run refines between steps, carries every level to
    // the new mesh, and ends closer to the separable solution than the same run
    // on the coarse mesh alone.
    std::string coarse = heat_square;
    coarse.replace(coarse.find("    REGRID = OFF\n"), 17, "    REGRID = OFF\n    NGRID = 3\n");
    ASSERT_TRUE(run(coarse)) << error;
    const double fixed = std::fabs(at({0.5, 0.5, 0}) - 0.138911);
    std::string regrid = heat_square;
    // The regrids between the steps alone (no refinement of the initial mesh).
    regrid.replace(regrid.find("    REGRID = OFF\n"), 17, "    NGRID = 3\n    INITGRIDLIMIT = 0\n");
    ASSERT_TRUE(run(regrid)) << error;
    EXPECT_EQ(state, 8);
    EXPECT_DOUBLE_EQ(pd->timestate.t[0], 0.1);
    EXPECT_GT(pd->regrid_count, 0);
    EXPECT_LT(std::fabs(at({0.5, 0.5, 0}) - 0.138911), fixed);
}

TEST_F(TimeRun, StepsAndSolutionDoNotDependOnTheWorkers) {
    std::vector<std::pair<double, double>> s1;
    std::vector<double> u1;
    for (int workers : {1, 8}) {
        use_workers(workers);
        ASSERT_TRUE(run(heat_square)) << error;
        if (s1.empty()) {
            s1 = steps();
            u1.assign(u().values[1].begin(), u().values[1].end());
            continue;
        }
        EXPECT_EQ(steps(), s1);
        const DVector& x = u().values[1];
        ASSERT_EQ((size_t)x.length(), u1.size());
        double worst = 0;
        int bad = 0;
        for (int i = 1; i <= x.length(); i++) {
            worst = std::max(worst, std::fabs(x[i] - u1[(size_t)i - 1]));
            bad += x[i] != u1[(size_t)i - 1];
        }
        EXPECT_EQ(bad, 0) << worst;
    }
}

// Fixed steps of the heat equation with the given equation and boundary
// condition on the top side.
std::string fixed_heat(const char* equation, const char* top, const char* definitions = "") {
    return std::string("TITLE 'heat'\nSELECT\n    REGRID = OFF\n    NGRID = 12\n    FIXDT = ON\n"
                       "    DELTAT = 0.005\nVARIABLES\n    u\n") +
           definitions + "INITIAL VALUES\n    u = sin(pi*x)*sin(pi*y)\nEQUATIONS\n    " + equation +
           "\nBOUNDARIES\n    REGION 1\n        START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) " +
           top + " LINE TO (0,1) VALUE(u) = 0 LINE TO CLOSE\nTIME 0 TO 0.1\nEND\n";
}

// The steps keep the matrix while the operator and the time weight stay, and
// give the steps and the solution of a build at every step, bit for bit; an
// operator that reads the time, the solution or the step is built every step.
TEST_F(TimeRun, UnchangedOperatorKeepsItsMatrixAcrossSteps) {
    struct Case {
        const char* name;
        std::string script;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"heat", fixed_heat("dt(u) = div(grad(u))", "VALUE(u) = 0"), true},
        {"natural side, source",
         fixed_heat("dt(u) = div((1 + x)*grad(u)) + 4", "NATURAL(u) = -2*u"), true},
        {"time in the operator", fixed_heat("dt(u) = div((1 + t)*grad(u))", "VALUE(u) = 0"), false},
        {"time in a natural side", fixed_heat("dt(u) = div(grad(u))", "NATURAL(u) = -t*u"), false},
        {"nonlinear", fixed_heat("dt(u) = div((1 + u^2)*grad(u))", "VALUE(u) = 0"), false},
        {"parameter of the time",
         fixed_heat("dt(u) = div(k*grad(u))", "VALUE(u) = 0", "DEFINITIONS\n    k = 1 + t\n"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<double, double>> s0;
        std::vector<double> u0;
        uint64_t builds[2] = {0, 0};
        for (bool keep : {false, true}) {
            TimeSolve::keep_operators = keep;
            const bool ok = run(c.script);
            TimeSolve::keep_operators = true;
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(state, 8);
            builds[keep] = MasterMatrix::of(*pd).builds;
            if (!keep) {
                s0 = steps();
                u0.assign(u().values[1].begin(), u().values[1].end());
                continue;
            }
            EXPECT_EQ(steps(), s0);
            const DVector& x = u().values[1];
            ASSERT_EQ((size_t)x.length(), u0.size());
            int bad = 0;
            for (int i = 1; i <= x.length(); i++)
                bad += x[i] != u0[(size_t)i - 1];
            EXPECT_EQ(bad, 0);
        }
        ASSERT_GT(s0.size(), 15u);
        if (c.kept)
            // The start-up's weights and the order's ramp build; the rest keep.
            EXPECT_LT(builds[1], builds[0] / 2) << builds[0] << " " << builds[1];
        else
            EXPECT_EQ(builds[1], builds[0]);
    }
}

// A 1-D mesh on [1, 2] moved by xm with dxm/dt = xm: every point goes to
// x0 e^t, so the length grows as e^t.  The density rho of dt(rho) +
// dx(rho x) = 0 moves with the mesh and decays as e^-t: its integral stays 1.
std::string stretching(const std::string& select, bool with_rho = false) {
    return "TITLE 'stretch'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n"
           "    ERRLIM = 1e-4\n" +
           select + "VARIABLES\n    xm = MOVE(x)\n" +
           (with_rho ? "    rho\nINITIAL VALUES\n    rho = 1\n" : "") +
           "EQUATIONS\n    xm: dt(xm) = xm\n" +
           (with_rho ? "    rho: dt(rho) + dx(rho*x) = 0\n" : "") +
           "BOUNDARIES\n    REGION 1\n        START(1) LINE TO (2)\nTIME 0 TO 0.5\nEND\n";
}

// The live nodes' positions, sorted.
std::vector<double> node_positions(const CompMesh& m) {
    std::vector<double> x;
    for (int n = 1; n <= m.nnodes; n++)
        if (m.nodeflags.elem[n] & 1) x.push_back(m.pos.elem[n].x);
    std::sort(x.begin(), x.end());
    return x;
}

TEST_F(TimeRun, StretchingMeshMovesItsNodesWithTheExponential) {
    ASSERT_TRUE(run(stretching(""))) << error;
    EXPECT_EQ(state, 8);
    EXPECT_DOUBLE_EQ(pd->timestate.t[0], 0.5);
    const double g = std::exp(0.5);
    const std::vector<double> x = node_positions(*pd->mesh);
    ASSERT_GT(x.size(), 3u);
    // Every node follows x0 e^t: the ends keep their ratio 2 (each point's
    // own discrete growth is the same), and carry the growth itself within the
    // time error that accumulates over the steps.
    const double L = x.back() - x.front();
    EXPECT_NEAR(x.back() / x.front(), 2, 1e-6);
    EXPECT_NEAR(x.front() / g, 1, 2e-3);
    EXPECT_NEAR(L / g, 1, 2e-3);
    // The mesh's bounds and the velocities follow the nodes.
    EXPECT_NEAR(pd->mesh->bounds[1].x - pd->mesh->bounds[0].x, L, 1e-12);
    for (int n = 1; n <= pd->mesh->nnodes; n++)
        EXPECT_NEAR(pd->mesh->nodevel.elem[n].x, pd->mesh->pos.elem[n].x,
                    5e-3 * pd->mesh->pos.elem[n].x)
            << n;
}

TEST_F(TimeRun, StretchingMeshConservesTheMassItCarries) {
    ASSERT_TRUE(run(stretching("    MOVEJAC = OFF\n", true))) << error;
    EXPECT_EQ(state, 8);
    const double g = std::exp(0.5);
    const std::vector<double> x = node_positions(*pd->mesh);
    ASSERT_GT(x.size(), 3u);
    EXPECT_NEAR(x.front() / g, 1, 2e-3);
    EXPECT_NEAR(x.back() / (2 * g), 1, 2e-3);
    // rho = e^-t everywhere, and the mass, integrated by Simpson's rule over
    // the moved interval, stays 1.
    const int N = 200;
    double mass = 0;
    const double a = x.front() + 1e-9, b = x.back() - 1e-9, w = (b - a) / N;
    for (int i = 0; i <= N; i++) {
        const double r = at({a + i * w, 0, 0}, 2);
        EXPECT_NEAR(r, 1 / g, 2e-3) << i;
        mass += r * (i == 0 || i == N ? 1 : i % 2 ? 4 : 2);
    }
    mass *= w / 3;
    EXPECT_NEAR(mass, 1.0, 2e-3);
}

// A cubic moving mesh on the unit disk growing as e^t: every point of the
// mesh, the curved sides' mid-points with them, goes to p0 g with one discrete
// growth g, so the boundary stays a circle to rounding; c = (x + 2 y) e^-t is
// carried along with the nodes.
TEST_F(TimeRun, CubicMovingMeshKeepsItsNodesOnTheGrowingCircle) {
    const std::string script =
        "TITLE 'grow'\nSELECT\n    REGRID = OFF\n    NGRID = 4\n    ORDER = 3\n"
        "    ERRLIM = 1e-4\nVARIABLES\n    xm = MOVE(x)\n    ym = MOVE(y)\n    c\n"
        "INITIAL VALUES\n    c = x + 2*y\nEQUATIONS\n    xm: dt(xm) = xm\n    ym: dt(ym) = ym\n"
        "    c: dt(c) + x*dx(c) + y*dy(c) = 0\nBOUNDARIES\n    REGION 1\n"
        "        START(1,0) ARC(CENTER = 0,0) ANGLE = 360\nTIME 0 TO 0.5\nEND\n";
    ASSERT_TRUE(read(script)) << error;
    std::vector<DPoint3> start;
    std::vector<DPoint3> start_mid;
    ASSERT_TRUE(attempt([&] {
        static const char* const names[6] = {"ERRLIM", "XERRLIM", "TERRLIM",
                                             "ORDER",  "REGRID",  "CELL_LIMIT"};
        for (int i = 0; i < 6; i++)
            pd->magic[i] = Control::find_magic(*pd, names[i]);
        EXPECT_EQ(Control::do_gridgen(*pd), 6);
        CompMesh& m = *pd->mesh;
        for (int n = 1; n <= m.nnodes; n++)
            start.push_back(m.pos.elem[n]);
        for (int s = 1; s <= m.nsides; s++) {
            int a = 0, b = 0;
            m.side_end_nodes(s, a, b);
            const DPoint3 p = m.pos.elem[a], q = m.pos.elem[b];
            const DPoint3 w = s <= m.bulge.length() ? m.bulge.elem[s] : DPoint3{0, 0, 0};
            start_mid.push_back({0.5 * (p.x + q.x) + w.x, 0.5 * (p.y + q.y) + w.y, 0});
        }
        EXPECT_EQ(Control::do_analyze(*pd), 7);
        state = Control::do_runjob(*pd);
    })) << error;
    EXPECT_EQ(state, 8);
    CompMesh& m = *pd->mesh;
    ASSERT_EQ((size_t)m.nnodes, start.size());
    double largest_bulge = 0;
    for (int s = 1; s <= m.bulge.length(); s++)
        largest_bulge = std::max(largest_bulge, std::hypot(m.bulge.elem[s].x, m.bulge.elem[s].y));
    EXPECT_GT(largest_bulge, 1e-3); // the boundary sides are curved
    const double g = m.pos.elem[1].x / start[0].x;
    EXPECT_NEAR(g / std::exp(0.5), 1, 2e-3);
    for (int n = 1; n <= m.nnodes; n++) {
        EXPECT_NEAR(m.pos.elem[n].x, g * start[(size_t)n - 1].x, 1e-7) << n;
        EXPECT_NEAR(m.pos.elem[n].y, g * start[(size_t)n - 1].y, 1e-7) << n;
    }
    for (int s = 1; s <= m.nsides; s++) {
        int a = 0, b = 0;
        m.side_end_nodes(s, a, b);
        const DPoint3 p = m.pos.elem[a], q = m.pos.elem[b];
        const DPoint3 w = s <= m.bulge.length() ? m.bulge.elem[s] : DPoint3{0, 0, 0};
        EXPECT_NEAR(0.5 * (p.x + q.x) + w.x, g * start_mid[(size_t)s - 1].x, 1e-7) << s;
        EXPECT_NEAR(0.5 * (p.y + q.y) + w.y, g * start_mid[(size_t)s - 1].y, 1e-7) << s;
    }
    // c is (x + 2 y) e^-t where each node stands, within the time error (it
    // shrinks with the step: the carried values do not depend on the order).
    const DVector& c = u().values[3];
    const double e = std::exp(-0.5);
    for (int n = 1; n <= m.nnodes; n++) {
        const DPoint3& p = m.pos.elem[n];
        EXPECT_NEAR(c[m.nodecoflist[1][n]], (p.x + 2 * p.y) * e, 5e-3 * (1 + std::hypot(p.x, p.y)))
            << n;
    }
}

TEST_F(TimeRun, CellDeformationLimitsTheSteps) {
    // Each cell stretches by dt per step of dt, so the deformation is
    // dt B / VOLCHANGE: with B = TERRLIM the steps settle near VOLCHANGE.
    ASSERT_TRUE(run(stretching("    VOLCHANGE = 0.002\n"))) << error;
    EXPECT_EQ(state, 8);
    const auto s = steps();
    ASSERT_GT(s.size(), 40u);
    for (size_t k = s.size() / 2; k + 1 < s.size(); k++) {
        EXPECT_GT(s[k].second, 0.6 * 0.002) << k;
        EXPECT_LT(s[k].second, 1.3 * 0.002) << k;
    }
    EXPECT_NEAR(pd->mesh->bounds[1].x, 2 * std::exp(0.5), 1e-3);
}

// A moving mesh that collapses at t = 1 (every node goes to x = 1, or y = 0, as
// 1 - t) halts as a collapsing mesh, the cell and place named, not as a
// temporal discontinuity; in two dimensions a step that turns the cells over
// is retried, never accepted.
TEST_F(TimeRun, ACollapsingMovingMeshHaltsAsACollapsingMesh) {
    const char* const scripts[] = {
        "TITLE 'c1'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n    ERRLIM = 1e-4\n"
        "VARIABLES\n    xm = MOVE(x)\nEQUATIONS\n    xm: dt(xm) = -(xm - 1)/(1 - t)\n"
        "BOUNDARIES\n    REGION 1\n        START(1) LINE TO (2)\nTIME 0 TO 2\nEND\n",
        "TITLE 'c2'\nSELECT\n    REGRID = OFF\n    NGRID = 6\n    ERRLIM = 1e-3\n"
        "VARIABLES\n    ym = MOVE(y)\nEQUATIONS\n    ym: dt(ym) = -ym/(1 - t)\nBOUNDARIES\n"
        "    REGION 1\n        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
        "TIME 0 TO 2\nEND\n"};
    for (const char* script : scripts) {
        EXPECT_FALSE(run(script)) << script;
        EXPECT_NE(error.find("Timestep has fallen below halt threshold!\nThe moving mesh is "
                             "collapsing: cell "),
                  std::string::npos)
            << error;
        EXPECT_EQ(error.find("temporal discontinuity"), std::string::npos) << error;
        const auto s = steps();
        ASSERT_FALSE(s.empty());
        EXPECT_LT(s.back().first, 1.0 + 1e-9); // no step beyond the collapse
    }
}

// Steps that stay within ten times the halt threshold (DTCUTLIMIT 0.01 of the
// first step 0.01, against a source that needs steps near 3e-4) halt after a
// hundred in a row instead of crawling on to the end time.
TEST_F(TimeRun, StepsPinnedNearTheHaltThresholdHaltTheRun) {
    EXPECT_FALSE(run("TITLE 'p'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n"
                     "    DTCUTLIMIT = 0.01\nVARIABLES\n    u\nEQUATIONS\n"
                     "    u: dt(u) = dxx(u) + 1000*sin(2000*t)\nBOUNDARIES\n    REGION 1\n"
                     "        START(0) POINT VALUE(u) = 0 LINE TO (1) POINT VALUE(u) = 0\n"
                     "TIME 0 TO 0.1 BY 0.01\nEND\n"));
    EXPECT_NE(error.find("Timestep has fallen below halt threshold!"), std::string::npos) << error;
    const auto s = steps();
    ASSERT_GE(s.size(), size_t(StepControl::pinned_limit));
    EXPECT_LT(s.size(), size_t(StepControl::pinned_limit) + 10);
    EXPECT_LT(s.back().first, 0.09);
    for (size_t k = s.size() - StepControl::pinned_limit + 1; k < s.size(); k++)
        EXPECT_LT(s[k].second, 1e-3) << k;
}

TEST_F(TimeRun, OneDimensionalReconnectionStopsClearly) {
    EXPECT_FALSE(run(stretching("    RECONNECT(ON)\n")));
    EXPECT_NE(error.find("RECONNECT is not available for a one-dimensional moving mesh"),
              std::string::npos)
        << error;
}

// The stretching mesh carrying c with dc/dt = x - c at fixed x: c = x + (1 -
// x) e^-t whatever the mesh does, while the nodes follow x0 e^t.
std::string carried(const std::string& select) {
    return "TITLE 'carried'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n"
           "    ORDER = 1\n    ERRLIM = 1e-4\n" +
           select +
           "VARIABLES\n    xm = MOVE(x)\n    c\nINITIAL VALUES\n    c = 1\n"
           "EQUATIONS\n    xm: dt(xm) = xm\n    c: dt(c) = x - c\n"
           "BOUNDARIES\n    REGION 1\n        START(1) LINE TO (2)\nTIME 0 TO 0.5\nEND\n";
}

TEST_F(TimeRun, MovingMeshCarriesAFieldWithTheMotionJacobian) {
    const struct {
        const char* select;
        int workers;
    } cases[] = {{"", 0}, {"    TMOVEJ = ON\n", 0}, {"    GROUPLOAD = OFF\n", 3}};
    for (const auto& [select, workers] : cases) {
        use_workers(workers);
        ASSERT_TRUE(run(carried(select))) << select << error;
        EXPECT_EQ(state, 8);
        const std::vector<double> x = node_positions(*pd->mesh);
        ASSERT_GT(x.size(), 3u);
        EXPECT_NEAR(x.front() / std::exp(0.5), 1, 2e-3) << select;
        const double e = std::exp(-0.5);
        for (double p : {x.front() + 1e-9, 0.5 * (x.front() + x.back()), x.back() - 1e-9})
            EXPECT_NEAR(at({p, 0, 0}, 2), p + (1 - p) * e, 2e-3) << select << " at " << p;
    }
}

// The assembled columns of the mesh-motion unknowns in the rows of c against
// central differences of the residual, each difference moving the node with
// its unknown.  c is uniform, so the change of its gradient with the nodes
// (which these blocks leave out) is zero; what remains is the change of the
// cell volumes under c_t + c - x and of x itself.  Without the moving-mesh
// terms the columns lack the volume part.
TEST_F(TimeRun, MovingMeshJacobianMatchesTheResidualDifferences) {
    ASSERT_TRUE(run(carried(""))) << error;
    SolutionSet& s = u();
    MasterMatrix& mm = MasterMatrix::of(*pd);
    const int C = s.values[2].length();
    for (int i = 1; i <= C; i++) {
        s.values[2][i] = 3;
        s.derivatives[2][i] = 0.5;
    }
    const double t = pd->timestate.t[0], w0 = pd->timestate.w[0];
    ASSERT_GT(w0, 0);
    bool nonlinear = false;
    ASSERT_TRUE(CGSolve::load_set(*pd, pd->records->set_numbers[1], nonlinear));
    EXPECT_TRUE(nonlinear);
    Loading::map_master(*pd);
    auto residual_rows = [&] {
        TimeSolve::move_nodes(*pd, s.values, s.derivatives);
        Residual::build_residual(*pd, s, t, false, false);
        std::vector<double> r((size_t)C + 1, 0);
        for (int i = 1; i <= C; i++)
            if (const int row = mm.VCRowmap[2][i]) r[(size_t)i] = mm.rhs[row];
        return r;
    };
    // d(residual of c at i)/d(xm at j) by differences: the right side is the
    // negated residual.
    const double h = 1e-6;
    std::vector<std::vector<double>> fd((size_t)C + 1, std::vector<double>((size_t)C + 1, 0));
    double largest = 0;
    for (int j = 1; j <= C; j++) {
        const double x0 = s.values[1][j], d0 = s.derivatives[1][j];
        s.values[1][j] = x0 + h, s.derivatives[1][j] = d0 + h * w0;
        const std::vector<double> plus = residual_rows();
        s.values[1][j] = x0 - h, s.derivatives[1][j] = d0 - h * w0;
        const std::vector<double> minus = residual_rows();
        s.values[1][j] = x0, s.derivatives[1][j] = d0;
        for (int i = 1; i <= C; i++) {
            fd[(size_t)i][(size_t)j] = -(plus[(size_t)i] - minus[(size_t)i]) / (2 * h);
            largest = std::max(largest, std::fabs(fd[(size_t)i][(size_t)j]));
        }
    }
    TimeSolve::move_nodes(*pd, s.values, s.derivatives);
    ASSERT_GT(largest, 0);
    struct {
        int movejac, tmovej, group;
        bool matches;
    } cases[] = {{1, 1, 1, true}, {1, 1, 0, true}, {0, 0, 1, false}, {1, 0, 1, false}};
    for (const auto& c : cases) {
        pd->MOVEJAC = (uint8_t)c.movejac;
        pd->TMOVEJ = (uint8_t)c.tmovej;
        pd->GROUPLOAD = (uint8_t)c.group;
        Coupling::build_matrix(*pd, s, t);
        const bool scaled = mm.row_scales.length() >= mm.T && mm.column_scales.length() >= mm.T;
        double worst = 0;
        for (int i = 1; i <= C; i++) {
            const int row = mm.VCRowmap[2][i];
            ASSERT_GT(row, 0);
            std::vector<double> jac((size_t)C + 1, 0);
            const LDVector& r = mm.Tmx.row(row);
            for (int k = 1; k <= r.len; k++) {
                int var = 0, j = 0;
                mm.row_unknown(r.key[k], var, j);
                if (var != 1) continue;
                jac[(size_t)j] =
                    r.val[k] / (scaled ? mm.row_scales[row] * mm.column_scales[r.key[k]] : 1);
            }
            for (int j = 1; j <= C; j++)
                worst = std::max(worst, std::fabs(jac[(size_t)j] - fd[(size_t)i][(size_t)j]));
        }
        if (c.matches)
            EXPECT_LT(worst, 1e-6 * largest) << c.movejac << c.tmovej << c.group;
        else
            EXPECT_GT(worst, 0.05 * largest) << c.movejac << c.tmovej << c.group;
    }
}

} // namespace
