// The analysis of two-dimensional domains read from scripts: duplicates,
// shared and cut edges with their boundary conditions, crossings, tagging,
// fixed points; and the one-dimensional build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/DomainScript.h"
#include "analysis/Formulas.h"
#include "evaluation/Evaluator.h"
#include "vocabulary/BCSet.h"

namespace {

// A script of one or two variables (u, v) around the boundaries; line 6 is the
// first line of the boundaries (one line more with a SELECT).
std::string script(const std::string& boundaries, const std::string& select = "",
                   bool two = false) {
    return "TITLE 'domain'\n" + (select.empty() ? "" : "SELECT " + select + "\n") +
           (two ? "VARIABLES u v\nEQUATIONS u: div(grad(u)) = 0 v: div(grad(v)) = 0\n"
                : "VARIABLES u\nEQUATIONS div(grad(u)) = 0\n") +
           "\nBOUNDARIES\n" + boundaries + "END\n";
}

// The edges joining the joints at p and q (either way), with their count.
int edges_joining(Domain& d, DPoint3 p, DPoint3 q, int* which = nullptr) {
    int n = 0;
    for (int i = 1; i <= d.edges.count; ++i) {
        const Edge& e = *d.edges[i];
        auto at = [&](int j, DPoint3 r) {
            const DPoint3& s = d.joints.at(j).pos;
            return std::fabs(s.x - r.x) < 1e-9 && std::fabs(s.y - r.y) < 1e-9;
        };
        if ((at(e.start, p) && at(e.end, q)) || (at(e.start, q) && at(e.end, p))) {
            ++n;
            if (which) *which = i;
        }
    }
    return n;
}

// The signs with which loop l lists edge e (+1, -1, 0 for not at all).
int sign_in_loop(Domain& d, int l, int e) {
    const LVector& list = d.loops[l]->edges;
    if (list.find(e)) return 1;
    if (list.find(-e)) return -1;
    return 0;
}

using Analysis = DomainScript;

// Regions with the same path: the second is refused unless both are features.
TEST_F(Analysis, DuplicateRegionsAreRefusedButFeaturePathsAreNot) {
    const std::string square = "START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
    EXPECT_FALSE(build(script("  REGION 1 'a'\n    " + square + "  REGION 2 'b'\n    " + square)));
    EXPECT_EQ(error, "Region 2 b is a Duplicate of Region 1 a.\nEach distinct region must appear "
                     "only once.\nAll layer controls should appear in that one declaration.");
    EXPECT_EQ(error_line, 8);
    const std::string feature = "  FEATURE\n    START(0.2,0.5) LINE TO (0.8,0.5)\n";
    EXPECT_TRUE(build(script("  REGION 1\n    " + square + feature + feature))) << error;
    // CHECK_DUP_REGIONS off lets the duplicate through.
    EXPECT_TRUE(build(script("  REGION 1 'a'\n    " + square + "  REGION 2 'b'\n    " + square,
                             "CHECK_DUP_REGIONS=off")))
        << error;
}

// Region 1's side x = 1 is one edge; region 2 runs down it in two pieces
// through (1,1).  The joint cuts region 1's edge, the pieces merge with
// region 2's, each listed +e in one loop and -e in the other, with the
// conditions of both.
const char* const shared = R"(  REGION 1
    START(0,0) LINE TO (1,0)
    VALUE(u)=0 LINE TO (1,2)
    NATURAL(u)=0 LINE TO (0,2) TO CLOSE
  REGION 2
    START(1,0) NATURAL(u)=0 LINE TO (2,0) TO (2,2) TO (1,2)
    %s LINE TO (1,1) TO CLOSE
)";

std::string shared_with(const char* condition) {
    char text[600];
    std::snprintf(text, sizeof text, shared, condition);
    return text;
}

TEST_F(Analysis, APathAlongAnotherRegionsEdgeCutsItAndMergesWithItsConditions) {
    ASSERT_TRUE(build(script(shared_with("VALUE(v)=1"), "", true))) << error;
    Domain& d = domain();
    EXPECT_EQ(d.edges.count, 8);
    EXPECT_EQ(d.joints.count, 7);
    const BCSetTable& sets = pd->formulas->bc_sets;
    for (DPoint3 q : {DPoint3{1, 0, 0}, DPoint3{1, 2, 0}}) {
        int e = 0;
        ASSERT_EQ(edges_joining(d, {1, 1, 0}, q, &e), 1);
        EXPECT_EQ(sign_in_loop(d, 1, e) * sign_in_loop(d, 2, e), -1) << e;
        const Edge& edge = d.edges.at(e);
        EXPECT_TRUE(edge.live());
        EXPECT_EQ(edge.side[0] * edge.side[1], 2) << "regions 1 and 2 on its sides";
        ASSERT_GT(edge.bcset, 0);
        const NVector& set = sets.set(edge.bcset);
        ASSERT_GE(set.length(), 2);
        EXPECT_EQ(sets.list.record(set[1]).kind, bc_val);
        EXPECT_EQ(sets.list.record(set[2]).kind, bc_val);
    }
    // Loop 1 still runs (1,0) -> (1,1) -> (1,2) along the cut edge.
    const LVector& loop = d.loops[1]->edges;
    ASSERT_EQ(loop.length(), 5);
    auto from = [&](int k) {
        const Edge& e = d.edges.at(std::abs(loop[k]));
        return d.joints.at(loop[k] > 0 ? e.start : e.end).pos;
    };
    EXPECT_EQ(from(2).y, 0);
    EXPECT_EQ(from(3).y, 1);
    EXPECT_EQ(from(4).y, 2);
}

TEST_F(Analysis, TwoValuesOfOneVariableOnAMergedEdgeConflict) {
    EXPECT_FALSE(build(script(shared_with("VALUE(u)=1"))));
    EXPECT_EQ(error, "Domain Boundary Condition Conflict!\nMore than one definition of the "
                     "BC\nfor variable 1 at a point or on a boundary.");
    EXPECT_EQ(error_line, 12) << "the removed edge's segment";
}

// Two feature lines that cross are cut at a new joint; lines that meet at a
// joint are left whole.
TEST_F(Analysis, CrossingLinesGetAJointAndTouchingLinesNone) {
    const std::string square =
        "  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
    ASSERT_TRUE(build(script(square + "  FEATURE\n    START(0.2,0.5) LINE TO (0.8,0.5)\n"
                                      "  FEATURE\n    START(0.5,0.2) LINE TO (0.5,0.8)\n")))
        << error;
    EXPECT_EQ(domain().joints.count, 9);
    EXPECT_EQ(domain().edges.count, 8);
    EXPECT_EQ(edges_joining(domain(), {0.5, 0.5, 0}, {0.2, 0.5, 0}), 1);
    EXPECT_EQ(edges_joining(domain(), {0.5, 0.5, 0}, {0.5, 0.8, 0}), 1);
    ASSERT_TRUE(build(script(square + "  FEATURE\n    START(0.2,0.2) LINE TO (0.5,0.2)\n"
                                      "  FEATURE\n    START(0.5,0.2) LINE TO (0.5,0.4)\n")))
        << error;
    EXPECT_EQ(domain().joints.count, 7);
    EXPECT_EQ(domain().edges.count, 6);
}

// Two squares drawn as two paths of one region: the common side has the
// region on both sides and is dropped, unless GHOST_BOUNDARIES keeps it as a
// feature.
TEST_F(Analysis, AnInteriorPartitionIsDroppedUnlessGhostBoundariesKeepIt) {
    const std::string two = "  REGION 1\n"
                            "    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                            "    START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n";
    for (bool ghost : {false, true}) {
        ASSERT_TRUE(build(script(two, ghost ? "GHOST_BOUNDARIES" : ""))) << error;
        int e = 0;
        ASSERT_EQ(edges_joining(domain(), {1, 0, 0}, {1, 1, 0}, &e), 1);
        const Edge& edge = domain().edges.at(e);
        EXPECT_EQ(edge.side[0], 1);
        EXPECT_EQ(edge.side[1], 1);
        EXPECT_EQ(edge.live(), ghost);
        EXPECT_EQ((edge.flags & edge_feature) != 0, ghost);
        // The outer sides keep one region and the outside.
        ASSERT_EQ(edges_joining(domain(), {0, 0, 0}, {1, 0, 0}, &e), 1);
        EXPECT_EQ(domain().edges.at(e).side[0] + domain().edges.at(e).side[1], 1);
        EXPECT_TRUE(domain().edges.at(e).live());
    }
}

TEST_F(Analysis, AFixedPointOutsideEveryRegionStopsTheBuild) {
    const std::string square =
        "  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
    EXPECT_FALSE(build(script(square + "    NODE POINT (5,5)\n")));
    EXPECT_EQ(error, "Fixed Point is Outside Domain!\nClick 'Controls|Domain Review' to examine "
                     "domain.");
    EXPECT_EQ(error_line, 8);
    ASSERT_TRUE(build(script(square + "    NODE POINT (0.5,0.5)\n"))) << error;
    const Joint& fixed = domain().joints.at(domain().joints.count);
    EXPECT_TRUE(fixed.live);
    EXPECT_EQ(fixed.regions.length(), 1);
    EXPECT_EQ(fixed.regions[1], 1);
}

// Materials: regions with the same active variables and parameters share one.
TEST_F(Analysis, RegionsWithEqualDefinitionsShareAMaterial) {
    const std::string text =
        "TITLE 'm'\nVARIABLES u\nDEFINITIONS k = 1\nEQUATIONS div(k*grad(u)) = 0\n"
        "BOUNDARIES\n"
        "  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
        "  REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n"
        "  REGION 3 k = 2 START(2,0) LINE TO (3,0) TO (3,1) TO (2,1) TO CLOSE\n"
        "END\n";
    ASSERT_TRUE(build(text)) << error;
    EXPECT_EQ(domain().material_count, 2);
    EXPECT_EQ(domain().regions[1]->material, 1);
    EXPECT_EQ(domain().regions[2]->material, 1);
    EXPECT_EQ(domain().regions[3]->material, 2);
    EXPECT_EQ(domain().matmap[3], 2);
    ASSERT_EQ(pd->varactive.length(), 1);
    EXPECT_EQ(pd->varactive[1].length(), 3);
}

// Every region lies in the flat surface z = 0: its function z, gradient
// (0, 0, 1) and curvature 0.
TEST_F(Analysis, FlatSurfacesGiveEveryRegionTheZeroPlane) {
    ASSERT_TRUE(read(script("  REGION 1\n    START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE\n"
                            "  REGION 2\n    START(1,0) LINE TO (2,0) TO (1,1) TO CLOSE\n")))
        << error;
    DomainAnalysis(domain(), context()).phoney_sheets();
    Evaluator& ev = *context().evaluator;
    ASSERT_EQ(domain().sheetreg.length(), 2);
    for (int r = 1; r <= 2; ++r) {
        EXPECT_EQ(ev.eval_root_p3(domain().sheetreg[r], {0.3, 0.2, 0}), 0);
        EXPECT_EQ(ev.eval_root_p3(domain().sheetreg[r], {0.3, 0.2, 0.7}), 0.7);
        DPoint3 g, c;
        ev.eval_vec_root(domain().gradsheet[r], g, {0.3, 0.2, 0});
        ev.eval_vec_root(domain().curvsheet[r], c, {0.3, 0.2, 0});
        EXPECT_EQ(g.x, 0);
        EXPECT_EQ(g.y, 0);
        EXPECT_EQ(g.z, 1);
        EXPECT_EQ(c.x * c.x + c.y * c.y + c.z * c.z, 0);
    }
}

// FEATURE_INDUCTION reaches the domain (5 by default); at 0 joints are not
// merged and no edge is cut.
TEST_F(Analysis, FeatureInductionTurnsMergingAndCuttingOff) {
    ASSERT_TRUE(read(script(shared_with("VALUE(v)=1"), "", true))) << error;
    EXPECT_EQ(domain().feature_induction, 5);
    ASSERT_TRUE(build(script(shared_with("VALUE(v)=1"), "FEATURE_INDUCTION=0", true))) << error;
    EXPECT_EQ(domain().feature_induction, 0);
    EXPECT_EQ(domain().joints.count, 9) << "every point of a path but the closing one a joint";
    EXPECT_EQ(edges_joining(domain(), {1, 0, 0}, {1, 2, 0}), 1) << "region 1's side whole";
}

} // namespace
