// A two-dimensional domain on a curved surface is meshed as a surface in space:
// every node on the surface, the mesh consistent.
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/CompMesh.h"
#include "support/DomainScript.h"

namespace {

using SurfaceMesh = DomainScript;

TEST_F(SurfaceMesh, ADomainOnASurfaceIsMeshedOnIt) {
    ASSERT_TRUE(read("TITLE 'surface'\nSELECT ngrid = 6\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
                     "SURFACE z = 0.2*x + 0.1*y*y\nBOUNDARIES\n  REGION 1\n"
                     "    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n"))
        << error;
    ASSERT_TRUE(attempt([&] { Control::build_mesh(*pd); })) << error;
    CompMesh& m = *pd->mesh;
    EXPECT_EQ(m.maxdim, 3);
    EXPECT_EQ(m.check_mesh("TEST", 319), nullptr);
    int interior = 0;
    double area = 0;
    for (int n = 1; n <= m.nnodes; ++n) {
        if (!m.is_live_node(n)) continue;
        const DPoint3& p = m.pos[n];
        // On the surface to the push's bisection (1e-7 of a cell size).
        EXPECT_NEAR(p.z, 0.2 * p.x + 0.1 * p.y * p.y, 1e-7) << n;
        interior += m.nodekind[n] == 0;
    }
    EXPECT_GT(interior, 0);
    for (int c = 1; c <= m.ncells; ++c) {
        const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)],
                      &q = m.pos[m.nodix(c, 3)];
        area += 0.5 * ((b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y));
    }
    EXPECT_NEAR(area, 1, 1e-12); // the triangles tile the plan, counter-clockwise
}

} // namespace
