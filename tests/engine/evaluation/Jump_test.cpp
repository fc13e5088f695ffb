// JUMP reads the neighbouring cell's field at the matching point across a side:
// the value here minus the value there.
#include <gtest/gtest.h>

#include <string>

#include "fits/FitEvaluation.h"
#include "mesh/CompMesh.h"
#include "runtime/RTException.h"
#include "support/AssemblyProblem.h"
#include "support/TreeBuild.h"
#include "support/WxTestEnv.h"
#include "trees/OperatorTable.h"

namespace {

TEST(EvaluatorJump, TheNeighboursValueAtTheMatchingPointIsSubtracted) {
    asmfix::Problem p(R"(VARIABLES
    u
EQUATIONS
    div(grad(u)) = 0
BOUNDARIES
    REGION 1
        START(0,0) LINE TO (1,0) LINE TO (1,1) LINE TO (0,1) LINE TO CLOSE
END
)");
    ASSERT_EQ(p.error, "");
    p.square(1, 1); // two triangles sharing the diagonal
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    CompMesh& m = *p.mesh;
    for (int n = 1; n <= m.nnodes; n++)
        p.solution.values[1][m.nodecoflist[1][n]] = 2 * m.pos[n].x + m.pos[n].y;
    MeshFitContext here(*p.pd, p.solution.eval_view(), 0, false);
    MeshFitContext there(*p.pd, p.solution.eval_view(), 0, false);
    Evaluator& a = here.evaluator();
    Evaluator& b = there.evaluator();
    m.load_cell(a.cx, 1);
    a.load_slices();
    m.load_cell(b.cx, 2);
    b.load_slices();
    const DPoint3 on_side{0.3, 0.3, 0};
    a.cx.point.set_global(on_side);
    b.cx.point.set_global(on_side);
    tb::Owned jump(new Tree(op::jump, 1));
    // no neighbour point: the contact message
    try {
        a.eval(jump.t);
        FAIL() << "no error";
    } catch (const RTException& e) {
        EXPECT_NE(std::string(e.message).find("Can't find JUMP Neighbor"), std::string::npos);
    }
    a.cx.point.neighbour = &b.cx.point;
    EXPECT_NEAR(a.eval(jump.t), 0, 1e-12); // a continuous field
    // a field that steps by 0.5 across the side (the neighbour's copy raised)
    for (int i = 1; i <= b.cx.slices[1].length(); i++)
        b.cx.slices[1][i] += 0.5;
    EXPECT_NEAR(a.eval(jump.t), -0.5, 1e-12);
    a.cx.point.neighbour = nullptr;
}

} // namespace
