#include "canvas/SurfaceFaceSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "canvas/Drawing.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "style/ViewPoint.h"
#include "support/DrawRecords.h"
#include "support/FPTraps.h"
#include "settings/GlobalData.h"

namespace {

// Faces seen through a plain side view: screen x = x, depth = y, screen
// y = z (no perspective), the eye where the test puts it; the drawing's
// page is (world + 1) / 3.
struct Faces : TrappedTest {
    PlotStyle style;
    Drawing* d = nullptr;
    SurfaceFaceSet faces;
    Transform3 side;
    void SetUp() override {
        TrappedTest::SetUp();
        ColorNameTable::build_palette(palette, 7);
        d = new Drawing(nullptr, &style);
        d->set_extent(-1, -1, 2, 2, false);
        side.identity();
        faces.view = &side;
        faces.eye = {0.3, -100, 0.3};
    }
    void TearDown() override {
        delete d;
        TrappedTest::TearDown();
    }
    int vertex(double x, double y, double z) { return faces.add_vertex({x, y, z}); }
    int mid(double x, double y, double z) { return faces.add_edge_point({x, y, z}); }
    int triangle(DPoint3 a, DPoint3 b, DPoint3 c, int colour) {
        return faces.add_face(faces.add_vertex(a), faces.add_vertex(b), faces.add_vertex(c),
                              colour);
    }
    std::vector<DrawRecord> paint(bool cull = false) {
        faces.finish();
        faces.prepare_view();
        faces.draw_faces(*d, cull);
        return built_records(*d->page_list->list(1));
    }
    // The fill colours of the polygons, in the order painted.
    static std::vector<int> fills(const std::vector<DrawRecord>& r) {
        std::vector<int> c;
        for (size_t i = 0; i + 1 < r.size(); ++i)
            if (r[i].op == DLcolorop && r[i + 1].op == DLpolyfill)
                c.push_back(int(r[i].words[0] & 0xFFFF));
        return c;
    }
    static size_t points_of(const DrawRecord& r) { return r.words.size() / 2; }
};

TEST_F(Faces, AStraightFaceIsAFilledTriangleWithBlackEdges) {
    triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, palette.red);
    const std::vector<DrawRecord> r = paint();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].words[0], uint32_t(palette.red) << 16 | uint32_t(palette.red));
    EXPECT_EQ(points_of(r[1]), 4u);
    EXPECT_EQ(r[2].words[0], uint32_t(palette.black) << 16 | uint32_t(palette.red));
    EXPECT_EQ(of_op(r, DLline).size(), 3u);
    // Its flat normal is the unit vector of (B - A) x (C - A).
    EXPECT_EQ(faces.normals[0][1].y, -1);
}

TEST_F(Faces, CurvedFacesAreCurvedOnlyWhenAMidPointLeavesItsChord) {
    // A face whose mid-edge points lie on their chords, within 1% of the
    // edge's length, is straight; one that bulges is drawn through quarter
    // points of its curved edge; with the selector off every face is straight.
    struct Case {
        double bulge;
        bool plot_arcs;
        size_t fill_points; // 4 for a triangle, 7 for one curved edge
    } cases[] = {{0.005, true, 4}, {0.1, true, 7}, {0.1, false, 4}};
    for (const Case& c : cases) {
        faces.clear();
        global_data.plot_arcs = c.plot_arcs;
        const int a = vertex(0, 0, 0), b = vertex(1, 0, 0), cc = vertex(0, 0, 1);
        const int m1 = mid(0.5, 0, 0.5), m2 = mid(0, 0, 0.5), m3 = mid(0.5, 0, c.bulge);
        faces.add_face6(a, b, cc, m1, m2, m3, palette.blue);
        const std::vector<DrawRecord> r = paint();
        const std::vector<DrawRecord> filled = of_op(r, DLpolyfill);
        ASSERT_EQ(filled.size(), 1u);
        EXPECT_EQ(points_of(filled[0]), c.fill_points) << c.bulge << " " << c.plot_arcs;
        EXPECT_EQ(faces.kinds[1], c.fill_points == 7 ? 1 : 0);
        if (c.fill_points == 7) {
            // The quarter point of the quadratic edge A-B: 0.375 A - 0.125 B + 0.75 M3.
            EXPECT_NEAR(filled[0].f(2), (-0.125 + 0.375 + 1) / 3, 1e-6);
            EXPECT_NEAR(filled[0].f(3), (0.75 * 0.1 + 1) / 3, 1e-6);
            EXPECT_EQ(of_op(r, DLpoly).size(), 1u); // outlined as a polyline
        }
    }
    global_data.plot_arcs = true;
}

TEST_F(Faces, ACurvedFaceSeenEdgeOnIsCutAtItsSilhouette) {
    // A dome over the triangle (0, 0, 0), (1, 0, 0), (0, 1, 0): its corner
    // normals are (-4, -4, 1), (4, 0, 1) and (0, 4, 1), unnormalised.  Seen
    // along -x tilted to one side, only A faces the eye: the small triangle at
    // A is drawn; tilted to the other side A and C do: the quadrilateral
    // without B.
    struct Case {
        DPoint3 eye;
        int positive;
        size_t points; // triangle c1 m3 c2 m1 c3 m2 c1, or the quadrilateral's 11
    } cases[] = {{{100, 20, 0}, 1, 7}, {{100, -20, 0}, 2, 11}};
    for (const Case& c : cases) {
        faces.clear();
        faces.eye = c.eye;
        const int a = vertex(0, 0, 0), b = vertex(1, 0, 0), cc = vertex(0, 1, 0);
        const int m1 = mid(0.5, 0.5, 1), m2 = mid(0, 0.5, 1), m3 = mid(0.5, 0, 1);
        faces.add_face6(a, b, cc, m1, m2, m3, palette.green);
        const std::vector<DrawRecord> r = paint();
        ASSERT_EQ(faces.split_owner.length(), 1) << c.positive;
        const std::vector<DrawRecord> filled = of_op(r, DLpolyfill);
        ASSERT_EQ(filled.size(), 1u);
        EXPECT_EQ(points_of(filled[0]), c.points) << c.positive;
        // Corner A stays in the drawn part, as a corner of the polygon.
        bool has_a = false;
        for (size_t i = 0; i < points_of(filled[0]); ++i)
            has_a = has_a || (std::fabs(filled[0].f(int(2 * i)) - 1.0 / 3) < 1e-6 &&
                              std::fabs(filled[0].f(int(2 * i + 1)) - 1.0 / 3) < 1e-6);
        EXPECT_TRUE(has_a) << c.positive;
    }
}

TEST_F(Faces, TurnedFacesAreLeftOutOnlyWhenCulled) {
    // Normal (0, -1, 0) toward the eye at y = -100: the view dot product is
    // below -0.01, the face is turned.
    triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, palette.red);
    EXPECT_TRUE(of_op(paint(true), DLpolyfill).empty());
    EXPECT_EQ(faces.turned[1], 1);
    EXPECT_EQ(of_op(paint(false), DLpolyfill).size(), 1u);
}

TEST_F(Faces, AFaceBehindAnotherIsPaintedFirstWhateverItsMeanDepth) {
    // The large face L rises in depth from 0 to 8 across the screen; the small
    // face S lies at depth 3 where L's surface is at depth 1.6.  By mean depth
    // (3 against 5.33) S would come last; the pairwise test puts it first.
    const int s = triangle({0.4, 3, 0.4}, {0.8, 3, 0.4}, {0.4, 3, 0.8}, palette.blue);
    const int l = triangle({0, 0, 0}, {4, 8, 0}, {0, 8, 4}, palette.red);
    EXPECT_EQ(fills(paint()), (std::vector<int>{palette.blue, palette.red}));
    EXPECT_TRUE(faces.in_front(l, s));
    EXPECT_FALSE(faces.in_front(s, l));
    // Apart on the screen, the pairwise test lets the later face go first.
    faces.clear();
    triangle({0, 1, 0}, {0.5, 1, 0}, {0, 1, 0.5}, palette.blue);
    triangle({5, 2, 0}, {5.5, 2, 0}, {5, 2, 0.5}, palette.red);
    EXPECT_EQ(fills(paint()), (std::vector<int>{palette.blue, palette.red}));
    EXPECT_TRUE(faces.in_front(1, 2));
    EXPECT_TRUE(faces.in_front(2, 1));
}

TEST_F(Faces, WithoutFacesOnlyTheFrameIsDrawn) {
    faces.finish();
    Drawing frame(nullptr, &style);
    Bounds box;
    box.clear();
    box.include3(0, 0, 0);
    box.include3(1, 2, 3);
    faces.set_box(box.min, box.max);
    faces.set_axis_names("X", "Y", "Z");
    frame.set_3d_window(box, 0, false, false, 1.1);
    ViewPoint vp;
    faces.draw(frame, vp, true);
    const std::vector<DrawRecord> r = built_records(*frame.page_list->list(1));
    EXPECT_TRUE(of_op(r, DLpolyfill).empty());
    EXPECT_EQ(of_op(r, DLline).size(), 9u + 6u); // nine box edges, two ticks per axis
    EXPECT_EQ(printed(r).front(), "X");
}

TEST_F(Faces, UnitVectors) {
    DPoint3 u;
    EXPECT_EQ(make_unit_vector3(u, {3, 0, 4}), 5);
    EXPECT_DOUBLE_EQ(u.x, 0.6);
    EXPECT_DOUBLE_EQ(u.z, 0.8);
    EXPECT_EQ(make_unit_vector3(u, {0, 0, 0}), 0);
    EXPECT_EQ(u.x, 0);
}

} // namespace
