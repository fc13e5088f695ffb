// The plot domain's copy of a computational mesh: every entity or the marked
// ones, with the cell map, the reference positions, the neighbours and the
// curved sides' bulges; and the evaluated window.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "evaluation/Evaluator.h"
#include "exports/PlotDomainMesh.h"
#include "mesh/CompMesh.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "support/MeshFixtures.h"
#include "trees/Tree.h"

namespace {

struct PlotDomainCopy : ::testing::Test {
    JobRecord job;
    PDEData pd{&job, "t", "/tmp/", 1, false};
    CompMesh m{nullptr, false, false};
    PlotBase base{&pd, 1};

    // Two curved quadratic triangles on the unit square, materials 1 and 2, the
    // bottom side bulging down by 0.1.
    void SetUp() override {
        make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}}, 2,
                       2);
        m.cellmat[1] = 1;
        m.cellmat[2] = 2;
        m.resolve_nabors2();
        m.build_side_lists(false);
        for (int s = 1; s <= m.nsides; s++)
            if (m.sidecells(s, 2) == 0 && m.pos[m.nodix(m.sidecells(s, 1), 1)].y == 0 &&
                m.sidecells(s, 1) == 1) {
                bottom = s;
            }
        ASSERT_GT(bottom, 0);
        for (int k = 1; k <= 3; k++)
            if (m.sidix(1, k) == bottom) bottom_slot = k;
        ASSERT_GT(bottom_slot, 0);
        m.bulge[bottom] = {0, -0.1, 0};
        m.cellflags[1] |= mesh_flag::curved;
        m.sbdid[bottom] = 7;
    }
    int bottom = 0, bottom_slot = 0;
};

} // namespace

TEST_F(PlotDomainCopy, TheWholeMeshKeepsCellsNodesNeighboursAndBulges) {
    std::unique_ptr<PlotMesh> p(PlotDomainMesh::copy_pmesh(base, m, nullptr));
    ASSERT_EQ(p->nnodes, 4);
    ASSERT_EQ(p->ncells, 2);
    EXPECT_EQ(p->source, &m);
    for (int c = 1; c <= 2; c++) {
        EXPECT_EQ(p->REFCELL[c], c);
        EXPECT_EQ(p->cellmat[c], c);
        for (int k = 1; k <= 3; k++) {
            EXPECT_EQ(p->nodix(c, k), m.nodix(c, k));
            EXPECT_EQ(p->nabor(c, k), m.nabor(c, k));
        }
    }
    for (int n = 1; n <= 4; n++)
        EXPECT_EQ(p->REFPOS[n].x, m.pos[n].x);
    ASSERT_EQ(p->nsides, m.nsides);
    const int s = p->sidix(1, bottom_slot);
    ASSERT_GT(s, 0);
    EXPECT_EQ(p->bulge[s].y, -0.1);
    EXPECT_EQ(p->sbdid[s], 7);
    // Cut into linear pieces on the lattice: 4 per quadratic triangle, the midpoint
    // of the bottom side on its curve.
    p->linearize(*m.ubasis);
    int live = 0;
    bool curved_point = false;
    for (int c = 1; c <= p->ncells; c++)
        if (p->is_live_cell(c)) live++;
    for (int n = 1; n <= p->nnodes; n++)
        if (std::fabs(p->pos[n].x - 0.5) < 1e-12 && std::fabs(p->pos[n].y + 0.1) < 1e-12)
            curved_point = true;
    EXPECT_EQ(live, 8);
    EXPECT_TRUE(curved_point);
}

TEST_F(PlotDomainCopy, MarkedEntitiesOnly) {
    PlotDomainMesh::Marks marks;
    marks.cells.set(2);
    for (int k = 1; k <= 3; k++) {
        marks.nodes.set(m.nodix(2, k));
        marks.sides.set(m.sidix(2, k));
    }
    std::unique_ptr<PlotMesh> p(PlotDomainMesh::copy_pmesh(base, m, &marks));
    ASSERT_EQ(p->ncells, 1);
    ASSERT_EQ(p->nnodes, 3);
    EXPECT_EQ(p->REFCELL[1], 2);
    EXPECT_EQ(p->cellmat[1], 2);
    for (int k = 1; k <= 3; k++) {
        EXPECT_EQ(p->nabor(1, k), 0); // its neighbour was not copied
        EXPECT_EQ(p->REFPOS[p->nodix(1, k)].x, m.pos[m.nodix(2, k)].x);
    }
    EXPECT_EQ(p->nsides, 3);
}

TEST_F(PlotDomainCopy, AnEvaluatedWindowMustMeetTheDomain) {
    pd.dimension = 2;
    base.zoom = 1;
    base.zoom_trees[0] = new Tree(0.25);
    base.zoom_trees[1] = new Tree(-1.0);
    base.zoom_trees[3] = new Tree(0.5);
    base.zoom_trees[4] = new Tree(2.0);
    Evaluator e;
    PlotDomainMesh::get_zoombox(base, e);
    EXPECT_EQ(base.box[0], 0.25);
    EXPECT_EQ(base.box[3], 0.75);
    EXPECT_EQ(base.box[1], -1);
    EXPECT_EQ(base.box[4], 1);
}
