// The cavity pattern table (every triangulation of a convex polygon, in the
// order of its generating rule) and the pick of a ring's best pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "refine/CavityLinkSet.h"
#include "support/RefineFixtures.h"

namespace {

struct Tri {
    int f, m, l;
};
std::vector<Tri> decode(const std::vector<uint16_t>& p) {
    std::vector<Tri> out;
    for (uint16_t t : p)
        out.push_back({t >> 8 & 15, t >> 4 & 15, t & 15});
    return out;
}

TEST(CavityLinkSet, TableRowsAreEveryTriangulationInRuleOrder) {
    // Catalan(n - 2) patterns for n = 3..10.
    const size_t catalan[] = {1, 2, 5, 14, 42, 132, 429, 1430};
    for (int n = 3; n <= 10; n++) {
        const auto& row = CavityLinkSet::patterns(n);
        ASSERT_EQ(row.size(), catalan[n - 3]) << n;
        std::set<std::set<std::pair<int, int>>> seen;
        for (const auto& p : row) {
            ASSERT_EQ(p.size(), size_t(n - 2));
            // The first n - 3 cut off their middle node as an ear: their
            // first-to-last edges are the diagonals, all distinct patterns.
            std::set<std::pair<int, int>> diagonals;
            std::vector<int> left;
            for (int i = 1; i <= n; i++)
                left.push_back(i);
            const auto tris = decode(p);
            for (size_t i = 0; i < tris.size(); i++) {
                const Tri& t = tris[i];
                const size_t L = left.size();
                size_t at = 0;
                while (at < L && left[at] != t.m)
                    at++;
                ASSERT_LT(at, L);
                EXPECT_EQ(left[(at + L - 1) % L], t.f);
                EXPECT_EQ(left[(at + 1) % L], t.l);
                if (i + 1 < tris.size()) {
                    diagonals.insert({std::min(t.f, t.l), std::max(t.f, t.l)});
                    left.erase(left.begin() + long(at));
                }
            }
            EXPECT_TRUE(seen.insert(diagonals).second) << "repeated pattern, n = " << n;
        }
    }
    // The rows for 4 and 5 as the rule lists them.
    const auto four = CavityLinkSet::patterns(4), five = CavityLinkSet::patterns(5);
    auto code = [](int f, int m, int l) { return uint16_t(f << 8 | m << 4 | l); };
    EXPECT_EQ(four[0], (std::vector<uint16_t>{code(4, 1, 2), code(2, 3, 4)}));
    EXPECT_EQ(four[1], (std::vector<uint16_t>{code(1, 2, 3), code(3, 4, 1)}));
    const std::vector<std::vector<uint16_t>> expected = {
        {code(5, 1, 2), code(5, 2, 3), code(3, 4, 5)},
        {code(5, 1, 2), code(2, 3, 4), code(4, 5, 2)},
        {code(1, 2, 3), code(1, 3, 4), code(4, 5, 1)},
        {code(1, 2, 3), code(3, 4, 5), code(5, 1, 3)},
        {code(2, 3, 4), code(4, 5, 1), code(1, 2, 4)}};
    EXPECT_EQ(five, expected);
}

// A planar ring of points (z = 0) in a mesh of no cells.
struct Ring {
    RefineMesh m;
    LVector ring;
    explicit Ring(const std::vector<DPoint2>& pts) {
        m.set_element(2, 1, 1);
        for (const DPoint2& p : pts)
            ring.push(m.new_node({p.x, p.y, 0}, 0));
    }
};

TEST(CavityLinkSet, PlanarPickTakesTheShortestDiagonalsOfAPositiveFill) {
    // A rectangle 2 x 1 with a node at each long side's middle: the best fill
    // joins the middles (RMS 1) rather than a corner to a middle (RMS sqrt 2).
    Ring r({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}});
    CavityLinkSet set;
    LVector forbidden;
    ASSERT_EQ(set.pick_pattern(r.m, 0, r.ring, 2, forbidden, false), 4);
    std::set<std::pair<int, int>> links;
    for (int t = 1; t <= set.cutnodes.rows; t++) {
        const int f = set.cutnodes(t, 1), l = set.cutnodes(t, 3);
        const DPoint3 &a = r.m.pos[f], &b = r.m.pos[set.cutnodes(t, 2)], &c = r.m.pos[l];
        EXPECT_GT((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y), 0) << t;
        if (t < set.cutnodes.rows) links.insert({std::min(f, l), std::max(f, l)});
    }
    EXPECT_TRUE(links.count({2, 5})) << "the middles are joined";
    // The two corner diagonals beside it are as short as they can be, sqrt 2.
    EXPECT_NEAR(set.measure, std::sqrt((1 + 2 + 2) / 3.0), 1e-12);
    // Forbidding the middles' link leaves a worse pattern.
    forbidden.push(2 << 8 | 5);
    ASSERT_EQ(set.pick_pattern(r.m, 0, r.ring, 2, forbidden, false), 4);
    EXPECT_GT(set.measure, std::sqrt(5 / 3.0) + 1e-9);
}

TEST(CavityLinkSet, ANonConvexRingRefusesFoldedFills) {
    // A dart with its reflex corner 2: the short diagonal 1-3 runs outside it,
    // and its fill would fold triangle (1 2 3) over; the long one 2-4 is taken.
    Ring r({{-1, 0}, {0, 1}, {1, 0}, {0, 5}});
    CavityLinkSet set;
    LVector forbidden;
    ASSERT_EQ(set.pick_pattern(r.m, 0, r.ring, 2, forbidden, false), 2);
    EXPECT_EQ(std::min(set.cutnodes(1, 1), set.cutnodes(1, 3)), 2);
    EXPECT_EQ(std::max(set.cutnodes(1, 1), set.cutnodes(1, 3)), 4);
    EXPECT_NEAR(set.measure, 4, 1e-12);
    // A ring of ten is never filled.
    std::vector<DPoint2> ten;
    for (int k = 0; k < 10; k++)
        ten.push_back({std::cos(k * M_PI / 5), std::sin(k * M_PI / 5)});
    Ring big(ten);
    EXPECT_EQ(set.pick_pattern(big.m, 0, big.ring, 2, forbidden, false), 0);
}

} // namespace
