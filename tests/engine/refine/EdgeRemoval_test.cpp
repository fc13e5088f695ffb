// Edge removal on rings of tetrahedra around one leg: the cell counts of
// rings of three to five, the pattern of the shortest new links, the volume
// kept, a ring of ten left alone, a removed leg never made again; the flat
// cell found and repaired by the scan, also one made flat by a move while the
// scan keeps its verdicts; a refused long leg asked again after a change;
// the memo's neighbours after a removal; the ring's walk against the search
// of the cell lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fe/BasisTable.h"
#include "mesh/CompMesh.h"
#include "refine/CellRepair.h"
#include "refine/CoreRefine.h"
#include "support/FrontShells.h"

namespace {

// The ring of n tetrahedra (R_i, R_i+1, A, B) around the leg A-B on the z
// axis, the ring's nodes given (counter-clockwise seen from B).
struct Ring {
    CompMesh m{nullptr, true, false};
    int A = 0, B = 0;
    std::vector<int> R;
    // The cells listed in gaps (0-based places around the ring) are left out.
    explicit Ring(const std::vector<DPoint3>& ring, double low = -1, double high = 1,
                  const std::set<size_t>& gaps = {}) {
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
            if (!gaps.count(i)) m.new_tetrahedron(R[i], R[(i + 1) % k], A, B, 1);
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

// The rhombus's shorter diagonal (2) against the factor times the scale
// (1.5): a hair above it the leg goes, a hair below it stays.
TEST(EdgeRemoval, TheShorterDiagonalDecidesAtTheFactorsEdge) {
    const struct {
        double factor;
        bool removed;
    } cases[] = {{2 / 1.5 * (1 + 1e-9), true}, {2 / 1.5 * (1 - 1e-5), false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.factor);
        Ring r({{1, 0, 0}, {0, 2, 0}, {-1, 0, 0}, {0, -2, 0}});
        EXPECT_EQ(CoreRefine::try_remove_leg(r.m, r.A, r.B, k.factor),
                  k.removed ? CoreRefine::LegRemoval::removed : CoreRefine::LegRemoval::refused);
        EXPECT_EQ(r.joined(r.A, r.B), !k.removed);
    }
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

// A scan that keeps its verdicts between runs sees a cell made flat by a
// node move, and finds again what the plain scan finds.
TEST(EdgeRemoval, TheScanMemoSeesCellsMadeFlatByMoves) {
    Ring r({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, -1, 1);
    for (int n = 1; n <= r.m.nnodes; n++)
        r.m.nodescale[n] = 1;
    RepairMemo memo;
    EXPECT_EQ(scan_flat_cells(r.m, 0, &memo), 0) << "nothing flat yet";
    EXPECT_EQ(scan_flat_cells(r.m, 0, &memo), 0);
    // R1 turned to 87 degrees, R2 to 135: the leg R4-R1 passes 0.026 from
    // the axis A-B, a sliver.
    const double t1 = 87 * M_PI / 180, t2 = 135 * M_PI / 180;
    r.m.pos.elem[r.R[0]] = {std::cos(t1), std::sin(t1), 0};
    r.m.pos.elem[r.R[1]] = {std::cos(t2), std::sin(t2), 0};
    EXPECT_LT(front_shells::least_dihedral(r.m, 0), 10);
    EXPECT_EQ(scan_flat_cells(r.m, 0, &memo), 1);
    EXPECT_FALSE(r.joined(r.A, r.B));
    // Rescanned until it repairs nothing: the plain scan finds nothing either.
    int rounds = 1;
    while (rounds < 6 && scan_flat_cells(r.m, 0, &memo) > 0)
        ++rounds;
    EXPECT_LT(rounds, 6);
    EXPECT_EQ(r.m.scan_flat_cells(0), 0);
}

// The long-leg scan with its refusals kept: the leg A-B (length 4) of a
// square ring, refused while the ring's diagonals are longer than the factor times the
// scale, goes once the ring moves in or the factor grows past them.
TEST(EdgeRemoval, ARefusedLongLegIsAskedAgainAfterAMoveOrALargerFactor) {
    auto square = [] {
        auto r = std::make_unique<Ring>(
            std::vector<DPoint3>{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, -2, 2);
        for (int n = 1; n <= r->m.nnodes; n++)
            r->m.nodescale[n] = 1;
        return r;
    };
    {
        auto r = square();
        RepairMemo memo;
        EXPECT_EQ(scan_legs_3d(r->m, 1.4, 0, &memo), 0) << "diagonals of 2";
        EXPECT_EQ(scan_legs_3d(r->m, 1.4, 0, &memo), 0);
        r->m.pos.elem[r->R[0]].x = 0.5;
        r->m.pos.elem[r->R[2]].x = -0.5;
        EXPECT_EQ(scan_legs_3d(r->m, 1.4, 0, &memo), 1) << "a diagonal of 1";
        EXPECT_FALSE(r->joined(r->A, r->B));
    }
    {
        auto r = square();
        RepairMemo memo;
        EXPECT_EQ(scan_legs_3d(r->m, 1.4, 0, &memo), 0);
        EXPECT_EQ(scan_legs_3d(r->m, 2.5, 0, &memo), 1);
        EXPECT_FALSE(r->joined(r->A, r->B));
    }
}

// The neighbours the memo keeps are those the mesh gives, before and after a
// removal (noted to the memo) changes the cells of the leg's ends and ring.
TEST(EdgeRemoval, TheMemosNeighboursFollowARemoval) {
    Ring r(regular(4), -1, 1);
    RepairMemo memo;
    memo.start(r.m);
    auto expect_fresh = [&](int n) {
        int count = 0;
        const int32_t* kept = memo.neighbours(r.m, n, count);
        LVector fresh;
        r.m.node_neighbours(fresh, n);
        EXPECT_EQ(std::vector<int>(kept, kept + count),
                  std::vector<int>(fresh.elem + 1, fresh.elem + 1 + fresh.length()))
            << "node " << n;
    };
    for (int n = 1; n <= r.m.nnodes; n++)
        expect_fresh(n);
    ASSERT_TRUE(CoreRefine::remove_leg(r.m, r.A, r.B, 2.0));
    memo.removed(r.m, r.A, r.B);
    // A and B lost each other, a pair of opposite ring nodes gained each other.
    for (int n = 1; n <= r.m.nnodes; n++)
        expect_fresh(n);
    // Moves keep the neighbours; a second scan asks again.
    r.m.pos.elem[r.R[0]].x = 0.9;
    memo.start(r.m);
    for (int n = 1; n <= r.m.nnodes; n++)
        expect_fresh(n);
}

// The walk through the face neighbours gathers what the search of the two
// cell lists gathers: the verdict, the ring's cells in the same order from
// the same first cell, their legs and faces.
TEST(EdgeRemoval, TheWalkAroundALegGathersTheRingOfTheListSearch) {
    auto expect_same = [](CoreMesh& m, int a, int b) {
        SplitStackEntry walked, searched;
        const int verdict = CoreRefine::gather_ring_linked(m, a, b, walked);
        EXPECT_EQ(verdict, CoreRefine::gather_ring(m, a, b, searched)) << a << "-" << b;
        const LVector SplitStackEntry::*lists[] = {
            &SplitStackEntry::kcells, &SplitStackEntry::llegs, &SplitStackEntry::leftnab,
            &SplitStackEntry::rightnab, &SplitStackEntry::lcells};
        for (auto list : lists)
            EXPECT_TRUE((walked.*list).equals(searched.*list)) << a << "-" << b;
        return verdict;
    };
    // Every leg of the mesh, both ways round; the verdicts on the leg A-B.
    auto every_leg = [&](Ring& r) {
        for (int a = 1; a <= r.m.nnodes; a++)
            for (int b = 1; b <= r.m.nnodes; b++)
                if (a != b && r.joined(a, b)) expect_same(r.m, a, b);
        return std::vector<int>{expect_same(r.m, r.A, r.B), expect_same(r.m, r.B, r.A)};
    };
    // The first end's cell list turned so that its k-th cell comes first.
    auto turn = [](Ring& r, int node, int k) {
        LVector& list = r.m.nodecells[node];
        std::rotate(list.elem + 1, list.elem + 1 + k, list.elem + 1 + list.length());
    };
    const struct {
        const char* name;
        int size;
        std::set<size_t> gaps;
        int verdict; // on the leg A-B
    } cases[] = {{"closed ring of 3", 3, {}, 1},
                 {"closed ring of 7", 7, {}, 1},
                 {"open chain of 5", 6, {2}, 0},
                 {"two chains", 7, {1, 4}, -1},
                 {"a lone cell", 4, {0, 1, 2}, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        for (int first = 0; first < k.size - int(k.gaps.size()); first++) {
            Ring r(regular(k.size), -1, 1, k.gaps);
            turn(r, r.A, first);
            turn(r, r.B, (first + 1) % (k.size - int(k.gaps.size())));
            EXPECT_EQ(every_leg(r), (std::vector<int>{k.verdict, k.verdict})) << first;
        }
    }
    // Broken face links around the leg: one side cleared, both sides cleared,
    // a periodic pair, a link that skips a ring cell (0 for the skipped one).
    const struct {
        const char* name;
        int there, back;
    } breaks[] = {{"one side", 0, 1}, {"both sides", 0, 0}, {"periodic", -4, -2}, {"skip", 0, 0}};
    for (const auto& k : breaks) {
        SCOPED_TRACE(k.name);
        Ring r(regular(5));
        SplitStackEntry e;
        ASSERT_EQ(CoreRefine::gather_ring(r.m, r.A, r.B, e), 1);
        // Cell 2's left face meets cell 3's right face.
        const int c = e.kcells[2], d = e.kcells[3];
        const bool skip = std::string(k.name) == "skip";
        r.m.nabor(c, e.leftnab[2]) = skip ? e.kcells[4] : k.there;
        if (!k.back || k.back < 0) r.m.nabor(d, e.rightnab[3]) = k.back;
        every_leg(r);
    }
}

} // namespace
