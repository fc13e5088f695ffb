// Edge removal on rings of tetrahedra around one leg: the cell counts of
// rings of three to five, the pattern of the shortest new links, the volume
// kept, a ring of ten left alone, a removed leg never made again; the flat
// cell found and repaired by the scan.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "fe/BasisTable.h"
#include "mesh/CompMesh.h"
#include "refine/CoreRefine.h"
#include "support/FrontShells.h"

namespace {

// The ring of n tetrahedra (R_i, R_i+1, A, B) around the leg A-B on the z
// axis, the ring's nodes given (counter-clockwise seen from B).
struct Ring {
    CompMesh m{nullptr, true, false};
    int A = 0, B = 0;
    std::vector<int> R;
    explicit Ring(const std::vector<DPoint3>& ring, double low = -1, double high = 1) {
        BasisTable::build();
        m.set_element(3, 1, 1);
        A = m.new_node({0, 0, low}, 1);
        B = m.new_node({0, 0, high}, 1);
        for (const DPoint3& p : ring)
            R.push_back(m.new_node(p, 1));
        for (int n = 1; n <= m.nnodes; n++)
            m.nodescale[n] = 1.5;
        const size_t k = R.size();
        for (size_t i = 0; i < k; i++)
            m.new_tetrahedron(R[i], R[(i + 1) % k], A, B, 1);
        m.resolve_nabors3(0);
    }
    int live() const {
        int n = 0;
        for (int c = 1; c <= m.ncells; c++)
            n += m.is_live_cell(c);
        return n;
    }
    double volume() const {
        double total = 0;
        for (int c = 1; c <= m.ncells; c++)
            if (m.is_live_cell(c)) {
                const double v = m.tet_cell_volume(c);
                total += v;
                EXPECT_GT(v, 0) << "cell " << c;
            }
        return total;
    }
    bool joined(int a, int b) const { return m.common_cell(a, b) != 0; }
};

std::vector<DPoint3> regular(int n, double r = 1) {
    std::vector<DPoint3> p;
    for (int i = 0; i < n; i++)
        p.push_back({r * std::cos(2 * M_PI * i / n), r * std::sin(2 * M_PI * i / n), 0});
    return p;
}

TEST(EdgeRemoval, RingsOfThreeFourAndFiveBecomeTwoFourAndSixCells) {
    const struct { int ring, cells; } cases[] = {{3, 2}, {4, 4}, {5, 6}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.ring);
        Ring r(regular(k.ring));
        const double before = r.volume();
        ASSERT_TRUE(CoreRefine::remove_leg(r.m, r.A, r.B, 2.0));
        EXPECT_EQ(r.live(), k.cells);
        EXPECT_NEAR(r.volume(), before, 1e-14);
        EXPECT_FALSE(r.joined(r.A, r.B));
        ASSERT_EQ(r.m.removed_leg1.length(), 1);
        // Every face of the new cells has its partner, or lies on the ring's hull.
        for (int c = 1; c <= r.m.ncells; c++)
            for (int j = 1; j <= 4 && r.m.is_live_cell(c); j++) {
                const int d = r.m.nabor(c, j);
                if (d > 0) {
                    EXPECT_GT(r.m.which_nabor(d, c), 0);
                }
            }
        int open = 0;
        for (int c = 1; c <= r.m.ncells; c++)
            for (int j = 1; j <= 4 && r.m.is_live_cell(c); j++)
                open += r.m.nabor(c, j) == 0;
        EXPECT_EQ(open, 2 * k.ring) << "the hull: two triangles per ring edge";
    }
}

TEST(EdgeRemoval, TheRingTakesItsShorterDiagonal) {
    // A rhombus: the diagonal R1-R3 (length 2) is shorter than R2-R4 (4).
    Ring r({{1, 0, 0}, {0, 2, 0}, {-1, 0, 0}, {0, -2, 0}});
    ASSERT_TRUE(CoreRefine::remove_leg(r.m, r.A, r.B, 2.0));
    EXPECT_TRUE(r.joined(r.R[0], r.R[2]));
    EXPECT_FALSE(r.joined(r.R[1], r.R[3]));
    // The leg it made cannot be removed: its ring's best fill is the leg A-B
    // removed before.
    const int cells = r.live();
    EXPECT_FALSE(CoreRefine::remove_leg(r.m, r.R[0], r.R[2], 10.0));
    EXPECT_EQ(r.live(), cells);
    EXPECT_TRUE(r.joined(r.R[0], r.R[2]));
}

TEST(EdgeRemoval, RefusalsLeaveTheRingAlone) {
    {
        SCOPED_TRACE("ten cells");
        Ring r(regular(10));
        EXPECT_FALSE(CoreRefine::remove_leg(r.m, r.A, r.B, 100.0));
        EXPECT_EQ(r.live(), 10);
        EXPECT_TRUE(r.joined(r.A, r.B));
    }
    {
        SCOPED_TRACE("new links longer than the factor allows");
        Ring r(regular(6, 3));
        EXPECT_FALSE(CoreRefine::remove_leg(r.m, r.A, r.B, 2.0));
        EXPECT_EQ(r.live(), 6);
    }
    {
        SCOPED_TRACE("an open ring");
        CompMesh m(nullptr, true, false);
        m.set_element(3, 1, 1);
        for (const DPoint3& p :
             std::vector<DPoint3>{{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}})
            m.new_node(p, 1);
        m.new_tetrahedron(3, 4, 1, 2, 1);
        m.new_tetrahedron(4, 5, 1, 2, 1);
        m.resolve_nabors3(0);
        EXPECT_FALSE(CoreRefine::remove_leg(m, 1, 2, 100.0));
    }
}

TEST(EdgeRemoval, AFlatCellIsFoundAndLosesItsLongestLeg) {
    // Three cells around A-B, one of them a sliver: its ring nodes R1, R2 lie
    // 0.05 above the plane of the leg.
    Ring r({{0.05, 0.9, 0.05}, {-1, 0, 0}, {0.05, -0.9, 0.05}}, -1, 1);
    // The sliver's opposite legs A-B and R1-R2 pass 0.05 apart: flat.
    EXPECT_LT(front_shells::least_dihedral(r.m, 0), 10);
    const double before = r.volume();
    EXPECT_EQ(r.m.scan_flat_cells(0), 1);
    EXPECT_FALSE(r.joined(r.A, r.B));
    EXPECT_EQ(r.live(), 2);
    EXPECT_NEAR(r.volume(), before, 1e-14);
    EXPECT_EQ(r.m.scan_flat_cells(0), 0) << "nothing flat is left";
}

} // namespace
