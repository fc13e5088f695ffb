// The one-dimensional grid step: the nodes of the interval's edges and the
// segments between them, linked end to end; a contact joint between two
// regions cut into two image nodes.
#include <gtest/gtest.h>

#include <cmath>

#include "domain/Domain.h"
#include "job/GridDomain.h"
#include "mesh/CompMesh.h"
#include "meshgen/MeshGeneration.h"
#include "support/DomainScript.h"

namespace {

struct OneD : DomainScript {
    CompMesh* mesh = nullptr;
    bool grid(const std::string& text) {
        if (!build(text)) return false;
        return attempt([&] {
            mesh = &Control::new_problem_mesh(*pd);
            mesh->set_basis(1, 1, 1);
            EXPECT_EQ(MeshGeneration::grid1d(*mesh, context()), 6);
        });
    }
    double length(int c) const {
        return mesh->pos[mesh->nodix(c, 2)].x - mesh->pos[mesh->nodix(c, 1)].x;
    }
};

TEST_F(OneD, TheUnitIntervalGets100LinkedCellsOfAHundredth) {
    ASSERT_TRUE(grid("TITLE 'i'\nCOORDINATES CARTESIAN1\nSELECT NGRID = 100\nVARIABLES u\n"
                     "EQUATIONS dxx(u) + 1 = 0\nBOUNDARIES REGION 1 START(0) LINE TO (1)\nEND\n"))
        << error;
    const CompMesh& m = *mesh;
    ASSERT_EQ(m.ncells, 100);
    EXPECT_EQ(m.nnodes, 101);
    // The size profile stops a thousandth of a sample short of the end, so
    // the running count is short by that much.
    for (int c = 1; c <= m.ncells; c++)
        EXPECT_NEAR(length(c), 0.01, 1e-4) << c;
    // From the cell at x = 0 the right neighbours reach every cell once.
    int c = 0, seen = 0;
    for (int k = 1; k <= m.ncells; k++)
        if (std::fabs(m.pos[m.nodix(k, 1)].x) < 1e-12) c = k;
    ASSERT_GT(c, 0);
    EXPECT_EQ(m.nabor(c, 2), 0);
    for (int last = 0; c > 0; last = c, c = m.nabor(c, 1)) {
        ++seen;
        if (last) {
            EXPECT_EQ(m.nabor(c, 2), last);
        }
    }
    EXPECT_EQ(seen, 100);
    EXPECT_EQ(m.nsides, 101);
}

TEST_F(OneD, AContactJointBetweenTwoRegionsSplitsItsNode) {
    ASSERT_TRUE(grid("TITLE 'c'\nCOORDINATES CARTESIAN1\nSELECT NGRID = 10\nVARIABLES u\n"
                     "EQUATIONS dxx(u) + 1 = 0\nBOUNDARIES\n"
                     "  REGION 1 START(0) LINE TO (1)\n"
                     "  REGION 2 START(1) POINT CONTACT(u) = 0 LINE TO (2)\nEND\n"))
        << error;
    const CompMesh& m = *mesh;
    int at_one = 0, first = 0, second = 0;
    for (int n = 1; n <= m.nnodes; n++)
        if (std::fabs(m.pos[n].x - 1) < 1e-12) {
            ++at_one;
            (first ? second : first) = n;
        }
    ASSERT_EQ(at_one, 2);
    EXPECT_EQ(m.nodekind[second], 1);
    EXPECT_EQ(m.nbdid[second], m.nbdid[first]);
    const int left = m.nodecells[first][1], right = m.nodecells[second][1];
    EXPECT_EQ(m.nodecells[first].length(), 1);
    EXPECT_EQ(m.nodecells[second].length(), 1);
    EXPECT_EQ(m.cellreg[left], 1) << "the lower region keeps the node";
    EXPECT_EQ(m.cellreg[right], 2);
    EXPECT_EQ(m.nabor(left, 1), -right);
    EXPECT_EQ(m.nabor(right, 2), -left);
    const int a = m.sidix(left, 1), b = m.sidix(right, 2);
    EXPECT_NE(a, b);
    EXPECT_EQ(m.sideimage[a], b);
    EXPECT_EQ(m.sideimage[b], a);
    EXPECT_EQ(m.sbdid[a], m.sbdid[b]);
    EXPECT_EQ(m.sidecells(a, 1), left);
    EXPECT_EQ(m.sidecells(a, 2), 0);
    EXPECT_EQ(m.sidecells(b, 1), right);
    // The pairs the solution ties: the node coefficients of the two nodes.
    mesh->build_coefficients();
    PairList pairs;
    mesh->find_images(pairs, a, b, 0);
    ASSERT_EQ(pairs.count(), 1);
    EXPECT_EQ(pairs[1].first, m.nodecoflist[1][first]);
    EXPECT_EQ(pairs[1].second, m.nodecoflist[1][second]);
}

} // namespace
