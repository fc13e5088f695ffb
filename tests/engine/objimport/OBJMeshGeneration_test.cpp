// The grid step of an imported surface: each region filled with tetrahedra of
// positive volume that sum to the region's volume, each face's boundary
// triangles to the face's area, the corners joints and the legs along the
// edges where faces meet lying on those edges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "domain/Domain.h"
#include "job/GridDomain.h"
#include "mesh/CompMesh.h"
#include "objimport/OBJData.h"
#include "support/DomainScript.h"
#include "support/ObjFiles.h"
#include "support/RecordingServices.h"

namespace {

struct ObjGrid : DomainScript {
    RecordingServices ui;
};

double triangle_area(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
    const DPoint3 u = {b.x - a.x, b.y - a.y, b.z - a.z}, w = {c.x - a.x, c.y - a.y, c.z - a.z};
    return 0.5 * std::sqrt(std::pow(u.y * w.z - u.z * w.y, 2) + std::pow(u.z * w.x - u.x * w.z, 2) +
                           std::pow(u.x * w.y - u.y * w.x, 2));
}

TEST_F(ObjGrid, RegionsFillWithTetrahedraOfTheirVolumeAndFacesOfTheirArea) {
    const std::array<double, 6> unit = {0, 1, 0, 1, 0, 1};
    struct Case {
        const char* what;
        ObjText file;
        std::vector<double> volumes; // per region
        std::vector<double> areas;   // per face
    } cases[4];
    cases[0].what = "a cube of twelve triangles";
    cases[0].file.box("cube", box_groups(), unit);
    cases[0].volumes = {1};
    cases[0].areas = {1, 1, 1, 1, 1, 1};
    cases[1].what = "a cube of quadrilaterals";
    cases[1].file.box("cube", box_groups(), unit, true);
    cases[1].volumes = {1};
    cases[1].areas = {1, 1, 1, 1, 1, 1};
    cases[2].what = "a cube in two objects sharing a group";
    cases[2].file.box("steel", {"x0", "middle", "walls", "walls", "walls", "walls"},
                      {0, 0.5, 0, 1, 0, 1});
    cases[2].file.box("copper", {"middle", "x1", "walls", "walls", "walls", "walls"},
                      {0.5, 1, 0, 1, 0, 1});
    cases[2].volumes = {0.5, 0.5};
    cases[2].areas = {1, 1, 4, 1};
    cases[3].what = "a cube with a cavity";
    cases[3].file.box("solid", box_groups(), unit);
    cases[3].file.box("solid", {"hole", "hole", "hole", "hole", "hole", "hole"},
                      {0.25, 0.75, 0.25, 0.5, 0.5, 0.75}, false, true);
    cases[3].volumes = {1 - 0.5 * 0.25 * 0.25};
    cases[3].areas = {1, 1, 1, 1, 1, 1, 2 * (0.5 * 0.25 + 0.5 * 0.25 + 0.25 * 0.25)};
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("part.obj", c.file.text);
        ASSERT_TRUE(read("COORDINATES CARTESIAN3\nVARIABLES u\nEQUATIONS\n  u: div(grad(u)) = 0\n"
                         "BOUNDARIES\n  IMPORT OBJ 'part.obj'\nEND\n"))
            << error;
        ASSERT_TRUE(attempt([&] { EXPECT_EQ(Control::build_mesh(*pd), 6); })) << error;
        const CompMesh& m = *pd->mesh;
        const Domain& d = domain();
        ASSERT_EQ(d.regions.count, (int)c.volumes.size());
        ASSERT_EQ(d.faces.count, (int)c.areas.size());
        std::vector<double> volume(c.volumes.size() + 1, 0), area(c.areas.size() + 1, 0);
        for (int t = 1; t <= m.ncells; ++t) {
            if (!m.is_live_cell(t)) continue;
            const double v = m.tet_cell_volume(t);
            EXPECT_GT(v, 0) << t;
            volume[size_t(m.cellreg[t])] += v;
        }
        // Each boundary triangle once: a cell face with no neighbour, or with
        // one of another region (seen from the lower region).
        for (int t = 1; t <= m.ncells; ++t) {
            if (!m.is_live_cell(t)) continue;
            for (int k = 1; k <= 4; ++k) {
                const int across = m.nabor(t, k);
                if (across > 0 && m.cellreg[across] <= m.cellreg[t]) continue;
                const int s = m.sidix(t, k);
                ASSERT_EQ(m.sidekind[s], 3) << t << " " << k;
                int a, b, e;
                m.face_nodes(t, k, a, b, e);
                area[size_t(m.sbdid[s])] += triangle_area(m.pos[a], m.pos[b], m.pos[e]);
            }
        }
        for (size_t r = 1; r < volume.size(); ++r)
            EXPECT_NEAR(volume[r], c.volumes[r - 1], 1e-12) << r;
        for (size_t g = 1; g < area.size(); ++g)
            EXPECT_NEAR(area[g], c.areas[g - 1], 1e-12) << g;
        // Where the cube's sides are groups of their own, its corners are
        // joints and a leg along a cube edge lies on that edge.
        if (&c == &cases[2]) continue;
        for (int l = 1; l <= m.nlegs; ++l) {
            int a, b;
            m.leg_end_nodes(l, a, b);
            const DPoint3 &p = m.pos[a], &q = m.pos[b];
            int on = 0; // coordinates at 0 or 1 that both ends share
            for (double DPoint3::*x : {&DPoint3::x, &DPoint3::y, &DPoint3::z})
                on += p.*x == q.*x && (p.*x == 0 || p.*x == 1);
            if (on == 2) {
                EXPECT_EQ(m.legkind[l], 2) << l;
            }
        }
        int corners = 0;
        for (int n = 1; n <= m.nnodes; ++n)
            corners += m.nodekind[n] == 1;
        EXPECT_EQ(corners, 8);
    }
}

} // namespace
