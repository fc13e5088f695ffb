// Equation records, the equation list and the equation sets.
#include "analysis/Equation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "symbolic/Modifier.h"
#include "support/TreeBuild.h"

using namespace tb;

namespace {

// Stands in for the whole problem: each callback answers from a plain member, so a test sets a
// switch or a map entry and the code under test sees it on its next call. What comes back out is
// kept in log and questions for the checks.
struct Problem : EquationContext {
    EquationList list;
    ModifierContext definitions;
    // Members are constructed in declaration order, so definitions has to stay above modifier,
    // which takes it in its initializer.
    Modifier modifier{definitions, 0};
    bool nonlinear_switch = false;
    bool report = false;
    bool answer = true;
    std::vector<std::string> log, questions;
    std::map<int, BitVector> regions, faces, edges;
    std::map<int, Tree*> params;
    int stage_number = 0;

    // The list keeps this object's address and passes it to the equations as their problem
    // pointer, so a Problem must stay where it was built.
    Problem() { list.bind(this); }
    ~Problem() override {
        // The map owns its trees. Each is freed once here, so the same tree must not be entered
        // under two numbers.
        for (auto& [n, t] : params)
            Tree::free_tree(&t);
    }
    const EquationList& equation_list() const override { return list; }
    bool select_nonlinear() const override { return nonlinear_switch; }
    bool report_discontinuities() const override { return report; }
    const char* variable_name(int v) const override { return v == 1 ? "U" : "V"; }
    // The three counts differ on purpose of the checks: a flag vector sized by the wrong count
    // shows up as a wrong length, as in the test for 7 edges.
    int region_count() const override { return 3; }
    int face_count() const override { return 5; }
    int edge_count() const override { return 7; }
    // A number without an entry gives null, not an empty vector. The pointer stays good while
    // other entries are added, because std::map does not move its elements.
    static const BitVector* in(const std::map<int, BitVector>& m, int n) {
        auto it = m.find(n);
        return it == m.end() ? nullptr : &it->second;
    }
    const BitVector* integral_regions(int n) const override { return in(regions, n); }
    const BitVector* integral_faces(int n) const override { return in(faces, n); }
    const BitVector* integral_edges(int n) const override { return in(edges, n); }
    const Tree* parameter_definition(int n) const override {
        auto it = params.find(n);
        return it == params.end() ? nullptr : it->second;
    }
    int stage() const override { return stage_number; }
    void job_log(const char* text) override { log.push_back(text); }
    // The suggested default is ignored; the reply is whatever the test stored in answer.
    bool ask_yes_no(const char* text, bool) override {
        questions.push_back(text);
        return answer;
    }
};

// Values are narrowed to 16 bits, so they must lie in 0 to 65535.
NVector list_of(std::initializer_list<int> xs) {
    NVector v;
    for (int x : xs)
        v.push((uint16_t)x);
    return v;
}
// NVector counts from 1 and std::vector from 0, so element i lands at position i - 1.
std::vector<int> items(const NVector& v) {
    std::vector<int> r;
    for (int i = 1; i <= v.length(); i++)
        r.push_back(v[i]);
    return r;
}
// Only adds bits; those already set stay. The tests pass p.regions[n] and the like, where the map
// creates the entry on first use.
BitVector& bits(BitVector& b, std::initializer_list<int> on) {
    for (int i : on)
        b.set(i);
    return b;
}

} // namespace

TEST(EquationList, AppendGrowsByEightAndSetTreeReplaces) {
    Problem p;
    for (int i = 1; i <= 8; i++)
        EXPECT_EQ(p.list.append(equation_field), i);
    // Eight records fill the first block exactly, so it is the ninth append that makes the
    // capacity go from 8 to 16.
    EXPECT_EQ(p.list.capacity, 8);
    EXPECT_EQ(p.list.append(equation_constraint), 9);
    EXPECT_EQ(p.list.capacity, 16);
    const Equation* e = p.list.get(9);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, 9u);
    EXPECT_EQ(e->kind, (uint32_t)equation_constraint);
    EXPECT_EQ(e->problem, &p);
    EXPECT_EQ(p.list.get(10), nullptr);
    EXPECT_STREQ(e->flag_vregions.name, "flag_vregions");
    EXPECT_STREQ(e->flag_edges.name, "flag_edges");
    // Earlier equations survive the growth.
    EXPECT_EQ(p.list.get(3)->number, 3u);
    p.list.set_tree(3, num(1));
    // Replacing a tree must leave the second one in place, hence the value 2 below.
    p.list.set_tree(3, num(2));
    EXPECT_EQ(p.list.get(3)->tree->value(), 2.0);
    // 12 lies within the capacity of 16 but past the 9 records in use, so the limit tested is the
    // length. A first member of -1 would mean that nothing was raised.
    EXPECT_NE(raised([&] { p.list.set_tree(12, num(1)); }).first, -1);
    p.list.clear();
    EXPECT_EQ(p.list.length(), 0);
    EXPECT_EQ(p.list.capacity, 0);
}

TEST(EquationSets, VariablesCouplingAndFinalSets) {
    Problem p;
    EquationSets sets;
    sets.bind(&p);
    for (int i = 1; i <= 6; i++)
        p.list.append(equation_field);
    const int s1 = sets.new_set(set_equations);
    const int s2 = sets.new_set(set_then);
    EXPECT_EQ(s1, 1);
    EXPECT_EQ(s2, 2);
    // Variable 3 is added before variable 1, so the expected lists prove sorting by variable, with
    // the equations moved along: 1 pairs with equation 2, and 3 with equation 1.
    sets.set(s1).add(3, 1, false);
    sets.set(s1).add(1, 2, true);
    sets.set(s2).add(2, 3, false);
    sets.set(s2).add(3, 4, false);
    NVector vars, eqs;
    // Starts as true so that the later false can only come from the call.
    bool nonlinear = true;
    EXPECT_TRUE(sets.set(s1).list_variables(vars, eqs, nonlinear));
    EXPECT_EQ(items(vars), (std::vector<int>{1, 3}));
    EXPECT_EQ(items(eqs), (std::vector<int>{2, 1}));
    EXPECT_FALSE(nonlinear);
    // Equation 2 belongs to variable 1 in this set, so its mark alone makes the set nonlinear.
    p.list.get(2)->nonlinear = 1;
    sets.set(s1).list_variables(vars, eqs, nonlinear);
    EXPECT_TRUE(nonlinear);
    p.list.get(2)->nonlinear = 0;
    // With the equation's own mark cleared again, the switch is the only thing left that can give
    // true.
    p.nonlinear_switch = true;
    sets.set(s1).list_variables(vars, eqs, nonlinear);
    EXPECT_TRUE(nonlinear);
    // Variable 3 in both sets: once, with the later set's equation.
    EXPECT_EQ(sets.coupled_variables(vars, eqs, nonlinear, list_of({s1, s2})), 3);
    // The first set gives 1 with equation 2 and 3 with equation 1; the second gives 2 with
    // equation 3 and 3 with equation 4. The last pair overrides equation 1, leaving 2, 3, 4.
    EXPECT_EQ(items(vars), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(items(eqs), (std::vector<int>{2, 3, 4}));
    EXPECT_FALSE(nonlinear); // the switch does not count here
    p.list.get(3)->nonlinear = 1;
    sets.coupled_variables(vars, eqs, nonlinear, list_of({s1, s2}));
    EXPECT_TRUE(nonlinear);
    // No FINALLY set among kinds 1 and 2: false, outputs unchanged.
    EXPECT_FALSE(sets.final_variables(vars, eqs, nonlinear, list_of({s1, s2})));
    EXPECT_EQ(items(vars), (std::vector<int>{1, 2, 3}));
    const int s3 = sets.new_set(set_finally);
    sets.set(s3).add(5, 6, false);
    sets.set(s3).add(4, 5, false);
    // Variables 1 and 3 of the first set are passed over; only the FINALLY set contributes, again
    // sorted by variable.
    EXPECT_TRUE(sets.final_variables(vars, eqs, nonlinear, list_of({s1, s3})));
    EXPECT_EQ(items(vars), (std::vector<int>{4, 5}));
    EXPECT_EQ(items(eqs), (std::vector<int>{5, 6}));
    // An empty set reports false; nine sets at most.
    const int empty = sets.new_set(set_initial);
    EXPECT_FALSE(sets.set(empty).list_variables(vars, eqs, nonlinear));
    while (sets.count() < EquationSets::max_sets)
        EXPECT_GT(sets.new_set(set_then), 0);
    // A full table is reported by the number 0, which no real set has, since numbering starts at
    // 1.
    EXPECT_EQ(sets.new_set(set_then), 0);
}

TEST(Equation, RegionFlagsFollowIntegralsAndParameters) {
    Problem p;
    bits(p.regions[1], {2});
    bits(p.faces[1], {4});
    bits(p.edges[1], {1, 6});
    bits(p.regions[2], {3});
    // Parameter 5 holds a volume integral over region 3; stage 2 of parameter 6 is 7.
    p.params[5] = new Tree(op::volint, 2);
    p.params[7] = new Tree(op::volint, 2);
    const int n = p.list.append(equation_constraint);
    // The integral sits below a subtraction, so marking has to descend into operands. Its index 1
    // selects the entries filled above in all three maps.
    p.list.set_tree(n, bin(op::subop, new Tree(op::surfint, 1), num(1)));
    Equation& e = *p.list.get(n);
    e.region_flags();
    EXPECT_TRUE(e.flag_sregions.test(2));
    EXPECT_FALSE(e.flag_sregions.test(1));
    EXPECT_TRUE(e.flag_faces.test(4));
    EXPECT_TRUE(e.flag_edges.test(1));
    EXPECT_TRUE(e.flag_edges.test(6));
    // Regions reached through a surface integral are marked in flag_sregions and must not leak
    // into flag_vregions.
    EXPECT_EQ(e.flag_vregions.count(), 0);
    EXPECT_EQ(e.flag_edges.length(), 7);
    // Through a parameter's definition; recomputing clears the earlier marks.
    p.list.set_tree(n, bin(op::addop, new Tree(op::param, 5), new Tree(op::timeint, 1)));
    e.region_flags();
    EXPECT_TRUE(e.flag_vregions.test(3));
    EXPECT_EQ(e.flag_sregions.count(), 0);
    // A staged parameter uses the current stage's record.
    p.list.set_tree(n, new Tree(op::stageparam, 6));
    e.region_flags();
    // There is no entry 6, so stage 0 marks nothing. Entries 5 and 7 would both mark region 3, so
    // the zero also shows that neither was read.
    EXPECT_EQ(e.flag_vregions.count(), 0);
    // Stage 2 of parameter 6 is entry 6 + 2 - 1 = 7, whose volume integral 2 covers region 3.
    p.stage_number = 2;
    e.region_flags();
    EXPECT_TRUE(e.flag_vregions.test(3));
}

TEST(Equation, ConditionalJacobianWarnsOnce) {
    Problem p;
    Names n;
    const int k = p.list.append(equation_field);
    Equation& e = *p.list.get(k);
    e.variable = 1;
    // Builds a new tree on every call, because each Owned frees the one it holds.
    auto if_on_u = [&] {
        return tri(op::ifthen, par(n, "A"), par(n, "B"), bin(op::gtrop, var(n, "U", 1), num(0)));
    };
    Owned term(bin(op::mulop, num(2), if_on_u()));
    EXPECT_TRUE(e.block_conditionals(term, p.modifier, "the Jacobian Matrix"));
    // The IF is the second factor of 2 * IF(U > 0, A, B). Its index goes to 1 as the mark that it
    // was found, while an IF on a coordinate keeps 0.
    EXPECT_EQ(term->c2()->index, 1);
    ASSERT_EQ(p.log.size(), 1u);
    EXPECT_EQ(p.log[0], "WARNING: Equation analysis shows that the Jacobian Matrix for variable U "
                        "contains a conditional expression.\nThis can cause instability or slow "
                        "execution.\n");
    Owned again(if_on_u());
    // The result is still true, but the equation has already warned, so the log does not grow even
    // though the text names another matrix.
    EXPECT_TRUE(e.block_conditionals(again, p.modifier, "the Time Jacobian"));
    EXPECT_EQ(p.log.size(), 1u);
    // USTEP of a coordinate, or an IF on a coordinate: no variable, no warning.
    const int k2 = p.list.append(equation_field);
    // A new equation has not warned yet, so silence in the next checks comes from the coordinates
    // and not from an earlier warning.
    Equation& f = *p.list.get(k2);
    Owned step(un(op::ustepf, Tree::CoordTag(1)));
    EXPECT_FALSE(f.block_conditionals(step, p.modifier, "the Jacobian Matrix"));
    Owned on_x(tri(op::ifthen, num(1), num(2), bin(op::gtrop, Tree::CoordTag(1), num(0))));
    EXPECT_FALSE(f.block_conditionals(on_x, p.modifier, "the Jacobian Matrix"));
    EXPECT_EQ(on_x->index, 0);
    Owned step_u(un(op::ustepf, var(n, "U", 1)));
    EXPECT_TRUE(f.block_conditionals(step_u, p.modifier, "the Jacobian Matrix"));
    EXPECT_EQ(p.log.size(), 2u);
}

TEST(Equation, ReportedDiscontinuityAsksAndStopsOnNo) {
    Problem p;
    Names n;
    // With reporting on, a conditional is put as a question instead of only being logged, and a no
    // raises stop_parse.
    p.report = true;
    p.answer = false;
    const int k = p.list.append(equation_field);
    Equation& e = *p.list.get(k);
    e.variable = 2;
    Owned term(tri(op::ifthen, num(1), num(2), bin(op::ltnop, var(n, "V", 2), num(0))));
    term->loc.start_line = 12;
    auto r = raised([&] { e.block_conditionals(term, p.modifier, "the Jacobian Matrix"); });
    EXPECT_EQ(r.first, stop_parse);
    EXPECT_NE(r.second.find("for variable V contains a conditional"), std::string::npos);
    ASSERT_EQ(p.questions.size(), 1u);
    const std::string& q = p.questions[0];
    // "Continue?" is 9 characters long. A shorter question would make the subtraction wrap and
    // substr throw.
    EXPECT_EQ(q.substr(q.size() - 9), "Continue?");
    // A yes goes on.
    p.answer = true;
    // Uses a second equation because a conditional is reported once per equation, and the first
    // has had its report.
    const int k2 = p.list.append(equation_field);
    Owned t2(tri(op::ifthen, num(1), num(2), bin(op::ltnop, var(n, "V", 2), num(0))));
    EXPECT_TRUE(p.list.get(k2)->block_conditionals(t2, p.modifier, "the Jacobian Matrix"));
}
