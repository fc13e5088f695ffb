// DXF drawings turned into scripts: the drawings of tests/data/dxf (written
// by ezdxf, make_fixtures.py) converted, and the written scripts run by the
// console program, which reports their areas; edge cases read back from the
// written script; malformed drawings and their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "imports/DxfConverter.h"
#include "support/ConsoleRun.h"
#include "support/RecordingServices.h"
#include "support/TextLines.h"

namespace {

constexpr double pi = std::numbers::pi;

struct Converted {
    int result = 0;
    std::string script;
    std::vector<RecordingServices::Call> warnings;
    std::vector<double> asked; // the values the merge question offered
};

struct DxfConvert : ConsoleRun {
    // Converts dir/name.dxf into dir/name.pde; the merge question answers
    // with answer, or with the value it offers when answer is negative.
    Converted convert_file(const char* name, double answer = -1) {
        Converted c;
        RecordingServices services;
        DxfConverter converter([&](const char* caption, const char* message, double value) {
            EXPECT_STREQ(caption, "Input");
            EXPECT_STREQ(message, "Enter a minimum separation for merging points:");
            c.asked.push_back(value);
            return answer < 0 ? value : answer;
        });
        const std::string folder = dir.string() + "/";
        converter.set_names(name, folder.c_str(), ".pde");
        c.result = converter.convert();
        c.script = read_text(converter.output_path().c_str());
        c.warnings = services.calls_of("warning");
        return c;
    }
    Converted convert_fixture(const char* name, double answer = -1) {
        const std::string from = std::string(MORVANE_TEST_DATA) + "/dxf/" + name + ".dxf";
        write_file((std::string(name) + ".dxf").c_str(), read_text(from));
        return convert_file(name, answer);
    }
    // Runs the written script in the console program; the values its SUMMARY
    // wrote to area.txt (in the run's output folder), in order.
    std::vector<double> run_areas(const char* name) {
        std::string out;
        EXPECT_EQ(run({std::string(name) + ".pde"}, out), 0) << out;
        std::vector<double> values;
        const std::filesystem::path file = dir / (std::string(name) + "_output") / "area.txt";
        const std::string report = read_text(file.string());
        static const std::regex number(R"(=\s*(\S+))");
        for (auto m = std::sregex_iterator(report.begin(), report.end(), number);
             m != std::sregex_iterator(); ++m)
            values.push_back(std::stod((*m)[1]));
        return values;
    }
};

// Each drawing's script parses, meshes and solves, and its domain has the
// drawing's area: exact for straight outlines, within the boundary's chord
// error (a thousandth of the curved part's area, far below any wrong arc) for
// curved ones.
TEST_F(DxfConvert, DrawingsBecomeScriptsThatSolveOnTheirAreas) {
    struct Row {
        const char* drawing;
        std::vector<double> areas;
        double tolerance;
    } rows[] = {
        {"square_hole", {1 - pi / 16}, 1e-3 * pi / 16}, // LINEs and a CIRCLE
        {"l_shape", {3}, 1e-9},                         // one closed LWPOLYLINE
        {"slot", {2 + pi / 4}, 1e-3 * pi / 4},          // bulges of half a turn
        {"polyline", {2 + pi / 8}, 1e-3 * pi / 8},      // an R12 POLYLINE with a bulge
        {"two_regions", {1, 2}, 1e-9},                  // two layers, two regions
        {"ellipse", {2 * pi}, 1e-3 * 2 * pi},           // four turned quarter pieces
        {"half_disk", {pi / 2}, 1e-3 * pi / 2},         // an ARC turned round
        {"skipped", {1}, 1e-9},                         // only the square is read
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.drawing);
        const Converted c = convert_fixture(r.drawing);
        EXPECT_EQ(c.result, 0);
        EXPECT_TRUE(c.warnings.empty());
        const std::vector<double> areas = run_areas(r.drawing);
        ASSERT_EQ(areas.size(), r.areas.size()) << c.script;
        for (size_t k = 0; k < areas.size(); ++k)
            EXPECT_NEAR(areas[k], r.areas[k], r.tolerance) << c.script;
    }
}

// The square with a hole as a whole script: head texts from the top, the merge
// distance, the region of layer 0 with its outlines merged (the LINE drawn
// backwards turned round), each condition at its segment (the NATURAL text
// beside the circle's far side goes to the circle), the point condition after
// the segment ending at its corner, the tail from PLOTS, END.
TEST_F(DxfConvert, TextsBecomeTheScriptsLinesAtTheirSegments) {
    const Converted c = convert_fixture("square_hole");
    ASSERT_EQ(c.asked.size(), 1u);
    EXPECT_DOUBLE_EQ(c.asked[0], 1e-4); // the drawing's size 1 times 0.0001
    EXPECT_EQ(c.script, "TITLE 'Square with a hole'\n"
                        "SELECT DIGITS=15\n"
                        "VARIABLES u\n"
                        "EQUATIONS div(grad(u)) + 1 = 0\n"
                        "SELECT MERGEDIST=0.0001\n"
                        "BOUNDARIES\n"
                        "  REGION 1 '0'\n"
                        "    start( 0, 0)\n"
                        "    VALUE(u) = 0\n"
                        "    line to ( 1, 0)\n"
                        "    line to ( 1, 1)\n"
                        "    POINT VALUE(u) = 0\n"
                        "    line to ( 0, 1)\n"
                        "    line to ( 0, 0)\n"
                        "    start( 0.75, 0.5)\n"
                        "    NATURAL(u) = 0\n"
                        "    arc(center= 0.5, 0.5) angle= 360\n"
                        "PLOTS\n"
                        "SUMMARY EXPORT FILE = \"area.txt\" REPORT(integral(1))\n"
                        "END\n");
}

// Outlines as written: a closed polyline ends "to close"; bulges of half a
// turn keep their sweep (the end-point form would run the shorter way); an
// ARC turned round by merging runs backwards; an ELLIPSE gives four turned
// quarter pieces; a text far from every segment and an open outline stay as
// they are.
TEST_F(DxfConvert, OutlinesAreWrittenAsTheyRun) {
    struct Row {
        const char* drawing;
        std::vector<std::string> path; // the lines from the first start on, in order
        std::vector<std::string> absent;
    } rows[] = {
        {"l_shape",
         {"    start( 0, 0)", "    VALUE(u) = 0", "    line to ( 2, 0)", "    line to ( 2, 1)",
          "    line to ( 1, 1)", "    line to ( 1, 2)", "    line to ( 0, 2)", "    line to close",
          "PLOTS"},
         {}},
        {"slot",
         {"    start( 0, 0)", "    VALUE(u) = 0", "    line to ( 2, 0)",
          "    arc(center= 2, 0.5) angle= 180", "    line to ( 0, 1)",
          "    arc(center= 0, 0.5) angle= 180", "PLOTS"},
         {}},
        {"half_disk",
         {"    start( 2, 0)", "    VALUE(u) = 0", "    line to ( 0, 0)",
          "    arc(center= 1, 0) angle=-180", "PLOTS"},
         {}},
        {"ellipse",
         {"    start( 1.732051, 1)", "    VALUE(u) = 0",
          "    arc(center= 0, 0 rotate= 30) to (-0.5, 0.866025)",
          "    arc(center= 0, 0 rotate= 30) to (-1.732051,-1)",
          "    arc(center= 0, 0 rotate= 30) to ( 0.5,-0.866025)",
          "    arc(center= 0, 0 rotate= 30) to ( 1.732051, 1)", "PLOTS"},
         {}},
        {"two_regions",
         {"  REGION 1 'left'", "    start( 0, 0)", "    line to ( 1, 0)", "    line to ( 1, 1)",
          "    line to ( 0, 1)", "    VALUE(u) = 0", "    line to close", "  REGION 2 'right'",
          "    k = 2", "    start( 1, 0)", "    line to ( 3, 0)", "    line to ( 3, 1)",
          "    line to ( 1, 1)", "    line to ( 1, 0)", "PLOTS"},
         {"VALUE(u) = 5"}},
        {"unclosed",
         {"    start( 0, 0)", "    VALUE(u) = 0", "    line to ( 1, 0)", "    line to ( 1, 1)",
          "    line to ( 0, 1)", "PLOTS"},
         {"to close"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.drawing);
        const Converted c = convert_fixture(r.drawing);
        EXPECT_EQ(c.result, 0);
        const std::vector<std::string> lines = lines_of(c.script);
        auto at = std::find(lines.begin(), lines.end(), r.path.front());
        ASSERT_NE(at, lines.end()) << c.script;
        EXPECT_EQ(std::vector<std::string>(at, std::min(lines.end(), at + r.path.size())), r.path)
            << c.script;
        for (const std::string& a : r.absent)
            EXPECT_EQ(c.script.find(a), std::string::npos) << c.script;
    }
}

// Texts and layers read back from the script: an MTEXT's paragraphs are two
// head lines, a condition word in lower case attaches, a word that only begins
// like one stays a plain text; a layer "0_..." is left out of the table and
// its entities count as layer 0; an entity on a layer the table lacks is not
// written; a quarter ELLIPSE is one piece.  Without its EOF pair the same
// drawing gives "Illegal Group ID" and the same script; without a LAYER table
// no REGION.
TEST_F(DxfConvert, TextsAndLayersFollowTheDrawing) {
    const std::string head = "TITLE 'cases'\nVARIABLES u\nVALUES are plain\n"
                             "SELECT MERGEDIST=0.0006\nBOUNDARIES\n";
    const std::string regions = "  REGION 1 '0'\n    start( 0, 0)\n    value(u) = 1\n"
                                "    line to ( 1, 0)\n  REGION 2 'A'\n";
    const Converted c = convert_fixture("cases");
    EXPECT_EQ(c.result, 0);
    EXPECT_TRUE(c.warnings.empty());
    ASSERT_EQ(c.script.substr(0, head.size() + regions.size()), head + regions) << c.script;
    const std::vector<std::string> lines = lines_of(c.script.substr(head.size() + regions.size()));
    ASSERT_EQ(lines.size(), 3u) << c.script;
    EXPECT_TRUE(lines[0].starts_with("    start(")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("    arc(center= 0, 0 rotate= 90) to (-1,")) << lines[1];
    EXPECT_EQ(lines[2], "END");
    EXPECT_EQ(c.script.find("( 6, 5)"), std::string::npos);

    const Converted cut = convert_fixture("cases_no_eof");
    EXPECT_EQ(cut.result, 1);
    ASSERT_EQ(cut.warnings.size(), 1u);
    EXPECT_EQ(cut.warnings[0].title, "DXF ERROR");
    const size_t line_count = std::ranges::count(
        read_text(std::string(MORVANE_TEST_DATA) + "/dxf/cases_no_eof.dxf"), '\n');
    EXPECT_EQ(cut.warnings[0].text, "Illegal Group ID\nat line " + std::to_string(line_count));
    EXPECT_EQ(cut.script, c.script);

    const Converted bare = convert_fixture("cases_no_layers");
    EXPECT_EQ(bare.result, 0);
    EXPECT_EQ(bare.script, head + "END\n");
}

// A DXF text of a LAYER table holding layer 0 and of the given entities.
std::string drawing(const std::string& entities) {
    return "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  2\n0\n"
           " 70\n0\n  0\nENDTAB\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n" +
           entities + "  0\nENDSEC\n  0\nEOF\n";
}

std::string line_entity(double x1, double y1, double x2, double y2) {
    char text[200];
    std::snprintf(text, sizeof text, "  0\nLINE\n  8\n0\n 10\n%g\n 20\n%g\n 11\n%g\n 21\n%g\n", x1,
                  y1, x2, y2);
    return text;
}

// The merge question offers size x 0.0001; its answer is kept within size x
// 0.000001 and size x 0.01 and decides which ends meet: two lines 0.001 apart
// join under 0.002, not under the offered distance.
TEST_F(DxfConvert, TheMergeDistanceIsAskedAndKeptInItsRange) {
    write_file("gap.dxf", drawing(line_entity(0, 0, 1, 0) + line_entity(1.001, 0, 2, 0)));
    struct Row {
        double answer; // negative: the offered value
        const char* select;
        int starts;
    } rows[] = {
        {-1, "SELECT MERGEDIST=0.0002", 2},
        {0.002, "SELECT MERGEDIST=0.002", 1},
        {1, "SELECT MERGEDIST=0.02", 1},
        {0, "SELECT MERGEDIST=2e-06", 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.select);
        const Converted c = convert_file("gap", r.answer);
        ASSERT_EQ(c.asked.size(), 1u);
        EXPECT_DOUBLE_EQ(c.asked[0], 2e-4);
        EXPECT_NE(c.script.find(std::string(r.select) + "\n"), std::string::npos) << c.script;
        const std::vector<std::string> lines = lines_of(c.script);
        EXPECT_EQ(std::ranges::count_if(
                      lines, [](const std::string& l) { return l.starts_with("    start("); }),
                  r.starts)
            << c.script;
    }
}
// Broken drawings: each "DXF ERROR" names its line and ends the reading, and
// the script is still written from what was read; a drawing that cannot be
// read or a script that cannot be created is refused with nothing written.
TEST_F(DxfConvert, BrokenDrawingsSayWhereAndStillWriteTheScript) {
    std::string lines, texts;
    for (int k = 0; k <= DxfConverter::max_records; ++k) {
        lines += line_entity(k, 0, k, 1);
        texts += "  0\nTEXT\n  8\n0\n 10\n0\n 20\n" + std::to_string(-k) + "\n 40\n0.1\n  1\nt" +
                 std::to_string(k) + "\n";
    }
    struct Row {
        const char* name;
        std::string dxf;
        std::string message; // the start of the one DXF ERROR's text
        int written;         // start lines or texts written
    } rows[] = {
        // A vertex whose 10 pair is followed by a 30 pair (its value line is line 36).
        {"ycode",
         drawing("  0\nLWPOLYLINE\n  8\n0\n 90\n2\n 70\n0\n 10\n0\n 30\n5\n 10\n1\n 20\n0\n"),
         "Invalid Y-coord code\nat line 36", 0},
        // A SECTION followed by a pair that is no name.
        {"noname", "  0\nSECTION\n  9\n$ACADVER\n  1\nAC1015\n  0\nENDSEC\n  0\nEOF\n",
         "Illegal Group ID\nat line 4", 0},
        // One segment more than the table holds: the last record is reused.
        {"segments", drawing(lines), "DXF Line buffer overflow!\nat line ",
         DxfConverter::max_records},
        // One text more than the table holds: the first 8000 are written.
        {"texts", drawing(texts), "DXF conversion buffer overflow\nat line ",
         DxfConverter::max_records},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        write_file((std::string(r.name) + ".dxf").c_str(), r.dxf);
        const Converted c = convert_file(r.name);
        EXPECT_EQ(c.result, 1);
        ASSERT_EQ(c.warnings.size(), 1u);
        EXPECT_EQ(c.warnings[0].title, "DXF ERROR");
        EXPECT_TRUE(c.warnings[0].text.starts_with(r.message)) << c.warnings[0].text;
        EXPECT_TRUE(c.script.ends_with("END\n"));
        const std::vector<std::string> out = lines_of(c.script);
        EXPECT_EQ(std::ranges::count_if(out,
                                        [](const std::string& l) {
                                            return l.starts_with("    start(") ||
                                                   (l.size() > 1 && l[0] == 't');
                                        }),
                  r.written);
    }

    // No drawing: "Can't open file" with its path.
    Converted c = convert_file("missing");
    EXPECT_EQ(c.result, 1);
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0].title, "Can't open file");
    EXPECT_EQ(c.warnings[0].text, (dir / "missing.dxf").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.pde"));
    // A script that cannot be created: "Can't Open PDE Output File".
    write_file("blocked.dxf", drawing(line_entity(0, 0, 1, 0)));
    std::filesystem::create_directory(dir / "blocked.pde");
    c = convert_file("blocked");
    EXPECT_EQ(c.result, 1);
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0].text, "Can't Open PDE Output File");
}
} // namespace
