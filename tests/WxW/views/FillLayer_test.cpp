// The pixel layer that stands for the toolkit's fills and lines: the same
// pixels as the context paints for a field of triangles with their outlines
// and for lines of several widths, the even-odd rule, the clip box, and only
// painted pixels put on the context; a plot's replay through the layer against
// the context's own drawing of every record, text kept in its order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include "canvas/Drawing.h"
#include "containers/DVector.h"
#include "lists/PageList.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "style/PlotStyle.h"
#include "views/FillLayer.h"
#include "views/WPlayList.h"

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

// Mean absolute difference per channel (0 to 255) of the two pictures seen
// through a 3 x 3 box blur: smoothing along edges hardly counts, a line a few
// pixels off or missing does.
double blurred_difference(const wxImage& a, const wxImage& b) {
    const int w = a.GetWidth(), h = a.GetHeight();
    const unsigned char *pa = a.GetData(), *pb = b.GetData();
    double sum = 0;
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int d = 0;
                for (int v = -1; v <= 1; ++v)
                    for (int u = -1; u <= 1; ++u) {
                        const size_t k = 3 * ((size_t)(y + v) * (size_t)w + (size_t)(x + u)) + c;
                        d += int(pa[k]) - int(pb[k]);
                    }
                sum += std::abs(d) / 9.0;
            }
    return sum / (3.0 * (w - 2) * (h - 2));
}

long dark_pixels(const wxImage& im, const wxRect& r) {
    long n = 0;
    for (int y = r.y; y <= r.GetBottom(); ++y)
        for (int x = r.x; x <= r.GetRight(); ++x)
            n += im.GetRed(x, y) + im.GetGreen(x, y) + im.GetBlue(x, y) < 200;
    return n;
}

uint32_t rgb_of(const wxColour& c) {
    return uint32_t(c.Red()) << 16 | uint32_t(c.Green()) << 8 | c.Blue();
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
            layer.polygon(t.p, 3, rgb_of(t.colour), 1);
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

// Whether the centre of pixel (x, y) lies inside the polygon by the even-odd
// rule: the sides crossing the row's centre (half-open in y) at or left of the
// pixel's centre, counted in whole numbers.
bool centre_inside(const std::vector<wxPoint>& p, int x, int y) {
    bool inside = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        wxPoint a = p[j], b = p[i];
        if (a.y == b.y) continue;
        if (b.y < a.y) std::swap(a, b);
        if (y < a.y || y >= b.y) continue;
        const long long dx = b.x - a.x, dy = b.y - a.y;
        // a.x + (y + 1/2 - a.y) dx / dy <= x + 1/2, times 2 dy
        if (2 * dy * a.x + (2LL * (y - a.y) + 1) * dx <= (2LL * x + 1) * dy) inside = !inside;
    }
    return inside;
}

// The fill without an outline paints exactly the pixels whose centres lie
// inside: cells a few rows high (filled from their sides), tall and concave
// polygons, one of 40 sides (filled through the edge table), sides through
// pixel centres, a clip box cutting them; and the one-pixel outline given with
// the fill paints what the same outline drawn on its own does.
TEST_F(Layer, FillsExactlyThePixelsWhoseCentresLieInside) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> px(-10, W + 10), py(-10, H + 10), small(-5, 5);
    std::vector<std::vector<wxPoint>> polys;
    for (int i = 0; i < 150; ++i) { // small cells, three to six sides
        const wxPoint o(px(rng), py(rng));
        std::vector<wxPoint> p((size_t)(3 + i % 4));
        for (wxPoint& q : p)
            q = o + wxPoint(small(rng), small(rng));
        polys.push_back(p);
    }
    for (int i = 0; i < 20; ++i) { // large ones, mostly concave
        std::vector<wxPoint> p((size_t)(3 + i % 7));
        for (wxPoint& q : p)
            q = {px(rng), py(rng)};
        polys.push_back(p);
    }
    polys.push_back({{10, 10}, {11, 40}, {12, 10}, {50, 41}}); // crossings on centres
    polys.push_back({{60, 5}, {61, 6}, {61, 120}, {60, 119}}); // a sliver
    std::vector<wxPoint> star;
    for (int k = 0; k < 40; ++k) {
        const double r = k % 2 ? 25 : 70, t = k * 3.14159265358979 / 20;
        star.push_back(
            {100 + int(std::lround(r * std::cos(t))), 75 + int(std::lround(r * std::sin(t)))});
    }
    polys.push_back(star);
    const wxRect clip(7, 3, W - 20, H - 9);
    for (const std::vector<wxPoint>& p : polys) {
        const wxImage im = white_page([&](wxMemoryDC& dc) {
            FillLayer layer;
            layer.begin(dc, clip);
            layer.polygon(p.data(), (int)p.size(), 0xFF0000, 0);
            layer.flush(dc);
        });
        long wrong = 0, inside = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool want = clip.Contains(x, y) && centre_inside(p, x, y);
                inside += want;
                wrong += want == white(im, x, y);
            }
        ASSERT_EQ(wrong, 0) << wrong << " of " << inside << " pixels wrong in a polygon of "
                            << p.size() << " sides from " << p[0].x << ", " << p[0].y;
    }
    // The outline with the fill, within the clip and across its edge.
    for (size_t i = 0; i < polys.size(); i += 7) {
        const std::vector<wxPoint>& p = polys[i];
        auto paint = [&](bool together) {
            return white_page([&](wxMemoryDC& dc) {
                FillLayer layer;
                layer.begin(dc, clip);
                if (together) {
                    layer.polygon(p.data(), (int)p.size(), 0x0000FF, 1);
                } else {
                    layer.polygon(p.data(), (int)p.size(), 0x0000FF, 0);
                    layer.polyline(p.data(), (int)p.size(), 0x0000FF, 1, true);
                }
                layer.flush(dc);
            });
        };
        const wxImage a = paint(true), b = paint(false);
        ASSERT_EQ(0, std::memcmp(a.GetData(), b.GetData(), (size_t)W * H * 3)) << "polygon " << i;
    }
}

// Random lines one to four pixels wide: the layer's pixels are the context's
// but for its smoothing; the same lines three pixels off differ several times
// as much, so the bound catches a misplaced or missing line.
TEST_F(Layer, PaintsTheContextsPixelsForLinesOfEveryWidth) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> px(-20, W + 20), py(-20, H + 20), c(0, 200), w(1, 4);
    struct Seg {
        wxPoint a, b;
        wxColour colour;
        int width;
    };
    std::vector<Seg> segs;
    for (int i = 0; i < 40; ++i)
        segs.push_back(
            {{px(rng), py(rng)},
             {px(rng), py(rng)},
             wxColour((unsigned char)c(rng), (unsigned char)c(rng), (unsigned char)c(rng)),
             w(rng)});
    const wxImage by_context = white_page([&](wxMemoryDC& dc) {
        for (Seg& s : segs) {
            dc.SetPen(wxPen(s.colour, s.width));
            dc.DrawLine(s.a, s.b);
        }
    });
    auto by_layer = [&](wxPoint shift) {
        return white_page([&](wxMemoryDC& dc) {
            FillLayer layer;
            layer.begin(dc, wxRect(0, 0, W, H));
            for (Seg& s : segs) {
                const wxPoint ends[2] = {s.a + shift, s.b + shift};
                layer.polyline(ends, 2, rgb_of(s.colour), s.width, false);
            }
            layer.flush(dc);
        });
    };
    const double same = blurred_difference(by_context, by_layer({0, 0}));
    const double off = blurred_difference(by_context, by_layer({3, 0}));
    long inked = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            inked += !white(by_context, x, y);
    EXPECT_GT(inked, W * H / 10);
    EXPECT_LT(same, 8.0);
    EXPECT_GT(off, 4 * same);
}

// A painted contour, lines of three widths and colours, a label on the fill
// and a cell drawn over half the label, replayed on a bitmap through the layer
// and by the context alone: the pictures differ only by smoothing, the label's
// left half shows and its right half is covered, and dropping the lines is
// seen.
TEST_F(Layer, ReplayThroughTheLayerMatchesTheContextsDrawing) {
    auto record = [](Drawing& d, bool lines) {
        d.select_list(1);
        d.set_extent(0, 0, 1, 1, false);
        DVector levels;
        Drawing::linear_levels(0, 2, 8, levels, false, false);
        const int n = 24;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                auto at = [&](int a, int b) {
                    const double x = double(a) / n, y = double(b) / n;
                    return DPoint3{x, y, x * x + y + 0.5 * x * y};
                };
                d.paint_triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), levels, false);
                d.paint_triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), levels, false);
            }
        if (lines)
            for (int k = 0; k < 3; ++k) {
                d.pen_color(1 + k);
                d.pen_width(5 + 10 * k);
                d.line(0.05, 0.1 + 0.25 * k, 0.95, 0.3 + 0.25 * k);
            }
        d.pen_width(1);
        d.text_color(0, false);
        d.set_font(8, 0, 0); // eight rows to the page
        d.text_center(0.5, 0.5);
        d.text_xy(0.5, 0.9, "MMMMMMMM");
        DPoint2Vector cover;
        cover.resize(4, 4); // 1-based
        cover[1] = {0.5, 0.8};
        cover[2] = {1.0, 0.8};
        cover[3] = {1.0, 1.0};
        cover[4] = {0.5, 1.0};
        d.colors(5, 5);
        d.polyfill(cover);
        d.page_list->swap_lists();
    };
    auto replay = [](Drawing& d, bool layer) {
        return white_page([&](wxMemoryDC& dc) {
            dc.SetTextBackground(*wxWHITE);
            WPlayList player(W, H, 1);
            player.pixel_layer = layer;
            player.replay(d.page_list->list(1), dc, true);
        });
    };
    ColorNameTable::build_palette(palette, 7);
    PlotStyle style;
    Drawing with(nullptr, &style), without(nullptr, &style);
    record(with, true);
    record(without, false);
    const wxImage layer = replay(with, true), context = replay(with, false);
    const wxImage no_lines = replay(without, true);
    const double same = blurred_difference(layer, context);
    EXPECT_LT(same, 2.0);
    EXPECT_GT(blurred_difference(no_lines, context), 3 * same) << "the lines are seen";
    // The label about (W / 2, 0.1 H): dark glyphs on its left half, the
    // cover's plain colour on its right.
    const wxRect left(W / 4, 2, W / 4 - 2, H / 5), right(W / 2 + 2, 2, W / 4, H / 5);
    EXPECT_GT(dark_pixels(layer, left), 20);
    EXPECT_NEAR(double(dark_pixels(layer, left)), double(dark_pixels(context, left)),
                0.3 * double(dark_pixels(context, left)));
    EXPECT_EQ(dark_pixels(layer, right), dark_pixels(context, right));
}

// Labels in three fonts and two colours, on their background and not, over a
// fill and with cells filled after them, drawn by the graphics context with
// their known extents and by the context's own text call: the same pixels,
// with the layer and without it (the context then fills the cells after an
// opaque label with its own pen and brush again, not the label's background).
TEST_F(Layer, TextDrawnWithKnownExtentsMatchesTheContextsText) {
    ColorNameTable::build_palette(palette, 7);
    PlotStyle style;
    Drawing d(nullptr, &style);
    d.select_list(1);
    d.set_extent(0, 0, 1, 1, false);
    auto cell = [&](double x, double y, int colour) {
        DPoint2Vector p;
        p.resize(4, 4);
        p[1] = {x, y};
        p[2] = {x + 0.3, y};
        p[3] = {x + 0.3, y + 0.2};
        p[4] = {x, y + 0.2};
        if (colour >= 0) d.colors(colour, colour);
        d.polyfill(p);
    };
    cell(0.1, 0.6, 3);
    const char* labels[] = {"Temp = 0.25", "MMMM ijl", "x,y: -1e-3"};
    for (int k = 0; k < 3; ++k) {
        d.text_color(k == 1 ? 2 : 0, k != 0);
        d.set_font(8 + 3 * k, k == 2 ? 4 : 0, 0);
        d.text_xy(0.1 + 0.05 * k, 0.75 - 0.25 * k, labels[k]);
        d.text_xy(0.5, 0.2 + 0.3 * k, labels[(k + 1) % 3]);
        cell(0.6, 0.05 + 0.3 * k, 4 + k);
    }
    // A cell and a line in the colours the context has, after an opaque label.
    d.text_xy(0.05, 0.1, "T");
    cell(0.05, 0.3, -1);
    d.line(0.02, 0.02, 0.98, 0.2);
    d.page_list->swap_lists();
    auto replay = [&](bool layer, bool direct) {
        return white_page([&](wxMemoryDC& dc) {
            dc.SetTextBackground(*wxWHITE);
            WPlayList player(W, H, 1);
            player.pixel_layer = layer;
            player.direct_text = direct;
            player.replay(d.page_list->list(1), dc, true);
        });
    };
    for (bool layer : {true, false}) {
        const wxImage by_context = replay(layer, false), direct = replay(layer, true);
        long inked = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                inked += !white(by_context, x, y);
        EXPECT_GT(inked, W * H / 10);
        EXPECT_EQ(0, std::memcmp(by_context.GetData(), direct.GetData(), (size_t)W * H * 3))
            << "with the layer: " << layer;
    }
}
