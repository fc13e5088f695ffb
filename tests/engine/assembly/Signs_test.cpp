// The sign the matrix assembly gives each equation: from the first diagonal
// entry of its Jacobian, else from its diffusion vector, else from the outflow
// of its advection vector at its value conditions; a sign already set stays.
#include <gtest/gtest.h>

#include <string>

#include "analysis/Equation.h"
#include "analysis/Formulas.h"
#include "assembly/Coupling.h"
#include "solve/CGSolve.h"
#include "support/AssemblyProblem.h"
#include "support/DomainScript.h"
#include "support/WxTestEnv.h"
#include "system/Loading.h"

namespace {

struct SignCase {
    const char* what;
    const char* equation;
    const char* boundary; // the path of the rectangle [0,2] x [0,1]
    double preset;
    double sign;
};

const char* const natural = "START(0,0) LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE";
const char* const value_right =
    "START(0,0) LINE TO (2,0) VALUE(u) = 0 LINE TO (2,1) NATURAL(u) = 0 LINE TO (0,1) TO CLOSE";
const char* const value_left = "START(0,0) LINE TO (2,0) TO (2,1) TO (0,1) VALUE(u) = 0 LINE TO "
                               "CLOSE";

// The first cell of the rectangle's mesh has its corners at (0,0), (h,0) and
// (h,h): the first basis function does not vary in y, so a y-diffusion gives
// a zero diagonal entry and the diffusion vector decides. The advection
// coefficients vanish in the first cell (x < 0.5), so only the value sides
// can decide: at an outflow side the sign is -1, at an inflow side +1, and
// where the advection vanishes nothing is decided.
const SignCase plane_cases[] = {
    {"negative diffusion", "div(grad(u)) + 1 = 0", natural, 0, -1},
    {"positive diffusion", "-div(grad(u)) = 1", natural, 0, 1},
    {"preset sign kept", "-div(grad(u)) = 1", natural, -1, -1},
    {"y diffusion, negative", "dyy(u) + 1 = 0", natural, 0, -1},
    {"y diffusion, positive", "-dyy(u) = 1", natural, 0, 1},
    {"value at the outflow", "ustep(x - 0.5)*dx(u) = 0", value_right, 0, -1},
    {"value at the inflow", "-ustep(x - 0.5)*dx(u) = 0", value_right, 0, 1},
    {"value where nothing flows", "ustep(x - 0.5)*dx(u) = 0", value_left, 0, 0},
};

TEST(EquationSigns, PlaneCases) {
    for (const SignCase& c : plane_cases) {
        SCOPED_TRACE(c.what);
        asmfix::Problem p(std::string("VARIABLES\n    u\nEQUATIONS\n    ") + c.equation +
                          "\nBOUNDARIES\n    REGION 1\n        " + c.boundary + "\nEND\n");
        ASSERT_EQ(p.error, "");
        p.square(4, 1, 2);
        p.prepare(1);
        ASSERT_EQ(p.error, "");
        Equation* eq = p.pd->formulas->equations.get(1);
        ASSERT_NE(eq, nullptr);
        eq->sign = c.preset;
        Coupling::assemble_matrix(*p.pd, p.solution, 0);
        EXPECT_EQ(eq->sign, c.sign);
    }
}

// On a line the point value conditions at the ends of the region decide, by
// the same outflow rule: the outward direction at a cell's lower end is -x.
struct LineSigns : DomainScript {
    double sign(const std::string& path, const std::string& equation) {
        const std::string text = "COORDINATES CARTESIAN1\nVARIABLES\n    u\nEQUATIONS\n    " +
                                 equation + "\nBOUNDARIES\n    REGION 1\n        " + path +
                                 "\nEND\n";
        if (!read(text)) return 99;
        double sign = 99;
        const bool ok = attempt([&] {
            SolutionSet& u = *grid_and_analyse(true);
            bool nonlinear = false;
            ASSERT_TRUE(CGSolve::load_set(*pd, 1, nonlinear));
            Loading::map_master(*pd);
            Coupling::assemble_matrix(*pd, u, 0);
            sign = pd->formulas->equations.get(1)->sign;
        });
        EXPECT_TRUE(ok) << error;
        return sign;
    }
};

TEST_F(LineSigns, PointValuesAtTheEndsDecide) {
    const struct {
        const char* what;
        const char* path;
        const char* equation;
        double sign;
    } cases[] = {
        {"outflow end", "START(0) LINE TO (1) POINT VALUE(u) = 0", "ustep(x - 0.5)*dx(u) = 0", -1},
        {"inflow end", "START(0) LINE TO (1) POINT VALUE(u) = 0", "-ustep(x - 0.5)*dx(u) = 0", 1},
        {"no flow at the end", "START(0) POINT VALUE(u) = 0 LINE TO (1)",
         "ustep(x - 0.5)*dx(u) = 0", 0},
        // The cells run from x = 1 down to 0: the end at 0 is the last cell's
        // second node and still its lower end, an inflow.
        {"reversed path, inflow end", "START(1) LINE TO (0) POINT VALUE(u) = 0",
         "ustep(0.5 - x)*dx(u) = 0", 1},
        // A joint inside the region ends two of its cells and decides nothing.
        {"inner joint", "START(0) LINE TO (0.75) POINT VALUE(u) = 0 LINE TO (1)",
         "ustep(x - 0.5)*dx(u) = 0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sign(c.path, c.equation), c.sign);
    }
}

} // namespace
