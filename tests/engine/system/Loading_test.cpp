// The numbering of unknowns: the interior and boundary assignments of an
// equation set, the activity maps on region borders, global and constraint
// rows, the empty system and the coefficient pattern of a region.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "support/SystemFixture.h"
#include "system/Loading.h"
#include "system/MasterMatrix.h"

namespace {

using Rows = std::vector<std::pair<int, int>>; // (variable, coefficient) per row

Rows rows_of(const MasterMatrix& mm, int first, int last) {
    Rows out;
    for (int r = first; r <= last; r++) {
        int v, c;
        mm.row_unknown(r, v, c);
        out.push_back({v, c});
    }
    return out;
}

int level(const CompMesh& m, int c) {
    return (m.ucofflags[c] >> 8) & 3;
}

} // namespace

TEST(Numbering, InteriorRowsAlternateAndSkipFixedAndHigherOrderPairs) {
    sysfix::Square sq(1, 2);
    const int u = sq.field("u", 2), w = sq.field("w", 1);
    sq.add_bc(1, u, bc_val, 1); // the bottom edge fixes u only
    sq.solve_for({u, w});
    Loading::map_master(sq.pd);
    const MasterMatrix& mm = *sq.pd.master;
    const CompMesh& m = *sq.mesh;
    const int bottom = sq.side_between({0, 0, 0}, {1, 0, 0});
    const std::set<int> fixed = {m.nodecoflist[1][sq.node_at(0, 0)],
                                 m.nodecoflist[1][sq.node_at(1, 0)], m.sidecoflist[1][bottom]};
    // Expected from the rule: per coefficient u then w, u not where fixed, w only
    // on level-1 coefficients; then the fixed pairs in the same order.
    Rows interior, boundary;
    for (int c = 1; c <= m.meshdof; c++) {
        if (!fixed.count(c)) interior.push_back({u, c});
        if (level(m, c) <= 1) interior.push_back({w, c});
    }
    for (int c = 1; c <= m.meshdof; c++)
        if (fixed.count(c)) boundary.push_back({u, c});
    EXPECT_EQ(mm.I, (int)interior.size());
    EXPECT_EQ(mm.B, 3);
    EXPECT_EQ(rows_of(mm, 1, mm.I), interior);
    EXPECT_EQ(rows_of(mm, mm.I + 1, mm.M), boundary);
    EXPECT_EQ(mm.T, mm.M);
    for (int r = 1; r <= mm.T; r++) {
        int v, c;
        mm.row_unknown(r, v, c);
        EXPECT_EQ(mm.VCRowmap[v][c], r);
    }
    // The block list: one block per coefficient run, the sizes adding up to T.
    int total = 0;
    for (int e = 1; e <= mm.Pblocksizes.length(); e++)
        total += mm.Pblocksizes[e];
    EXPECT_EQ(total, mm.T);
}

TEST(Numbering, ActivityOnRegionBordersWhateverTheCellOrder) {
    // Two regions meet along the diagonal; in region 2 variable a is inactive
    // and variable x explicit.  Run with region 2 first and last in cell order.
    for (bool upper_first : {false, true}) {
        sysfix::Square sq(1, 1, 2);
        const int a = sq.field("a"), x = sq.field("x");
        CompMesh& m = *sq.mesh;
        if (upper_first) std::swap(m.cellreg[1], m.cellreg[2]);
        Domain& d = *sq.pd.domain;
        for (int r = 1; r <= 2; r++) {
            d.regions[r]->varactive.resize(2, 2);
            d.regions[r]->varactive.fill(1);
        }
        d.regions[2]->varactive[a] = 0;
        d.regions[2]->varactive[x] = 2;
        sq.pd.all_coefficients_active = 0;
        sq.solve_for({a, x});
        Loading::map_active_coefficients(sq.pd);
        const int region2 = m.cellreg[1] == 2 ? 1 : 2, region1 = 3 - region2;
        // The corner node that only one cell holds, for each region's cell.
        auto own_node = [&](int cell) {
            for (int k = 1; k <= 3; k++) {
                const int n = m.nodix(cell, k);
                if (m.nodecells[n].length() == 1) return m.nodecoflist[1][n];
            }
            return 0;
        };
        const int own2 = own_node(region2), own1 = own_node(region1);
        ASSERT_TRUE(own1 > 0 && own2 > 0);
        for (int c = 1; c <= m.meshdof; c++) {
            // a: inactive only where region 2 alone holds the coefficient.
            EXPECT_EQ(sq.pd.active_coefficients[a].test(c), c != own2) << "a " << c << upper_first;
            EXPECT_EQ(sq.pd.inactive_coefficients[a].test(c), c == own2) << c;
            // x: explicit wherever region 2 reaches, the border included.
            EXPECT_EQ(sq.pd.explicit_coefficients[x].test(c), c != own1) << "x " << c;
            EXPECT_EQ(sq.pd.active_coefficients[x].test(c), c == own1) << c;
        }
        EXPECT_EQ(sq.pd.cofcount[a], 3);
        EXPECT_EQ(sq.pd.cofcount[x], 1);
        Loading::map_master(sq.pd);
        EXPECT_EQ(sq.pd.master->I, 4); // a at three nodes, x at the one region 1 holds alone
    }
}

TEST(Numbering, GlobalAndConstraintRows) {
    sysfix::Square sq(1, 1);
    const int u = sq.field("u");
    const int g1 = sq.variable("g1", true), g2 = sq.variable("g2", true),
              g3 = sq.variable("g3", true);
    sq.pd.records->gvaractive.resize(3, 3);
    sq.pd.records->gvaractive.fill(0);
    sq.pd.records->gvaractive[3] = 2; // g3 has an explicit equation
    sq.pd.records->constraint_count = 2;
    sq.solve_for({u, g1, g3});
    Loading::map_master(sq.pd);
    const MasterMatrix& mm = *sq.pd.master;
    EXPECT_EQ(mm.M, 4);
    EXPECT_EQ(mm.G, 1) << "g2 is not in the set, g3 is explicit";
    EXPECT_EQ(mm.global_row(1), mm.M + 1);
    EXPECT_EQ(mm.global_row(2), 0);
    EXPECT_EQ(mm.global_row(3), 0);
    EXPECT_EQ(mm.K, 2) << "every constraint has a row";
    EXPECT_EQ(mm.T, 7);
    for (int j = 1; j <= 2; j++) {
        const int r = mm.constraint_row(j);
        ASSERT_EQ(r, mm.M + mm.G + j);
        ASSERT_EQ(mm.Tmx.row(r).len, 1);
        EXPECT_EQ(mm.Tmx.row(r).key[1], r);
        EXPECT_EQ(mm.Tmx.row(r).val[1], 0.0);
    }
    // Blocks: the mesh rows one per coefficient, one G block, one K block.
    ASSERT_EQ(mm.Pblocksizes.length(), 6);
    EXPECT_EQ(mm.Pblocksizes[5], 1);
    EXPECT_EQ(mm.Pblocksizes[6], 2);
    EXPECT_EQ(mm.g_block, 5);
    EXPECT_EQ(mm.k_block, 6);
    (void)g2;

    // An empty set and no constraints: nothing is built.
    sq.pd.records->constraint_count = 0;
    sq.solve_for({});
    Loading::map_master(sq.pd);
    EXPECT_EQ(mm.T, 0);
    EXPECT_EQ(mm.Pblocksizes.length(), 0);
}

TEST(Numbering, CoefficientPatternOfARegion) {
    sysfix::Square sq(2, 1, 2);
    sq.field("u");
    SparseMatrix pattern;
    LVector list, map;
    Loading::build_coefficient_pattern(sq.pd, pattern, list, map, 0);
    EXPECT_EQ(pattern.n, sq.mesh->meshdof);
    for (int c = 1; c <= sq.mesh->meshdof; c++)
        EXPECT_EQ(map[c], c);
    Loading::build_coefficient_pattern(sq.pd, pattern, list, map, 2);
    // Region 2 holds the upper triangle of each square: its nodes in order of first
    // appearance, and each row couples exactly the nodes that share a cell.
    const CompMesh& m = *sq.mesh;
    std::vector<int> order;
    for (int c = 1; c <= m.ncells; c++)
        if (m.cellreg[c] == 2)
            for (int k = 1; k <= 3; k++) {
                const int g = m.nodecoflist[1][m.nodix(c, k)];
                if (std::find(order.begin(), order.end(), g) == order.end()) order.push_back(g);
            }
    ASSERT_EQ(list.length(), (int)order.size());
    for (int i = 1; i <= list.length(); i++) {
        EXPECT_EQ(list[i], order[(size_t)i - 1]);
        EXPECT_EQ(map[list[i]], i);
    }
    EXPECT_EQ(pattern.n, (int)order.size());
    // The node at (0, 1) lies only in one region-2 cell: its row has 3 entries.
    const int corner = map[m.nodecoflist[1][sq.node_at(0, 1)]];
    ASSERT_GT(corner, 0);
    EXPECT_EQ(pattern.row(corner).len, 3);
    EXPECT_EQ(map[m.nodecoflist[1][sq.node_at(1, 0)]], 0) << "a node of region 1 only";
}
