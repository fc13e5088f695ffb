// The drawing steps of the field plots run from a script: the vector plot of a
// rotation field over its domain's arrow grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "assembly/SolutionSet.h"
#include "fieldplots/FieldPictures.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "solve/SolveEvaluator.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/DomainScript.h"
#include "support/DrawRecords.h"

namespace {

// The field pictures in their slots (the run installs them once the graphics file
// records drawn groups).
struct FieldSteps : DomainScript {
    SolutionSet* u = nullptr;
    PlotHooks saved = plot_hooks;
    void SetUp() override {
        DomainScript::SetUp();
        FieldPictures::install_pictures();
    }
    void TearDown() override {
        plot_hooks = saved;
        DomainScript::TearDown();
    }
    void prepare(const std::string& plots) {
        if (!palette.built()) ColorNameTable::build_palette(palette, 7);
        const std::string text =
            "TITLE 'square'\nVARIABLES\n  u\nEQUATIONS\n  div(grad(u)) + 1 = 0\nBOUNDARIES\n"
            "  REGION 1\n    START(-1,-1) VALUE(u) = 0 LINE TO (1,-1) TO (1,1) TO (-1,1) TO "
            "CLOSE\nPLOTS\n" +
            plots + "END\n";
        ASSERT_TRUE(read(text)) << error;
        ASSERT_TRUE(attempt([&] { u = grid_and_analyse(true); })) << error;
        ASSERT_TRUE(u);
    }
    Plot& plot(int n) { return *(*pd->plots)[n]; }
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
