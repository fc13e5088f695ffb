// The OpenGL canvas of a pane (Mesa's software renderer under the test
// display) on a hand-built three-dimensional plot: coloured triangles with
// their edges, as the OpenGL plot kinds record them.  The picture is drawn;
// the rotation keys change the view the canvas keeps and the picture; the
// pane's PNG export is the canvas's frame.  Then a three-dimensional run's
// GLCONTOUR drawn in its pane's canvas and turned by the keys.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "canvas/Drawing.h"
#include "containers/DRect.h"
#include "lists/PageList.h"
#include "style/Palette.h"
#include "support/PlotPanes.h"
#include "views/GLCanvas.h"

using namespace gui_test;

namespace {

// A tetrahedron's four faces over the unit box, each in its own palette colour.
void draw_tetrahedron(Drawing& d) {
    d.select_list(1);
    DRect3 box = {0, 0, 0, 1, 1, 1};
    d.gl_frame_box(box);
    SPoint4Vector v;
    const int colours[4] = {palette_red, palette_green, palette_blue, palette_yellow};
    const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3f, 0.3f, 1}};
    for (int i = 0; i < 4; ++i)
        v.push({p[i][0], p[i][1], p[i][2], float(colours[i])});
    LPoint3Vector t;
    t.push({1, 2, 3});
    t.push({1, 2, 4});
    t.push({2, 3, 4});
    t.push({1, 3, 4});
    d.gl_cells(v, t);
    LPointVector e;
    for (auto [a, b] : {std::pair{1, 2}, {2, 3}, {3, 1}, {1, 4}, {2, 4}, {3, 4}})
        e.push({a, b});
    d.gl_lines(e);
}

void key(GLCanvas* c, int code) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetEventObject(c);
    c->GetEventHandler()->ProcessEvent(e);
    pump(50);
}

} // namespace

TEST(GLCanvas, AHandBuiltOpenGLPlotDrawsAndTurns) {
    const fs::path home = fresh_home("glcanvas");
    accept_agreement(home);
    Program program;
    ASSERT_TRUE(program.start({}));
    PageItem* item = open_script(sample_copy(home, "poisson_square.pde"));
    ASSERT_NE(item, nullptr);
    stack()->GUIeditmode(item, 2); // the plot page
    PDEPanel* panel = panel_of(item);
    panel->createplotpanel(1, nullptr);
    PlotPane* pane = panel->getplot(1);
    ASSERT_NE(pane, nullptr);
    auto d = std::make_unique<Drawing>(&pane->link, nullptr);
    pane->link.gl = 1;
    draw_tetrahedron(*d);
    d->page_list->swap_lists();
    panel->GUIdisplayall();
    d->refresh();
    pump(300);
    ASSERT_TRUE(pane->gl_mode);
    GLCanvas* canvas = pane->canvas;
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(pane->current, canvas);
    ASSERT_TRUE(canvas->IsShownOnScreen());
    EXPECT_EQ(canvas->turn, 5.0f);
    EXPECT_EQ(canvas->tilt, 300.0f);
    const wxImage before = screenshot(canvas, home / "gl_before.png");
    EXPECT_GT(ink_fraction(before, wxRect(before.GetSize()), *wxWHITE), 0.02)
        << "the faces are drawn: " << (home / "gl_before.png");

    // Turn by D five times and tilt by R three times: the view the canvas keeps
    // and the picture change.
    for (int i = 0; i < 5; ++i)
        key(canvas, 'D');
    for (int i = 0; i < 3; ++i)
        key(canvas, 'R');
    canvas->Refresh(false);
    const wxImage after = screenshot(canvas, home / "gl_after.png");
    EXPECT_EQ(canvas->turn, 10.0f);
    EXPECT_EQ(canvas->tilt, 303.0f);
    EXPECT_GT(changed_fraction(before, after), 0.005) << "the turned picture differs";
    // Zoom keys, the pan reset and the spin rate.
    key(canvas, 'Z');
    EXPECT_FLOAT_EQ(canvas->view_scale, 1.3f * 1.1f);
    key(canvas, '0');
    EXPECT_FLOAT_EQ(canvas->view_scale, 1.3f);
    key(canvas, ','); // slower: only while spinning
    EXPECT_EQ(canvas->spin_interval, 100.0f);
    key(canvas, WXK_SPACE);
    EXPECT_TRUE(canvas->spin_timer.IsRunning());
    key(canvas, '.');
    EXPECT_NEAR(canvas->spin_interval, 100 / 1.2, 1e-3);
    EXPECT_EQ(canvas->spin_timer.GetInterval(), 83);
    key(canvas, WXK_SPACE);
    EXPECT_FALSE(canvas->spin_timer.IsRunning());

    // The PNG export is the canvas's frame placed on the page.
    pane->exportplot((home / "gl").c_str(), 4, 512, 0);
    const wxImage png = load_image(home / "gl.png");
    EXPECT_GT(ink_fraction(png, wxRect(png.GetSize()), *wxWHITE), 0.01);
    panel->GUIdetach();
    d.reset();

    // A three-dimensional run's GLCONTOUR: its pane turns to the OpenGL
    // canvas, which draws the block; the turn and tilt keys change the view
    // point the canvas keeps and the picture.
    const fs::path script = home / "run" / "gl_block.pde";
    std::ofstream(script) << "TITLE 'An OpenGL contour of a block'\n"
                             "COORDINATES CARTESIAN3\n"
                             "SELECT NGRID = 4\n"
                             "VARIABLES temp\n"
                             "EQUATIONS div(grad(temp)) + 1 = 0\n"
                             "EXTRUSION z = 0, 1\n"
                             "BOUNDARIES\n"
                             "    SURFACE 1 VALUE(temp) = 0\n"
                             "    SURFACE 2 VALUE(temp) = 0\n"
                             "    REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                             "PLOTS GLCONTOUR(temp)\n"
                             "END\n";
    PageItem* run = open_script(script);
    ASSERT_NE(run, nullptr);
    run_script(run);
    ASSERT_TRUE(pump_until([&] { return job_idle(run) && run->code == 389; }, 60000)) << run->code;
    pump(300);
    PDEPanel* run_panel = panel_of(run);
    PlotPane* gl = nullptr;
    for (PlotPane* p : shown_panes(run_panel))
        if (p->gl_mode) gl = p;
    ASSERT_NE(gl, nullptr) << "a pane in OpenGL mode";
    ASSERT_NE(gl->canvas, nullptr);
    ASSERT_TRUE(gl->canvas->IsShownOnScreen());
    const float turn = gl->canvas->turn, tilt = gl->canvas->tilt;
    const wxImage block = screenshot(gl->canvas, home / "gl_block.png");
    EXPECT_GT(ink_fraction(block, wxRect(block.GetSize()), *wxWHITE), 0.02)
        << "the block is drawn: " << (home / "gl_block.png");
    for (int i = 0; i < 6; ++i)
        key(gl->canvas, 'D');
    for (int i = 0; i < 4; ++i)
        key(gl->canvas, 'R');
    gl->canvas->Refresh(false);
    const wxImage turned = screenshot(gl->canvas, home / "gl_block_turned.png");
    EXPECT_EQ(gl->canvas->turn, turn + 6);
    EXPECT_EQ(gl->canvas->tilt, tilt + 4);
    EXPECT_GT(changed_fraction(block, turned), 0.005)
        << "the turned block differs: " << (home / "gl_block_turned.png");
    EXPECT_EQ(program.finish(), 0);
}
