// Line plots along a boundary path of a three-dimensional problem, on a hand-built
// layered box (support/BoxMesh.h) whose square rim is a named path on every
// surface: the path's copy on the plot's surface, its length, and the values along it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "lineplots/LineMeshes.h"
#include "lineplots/Lineout.h"
#include "plots/PlotMesh.h"
#include "solve/SolveEvaluator.h"
#include "support/BoxProblem.h"

namespace {

double linear(const DPoint3& p) {
    return p.x + 2 * p.y + 3 * p.z;
}

} // namespace

// The rim on the first surface (z = 0) and on the middle one (z = 0.5): a closed run of
// length 4 round the square, every plot node on the rim at the surface's height, its
// distance along the path increasing from 0 to 4.
TEST_F(BoxProblem, ABoundaryPathOfAnExtrusionRunsOnItsSurface) {
    box.surfaces = {0, 0.5, 1};
    box.nz = {1};
    box.nx = box.ny = 3;
    box.path = "rim";
    prepare_box("TITLE 'rim'\nCOORDINATES\n    CARTESIAN3\nVARIABLES\n    u\nEQUATIONS\n"
                "    div(grad(u)) = 0\nEXTRUSION\n    SURFACE 'bottom' z = 0\n"
                "    SURFACE 'middle' z = 0.5\n    SURFACE 'top' z = 1\nBOUNDARIES\n"
                "    REGION 1\n        START 'rim' (0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                "PLOTS\n    ELEVATION(u) ON 'rim'\n    ELEVATION(u) ON 'rim' ON SURFACE 'middle'\n"
                "END\n",
                linear);
    for (int n : {1, 2}) {
        const double z = n == 1 ? 0 : 0.5;
        Plot& p = plot(n);
        p.base->served = &p;
        SolveEvaluator ev(*pd, *u, 0);
        ASSERT_TRUE(attempt([&] {
            EXPECT_TRUE(LineMeshes::validate_1d_plotmesh(*p.base, *pd->mesh, ev.evaluator()));
        })) << error;
        const PlotMesh& P = *p.base->plot_mesh;
        EXPECT_NEAR(p.base->line.length, 4, 1e-12) << n;
        double last = -1;
        for (int k = 1; k <= P.nnodes; k++) {
            const DPoint3& r = P.REFPOS[k];
            EXPECT_NEAR(r.z, z, 1e-12) << n;
            const bool rim = std::fabs(r.x) < 1e-12 || std::fabs(r.x - 1) < 1e-12 ||
                             std::fabs(r.y) < 1e-12 || std::fabs(r.y - 1) < 1e-12;
            EXPECT_TRUE(rim) << r.x << "," << r.y;
            EXPECT_GE(P.pos[k].x, last) << n;
            last = P.pos[k].x;
        }
        EXPECT_NEAR(last, 4, 1e-12) << n;
        // Each segment's cell holds the segment's points.
        for (int c = 1; c <= P.ncells; c++) {
            const int t = P.REFCELL[c];
            ASSERT_GE(t, 1);
            for (int v = 1; v <= 2; v++) {
                const DPoint3& r = P.REFPOS[P.nodix(c, v)];
                bool corner = false;
                for (int k = 1; k <= 4; k++) {
                    const DPoint3& q = pd->mesh->pos[pd->mesh->nodix(t, k)];
                    corner = corner || (std::fabs(q.z - r.z) < 1e-12);
                }
                EXPECT_TRUE(corner) << n << " cell " << c;
            }
        }
        // The values along the path are u's on the rim.
        std::vector<DVector> data;
        PlotRange r;
        ASSERT_TRUE(attempt([&] {
            EXPECT_TRUE(Lineout::build_lineout_data(p, *pd->mesh, data, r, ev.evaluator(),
                                                    &ev.evaluator()));
        })) << error;
        ASSERT_EQ(data.size(), 1u);
        for (int k = 1; k <= P.nnodes; k++)
            EXPECT_NEAR(data[0][k], linear(P.REFPOS[k]), 1e-12) << n << " node " << k;
    }
}
