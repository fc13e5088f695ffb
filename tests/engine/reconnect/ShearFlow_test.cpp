// The unit square's nodes moving with the shear (y - 0.5, 0) to t = 4, which
// stretches its triangles fourfold.  The field u is advected by the same
// flow: u = (x - (y - 1/2) t - 1/2)^2 + 2 (y - 1/2)^2, quadratic at every t
// (the map is affine), so the P2 mesh holds it exactly wherever its nodes
// go, and its integral stays 1/4 (the shear keeps areas).  With RECONNECT the
// cells stay positive and their angles open at every step, the area and the
// integral stay, and so does the field itself through every operation's
// transfer.  Without it the run gives the same field on cells flattened to a
// few degrees: an affine motion of unit determinant never inverts a triangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "assembly/SolutionSet.h"
#include "fe/CellContext.h"
#include "fe/QuadratureRule.h"
#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "support/DomainScript.h"
#include "support/RefineFixtures.h"
#include "timestep/TimePlots.h"

namespace {

struct MeshState {
    double least_area = 1e300, least_angle = 180, area = 0, integral = 0;
};

// The area and the integral of field row v over the live straight cells (a
// 13-point rule, exact for the field's cubic interpolant).
MeshState measure(CompMesh& m, const DVector& u) {
    MeshState s;
    QuadratureRule q;
    q.select(QuadratureRule::triangle, 13);
    CellContext cx;
    cx.set_mesh(m);
    for (int c = 1; c <= m.ncells; c++) {
        if (!m.is_live_cell(c)) continue;
        const DPoint3 &a = m.pos[m.nodix(c, 1)], &b = m.pos[m.nodix(c, 2)],
                      &d = m.pos[m.nodix(c, 3)];
        const double A = 0.5 * ((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y));
        s.least_area = std::min(s.least_area, A);
        s.area += A;
        m.load_cell(cx, c);
        cx.gather_time_slice(u, 0);
        cx.point.set_cell(&cx);
        for (int i = 1; i <= q.count(); i++) {
            cx.point.set_local(q.points[i]);
            s.integral += A * q.weights[i] * cx.point.interpolate(cx.tslice);
        }
    }
    s.least_angle = smallest_angle(m);
    return s;
}

struct ShearRun : DomainScript {
    static ShearRun* current;
    std::vector<MeshState> seen; // at every step, on the mesh the step was solved on
    int state = 0;
    bool run(const std::string& text) {
        current = this;
        seen.clear();
        time_plot_hooks.draw_group = [](PDEData& pd, const PlotTime&, bool) {
            current->seen.push_back(measure(*pd.mesh, pd.solution_sets[0]->values[2]));
        };
        if (!read(text)) return false;
        return attempt([&] {
            EXPECT_EQ(Control::do_gridgen(*pd), 6);
            EXPECT_EQ(Control::do_analyze(*pd), 7);
            state = Control::do_runjob(*pd);
        });
    }
    ~ShearRun() override { time_plot_hooks.draw_group = nullptr; }
};
ShearRun* ShearRun::current = nullptr;

double advected(const DPoint3& p, double t) {
    const double a = p.x - (p.y - 0.5) * t - 0.5, b = p.y - 0.5;
    return a * a + 2 * b * b;
}

std::string shear(const char* select) {
    return std::string("TITLE 'shear'\nSELECT\n    REGRID = OFF\n    NGRID = 8\n    ORDER = 2\n") +
           select +
           "VARIABLES\n    xm = MOVE(x)\n    u\n"
           "INITIAL VALUES\n    u = (x - 0.5)^2 + 2*(y - 0.5)^2\n"
           "EQUATIONS\n    xm: dt(xm) = y - 0.5\n    u: dt(u) + (y - 0.5)*dx(u) = 0\n"
           "BOUNDARIES\n    REGION 1\n        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) CLOSE\n"
           "TIME 0 TO 4\nPLOTS\n    FOR CYCLE = 1\n        GRID(x, y)\nEND\n";
}

TEST_F(ShearRun, ReconnectionKeepsTheShearedMeshSound) {
    ASSERT_TRUE(run(shear("    RECONNECT(PURGE, SWAP, INSERT, SPLIT)\n"))) << error;
    EXPECT_EQ(state, 8);
    EXPECT_DOUBLE_EQ(pd->timestate.t[0], 4.0);
    ASSERT_GT(seen.size(), 10u);
    CompMesh& m = *pd->mesh;
    seen.push_back(measure(m, pd->solution_sets[0]->values[2]));
    double least_angle = 180;
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_GT(seen[i].least_area, 0) << "step " << i;
        EXPECT_NEAR(seen[i].area, 1, 1e-12) << "step " << i;
        EXPECT_NEAR(seen[i].integral, 0.25, 1e-6) << "step " << i;
        least_angle = std::min(least_angle, seen[i].least_angle);
    }
    // Without reconnection the least angle falls from 32 to 2 degrees; the
    // swaps, inserts, purges and boundary splits hold it above 10.
    EXPECT_GT(least_angle, 10);
    EXPECT_GT(seen.back().least_angle, 10);
    EXPECT_EQ(m.check_mesh("sheared", 319), nullptr);
    EXPECT_LT(field_error(m, pd->solution_sets[0]->values[2],
                          [](const DPoint3& p) { return advected(p, 4); }),
              1e-9);
}

TEST_F(ShearRun, WithoutReconnectionTheCellsFlatten) {
    ASSERT_TRUE(run(shear(""))) << error;
    EXPECT_EQ(state, 8);
    CompMesh& m = *pd->mesh;
    const MeshState end = measure(m, pd->solution_sets[0]->values[2]);
    EXPECT_GT(end.least_area, 0);
    EXPECT_LT(end.least_angle, 3);
    EXPECT_NEAR(end.integral, 0.25, 1e-9);
    EXPECT_LT(field_error(m, pd->solution_sets[0]->values[2],
                          [](const DPoint3& p) { return advected(p, 4); }),
              1e-9);
}

TEST_F(ShearRun, APeriodicMovingMeshWithReconnectionStopsByName) {
    std::string text = shear("    RECONNECT(ON)\n");
    const std::string square = "START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) CLOSE";
    text.replace(text.find(square), square.size(),
                 "START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) PERIODIC(x+1) LINE TO CLOSE");
    EXPECT_FALSE(run(text));
    EXPECT_NE(error.find("RECONNECT on a moving mesh with periodic boundaries is not available in "
                         "this build: the periodic relinking of reconnection is missing"),
              std::string::npos)
        << error;
}

} // namespace
