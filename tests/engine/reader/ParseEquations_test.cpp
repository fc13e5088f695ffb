// The store operations behind the variable, equation and boundary-condition
// statements: vector and complex declarations, array members, boundary
// conditions per component, constraint expressions and mesh movers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symbolic/CoordinateMetric.h"
#include "trees/NodeBuild.h"
#include "vocabulary/BCSet.h"
#include "script/ScriptActions.h"
#include "support/EquationScript.h"

namespace {

using node_build::bin;
using node_build::num;

TEST(ParseEquations, VectorAndComplexDeclarations) {
    Script s;
    ASSERT_TRUE(s.run({"VARIABLES a, U = VECTOR(ux, 0, uz), p = COMPLEX(pr, pim), b", "END"}))
        << s.message;
    ASSERT_EQ(s.pde.variables.count(), 6);
    const char* names[] = {"A", "UX", "UZ", "PR", "PIM", "B"};
    for (int v = 1; v <= 6; v++)
        EXPECT_EQ(s.name(v), names[v - 1]) << v;
    EXPECT_EQ(s.pde.variable_count, 6);
    // U is no variable itself: its first component took its number.
    const IDRecord* u = s.symbol("U");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->kind, sym::vector_variable);
    EXPECT_EQ(PDEParserData::vector_component(*u, 1), 2);
    EXPECT_EQ(PDEParserData::vector_component(*u, 2), 0); // an integer leaves its slot empty
    EXPECT_EQ(PDEParserData::vector_component(*u, 3), 3);
    EXPECT_EQ(s.pde.variables[3].component, 3);
    EXPECT_EQ(s.symbol("UX")->kind, sym::variable);
    EXPECT_EQ(s.symbol("UZ")->number, 3);
    const IDRecord* p = s.symbol("P");
    EXPECT_EQ(p->kind, sym::complex_variable);
    EXPECT_EQ(p->number, 4);
    EXPECT_EQ(s.pde.variables[4].imag_part, 5);
    EXPECT_EQ(s.pde.variables[5].real_part, 4);
    EXPECT_EQ(s.pde.variables[5].complex_member, 1);
    // A VECTOR declaration fixes the coordinate system.
    EXPECT_TRUE(s.pde.metric->installed);
    // Used as a value, U is the vector of its components in x, y, z order; the slot it
    // leaves empty is zero.
    PDEValue name;
    name.symbol = const_cast<IDRecord*>(u);
    Tree* t = ScriptActions::name_leaf(s.d, name);
    ASSERT_EQ(t->op, op::vector);
    const int parts[] = {2, 0, 3};
    for (int k = 1; k <= 3; k++) {
        const Tree* c = t->child(k);
        ASSERT_NE(c, nullptr) << k;
        if (!parts[k - 1]) {
            EXPECT_EQ(c->op, op::realzero);
            continue;
        }
        EXPECT_EQ(c->op, op::varble) << k;
        EXPECT_EQ(c->index, parts[k - 1]) << k;
        EXPECT_STREQ(c->record()->name.c_str(), names[parts[k - 1] - 1]) << k;
    }
    Tree::free_tree(&t);

    EXPECT_EQ(failure_of({"VARIABLES u, U = VECTOR(ux, u)"}), "Name has already been defined");
    EXPECT_EQ(failure_of({"VARIABLES p = COMPLEX(pr, pr)"}), "Name has already been defined");
}

TEST(ParseEquations, ArrayMembersAndVariableNames) {
    Script s;
    ASSERT_TRUE(s.run({"VARIABLES u_1, u_2, k", "END"})) << s.message;
    // u = ARRAY[2] leaves u naming the array: its number the first member's, count 2.
    IDRecord* u = new IDRecord("U");
    u->kind = sym::variable_array;
    u->number = 1;
    u->second = 2;
    s.d.scopes.tables[1]->insert(u);
    PDEValue name, index;
    name.symbol = u;
    index.tree = num(2);
    EXPECT_EQ(s.d.indexed_var(name, index), s.symbol("U_2"));
    EXPECT_EQ(name.symbol, s.symbol("U_2"));
    EXPECT_EQ(s.d.forcevar(name), 2);
    name.symbol = u;
    EXPECT_EQ(s.d.forcevar(name), 1);
    Tree::free_tree(&index.tree);
    index.tree = num(3);
    try {
        s.d.indexed_var(name, index);
        ADD_FAILURE() << "u_3 was found";
    } catch (const RTException& e) {
        EXPECT_STREQ(e.message, "Undefined Name");
    }
    name.symbol = s.symbol("K");
    Tree::free_tree(&index.tree);
    index.tree = num(1);
    EXPECT_EQ(s.d.indexed_var(name, index), nullptr); // not an array
    Tree::free_tree(&index.tree);
    name.symbol = s.d.builtins.lookup("PI");
    EXPECT_THROW(s.d.forcevar(name), RTException);
}

TEST(ParseEquations, BoundaryValuesPerComponent) {
    Script s;
    ASSERT_TRUE(s.run(
        {"VARIABLES a, U = VECTOR(ux, uy), p = COMPLEX(pr, pim)", "GLOBAL VARIABLES g", "END"}))
        << s.message;
    BCList& list = s.formulas.bc_sets.list;
    const TextLoc at;
    // Conditions given on surface 1 of the region land in its row of the work arrays.
    s.d.surface_count = 1;
    s.d.current_surface = 1;
    s.d.curdurfbcid.resize(2);
    s.d.bc_target = 1;
    s.d.applybc(bc_val, s.symbol("A"), num(1), at);
    s.d.applybc(bc_val, s.symbol("A"), num(1), at); // the same record again
    Tree* v = bin(op::vector, num(1), num(2));
    v->arity = 2;
    s.d.applybc(bc_nat, s.symbol("U"), v, at);
    s.d.applybc(bc_val, s.symbol("P"), bin(op::complexval, num(1), num(2)), at);
    const NVector& row = s.d.curdurfbcid[1];
    ASSERT_EQ(row.length(), 5);
    for (int v = 1; v <= 5; v++)
        EXPECT_EQ(row[v], v) << v; // record v for variable v; A's second condition shared
    ASSERT_EQ(list.count(), 5);
    const int parts[] = {op::realval, op::vxcomp, op::vycomp, op::realpart, op::imagpart};
    for (int n = 1; n <= 5; n++) {
        EXPECT_EQ(list.record(n).value->op, parts[n - 1]) << n;
        EXPECT_EQ(list.record(n).order, 1);
        EXPECT_EQ(list.record(n).variable, n);
    }
    EXPECT_EQ(list.record(2).kind, bc_nat);
    EXPECT_NE(list.record(2).value->c1(), list.record(3).value->c1());

    struct Case {
        const char* variable;
        Tree* value;
        const char* message;
    } cases[] = {
        {"A", new Tree(1.0, 2.0, 0.0), "Scalar value required"},
        {"U", num(1), "Vector value required"},
        {"P", num(1), "Complex value required"},
        {"G", num(1), "Cannot generate BC for this variable type"},
    };
    for (const Case& c : cases) {
        try {
            s.d.applybc(bc_val, s.symbol(c.variable), c.value, at);
            ADD_FAILURE() << c.variable;
        } catch (const RTException& e) {
            EXPECT_STREQ(e.message, c.message) << c.variable;
        }
    }

    // Outside a path and a surface the condition has nowhere to go.
    s.d.current_surface = 0;
    EXPECT_THROW(s.d.applybc(bc_val, s.symbol("A"), num(3), at), RTException);
}

TEST(ParseEquations, IntegralOnly) {
    // Integrals are leaves naming their fit records.
    auto integral = [](int code) { return new Tree(code); };
    struct Case {
        Tree* tree;
        bool integral;
    } cases[] = {
        {integral(op::volint), true},
        {integral(op::bdryint), true},
        {bin(op::subop, integral(op::areaint), integral(op::surfint)), true},
        {bin(op::addop, integral(op::volint),
             bin(op::subop, integral(op::volint), integral(op::volint))),
         true},
        {bin(op::mulop, num(2), integral(op::volint)), false},
        {bin(op::addop, integral(op::volint), num(1)), false},
        {num(1), false},
    };
    for (Case& c : cases) {
        EXPECT_EQ(PDEParserData::integral_only(c.tree), c.integral);
        Tree::free_tree(&c.tree);
    }
}

TEST(ParseEquations, MeshMoverTakesTheVelocityUnderGrad) {
    Script s;
    ASSERT_TRUE(s.run({"VARIABLES xm, v", "END"})) << s.message;
    s.pde.variables[1].moves = 1;
    ASSERT_TRUE(s.run({"EQUATIONS xm: div(grad(xm)) = 0 v: div(grad(v)) = 0", "END"})) << s.message;
    const Tree* g = s.eq(1).tree->c1()->c1();
    ASSERT_EQ(g->op, op::grad);
    ASSERT_EQ(g->c1()->op, op::deriv);
    EXPECT_EQ(g->c1()->tag(1), time_tag);
    EXPECT_EQ(g->c1()->c1()->op, op::varble);
    // v moves nothing: its equation stays as written.
    EXPECT_EQ(s.eq(2).tree->c1()->c1()->c1()->op, op::varble);
}

TEST(ParseEquations, TimeDependence) {
    Script s;
    ASSERT_TRUE(s.run({"VARIABLES t", "END"})) << s.message;
    try {
        s.d.set_timedep(TextLoc());
        ADD_FAILURE() << "T is a variable";
    } catch (const RTException& e) {
        EXPECT_STREQ(e.message, "Duplicate use of time variable T");
    }
    EXPECT_EQ(s.pde.time_dependent, 1);
    EXPECT_FALSE(s.rec().staged_time);

    Script staged;
    staged.pde.STAGES = 3;
    ASSERT_TRUE(staged.run({"VARIABLES u EQUATIONS dt(u) = 1 TIME 0 TO 1", "END"}))
        << staged.message;
    EXPECT_TRUE(staged.rec().staged_time);
    EXPECT_TRUE(staged.pde.metric->time_installed);

    // A STAGED list read before the time coordinate marks the problem too.
    Script listed;
    ASSERT_TRUE(listed.run(
        {"DEFINITIONS k = STAGED(1, 2)", "VARIABLES u EQUATIONS dt(u) = k", "TIME 0 TO 1", "END"}))
        << listed.message;
    EXPECT_TRUE(listed.rec().staged_time);
}

} // namespace
