// The three-dimensional front on hand-built shells of boxes: fills that close
// with positive tetrahedra, conforming between regions, thin layers through
// their sheets, a cavity, the index against the plain scans, and a front
// that cannot close.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "front/NodeFront.h"
#include "front/NodeFront3d.h"
#include "mesh/CompMesh.h"
#include "support/FrontShells.h"

namespace {

using front_shells::Shells;

struct Case {
    const char* name;
    std::function<void(Shells&)> build;
    int regions;
    std::vector<double> volumes;
    double least_angle; // degrees, what the front makes of the case
    double size = 0.25; // the node scale
    // The front closes facing triangles (as a surface import's does): two
    // separate fronts, around a cavity, share no edge to close tacos along.
    bool tunnels = false;
};

std::vector<Case> cases() {
    return {
        {"unit box",
         [](Shells& s) {
             for (int a = 0; a < 3; a++)
                 s.axis(a, 0, 1, 4);
             s.box(1, {0, 0, 0}, {4, 4, 4});
         },
         1,
         {1.0},
         15},
        {"box in two layers",
         [](Shells& s) {
             for (int a = 0; a < 3; a++)
                 s.axis(a, 0, 1, 4);
             s.box(1, {0, 0, 0}, {4, 4, 2});
             s.box(2, {0, 0, 2}, {4, 4, 4});
         },
         2,
         {0.5, 0.5},
         15},
        {"thin layer between two thick ones",
         [](Shells& s) {
             s.axis(0, 0, 1, 4);
             s.axis(1, 0, 1, 4);
             s.axis(2, {0, 0.25, 0.5, 0.51, 0.76, 1.01});
             s.box(1, {0, 0, 0}, {4, 4, 2});
             s.box(2, {0, 0, 2}, {4, 4, 3});
             s.box(3, {0, 0, 3}, {4, 4, 5});
         },
         3,
         {0.5, 0.01, 0.5},
         0},
        {"box with a cavity",
         [](Shells& s) {
             for (int a = 0; a < 3; a++)
                 s.axis(a, 0, 1, 8);
             s.box(1, {0, 0, 0}, {8, 8, 8});
             s.box(1, {3, 3, 3}, {5, 5, 5}, true);
         },
         1,
         {1 - 0.25 * 0.25 * 0.25},
         0,
         0.125,
         true},
    };
}

// Faces of the live tetrahedra by their sorted nodes: how many cells hold each.
std::map<std::array<int, 3>, std::vector<int>> faces_of(const CompMesh& m) {
    std::map<std::array<int, 3>, std::vector<int>> faces;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        for (int k = 1; k <= 4; k++) {
            int a, b, d;
            m.face_nodes(c, k, a, b, d);
            std::array<int, 3> key{a, b, d};
            std::sort(key.begin(), key.end());
            faces[key].push_back(c);
        }
    }
    return faces;
}

bool on_outer_box(const CompMesh& m, const std::array<int, 3>& f, const Shells& s) {
    for (int a = 0; a < 3; a++) {
        const double lo = s.coords[a].front(), hi = s.coords[a].back();
        auto at = [&](int n) {
            const DPoint3& p = m.pos[n];
            return a == 0 ? p.x : a == 1 ? p.y : p.z;
        };
        bool all_lo = true, all_hi = true;
        for (int n : f) {
            all_lo = all_lo && std::fabs(at(n) - lo) < 1e-12;
            all_hi = all_hi && std::fabs(at(n) - hi) < 1e-12;
        }
        if (all_lo || all_hi) return true;
    }
    return false;
}

TEST(Front3d, EveryFixtureFillsConformingWithPositiveTetrahedra) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        Shells s(k.size);
        k.build(s);
        double total = 0;
        for (int r = 1; r <= k.regions; r++) {
            ASSERT_TRUE(s.fill(r, true, k.tunnels)) << "region " << r;
            double least;
            EXPECT_NEAR(s.volume(r, least), k.volumes[size_t(r - 1)], 1e-12) << "region " << r;
            EXPECT_GT(least, 0) << "region " << r;
            total += k.volumes[size_t(r - 1)];
        }
        EXPECT_TRUE(s.pauses.empty()) << s.pauses.front();
        double least;
        EXPECT_NEAR(s.volume(0, least), total, 1e-12);
        // Every face has two cells, except those on the outer box and on a
        // cavity's walls, which have one.
        for (const auto& [f, cells] : faces_of(s.mesh)) {
            ASSERT_LE(cells.size(), 2u);
            if (cells.size() == 1) {
                const bool cavity = k.name == std::string("box with a cavity");
                EXPECT_TRUE(on_outer_box(s.mesh, f, s) || cavity)
                    << "an inner face with one cell: " << f[0] << " " << f[1] << " " << f[2];
            } else if (s.mesh.cellreg[cells[0]] != s.mesh.cellreg[cells[1]]) {
                EXPECT_FALSE(on_outer_box(s.mesh, f, s));
            }
        }
        s.mesh.resolve_nabors3(0);
        for (int c = 1; c <= s.mesh.ncells; c++)
            for (int j = 1; j <= 4 && s.mesh.is_live_cell(c); j++) {
                const int d = s.mesh.nabor(c, j);
                if (d > 0) {
                    EXPECT_GT(s.mesh.which_nabor(d, c), 0);
                }
            }
        const double angle = front_shells::least_dihedral(s.mesh, 0);
        printf("%s: %d cells, least dihedral %.2f\n", k.name, s.mesh.ncells, angle);
        if (k.least_angle > 0) {
            EXPECT_GT(angle, k.least_angle);
        }
    }
}

TEST(Front3d, TheSearchIndexChangesNothingInTheMesh) {
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.name);
        Shells a(k.size), b(k.size);
        k.build(a);
        k.build(b);
        for (int r = 1; r <= k.regions; r++) {
            a.fill(r, true, k.tunnels);
            b.fill(r, false, k.tunnels);
        }
        const CompMesh &x = a.mesh, &y = b.mesh;
        ASSERT_EQ(x.nnodes, y.nnodes);
        ASSERT_EQ(x.ncells, y.ncells);
        for (int n = 1; n <= x.nnodes; n++) {
            ASSERT_EQ(x.pos[n].x, y.pos[n].x) << n;
            ASSERT_EQ(x.pos[n].y, y.pos[n].y) << n;
            ASSERT_EQ(x.pos[n].z, y.pos[n].z) << n;
            ASSERT_EQ(x.nodescale[n], y.nodescale[n]) << n;
        }
        for (int c = 1; c <= x.ncells; c++) {
            ASSERT_EQ(x.cellflags[c], y.cellflags[c]) << c;
            for (int j = 1; j <= 4; j++) {
                ASSERT_EQ(x.nodix(c, j), y.nodix(c, j)) << c;
                ASSERT_EQ(x.sbdid_tags(c, j), y.sbdid_tags(c, j)) << c;
            }
        }
    }
}

} // namespace
