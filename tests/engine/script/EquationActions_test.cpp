// Coordinates, equations, constraints, initial values and solution controls read
// through the script reader, with the records they file in the problem.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EquationScript.h"
#include "domain/Domain.h"
#include "domain/Edge.h"
#include "domain/Region.h"
#include "symbolic/CoordinateMetric.h"
#include "vocabulary/BCSet.h"

namespace {

// Each row runs one COORDINATES line through a fresh script and checks the dimension, metric code,
// rotation axis and coordinate names it leaves behind. Names are stored in upper case: the row
// that writes 'a','b' expects A and B. Systems named without a list, such as CARTESIAN3, get X, Y,
// Z.
TEST(EquationActions, CoordinateSystems) {
    struct Case {
        const char* line;
        // The expected value of pde.metric->code. Only the first `dimension` entries of names are
        // compared, so the empty strings are padding.
        int dimension, code;
        const char* names[3];
        char axis;
    } cases[] = {
        {"COORDINATES XCYLINDER('Z','R')", 2, 5, {"Z", "R", ""}, 0},
        {"COORDINATES CARTESIAN3", 3, 3, {"X", "Y", "Z"}, 0},
        {"COORDINATES CARTESIAN2('a','b')", 2, 2, {"A", "B", ""}, 0},
        {"COORDINATES YCYLINDER3", 3, 8, {"X", "Y", "Z"}, 'y'},
        {"COORDINATES XCYLINDER3", 3, 7, {"X", "Y", "Z"}, 'x'},
        {"COORDINATES CARTESIAN1('r')", 1, 1, {"R", "", ""}, 0},
    };
    for (const Case& c : cases) {
        Script s;
        Domain domain(&s.pde);
        // The domain must be attached before run, because the reader writes the dimension into it
        // as well as into the problem.
        s.d.domain = &domain;
        // ASSERT leaves the whole test function, so a row that fails to parse also stops the rows
        // after it. The streamed line tells which row it was.
        ASSERT_TRUE(s.run({c.line, "END"})) << c.line << ": " << s.message;
        EXPECT_EQ(s.pde.dimension, c.dimension) << c.line;
        EXPECT_EQ(domain.dimension, c.dimension) << c.line;
        EXPECT_EQ(s.pde.metric->code, c.code) << c.line;
        EXPECT_TRUE(s.pde.metric->installed) << c.line;
        EXPECT_EQ(s.d.rotation_axis, c.axis) << c.line;
        for (int k = 0; k < c.dimension; k++) {
            // The stored names count from 1 and the table's from 0. For XCYLINDER('Z','R'),
            // name_lists[1][1] is Z and name_lists[1][2] is R.
            EXPECT_STREQ(s.pde.name_lists[1][k + 1].c_str(), c.names[k]) << c.line;
            // The coordinate and its derivative operator are names of the script now.
            const IDRecord* r = s.d.builtins.lookup(c.names[k]);
            ASSERT_NE(r, nullptr) << c.names[k];
            EXPECT_EQ(r->kind, sym::coordinate);
            // The operator's name is D followed by the coordinate's name, so R gives DR.
            std::string d = "D";
            d += c.names[k];
            EXPECT_NE(s.d.builtins.lookup(d.c_str()), nullptr) << d;
        }
    }

    Script s;
    ASSERT_TRUE(s.run({"COORDINATES CARTESIAN2 TIME('tau')", "END"})) << s.message;
    // TIME('tau') renames the time coordinate in its own slot, name_time, apart from the spatial
    // names. Its derivative operator follows the new name and becomes DTAU.
    EXPECT_STREQ(s.pde.name_lists[1][CoordinateMetric::name_time].c_str(), "TAU");
    EXPECT_TRUE(s.rec().time_named);
    EXPECT_NE(s.d.builtins.lookup("DTAU"), nullptr);
}

TEST(EquationActions, CoordinateErrors) {
    struct Case {
        std::vector<std::string> lines;
        const char* message;
        // Columns count from 1. "COORDINATES " takes 12 characters, so 13 is the start of the
        // system's name. A duplicate spatial name is reported there, not at the repeated name,
        // while a duplicate time name is reported at its opening quote, column 29.
        int column;
    } cases[] = {
        {{"COORDINATES FOO"}, "BAD COORDINATE SPECIFIER", 13},
        {{"COORDINATES CARTESIAN2('x','X')"}, "Duplicate coordinate name", 13},
        {{"COORDINATES CARTESIAN3('x','y','x')"}, "Duplicate coordinate name", 13},
        {{"COORDINATES CARTESIAN2 TIME('x')"}, "Duplicate time coordinate name", 29},
        {{"COORDINATES CARTESIAN2 TIME('Y')"}, "Duplicate time coordinate name", 29},
        {{"COORDINATES CARTESIAN2 z = 1"}, "This Feature is currently Unimplemented", 28},
        {{"VARIABLES u EQUATIONS u = 1 COORDINATES CARTESIAN2"}, "SECTION OUT OF ORDER", 41},
    };
    for (const Case& c : cases) {
        Script s;
        // These scripts have no END, since the reader must stop at the error itself.
        EXPECT_FALSE(s.run(c.lines));
        EXPECT_EQ(s.message, c.message) << c.lines[0];
        EXPECT_EQ(s.column, c.column) << c.lines[0];
    }
}

TEST(EquationActions, EquationsAttachToTheirVariables) {
    Script s;
    ASSERT_TRUE(s.run({"VARIABLES u, v", "EQUATIONS", "  v: v - u = 1", "  u: u = x", "END"}))
        << s.message;
    // Equations are numbered in the order they are written, not in the order of their variables.
    // The tag v: comes first, so equation 1 belongs to variable 2 and equation 2 to variable 1.
    ASSERT_EQ(s.formulas.equations.length(), 2);
    EXPECT_EQ(s.eq(1).variable, 2);
    EXPECT_EQ(s.eq(2).variable, 1);
    EXPECT_EQ(s.eq(1).kind, (uint32_t)equation_field);
    EXPECT_EQ(s.eq(1).set, 1);
    EXPECT_EQ(s.pde.equation_count, 2);
    // v - u = 1 is filed as (v - u) - 1 at the right side's position.
    const Tree* t = s.eq(1).tree;
    ASSERT_EQ(t->op, op::subop);
    EXPECT_EQ(t->c1()->op, op::subop);
    EXPECT_EQ(t->c2()->op, op::realval);
    EXPECT_EQ(t->loc.start_line, 3);
    // Columns 1 and 2 of the third line are blanks, the tag is at 3 and the equal sign at 12,
    // which puts the right side's 1 at 14.
    EXPECT_EQ(t->loc.start_column, 14);
    const EquationSet& set = s.set(1);
    EXPECT_EQ(set.kind, set_equations);
    ASSERT_EQ(set.variables.length(), 2);
    // variables and equations run side by side in filing order. The first entry is v, variable 2;
    // the second entry is equation 2, which solves u. Neither list is indexed by variable number.
    EXPECT_EQ(set.variables[1], 2);
    EXPECT_EQ(set.equations[2], 2);
    EXPECT_EQ(s.rec().set_numbers.length(), 1);

    // One variable may omit the tag.
    Script one;
    // With a single variable there is no doubt about the owner, so the untagged equation goes to
    // variable 1. With two variables the same form is an error, as EquationErrors checks.
    ASSERT_TRUE(one.run({"VARIABLES u", "EQUATIONS u + 1 = 0", "END"})) << one.message;
    EXPECT_EQ(one.eq(1).variable, 1);
}

// failure_of gives the message of a failed script and an empty string for one that is accepted.
// The row about variable V needs its END: a missing equation can only be noticed once the list is
// finished, whereas the other rows fail at the offending text. A second equation for a variable is
// refused even when THEN has opened a new set.
TEST(EquationActions, EquationErrors) {
    struct Case {
        std::vector<std::string> lines;
        const char* message;
    } cases[] = {
        {{"VARIABLES u EQUATIONS u = 1 u = 2"}, "Too Many Equations"},
        {{"VARIABLES u, v EQUATIONS u = 1"},
         "Each equation must identify its primary variable\n with the prefix 'variable_name :'"},
        {{"VARIABLES u, v EQUATIONS u: u = 1", "END"},
         "Variable V is not associated with any Equation."},
        {{"VARIABLES u, v EQUATIONS u: u = 1 u: u = 2"},
         "This Variable already has an associated Equation"},
        {{"VARIABLES u, v EQUATIONS u: u = 1 THEN u: u = 2"},
         "This Variable already has an associated Equation"},
        {{"VARIABLES u EQUATIONS THEN u = 1"}, "Empty Equation List"},
        {{"VARIABLES u EQUATIONS FINALLY u = 1"}, "Empty Equation List"},
        {{"VARIABLES u EQUATIONS u: u = 1 = 2"},
         "Second Equal Sign\nDid you omit an equation tag?"},
        {{"VARIABLES u EQUATIONS x: u = 1"}, "The name of a VARIABLE is required"},
        {{"VARIABLES u = VECTOR(ux, uy) EQUATIONS u: ux = 1"},
         "Using a scalar equation to define a vector variable"},
        {{"VARIABLES u EQUATIONS u[2]: u = 1"}, "Variable Array name required"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure_of(c.lines), c.message) << c.lines[0];

    // INITIAL EQUATIONS need not cover every variable; START_ITERATION allows a second.
    EXPECT_EQ(failure_of({"VARIABLES u, v INITIAL EQUATIONS u: u = 1 END"}), "");
    Script s;
    ASSERT_TRUE(
        s.run({"VARIABLES u EQUATIONS u: u = 1 START_ITERATION u: u = 2 END_ITERATION", "END"}))
        << s.message;
    EXPECT_EQ(s.formulas.equations.length(), 2);
    // The permission for a second equation must not outlast END_ITERATION, or a later duplicate
    // would go unnoticed.
    EXPECT_FALSE(s.d.second_equation);
}

TEST(EquationActions, EquationSets) {
    Script s;
    ASSERT_TRUE(s.run({"VARIABLES u, v, w", "EQUATIONS u: u = 1", "START_ITERATION",
                       "THEN v: v = 2", "END_ITERATION", "FINALLY w: w = 3", "END"}))
        << s.message;
    ParseRecords& r = s.rec();
    // EQUATIONS, THEN and FINALLY each open a set, so the three equations land in sets 1, 2 and 3.
    ASSERT_EQ(r.set_numbers.length(), 3);
    EXPECT_EQ(s.set(1).kind, set_equations);
    EXPECT_EQ(s.set(2).kind, set_then);
    EXPECT_EQ(s.set(3).kind, set_finally);
    EXPECT_EQ(s.eq(2).set, 2);
    EXPECT_EQ(s.eq(3).set, 3);
    // The THEN set opened inside the iteration bracket; the FINALLY set after it.
    ASSERT_EQ(r.iteration_list.length(), 1);
    // The list holds set numbers. Only set 2 was opened between START_ITERATION and END_ITERATION.
    EXPECT_EQ(r.iteration_list[1], 2);
    EXPECT_EQ(s.d.section, 8u);

    Script initial;
    ASSERT_TRUE(initial.run({"VARIABLES u INITIAL EQUATIONS u: u = 1 EQUATIONS u: u = 2", "END"}))
        << initial.message;
    EXPECT_EQ(initial.rec().initial_set_numbers.length(), 1);
    EXPECT_EQ(initial.set(1).kind, set_initial);
    // Initial and ordinary sets share one numbering but are listed apart. The initial set takes
    // number 1, so the first entry of set_numbers is 2.
    EXPECT_EQ(initial.rec().set_numbers[1], 2);

    Script eigen;
    // MODES has to be set before run, because THEN is refused while the script is being read.
    eigen.pde.MODES = 3;
    EXPECT_FALSE(eigen.run({"VARIABLES u, v EQUATIONS u: u = 1 THEN v: v = 1"}));
    EXPECT_EQ(eigen.message, "'THEN' equations are illegal\nin eigenvalue problems");
}

TEST(EquationActions, VectorAndComplexEquationsSplitIntoComponents) {
    Script s;
    ASSERT_TRUE(s.run({"VARIABLES U = VECTOR(ux, uy), p = COMPLEX(pr, pim)",
                       "EQUATIONS U: vector(ux, uy) = vector(1, x)",
                       "  p: complex(pr, pim) = complex(1, 0)", "END"}))
        << s.message;
    // Two written equations become four, one per component. The components ux, uy, pr and pim are
    // variables 1 to 4, and each equation carries the number of the variable it solves.
    ASSERT_EQ(s.formulas.equations.length(), 4);
    const int parts[4] = {op::vxcomp, op::vycomp, op::realpart, op::imagpart};
    for (int i = 1; i <= 4; i++) {
        EXPECT_EQ(s.eq(i).variable, i);
        ASSERT_EQ(s.eq(i).tree->op, parts[i - 1]) << i;
        // The component operator is wrapped around the whole difference, left side minus right
        // side, instead of being applied to each side.
        EXPECT_EQ(s.eq(i).tree->c1()->op, op::subop) << i;
    }
    // Every component has a tree of its own.
    EXPECT_NE(s.eq(1).tree->c1(), s.eq(2).tree->c1());
    // Numbers go to the components only. The parent name U takes none, so variable 1 is UX and p's
    // parts follow at 3 and 4.
    EXPECT_EQ(s.name(1), "UX");
    EXPECT_EQ(s.name(3), "PR");
    EXPECT_EQ(s.name(4), "PIM");
}

// Coordinates are fixed by the first section that needs them, with the default system.
TEST(EquationActions, CoordinatesFixedOnFirstUse) {
    struct Case {
        std::vector<std::string> lines;
    } cases[] = {
        {{"DEFINITIONS k = 1", "END"}},
        {{"VARIABLES u INITIAL VALUES u = 1", "END"}},
        {{"VARIABLES u EQUATIONS u = 0", "END"}},
    };
    for (const Case& c : cases) {
        Script s;
        ASSERT_TRUE(s.run(c.lines)) << c.lines[0] << ": " << s.message;
        ASSERT_TRUE(s.pde.metric) << c.lines[0];
        EXPECT_TRUE(s.pde.metric->installed) << c.lines[0];
        // No row has a COORDINATES line, so two dimensions here come from the default system.
        EXPECT_EQ(s.pde.dimension, 2) << c.lines[0];
        EXPECT_NE(s.d.builtins.lookup("DX"), nullptr) << c.lines[0];
    }
    // DEFINITIONS has already fixed the default coordinates, so a COORDINATES section after it
    // comes too late.
    EXPECT_EQ(failure_of({"DEFINITIONS k = 1 COORDINATES CARTESIAN3"}), "SECTION OUT OF ORDER");
    // The time coordinate is installed when a formula first uses it.
    Script s;
    ASSERT_TRUE(s.run({"VARIABLES u EQUATIONS u = x + t TIME 0 TO 1", "END"})) << s.message;
    EXPECT_EQ(s.pde.time_dependent, 1);
    // The equation is filed as u - (x + t). The first c2 is the sum and the second is its right
    // operand, t.
    const Tree* t = s.eq(1).tree->c2()->c2();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->op, op::coordop);
    EXPECT_EQ(t->index, CoordinateMetric::name_time);
}

// One dt(u) marks the equation, its variable, its entry in the equation set and the whole problem.
// The equation for v, read next, must stay unmarked.
TEST(EquationActions, TimeDerivativeMarksTheEquation) {
    Script s;
    ASSERT_TRUE(s.run({"VARIABLES u, v EQUATIONS u: dt(u) = 1 v: v = u TIME 0 TO 1", "END"}))
        << s.message;
    EXPECT_EQ(s.eq(1).time_dependent, 1);
    EXPECT_EQ(s.eq(2).time_dependent, 0); // the flag is cleared after each equation
    EXPECT_EQ(s.pde.time_dependent, 1);
    EXPECT_EQ(s.pde.variables[1].time_dependent, 1);
    EXPECT_EQ(s.set(1).time_flags[1], 1);
}

TEST(EquationActions, ExplicitGlobals) {
    Script s;
    ASSERT_TRUE(s.run({"VARIABLES u GLOBAL VARIABLES g, h", "EQUATIONS u: u = 1 g: g = 2 h: h = 1",
                       "EXPLICIT(h) = 3", "END"}))
        << s.message;
    ParseRecords& r = s.rec();
    EXPECT_EQ(s.pde.variable_count, 1);
    // Globals are counted apart from ordinary variables, though their equations share the one
    // list: g's equation is number 2, after u's.
    EXPECT_EQ(s.pde.global_count, 2);
    EXPECT_EQ(s.eq(2).kind, (uint32_t)equation_global);
    EXPECT_TRUE(r.explicit_equations);
    ASSERT_EQ(r.gvaractive.length(), 2);
    // gvaractive and gexpliciteq are indexed by the global's own number, g being 1 and h being 2.
    // An explicit global is marked 2 and its expression is kept in the slot of the same number; g,
    // which has no EXPLICIT, stays 0.
    EXPECT_EQ(r.gvaractive[1], 0);
    EXPECT_EQ(r.gvaractive[2], 2);
    ASSERT_NE(r.gexpliciteq[2], nullptr);
    EXPECT_EQ(r.gexpliciteq[2]->value(), 3);

    // Within the EQUATIONS section EXPLICIT takes a global variable. An ordinary one such as u is
    // refused here but accepted inside a region, as the next test shows.
    EXPECT_EQ(failure_of({"VARIABLES u EQUATIONS u: u = 1 EXPLICIT(u) = 3"}),
              "Illegal EXPLICIT variable");
}

TEST(EquationActions, ExplicitInARegion) {
    Script s;
    Domain domain(&s.pde);
    s.d.domain = &domain;
    ASSERT_TRUE(
        s.run({"VARIABLES u, v EQUATIONS u: u = 1 v: v = 2", "BOUNDARIES",
               "  REGION 1 EXPLICIT(v) = 3 START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE", "END"}))
        << s.message;
    ASSERT_EQ(domain.regions.count, 1);
    const Region& r = *domain.regions[1];
    ASSERT_EQ(r.varactive.length(), 2);
    // Here an ordinary variable without EXPLICIT is marked 1, not 0 as for globals, and its tree
    // slot is null. The explicit v is marked 2 and keeps its expression in the region.
    EXPECT_EQ(r.varactive[1], 1);
    EXPECT_EQ(r.varactive[2], 2);
    ASSERT_NE(r.explicit_trees[2], nullptr);
    EXPECT_EQ(r.explicit_trees[2]->value(), 3);
    EXPECT_EQ(r.explicit_trees[1], nullptr);
    EXPECT_TRUE(s.rec().explicit_equations);

    // Two names a region's EXPLICIT refuses: a global variable, and the parent name of a complex
    // pair.
    struct Case {
        const char* lines;
        const char* message;
    } cases[] = {
        {"VARIABLES u GLOBAL VARIABLES h EQUATIONS u: u = 1 h: h = 1 "
         "BOUNDARIES REGION 1 EXPLICIT(h) = 3",
         "The name of a VARIABLE is required"},
        {"VARIABLES p = COMPLEX(pr, pim) EQUATIONS p: complex(pr, pim) = complex(1, 0) "
         "BOUNDARIES REGION 1 EXPLICIT(p) = 3",
         "Illegal EXPLICIT variable"},
    };
    for (const Case& c : cases) {
        Script g;
        Domain gd(&g.pde);
        g.d.domain = &gd;
        EXPECT_FALSE(g.run({c.lines}));
        EXPECT_EQ(g.message, c.message);
    }
}

// A condition on a vector variable is one record per component on the path's edges.
TEST(EquationActions, VectorConditionOnAPath) {
    Script s;
    Domain domain(&s.pde);
    s.d.domain = &domain;
    ASSERT_TRUE(s.run(
        {"VARIABLES U = VECTOR(ux, uy)", "EQUATIONS U: vector(ux, uy) = vector(0, 0)", "BOUNDARIES",
         "  REGION 1 START(0,0) VALUE(U) = vector(1, 2) LINE TO (1,0) TO (1,1)", "END"}))
        << s.message;
    const BCSetTable& sets = s.formulas.bc_sets;
    // The single VALUE(U) makes two records, the x component for variable 1 and the y component
    // for variable 2, each holding its part of vector(1, 2).
    ASSERT_EQ(sets.list.count(), 2);
    EXPECT_EQ(sets.list.record(1).value->op, op::vxcomp);
    EXPECT_EQ(sets.list.record(2).value->op, op::vycomp);
    EXPECT_EQ(sets.list.record(2).variable, 2);
    ASSERT_GE(domain.edges.count, 1);
    // An edge keeps only a set number. The table turns it into the list of condition records, here
    // 1 and 2, so both components apply to the same edge.
    const NVector& set = sets.set(domain.edges[1]->bcset);
    ASSERT_EQ(set.length(), 2);
    EXPECT_EQ(set[1], 1);
    EXPECT_EQ(set[2], 2);

    Script bad;
    Domain bd(&bad.pde);
    bad.d.domain = &bd;
    // A scalar value is not spread over the components of a vector variable.
    EXPECT_FALSE(bad.run({"VARIABLES U = VECTOR(ux, uy) EQUATIONS U: vector(ux, uy) = vector(0, 0)",
                          "BOUNDARIES REGION 1 START(0,0) VALUE(U) = 1 LINE TO (1,0)"}));
    EXPECT_EQ(bad.message, "Vector value required");
}

TEST(EquationActions, Constraints) {
    Script s;
    ASSERT_TRUE(
        s.run({"VARIABLES u, v EQUATIONS u: u = 1 v: v = 1", "CONSTRAINTS", "  integral(u) = 1",
               "  integral(u) - integral(v) = 0, integral(v) = 2", "END"}))
        << s.message;
    ParseRecords& r = s.rec();
    // Three constraints stand on two lines, since a comma may separate them. Names are made by
    // counting, Cx1 to Cx3.
    ASSERT_EQ(r.constraint_count, 3);
    ASSERT_EQ(r.constraint_names.length, 3);
    EXPECT_STREQ(r.constraint_names[1].c_str(), "Cx1");
    EXPECT_STREQ(r.constraint_names[3].c_str(), "Cx3");
    ASSERT_EQ(r.constraints.length(), 3);
    // constraints holds equation numbers, so a constraint is looked up in the same list as the
    // field equations. It solves for no variable, hence variable 0.
    const Equation& c = s.eq(r.constraints[2]);
    EXPECT_EQ(c.kind, (uint32_t)equation_constraint);
    EXPECT_EQ(c.variable, 0);
    EXPECT_EQ(c.tree->op, op::subop);
    // The second constraint is filed as (integral(u) - integral(v)) - 0. The outer subtraction
    // comes from the equal sign and the inner one from the script.
    EXPECT_EQ(c.tree->c1()->op, op::subop);
    EXPECT_EQ(c.tree->c1()->c1()->op, op::volint);

    // Even a constant factor in front of an integral is refused, and so is adding a plain variable
    // to one.
    EXPECT_EQ(failure_of({"VARIABLES u EQUATIONS u = 1 CONSTRAINTS 2 * integral(u) = 1"}),
              "Only Integrals may be constrained");
    EXPECT_EQ(failure_of({"VARIABLES u EQUATIONS u = 1 CONSTRAINTS integral(u) + u = 1"}),
              "Only Integrals may be constrained");
}

TEST(EquationActions, InitialValues) {
    Script s;
    ASSERT_TRUE(
        s.run({"VARIABLES u, W = VECTOR(wx, wy), p = COMPLEX(pr, pim)", "INITIAL VALUES", "  u = 1",
               "  dt(u) = 2", "  W = vector(3, 4)", "  p = complex(5, 6)", "  LAMBDA = 7", "END"}))
        << s.message;
    Formulas& f = s.formulas;
    // The time derivative goes to its own list and leaves u's value alone.
    ASSERT_NE(f.initial_values[1], nullptr);
    EXPECT_EQ(f.initial_values[1]->value(), 1);
    ASSERT_NE(f.initial_derivatives[1], nullptr);
    EXPECT_EQ(f.initial_derivatives[1]->value(), 2);
    EXPECT_EQ(s.pde.variables[1].has_initial_dt, 1);
    // The derivative list has a slot for each variable; those given no dt() value stay null.
    EXPECT_EQ(f.initial_derivatives[2], nullptr);
    const int parts[4] = {op::vxcomp, op::vycomp, op::realpart, op::imagpart};
    // Variable 1 is u, so W's parts are 2 and 3 and p's are 4 and 5. Subtracting 2 picks the
    // operator: variable 4 gives parts[2], realpart.
    for (int v = 2; v <= 5; v++) {
        ASSERT_NE(f.initial_values[v], nullptr) << v;
        EXPECT_EQ(f.initial_values[v]->op, parts[v - 2]) << v;
    }
    EXPECT_EQ(f.initial_values[2]->c1()->op, op::vector);
    // The parts of W each hold their own copy of vector(3, 4), not a shared subtree.
    EXPECT_NE(f.initial_values[2]->c1(), f.initial_values[3]->c1());
    // LAMBDA is not a variable of the script. Its value goes to the eigenvalue guess instead of
    // the initial value list.
    ASSERT_NE(s.rec().eigen_guess, nullptr);
    EXPECT_EQ(s.rec().eigen_guess->value(), 7);

    // Of the derivatives, dt() is accepted on the left side but dx() is not; a coordinate such as
    // x is no target either.
    EXPECT_EQ(failure_of({"VARIABLES u INITIAL VALUES dx(u) = 1"}), "Illegal Function reference");
    EXPECT_EQ(failure_of({"VARIABLES u INITIAL VALUES x = 1"}),
              "The name of a VARIABLE is required");
}

TEST(EquationActions, SolutionControls) {
    Script s;
    ASSERT_TRUE(s.run({"VARIABLES u EQUATIONS u = 1",
                       "RESOLVE (u) ON 'left' (u, 2) ON REGION 'right'", "FRONT (u, 0.5)",
                       "TIME 0 TO 1 HALT = 3 LIMIT = 5 CRITICAL = 0.5, 0.7 (0.9)", "END"}))
        << s.message;
    ParseRecords& r = s.rec();
    FitList& fits = s.formulas.fits;
    // One RESOLVE takes several entries without a comma between them. resolve_list and front_list
    // hold numbers into the shared fits table, and op tells the two kinds apart.
    ASSERT_EQ(r.resolve_list.length(), 2);
    const FitRecord& a = fits.record(r.resolve_list[1]);
    const FitRecord& b = fits.record(r.resolve_list[2]);
    EXPECT_EQ(a.op, op::resolfun);
    // The second argument is optional and stays null when left out, as in (u).
    EXPECT_EQ(a.second, nullptr);
    ASSERT_EQ(a.selector_names.size(), 1u);
    // Selector names keep the case in which they were quoted, unlike coordinate names. ON and ON
    // REGION both file the name.
    EXPECT_EQ(a.selector_names[0], "left");
    ASSERT_NE(b.second, nullptr);
    EXPECT_EQ(b.second->value(), 2);
    ASSERT_EQ(b.selector_names.size(), 1u);
    EXPECT_EQ(b.selector_names[0], "right");
    ASSERT_EQ(r.front_list.length(), 1);
    EXPECT_EQ(fits.record(r.front_list[1]).op, op::Frontop);
    EXPECT_TRUE(r.halt_given);
    EXPECT_EQ(r.halt_value, 3);
    EXPECT_EQ(r.time_limit, 5);
    // Values may follow each other after a comma or in parentheses: 0.5, 0.7 (0.9) gives three
    // times in script order.
    ASSERT_EQ(r.critical_times.length(), 3);
    EXPECT_EQ(r.critical_times[1], 0.5);
    EXPECT_EQ(r.critical_times[3], 0.9);

    Script h;
    ASSERT_TRUE(h.run({"VARIABLES u EQUATIONS u = 1 TIME 0 TO 1 HALT u > 2", "END"})) << h.message;
    ASSERT_NE(h.rec().halt_condition, nullptr);
    // HALT without an equal sign takes a condition, kept as a tree. HALT = 3 above is kept as a
    // plain number.
    EXPECT_EQ(h.rec().halt_condition->op, op::gtrop);
}

TEST(EquationActions, Optimisation) {
    Script s;
    ASSERT_TRUE(s.run(
        {"VARIABLES u EQUATIONS u = 1", "MAXIMIZE u VERSUS p(1, 0.1) q(2, 0.5, 0, 4)", "END"}))
        << s.message;
    OptimisationRequest& o = s.rec().optimisation;
    EXPECT_TRUE(o.requested);
    EXPECT_TRUE(o.maximise);
    ASSERT_NE(o.objective, nullptr);
    // Maximising u is filed as the negated expression, so the objective has one direction,
    // downwards, whichever keyword was used.
    EXPECT_EQ(o.objective->op, op::negateop);
    EXPECT_EQ(s.pde.STAGES, 0xFFFFFFF);
    ASSERT_EQ(o.parameters.length(), 2);
    // p(1, 0.1) gives only a start and a step, so its limits are the wide defaults. q(2, 0.5, 0,
    // 4) adds a lower and an upper limit.
    EXPECT_EQ(o.lower[1], -1e300);
    EXPECT_EQ(o.upper[1], 1e300);
    EXPECT_EQ(o.start[2], 2);
    EXPECT_EQ(o.step[2], 0.5);
    EXPECT_EQ(o.lower[2], 0);
    EXPECT_EQ(o.upper[2], 4);
    ASSERT_EQ(o.bounded.length(), 1);
    // bounded lists positions in the parameter list, and only q, the second, was given limits.
    EXPECT_EQ(o.bounded[1], 2);
    // p was not defined earlier in the script. Naming it after VERSUS creates the parameter, marks
    // it for optimisation and defines it with its start value, 1.
    const IDRecord* p = s.symbol("P");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, sym::parameter);
    EXPECT_TRUE(s.formulas.params.record(p->number).optimise);
    EXPECT_EQ(s.formulas.params.record(p->number).def->value(), 1);

    Script m;
    ASSERT_TRUE(m.run({"VARIABLES u EQUATIONS u = 1 MINIMIZE u VS p(1, 0.1)", "END"}));
    // MINIMIZE keeps the expression as written, so the tree is the bare variable with no negation.
    // VS is accepted in place of VERSUS.
    EXPECT_EQ(m.rec().optimisation.objective->op, op::varble);
    EXPECT_FALSE(m.rec().optimisation.maximise);
    // A name already in use as a variable cannot become an optimisation parameter.
    EXPECT_EQ(failure_of({"VARIABLES u EQUATIONS u = 1 MINIMIZE u VS u(1, 0.1)"}),
              "Bad Identifier Class");
}

} // namespace
