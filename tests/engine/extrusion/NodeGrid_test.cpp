// The node searches of the surface stage answer what the full scans over every
// node answer, ties to the lowest number included.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "extrusion/NodeGrid.h"
#include "mesh/CompMesh.h"

namespace {

TEST(NodeGrid, SearchesAnswerAsTheFullScans) {
    CompMesh m(nullptr, true, false);
    m.set_basis(2, 1, 1);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(0, 1);
    // A sheet on a coarse lattice (many equal distances), a sheet above it, and
    // scattered nodes, some of them repeated.
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j)
            m.new_node({i / 20.0, j / 20.0, 0}, 0);
    for (int k = 0; k < 300; ++k)
        m.new_node({u(random), u(random), 0.3 + 0.01 * u(random)}, 0);
    for (int k = 0; k < 50; ++k)
        m.new_node(m.pos[1 + k * 7], 0);
    const int count = m.nnodes;
    const NodeGrid grid(m, count, 0.01);
    for (int q = 0; q < 400; ++q) {
        const DPoint3 p = q % 4 == 0 ? DPoint3{(q % 21) / 20.0, (q / 21 % 21) / 20.0, 0.5}
                                     : DPoint3{u(random), u(random), 0.6 * u(random)};
        int best = 0;
        double best2 = 1e300;
        for (int n = 1; n <= count; ++n) {
            const DPoint3& a = m.pos[n];
            const double d2 =
                (a.x - p.x) * (a.x - p.x) + (a.y - p.y) * (a.y - p.y) + (a.z - p.z) * (a.z - p.z);
            if (d2 < best2) best2 = d2, best = n;
        }
        double d = 0;
        EXPECT_EQ(grid.nearest(p, d), best) << q;
        EXPECT_DOUBLE_EQ(d, std::sqrt(best2));
        // The first node within a box about a node, as the mesh's own scan.
        const DPoint3 c = m.pos[1 + q % count];
        EXPECT_EQ(grid.within(c, 0.01), m.make_node(c, 0.01, count)) << q;
    }
}

} // namespace
