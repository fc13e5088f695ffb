// The field pictures drawn into a plot's display lists: arrows of a rotation
// field, surface cells far to near with their faces' sides, and GRID plots that
// keep the sides of the computational cells only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "evaluation/Evaluator.h"
#include "exports/PlotDomainMesh.h"
#include "mesh/CompMesh.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "plots/PlotMesh.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/DrawRecords.h"
#include "support/MeshFixtures.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"

namespace {

struct FieldPictures : ::testing::Test {
    JobRecord job;
    PDEData pd{&job, "t", "/tmp/", 1, false};
    CompMesh m{nullptr, false, false};
    PlotBase base{&pd, 1};
    std::unique_ptr<Plot> plot;
    void SetUp() override {
        if (!palette.built()) ColorNameTable::build_palette(palette, 7);
    }

    // The computational mesh copied into the domain's plot mesh, cut into linear pieces.
    PlotMesh& plot_mesh() {
        m.resolve_nabors2();
        PlotMesh* p = PlotDomainMesh::copy_pmesh(base, m, nullptr);
        p->linearize(*m.ubasis);
        PlotDomainMesh::set_plot_mesh(base, p);
        base.source_mesh = &m;
        return *p;
    }
    Plot& make(int kind) {
        plot.reset(make_plot(kind, &pd));
        plot->base = &base;
        plot->titles.append("u");
        plot->title_count = 1;
        return *plot;
    }
    std::vector<DrawRecord> main_records() {
        return built_records(*plot->drawing.page_list->list(1));
    }
    // World position of a page point of the main list.
    DPoint2 world(float u, float v) const {
        const Drawing& d = plot->drawing;
        return {u * d.map_xspan + d.map_x0, v * d.map_yspan + d.map_y0};
    }
};

// The records between the clip window and its removal.
std::vector<DrawRecord> clipped(const std::vector<DrawRecord>& all) {
    std::vector<DrawRecord> r;
    bool inside = false;
    for (const DrawRecord& d : all) {
        if (d.op == DLclipwin)
            inside = true;
        else if (d.op == DLunclip)
            inside = false;
        else if (inside)
            r.push_back(d);
    }
    return r;
}

// The live plot cell holding p (barycentric test), 0 outside.
int cell_of(const PlotMesh& pm, const DPoint3& p) {
    for (int c = 1; c <= pm.ncells; c++) {
        if (!pm.is_live_cell(c)) continue;
        const DPoint3 &a = pm.pos[pm.nodix(c, 1)], &b = pm.pos[pm.nodix(c, 2)],
                      &d = pm.pos[pm.nodix(c, 3)];
        const double det = (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y);
        const double l2 = ((p.x - a.x) * (d.y - a.y) - (d.x - a.x) * (p.y - a.y)) / det;
        const double l3 = ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y)) / det;
        if (l2 >= -1e-12 && l3 >= -1e-12 && l2 + l3 <= 1 + 1e-12) return c;
    }
    return 0;
}

// The square [-1, 1]^2 in 2 n^2 triangles.
void centred_square(CompMesh& m, int n) {
    make_square(m, n);
    for (int i = 1; i <= m.nnodes; i++)
        m.pos[i] = {2 * m.pos[i].x - 1, 2 * m.pos[i].y - 1, 0};
}

} // namespace

// The rotation field (-y, x) evaluated at the nodes, interpolated on a 5 x 5 arrow
// grid through the origin: every arrow is perpendicular to its position, the
// longest is one unit (twice the grid step) long, the zero vector at the origin
// draws nothing, NORM gives every arrow the step's length, NOTIPS strokes are
// centred on their points, and a fixed range drops the arrows above it.
TEST_F(FieldPictures, ArrowsOfARotationField) {
    centred_square(m, 4);
    PlotMesh& pm = plot_mesh();
    Plot& p = make(plot_kind::vector);
    Tree* v = new Tree(op::vector);
    v->slot(1) = new Tree(op::negateop);
    v->slot(1)->slot(1) = new Tree(op::coordop);
    v->slot(1)->slot(1)->index = 2;
    v->slot(2) = new Tree(op::coordop);
    v->slot(2)->index = 1;
    v->slot(3) = new Tree(op::realzero);
    v->value_class = (uint8_t)ValueClass::Vector;
    p.expressions.push(v);
    Evaluator e;
    e.set_mesh(m);
    DPoint2Vector vectors;
    PlotRange range;
    ASSERT_TRUE(base.build_vector_data(m, vectors, range, p, e));
    for (int n = 1; n <= pm.nnodes; n++) {
        EXPECT_DOUBLE_EQ(vectors[n].x, -pm.pos[n].y) << n;
        EXPECT_DOUBLE_EQ(vectors[n].y, pm.pos[n].x) << n;
    }
    EXPECT_DOUBLE_EQ(range.data_max, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(range.data_min, 0);

    // A failing expression is listed in the thread's log and raised as a script error.
    {
        Plot& bad = make(plot_kind::vector);
        Tree* w = new Tree(op::coordop);
        w->index = 1;
        w->value_class = (uint8_t)ValueClass::Vector; // no vector leaf
        bad.expressions.push(w);
        ThreadLog log;
        DPoint2Vector ignored;
        PlotRange r;
        const RaisedError x = raised_error([&] { base.build_vector_data(m, ignored, r, bad, e); });
        EXPECT_EQ(x.category, stop_parse);
        EXPECT_NE(x.message.find("ILLEGAL OPERATOR"), std::string::npos) << x.message;
        EXPECT_NE(log.text().find("BUILD_VECTOR_DATA: "), std::string::npos) << log.text();
    }

    const double step = 0.4;
    DPoint3Vector points;
    LVector cells;
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 5; i++) {
            const DPoint3 q = {-0.8 + step * i, -0.8 + step * j, 0};
            points.push(q);
            cells.push(cell_of(pm, q));
        }
    const double window[4] = {-1, -1, 1, 1};
    struct Case {
        const char* what;
        uint8_t norm, notips, fixed;
        int drawn;
        double longest, shortest; // world lengths
    } cases[] = {
        {"arrows", 0, 0, 0, 24, 2 * step, 2 * step * 0.4 / std::hypot(0.8, 0.8)},
        {"NORM", 1, 0, 0, 24, step, step},
        {"NOTIPS", 0, 1, 0, 24, 2 * step, 2 * step * 0.4 / std::hypot(0.8, 0.8)},
        // Range 0 .. 0.5: the four arrows of magnitude 0.4 alone.
        {"fixed range", 0, 0, 1, 4, 2 * step * 0.4 / 0.5, 2 * step * 0.4 / 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(plot_kind::vector);
        plot->norm = c.norm;
        plot->notips = c.notips;
        plot->fixed_range = c.fixed;
        PlotRange r = range;
        if (c.fixed) r.low = 0, r.high = 0.5;
        DPoint2Vector arrows;
        plot->vector_plot(window, r, vectors, points, cells, step, step, 8, &arrows);
        ASSERT_EQ(arrows.length(), 25);
        for (int i = 1; i <= 25; i++)
            EXPECT_NEAR(arrows[i].x * points[i].x + arrows[i].y * points[i].y, 0, 1e-12) << i;
        const auto lines = of_op(clipped(main_records()), DLline);
        // The legend drawn last has its own page map: back to the main list's.
        plot->drawing.select_list(1);
        plot->drawing.set_window_framed({-1, -1, 1, 1}, 0, true, "", "");
        const int per_arrow = c.notips ? 1 : 3;
        ASSERT_EQ((int)lines.size(), c.drawn * per_arrow);
        double longest = 0, shortest = 1e300;
        for (size_t k = 0; k < lines.size(); k += (size_t)per_arrow) {
            const DPoint2 a = world(lines[k].f(0), lines[k].f(1));
            const DPoint2 b = world(lines[k].f(2), lines[k].f(3));
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            longest = std::max(longest, len);
            shortest = std::min(shortest, len);
            // The arrow's point: its start, or the stroke's middle.
            const DPoint2 at = c.notips ? DPoint2{(a.x + b.x) / 2, (a.y + b.y) / 2} : a;
            bool on_grid = false;
            for (int i = 1; i <= 25; i++)
                if (std::hypot(at.x - points[i].x, at.y - points[i].y) < 1e-5) {
                    on_grid = true;
                    EXPECT_GT(std::hypot(points[i].x, points[i].y), 0.1); // none at 0
                    // Along (-y, x): perpendicular to the position.
                    EXPECT_NEAR((b.x - a.x) * points[i].x + (b.y - a.y) * points[i].y, 0, 1e-5);
                    EXPECT_GT((b.y - a.y) * points[i].x - (b.x - a.x) * points[i].y, 0);
                }
            EXPECT_TRUE(on_grid) << at.x << "," << at.y;
        }
        EXPECT_NEAR(longest, c.longest, 1e-5);
        EXPECT_NEAR(shortest, c.shortest, 1e-5);
    }
    // A zero field draws no arrow, also with NORM; an empty arrow grid draws none.
    DPoint2Vector zero;
    zero.resize(pm.nnodes, pm.nnodes);
    for (int n = 1; n <= pm.nnodes; n++)
        zero[n] = {0, 0};
    for (uint8_t norm : {0, 1}) {
        make(plot_kind::vector).norm = norm;
        plot->vector_plot(window, range, zero, points, cells, step, step, 8);
        EXPECT_TRUE(of_op(clipped(main_records()), DLline).empty());
    }
    make(plot_kind::vector);
    plot->vector_plot(window, range, vectors, DPoint3Vector(), LVector(), step, step, 8);
    EXPECT_TRUE(of_op(clipped(main_records()), DLline).empty());
}

// MESH surfaces: the cells come far to near (their smallest horizontal eye distance
// never increases along the list) and every cell's face is white seen from above,
// "gray90" with "gray60" edges seen from below.
TEST_F(FieldPictures, SurfaceCellsFarToNearWithShadedBackFaces) {
    make_square(m, 3);
    PlotMesh& pm = plot_mesh();
    struct Case {
        const char* what;
        double polar; // degrees from +z
        int fill, edge;
    } cases[] = {{"from above", 30, palette_white, palette_black},
                 {"from below", 150, palette_gray90, palette_gray60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plot& p = make(plot_kind::surface);
        p.mesh = 1;
        p.view.set_angles(3, c.polar, 30);
        p.window[0] = 0, p.window[1] = 0, p.window[2] = 1, p.window[3] = 1;
        p.data.resize(1);
        DVector& values = p.data[0];
        values.resize(pm.nnodes, pm.nnodes);
        for (int n = 1; n <= pm.nnodes; n++)
            values[n] = pm.pos[n].x * pm.pos[n].y;
        p.ranges.resize(1);
        p.ranges[0].data_min = 0, p.ranges[0].data_max = 1;
        p.surface_plot(DVector(), p.contours);
        const auto records = main_records();
        // Each face: fill colours, the polygon, the edge colours, three edges.
        std::vector<int> drawn;
        for (size_t k = 0; k + 1 < records.size(); k++) {
            if (records[k + 1].op != DLpolyfill) continue;
            ASSERT_EQ(records[k].op, DLcolorop);
            EXPECT_EQ((int)(records[k].words[0] & 0xFFFF), c.fill);
            ASSERT_EQ(records[k + 2].op, DLcolorop);
            EXPECT_EQ((int)(records[k + 2].words[0] >> 16), c.edge);
            // The cell whose projected centroid is the polygon's.
            const DrawRecord& f = records[k + 1];
            const double u = (f.f(0) + f.f(2) + f.f(4)) / 3, w = (f.f(1) + f.f(3) + f.f(5)) / 3;
            int best = 0;
            double gap = 1e300;
            for (int cell = 1; cell <= pm.ncells; cell++) {
                if (!pm.is_live_cell(cell)) continue;
                double cu = 0, cw = 0;
                for (int i = 1; i <= 3; i++) {
                    const int n = pm.nodix(cell, i);
                    const DPoint2 q = p.drawing.project({pm.pos[n].x, pm.pos[n].y, values[n]});
                    cu += p.drawing.page_x(q.x) / 3;
                    cw += p.drawing.page_y(q.y) / 3;
                }
                if (std::hypot(cu - u, cw - w) < gap) gap = std::hypot(cu - u, cw - w), best = cell;
            }
            EXPECT_LT(gap, 1e-5);
            drawn.push_back(best);
        }
        ASSERT_EQ((int)drawn.size(), 18);
        auto cdist = [&](int cell) {
            double d = 1e300;
            for (int i = 1; i <= 3; i++) {
                const DPoint3& q = pm.pos[pm.nodix(cell, i)];
                d = std::min(d, std::pow(q.x - p.view.eye_x, 2) + std::pow(q.y - p.view.eye_y, 2));
            }
            return d;
        };
        for (size_t k = 1; k < drawn.size(); k++)
            EXPECT_GE(cdist(drawn[k - 1]), cdist(drawn[k])) << k;
        // The view line is the legend's for this drawing only.
        EXPECT_EQ(p.titles.length, 1);
    }
}

// GRID(x, y) of two quadratic cells cut into four plot cells each: the sides of
// the computational cells only (each in its two halves, the shared diagonal once
// from each cell), with NOLINES the boundary and the material interface, and cell
// numbers at the centroids of the computational cells.
TEST_F(FieldPictures, GridPlotsDrawTheSidesOfComputationalCells) {
    make_triangles(m, {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}}, 2, 1);
    PlotMesh& pm = plot_mesh();
    DVector x, y;
    PlotRange rx, ry;
    x.resize(pm.nnodes, pm.nnodes);
    y.resize(pm.nnodes, pm.nnodes);
    for (int n = 1; n <= pm.nnodes; n++) {
        x[n] = pm.pos[n].x, y[n] = pm.pos[n].y;
        rx.data_min = std::min(rx.data_min, x[n]), rx.data_max = std::max(rx.data_max, x[n]);
        ry.data_min = std::min(ry.data_min, y[n]), ry.data_max = std::max(ry.data_max, y[n]);
    }
    // On an edge of the square or on its diagonal y = x / 2.
    auto on_cell_side = [](const DPoint2& q) {
        return std::fabs(q.y) < 1e-5 || std::fabs(q.y - 1) < 1e-5 || std::fabs(q.x) < 1e-5 ||
               std::fabs(q.x - 2) < 1e-5 || std::fabs(q.y - q.x / 2) < 1e-5;
    };
    struct Case {
        const char* what;
        uint8_t nolines;
        int materials; // of the second cell
        int segments;
    } cases[] = {{"plain", 0, 1, 12},
                 {"NOLINES, one material", 1, 1, 8},
                 {"NOLINES, two materials", 1, 2, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int cell = 1; cell <= pm.ncells; cell++)
            pm.cellmat[cell] = pm.REFCELL[cell] == 2 ? c.materials : 1;
        Plot& p = make(plot_kind::mesh2d);
        p.nolines = c.nolines;
        p.label_cells = 1;
        const double window[4] = {0, 0, 0, 0};
        p.mesh_plot(window, x, y, rx, ry);
        EXPECT_EQ(base.box[0], 0);
        EXPECT_EQ(base.box[4], 1);
        const auto inside = clipped(main_records());
        const auto lines = of_op(inside, DLline);
        EXPECT_EQ((int)lines.size(), c.segments);
        for (const DrawRecord& l : lines) {
            const DPoint2 a = world(l.f(0), l.f(1)), b = world(l.f(2), l.f(3));
            EXPECT_TRUE(on_cell_side({(a.x + b.x) / 2, (a.y + b.y) / 2}))
                << a.x << "," << a.y << " " << b.x << "," << b.y;
            EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y),
                        std::fabs(a.y - b.y) < 1e-6   ? 1.0
                        : std::fabs(a.x - b.x) < 1e-6 ? 0.5
                                                      : std::hypot(1.0, 0.5),
                        1e-5);
        }
        // Cell numbers at the centroids (2/3 ... ) of the computational triangles.
        std::vector<DPoint2> at;
        std::vector<std::string> texts;
        for (size_t k = 0; k + 1 < inside.size(); k++)
            if (inside[k + 1].op == DLprint && inside[k].op == DLmove) {
                at.push_back(world(inside[k].f(0), inside[k].f(1)));
                texts.push_back(inside[k + 1].text());
            }
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], "1");
        EXPECT_NEAR(at[0].x, 4.0 / 3, 1e-5);
        EXPECT_NEAR(at[0].y, 1.0 / 3, 1e-5);
        EXPECT_EQ(texts[1], "2");
        EXPECT_NEAR(at[1].x, 2.0 / 3, 1e-5);
        EXPECT_NEAR(at[1].y, 2.0 / 3, 1e-5);
    }
    // PAINTREGIONS: every plot cell filled in its region's colour of two.
    for (int cell = 1; cell <= pm.ncells; cell++)
        pm.cellreg[cell] = pm.REFCELL[cell];
    Plot& p = make(plot_kind::mesh2d);
    p.paint = 1;
    p.paint_regions = 1;
    const double window[4] = {0, 0, 0, 0};
    p.mesh_plot(window, x, y, rx, ry);
    const auto inside = clipped(main_records());
    int fills = 0;
    for (size_t k = 0; k + 1 < inside.size(); k++) {
        if (inside[k + 1].op != DLpolyfill) continue;
        ASSERT_EQ(inside[k].op, DLcolorop);
        const DrawRecord& f = inside[k + 1];
        const DPoint2 c = world((f.f(0) + f.f(2) + f.f(4)) / 3, (f.f(1) + f.f(3) + f.f(5)) / 3);
        const int region = c.y < c.x / 2 ? 1 : 2; // below the diagonal: the first cell
        EXPECT_EQ((int)(inside[k].words[0] & 0xFFFF), PlotStyle::level_color(&p.style, region, 2));
        fills++;
    }
    EXPECT_EQ(fills, 8);
}

// A script's level list fixes the range to its ends; logarithmic heights lift each
// node to ln(value), a value at or below the range's low end to ln(low).
TEST_F(FieldPictures, SurfaceLevelListsAndLogarithmicHeights) {
    make_square(m, 2);
    PlotMesh& pm = plot_mesh();
    auto setup = [&](Plot& p) {
        p.window[0] = 0, p.window[1] = 0, p.window[2] = 1, p.window[3] = 1;
        p.data.resize(1);
        p.data[0].resize(pm.nnodes, pm.nnodes);
        for (int n = 1; n <= pm.nnodes; n++)
            p.data[0][n] = pm.pos[n].x + pm.pos[n].y; // 0 at the origin
        p.ranges.resize(1);
        p.ranges[0].data_min = 0, p.ranges[0].data_max = 2;
    };
    Plot& listed = make(plot_kind::surface);
    setup(listed);
    DVector given;
    for (double v : {0.5, 1.0, 1.5})
        given.push(v);
    listed.surface_plot(given, 0);
    EXPECT_EQ(listed.ranges[0].low, 0.5);
    EXPECT_EQ(listed.ranges[0].high, 1.5);
    EXPECT_TRUE(listed.fixed_range);

    Plot& p = make(plot_kind::surface);
    setup(p);
    p.mesh = 1;
    p.log_bits = 4;
    p.loglimit = 2;
    p.surface_plot(DVector(), 8);
    const double low = p.ranges[0].low;
    EXPECT_DOUBLE_EQ(low, 2 / 100.0); // the top two decades
    const auto fills = of_op(main_records(), DLpolyfill);
    ASSERT_EQ((int)fills.size(), 8);
    for (const DrawRecord& f : fills)
        for (int i = 0; i < 3; i++) {
            const float u = f.f(2 * i), w = f.f(2 * i + 1);
            bool found = false;
            for (int n = 1; n <= pm.nnodes && !found; n++) {
                const double z = std::log(std::max(low, p.data[0][n]));
                const DPoint2 q = p.drawing.project({pm.pos[n].x, pm.pos[n].y, z});
                found = std::hypot(p.drawing.page_x(q.x) - u, p.drawing.page_y(q.y) - w) < 1e-6;
            }
            EXPECT_TRUE(found) << u << "," << w;
        }
}
