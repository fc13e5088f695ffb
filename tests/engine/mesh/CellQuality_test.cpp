// Shape measures of tetrahedra: the nodal Jacobians of a curved cell and the
// ratios built on them, and the collapse of a leg into its boundary end.
#include <gtest/gtest.h>

#include "fe/BasisTable.h"
#include "mesh/CompMesh.h"

namespace {

// One tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1) with its leg table and a
// bulge per leg.
struct Tet {
    CompMesh m{nullptr, true, false};
    Tet() {
        BasisTable::build();
        m.set_element(3, 1, 1);
        for (const DPoint3& p : {DPoint3{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}})
            m.new_node(p, 1);
        m.new_tetrahedron(1, 2, 3, 4, 1);
        m.resolve_nabors3(0);
        m.build_side_lists(false);
        m.build_leg_lists(false);
        m.bulge.resize(m.nlegs, m.nlegs);
    }
    void bend(int local_leg, DPoint3 b) {
        m.bulge[m.legix(1, local_leg)] = b;
        m.cellflags[1] |= mesh_flag::curved;
    }
};

TEST(CellQuality, NodalJacobiansAndRatios) {
    {
        Tet t;
        // Minus the determinant of (P1 - P4, P2 - P4, P3 - P4): 6 times the volume.
        EXPECT_DOUBLE_EQ(t.m.nodal_jacobian(1, 0), 6 * t.m.tet_cell_volume(1));
        EXPECT_EQ(t.m.jacobian_ratio(1), 1) << "a straight cell";
        t.m.cellflags[1] |= mesh_flag::curved;
        for (int k = 1; k <= 4; k++)
            EXPECT_DOUBLE_EQ(t.m.nodal_jacobian(1, k), t.m.nodal_jacobian(1, 0));
        EXPECT_DOUBLE_EQ(t.m.jacobian_ratio(1), 1) << "curved without bulges";
    }
    {
        Tet t;
        // Leg 3 joins vertices 1 and 2: a bulge toward vertex 3 changes the
        // map's Jacobian at the vertices, the ratio is the straight one over the least.
        t.bend(3, {0, 0.1, 0});
        const double J0 = t.m.nodal_jacobian(1, 0);
        double least = 1e300;
        for (int k = 1; k <= 4; k++)
            least = std::min(least, t.m.nodal_jacobian(1, k));
        EXPECT_DOUBLE_EQ(t.m.jacobian_ratio(1), J0 / least);
        EXPECT_GT(t.m.jacobian_ratio(1), 1);
        LVector cells;
        cells.push(1);
        double ratio = 0;
        EXPECT_TRUE(t.m.max_jacobian_ratio(cells, ratio));
        EXPECT_DOUBLE_EQ(ratio, t.m.jacobian_ratio(1));
    }
    {
        Tet t;
        // A bulge toward the opposite vertex beyond a quarter of the edge folds
        // the map at a vertex: the sentinel 100.
        t.bend(3, {0, 0.5, 0});
        EXPECT_EQ(t.m.jacobian_ratio(1), 100);
        EXPECT_EQ(t.m.leg_jacobian_ratio(1, 2, t.m.legix(1, 3)), 100);
    }
    {
        Tet t;
        LVector cells;
        cells.push(1);
        double ratio = 0;
        EXPECT_FALSE(t.m.max_jacobian_ratio(cells, ratio)) << "no curved cell in the list";
        EXPECT_EQ(ratio, 1);
    }
}

TEST(CellQuality, ACollapseKeepsTheBoundaryEndAndRefusesTwo) {
    Tet t;
    LVector cells, common;
    t.m.nodekind[1] = 3;
    t.m.nodekind[2] = 3;
    EXPECT_EQ(t.m.collapse_leg(1, 2, cells, common), 0);
    EXPECT_TRUE(t.m.is_live_node(1) && t.m.is_live_node(2));
    t.m.nodekind[2] = 0;
    // Node 2 is interior: it goes, the boundary node 1 stays.
    EXPECT_EQ(t.m.collapse_leg(2, 1, cells, common), 1);
    EXPECT_FALSE(t.m.is_live_node(2));
}

} // namespace
