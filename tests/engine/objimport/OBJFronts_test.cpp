// The front meshes of an imported surface: node sizes from the triangles,
// graded by GROW3D as the Part's repeated passes over every pair of nodes
// grade them, and long triangles split, alike in both regions on a surface
// they share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "front/FrontMesh.h"
#include "mesh/CompMesh.h"
#include "objimport/OBJData.h"
#include "support/DomainScript.h"
#include "support/ObjFiles.h"
#include "support/RecordingServices.h"

using point_ops::dist;

namespace {

struct Fronts : DomainScript {
    RecordingServices ui;
    OBJData& obj() { return *pd->surface_mesh; }
    FrontMesh& front(int k) { return *obj().fronts[size_t(k) - 1]->mesh; }
    // Reads the file with the script's SELECT lines and builds the fronts.
    void fronts_of(const ObjText& t, const std::string& select = "") {
        write_file("part.obj", t.text);
        ASSERT_TRUE(read("COORDINATES CARTESIAN3\nVARIABLES u\n" + select +
                         "EQUATIONS\n  u: div(grad(u)) = 0\nBOUNDARIES\n  IMPORT OBJ 'part.obj'\n"
                         "END\n"))
            << error;
        ASSERT_TRUE(attempt([&] {
            ASSERT_TRUE(obj().build_regions(context()));
            ASSERT_TRUE(obj().validate_import());
            Control::new_problem_mesh(*pd).set_basis(3, 1, 1);
            obj().init_nodefronts();
            obj().build_frontmeshes();
        })) << error;
    }
    void set_scales(int k, double s) {
        FrontMesh& m = front(k);
        for (int n = 1; n <= m.nnodes; ++n)
            m.nodescale[n] = s;
    }
    double volume(int k) {
        FrontMesh& m = front(k);
        double sum = 0;
        for (int c = 1; c <= m.ncells; ++c)
            if (m.is_live_cell(c))
                sum += point_ops::dot(m.pos[m.nodix(c, 1)],
                                      point_ops::cross(m.pos[m.nodix(c, 2)], m.pos[m.nodix(c, 3)]));
        return sum / 6;
    }
};

TEST_F(Fronts, NodeSizesAreTheRootMeanSquareOfTheirTriangleLegs) {
    ObjText t;
    t.box("cube", box_groups(), {0, 1, 0, 1, 0, 1});
    fronts_of(t);
    FrontMesh& m = front(1);
    ASSERT_EQ(m.nnodes, 8);
    // The origin meets three sides at the corner their diagonals start from:
    // legs 1, 1, 1 and three diagonals; the corner (1, 0, 0) one diagonal.
    EXPECT_NEAR(m.nodescale[1], std::sqrt(1.5), 1e-15);
    EXPECT_NEAR(m.nodescale[2], std::sqrt(1.25), 1e-15);
    EXPECT_NEAR(obj().fronts[0]->max_scale, std::sqrt(1.5), 1e-15);
}

TEST_F(Fronts, GradedSizesAreThoseOfRepeatedPassesOverAllPairs) {
    ObjText t;
    t.box("cube", box_groups(), {0, 1, 0, 1, 0, 1});
    fronts_of(t, "SELECT GROW3D = 0.3\n");
    // A front of scattered nodes with scattered sizes; the first at the
    // origin of size 1, the second ten away of size 100.
    OBJFront f;
    FrontMesh own(pd.get(), true, true, 1.75, 0.0);
    f.mesh = &own;
    f.mesh->keepscale = 1;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(0, 10), size(0.05, 6);
    std::vector<double> s;
    for (int n = 1; n <= 600; ++n) {
        const DPoint3 p = n == 1   ? DPoint3{0, 0, 0}
                          : n == 2 ? DPoint3{10, 0, 0}
                                   : DPoint3{coordinate(random), coordinate(random),
                                             coordinate(random) * (n % 3 ? 1 : 0.01)};
        f.mesh->new_node(p, 0);
        s.push_back(n == 1 ? 1 : n == 2 ? 100 : size(random));
        f.mesh->nodescale[n] = s.back();
    }
    // The passes as written: s(i) := min(s(i), s(l) + g |x(i) - x(l)|).
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 1; i <= 600; ++i)
            for (int l = 1; l <= 600; ++l) {
                const double grown = s[size_t(l) - 1] + 0.3 * dist(f.mesh->pos[i], f.mesh->pos[l]);
                if (grown < s[size_t(i) - 1]) {
                    s[size_t(i) - 1] = grown;
                    changed = true;
                }
            }
    }
    EXPECT_TRUE(obj().induce_scales(f));
    for (int n = 1; n <= 600; ++n)
        EXPECT_NEAR(f.mesh->nodescale[n], s[size_t(n) - 1], 1e-12 * s[size_t(n) - 1]) << n;
    EXPECT_LE(f.mesh->nodescale[2], 4);
    EXPECT_FALSE(obj().induce_scales(f));
}

TEST_F(Fronts, ATriangleIsSplitOnlyWhenItsLongestLegExceedsOneAndAHalfItsMeanSize) {
    // A tetrahedron whose one leg of length 3 is its longest.
    ObjText t;
    const int a = t.v(0, 0, 0), b = t.v(3, 0, 0), c = t.v(1.5, 1, 0), d = t.v(1.5, 0.5, 1);
    t.o("tet");
    t.g("all");
    t.f(a, c, b);
    t.f(a, b, d);
    t.f(b, c, d);
    t.f(c, a, d);
    for (double s : {2.0, 1.99}) {
        fronts_of(t);
        set_scales(1, s);
        ASSERT_TRUE(attempt([&] { obj().refine_frontmeshes(); })) << error;
        FrontMesh& m = front(1);
        EXPECT_EQ(m.ncells, s == 2.0 ? 4 : 6) << s;
        if (s != 2.0) {
            EXPECT_EQ(m.pos[5].x, 1.5);
            EXPECT_EQ(m.pos[5].y, 0);
        }
        EXPECT_NEAR(volume(1), -0.5, 1e-12); // base 3 x 1 / 2, height 1, over 3
    }
}

TEST_F(Fronts, ASharedSurfaceIsRefinedAlikeInBothRegions) {
    ObjText t;
    t.box("left", {"west", "middle", "walls", "walls", "walls", "walls"}, {0, 0.5, 0, 1, 0, 1});
    t.box("right", {"middle", "east", "walls", "walls", "walls", "walls"}, {0.5, 1, 0, 1, 0, 1});
    fronts_of(t);
    set_scales(1, 0.2);
    ASSERT_TRUE(attempt([&] { obj().refine_frontmeshes(); })) << error;
    // Each region's cells on "middle" match the other's on the same points.
    int on_middle[3] = {0, 0, 0};
    for (int k = 1; k <= 2; ++k) {
        const int j = 3 - k;
        FrontMesh &m = front(k), &o = front(j);
        EXPECT_GT(m.ncells, 12) << k;
        EXPECT_NEAR(volume(k), -0.5, 1e-12) << k;
        for (int c = 1; c <= m.ncells; ++c) {
            for (int s = 1; s <= 3; ++s)
                EXPECT_GT(m.nabor(c, s), 0) << k << " " << c;
            if (m.cellface[c] != 2) continue;
            ++on_middle[k];
            const int d = obj().match(k, j, c);
            ASSERT_GT(d, 0) << k << " " << c;
            for (int a = 1; a <= 3; ++a) {
                double nearest = 1e300;
                for (int b = 1; b <= 3; ++b)
                    nearest = std::min(nearest, dist(m.pos[m.nodix(c, a)], o.pos[o.nodix(d, b)]));
                EXPECT_LT(nearest, 1e-12);
            }
            // Refined until no leg is longer than 1.5 times the mean size.
            const int P = m.nodix(c, 1), Q = m.nodix(c, 2), R = m.nodix(c, 3);
            const double longest = std::max(
                {dist(m.pos[P], m.pos[Q]), dist(m.pos[Q], m.pos[R]), dist(m.pos[P], m.pos[R])});
            EXPECT_LE(longest, 1.5 * (m.nodescale[P] + m.nodescale[Q] + m.nodescale[R]) / 3);
        }
    }
    EXPECT_EQ(on_middle[1], on_middle[2]);
    EXPECT_GT(on_middle[1], 2);
}

} // namespace
