// Time runs through the built program against closed forms: what the plots,
// reports, exports, monitors, histories and graphics file say at each plot
// time; variables that start at zero; a restart that resumes where its file
// was written; initial equations; and the start-up settings of a run (initial
// time derivatives, SMOOTHINIT, INITGRIDLIMIT, STARTUPREGRID, NRUPFIT); and
// cells merged back where a moving source has left.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ConsoleRun.h"
#include "support/GraphicsReadBack.h"
#include "support/PythonReader.h"

namespace {

using console_run::read;

// The number that follows the first occurrence of key (NAN when absent).
double number_after(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return NAN;
    return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// The numbers of the lines below the line that holds heading, up to the first
// line without one; lines in braces are passed over.
std::vector<double> numbers_below(const std::string& text, const std::string& heading) {
    std::vector<double> out;
    size_t at = text.find(heading);
    if (at == std::string::npos) return out;
    at = text.find('\n', at);
    while (at != std::string::npos && at + 1 < text.size()) {
        const size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        at = end;
        if (line.find('{') != std::string::npos) continue;
        const char* p = line.c_str();
        char* next = nullptr;
        bool any = false;
        for (double x = std::strtod(p, &next); next != p; x = std::strtod(p, &next)) {
            out.push_back(x);
            p = next;
            any = true;
        }
        if (!any) break;
    }
    return out;
}

// The steps of a job log: (time, dt) of each "Step" line.
std::vector<std::pair<double, double>> steps_of(const std::string& log) {
    std::vector<std::pair<double, double>> out;
    std::regex line("Step \\d+ Time= *([-+0-9.eE]+) Dt= *([-+0-9.eE]+)");
    for (std::sregex_iterator i(log.begin(), log.end(), line), end; i != end; ++i)
        out.emplace_back(std::stod((*i)[1].str()), std::stod((*i)[2].str()));
    return out;
}

// The cell count of the step log's line of step n (-1 when absent).
int cells_at_step(const std::string& log, int n) {
    std::smatch m;
    const std::regex line("Step " + std::to_string(n) + " Time=[^\\n]* Cells=(\\d+)");
    return std::regex_search(log, m, line) ? std::stoi(m[1].str()) : -1;
}

// A moving-source run: its dimension, ERRLIM and bounds on the cell counts.
struct MergeCase {
    const char* name;
    int dim;
    double errlim;
    double kept;   // left cells at the end over those at t = 0.2, at most
    double coarse; // left cells at the end over those at the start, at most
};

struct TimeRuns : ConsoleRun {
    // Runs the script name.pde (its text given); the exit code.
    int run_script(const std::string& name, const std::string& text, std::string& out) {
        write_file((name + ".pde").c_str(), text);
        return run({name}, out);
    }
    std::filesystem::path output(const std::string& name, const std::string& file) {
        return dir / (name + "_output") / file;
    }
    std::string log_of(const std::string& name) { return read(output(name, name + "_log.txt")); }
    void moving_source(const MergeCase& c);
};

const std::string unit_square = "BOUNDARIES\n    REGION 1\n        START(0,0) ";
const std::string square_path = "LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\n";

// u = exp(-2 pi^2 t) sin(pi x) sin(pi y) on the unit square: every plot time's
// plots, reports, exports, monitors and history samples are at that time.
TEST_F(TimeRuns, PlotsReportsAndExportsReadThePlotTime) {
    const std::string script = "TITLE 'heat'\nSELECT\n    TERRLIM = 1e-4\n    DIGITS = 12\n"
                               "VARIABLES\n    u\nINITIAL VALUES\n    u = sin(pi*x)*sin(pi*y)\n"
                               "EQUATIONS\n    dt(u) = div(grad(u))\n" +
                               unit_square + "VALUE(u) = 0 " + square_path +
                               "TIME 0 TO 0.05\n"
                               "MONITORS\n    FOR T = 0.02\n"
                               "        SUMMARY EXPORT REPORT(t) AS \"monitor\"\n"
                               "PLOTS\n    FOR T = 0.01 BY 0.01 TO 0.05\n"
                               "        SUMMARY EXPORT\n"
                               "            REPORT(exp(-2*pi^2*t)) AS \"decay\"\n"
                               "            REPORT(t) AS \"time\"\n"
                               "            REPORT(val(u,0.5,0.5)) AS \"centre\"\n"
                               "        ELEVATION(exp(-2*pi^2*t)) FROM (0,0.5) TO (1,0.5) EXPORT\n"
                               "        TABLE(exp(-2*pi^2*t))\n"
                               "HISTORIES\n    HISTORY(t, exp(-2*pi^2*t)) EXPORT\nEND\n";
    std::string out;
    ASSERT_EQ(run_script("heat", script, out), 0) << out;
    for (int k = 1; k <= 5; k++) {
        SCOPED_TRACE(k);
        const double t = 0.01 * k, decay = std::exp(-2 * M_PI * M_PI * t);
        const std::string n = std::to_string(k);
        const std::string summary = read(output("heat", "heat_" + n + ".p01"));
        const std::string elevation = read(output("heat", "heat_" + n + ".p02"));
        const std::string table = read(output("heat", "heat_01_" + n + ".tbl"));
        for (const std::string* f : {&summary, &elevation, &table})
            EXPECT_NEAR(number_after(*f, "\n Time "), t, 1e-12) << *f;
        EXPECT_NEAR(number_after(summary, " decay= "), decay, 1e-9) << summary;
        EXPECT_NEAR(number_after(summary, " time= "), t, 1e-12) << summary;
        EXPECT_NEAR(number_after(summary, " centre= ") / decay, 1, 2e-3) << summary;
        for (const std::string* f : {&elevation, &table}) {
            const std::vector<double> v = numbers_below(*f, "DATA { exp(-2*pi^2*t) }");
            ASSERT_GT(v.size(), 100u) << *f;
            for (double x : v)
                ASSERT_NEAR(x, decay, 1e-9);
        }
    }
    // The monitor drawn at T = 0.02 and the history of t against its time axis.
    const std::string monitor = read(output("heat", "heat_0.p01"));
    EXPECT_NEAR(number_after(monitor, "\n Time "), 0.02, 1e-12) << monitor;
    EXPECT_NEAR(number_after(monitor, " monitor= "), 0.02, 1e-12) << monitor;
    const std::string history = read(output("heat", "heat.p03"));
    const std::vector<double> axis = numbers_below(history, " T ");
    const std::vector<double> times = numbers_below(history, "DATA { t : t }");
    ASSERT_EQ(axis.size(), steps_of(log_of("heat")).size() + 1) << history;
    ASSERT_EQ(times.size(), axis.size());
    for (size_t i = 0; i < axis.size(); i++)
        EXPECT_NEAR(times[i], axis[i], 1e-12 + 1e-9 * axis[i]) << i;
    // Every group of the graphics file is headed by its plot time.
    KeepGraphics g;
    const GraphicsFile::Result r = GraphicsFile::read(output("heat", "heat.pg8").c_str(), g);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(g.groups.size(), 5u);
    for (int k = 1; k <= 5; k++)
        EXPECT_NEAR(g.groups[(size_t)k - 1].time, 0.01 * k, 1e-12) << k;
}

// A variable that starts at 0 everywhere grows as the time: u = t.
TEST_F(TimeRuns, AVariableFromZeroGrowsAsTheTime) {
    for (const char* equation : {"dt(u) = 1", "dt(u) = div(grad(u)) + 1"}) {
        SCOPED_TRACE(equation);
        const std::string script =
            "TITLE 'grow'\nSELECT\n    NGRID = 6\n    DIGITS = 12\nVARIABLES\n    u\n"
            "INITIAL VALUES\n    u = 0\nEQUATIONS\n    " +
            std::string(equation) + "\n" + unit_square + square_path +
            "TIME 0 TO 1\nPLOTS\n    FOR T = 1\n"
            "        SUMMARY EXPORT REPORT(val(u,0.5,0.5)) AS \"u\"\n"
            "END\n";
        std::string out;
        ASSERT_EQ(run_script("grow", script, out), 0) << out;
        const std::string summary = read(output("grow", "grow_1.p01"));
        EXPECT_NEAR(number_after(summary, " u= "), 1, 1e-6) << summary;
        EXPECT_NEAR(number_after(summary, "\n Time "), 1, 1e-12) << summary;
    }
}

// A run to t = 0.1 writes its restart file at 0.05; a run that restarts from
// that file resumes there with its histories and ends where the first did.
TEST_F(TimeRuns, ARestartResumesWhereItsFileWasWritten) {
    const std::string head = "TITLE 'heat'\nSELECT\n    DIGITS = 12\nVARIABLES\n    u\n";
    const std::string body = "INITIAL VALUES\n    u = sin(pi*x)*sin(pi*y)\n"
                             "EQUATIONS\n    dt(u) = div(grad(u))\n" +
                             unit_square + "VALUE(u) = 0 " + square_path +
                             "TIME 0 TO 0.1\nPLOTS\n    FOR T = 0.05\n        EXPORT RESTART\n"
                             "    FOR T = 0.1\n"
                             "        SUMMARY EXPORT REPORT(val(u,0.5,0.5)) AS \"centre\"\n"
                             "HISTORIES\n    HISTORY(val(u,0.5,0.5)) EXPORT\nEND\n";
    std::string out;
    ASSERT_EQ(run_script("first", head + body, out), 0) << out;
    const std::string file = read(output("first", "first_restart_1.xfr"));
    // The file holds the time and the step of the level it was written at.
    double written_dt = 0;
    for (const auto& [t, dt] : steps_of(log_of("first")))
        if (std::fabs(t - 0.05) < 1e-9) written_dt = dt;
    ASSERT_GT(written_dt, 0);
    EXPECT_NEAR(number_after(file, "\n TIME = "), 0.05, 1e-12) << file.substr(0, 400);
    EXPECT_NEAR(number_after(file, "\n DELTAT = ") / written_dt, 1, 1e-3) << file.substr(0, 400);
    EXPECT_NE(file.find(" 1 HISTORIES "), std::string::npos);

    // The second run has a history more, which the file does not hold.
    const std::string restart = "DEFINITIONS\n    RESTART(\"first_output/first_restart_1.xfr\")\n";
    std::string again = head + restart + body;
    again.insert(again.rfind("END\n"), "    HISTORY(2*val(u,0.5,0.5)) EXPORT\n");
    ASSERT_EQ(run_script("second", again, out), 0) << out;
    const auto steps = steps_of(log_of("second"));
    ASSERT_FALSE(steps.empty());
    EXPECT_GT(steps.front().first, 0.05);
    EXPECT_LT(steps.front().first, 0.0501);
    EXPECT_NEAR(steps.back().first, 0.1, 1e-9);
    const double a = number_after(read(output("first", "first_1.p01")), " centre= ");
    const double b = number_after(read(output("second", "second_1.p01")), " centre= ");
    EXPECT_NEAR(b, a, 10 * 0.002) << a << " " << b;
    EXPECT_NEAR(b / std::exp(-2 * M_PI * M_PI * 0.1), 1, 0.02) << b;
    // The second run's history goes on from the samples the file brought.
    const std::string h1 = read(output("first", "first.p02"));
    const std::string h2 = read(output("second", "second.p02"));
    const std::vector<double> t1 = numbers_below(h1, " T "), t2 = numbers_below(h2, " T ");
    const std::vector<double> v1 = numbers_below(h1, "DATA {"), v2 = numbers_below(h2, "DATA {");
    size_t upto = 0;
    while (upto < t1.size() && t1[upto] <= 0.05 + 1e-12)
        upto++;
    ASSERT_GT(upto, 3u);
    ASSERT_GT(t2.size(), upto);
    ASSERT_EQ(v2.size(), t2.size());
    for (size_t i = 0; i < upto; i++) {
        EXPECT_NEAR(t2[i], t1[i], 1e-9 + 1e-9 * t1[i]) << i;
        EXPECT_NEAR(v2[i], v1[i], 1e-9) << i;
    }
    EXPECT_NEAR(v2.front(), 1, 1e-4);
    EXPECT_GT(t2[upto], 0.05);
    // The new history starts at the restart: its zero samples before are not shown.
    const std::string h3 = read(output("second", "second.p03"));
    const std::vector<double> t3 = numbers_below(h3, " T "), v3 = numbers_below(h3, "DATA {");
    ASSERT_EQ(t3.size(), t2.size() - upto) << h3;
    EXPECT_GT(t3.front(), 0.05);
    for (size_t i = 0; i < t3.size(); i++)
        EXPECT_NEAR(v3[i], 2 * v2[upto + i], 1e-9) << i;
}

// A second run of a script meshes from the mesh the first one stored, and
// takes the script's steps all the same (not a restart's cut of the file's).
TEST_F(TimeRuns, AStoredInitialMeshKeepsTheScriptsSteps) {
    const std::string script = "TITLE 'again'\nSELECT\n    NGRID = 4\n    FIXDT = ON\n"
                               "VARIABLES\n    u\nINITIAL VALUES\n    u = 0\n"
                               "EQUATIONS\n    dt(u) = div(grad(u)) + 1\n" +
                               unit_square + "VALUE(u) = 0 " + square_path +
                               "TIME 0 TO 0.01 BY 1e-3\nEND\n";
    std::string out;
    ASSERT_EQ(run_script("again", script, out), 0) << out;
    const auto first = steps_of(log_of("again"));
    ASSERT_TRUE(std::filesystem::exists(output("again", "again_initialmesh.xfr")));
    ASSERT_EQ(run_script("again", script, out), 0) << out;
    const std::string log = log_of("again");
    EXPECT_NE(log.find("Mesh Import Complete"), std::string::npos) << log;
    const auto second = steps_of(log);
    ASSERT_EQ(second.size(), first.size()) << log;
    for (size_t i = 0; i < first.size(); i++) {
        EXPECT_NEAR(second[i].first, first[i].first, 1e-12) << i;
        EXPECT_NEAR(second[i].second, first[i].second, 1e-12) << i;
    }
    EXPECT_NEAR(second.back().first, 0.01, 1e-12);
}

// The initial values of a time run from a steady initial equation:
// -div(grad(u)) = 1 on [0,2]x[0,1] with u = 0 on the boundary, u(1, 0.5) =
// sum over odd n of 4 (-1)^((n-1)/2) (1 - 1/cosh(n pi)) / (n pi)^3 = 0.1138718321.
// The time equation keeps that solution, so it holds at every plot time.
TEST_F(TimeRuns, InitialEquationsGiveTheStartValues) {
    const std::string script =
        "TITLE 'initial'\nSELECT\n    DIGITS = 12\nVARIABLES\n    u\nINITIAL VALUES\n    u = 0\n"
        "INITIAL EQUATIONS\n    u: -div(grad(u)) = 1\nEQUATIONS\n    u: dt(u) = div(grad(u)) + 1\n"
        "BOUNDARIES\n    REGION 1\n        START(0,0) VALUE(u) = 0 "
        "LINE TO (2,0) TO (2,1) TO (0,1) TO CLOSE\nTIME 0 TO 0.1\n"
        "PLOTS\n    FOR T = 0, 0.1\n        SUMMARY EXPORT REPORT(val(u,1,0.5)) AS \"mid\"\nEND\n";
    std::string out;
    ASSERT_EQ(run_script("initial", script, out), 0) << out;
    for (const char* f : {"initial_1.p01", "initial_2.p01"}) {
        const std::string summary = read(output("initial", f));
        EXPECT_NEAR(number_after(summary, " mid= ") / 0.1138718321, 1, 1e-4) << f << summary;
    }
    EXPECT_NEAR(number_after(read(output("initial", "initial_1.p01")), "\n Time "), 0, 1e-15);
}

// Initial time derivatives: u = x^2 + y^2 + 4t solves dt(u) = div(grad(u)); the
// plot at the start shows the given dt(u) = 4 (without it, 0), and the run is
// exact through its first steps.
TEST_F(TimeRuns, InitialTimeDerivativesAreTheStartDerivatives) {
    const std::string script = "TITLE 'slope'\nSELECT\n    DIGITS = 12\nVARIABLES\n    u\n"
                               "INITIAL VALUES\n    u = x^2 + y^2\n    dt(u) = 4\n"
                               "EQUATIONS\n    dt(u) = div(grad(u))\n" +
                               unit_square + "VALUE(u) = x^2 + y^2 + 4*t " + square_path +
                               "TIME 0 TO 1\nPLOTS\n    FOR T = 0, 1\n"
                               "        SUMMARY EXPORT REPORT(val(dt(u),0.3,0.4)) AS \"slope\"\n"
                               "            REPORT(val(u,0.3,0.4) - 0.25 - 4*t) AS \"miss\"\nEND\n";
    std::string out;
    ASSERT_EQ(run_script("slope", script, out), 0) << out;
    for (const char* f : {"slope_1.p01", "slope_2.p01"}) {
        const std::string summary = read(output("slope", f));
        EXPECT_NEAR(number_after(summary, " slope= "), 4, 1e-8) << f << summary;
        EXPECT_NEAR(number_after(summary, " miss= "), 0, 1e-8) << f << summary;
    }
}

// A step from 1 to 0 at x = 1/2 in a square with insulated sides: SMOOTHINIT
// with a smoothing length of a cell smooths it (the value at the step near
// the mean 1/2, without the overshoot of the collocated step), and the
// start-up's first step errs less.
TEST_F(TimeRuns, SmoothinitSmoothsADiscontinuousStart) {
    auto script = [&](const char* select) {
        return "TITLE 'step'\nSELECT\n    REGRID = OFF\n    NGRID = 10\n    DIGITS = 12\n    " +
               std::string(select) +
               "\nVARIABLES\n    u(threshold=1)\nINITIAL VALUES\n    u = if x < 0.5 then 1 else 0\n"
               "EQUATIONS\n    dt(u) = 0.01*div(grad(u))\n" +
               unit_square + "NATURAL(u) = 0 " + square_path +
               "TIME 0 TO 1e-4\nPLOTS\n    FOR T = 0\n"
               "        SUMMARY EXPORT REPORT(val(u,0.5,0.5)) AS \"step\" REPORT(globalmax(u)) AS "
               "\"top\"\nEND\n";
    };
    std::string out;
    ASSERT_EQ(run_script("sharp", script("SMOOTHINIT = OFF"), out), 0) << out;
    ASSERT_EQ(run_script("smooth", script("SMOOTHDIST = 0.1"), out), 0) << out;
    const std::string sharp = read(output("sharp", "sharp_1.p01"));
    const std::string smooth = read(output("smooth", "smooth_1.p01"));
    EXPECT_NEAR(number_after(smooth, " step= "), 0.5, 0.03) << smooth;
    EXPECT_GT(std::fabs(number_after(sharp, " step= ") - 0.5), 0.1) << sharp;
    EXPECT_LT(number_after(smooth, " top= "), 1.05) << smooth;
    EXPECT_GT(number_after(sharp, " top= "), 1.2) << sharp;
    auto first_error = [&](const std::string& name) {
        const std::string log = log_of(name);
        const size_t at = log.find("Step 2 ");
        return at == std::string::npos ? NAN : number_after(log.substr(at), "TIME ERR(V1 )=");
    };
    EXPECT_LT(first_error("smooth"), first_error("sharp") / 3);
}

// A steep front on a coarse mesh: with INITGRIDLIMIT the initial mesh is
// refined where the collocated values miss the front, at most that many times.
TEST_F(TimeRuns, InitgridlimitRefinesTheInitialMeshAtTheFront) {
    auto script = [&](int limit) {
        return "TITLE 'front'\nSELECT\n    NGRID = 5\n    INITGRIDLIMIT = " +
               std::to_string(limit) +
               "\nVARIABLES\n    u(threshold=1)\nDEFINITIONS\n    f0 = tanh(40*(x-0.5))\n"
               "INITIAL VALUES\n    u = f0\nEQUATIONS\n    dt(u) = 0.001*div(grad(u))\n" +
               unit_square + "NATURAL(u) = 0 " + square_path +
               "TIME 0 TO 1e-4\nPLOTS\n    FOR T = 0\n"
               "        SUMMARY EXPORT REPORT(sqrt(integral((u-f0)^2))) AS \"miss\"\nEND\n";
    };
    std::vector<double> miss;
    std::vector<int> cells;
    for (int limit : {0, 1, 3}) {
        const std::string name = "front" + std::to_string(limit);
        std::string out;
        ASSERT_EQ(run_script(name, script(limit), out), 0) << out;
        miss.push_back(number_after(read(output(name, name + "_1.p01")), " miss= "));
        cells.push_back(cells_at_step(log_of(name), 2));
    }
    EXPECT_LT(cells[0], cells[1]);
    EXPECT_LT(cells[1], cells[2]);
    EXPECT_LT(miss[1], miss[0]);
    EXPECT_LT(miss[2], miss[0] / 5) << miss[0] << " " << miss[2];
}

// STARTUPREGRID refines the mesh once after the start-up, before the first
// cycle's step; without it the first cycle steps on the start-up's mesh.
TEST_F(TimeRuns, StartupregridRefinesBeforeTheFirstCycle) {
    auto script = [&](const char* on) {
        return "TITLE 'bump'\nSELECT\n    NGRID = 4\n    INITGRIDLIMIT = 0\n    STARTUPREGRID = " +
               std::string(on) +
               "\nVARIABLES\n    u\nINITIAL VALUES\n    u = exp(-50*((x-0.5)^2+(y-0.5)^2))\n"
               "EQUATIONS\n    dt(u) = 0.01*div(grad(u))\n" +
               unit_square + "NATURAL(u) = 0 " + square_path + "TIME 0 TO 1e-5\nEND\n";
    };
    std::string out;
    ASSERT_EQ(run_script("on", script("ON"), out), 0) << out;
    ASSERT_EQ(run_script("off", script("OFF"), out), 0) << out;
    const std::string on = log_of("on"), off = log_of("off");
    EXPECT_EQ(cells_at_step(on, 2), cells_at_step(off, 2));
    EXPECT_GT(cells_at_step(on, 3), cells_at_step(on, 2)) << on;
    EXPECT_EQ(cells_at_step(off, 3), cells_at_step(off, 2)) << off;
}

// dt(u) = -u integral(u) with u uniform on the unit square is dt(u) = -u^2:
// with NRUPFIT the integral follows every Newton iteration and the run is the
// fully implicit one; without it the integral of the step's start holds.
TEST_F(TimeRuns, NrupfitIteratesTheFitsOfAStep) {
    auto script = [&](const char* rhs, const char* select) {
        return "TITLE 'fit'\nSELECT\n    PREFER_STABILITY\n    " + std::string(select) +
               "\n    FIXDT = ON\n    NGRID = 4\n    DIGITS = 12\nVARIABLES\n    u(threshold=0.1)\n"
               "INITIAL VALUES\n    u = 1\nEQUATIONS\n    dt(u) = -" +
               rhs + "\n" + unit_square + square_path +
               "TIME 0 TO 1 BY 0.1\nPLOTS\n    FOR T = 1\n"
               "        SUMMARY EXPORT REPORT(val(u,0.5,0.5)) AS \"u\"\nEND\n";
    };
    const struct {
        const char *name, *rhs, *select;
    } runs[] = {{"implicit", "u*u", "NRUPFIT = OFF"},
                {"iterated", "u*integral(u)", "NRUPFIT = ON"},
                {"held", "u*integral(u)", "NRUPFIT = OFF"}};
    std::vector<double> u;
    for (const auto& r : runs) {
        std::string out;
        ASSERT_EQ(run_script(r.name, script(r.rhs, r.select), out), 0) << out;
        u.push_back(number_after(read(output(r.name, std::string(r.name) + "_1.p01")), " u= "));
    }
    // u(1) = 1/2 within the steps' error.
    for (double x : u)
        EXPECT_NEAR(x, 0.5, 3e-3);
    EXPECT_NEAR(u[1], u[0], 2e-5);
    EXPECT_GT(std::fabs(u[2] - u[0]), 2e-4);
}

// A Gaussian source moving from x = 0.25 to x = 0.75, u decaying at rate 10
// and no flux through the walls: integral(u) = S (1 - exp(-10 t)) / 10 with S
// the source's integral.  The mesh refines along the path, and the cells
// behind the source merge back: without merging the count in x < 0.4 could
// only grow after t = 0.2, and in 2D that strip ends about as coarse as it
// started.
void TimeRuns::moving_source(const MergeCase& c) {
    if (!have_python_modules("meshio, numpy")) GTEST_SKIP() << "python3-meshio";
    const bool box = c.dim == 3;
    const std::string script =
        std::string("TITLE 'moving source'\n") + (box ? "COORDINATES CARTESIAN3\n" : "") +
        "SELECT\n" + (box ? "    NGRID = 3\n    ORDER = 2\n" : "    NGRID = 8\n") +
        "    ERRLIM = " + std::to_string(c.errlim) + "\n" +
        "VARIABLES\n    u(threshold=0.1)\nDEFINITIONS\n    xc = 0.25 + 0.5*t\n" +
        (box ? "    w = 0.1\n    r2 = (x-xc)^2+(y-0.5)^2+(z-0.5)^2\n"
               "    total = 100*(sqrt(pi)*w)^3\n"
             : "    w = 0.03\n    r2 = (x-xc)^2+(y-0.5)^2\n    total = 100*pi*w^2\n") +
        "    s = 100*exp(-r2/w^2)\n"
        "EQUATIONS\n    dt(u) = 0.01*div(grad(u)) - 10*u + s\n" +
        (box ? "EXTRUSION z = 0, 1\n" : "") + unit_square + "NATURAL(u) = 0 " + square_path +
        "TIME 0 TO 1\nPLOTS\n    FOR T = 0, 0.2, 1\n"
        "        SUMMARY EXPORT\n"
        "            REPORT((integral(u) - total*(1-exp(-10*t))/10)/(total/10)) AS \"miss\"\n"
        "        VTK(u) FILE = \"cells.vtk\"\nEND\n";
    std::string out;
    ASSERT_EQ(run_script(c.name, script, out), 0) << out;
    for (const char* k : {"_2.p01", "_3.p01"})
        EXPECT_NEAR(number_after(read(output(c.name, c.name + std::string(k))), " miss= "), 0,
                    c.errlim / 2)
            << k;
    // The cells (as the plot file has them) with their centre at x < 0.4.
    std::string files;
    for (const char* f : {"cells_1.vtk", "cells_2.vtk", "cells_3.vtk"})
        files += output(c.name, f).string() + " ";
    const PythonRun r = run_python(dir,
                                   "import meshio, sys\n"
                                   "for f in sys.argv[1:]:\n"
                                   "    m = meshio.read(f)\n"
                                   "    print(sum(int((m.points[b.data].mean(axis=1)[:, 0] "
                                   "< 0.4).sum()) for b in m.cells))\n",
                                   files);
    ASSERT_EQ(r.status, 0) << r.output;
    std::istringstream counts(r.output);
    double start = 0, refined = 0, end = 0;
    ASSERT_TRUE(counts >> start >> refined >> end) << r.output;
    EXPECT_GT(refined, 1.8 * start) << r.output;
    EXPECT_LT(end, c.kept * refined) << r.output;
    EXPECT_LT(end, c.coarse * start) << r.output;
}

TEST_F(TimeRuns, CellsMergeBehindAMovingSourceInThePlane) {
    moving_source({"plane", 2, 0.002, 0.6, 1.25});
}

// 3D merges undo a split only once every cell around its leg agrees, so the
// strip coarsens less than in the plane.
TEST_F(TimeRuns, CellsMergeBehindAMovingSourceInABox) {
    moving_source({"box", 3, 0.02, 0.75, 3});
}

} // namespace
