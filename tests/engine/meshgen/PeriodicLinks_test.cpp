// Periodic images of a completed two-dimensional mesh: the image edge's
// nodes mapped from its master's (read backwards when the two run opposite
// ways), the sides across linked both ways with the cells naming each other
// negated, a node count mismatch refused, and the coefficient pairs of two
// image sides; in three dimensions, the triangles of a face linked to their
// images under a quarter turn.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "meshgen/PeriodicLinks.h"
#include "support/BoxMesh.h"
#include "support/MeshFixtures.h"
#include "support/StandInFront.h"

namespace {

// A 2 x 1 rectangle whose right side repeats its left side (x + 2): the
// master runs down from (0,1), its image up from (2,0).
const char* const strip = "TITLE 'p'\nSELECT NGRID = 8\nVARIABLES u\n"
                          "EQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
                          "  REGION 1 START(0,0) LINE TO (2,0) TO (2,1) TO (0,1)\n"
                          "    PERIODIC(x+2) LINE TO CLOSE\nEND\n";

struct Periodic2d : StandInMesh {
    int master = 0, image = 0;
    bool mesh_strip(int order = 1) {
        if (!mesh_script(strip, order)) return false;
        const Domain& d = domain();
        for (int e = 1; e <= d.edges.count; e++)
            if (d.edges.at(e).live() && d.edges.at(e).image_of) {
                image = e;
                master = d.edges.at(e).image_of;
            }
        return image > 0;
    }
    // The local slot of side s in its first cell.
    int slot(int s) const {
        const int c = std::abs(mesh->sidecells(s, 1));
        for (int k = 1; k <= 3; k++)
            if (mesh->sidix(c, k) == s) return k;
        return 0;
    }
};

TEST_F(Periodic2d, ImageNodesAreTheMasterNodesMappedAndReadBackwards) {
    ASSERT_TRUE(mesh_strip()) << error;
    const CompMesh& m = *mesh;
    const LVector &I = m.enodelist[image], &M = m.enodelist[master];
    const int n = I.length();
    ASSERT_EQ(M.length(), n);
    ASSERT_GE(n, 4);
    EXPECT_EQ(m.pos[M[1]].y, 1) << "the master runs down";
    EXPECT_EQ(m.pos[I[1]].y, 0) << "the image runs up";
    for (int i = 1; i <= n; i++) {
        const DPoint3 &p = m.pos[I[i]], &q = m.pos[M[n + 1 - i]];
        EXPECT_NEAR(p.x, q.x + 2, 1e-12) << i;
        EXPECT_NEAR(p.y, q.y, 1e-12) << i;
        if (i > 1 && i < n) {
            EXPECT_EQ(m.nodekind[I[i]], 2);
            EXPECT_EQ(m.nbdid[I[i]], image);
        }
    }
}

TEST_F(Periodic2d, LinkedSidesAreMutualImagesAndTheCellsNameEachOtherNegated) {
    ASSERT_TRUE(mesh_strip()) << error;
    const CompMesh& m = *mesh;
    int linked = 0;
    for (int s = 1; s <= m.nsides; s++) {
        const int t = m.sideimage[s];
        if (t == 0) continue;
        ++linked;
        SCOPED_TRACE(s);
        EXPECT_EQ(m.sideimage[t], s);
        EXPECT_TRUE(m.sbdid[s] == image || m.sbdid[s] == master);
        EXPECT_NE(m.sbdid[s], m.sbdid[t]);
        const int c = m.sidecells(s, 1), d = m.sidecells(t, 1);
        EXPECT_EQ(m.sidecells(s, 2), -d);
        EXPECT_EQ(m.nabor(c, slot(s)), -d);
        EXPECT_EQ(m.nabor(d, slot(t)), -c);
        // The map under the side: the image's, none for the master's.
        EXPECT_EQ(mesh->side_image(c, slot(s)), m.sbdid[s] == image ? 1 : 0);
    }
    EXPECT_EQ(linked, 2 * (m.enodelist[image].length() - 1));
    EXPECT_EQ(mesh->check_periodics(), nullptr);
}

TEST_F(Periodic2d, AnImageRowWithOneNodeMoreIsAMismatch) {
    ASSERT_TRUE(mesh_strip()) << error;
    LVector& I = mesh->enodelist[image];
    const int n = I.length();
    I.push(I[n]);
    ThreadLog log;
    EXPECT_EQ(exec_error([&] { map_2d_periodics(*mesh); }), "IMAGE LIST MISMATCH");
    char line[128];
    snprintf(line, sizeof line, "IMAGE EDGES %d AND %d HAVE DIFFERENT NODE COUNTS (%d,%d)\n", image,
             master, n + 1, n);
    EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
}

TEST_F(Periodic2d, TheCoefficientPairsOfQuadraticImageSidesMatchTheirPoints) {
    ASSERT_TRUE(mesh_strip(2)) << error;
    ASSERT_TRUE(attempt([&] { mesh->build_coefficients(); })) << error;
    const CompMesh& m = *mesh;
    ASSERT_EQ(m.sidecoflist.length(), 1);
    int checked = 0;
    for (int a = 1; a <= m.nsides; a++) {
        if (m.sbdid[a] != image) continue;
        const int b = m.sideimage[a];
        ASSERT_GT(b, 0);
        PairList pairs;
        ASSERT_TRUE(attempt([&] { mesh->find_images(pairs, a, b, 1); })) << error;
        // The mid-side coefficients, then each node of a with the node of b
        // that the map carries onto it.
        std::set<std::pair<int, int>> expected = {{m.sidecoflist[1][a], m.sidecoflist[1][b]}};
        int an[2], bn[2];
        mesh->cell_side_nodes(m.sidecells(a, 1), slot(a), an[0], an[1]);
        mesh->cell_side_nodes(m.sidecells(b, 1), slot(b), bn[0], bn[1]);
        for (int p : an)
            for (int q : bn)
                if (std::hypot(m.pos[p].x - (m.pos[q].x + 2), m.pos[p].y - m.pos[q].y) < 1e-9)
                    expected.insert({m.nodecoflist[1][p], m.nodecoflist[1][q]});
        ASSERT_EQ(expected.size(), 3u);
        std::set<std::pair<int, int>> got;
        for (int i = 1; i <= pairs.count(); i++)
            got.insert({pairs[i].first, pairs[i].second});
        EXPECT_EQ(got, expected) << a;
        EXPECT_EQ(pairs.count(), 3);
        ++checked;
    }
    EXPECT_GT(checked, 2);
}

// The unit box, side x = 0 the image of side y = 0 under the quarter turn
// (x, y) -> (y, -x) about the z axis. The master nodes off the axis are put a
// rounding off their plane (x = 1e-17), so their images sit a hair below
// y = 0, across a cell boundary of the pairing's search grid from the image
// triangles on y = 0.
TEST(Periodic3d, QuarterTurnLinksEveryTriangleAcrossACellBoundary) {
    Domain d(nullptr);
    const BoxSpec box;
    build_box_domain(d, box);
    CompMesh m(nullptr, true, true);
    build_box_mesh(m, box, &d);
    const BoxNumbers num{2};
    const int master = num.side_face(1, 4), image = num.side_face(1, 1);
    Periodic& map = d.periodics.at(d.periodics.one_more());
    map.transform[1].identity();
    map.transform[1].m00 = 0, map.transform[1].m01 = 1;
    map.transform[1].m10 = -1, map.transform[1].m11 = 0;
    ASSERT_TRUE(map.transform[1].invert(map.transform[0]));
    map.faces.add(master, image);
    d.faces[image]->image_of = master;
    d.faces[image]->image_map = 1;
    for (int n = 1; n <= m.nnodes; n++)
        if (m.pos[n].x == 0 && m.pos[n].y > 0) m.pos[n].x = 1e-17;
    bool ok = true;
    try {
        map_3d_periodics(m);
    } catch (const std::exception& e) {
        ok = false;
        ADD_FAILURE() << e.what();
    }
    ASSERT_TRUE(ok);
    // Two cubes across and two up: eight triangles a side, each linked to its
    // image both ways with the cells naming each other negated.
    int linked = 0;
    for (int s = 1; s <= m.nsides; s++) {
        if (!(m.sideflags[s] & 1) || m.sidekind[s] != 3 || m.sbdid[s] != master) continue;
        const int t = m.sideimage[s];
        ASSERT_GT(t, 0) << s;
        EXPECT_EQ(m.sbdid[t], image) << s;
        EXPECT_EQ(m.sideimage[t], s);
        const int c = std::abs(m.sidecells(s, 1)), g = std::abs(m.sidecells(t, 1));
        bool across = false;
        for (int k = 1; k <= 4; k++)
            across = across || m.nabor(c, k) == -g;
        EXPECT_TRUE(across) << s;
        ++linked;
    }
    EXPECT_EQ(linked, 8);
}

} // namespace
