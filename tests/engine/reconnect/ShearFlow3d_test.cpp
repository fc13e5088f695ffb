// The unit cube, one extruded layer, its nodes moving with the shear
// (z - 1/2, 0, 0): the top slides half a unit one way and the bottom the
// other by t = 1.  With RECONNECT every tetrahedron keeps a positive volume
// at every step, the volume stays 1 (the shear keeps volumes), the mesh
// checks clean, and the advected linear field u = x - (z - 1/2) t + 2y + 3z
// is held to the solve's own precision (the same run without RECONNECT ends
// 1e-8 off) through every operation's transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assembly/SolutionSet.h"
#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "reconnect/ReconnectSettings.h"
#include "runtime/ServiceThreadVector.h"
#include "support/DomainScript.h"
#include "support/RefineFixtures.h"
#include "support/WxTestEnv.h"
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

// The mesh a run ends with: every live node's position and every live cell's
// nodes, in the mesh's order.
struct MeshShot {
    std::vector<double> coordinates;
    std::vector<int> corners;
    bool operator==(const MeshShot&) const = default;
};

MeshShot shot(const CompMesh& m) {
    MeshShot s;
    for (int n = 1; n <= m.nnodes; n++)
        if (m.is_live_node(n))
            s.coordinates.insert(s.coordinates.end(), {m.pos[n].x, m.pos[n].y, m.pos[n].z});
    for (int c = 1; c <= m.ncells; c++)
        if (m.is_live_cell(c))
            for (int k = 1; k <= 4; k++)
                s.corners.push_back(m.nodix(c, k));
    return s;
}

// The scores and shapes spread over the workers: the run reconnects to the
// same mesh, bit for bit, with one worker and with three.
TEST_F(ShearRun3d, TheReconnectedMeshDoesNotDependOnTheWorkers) {
    const std::string text = script;
    std::vector<MeshShot> shots;
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        std::filesystem::remove(dir / "run_initialmesh.xfr");
        auto pool = std::make_unique<ServiceThreadVector>(workers, nullptr, nullptr);
        job.pool = pool.get();
        const bool ran = run(text);
        job.pool = nullptr;
        ASSERT_TRUE(ran) << error;
        EXPECT_EQ(state, 8);
        // The reconnection changed the mesh, of enough legs for the scores to
        // go to the pool.
        ASSERT_GT(seen.size(), 1u);
        EXPECT_NE(seen.back().cells, seen.front().cells);
        EXPECT_GT(pd->mesh->nlegs, reconnect::least_pooled);
        seen.clear();
        faults.clear();
        shots.push_back(shot(*pd->mesh));
        pd.reset();
    }
    EXPECT_NE(shots[0].corners.size(), 0u);
    EXPECT_TRUE(shots[0] == shots[1]);
}

} // namespace
