// The grid step's settings of a stage: magic script parameters override the
// SELECT values, a non-integral ORDER is a script error at its definition, the
// variables' own orders, the unknowns of a steady problem are linked to their
// solution rows.
#include <gtest/gtest.h>

#include <string>

#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "assembly/SolutionSet.h"
#include "support/DomainScript.h"
#include "support/SampleScript.h"

namespace {

std::string script(const std::string& definitions) {
    return "TITLE 't'\nVARIABLES u, w\nDEFINITIONS\n" + definitions +
           "EQUATIONS\nu: div(grad(u)) = 0\nw: div(grad(w)) = u\nBOUNDARIES\n"
           "REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";
}

struct GridSizes : DomainScript {
    // The script read and its magic parameters looked up, as the parse step does.
    bool read_magic(const std::string& text) {
        if (!read(text)) return false;
        find_magic();
        return true;
    }
};

TEST_F(GridSizes, MagicParametersOverrideTheSelectValuesAtTheGridStep) {
    struct Case {
        const char* definitions;
        double errlim, xerrlim;
        int order;
    } cases[] = {
        {"k = 1\n", 0.002, 0.002, 3},
        {"ERRLIM = 0.005\n", 0.005, 0.005, 3},
        {"ERRLIM = 0.004\nXERRLIM = 0\n", 0.004, 0.004, 3},
        {"XERRLIM = 0.01\nORDER = 2\n", 0.002, 0.01, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.definitions);
        ASSERT_TRUE(read_magic(script(k.definitions))) << error;
        ASSERT_TRUE(attempt([&] { EXPECT_EQ(Control::do_gridgen(*pd), 6); })) << error;
        EXPECT_DOUBLE_EQ(pd->effective_errlim, k.errlim);
        EXPECT_DOUBLE_EQ(pd->effective_xerrlim, k.xerrlim);
        EXPECT_EQ(pd->effective_order, k.order);
        EXPECT_EQ(pd->mesh->order, k.order);
        EXPECT_GT(pd->mesh->ncells, 100);
    }
}

TEST_F(GridSizes, ANonIntegralOrderParameterIsAScriptErrorAtItsDefinition) {
    ASSERT_TRUE(read_magic(script("k = 1\nORDER = 2.5\n"))) << error;
    EXPECT_FALSE(attempt([&] { Control::do_gridgen(*pd); }));
    EXPECT_EQ(error_category, 100);
    EXPECT_NE(error.find("Illegal Polynomial Order"), std::string::npos) << error;
    EXPECT_EQ(error_line, 5);
}

TEST_F(GridSizes, TheUnknownsOfASteadyProblemLinkToTheirSolutionRows) {
    ASSERT_TRUE(read_magic(script("k = 1\n"))) << error;
    ASSERT_TRUE(attempt([&] { Control::do_gridgen(*pd); })) << error;
    const CompMesh& m = *pd->mesh;
    ASSERT_EQ(m.ucoflist.length(), 2);
    SolutionSet& uset = *pd->solution_sets[0];
    EXPECT_EQ(uset.name, "uset");
    for (int v = 1; v <= 2; v++) {
        EXPECT_EQ(m.firstu[v], v);
        EXPECT_EQ(m.varno[v], v);
        EXPECT_EQ(m.ucoflist[v], &uset.values[v]);
        EXPECT_EQ(m.ucofnum[v], 10) << "cubic triangles";
    }
    EXPECT_STREQ(m.ucofid[1].c_str(), "U");
    EXPECT_STREQ(m.ucofid[2].c_str(), "W");
    EXPECT_EQ(pd->vorder[1], 3);
    EXPECT_EQ(pd->bige.length(), 2);
}

// Each variable takes its declared order (LINEAR, QUADRATIC, ORDER = n), else
// the problem's; the mesh takes the highest, and a variable below it makes the
// run one of mixed orders.  Its order class, and the coefficient count of its
// own element, are those the numbering and the refinement read.
TEST_F(GridSizes, EachVariableTakesItsDeclaredOrderAndTheRunTheHighest) {
    struct Case {
        const char* select;
        const char* variables;
        int highest, u, w;
    } cases[] = {
        {"ORDER = 2", "u, w", 2, 2, 2},
        {"ORDER = 2", "u, w(LINEAR)", 2, 2, 1},
        {"ORDER = 3", "u(ORDER = 1), w", 3, 1, 3},
        {"ORDER = 1", "u(QUADRATIC), w", 2, 2, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.select) + " " + k.variables);
        ASSERT_TRUE(read_magic("TITLE 't'\nSELECT " + std::string(k.select) + "\nVARIABLES " +
                               k.variables +
                               "\nEQUATIONS\nu: div(grad(u)) = 0\nw: div(grad(w)) = u\n"
                               "BOUNDARIES\nREGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO "
                               "CLOSE\nEND\n"))
            << error;
        ASSERT_TRUE(attempt([&] {
            Control::check_select_override(*pd);
            EXPECT_EQ(Control::order_selection(*pd), k.highest);
        })) << error;
        const int orders[2] = {k.u, k.w}, counts[4] = {0, 3, 6, 10};
        for (int v = 1; v <= 2; v++) {
            EXPECT_EQ(pd->variables.order_class(v, k.highest), orders[v - 1]) << v;
            EXPECT_EQ(pd->vorder[v], orders[v - 1]) << v;
            EXPECT_EQ(pd->vcofnum[v], counts[orders[v - 1]]) << v;
        }
        EXPECT_EQ(pd->mixed_order, k.u != k.w);
    }
    ASSERT_TRUE(read_magic("TITLE 't'\nVARIABLES u,\n  w(ORDER = 4)\nEQUATIONS\n"
                           "u: div(grad(u)) = 0\nw: div(grad(w)) = u\nBOUNDARIES\nREGION 1 "
                           "START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE\nEND\n"))
        << error;
    EXPECT_FALSE(attempt([&] { Control::order_selection(*pd); }));
    EXPECT_NE(error.find("Illegal Polynomial Order"), std::string::npos) << error;
    EXPECT_EQ(error_line, 3);
}

// Every one- and two-dimensional sample (its plots left out, which this
// build's reader refuses) passes the grid step and the analysis.
TEST_F(GridSizes, EverySampleIsMeshedAndAnalysed) {
    for (const char* file : meshed_samples) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(read_magic(sample_without_plots(file))) << error;
        EXPECT_TRUE(attempt([&] {
            EXPECT_EQ(Control::do_gridgen(*pd), 6);
            EXPECT_EQ(Control::do_analyze(*pd), 7);
        })) << error;
        EXPECT_GT(pd->mesh->meshdof, 10);
    }
}

} // namespace
