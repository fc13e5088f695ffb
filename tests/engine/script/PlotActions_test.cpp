// PLOTS, MONITORS and HISTORIES read through the parse step: time selectors, plot
// statements, qualifiers and exports, and the records they fill.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotKinds.h"
#include "plotrecords/PlotTimes.h"
#include "support/ScriptRun.h"

namespace {

// Fixture for the whole suite: its helpers wrap a plot section in a small complete script, run it
// through read(), and leave either the filled records in pd or the failure in message, line and
// column. Tests that then look into the records assert the read first, because a failed one may
// stop before the plot they index.
struct Plots : ScriptRun {
    // A steady problem on the unit square with the sections given before BOUNDARIES and
    // the plot section after it.
    bool steady(const std::string& plots, const std::string& head = "") {
        return read("VARIABLES u\n" + head + "EQUATIONS div(grad(u)) = 0\n" + unit_square() +
                    plots + "\nEND\n");
    }
    bool timed(const std::string& plots) {
        return read("VARIABLES u\nEQUATIONS dt(u) = div(grad(u))\n" + std::string(unit_square()) +
                    "TIME 0 TO 1\n" + plots + "\nEND\n");
    }
    // The plot list may be null, which counts as no plots. plot() has no such guard, so it needs a
    // read that made at least n plots.
    int count() const { return pd->plots ? pd->plots->count : 0; }
    // Plot numbers start at 1, as do the legends and expressions inside a plot. Reports and
    // pictures are indexed from 0.
    Plot& plot(int n) { return *(*pd->plots)[n]; }
    std::string legend(int n, int k) { return plot(n).legends[k].c_str(); }
    // The error of a plot section (its first line is the line of PLOTS).
    std::string error_of(const std::string& plots, const std::string& head = "") {
        // An accepted section gives an empty string, so a case can expect success by naming "" as
        // its error. After a failure, line and column still describe that same run until the next
        // read.
        return steady(plots, head) ? "" : message;
    }
};

TEST_F(Plots, TimeSelectors) {
    // The step does not divide the range: 0, 0.3, 0.6 and 0.9 come from stepping, and the end time
    // 1 is added as a fifth entry although 1.2 would be the next step. The tolerance allows for
    // rounding in the steps.
    ASSERT_TRUE(timed("PLOTS FOR TIME = 0 BY 0.3 TO 1 CONTOUR(u)")) << message;
    const PlotTime& t = (*pd->plot_times)[1];
    const double expected[] = {0, 0.3, 0.6, 0.9, 1};
    ASSERT_EQ(t.times.length(), 5);
    for (int i = 1; i <= 5; ++i)
        EXPECT_NEAR(t.times[i], expected[i - 1], 1e-12) << i;
    EXPECT_EQ(t.plots.length(), 1);
    EXPECT_EQ(pd->latest_plot_time, 1);

    // The numbering starts again with each read, so entry 1 is now the CYCLE selector and entry 2
    // the one from MONITORS. The reference t belongs to the earlier read and is not used from here
    // on.
    ASSERT_TRUE(timed("PLOTS FOR CYCLE = 5 CONTOUR(u) MONITORS FOR T = 0.5, 0.7 CONTOUR(u)"))
        << message;
    EXPECT_EQ((*pd->plot_times)[1].cycles, 5);
    EXPECT_EQ((*pd->plot_times)[2].times.length(), 2);
    EXPECT_EQ((*pd->plot_times)[2].monitor, 1);
    // The same CONTOUR statement goes to a different list depending on its section: one plot under
    // MONITORS and one under PLOTS.
    EXPECT_EQ(pd->monitors_list.length(), 1);
    EXPECT_EQ(pd->plots_list.length(), 1);

    // Columns count from 1 within the PLOTS line and mark the token at which the reader stops. In
    // "PLOTS FOR CYCLE = 5 1" the stray 1 is the 21st character; for CYCLE = 0 the position is
    // that of the equals sign, 17.
    struct Case {
        const char* plots;
        const char* error;
        int column;
    } cases[] = {
        {"PLOTS FOR CYCLE = 5 1 CONTOUR(u)", "Mixed Plot Time Forms", 21},
        {"PLOTS FOR CYCLE = 5 BY 1 TO 3 CONTOUR(u)", "Mixed Plot Time Forms", 24},
        {"PLOTS FOR TIME = 0 BY 0 TO 1 CONTOUR(u)", "ZERO time interval", 23},
        // A negative step would never reach its end.
        {"PLOTS FOR TIME = 0 BY -0.1 TO 1 CONTOUR(u)", "Negative time interval (-0.1)", 23},
        {"PLOTS CONTOUR(u)", "No Plot Time Specified", 7},
        // Every 0 cycles is never (and n mod 0 is no number).
        {"PLOTS FOR CYCLE = 0 CONTOUR(u)", "Bad CYCLE interval (0)", 17},
        {"PLOTS FOR x = 1 CONTOUR(u)", "Illegal name X", 11},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(timed(c.plots)) << c.plots;
        // Comparing the position as well as the text catches an error raised at a later token than
        // the one at fault.
        EXPECT_EQ(message, c.error) << c.plots;
        EXPECT_EQ(line, 7) << c.plots;
        EXPECT_EQ(column, c.column) << c.plots;
    }
    // A steady problem needs no time.
    EXPECT_TRUE(steady("PLOTS CONTOUR(u)")) << message;
}

TEST_F(Plots, StatementsMakeTheirKindsAndSplitValues) {
    // w is complex and v is a vector, so one written argument can become two plotted values. Which
    // split applies depends on the plot kind as well as on the value.
    ASSERT_TRUE(steady("PLOTS CONTOUR(w) ELEVATION(v) FROM (0,0) TO (1,1) VECTOR(v) SURFACE(u)\n"
                       "  GRID(x, y) SUMMARY REPORT(u, 2*u) AS \"pair\" REPORT u",
                       "DEFINITIONS w = COMPLEX(u, 2*u) v = VECTOR(u, 3*u)\n"))
        << message;
    ASSERT_EQ(count(), 6);
    EXPECT_EQ(plot(1).kind, plot_kind::contour);
    // The complex argument gives two contour expressions, the real part first and the imaginary
    // part second.
    ASSERT_EQ(plot(1).expressions.length(), 2);
    EXPECT_EQ(plot(1).expressions[1]->op, op::realpart);
    EXPECT_EQ(plot(1).expressions[2]->op, op::imagpart);
    EXPECT_EQ(plot(2).kind, plot_kind::elevation);
    ASSERT_EQ(plot(2).expressions.length(), 2);
    // An elevation draws scalar curves, so the vector is split into components, with legends made
    // from its name and a suffix. The VECTOR plot of the same v is marked on its domain instead.
    EXPECT_EQ(legend(2, 1), "v.X");
    EXPECT_EQ(legend(2, 2), "v.Y");
    EXPECT_EQ(plot(2).base->from_to, 1);
    EXPECT_EQ(plot(3).kind, plot_kind::vector);
    EXPECT_EQ(plot(3).base->vector, 1);
    EXPECT_EQ(plot(4).kind, plot_kind::surface);
    EXPECT_EQ(plot(5).kind, plot_kind::mesh2d);
    EXPECT_EQ(plot(5).expressions.length(), 2);
    EXPECT_EQ(plot(6).kind, plot_kind::summary);
    // Both REPORT qualifiers belong to the one SUMMARY. The first has two values under the name
    // given by AS; the second has no AS and is named by its own text.
    ASSERT_EQ(plot(6).reports.size(), 2u);
    EXPECT_STREQ(plot(6).reports[0].name.c_str(), "pair");
    EXPECT_EQ(plot(6).reports[0].values.length(), 2);
    EXPECT_STREQ(plot(6).reports[1].name.c_str(), "u");
    EXPECT_EQ(plot(6).reports[1].values.length(), 1);
    // The job spine's view.
    ASSERT_GE(pd->plot_entries.size(), 7u);
    EXPECT_EQ(pd->plot_entries[2].kind, plot_kind::elevation);
    EXPECT_EQ(pd->plots_list.length(), 6);

    // The conflict between FROM and ON is reported at column 50, the region number, so the reader
    // has already taken the ON clause when it objects. The last case is accepted: VS on a contour
    // raises no error.
    struct Case {
        const char* plots;
        const char* error;
        int column;
    } cases[] = {
        {"PLOTS ELEVATION(u)", "ELEVATION has no path specification", 7},
        {"PLOTS ELEVATION(u) FROM (0,0) TO (1,0) ON REGION 1", "FROM and ON are mutually exclusive",
         50},
        {"PLOTS HISTORY(u) AT (0.5, 0.5)", "Problem is neither time dependent nor staged.", 15},
        {"PLOTS GLCONTOUR(VECTOR(u, u))", "Illegal Expression for GLContour", 17},
        {"PLOTS CONTOUR(u) VS u", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(c.plots), c.error) << c.plots;
        if (*c.error) {
            EXPECT_EQ(line, 6) << c.plots;
            EXPECT_EQ(column, c.column) << c.plots;
        }
    }
}

TEST_F(Plots, ThreeDimensionalPlotsNeedACutOrASurface) {
    const std::string head = "COORDINATES CARTESIAN3\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n"
                             "EXTRUSION z = 0, 1\n";
    // A contour needs a two-dimensional place to be drawn, so in three dimensions it fails without
    // ON. The cut z = 0 supplies one in the next read, while GRID(x, y, z) is accepted with no cut
    // at all.
    ASSERT_FALSE(read(head + unit_square() + "PLOTS CONTOUR(u)\nEND\n"));
    EXPECT_EQ(message, "2D Localization Required");
    ASSERT_TRUE(read(head + unit_square() +
                     "PLOTS CONTOUR(u) ON z = 0 GRID(x, y, z)\n"
                     "  GRID(x, y, z) ON LAYER 1\nEND\n"))
        << message;
    EXPECT_EQ(plot(1).base->cut, 1);
    EXPECT_NE(plot(1).base->cut_function, nullptr);
    EXPECT_EQ(plot(2).kind, plot_kind::mesh3d);
    EXPECT_EQ(plot(3).base->layers.length(), 1);
}

TEST_F(Plots, EigenmodesReplicateEveryPlotButTheSummary) {
    ASSERT_TRUE(
        steady("PLOTS CONTOUR(u) MODAL SUMMARY SUMMARY REPORT(u) SUMMARY", "SELECT MODES = 4\n"))
        << message;
    // Two statements are replicated over four modes, giving 2 * 4 = 8 plots. The copies of one
    // statement stand together: contours 1 to 4, then modal summaries 5 to 8. Plain SUMMARY adds
    // nothing to this count.
    ASSERT_EQ(count(), 8);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(plot(n).kind, plot_kind::contour);
        EXPECT_EQ(plot(n).mode, n);
        // The copies share one domain object, so a change made through one mode's base is seen by
        // the others.
        EXPECT_EQ(plot(n).base, plot(1).base);
        EXPECT_EQ(plot(n + 4).kind, plot_kind::modal_summary);
        EXPECT_EQ(plot(n + 4).mode, n);
    }
    // A copy points back to the plot of the first mode.
    EXPECT_EQ(plot(2).source, &plot(1));
    ASSERT_NE(pd->summary_plot, nullptr);
    // The script has two plain SUMMARY statements but there is one summary record, and the report
    // from the first is still in it after the second.
    EXPECT_EQ(pd->summary_plot->reports.size(), 1u);
    EXPECT_EQ(pd->plot_entries[3].mode, 3);
}

TEST_F(Plots, HistoriesTheirAxesAndLayouts) {
    ASSERT_TRUE(timed("PLOTS FOR CYCLE = 2 HISTORY(u, 2*u) WINDOW = 4 START = 0.5 VS u\n"
                      "  TIME_HISTORY(u) AT (0.2,0.2), (0.8,0.8) WINDOW(1, 3)\n"
                      "HISTORIES STAGE_HISTORY(u)"))
        << message;
    // The cast is unchecked, so it is valid only because statement n is known to be a history.
    auto& h1 = static_cast<HistoryPlot&>(plot(1));
    EXPECT_EQ(h1.axis, 'T');
    EXPECT_STREQ(h1.axis_title.c_str(), "Time");
    EXPECT_EQ(h1.expressions.length(), 2);
    EXPECT_EQ(h1.window_width, 4);
    EXPECT_EQ(h1.start, 0.5);
    EXPECT_EQ(h1.versus, 1);
    EXPECT_STREQ(h1.abscissa_label.c_str(), "u");
    EXPECT_EQ(h1.table_rows, 2); // arguments by max(points, 1)
    EXPECT_EQ(h1.table_columns, 1);
    auto& h2 = static_cast<HistoryPlot&>(plot(2));
    EXPECT_EQ(h2.window_from, 1);
    EXPECT_EQ(h2.window_to, 3);
    // One argument at two AT points gives two columns. The first history has no points, so its
    // column count is max(0, 1) = 1.
    EXPECT_EQ(h2.table_columns, 2);
    EXPECT_EQ(static_cast<HistoryPlot&>(plot(3)).axis, 'S');
    // The list gathers histories from both sections: two under PLOTS and one under HISTORIES. The
    // stage history is also entered in a list of its own.
    EXPECT_EQ(pd->history_list.length(), 3);
    EXPECT_EQ(pd->stage_history_list.length(), 1);

    // A staged steady problem: HISTORY runs over the stages; with modes the layout follows
    // the AT points.
    ASSERT_TRUE(steady("PLOTS HISTORY(u) AT (0.5,0.5) HISTORY(u)", "SELECT STAGES = 3 MODES = 2\n"))
        << message;
    // Histories keep one record for all modes and put the modes in their table instead. With MODES
    // = 2, plot 2 is therefore the second statement and not a copy of the first.
    auto& s1 = static_cast<HistoryPlot&>(plot(1));
    EXPECT_EQ(s1.axis, 'S');
    EXPECT_EQ(s1.mode_layout, 1);
    EXPECT_EQ(s1.table_rows, 2); // modes by points
    auto& s2 = static_cast<HistoryPlot&>(plot(2));
    EXPECT_EQ(s2.mode_layout, 2);
    EXPECT_EQ(s2.table_columns, 2); // arguments by modes
    // An AT point selects the modes by points layout, which uses both table directions and leaves
    // none for a second argument.
    EXPECT_EQ(error_of("PLOTS HISTORY(u, 2*u) AT (0.5,0.5)", "SELECT STAGES = 3 MODES = 2\n"),
              "Plot is too complex.\nEither Modes, Functions and ATs must have one or zero "
              "selections.");
}

TEST_F(Plots, ViewsGridsAndArrays) {
    ASSERT_TRUE(read("VARIABLES u w = ARRAY[3]\nDEFINITIONS a = 1 b = 2\n"
                     "SELECT VIEWPOINT(1, 2, 30)\nEQUATIONS u: div(grad(u)) = 0\n"
                     "w_1: div(grad(w_1)) = 0 w_2: div(grad(w_2)) = 0 w_3: div(grad(w_3)) = 0\n" +
                     std::string(unit_square()) +
                     "PLOTS SURFACE(u) VIEWANGLE(0.5 RADIANS, 45) GRID(u) ON GRID(x + u, y)\n"
                     "  CONTOUR(u) REPORT (a+b) REPORT \"(\" ELEVATION(w) FROM (0,0) TO (1,1)\n"
                     "END\n"))
        << message;
    EXPECT_NEAR(plot(1).view.polar, 0.5, 1e-12); // the angle in radians, as written
    // An angle without a unit is read as degrees and stored in radians, so it is converted back
    // before comparing with 45.
    EXPECT_NEAR(plot(1).view.azimuth * 180 / math_pi, 45, 1e-9);
    EXPECT_EQ(pd->default_view.mode, ViewPoint::by_eye_xy);
    EXPECT_EQ(pd->default_view.eye_y, 2);
    // GRID with a single argument makes a one-dimensional mesh plot. ON GRID(x + u, y) then fills
    // the two deformation functions of its domain.
    EXPECT_EQ(plot(2).kind, plot_kind::mesh1d);
    EXPECT_STREQ(plot(2).legends[1].c_str(), "Mesh Node Count");
    EXPECT_EQ(plot(2).base->kind, 8);
    EXPECT_STREQ(plot(2).base->name.c_str(), "u");
    EXPECT_NE(plot(2).base->deform[0], nullptr);
    EXPECT_NE(plot(2).base->deform[1], nullptr);
    ASSERT_EQ(plot(3).reports.size(), 2u);
    // The brackets round a+b are dropped from the report name, while the quoted "(" is kept as a
    // name and not taken for an opening bracket.
    EXPECT_STREQ(plot(3).reports[0].name.c_str(), "a+b");
    EXPECT_STREQ(plot(3).reports[1].name.c_str(), "(");
    // An array of variables is plotted member by member.
    ASSERT_EQ(plot(4).expressions.length(), 3);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(plot(4).expressions[i]->op, op::varble) << i;
        EXPECT_EQ(legend(4, i), "w(" + std::to_string(i) + ")");
    }
    // The members have consecutive variable indices, so the third is two above the first.
    EXPECT_EQ(plot(4).expressions[1]->index + 2, plot(4).expressions[3]->index);
}

TEST_F(Plots, NamedQualifiers) {
    ASSERT_TRUE(timed("PLOTS FOR CYCLE = 1 CONTOUR(u) LOG ELEVATION(u) FROM (0,0) TO (1,0) LOG\n"
                      "  HISTORY(u) AT (0.5,0.5) LOGLOG CONTOUR(u) PNG(1024, 2) CONTOUR(u) PNG\n"
                      "  CONTOUR(u) LOG(3) PAINTREGIONS MONO CONTOURS = 12 VOL_INTEGRATE\n"
                      "  GRID(x, y) PAINTREGIONS FLUX_SPACING = OFF"))
        << message;
    // LOG sets a bit that depends on the plot kind: 4 for a contour, 2 for an elevation. LOGLOG
    // sets all three bits, 1 + 2 + 4 = 7.
    EXPECT_EQ(plot(1).log_bits, 4);
    EXPECT_EQ(plot(2).log_bits, 2);
    EXPECT_EQ(plot(3).log_bits, 7);
    EXPECT_EQ(plot(3).at_trees.length(), 1);
    EXPECT_STREQ(plot(3).at_labels[1].c_str(), "(0.5,0.5)");
    EXPECT_EQ(plot(4).pictures[Plot::png].size, 1024);
    EXPECT_EQ(plot(4).pictures[Plot::png].value, 2);
    // PNG without arguments takes the defaults, size 2048 and value 0.
    EXPECT_EQ(plot(5).pictures[Plot::png].size, 2048);
    EXPECT_EQ(plot(5).pictures[Plot::png].value, 0);
    EXPECT_EQ(plot(6).log_bits, 4);
    EXPECT_EQ(plot(6).log_decades, 3);
    EXPECT_EQ(plot(6).paint, 0); // PAINTREGIONS is for mesh plots
    EXPECT_EQ(plot(6).style.palette_kind, PlotStyle::grey_ramp);
    EXPECT_EQ(plot(6).contours, 12);
    EXPECT_EQ(plot(6).volume, 1);
    EXPECT_EQ(plot(7).paint, 1);
    EXPECT_EQ(plot(7).paint_regions, 1);
    // The flag is held by the domain as well as by the plot, so both must agree.
    EXPECT_EQ(plot(7).base->paint_regions, 1);

    EXPECT_EQ(error_of("PLOTS CONTOUR(u) GIF(800)"), "Illegal Name GIF");
    // Column 18 is where GIF starts. It must be checked before the next error_of() call, which
    // overwrites it.
    EXPECT_EQ(column, 18);
    EXPECT_EQ(error_of("PLOTS CONTOUR(u) SHINY"), "Illegal Name SHINY");
}

TEST_F(Plots, Localisations) {
    const char* two =
        "BOUNDARIES\n  REGION 1 START \"outer\" (0,0) LINE TO (2,0) TO (2,2) TO CLOSE\n"
        "  REGION \"inner\" START \"inner\" (0.5,0.5) LINE TO (1,0.5) TO (1,1) TO "
        "CLOSE\n";
    ASSERT_TRUE(read(std::string("VARIABLES u\nEQUATIONS div(grad(u)) = 0\n") + two +
                     "PLOTS ELEVATION(u) ON \"inner\" CONTOUR(u) ON REGION 2 ZOOM(0, 0, 1)\n"
                     "  CONTOUR(u) ON REGIONS 1, \"inner\" FRAME(0, 0, 1, 2)\nEND\n"))
        << message;
    // "inner" names a path and a region: the path is taken.
    // Paths are numbered by their names in edge order: "outer" 1, "inner" 2.
    EXPECT_EQ(plot(1).base->boundary, 2);
    EXPECT_EQ(plot(1).base->regions.length(), 0);
    EXPECT_EQ(plot(2).base->regions.length(), 1);
    EXPECT_EQ(plot(2).base->regions[1], 2);
    EXPECT_EQ(plot(2).base->zoom, 1);
    EXPECT_EQ(plot(2).base->whole_domain, 0);
    // ZOOM was given three numbers, so the missing fourth repeats the third and the window is
    // square.
    EXPECT_TRUE(Tree::equal(plot(2).base->zoom_trees[3], plot(2).base->zoom_trees[4]));
    EXPECT_EQ(plot(3).base->regions.length(), 2);
    EXPECT_EQ(plot(3).base->frame, 1);
    EXPECT_EQ(plot(3).base->window[4], 2);
    // The generated title comes last in the list and names the regions as they were written, by
    // number or by name.
    EXPECT_STREQ(plot(3).titles[plot(3).titles.length].c_str(), "ON REGIONS 1,inner");

    struct Case {
        const char* plots;
        const char* error;
    } cases[] = {
        {"PLOTS CONTOUR(u) ON REGION 3", "Bad REGION number."}, // of two
        {"PLOTS CONTOUR(u) ON REGION \"none\"", "Unknown REGION name."},
        {"PLOTS CONTOUR(u) ON LAYER 1", "Illegal PLOT Qualifier"},
        {"PLOTS CONTOUR(u) ON \"nothing\"", "Unknown Name: nothing"},
        {"PLOTS ELEVATION(u) ON \"outer\" ON \"inner\"", "Conflicting Boundary Names"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(read(std::string("VARIABLES u\nEQUATIONS div(grad(u)) = 0\n") + two + c.plots +
                          "\nEND\n"))
            << c.plots;
        EXPECT_EQ(message, c.error) << c.plots;
    }
}

TEST_F(Plots, ExportsAndTheirModifiers) {
    // (EXPORT RESTART stands first: after a plot, EXPORT is read as that plot's modifier.)
    ASSERT_TRUE(
        steady("PLOTS EXPORT RESTART TRANSFER() TRANSFER6(u, 2*u) VTK(u) TECPLOT(u) ACUMESH(u)\n"
               "  VTK(u) MERGE CDF(u) POINTS = (11, 12) CONTOUR(u) PNG FILE = \"c.png\"\n"
               "  CONTOUR(u) EXPORT(3) FORMAT \"#x#b#1\" AS \"title\"\n"
               "  TABLE(u) EXPORT ONLY (1, 2, 2) ELEVATION(u) FROM (0,0) TO (1,1) "
               "EXPORT ONLY (3 BY 1 TO 5)"))
        << message;
    // Plots are numbered in the order of the statements: the restart is 1, so TRANSFER() is 2 and
    // the last elevation is 12.
    EXPECT_EQ(plot(2).kind, plot_kind::transfer);
    EXPECT_EQ(plot(2).transfer_version, 8);
    EXPECT_EQ(plot(2).expressions.length(), 0);
    EXPECT_EQ(plot(3).transfer_version, 6);
    EXPECT_EQ(plot(3).expressions.length(), 2);
    // Merging is off by default for VTK and on for TECPLOT; the MERGE qualifier turns it on for
    // the VTK at number 7.
    EXPECT_EQ(plot(4).merge, 0);
    EXPECT_EQ(plot(5).merge, 1);
    EXPECT_EQ(plot(6).acumesh, 1);
    EXPECT_EQ(plot(7).merge, 1);
    EXPECT_EQ(plot(8).kind, plot_kind::cdf);
    EXPECT_EQ(plot(8).base->points[0], 11);
    EXPECT_EQ(plot(8).base->points[1], 12);
    EXPECT_STREQ(plot(9).file_name.c_str(), "c.png");
    EXPECT_EQ(plot(10).export_flag, 1);
    EXPECT_EQ(plot(10).export_counts[0], 3);
    // A single count in EXPORT(3) applies to both directions.
    EXPECT_EQ(plot(10).export_counts[1], 3);
    EXPECT_STREQ(plot(10).format.c_str(), "#x#b#1");
    EXPECT_STREQ(plot(10).titles[1].c_str(), "title");
    // A plot keeps its selection as written, with the repeated 2 counted. The range 3 BY 1 TO 5
    // expands to 3, 4 and 5.
    EXPECT_EQ(plot(11).selected.length(), 3);
    EXPECT_EQ(plot(12).selected.length(), 3);
    const std::vector<double> once = {1, 2, 3, 4, 5};
    // The list for the whole problem merges the selections of both plots and holds each number
    // once: 1, 2, 2 and 3, 4, 5 become five entries.
    ASSERT_EQ(pd->export_only.length(), 5);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(pd->export_only[i], once[(size_t)i - 1]);
    EXPECT_EQ(plot(1).kind, plot_kind::restart);
    EXPECT_STREQ(plot(1).file_name.c_str(), "run_restart.xfr");
    // The twelve plots divide into nine exports, numbers 1 to 8 and the TABLE, and three drawn
    // plots. A contour with an EXPORT qualifier still counts as drawn.
    EXPECT_EQ(pd->export_list.length(), 9);
    EXPECT_EQ(pd->plots_list.length(), 3);

    EXPECT_EQ(error_of("PLOTS TABLE()"), "Unrecognized plot control");
    // FILE needs some output to name. Plot 9 above had PNG for that; here there is neither a
    // picture nor an export.
    EXPECT_EQ(error_of("PLOTS CONTOUR(u) FILE = \"c.txt\""), "No EXPORT has been specified");
}

// Plot numbers are 16-bit: a loop that lists more plots stops with an error.
TEST_F(Plots, ALoopCannotListMorePlotsThanTheirNumbersHold) {
    EXPECT_FALSE(steady("PLOTS REPEAT i = 1 TO 40000 TRANSFER() ENDREPEAT"));
    EXPECT_EQ(message, "Too many plots (more than 32000)");
    // The plots made before the limit stay in the list, and the error comes in place of number
    // 32001.
    EXPECT_EQ(count(), 32000);
}

TEST_F(Plots, EqualSelectionsShareAPlotDomain) {
    ASSERT_TRUE(steady("PLOTS CONTOUR(u) CONTOUR(2*u) CONTOUR(u) POINTS = 51 SURFACE(u)"))
        << message;
    // What is plotted does not matter to the domain, only where and how finely: u and 2*u share
    // one, while POINTS = 51 needs another.
    EXPECT_EQ(plot(1).base, plot(2).base);
    EXPECT_NE(plot(3).base, plot(1).base);
    // A surface plot's grid count (SURFACEGRID) equals the contour's here: one domain.
    EXPECT_EQ(plot(4).base, plot(1).base);
    // Four plots use two domains: one for plots 1, 2 and 4, and one for plot 3.
    EXPECT_EQ(pd->plot_bases->count, 2);
}

} // namespace
