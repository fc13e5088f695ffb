// The text files of plots: their names, the brace header, FORMAT rows and
// headings, and the SUMMARY page's layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exports/SummaryExport.h"
#include "exports/TextExport.h"
#include "plotrecords/PlotKinds.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "support/TempDirTest.h"
#include "trees/Tree.h"
#include "support/TestUtil.h"

namespace {

// Checks the names and contents of text exports by comparing what TextExport returns or writes
// with exact expected strings, and the SUMMARY page by comparing its computed layout. Tests on
// this fixture set run state on pd and plot settings on a plot, then call a TextExport function;
// those that print go through written(), which turns the file into a string. The plot is the only
// route from such a call to pd, so pd has to be set before the call. job is declared before pd,
// which receives its address, so pd is destroyed first. The layout test needs none of this and
// stands alone.
struct TextExports : TempDirTest {
    JobRecord job;
    std::unique_ptr<PDEData> pd;
    void SetUp() override {
        // The base set-up comes first because the lines below build the problem's folder from dir.
        TempDirTest::SetUp();
        pd = std::make_unique<PDEData>(&job, "heat", (dir.string() + "/").c_str(), 1, false);
        pd->name.set("heat");
        pd->folder.set((dir.string() + "/").c_str());
        pd->title.set("Heat flow");
    }
    std::unique_ptr<Plot> plot(int kind, int number = 1) {
        // The unique_ptr takes ownership of what make_plot returns. kind_number becomes the number
        // in the file name, padded to two digits: 1 gives .p01 and 100 gives .p100.
        std::unique_ptr<Plot> p(make_plot(kind, pd.get()));
        p->kind_number = (int16_t)number;
        return p;
    }
    std::string in_dir(const std::string& name) const { return dir.string() + "/" + name; }
    // What f writes into a file, as text.
    std::string written(const std::function<void(FILE*)>& f) {
        // Calls share one out.txt; mode "w" truncates it, so the result holds only what this call
        // wrote. It must be closed before it is read, or buffered text could be absent.
        const std::string path = in_dir("out.txt");
        FILE* file = std::fopen(path.c_str(), "w");
        f(file);
        std::fclose(file);
        return read_text(path);
    }
    static std::string error_of(const std::function<void()>& f) { return raised_error(f).message; }
};

// Splits a row at blanks and tabs, keeping the tabs as words of their own.
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::string word;
    for (char c : row) {
        // A run of blanks gives no empty words, since a word is stored only when it has
        // characters. For example, "0.5 \t0.25\n" splits into 0.5, a tab and 0.25.
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!word.empty()) out.push_back(word);
            word.clear();
            if (c == '\t') out.push_back("\t");
        } else {
            word += c;
        }
    }
    // Keeps the last word of a row that does not end in a separator.
    if (!word.empty()) out.push_back(word);
    return out;
}

} // namespace

TEST_F(TextExports, FileNamesFollowTheRunPosition) {
    // The rows below fill these fields by position, so a field added anywhere but at the end
    // shifts the values of every row.
    struct Case {
        const char* what;
        int kind, number, run;
        bool time = false, eigen = false, merge = false;
        int stages = 0, stage = 1, mode = 0;
        const char* file = "";
        const char* x = ".p";
        int numbering = TextExport::number_in_extension;
        std::string expected;
    };
    const std::string d = dir.string() + "/";
    // Suffixes follow the base name with the mode before the stage, as in heat_mode3_stage2.p01. A
    // name from FILE drops both the list number and the default extension but keeps the run suffix
    // ahead of its own extension: /data/u.dat at run 2 becomes /data/u_2.dat. A drive letter
    // counts as an absolute folder, so the problem's folder is not put in front.
    const std::vector<Case> cases = {
        {"print file, third output", plot_kind::contour, 1, 3, true, false, false, 0, 1, 0, "",
         ".p", TextExport::number_in_extension, d + "heat_3.p01"},
        {"table file, third output", plot_kind::table, 1, 3, true, false, false, 0, 1, 0, "",
         ".tbl", TextExport::number_in_name, d + "heat_01_3.tbl"},
        {"tenth and hundredth in the list", plot_kind::contour, 100, 1, false, false, false, 0, 1,
         0, "", ".p", TextExport::number_in_extension, d + "heat.p100"},
        {"stage 2", plot_kind::contour, 2, 1, false, false, false, 3, 2, 0, "", ".p",
         TextExport::number_in_extension, d + "heat_2.p02"},
        {"eigenmode", plot_kind::contour, 1, 1, false, true, false, 0, 1, 2, "", ".p",
         TextExport::number_in_extension, d + "heat_mode2.p01"},
        {"eigenmode of a staged run", plot_kind::contour, 1, 1, false, true, false, 2, 2, 3, "",
         ".p", TextExport::number_in_extension, d + "heat_mode3_stage2.p01"},
        {"a summary has no mode", plot_kind::summary, 1, 1, false, true, false, 0, 1, 2, "", ".p",
         TextExport::number_in_extension, d + "heat.p01"},
        {"merge: no run suffix", plot_kind::contour, 1, 4, true, false, true, 0, 1, 0, "", ".p",
         TextExport::number_in_extension, d + "heat.p01"},
        {"FILE in a relative folder", plot_kind::contour, 1, 1, false, false, false, 0, 1, 0,
         "sub/u.txt", ".p", TextExport::number_in_extension, d + "sub/u.txt"},
        {"FILE with backslashes", plot_kind::contour, 1, 1, false, false, false, 0, 1, 0,
         "sub\\u.txt", ".p", TextExport::number_in_extension, d + "sub/u.txt"},
        {"FILE in an absolute folder", plot_kind::contour, 1, 2, true, false, false, 0, 1, 0,
         "/data/u.dat", ".p", TextExport::number_in_extension, "/data/u_2.dat"},
        {"FILE with a drive", plot_kind::contour, 1, 1, false, false, false, 0, 1, 0,
         "C:\\data\\u.dat", ".p", TextExport::number_in_extension, "C:/data/u.dat"},
        {"FILE without extension", plot_kind::contour, 1, 1, false, false, false, 0, 1, 0, "u",
         ".p", TextExport::number_in_extension, d + "u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // pd is shared by the cases, so each one sets all five state fields; otherwise a mode or
        // stage would carry over into the next name.
        pd->time_dependent = c.time;
        pd->eigenvalue = c.eigen;
        pd->STAGES = c.stages;
        pd->stage = c.stage;
        pd->current_mode = c.mode;
        auto p = plot(c.kind, c.number);
        p->merge = c.merge;
        p->file_name.set(c.file);
        const bool no_suffix = c.merge;
        EXPECT_EQ(TextExport::print_file_name(*p, c.x, no_suffix, c.numbering, c.run), c.expected);
        // The name is also stored in the plot, not just returned.
        EXPECT_EQ(std::string(p->output_name.c_str()), c.expected);
    }
}

// The replica is made for mode 3 and given list number 7, yet its file is heat_02_mode3.tbl: the
// number comes from the source plot and only the mode suffix tells them apart.
TEST_F(TextExports, AModeReplicaKeepsItsSourcesNumber) {
    pd->eigenvalue = 1;
    pd->current_mode = 3;
    auto source = plot(plot_kind::table, 2);
    std::unique_ptr<Plot> replica(source->replicate(3));
    replica->kind_number = 7; // listed after the source
    EXPECT_EQ(TextExport::print_file_name(*replica, ".tbl", false, TextExport::number_in_name, 1),
              dir.string() + "/heat_02_mode3.tbl");
}

TEST_F(TextExports, ConsolidatedOutputGoesToTheOutputFolder) {
    struct Page : JobPage {
    } page;
    page.consolidate = true;
    // The output folder is relative, so it is placed under the problem's folder; a relative FILE
    // name lands there as well.
    page.output_folder.set("heat_output/");
    pd->page = &page;
    auto p = plot(plot_kind::table, 2);
    EXPECT_EQ(TextExport::print_file_name(*p, ".tbl", false, TextExport::number_in_name, 1),
              dir.string() + "/heat_output/heat_02.tbl");
    p->file_name.set("s.txt");
    EXPECT_EQ(TextExport::print_file_name(*p, ".tbl", false, TextExport::number_in_name, 1),
              dir.string() + "/heat_output/s.txt");
    // page is local to this test while pd lives on until the fixture is destroyed, so the pointer
    // is cleared before it would dangle. The checks above are EXPECTs, whose failure does not
    // return early and skip this line.
    pd->page = nullptr;
}

TEST_F(TextExports, MergeAppendsAfterTheFirstOutput) {
    auto p = plot(plot_kind::contour);
    p->merge = 1;
    for (int output = 1; output <= 2; output++) {
        // sequence decides between starting and appending: 1 creates heat.p01 and 2 adds to it.
        p->sequence = output;
        TextExport::ExportFile f = TextExport::get_print_file(*p, output);
        ASSERT_NE((FILE*)f, nullptr);
        std::fprintf(f, "output %d\n", output);
        // Closing flushes the text before the next pass reopens the same file.
        EXPECT_TRUE(f.close());
    }
    EXPECT_EQ(read_text(in_dir("heat.p01")), "output 1\noutput 2\n");
    // Without merge, a later output starts the file afresh. Nothing is written this time, so the
    // two earlier lines must be gone.
    p->merge = 0;
    p->sequence = 3;
    TextExport::ExportFile f = TextExport::get_print_file(*p, 3);
    ASSERT_NE((FILE*)f, nullptr);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(read_text(in_dir("heat.p01")), "");
}

TEST_F(TextExports, HeaderNamesScriptTitleAndQuotedOutputs) {
    auto p = plot(plot_kind::contour);
    p->legends.resize(2, 2);
    // Legends count from 1, matching the value numbers in FORMAT directives such as #1.
    p->legends[1].set("u");
    p->legends[2].set("dx(u)");
    pd->STAGES = 2;
    pd->stage = 2;
    const std::string text = written([&](FILE* f) { TextExport::print_header(*p, f, 0); });
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(lines.size(), 7u) << text;
    EXPECT_EQ(lines[0], "{");
    EXPECT_EQ(lines[2], "File: heat.pde");
    EXPECT_EQ(lines[3], "Title: Heat flow");
    // Only the name that is not a plain identifier is quoted: u stays bare, dx(u) does not.
    EXPECT_EQ(lines[4], "Output: u, \"dx(u)\"");
    EXPECT_EQ(lines[5], " Stage 2");
    EXPECT_EQ(lines[6], "}");
    // NOHEADER drops the whole comment, the FORMAT heading too.
    p->noheader = 1;
    p->format_flag = 1;
    p->format.set("#X#B#1");
    EXPECT_EQ(written([&](FILE* f) { TextExport::print_header(*p, f, 0); }), "");
}

TEST_F(TextExports, FormatRowsAndHeadings) {
    auto p = plot(plot_kind::contour);
    p->legends.resize(3, 3);
    p->legends[1].set("u");
    p->legends[2].set("v");
    p->legends[3].set("u+v");
    DVector values;
    values.resize(3, 3);
    // The values, coordinates, distance 7 and time 1.5 all differ, so a number in a row shows
    // which directive wrote it.
    values[1] = 0.25, values[2] = -3, values[3] = 1e-7;
    const DPoint3 at{0.5, 2, -1};
    TextLoc loc;
    auto row = [&](const char* format, bool exterior = false) {
        return written([&](FILE* f) {
            TextExport::print_point(*p, f, at, at, 7, 1.5, values, format, loc, exterior);
        });
    };
    // x, a tab and value 1.
    auto c = cells(row("#X#B#1"));
    ASSERT_EQ(c.size(), 3u);
    EXPECT_DOUBLE_EQ(std::stod(c[0]), 0.5);
    EXPECT_EQ(c[1], "\t");
    EXPECT_DOUBLE_EQ(std::stod(c[2]), 0.25);
    // The repeat group writes every value in turn.
    c = cells(row("#Y#R#B#I#E"));
    // Seven words: y, then a tab and a value for each of the three values, since #R to #E repeats
    // what it encloses.
    ASSERT_EQ(c.size(), 7u);
    EXPECT_DOUBLE_EQ(std::stod(c[0]), 2);
    EXPECT_DOUBLE_EQ(std::stod(c[2]), 0.25);
    EXPECT_DOUBLE_EQ(std::stod(c[4]), -3);
    EXPECT_DOUBLE_EQ(std::stod(c[6]), 1e-7);
    // Time, distance, z, a literal comma, and an unknown directive (value 1, then it).
    c = cells(row("#T#,#D#,#Z #K"));
    // The commas cling to the numbers before them, leaving the words "1.5,", "7,", "-1" and
    // "0.25K". std::stod stops at the first character that is not part of the number, so the tails
    // do no harm.
    ASSERT_EQ(c.size(), 4u) << row("#T#,#D#,#Z #K");
    EXPECT_EQ(c[0], "1.5,");
    EXPECT_EQ(c[1].back(), ',');
    EXPECT_DOUBLE_EQ(std::stod(c[1]), 7);
    EXPECT_DOUBLE_EQ(std::stod(c[2]), -1);
    EXPECT_EQ(c[3].back(), 'K');
    EXPECT_DOUBLE_EQ(std::stod(c[3]), 0.25);
    // An exterior point is wrapped.
    const std::string ext = row("#1", true);
    // rfind with position 0 matches only at the start, which makes it a prefix test.
    EXPECT_EQ(ext.rfind("{ exterior: ", 0), 0u) << ext;
    EXPECT_EQ(ext.substr(ext.size() - 3), " }\n");
    // A value beyond the row's.
    EXPECT_EQ(error_of([&] { row("#X #4"); }), "Illegal Argument Index");
    // Headings of the same directives.
    EXPECT_EQ(written([&](FILE* f) { TextExport::print_prototype(*p, f, "#X#B#R#I#E", loc, 0); }),
              "<X> \t<u> <v> <\"u+v\"> \n");
    EXPECT_EQ(written([&](FILE* f) { TextExport::print_prototype(*p, f, "#D#T#3", loc, 0); }),
              "<Dist> <Time> <\"u+v\"> \n");
    EXPECT_EQ(error_of([&] {
                  written([&](FILE* f) { TextExport::print_prototype(*p, f, "#4", loc, 0); });
              }),
              "Illegal Argument Index");
    // Two components share one name.
    EXPECT_EQ(written([&](FILE* f) { TextExport::print_prototype(*p, f, "#1#2#3", loc, 2); }),
              "<u> <u> <v> \n");
}

TEST_F(TextExports, PlainNumbersFiveToALine) {
    const std::string text = written([](FILE* f) {
        // put_number tracks the position in the line through count, so one variable must serve all
        // the calls and end_numbers, which finishes the partly filled line.
        int count = 0;
        for (int i = 1; i <= 7; i++)
            TextExport::put_number(f, i / 8.0, count);
        TextExport::end_numbers(f, count);
    });
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u) << text;
    // Each number takes 15 characters: five make 75, and the remaining two make 30. The seventh,
    // 7/8, therefore starts at character 15 of the second line.
    EXPECT_EQ(lines[0].size(), 75u);
    EXPECT_EQ(lines[1].size(), 30u);
    EXPECT_DOUBLE_EQ(std::stod(lines[1].substr(15)), 0.875);
}

// Checks the page size, the first row and the place of each item. The items start four rows below
// the page's row count under a title and two without: 35 gives 31 or 33. A single column may
// lengthen the page, as 40 items plus 5 give 45 rows.
TEST(SummaryLayout, ItemsFillOneOrTwoColumns) {
    struct Case {
        int items, rows;
        bool title;
        int longest;
        int page_rows, first_row, columns;
    };
    const std::vector<Case> cases = {
        // 40 short items on 35 rows: 40/2 + 5 rows fit; a second column.
        {40, 35, true, 10, 35, 31, 2},
        // A 47-character label: 4 max(35, 20) < 3 47, one column of 45 rows.
        {40, 35, true, 47, 45, 41, 1},
        // 46 characters still fit two columns.
        {40, 35, true, 46, 35, 31, 2},
        // Without a title the items start two rows below the top.
        {10, 35, false, 5, 35, 33, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " items, longest " << c.longest);
        const SummaryExport::Page p = SummaryExport::layout(c.items, c.rows, c.title, c.longest);
        EXPECT_EQ(p.rows, c.page_rows);
        EXPECT_EQ(p.first_row, c.first_row);
        EXPECT_EQ(p.columns, c.columns);
        ASSERT_EQ((int)p.items.size(), c.items);
        // Rows step down by one from the first row; a new column starts at the top.
        const int per_column = c.first_row + 1;
        // Rows run down to 0, so a first row of 31 holds 32 items. Item 32 then wraps to row 31 at
        // x = 1 + 35 / 2 = 18, in integer division.
        for (int i = 0; i < c.items; i++) {
            EXPECT_EQ(p.items[(size_t)i].row, c.first_row - i % per_column) << i;
            EXPECT_EQ(p.items[(size_t)i].x, i < per_column ? 1 : 1 + c.page_rows / 2) << i;
        }
    }
}
