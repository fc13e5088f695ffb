// The side scan: diagonal flips of convex quadrilaterals only, never across a
// domain edge, between held nodes or in an aligned region; subdivision of
// triangles too long for their node scales.
#include <gtest/gtest.h>

#include "domain/Domain.h"
#include "support/MeshFixtures.h"

namespace {

// Two triangles (x, y, z) and (w, z, y) on the diagonal y-z, x above it.
void make_pair(TestMesh& m, const DPoint3& w) {
    make_triangles(m, {{0, 0.3, 0}, {-1, 0, 0}, {1, 0, 0}, w}, {{1, 2, 3}, {4, 3, 2}});
    m.resolve_nabors2();
    for (int n = 1; n <= 4; n++)
        m.nodekind[n] = 1;
}

bool flipped(const TestMesh& m) {
    // The diagonal now joins nodes 1 and 4.
    return m.which_node(1, 4) != 0 && m.which_node(2, 1) != 0;
}

TEST(SideScan, FlipsOnlyWhereTheFlipMakesACloserPair) {
    struct Case {
        const char* name;
        DPoint3 w;
        bool flip;
    } cases[] = {
        {"a convex kite, the other diagonal short", {0, -0.35, 0}, true},
        {"a reflex corner at z", {1.5, -0.05, 0}, false},
        {"the other diagonal too long", {0, -1.4, 0}, false},
        {"already balanced", {0, -0.3, 0}, false},
    };
    for (const Case& c : cases) {
        TestMesh m;
        make_pair(m, c.w);
        m.build_side_lists(true);
        const double area = live_measure(m);
        EXPECT_EQ(m.scan_legs2(nullptr), c.flip ? 1 : 0) << c.name;
        EXPECT_EQ(flipped(m), c.flip) << c.name;
        EXPECT_NEAR(live_measure(m), area, 1e-14) << c.name;
        if (c.flip) {
            EXPECT_GT(m.cell_measure(1, m.context), 0);
            EXPECT_GT(m.cell_measure(2, m.context), 0);
            // The side tables follow the flip.
            EXPECT_EQ(m.check_mesh("flip", 1 | 2 | 8 | 16), nullptr) << c.name;
            TestMesh fresh;
            make_triangles(fresh, {m.pos[1], m.pos[2], m.pos[3], m.pos[4]},
                           {{m.nodix(1, 1), m.nodix(1, 2), m.nodix(1, 3)},
                            {m.nodix(2, 1), m.nodix(2, 2), m.nodix(2, 3)}});
            fresh.resolve_nabors2();
            fresh.build_side_lists(true);
            for (int cell = 1; cell <= 2; cell++)
                for (int k = 1; k <= 3; k++) {
                    int a, b, p, q;
                    m.side_owner_nodes(m.sidix(cell, k), a, b);
                    fresh.side_owner_nodes(fresh.sidix(cell, k), p, q);
                    EXPECT_EQ(std::minmax(a, b), std::minmax(p, q)) << cell << " " << k;
                    EXPECT_EQ(m.sidecells(m.sidix(cell, k), 1) + m.sidecells(m.sidix(cell, k), 2),
                              fresh.sidecells(fresh.sidix(cell, k), 1) +
                                  fresh.sidecells(fresh.sidix(cell, k), 2));
                }
        }
    }
}

TEST(SideScan, DomainEdgesHeldNodesAndAlignedRegionsStay) {
    const DPoint3 kite = {0, -0.35, 0};
    {
        // Without a domain: both ends on one edge.
        TestMesh m;
        make_pair(m, kite);
        m.nodekind[2] = m.nodekind[3] = 2;
        m.nbdid[2] = m.nbdid[3] = 5;
        EXPECT_EQ(m.scan_legs2(nullptr), 0);
        m.nbdid[3] = 6;
        EXPECT_EQ(m.scan_legs2(nullptr), 1);
    }
    {
        // With one: two joints of a domain edge.
        TestMesh m;
        make_pair(m, kite);
        Domain d(nullptr);
        const int a = d.joints.add({-1, 0, 0}, 0), b = d.joints.add({1, 0, 0}, 0);
        const int e = d.edges.new_edge(a, b, nullptr);
        d.joints.at(a).edges.push(e);
        d.joints.at(b).edges.push(e);
        m.domain = &d;
        m.nbdid[2] = a;
        m.nbdid[3] = b;
        EXPECT_EQ(m.scan_legs2(nullptr), 0);
        m.domain = nullptr;
    }
    {
        TestMesh m;
        make_pair(m, kite);
        m.nodeflags[2] |= 32;
        m.nodeflags[3] |= 32;
        EXPECT_EQ(m.scan_legs2(nullptr), 0);
        m.nodeflags[3] &= uint8_t(~32);
        EXPECT_EQ(m.scan_legs2(nullptr), 1);
    }
    {
        TestMesh m;
        m.keepscale = 1;
        make_pair(m, kite);
        m.cellreg[1] = m.cellreg[2] = 3;
        LVector aligned;
        aligned.push(3);
        m.nodescale.fill(0.01); // far too long as well
        EXPECT_EQ(m.scan_legs2(&aligned), 0);
        EXPECT_EQ(m.ncells, 2);
    }
}

TEST(SideScan, ATriangleTooLongForItsScalesIsSubdivided) {
    TestMesh m;
    m.keepscale = 1;
    make_square(m, 2);
    m.resolve_nabors2();
    m.build_side_lists(false);
    m.nodescale.fill(0.5);
    m.nodescale[1] = 0.01; // cell 1: its longest side 0.707 > 2 x (0.01 + 0.1 + 0.5) / 3
    m.nodescale[2] = 0.1;
    ThreadLog log;
    const int cells = m.ncells;
    const int changed = m.scan_legs2(nullptr);
    EXPECT_GE(changed, 1);
    EXPECT_GT(m.ncells, cells);
    EXPECT_NE(log.text().find("SUBDIVIDE 1\n"), std::string::npos) << log.text();
    EXPECT_EQ(m.check_mesh("subdivided", 1 | 2 | 8 | 16), nullptr);
}

} // namespace
