// The boundary lists of a completed two-dimensional mesh: the node path of
// every edge from a start-joint node to an end-joint node with the sides
// between, a second node at a joint tried when the first leads nowhere, dead
// edges with empty rows, and the faults of a path or a pair that the mesh
// does not hold.
#include <gtest/gtest.h>

#include <cmath>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "support/MeshFixtures.h"
#include "support/StandInFront.h"

namespace {

// Two unit squares side by side; the shared side x = 1, given by both
// regions, is one edge after the analysis.
const char* const two_squares = "TITLE 't'\nSELECT NGRID = 6\nVARIABLES u\n"
                                "EQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
                                "  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                                "  REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n"
                                "END\n";

using BoundaryLists = StandInMesh;

TEST_F(BoundaryLists, EveryEdgeRowRunsFromItsStartJointToItsEndJointAlongSides) {
    ASSERT_TRUE(mesh_script(two_squares)) << error;
    const CompMesh& m = *mesh;
    const Domain& d = domain();
    ASSERT_TRUE(attempt([&] { mesh->build_esidelist(0); })) << error;
    int live = 0;
    for (int e = 1; e <= d.edges.count; e++) {
        SCOPED_TRACE(e);
        const Edge& edge = d.edges.at(e);
        const LVector& row = m.enodelist[e];
        if (!edge.live()) continue;
        ++live;
        ASSERT_GE(row.length(), 2);
        EXPECT_EQ(row[1], m.jnodelist[edge.start][1]);
        EXPECT_EQ(row[row.length()], m.jnodelist[edge.end][1]);
        // Every node lies on the edge's segment, in order from its start.
        const DPoint3 a = d.joints.at(edge.start).pos, b = d.joints.at(edge.end).pos;
        double last = -1;
        for (int i = 1; i <= row.length(); i++) {
            const DPoint3& p = m.pos[row[i]];
            const double t = ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) /
                             ((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
            EXPECT_NEAR(std::fabs((p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x)), 0, 1e-12);
            EXPECT_GT(t, last);
            last = t;
            if (i > 1 && i < row.length()) {
                EXPECT_EQ(m.nodekind[row[i]], 2);
                EXPECT_EQ(m.nbdid[row[i]], e);
            }
        }
        // The sides join consecutive nodes.
        const LVector& sides = m.esidelist[e];
        ASSERT_EQ(sides.length(), row.length() - 1);
        for (int i = 1; i < row.length(); i++) {
            const int s = sides[i], c = m.sidecells(s, 1);
            const int k = mesh->side_slot(c, row[i], row[i + 1]);
            ASSERT_GT(k, 0);
            EXPECT_EQ(m.sidix(c, k), s);
        }
    }
    EXPECT_EQ(live, 7);
}

TEST_F(BoundaryLists, AJointWithTwoNodesTriesTheSecondAndADeadEdgePrintsDead) {
    ASSERT_TRUE(mesh_script(two_squares)) << error;
    const Domain& d = domain();
    const int e = 1;
    const Edge& edge = d.edges.at(e);
    const std::vector<int> before(&mesh->enodelist[e][1],
                                  &mesh->enodelist[e][1] + mesh->enodelist[e].length());
    // A stray node listed first at the start joint reaches nothing.
    const int stray = mesh->new_node(d.joints.at(edge.start).pos, 0);
    mesh->nodekind[stray] = 1;
    mesh->nbdid[stray] = edge.start;
    LVector& S = mesh->jnodelist[edge.start];
    const int kept = S[1];
    S.resize(0, S.capacity());
    S.push(stray);
    S.push(kept);
    ASSERT_TRUE(attempt([&] { mesh->one_enodelist(e); })) << error;
    const LVector& row = mesh->enodelist[e];
    ASSERT_EQ((size_t)row.length(), before.size());
    for (int i = 1; i <= row.length(); i++)
        EXPECT_EQ(row[i], before[(size_t)i - 1]);

    // An edge killed after meshing: empty rows, reported dead.
    const int dead = 2;
    domain().edges.at(dead).flags &= ~edge_live;
    ASSERT_TRUE(attempt([&] {
        mesh->build_enodelist();
        mesh->build_esidelist(0);
    })) << error;
    EXPECT_EQ(mesh->enodelist[dead].length(), 0);
    EXPECT_EQ(mesh->esidelist[dead].length(), 0);
    EXPECT_GT(mesh->esidelist[e].length(), 0);
    FILE* f = tmpfile();
    mesh->print_edgenodes(f, dead, "LIST");
    const std::string text = LogCapture::read_all(f);
    fclose(f);
    EXPECT_NE(text.find("LIST Edge"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 6), "DEAD)\n") << text;
}

TEST_F(BoundaryLists, APathThatCannotBeChainedAndAPairOnNoSideAreInternalErrors) {
    ASSERT_TRUE(mesh_script(two_squares)) << error;
    const Domain& d = domain();
    const int e = 1;
    const Edge& edge = d.edges.at(e);
    ASSERT_TRUE(edge.live());
    {
        // The end joint lists no node: the walk runs out of the edge.
        LVector& E = mesh->jnodelist[edge.end];
        const int end = E[1];
        E.resize(0, E.capacity());
        ThreadLog log;
        char expected[128];
        snprintf(expected, sizeof expected,
                 "Failed to connect Edge Nodes on Edge %d Joints (%d,%d)!", e, edge.start,
                 edge.end);
        EXPECT_EQ(exec_error([&] { mesh->one_enodelist(e); }), expected);
        EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
        E.push(end);
        ASSERT_TRUE(attempt([&] { mesh->one_enodelist(e); })) << error;
    }
    // A row whose first two nodes are no side of any cell.
    LVector& row = mesh->enodelist[e];
    ASSERT_GE(row.length(), 3);
    const int a = row[1], far = row[row.length()];
    ASSERT_EQ(mesh->common_cell(a, far), 0);
    row[2] = far;
    char expected[128];
    snprintf(expected, sizeof expected, "Edge %d: its nodes %d and %d are joined by no mesh side",
             e, a, far);
    EXPECT_EQ(exec_error([&] { mesh->build_esidelist(e); }), expected);
}

} // namespace
