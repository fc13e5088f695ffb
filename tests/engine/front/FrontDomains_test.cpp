// The grid step of two-dimensional scripts through the advancing front: each
// domain meshes into positively oriented triangles that tile it (straight
// domains to rounding), with the Euler characteristic of its topology, a
// consistent mesh, interfaces shared by two cells and periodic links intact;
// the front's spatial index changes nothing in the mesh it makes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "domain/Domain.h"
#include "front/FrontInstall.h"
#include "job/GridDomain.h"
#include "mesh/CompMesh.h"
#include "meshshape/FeatureIndex.h"
#include "support/DomainScript.h"

namespace {

// Builds a complete script around the two parts that vary. END follows the boundaries text
// directly, so that text must finish with its own newline, as the scripts in cases() do.
std::string script(const std::string& select, const std::string& boundaries) {
    return "TITLE 't'\nSELECT " + select + "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n" +
           "BOUNDARIES\n" + boundaries + "END\n";
}

// One domain with the figures its mesh is held to. The text is a whole script, ready for read().
// The name labels failures and is also the key by which the angle test finds its bound.
struct Case {
    const char* name;
    std::string text;
    double area;   // the domain's area
    bool exact;    // straight sides: the triangles' total is the area to rounding
    // It is 1 for a domain without holes and 0 with one hole. The periodic rectangle counts as 1,
    // not 0, because the nodes on its two linked sides stay separate nodes.
    int euler;     // V - E + T
    DPoint3 fixed; // a fixed point the mesh must hold (x > 1e9: none)
};

// The tests look for a fixed point only when fixed.x < none, so a case holding this value itself
// is passed over.
const double none = 1e10;

// The order matters: InterfacesCarryTwoCells takes entry 5, counted from 0, as the two-region
// domain. New cases belong after it.
std::vector<Case> cases() {
    const std::string square = "REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
    // The areas are worked by hand. The star is eight triangles about the origin, each 0.5 * 1 *
    // 0.2 = 0.1, so 0.8. The slit takes 0.8 * 0.01 = 0.008 from the unit square, leaving 0.992.
    // The tiny hole of radius 0.02 removes the fraction 0.02^2 = 0.0004 of the disk.
    return {
        {"square NGRID 10", script("NGRID=10", square), 1, true, 1, {none, 0, 0}},
        {"square NGRID 40", script("NGRID=40", square), 1, true, 1, {none, 0, 0}},
        {"L-shape",
         script("NGRID=20",
                "REGION 1 START(0,0) LINE TO (2,0) TO (2,1) TO (1,1) TO (1,2) TO (0,2) TO CLOSE\n"),
         3,
         true,
         1,
         {none, 0, 0}},
        {"annulus",
         script("NGRID=20", "REGION 'ring' START(2,0) ARC(CENTER=0,0) ANGLE=360\n"
                            "EXCLUDE 'hole' START(1,0) ARC(CENTER=0,0) ANGLE=360\n"),
         3 * M_PI,
         false,
         0,
         {none, 0, 0}},
        {"curved disk",
         script("NGRID=20", "REGION 1 START(1,0) ARC(CENTER=0,0) ANGLE=360\n"),
         M_PI,
         false,
         1,
         {none, 0, 0}},
        {"two regions",
         script("NGRID=20", "REGION 'left' START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                            "REGION 'right' START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n"),
         2,
         true,
         1,
         {none, 0, 0}},
        {"periodic rectangle",
         script("NGRID=20", "REGION 1 START(0,0) LINE TO (2,0) TO (2,1) TO (0,1)\n"
                            "PERIODIC(x+2) LINE TO CLOSE\n"),
         2,
         true,
         1,
         {none, 0, 0}},
        {"thin strip",
         script("NGRID=20", "REGION 1 START(0,0) LINE TO (10,0) TO (10,0.1) TO (0,0.1) TO CLOSE\n"),
         1,
         true,
         1,
         {none, 0, 0}},
        {"eight-pointed star",
         script("NGRID=30", "REGION 1 START(1,0) LINE TO (0.2,0.2) TO (0,1) TO (-0.2,0.2) TO (-1,0)"
                            " TO (-0.2,-0.2) TO (0,-1) TO (0.2,-0.2) TO CLOSE\n"),
         0.8,
         true,
         1,
         {none, 0, 0}},
        {"narrow slit",
         script("NGRID=20",
                "REGION 1 START(0,0) LINE TO (1,0) TO (1,0.5) TO (0.2,0.5) TO (0.2,0.51)"
                " TO (1,0.51) TO (1,1) TO (0,1) TO CLOSE\n"),
         0.992,
         true,
         1,
         {none, 0, 0}},
        {"graded spacing",
         script("NGRID=10", "REGION 1 MESH_SPACING=0.01+0.2*x START(0,0) LINE TO (1,0) TO (1,1)"
                            " TO (0,1) TO CLOSE\n"),
         1,
         true,
         1,
         {none, 0, 0}},
        {"tiny hole",
         script("NGRID=20", "REGION 1 START(1,0) ARC(CENTER=0,0) ANGLE=360\n"
                            "EXCLUDE 'h' START(0.02,0) ARC(CENTER=0,0) ANGLE=360\n"),
         M_PI * (1 - 0.0004),
         false,
         0,
         {none, 0, 0}},
        {"inner fixed point",
         script("NGRID=10", "REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                            "NODE POINT (0.37,0.41)\n"),
         1,
         true,
         1,
         {0.37, 0.41, 0}},
    };
}

// Half the cross product of the two sides leaving node 1, positive when the nodes run
// counterclockwise: (0,0), (1,0), (0,1) gives 0.5 and the reverse order gives -0.5. Cell, node and
// corner numbers start at 1.
double signed_area(const CompMesh& m, int c) {
    const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)], &d = m.pos[m.nodix(c, 3)];
    return 0.5 * ((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y));
}

using FrontDomains = DomainScript;

TEST_F(FrontDomains, EachDomainMeshesIntoAConsistentTiling) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(read(k.text)) << error;
        ASSERT_TRUE(attempt([&] { Control::build_mesh(*pd); })) << error;
        CompMesh& m = *pd->mesh;
        double total = 0;
        int cells = 0;
        // Each side is stored as (lower node, higher node), so a side met from both of its cells
        // enters once and the set's size is E in the Euler count.
        std::set<std::pair<int, int>> edges;
        for (int c = 1; c <= m.ncells; c++) {
            // Numbers up to ncells can belong to cells that are no longer live, so the live ones
            // are counted apart and ncells is not used as T.
            if (!m.is_live_cell(c)) continue;
            cells++;
            const double a = signed_area(m, c);
            // This and the total below work together: when no triangle is inverted, an overlap
            // can't be cancelled by a negative area and shows as an excess in the total.
            EXPECT_GT(a, 0) << "cell " << c;
            total += a;
            for (int s = 1; s <= 3; s++) {
                int p, q;
                m.cell_side_nodes(c, s, p, q);
                edges.insert({std::min(p, q), std::max(p, q)});
            }
        }
        int nodes = 0;
        for (int n = 1; n <= m.nnodes; n++)
            if (m.is_live_node(n)) nodes++;
        EXPECT_GT(cells, 20);
        // Straight triangles cut across arcs, so curved domains get 2 percent. A 20-sided polygon
        // inscribed in a circle, for instance, falls short of it by about 1.6 percent.
        if (k.exact)
            EXPECT_NEAR(total, k.area, 1e-12);
        else
            EXPECT_NEAR(total, k.area, 0.02 * k.area);
        // Two triangles forming a square give 4 - 5 + 2 = 1. A gap inside the mesh or a stray live
        // node would shift the sum even where the area still agrees.
        EXPECT_EQ(nodes - (int)edges.size() + cells, k.euler);
        EXPECT_EQ(m.check_mesh("TEST", 319), nullptr);
        // Sides between two cells of different regions are interfaces: each
        // has its two cells.
        for (int c = 1; c <= m.ncells; c++) {
            if (!m.is_live_cell(c)) continue;
            for (int s = 1; s <= 3; s++) {
                const int b = m.nabor(c, s);
                // Only a positive value is a cell number to follow. The link must hold both ways:
                // the neighbour has to be live and name c among its own neighbours.
                if (b > 0) {
                    EXPECT_TRUE(m.is_live_cell(b));
                    EXPECT_NE(m.which_nabor(b, c), 0);
                }
            }
        }
        EXPECT_EQ(m.check_periodics(), nullptr);
        if (k.fixed.x < none) {
            bool found = false;
            // Position alone is not enough: the node must also belong to at least one cell, since
            // a point left unattached would have the right coordinates too.
            for (int n = 1; n <= m.nnodes; n++)
                if (m.is_live_node(n) &&
                    std::hypot(m.pos[n].x - k.fixed.x, m.pos[n].y - k.fixed.y) < 1e-12)
                    found = !m.nodecells[n].empty();
            EXPECT_TRUE(found);
        }
    }
}

TEST_F(FrontDomains, InterfacesCarryTwoCells) {
    ASSERT_TRUE(read(cases()[5].text)) << error;
    ASSERT_TRUE(attempt([&] { Control::build_mesh(*pd); })) << error;
    const CompMesh& m = *pd->mesh;
    int shared = 0;
    for (int s = 1; s <= m.nsides; s++) {
        if (!(m.sideflags[s] & 1)) continue;
        int a, b;
        m.side_end_nodes(s, a, b);
        // The regions meet only along x = 1, so a side with both ends there lies on the interface.
        // A side that merely touches the line has one end off it.
        if (std::fabs(m.pos[a].x - 1) > 1e-12 || std::fabs(m.pos[b].x - 1) > 1e-12) continue;
        shared++;
        const int c1 = m.sidecells(s, 1), c2 = m.sidecells(s, 2);
        // These stop the test at once because c1 and c2 index cellreg just below.
        ASSERT_GT(c1, 0);
        ASSERT_GT(c2, 0);
        EXPECT_NE(m.cellreg[c1], m.cellreg[c2]);
    }
    // Without a least count the test would pass when the loop found no interface side at all.
    EXPECT_GE(shared, 5);
}

// The least angle of the live triangles, in degrees.
double least_angle(const CompMesh& m) {
    // No angle of a triangle exceeds 180, so the first one measured replaces it. A mesh without
    // live cells would return 180.
    double least = 180;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        for (int k = 1; k <= 3; k++) {
            const DPoint3& a = m.pos[m.nodix(c, k)];
            const DPoint3& b = m.pos[m.nodix(c, k % 3 + 1)];
            // The remainders walk the corners cyclically: for k = 2 the other two are 3 and 1, for
            // k = 3 they are 1 and 2.
            const DPoint3& d = m.pos[m.nodix(c, (k + 1) % 3 + 1)];
            const double ux = b.x - a.x, uy = b.y - a.y, vx = d.x - a.x, vy = d.y - a.y;
            // atan2 of the cross and dot products stays accurate for very small angles, where an
            // arc cosine loses digits, and a negative dot product gives an obtuse angle. The
            // absolute value makes the result independent of orientation.
            least = std::min(least, std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy) *
                                        180 / M_PI);
        }
    }
    return least;
}

// The front and its relaxation keep the triangles' angles away from zero: the
// least angle of each domain's mesh, where the geometry allows (the star's
// tips, the slit's end and the strip's width force sharper triangles).  The
// size field answers every point from the index of its feature list, built
// once per list and node layout, not once per point.
TEST_F(FrontDomains, TrianglesKeepTheirAnglesAndTheSizeFieldItsIndex) {
    // Least angles in degrees, matched to the cases by name and not by position.
    const struct {
        const char* name;
        double least;
    } bounds[] = {{"square NGRID 10", 35},
                  {"square NGRID 40", 35},
                  {"L-shape", 30},
                  {"annulus", 35},
                  {"curved disk", 35},
                  {"two regions", 35},
                  {"periodic rectangle", 35},
                  {"thin strip", 25},
                  {"eight-pointed star", 20},
                  {"narrow slit", 18},
                  {"graded spacing", 30},
                  {"tiny hole", 27},
                  {"inner fixed point", 35}};
    size_t checked = 0;
    for (const Case& k : cases())
        for (const auto& b : bounds) {
            if (std::string(b.name) != k.name) continue;
            SCOPED_TRACE(k.name);
            ASSERT_TRUE(read(k.text)) << error;
            ASSERT_TRUE(attempt([&] { Control::build_mesh(*pd); })) << error;
            const CompMesh& m = *pd->mesh;
            EXPECT_GE(least_angle(m), b.least);
            ASSERT_TRUE(m.feature_indices);
            EXPECT_GE(m.feature_indices->builds(), 1u);
            // The limit grows with the regions, not the points: the two-region domain may build at
            // most 4 indices however fine its mesh is.
            EXPECT_LE(m.feature_indices->builds(), 2u * (uint64_t)pd->domain->regions.count);
            checked++;
        }
    // A row whose name matches no case would be skipped silently; the count makes that fail. A
    // case added to cases() is measured here only once it has a row.
    EXPECT_EQ(checked, std::size(bounds));
}

// The index and the pick queue make the same mesh as the plain scans, entry
// for entry.
TEST_F(FrontDomains, TheSpatialIndexChangesNothingInTheMesh) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        CompMesh* meshes[2] = {};
        // Holds the first problem while the second is read into pd; meshes[0] is a bare pointer
        // into it.
        std::unique_ptr<PDEData> kept;
        for (int way = 0; way < 2; way++) {
            // The first pass runs with the index and the second without it.
            front::set_index(way == 0);
            ASSERT_TRUE(read(k.text)) << error;
            ASSERT_TRUE(attempt([&] { Control::build_mesh(*pd); })) << error;
            meshes[way] = pd->mesh.get();
            if (way == 0) kept = std::move(pd);
        }
        // The setting outlasts the call, so it is turned on again for whatever runs next.
        front::set_index(true);
        const CompMesh &a = *meshes[0], &b = *meshes[1];
        // The loops below run to a's counts and read b with the same numbers, so the counts must
        // agree first.
        ASSERT_EQ(a.nnodes, b.nnodes);
        ASSERT_EQ(a.ncells, b.ncells);
        for (int n = 1; n <= a.nnodes; n++) {
            // Coordinates are compared exactly, without a tolerance: both ways must make the same
            // choices in the same order, down to the rounding.
            ASSERT_EQ(a.pos[n].x, b.pos[n].x) << n;
            ASSERT_EQ(a.pos[n].y, b.pos[n].y) << n;
            ASSERT_EQ(a.nodekind[n], b.nodekind[n]) << n;
            ASSERT_EQ(a.nodescale[n], b.nodescale[n]) << n;
        }
        for (int c = 1; c <= a.ncells; c++)
            for (int j = 1; j <= 3; j++) {
                ASSERT_EQ(a.nodix(c, j), b.nodix(c, j)) << c;
                ASSERT_EQ(a.nabor(c, j), b.nabor(c, j)) << c;
            }
    }
}

} // namespace
