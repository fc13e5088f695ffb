// The split primitives: a triangle pair split at a side (boundary, curved and
// interior sides), node insertion and the ring of tetrahedra around a leg.
#include <cmath>

#include <gtest/gtest.h>

#include "refine/CompRefine.h"
#include "refine/CoreRefine.h"
#include "support/RefineFixtures.h"

namespace {

// Every live triangle's boundary bits as its sides give them.
void expect_boundary_bits(const CompMesh& m) {
    for (int c = 1; c <= m.ncells; c++) {
        if (!(m.cellflags[c] & 1)) continue;
        bool boundary = false, curved = false;
        for (int k = 1; k <= 3; k++) {
            const int s = m.sidix(c, k);
            if (m.sidekind[s] != 2) continue;
            boundary = true;
            curved = curved || (m.sideflags[s] & mesh_flag::warped);
        }
        EXPECT_EQ((m.cellflags[c] & mesh_flag::boundary) != 0, boundary) << "cell " << c;
        EXPECT_EQ((m.cellflags[c] & mesh_flag::curved) != 0, curved) << "cell " << c;
    }
}

TEST(SplitCell2, BoundarySideMakesOneCellAndAnEdgeNode) {
    DomainMesh dm;
    square_mesh(dm, 1);
    RefineMesh& m = dm.mesh;
    // Cell 1 = (0,0) (1,0) (1,1): side 3 runs along the bottom edge.
    ASSERT_EQ(m.nabor(1, 3), 0);
    const int S = m.sidix(1, 3);
    ASSERT_EQ(m.sbdid[S], 1);
    const int sides = m.nsides;
    int d = -1, c = -1;
    const int p = CoreRefine::split_cell2(m, 1, 3, 0, 0, &d, &c);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(m.ncells, 3);
    EXPECT_EQ(m.nsides, sides + 2);
    EXPECT_DOUBLE_EQ(m.pos[p].x, 0.5);
    EXPECT_DOUBLE_EQ(m.pos[p].y, 0);
    EXPECT_EQ(m.nodekind[p], 2);
    EXPECT_EQ(m.nbdid[p], 1);
    // The other half of the bottom side copies its kind, id and flags.
    const int Sn = m.sidix(c, 3);
    EXPECT_NE(Sn, S);
    EXPECT_EQ(m.sidekind[Sn], m.sidekind[S]);
    EXPECT_EQ(m.sbdid[Sn], 1);
    EXPECT_EQ(m.sideflags[Sn], m.sideflags[S]);
    EXPECT_EQ(m.sidecells(Sn, 1), c);
    EXPECT_EQ(m.sidecells(Sn, 2), 0);
    EXPECT_NEAR(straight_area(m), 1, 1e-15);
    EXPECT_EQ(m.check_mesh("boundary split", 319), nullptr);
    expect_boundary_bits(m);
    // A side with a single cell is no pair.
    EXPECT_EQ(CoreRefine::split_side2(m, 1, p), 0);
}

TEST(SplitCell2, InteriorSideSplitsBothCells) {
    DomainMesh dm;
    lshape_mesh(dm, 2, true);
    RefineMesh& m = dm.mesh;
    const int cells = m.ncells, nodes = m.nnodes;
    // The side (1,0)-(1,1) between cells 1 and 4.
    const int p = CoreRefine::split_side2(m, 2, 5);
    ASSERT_GT(p, 0);
    EXPECT_EQ(m.ncells, cells + 2);
    EXPECT_EQ(m.nnodes, nodes + 1);
    EXPECT_EQ(m.nodekind[p], 0);
    EXPECT_EQ(m.nodecells[p].length(), 4);
    EXPECT_DOUBLE_EQ(m.pos[p].y, 0.5);
    EXPECT_NEAR(straight_area(m), 3, 1e-15);
    EXPECT_EQ(m.check_mesh("interior split", 319), nullptr);
    EXPECT_EQ(side_pair_faults(m), 0);
    expect_boundary_bits(m);
}

// A moved mesh keeps where its nodes stood: a node split from a side stands, in the
// reference, at the midpoint of the side's ends there.
TEST(SplitCell2, SplitNodesTakeTheReferenceMidpoint) {
    DomainMesh dm;
    lshape_mesh(dm, 1);
    RefineMesh& m = dm.mesh;
    m.keep_reference_positions();
    ASSERT_EQ(m.refpos.length(), m.nnodes);
    // The mesh moves: x doubles and y shifts by one.
    for (int n = 1; n <= m.nnodes; n++)
        m.pos[n] = {2 * m.pos[n].x, m.pos[n].y + 1, 0};
    const int p = CoreRefine::split_side2(m, 2, 5); // the side (1,0)-(1,1), now (2,1)-(2,2)
    ASSERT_GT(p, 0);
    EXPECT_DOUBLE_EQ(m.pos[p].x, 2);
    EXPECT_DOUBLE_EQ(m.pos[p].y, 1.5);
    EXPECT_DOUBLE_EQ(m.reference_position(p).x, 1);
    EXPECT_DOUBLE_EQ(m.reference_position(p).y, 0.5);
    // A mesh that never moved keeps none: its positions are their own reference.
    DomainMesh still;
    square_mesh(still, 1);
    EXPECT_EQ(still.mesh.refpos.length(), 0);
    const int q = CoreRefine::split_side2(still.mesh, 1, 4); // the diagonal
    ASSERT_GT(q, 0);
    EXPECT_EQ(still.mesh.reference_position(q).x, still.mesh.pos[q].x);
}

TEST(SplitCell2, CurvedSideSplitPutsTheNodeOnTheArc) {
    DomainMesh dm;
    quarter_disc_mesh(dm);
    RefineMesh& m = dm.mesh;
    m.split_history = 1;
    // Cell 1 = (0,0) (1,0) (h,h): its side 1 lies on the arc.
    const int S = m.sidix(1, 1);
    ASSERT_TRUE(m.sideflags[S] & mesh_flag::warped);
    ASSERT_TRUE(m.cellflags[1] & mesh_flag::curved);
    const DPoint3 old = m.bulge[S];
    const double area = live_measure(m);
    int c = 0;
    const int p = CoreRefine::split_cell2(m, 1, 1, 0, 0, nullptr, &c);
    EXPECT_NEAR(std::hypot(m.pos[p].x, m.pos[p].y), 1, 1e-12);
    const int Sn = m.sidix(c, 1);
    for (int s : {S, Sn}) {
        EXPECT_DOUBLE_EQ(m.bulge[s].x, old.x / 4);
        EXPECT_DOUBLE_EQ(m.bulge[s].y, old.y / 4);
        EXPECT_TRUE(m.sideflags[s] & mesh_flag::warped);
    }
    // The halves of a parabolic side are parabolas: the curved area stays.
    EXPECT_NEAR(live_measure(m), area, 1e-14);
    EXPECT_EQ(m.check_mesh("curved split", 319), nullptr);
    expect_boundary_bits(m);

    // The merge (in a later refinement, which clears the split bits) puts the
    // whole side back through where the node was.
    m.measure.fill(0);
    for (int k = 1; k <= m.ncells; k++)
        m.cellflags[k] &= uint16_t(~mesh_flag::split);
    EXPECT_EQ(CompRefine_2d::merge_cell2(m, c, 1), 1);
    EXPECT_NEAR(m.bulge[S].x, old.x, 1e-15);
    EXPECT_NEAR(m.bulge[S].y, old.y, 1e-15);
    EXPECT_NEAR(live_measure(m), area, 1e-14);
    m.mesh_compress(319, false);
    EXPECT_EQ(m.ncells, 2);
    EXPECT_EQ(m.nnodes, 4);
    EXPECT_EQ(m.check_mesh("curved merge", 319), nullptr);
}

TEST(InsertNode, TrianglesAndTetrahedraKeepTheirMeasure) {
    TestMesh m;
    make_triangles(m, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, {{1, 2, 3}, {2, 4, 3}});
    m.resolve_nabors2();
    const int p = m.new_node({0.5, 0.5, 0}, 0);
    CoreRefine::insert_node2(m, 1, p);
    EXPECT_EQ(m.ncells, 4);
    EXPECT_EQ(m.nodecells[p].length(), 3);
    EXPECT_NEAR(live_measure(m), 4, 1e-14);
    EXPECT_EQ(m.check_mesh("insert2", 1 | 8 | 16), nullptr);

    FieldMesh t;
    build_cube(t, 1, 1);
    const int q = t.new_node({0.6, 0.3, 0.2}, 0); // inside cell 1 = (0,0,0) (1,0,0) (1,1,0) (1,1,1)
    CoreRefine::insert_node3(t, 1, q);
    EXPECT_EQ(t.ncells, 9);
    EXPECT_NEAR(live_measure(t), 1, 1e-14);
    EXPECT_EQ(t.check_mesh("insert3", 1 | 8 | 16), nullptr);
}

TEST(GatherRing, ClosedOpenAndBrokenRings) {
    FieldMesh m;
    build_cube(m, 1, 1);
    SplitStackEntry e;
    // The main diagonal lies in all six cells, in a closed ring.
    EXPECT_EQ(CoreRefine::gather_ring(m, 1, 8, e), 1);
    EXPECT_EQ(e.kcells.length(), 6);
    // A cube edge lies on the boundary: an open chain walked from the cell
    // without a right neighbour, which has no left one at its far end.
    EXPECT_EQ(CoreRefine::gather_ring(m, 1, 2, e), 0);
    ASSERT_GE(e.kcells.length(), 1);
    const int first = e.kcells[1], last = e.kcells[e.kcells.length()];
    EXPECT_EQ(m.nabor(first, e.rightnab[1]), 0);
    EXPECT_EQ(m.nabor(last, e.leftnab[e.kcells.length()]), 0);
    // No cell holds both nodes.
    m.new_node({5, 5, 5}, 0);
    EXPECT_EQ(CoreRefine::gather_ring(m, 1, m.nnodes, e), -1);

    // Two tetrahedra that share only a leg form two chains: no split.
    FieldMesh w;
    BasisTable::build();
    w.set_basis(3, 1, 1);
    for (const DPoint3& p :
         std::vector<DPoint3>{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}})
        w.new_node(p, 0);
    w.new_tetrahedron(1, 2, 3, 4, 1);
    w.new_tetrahedron(1, 2, 5, 6, 1);
    w.resolve_nabors3(0);
    EXPECT_LT(CoreRefine::gather_ring(w, 1, 2, e), 0);
    EXPECT_EQ(e.kcells.length(), 3); // two cells and the gap between them
    EXPECT_EQ(CoreRefine::split_leg3(w, 1, 2, e), 0);
    EXPECT_EQ(w.ncells, 2);
    EXPECT_EQ(w.nnodes, 6);
}

} // namespace
