// The three-dimensional reconnection operations, each alone on a small
// tetrahedral fixture carrying a linear field in the P2 basis: afterwards the
// mesh checks clean, every cell has positive volume, the region's volume is
// kept and the field is still the linear one; a refused or undone operation
// leaves the mesh as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "reconnect/Reconnect.h"
#include "refine/CoreRefine.h"
#include "support/ReconnectFixtures.h"

namespace {

double linear3(const DPoint3& p) {
    return 1 + 2 * p.x - p.y + 3 * p.z;
}

struct Tets {
    RefineMesh m;
    DVector u;
    Evaluator e;
    double volume0 = 0;
    Tets(const std::vector<DPoint3>& pts, const std::vector<std::array<int, 4>>& tets) {
        BasisTable::build();
        m.reconnect = 1;
        m.keepscale = 1;
        m.maxscale = 1;
        m.ucoflist.push(&u);
        m.set_basis(3, 2, 1);
        for (const DPoint3& p : pts)
            m.new_node(p, 0);
        for (const auto& t : tets)
            m.new_tetrahedron(t[0], t[1], t[2], t[3], 1);
        m.resolve_nabors3(0);
        m.build_side_lists(false);
        m.build_leg_lists(false);
        m.build_coefficients();
        every_switch_on(m);
        m.nodescale.resize(m.nnodes, m.nnodes);
        m.nodescale.fill(1);
        m.reconnect_data = [this](int c) { CompRefine_3d::get_cell_reconnect_data_3d(m, c, &e); };
        set_field(m, u, linear3);
        CompRefine::prepare_reconnections(m, e);
        volume0 = volume();
        EXPECT_GT(least_volume(), 0);
    }
    double volume() const {
        double v = 0;
        for (int c = 1; c <= m.ncells; c++)
            if (m.is_live_cell(c)) v += cell_volume(c);
        return v;
    }
    double least_volume() const {
        double v = 1e300;
        for (int c = 1; c <= m.ncells; c++)
            if (m.is_live_cell(c)) v = std::min(v, cell_volume(c));
        return v;
    }
    double cell_volume(int c) const {
        return CoreMesh::tetra_volume(m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)],
                                      m.pos[m.nodix(c, 3)], m.pos[m.nodix(c, 4)]);
    }
    int live_cells() const { return m.ncells - m.deadcells; }
    int live_nodes() const { return m.nnodes - m.deadnodes; }
    int leg(int a, int b) const {
        for (int l = 1; l <= m.nlegs; l++) {
            int p, q;
            if ((m.legflags[l] & 1) && m.leg_end_nodes(l, p, q) &&
                ((p == a && q == b) || (p == b && q == a)))
                return l;
        }
        return 0;
    }
    void expect_sound(const char* what) {
        EXPECT_EQ(m.check_mesh(what, 319), nullptr) << what;
        EXPECT_GT(least_volume(), 0) << what;
        EXPECT_NEAR(volume(), volume0, 1e-14) << what;
        EXPECT_LT(field_error(m, u, linear3), 1e-12) << what;
        m.mesh_compress(319, false);
        EXPECT_EQ(m.check_mesh(what, 319), nullptr) << what;
        EXPECT_LT(field_error(m, u, linear3), 1e-12) << what;
    }
};

// Eight tetrahedra around node 1 inside the octahedron of the unit axis
// points (nodes 2 to 7), the centre displaced by c.
Tets octahedron(const DPoint3& c) {
    std::vector<DPoint3> pts = {c,          {1, 0, 0}, {-1, 0, 0}, {0, 1, 0},
                                {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<std::array<int, 4>> tets;
    for (int sx : {0, 1})
        for (int sy : {0, 1})
            for (int sz : {0, 1}) {
                int a = 2 + sx, b = 4 + sy, d = 6 + sz;
                if ((sx + sy + sz) % 2) std::swap(b, d);
                tets.push_back({1, a, b, d});
            }
    return Tets(pts, tets);
}

// The three tetrahedra around the leg p (node 4) - q (node 5) through the
// triangle 1 2 3 of unit circumradius in z = 0, p and q at heights h and -h.
Tets three_around_a_leg(double h) {
    const double r = std::sqrt(3.0) / 2;
    return Tets({{1, 0, 0}, {-0.5, r, 0}, {-0.5, -r, 0}, {0, 0, h}, {0, 0, -h}},
                {{{1, 2, 5, 4}}, {{2, 3, 5, 4}}, {{3, 1, 5, 4}}});
}

TEST(Operations3d, SwapReplacesTheRingAroundALeg) {
    Tets t = three_around_a_leg(1);
    const int l = t.leg(4, 5);
    ASSERT_GT(l, 0);
    ASSERT_LT(l, t.m.nlegs);
    ASSERT_EQ(CompRefine_3d::swap_leg(t.m, l, t.e), RECONNECTOK);
    // The 2-3 swap backwards: two cells on the triangle 1 2 3.
    EXPECT_EQ(t.live_cells(), 2);
    EXPECT_EQ(t.leg(4, 5), 0);
    EXPECT_NE(t.leg(1, 2), 0);
    EXPECT_TRUE(t.m.relinkedcells.test(t.m.ncells));
    t.expect_sound("swap");
    EXPECT_EQ(t.m.nlegs, 9);
    EXPECT_EQ(t.m.nsides, 7);
}

TEST(Operations3d, SwapRefusalsLeaveTheMesh) {
    // Flat new cells (shape ratio far above 10): the fill is undone.
    Tets flat = three_around_a_leg(0.05);
    const int sides = flat.m.nsides, legs = flat.m.nlegs;
    EXPECT_EQ(CompRefine_3d::swap_leg(flat.m, flat.leg(4, 5), flat.e), BADRECONNECT);
    EXPECT_EQ(flat.live_cells(), 3);
    EXPECT_NE(flat.leg(4, 5), 0);
    flat.expect_sound("undone swap");
    EXPECT_EQ(flat.m.ncells, 3);
    EXPECT_EQ(flat.m.nsides, sides);
    EXPECT_EQ(flat.m.nlegs, legs);

    Tets t = three_around_a_leg(1);
    // An outer leg's ring does not close; the highest-numbered leg loops; a
    // dead one is refused.
    EXPECT_EQ(CompRefine_3d::swap_leg(t.m, t.leg(1, 2), t.e), NOTINTERIOR);
    EXPECT_EQ(CompRefine_3d::swap_leg(t.m, t.m.nlegs, t.e), LOOPING);
    EXPECT_EQ(CompRefine_3d::swap_leg(t.m, t.m.nlegs + 1, t.e), DEADLEG);
    EXPECT_EQ(t.live_cells(), 3);
    t.expect_sound("refused swaps");
}

TEST(Operations3d, PurgeFillsTheStarOfANode) {
    Tets t = octahedron({0.1, -0.05, 0.02});
    ASSERT_EQ(CompRefine_3d::purge_3dnode(t.m, 1, t.e), RECONNECTOK);
    EXPECT_FALSE(t.m.is_live_node(1));
    EXPECT_EQ(t.live_nodes(), 6);
    // The octahedron without an inner node: four cells around one diagonal.
    EXPECT_EQ(t.live_cells(), 4);
    for (int c = 1; c <= t.m.ncells; c++)
        if (t.m.is_live_cell(c)) {
            for (int k = 1; k <= 4; k++)
                EXPECT_NE(t.m.nodix(c, k), 1);
        }
    EXPECT_NEAR(t.volume0, 4.0 / 3, 1e-14);
    t.expect_sound("purge");

    // The highest-numbered node loops; an edge node stays.
    Tets u = octahedron({0, 0, 0});
    EXPECT_EQ(CompRefine_3d::purge_3dnode(u.m, u.m.nnodes, u.e), LOOPING);
    u.m.nodekind[1] = 2;
    EXPECT_EQ(CompRefine_3d::purge_3dnode(u.m, 1, u.e), NOTINTERIOR);
    EXPECT_EQ(u.live_cells(), 8);
}

// The upper half of the octahedron: node 1 near the centre of its square
// base, which lies on the outer face 1 of a domain of one region.
struct HalfOctahedron {
    Domain d{nullptr};
    Tets t;
    HalfOctahedron()
        : t({{0.1, 0.05, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
            {{{1, 2, 3, 6}}, {{1, 3, 4, 6}}, {{1, 4, 5, 6}}, {{1, 5, 2, 6}}}) {
        d.faces.add(face_surface);
        d.faces[1]->left = 1;
        d.regions.add(0, 0, 1);
        d.regions[1]->faces.push(1);
        t.m.domain = &d;
        for (int n = 1; n <= 5; n++) {
            t.m.nodekind[n] = 3;
            t.m.nbdid[n] = 1;
        }
        for (int c = 1; c <= t.m.ncells; c++)
            CoreRefine::fix_bflag3(t.m, c);
    }
};

TEST(Operations3d, BorderListsHoldTheNodesOfTheFaceLegs) {
    HalfOctahedron h;
    CompMesh& m = h.t.m;
    CompRefine_3d::build_border_lists(m, &h.t.e);
    ASSERT_EQ(m.borderfeatures.length(), 1);
    const LDVector& list = m.borderfeatures[1];
    // The five nodes of the base, once each (the face's legs meet each more
    // than once), with their boundary sizes; the apex is on no face.
    ASSERT_EQ(list.length(), 5);
    std::vector<int> seen;
    for (int i = 1; i <= list.length(); i++) {
        const int n = list.key[i];
        seen.push_back(n);
        EXPECT_DOUBLE_EQ(list.val[i], m.border_feature(n, &h.t.e)) << n;
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(Operations3d, PurgeOnAnOuterFaceCutsTheFaceAgain) {
    HalfOctahedron h;
    Tets& t = h.t;
    const int legs = t.m.nlegs;
    ASSERT_EQ(CompRefine_3d::purge_3dnode(t.m, 1, t.e), RECONNECTOK);
    EXPECT_FALSE(t.m.is_live_node(1));
    // Two cells on the square cut along one diagonal, a new leg on the face.
    EXPECT_EQ(t.live_cells(), 2);
    EXPECT_NE(t.leg(2, 4) + t.leg(3, 5), 0);
    EXPECT_GT(t.m.nlegs, legs);
    const int diagonal = t.leg(2, 4) ? t.leg(2, 4) : t.leg(3, 5);
    EXPECT_EQ(t.m.legkind[diagonal], 3);
    EXPECT_EQ(t.m.lbdid[diagonal], 1);
    int boundary_sides = 0;
    for (int s = 1; s <= t.m.nsides; s++)
        if ((t.m.sideflags[s] & 1) && t.m.sidecells(s, 2) == 0) ++boundary_sides;
    EXPECT_EQ(boundary_sides, 6);
    EXPECT_NEAR(t.volume0, 2.0 / 3, 1e-14);
    t.expect_sound("purge on a face");
}

TEST(Operations3d, InsertAddsANodeInTheCavityOfACorner) {
    Tets t = octahedron({0, 0, 0});
    // Cells twice the target size.
    t.m.nodescale.fill(0.5);
    const int nodes = t.m.nnodes;
    ASSERT_EQ(CompRefine_3d::insert_3dnode(t.m, 1, t.e), RECONNECTOK);
    EXPECT_EQ(t.m.nnodes, nodes + 1);
    EXPECT_TRUE(t.m.is_live_node(nodes + 1));
    EXPECT_GT(t.m.nodecells[nodes + 1].length(), 0);
    // The new node lies inside the octahedron.
    const DPoint3& p = t.m.pos[nodes + 1];
    EXPECT_LT(std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z), 1);
    t.expect_sound("insert");
    EXPECT_EQ(CompRefine_3d::insert_3dnode(t.m, t.m.ncells + 1, t.e), DEADCELL);
}

TEST(Operations3d, RecenterMovesTheNodeToItsWeightedCentre) {
    const DPoint3 c = {0.3, 0.1, -0.2};
    Tets t = octahedron(c);
    // The weighted mean of the six axis points with weights |p - c|.
    DPoint3 sum = {0, 0, 0};
    double w = 0;
    for (int n = 2; n <= 7; n++) {
        const DPoint3& p = t.m.pos[n];
        const double d = std::sqrt((p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) +
                                   (p.z - c.z) * (p.z - c.z));
        sum = {sum.x + d * p.x, sum.y + d * p.y, sum.z + d * p.z};
        w += d;
    }
    ASSERT_EQ(CompRefine_3d::recenter_3dnode(t.m, 1, t.e), RECONNECTOK);
    EXPECT_NEAR(t.m.pos[1].x, sum.x / w, 1e-15);
    EXPECT_NEAR(t.m.pos[1].y, sum.y / w, 1e-15);
    EXPECT_NEAR(t.m.pos[1].z, sum.z / w, 1e-15);
    t.expect_sound("recenter");
    // A joint stays where it is.
    t.m.nodekind[1] = 1;
    EXPECT_EQ(CompRefine_3d::recenter_3dnode(t.m, 1, t.e), NOTINTERIOR);
}

TEST(Operations3d, SplitHalvesALegAndItsRing) {
    Tets t = octahedron({0, 0, 0});
    const int l = t.leg(1, 2), nodes = t.m.nnodes;
    ASSERT_GT(l, 0);
    ASSERT_EQ(CompRefine_3d::split_leg(t.m, l, t.e), RECONNECTOK);
    EXPECT_EQ(t.m.nnodes, nodes + 1);
    EXPECT_NEAR(t.m.pos[nodes + 1].x, 0.5, 1e-15);
    EXPECT_EQ(t.live_cells(), 12);
    t.expect_sound("split");
    EXPECT_EQ(CompRefine_3d::split_leg(t.m, t.m.nlegs + 1, t.e), DEADLEG);
}

} // namespace
