#include "canvas/Drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/RTException.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/DrawRecords.h"
#include "support/LogCapture.h"
#include "support/BoundsBox.h"

namespace {

struct View : ::testing::Test {
    LogCapture log;
    PlotStyle style;
    Drawing d{nullptr, &style};
    void SetUp() override { ColorNameTable::build_palette(palette, 7); }
};

TEST_F(View, TheDataBoxGetsItsExtents) {
    struct Case {
        Bounds b;
        int flags;
        bool equal, cube;
        double ex, ey, ez;
    } cases[] = {
        {bounds_box(0, 0, 5, 2, 1, 5), 0, false, false, 2, 1, 0.004}, // flat: a thin z extent
        {bounds_box(0, 0, 0, 1, 1, 3), 0, true, true, 3, 3, 3},       // x and y follow z
        {bounds_box(0, 0, 0, 4, 1, 2), 0, true, true, 4, 4, 4},       // z follows x
        {bounds_box(0, 0, 0, 4, 1, 2), 0, false, false, 4, 1, 2},
        {bounds_box(1, 1, 0, 100, 10, 1), 3, true, false, std::log(100.0), std::log(100.0), 1},
        {bounds_box(0, 1, 0, 100, 10, 1), 3, true, false, 100, std::log(10.0), 1}, // x stays linear
    };
    for (const Case& c : cases) {
        d.set_3d_window(c.b, c.flags, c.equal, c.cube, 1.1);
        EXPECT_NEAR(d.extent_x, c.ex, 1e-12) << c.b.max.x;
        EXPECT_NEAR(d.extent_y, c.ey, 1e-12) << c.b.max.x;
        EXPECT_NEAR(d.extent_z, c.ez, 1e-12) << c.b.max.x;
    }
    d.set_3d_window(bounds_box(0, 0, 5, 2, 1, 5), 0, false, false, 1.1);
    EXPECT_NEAR(d.bounds.min.z, 5 - 0.002, 1e-12);
    // A unit cube padded by 1.1: corners at 0.55 from the centre.
    d.set_3d_window(bounds_box(0, 0, 0, 1, 1, 1), 0, true, false, 1.1);
    EXPECT_NEAR(d.world.xmax, std::sqrt(3 * 0.55 * 0.55) * 1.1, 1e-12);
    EXPECT_NEAR(d.box_corners[7].z, 1.05, 1e-12);
}

TEST_F(View, AnAxisWithoutExtentIsRefused) {
    for (const char* axis : {"X", "Y"}) {
        Bounds b = axis[0] == 'X' ? bounds_box(1, 0, 0, 1, 2, 3) : bounds_box(0, 2, 0, 1, 2, 3);
        try {
            d.set_3d_window(b, 0, false, false, 1.1);
            ADD_FAILURE() << axis;
        } catch (RTException& e) {
            std::string want = std::string("BAD ") + axis + "-Coordinate Range(";
            EXPECT_EQ(std::string(e.message).rfind(want, 0), 0u) << e.message;
        }
    }
}

// Seen from below the (x0, y0) corner, corner 1 is nearest.
TEST_F(View, TheBoxHidesTheEdgesAtItsNearestCorner) {
    d.set_3d_window(bounds_box(0, 0, 0, 2, 1, 1), 0, false, false, 1.1);
    d.set_extent(d.world.xmin, d.world.ymin, d.world.xmax, d.world.ymax, false);
    ViewPoint v;
    v.set_angles(3, 120, 225);
    d.set_viewpoint(v);
    EXPECT_LT(v.eye_z, 0);
    d.draw_3d_axes({0, 0, 0, 2, 1, 1}, "X", "Y", "Z", false);
    std::vector<DrawRecord> r = built_records(*d.page_list->list(1));
    std::vector<DrawRecord> edges;
    for (const DrawRecord& x : r) {
        if (x.op == DLtxcolor) break;
        if (x.op == DLline) edges.push_back(x);
    }
    ASSERT_EQ(edges.size(), 9u);
    const DPoint2 near = d.project(d.box_corners[1]);
    for (const DrawRecord& e : edges)
        for (int k : {0, 2})
            EXPECT_FALSE(e.f(k) == d.page_x(near.x) && e.f(k + 1) == d.page_y(near.y));
    // The x values stand along edge 4-3, away from corner 8.
    const DPoint3 a = d.box_corners[4], b = d.box_corners[3], away = d.box_corners[8];
    const double f = 0.05;
    DPoint3 at = {a.x + f * (b.x - a.x) + 0.05 * (a.x - away.x), a.y + 0.05 * (a.y - away.y),
                  a.z + 0.05 * (a.z - away.z)};
    const DPoint2 p = d.project(at);
    std::vector<DrawRecord> moves = of_op(r, DLmove);
    ASSERT_GE(moves.size(), 2u);
    EXPECT_FLOAT_EQ(moves[1].f(0), d.page_x(p.x)); // after the x title
    EXPECT_FLOAT_EQ(moves[1].f(1), d.page_y(p.y));
    std::vector<std::string> texts = printed(r);
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[0], "X");
    EXPECT_EQ(std::stod(texts[1]), 0);
    EXPECT_EQ(std::stod(texts[2]), 2);
    EXPECT_EQ(texts[3], "Y");
    EXPECT_EQ(std::stod(texts[4]), 1); // y runs max to min along 3-2
}

TEST_F(View, ProjectedPrimitives) {
    d.set_3d_window(bounds_box(0, 0, 0, 1, 1, 1), 0, true, false, 1.1);
    ViewPoint v;
    d.set_viewpoint(v);
    d.text_3d({0, 0, 0}, "");
    d.text_3d({0, 0, 0}, nullptr);
    d.line_3d({0, 0, 0}, {1, 1, 1});
    d.text_3d({0.5, 0.5, 0.5}, "c");
    std::vector<DrawRecord> r = built_records(*d.page_list->list(1));
    ASSERT_EQ(r.size(), 3u);
    // The box centre projects onto the view's centre.
    EXPECT_NEAR(r[1].f(0), d.page_x(0), 1e-6);
    EXPECT_NEAR(r[1].f(1), d.page_y(0), 1e-6);
    EXPECT_EQ(r[2].text(), "c");
}

TEST_F(View, TheOrientationPictureDrawsItsFourGroups) {
    d.draw_orientation(3, math_pi / 3, 1.375 * math_pi);
    std::vector<DrawRecord> r = built_records(*d.page_list->list(1));
    std::vector<uint32_t> pens;
    for (const DrawRecord& x : r)
        if (x.op == DLpencolorop) pens.push_back(x.words[0]);
    EXPECT_EQ(pens,
              (std::vector<uint32_t>{palette_gray75, palette_black, palette_blue, palette_red}));
    EXPECT_EQ(of_op(r, DLmove).size(), 4u);
    EXPECT_EQ(of_op(r, DLdraw).size(), 10u + 6 + 6 + 6);
    EXPECT_EQ(of_op(r, DLline).size(), 4u);
}

TEST_F(View, GLRecordsGoToTheMainList) {
    d.select_list(2);
    DRect3 b = {0, 1, 2, 1, 3, 5}; // x 0..1, y 1..3, z 2..5
    d.gl_frame_box(b);
    EXPECT_NEAR(b.xmin, -0.1, 1e-12);
    EXPECT_NEAR(b.ymax, 3.2, 1e-12);
    EXPECT_NEAR(b.zmin, 1.7, 1e-12);
    SPoint4Vector verts(3);
    verts[3] = {1, 2, 3, 17};
    LPoint3Vector cells(1);
    cells[1] = {1, 2, 3};
    LPointVector lines(2);
    d.gl_cells(verts, cells);
    d.gl_lines(lines);
    EXPECT_TRUE(built_records(*d.page_list->list(2)).empty());
    std::vector<DrawRecord> r = built_records(*d.page_list->list(1));
    std::vector<int> ops;
    for (const DrawRecord& x : r)
        ops.push_back(x.op);
    EXPECT_EQ(ops,
              (std::vector<int>{DLglBoundBox, DLglColor4, DLglBegin, DLglLineList, DLglEnd,
                                DLglBegin, DLglColorIndexedVerts, DLglVertIndexedCells, DLglEnd,
                                DLglColor4, DLglBegin, DLglVertIndexedLines, DLglEnd}));
    EXPECT_EQ(r[0].f(1), 1.0f); // the box before widening: x min, x max, ...
    EXPECT_EQ(r[0].f(5), 5.0f);
    EXPECT_EQ(r[1].f(3), 0.75f);
    EXPECT_EQ(r[3].words.size(), 120u); // 40 vertices
    EXPECT_EQ(r[2].words[0], 1u);
    EXPECT_EQ(r[5].words[0], 4u);
    EXPECT_EQ(r[6].f(11), 17.0f);
    EXPECT_EQ(r[7].words, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(r[9].f(0), 0.0f);
    EXPECT_EQ(r[11].words.size(), 4u);
}

// The vector exports show an OpenGL scene projected from the plot's view: its faces
// filled in their vertices' colour (the one two share, else the middle one), black
// only along the scene's lines; a list without a scene is left to the page as it is,
// and triangles naming vertices the list does not hold are passed over.
TEST_F(View, AnOpenGLSceneIsProjectedForTheExports) {
    Drawing scene{nullptr, &style};
    DRect3 b = {0, 0, 0, 1, 1, 1};
    scene.gl_frame_box(b);
    SPoint4Vector verts(4);
    verts[1] = {0, 0, 0, 20};
    verts[2] = {1, 0, 0, 20};
    verts[3] = {0, 1, 0, 30};
    verts[4] = {0, 0, 1, 40};
    LPoint3Vector cells(3);
    cells[1] = {1, 2, 3}; // 20 20 30: 20
    cells[2] = {2, 3, 4}; // 20 30 40: 30
    cells[3] = {1, 2, 9}; // no vertex 9
    LPointVector lines(1);
    lines[1] = {2, 1};
    scene.gl_cells(verts, cells);
    scene.gl_lines(lines);
    scene.page_list->list(1)->swap();
    ViewPoint view;
    ASSERT_TRUE(d.project_gl_scene(*scene.page_list->list(1), view));
    const std::vector<DrawRecord> r = built_records(*d.page_list->list(1));
    EXPECT_TRUE(of_op(r, DLglBoundBox).empty());
    std::vector<int> fills;
    for (const DrawRecord& x : of_op(r, DLcolorop))
        fills.push_back(int(x.words[0] & 0xFFFF));
    EXPECT_NE(std::find(fills.begin(), fills.end(), 20), fills.end());
    EXPECT_NE(std::find(fills.begin(), fills.end(), 30), fills.end());
    EXPECT_EQ(std::find(fills.begin(), fills.end(), 40), fills.end());
    // The frame's texts and the two faces: one black edge (the line 1-2) in all.
    EXPECT_FALSE(of_op(r, DLpolyfill).empty());

    Drawing plain{nullptr, &style};
    plain.select_list(1);
    plain.line(0, 0, 1, 1);
    plain.page_list->list(1)->swap();
    EXPECT_FALSE(d.project_gl_scene(*plain.page_list->list(1), view));
}

} // namespace
