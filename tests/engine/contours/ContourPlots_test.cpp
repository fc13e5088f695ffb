// Contour plots of solved problems: the plotted values on the plot mesh, the
// TRACE listing of a circle, labels of two expressions, field lines from AT
// points, painted bands as a renderer shows them, the plot integrals and the
// grid export.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "canvas/Drawing.h"
#include "contours/ContourPlots.h"
#include "contours/ContourTracer.h"
#include "exports/PlotDomainMesh.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "solve/SolveEvaluator.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/DomainScript.h"
#include "support/DrawRecords.h"
#include "support/ExportReaders.h"
#include "support/MeshFixtures.h"
#include "support/TestUtil.h"

namespace {

// Fixture that solves a script and then offers the pieces the contour calls need. A test calls run
// first, then plot, then domain_of to give the plot a mesh, and only then values, which evaluates
// on that mesh. References from plot and domain_of belong to the current problem, so they must be
// fetched again after another run.
struct ContourRun : DomainScript {
    std::unique_ptr<SolveEvaluator> solve_evaluator;

    void SetUp() override {
        DomainScript::SetUp();
        ColorNameTable::build_palette(palette, 7);
    }

    // Returns false if the script is refused or the solve fails, with the message left in error.
    // The job's result is checked with EXPECT, so the final plots are still made after a mismatch.
    bool run(const std::string& text) {
        solve_evaluator.reset(); // before its problem goes
        if (!read(text)) return false;
        return attempt([&] {
            grid_and_analyse(false);
            EXPECT_EQ(Control::do_runjob(*pd), 8);
            Control::do_finalplots(*pd);
        });
    }
    Plot& plot(int i = 1) { return *(*pd->plots)[pd->plots_list[i]]; }
    Evaluator& evaluator() {
        // The fixture keeps the evaluator alive, because the reference handed out points into it.
        // A second call or a new run replaces it and ends that reference.
        solve_evaluator =
            std::make_unique<SolveEvaluator>(*pd, *pd->solution_sets[0], pd->problem_time);
        return solve_evaluator->evaluator();
    }
    // The plot's domain with a linear plot mesh of the whole computational mesh.
    PlotBase& domain_of(Plot& p) {
        PlotBase& b = *p.base;
        CompMesh& m = *pd->mesh;
        b.source_mesh = &m;
        PlotMesh* pm = PlotDomainMesh::copy_pmesh(b, m, nullptr);
        PlotDomainMesh::set_plot_mesh(b, pm);
        pm->linearize(*m.ubasis);
        pm->replicate2(&m);
        for (int n = 1; n <= pm->nnodes; n++) {
            const DPoint3& q = pm->pos[n];
            // The box holds the minima of x and y at 0 and 1 and the maxima at 3 and 4. It is only
            // ever widened here, and the entries at 2 and 5 are left alone.
            b.box[0] = std::min(b.box[0], q.x), b.box[1] = std::min(b.box[1], q.y);
            b.box[3] = std::max(b.box[3], q.x), b.box[4] = std::max(b.box[4], q.y);
        }
        b.served = &p;
        return b;
    }
    // The values of expression k on the plot mesh, its range in r.
    DVector values(Plot& p, int k, PlotRange& r) {
        DVector v;
        // EXPECT does not leave the function, so v is returned even when the build reports
        // failure, and the caller's own checks then run on whatever it holds.
        EXPECT_TRUE(ContourPlots::build_contour_data(*p.base, k, v, r, evaluator(), false));
        return v;
    }
    std::string print_file() { return read_text((dir / "run.p01").string()); }
};

// The error bounds below scale with the square of this length. Cells that are not live are
// skipped, and k % 3 + 1 pairs corner 3 with corner 1 to close the triangle.
double longest_side(const PlotMesh& m) {
    double e = 0;
    for (int c = 1; c <= m.ncells; c++)
        if (m.is_live_cell(c))
            for (int k = 1; k <= 3; k++) {
                const DPoint3 &p = m.pos[m.nodix(c, k)], &q = m.pos[m.nodix(c, k % 3 + 1)];
                e = std::max(e, std::hypot(p.x - q.x, p.y - q.y));
            }
    return e;
}

std::string square(const char* plots, const char* extra = "") {
    return std::string("TITLE 'square'\nSELECT\n    ORDER = 2\nVARIABLES\n    u\n") + extra +
           "EQUATIONS\n    div(grad(u)) - 2 = 0\nBOUNDARIES\n    REGION 1\n"
           "        START(0,0) VALUE(u) = x^2 + y\n"
           "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nPLOTS\n" +
           plots + "\nEND\n";
}

} // namespace

// The Laplacian of x^2 + y^2 is 4 and the rim value is 1, so u is the squared distance from the
// centre. Level 0.25 is therefore the circle of radius 0.5.
TEST_F(ContourRun, TheCircleOfAQuadraticOnTheDiskIsOneClosedLineInTheTraceListing) {
    ASSERT_TRUE(run("TITLE 'disk'\nSELECT\n    ORDER = 2\nVARIABLES\n    u\nEQUATIONS\n"
                    "    div(grad(u)) - 4 = 0\nBOUNDARIES\n    REGION 1\n        START(1,0)\n"
                    "        VALUE(u) = 1\n        ARC(CENTER = 0,0) ANGLE = 360\n"
                    "PLOTS\n    CONTOUR(u) TRACE\nEND\n"))
        << error;
    Plot& p = plot();
    PlotBase& b = domain_of(p);
    PlotRange r;
    const DVector u = values(p, 1, r);
    EXPECT_NEAR(r.data_max, 1, 1e-3);
    EXPECT_NEAR(r.data_min, 0, 1e-3);
    DVector levels;
    levels.push(0.25);
    // The window is ordered left, bottom, right, top, hence the jump from box entry 1 to 3.
    const double w[4] = {b.box[0], b.box[1], b.box[3], b.box[4]};
    ContourPlots::contour_plot(p, w, r, u, levels, 0, 0, {});
    // Passing explicit levels fixes the plot's range, and its low end becomes the lowest level
    // instead of the data minimum near 0.
    EXPECT_TRUE(p.fixed_range);
    EXPECT_EQ(r.low, 0.25);

    const double e = longest_side(*b.plot_mesh);
    const std::string text = print_file();
    const size_t at = text.find("\n        CONTOUR a 0.25\n");
    ASSERT_NE(at, std::string::npos) << text;
    // Position at + 20 lies past the word CONTOUR of the heading just found, so a hit would be the
    // heading of a second line.
    EXPECT_EQ(text.find("CONTOUR", at + 20), std::string::npos) << "one line only";
    // The heading is 24 characters long, counting both line breaks. Reading pairs from there stops
    // at the first text that is not a number.
    std::istringstream in(text.substr(at + 24));
    std::vector<DPoint2> points;
    double x, y;
    while (in >> x >> y)
        points.push_back({x, y});
    ASSERT_GE(points.size(), 12u);
    // A closed line repeats its first point at the end.
    EXPECT_NEAR(points.front().x, points.back().x, 1e-9);
    EXPECT_NEAR(points.front().y, points.back().y, 1e-9);
    // Points lie on cell sides, where u is interpolated linearly. For a squared distance the
    // interpolation error on a side of length e is at most e^2 / 4, and near radius 0.5 an error
    // in u moves the radius by about the same amount.
    for (const DPoint2& q : points)
        EXPECT_LE(std::fabs(std::hypot(q.x, q.y) - 0.5), e * e / 4) << q.x << " " << q.y;
}

TEST_F(ContourRun, TwoExpressionsAreLabelledByTheirNumbersAndNotagsDropsLabels) {
    for (bool notags : {false, true}) {
        ASSERT_TRUE(run(square("    CONTOUR(u)"))) << error;
        Plot& p = plot();
        PlotBase& b = domain_of(p);
        PlotRange r1, r2;
        const DVector u = values(p, 1, r1);
        DVector v;
        // The copy only gives v the right length; every entry is then replaced by the node's x.
        // Its range is set by hand because v does not come from build_contour_data.
        v.copy(u);
        for (int n = 1; n <= v.length(); n++)
            v[n] = b.plot_mesh->pos[n].x;
        r2.data_min = 0, r2.data_max = 1;
        const double w[4] = {0, 0, 1, 1};
        p.notags = notags;
        p.show_extremes = 0;
        DVector l1, l2;
        // The level vectors go in empty with a count of 5, unlike the tests that pass their own
        // levels with a count of 0.
        ContourPlots::contour_plot(p, w, r1, u, l1, 5, 1, {});
        ContourPlots::add_contour_plot(p, w, r2, v, l2, 5);
        std::vector<std::string> labels;
        // The whole text must be digits followed by one letter, such as 1a, so axis numbers like
        // 0.5 are not taken for labels.
        for (const std::string& t : printed(built_records(*p.drawing.page_list->list(1))))
            if (std::regex_match(t, std::regex("[0-9]+[a-zA-Z]"))) labels.push_back(t);
        std::string all;
        for (const std::string& t : labels)
            all += t + " ";
        // With notags no label of either expression may remain, and the checks on label contents
        // have nothing to look at.
        if (notags) {
            EXPECT_TRUE(labels.empty()) << all;
            continue;
        }
        ASSERT_FALSE(labels.empty());
        bool first = false, second = false;
        for (const std::string& t : labels) {
            ASSERT_TRUE(std::regex_match(t, std::regex("[12][a-z]"))) << t;
            first |= t[0] == '1';
            second |= t[0] == '2';
        }
        EXPECT_TRUE(first && second) << all;
        // The second call adds to the drawing after the first, so the labels of expression 1 come
        // first in the list and those of expression 2 last.
        EXPECT_EQ(labels.front()[0], '1');
        EXPECT_EQ(labels.back()[0], '2');
    }
}

// The solution is x + 2y, whose gradient is (1, 2) everywhere. Each field line is thus a straight
// line of slope 2 through its starting point.
TEST_F(ContourRun, FieldLinesAreStraightEndOnTheBoundaryAndSkipPointsOutside) {
    ASSERT_TRUE(run("TITLE 'plane'\nVARIABLES\n    u\nEQUATIONS\n    div(grad(u)) = 0\n"
                    "BOUNDARIES\n    REGION 1\n        START(0,0) VALUE(u) = x + 2*y\n"
                    "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                    "PLOTS\n    FIELDMAP(u)\nEND\n"))
        << error;
    Plot& p = plot();
    PlotBase& b = domain_of(p);
    PlotRange r;
    const DVector u = values(p, 1, r);
    // The second point has x = 1.5 and lies outside the unit square. It is skipped but keeps its
    // number, so the listing goes from FIELDLINE 1 to FIELDLINE 3.
    const std::vector<DPoint3> starts = {{0.3, 0.2, 0}, {1.5, 0.5, 0}, {0.71, 0.45, 0}};
    char* buf = nullptr;
    size_t len = 0;
    FILE* listing = open_memstream(&buf, &len);
    ContourPlots::show_field(b, p.drawing, u, starts, listing);
    // Closing the stream brings buf and len up to date, so they may be read only after this. The
    // buffer belongs to the caller and has to be freed.
    std::fclose(listing);
    const std::string text(buf, len);
    free(buf);
    EXPECT_EQ(text.find("FIELDLINE 2"), std::string::npos) << "outside the plot mesh";
    for (int i : {1, 3}) {
        const DPoint3& s = starts[(size_t)i - 1];
        const std::string head = "FIELDLINE " + std::to_string(i) + "\n";
        const size_t at = text.find(head);
        ASSERT_NE(at, std::string::npos) << text;
        // The search for the next heading starts inside the current one, at + 5, so that it does
        // not find itself. The reading loop ends at the first word that is not a number.
        std::istringstream in(text.substr(at + head.size(), text.find("FIELDLINE", at + 5) - at));
        std::vector<DPoint2> l;
        double x, y;
        while (in >> x >> y)
            l.push_back({x, y});
        ASSERT_GE(l.size(), 2u);
        for (const DPoint2& q : l)
            EXPECT_NEAR(q.y - s.y, 2 * (q.x - s.x), 1e-9);
        const DPoint2& end = l.back();
        EXPECT_TRUE(std::fabs(end.x) < 1e-9 || std::fabs(end.x - 1) < 1e-9 ||
                    std::fabs(end.y) < 1e-9 || std::fabs(end.y - 1) < 1e-9)
            << end.x << "," << end.y;
    }
}

// With 0 held on the left, 1 on the right and no flux through the other two sides, u equals x. The
// bands are upright stripes whose colours can be looked up at known places in the image.
TEST_F(ContourRun, PaintedBandsShowTheirLevelColoursInTheRenderedEps) {
    REQUIRE_PROGRAM("gs");
    ASSERT_TRUE(run("TITLE 'ramp'\nVARIABLES\n    u\nEQUATIONS\n    div(grad(u)) = 0\n"
                    "BOUNDARIES\n    REGION 1\n        START(0,0) NATURAL(u) = 0 LINE TO (1,0)\n"
                    "        VALUE(u) = 1 LINE TO (1,1) NATURAL(u) = 0 LINE TO (0,1)\n"
                    "        VALUE(u) = 0 LINE TO CLOSE\nPLOTS\n    CONTOUR(u) PAINTED\nEND\n"))
        << error;
    Plot& p = plot();
    PlotBase& b = domain_of(p);
    PlotRange r;
    const DVector u = values(p, 1, r);
    DVector levels;
    // Nine levels, 0.1 to 0.9, bound eight bands.
    for (int i = 1; i <= 9; i++)
        levels.push(0.1 * i);
    const double w[4] = {0, 0, 1, 1};
    p.drawing.page_list->set_export_layout();
    p.show_extremes = 0;
    ContourPlots::contour_plot(p, w, r, u, levels, 0, 0, {});
    (void)b;
    // contour_plot was called directly, without the drawing step that swaps the lists, so the new
    // ones are brought to the front here before the export.
    p.drawing.page_list->swap_lists();
    const std::string eps = (dir / "bands").string();
    p.drawing.export_drawing(eps.c_str(), 2, 800, 1);
    const std::string png = (dir / "bands.png").string();
    // At 72 dots per inch one pixel is one PostScript point, so page positions turn into pixels
    // without a further scale.
    ASSERT_EQ(run_program({"gs", "-dSAFE", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                           "-sDEVICE=png16m", "-sOutputFile=" + png, eps + ".eps"},
                          (dir / "gs.log").string()),
              0);
    RgbImage image;
    ASSERT_TRUE(image.read(png));
    const int n = levels.length();
    for (int i = 1; i < n; i++) {
        // The middle of band i, between levels i and i + 1, half way up.
        const double x = 0.1 * i + 0.05, y = 0.5;
        // The band count is n - 1 = 8, and i runs from 1 to 8. The mask keeps the low 24 bits,
        // from which red, green and blue are taken from the top down.
        const uint32_t word =
            palette.words[(size_t)PlotStyle::level_color(&p.style, i, n - 1)] & 0xFFFFFF;
        const std::array<int, 3> colour = {int(word >> 16), int(word >> 8 & 0xFF),
                                           int(word & 0xFF)};
        const int px = 16 + int(512 * p.drawing.page_x(x));
        // Image rows count downwards while page y grows upwards, hence the subtraction.
        const int py = 546 - int(510 * p.drawing.page_y(y));
        const auto seen = image.at(px, py);
        for (int k = 0; k < 3; k++) // the file's colours have three decimals
            EXPECT_NEAR(seen[(size_t)k], colour[(size_t)k], 2) << "band " << i;
    }
}

TEST_F(ContourRun, IntegralsOverThePlaneAndOverTheBodyOfRevolution) {
    ASSERT_TRUE(run("TITLE 'plane'\nVARIABLES\n    u\nEQUATIONS\n    div(grad(u)) = 0\n"
                    "BOUNDARIES\n    REGION 1\n        START(0,0) VALUE(u) = x + y\n"
                    "        LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n"
                    "PLOTS\n    CONTOUR(u) AREA_INTEGRATE\nEND\n"))
        << error;
    {
        Plot& p = plot();
        domain_of(p);
        PlotRange r;
        // Over the rectangle 2 by 1 the integral of x is 2 and that of y is 1, together 3. The
        // field is linear, so the plot mesh adds no error beyond rounding.
        EXPECT_NEAR(ContourPlots::integrate_2dplot(p, values(p, 1, r)), 3, 1e-12);
    }
    ASSERT_TRUE(run("TITLE 'rod'\nCOORDINATES\n    XCYLINDER('Z','R')\nVARIABLES\n    u\n"
                    "EQUATIONS\n    div(grad(u)) = 0\nBOUNDARIES\n    REGION 1\n"
                    "        START(0,0) VALUE(u) = 1 LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n"
                    "PLOTS\n    CONTOUR(1) VOL_INTEGRATE\nEND\n"))
        << error;
    {
        Plot& p = plot();
        ASSERT_TRUE(p.volume);
        domain_of(p);
        PlotRange r;
        // Here the second coordinate is the radius. The volume is 2 pi times the integral of r
        // from 0 to 1, which is 1/2, times the length 2. That gives 2 pi, written as 8 atan(1).
        EXPECT_NEAR(ContourPlots::integrate_2dplot(p, values(p, 1, r)), 8 * std::atan(1.0), 1e-9);
    }
    // YCYLINDER (r, z): the radius is the first coordinate, so the body of
    // r in [0, 2], z in [0, 1] is 4 pi (2 pi with the second coordinate).
    ASSERT_TRUE(run("TITLE 'disk'\nCOORDINATES\n    YCYLINDER('R','Z')\nVARIABLES\n    u\n"
                    "EQUATIONS\n    div(grad(u)) = 0\nBOUNDARIES\n    REGION 1\n"
                    "        START(0,0) VALUE(u) = 1 LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\n"
                    "PLOTS\n    CONTOUR(1) VOL_INTEGRATE\nEND\n"))
        << error;
    Plot& p = plot();
    ASSERT_TRUE(p.volume);
    domain_of(p);
    PlotRange r;
    // The integral of r from 0 to 2 is 2 and the height is 1, so 2 pi * 2 * 1 = 4 pi, which is 16
    // atan(1).
    EXPECT_NEAR(ContourPlots::integrate_2dplot(p, values(p, 1, r)), 16 * std::atan(1.0), 1e-9);
}

TEST_F(ContourRun, TheGridExportWritesTheSolutionAtItsPoints) {
    ASSERT_TRUE(run(square("    CONTOUR(u) EXPORT(3, 2)"))) << error;
    const std::string text = print_file();
    const size_t data = text.find(" DATA \n");
    ASSERT_NE(data, std::string::npos) << text;
    // The lines after the closing brace give, for each axis, a name, a count and then the
    // coordinates. EXPORT(3, 2) means 3 points in x and 2 in y.
    std::istringstream head(text.substr(text.find("}\n") + 2, data));
    std::string name;
    int nx = 0, ny = 0;
    double xs[3], ys[2];
    head >> name >> nx >> xs[0] >> xs[1] >> xs[2] >> name >> ny >> ys[0] >> ys[1];
    ASSERT_EQ(nx, 3);
    ASSERT_EQ(ny, 2);
    // Three points spread over [0, 1] include both ends, so the middle one is 0.5.
    EXPECT_EQ(xs[1], 0.5);
    std::istringstream body(text.substr(data + 7));
    // The values follow with x running fastest: all three x for y = 0, then all three for y = 1.
    for (double y : ys)
        for (double x : xs) {
            // If the text has run out, the read leaves v untouched. NAN then fails the comparison,
            // whereas a start of 0 would pass at the corner (0, 0).
            double v = NAN;
            body >> v;
            EXPECT_NEAR(v, x * x + y, 1e-9) << x << "," << y;
        }

    // The grid export takes one expression only. A second one is refused when the script is run,
    // and the error names the line of the CONTOUR statement.
    ASSERT_FALSE(run(square("    CONTOUR(u, x) EXPORT(3, 2)")));
    EXPECT_EQ(error, "Too Many Table Functions");
    EXPECT_EQ(error_line, 13);
}

// Unlike the tests above, this one runs the whole drawing step and does not prepare the domain or
// the values itself.
TEST_F(ContourRun, TheDrawingStepValidatesEvaluatesAndDrawsTheLevels) {
    ASSERT_TRUE(run(square("    CONTOUR(u) AREA_INTEGRATE")));
    Plot& p = plot();
    Evaluator& e = evaluator();
    ContourPlots::do_plot(p, false, &e, &e);
    ASSERT_NE(p.base->plot_mesh, nullptr);
    ASSERT_EQ(p.ranges.size(), 1u);
    // x^2 + y is smallest at the corner (0, 0), with 0, and largest at (1, 1), with 2.
    EXPECT_NEAR(p.ranges[0].data_min, 0, 1e-9);
    EXPECT_NEAR(p.ranges[0].data_max, 2, 1e-9);
    // x^2 + y over the unit square, linear on each plot cell of longest side e.
    const double e2 = std::pow(longest_side(*p.base->plot_mesh), 2);
    // The exact integral is 1/3 + 1/2. The field is convex, so its linear interpolation never lies
    // below it and the plotted integral can only be too large, by at most e^2 / 4. The 1e-12
    // allows for rounding.
    EXPECT_GE(p.integrals[1], 1.0 / 3 + 0.5 - 1e-12);
    EXPECT_LE(p.integrals[1], 1.0 / 3 + 0.5 + e2 / 4);
    EXPECT_NEAR(p.window[2], 1, 1e-9) << p.window[0] << " " << p.window[3];
    // Shown: the step swaps the new lists to the front.
    const std::vector<DrawRecord> main = shown_records(*p.drawing.page_list->list(1));
    EXPECT_GT(of_op(main, DLpoly).size(), 10u);
    bool labelled = false;
    // With a single expression the labels are bare letters, without the number that tells two
    // expressions apart.
    for (const std::string& t : printed(main))
        labelled |= std::regex_match(t, std::regex("[a-z]"));
    EXPECT_TRUE(labelled);
}

// Works on a mesh made by hand with u = x, so the band of each node follows from its column and no
// solve is needed.
TEST(ContourBands, MergedPaintingListsTheCellsAcrossBandsOrOutsideThem) {
    PlotMesh m(nullptr, 2, nullptr);
    make_square(m, 4);
    m.resolve_nabors2();
    PlotBase b(nullptr, 1);
    b.plot_mesh = &m; // not owned: no deleter
    DVector u;
    u.resize(m.nnodes, m.nnodes);
    for (int n = 1; n <= m.nnodes; n++)
        u[n] = m.pos[n].x;
    struct Case {
        std::vector<double> levels;
        std::vector<double> columns; // left x of the listed cells' columns
    };
    // Bands [0, 0.5) and [0.5, 1): x = 1 lies in none.
    const Case cases[] = {{{0.5}, {}}, {{0, 0.5, 1}, {0.25, 0.75}}};
    for (const Case& c : cases) {
        DVector levels;
        for (double l : c.levels)
            levels.push(l);
        LVector cells;
        ContourPlots::merge_paint_contours(b, u, levels, cells);
        std::vector<int> expected;
        for (int k = 1; k <= m.ncells; k++) {
            // The smallest x of its corners tells a cell's column. No node lies beyond 1, so that
            // is a sufficient start.
            double x0 = 1;
            for (int j = 1; j <= 3; j++)
                x0 = std::min(x0, m.pos[m.nodix(k, j)].x);
            for (double x : c.columns)
                if (std::fabs(x0 - x) < 1e-12) expected.push_back(k);
        }
        ASSERT_EQ(cells.length(), (int)expected.size()) << c.levels.size() << " levels";
        // The expected cells were collected in ascending order, so this also checks the order of
        // the list.
        for (int i = 1; i <= cells.length(); i++)
            EXPECT_EQ(cells[i], expected[(size_t)i - 1]);
    }
    // The mesh is a local of this test, so the borrowed pointer is dropped before the plot base is
    // destroyed.
    b.plot_mesh = nullptr;
}

TEST_F(ContourRun, TheBoundaryIsDrawnBlackAndFeatureSidesByFeatureplot) {
    ASSERT_TRUE(run(square("    CONTOUR(u)"))) << error;
    Plot& p = plot();
    PlotBase& b = domain_of(p);
    PlotMesh& m = *b.plot_mesh;
    ASSERT_TRUE(m.validsides);
    // One inner side flagged as a feature, with a boundary id of its own.
    int feature = 0;
    // An inner side has a live cell number on both sides and no positive boundary id. The search
    // stops at the first one.
    for (int s = 1; s <= m.nsides && !feature; s++)
        if (m.sbdid[s] <= 0 && m.sidecells(s, 1) > 0 && m.sidecells(s, 2) > 0) feature = s;
    ASSERT_GT(feature, 0);
    m.sbdid[feature] = 99;
    m.sideflags[feature] |= 0x80;
    int outer = 0; // sides with one cell, each drawn once
    // The comparison yields 0 or 1, so this counts the cell sides that have no neighbour, each of
    // which is one boundary line.
    for (int c = 1; c <= m.ncells; c++)
        for (int k = 1; k <= 3; k++)
            outer += m.is_live_cell(c) && m.nabor(c, k) == 0;
    struct Case {
        int featureplot, pens_of_feature, lines;
    };
    // 255: no feature sides; 80: gray75, drawn from both of its cells.
    for (const Case& c : {Case{255, 0, outer}, Case{80, 2, outer + 2}}) {
        pd->FEATUREPLOT = (int16_t)c.featureplot;
        // Each case draws into a fresh drawing, so the counts do not include records of the case
        // before.
        Drawing d(nullptr, &p.style);
        d.set_window(0, 0, 1, 1, 0, true);
        ContourPlots::show_boundary(b, d);
        const std::vector<DrawRecord> r = built_records(*d.page_list->list(1));
        EXPECT_EQ((int)of_op(r, DLdraw).size(), c.lines) << c.featureplot;
        int grey = 0;
        // Counts the pen changes to gray75. The feature side is drawn once from each neighbouring
        // cell, which gives two changes and two extra lines.
        for (const DrawRecord& x : r)
            grey += x.op == DLpencolorop && x.words.at(0) == (uint32_t)palette_gray75;
        EXPECT_EQ(grey, c.pens_of_feature) << c.featureplot;
    }
}
