// Contour and field lines traced through plot meshes: closed and open lines,
// the crossing rules at levels equal to node values, labels per pass, steps at
// material interfaces, straight gradient lines and lines that stall on a ridge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "canvas/Drawing.h"
#include "contours/ContourTracer.h"
#include "plots/PlotMesh.h"
#include "support/MeshFixtures.h"

namespace {

using Field = std::function<double(double, double)>;

// Samples f at the nodes. The tracer works from these values alone, so between nodes the field is
// linear whatever f is.
DVector nodal(const PlotMesh& m, const Field& f) {
    DVector v;
    v.resize(m.nnodes, m.nnodes);
    for (int n = 1; n <= m.nnodes; n++)
        v[n] = f(m.pos[n].x, m.pos[n].y);
    return v;
}

// An n by n grid of [x0, x1] x [y0, y1], two triangles per square; with a
// radius, only the triangles whose nodes lie within it.
void grid(PlotMesh& m, int n, double x0, double y0, double x1, double y1, double radius = 0) {
    std::vector<DPoint3> pts;
    std::vector<std::array<int, 3>> tris;
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++)
            pts.push_back({x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * j / n, 0});
    // Node numbers start at 1 and run along x first, with n + 1 nodes in a row. For n = 4, i = 1,
    // j = 1 gives 5 + 1 + 1 = 7.
    auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
    // Takes a node number from id, hence k - 1 for the vector. The small allowance keeps nodes
    // that lie exactly on the circle.
    auto inside = [&](int k) {
        const DPoint3& p = pts[(size_t)k - 1];
        return radius == 0 || p.x * p.x + p.y * p.y <= radius * radius + 1e-12;
    };
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            // Both triangles share the diagonal from lower left to upper right and list their
            // corners counterclockwise.
            const std::array<int, 3> a{id(i, j), id(i + 1, j), id(i + 1, j + 1)};
            const std::array<int, 3> b{id(i, j), id(i + 1, j + 1), id(i, j + 1)};
            for (const auto& t : {a, b})
                if (inside(t[0]) && inside(t[1]) && inside(t[2])) tris.push_back(t);
        }
    make_triangles(m, pts, tris);
    m.resolve_nabors2();
}

// Lines traced in one pass and the number of labels set on open and closed ones. It holds copies,
// since the tracer is gone when contour returns.
struct Traced {
    std::vector<std::vector<DPoint2>> lines;
    int open_labels = 0, closed_labels = 0;
};

Traced contour(PlotMesh& m, const DVector& u, double level, FILE* listing = nullptr) {
    PlotStyle style;
    Drawing d(nullptr, &style);
    ContourTracer t(m);
    // Must be set before tracing, because the tests read the points from t.drawn afterwards.
    t.keep_drawn = true;
    DPoint2Vector taken;
    t.draw_contour(d, u, level, taken, "a", listing);
    return {t.drawn, t.labelled_open, t.labelled_closed};
}

std::vector<DPoint2> field_line(PlotMesh& m, const DVector& u, const DPoint3& p) {
    PlotStyle style;
    Drawing d(nullptr, &style);
    ContourTracer t(m);
    t.keep_drawn = true;
    int cell = 0;
    // The allowance of -1e-12 accepts a point on a side or at a node, where the weights may round
    // to just below zero. Several cells then qualify, and the first one is taken.
    for (int c = 1; c <= m.ncells && !cell; c++) {
        double w[3];
        if (triangle_barycentric(w, m.pos[m.nodix(c, 1)], m.pos[m.nodix(c, 2)],
                                 m.pos[m.nodix(c, 3)], p) >= -1e-12)
            cell = c;
    }
    t.start_field(d, u, p, cell, 1, nullptr);
    // An empty result means that no line was drawn; callers check the size before they use the
    // points.
    return t.drawn.empty() ? std::vector<DPoint2>{} : t.drawn[0];
}

double longest_side(const PlotMesh& m) {
    double e = 0;
    for (int c = 1; c <= m.ncells; c++)
        for (int k = 1; k <= 3; k++) {
            const DPoint3 &p = m.pos[m.nodix(c, k)], &q = m.pos[m.nodix(c, k % 3 + 1)];
            e = std::max(e, std::hypot(p.x - q.x, p.y - q.y));
        }
    return e;
}

} // namespace

TEST(ContourTracer, ACircleInsideTheDiskIsOneClosedLabelledLineAlsoInTheListing) {
    PlotMesh m(nullptr, 2, nullptr);
    // The squares have sides of 1/12, so the longest side is the diagonal, about 0.118, and the
    // bound e^2 / 4 below is about 0.0035. The mesh edge is jagged, but the circle of radius 0.5
    // stays well inside.
    grid(m, 24, -1, -1, 1, 1, 1.0);
    const DVector u = nodal(m, [](double x, double y) { return x * x + y * y; });
    const double e = longest_side(m);
    char* buf = nullptr;
    size_t len = 0;
    FILE* listing = open_memstream(&buf, &len);
    const Traced t = contour(m, u, 0.25, listing);
    std::fclose(listing);
    const std::string text(buf, len);
    free(buf);

    ASSERT_EQ(t.lines.size(), 1u);
    const std::vector<DPoint2>& l = t.lines[0];
    ASSERT_GE(l.size(), 8u);
    EXPECT_EQ(t.open_labels, 0);
    EXPECT_EQ(t.closed_labels, 1);
    EXPECT_NEAR(l.front().x, l.back().x, 1e-12);
    EXPECT_NEAR(l.front().y, l.back().y, 1e-12);
    for (const DPoint2& p : l)
        EXPECT_LE(std::fabs(std::hypot(p.x, p.y) - 0.5), e * e / 4) << p.x << " " << p.y;

    // rfind with position 0 looks only at the start of the text, so the heading must come first.
    ASSERT_EQ(text.rfind("\n        CONTOUR a 0.25\n\n", 0), 0u) << text.substr(0, 40);
    size_t rows = 0;
    double x, y;
    const char* s = text.c_str() + text.find("\n\n") + 2;
    int used = 0;
    // %n stores the number of characters read and does not count as a conversion, so a full row
    // returns 2. The line break in the format skips any white space before the next row.
    while (std::sscanf(s, "%lf %lf\n%n", &x, &y, &used) == 2) {
        EXPECT_LE(std::fabs(std::hypot(x, y) - 0.5), e * e / 4);
        s += used;
        ++rows;
    }
    // The listing holds every drawn point, including the repeated first one that closes the line.
    EXPECT_EQ(rows, l.size());
}

TEST(ContourTracer, CrossingRulesAndOpenLines) {
    struct Case {
        const char* what;
        Field f;
        double level;
        size_t lines;
        double x; // every point's x (NAN: not checked)
    };
    // The first, second and fourth cases fit one rule: a side is crossed when one end is below the
    // level and the other at or above it. At level 0 no node is below, so nothing is drawn; at
    // level 1 the line runs along x = 1; at 0.5 the column is followed once, not once from each
    // side.
    const Case cases[] = {
        {"a level at the minimum crosses no side", [](double x, double) { return x; }, 0, 0, NAN},
        {"a level at the maximum follows the nodes there", [](double x, double) { return x; }, 1, 1,
         1},
        {"a line from boundary to boundary is drawn once", [](double x, double) { return x; }, 0.3,
         1, 0.3},
        {"a level equal to a column of node values follows it", [](double x, double) { return x; },
         0.5, 1, 0.5},
        {"a level above the field draws nothing", [](double x, double y) { return x + y; }, 2.5, 0,
         NAN},
    };
    for (const Case& c : cases) {
        PlotMesh m(nullptr, 2, nullptr);
        grid(m, 4, 0, 0, 1, 1);
        const Traced t = contour(m, nodal(m, c.f), c.level);
        ASSERT_EQ(t.lines.size(), c.lines) << c.what;
        // Cases without a line have no points to look at.
        if (c.lines == 0 || std::isnan(c.x)) continue;
        const std::vector<DPoint2>& l = t.lines[0];
        EXPECT_NEAR(l.front().y, 0, 1e-12) << c.what; // starts at the first boundary cell
        EXPECT_NEAR(l.back().y, 1, 1e-12) << c.what;
        for (const DPoint2& p : l)
            EXPECT_NEAR(p.x, c.x, 1e-12) << c.what;
    }
}

TEST(ContourTracer, AtMostFourLinesOfAPassAreLabelledAndShortOnesNever) {
    PlotMesh m(nullptr, 2, nullptr);
    grid(m, 20, 0, 0, 1, 1);
    // Five boundary-to-boundary lines along x, and a short corner cut.
    const DVector u = nodal(m, [](double x, double y) {
        // cos(5 pi x) passes 0.1 five times between 0 and 1, near x = 0.1, 0.3, 0.5, 0.7 and 0.9.
        // Nodes are 0.05 apart, so the added 10 reaches only the node (1, 1), and the level cuts
        // off that corner.
        return std::cos(5 * M_PI * x) + (x > 0.97 && y > 0.97 ? 10 : 0);
    });
    const Traced t = contour(m, u, 0.1);
    int long_lines = 0, short_lines = 0;
    // The long lines cross all 20 rows of cells, while the corner cut passes through just two
    // triangles. Four points are enough to tell them apart.
    for (const auto& l : t.lines)
        (l.size() >= 4 ? long_lines : short_lines)++;
    EXPECT_EQ(long_lines, 5);
    EXPECT_GE(short_lines, 1);
    // Five lines are long enough for a label, but the pass stops at four.
    EXPECT_EQ(t.open_labels, 4);
    EXPECT_EQ(t.closed_labels, 0);
}

TEST(ContourTracer, AFieldThatJumpsAtAnInterfaceStepsThere) {
    // Materials 1 (x < 0.5) and 2; u = y on the left, y + 0.05 on the right.
    PlotMesh m(nullptr, 2, nullptr);
    grid(m, 4, 0, 0, 1, 1);
    for (int c = 1; c <= m.ncells; c++) {
        // The mean x of the corners decides the material. The interface x = 0.5 is a column of
        // nodes, so no cell lies across it.
        double cx = 0;
        for (int k = 1; k <= 3; k++)
            cx += m.pos[m.nodix(c, k)].x / 3;
        m.cellmat[c] = cx > 0.5 ? 2 : 1;
    }
    // Gives each material its own nodes along the interface, so that u can have two values there.
    // It has to come after the materials are set and before u is sized from the node count.
    m.replicate2(nullptr);
    DVector u;
    u.resize(m.nnodes, m.nnodes);
    for (int n = 1; n <= m.nnodes; n++) {
        const LVector& around = m.nodecells[n];
        // A node's first cell stands for all of its cells, since after the split they share one
        // material. The length check covers nodes without cells.
        const bool right = around.length() > 0 && m.cellmat[around[1]] == 2;
        u[n] = m.pos[n].y + (right ? 0.05 : 0);
    }
    const Traced t = contour(m, u, 0.6);
    ASSERT_EQ(t.lines.size(), 1u);
    std::vector<double> at_interface;
    for (const DPoint2& p : t.lines[0]) {
        // The level 0.6 lies at y = 0.6 on the left and, because of the added 0.05, at y = 0.55 on
        // the right.
        EXPECT_TRUE(std::fabs(p.y - 0.6) < 1e-12 || std::fabs(p.y - 0.55) < 1e-12) << p.y;
        if (std::fabs(p.x - 0.5) < 1e-12) at_interface.push_back(p.y);
    }
    // The line reaches the interface at one height and goes on from it at the other. It stays one
    // line, with a point for each material.
    ASSERT_EQ(at_interface.size(), 2u);
    EXPECT_NEAR(std::fabs(at_interface[0] - at_interface[1]), 0.05, 1e-12);
    EXPECT_NEAR(t.lines[0].front().x, 0, 1e-12);
    EXPECT_NEAR(t.lines[0].back().x, 1, 1e-12);
}

TEST(ContourTracer, GradientLinesOfAPlaneAreStraightAndEndOnTheBoundary) {
    PlotMesh m(nullptr, 2, nullptr);
    grid(m, 8, 0, 0, 1, 1);
    const DVector u = nodal(m, [](double x, double y) { return x + 2 * y; });
    // Inside cells, on a side, at a node, and on lines through grid nodes.
    for (DPoint3 p : {DPoint3{0.31, 0.17, 0},
                      {0.55, 0.05, 0},
                      {0.5, 0.25, 0},
                      {0.125, 0.2, 0},
                      {0.3, 0.475, 0}}) {
        const std::vector<DPoint2> l = field_line(m, u, p);
        ASSERT_GE(l.size(), 2u) << p.x << "," << p.y;
        // The gradient is (1, 2), so every point keeps slope 2 from the start, also where the line
        // passes through a node or along a side.
        for (const DPoint2& q : l)
            EXPECT_NEAR(q.y - p.y, 2 * (q.x - p.x), 1e-9) << p.x << "," << p.y;
        const DPoint2& end = l.back();
        const bool on_boundary = std::fabs(end.x) < 1e-9 || std::fabs(end.x - 1) < 1e-9 ||
                                 std::fabs(end.y) < 1e-9 || std::fabs(end.y - 1) < 1e-9;
        EXPECT_TRUE(on_boundary) << end.x << "," << end.y;
        // Shows that the line went uphill. From (0.55, 0.05) the way down leaves the square after
        // only about 0.056, while the way up is much longer.
        EXPECT_GT(std::hypot(end.x - p.x, end.y - p.y), 0.1);
    }
}

TEST(ContourTracer, AGradientLineThatReachesARidgeEnds) {
    // Uphill from both sides onto the ridge x = 0.5, which runs along grid nodes.
    PlotMesh m(nullptr, 2, nullptr);
    grid(m, 8, 0, 0, 1, 1);
    // The gradient points towards x = 0.5 from either side, so the cells along the ridge send a
    // line back and forth. With n = 8 the ridge is the column of nodes at i = 4.
    const DVector u = nodal(m, [](double x, double) { return -std::fabs(x - 0.5); });
    const std::vector<DPoint2> l = field_line(m, u, {0.2, 0.33, 0});
    ASSERT_GE(l.size(), 2u);
    // Bounds the number of points, here 4 * 128 + 2 = 514, so a line that kept stepping across the
    // ridge would fail.
    EXPECT_LE(l.size(), (size_t)(4 * m.ncells + 2));
    EXPECT_NEAR(l.back().x, 0.5, 1e-9);
}
