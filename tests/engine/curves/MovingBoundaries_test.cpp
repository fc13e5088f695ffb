// Curve flags of edges on moving boundaries.
#include "curves/MovingBoundaries.h"

#include <gtest/gtest.h>

#include "domain/Domain.h"
#include "support/DomainFixtures.h"
#include "support/ExprContexts.h"
#include "support/TreeBuild.h"
#include "vocabulary/BCSet.h"

// Small domains built by hand check which edges carry edge_curve after curves::warp_edges or
// curves::warp_faces has run. A boundary condition reaches an edge or face in steps: its value
// tree becomes a record in the set table, a set holds that record's number, and bcset holds the
// set's index. The mark appears only where the set gives a varying value to a variable listed in
// movers. For a face it passes on to the edges of its loops.
TEST(MovingBoundaries, OnlyNonConstantMovesCurveAnEdge) {
    Domain d{nullptr};
    BCSetTable sets;
    ctxs::Engine eng;
    NVector movers;
    movers.push(2); // variable 2 moves the mesh's first coordinate
    struct Case {
        const char* what;
        int variable;
        Tree* value;
        bool curved;
    } cases[] = {
        {"a mover held at a number", 2, tb::num(0.5), false},
        {"a mover with a varying value", 2, tb::bin(op::mulop, tb::num(0.1), Tree::CoordTag(2)),
         true},
        {"another variable with a varying value", 1, Tree::CoordTag(2), false},
    };
    std::vector<int> edges;
    for (Case& c : cases) {
        // The number of edges made so far serves as x, so the cases stand at x = 0, 1 and 2 and no
        // two share a joint.
        int e = d.edges.make_line_edge(joint_at(d, edges.size(), 0), joint_at(d, edges.size(), 1),
                                       d.tol, "");
        int rec = sets.list.add(c.value, bc_val, c.variable, 0);
        NVector set;
        // A set is indexed by variable number, so for variable 2 it must reach slot 2 before the
        // record number is stored there.
        set.resize(c.variable, c.variable);
        set[c.variable] = (uint16_t)rec;
        d.edges.at(e).bcset = sets.find_or_add(set);
        edges.push_back(e);
    }
    // This edge is given no set at all and must come through the pass unmarked.
    int plain = d.edges.make_line_edge(joint_at(d, 9, 0), joint_at(d, 9, 1), d.tol, "");
    curves::warp_edges(d, sets, movers, eng.classifier);
    for (size_t i = 0; i < edges.size(); ++i)
        EXPECT_EQ((d.edges.at(edges[i]).flags & edge_curve) != 0, cases[i].curved) << cases[i].what;
    EXPECT_FALSE(d.edges.at(plain).flags & edge_curve);
}

// A face whose mesh moves with a varying value is curved, and so is every edge
// of its loops; an edge of no such face is not.
TEST(MovingBoundaries, AWarpingFaceCurvesItsEdges) {
    Domain d{nullptr};
    BCSetTable sets;
    ctxs::Engine eng;
    NVector movers;
    movers.push(1);
    const int a = joint_at(d, 0, 0), b = joint_at(d, 1, 0), c = joint_at(d, 1, 1);
    const int e1 = d.edges.make_line_edge(a, b, d.tol, ""),
              e2 = d.edges.make_line_edge(b, c, d.tol, "");
    const int e3 = d.edges.make_line_edge(c, a, d.tol, "");
    const int other = d.edges.make_line_edge(joint_at(d, 5, 5), joint_at(d, 6, 5), d.tol, "");
    const int loop = d.loops.new_loop();
    for (int e : {e1, e2, e3})
        d.loops.add_edge(loop, e);
    NVector set;
    set.resize(1, 1);
    set[1] =
        (uint16_t)sets.list.add(tb::bin(op::mulop, tb::num(0.1), Tree::CoordTag(3)), bc_val, 1, 0);
    // Both faces use the same loop, and only the second gets the set. They become faces 1 and 2,
    // so the edges must end up curved although face 1 stays flat.
    for (bool warping : {false, true}) {
        const int f = d.faces.add(face_side);
        d.faces[f]->loops.push(loop);
        if (warping) d.faces[f]->bcset = sets.find_or_add(set);
    }
    curves::warp_faces(d, sets, movers, eng.classifier);
    EXPECT_EQ(d.faces[1]->curve, 0);
    EXPECT_EQ(d.faces[2]->curve, 1);
    for (int e : {e1, e2, e3})
        EXPECT_TRUE(d.edges.at(e).flags & edge_curve) << e;
    EXPECT_FALSE(d.edges.at(other).flags & edge_curve);
}
