// Line plot meshes of FROM ... TO lines and boundary paths, the curves and
// integrals along them, their text export, ARRAY plots and the curve plotter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "lineplots/ArrayPlot.h"
#include "lineplots/LineExport.h"
#include "lineplots/LineGeometry.h"
#include "lineplots/LineMeshes.h"
#include "lineplots/LinePlots.h"
#include "lineplots/Lineout.h"
#include "lineplots/LoopMeshes.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "plots/PlotMesh.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "solve/SolveEvaluator.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "support/DomainScript.h"
#include "support/DrawRecords.h"
#include "lists/DrawOps.h"
#include "support/ParamEvaluator.h"
#include "support/TreeBuild.h"
#include "trees/IDRecord.h"
#include "vocabulary/Parameter.h"

namespace {

// A script gridded and analysed, with an evaluator on its (zero) solution.
struct LinePlots : DomainScript {
    // Set by run_script through grid_and_analyse and then handed to the evaluator; this struct
    // does not free it.
    SolutionSet* u = nullptr;
    std::unique_ptr<SolveEvaluator> ev;

    // The script's plots section after a Poisson problem on the given boundaries.
    void SetUp() override {
        DomainScript::SetUp();
        ColorNameTable::build_palette(palette, 7);
    }
    // The pieces are joined without separators, so boundaries, plots and definitions each have to
    // end in a newline or the next section keyword would run into their last line. The DEFINITIONS
    // heading is written only when there is something to put under it.
    bool run(const std::string& boundaries, const std::string& plots,
             const std::string& definitions = "") {
        const std::string text = "TITLE 'lines'\nVARIABLES u\n" +
                                 (definitions.empty() ? "" : "DEFINITIONS\n" + definitions) +
                                 "EQUATIONS div(grad(u)) + 1 = 0\nBOUNDARIES\n" + boundaries +
                                 "PLOTS\n" + plots + "END\n";
        return run_script(text);
    }
    // The whole script read, gridded and analysed.
    bool run_script(const std::string& text) {
        // The evaluator was built from the previous problem and solution, so it is dropped before
        // read puts a new script in their place.
        ev.reset();
        if (!read(text)) return false;
        return attempt([&] {
            u = grid_and_analyse(true);
            ev = std::make_unique<SolveEvaluator>(*pd, *u, 0.0);
        });
    }
    // Plots are numbered from 1, in the order in which the script's PLOTS section lists them.
    Plot& plot(int i) { return *(*pd->plots)[i]; }
    Evaluator& e() { return ev->evaluator(); }
    // Validates plot i's line domain and evaluates its curves (and integrals).
    bool curves(int i) {
        // The steps depend on each other: the base must know which plot it serves before setup and
        // validation, the plot mesh must exist before curves can be evaluated on it, and the
        // integrals are taken from the evaluated data. False means that the line has nothing to
        // sample, and the data step is then skipped. Script errors are not caught here, so a test
        // that expects one wraps the call in attempt.
        Plot& p = plot(i);
        p.base->served = &p;
        p.plot_setup(false, &e(), &e());
        if (!LineMeshes::validate_1d_plotmesh(*p.base, *pd->mesh, e())) return false;
        Lineout::build_lineout_data(p, *pd->mesh, p.data, p.ranges[0], e(), &e());
        Lineout::integrate_1dplot(p, p.integrals, p.data);
        return true;
    }
    PlotMesh& line(int i) { return *plot(i).base->plot_mesh; }
};

const char* square =
    "  REGION 1 START 'outer' (0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";
// Region 2 lies over the right half of region 1, which makes x = 1 an interface inside the 2 by 1
// rectangle.
const char* two_squares = "  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (2,0) TO (2,1) TO (0,1) TO "
                          "CLOSE\n  REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO (1,1) TO CLOSE\n";

} // namespace

TEST_F(LinePlots, AStraightLineIsSampledAlongItsLengthAndIntegrated) {
    ASSERT_TRUE(run(square, "ELEVATION(x) FROM (0,0) TO (1,0)\n"
                            "ELEVATION(x) FROM (-1,0.5) TO (2,0.5)\n"))
        << error;
    ASSERT_TRUE(curves(1));
    // In a line's plot mesh pos.x is the place along the plot axis, while REFPOS is the sampled
    // point in the problem's own coordinates. On this line along y = 0 from x = 0 the two agree.
    const PlotMesh& a = line(1);
    ASSERT_GT(a.nnodes, 2);
    EXPECT_NEAR(plot(1).integrals[1], 0.5, 1e-9);
    // Nodes in path order, each carrying x as its value, the ends at 0 and 1.
    for (int n = 2; n <= a.nnodes; n++)
        EXPECT_GT(a.pos.elem[n].x, a.pos.elem[n - 1].x);
    for (int n = 1; n <= a.nnodes; n++)
        EXPECT_NEAR(plot(1).data[0][n], a.REFPOS.elem[n].x, 1e-12);
    EXPECT_NEAR(a.REFPOS.elem[a.nnodes].x, 1, 1e-12);
    // The line runs along x, so its axis carries the coordinate's title.
    EXPECT_EQ(plot(1).base->axis_tag, 1);
    EXPECT_STREQ(plot(1).base->axis_titles[0].c_str(), "X");
    // The picture's window: the nodes' x range and the values' range, padded by 5 %.
    Lineout::elevation(plot(1), plot(1).ranges[0], plot(1).data);
    EXPECT_NEAR(plot(1).drawing.world.xmin, -0.05, 1e-9);
    EXPECT_NEAR(plot(1).drawing.world.xmax, 1.05, 1e-9);
    EXPECT_NEAR(plot(1).drawing.world.ymin, -0.05, 1e-9);
    EXPECT_NEAR(plot(1).drawing.world.ymax, 1.05, 1e-9);
    // A line from outside to outside is clipped at the entry and exit points.
    ASSERT_TRUE(curves(2));
    const PlotMesh& b = line(2);
    EXPECT_NEAR(b.REFPOS.elem[1].x, 0, 1e-6);
    EXPECT_NEAR(b.REFPOS.elem[b.nnodes].x, 1, 1e-6);
    EXPECT_NEAR(b.REFPOS.elem[1].y, 0.5, 1e-12);
    EXPECT_NEAR(plot(2).integrals[1], 0.5, 1e-6);
    // Each clipped end may be off by 1e-6, so the length is allowed twice that; the line as
    // written is 3 long.
    EXPECT_NEAR(plot(2).base->line.length, 1, 2e-6); // the clipped length
    // Mark 2 stands on the node that opens a run and mark 3 on the node that closes it. Later
    // tests count these marks to find how many separate runs a line has.
    EXPECT_EQ(b.nodemark.elem[1], 2);
    EXPECT_EQ(b.nodemark.elem[b.nnodes], 3);
}

TEST_F(LinePlots, TwoCurvesTakeTheirLevelColoursAndLegendLines) {
    ASSERT_TRUE(run(square, "ELEVATION(x, 2*x) FROM (0,0.5) TO (1,0.5)\n")) << error;
    ASSERT_TRUE(curves(1));
    Plot& p = plot(1);
    Lineout::elevation(p, p.ranges[0], p.data);
    // List 2 of the page holds the legend and list 1 the picture itself.
    const auto legend = printed(built_records(*p.drawing.page_list->list(2)));
    EXPECT_NE(std::find(legend.begin(), legend.end(), "1: x"), legend.end());
    EXPECT_NE(std::find(legend.begin(), legend.end(), "2: 2*x"), legend.end());
    // Collects the pen colours in drawing order; the low 16 bits of the record's first word hold
    // the colour number.
    std::vector<int> pens;
    for (const DrawRecord& r : of_op(built_records(*p.drawing.page_list->list(1)), DLpencolorop))
        pens.push_back(int(r.words.at(0) & 0xFFFF));
    const int c1 = PlotStyle::level_color(&p.style, 1, 2),
              c2 = PlotStyle::level_color(&p.style, 2, 2);
    // Were the two colours equal, the search for the second would stop at the first one's own
    // entry and prove nothing.
    ASSERT_NE(c1, c2);
    const auto first = std::find(pens.begin(), pens.end(), c1);
    ASSERT_NE(first, pens.end());
    // Searching from the first colour onwards also checks the order: curve 1 has to be drawn
    // before curve 2.
    EXPECT_NE(std::find(first, pens.end(), c2), pens.end());
    // Both curves span 0 to 2: the window covers the larger one.
    EXPECT_NEAR(p.drawing.world.ymax, 2.1, 1e-9);
}

TEST_F(LinePlots, ALineAcrossAHoleHasTwoRuns) {
    ASSERT_TRUE(run("  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (3,0) TO (3,1) TO (0,1) TO CLOSE\n"
                    "  EXCLUDE 'hole' START(1,0.25) LINE TO (2,0.25) TO (2,0.75) TO (1,0.75) TO "
                    "CLOSE\n",
                    "ELEVATION(1) FROM (0.1,0.5) TO (2.9,0.5)\n"))
        << error;
    ASSERT_TRUE(curves(1));
    const PlotMesh& P = line(1);
    // A run opens with mark 2, so counting the 2s shows whether the hole really broke the line.
    int starts = 0;
    for (int n = 1; n <= P.nnodes; n++)
        starts += P.nodemark.elem[n] == 2;
    EXPECT_EQ(starts, 2);
    // The curve covers 0.1 to 1 and 2 to 2.9, pulled onto the hole's sides.
    EXPECT_NEAR(plot(1).integrals[1], 1.8, 1e-6);
}

TEST_F(LinePlots, ALineAcrossTwoRegionsIsSplitAtTheInterface) {
    ASSERT_TRUE(run(two_squares, "ELEVATION(x) FROM (0.05,0.5) TO (1.93,0.5)\n")) << error;
    ASSERT_TRUE(curves(1));
    const PlotMesh& P = line(1);
    // The crossings are node numbers, not coordinates: the first node, the one on the interface at
    // x = 1 and the last one.
    const LVector& x = plot(1).base->line.crossings;
    ASSERT_EQ(x.length(), 3);
    EXPECT_EQ(x[1], 1);
    EXPECT_EQ(x[3], P.nnodes);
    EXPECT_NEAR(P.REFPOS.elem[x[2]].x, 1, 1e-6);
    // The cells on either side sample their own region.
    for (int c = 1; c <= P.ncells; c++) {
        if (!P.is_live_cell(c)) continue;
        // The middle of the cell decides its side, because an end node may lie on the interface
        // and so belong to both regions.
        const double mid = (P.REFPOS.elem[P.nodix(c, 1)].x + P.REFPOS.elem[P.nodix(c, 2)].x) / 2;
        // REFCELL leads from a plot cell to the problem mesh cell it samples, and cellreg gives
        // that cell's region.
        EXPECT_EQ(pd->mesh->cellreg[P.REFCELL[c]], mid < 1 ? 1 : 2) << c;
    }
}

TEST_F(LinePlots, ABoundaryPathRunsRoundTheSquare) {
    ASSERT_TRUE(run(square, "ELEVATION(1) ON 'outer'\n")) << error;
    ASSERT_TRUE(curves(1));
    const PlotBase& b = *plot(1).base;
    const PlotMesh& P = line(1);
    EXPECT_NEAR(b.line.length, 4, 1e-12);
    EXPECT_NEAR(b.line.x_max, 4, 1e-12);
    EXPECT_NEAR(plot(1).integrals[1], 4, 1e-9);
    // The vertices are node numbers: four corners and, because the path is closed, the starting
    // corner once more at the end.
    ASSERT_EQ(b.line.vertices.length(), 5);
    const DPoint3 &first = P.REFPOS.elem[b.line.vertices[1]],
                  &last = P.REFPOS.elem[b.line.vertices[5]];
    EXPECT_NEAR(LineGeometry::distance(first, last), 0, 1e-12);
    // One run: a closed path's last node lies on its first.
    int starts = 0;
    for (int n = 1; n <= P.nnodes; n++)
        starts += P.nodemark.elem[n] == 2;
    EXPECT_EQ(starts, 1);
    // The picture: the closed path's last vertex is labelled 1 in the legend and on
    // the axis, each vertex carries a marker, the legend lists the expression.
    Plot& p = plot(1);
    // The legend and axis labels read below exist only after the picture has been built; curves
    // alone does not draw.
    Lineout::elevation(p, p.ranges[0], p.data);
    EXPECT_EQ(b.line.closed, 1);
    const auto legend = printed(built_records(*p.drawing.page_list->list(2)));
    const auto main = printed(built_records(*p.drawing.page_list->list(1)));
    const std::vector<std::string> vertices = {"1", "2", "3", "4", "1"};
    EXPECT_EQ(std::vector<std::string>(legend.begin(), legend.begin() + 5), vertices);
    // The first 1 is the curve's number, the second the expression that was plotted.
    EXPECT_NE(std::find(legend.begin(), legend.end(), "1: 1"), legend.end());
    // Five markers for four corners: the closing vertex gets a marker of its own, at the far end
    // of the axis.
    EXPECT_EQ(std::count(main.begin(), main.end(), "^"), 5);
    EXPECT_EQ(std::vector<std::string>(main.end() - 5, main.end()), vertices);
}

TEST_F(LinePlots, APathOfTwoPiecesJumpsTheGapBetweenThem) {
    ASSERT_TRUE(run("  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                    "  FEATURE START 'cut' (0,0.25) LINE TO (1,0.25)\n"
                    "  FEATURE START 'cut' (0,0.75) LINE TO (1,0.75)\n",
                    "ELEVATION(y) ON 'cut'\n"))
        << error;
    ASSERT_TRUE(curves(1));
    const PlotBase& b = *plot(1).base;
    const PlotMesh& P = line(1);
    // The first piece ends at (1,0.25) and the next starts at (0,0.75), so the jump is sqrt(1 +
    // 0.25), about 1.118. The axis therefore ends near 3.118 although the path itself is 2 long.
    const double gap = std::sqrt(1 + 0.25);
    EXPECT_NEAR(b.line.x_max, 2 + gap, 1e-9);
    EXPECT_NEAR(b.line.length, 2, 1e-9); // the path's own length, without the gap
    int starts = 0, ends = 0;
    for (int n = 1; n <= P.nnodes; n++)
        starts += P.nodemark.elem[n] == 2, ends += P.nodemark.elem[n] == 3;
    // Each piece opens and closes its own run, so that no curve is drawn or integrated across the
    // jump.
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(ends, 2);
    // Each piece is sampled once, on its own line: y is 0.25, then 0.75.
    EXPECT_NEAR(plot(1).integrals[1], 0.25 + 0.75, 1e-9);
}

TEST_F(LinePlots, ScriptErrorsOfLineDomains) {
    struct Case {
        const char* what;
        const char* plots;
        const char* message;
    };
    // In the second case the region named 'hole' is an ordinary one standing apart at x from 2 to
    // 3. The path 'outer' borders region 1 alone, so restricting it to 'hole' leaves no cells to
    // sample.
    const std::vector<Case> cases = {
        {"coinciding ends", "ELEVATION(x) FROM (0.5,0.5) TO (0.5,0.5)\n", "ZERO Length Plot Axis"},
        {"a path bordering no listed region", "ELEVATION(x) ON 'outer' ON REGION 'hole'\n",
         "Plot path selects no cells!\nDid you mean to use a FEATURE?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(run(std::string(square) +
                            "  REGION 'hole' START(2,0) LINE TO (3,0) TO (3,1) TO (2,1) TO CLOSE\n",
                        c.plots))
            << error;
        // Both scripts read and analyse without complaint; the error comes up only when the line's
        // mesh is made, and attempt keeps its message in error.
        EXPECT_FALSE(attempt([&] { curves(1); }));
        EXPECT_EQ(error, c.message);
    }
}

TEST_F(LinePlots, TheExportResamplesEvenDistances) {
    ASSERT_TRUE(run(square, "ELEVATION(x*x) FROM (0,0.2) TO (1,0.2) EXPORT(11) NOHEADER\n"))
        << error;
    ASSERT_TRUE(curves(1));
    Plot& p = plot(1);
    // The sequence number is set by hand because print_lineout is called directly here; the file
    // read back is run.p01.
    p.sequence = 1;
    LineExport::print_lineout(p, p.data, p.integrals);
    const std::string text = read_text((dir / "run.p01").string());
    std::istringstream in(text);
    std::string word;
    int count = 0;
    in >> word >> count;
    // The file opens with the axis name and the number of points, followed by that many distances.
    // The values come later, under a DATA heading with the expression.
    EXPECT_EQ(word, "X");
    ASSERT_EQ(count, 11) << text;
    std::vector<double> x(11), v(11);
    for (double& d : x)
        in >> d;
    const size_t at = text.find("DATA { x*x }\n");
    ASSERT_NE(at, std::string::npos) << text;
    // Between the DATA heading and the values stands a line with the integral. Reading starts
    // after that line's newline, so that the integral is not taken for the first value.
    std::istringstream values(text.substr(text.find('\n', text.find("Integral=", at)) + 1));
    for (double& d : v)
        values >> d;
    for (int k = 0; k < 11; k++) {
        // Eleven points from 0 to 1 are 0.1 apart, whatever the spacing of the nodes the curve was
        // evaluated on.
        EXPECT_NEAR(x[k], 0.1 * k, 1e-12);
        // Linear interpolation of x^2 between nodes at most h^2/4 off.
        EXPECT_NEAR(v[k], x[k] * x[k], 1e-3);
    }
}

// ARRAY plots over parameters of the given lengths, without a base array.
struct ArrayPlots : ParamEvaluatorTest {
    // The parameters receive bare pointers to these records. Holding each through its own
    // unique_ptr keeps its address fixed when the vector grows.
    std::vector<std::unique_ptr<IDRecord>> names;
    // Declared before plot, which is given a pointer to it, so that it is destroyed after plot.
    PlotBase base{nullptr, 1};
    std::unique_ptr<Plot> plot{make_plot(plot_kind::elevation, nullptr)};
    // Element i of the new array is i squared, so a length of 3 gives 1, 4, 9. The names run A0,
    // A1 and so on in the order of the calls.
    void add_array(int length) {
        char name[16];
        std::snprintf(name, sizeof name, "A%zu", names.size());
        names.push_back(std::make_unique<IDRecord>(name));
        const int n = params.add(names.back().get());
        for (int i = 1; i <= length; i++)
            params.record(n).elements.push(tb::num(i * i));
        Tree* t = new Tree(op::arrayref, n);
        // The reference is built by hand and goes through no analysis, so its value class has to
        // be set here.
        t->value_class = (uint8_t)ValueClass::Array;
        plot->expressions.push(t);
    }
    void SetUp() override {
        ParamEvaluatorTest::SetUp();
        ColorNameTable::build_palette(palette, 7);
        plot->base = &base;
        plot->array_flag = 1;
        // The tests pass ranges[0] by reference to array_plot, so one entry has to exist
        // beforehand.
        plot->ranges.assign(1, PlotRange());
    }
};

TEST_F(ArrayPlots, ArraysOfDifferentLengthsAreRefused) {
    add_array(5);
    add_array(6);
    const auto x = tb::raised([&] { ArrayPlot::array_plot(*plot, plot->ranges[0], *e); });
    // The length that does not fit comes first, then the length set by the first array.
    EXPECT_EQ(x.second, "ARRAYS are different length (6 : 5)");
}

TEST_F(ArrayPlots, SeveralArraysAreExportedRowByRow) {
    JobRecord job;
    // The process number in the name keeps test processes that run at the same time out of each
    // other's directory.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lines_array_export_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    PDEData pd(&job, "arr", (dir.string() + "/").c_str(), 1, false);
    pd.name.set("arr");
    pd.folder.set((dir.string() + "/").c_str());
    plot->problem = &pd;
    plot->kind_number = 1;
    plot->export_flag = 1;
    plot->noheader = 1;
    plot->sequence = 1;
    add_array(3);
    add_array(3);
    ArrayPlot::array_plot(*plot, plot->ranges[0], *e);
    std::ifstream in(dir / "arr.p01");
    std::vector<std::vector<double>> rows;
    for (std::string l; std::getline(in, l);) {
        std::istringstream words(l);
        std::vector<double> row;
        for (double v; words >> v;)
            row.push_back(v);
        // A line that does not begin with a number yields an empty row and is left out of the
        // comparison.
        if (!row.empty()) rows.push_back(row);
    }
    std::filesystem::remove_all(dir);
    // The problem is local to this test while plot belongs to the fixture and lives longer, so the
    // pointer is cleared before the problem goes away.
    plot->problem = nullptr;
    // Each row holds the index and then that element of every array: the second row is 2, 4, 4.
    const std::vector<std::vector<double>> expected = {{1, 1, 1}, {2, 4, 4}, {3, 9, 9}};
    EXPECT_EQ(rows, expected);
}

TEST_F(ArrayPlots, AnArrayIsDrawnAgainstItsIndicesAndIntegrated) {
    add_array(5);
    plot->integrate = 1;
    ArrayPlot::array_plot(*plot, plot->ranges[0], *e);
    ASSERT_EQ(plot->data.size(), 1u);
    EXPECT_EQ(plot->data[0].length(), 5);
    // x^2 over 1..5 by Simpson pairs: exact, 124/3.
    EXPECT_NEAR(plot->integrals[1], 124.0 / 3, 1e-12);
    // The window: indices 1 to 5 and the values 1 to 25, padded by 5 %.
    EXPECT_NEAR(plot->drawing.world.xmin, 1 - 0.2, 1e-12);
    // 5 % of the value span 25 - 1 = 24 is 1.2, just as 5 % of the index span 4 gives the 0.2
    // above.
    EXPECT_NEAR(plot->drawing.world.ymax, 25 + 1.2, 1e-12);
}

// The legend stands upright at the left of its region (20 columns by the title
// rows): "ARRAY" two rows below the top, then one line per array, the first two
// rows below it.
TEST_F(ArrayPlots, TheLegendIsUprightAndListsTheArraysUnderItsTitle) {
    add_array(4);
    add_array(4);
    plot->legends.append("A0");
    plot->legends.append("A1");
    ArrayPlot::array_plot(*plot, plot->ranges[0], *e);
    ASSERT_TRUE(plot->drawing.page_list);
    const double rows = plot->style.title_rows;
    // The lowest line checked stands five rows below the top, so the region needs more than that
    // many rows to hold it.
    ASSERT_GT(rows, 6);
    const std::vector<DrawRecord> r = built_records(*plot->drawing.page_list->list(2));
    const struct {
        const char* text;
        double row;
    } lines[] = {{"ARRAY", rows - 2}, {"1: A0", rows - 4}, {"2: A1", rows - 5}};
    for (const auto& l : lines) {
        const auto at = std::find_if(r.begin(), r.end(), [&](const DrawRecord& d) {
            return d.op == DLprint && d.text() == l.text;
        });
        ASSERT_NE(at, r.end()) << l.text;
        // Moves and fonts are separate records that take effect on the text after them. The search
        // therefore runs backwards from the print record to the nearest move, and below in the
        // same way to the nearest font.
        const auto move = std::find_if(std::make_reverse_iterator(at), r.rend(),
                                       [](const DrawRecord& d) { return d.op == DLmove; });
        ASSERT_NE(move, r.rend()) << l.text;
        // Positions are fractions of the region: column 1 of 20 across and, for "1: A0", (rows -
        // 4) / rows up.
        EXPECT_NEAR(move->f(0), 1.0 / 20, 1e-6) << l.text;
        EXPECT_NEAR(move->f(1), l.row / rows, 1e-6) << l.text;
        const auto font = std::find_if(std::make_reverse_iterator(at), r.rend(),
                                       [](const DrawRecord& d) { return d.op == DLtxfont; });
        ASSERT_NE(font, r.rend()) << l.text;
        // The low 12 bits of the font record's first word hold the angle.
        EXPECT_EQ(font->words[0] & 0xFFFu, 0u) << l.text; // angle 0
    }
}

TEST_F(LinePlots, LoopPointsAreSpacedAlongEachEdge) {
    ASSERT_TRUE(run("  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                    "  FEATURE START 'cut' (0,0.5) LINE TO (1,0.5)\n",
                    "ELEVATION(x) ON 'cut'\n"))
        << error;
    const int path = domain().find_path_name("cut");
    // Path numbers start at 1, so a positive result means that the name was found.
    ASSERT_GT(path, 0);
    DPoint3Vector points;
    LoopMeshes::get_loop_points(plot(1), path, 10, points);
    // Ten steps on an edge of length 1 give a spacing of 0.1. The end points are set in by a tenth
    // of it, 0.01, and the remaining 0.98 is cut into ten steps of 0.098, which makes eleven
    // points.
    ASSERT_EQ(points.length(), 11);
    EXPECT_NEAR(points[1].x, 0.01, 1e-12);
    for (int i = 2; i <= 10; i++)
        EXPECT_NEAR(points[i].x - points[i - 1].x, 0.098, 1e-12) << i;
    EXPECT_NEAR(points[11].x, 0.99, 1e-12);
}

TEST_F(LinePlots, AnEdgeShorterThanTheSpacingGetsOnePointAtItsMiddle) {
    ASSERT_TRUE(run("  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                    "  FEATURE START 'cut' (0,0.5) LINE TO (0.9,0.5) TO (0.9,0.6)\n",
                    "ELEVATION(x) ON 'cut'\n"))
        << error;
    DPoint3Vector points;
    // The 5 applies to the whole path, 0.9 + 0.1 = 1 long, hence the spacing of 0.2 for both
    // edges.
    LoopMeshes::get_loop_points(plot(1), domain().find_path_name("cut"), 5, points);
    // 0.9 long at spacing 0.2: 0.02, four at steps of 0.172, 0.88; then the middle of 0.1.
    const std::vector<double> x = {0.02, 0.192, 0.364, 0.536, 0.708, 0.88, 0.9};
    ASSERT_EQ(points.length(), 7);
    for (int i = 1; i <= 7; i++)
        EXPECT_NEAR(points[i].x, x[i - 1], 1e-12) << i;
    // The second edge rises from y = 0.5 to 0.6 at x = 0.9, so its single point lies at 0.55.
    EXPECT_NEAR(points[7].y, 0.55, 1e-12);
}

TEST_F(LinePlots, TheMeshOfAOneDimensionalProblemIsNumberedAlongX) {
    // The order of the PLOTS section fixes the numbers used below: 1 is the grid, 2 the line from
    // -1 to 2, 3 the path, 4 and 5 the lines beside the mesh, and 6 the line running backwards.
    const std::string text =
        "TITLE 'line'\nCOORDINATES CARTESIAN1\nVARIABLES u\n"
        "EQUATIONS dxx(u) + 1 = 0\nBOUNDARIES\n"
        "  REGION 1 START 'rod' (0) POINT VALUE(u) = 0 LINE TO (1) TO (3) POINT "
        "VALUE(u) = 0\nPLOTS GRID(x)\nELEVATION(x) FROM (-1) TO (2)\n"
        "ELEVATION(1) ON 'rod'\nELEVATION(1) FROM (4) TO (5)\nELEVATION(1) FROM (-2) TO (-1)\n"
        "ELEVATION(1) FROM (5) TO (1)\nEND\n";
    ASSERT_TRUE(run_script(text)) << error;
    Plot& grid = plot(1);
    // The grid plot does not go through curves, so the base is told here which plot it serves,
    // before validation.
    grid.base->served = &grid;
    ASSERT_EQ(grid.kind, plot_kind::mesh1d);
    ASSERT_TRUE(LineMeshes::validate_1d_plotmesh(*grid.base, *pd->mesh, e()));
    const PlotMesh& P = line(1);
    // Node numbers of the problem mesh may include nodes that are no longer live; the plot mesh
    // has one node for each live one.
    int live = 0;
    for (int n = 1; n <= pd->mesh->nnodes; n++)
        live += pd->mesh->is_live_node(n);
    EXPECT_EQ(P.nnodes, live);
    for (int n = 2; n <= P.nnodes; n++)
        EXPECT_GT(P.pos.elem[n].x, P.pos.elem[n - 1].x) << n;
    EXPECT_EQ(P.nodemark.elem[1], 2);
    EXPECT_EQ(P.nodemark.elem[P.nnodes], 3);
    // Drawn as an elevation of the node numbers over their positions.
    const bool drawn = attempt([&] { grid.do_plot(false, &e(), &e()); });
    ASSERT_TRUE(drawn) << error;
    ASSERT_EQ(grid.data.size(), 1u);
    // The value at a node is the node's own number, so the last value and the top of the range
    // both equal the node count.
    EXPECT_EQ(grid.data[0][P.nnodes], P.nnodes);
    EXPECT_EQ(grid.ranges[0].high, P.nnodes);
    // A named path of the interval runs over both its pieces.
    ASSERT_TRUE(curves(3));
    EXPECT_NEAR(plot(3).base->line.length, 3, 1e-12);
    EXPECT_NEAR(plot(3).integrals[1], 3, 1e-9);
    EXPECT_NEAR(plot(3).base->line.x_max, 3, 1e-12);
    // The path's vertices are the points 0, 1 and 3: two pieces and three ends.
    EXPECT_EQ(plot(3).base->line.vertices.length(), 3);
    // A line in one dimension is clamped to the mesh: x from 0 to 2.
    ASSERT_TRUE(curves(2));
    EXPECT_NEAR(plot(2).base->line.x_min, 0, 1e-12);
    EXPECT_NEAR(plot(2).base->line.x_max, 2, 1e-12);
    EXPECT_NEAR(plot(2).integrals[1], 2, 1e-9);
    // A line wholly past either end of the mesh has nothing to sample; one that runs
    // back from past its end is clamped there, x from 3 to 1.
    EXPECT_FALSE(curves(4));
    EXPECT_FALSE(curves(5));
    ASSERT_TRUE(curves(6));
    EXPECT_NEAR(plot(6).base->line.length, 2, 1e-5);
    // The integral of 1 is +2 although x falls along the line, since it is taken over the distance
    // travelled.
    EXPECT_NEAR(plot(6).integrals[1], 2, 1e-5);
}

TEST_F(LinePlots, TheElevationStepsDrawFrameAndCurves) {
    ASSERT_TRUE(run(square, "ELEVATION(x, 2*x) FROM (0,0.5) TO (1,0.5) INTEGRATE\n"
                            "ELEVATION(x) FROM (3,3) TO (4,4)\n"))
        << error;
    // do_plot goes through setup, evaluation and drawing in one call, so neither plot needs curves
    // first. The second line misses the domain, which must not raise an error.
    ASSERT_TRUE(attempt([&] {
        plot(1).do_plot(false, &e(), &e());
        plot(2).do_plot(false, &e(), &e());
    })) << error;
    EXPECT_NEAR(plot(1).integrals[1], 0.5, 1e-9);
    EXPECT_NEAR(plot(1).integrals[2], 1, 1e-9);
    // Bit 1 of this field marks a plot that was not drawn.
    EXPECT_EQ(plot(1).not_drawn_logged & 1, 0);
    // A line beside the domain has no plot mesh: the empty picture, no curves.
    EXPECT_TRUE(plot(2).data.empty());
}

TEST_F(LinePlots, FluxSpacedPointsShareTheFluxEqually) {
    ASSERT_TRUE(run("  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                    "  FEATURE START 'cut' (0.5,0) LINE TO (0.5,1)\n",
                    "CONTOUR(x)\n"))
        << error;
    Plot& p = plot(1);
    p.base->served = &p;
    ASSERT_TRUE(p.base->validate_plotmesh(*pd->mesh, e()));
    const PlotMesh& P = *p.base->plot_mesh;
    // u = x: the flux of grad u across the vertical cut grows with y at a steady rate.
    p.data.clear();
    // The contour values are filled in by hand as u = x, because the flux has to come from a known
    // field and the script's solution is zero.
    p.data.resize(1);
    p.data[0].resize(P.nnodes, P.nnodes);
    for (int n = 1; n <= P.nnodes; n++)
        p.data[0][n] = P.pos.elem[n].x;
    p.flux_spacing = 1;
    DPoint3Vector points;
    LoopMeshes::get_loop_points(p, domain().find_path_name("cut"), 10, points);
    // The field x sends a flux of 1 through the cut, so ten points stand for 0.1 each and sit at
    // the middle of their share: y = 0.05, 0.15 and so on up to 0.95.
    ASSERT_EQ(points.length(), 10);
    for (int k = 1; k <= 10; k++) {
        EXPECT_NEAR(points[k].x, 0.5, 1e-12);
        EXPECT_NEAR(points[k].y, (k - 0.5) / 10, 1e-9) << k;
    } // Without FLUX_SPACING the same walk measures the arc lengths.
    p.flux_spacing = 0;
    // Emptied first, so that the count below belongs to the second walk alone.
    points.resize(0, 0);
    LoopMeshes::get_loop_points(p, domain().find_path_name("cut"), 10, points);
    ASSERT_EQ(points.length(), 11);
    EXPECT_NEAR(points[1].y, 0.01, 1e-9);
    EXPECT_NEAR(points[11].y, 0.99, 1e-9);
}

TEST_F(LinePlots, TheSamplesElevationPlotsDrawAndExport) {
    std::ifstream in(std::string(MORVANE_SAMPLES) + "/plots_steady.pde");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(run_script(text)) << error;
    int drawn = 0;
    for (int i = 1; i <= pd->plots->count; i++) {
        Plot& p = plot(i);
        // Other kinds of plot in the sample are passed over; a monitor drawn as an elevation
        // counts as well.
        if (p.kind != plot_kind::elevation) continue;
        SCOPED_TRACE(i);
        EXPECT_TRUE(attempt([&] { p.do_plot(true, &e(), &e()); })) << error;
        EXPECT_EQ(p.not_drawn_logged & 1, 0);
        drawn++;
    }
    EXPECT_EQ(drawn, 3); // a monitor and two plots
    // The FORMAT export of the diagonal: 11 rows of x, a tab and u.
    std::ifstream rows(dir / "run.p12");
    int count = 0;
    bool body = false; // after the brace header, whose heading line has its own tab
    for (std::string l; std::getline(rows, l);) {
        // The count comes before the flag is set, so that counting starts on the line after the
        // closing brace.
        if (body) count += l.find('\t') != std::string::npos;
        if (l == "}") body = true;
    }
    EXPECT_EQ(count, 11);
}

TEST_F(LinePlots, AVolumeIntegralAboutTheAxisWeighsByTwoPiR) {
    const std::string text = "TITLE 'axi'\nCOORDINATES XCYLINDER('Z','R')\nVARIABLES u\n"
                             "EQUATIONS div(grad(u)) + 1 = 0\nBOUNDARIES\n"
                             "  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) "
                             "TO CLOSE\nPLOTS\n"
                             "ELEVATION(1) FROM (0,0.5) TO (1,0.5) VOL_INTEGRATE\n"
                             "ELEVATION(1) FROM (0,0.5) TO (1,0.5) LINE_INTEGRATE\nEND\n";
    ASSERT_TRUE(run_script(text)) << error;
    ASSERT_TRUE(curves(1));
    ASSERT_TRUE(curves(2));
    // The axis of rotation is x, so a point at y = 0.5 sweeps a circle of 2 pi * 0.5. Over a
    // length of 1 that gives pi, while the line integral of the second plot leaves the weight out
    // and stays at 1.
    EXPECT_NEAR(plot(1).integrals[1], 2 * M_PI * 0.5, 1e-9); // r = y = 0.5
    EXPECT_NEAR(plot(2).integrals[1], 1, 1e-9);
}

TEST_F(LinePlots, OnALogarithmicAxisValuesBelowTheRangeAreRaisedToIt) {
    ASSERT_TRUE(run(square, "ELEVATION(x) FROM (0,0) TO (1,0) LOG\n")) << error;
    ASSERT_TRUE(curves(1));
    Plot& p = plot(1);
    // Bit 2 asks for a logarithmic value axis, which the drawing later shows as ylog.
    ASSERT_EQ(p.log_bits & 2, 2);
    // Checked before the picture is made, because elevation changes both the range and the data in
    // place. The zero has no logarithm and could not be drawn as it is.
    EXPECT_EQ(p.data[0][1], 0);
    Lineout::elevation(p, p.ranges[0], p.data);
    // The range is cut to LOGLIMIT (15) decades below its top, 1; x = 0 is raised to it.
    EXPECT_EQ(p.drawing.ylog, 1);
    EXPECT_DOUBLE_EQ(p.ranges[0].low, 1e-15);
    EXPECT_DOUBLE_EQ(p.data[0][1], 1e-15);
    EXPECT_NEAR(p.data[0][line(1).nnodes], 1, 1e-12);
}

TEST(Simpson, ParabolasExactlyOnUnequalSpacing) {
    // y = 3x^2 - 2x + 1 over [0, 1.5] on points 0, 0.2, 1.5: 3.375 - 2.25 + 1.5.
    DVector x(3), y(3);
    // The steps are 0.2 and 1.3, so the usual weights 1, 4, 1 for equal steps would miss the exact
    // value.
    const double xs[3] = {0, 0.2, 1.5};
    for (int i = 1; i <= 3; i++)
        x[i] = xs[i - 1], y[i] = 3 * xs[i - 1] * xs[i - 1] - 2 * xs[i - 1] + 1;
    EXPECT_NEAR(Lineout::simpsint(x, y), 2.625, 1e-12);
    // Two points: the trapezoid.
    DVector x2(2), y2(2);
    x2[1] = 1, x2[2] = 3, y2[1] = 2, y2[2] = 6;
    // The mean of 2 and 6 over a width of 2 is 8.
    EXPECT_NEAR(Lineout::simpsint(x2, y2), 8, 1e-12);
}

TEST(Simpson, ARepeatedAbscissaIsAStepNotADivisionByZero) {
    // A step at x = 1 (0..1 rising to 1, then 5..6): the two linear pieces, 0.5 + 5.5;
    // the repeated point sits first, second and third in a Simpson pair.
    struct Case {
        std::vector<double> x, y;
        double integral;
    };
    // In the second case the pieces are 0.5, nothing for the step, 5.5 and 6.5, together 12.5. In
    // the third the step from 3 to 1 at x = 0 adds nothing and the flat piece gives 1.
    const std::vector<Case> cases = {
        {{0, 1, 1, 2}, {0, 1, 5, 6}, 6},
        {{0, 1, 1, 2, 3}, {0, 1, 5, 6, 7}, 12.5},
        {{0, 0, 1}, {3, 1, 1}, 1},
    };
    for (const Case& c : cases) {
        const int n = (int)c.x.size();
        DVector x(n), y(n);
        for (int i = 1; i <= n; i++)
            x[i] = c.x[(size_t)i - 1], y[i] = c.y[(size_t)i - 1];
        const double v = Lineout::simpsint(x, y);
        EXPECT_TRUE(std::isfinite(v)) << n;
        EXPECT_NEAR(v, c.integral, 1e-12) << n;
    }
}

TEST(LinePlot, AnAllZeroCurveGetsAWindowOfItsOwn) {
    struct Case {
        const char* what;
        double y0, y1, low, high;
    };
    // A flat curve has no span to pad. For the constant 2 the margin is 1e-4 * 2 = 2e-4 on each
    // side; for zero that margin would vanish too, so the window becomes -1 to 1. A span of 10 is
    // padded by 0.5.
    const std::vector<Case> cases = {
        {"all zero: +-1", 0, 0, -1, 1},
        {"constant 2: 1e-4 of the mean", 2, 2, 2 - 2e-4, 2 + 2e-4},
        {"a span: 5 %", 0, 10, -0.5, 10.5},
    };
    ColorNameTable::build_palette(palette, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Plot> p(make_plot(plot_kind::history, nullptr));
        DVector x(2);
        x[1] = 0, x[2] = 1;
        std::vector<DVector> y(1);
        y[0].resize(2, 2);
        y[0][1] = c.y0, y[0][2] = c.y1;
        // The corners are given as lowest x, lowest y, highest x, highest y.
        const double box[4] = {0, c.y0, 1, c.y1};
        Lineout::line_plot(*p, box, x, y, "t", 0, 1, 1);
        EXPECT_NEAR(p->drawing.world.ymin, c.low, 1e-12);
        EXPECT_NEAR(p->drawing.world.ymax, c.high, 1e-12);
        EXPECT_NEAR(p->drawing.world.xmin, -0.05, 1e-12);
    }
}
