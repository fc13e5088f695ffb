// The unit cube, one extruded layer, its nodes moving with the shear
// (z - 1/2, 0, 0): the top slides half a unit one way and the bottom the
// other by t = 1.  With RECONNECT every tetrahedron keeps a positive volume
// at every step, the volume stays 1 (the shear keeps volumes), the mesh
// checks clean, and the advected linear field u = x - (z - 1/2) t + 2y + 3z
// is held to the solve's own precision (the same run without RECONNECT ends
// 1e-8 off) through every operation's transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assembly/SolutionSet.h"
#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "support/DomainScript.h"
#include "support/RefineFixtures.h"
#include "timestep/TimePlots.h"

namespace {

struct VolumeState {
    double least = 1e300, total = 0;
    int cells = 0;
};

VolumeState measure(const CompMesh& m) {
    VolumeState s;
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        const double v = CoreMesh::tetra_volume(m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)],
                                                m.pos[m.nodix(c, 3)], m.pos[m.nodix(c, 4)]);
        s.least = std::min(s.least, v);
        s.total += v;
        ++s.cells;
    }
    return s;
}

struct ShearRun3d : DomainScript {
    static ShearRun3d* current;
    std::vector<VolumeState> seen;
    std::vector<const char*> faults;
    int state = 0;
    bool run(const std::string& text) {
        current = this;
        time_plot_hooks.draw_group = [](PDEData& pd, const PlotTime&, bool) {
            current->seen.push_back(measure(*pd.mesh));
            current->faults.push_back(pd.mesh->check_mesh("sheared step", 319));
        };
        if (!read(text)) return false;
        return attempt([&] {
            EXPECT_EQ(Control::do_gridgen(*pd), 6);
            EXPECT_EQ(Control::do_analyze(*pd), 7);
            state = Control::do_runjob(*pd);
        });
    }
    ~ShearRun3d() override { time_plot_hooks.draw_group = nullptr; }
};
ShearRun3d* ShearRun3d::current = nullptr;

const char* script =
    "TITLE 'shear3d'\nCOORDINATES CARTESIAN3\nSELECT\n    REGRID = OFF\n    NGRID = 3\n"
    "    RECONNECT(PURGE, SWAP, INSERT, SPLIT, RECENTER)\n"
    "VARIABLES\n    xm = MOVE(x)\n    u\n"
    "INITIAL VALUES\n    u = x + 2*y + 3*z\n"
    "EQUATIONS\n    xm: dt(xm) = z - 0.5\n    u: dt(u) + (z - 0.5)*dx(u) = 0\n"
    "EXTRUSION z = 0, 1\n"
    "BOUNDARIES\n    REGION 1\n        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) CLOSE\n"
    "TIME 0 TO 1\nPLOTS\n    FOR CYCLE = 1\n        SUMMARY\nEND\n";

TEST_F(ShearRun3d, ReconnectionKeepsTheShearedTetrahedraSound) {
    ASSERT_TRUE(run(script)) << error;
    EXPECT_EQ(state, 8);
    EXPECT_DOUBLE_EQ(pd->timestate.t[0], 1.0);
    ASSERT_GT(seen.size(), 10u);
    CompMesh& m = *pd->mesh;
    seen.push_back(measure(m));
    faults.push_back(m.check_mesh("sheared", 319));
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_GT(seen[i].least, 0) << "step " << i;
        EXPECT_NEAR(seen[i].total, 1, 1e-12) << "step " << i;
        EXPECT_EQ(faults[i], nullptr) << "step " << i;
    }
    // The reconnection changed the mesh on the way.
    EXPECT_NE(seen.front().cells, seen.back().cells);
    EXPECT_LT(field_error(m, pd->solution_sets[0]->values[2],
                          [](const DPoint3& p) { return p.x - (p.z - 0.5) + 2 * p.y + 3 * p.z; }),
              1e-7);
}

} // namespace
