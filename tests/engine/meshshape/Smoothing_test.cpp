// Smoothing and stretching: the apex of ortho2, the fixed points of a
// regular patch, held nodes and aligned regions, and the inversion guard of
// the tetrahedral stretch.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "math/RanfGenerator.h"
#include "support/MeshFixtures.h"

namespace {

// A regular hexagon of equilateral triangles around node 1.
void make_hexagon(TestMesh& m, double r = 1) {
    std::vector<DPoint3> pts{{0, 0, 0}};
    std::vector<std::array<int, 3>> tris;
    for (int i = 0; i < 6; i++) {
        pts.push_back({r * std::cos(i * M_PI / 3), r * std::sin(i * M_PI / 3), 0});
        tris.push_back({1, 2 + i, 2 + (i + 1) % 6});
    }
    make_triangles(m, pts, tris);
    m.resolve_nabors2();
    for (int n = 2; n <= 7; n++)
        m.nodekind[n] = 2;
}

TEST(Smoothing, TheApexOfAFlatSideSettlesAtItsHeight) {
    struct Case {
        DPoint3 p, q;
        double s;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, 1}, {{2, 1, 0}, {2, 4, 0}, 0.5}, {{0, 0, 0}, {-1, -1, 0}, 2}};
    program_ranf.seed(12345);
    TestMesh m;
    for (const Case& c : cases) {
        DPoint3 sum = {1, 2, 3};
        const double w = m.ortho2(sum, c.p, c.q, c.s, nullptr, nullptr, nullptr);
        EXPECT_EQ(w, 1 / c.s);
        const DPoint3 T = {(sum.x - 1) / w, (sum.y - 2) / w, (sum.z - 3) / w};
        const DPoint3 M = {(c.p.x + c.q.x) / 2, (c.p.y + c.q.y) / 2, 0};
        const double L = std::hypot(c.q.x - c.p.x, c.q.y - c.p.y);
        const double height = std::hypot(T.x - M.x, T.y - M.y);
        EXPECT_NEAR(height, std::sqrt(0.55 * c.s * L), 0.01 * std::sqrt(0.55 * c.s * L));
        // On the left of p -> q, square to the side.
        EXPECT_GT((c.q.x - c.p.x) * (T.y - c.p.y) - (c.q.y - c.p.y) * (T.x - c.p.x), 0);
        EXPECT_NEAR((T.x - M.x) * (c.q.x - c.p.x) + (T.y - M.y) * (c.q.y - c.p.y), 0, 1e-12);
        EXPECT_EQ(T.z, 0);
    }
    // A side of no length gives no weight and leaves the sum alone.
    DPoint3 sum = {1, 1, 1};
    EXPECT_EQ(m.ortho2(sum, {1, 1, 0}, {1, 1, 0}, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(sum.x, 1);
}

TEST(Smoothing, ARegularPatchStaysAndADisplacedCentreComesBack) {
    // The centroid stretch keeps a regular patch exactly; the apex smoothing
    // to the 1% its random apex iteration settles to.
    struct Case {
        int method;
        double within;
    } cases[] = {{1, 1e-12}, {2, 0.01}};
    program_ranf.seed(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method == 1 ? "stretch_mesh" : "relax_mesh");
        TestMesh m;
        make_hexagon(m);
        m.do_relax2(1e-9, c.method, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NEAR(m.pos[1].x, 0, c.within);
        EXPECT_NEAR(m.pos[1].y, 0, c.within);
        m.pos[1] = {0.3, -0.2, 0};
        m.do_relax2(1e-6, c.method, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_LT(std::hypot(m.pos[1].x, m.pos[1].y), 0.01);
        for (int n = 2; n <= 7; n++)
            EXPECT_EQ(m.pos[n].y, std::sin((n - 2) * M_PI / 3));
    }
}

TEST(Smoothing, StretchingSkipsHeldNodesAndAlignedRegions) {
    TestMesh m;
    make_hexagon(m);
    m.pos[1] = {0.3, -0.2, 0};
    m.nodeflags[1] |= 32;
    m.stretch_mesh(1e-6, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(m.pos[1].x, 0.3);
    m.nodeflags[1] &= uint8_t(~32);
    // Every cell in an aligned region: nothing gathers a target.
    LVector aligned;
    aligned.push(1);
    m.stretch_mesh(1e-6, nullptr, nullptr, nullptr, nullptr, &aligned);
    EXPECT_EQ(m.pos[1].x, 0.3);
    m.stretch_mesh(1e-6, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR(m.pos[1].x, 0, 1e-3);
}

// An octahedron of eight tetrahedra around node 1 at the origin; the outer
// vertices are +x, -x, +y, -y, +z, -z displaced.
void make_star(TestMesh& m, const std::array<DPoint3, 6>& outer) {
    BasisTable::build();
    m.set_element(3, 1, 1);
    m.new_node({0, 0, 0}, 1);
    for (const DPoint3& p : outer)
        m.nodekind[m.new_node(p, 0)] = 3;
    const int X = 2, mX = 3, Y = 4, mY = 5, Z = 6, mZ = 7;
    const int faces[8][3] = {{X, Y, Z},  {Y, mX, Z},  {mX, mY, Z},  {mY, X, Z},
                             {Y, X, mZ}, {mX, Y, mZ}, {mY, mX, mZ}, {X, mY, mZ}};
    for (const auto& f : faces)
        m.new_tetrahedron(1, f[0], f[1], f[2], 1);
    m.resolve_nabors3(0);
}

TEST(Smoothing, ATetrahedralStretchHalvesItsStepUntilNoCellInverts) {
    // Stars for which the first 1, 2, 3, 4 halvings of the step toward the
    // target invert a cell (found by an independent search), and one for which
    // all five do.
    struct Case {
        std::array<DPoint3, 6> outer;
        int halvings; // 0: the node stays
    } cases[] = {
        {{{{0.18, 0.07, -0.45},
           {-1.08, -0.4, -0.4},
           {-0.23, 2.57, 0.31},
           {0.45, -0.09, 0.13},
           {-0.17, -0.07, 1.45},
           {-0.39, -0.44, -2.74}}},
         2},
        {{{{2.54, 0.31, 0.21},
           {-1.76, -0.21, -0.1},
           {0.08, 0.37, 0.17},
           {0.41, 0.01, 0.05},
           {0.22, -0.29, 1.37},
           {-0.01, -0.21, -0.13}}},
         3},
        {{{{2.24, -0.18, -0.27},
           {-1.14, -0.42, 0.23},
           {0.11, 0.18, 0.45},
           {-0.39, -0.17, -0.01},
           {0.1, 0.26, 0.87},
           {-0.5, 0.3, -1.26}}},
         4},
        {{{{0.46, -0.46, -0.48},
           {-1.84, 0.04, 0.42},
           {0.49, 2.02, 0.01},
           {-0.39, -0.02, 0.2},
           {0.02, 0.04, 2.51},
           {0.05, -0.46, -0.27}}},
         5},
        {{{{0.34, -0.05, -0.41},
           {-2.93, 0.12, -0.47},
           {0.21, 0.1, 0.01},
           {0.31, -0.95, 0.15},
           {0.17, 0.14, 1.82},
           {0.16, 0.19, -0.32}}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.halvings);
        TestMesh m;
        make_star(m, c.outer);
        for (int k = 1; k <= 8; k++)
            ASSERT_GT(m.tet_cell_volume(k), 0);
        // The target: the centroids weighted by their squared distance.
        DPoint3 t = {0, 0, 0};
        double wsum = 0;
        for (int k = 1; k <= 8; k++) {
            DPoint3 C = {0, 0, 0};
            for (int v = 1; v <= 4; v++) {
                const DPoint3& p = m.pos[m.nodix(k, v)];
                C = {C.x + p.x / 4, C.y + p.y / 4, C.z + p.z / 4};
            }
            const double w = C.x * C.x + C.y * C.y + C.z * C.z;
            t = {t.x + w * C.x, t.y + w * C.y, t.z + w * C.z};
            wsum += w;
        }
        t = {t.x / wsum, t.y / wsum, t.z / wsum};
        m.stretch_mesh3(1e30, 0, nullptr); // one pass
        const double f = c.halvings ? std::ldexp(1.0, -c.halvings) : 0;
        EXPECT_NEAR(m.pos[1].x, f * t.x, 1e-12);
        EXPECT_NEAR(m.pos[1].y, f * t.y, 1e-12);
        EXPECT_NEAR(m.pos[1].z, f * t.z, 1e-12);
        for (int k = 1; k <= 8; k++)
            EXPECT_GT(m.tet_cell_volume(k), 0);
    }
}

TEST(Smoothing, ARegionStretchKeepsItsStepWithinHalfTheShortestLink) {
    TestMesh m;
    make_star(m, {{{3, 0, 0}, {-3, 0, 0}, {0, 3, 0}, {0, -3, 0}, {0, 0, 3}, {0, 0, -3}}});
    m.pos[1] = {2.5, 0.1, 0};
    m.nbdid[1] = 1; // the interior node's region
    // Its shortest link is to +x, 0.51 long: the step is cut to a quarter of it.
    const double link = std::hypot(0.5, 0.1);
    m.stretch_mesh3(1e30, 1, nullptr);
    EXPECT_NEAR(std::hypot(m.pos[1].x - 2.5, m.pos[1].y - 0.1, m.pos[1].z), 0.25 * link, 1e-12);
    EXPECT_LT(m.pos[1].x, 2.5);
}

} // namespace
