// The side panel's status mesh in the real program: a two-dimensional time run
// shows its mesh and the picture follows the refinements; an extruded run shows
// the boundary faces of its three-dimensional mesh, and the pane turns them
// when rotated.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "problem/PDEData.h"
#include "support/PlotPanes.h"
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

} // namespace

TEST_F(StatusMesh, TwoDimensionalRunShowsItsMeshAsItIsRefined) {
    const fs::path script = sample_copy(home, "heat_transient.pde");
    {
        std::string text = read(script);
        const size_t at = text.find("TIME 0 TO 10");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 12, "TIME 0 TO 0.3");
        const size_t limit = text.find("ERRLIM = 1e-3");
        ASSERT_NE(limit, std::string::npos);
        text.replace(limit, 13, "ERRLIM = 1e-2");
        std::ofstream(script) << text;
    }
    PageItem* item = open_script(script);
    ASSERT_NE(item, nullptr);
    SidePanel* side = item->plot_page->side_panel;
    run_script(item);
    wxImage first;
    ASSERT_TRUE(pump_until(
        [&] {
            first = shot(side, "mesh2d_first.png");
            return ink(first) > 0.01;
        },
        20000))
        << "the status mesh is drawn";
    // The run's regrids redraw it with the finer mesh.
    wxImage later;
    bool changed = false;
    ASSERT_TRUE(pump_until(
        [&] {
            later = shot(side, "mesh2d_later.png");
            changed = changed_fraction(first, later) > 0.002;
            return changed || job_idle(item);
        },
        30000));
    EXPECT_TRUE(changed) << "the picture follows the refined mesh";
    EXPECT_FALSE(side->mesh_pane->rotatable) << "a plane mesh does not rotate";
    ASSERT_TRUE(pump_until([&] { return job_idle(item); }, 60000));
    PDEData* pd = item->thread->problem;
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(pd->status_view.mesh, pd->mesh.get()) << "the view shows the run's mesh";
    EXPECT_EQ(pd->status_view.kind, 2);
}

TEST_F(StatusMesh, ExtrudedRunShowsItsBoundaryFacesAndRotates) {
    PageItem* item = open_script(sample_copy(home, "extruded_block.pde", "run3d"));
    ASSERT_NE(item, nullptr);
    SidePanel* side = item->plot_page->side_panel;
    run_script(item);
    ASSERT_TRUE(pump_until([&] { return job_idle(item); }, 60000));
    pump(800);
    const wxImage before = shot(side, "mesh3d.png");
    EXPECT_GT(ink(before), 0.02) << "the faces are drawn";
    // The regions' colours fill the faces: more than the black of the edges.
    int coloured = 0;
    for (int y = 0; y < before.GetHeight(); y += 2)
        for (int x = 0; x < before.GetWidth(); x += 2) {
            const int r = before.GetRed(x, y), g = before.GetGreen(x, y), b = before.GetBlue(x, y);
            coloured += (std::max({r, g, b}) - std::min({r, g, b}) > 60) ? 1 : 0;
        }
    EXPECT_GT(coloured, 50);
    ASSERT_TRUE(side->mesh_pane->rotatable.load());
    PDEData* pd = item->thread->problem;
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(pd->status_view.kind, 3);
    EXPECT_EQ(pd->status_view.message, "Final 3D Mesh");

    // What the rotation controls do once they chose the pane.
    side->mesh_pane->view = &pd->status_view_point;
    side->mesh_pane->rotate_to(10, 160);
    pump(800);
    const wxImage after = shot(side, "mesh3d_rotated.png");
    EXPECT_GT(ink(after), 0.02);
    EXPECT_GT(changed_fraction(before, after), 0.01) << "the rotated view is drawn";
}
