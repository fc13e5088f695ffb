// The drawing steps of the field plots run from a script: the vector plot of a
// rotation field over its domain's arrow grid.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "assembly/SolutionSet.h"
#include "fieldplots/FieldPictures.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "plots/PlotMesh.h"
#include "solve/SolveEvaluator.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/DomainScript.h"
#include "support/DrawRecords.h"

namespace {

// The field pictures in their slots.
struct FieldSteps : DomainScript {
    SolutionSet* u = nullptr;
    PlotHooks saved = plot_hooks;
    void SetUp() override {
        DomainScript::SetUp();
        FieldPictures::install();
    }
    void TearDown() override {
        plot_hooks = saved;
        DomainScript::TearDown();
    }
    static constexpr const char* square = "(1,-1) TO (1,1) TO (-1,1)";
    // The domain's outline runs from (-1,-1) through the corners given.
    void prepare(const std::string& plots, const std::string& select = "",
                 const std::string& corners = square) {
        if (!palette.built()) ColorNameTable::build_palette(palette, 7);
        const std::string text = "TITLE 'square'\nSELECT\n" + select +
                                 "VARIABLES\n  u\nEQUATIONS\n  div(grad(u)) + 1 = 0\nBOUNDARIES\n"
                                 "  REGION 1\n    START(-1,-1) VALUE(u) = 0 LINE TO " +
                                 corners + " TO CLOSE\nPLOTS\n" + plots + "END\n";
        ASSERT_TRUE(read(text)) << error;
        ASSERT_TRUE(attempt([&] { u = grid_and_analyse(true); })) << error;
        ASSERT_TRUE(u);
    }
    Plot& plot(int n) { return *(*pd->plots)[n]; }
    // Runs plot 1 and checks its export "v.txt" (kept in export_text) against (-y, x)
    // at 3 x 3 points.
    void expect_rotation_export();
    std::string export_text;
};

} // namespace

TEST_F(FieldSteps, VectorPlotsDrawTheArrowGrid) {
    prepare("  VECTOR(-y, x) POINTS = 5\n");
    Plot& p = plot(1);
    SolveEvaluator ev(*pd, *u, 0);
    ASSERT_TRUE(attempt([&] { p.do_plot(true, &ev.evaluator(), &ev.evaluator()); })) << error;
    const PlotBase& b = *p.base;
    ASSERT_GT(b.arrow_points.length(), 4);
    std::vector<DrawRecord> all = shown_records(*p.drawing.page_list->list(1));
    if (of_op(all, DLline).empty()) all = built_records(*p.drawing.page_list->list(1));
    p.drawing.select_list(1);
    p.drawing.set_window_framed({p.window[0], p.window[1], p.window[2], p.window[3]}, 0, true,
                                b.axis_titles[0].c_str(), b.axis_titles[1].c_str());
    std::vector<DrawRecord> lines;
    bool inside = false;
    for (const DrawRecord& d : all) {
        if (d.op == DLclipwin) inside = true;
        if (d.op == DLunclip) inside = false;
        if (inside && d.op == DLline) lines.push_back(d);
    }
    const Drawing& d = p.drawing;
    auto world = [&](float s, float t) {
        return DPoint2{s * d.map_xspan + d.map_x0, t * d.map_yspan + d.map_y0};
    };
    ASSERT_EQ(lines.size() % 3, 0u);
    ASSERT_GT(lines.size(), 0u);
    const double unit = 2 * std::min(b.arrow_steps[0], b.arrow_steps[1]);
    double rmax = 0;
    for (int i = 1; i <= b.arrow_points.length(); i++)
        rmax = std::max(rmax, std::hypot(b.arrow_points[i].x, b.arrow_points[i].y));
    double longest = 0;
    for (size_t k = 0; k < lines.size(); k += 3) {
        const DPoint2 a = world(lines[k].f(0), lines[k].f(1));
        const DPoint2 e = world(lines[k].f(2), lines[k].f(3));
        const double r = std::hypot(a.x, a.y), length = std::hypot(e.x - a.x, e.y - a.y);
        if (r < 1e-6) {
            EXPECT_LT(length, 1e-6); // the origin's point is at the rounding of 0
            continue;
        }
        EXPECT_NEAR(((e.x - a.x) * a.x + (e.y - a.y) * a.y) / r, 0, 1e-5);
        // |(-y, x)| = r: the arrow unit times r over the largest radius.
        EXPECT_NEAR(length, unit * r / rmax, 1e-5);
        longest = std::max(longest, length);
    }
    EXPECT_NEAR(longest, unit, 1e-5);
}

// Records of the main list in world coordinates: the lines between clip and unclip.
namespace {

std::vector<std::array<double, 4>> clipped_lines(Plot& p) {
    std::vector<DrawRecord> all = shown_records(*p.drawing.page_list->list(1));
    if (of_op(all, DLline).empty()) all = built_records(*p.drawing.page_list->list(1));
    const PlotBase& b = *p.base;
    Drawing& d = p.drawing;
    d.select_list(1);
    d.set_window_framed({p.window[0], p.window[1], p.window[2], p.window[3]}, 0, !b.zoom,
                        b.axis_titles[0].c_str(), b.axis_titles[1].c_str());
    std::vector<std::array<double, 4>> lines;
    bool inside = false;
    for (const DrawRecord& r : all) {
        if (r.op == DLclipwin) inside = true;
        if (r.op == DLunclip) inside = false;
        if (inside && r.op == DLline)
            lines.push_back({r.f(0) * d.map_xspan + d.map_x0, r.f(1) * d.map_yspan + d.map_y0,
                             r.f(2) * d.map_xspan + d.map_x0, r.f(3) * d.map_yspan + d.map_y0});
    }
    return lines;
}

} // namespace

// GRID(x, y) over quadratic cells cut into linear plot cells: every drawn piece lies on a
// side of a computational cell, none crosses one's inside.
TEST_F(FieldSteps, GridPlotsDrawNoSideInsideAComputationalCell) {
    prepare("  GRID(x, y)\n", "  ORDER = 2\n");
    Plot& p = plot(1);
    SolveEvaluator ev(*pd, *u, 0);
    ASSERT_TRUE(attempt([&] { p.do_plot(true, &ev.evaluator(), &ev.evaluator()); })) << error;
    const CompMesh& m = *pd->mesh;
    const PlotMesh& pm = *p.base->plot_mesh;
    int live = 0;
    for (int c = 1; c <= pm.ncells; c++)
        live += pm.is_live_cell(c);
    int comp = 0;
    for (int c = 1; c <= m.ncells; c++)
        comp += m.is_live_cell(c);
    ASSERT_GE(live, 4 * comp); // at least the lattice of the quadratic cells
    const auto lines = clipped_lines(p);
    ASSERT_GT(lines.size(), 0u);
    auto on_side = [&](double x, double y) {
        for (int c = 1; c <= m.ncells; c++) {
            if (!m.is_live_cell(c)) continue;
            for (int k = 1; k <= 3; k++) {
                const DPoint3& a = m.pos[m.nodix(c, tri_side_nodes[k][0])];
                const DPoint3& b = m.pos[m.nodix(c, tri_side_nodes[k][1])];
                const double ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
                const double t = ((x - a.x) * ex + (y - a.y) * ey) / (len * len);
                const double dist = std::fabs((x - a.x) * ey - (y - a.y) * ex) / len;
                if (t >= -1e-6 && t <= 1 + 1e-6 && dist < 1e-5) return true;
            }
        }
        return false;
    };
    for (const auto& l : lines) {
        EXPECT_TRUE(on_side(l[0], l[1]) && on_side(l[2], l[3]) &&
                    on_side((l[0] + l[2]) / 2, (l[1] + l[3]) / 2))
            << l[0] << "," << l[1] << " " << l[2] << "," << l[3];
    }
}

// SURFACE(x*y) MESH: one face per live plot cell, drawn with its three edges.
TEST_F(FieldSteps, SurfacePlotsDrawEveryPlotCell) {
    prepare("  SURFACE(x*y) MESH\n");
    Plot& p = plot(1);
    SolveEvaluator ev(*pd, *u, 0);
    ASSERT_TRUE(attempt([&] { p.do_plot(true, &ev.evaluator(), &ev.evaluator()); })) << error;
    const PlotMesh& pm = *p.base->plot_mesh;
    int live = 0;
    for (int c = 1; c <= pm.ncells; c++)
        live += pm.is_live_cell(c);
    std::vector<DrawRecord> all = shown_records(*p.drawing.page_list->list(1));
    if (of_op(all, DLpolyfill).empty()) all = built_records(*p.drawing.page_list->list(1));
    EXPECT_EQ((int)of_op(all, DLpolyfill).size(), live);
    EXPECT_NEAR(p.ranges[0].data_max, 1, 1e-6);
    EXPECT_NEAR(p.ranges[0].data_min, -1, 1e-6);
}

// EXPORT(3, 3) of VECTOR(-y, x): at each of the 3 x 3 points its position and both
// components.
// On a triangle the grid's corner (1, 1) and side middles (1, 0), (0, 1) lie outside
// the mesh, where the nearest cell stands in.
TEST_F(FieldSteps, VectorExportsWriteBothComponents) {
    FieldPictures::install_exports();
    for (const char* corners : {square, "(1,-1) TO (-1,1)"}) {
        SCOPED_TRACE(corners);
        prepare("  VECTOR(-y, x) EXPORT(3, 3) FILE = \"v.txt\"\n", "", corners);
        expect_rotation_export();
    }
}

// With PRINTONLY no picture sets the plot box: the export still takes the ZOOM box.
TEST_F(FieldSteps, VectorExportsWithoutAPictureKeepTheirZoom) {
    FieldPictures::install_exports();
    prepare("  VECTOR(-y, x) ZOOM(0, 0, 1, 1) EXPORT(3, 3) PRINTONLY FILE = \"v.txt\"\n");
    expect_rotation_export();
    std::istringstream rows(export_text.substr(export_text.find("}\n") + 2));
    double x, y, vx, vy;
    while (rows >> x >> y >> vx >> vy)
        for (double c : {x, y})
            EXPECT_TRUE(c == 0 || c == 0.5 || c == 1) << x << "," << y;
}

void FieldSteps::expect_rotation_export() {
    Plot& p = plot(1);
    SolveEvaluator ev(*pd, *u, 0);
    ASSERT_TRUE(attempt([&] { p.do_plot(true, &ev.evaluator(), &ev.evaluator()); })) << error;
    std::string& text = export_text;
    text.clear();
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir))
        if (f.path().filename() == "v.txt") {
            std::ifstream in(f.path());
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
    const size_t body = text.find("}\n");
    ASSERT_NE(body, std::string::npos) << text;
    std::istringstream rows(text.substr(body + 2));
    int count = 0;
    double x, y, vx, vy;
    while (rows >> x >> y >> vx >> vy) {
        EXPECT_NEAR(vx, -y, 1e-9) << x << "," << y;
        EXPECT_NEAR(vy, x, 1e-9) << x << "," << y;
        count++;
    }
    EXPECT_EQ(count, 9) << text;
}
