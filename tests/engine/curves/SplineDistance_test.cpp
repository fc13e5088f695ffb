// The spline surface function of a side face, evaluated through the problem's
// evaluator hook.
#include "curves/SplineDistance.h"

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "analysis/EvaluatorProblem.h"
#include "domain/Domain.h"
#include "evaluation/EvaluatorSet.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "support/DomainFixtures.h"
#include "support/ExprContexts.h"
#include "support/TreeBuild.h"
#include "symbolic/Simplifier.h"
#include "trees/CSETable.h"

// A spline is laid through three joints, a side face is swept from its second piece, and the
// face's function and normal are compared with direct calls on that piece's cubic segment. The
// function tree refers to the spline by edge number, so the evaluator needs the domain to resolve
// it. That is why the problem is filled from the problem data and bound to the thread's evaluators
// before anything is evaluated.
TEST(SplineDistance, SideFaceOfASplineEdgeEvaluatesThroughTheDomain) {
    JobRecord job;
    auto pd = std::make_unique<PDEData>(&job, "job", "/tmp/", 1, false);
    pd->domain = make_owned(new Domain(pd.get()));
    Domain& d = *pd->domain;
    LVector joints, edges;
    for (DPoint2 p : {DPoint2{0, 0}, DPoint2{1, 1}, DPoint2{2, 0}}) {
        int j = joint_at(d, p.x, p.y);
        // Indexes start at 1, so joints[joints.length()] is the joint before j. The first point
        // has none, and three points give two edges.
        if (joints.length()) edges.push(d.edges.new_edge(joints[joints.length()], j, ""));
        joints.push(j);
    }
    d.make_spline_edges(joints, edges);
    const int line = d.edges.make_line_edge(joints[3], joints[1], d.tol, "");

    ctxs::Engine eng{"CARTESIAN3"};
    Simplifier simp{SimplifySettings{}};
    CSETable cse;
    FaceExprTools tools{eng.diff, simp, eng.classifier, cse};
    Face& f = *d.faces[d.faces.add(face_side)];
    f.edge_function(d.edges.at(edges[2]), tools);
    EXPECT_EQ(f.curve, 1);

    EvalProblem p;
    fill_eval_problem(p, *pd, nullptr, 0);
    EvaluatorSet::of_thread().bind(&p);
    {
        // The inner block destroys the guard while the problem is still bound.
        EvaluatorGuard e(Evaluator::get_evaluator(-1));
        const CubicSegment& c = d.edges.at(edges[2]).cubic;
        // One point on each side: at x = 1.2 the chord from (1, 1) to (2, 0) is at y = 0.8, well
        // above 0.3. The differing z values must not tilt the normal, whose z stays 0.
        for (DPoint3 q : {DPoint3{1.7, 0.8, 0.5}, DPoint3{1.2, 0.3, 2}}) {
            EXPECT_DOUBLE_EQ(e->eval_root_p3(f.function, q), c.signed_distance(q));
            DPoint3 n;
            e->eval_vec_root(f.normal, n, q);
            const DPoint3 expected = c.normal(q);
            EXPECT_DOUBLE_EQ(n.x, expected.x);
            EXPECT_DOUBLE_EQ(n.y, expected.y);
            EXPECT_EQ(n.z, 0);
        }
        // (1.7, 0.8) lies above the piece that falls from (1, 1) to (2, 0): on its left,
        // away from the side its normal points to.
        EXPECT_LT(c.signed_distance({1.7, 0.8, 0}), 0);

        // A leaf naming an edge that is not a spline piece.
        tb::Owned bad(new Tree(op::cubicf, line));
        auto r = tb::raised([&] { e->eval_root_p3(bad, {0, 0, 0}); });
        EXPECT_NE(r.second.find("names edge " + std::to_string(line) + ", which is not a spline"),
                  std::string::npos)
            << r.second;
    }
    // The problem is a local of this test, while the evaluator set belongs to the thread, so the
    // pointer is taken back before p goes out of scope.
    EvaluatorSet::of_thread().bind(nullptr);
    cse.clear();
}
