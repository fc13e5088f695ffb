// Faults of the console program seen from outside: output files that cannot be
// written, limits and refusals of bad input, each with the file or the place
// that caused it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ConsoleProgram.h"

namespace {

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
