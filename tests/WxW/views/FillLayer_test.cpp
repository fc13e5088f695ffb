// The pixel layer that stands for the toolkit's polygon fill: the same pixels
// as the context paints for a field of triangles with their outlines, the
// even-odd rule, the clip box, and only painted pixels put on the context.
#include <gtest/gtest.h>

#include <random>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include "views/FillLayer.h"

namespace {

class App : public wxApp {
public:
    bool OnInit() override { return true; }
};

class Layer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        wxApp::SetInstance(new App);
        static char name[] = "FillLayer_test";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        ASSERT_TRUE(wxEntryStart(argc, argv));
        ASSERT_TRUE(wxTheApp->CallOnInit());
    }
    static void TearDownTestSuite() { wxEntryCleanup(); }
};

constexpr int W = 200, H = 150;

wxImage white_page(const std::function<void(wxMemoryDC&)>& draw) {
    wxBitmap bitmap(W, H, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        draw(dc);
    }
    return bitmap.ConvertToImage();
}

bool white(const wxImage& im, int x, int y) {
    return im.GetRed(x, y) == 255 && im.GetGreen(x, y) == 255 && im.GetBlue(x, y) == 255;
}

} // namespace

// Random triangles in random colours, each filled and stroked by a one-pixel
// pen of its colour: the layer's picture differs from the context's only along
// edges (the context smooths them; 5.5% of this page).
TEST_F(Layer, PaintsTheContextsPixelsForFilledTriangles) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> px(0, W - 1), py(0, H - 1), c(0, 255);
    struct Tri {
        wxPoint p[3];
        wxColour colour;
    };
    std::vector<Tri> tris;
    for (int i = 0; i < 60; ++i)
        tris.push_back(
            {{{px(rng), py(rng)}, {px(rng), py(rng)}, {px(rng), py(rng)}},
             wxColour((unsigned char)c(rng), (unsigned char)c(rng), (unsigned char)c(rng))});
    const wxImage by_context = white_page([&](wxMemoryDC& dc) {
        for (Tri& t : tris) {
            dc.SetPen(wxPen(t.colour, 1));
            dc.SetBrush(wxBrush(t.colour));
            dc.DrawPolygon(3, t.p, 0, 0, wxODDEVEN_RULE);
        }
    });
    const wxImage by_layer = white_page([&](wxMemoryDC& dc) {
        ASSERT_TRUE(FillLayer::suits(dc));
        FillLayer layer;
        layer.begin(dc, wxRect(0, 0, W, H));
        for (Tri& t : tris)
            layer.polygon(t.p, 3,
                          uint32_t(t.colour.Red()) << 16 | uint32_t(t.colour.Green()) << 8 |
                              t.colour.Blue(),
                          1);
        layer.flush(dc);
    });
    long differ = 0, painted = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int d = std::abs(by_context.GetRed(x, y) - by_layer.GetRed(x, y)) +
                          std::abs(by_context.GetGreen(x, y) - by_layer.GetGreen(x, y)) +
                          std::abs(by_context.GetBlue(x, y) - by_layer.GetBlue(x, y));
            differ += d > 60;
            painted += !white(by_layer, x, y);
        }
    EXPECT_GT(painted, W * H / 2);
    EXPECT_LT(double(differ) / (W * H), 0.08) << differ << " of " << W * H << " pixels differ";
}

// A pentagram's middle is inside twice (left blank by the even-odd rule), its
// points once; nothing is painted outside the clip box, and what the layer
// did not paint keeps the context's own pixels.
TEST_F(Layer, KeepsTheEvenOddRuleTheClipAndTheUnpaintedPixels) {
    const wxPoint star[5] = {{100, 5}, {130, 140}, {15, 55}, {185, 55}, {70, 140}};
    const wxImage im = white_page([&](wxMemoryDC& dc) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxBLUE_BRUSH);
        dc.DrawRectangle(0, 0, 20, H); // left strip: the context's own picture
        FillLayer layer;
        layer.begin(dc, wxRect(0, 0, 160, H));
        layer.polygon(star, 5, 0xFF0000, 0);
        EXPECT_FALSE(layer.empty());
        layer.flush(dc);
        EXPECT_TRUE(layer.empty());
    });
    EXPECT_TRUE(white(im, 100, 80)) << "the doubly covered middle";
    EXPECT_EQ(im.GetRed(100, 20), 255);
    EXPECT_EQ(im.GetGreen(100, 20), 0) << "the top point is red";
    EXPECT_EQ(im.GetBlue(5, 80), 255);
    EXPECT_EQ(im.GetRed(5, 80), 0) << "the strip the layer did not paint";
    for (int y = 0; y < H; ++y)
        for (int x = 160; x < W; ++x)
            ASSERT_TRUE(white(im, x, y)) << "outside the clip box at " << x << ", " << y;
    EXPECT_EQ(im.GetGreen(150, 56), 0) << "the right point inside the clip box";
}
