#include <gtest/gtest.h>

#include "analysis/ProblemContext.h"
#include "support/ProblemFixture.h"
#include "support/TreeBuild.h"

namespace {

using tb::bin;
using tb::num;
using tb::print;
using tb::raised;

TEST(ProblemContext, AnswersFromTheProblemAndItsDomain) {
    pfix::Problem p("CARTESIAN2", 3);
    int u = p.variable("U");
    int g = p.variable("G", true);
    p.pd.domain->regions[2]->void_flag = 1;
    p.pd.domain->regions[3]->kind = excludereg;
    p.pd.STAGES = 3;
    p.pd.stage = 2;
    p.pd.vbasisid.resize(2, 2);
    p.pd.vbasisid[1] = 7;

    ProblemContext& c = p.f->contexts(1);
    EXPECT_STREQ(c.variable_name(u), "U");
    EXPECT_EQ(c.variable_name(3), nullptr);
    EXPECT_FALSE(c.variable_is_global(u));
    EXPECT_TRUE(c.variable_is_global(g));
    EXPECT_EQ(c.variable_basis(u), 7);
    EXPECT_EQ(c.dimension(), 2);
    EXPECT_EQ(c.region_count(), 3);
    EXPECT_TRUE(c.region_eligible(1));
    EXPECT_FALSE(c.region_eligible(2)); // void
    EXPECT_FALSE(c.region_eligible(3)); // exclude region
    EXPECT_FALSE(c.region_eligible(4));
    EXPECT_EQ(c.stage(), 2);
    ASSERT_NE(c.coordinate_entry(2), nullptr);
    EXPECT_STREQ(c.coordinate_entry(2)->c_str(), "Y");
    EXPECT_EQ(&c.equation_list(), &p.f->equations);
    // The same adapter serves every region.
    EXPECT_EQ(&p.f->contexts(2), &c);
    EXPECT_EQ(c.region(), 2);
}

TEST(ProblemContext, ParameterDefinitionsFollowTheRegion) {
    pfix::Problem p("CARTESIAN2", 2);
    int k = p.parameter("K", num(1));
    p.f->params.define(k, 2, 0, num(5));
    ProblemContext& c = p.f->contexts(1);
    EXPECT_DOUBLE_EQ(c.parameter_definition(k)->value(), 1);
    p.f->contexts(2);
    EXPECT_DOUBLE_EQ(c.parameter_definition(k)->value(), 5);
    EXPECT_EQ(c.parameter_definition(k + 1), nullptr);
    EXPECT_TRUE(c.uses_regional_parameter(tb::Owned(p.par(k))));

    // The Modifier made from the contexts expands the region's definition.
    ModifierContext mc;
    c.fill(mc);
    Modifier m(mc, 2);
    tb::Owned t(m.copy_params(bin(op::mulop, p.par(k), p.coord(1))));
    EXPECT_EQ(print(t), print(tb::Owned(bin(op::mulop, num(5), p.coord(1)))));
}

TEST(ProblemContext, DifferentiatesAndExpandsThroughTheProblem) {
    pfix::Problem p("CARTESIAN2");
    int u = p.variable("U");
    ProblemContext& c = p.f->contexts(1);
    // d(u*u)/du holds the basis function of u; d(x)/du is zero.
    tb::Owned d(c.differentiator().differentiate(bin(op::mulop, p.var(u), p.var(u)), -u));
    EXPECT_NE(p.f->modifier->find_op(d, op::febasis), nullptr);
    tb::Owned z(c.differentiator().differentiate(p.coord(1), -u));
    EXPECT_EQ(z->op, op::realzero);

    // grad(u) in the problem's Cartesian plane is the vector of its two derivatives.
    tb::Owned g(c.expander().expand_vecops(tb::un(op::grad, p.var(u))));
    ASSERT_EQ(g->op, op::vector);
    const std::string s = print(g);
    EXPECT_NE(s.find("X"), std::string::npos) << s;
    EXPECT_NE(s.find("Y"), std::string::npos) << s;

    // Stored fit derivatives are kept per record and direction; a new one replaces the old.
    c.store_fit_derivative(2, -1, num(3));
    c.store_fit_derivative(2, -1, num(4));
    c.store_fit_derivative(2, 1, num(6));
    EXPECT_DOUBLE_EQ(c.fit_derivative(2, -1)->value(), 4);
    EXPECT_DOUBLE_EQ(c.fit_derivative(2, 1)->value(), 6);
    EXPECT_EQ(c.fit_derivative(3, 1), nullptr);
}

TEST(ProblemContext, MissingRecordsAreNamed) {
    pfix::Problem p;
    ProblemContext& c = p.f->contexts();
    // Tables answer from the problem's table list: a table absent there has no keys.
    EXPECT_EQ(c.table_argument(1, 1), 0);
    Table& t = p.f->params.tables.add("data");
    t.keys[0] = 2;
    t.keys[1] = 105;
    EXPECT_EQ(c.table_argument(1, 1), 2);
    EXPECT_EQ(c.table_coordinate(1, 2), 105);
    EXPECT_EQ(c.table_coordinate(1, 3), 0);
    EXPECT_NE(raised([&] { c.transfer_given(1, 1); }).second.find("Transfer 1 has no data item 1"),
              std::string::npos);
    Formulas orphan(nullptr);
    EXPECT_NE(raised([&] { orphan.contexts(); }).second.find("no problem"), std::string::npos);
}

} // namespace
