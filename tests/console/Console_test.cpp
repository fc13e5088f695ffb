// The console program from outside: exit codes, messages and run files of the
// built program, and the Q key through a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <wx/init.h>

#include "console/ConsoleApp.h"
#include "job/PDEThread.h"
#include "problem/EngineHooks.h"
#include "problem/PDEData.h"
#include "style/Palette.h"
#include "support/ConsoleRun.h"
#include "support/GraphicsReadBack.h"
#include "support/PythonReader.h"
#include "support/TempDirTest.h"
#include "text/ParseError.h"
#include "text/TextFile.h"

namespace {

using console_run::program;
using console_run::read;

struct Console : ConsoleRun {
    // A sample script copied into the test folder.
    void copy_sample(const char* name) {
        write_file((std::string(name) + ".pde").c_str(),
                   read(std::string(MORVANE_SAMPLES) + "/" + name + ".pde"));
    }
    // Runs the console's start-up, task loop and shutdown over the script.
    int run_console(const char* script, std::string& out) {
        return spawn(
            [&] {
                wxInitializer wx;
                char prog[] = "Morvane8n";
                std::string name = script;
                char* argv[] = {prog, name.data(), nullptr};
                if (Morvane::OnInit(2, argv)) Morvane::OnRun();
                Morvane::OnExit();
                std::fflush(stdout);
                _exit(Morvane::exit_code());
            },
            out);
    }
};

// A command line that names nothing to run is refused before anything is
// written: what is wrong and the line of usage on standard error, exit code 1.
TEST_F(Console, ACommandLineWithoutAScriptToRunIsRefused) {
    std::filesystem::create_directories(dir / "folder");
    write_file("empty.pde", "");
    const std::string usage = "Usage: Morvane8n [-P] [-S] ";
    struct Row {
        std::vector<std::string> args;
        std::string says; // the first line; empty: the usage line alone
    } rows[] = {
        {{}, "Morvane8n: No script named"},
        {{"-S"}, "Morvane8n: No script named"},
        {{"-z", "empty.pde"}, "Morvane8n: Invalid Switch: -z"},
        {{"-h"}, ""},
        {{"--help"}, ""},
        {{"-?"}, ""},
        {{"/?"}, ""},
        {{"-S", "folder"}, "Morvane8n: Script " + dir.string() + "/folder is a folder, not a file"},
        {{"."}, "Morvane8n: Script " + dir.string() + "/. is a folder, not a file"},
        {{"missing"}, "Morvane8n: File " + dir.string() + "/missing.pde Does not exist!"},
        {{"empty"}, "Morvane8n: Script " + dir.string() + "/empty.pde is empty"},
    };
    for (const Row& r : rows) {
        std::string args;
        for (const std::string& a : r.args)
            args += a + " ";
        SCOPED_TRACE(args);
        std::string out, err;
        EXPECT_EQ(run(r.args, out, &err), 1);
        EXPECT_EQ(out, "");
        const std::string first = r.says.empty() ? "" : r.says + "\n";
        EXPECT_EQ(err.substr(0, first.size() + usage.size()), first + usage) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), r.says.empty() ? 1 : 2) << err;
        EXPECT_FALSE(std::filesystem::exists(dir / "docs" / "Morvane8user"));
        int entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            entries += e.path().filename() != "docs";
        EXPECT_EQ(entries, 2); // the folder and the empty script
    }
}

// The palette is built before the script is looked for.
TEST_F(Console, StartUpBuildsThePalette) {
    write_file("open.pde", "TITLE 'open'\n");
    std::string out;
    int code = spawn(
        [&] {
            wxInitializer wx;
            char prog[] = "Morvane8n", no_run[] = "-E", name[] = "open";
            char* argv[] = {prog, no_run, name, nullptr};
            Morvane::OnInit(3, argv);
            _exit(palette.count() == 172 && palette.tag == 7 ? 0 : 3);
        },
        out);
    EXPECT_EQ(code, 0) << out;
}

// A bare name runs name.pde; the script is read to its END, where a script
// without BOUNDARIES fails with the positioned message and a failing exit code;
// the run leaves its files.
TEST_F(Console, ABareNameReadsTheScriptToItsEndAndReportsWhatIsMissing) {
    const std::string head = "TITLE 'heat'\n"
                             "SELECT ngrid=5 errlim=1e-3\n"
                             "VARIABLES temp\n"
                             "DEFINITIONS k = STAGED(1, 2) w = 2 f(a) = a/w\n"
                             "MATERIALS \"steel\": c = 0.45\n";
    write_file("heat.pde", head + "  END\n");
    for (const char* sw : {"", "-P"}) {
        std::string out;
        std::vector<std::string> args;
        if (*sw) args.push_back(sw);
        args.push_back("heat");
        EXPECT_NE(run(args, out), 0) << sw;
        EXPECT_NE(out.find("START  heat"), std::string::npos) << out;
        EXPECT_NE(out.find("Line 6 Col 3: No BOUNDARIES Specified"), std::string::npos) << out;
        const auto folder = dir / "heat_output";
        EXPECT_TRUE(std::filesystem::exists(folder / "heat_log.txt"));
        EXPECT_NE(read(folder / "heat_debug.txt").find("START THREAD"), std::string::npos);
        // No plot group was written: no graphics file, and no temporary one left.
        EXPECT_FALSE(std::filesystem::exists(folder / "heat.pg8"));
        EXPECT_FALSE(std::filesystem::exists(folder / "heat.pg8.new"));
    }
    // With its domain the script is read to END: -P stops there and succeeds.
    write_file("heat.pde", head + "BOUNDARIES REGION 1 USE MATERIAL \"steel\"\n"
                                  "  START(0,0) LINE TO (w,0) TO (w,1) TO CLOSE\nEND\n");
    std::string out, err;
    EXPECT_EQ(run({"-P", "heat"}, out), 0) << out;
    EXPECT_EQ(out.find("*****"), std::string::npos) << out;
    // Run on, it is meshed and stops at the solve, which has no equations:
    // progress on standard output, the error on standard error, its traceback
    // in the run's debug log.
    EXPECT_NE(run({"heat"}, out, &err), 0);
    EXPECT_NE(out.find("START  heat"), std::string::npos) << out;
    EXPECT_NE(err.find("The script's variables have no EQUATIONS to solve"), std::string::npos)
        << err;
    EXPECT_EQ(out.find("Called from"), std::string::npos) << out;
    EXPECT_EQ(err.find("Called from"), std::string::npos) << err;
    EXPECT_NE(read(dir / "heat_output" / "heat_debug.txt").find("Called from Control::"),
              std::string::npos);
}

// The steady samples run through the program: each one- and two-dimensional
// script is meshed, solved, writes its exports and ends with exit code 0.  A domain
// fault stops a run earlier with its script position.
TEST_F(Console, SampleScriptsRunAsFarAsTheLandedStages) {
    for (const char* name : {"two_regions", "disk_arc", "annulus", "interval_1d", "bratu_1d",
                             "periodic_strip", "curved_paths", "poisson_square", "heat_square",
                             "axisymmetric", "coupled_two", "materials_staged", "table_conduction",
                             "plots_steady", "plots_modal", "stokes_channel"}) {
        SCOPED_TRACE(name);
        copy_sample(name);
        std::string out;
        EXPECT_EQ(run({name}, out), 0) << out;
        EXPECT_NE(out.find("--DONE--"), std::string::npos) << out;
        const std::string log =
            read(dir / (std::string(name) + "_output") / (std::string(name) + "_log.txt"));
        EXPECT_NE(log.find("| Mesh Generation Complete"), std::string::npos) << log;
        EXPECT_NE(log.find("GRID 1 Nodes="), std::string::npos) << log;
    }
    {
        // The moving mesh reconnected after each step runs to its end time.
        copy_sample("shear_reconnect");
        std::string out;
        EXPECT_EQ(run({"shear_reconnect"}, out), 0) << out;
        const std::string log = read(dir / "shear_reconnect_output" / "shear_reconnect_log.txt");
        EXPECT_NE(log.find("Time= 4.000000"), std::string::npos) << log;
    }
    {
        // So does the tetrahedral one.
        copy_sample("shear3d_reconnect");
        std::string out;
        EXPECT_EQ(run({"shear3d_reconnect"}, out), 0) << out;
        const std::string log =
            read(dir / "shear3d_reconnect_output" / "shear3d_reconnect_log.txt");
        EXPECT_NE(log.find("Time= 1.000000"), std::string::npos) << log;
    }
    write_file("outside.pde", "TITLE 'o'\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\nBOUNDARIES\n"
                              "  REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE\n"
                              "  NODE POINT (5,5)\nEND\n");
    std::string out;
    EXPECT_NE(run({"outside"}, out), 0);
    EXPECT_NE(out.find("Line 6 Col 14: Fixed Point is Outside Domain!"), std::string::npos) << out;
}

// A second run of a script in the same folder imports the mesh that the first
// run's grid step left in its initial-mesh file.
TEST_F(Console, ASecondRunImportsTheInitialMeshOfTheFirst) {
    copy_sample("periodic_strip");
    const auto folder = dir / "periodic_strip_output";
    const auto file = folder / "periodic_strip_initialmesh.xfr";
    // How far each run goes past the grid step does not matter here.
    std::string out;
    run({"periodic_strip"}, out);
    const std::string first = read(folder / "periodic_strip_log.txt");
    EXPECT_NE(first.find("| Mesh Generation Complete"), std::string::npos) << first;
    EXPECT_NE(first.find("Mesh dump written to " + file.string()), std::string::npos) << first;
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string written = read(file);
    run({"periodic_strip"}, out);
    std::string second = read(folder / "periodic_strip_log.txt");
    second = second.substr(second.rfind("START "));
    EXPECT_NE(second.find("| Mesh Import Complete"), std::string::npos) << second;
    EXPECT_EQ(second.find("Mesh dump written"), std::string::npos) << second;
    EXPECT_EQ(read(file), written);
}

// A solve that stops at its step limit without converging warns, and the
// program's exit code says so.
TEST_F(Console, AnUnconvergedSolveEndsWithExitCode3) {
    write_file("stiff.pde", "TITLE 's'\nCOORDINATES CARTESIAN1\nSELECT NEWTON = 1 REGRID = OFF\n"
                            "VARIABLES u\nEQUATIONS dxx(u) + exp(u) = 0\nBOUNDARIES REGION 1\n"
                            "  START(0) POINT VALUE(u) = 0 LINE TO (1) POINT VALUE(u) = 0\nEND\n");
    std::string out;
    EXPECT_EQ(run({"stiff"}, out), 3) << out;
    EXPECT_NE(out.find("Newton set 1 stopped after 1 steps without converging"), std::string::npos)
        << out;
    EXPECT_NE(read(dir / "stiff_output" / "stiff_log.txt").find("WARNING: Newton set 1"),
              std::string::npos);
}

// The samples with PLOTS, MONITORS and HISTORIES sections are read to END.
TEST_F(Console, PlotSamplesParseToTheirEnd) {
    for (const char* name : {"plots_steady", "plots_transient", "plots_modal", "plots_3d",
                             "heat_transient", "extruded_block"}) {
        SCOPED_TRACE(name);
        copy_sample(name);
        std::string out;
        EXPECT_EQ(run({"-P", name}, out), 0) << out;
        EXPECT_EQ(out.find("*****"), std::string::npos) << out;
    }
}

// -P builds an extrusion's three-dimensional domain without meshing it: the
// summary on standard output (the square in two layers: 12 joints, 20 edges,
// 11 faces, 2 layer regions), the domain report in the log, no mesh and no
// graphics file; a fault of the domain build fails the parse at its line.  A
// two-dimensional script is parsed only.
TEST_F(Console, ParseOnlyBuildsAnExtrudedDomain) {
    copy_sample("extruded_block");
    std::string out, err;
    EXPECT_EQ(run({"-P", "extruded_block"}, out), 0) << out;
    EXPECT_NE(out.find("3D Domain: 3 Surfaces, 2 Regions, 11 Faces, 20 Edges, 12 Joints\n"),
              std::string::npos)
        << out;
    const auto folder = dir / "extruded_block_output";
    const std::string log = read(folder / "extruded_block_log.txt");
    EXPECT_NE(log.find("EXTRUDED  3D DOMAIN"), std::string::npos) << log;
    EXPECT_EQ(log.find("Mesh Generation Complete"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(folder / "extruded_block.pg8"));
    write_file("layered.pde", "TITLE 'layered'\nCOORDINATES CARTESIAN3\nVARIABLES u\n"
                              "DEFINITIONS h = 1\nEQUATIONS div(grad(u)) = 0\n"
                              "EXTRUSION z = 0, h\nBOUNDARIES\n  REGION 1\n    LAYER 1 h = 2\n"
                              "    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n");
    EXPECT_NE(run({"-P", "layered"}, out, &err), 0) << out;
    EXPECT_NE(err.find("Line 6 Col 16: Layer-dependent surface definition is illegal"),
              std::string::npos)
        << err;
    copy_sample("plots_steady");
    EXPECT_EQ(run({"-P", "plots_steady"}, out), 0) << out;
    EXPECT_EQ(out.find("3D Domain"), std::string::npos) << out;
}

// The transient sample runs its time stage to ENDTIME, one log line per step,
// landing on its plot times.
TEST_F(Console, TransientSampleRunsToItsEndTime) {
    copy_sample("heat_transient");
    std::string out;
    EXPECT_EQ(run({"heat_transient"}, out), 0) << out;
    EXPECT_EQ(out.find("time-dependent"), std::string::npos) << out;
    const std::string log = read(dir / "heat_transient_output" / "heat_transient_log.txt");
    for (const char* t : {"Time= 1.000000 ", "Time= 5.000000 ", "Time= 10.00000 "})
        EXPECT_NE(log.find(t), std::string::npos) << t << "\n" << log;
    // The transient plot sample ends normally too: its EXPORT RESTART at T = 1, 2, 3
    // ... 10 writes ten numbered restart files, and its TABLE at the end time.
    copy_sample("plots_transient");
    EXPECT_EQ(run({"plots_transient"}, out), 0) << out;
    const auto folder = dir / "plots_transient_output";
    int restarts = 0;
    for (const auto& f : std::filesystem::directory_iterator(folder))
        if (f.path().filename().string().rfind("plots_transient_restart_", 0) == 0) restarts++;
    EXPECT_EQ(restarts, 10);
    EXPECT_TRUE(std::filesystem::exists(folder / "plots_transient_02_1.tbl"));
}

// A one-dimensional script with plots is solved, draws its elevation and mesh
// plots and writes its exports at the final plots, and the run ends with exit
// code 0.  u = x(1 - x)/2 at the table's five points.
TEST_F(Console, PlotsOfAOneDimensionalRunWriteTheirExports) {
    write_file(
        "line.pde",
        "TITLE 'line'\nCOORDINATES CARTESIAN1\nVARIABLES u\nEQUATIONS dxx(u) + 1 = 0\nBOUNDARIES\n"
        "  REGION 1 START(0) POINT VALUE(u) = 0 LINE TO (1) POINT VALUE(u) = 0\n"
        "PLOTS ELEVATION(u, dx(u)) FROM (0) TO (1) GRID(x) TABLE(u) EXPORT(5)\nEND\n");
    std::string out;
    EXPECT_EQ(run({"line"}, out), 0) << out;
    EXPECT_EQ(out.find("not drawn in this build"), std::string::npos) << out;
    const std::string table = read(dir / "line_output" / "line_01.tbl");
    const size_t data = table.find("DATA { u }");
    ASSERT_NE(data, std::string::npos) << table;
    EXPECT_EQ(table.find(" Y "), std::string::npos) << table; // one coordinate block
    std::istringstream in(table.substr(data + 10));
    for (int i = 0; i < 5; i++) {
        const double x = i / 4.0;
        double v = 0;
        ASSERT_TRUE(in >> v) << table;
        EXPECT_NEAR(v, x * (1 - x) / 2, 1e-9) << x;
    }
}

// The closed form of -div(grad(u)) = 1 on [0,a] x [0,b] with u = 0 on the
// boundary, by its double sine series over odd m and n: u at (x, y) and the
// integral of u.
double rectangle_u(double a, double b, double x, double y) {
    const double pi = std::acos(-1.0);
    double u = 0;
    for (int m = 1; m < 800; m += 2)
        for (int n = 1; n < 800; n += 2)
            u += 16 / (std::pow(pi, 4) * m * n * (m * m / (a * a) + n * n / (b * b))) *
                 std::sin(m * pi * x / a) * std::sin(n * pi * y / b);
    return u;
}
double rectangle_integral(double a, double b) {
    const double pi = std::acos(-1.0);
    double s = 0;
    for (int m = 1; m < 800; m += 2)
        for (int n = 1; n < 800; n += 2)
            s += 64 * a * b /
                 (std::pow(pi, 6) * m * m * n * n * (m * m / (a * a) + n * n / (b * b)));
    return s;
}

// A solved script writes its monitor's SUMMARY after each grid and its SUMMARY,
// TABLE and VTK exports at its final plots:
// the summary's REPORT values and the table's grid values agree with the closed
// form, and the VTK file holds the linear triangles of the mesh.
TEST_F(Console, ASolvedScriptWritesItsExports) {
    copy_sample("rectangle_exports");
    std::string out;
    ASSERT_EQ(run({"rectangle_exports"}, out), 0) << out;
    const auto folder = dir / "rectangle_exports_output";
    const std::string summary = read(folder / "p_summary.txt");
    EXPECT_EQ(summary.rfind("{\n", 0), 0u) << summary;
    EXPECT_NE(summary.find("File: rectangle_exports.pde\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Title: Rectangle Poisson\n"), std::string::npos) << summary;
    auto reported = [&](const std::string& label) {
        const size_t at = summary.find("\n " + label + "= ");
        EXPECT_NE(at, std::string::npos) << label << "\n" << summary;
        return at == std::string::npos ? 0.0 : std::stod(summary.substr(at + label.size() + 4));
    };
    const double u = rectangle_u(2, 1, 1, 0.5), integral = rectangle_integral(2, 1);
    EXPECT_NEAR(reported("u(1,0.5)"), u, 1e-4 * u);
    EXPECT_NEAR(reported("integral(u)"), integral, 1e-4 * integral);
    // The monitor of the last grid.
    const std::string monitor = read(folder / "m_summary.txt");
    const size_t m = monitor.find("\n u(1,0.5)= ");
    ASSERT_NE(m, std::string::npos) << monitor;
    EXPECT_NEAR(std::stod(monitor.substr(m + 12)), u, 1e-4 * u);
    const size_t three = summary.find("\n three values= ");
    ASSERT_NE(three, std::string::npos) << summary;
    std::istringstream values(summary.substr(three + 16));
    double v1 = 0, v2 = 0, v3 = 0;
    char c1 = 0, c2 = 0;
    ASSERT_TRUE(values >> v1 >> c1 >> v2 >> c2 >> v3) << summary;
    EXPECT_EQ(c1, ',');
    EXPECT_EQ(c2, ',');
    EXPECT_DOUBLE_EQ(v1, 0.125);
    EXPECT_DOUBLE_EQ(v2, 2);
    EXPECT_DOUBLE_EQ(v3, 0.25);

    // TABLE(u) EXPORT(5, 3): x = 0, 0.5, ..., 2 and y = 0, 0.5, 1, x fastest.
    const std::string table = read(folder / "rectangle_exports_01.tbl");
    const size_t data = table.find("DATA { u }");
    ASSERT_NE(data, std::string::npos) << table;
    std::istringstream in(table.substr(data + 10));
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 5; i++) {
            double v = 0;
            ASSERT_TRUE(in >> v) << table;
            const double expected = rectangle_u(2, 1, 0.5 * i, 0.5 * j);
            EXPECT_NEAR(v, expected, 2e-4 * 0.12) << i << " " << j;
        }

    const std::string vtk = read(folder / "rectangle_exports_02.vtk");
    EXPECT_EQ(vtk.rfind("# vtk DataFile Version 3.0\n", 0), 0u);
    std::istringstream words(vtk.substr(vtk.find("CELL_TYPES")));
    std::string word;
    int cells = 0;
    words >> word >> cells;
    ASSERT_GT(cells, 100);
    for (int c = 0; c < cells; c++) {
        int type = 0;
        words >> type;
        ASSERT_EQ(type, 5) << c;
    }
    EXPECT_NE(vtk.find("SCALARS u float"), std::string::npos);
}

// The VTK export of a quadratic run on two materials: read by meshio and VTK,
// linear triangles only, the constant 1 integrates to the domain's area (4), and
// every node on the interface is written once per material with that
// material's k (1 outside, 2 in the core).
TEST_F(Console, AVtkExportLoadsInItsReaders) {
    if (std::system("/usr/bin/python3 -c 'import meshio, vtk' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-meshio or python3-vtk9 is not installed";
    write_file("mats.pde",
               "TITLE 'Two materials'\nSELECT ORDER = 2\nVARIABLES u\n"
               "DEFINITIONS k = 1 one = 1\nEQUATIONS div(k*grad(u)) + 4 = 0\n"
               "BOUNDARIES\n  REGION 'outer'\n"
               "    START(0,0) VALUE(u) = 0 LINE TO (2,0) TO (2,2) TO (0,2) TO CLOSE\n"
               "  REGION 'core' k = 2\n"
               "    START(0.5,0.5) LINE TO (1.5,0.5) TO (1.5,1.5) TO (0.5,1.5) TO CLOSE\n"
               "PLOTS VTK(u, k, one)\nEND\n");
    std::string out;
    ASSERT_EQ(run({"mats"}, out), 0) << out;
    const std::string vtk = (dir / "mats_output" / "mats_01.vtk").string();
    const std::string report = (dir / "vtk.txt").string();
    const std::string script =
        "import meshio, sys, vtk\n"
        "m = meshio.read(sys.argv[1])\n"
        "assert [c.type for c in m.cells] == ['triangle'], m.cells\n"
        "r = vtk.vtkUnstructuredGridReader(); r.SetFileName(sys.argv[1]); r.ReadAllScalarsOn()\n"
        "r.Update(); g = vtk.vtkIntegrateAttributes(); g.SetInputConnection(r.GetOutputPort())\n"
        "g.Update(); o = g.GetOutput()\n"
        "print(o.GetCellData().GetArray('Area').GetValue(0))\n"
        "print(o.GetPointData().GetArray('one').GetValue(0))\n"
        "seen = {}\n"
        "for p, k in zip(map(tuple, m.points), m.point_data['k']): seen.setdefault(p, "
        "set()).add(float(k))\n"
        "print(sum(1 for v in seen.values() if v == {1.0, 2.0}))\n"
        "print(len(m.points) - len(seen))\n";
    write_file("check.py", script);
    const std::string cmd =
        "/usr/bin/python3 " + (dir / "check.py").string() + " " + vtk + " > " + report + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read(report);
    std::istringstream in(read(report));
    double area = 0, integral = 0;
    int both = 0, twice = 0;
    ASSERT_TRUE(in >> area >> integral >> both >> twice) << read(report);
    EXPECT_NEAR(area, 4, 1e-9);
    EXPECT_NEAR(integral, 4, 1e-6);
    // The core's boundary has at least its four corners and the side midpoints.
    EXPECT_GE(both, 8);
    EXPECT_EQ(twice, both);
}

// A TABLE export is a table a script reads back: its grid values (twelve digit
// places) are
// x^2 + y at the grid points, and a second script's TABLE of the file gives the
// same values at the grid points.
TEST_F(Console, ATableExportReadsBackAsAScriptTable) {
    const std::string domain = "BOUNDARIES\n  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (2,0) TO "
                               "(2,1) TO (0,1) TO CLOSE\n";
    write_file("a.pde", "TITLE 'a'\nVARIABLES u\nEQUATIONS div(grad(u)) + 1 = 0\n" + domain +
                            "PLOTS TABLE(x^2+y) EXPORT(4, 3) FILE = \"g.tbl\"\nEND\n");
    write_file("b.pde",
               "TITLE 'b'\nVARIABLES u\nDEFINITIONS t = TABLE(\"a_output/g.tbl\")\n"
               "EQUATIONS div(grad(u)) + 1 = 0\n" +
                   domain +
                   "PLOTS SUMMARY EXPORT FILE = \"s.txt\"\n"
                   "  REPORT(eval(t, 2/3, 0.5)) AS \"a\" REPORT(eval(t, 2, 1)) AS \"b\"\nEND\n");
    std::string out;
    ASSERT_EQ(run({"a"}, out), 0) << out;
    const std::string table = read(dir / "a_output" / "g.tbl");
    std::istringstream in(table.substr(table.find("DATA")));
    std::string word;
    in >> word >> word >> word >> word; // DATA { x^2+y }
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 4; i++) {
            const double x = 2.0 * i / 3, y = 0.5 * j;
            double v = 0;
            ASSERT_TRUE(in >> v) << table;
            // Twelve digit places: ten decimals below 10, half a unit of the last.
            EXPECT_NEAR(v, x * x + y, 5.01e-11) << i << " " << j;
        }
    ASSERT_EQ(run({"b"}, out), 0) << out;
    const std::string summary = read(dir / "b_output" / "s.txt");
    const size_t a = summary.find("\n a= "), b = summary.find("\n b= ");
    ASSERT_NE(a, std::string::npos) << summary;
    ASSERT_NE(b, std::string::npos) << summary;
    EXPECT_NEAR(std::stod(summary.substr(a + 5)), 4.0 / 9 + 0.5, 1e-6);
    EXPECT_NEAR(std::stod(summary.substr(b + 5)), 5, 1e-6);
}

// A TABLE with a FORMAT writes one row per grid point, x fastest, with its
// heading line in the header; a value number beyond the row's is a script error
// at the FORMAT.
TEST_F(Console, ATableWithAFormatWritesRows) {
    const std::string head = "TITLE 'f'\nVARIABLES u\nEQUATIONS div(grad(u)) + 1 = 0\nBOUNDARIES\n"
                             "  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (2,0) TO (2,1) TO (0,1) "
                             "TO CLOSE\nPLOTS\n";
    write_file("f.pde", head + "  TABLE(x^2+y, x) EXPORT(3,2) FORMAT \"#X#B#Y#B#R#I#E\" FILE = "
                               "\"f.txt\"\nEND\n");
    std::string out;
    ASSERT_EQ(run({"f"}, out), 0) << out;
    const std::string text = read(dir / "f_output" / "f.txt");
    EXPECT_NE(text.find("\n<X> \t<Y> \t<\"x^2+y\"> <x> \n}\n"), std::string::npos) << text;
    std::istringstream in(text.substr(text.find("}\n") + 2));
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 3; i++) {
            double x = -1, y = -1, v = -1, w = -1;
            ASSERT_TRUE(in >> x >> y >> v >> w) << text;
            EXPECT_EQ(x, i);
            EXPECT_EQ(y, j);
            EXPECT_NEAR(v, i * i + j, 1e-12);
            EXPECT_NEAR(w, i, 1e-12);
        }
    write_file("bad.pde", head + "  TABLE(x) EXPORT(3,2) FORMAT \"#X #5\"\nEND\n");
    EXPECT_NE(run({"bad"}, out), 0);
    EXPECT_NE(out.find("Line 7 Col 31: Illegal Argument Index"), std::string::npos) << out;
}

// The netCDF and TecPlot exports of a disk: the grid of the unit disk's box holds
// x^2 + y inside the disk and the missing value 1e37 outside, which stays out of
// valid_range; the TecPlot file loads in VTK's reader with one zone for the one
// material.
TEST_F(Console, NetcdfAndTecplotExportsLoadInTheirReaders) {
    if (std::system("/usr/bin/python3 -c 'import netCDF4, vtk' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-netcdf4 or python3-vtk9 is not installed";
    write_file("d.pde", "TITLE 'Disk'\nVARIABLES u\nEQUATIONS div(grad(u)) + 4 = 0\nBOUNDARIES\n"
                        "  REGION 'disk' START(1,0) VALUE(u) = 0 ARC(CENTER = 0,0) ANGLE = 360\n"
                        "PLOTS CDF(x^2+y) POINTS = 11 TECPLOT(u)\nEND\n");
    std::string out;
    ASSERT_EQ(run({"d"}, out), 0) << out;
    const auto folder = dir / "d_output";
    const std::string report = (dir / "readers.txt").string();
    write_file("check.py",
               "import sys, netCDF4, numpy, vtk\n"
               "d = netCDF4.Dataset(sys.argv[1])\n"
               "v = d.variables['x^2+y']\n"
               "print(d.dimensions['X'].size, d.dimensions['Y'].size, len(d.dimensions))\n"
               "print(v.valid_range[0], v.valid_range[1])\n"
               "g = numpy.ma.getdata(v[:])\n"
               "xs, ys = d.variables['X'][:], d.variables['Y'][:]\n"
               "bad = 0\n"
               "for i, x in enumerate(xs):\n"
               "    for j, y in enumerate(ys):\n"
               "        r = (x * x + y * y) ** 0.5\n"
               "        if r < 0.95 and abs(g[i, j] - (x * x + y)) > 1e-6: bad += 1\n"
               "        if r > 1.05 and g[i, j] != numpy.float32(1e37): bad += 1\n"
               "print(bad)\n"
               "t = vtk.vtkTecplotReader(); t.SetFileName(sys.argv[2]); t.Update()\n"
               "print(t.GetOutput().GetNumberOfBlocks())\n");
    const std::string cmd = "/usr/bin/python3 " + (dir / "check.py").string() + " " +
                            (folder / "d_01.cdf").string() + " " + (folder / "d_02.tec").string() +
                            " > " + report + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read(report);
    std::istringstream in(read(report));
    int nx = 0, ny = 0, dims = 0, bad = -1, zones = 0;
    double low = 0, high = 0;
    ASSERT_TRUE(in >> nx >> ny >> dims >> low >> high >> bad >> zones) << read(report);
    EXPECT_EQ(nx, 11);
    EXPECT_EQ(ny, 11);
    EXPECT_EQ(dims, 2); // a steady run has no record dimension
    // x^2 + y over the grid points in the disk: from -1 at (0,-1) to 1.24 at (0.8,0.6).
    EXPECT_NEAR(low, -1, 1e-6);
    EXPECT_NEAR(high, 1.24, 1e-6);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(zones, 1);
}

// An axisymmetric TECPLOT export evaluates on the axis at the radius raised to the
// domain's tolerance (1e-6 for a unit domain): u = 1 - r^2 gives u/r = 1e6 there,
// where the unraised radius would divide by zero.
TEST_F(Console, AnAxisymmetricExportEvaluatesOffTheAxis) {
    write_file("ax.pde", "TITLE 'axis'\nCOORDINATES YCYLINDER\nVARIABLES u\n"
                         "EQUATIONS div(grad(u)) + 4 = 0\nBOUNDARIES\n  REGION 1 START(0,0) "
                         "NATURAL(u) = 0 LINE TO (1,0) VALUE(u) = 0 LINE TO (1,1) NATURAL(u) = 0 "
                         "LINE TO (0,1) TO CLOSE\nPLOTS TECPLOT(u/r)\nEND\n");
    std::string out;
    ASSERT_EQ(run({"ax"}, out), 0) << out;
    std::istringstream in(read(dir / "ax_output" / "ax_01.tec"));
    std::string line;
    for (int k = 0; k < 3; k++)
        std::getline(in, line);
    double r = 1, z = 1, v = 0;
    ASSERT_TRUE(in >> r >> z >> v);
    EXPECT_EQ(r, 0); // the file keeps the node's own radius
    EXPECT_NEAR(v * 1e-6, 1, 1e-2);
}

// An eigenvalue run's CDF item and its mode replica write one file with one
// record per mode; mode 1 of the unit square is sin(pi x) sin(pi y) up to its
// scale, so u(1/4, 1/4) is half of u(1/2, 1/2).  A TABLE writes a file per mode,
// and the SUMMARY of the eigenvalue page a row per mode.
TEST_F(Console, ModesOfAnExportShareOneNetcdfFile) {
    if (std::system("/usr/bin/python3 -c 'import netCDF4' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-netcdf4 is not installed";
    write_file("e.pde", "TITLE 'modes'\nSELECT MODES = 2\nVARIABLES u\n"
                        "EQUATIONS div(grad(u)) + lambda*u = 0\nBOUNDARIES\n  REGION 1 START(0,0) "
                        "VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
                        "PLOTS CDF(u) POINTS = 5 TABLE(u) EXPORT(3)\n"
                        "  SUMMARY EXPORT FILE = \"eig.txt\" REPORT(2*pi^2) AS \"first\"\n"
                        "    REPORT(lambda) AS \"L\"\nEND\n");
    std::string out;
    ASSERT_EQ(run({"e"}, out), 0) << out;
    const auto folder = dir / "e_output";
    const std::string report = (dir / "modes.txt").string();
    write_file("check.py", "import sys, netCDF4\n"
                           "d = netCDF4.Dataset(sys.argv[1])\n"
                           "u = d.variables['u'][:]\n"
                           "print(len(d.dimensions['Mode']), *d.variables['Mode'][:])\n"
                           "print(u[0, 1, 1] / u[0, 2, 2])\n");
    const std::string cmd = "/usr/bin/python3 " + (dir / "check.py").string() + " " +
                            (folder / "e_01.cdf").string() + " > " + report + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << read(report);
    std::istringstream in(read(report));
    int records = 0;
    double m1 = 0, m2 = 0, ratio = 0;
    ASSERT_TRUE(in >> records >> m1 >> m2 >> ratio) << read(report);
    EXPECT_EQ(records, 2);
    EXPECT_EQ(m1, 1);
    EXPECT_EQ(m2, 2);
    EXPECT_NEAR(ratio, 0.5, 2e-3);
    int tables = 0;
    for (const auto& f : std::filesystem::directory_iterator(folder))
        if (f.path().extension() == ".tbl") {
            tables++;
            EXPECT_NE(f.path().filename().string().find("_mode"), std::string::npos);
        }
    EXPECT_EQ(tables, 2);
    // The eigenvalue page's SUMMARY: the item of no mode once, then a row per mode
    // with the eigenvalues 2 pi^2 and 5 pi^2.
    const std::string eig = read(folder / "eig.txt");
    const double pi = std::acos(-1.0);
    const size_t first = eig.find("\n first=");
    ASSERT_NE(first, std::string::npos) << eig;
    EXPECT_NEAR(std::stod(eig.substr(first + 8)), 2 * pi * pi, 1e-4);
    const double lambdas[2] = {2 * pi * pi, 5 * pi * pi};
    for (int mode = 1; mode <= 2; mode++) {
        const std::string head = "\n Mode   " + std::to_string(mode) + ": L=";
        const size_t at = eig.find(head);
        ASSERT_NE(at, std::string::npos) << eig;
        EXPECT_NEAR(std::stod(eig.substr(at + head.size())), lambdas[mode - 1],
                    5e-3 * lambdas[mode - 1]);
    }
    EXPECT_EQ(eig.find("Mode   3"), std::string::npos) << eig;
    // The automatic restart file of an eigenvalue run: one per mode, each listing
    // its eigenvalue as the global "lambda"; none beyond MODES.
    for (int mode = 1; mode <= 2; mode++) {
        const std::string xfr = read(folder / ("e_mode" + std::to_string(mode) + "_restart.xfr"));
        const size_t at = xfr.find("\n lambda = ");
        ASSERT_NE(at, std::string::npos) << xfr.substr(0, 400);
        EXPECT_NEAR(std::stod(xfr.substr(at + 12)), lambdas[mode - 1], 5e-3 * lambdas[mode - 1]);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "e_mode3_restart.xfr"));
}

// EXPORT RESTART in a time run writes a numbered restart file at each of its
// plot times, beside the automatic one of the run's end.
TEST_F(Console, RestartExportsAreNumberedByTheirOutputs) {
    write_file("r.pde", "TITLE 'decay'\nVARIABLES u(threshold=0.1)\n"
                        "INITIAL VALUES u = 1\nEQUATIONS dt(u) = div(grad(u))\nBOUNDARIES\n"
                        "  REGION 1 START(0,0) NATURAL(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) "
                        "TO CLOSE\nTIME 0 TO 1\nPLOTS FOR T = 0.5, 1\n  EXPORT RESTART\nEND\n");
    std::string out;
    ASSERT_EQ(run({"r"}, out), 0) << out;
    const auto folder = dir / "r_output";
    for (const char* name : {"r_restart_1.xfr", "r_restart_2.xfr", "r_restart.xfr"})
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(folder / "r_restart_3.xfr"));
}

// The job log's lines reach the file as they are written: a run that ends
// abruptly leaves its start line.
TEST_F(Console, AnAbruptEndLeavesTheJobLogsStartLine) {
    write_file("cut.pde", "TITLE 'cut'\n");
    const auto saved_parse = engine_hooks.parse_script;
    engine_hooks.parse_script = [](PDEData&) { std::_Exit(70); };
    std::string out;
    int code = run_console("cut", out);
    engine_hooks.parse_script = saved_parse;
    EXPECT_EQ(code, 70);
    EXPECT_NE(read(dir / "cut_output" / "cut_log.txt").find("\nSTART " + dir.string() + "/cut.pde"),
              std::string::npos);
}

// The run's files get the permissions the user's umask leaves; a run that writes
// no plot group leaves the previous run's graphics file as it was.
TEST_F(Console, OutputStaysBesideTheScriptWithoutConsolidation) {
    write_file("UP.PDE", "TITLE 'up'\n");
    write_file("UP.pg8", "previous run");
    const mode_t saved = umask(022);
    std::string out;
    EXPECT_NE(run({"-NC", "UP.PDE"}, out), 0);
    umask(saved);
    EXPECT_NE(out.find("START  UP"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(dir / "UP_log.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "UP_output"));
    EXPECT_EQ(read(dir / "UP.pg8"), "previous run");
    EXPECT_FALSE(std::filesystem::exists(dir / "UP.pg8.new"));
    for (const char* name : {"UP_log.txt", "UP_debug.txt"}) {
        struct stat st {};
        ASSERT_EQ(stat((dir / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
    }
}

// The console's own code under a pseudo-terminal: a run whose long loop polls
// for interrupts; Q asks, x is asked again, Y closes the run.
TEST_F(Console, TheQKeyAsksToTerminateAndYesEndsTheRun) {
    write_file("loop.pde", "TITLE 'loop'\n");
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        child_environment();
        engine_hooks.parse_script = [](PDEData& pd) {
            for (int i = 0; i < 2000; i++) {
                pd.test_interrupt();
                usleep(5000);
            }
        };
        wxInitializer wx;
        char prog[] = "Morvane8n", name[] = "loop";
        char* argv[] = {prog, name, nullptr};
        if (Morvane::OnInit(2, argv)) Morvane::OnRun();
        Morvane::OnExit();
        _exit(Morvane::exit_code());
    }
    std::string out;
    auto wait_for = [&](const std::string& text) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 100) == 1) {
                char buf[1024];
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) break;
                out.append(buf, n);
            }
        }
        return out.find(text) != std::string::npos;
    };
    ASSERT_TRUE(wait_for("START  loop")) << out;
    ASSERT_EQ(write(master, "q\n", 2), 2);
    ASSERT_TRUE(wait_for("Terminate loop (Y/N)?")) << out;
    out.clear();
    ASSERT_EQ(write(master, "x\n", 2), 2);
    ASSERT_TRUE(wait_for("Terminate loop (Y/N)?")) << out;
    ASSERT_EQ(write(master, "y\n", 2), 2);
    int status = 0;
    pid_t done = 0;
    // Keep draining the terminal until the child has ended (its terminal closes
    // shortly before it can be reaped).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
        struct pollfd p = {master, POLLIN, 0};
        char buf[1024];
        if (poll(&p, 1, 20) != 1 || ::read(master, buf, sizeof buf) <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    ASSERT_EQ(done, pid) << "the run did not end: " << out;
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(read(dir / "loop_output" / "loop_log.txt").find("User Interrupt\n"),
              std::string::npos);
}

// A batch script runs its entries one after the other as child jobs that write
// into the batch's job log; the program ends after the last one.
TEST_F(Console, ABatchRunsItsEntriesAsChildJobsInItsOwnLog) {
    write_file("batch.pde", "TITLE 'batch'\n");
    write_file("one.pde", "TITLE 'one'\n");
    write_file("two.pde", "TITLE 'two'\n");
    const auto saved_parse = engine_hooks.parse_script;
    engine_hooks.parse_script = [](PDEData& pd) {
        if (pd.name.compare("batch") != 0) return; // the entries parse and go on to the grid
        PDEThread* job = static_cast<PDEThread*>(pd.job);
        job->batch_script = 1;
        // The middle entry cannot start: its folder is a file.
        const char* entries[] = {"one.pde", "one.pde/bad.pde", "two.pde"};
        job->batch_list.resize(3, 3);
        for (int i = 1; i <= 3; i++)
            job->batch_list[i].set((std::string(pd.folder.c_str()) + entries[i - 1]).c_str());
    };
    std::string out;
    int code = run_console("batch", out);
    engine_hooks.parse_script = saved_parse;
    EXPECT_NE(code, 0) << out; // the entries end at the grid step
    const auto one = out.find("--START-- " + dir.string() + "/one.pde");
    const auto two = out.find("--START-- " + dir.string() + "/two.pde");
    EXPECT_NE(one, std::string::npos) << out;
    EXPECT_NE(two, std::string::npos) << out;
    EXPECT_LT(one, two);
    EXPECT_NE(
        out.find("Failed to open file " + dir.string() + "/one.pde/bad_output/bad_debug.txt!"),
        std::string::npos)
        << out;
    const auto folder = dir / "batch_output";
    const std::string log = read(folder / "batch_log.txt");
    EXPECT_NE(log.find("START " + dir.string() + "/one.pde  "), std::string::npos) << log;
    EXPECT_NE(log.find("START " + dir.string() + "/two.pde  "), std::string::npos) << log;
    EXPECT_NE(log.find("Grid generation is not available in this build"), std::string::npos);
    EXPECT_NE(log.find(" Batch Time:"), std::string::npos);
    EXPECT_EQ(log.find("Format:"), log.rfind("Format:")); // one header only
    EXPECT_FALSE(std::filesystem::exists(dir / "one_output" / "one_log.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "one_output" / "one_debug.txt"));
}

// A script error keeps its own copy of its position: the file record and the
// position it was raised at are gone when the job reports it.
TEST_F(Console, AScriptErrorKeepsItsPositionAfterTheReaderIsGone) {
    write_file("gone.pde", "TITLE 'gone'\n");
    const auto saved_parse = engine_hooks.parse_script;
    engine_hooks.parse_script = [](PDEData&) {
        auto file = std::make_unique<TextFile>();
        file->name.set("inner.inc");
        TextLoc at(file.get(), 4, 3, 9, 3);
        Parse_Error(at, "Unknown name");
    };
    std::string out;
    int code = run_console("gone", out);
    engine_hooks.parse_script = saved_parse;
    EXPECT_NE(code, 0);
    EXPECT_NE(out.find("Line 3 Col 4: Unknown name"), std::string::npos) << out;
    EXPECT_NE(out.find(" in file inner.inc\n"), std::string::npos) << out;
}

// An evaluation failure is reported once at the failing expression: in the
// assembly at the operator, in a cell (on one worker and on four) and on a natural
// side, whose condition the analysis rewrites into trees of its own; in each plot
// kind that evaluates on its own at the plot's expression (the column of its '+').
TEST_F(Console, AnEvaluationFailureIsReportedOnceAtTheExpression) {
    const struct {
        const char *name, *threads, *equation, *natural, *plot, *expected;
    } cases[] = {
        {"cell1", "1", "div(grad(u)) + 1/z = 0", "0", "", "Line 5 Col 27: Divide by Zero"},
        {"cell4", "4", "div(grad(u)) + 1/z = 0", "0", "", "Line 5 Col 27: Divide by Zero"},
        {"side4", "4", "div(grad(u)) + 1 = 0", "1/z", "", "Line 7 Col 64: Divide by Zero"},
        {"elevation", "1", "div(grad(u)) + 1 = 0", "0",
         "ELEVATION(u + 1/z) FROM (0,0.5) TO (1,0.5)", "Line 9 Col 15: Divide by Zero"},
        {"contour", "1", "div(grad(u)) + 1 = 0", "0", "CONTOUR(u + 1/z)",
         "Line 9 Col 13: Divide by Zero"},
        {"vector", "1", "div(grad(u)) + 1 = 0", "0", "VECTOR(grad(u) + vector(1/z, 0))",
         "Line 9 Col 18: Divide by Zero"},
        {"grid", "1", "div(grad(u)) + 1 = 0", "0", "GRID(x + 1/z, y)",
         "Line 9 Col 10: Divide by Zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plots = *c.plot ? std::string("PLOTS\n  ") + c.plot + "\n" : "";
        write_file((std::string(c.name) + ".pde").c_str(),
                   std::string("TITLE 'f'\nSELECT THREADS = ") + c.threads +
                       "\nVARIABLES u\nDEFINITIONS z = 0\nEQUATIONS " + c.equation +
                       "\nBOUNDARIES\n"
                       "  REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) NATURAL(u) = " +
                       c.natural + " LINE TO (1,1) TO (0,1) TO CLOSE\n" + plots + "END\n");
        std::string out;
        EXPECT_NE(run({c.name}, out), 0);
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        EXPECT_EQ(out.find(": Line"), std::string::npos) << out; // one place, not two
    }
}

// A BATCH script read by the reader runs the scripts it lists, in order, and drops the
// one it cannot find.
TEST_F(Console, ABatchScriptRunsTheScriptsItLists) {
    const std::string square = "VARIABLES u\nEQUATIONS u: div(grad(u)) = 0\nBOUNDARIES REGION 1 "
                               "START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO "
                               "CLOSE\nEND\n";
    write_file("list.pde", "BATCH 'one', 'gone', 'two.txt'\nDELAY = 0\nEND\n");
    write_file("one.pde", square);
    write_file("two.pde", square);
    std::string out;
    run_console("list", out);
    const auto one = out.find("--START-- " + dir.string() + "/one.pde");
    const auto two = out.find("--START-- " + dir.string() + "/two.pde");
    EXPECT_NE(one, std::string::npos) << out;
    EXPECT_NE(two, std::string::npos) << out;
    EXPECT_LT(one, two);
    EXPECT_NE(out.find("Missing File:\ngone.pde"), std::string::npos) << out;
    EXPECT_EQ(out.find("gone.pde --START--"), std::string::npos);
    // The children are solved.
    const std::string log = read(dir / "list_output" / "list_log.txt");
    EXPECT_NE(log.find("GRID 1 Nodes="), std::string::npos) << log;
}

// ASK USER in the console keeps the default it offers, says so and reads on.
TEST_F(Console, AskUserKeepsItsDefault) {
    write_file("ask.pde", "VARIABLES u\nDEFINITIONS k = ASK USER(\"Conductivity\", 2.5)\n"
                          "EQUATIONS u: div(k*grad(u)) = 0\nBOUNDARIES REGION 1 START(0,0) "
                          "VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n");
    std::string out;
    run_console("ask", out);
    EXPECT_NE(out.find("Conductivity: 2.5 (the default is kept)"), std::string::npos) << out;
    const std::string log = read(dir / "ask_output" / "ask_log.txt");
    EXPECT_NE(log.find("GRID 1 Nodes="), std::string::npos) << log;
}

// The built program under a terminal, given no key at all, ends by itself.
TEST_F(Console, UnderATerminalTheProgramNeverWaitsForAKeyWhenTheRunFails) {
    write_file("heat.pde", "SELECT ngrid=5\n");
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        child_environment();
        std::string prog = program();
        execl(prog.c_str(), prog.c_str(), "heat", (char*)nullptr);
        _exit(98);
    }
    std::string out;
    int status = 0;
    pid_t done = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 50) == 1) {
            char buf[1024];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) out.append(buf, n);
        }
    }
    bool ended = done == pid;
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    ASSERT_TRUE(ended) << out;
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(out.find("Unexpected End of File"), std::string::npos) << out;
}

// MINIMIZE and MAXIMIZE over a linear field u on [0, 1] set by its end values:
// each search ends at the optimum of its closed form, the job log's last step
// shows the optimal objective (negated for MAXIMIZE) and the final SUMMARY the
// parameters of the last stage.
TEST_F(Console, OptimisationReachesTheClosedFormOptimum) {
    struct Case {
        const char* name;
        const char* goal;  // the objective and its VERSUS list
        const char* right; // the value of u at x = 1
        double fmin;       // the lowest value the optimiser minimises
        std::vector<std::pair<const char*, double>> best;
    };
    const std::vector<Case> cases = {
        // u = p + (q - p) x fits 1 + 2x exactly.
        {"line",
         "MINIMIZE INTEGRAL((u - 1 - 2*x)^2) VERSUS p(0, 0.5) q(0, 0.5)",
         "q",
         0,
         {{"p", 1}, {"q", 3}}},
        // u = a x: the integral of u - u^2 is a/2 - a^2/3, largest (3/16) at a = 3/4.
        {"peak", "MAXIMIZE INTEGRAL(u - u^2) VERSUS a(0, 0.5)", "a", -3.0 / 16, {{"a", 0.75}}},
        // (a - 5)^2 / 3 has its least bounded value at the bound a = 2.
        {"bound", "MINIMIZE INTEGRAL((u - 5*x)^2) VERSUS a(0, 1, -1, 2)", "a", 3, {{"a", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool two = std::string(c.right) == "q";
        write_file((std::string(c.name) + ".pde").c_str(),
                   std::string("TITLE 'opt'\nCOORDINATES CARTESIAN1\nSELECT REGRID = OFF\n"
                               "VARIABLES u\nEQUATIONS dxx(u) = 0\n") +
                       c.goal + "\nBOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = " +
                       (two ? "p" : "0") + "\n    LINE TO (1) POINT VALUE(u) = " + c.right +
                       "\nPLOTS SUMMARY EXPORT FILE = \"s.txt\" REPORT(" + c.best[0].first +
                       ") AS \"" + c.best[0].first + "\"" + (two ? " REPORT(q) AS \"q\"" : "") +
                       "\nEND\n");
        std::string out;
        ASSERT_EQ(run({c.name}, out), 0) << out;
        EXPECT_NE(out.find("--DONE--"), std::string::npos) << out;
        const auto folder = dir / (std::string(c.name) + "_output");
        const std::string log = read(folder / (std::string(c.name) + "_log.txt"));
        const size_t last = log.rfind("End Optimization Step ");
        ASSERT_NE(last, std::string::npos) << log;
        int steps = 0;
        double fmin = 0, fmax = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + last, "End Optimization Step %d  Fmin=%lf Fmax=%lf",
                              &steps, &fmin, &fmax),
                  3)
            << log.substr(last);
        EXPECT_GT(steps, 3);
        EXPECT_LT(steps, 300);
        EXPECT_EQ(log.find("END STAGE"), std::string::npos);
        EXPECT_NEAR(fmin, c.fmin, 1e-5);
        EXPECT_LE(fmin, fmax);
        // The plots are drawn once, at the end: one summary named by the last stage.
        std::vector<std::filesystem::path> summaries;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().rfind("s_", 0) == 0) summaries.push_back(e.path());
        ASSERT_EQ(summaries.size(), 1u);
        const std::string summary = read(summaries[0]);
        for (const auto& [name, value] : c.best) {
            const size_t at = summary.find(std::string("\n ") + name + "= ");
            ASSERT_NE(at, std::string::npos) << summary;
            EXPECT_NEAR(std::stod(summary.substr(at + std::strlen(name) + 4)), value, 5e-3) << name;
        }
    }
}

// A time-dependent stage per proposal: u_t = u_xx + s from u = 0 settles by
// t = 5 to s x(1-x)/2, so the source that best meets x(1-x) is s = 2.
TEST_F(Console, OptimisationRunsATimeDependentStagePerProposal) {
    write_file("settle.pde", "TITLE 'settle'\nCOORDINATES CARTESIAN1\nSELECT REGRID = OFF\n"
                             "VARIABLES u\nINITIAL VALUES u = 0\n"
                             "MINIMIZE INTEGRAL((u - x*(1-x))^2) VERSUS s(1, 0.5)\n"
                             "EQUATIONS dt(u) = dxx(u) + s\n"
                             "BOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 0\n"
                             "    LINE TO (1) POINT VALUE(u) = 0\nTIME 0 TO 5\n"
                             "PLOTS FOR CYCLE = 1000 SUMMARY EXPORT FILE = \"s.txt\" REPORT(s) "
                             "AS \"s\"\nEND\n");
    std::string out;
    ASSERT_EQ(run({"settle"}, out), 0) << out;
    const auto folder = dir / "settle_output";
    const std::string log = read(folder / "settle_log.txt");
    const size_t last = log.rfind("End Optimization Step ");
    ASSERT_NE(last, std::string::npos) << log;
    int steps = 0;
    double fmin = 0, fmax = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + last, "End Optimization Step %d  Fmin=%lf Fmax=%lf", &steps,
                          &fmin, &fmax),
              3);
    EXPECT_LT(fmin, 1e-5);
    // The final plots, named by the last stage, show the last stage's source.
    const std::string summary = read(folder / ("s_" + std::to_string(steps) + ".txt"));
    const size_t at = summary.find("\n s= ");
    ASSERT_NE(at, std::string::npos) << summary;
    EXPECT_NEAR(std::stod(summary.substr(at + 5)), 2, 1e-2);
}

// With STAGEGRID each stage reads and meshes the script afresh: u'' = -1 on
// [0, L] has the integral L^3/12, for the stage's L and for each proposal of
// a search over the length (12^(1/3) gives 1).  A netCDF export, whose records
// would span meshes, stops such a run at its second stage.
TEST_F(Console, StageGridRunsMeshEachStageAfresh) {
    const std::string head = "TITLE 'len'\nCOORDINATES CARTESIAN1\nSELECT REGRID = OFF STAGEGRID\n"
                             "VARIABLES u\nEQUATIONS dxx(u) + 1 = 0\n";
    const std::string tail = "BOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 0\n"
                             "    LINE TO (L) POINT VALUE(u) = 0\n"
                             "PLOTS SUMMARY EXPORT FILE = \"s.txt\" REPORT(L) AS \"L\" "
                             "REPORT(INTEGRAL(u)) AS \"I\"\n";
    auto report = [&](const std::filesystem::path& file, const char* name) {
        const std::string summary = read(file);
        const size_t at = summary.find(std::string("\n ") + name + "= ");
        if (at == std::string::npos) {
            ADD_FAILURE() << file << ": " << summary;
            return 0.0;
        }
        return std::stod(summary.substr(at + std::strlen(name) + 4));
    };
    std::string out;
    // A staged or optimised length in the geometry meshes each stage also without
    // STAGEGRID.
    const std::string plain = "TITLE 'len'\nCOORDINATES CARTESIAN1\nSELECT REGRID = OFF\n"
                              "VARIABLES u\nEQUATIONS dxx(u) + 1 = 0\n";
    for (const auto& [name, start] : {std::pair{"staged", head}, std::pair{"unselected", plain}}) {
        write_file((std::string(name) + ".pde").c_str(),
                   start + "SELECT STAGES = 2\nDEFINITIONS L = STAGED(1, 2)\n" + tail + "END\n");
        ASSERT_EQ(run({name}, out), 0) << out;
        for (int stage : {1, 2}) {
            const auto file =
                dir / (std::string(name) + "_output") / ("s_" + std::to_string(stage) + ".txt");
            EXPECT_NEAR(report(file, "L"), stage, 1e-12) << name;
            EXPECT_NEAR(report(file, "I"), std::pow(stage, 3) / 12, 1e-6) << name << stage;
        }
    }
    for (const auto& [name, start] : {std::pair{"search", head}, std::pair{"seek", plain}}) {
        const std::string base(name);
        write_file((base + ".pde").c_str(),
                   start + "MINIMIZE (INTEGRAL(u) - 1)^2 VERSUS L(1.5, 0.5)\n" + tail + "END\n");
        ASSERT_EQ(run({base}, out), 0) << out;
        const std::string log = read(dir / (base + "_output") / (base + "_log.txt"));
        const size_t last = log.rfind("End Optimization Step ");
        ASSERT_NE(last, std::string::npos) << log;
        int steps = 0;
        ASSERT_EQ(std::sscanf(log.c_str() + last, "End Optimization Step %d", &steps), 1);
        EXPECT_GT(steps, 3) << base;
        const auto file = dir / (base + "_output") / ("s_" + std::to_string(steps) + ".txt");
        EXPECT_NEAR(report(file, "L"), std::cbrt(12.0), 1e-3) << base;
        EXPECT_NEAR(report(file, "I"), 1, 1e-3) << base;
    }
    // A netCDF export goes on over the stages read afresh: one file, a record per
    // stage on the grid of the first stage's box [0, 1], u = x (L - x) / 2.
    write_file("cdf.pde", head + "SELECT STAGES = 2\nDEFINITIONS L = STAGED(1, 2)\n" + tail +
                              "CDF(u) POINTS = 5\nEND\n");
    ASSERT_EQ(run({"cdf"}, out), 0) << out;
    if (!have_python_modules("netCDF4")) GTEST_SKIP() << "python3-netcdf4 is not installed";
    const PythonRun r = run_python(dir,
                                   "import sys, netCDF4\n"
                                   "d = netCDF4.Dataset(sys.argv[1])\n"
                                   "print(len(d.dimensions['Stage']), *d.variables['Stage'][:])\n"
                                   "for row in d.variables['u'][:]: print(*row)\n",
                                   (dir / "cdf_output" / "cdf_01.cdf").string());
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream in(r.output);
    int records = 0;
    double s1 = 0, s2 = 0;
    ASSERT_TRUE(in >> records >> s1 >> s2) << r.output;
    EXPECT_EQ(records, 2);
    EXPECT_EQ(s1, 1);
    EXPECT_EQ(s2, 2);
    for (int stage = 1; stage <= 2; stage++)
        for (int i = 0; i < 5; i++) {
            double u = 0;
            ASSERT_TRUE(in >> u) << r.output;
            const double x = 0.25 * i;
            EXPECT_NEAR(u, x * (stage - x) / 2, 1e-6) << stage << " " << x;
        }
}

// A stage history of a STAGEGRID run goes on over the stages, each read and meshed
// afresh: its print file at the third stage lists stage^2 = 1, 4, 9 against 1, 2, 3.
TEST_F(Console, StageHistoriesGoOnOverStagesReadAfresh) {
    write_file("grown.pde",
               "TITLE 'grown'\nCOORDINATES CARTESIAN1\nSELECT REGRID = OFF STAGEGRID STAGES = 3\n"
               "VARIABLES u\nDEFINITIONS L = STAGED(1, 2, 3)\nEQUATIONS dxx(u) + 1 = 0\n"
               "BOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 0\n"
               "    LINE TO (L) POINT VALUE(u) = 0\n"
               "PLOTS HISTORY(stage^2) EXPORT FILE = \"h.txt\"\nEND\n");
    std::string out;
    ASSERT_EQ(run({"grown"}, out), 0) << out;
    const std::string text = read(dir / "grown_output" / "h.txt");
    const size_t heading = text.rfind("\n Stage  3\n");
    ASSERT_NE(heading, std::string::npos) << text;
    double v[6] = {};
    const size_t data = text.find("DATA {", heading);
    ASSERT_NE(data, std::string::npos) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + heading + 10, "%lf %lf %lf", &v[0], &v[1], &v[2]), 3)
        << text;
    ASSERT_EQ(
        std::sscanf(text.c_str() + text.find("}\n", data) + 2, "%lf %lf %lf", &v[3], &v[4], &v[5]),
        3)
        << text;
    const double expected[6] = {1, 2, 3, 1, 4, 9};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(v[i], expected[i]) << i << "\n" << text;
}

// The values of each DATA block of a TABLE export, in file order.
std::vector<std::vector<double>> table_blocks(const std::string& text) {
    std::vector<std::vector<double>> blocks;
    for (size_t at = text.find(" DATA {"); at != std::string::npos;
         at = text.find(" DATA {", at + 1)) {
        std::istringstream in(text.substr(text.find('}', at) + 1));
        blocks.emplace_back();
        for (double v = 0; in >> v;)
            blocks.back().push_back(v);
    }
    return blocks;
}

// The largest magnitude of a table block.
double largest(const std::vector<double>& values) {
    double m = 0;
    for (double v : values)
        m = std::max(m, std::fabs(v));
    return m;
}

// Stokes flow in the channel [0,4] x [0,1] with quadratic velocity and linear
// pressure (the script's ORDER and the pressure's own LINEAR): Poiseuille flow
// u = y (1 - y), v = 0, p = 2 (4 - x) lies in these orders, so the velocity
// holds to 1e-6 everywhere and the pressure drops by 8 over the length.  One
// and eight workers write the same transfer file, which reads back.
TEST_F(Console, MixedOrdersSolveStokesFlowInAChannel) {
    auto script = [](int threads) {
        return "TITLE 'Stokes channel'\nSELECT ORDER = 2 REGRID = OFF THREADS = " +
               std::to_string(threads) +
               "\nVARIABLES u v(THRESHOLD = 0.1) p(LINEAR)\n"
               "EQUATIONS\n  u: div(grad(u)) - dx(p) = 0\n  v: div(grad(v)) - dy(p) = 0\n"
               "  p: dx(u) + dy(v) = 0\n"
               "BOUNDARIES\n  REGION 1\n    START(0,0)\n"
               "    VALUE(u) = 0 VALUE(v) = 0 LINE TO (4,0) POINT VALUE(p) = 0\n"
               "    NATURAL(u) = 0 NATURAL(v) = 0 LINE TO (4,1)\n"
               "    VALUE(u) = 0 VALUE(v) = 0 LINE TO (0,1)\n"
               "    VALUE(u) = y*(1-y) VALUE(v) = 0 LINE TO CLOSE\n"
               "PLOTS\n  TABLE(u - y*(1-y), v, p) EXPORT(41, 11) FILE = \"t.tbl\"\n"
               "  TRANSFER(u, v, p) FILE = \"flow.xfr\"\nEND\n";
    };
    std::string out;
    std::string transfers[2];
    for (int k = 0; k < 2; k++) {
        const std::string name = k == 0 ? "one" : "eight";
        write_file((name + ".pde").c_str(), script(k == 0 ? 1 : 8));
        ASSERT_EQ(run({name}, out), 0) << out;
        const auto folder = dir / (name + "_output");
        const auto blocks = table_blocks(read(folder / "t.tbl"));
        ASSERT_EQ(blocks.size(), 3u);
        for (const auto& b : blocks)
            ASSERT_EQ(b.size(), 41u * 11u);
        EXPECT_LT(largest(blocks[0]), 1e-6);
        EXPECT_LT(largest(blocks[1]), 1e-6);
        for (int j = 0; j < 11; j++) // x fastest: the inlet at 0, the outlet at 40
            EXPECT_NEAR(blocks[2][(size_t)(41 * j)] - blocks[2][(size_t)(41 * j + 40)], 8, 1e-5)
                << j;
        // The file without its header comment, which names the script.
        const std::string text = read(folder / "flow.xfr");
        transfers[k] = text.substr(text.find("}\n"));
    }
    EXPECT_EQ(transfers[0], transfers[1]);
    write_file("back.pde", "TITLE 'read back'\nSELECT REGRID = OFF\nVARIABLES w\n"
                           "DEFINITIONS\n  TRANSFER(\"one_output/flow.xfr\", u0, v0, p0)\n"
                           "EQUATIONS\n  w: div(grad(w)) = 0\nBOUNDARIES\n  REGION 1\n"
                           "    START(0,0) VALUE(w) = 0 LINE TO (4,0) TO (4,1) TO (0,1) TO CLOSE\n"
                           "PLOTS\n  TABLE(u0 - y*(1-y), v0, p0 - 2*(4-x)) EXPORT(41, 11) "
                           "FILE = \"t.tbl\"\nEND\n");
    ASSERT_EQ(run({"back"}, out), 0) << out;
    const auto blocks = table_blocks(read(dir / "back_output" / "t.tbl"));
    ASSERT_EQ(blocks.size(), 3u);
    for (const auto& b : blocks)
        EXPECT_LT(largest(b), 1e-6);
}

// ORDER = STAGED(1, 2, 3) on a manufactured solution: each stage converts the
// solution of the one before into its basis and starts from it (its first
// linear step changes the solution by far less than the first stage's), and the
// L2 error falls with the order, by more than ten times a stage on this mesh.
TEST_F(Console, StagedOrdersConvertTheSolutionBetweenStages) {
    write_file("orders.pde",
               "TITLE 'Staged orders'\nSELECT REGRID = OFF STAGES = 3 AUTOSTAGE\n"
               "DEFINITIONS\n  ORDER = STAGED(1, 2, 3)\n  exact = sin(pi*x)*sin(pi*y)\n"
               "VARIABLES u\nEQUATIONS\n  div(grad(u)) + 2*pi^2*exact = 0\n"
               "BOUNDARIES\n  REGION 1\n"
               "    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
               "PLOTS\n  SUMMARY EXPORT FILE = \"s.txt\" "
               "REPORT(sqrt(INTEGRAL((u - exact)^2))) AS \"L2\"\nEND\n");
    std::string out;
    ASSERT_EQ(run({"orders"}, out), 0) << out;
    const auto folder = dir / "orders_output";
    double errors[3] = {};
    for (int stage = 1; stage <= 3; stage++) {
        const std::string summary = read(folder / ("s_" + std::to_string(stage) + ".txt"));
        const size_t at = summary.find("\n L2= ");
        ASSERT_NE(at, std::string::npos) << summary;
        errors[stage - 1] = std::stod(summary.substr(at + 6));
    }
    EXPECT_LT(errors[0], 1e-2);
    EXPECT_LT(errors[1], errors[0] / 10);
    EXPECT_LT(errors[2], errors[1] / 10);
    const std::string log = read(folder / "orders_log.txt");
    std::vector<double> first;
    for (size_t at = log.find("Linear Step 1 Error="); at != std::string::npos;
         at = log.find("Linear Step 1 Error=", at + 1))
        first.push_back(std::stod(log.substr(at + 20)));
    ASSERT_EQ(first.size(), 3u) << log;
    EXPECT_GT(first[0], 0.1);
    EXPECT_LT(first[1], 0.01);
    EXPECT_LT(first[2], 0.01);
    EXPECT_NE(log.find("Linear (1)"), std::string::npos) << log;
    EXPECT_NE(log.find("Quadratic (2)"), std::string::npos) << log;
    EXPECT_NE(log.find("Cubic (3)"), std::string::npos) << log;
}

// DEBUG(INIT) shows the monitors and the plots of the start, each with a pause,
// and the run goes on; above 2 the run ends there and its final plots show the
// initial values, a cubic one exactly on the cubic basis.
TEST_F(Console, DebugInitShowsTheStartAndAboveTwoEndsTheRun) {
    const std::string body =
        "VARIABLES u\nINITIAL VALUES u = x^3 - x*y^2 + 2*y\n"
        "EQUATIONS div(grad(u)) + 1 = 0\nBOUNDARIES\n  REGION 1\n"
        "    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n"
        "MONITORS SUMMARY REPORT(val(u, 0.5, 0.5))\n"
        "PLOTS TABLE(u - (x^3 - x*y^2 + 2*y)) EXPORT(11, 11) FILE = \"t.tbl\"\nEND\n";
    std::string out;
    write_file("shown.pde", "TITLE 'i'\nSELECT REGRID = OFF ORDER = 3\nDEBUG(INIT)\n" + body);
    ASSERT_EQ(run({"shown"}, out), 0) << out;
    const size_t monitors = out.find("PAUSE: Initial VALUE Monitors:");
    ASSERT_NE(monitors, std::string::npos) << out;
    EXPECT_NE(out.find("PAUSE: Initial VALUE Plots:", monitors), std::string::npos) << out;
    EXPECT_EQ(out.find("DBINIT>2 ENDS RUN"), std::string::npos) << out;
    EXPECT_NE(read(dir / "shown_output" / "shown_log.txt").find("GRID 1 "), std::string::npos);

    write_file("ended.pde", "TITLE 'i'\nSELECT REGRID = OFF ORDER = 3\nDEBUG(INIT = 3)\n" + body);
    ASSERT_EQ(run({"ended"}, out), 0) << out;
    EXPECT_NE(out.find("PAUSE: Initial VALUE Plots:"), std::string::npos) << out;
    EXPECT_NE(out.find("DBINIT>2 ENDS RUN"), std::string::npos) << out;
    const auto folder = dir / "ended_output";
    EXPECT_EQ(read(folder / "ended_log.txt").find("Linear Step"), std::string::npos);
    const auto blocks = table_blocks(read(folder / "t.tbl"));
    ASSERT_EQ(blocks.size(), 1u);
    // Away from the boundary, where the value condition starts u at 0, u starts
    // at its initial value.
    for (int j = 2; j <= 8; j++)
        for (int i = 2; i <= 8; i++)
            EXPECT_NEAR(blocks[0][(size_t)(11 * j + i)], 0, 1e-10) << i << " " << j;
}

// On a refined cubic mesh an expression's TRANSFER export and its SAVE are the
// cubic field itself: both collocate at the basis's own points of each cell,
// also where a cell sees its side's second coefficient reversed.
TEST_F(Console, CubicExportsAndSavesAreExactOnARefinedMesh) {
    const std::string square = "BOUNDARIES\n  REGION 1\n"
                               "    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) "
                               "TO CLOSE\n";
    write_file("cubic.pde", "TITLE 'c'\nSELECT ORDER = 3 ERRLIM = 1e-4 NGRID = 4\nVARIABLES u\n"
                            "DEFINITIONS f = x^3 + x*y^2 - y^3\n  s = SAVE(f)\n"
                            "EQUATIONS div(grad(u)) + exp(10*x) = 0\n" +
                                square +
                                "PLOTS\n  TRANSFER(f) FILE = \"f.xfr\"\n"
                                "  TABLE(s - f) EXPORT(21, 21) FILE = \"s.tbl\"\nEND\n");
    std::string out;
    ASSERT_EQ(run({"cubic"}, out), 0) << out;
    const std::string log = read(dir / "cubic_output" / "cubic_log.txt");
    EXPECT_NE(log.find("GRID 2 "), std::string::npos) << log;
    const auto saved = table_blocks(read(dir / "cubic_output" / "s.tbl"));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_LT(largest(saved[0]), 1e-10);
    write_file("again.pde", "TITLE 'a'\nSELECT REGRID = OFF\nVARIABLES u\n"
                            "DEFINITIONS TRANSFER(\"cubic_output/f.xfr\", g)\n"
                            "EQUATIONS div(grad(u)) = 0\n" +
                                square +
                                "PLOTS TABLE(g - (x^3 + x*y^2 - y^3)) EXPORT(21, 21) "
                                "FILE = \"g.tbl\"\nEND\n");
    ASSERT_EQ(run({"again"}, out), 0) << out;
    const auto back = table_blocks(read(dir / "again_output" / "g.tbl"));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_LT(largest(back[0]), 1e-9); // twelve digits in the file
}

// A REGULAR_MESH script whose surface is a table is meshed on the table's grid:
// its initial-mesh file holds a node at each of the 20 grid points of the
// plate (the table's lines, the gap 0.3..1 divided once for NGRID 2) and no
// other, and the run solves: u = x + 2 y is exact on any mesh.
TEST_F(Console, ATableSurfaceWithRegularMeshIsMeshedOnTheTablesGrid) {
    write_file("plate.tbl", " X 5\n 0 0.5 1 1.6 2\n Y 3\n 0 0.3 1\n DATA { h }\n"
                            " 0 0.5 1 1.6 2\n 0.6 1.25 1.9 2.68 3.2\n 2 3 4 5.2 6\n");
    write_file("plate.pde", "TITLE 'plate'\nSELECT REGULAR_MESH REGRID = OFF NGRID = 2\n"
                            "DEFINITIONS h = TABLE(\"plate.tbl\", x, y)\nVARIABLES u\n"
                            "EQUATIONS div(grad(u)) = 0\nSURFACE z = h\nBOUNDARIES\n  REGION 1\n"
                            "    START(0,0) VALUE(u) = x + 2*y LINE TO (2,0) TO (2,1) TO (0,1) "
                            "TO CLOSE\nPLOTS TABLE(u - (x + 2*y)) EXPORT(11, 11) FILE = "
                            "\"t.tbl\"\nEND\n");
    std::string out;
    ASSERT_EQ(run({"plate"}, out), 0) << out;
    const auto folder = dir / "plate_output";
    const std::string mesh = read(folder / "plate_initialmesh.xfr");
    const size_t at = mesh.find(" NODES ");
    ASSERT_NE(at, std::string::npos) << mesh.substr(0, 600);
    std::istringstream in(mesh.substr(mesh.rfind('\n', at) + 1));
    int nodes = 0;
    std::string line;
    ASSERT_TRUE(in >> nodes && std::getline(in, line)) << line;
    EXPECT_EQ(nodes, 20);
    const std::vector<double> X = {0, 0.5, 1, 1.6, 2}, Y = {0, 0.3, 0.65, 1};
    std::set<std::pair<size_t, size_t>> seen;
    for (int n = 1; n <= nodes; n++) {
        int number = 0, kind = 0, bdid = 0, cof = 0;
        double x = -1, y = -1;
        ASSERT_TRUE(in >> number >> x >> y >> kind >> bdid >> cof) << n;
        size_t l = X.size(), j = Y.size();
        for (size_t k = 0; k < X.size(); k++)
            if (std::fabs(x - X[k]) < 1e-11) l = k;
        for (size_t k = 0; k < Y.size(); k++)
            if (std::fabs(y - Y[k]) < 1e-11) j = k;
        ASSERT_TRUE(l < X.size() && j < Y.size()) << "node " << n << " at " << x << ", " << y;
        EXPECT_TRUE(seen.insert({l, j}).second) << x << ", " << y;
    }
    const auto blocks = table_blocks(read(folder / "t.tbl"));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_LT(largest(blocks[0]), 1e-9);
}

// A VERSUS variable whose step is zero is refused at its start value.
TEST_F(Console, AnOptimisationVariableWithoutAStepIsAScriptError) {
    write_file("zero.pde", "TITLE 'zero'\nCOORDINATES CARTESIAN1\nSELECT REGRID = OFF\n"
                           "VARIABLES u\nEQUATIONS dxx(u) = 0\n"
                           "MINIMIZE INTEGRAL(u^2) VERSUS a(1, 0)\n"
                           "BOUNDARIES\n  REGION 1\n    START(0) POINT VALUE(u) = 0\n"
                           "    LINE TO (1) POINT VALUE(u) = a\nEND\n");
    std::string out;
    EXPECT_EQ(run({"zero"}, out), 2) << out;
    EXPECT_NE(out.find("Line 6 Col 33: The optimization variable A needs a finite start and a "
                       "finite, nonzero step (start 1, step 0)"),
              std::string::npos)
        << out;
}

} // namespace

// The modal sample's graphics file reads back: one group, the eigenvalue page
// first, then mode by mode its contour, elevation and summary pictures.
TEST_F(Console, TheModalSamplesGraphicsFileReadsBack) {
    copy_sample("plots_modal");
    std::string out;
    ASSERT_EQ(run({"plots_modal"}, out), 0) << out;
    KeepGraphics k;
    const GraphicsFile::Result r =
        GraphicsFile::read((dir / "plots_modal_output" / "plots_modal.pg8").string().c_str(), k);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(k.h.version_tag, 8);
    EXPECT_EQ(k.h.modes, 4);
    EXPECT_EQ(k.h.slots, 13);
    ASSERT_EQ(k.groups.size(), 1u);
    const auto& records = k.groups[0].records;
    ASSERT_EQ(records.size(), 13u);
    EXPECT_EQ(records[0].title, "Eigenvalues:");
    EXPECT_TRUE(records[0].kinds.empty());
    for (int m = 1; m <= 4; m++)
        for (int j = 0; j < 3; j++) {
            const GraphicsFile::Record& rec = records[(size_t)(3 * m - 2 + j)];
            const uint16_t kinds[3] = {6, 1, 12};
            EXPECT_EQ(rec.mode, m);
            EXPECT_EQ(rec.kinds, (std::vector<uint16_t>{kinds[j]})) << rec.title;
            const std::string end = " #" + std::to_string(m);
            ASSERT_GE(rec.title.size(), end.size());
            EXPECT_EQ(rec.title.substr(rec.title.size() - end.size()), end) << rec.title;
        }
    // The page's bottom strip is the run status line.
    DrawList& strip = *records[0].lists[3];
    strip.swap();
    const auto texts = printed(shown_records(strip));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("plots_modal:  Grid#", 0), 0u) << texts[0];
}

// Three-dimensional runs with REGRID off, against the exact solutions: the
// unit box with u = x(1 - x) (-div(grad(u)) = 2, u = 0 on x = 0 and x = 1,
// natural elsewhere), which the quadratic basis holds, and the extruded
// block's temperature at z = 0.5, where the flux through layers of k = 1 and
// k = 10 makes it 10/11, and two layers parted by a contact surface.  The
// summaries report the errors scaled up.
TEST_F(Console, ThreeDimensionalRunsSolveToTheExactSolutions) {
    write_file("box.pde",
               "TITLE 'box'\nCOORDINATES CARTESIAN3\nSELECT REGRID = off ORDER = 2\nVARIABLES u\n"
               "EQUATIONS -div(grad(u)) = 2\nEXTRUSION z = 0, 1\nBOUNDARIES\n  REGION 1\n"
               "    START(0,0) LINE TO (1,0) VALUE(u) = 0 LINE TO (1,1) NATURAL(u) = 0\n"
               "    LINE TO (0,1) VALUE(u) = 0 LINE TO CLOSE\nPLOTS\n"
               "  SUMMARY EXPORT FILE = \"box.txt\"\n"
               "    REPORT(1e9*(val(u, 0.3, 0.4, 0.5) - 0.3*0.7)) AS \"a\"\n"
               "    REPORT(1e9*(val(u, 0.71, 0.2, 0.9) - 0.71*0.29)) AS \"b\"\n"
               "    REPORT(1e9*(val(u, 0.5, 0.5, 0.05) - 0.25)) AS \"c\"\n"
               "    REPORT(1e9*(val(u, 0.05, 0.93, 0.61) - 0.05*0.95)) AS \"d\"\nEND\n");
    std::string block = read(std::string(MORVANE_SAMPLES) + "/extruded_block.pde");
    block.replace(block.find("VARIABLES"), 9, "SELECT REGRID = off ngrid = 6\nVARIABLES");
    block.replace(block.find("END"), 3,
                  "  SUMMARY EXPORT FILE = \"block.txt\"\n"
                  "    REPORT(1e6*(val(temp, 0.3, 0.6, 0.5) - 1/1.1)) AS \"a\"\n"
                  "    REPORT(1e6*(val(temp, 0.9, 0.1, 0.5) - 1/1.1)) AS \"b\"\n"
                  "    REPORT(1e6*(val(temp, 0.5, 0.5, 0.5) - 1/1.1)) AS \"c\"\nEND");
    write_file("block.pde", block);
    // Two layers cut by a contact surface with flux = jump(u) between u = 0
    // below and u = 3 above: u = 1.5 z below it and 3 - 1.5 (1 - z) above.
    write_file(
        "contact.pde",
        "TITLE 'contact'\nCOORDINATES CARTESIAN3\nSELECT REGRID = off ngrid = 5\n"
        "VARIABLES u\nEQUATIONS div(grad(u)) = 0\nEXTRUSION\n  SURFACE 'bottom' z = 0\n"
        "  LAYER 'lower'\n  SURFACE 'middle' z = 0.5\n  LAYER 'upper'\n  SURFACE 'top' z = 1\n"
        "BOUNDARIES\n  SURFACE 'bottom' VALUE(u) = 0\n  SURFACE 'middle' CONTACT(u) = jump(u)\n"
        "  SURFACE 'top' VALUE(u) = 3\n  REGION 1\n"
        "    START(0,0) LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nPLOTS\n"
        "  SUMMARY EXPORT FILE = \"contact.txt\"\n"
        "    REPORT(1e9*(val(u, 0.5, 0.5, 0.25) - 0.375)) AS \"a\"\n"
        "    REPORT(1e9*(val(u, 0.2, 0.7, 0.75) - 2.625)) AS \"b\"\n"
        "    REPORT(1e9*(val(u, 0.9, 0.3, 0.1) - 0.15)) AS \"c\"\nEND\n");
    for (const char* name : {"box", "block", "contact"}) {
        SCOPED_TRACE(name);
        std::string out;
        ASSERT_EQ(run({name}, out), 0) << out;
        const std::string summary =
            read(dir / (std::string(name) + "_output") / (std::string(name) + ".txt"));
        int values = 0;
        for (size_t at = summary.find("= "); at != std::string::npos;
             at = summary.find("= ", at + 2)) {
            EXPECT_LT(std::fabs(std::stod(summary.substr(at + 2))), 1) << summary;
            ++values;
        }
        EXPECT_GE(values, 3) << summary;
    }
}

// The extruded samples mesh and solve (on a coarser grid, so the sanitizer
// builds stay quick); with DEBUG(DOMAIN) the built domain is drawn into the
// graphics file first.
TEST_F(Console, ExtrudedSamplesRunAndDrawTheirDomain) {
    for (const char* name : {"extruded_block", "plots_3d"}) {
        SCOPED_TRACE(name);
        std::string text = read(std::string(MORVANE_SAMPLES) + "/" + name + ".pde");
        text.replace(text.find("VARIABLES"), 9, "SELECT ngrid = 6\nVARIABLES");
        write_file((std::string(name) + ".pde").c_str(), text);
        std::string out;
        EXPECT_EQ(run({name}, out), 0) << out;
        EXPECT_NE(out.find("--DONE--"), std::string::npos) << out;
    }
    std::string text = read(std::string(MORVANE_SAMPLES) + "/extruded_block.pde");
    text.replace(text.find("VARIABLES"), 9, "SELECT ngrid = 6\nDEBUG(DOMAIN)\nVARIABLES");
    write_file("block_debug.pde", text);
    std::string out;
    EXPECT_EQ(run({"-S", "block_debug"}, out), 0) << out;
    KeepGraphics k;
    const GraphicsFile::Result r =
        GraphicsFile::read((dir / "block_debug_output" / "block_debug.pg8").string().c_str(), k);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_GE(k.groups.size(), 1u);
    ASSERT_EQ(k.groups[0].records.size(), 1u);
    const GraphicsFile::Record& picture = k.groups[0].records[0];
    EXPECT_EQ(picture.title, "Extruded Domain");
    DrawList& main = *picture.lists[0];
    main.swap();
    const auto drawn = shown_records(main);
    // The box of the view with its axes, the domain's edges and the caption.
    EXPECT_GE(of_op(drawn, DLline).size() + of_op(drawn, DLlinep).size(), 20u);
    const auto texts = printed(drawn);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Extruded Domain"), texts.end());
    // The front of each layer region before it grows: its triangles' sides
    // with the labels of their nodes.
    int shells = 0;
    for (const auto& group : k.groups) {
        const GraphicsFile::Record& rec = group.records[0];
        if (rec.title.find("Bounding Shell") == std::string::npos) continue;
        ++shells;
        DrawList& list = *rec.lists[0];
        list.swap();
        const auto shown = shown_records(list);
        EXPECT_GE(of_op(shown, DLline).size() + of_op(shown, DLlinep).size(), 100u);
        int labels = 0;
        for (const std::string& t : printed(shown))
            labels += !t.empty() && std::isdigit((unsigned char)t[0]);
        EXPECT_GE(labels, 20) << rec.title;
    }
    EXPECT_EQ(shells, 2) << "one picture per layer region";
}
