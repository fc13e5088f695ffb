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
#include <vector>

#include "assembly/SolutionSet.h"
#include "fe/CellContext.h"
#include "evaluation/Evaluator.h"
#include "fe/QuadratureRule.h"
#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "reconnect/Reconnect.h"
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

// The shear in the square made periodic in x (the left side the image of the
// right one).  Every node moves with the flow, so the periodic sides shear
// with the cells beside them, and reconnection moves cells that grow obtuse
// there across the map.  Per step, on the mesh the step was solved on, the
// images stay matched: each periodic side and its image name each other and
// each other's cells, and their ends lie one period apart.
struct PeriodicShear : ShearRun {
    static PeriodicShear* now;
    int pairs_first = 0, pairs_most = 0, image_faults = 0;
    static void check(CompMesh& m) {
        PeriodicShear& r = *now;
        if (m.check_periodics()) r.image_faults++;
        int pairs = 0;
        for (int s = 1; s <= m.nsides; s++) {
            const int t = s <= m.sideimage.length() ? m.sideimage[s] : 0;
            if (!(m.sideflags[s] & 1) || t < 1) continue;
            pairs++;
            int a1, a2, b1, b2;
            m.side_end_nodes(s, a1, a2);
            m.side_end_nodes(t, b1, b2);
            const double dx = m.pos[a1].x < m.pos[b1].x + m.pos[b2].x - m.pos[a1].x ? 1 : -1;
            auto near = [&](int a, int b) {
                return std::fabs(m.pos[a].x + dx - m.pos[b].x) < 1e-9 &&
                       std::fabs(m.pos[a].y - m.pos[b].y) < 1e-9;
            };
            if (!((near(a1, b1) && near(a2, b2)) || (near(a1, b2) && near(a2, b1))))
                r.image_faults++;
        }
        if (r.pairs_first == 0) r.pairs_first = pairs;
        r.pairs_most = std::max(r.pairs_most, pairs);
    }
    bool run_periodic(const char* select) {
        now = this;
        std::string text = shear(select);
        const std::string square = "START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) CLOSE";
        text.replace(text.find(square), square.size(),
                     "START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) PERIODIC(x+1) LINE TO CLOSE");
        // u depends on y alone, which the shear keeps: u = (y - 1/2)^2 at every t.
        const std::string initial = "u = (x - 0.5)^2 + 2*(y - 0.5)^2";
        text.replace(text.find(initial), initial.size(),
                     "u = (y - 0.5)^2\n    w = cos(2*pi*x) + y");
        // w varies along x, as periodic fields do.
        text.replace(text.find("    u\n"), 6, "    u\n    w\n");
        const std::string flow = "u: dt(u) + (y - 0.5)*dx(u) = 0\n";
        text.replace(text.find(flow), flow.size(), flow + "    w: dt(w) + (y - 0.5)*dx(w) = 0\n");
        current = this;
        seen.clear();
        time_plot_hooks.draw_group = [](PDEData& pd, const PlotTime&, bool) {
            current->seen.push_back(measure(*pd.mesh, pd.solution_sets[0]->values[2]));
            check(*pd.mesh);
        };
        if (!read(text)) return false;
        return attempt([&] {
            EXPECT_EQ(Control::do_gridgen(*pd), 6);
            EXPECT_EQ(Control::do_analyze(*pd), 7);
            state = Control::do_runjob(*pd);
        });
    }
};
PeriodicShear* PeriodicShear::now = nullptr;

// The field (y - 1/2)^2 is quadratic and the shear keeps it, so the P2 mesh
// holds it exactly with or without reconnection and through every transfer:
// both runs give it to rounding (so agree within twice that), with the area 1
// and the integral 1/12.
TEST_F(PeriodicShear, ReconnectionRelinksThePeriodicBoundary) {
    ASSERT_TRUE(run_periodic("    RECONNECT(PURGE, SWAP, INSERT, SPLIT)\n")) << error;
    EXPECT_EQ(state, 8);
    EXPECT_DOUBLE_EQ(pd->timestate.t[0], 4.0);
    ASSERT_GT(seen.size(), 10u);
    EXPECT_EQ(image_faults, 0);
    // Each cell moved across adds one periodic side on either edge.
    EXPECT_GT(pairs_most, pairs_first);
    CompMesh& m = *pd->mesh;
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_GT(seen[i].least_area, 0) << "step " << i;
        EXPECT_NEAR(seen[i].area, 1, 1e-12) << "step " << i;
        EXPECT_NEAR(seen[i].integral, 1.0 / 12, 1e-9) << "step " << i;
    }
    EXPECT_EQ(m.check_mesh("sheared", 319), nullptr);
    EXPECT_LT(field_error(m, pd->solution_sets[0]->values[2],
                          [](const DPoint3& p) { return (p.y - 0.5) * (p.y - 0.5); }),
              1e-9);
    // The least angle is a corner cell's, on the bottom side and at the
    // periodic boundary at once, which no operation may move; still far from
    // the plain run's 2 degrees.
    EXPECT_GT(seen.back().least_angle, 5);
}

// The relinking alone on the sheared mesh of a plain run: the cells at the
// master edge, stretched obtuse, move across.  A moved cell keeps its own
// polynomial, so each new image node takes exactly its partner's values
// (the coordinate one period on), and the images stay linked.
TEST_F(PeriodicShear, RelinkingCarriesTheValuesAcross) {
    ASSERT_TRUE(run_periodic("")) << error;
    CompMesh& m = *pd->mesh;
    const int nodes = m.nnodes, pairs = pairs_most;
    std::vector<int8_t> axis((size_t)m.ucoflist.length(), 0);
    for (int k = 0; k < 4; k++)
        axis[size_t(m.firstu[1] + k - 1)] = 1; // xm's values, not its derivatives
    int moved = 0;
    ASSERT_TRUE(attempt([&] {
        EvaluatorGuard e(Evaluator::get_evaluator(0));
        moved = CompRefine_2d::reconnect_2d_periodics(m, axis, *e);
    })) << error;
    ASSERT_GT(moved, 0);
    EXPECT_EQ(m.nnodes, nodes + moved);
    EXPECT_EQ(m.check_mesh("relinked", 319), nullptr);
    EXPECT_EQ(m.check_periodics(), nullptr);
    check(m);
    EXPECT_EQ(image_faults, 0);
    EXPECT_EQ(pairs_most, pairs + 2 * moved);
    const DVector &xm = pd->solution_sets[0]->values[1], &u = pd->solution_sets[0]->values[2],
                  &w = pd->solution_sets[0]->values[3];
    for (int n = nodes + 1; n <= m.nnodes; n++) {
        const int k = m.nodeimage[n];
        ASSERT_TRUE(m.are_images(n, k)) << n;
        const int a = m.nodecoflist[1][n], b = m.nodecoflist[1][k];
        EXPECT_NEAR(w[a], w[b], 1e-12) << n;
        EXPECT_NEAR(u[a], u[b], 1e-12) << n;
        EXPECT_NEAR(xm[a], xm[b] + (m.pos[n].x - m.pos[k].x), 1e-12) << n;
        EXPECT_NEAR(std::fabs(m.pos[n].x - m.pos[k].x), 1, 1e-12) << n;
    }
}

// A map the relinking cannot carry values across stops the run at its start.
TEST_F(PeriodicShear, MapsThatChangeValuesStopByName) {
    struct Case {
        const char* map;
        const char* message;
    };
    for (const Case& c : {Case{"ANTIPERIODIC(x+1)", "this map changes the sign of variable 2"},
                          Case{"PERIODIC(x+1) MAP(u) = w", "this map exchanges variable 2"}}) {
        std::string text = shear("    RECONNECT(ON)\n");
        const std::string square = "START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) CLOSE";
        text.replace(text.find(square), square.size(),
                     std::string("START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) ") + c.map +
                         " LINE TO CLOSE");
        text.replace(text.find("    u\n"), 6, "    u\n    w\n");
        const std::string flow = "u: dt(u) + (y - 0.5)*dx(u) = 0\n";
        text.replace(text.find(flow), flow.size(), flow + "    w: dt(w) = 0\n");
        EXPECT_FALSE(run(text)) << c.map;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.map << ": " << error;
        EXPECT_NE(error.find("RECONNECT on a moving mesh across periodic map 1"), std::string::npos)
            << error;
    }
}

// Without reconnection the periodic sides shear with the mesh and stay
// matched; u = (y - 1/2)^2, quadratic and kept by the shear, stays exact on
// the P2 mesh.
TEST_F(PeriodicShear, WithoutReconnectionThePeriodicSidesStay) {
    ASSERT_TRUE(run_periodic("")) << error;
    EXPECT_EQ(state, 8);
    EXPECT_EQ(image_faults, 0);
    EXPECT_EQ(pairs_most, pairs_first);
    EXPECT_NEAR(seen.back().integral, 1.0 / 12, 1e-9);
    EXPECT_LT(field_error(*pd->mesh, pd->solution_sets[0]->values[2],
                          [](const DPoint3& p) { return (p.y - 0.5) * (p.y - 0.5); }),
              1e-9);
    EXPECT_LT(seen.back().least_angle, 3);
}

} // namespace
