// The console program seen from outside: output files that cannot be written,
// limits and refusals of bad input, each with the file or the place that caused
// it, and what a run leaves when it halts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ConsoleRun.h"

namespace {

using console_run::read;

struct Console : ConsoleRun {};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The files of a folder whose names hold ".tmp": temporaries left behind.
std::vector<std::string> temporaries(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (has(e.path().filename().string(), ".tmp")) out.push_back(e.path().string());
    return out;
}

// A quick steady problem whose PLOTS section is the given text.
std::string exports_script(const std::string& plots) {
    return "TITLE 'exports'\nSELECT ERRLIM = 1e-2\nVARIABLES u\nEQUATIONS div(grad(u)) + 1 = 0\n"
           "BOUNDARIES REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO "
           "CLOSE\nPLOTS\n" +
           plots + "END\n";
}

// The exports of every kind the run writes, each into its own file under stem.
std::string every_export(const std::string& stem) {
    const std::string f = " FILE = \"" + stem;
    return "  TABLE(u)" + f + "t.tbl\"\n" + "  ELEVATION(u) FROM (0,0.5) TO (1,0.5) EXPORT" + f +
           "e.txt\"\n" + "  VECTOR(grad(u)) EXPORT" + f + "v.txt\"\n" + "  SUMMARY EXPORT" + f +
           "s.txt\" REPORT(integral(u))\n" + "  VTK(u)" + f + "a.vtk\"\n" + "  VTKLIN(u)" + f +
           "b.vtk\"\n" + "  TECPLOT(u)" + f + "c.tec\"\n" + "  ACUMESH(u)" + f + "d.acu\"\n";
}

const char* const every_file[] = {"t.tbl", "e.txt", "v.txt", "s.txt",
                                  "a.vtk", "b.vtk", "c.tec", "d.acu"};

// An export that cannot be written is a warning naming the file and the reason,
// a line of the job log, and exit code 4; the run writes its other outputs.
TEST_F(Console, AnExportThatCannotBeWrittenIsAWarningAndExitCode4) {
    const std::string long_name(300, 'n');
    write_file("run.pde",
               exports_script(every_export("nowhere/") + "  TABLE(u) FILE = \"" + long_name +
                              ".tbl\"\n" + "  TABLE(u) FILE = \"kept.tbl\"\n"));
    std::string out, err;
    EXPECT_EQ(run({"-S", "run"}, out, &err), 4) << out << err;
    const std::string log = read(dir / "run_output" / "run_log.txt");
    for (const char* f : every_file) {
        const std::string text = "Output not written: File " + (dir / "nowhere").string() + "/" +
                                 f + " cannot be created: No such file or directory";
        EXPECT_TRUE(has(err, text)) << f << "\n" << err;
        EXPECT_TRUE(has(log, "WARNING: " + text)) << f << "\n" << log;
    }
    EXPECT_TRUE(has(err, long_name + ".tbl cannot be created: File name too long")) << err;
    EXPECT_TRUE(std::filesystem::exists(dir / "run_output" / "kept.tbl")) << err;
    EXPECT_TRUE(temporaries(dir).empty());
}

// A disk that fills while the run writes: every file that does not fit is named
// with the reason, the graphics file among them (not the task list's pointers);
// an older file of an export's name stays as it was, and no part file is left.
TEST_F(Console, AFullDiskLeavesTheOldFilesAndNamesEachLostOne) {
    std::filesystem::create_directories(dir / "run_output");
    write_file("run_output/a.vtk", "old\n");
    write_file("run.pde", exports_script(every_export("") + "  CONTOUR(u) EPS(2000)\n"));
    file_size_limit = 24000;
    std::string out, err;
    EXPECT_EQ(run({"-S", "run"}, out, &err), 4) << out << err;
    EXPECT_EQ(read(dir / "run_output" / "a.vtk"), "old\n");
    for (const char* f : {"a.vtk", "run.pg8", "run_04.eps"})
        EXPECT_TRUE(has(err, "Output not written: File " + (dir / "run_output" / f).string() +
                                 " could not be written: File too large"))
            << f << "\n"
            << err;
    EXPECT_FALSE(has(err, "TaskList Catches")) << err;
    EXPECT_TRUE(temporaries(dir).empty());
    // What fits is written whole.
    const std::string summary = read(dir / "run_output" / "s.txt");
    EXPECT_TRUE(has(summary, "integral(u)")) << summary;
}

// A file made read-only keeps its content (the rename that replaces a file
// would pass over the user's protection).  Root writes any file: skipped there.
TEST_F(Console, AReadOnlyExportFileStaysAsItWas) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
    std::filesystem::create_directories(dir / "run_output");
    const std::string path = write_file("run_output/ro.tbl", "mine\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    write_file("run.pde", exports_script("  TABLE(u) FILE = \"ro.tbl\"\n"));
    std::string out, err;
    EXPECT_EQ(run({"-S", "run"}, out, &err), 4) << out << err;
    EXPECT_EQ(read(path), "mine\n");
    EXPECT_TRUE(has(err, "ro.tbl may not be written: Permission denied")) << err;
}

} // namespace

namespace {

std::string square_script(const std::string& select, const std::string& region_head,
                          const std::string& more = "") {
    return "TITLE 't'\nSELECT " + select + "\nVARIABLES u\nEQUATIONS div(grad(u)) + 1 = 0\n" +
           "BOUNDARIES\n REGION 1 " + region_head +
           " START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n" + more + "END\n";
}

} // namespace

// The cell limit is checked before meshing (the domain's area with cells of its
// largest size) and while the front grows; a region that encloses no area is a
// domain error at the region.  Each ends the run at once with exit code 2.
TEST_F(Console, MeshesBeyondTheCellLimitAndRegionsWithoutAreaAreRefused) {
    const struct {
        std::string script, message;
    } cases[] = {
        {square_script("NGRID = 100000", ""),
         "The mesh would need at least 2e+10 cells (a domain area of 1 with cells of size "
         "1e-05), more than the cell limit 40000000."},
        {square_script("CELL_LIMIT = 3000", "MESH_SPACING = 0.01"), "Mesh generation stopped at "},
        {"TITLE 't'\nVARIABLES u\nEQUATIONS div(grad(u)) + 1 = 0\nBOUNDARIES\n"
         "  REGION 'flat' START(0,0) VALUE(u) = 0 LINE TO (1,1) TO (2,2) TO CLOSE\nEND\n",
         "Line 5 Col 3: Region 'flat' encloses no area (0, with a boundary of length 5.65685)"},
        {square_script("", "",
                       "  REGION 'flat' START(0.2,0.2) LINE TO (0.4,0.4) TO (0.6,0.6) "
                       "TO CLOSE\n"),
         "Line 7 Col 3: Region 'flat' encloses no area"},
        {"TITLE 't'\nVARIABLES u\nEQUATIONS div(grad(u)) + 1 = 0\nBOUNDARIES\n"
         "  REGION 'thin' START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1e-200) TO (0,1e-200) "
         "TO CLOSE\nEND\n",
         "Line 5 Col 3: Region 'thin' encloses no area"},
    };
    for (const auto& c : cases) {
        write_file("run.pde", c.script);
        std::filesystem::remove_all(dir / "run_output");
        std::string out, err;
        EXPECT_EQ(run({"-S", "run"}, out, &err), 2) << c.script << out << err;
        EXPECT_TRUE(has(err, c.message)) << c.script << err;
    }
}

// SELECT CELL_LIMIT bounds the refinement of a run (one split's worth past it
// at most); without it the same run refines on.
TEST_F(Console, TheScriptsCellLimitBoundsRefinement) {
    for (const char* limit : {"CELL_LIMIT = 2000 ", ""}) {
        write_file("run.pde",
                   square_script(std::string(limit) + "ERRLIM = 1e-6 GRIDLIMIT = 3", ""));
        std::filesystem::remove_all(dir / "run_output");
        std::string out, err;
        EXPECT_EQ(run({"-S", "run"}, out, &err), 0) << out << err;
        const std::string log = read(dir / "run_output" / "run_log.txt");
        const size_t at = log.rfind("Cells=");
        ASSERT_NE(at, std::string::npos) << log;
        const int cells = std::stoi(log.substr(at + 6));
        if (*limit) {
            EXPECT_GE(cells, 2000) << log;
            EXPECT_LT(cells, 2400) << log;
        } else {
            EXPECT_GT(cells, 4000) << log;
        }
    }
}

// A bad value in a file the script reads, or a failure the arithmetic of an
// equation meets, is reported with the file, the line and the value, or with the
// script's line and column.
TEST_F(Console, BadValuesAndOverflowsAreReportedWhereTheyComeFrom) {
    // A transfer file of u to damage.
    write_file("source.pde",
               square_script("ERRLIM = 1e-2", "", "PLOTS TRANSFER(u) FILE = \"u.xfr\"\n"));
    std::string out, err;
    ASSERT_EQ(run({"-S", "source"}, out, &err), 0) << out << err;
    const std::string xfr = read(dir / "source_output" / "u.xfr");
    const size_t block = xfr.find("COEFFICIENTS 1\n");
    ASSERT_NE(block, std::string::npos);
    // The value of the second coefficient: " 2  <value>" on the block's third line.
    const size_t second = xfr.find("\n 2 ", block) + 4;
    const size_t value_end = xfr.find_first_of(" \n", xfr.find_first_not_of(' ', second));
    const int line = 1 + (int)std::count(xfr.begin(), xfr.begin() + (long)second, '\n');
    auto damaged = [&](const std::string& value) {
        return xfr.substr(0, second) + " " + value + xfr.substr(value_end);
    };
    const std::string uses_transfer =
        "TITLE 't'\nVARIABLES u\nDEFINITIONS\n  TRANSFER(\"bad.xfr\", w)\nEQUATIONS div(grad(u)) "
        "+ w = 0\nBOUNDARIES REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO "
        "CLOSE\nEND\n";
    const std::string uses_table =
        "TITLE 't'\nVARIABLES u\nDEFINITIONS\n  k = TABLE(\"bad.tbl\", x)\nEQUATIONS div(grad(u)) "
        "+ k = 0\nBOUNDARIES REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO "
        "CLOSE\nEND\n";
    std::string overflow = square_script("", "");
    overflow.replace(overflow.find("div(grad(u))"), 12, "div(1e300*grad(u))");
    const struct {
        std::string script, file, content, message;
    } cases[] = {
        {uses_transfer, "bad.xfr", damaged("nan"),
         "Line 4 Col 12: Invalid Transfer File\n '" + (dir / "bad.xfr").string() +
             "':\n Number expected, found 'nan'\n at line " + std::to_string(line)},
        {uses_transfer, "bad.xfr", damaged("1e999"),
         "':\n Number out of range: 1e999\n at line " + std::to_string(line)},
        {uses_table, "bad.tbl", "x 3 0 0.5 1 DATA 1 1e999 2\n",
         "Line 1 Col 25: Number out of range: beyond 1e299\nTable file \"bad.tbl\", line 1, "
         "column 25"},
        {uses_table, "bad.tbl", "x 3 0 0.5 1 DATA 1 Inf 2\n",
         "Line 1 Col 23: Illegal Symbol 'Inf'\nTable file \"bad.tbl\", line 1, column 23"},
        {overflow, "", "", "Line 4 Col 11: Floating-Point Overflow"},
        {"TITLE 't'\nSELECT EXTRAPOLATE = OFF\nVARIABLES u\nDEFINITIONS\n  k = TABLE(\"bad.tbl\", "
         "x)\nEQUATIONS div(grad(u)) + 1 = 0\nBOUNDARIES REGION 1 START(0,0) VALUE(u) = k LINE "
         "TO (2,0) TO (2,1) TO (0,1) TO CLOSE\nEND\n",
         "bad.tbl", "x 3 0 0.5 1 DATA 1 2 3\n", "Line 7 Col 43: Bad TABLE reference"},
    };
    for (const auto& c : cases) {
        if (!c.file.empty()) write_file(c.file.c_str(), c.content);
        write_file("run.pde", c.script);
        std::filesystem::remove_all(dir / "run_output");
        EXPECT_EQ(run({"-S", "run"}, out, &err), 2) << c.script << out << err;
        EXPECT_TRUE(has(err, c.message)) << c.message << "\n" << err;
    }
}

// A time run that halts on its condition draws the plots due, at the halt time:
// the SUMMARY of the end time is there, with the values where the run stopped.
TEST_F(Console, AHaltedTimeRunWritesThePlotsDueAtTheHaltTime) {
    write_file("halt.pde",
               "TITLE 'halt'\nCOORDINATES CARTESIAN1\nSELECT\n    REGRID = OFF\n    ERRLIM = 1e-3\n"
               "VARIABLES\n    u\nGLOBAL VARIABLES\n    v\nINITIAL VALUES\n    v = 1\nEQUATIONS\n"
               "    u: dxx(u) = 0\n    v: dt(v) = -v\nBOUNDARIES\n    REGION 1\n"
               "        START(0) POINT VALUE(u) = 0 LINE TO (1) POINT VALUE(u) = 0\n"
               "TIME 0 TO 1 HALT v < 0.5\nPLOTS\n    FOR T = 1\n"
               "        SUMMARY EXPORT FILE = \"s.txt\" REPORT(v) AS \"v\" REPORT(t) AS \"time\"\n"
               "END\n");
    std::string out, err;
    EXPECT_EQ(run({"-S", "halt"}, out, &err), 0) << out << err;
    const std::string summary = read(dir / "halt_output" / "s_1.txt");
    const size_t v = summary.find(" v= "), t = summary.find(" time= ");
    ASSERT_NE(v, std::string::npos) << summary;
    ASSERT_NE(t, std::string::npos) << summary;
    // v = exp(-t) crosses 0.5 at t = ln 2: the halt comes at the first step past it.
    const double value = std::stod(summary.substr(v + 4)), time = std::stod(summary.substr(t + 7));
    EXPECT_LT(value, 0.5);
    EXPECT_GT(value, 0.4);
    EXPECT_GT(time, std::log(2.0));
    EXPECT_LT(time, 0.9);
}
