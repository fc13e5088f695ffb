#include "export/ExportDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/ExportFixture.h"
#include "support/FPTraps.h"

// Device points compare and print as pairs.
static bool operator==(const LPoint& a, const LPoint& b) {
    return a.x == b.x && a.y == b.y;
}

[[maybe_unused]] static void PrintTo(const LPoint& p, std::ostream* os) {
    *os << "(" << p.x << "," << p.y << ")";
}

namespace {

struct Device : TrappedTest {
    PageList pages;
    void SetUp() override {
        TrappedTest::SetUp();
        ColorNameTable::build_palette(palette, 7);
        pages.set_export_layout();
    }
    SPointVector points(std::vector<SPoint> p) {
        SPointVector v;
        for (const SPoint& q : p)
            v.push(q);
        return v;
    }
    static std::vector<LPoint> of(const LPointVector& v) { return {v.begin(), v.end()}; }
};

TEST_F(Device, TheExportLayoutMapsTheMainListsCornersAsTheLayoutSays) {
    // (0, 0) of list 1 at (trunc(0.02 W), trunc(0.91 H)), (1, 1) at
    // (trunc(0.02 W) + trunc(0.64 W), trunc(0.91 H) - trunc(0.85 H)).
    struct Case {
        int w, h;
        LPoint low, high;
    } cases[] = {{800, 600, {16, 546}, {528, 36}},
                 {1000, 750, {20, 682}, {660, 45}},
                 {801, 600, {16, 546}, {528, 36}}};
    for (const Case& c : cases) {
        ExportDevice d(c.w, c.h, 1);
        DrawList& l = *pages.list(1);
        d.map_list(l);
        EXPECT_EQ(d.to_device({0, 0}), c.low) << c.w;
        EXPECT_EQ(d.to_device({1, 1}), c.high) << c.w;
        // The mapping is left in the list for the pointer readout.
        EXPECT_EQ(l.device_x, c.low.x);
        EXPECT_EQ(l.device_y, c.low.y);
        EXPECT_EQ(l.device_xscale, c.high.x - c.low.x);
        EXPECT_EQ(l.device_yscale, c.low.y - c.high.y);
    }
    // The legend strip's clip box and a zoomed list: a quarter of the page,
    // origin (0.5, 0.5), fills the list's region.
    ExportDevice d(800, 600, 1);
    d.map_list(*pages.list(2));
    EXPECT_EQ(d.clip_box.left, 528);
    EXPECT_EQ(d.clip_box.right, 799); // 528 + trunc(800 x (1 - 0.66f)) in single precision
    EXPECT_EQ(d.clip_box.top, 36);
    EXPECT_EQ(d.clip_box.bottom, 546);
    DrawList& l = *pages.list(1);
    l.zoom.zoom = 2;
    l.zoom.span = 0.5f;
    l.zoom.origin_x = l.zoom.origin_y = 0.5f;
    d.map_list(l);
    EXPECT_EQ(d.to_device({0.5f, 0.5f}), (LPoint{16, 546}));
    EXPECT_EQ(d.to_device({1, 1}), (LPoint{528, 36}));
    EXPECT_EQ(d.window.xmin, 0.5f);
    EXPECT_EQ(d.window.xmax, 1.0f);
}

TEST_F(Device, LineWidthsScaleByTheLargerSideAndNeverVanish) {
    ExportDevice d(1000, 750, 1);
    EXPECT_EQ(d.line_units(3), 2); // trunc(3 x 0.977)
    EXPECT_EQ(d.line_units(1), 1);
    EXPECT_EQ(d.line_units(0), 1);
    EXPECT_EQ(ExportDevice(2048, 1536, 1).line_units(1), 2);
}

TEST_F(Device, PointListsAreClippedToTheVisibleWindow) {
    ExportDevice d(800, 600, 1);
    d.map_list(*pages.list(1));
    struct Case {
        const char* what;
        std::vector<SPoint> in;
        std::vector<LPoint> out;
    } cases[] = {
        {"inside", {{0, 0}, {0.5f, 0.5f}, {1, 0}}, {{16, 546}, {272, 291}, {528, 546}}},
        {"one point", {{0.5f, 0.5f}}, {}},
        // Leaves the window: the first point and the exit point.
        {"leaving", {{0.5f, 0.5f}, {1.5f, 0.5f}}, {{272, 291}, {528, 291}}},
        // Out and back: continues from the exit point to the re-entry point.
        {"out and back",
         {{0.5f, 0.5f}, {1.5f, 0.5f}, {1.5f, 0.75f}, {0.5f, 0.75f}},
         {{272, 291}, {528, 291}, {528, 164}, {272, 164}}},
        {"entering", {{-1, 0.5f}, {0.5f, 0.5f}}, {{16, 291}, {272, 291}}},
        {"outside", {{-1, -1}, {-0.5f, -1}}, {}},
    };
    for (const Case& c : cases) {
        LPointVector out;
        EXPECT_EQ(d.clip_points(out, points(c.in)), !c.out.empty()) << c.what;
        EXPECT_EQ(of(out), c.out) << c.what;
    }
}

TEST_F(Device, AFillPolygonIsClippedAsAPolygonKeepingTheWindowsCorners) {
    // A zoomed view whose window lies inside a large triangle: the window's
    // corners belong to the filled area.  Clipped as a polyline, the corners
    // would be cut off.
    ExportDevice d(800, 600, 1);
    d.map_list(*pages.list(1));
    LPointVector out;
    ASSERT_TRUE(d.clip_polygon(out, points({{-1, -1}, {3, -1}, {-1, 3}, {-1, -1}})));
    auto has = [&](LPoint p) {
        for (const LPoint& q : out)
            if (q == p) return true;
        return false;
    };
    EXPECT_TRUE(has({16, 546}));  // (0, 0)
    EXPECT_TRUE(has({528, 546})); // (1, 0)
    EXPECT_TRUE(has({16, 36}));   // (0, 1)
    EXPECT_TRUE(has({528, 36}));  // (1, 1), inside the triangle's hypotenuse x + y = 2
    // A polygon inside the window is kept point for point; one outside vanishes.
    ASSERT_TRUE(d.clip_polygon(out, points({{0.25f, 0.25f}, {0.75f, 0.25f}, {0.5f, 0.75f}})));
    EXPECT_EQ(of(out), (std::vector<LPoint>{{144, 419}, {400, 419}, {272, 164}}));
    EXPECT_FALSE(d.clip_polygon(out, points({{2, 2}, {3, 2}, {2, 3}})));
}

TEST_F(Device, ColoursOutsideThePaletteAreBlack) {
    EXPECT_EQ(ExportDevice::rgb(palette.blue), 0x0000FFu);
    for (int index : {0, -1, 173, 65535})
        EXPECT_EQ(ExportDevice::rgb(index), 0u) << index;
    EXPECT_EQ(ExportDevice::rgb(172), palette.words[172] & 0xFFFFFF);
}

TEST_F(Device, DamagedCoordinatesStayWithinTheDeviceRange) {
    ExportDevice d(800, 600, 1);
    d.map_list(*pages.list(1));
    EXPECT_EQ(d.X(1e30f), 1 << 30);
    EXPECT_EQ(d.Y(1e30f), 546 - (1 << 30));
    EXPECT_EQ(device_trunc(-1e30f), -(1 << 30));
    EXPECT_EQ(device_trunc(-2.75f), -2);
}

} // namespace
