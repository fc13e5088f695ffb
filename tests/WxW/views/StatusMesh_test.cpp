// The side panel's status view in the real program: a plane run shows its mesh
// and the picture follows the refinement; an extruded run shows the boundary
// faces of its three-dimensional mesh and the layered domain, and the pane
// turns both when rotated.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "fieldplots/StatusView.h"
#include "problem/PDEData.h"
#include "support/PlotPanes.h"
#include "views/PDEPanel.h"
#include "views/PlotPane.h"
#include "views/SidePanel.h"

using namespace gui_test;

namespace {

fs::path home;
Program program;

class StatusMesh : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = fresh_home("statusmesh");
        accept_agreement(home);
        ASSERT_TRUE(program.start({}, answer_notices));
    }
    static void TearDownTestSuite() { EXPECT_EQ(program.finish(), 0); }
};

wxImage shot(SidePanel* side, const std::string& name) {
    return screenshot(side->mesh_pane->windows[0], home / name);
}

double ink(const wxImage& i) {
    return ink_fraction(i, wxRect(0, 0, i.GetWidth(), i.GetHeight()), *wxWHITE);
}

// Pixels of a strong colour (the faces' region colours, not the black edges).
int coloured(const wxImage& i) {
    int n = 0;
    for (int y = 0; y < i.GetHeight(); y += 2)
        for (int x = 0; x < i.GetWidth(); x += 2) {
            const int r = i.GetRed(x, y), g = i.GetGreen(x, y), b = i.GetBlue(x, y);
            n += (std::max({r, g, b}) - std::min({r, g, b}) > 60) ? 1 : 0;
        }
    return n;
}

fs::path write_script(const std::string& name, const std::string& text) {
    fs::create_directories(home / name);
    const fs::path p = home / name / (name + ".pde");
    std::ofstream(p) << text;
    return p;
}

// The run's problem, once the page's panel has it.
PDEData* problem_of(SidePanel* side) {
    PDEData* pd = nullptr;
    EXPECT_TRUE(pump_until([&] { return (pd = side->mesh_pane->panel->problem) != nullptr; }));
    return pd;
}

// Takes the run's plot lock once its status view shows a mesh: the run then
// waits before it draws anything again.
bool hold_when_meshed(PDEData& pd) {
    return pump_until([&] {
        if (!pd.plot_lock.try_lock("test")) return false;
        if (pd.status_view.mesh) return true;
        pd.plot_lock.unlock("test");
        return false;
    });
}

} // namespace

TEST_F(StatusMesh, PlaneRunShowsItsMeshAsItIsRefined) {
    // A load spread over a square with a hot corner: the first solve's error
    // asks for a refinement.
    PageItem* item = open_script(write_script("plane", R"(TITLE 'refined square'
SELECT
    NGRID = 3
    ERRLIM = 1e-4
VARIABLES
    u
EQUATIONS
    div(grad(u)) + exp(-50*((x-1)^2 + (y-1)^2)) = 0
BOUNDARIES
    REGION 1
        START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
END
)"));
    ASSERT_NE(item, nullptr);
    SidePanel* side = item->plot_page->side_panel;
    run_script(item);
    PDEData* pd = problem_of(side);
    ASSERT_NE(pd, nullptr);
    ASSERT_TRUE(hold_when_meshed(*pd)) << "the run shows its mesh";
    const wxImage first = shot(side, "mesh2d_first.png");
    pd->plot_lock.unlock("test");
    EXPECT_GT(ink(first), 0.01) << "the status mesh is drawn";
    EXPECT_FALSE(side->mesh_pane->rotatable) << "a plane mesh does not rotate";

    ASSERT_TRUE(pump_until([&] { return job_idle(item); }));
    EXPECT_GT(pd->regrid_count, 0) << "the run refined its mesh";
    EXPECT_EQ(pd->status_view.mesh, pd->mesh.get()) << "the view shows the run's mesh";
    EXPECT_EQ(pd->status_view.kind, 2);
    const wxImage later = shot(side, "mesh2d_later.png");
    EXPECT_GT(changed_fraction(first, later), 0.002) << "the picture follows the refined mesh";
}

TEST_F(StatusMesh, ExtrudedRunShowsItsFacesAndItsDomainAndTurnsThem) {
    PageItem* item = open_script(write_script("block", R"(TITLE 'two layers'
COORDINATES
    CARTESIAN3
SELECT
    NGRID = 4
VARIABLES
    u
EQUATIONS
    div(grad(u)) = 0
EXTRUSION
    SURFACE 'bottom' z = 0
    LAYER 'lower'
    SURFACE 'middle' z = 0.5
    LAYER 'upper'
    SURFACE 'top' z = 1
BOUNDARIES
    SURFACE 'bottom' VALUE(u) = 0
    SURFACE 'top' VALUE(u) = 1
    REGION 1
        START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
END
)"));
    ASSERT_NE(item, nullptr);
    SidePanel* side = item->plot_page->side_panel;
    run_script(item);
    ASSERT_TRUE(pump_until([&] { return job_idle(item); }));
    PDEData* pd = side->mesh_pane->panel->problem;
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(pd->status_view.kind, 3);
    EXPECT_EQ(pd->status_view.message, "Final 3D Mesh");
    ASSERT_TRUE(pump_until([&] { return side->mesh_pane->rotatable.load(); }));
    const wxImage faces = shot(side, "mesh3d.png");
    EXPECT_GT(ink(faces), 0.02) << "the faces are drawn";
    EXPECT_GT(coloured(faces), 50) << "in their regions' colours";

    // What the rotation controls do once they chose the pane.
    PlotPane* pane = side->mesh_pane;
    pane->view = &pd->status_view_point;
    pane->rotate_to(10, 160);
    const wxImage turned = shot(side, "mesh3d_rotated.png");
    EXPECT_GT(ink(turned), 0.02);
    EXPECT_GT(changed_fraction(faces, turned), 0.01) << "the rotated view is drawn";

    // A turn asked for while the run draws (here the test holds the run's plot
    // lock) waits for the lock and is drawn once it is free.
    ASSERT_TRUE(pd->plot_lock.try_lock("test"));
    pane->rotate_to(40, 300);
    const wxImage waiting = shot(side, "mesh3d_waiting.png");
    pd->plot_lock.unlock("test");
    EXPECT_LT(changed_fraction(turned, waiting), 0.001) << "nothing drawn under the run's lock";
    wxImage retried;
    EXPECT_TRUE(pump_until([&] {
        retried = shot(side, "mesh3d_retried.png");
        return changed_fraction(turned, retried) > 0.01;
    })) << "the waiting turn is drawn";

    // The domain view the grid step shows before it meshes, drawn again here
    // where the run has stopped.
    DoPlot::status_domain(*pd, "Extruded Domain");
    const wxImage domain = shot(side, "domain3d.png");
    EXPECT_GT(ink(domain), 0.01) << "the domain's edges are drawn";
    EXPECT_LT(coloured(domain), coloured(turned)) << "lines, not filled faces";
    EXPECT_GT(changed_fraction(turned, domain), 0.01);
    ASSERT_TRUE(pane->rotatable.load());
    pane->rotate_to(60, 20);
    const wxImage domain_turned = shot(side, "domain3d_rotated.png");
    EXPECT_GT(ink(domain_turned), 0.01);
    EXPECT_GT(changed_fraction(domain, domain_turned), 0.01) << "the domain turns";
}
