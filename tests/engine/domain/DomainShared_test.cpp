// Shared-entity lookups between joints, edges and faces.
#include "domain/Domain.h"

#include <gtest/gtest.h>

namespace {

// Joints 1..4 at the corners of the unit square, edges 1 (1-2), 2 (2-3),
// 3 (3-4), 4 (4-1); faces listed by hand as a 3-D build would.
struct SharedEntities : ::testing::Test {
    Domain d{nullptr};
    void SetUp() override {
        const DPoint3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        for (const DPoint3& p : corners)
            d.joints.find_or_add(p, d.tol, 0);
        for (int i = 1; i <= 4; ++i)
            d.edges.make_line_edge(i, i % 4 + 1, d.tol, "");
        d.edges.joinings();
        for (int i = 1; i <= 3; ++i)
            d.faces.add(face_surface);
        // Face 1 touches joints 1, 2 and edge 1; face 2 joints 2, 3 and edges 1, 2;
        // face 3 only joint 4.
        d.joints[1]->faces.push(1);
        d.joints[2]->faces.push(2);
        d.joints[2]->faces.push(1);
        d.joints[3]->faces.push(2);
        d.joints[4]->faces.push(3);
        d.edges[1]->faces.push(2);
        d.edges[1]->faces.push(1);
        d.edges[2]->faces.push(2);
    }
};

TEST_F(SharedEntities, JoinedJointsListTheirEdgesInOrder) {
    EXPECT_EQ(d.joints[1]->edges.length(), 2);
    EXPECT_EQ(d.joints[1]->edges[1], 1);
    EXPECT_EQ(d.joints[1]->edges[2], 4);
}

TEST_F(SharedEntities, CommonEdge) {
    struct Case {
        int a, i, b, j, expected;
    } cases[] = {
        {entity_joint, 1, entity_joint, 2, 1}, // neighbours share their edge
        {entity_joint, 2, entity_joint, 1, 1},
        {entity_joint, 1, entity_joint, 3, 0}, // opposite corners share none
        {entity_joint, 4, entity_joint, 1, 4},
        {entity_joint, 2, entity_edge, 2, 2},
        {entity_joint, 1, entity_edge, 2, 0},
        {entity_edge, 3, entity_joint, 4, 3},
        {entity_edge, 3, entity_joint, 1, 0},
        {entity_edge, 2, entity_edge, 2, 2},
        {entity_edge, 2, entity_edge, 3, 0},
        {entity_face, 1, entity_edge, 1, 0},   // faces are not asked here
        {entity_joint, 9, entity_joint, 1, 0}, // no such joint
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.common_edge(c.a, c.i, c.b, c.j), c.expected)
            << c.a << "," << c.i << " / " << c.b << "," << c.j;
}

TEST_F(SharedEntities, CommonEdgeOfJointsSharingTwoEdgesIsTheLowerListed) {
    // A second edge 5 from joint 1 to joint 2 (an arc over the first one).
    d.edges.make_arc_edge(1, 2, 0, two_point_radius, {0, 0, 0}, 1.0, 0, d.tol, nullptr, "");
    d.edges.joinings();
    EXPECT_EQ(d.common_edge(entity_joint, 1, entity_joint, 2), 1);
    EXPECT_EQ(d.common_edge(entity_joint, 2, entity_edge, 5), 5);
}

TEST_F(SharedEntities, CommonFace) {
    struct Case {
        int a, i, b, j, expected;
    } cases[] = {
        {entity_joint, 1, entity_joint, 2, 1}, // joint 1's first face that joint 2 has
        {entity_joint, 2, entity_joint, 1, 1}, // joint 2 lists 2 then 1; joint 1 has only 1
        {entity_joint, 2, entity_joint, 3, 2},
        {entity_joint, 1, entity_joint, 4, 0},
        {entity_joint, 2, entity_edge, 1, 2}, // joint 2 lists face 2 first
        {entity_joint, 4, entity_edge, 1, 0},
        {entity_joint, 4, entity_face, 3, 3},
        {entity_joint, 4, entity_face, 1, 0},
        {entity_edge, 1, entity_joint, 1, 1}, // edge 1 lists 2 first, joint 1 only has 1
        {entity_edge, 1, entity_edge, 2, 2},
        {entity_edge, 2, entity_edge, 3, 0},
        {entity_edge, 2, entity_face, 2, 2},
        {entity_edge, 2, entity_face, 1, 0},
        {entity_face, 1, entity_joint, 1, 1},
        {entity_face, 3, entity_joint, 1, 0},
        {entity_face, 1, entity_edge, 1, 1},
        {entity_face, 1, entity_edge, 2, 0},
        {entity_face, 2, entity_face, 2, 2},
        {entity_face, 2, entity_face, 3, 0},
        {4, 1, entity_face, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.common_face(c.a, c.i, c.b, c.j), c.expected)
            << c.a << "," << c.i << " / " << c.b << "," << c.j;
}

} // namespace
