// The mesh report: the whole report of a small mesh against a reviewed
// golden file, a cell printed by a negated number, a node's long cell list
// wrapped by tens, an entity number out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "mesh/CoreMesh.h"
#include "support/MeshFixtures.h"
#include "support/TextLines.h"

namespace {

// Runs the mesh printers on a temporary file and checks the text they leave there. printed() is
// the common path: it hands the file to the callback, reads everything back and closes the file,
// which also removes it. Callbacks capture by reference, so a printer's return value can be kept
// beside its text. One test compares a whole report with a stored one, the others check single
// cells and the layout of a node's cell list.
std::string printed(const std::function<void(FILE*)>& print) {
    FILE* f = tmpfile();
    print(f);
    std::string text = LogCapture::read_all(f);
    fclose(f);
    return text;
}

TEST(MeshReport, TheReportOfTwoTrianglesMatchesItsGoldenFile) {
    TestMesh m;
    make_square(m, 1);
    m.resolve_nabors2();
    m.build_side_lists(false);
    // Has to exist before the report is printed, or the summaries checked at the end would not be
    // caught.
    ThreadLog log;
    std::string text = printed([&](FILE* f) { m.print_mesh(f, "SMALL"); });
    // Addresses differ from run to run, so they are replaced by a fixed word before the
    // comparison.
    text = std::regex_replace(text, std::regex("\\(0x[0-9a-f]+\\)"), "(ADDRESS)");
    std::ifstream in(std::string(MORVANE_TEST_DATA) + "/mesh/report_two_triangles.txt");
    ASSERT_TRUE(in.good());
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string golden((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(text, golden);
    // The summaries go to the thread's log.
    EXPECT_NE(log.text().find("     0 DEAD NODES\n"), std::string::npos) << log.text();
    // The unit square is cut into two triangles of area 0.5, so minimum, maximum and RMS agree.
    EXPECT_NE(log.text().find("AREA MIN(1)=0.5 MAX(1)=0.5 RMS(2)=0.5\n"), std::string::npos)
        << log.text();
}

TEST(MeshReport, ACellPrintedByANegatedNumberShowsItAndReturnsItsMeasure) {
    TestMesh m;
    make_square(m, 2);
    double measure = 0;
    const std::string text = printed([&](FILE* f) { measure = m.print_cell(f, -5); });
    EXPECT_EQ(text.rfind("    -5 | ", 0), 0u) << text;
    // Four quads of two triangles each share an area of 1, giving 1/8 per cell.
    EXPECT_NEAR(measure, 0.125, 1e-15);
    // Starts at 1 so that the 0 expected below must come from print_cell.
    double none = 1;
    // Cell 9 is one past the eight cells of this mesh.
    EXPECT_EQ(printed([&](FILE* f) { none = m.print_cell(f, 9); }), "     9 | ILLEGAL\n");
    EXPECT_EQ(none, 0);
    EXPECT_EQ(printed([&](FILE* f) { m.print_cell(f, -9); }), "    -9 | ILLEGAL\n");
}

TEST(MeshReport, ANodeWithTwentyFiveCellsListsThemOnLinesOfTenTenAndFive) {
    TestMesh m;
    std::vector<DPoint3> pts = {{0, 0, 0}};
    std::vector<std::array<int, 3>> tris;
    for (int i = 0; i < 25; i++) {
        const double a = 2 * M_PI * i / 25;
        pts.push_back({std::cos(a), std::sin(a), 0});
        // Node 1 is the centre and the rim is 2 to 26. The modulo closes the fan: i = 24 gives (1,
        // 26, 2).
        tris.push_back({1, i + 2, (i + 1) % 25 + 2});
    }
    make_triangles(m, pts, tris);
    const std::vector<std::string> lines = lines_of(printed([&](FILE* f) { m.print_node(f, 1); }));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("| (25)"), std::string::npos) << lines[0];
    // Skips the four characters of "(25)", so that neither the count nor the numbers before it are
    // read as cells.
    const size_t start = lines[0].find("(25)") + 4;
    auto numbers = [](const std::string& s) {
        std::istringstream in(s);
        std::vector<int> v;
        for (int x; in >> x;)
            v.push_back(x);
        return v;
    };
    std::vector<int> all;
    for (size_t i = 0; i < 3; i++) {
        const std::vector<int> v = numbers(i == 0 ? lines[0].substr(start) : lines[i]);
        EXPECT_EQ(v.size(), i < 2 ? 10u : 5u) << lines[i];
        all.insert(all.end(), v.begin(), v.end());
    }
    // The wrapped lines are padded to where the list starts, "%7d" a cell.
    EXPECT_EQ(lines[1].size(), start + 70);
    // Five cells of seven characters make 35, ten make 70.
    EXPECT_EQ(lines[2].size(), start + 35);
    EXPECT_EQ(lines[0].size(), start + 70);
    for (int c = 1; c <= 25; c++)
        EXPECT_EQ(all[(size_t)c - 1], c);
}

} // namespace
