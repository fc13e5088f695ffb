// From a script to element matrices: a script is read by the parse step of a run,
// analysed into its weak form, and the analysed residual and Jacobian of its field
// equation are integrated over the cells of a small mesh.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "containers/DVectorV.h"
#include "analysis/Equation.h"
#include "analysis/Formulas.h"
#include "trees/Tree.h"
#include "fe/BasisTable.h"
#include "linalg/DMatrix.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "script/ParseStep.h"
#include "support/SampleScript.h"
#include "support/ElementFixture.h"
#include "support/FieldMesh.h"
#include "support/TempDirTest.h"

namespace {

struct ScriptToElements : TempDirTest {
    JobRecord job;

    // Reads and analyses the script; the problem keeps what both made.
    std::unique_ptr<PDEData> analyse(const std::string& text) {
        job.script_path = (dir / "run.pde").string().c_str();
        write_file("run.pde", text);
        auto pd = std::make_unique<PDEData>(&job, "run", (dir.string() + "/").c_str(), 1, false);
        try {
            ScriptParse::parse_script(*pd);
            pd->formulas->analyze_eq();
        } catch (const RTException& e) {
            ADD_FAILURE() << (e.message ? e.message : "(no message)");
            return nullptr;
        }
        return pd;
    }
};

const char* const diffusion_script = R"(TITLE 'Diffusion with a variable conductivity'
VARIABLES
    u
DEFINITIONS
    k = 1 + x
    s = y
EQUATIONS
    div(k*grad(u)) + s = 0
BOUNDARIES
    REGION 1
        START(0,0)
        VALUE(u) = 0   LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE
END
)";

// Per element i of a P1 mesh the analysed volume residual is -Int k grad u . grad N_i,
// the source (the right side) -Int s N_i, so that their difference is the residual of
// the equation, and the Jacobian in u is -Int k grad N_j . grad N_i.
TEST_F(ScriptToElements, AnalysedDiffusionIntegratesToTheClosedForms) {
    std::unique_ptr<PDEData> pd = analyse(diffusion_script);
    ASSERT_TRUE(pd);
    Formulas& f = *pd->formulas;
    ASSERT_EQ(f.equations.length(), 1);
    Equation& eq = *f.equations.get(1);
    EXPECT_EQ(eq.variable, 1);
    EXPECT_FALSE(eq.nonlinear);
    EXPECT_FALSE(eq.time_dependent);
    Tree* residual = eq.volume_residual[1];
    Tree* source = eq.source[1];
    ASSERT_NE(residual, nullptr);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(eq.volume_jacobian.row(1).length(), 1);
    Tree* jacobian = eq.volume_jacobian.row(1)[1];
    ASSERT_NE(jacobian, nullptr);

    FieldSolution fs;
    build_four_triangle_field(fs);
    FieldMesh& m = fs.mesh;

    ElementFixture fx(2, 1);
    Evaluator& e = *fx.e;
    e.set_mesh(m);
    e.set_solution(&fs.solution, 0);
    for (int c = 1; c <= 4; c++) {
        SCOPED_TRACE(c);
        m.load_cell(e.cx, c);
        e.load_slices();
        e.quadrature.volume_weights();
        DVector r, g;
        DMatrix j;
        e.vol_galerkin(r, residual);
        e.vol_galerkin(g, source);
        e.vol_jacobian(j, jacobian);
        DPoint3 P[4];
        for (int v = 1; v <= 3; v++)
            P[v] = e.cx.vertices[v];
        const P1DiffusionForms closed(P);
        ASSERT_GT(closed.area, 0);
        for (int a = 1; a <= 3; a++) {
            EXPECT_NEAR(r[a], closed.diffusion[a], 1e-12);
            EXPECT_NEAR(r[a] - g[a], closed.diffusion[a] + closed.load[a], 1e-12);
            for (int b = 1; b <= 3; b++)
                EXPECT_NEAR(j(a, b), closed.jacobian[a][b], 1e-12);
        }
    }
}

// Two coupled fields: u's equation has a Jacobian term in u only, v's in u and v.
TEST_F(ScriptToElements, CoupledFieldsGiveTheirCouplingMatrix) {
    std::unique_ptr<PDEData> pd = analyse(R"(VARIABLES
    u
    v
DEFINITIONS
    rate = 3
EQUATIONS
    u:  div(grad(u)) - rate*u + 1 = 0
    v:  div(0.2*grad(v)) + rate*u - 0.5*v = 0
BOUNDARIES
    REGION 1
        START(0,0)
        VALUE(u) = 0   VALUE(v) = 0   LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE
END
)");
    ASSERT_TRUE(pd);
    Formulas& f = *pd->formulas;
    ASSERT_EQ(f.equations.length(), 2);
    EXPECT_EQ(f.coupling(1, 1), 1);
    EXPECT_EQ(f.coupling(1, 2), 0);
    EXPECT_EQ(f.coupling(2, 1), 1);
    EXPECT_EQ(f.coupling(2, 2), 1);
}

// A time-dependent equation gets its time term; u*dx(u) makes the problem nonlinear.
TEST_F(ScriptToElements, TimeTermsAndNonlinearity) {
    std::unique_ptr<PDEData> pd = analyse(R"(VARIABLES
    u
INITIAL VALUES
    u = 0
EQUATIONS
    dt(u) = div(grad(u)) - u*dx(u)
BOUNDARIES
    REGION 1
        START(0,0)
        VALUE(u) = 1   LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
TIME 0 TO 1
END
)");
    ASSERT_TRUE(pd);
    Equation& eq = *pd->formulas->equations.get(1);
    EXPECT_TRUE(eq.time_dependent);
    EXPECT_TRUE(eq.nonlinear);
    EXPECT_NE(eq.time_term[1], nullptr);
}

} // namespace

namespace {

// Every sample script reads and analyses (its PLOTS section, which this build's reader
// refuses, left out), with the equation count and time dependence it declares.
TEST_F(ScriptToElements, SampleScriptsReadAndAnalyse) {
    struct Sample {
        const char* file;
        int equations;
        bool time_dependent;
    } samples[] = {{"heat_square.pde", 1, false},    {"heat_transient.pde", 1, true},
                   {"coupled_two.pde", 2, false},    {"axisymmetric.pde", 1, false},
                   {"poisson_square.pde", 1, false}, {"disk_arc.pde", 1, false},
                   {"annulus.pde", 1, false},        {"two_regions.pde", 1, false},
                   {"interval_1d.pde", 1, false},    {"curved_paths.pde", 1, false},
                   {"periodic_strip.pde", 1, false}, {"table_conduction.pde", 1, false},
                   {"extruded_block.pde", 1, false}};
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.file);
        ASSERT_TRUE(std::ifstream(std::string(MORVANE_SAMPLES) + "/" + s.file)) << s.file;
        const std::string text = sample_without_plots(s.file);
        std::unique_ptr<PDEData> pd = analyse(text);
        ASSERT_TRUE(pd);
        ASSERT_EQ(pd->formulas->equations.length(), s.equations);
        for (int i = 1; i <= s.equations; i++) {
            Equation& eq = *pd->formulas->equations.get(i);
            EXPECT_EQ(eq.time_dependent != 0, s.time_dependent);
            EXPECT_NE(eq.volume_residual[1], nullptr);
        }
    }
}

} // namespace
