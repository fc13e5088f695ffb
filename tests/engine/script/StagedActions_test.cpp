// Named boundary-condition groups applied with USE BC, read through the parse step.
#include <gtest/gtest.h>

#include <string>

#include "support/ScriptRun.h"
#include "vocabulary/BCSet.h"

namespace {

struct Groups : ScriptRun {
    bool script(const std::string& path) {
        return read("VARIABLES u v\nEQUATIONS u: div(grad(u)) = 0 v: div(grad(v)) = 0\n"
                    "BOUNDARY CONDITIONS\n  'wall': VALUE(u) = 1 + x NATURAL(v) = 2\n"
                    "  'open': NOBC(u)\n"
                    "BOUNDARIES REGION 1\n  START(0,0) " +
                    path + "\nEND\n");
    }
    // The record of variable v in the set of edge e (0: none).
    const BCRecord* record(int e, int v) {
        const BCSetTable& sets = formulas().bc_sets;
        const int set = domain().edges[e]->bcset;
        if (set == 0) return nullptr;
        const int n = sets.set(set)[v];
        return n ? &sets.list.record(n) : nullptr;
    }
};

TEST_F(Groups, UseBcFilesTheGroupsConditionsWhereItStands) {
    ASSERT_TRUE(script("USE BC 'wall' LINE TO (1,0) TO (1,1) USE BC 'open' LINE TO (0,1) TO CLOSE"))
        << message;
    ASSERT_GE(domain().edges.count, 4);
    for (int e = 1; e <= 2; ++e) {
        const BCRecord* u = record(e, 1);
        const BCRecord* v = record(e, 2);
        ASSERT_NE(u, nullptr) << e;
        ASSERT_NE(v, nullptr) << e;
        EXPECT_EQ(u->kind, bc_val);
        EXPECT_EQ(v->kind, bc_nat);
        ASSERT_NE(u->value, nullptr);
    }
    // The group's NOBC(u) clears u; v keeps its condition.
    EXPECT_EQ(record(3, 1), nullptr);
    EXPECT_NE(record(3, 2), nullptr);

    EXPECT_FALSE(script("USE BC 'none' LINE TO (1,0) TO (1,1) TO CLOSE"));
    EXPECT_EQ(message, "Undefined BC Group Name");
    EXPECT_EQ(line, 7);
}

} // namespace
