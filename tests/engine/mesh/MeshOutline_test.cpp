// The mesh outline behind line plots: the boundary and the region interfaces of a
// plane mesh (curved sides through their midpoints), the cells of a line mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "canvas/Drawing.h"
#include "containers/Bounds.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/DrawRecords.h"
#include "support/MeshFixtures.h"

namespace {

// Draws the outlines of small meshes and checks the line records left in list 1 of the drawing's
// pages. Each test fills the mesh m by hand, calls draw_outline with a bounds box, then reads the
// result through lines(), which turns the records back into mesh coordinates. lines() therefore
// has to follow draw_outline, since it uses the records and the map as they stand at that moment.
struct Outline : ::testing::Test {
    PlotStyle style;
    Drawing d{nullptr, &style};
    TestMesh m;
    ViewPoint view;
    void SetUp() override {
        // The palette outlives a single test, so it is built just when no earlier test has done
        // so.
        if (!palette.built()) ColorNameTable::build_palette(palette, 7);
    }
    // The drawn lines in world coordinates (x0, y0, x1, y1).
    std::vector<std::array<double, 4>> lines() {
        std::vector<std::array<double, 4>> r;
        // Each record holds two points as fractions of the map: with a span of 2 and an origin of
        // -0.5, the fraction 0.25 is world coordinate 0.
        for (const DrawRecord& l : of_op(built_records(*d.page_list->list(1)), DLline))
            r.push_back({l.f(0) * d.map_xspan + d.map_x0, l.f(1) * d.map_yspan + d.map_y0,
                         l.f(2) * d.map_xspan + d.map_x0, l.f(3) * d.map_yspan + d.map_y0});
        return r;
    }
    Bounds unit_box() {
        Bounds b;
        b.clear();
        b.include2(0, 0);
        b.include2(1, 1);
        b.update();
        return b;
    }
};

} // namespace

TEST_F(Outline, PlaneMeshesDrawBoundariesAndInterfaces) {
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}});
    m.resolve_nabors2();
    Bounds b = unit_box();
    // One region: the square's four sides; two: the diagonal too, once from each cell.
    for (int region : {1, 2}) {
        SCOPED_TRACE(region);
        // The region of cell 2 decides whether the diagonal is interior or an interface; cell 1 is
        // left as built.
        m.cellreg[2] = region;
        m.draw_outline(d, b, view, "x", "y", "");
        const auto drawn = lines();
        // Six lines on the second pass, not ten, also shows that list 1 holds the latest outline
        // alone.
        ASSERT_EQ(drawn.size(), region == 1 ? 4u : 6u);
        int diagonal = 0;
        for (const auto& l : drawn) {
            const double dx = l[2] - l[0], dy = l[3] - l[1];
            // The diagonal spans 1 in both directions, a side of the square in one. Absolute
            // values make the drawing direction irrelevant.
            if (std::fabs(std::fabs(dx) - 1) < 1e-6 && std::fabs(std::fabs(dy) - 1) < 1e-6)
                diagonal++;
            else
                EXPECT_TRUE(std::fabs(dx) < 1e-6 || std::fabs(dy) < 1e-6);
        }
        EXPECT_EQ(diagonal, region == 1 ? 0 : 2);
    }
}

TEST_F(Outline, CurvedSidesPassThroughTheirMidpoints) {
    make_triangles(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}}, 2, 2);
    m.resolve_nabors2();
    // Side numbers must exist before sidix and bulge can be used below.
    m.build_side_lists(false);
    int bottom = 0;
    for (int k = 1; k <= 3; k++) {
        const int s = m.sidix(1, k);
        const auto& n = tri_side_nodes[k];
        // Of cell 1's corners (0,0), (1,0) and (1,1), the first two alone have y = 0, so one side
        // matches.
        if (m.pos[m.nodix(1, n[0])].y == 0 && m.pos[m.nodix(1, n[1])].y == 0) bottom = s;
    }
    ASSERT_GT(bottom, 0);
    // Moves the side's midpoint from (0.5, 0) to (0.5, -0.1).
    m.bulge[bottom] = {0, -0.1, 0};
    m.cellflags[1] |= mesh_flag::curved;
    m.curved = 1;
    Bounds b = unit_box();
    m.draw_outline(d, b, view, "x", "y", "");
    const auto drawn = lines();
    // The curved cell's two outer sides in two pieces each, the other cell's in one.
    ASSERT_EQ(drawn.size(), 6u);
    // The bent side's two pieces meet at its midpoint, which ends one and starts the other: two
    // hits.
    int through = 0;
    for (const auto& l : drawn)
        for (int e : {0, 2})
            if (std::hypot(l[e] - 0.5, l[e + 1] + 0.1) < 1e-6) through++;
    EXPECT_EQ(through, 2);
}

TEST_F(Outline, LineMeshesDrawEveryLiveCell) {
    BasisTable::build();
    m.set_element(1, 1, 1);
    for (double x : {0.0, 0.5, 1.5, 2.0})
        m.new_node({x, 0, 0}, 0);
    for (int c = 1; c <= 3; c++)
        m.new_segment(c, c + 1, 1);
    // Without the middle cell the outline has a gap from 0.5 to 1.5.
    m.cellflags[2] &= ~mesh_flag::live;
    Bounds b;
    b.clear();
    // The nodes all have y = 0, so the box is given a height of its own.
    b.include2(0, -1);
    b.include2(2, 1);
    b.update();
    m.draw_outline(d, b, view, "x", "", "");
    const auto drawn = lines();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NEAR(drawn[0][0], 0, 1e-6);
    EXPECT_NEAR(drawn[0][2], 0.5, 1e-6);
    EXPECT_NEAR(drawn[1][0], 1.5, 1e-6);
    EXPECT_NEAR(drawn[1][2], 2, 1e-6);
}
