// Curved boundary points of a completed quadratic-geometry mesh: sides on
// straight edges keep a zero bulge, sides on an arc bulge from their chord's
// midpoint onto it, outer or interior; the curved cells of a disk measure its
// area far closer than the straight ones.
#include <gtest/gtest.h>

#include <cmath>

#include "domain/Domain.h"
#include "fe/CellContext.h"
#include "mesh/CompMesh.h"
#include "support/MeshFixtures.h"
#include "support/StandInFront.h"

namespace {

using CurvedSides = StandInMesh;

std::string script(const std::string& regions, int ngrid = 6) {
    return "TITLE 'c'\nSELECT NGRID = " + std::to_string(ngrid) +
           "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n" + regions + "END\n";
}

// Checks every side on an edge: zero bulge on lines, onto the unit circle
// about the origin (outward from the chord) on arcs; the number of arc sides
// whose cell has a neighbour across them.
int check_bulges(const CompMesh& m, const Domain& d) {
    int arcs = 0, lines = 0, interior = 0;
    for (int s = 1; s <= m.nsides; s++) {
        const int e = m.sbdid[s];
        if (e <= 0 || m.sidekind[s] != 2) continue;
        SCOPED_TRACE(s);
        const int c = m.sidecells(s, 1);
        int k = 0;
        for (int j = 1; j <= 3; j++)
            if (m.sidix(c, j) == s) k = j;
        const int a = m.nodix(c, k % 3 + 1), b = m.nodix(c, (k + 1) % 3 + 1);
        const DPoint3 mid = {(m.pos[a].x + m.pos[b].x) / 2, (m.pos[a].y + m.pos[b].y) / 2, 0};
        const DPoint3& g = m.bulge[s];
        if (d.edges.at(e).kind == edge_line) {
            ++lines;
            EXPECT_EQ(g.x, 0);
            EXPECT_EQ(g.y, 0);
            continue;
        }
        ++arcs;
        if (m.sidecells(s, 2) > 0) ++interior;
        EXPECT_NEAR(std::hypot(mid.x + g.x, mid.y + g.y), 1, 1e-12);
        EXPECT_GT(g.x * mid.x + g.y * mid.y, 0) << "outward";
        EXPECT_NEAR(g.x * mid.y - g.y * mid.x, 0, 1e-12) << "radial";
    }
    EXPECT_GT(lines, 0);
    EXPECT_GT(arcs, 2);
    return interior;
}

TEST_F(CurvedSides, LinesKeepAZeroBulgeAndArcSidesBulgeOntoTheArc) {
    ASSERT_TRUE(mesh_script(
        script("  REGION 1 START(-1,0) LINE TO (1,0) ARC(CENTER=0,0) ANGLE=180\n"), 2, 2))
        << error;
    ASSERT_TRUE(mesh->curved);
    EXPECT_EQ(check_bulges(*mesh, domain()), 0);
}

TEST_F(CurvedSides, AnInteriorSideOnACurvedInterfaceBulgesOntoIt) {
    // A half disk inside a box: the arc is the interface of the two regions.
    ASSERT_TRUE(
        mesh_script(script("  REGION 1 START(-1,0) LINE TO (1,0) ARC(CENTER=0,0) ANGLE=180\n"
                           "  REGION 2 START(-2,0) LINE TO (-1,0) ARC(CENTER=0,0) ANGLE=-180\n"
                           "    LINE TO (2,0) TO (2,2) TO (-2,2) TO CLOSE\n"),
                    2, 2))
        << error;
    EXPECT_GT(check_bulges(*mesh, domain()), 2);
}

// The disk's area: the sum of its cells' measures.
double disk_area(CompMesh& m) {
    CellContext cx;
    cx.set_mesh(m);
    double area = 0;
    for (int c = 1; c <= m.ncells; c++) {
        m.CoreMesh::load_cell(cx, c);
        area += cx.cell_area(2);
    }
    return area;
}

TEST_F(CurvedSides, CurvedCellsMeasureTheUnitDiskFarCloserThanStraightOnes) {
    const std::string disk = script("  REGION 1 START(1,0) ARC(CENTER=0,0) ANGLE=360\n", 8);
    ASSERT_TRUE(mesh_script(disk, 2, 1)) << error;
    const double straight = std::fabs(disk_area(*mesh) - M_PI);
    ASSERT_TRUE(mesh_script(disk, 2, 2)) << error;
    const double curved = std::fabs(disk_area(*mesh) - M_PI);
    EXPECT_GT(straight, 1e-3);
    EXPECT_LT(100 * curved, straight) << curved << " " << straight;
}

} // namespace
