// Contact boundaries of a completed two-dimensional mesh: the nodes of a
// contact edge and of its end joints on the outer boundary duplicated for the
// higher region, each contact side split into two mutual images; a contact
// edge ending inside keeps that joint; three contact groups at a joint are
// refused; groups are the connected sets of the plain interfaces.
#include <gtest/gtest.h>

#include <cmath>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "meshgen/ContactSplit.h"
#include "support/MeshFixtures.h"
#include "support/StandInFront.h"

namespace {

using Contact = StandInMesh;

std::string script(const std::string& regions) {
    return "TITLE 'c'\nSELECT NGRID = 6\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n" +
           regions + "END\n";
}

// The nodes standing at (x, y).
std::vector<int> nodes_at(const CompMesh& m, double x, double y) {
    // Duplicates share a position, so the length of the result tells how often a point was split:
    // 1 for a whole node, 2 for a split one.
    std::vector<int> found;
    for (int n = 1; n <= m.nnodes; n++)
        if (std::hypot(m.pos[n].x - x, m.pos[n].y - y) < 1e-9) found.push_back(n);
    return found;
}

// Returns the first live edge flagged as a jump, or 0 if there is none; edges count from 1, so 0
// is free for that.
int jump_edge(const Domain& d) {
    for (int e = 1; e <= d.edges.count; e++)
        if (d.edges.at(e).live() && (d.edges.at(e).flags & edge_jump)) return e;
    return 0;
}

TEST_F(Contact, AContactEdgeDuplicatesItsNodesForTheHigherRegionAndPairsItsSides) {
    ASSERT_TRUE(mesh_script(
        script("  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
               "  REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) CONTACT(u) = 0 LINE TO "
               "CLOSE\n")))
        << error;
    const CompMesh& m = *mesh;
    const int e = jump_edge(domain());
    ASSERT_GT(e, 0);
    // Every node on x = 1, end joints included, has one duplicate.
    int on_line = 0;
    for (int n = 1; n <= m.nnodes; n++)
        if (std::fabs(m.pos[n].x - 1) < 1e-12) ++on_line;
    const int row = m.enodelist[e].length();
    // Three nodes mean at least one between the end joints, so the checks below cover inner nodes
    // as well as joints.
    ASSERT_GE(row, 3);
    EXPECT_EQ(on_line, 2 * row);
    // dupold and dupnew run in parallel, entry i of each forming one pair. A length equal to the
    // row also shows that no node off the edge was duplicated.
    ASSERT_EQ(m.dupold.length(), row);
    for (int i = 1; i <= row; i++) {
        const int p = m.dupold[i], q = m.dupnew[i];
        // Compared without a tolerance: a duplicate must stand exactly where its original does.
        EXPECT_EQ(m.pos[p].x, m.pos[q].x);
        EXPECT_EQ(m.pos[p].y, m.pos[q].y);
        EXPECT_EQ(m.nodekind[p], m.nodekind[q]);
        EXPECT_EQ(m.nbdid[p], m.nbdid[q]);
        // The duplicate has the higher number, so the original keeps its own and stays with region
        // 1.
        EXPECT_LT(p, q);
        for (int k = 1; k <= m.nodecells[p].length(); k++)
            EXPECT_EQ(m.cellreg[m.nodecells[p][k]], 1) << "the lower region keeps " << p;
        for (int k = 1; k <= m.nodecells[q].length(); k++)
            EXPECT_EQ(m.cellreg[m.nodecells[q][k]], 2) << q;
    }
    // Each contact side has its own image side; the cells across name each
    // other negated.
    int sides = 0;
    for (int s = 1; s <= m.nsides; s++) {
        if (m.sbdid[s] != e) continue;
        ++sides;
        const int t = m.sideimage[s];
        ASSERT_GT(t, 0) << s;
        // A side that was its own image would pass the mutual check that follows, so it is ruled
        // out first.
        ASSERT_NE(t, s);
        EXPECT_EQ(m.sideimage[t], s);
        EXPECT_EQ(m.sbdid[t], e);
        const int c = m.sidecells(s, 1), d = m.sidecells(t, 1);
        EXPECT_NE(m.cellreg[c], m.cellreg[d]);
        EXPECT_GT(mesh->which_nabor(c, -d), 0) << c << " " << d;
        EXPECT_GT(mesh->which_nabor(d, -c), 0);
        // Searching for the plain number must find nothing, or the two cells would count as
        // ordinary neighbours and the contact would be lost.
        EXPECT_EQ(mesh->which_nabor(c, d), 0);
    }
    // A row of 5 nodes has 4 sides, and the split makes 8 of them, each with its own cell.
    EXPECT_EQ(sides, 2 * (row - 1));
    EXPECT_EQ(mesh->check_mesh("contact", 9), nullptr);
}

TEST_F(Contact, AContactEdgeEndingInsideLeavesThatJoint) {
    ASSERT_TRUE(mesh_script(script(
        "  REGION 1 START(0,0) LINE TO (1,0) TO (1,0.5) TO (1,1) TO (0,1) TO CLOSE\n"
        "  REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO (1,0.5) CONTACT(u) = 0 LINE TO "
        "CLOSE\n")))
        << error;
    // The contact runs from (1,0.5) down to (1,0), while the upper half of x = 1 is a plain
    // interface. Around (1,0.5) the two regions stay connected through that upper half, so one
    // node is enough. At (1,0), on the outer boundary, nothing joins them and the node is split;
    // (1,1) touches no contact.
    EXPECT_EQ(nodes_at(*mesh, 1, 0.5).size(), 1u);
    EXPECT_EQ(nodes_at(*mesh, 1, 0).size(), 2u);
    EXPECT_EQ(nodes_at(*mesh, 1, 1).size(), 1u);
}

TEST_F(Contact, ThreeContactGroupsAtAJointAreRefusedAtTheJoint) {
    // The contact in region 3 carries on past (1,1) to its closing side. All three interfaces
    // meeting at that joint are then contacts, and each region forms a group of its own.
    EXPECT_FALSE(mesh_script(script(
        "  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
        "  REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) CONTACT(u) = 0 LINE TO CLOSE\n"
        "  REGION 3 START(2,1) LINE TO (2,2) TO (0,2) TO (0,1)\n"
        "    CONTACT(u) = 0 LINE TO (1,1) TO CLOSE\n")));
    EXPECT_EQ(error, "Intersecting Contact boundaries are not supported.");
    // At the script position of the joint (1,1): a line that names it.
    EXPECT_TRUE(error_line == 6 || error_line == 7 || error_line == 9) << error_line;
}

TEST_F(Contact, ThreeRegionsJoinedByPlainInterfacesAtAnOuterJointStayWhole) {
    // At (1,0) region 3 lies between regions 1 and 2, which touch only there.
    ASSERT_TRUE(mesh_script(script("  REGION 1 START(0,0) LINE TO (1,0) TO (0.5,1) TO (0,1) TO "
                                   "CLOSE\n"
                                   "  REGION 3 START(1,0) LINE TO (1.5,1) TO (0.5,1) TO CLOSE\n"
                                   "  REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1.5,1) TO "
                                   "CLOSE\n")))
        << error;
    // Taken after meshing, so the comparison below covers the explicit split_jumps call.
    const int before = mesh->nnodes;
    LVector2 cells;
    LVector regions, groups;
    const int at = nodes_at(*mesh, 1, 0).at(0);
    // Regions 1 and 2 share no side, but each shares a plain one with region 3, which makes a
    // single group of all three.
    EXPECT_EQ(group_cells(*mesh, at, cells, regions, groups), 1);
    ASSERT_TRUE(attempt([&] { split_jumps(*mesh); })) << error;
    EXPECT_EQ(mesh->nnodes, before);
    EXPECT_EQ(nodes_at(*mesh, 1, 0).size(), 1u);
}

TEST(ContactGroups, GroupsAreTheConnectedSetsOfThePlainInterfaces) {
    // first[i] and second[i] name the two regions of one plain interface. groups[k] is the number
    // expected for regions[k], counted from 1 in the order in which groups first appear in the
    // list.
    struct Case {
        const char* name;
        std::vector<int> regions, first, second, groups;
    };
    std::vector<int> many, chain_a, chain_b, ones;
    for (int r = 1; r <= 15; r++) {
        many.push_back(r);
        ones.push_back(1);
        // Links each region to the one before it: 14 pairs that tie all 15 regions into one group.
        if (r > 1) chain_a.push_back(r - 1), chain_b.push_back(r);
    }
    // In the fourth case the pairs are 9-2 and 7-5. Region 2 opens group 1 and takes 9 with it,
    // region 5 opens group 2 and takes 7, hence 1, 2, 2, 1.
    const Case cases[] = {
        {"joined through a third", {1, 2, 3}, {1, 2}, {3, 3}, {1, 1, 1}},
        {"no interface", {1, 2, 3}, {}, {}, {1, 2, 3}},
        {"one interface", {1, 2, 3}, {2}, {3}, {1, 2, 2}},
        {"pairs either way round", {2, 5, 7, 9}, {9, 7}, {2, 5}, {1, 2, 2, 1}},
        {"more pairs than the old limit", many, chain_b, chain_a, ones},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LVector regions, first, second, groups;
        for (int r : c.regions)
            regions.push(r);
        for (size_t i = 0; i < c.first.size(); i++) {
            first.push(c.first[i]);
            second.push(c.second[i]);
        }
        // Group numbers have no gaps, so the highest one expected is also the count that
        // assign_groups must return.
        int distinct = 0;
        for (size_t i = 0; i < c.groups.size(); i++)
            distinct = std::max(distinct, c.groups[i]);
        EXPECT_EQ(assign_groups(regions, groups, first, second), distinct);
        ASSERT_EQ(groups.length(), (int)c.groups.size());
        for (int k = 1; k <= groups.length(); k++)
            EXPECT_EQ(groups[k], c.groups[(size_t)k - 1]) << k;
    }
}

} // namespace
