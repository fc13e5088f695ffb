// The boundary-condition tables on small fixtures: the reach of a value
// condition by interpolation order, the side lists and marks, a contact pair,
// a periodic strip and the validity flag.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/MeshFixtures.h"
#include "support/SystemFixture.h"
#include "system/BCTables.h"
#include "system/VariableSetList.h"

namespace {

// The coefficients of side s (nodes, then the side's own).
std::set<int> side_cofs(const CompMesh& m, int s) {
    std::set<int> out;
    int a = 0, b = 0;
    m.side_end_nodes(s, a, b);
    for (int n : {a, b})
        out.insert(m.nodecoflist[1][n]);
    for (int j = 1; j <= m.sidecoflist.length(); j++)
        out.insert(m.sidecoflist[j][s]);
    return out;
}

// Row value -> set bits of a variable set list.
std::map<int, std::set<int>> rows_of(const VariableSetList& l) {
    std::map<int, std::set<int>> out;
    for (int r = 1; r <= l.rows(); r++)
        for (int v = l.next_bit(r, 0); v; v = l.next_bit(r, v))
            out[l.value(r)].insert(v);
    return out;
}

} // namespace

TEST(BCTables, ValueConditionsReachCoefficientsByOrder) {
    sysfix::Square sq(1, 2); // two P2 triangles
    const int u = sq.field("u", 2), w = sq.field("w", 1);
    const int bu = sq.add_bc(1, u, bc_val, 3);
    sq.add_bc(1, w, bc_val, 4);
    sq.add_bc(2, u, bc_nat);
    sq.add_bc(3, w, bc_expl);
    BCTables::tabulate_bcs(sq.pd, true);
    CompMesh& m = *sq.mesh;
    const int bottom = sq.side_between({0, 0, 0}, {1, 0, 0});
    const int right = sq.side_between({1, 0, 0}, {1, 1, 0});
    const int top = sq.side_between({0, 1, 0}, {1, 1, 0});
    ASSERT_TRUE(bottom && right && top);
    const int side_cof = m.sidecoflist[1][bottom];
    const int n1 = m.nodecoflist[1][sq.node_at(0, 0)], n2 = m.nodecoflist[1][sq.node_at(1, 0)];

    // The QUADRATIC variable's condition reaches the side coefficient (level 2),
    // the LINEAR one's only the nodes (level 1).
    const auto rows = rows_of(*sq.pd.variable_sets[0]);
    const std::map<int, std::set<int>> expect = {{n1, {u, w}}, {n2, {u, w}}, {side_cof, {u}}};
    EXPECT_EQ(rows, expect);
    EXPECT_EQ(sq.pd.cofvbc[u][side_cof], bu);
    EXPECT_EQ(sq.pd.cofvbc[w][side_cof], 0);
    EXPECT_EQ(sq.pd.cofvbc[u][n1], bu);

    // One entry per side with every code of it, and the marks.
    ASSERT_EQ(sq.pd.vbcsides.length(), 1);
    EXPECT_EQ(sq.pd.vbcsides[1], bottom);
    ASSERT_EQ(sq.pd.vbcsidemap[1].length(), 2);
    EXPECT_EQ(sq.pd.vbcsidemap[1][1], bc_code(bu, u));
    EXPECT_EQ(bc_code_variable(sq.pd.vbcsidemap[1][2]), w);
    ASSERT_EQ(sq.pd.nbcsides.length(), 1);
    EXPECT_EQ(sq.pd.nbcsides[1], right);
    ASSERT_EQ(sq.pd.xbcsides.length(), 1);
    EXPECT_EQ(sq.pd.xbcsides[1], top);
    EXPECT_EQ(m.sideflags[bottom] & 0x3E, 0x2);
    EXPECT_EQ(m.sideflags[right] & 0x3E, 0x4);
    EXPECT_EQ(m.sideflags[top] & 0x3E, 0x20);
    for (int c = 1; c <= 2; c++)
        EXPECT_EQ(m.cellflags[c] & (0x2 | 0x80), 0x82) << c;

    // Without a mesh change a second call does nothing; once invalidated it rebuilds.
    sq.pd.vbcsides.push(99);
    BCTables::tabulate_bcs(sq.pd, false);
    EXPECT_EQ(sq.pd.vbcsides.length(), 2);
    BCTables::invalidate(sq.pd);
    BCTables::tabulate_bcs(sq.pd, false);
    EXPECT_EQ(sq.pd.vbcsides.length(), 1);
}

TEST(BCTables, ContactPairIsTiedOnceFromTheLowerSide) {
    // Two triangles that touch along x + y = 1 with nodes of their own there;
    // their touching sides are each other's images on a contact edge.
    sysfix::Square sq(1, 2);
    const int u = sq.field("u"), w = sq.field("w");
    // A fresh mesh in the square's domain.
    auto* fresh = new CompMesh(nullptr, false, true);
    sq.pd.mesh = make_owned(fresh);
    sq.mesh = fresh;
    CompMesh& t = *fresh;
    t.domain = sq.pd.domain.get();
    make_triangles(t, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                   {{1, 2, 3}, {4, 5, 6}}, 2);
    t.resolve_nabors2();
    t.build_side_lists(false);
    const int a = sq.side_between({1, 0, 0}, {0, 1, 0});
    int b = 0;
    for (int s = 1; s <= t.nsides; s++)
        if (s != a && t.sidecells(s, 1) == 2) {
            int p = 0, q = 0;
            t.side_end_nodes(s, p, q);
            if ((p == 4 && q == 6) || (p == 6 && q == 4)) b = s;
        }
    ASSERT_TRUE(a > 0 && b > 0);
    const int contact_edge = sq.pd.domain->edges.make_line_edge(2, 4, sq.pd.domain->tol, "");
    t.sbdid[a] = t.sbdid[b] = contact_edge;
    t.sideimage.resize(t.nsides, t.nsides);
    t.sideimage.fill(0);
    t.sideimage[a] = b;
    t.sideimage[b] = a;
    t.keepsideimage = 1;
    t.build_coefficients();
    sq.add_bc(contact_edge, u, bc_jmp);
    sq.pd.contact_conditions = 1;
    BCTables::tabulate_bcs(sq.pd, false);

    const int lower = std::min(a, b), upper = std::max(a, b);
    const VariableSetList& ties = *sq.pd.variable_sets[1];
    ASSERT_EQ(ties.rows(), 3) << "one row per coefficient of the lower side, not of both";
    const std::set<int> lower_cofs = side_cofs(t, lower), upper_cofs = side_cofs(t, upper);
    for (int r = 1; r <= ties.rows(); r++) {
        EXPECT_TRUE(lower_cofs.count(ties.value(r))) << ties.value(r);
        const int partner = sq.pd.nonjump_partners[r];
        EXPECT_TRUE(upper_cofs.count(partner)) << partner;
        // Only the variable without a contact condition is tied.
        EXPECT_FALSE(ties.test(r, u));
        EXPECT_TRUE(ties.test(r, w));
        // Node partners coincide.
        const int kind = t.ucofflags[ties.value(r)] & 7;
        if (kind == 1) {
            const DPoint3 &p = t.pos[t.ucofindex[ties.value(r)]], &q = t.pos[t.ucofindex[partner]];
            EXPECT_NEAR(p.x, q.x, 1e-12);
            EXPECT_NEAR(p.y, q.y, 1e-12);
        }
    }
    EXPECT_TRUE(t.sideflags[a] & 0x8);
    EXPECT_TRUE(t.sideflags[b] & 0x8);
    EXPECT_TRUE(t.cellflags[1] & 0x100);
    EXPECT_TRUE(t.cellflags[2] & 0x100);
}

namespace {

// One antiperiodic map for every variable.
struct Antiperiodic : PeriodicMapSource {
    int map_count() const override { return 1; }
    int partner(int, int v) const override { return v; }
    double factor(int, int) const override { return -1; }
};
Antiperiodic antiperiodic;
const PeriodicMapSource* antiperiodic_source(PDEData&) {
    return &antiperiodic;
}

} // namespace

TEST(BCTables, PeriodicStripPairsSidesAndAveragesTheSolution) {
    // The unit square with its right edge the periodic image of its left one,
    // the side images linked by hand.
    sysfix::Square sq(2, 2);
    CompMesh& m = *sq.mesh;
    const int u = sq.field("u");
    sq.bind_values();
    Domain& d = *sq.pd.domain;
    d.edges.at(4).flags |= edge_periodic;
    d.edges.at(4).periodic[0] = 1;
    d.edges.at(2).flags |= edge_periodic;
    d.edges.at(2).image_of = 4;
    d.edges.at(2).image_map = 1;
    m.keepsideimage = 1;
    m.sideimage.resize(m.nsides, m.nsides);
    m.sideimage.fill(0);
    for (double y : {0.0, 0.5}) {
        const int l = sq.side_between({0, y, 0}, {0, y + 0.5, 0});
        const int r = sq.side_between({1, y, 0}, {1, y + 0.5, 0});
        m.sideimage[l] = r;
        m.sideimage[r] = l;
    }
    DVector& val = sq.values[0];
    for (int c = 1; c <= m.meshdof; c++)
        val[c] = c * c * 0.25 + 1;
    DVector before;
    before.copy(val);

    EXPECT_NE(exec_error([&] {
                  BCTables::tabulate_bcs(sq.pd, false);
              }).find("periodic maps of the domain are not available"),
              std::string::npos);

    // The map x -> x + 1 carries the left edge onto the right one.
    Periodic& map = d.periodics.at(d.periodics.one_more());
    map.transform[1].identity();
    map.transform[1].t0 = 1;
    periodic_map_source = antiperiodic_source;
    BCTables::invalidate(sq.pd);
    BCTables::tabulate_bcs(sq.pd, false);
    periodic_map_source = [](PDEData&) -> const PeriodicMapSource* { return nullptr; };
    EXPECT_EQ(sq.pd.pbcsides.length(), 4);
    const LVector& pairs = sq.pd.periodic_pairs[1];
    // Each left coefficient (3 nodes, 2 sides) is paired with its image, both ways.
    std::set<std::pair<int, int>> seen;
    for (int p = 1; p + 1 <= pairs.length(); p += 2)
        EXPECT_TRUE(seen.insert({pairs[p], pairs[p + 1]}).second) << "pair listed twice";
    EXPECT_EQ(seen.size(), 10u);
    for (auto [a, i] : seen) {
        EXPECT_TRUE(seen.count({i, a}));
        const int left = m.ucofindex[a];
        if ((m.ucofflags[a] & 7) != 1 || std::fabs(m.pos[left].x) > 1e-12) continue;
        // Antiperiodic: u(a) = (u(a) - u(i)) / 2, u(i) = -u(a).
        EXPECT_DOUBLE_EQ(val[a], (before[a] - before[i]) / 2) << a;
        EXPECT_DOUBLE_EQ(val[i], -val[a]) << i;
        EXPECT_NEAR(m.pos[m.ucofindex[i]].x, 1, 1e-12);
        EXPECT_NEAR(m.pos[m.ucofindex[i]].y, m.pos[left].y, 1e-12);
    }
    EXPECT_TRUE(m.sideflags[sq.side_between({0, 0, 0}, {0, 0.5, 0})] & 0x10);
    (void)u;
}
