// Conditions and INACTIVE lists on arrays of variables, read through the parse step.
#include <gtest/gtest.h>

#include <string>

#include "support/ScriptRun.h"
#include "vocabulary/BCSet.h"

namespace {

struct ArrayConditions : ScriptRun {};

TEST_F(ArrayConditions, EveryElementOfAVariableArrayIsReached) {
    ASSERT_TRUE(read("VARIABLES u w = ARRAY[3]\nEQUATIONS u: div(grad(u)) = 0\n"
                     "w_1: div(grad(w_1)) = 0 w_2: div(grad(w_2)) = 0 w_3: div(grad(w_3)) = 0\n"
                     "BOUNDARIES REGION 1 INACTIVE(w)\n"
                     "  START(0,0) POINT VALUE(w) = 5 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                     "END\n"))
        << message;
    const Region& r = *domain().regions[1];
    EXPECT_EQ(r.varactive[1], 1);
    for (int v = 2; v <= 4; ++v)
        EXPECT_EQ(r.varactive[v], 0) << v;
    // The point condition goes to each element at the path's first joint.
    const BCSetTable& sets = formulas().bc_sets;
    const int set = domain().joints.at(1).bcset;
    ASSERT_GT(set, 0);
    EXPECT_EQ(sets.set(set)[1], 0);
    for (int v = 2; v <= 4; ++v) {
        const int n = sets.set(set)[v];
        ASSERT_NE(n, 0) << v;
        EXPECT_EQ(sets.list.record(n).kind, bc_vpt);
        EXPECT_EQ(sets.list.record(n).variable, v);
    }
}

} // namespace
