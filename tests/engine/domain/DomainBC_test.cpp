// Boundary-condition sets on the domain: combining at joints and edges, jump
// marks, lookups and the conflict report.
#include "domain/Domain.h"

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "trees/Tree.h"
#include "vocabulary/BCSet.h"
#include "support/DomainFixtures.h"

namespace {

NVector set_of(std::initializer_list<int> xs) {
    NVector v;
    for (int x : xs)
        v.push((uint16_t)x);
    return v;
}

// Two unit squares side by side (regions 1 and 2 share edge 2: (1,0)-(1,1))
// and conditions for two variables.
class DomainBC : public ::testing::Test {
protected:
    Domain d{nullptr};
    BCSetTable sets;
    int nat1 = 0, val1 = 0, val1b = 0, nat2 = 0, jmp1 = 0;
    void SetUp() override {
        d.dimension = 2;
        loop_region(d, line_loop(d, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
        loop_region(d, line_loop(d, {{1, 0}, {2, 0}, {2, 1}, {1, 1}}));
        d.edges.joinings();
        // Side regions as the domain tagging leaves them.
        for (int e = 1; e <= d.edges.count; ++e)
            d.edges[e]->side[0] = e <= 4 ? 1 : 2;
        d.edges[2]->side[1] = 2;
        nat1 = sets.list.add(new Tree(0.0), bc_nat, 1, bc_order_path);
        val1 = sets.list.add(new Tree(1.0), bc_val, 1, bc_order_path);
        val1b = sets.list.add(new Tree(2.0), bc_val, 1, bc_order_path);
        nat2 = sets.list.add(new Tree(3.0), bc_nat, 2, bc_order_path);
        jmp1 = sets.list.add(new Tree(4.0), bc_jmp, 1, bc_order_path);
    }
    int set(std::initializer_list<int> xs) { return sets.find_or_add(set_of(xs)); }
};

TEST_F(DomainBC, ValueBeatsNaturalAtAJoint) {
    // Joint 2 at (1, 0) ends edges 1 (bottom of region 1), 2 (shared) and 5.
    ASSERT_EQ(d.joints[2]->edges.length(), 3);
    d.edges[1]->bcset = set({nat1, nat2});
    d.edges[5]->bcset = set({val1, 0});
    d.joint_bcs(sets, 2);
    EXPECT_EQ(d.find_joint_bc(2, 1, sets), val1);
    EXPECT_EQ(d.find_joint_bc(2, 2, sets), nat2);
    // Joint 4 at (0, 1) meets edges 3 and 4, neither of which has a set.
    EXPECT_EQ(d.joints[4]->bcset, 0);
    EXPECT_EQ(d.find_joint_bc(4, 1, sets), 0);
    // Joint 1 at (0, 0): edge 1 only.
    EXPECT_EQ(d.find_joint_bc(1, 1, sets), nat1);
}

TEST_F(DomainBC, FirstOfEqualPrecedenceStaysAndOwnSetComesFirst) {
    // Two different values of equal order: the first met (the joint's own set) stays.
    d.joints[2]->bcset = set({val1b});
    d.edges[1]->bcset = set({val1});
    d.joint_bcs(sets, 2);
    EXPECT_EQ(d.find_joint_bc(2, 1, sets), val1b);
    // Without an own set the lower-listed edge wins: joint 3 at (1, 1) lists 2, 3, 7.
    ASSERT_EQ(d.joints[3]->edges[3], 7);
    d.joints[3]->bcset = 0;
    d.edges[2]->bcset = set({val1b});
    d.edges[7]->bcset = set({val1});
    d.joint_bcs(sets, 2);
    EXPECT_EQ(d.find_joint_bc(3, 1, sets), val1b);
}

TEST_F(DomainBC, EdgesTakeTheirFacesSets) {
    int f = d.faces.add(face_side);
    d.faces[f]->bcset = set({0, nat2});
    d.edges[3]->faces.push(f);
    d.edges[3]->bcset = set({val1});
    d.edge_bcs(sets, 2);
    EXPECT_EQ(d.edge_bc_kind(3, 1, sets), val1);
    EXPECT_EQ(d.edge_bc_kind(3, 2, sets), nat2);
    EXPECT_EQ(d.edge_bc_kind(4, 1, sets), 0);
    d.dimension = 3;
    EXPECT_EQ(d.find_surf_bc(f, 2, sets), nat2);
    EXPECT_EQ(d.find_face_bc(f, 1, sets), 0);
}

TEST_F(DomainBC, SurfaceLookupByDimension) {
    d.joints[1]->bcset = set({nat1});
    d.edges[1]->bcset = set({val1});
    struct Case {
        int dimension, entity, expected;
    } cases[] = {{1, 1, nat1}, {2, 1, val1}, {2, 0, 0}, {2, -1, 0}, {0, 1, 0}, {4, 1, 0}};
    for (const Case& c : cases) {
        d.dimension = (uint8_t)c.dimension;
        EXPECT_EQ(d.find_surf_bc(c.entity, 1, sets), c.expected) << c.dimension << ":" << c.entity;
    }
}

TEST_F(DomainBC, JumpOnAnInteriorEdgeIsMarkedAndListed) {
    d.edges[2]->bcset = set({jmp1});
    d.edges[1]->flags |= edge_jump; // stale mark, cleared
    d.map_jumps2(sets);
    EXPECT_TRUE(d.edges[2]->flags & edge_jump);
    EXPECT_FALSE(d.edges[1]->flags & edge_jump);
    ASSERT_EQ(d.jump_edges.length(), 1);
    EXPECT_EQ(d.jump_edges[1], 2);
    d.map_jumps2(sets);
    EXPECT_EQ(d.jump_edges.length(), 1); // listed once
}

TEST_F(DomainBC, JumpOnAnOuterBoundaryStopsTheRun) {
    d.edges[1]->bcset = set({jmp1});
    RaisedError r = raised_error([&] { d.map_jumps2(sets); });
    EXPECT_EQ(r.category, 100);
    EXPECT_EQ(r.message, "JUMP condition on exterior boundary");
    // In one dimension a joint needs a region on both sides.
    d.edges[1]->bcset = 0;
    d.joints[1]->bcset = set({jmp1});
    d.joints[1]->regions.push(1);
    r = raised_error([&] { d.map_jumps1(sets); });
    EXPECT_EQ(r.message, "JUMP condition on exterior boundary");
    d.joints[1]->regions.push(2);
    d.map_jumps1(sets);
    EXPECT_TRUE(d.joints[1]->flags & joint_jump);
    EXPECT_EQ(d.jump_joints.length(), 1);
}

TEST_F(DomainBC, FaceJumpsMarkTheirEdgesWithoutListingThem) {
    d.dimension = 3;
    int f = d.faces.add(face_surface);
    int g = d.faces.add(face_surface);
    d.faces[f]->bcset = set({0, nat2});
    d.faces[g]->bcset = set({jmp1});
    d.faces[f]->jump = 1; // stale
    d.edges[1]->faces.push(g);
    d.edges[3]->bcset = set({jmp1}); // an outer edge: no side test in 3-D
    d.map_jumps3(sets);
    EXPECT_EQ(d.faces[f]->jump, 0);
    EXPECT_EQ(d.faces[g]->jump, 1);
    ASSERT_EQ(d.jump_faces.length(), 1);
    EXPECT_EQ(d.jump_faces[1], g);
    EXPECT_TRUE(d.edges[1]->flags & edge_jump);
    EXPECT_TRUE(d.edges[3]->flags & edge_jump);
    ASSERT_EQ(d.jump_edges.length(), 1);
    EXPECT_EQ(d.jump_edges[1], 3);
}

TEST_F(DomainBC, ConflictMessageCarriesTheVariable) {
    TextLoc at(nullptr, 4, 12, 9, 12);
    try {
        d.bc_conflict(3, &at);
        FAIL() << "no exception";
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, 100);
        EXPECT_STREQ(e.message, "Domain Boundary Condition Conflict!\nMore than one definition of "
                                "the BC\nfor variable 3 at a point or on a boundary.");
        ASSERT_NE(e.position, nullptr);
        EXPECT_EQ(e.position->start_line, 12);
        EXPECT_EQ(e.position->start_column, 4);
    }
}

} // namespace
