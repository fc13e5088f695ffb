// The per-cell error measure on hand-made meshes: a linear P1 solution has no
// gradient jumps, nor has a linear variable of a cubic run; the norm follows
// ENORM, accumulation combines passes, a no-error variable contributes nothing,
// a gradient kink shows in the cells beside it alone, the unknown-range and
// zero-width errors, and the same table for one and eight workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mesh/CompMesh.h"
#include "reader/ParseRecords.h"
#include "runtime/RTException.h"
#include "solve/ErrorMeasure.h"
#include "support/AssemblyProblem.h"
#include "support/WxTestEnv.h"

namespace {

// Poisson's equation on the unit square with the section lines after the equations.
std::string poisson_with(const std::string& section) {
    return R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) + 1 = 0
)" + section +
           R"(BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0) LINE TO (1,1) LINE TO (0,1) LINE TO CLOSE
END
)";
}

const std::string poisson = poisson_with("");

// The P1 nodal values of f.
void set_nodal(asmfix::Problem& p, const std::function<double(const DPoint3&)>& f) {
    CompMesh& m = *p.mesh;
    for (int n = 1; n <= m.nnodes; n++)
        p.solution.values[1][m.nodecoflist[1][n]] = f(m.pos[n]);
}

std::vector<double> live_measures(asmfix::Problem& p) {
    std::vector<double> out;
    for (int c = 1; c <= p.mesh->ncells; c++)
        if (p.mesh->is_live_cell(c)) out.push_back(p.mesh->measure[c]);
    return out;
}

TEST(ErrorMeasure, ALinearSolutionOnP1HasNoGradientJumps) {
    asmfix::Problem p(poisson);
    ASSERT_EQ(p.error, "");
    p.square(4, 1);
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    set_nodal(p, [](const DPoint3& x) { return 1 + 2 * x.x + 3 * x.y; });
    EXPECT_NEAR(Measure::measure_ss(*p.pd, p.solution, 0, NVector()), 0, 1e-13);
    for (double e : live_measures(p))
        EXPECT_NEAR(e, 0, 1e-13);
    set_nodal(p, [](const DPoint3& x) { return x.x * x.x + x.y; });
    EXPECT_GT(Measure::measure_ss(*p.pd, p.solution, 0, NVector()), 1e-4);
    EXPECT_GT(Measure::max_measure(*p.mesh), 1e-4);
}

// A linear variable of a cubic run has no top-order coefficients: its gradient
// jumps measure it also under the curvature estimator, so a linear field is
// exact where its vertex values alone would read as an error.
TEST(ErrorMeasure, ALinearVariableOfACubicRunIsMeasuredByItsGradientJumps) {
    asmfix::Problem p("VARIABLES\n    u(LINEAR)\nEQUATIONS\n    div(grad(u)) + 1 = 0\n"
                      "BOUNDARIES\n    REGION 1\n        START(0,0) VALUE(u) = 0 LINE TO (1,0) "
                      "LINE TO (1,1) LINE TO (0,1) LINE TO CLOSE\nEND\n");
    ASSERT_EQ(p.error, "");
    p.square(4, 3);
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    set_nodal(p, [](const DPoint3& x) { return 1 + 2 * x.x + 3 * x.y; });
    for (int kind : {1, 2}) {
        p.pd->error_kind = kind;
        EXPECT_NEAR(Measure::measure_ss(*p.pd, p.solution, 0, NVector()), 0, 1e-13) << kind;
    }
}

TEST(ErrorMeasure, TheNormFollowsEnormAndPassesAccumulate) {
    asmfix::Problem p(poisson);
    p.square(4, 1);
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    set_nodal(p, [](const DPoint3& x) { return std::sin(3 * x.x) * x.y; });
    for (int enorm : {1, 3}) {
        SCOPED_TRACE(enorm);
        p.pd->ENORM = enorm;
        const double result = Measure::measure_ss(*p.pd, p.solution, 0, NVector());
        const std::vector<double> e = live_measures(p);
        const int power = 1 << enorm; // 2 for ENORM 1 (the RMS), 8 for 3
        double s = 0;
        for (double x : e)
            s += std::pow(x, power);
        EXPECT_NEAR(result, std::pow(s / e.size(), 1.0 / power), 1e-12 * result);
        // a second pass with accumulation: every cell error grows by sqrt(2)
        Measure::measure_ss(*p.pd, p.solution, 1, NVector());
        const std::vector<double> twice = live_measures(p);
        for (size_t i = 0; i < e.size(); i++)
            EXPECT_NEAR(twice[i], std::sqrt(2.0) * e[i], 1e-14 + 1e-12 * e[i]);
    }
}

TEST(ErrorMeasure, ANoErrorVariableContributesNothing) {
    asmfix::Problem p(poisson);
    p.square(4, 1);
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    set_nodal(p, [](const DPoint3& x) { return x.x * x.x; });
    p.pd->variables[1].no_error = 1;
    EXPECT_EQ(Measure::measure_ss(*p.pd, p.solution, 0, NVector()), 0);
    EXPECT_EQ(Measure::max_measure(*p.mesh), 0);
}

TEST(ErrorMeasure, AnAllZeroVariableWithTheRangeCheckHasUnknownRange) {
    asmfix::Problem p(poisson);
    p.square(2, 1);
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    p.pd->variables[1].range_check = 1;
    try {
        Measure::measure_ss(*p.pd, p.solution, 0, NVector());
        FAIL() << "no error";
    } catch (const RTException& e) {
        EXPECT_NE(std::string(e.message).find("Variable U has unknown range"), std::string::npos)
            << e.message;
    }
}

// u = max(0, x - 1/2) on a grid with nodes on x = 1/2: the gradient jumps
// there alone, so exactly the cells with a neighbour across the line carry an
// error.
TEST(ErrorMeasure, AGradientKinkIsMeasuredInTheCellsBesideItAlone) {
    asmfix::Problem p(poisson);
    p.square(4, 1);
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    set_nodal(p, [](const DPoint3& x) { return std::max(0.0, x.x - 0.5); });
    Measure::measure_ss(*p.pd, p.solution, 0, NVector());
    CompMesh& m = *p.mesh;
    auto centre_x = [&](int c) {
        return (m.pos[m.nodix(c, 1)].x + m.pos[m.nodix(c, 2)].x + m.pos[m.nodix(c, 3)].x) / 3;
    };
    int beside = 0;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        bool across = false;
        for (int s = 1; s <= 3; s++) {
            const int n = m.nabor(c, s);
            if (n >= 1 && m.is_live_cell(n) && (centre_x(n) - 0.5) * (centre_x(c) - 0.5) < 0)
                across = true;
        }
        SCOPED_TRACE(c);
        if (across) {
            beside++;
            EXPECT_GT(m.measure[c], 1e-4);
        } else {
            EXPECT_NEAR(m.measure[c], 0, 1e-12);
        }
    }
    EXPECT_GT(beside, 0);
}

// Linear cells take the gradient-jump estimator, quadratic ones the curvature one.
TEST(ErrorMeasure, OneAndEightWorkersGiveTheSameTable) {
    for (int order : {1, 2}) {
        SCOPED_TRACE(order);
        std::vector<double> tables[2];
        double results[2] = {0, 0};
        int k = 0;
        for (int workers : {1, 8}) {
            asmfix::Problem p(poisson);
            p.square(24, order);
            p.prepare(workers);
            ASSERT_EQ(p.error, "");
            CompMesh& m = *p.mesh;
            for (int g = 1; g <= m.meshdof; g++)
                p.solution.values[1][g] = std::sin(0.37 * g);
            results[k] = Measure::measure_ss(*p.pd, p.solution, 0, NVector());
            tables[k++] = live_measures(p);
        }
        EXPECT_GT(results[0], 0);
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(tables[0], tables[1]);
    }
}

TEST(ErrorMeasure, FrontsAddWhereTheCriterionChangesSignAndAZeroWidthIsAnError) {
    for (const char* width : {"0.25", "0"}) {
        SCOPED_TRACE(width);
        asmfix::Problem p(poisson_with("FRONT (x - 0.3, " + std::string(width) + ")\n"));
        ASSERT_EQ(p.error, "");
        p.square(4, 1);
        p.prepare(1);
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.pd->records->front_list.length(), 1);
        set_nodal(p, [](const DPoint3& x) { return 1 + x.x; });
        Measure::measure_ss(*p.pd, p.solution, 0, NVector());
        if (std::string(width) == "0") {
            try {
                Measure::map_fronts(*p.pd, p.solution);
                FAIL() << "no error";
            } catch (const RTException& e) {
                EXPECT_NE(std::string(e.message).find("width of a FRONT is zero"),
                          std::string::npos)
                    << e.message;
            }
            continue;
        }
        const double rms = Measure::map_fronts(*p.pd, p.solution);
        // cells of 1/4 across x = 0.3: hi - lo = 0.25, so each crossed cell gets
        // (0.25 x XERRLIM / 0.25)^2 = XERRLIM^2 under the root (the solution is linear)
        const double lim = p.pd->effective_xerrlim > 0 ? p.pd->effective_xerrlim : 0.002;
        EXPECT_NEAR(rms, lim, 1e-12);
        CompMesh& m = *p.mesh;
        for (int c = 1; c <= m.ncells; c++) {
            double lo = 1e9, hi = -1e9;
            for (int j = 1; j <= 3; j++) {
                lo = std::min(lo, m.pos[m.nodix(c, j)].x - 0.3);
                hi = std::max(hi, m.pos[m.nodix(c, j)].x - 0.3);
            }
            EXPECT_NEAR(m.measure[c], hi > 0 && lo < 0 ? lim : 0, 1e-12) << c;
        }
    }
}

TEST(ErrorMeasure, ResolveRaisesTheCellsWhereTheFitMissesTheExpression) {
    for (const char* expression : {"1 + 2*x - y", "x^2"}) {
        SCOPED_TRACE(expression);
        asmfix::Problem p(poisson_with("RESOLVE (" + std::string(expression) + ")\n"));
        ASSERT_EQ(p.error, "");
        p.square(4, 1);
        p.prepare(1);
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.pd->records->resolve_list.length(), 1);
        set_nodal(p, [](const DPoint3& x) { return 1 + x.x; });
        Measure::measure_ss(*p.pd, p.solution, 0, NVector());
        const double e = Measure::resolve(*p.pd, p.solution);
        if (std::string(expression) == "x^2") {
            // a P1 fit cannot follow the parabola: its cell means miss it
            EXPECT_GT(e, 1e-4);
            EXPECT_LT(e, 0.1);
            EXPECT_GE(Measure::max_measure(*p.mesh), e);
        } else {
            EXPECT_NEAR(e, 0, 1e-5); // the linear expression lies in the element space
        }
    }
}

} // namespace
