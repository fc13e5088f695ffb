/*
 * Checks how boundary conditions, global equations and integral constraints turn from parsed trees
 * into residuals and Jacobians. Each test sets up a small problem by hand, runs one of build_bcs,
 * build_globals or build_constraints, and inspects the operators and constants of the trees that
 * come back. The boundary tests attach their conditions through put_condition, which needs the
 * variables and edges to exist already. Expected trees are compared by shape, so a change in how
 * results are simplified can show up here.
 */
#include <gtest/gtest.h>

#include "analysis/Formulas.h"
#include "support/DomainFixtures.h"
#include "support/ProblemFixture.h"
#include "support/TreeBuild.h"

namespace {

using tb::bin;
using tb::num;
using tb::un;

// Zero has a node type of its own, so both forms are accepted. The comparison is exact, and a null
// tree is not a number, not even 0.
bool is_number(const Tree* t, double v) {
    if (!t) return false;
    if (t->op == op::realzero) return v == 0;
    return t->op == op::realval && t->value() == v;
}

// A unit square of one region whose four edges carry BC set `set` (when positive).
void square(pfix::Problem& p) {
    Domain& d = *p.pd.domain;
    // The fixture's regions are dropped first, so that the loop's region is the region 1 that each
    // edge then lists.
    d.regions.clear();
    int loop = line_loop(d, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    loop_region(d, loop);
    for (int e = 1; e <= d.edges.count; e++)
        d.edges[e]->regions.push(1);
}

// The set is indexed by variable and holds the number of a condition in the list. It is sized by
// the variables declared so far, so declare all of them first. A second call for the same edge
// replaces its set rather than adding to it.
void put_condition(pfix::Problem& p, int edge, int v, Tree* value, int kind) {
    int b = p.f->bc_sets.list.add(value, kind, v, 0);
    NVector set;
    set.resize(p.pd.variables.count(), p.pd.variables.count());
    set[v] = b;
    p.pd.domain->edges[edge]->bcset = p.f->bc_sets.find_or_add(set);
}

TEST(FormulasBCs, ValueAndNaturalConditionsGetTheirResidualsAndJacobians) {
    pfix::Problem p;
    square(p);
    int u = p.variable("U");
    int w = p.variable("W");
    // This equation has no tree; it is here to receive the nonlinear flag that the natural
    // condition raises.
    int eq = p.f->equations.append(equation_field);
    p.f->equations.get(eq)->variable = u;
    // Conditions are numbered in the order they are added: the VALUE one is read back below as
    // record 1, the NATURAL one as record 2.
    put_condition(p, 1, u, num(3), bc_val);
    put_condition(p, 2, u, bin(op::mulop, p.var(u), p.var(u)), bc_nat);
    p.f->build_bcs(false);

    // VALUE u = 3: the residual u - 3, the Jacobian 1 for u and 0 for w.
    const BCRecord& value = p.f->bc_sets.list.record(1);
    ASSERT_EQ(value.regions.length(), 1);
    EXPECT_EQ(value.regions[1], 1);
    const Tree* r = value.terms2.get(1);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->op, op::subop) << tb::print(r);
    EXPECT_EQ(r->c1()->op, op::varble);
    EXPECT_TRUE(is_number(r->c2(), 3));
    EXPECT_TRUE(is_number(value.terms1.get(1), 3));
    // d(u)/du: the basis function of u, the unit weight of each of its coefficients.
    const Tree* ju = value.lists1.row(1).get(u);
    ASSERT_NE(ju, nullptr);
    EXPECT_EQ(ju->op, op::febasis) << tb::print(ju);
    EXPECT_TRUE(is_number(value.lists1.row(1).get(w), 0));

    // NATURAL u*u: a boundary integral whose Jacobian depends on u, so the equation of u
    // becomes nonlinear.
    const BCRecord& natural = p.f->bc_sets.list.record(2);
    const Tree* n = natural.terms2.get(1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->op, op::bintegral) << tb::print(n);
    const Tree* j = natural.lists1.row(1).get(u);
    ASSERT_NE(j, nullptr);
    // The derivative of u*u is 2u, which still contains the unknown, unlike the constant-weight
    // Jacobian of the VALUE condition.
    EXPECT_EQ(j->rhs_class, RhsUnknown) << tb::print(j);
    EXPECT_EQ(p.f->equations.get(eq)->nonlinear, 1);
}

TEST(FormulasBCs, ConditionsOnEdgesOfALineAreRefused) {
    pfix::Problem p("CARTESIAN1", 1);
    Domain& d = *p.pd.domain;
    d.dimension = 1;
    int a = joint_at(d, 0, 0), b = joint_at(d, 1, 0);
    // The edge from 0 to 1 is the whole one-dimensional domain, so a value on it is refused;
    // raised returns the message as its second member.
    d.edges.make_line_edge(a, b, d.tol, "");
    int u = p.variable("U");
    put_condition(p, 1, u, num(1), bc_val);
    EXPECT_NE(tb::raised([&] { p.f->build_bcs(false); }).second.find("Use POINT conditions in 1D"),
              std::string::npos);
}

TEST(FormulasBCs, ExplicitConditionsStayAsParsed) {
    pfix::Problem p;
    square(p);
    int u = p.variable("U");
    put_condition(p, 1, u, num(2), bc_expl);
    p.f->build_bcs(false);
    const BCRecord& rec = p.f->bc_sets.list.record(1);
    // No region list and no residual are made, and the value is still the plain 2 that was given.
    EXPECT_EQ(rec.regions.length(), 0);
    EXPECT_EQ(rec.terms2.length(), 0);
    EXPECT_TRUE(is_number(rec.value, 2));
}

TEST(FormulasGlobals, AGlobalOdeGetsItsTimeAndSpatialTerms) {
    pfix::Problem p;
    square(p);
    p.pd.time_dependent = 1;
    int u = p.variable("U");
    int g = p.variable("G", true);
    // dt(g) = -g*g, stored as dt(g) + g*g.
    Tree* dt = new Tree(op::globaldot, g, static_cast<IDRecord*>(p.pd.variables[g].symbol));
    int e = p.f->equations.append(equation_global);
    Equation& eq = *p.f->equations.get(e);
    eq.variable = g;
    p.f->equations.set_tree(e, bin(op::addop, dt, bin(op::mulop, p.var(g), p.var(g))));
    p.f->contexts(0);
    // build_globals runs on its own here, so the matrix it records couplings in is sized for U and
    // G and zeroed by hand. Afterwards (g, g) is 1 and (g, u) is still 0.
    p.f->coupling.Create(2, 2, 0);
    p.f->build_globals(false);

    ASSERT_NE(eq.result1, nullptr); // time term
    EXPECT_NE(p.f->modifier->find_op(eq.result1, op::globaldot), nullptr) << tb::print(eq.result1);
    ASSERT_NE(eq.result2, nullptr); // residual without time terms
    EXPECT_EQ(p.f->modifier->find_op(eq.result2, op::globaldot), nullptr) << tb::print(eq.result2);
    EXPECT_NE(p.f->modifier->find_op(eq.result2, op::globalvar), nullptr);
    // The Jacobians with respect to the global: 2g (depends on g) and a nonzero time entry.
    ASSERT_EQ(eq.global_jacobian.length(), 1);
    // This list counts globals, not variables: G is the second variable but the first global, so
    // its entry is 1.
    const Tree* j = eq.global_jacobian.get(1);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->rhs_class, RhsUnknown) << tb::print(j);
    EXPECT_EQ(eq.nonlinear, 1);
    ASSERT_EQ(eq.global_time_jacobian.length(), 1);
    EXPECT_FALSE(is_number(eq.global_time_jacobian.get(1), 0))
        << tb::print(eq.global_time_jacobian.get(1));
    // The field variable does not enter.
    EXPECT_TRUE(is_number(eq.volume_jacobian.row(1).get(u), 0));
    EXPECT_EQ(p.f->coupling(g, g), 1);
    EXPECT_EQ(p.f->coupling(g, u), 0);
}

TEST(FormulasConstraints, TheIntegralOfAVariableHasAJacobianForItAlone) {
    pfix::Problem p;
    square(p);
    int u = p.variable("U");
    int w = p.variable("W");
    int n = p.f->fits.append();
    p.f->fits.record(n).op = op::volint;
    p.f->fits.record(n).definition = p.var(u);
    int e = p.f->equations.append(equation_constraint);
    // The constraint is integral(u) - 1. Its node carries the fit's number, not the integrand, so
    // the dependence on u can only be found through the fit's definition.
    p.f->equations.set_tree(e, bin(op::subop, new Tree(op::volint, n), num(1)));
    p.f->build_constraints(false);
    const Equation& eq = *p.f->equations.get(e);
    ASSERT_EQ(eq.volume_jacobian.length(), 1);
    const Tree* ju = eq.volume_jacobian.row(1).get(u);
    ASSERT_NE(ju, nullptr);
    EXPECT_FALSE(is_number(ju, 0)) << tb::print(ju);
    EXPECT_TRUE(is_number(eq.volume_jacobian.row(1).get(w), 0))
        << tb::print(eq.volume_jacobian.row(1).get(w));
    EXPECT_EQ(eq.nonlinear, 0);
}

} // namespace
