// Three-dimensional runs through the built program against closed forms:
// volume, surface and edge-line integrals over named surfaces, layers, paths
// and labelled stretches of boundary; convergence orders, adaptive refinement,
// eigenvalues, heat decay, periodic extrusions and moving meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "support/ConsoleRun.h"

namespace {

using console_run::read;

struct ThreeDRuns : ConsoleRun {
    // Runs name.pde (text given) and reads the "label= value" lines of its
    // summary export name.txt; false with the program's output on failure.
    bool run_summary(const std::string& name, const std::string& text,
                     std::map<std::string, double>& values, std::string& out) {
        write_file((name + ".pde").c_str(), text);
        if (run({name}, out) != 0) return false;
        const std::string summary = read(dir / (name + "_output") / (name + ".txt"));
        for (size_t at = summary.find("= "); at != std::string::npos;
             at = summary.find("= ", at + 2)) {
            const size_t start = summary.rfind('\n', at) + 1;
            std::string label = summary.substr(start, at - start);
            label.erase(0, label.find_first_not_of(' '));
            values[label] = std::strtod(summary.c_str() + at + 2, nullptr);
        }
        return true;
    }
};

// The unit cube in two layers (k = 1 below z = 0.5, k = 2 above), its south
// wall labelled.  Each report is an integral less its exact value, times 1e12;
// EDGE_DISTANCE runs along its path on the bottom surface (0 to the length L,
// so its line integral is L^2/2) and is 0 on the path's other images.
const char* const cube_integrals = R"(TITLE 'integrals'
COORDINATES CARTESIAN3
SELECT REGRID = off
VARIABLES u
DEFINITIONS k = 1
EQUATIONS -div(k*grad(u)) = 1
EXTRUSION
  SURFACE 'bottom' z = 0
  LAYER 'lower'
  SURFACE 'middle' z = 0.5
  LAYER 'upper'
  SURFACE 'top' z = 1
BOUNDARIES
  SURFACE 'bottom' VALUE(u) = 0
  SURFACE 'top' VALUE(u) = 0
  REGION 'block'
    LAYER 'upper' k = 2
    START 'outer' (0,0) VALUE(u) = 0 LABEL 'south' LINE TO (1,0) ENDLABEL 'south'
      LINE TO (1,1) TO (0,1) TO CLOSE
PLOTS
  SUMMARY EXPORT FILE = "integrals.txt"
    REPORT(1e12*(INTEGRAL(1) - 1)) AS "volume"
    REPORT(1e12*(INTEGRAL(k, 'upper') - 1)) AS "upper layer"
    REPORT(1e12*(INTEGRAL(x*y*z, 'block', 'lower') - 1/32)) AS "lower layer xyz"
    REPORT(1e12*(SURF_INTEGRAL(1) - 6)) AS "boundary"
    REPORT(1e12*(SURF_INTEGRAL(x^2) - 1 - 4/3)) AS "boundary x2"
    REPORT(1e12*(SURF_INTEGRAL(z*normal(x, y, z)) - 2)) AS "flux"
    REPORT(1e12*(SURF_INTEGRAL(1, 'bottom') - 1)) AS "bottom"
    REPORT(1e12*(SURF_INTEGRAL(k, 'middle', 'UPPER') - 2)) AS "middle from above"
    REPORT(1e12*(SURF_INTEGRAL(k, 'middle', 'LOWER') - 1)) AS "middle from below"
    REPORT(1e12*(SURF_INTEGRAL(k, 'middle', 'lower') - 1)) AS "middle from layer"
    REPORT(1e12*(SURF_INTEGRAL(1, 'block', 'upper') - 4)) AS "upper shell"
    REPORT(1e12*(SURF_INTEGRAL(1, 'south') - 1)) AS "south face"
    REPORT(1e12*(SURF_INTEGRAL(z, 'south', 'upper') - 3/8)) AS "south upper z"
    REPORT(1e12*(SURF_INTEGRAL(1, 'outer', 'lower') - 2)) AS "walls lower"
    REPORT(1e12*(BINTEGRAL(1, 'south', 'top') - 1)) AS "south line"
    REPORT(1e12*(BINTEGRAL(x, 'outer', 'middle') - 2)) AS "loop x"
    REPORT(1e12*(BINTEGRAL(k, 'outer', 'block', 'top') - 8)) AS "loop top k"
    REPORT(1e12*(BINTEGRAL(EDGE_DISTANCE('outer'), 'outer', 'bottom') - 8)) AS "loop distance"
    REPORT(1e12*BINTEGRAL(EDGE_DISTANCE('outer'), 'outer', 'top')) AS "distance off its surface"
END
)";

TEST_F(ThreeDRuns, IntegralsOverSurfacesLayersPathsAndLines) {
    std::map<std::string, double> v;
    std::string out;
    ASSERT_TRUE(run_summary("integrals", cube_integrals, v, out)) << out;
    for (const char* label :
         {"volume", "upper layer", "lower layer xyz", "boundary", "boundary x2", "flux", "bottom",
          "middle from above", "middle from below", "middle from layer", "upper shell",
          "south face", "south upper z", "walls lower", "south line", "loop x", "loop top k",
          "loop distance", "distance off its surface"}) {
        ASSERT_TRUE(v.count(label)) << label << "\n" << out;
        EXPECT_LT(std::fabs(v[label]), 1) << label;
    }
}

// A disk of radius 1 extruded to z = 1: the curved side wall and the rim line
// against 2 pi, within the chords' error at the mesh spacing.
TEST_F(ThreeDRuns, CurvedWallAndRimOfAnExtrudedDisk) {
    std::map<std::string, double> v;
    std::string out;
    ASSERT_TRUE(run_summary("disk", R"(TITLE 'disk'
COORDINATES CARTESIAN3
SELECT REGRID = off
VARIABLES u
EQUATIONS -div(grad(u)) = 1
EXTRUSION z = 0, 1
BOUNDARIES
  SURFACE 1 VALUE(u) = 0
  SURFACE 2 VALUE(u) = 0
  REGION 1
    START 'rim' (1,0) VALUE(u) = 0 ARC(CENTER = 0,0) ANGLE = 360
PLOTS
  SUMMARY EXPORT FILE = "disk.txt"
    REPORT(SURF_INTEGRAL(1, 'rim')/(2*pi) - 1) AS "wall"
    REPORT(BINTEGRAL(1, 'rim', 2)/(2*pi) - 1) AS "rim"
    REPORT(SURF_INTEGRAL(z*normal(x, y, 0), 'rim')/pi - 1) AS "wall flux"
END
)",
                            v, out))
        << out;
    for (const char* label : {"wall", "rim", "wall flux"}) {
        ASSERT_TRUE(v.count(label)) << label << "\n" << out;
        EXPECT_LT(std::fabs(v[label]), 1e-3) << label;
    }
}

// Selections that name nothing stop the run with the selector and the line.
TEST_F(ThreeDRuns, SelectionErrorsNameTheSelector) {
    struct Case {
        const char* report;
        const char* message;
    } cases[] = {
        {"SURF_INTEGRAL(1, 'nowhere')", "The Selector \"nowhere\" is Undefined"},
        {"BINTEGRAL(1, 'outer', 'lower', 'top')",
         "Boundary Integral does not accept a Layer specification"},
        {"EDGE_DISTANCE()", "No Boundary Specified for Boundary integral"},
        {"EDGE_DISTANCE('south')", "Edge Distance needs the path 'south' repeated on surface 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        std::string text = cube_integrals;
        const size_t at = text.find("    REPORT(1e12*(INTEGRAL(1)");
        text.insert(at, std::string("    REPORT(") + c.report + ")\n");
        std::map<std::string, double> v;
        std::string out;
        EXPECT_FALSE(run_summary("integrals", text, v, out));
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        const std::string line =
            "Line " + std::to_string(std::count(text.begin(), text.begin() + at, '\n') + 1);
        EXPECT_NE(out.find(line), std::string::npos) << out;
    }
}

// The unit cube with u = 0 on every face, an equation and its source; head
// holds the SELECT and other sections before VARIABLES, plots the PLOTS body.
std::string cube(const std::string& title, const std::string& head, const std::string& equations,
                 const std::string& plots, const std::string& extra = "") {
    return "TITLE '" + title + "'\nCOORDINATES CARTESIAN3\n" + head + "VARIABLES u\n" + equations +
           "EXTRUSION z = 0, 1\nBOUNDARIES\n  SURFACE 1 VALUE(u) = 0\n" +
           "  SURFACE 2 VALUE(u) = 0\n  REGION 1\n    START(0,0) VALUE(u) = 0 LINE TO (1,0) " +
           "TO (1,1) TO (0,1) TO CLOSE\n" + extra + "PLOTS\n" + plots + "END\n";
}

const char* const manufactured = "DEFINITIONS ex = sin(pi*x)*sin(pi*y)*sin(pi*z)\n"
                                 "EQUATIONS -div(grad(u)) = 3*pi^2*ex\n";

// The L2 error of u = sin(pi x) sin(pi y) sin(pi z) as the mesh spacing is
// halved twice falls by about 2^(p+1) a halving for the basis of order p.
struct ThreeDOrders : ThreeDRuns, ::testing::WithParamInterface<int> {};

TEST_P(ThreeDOrders, ManufacturedSolutionConvergesAtTheBasisOrder) {
    const int order = GetParam();
    double error[3];
    for (int level = 0; level < 3; level++) {
        char name_text[16];
        std::snprintf(name_text, sizeof name_text, "c%d%d", order, level);
        const std::string name = name_text;
        std::map<std::string, double> v;
        std::string out;
        ASSERT_TRUE(run_summary(name,
                                cube(name,
                                     "SELECT REGRID = off ORDER = " + std::to_string(order) +
                                         " NGRID = " + std::to_string(3 << level) + "\n",
                                     manufactured,
                                     "  SUMMARY EXPORT FILE = \"" + name +
                                         ".txt\" REPORT(sqrt(INTEGRAL((u - ex)^2))) AS \"l2\"\n"),
                                v, out))
            << out;
        ASSERT_TRUE(v.count("l2")) << out;
        error[level] = v["l2"];
    }
    const double rate = std::log2(error[0] / error[2]) / 2;
    EXPECT_GT(rate, order + 1 - 0.3) << error[0] << " " << error[1] << " " << error[2];
    EXPECT_LT(rate, order + 1 + 0.6);
}

INSTANTIATE_TEST_SUITE_P(Basis, ThreeDOrders, ::testing::Values(1, 2, 3));

// -div(grad(u)) = 1 in [0,2]x[0,1]x[0,1], u = 0 on the faces, refined to
// ERRLIM 1e-3: u(1, 1/2, 1/2) against its sine series (box_series.py), and the
// same run on one worker and on eight bit for bit.
TEST_F(ThreeDRuns, AdaptiveBoxMatchesItsSeriesOnAnyWorkerCount) {
    const double series = 0.0717407056477;
    std::string restart[2];
    for (int threads : {1, 8}) {
        const std::string name = "box" + std::to_string(threads);
        std::map<std::string, double> v;
        std::string out;
        std::string text =
            cube(name, "SELECT ERRLIM = 1e-3 THREADS = " + std::to_string(threads) + "\n",
                 "EQUATIONS -div(grad(u)) = 1\n",
                 "  SUMMARY EXPORT FILE = \"" + name +
                     ".txt\" REPORT(val(u, 1, 0.5, 0.5)) AS \"centre\"\n");
        text.replace(text.find("LINE TO (1,0) TO (1,1)"), 22, "LINE TO (2,0) TO (2,1)");
        ASSERT_TRUE(run_summary(name, text, v, out)) << out;
        ASSERT_TRUE(v.count("centre")) << out;
        EXPECT_NEAR(v["centre"], series, 1e-3 * series);
        const std::string log = read(dir / (name + "_output") / (name + "_log.txt"));
        EXPECT_NE(log.find("GRID 2 "), std::string::npos) << "the run refined\n" << log;
        restart[threads == 8] = read(dir / (name + "_output") / (name + "_restart.xfr"));
    }
    ASSERT_GT(restart[0].size(), 1000u);
    EXPECT_TRUE(restart[0] == restart[1]) << "THREADS 1 and 8 differ";
}

// The Dirichlet Laplacian of the unit cube: 3 pi^2 and the triple 6 pi^2.
TEST_F(ThreeDRuns, DirichletEigenvaluesOfTheCube) {
    std::map<std::string, double> v;
    std::string out;
    ASSERT_TRUE(run_summary(
        "modes",
        cube("modes", "SELECT MODES = 4 REGRID = off ORDER = 3 NGRID = 4\n",
             "EQUATIONS -div(grad(u)) = lambda*u\n",
             "  SUMMARY EXPORT FILE = \"modes.txt\" REPORT(lambda/pi^2) AS \"ratio\"\n"),
        v, out))
        << out;
    const std::string summary = read(dir / "modes_output" / "modes.txt");
    const double expected[4] = {3, 6, 6, 6};
    for (int m = 1; m <= 4; m++) {
        const std::string key = "Mode   " + std::to_string(m) + ": ratio=";
        const size_t at = summary.find(key);
        ASSERT_NE(at, std::string::npos) << summary;
        const double ratio = std::strtod(summary.c_str() + at + key.size(), nullptr);
        EXPECT_NEAR(ratio, expected[m - 1], 0.005 * expected[m - 1]) << "mode " << m;
    }
}

// u_t = div(grad(u)) from sin(pi x) sin(pi y) sin(pi z): the centre decays as
// exp(-3 pi^2 t).
TEST_F(ThreeDRuns, HeatDecaysAtTheFirstEigenvalue) {
    std::string out;
    write_file("heat.pde",
               cube("heat", "SELECT REGRID = off ERRLIM = 1e-4 NGRID = 6\n",
                    "INITIAL VALUES u = sin(pi*x)*sin(pi*y)*sin(pi*z)\n"
                    "EQUATIONS dt(u) = div(grad(u))\n",
                    "  FOR t = 0.02, 0.05 SUMMARY EXPORT FILE = \"heat.txt\"\n"
                    "    REPORT(val(u, 0.5, 0.5, 0.5)/exp(-3*pi^2*t) - 1) AS \"decay\"\n",
                    "TIME 0 TO 0.05\n"));
    ASSERT_EQ(run({"heat"}, out), 0) << out;
    for (const char* file : {"heat_1.txt", "heat_2.txt"}) {
        const std::string summary = read(dir / "heat_output" / file);
        const size_t at = summary.find("decay= ");
        ASSERT_NE(at, std::string::npos) << file << "\n" << summary;
        EXPECT_LT(std::fabs(std::strtod(summary.c_str() + at + 7, nullptr)), 2e-3) << file;
    }
}

// Periodic in z: u = sin(pi x) sin(pi y) cos(2 pi z) with the top surface the
// image of the bottom, on a fixed grid and refined from a coarse one (whose
// splits on the bottom and top surfaces split their images).
TEST_F(ThreeDRuns, PeriodicExtrusionCarriesTheSolutionAcross) {
    const struct {
        const char *name, *select;
        bool regrid;
    } cases[] = {{"periodic", "REGRID = off ORDER = 2", false},
                 {"periodic_regrid", "ORDER = 2 NGRID = 3 ERRLIM = 4e-4", true}};
    for (const auto& c : cases) {
        std::map<std::string, double> v;
        std::string out;
        ASSERT_TRUE(run_summary(c.name,
                                std::string("TITLE 'periodic'\nCOORDINATES CARTESIAN3\n"
                                            "SELECT ") +
                                    c.select + R"(
VARIABLES u
DEFINITIONS ex = sin(pi*x)*sin(pi*y)*cos(2*pi*z)
EQUATIONS -div(grad(u)) = 6*pi^2*ex
PERIODIC EXTRUSION z = 0, 1
BOUNDARIES
  REGION 1
    START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
PLOTS
  SUMMARY EXPORT FILE = ")" + c.name +
                                    R"(.txt"
    REPORT(val(u, 0.5, 0.5, 0.5) + 1) AS "centre"
    REPORT(val(u, 0.3, 0.6, 0) - val(u, 0.3, 0.6, 1)) AS "across"
    REPORT(val(u, 0.3, 0.6, 0.02) - sin(0.3*pi)*sin(0.6*pi)*cos(0.04*pi)) AS "near bottom"
    REPORT(sqrt(INTEGRAL((u - ex)^2))) AS "l2"
END
)",
                                v, out))
            << c.name << "\n"
            << out;
        const std::string log =
            read(dir / (std::string(c.name) + "_output") / (std::string(c.name) + "_log.txt"));
        EXPECT_EQ(log.find("GRID 2 ") != std::string::npos, c.regrid) << c.name << "\n" << log;
        for (const char* label : {"centre", "across", "near bottom", "l2"}) {
            ASSERT_TRUE(v.count(label)) << c.name << " " << label << "\n" << out;
            EXPECT_LT(std::fabs(v[label]), 2e-3) << c.name << " " << label;
        }
        EXPECT_LT(std::fabs(v["across"]), 1e-12) << c.name;
    }
}

// A quarter disk whose straight sides are images under a quarter turn:
// u = (1 - r^2)(1 + h), h = x^3 y - x y^3 (harmonic, kept by the turn, odd under
// the reflection across y = x), so a lost link shows as u(0,a) != u(a,0). The
// arc's end given by its angle puts the side x = 0 a rounding off the axis.
TEST_F(ThreeDRuns, QuarterTurnCarriesTheSolutionAcrossTheSides) {
    const struct {
        const char *name, *arc, *map;
    } cases[] = {{"turn_angle", "ANGLE = 90", "(y, -x, z)"},
                 {"turn_angle_plane", "ANGLE = 90", "(y, -x)"},
                 {"turn_end", "TO (0,1)", "(y, -x, z)"}};
    for (const auto& c : cases) {
        std::map<std::string, double> v;
        std::string out;
        ASSERT_TRUE(run_summary(c.name,
                                std::string(R"(TITLE 'quarter turn'
COORDINATES CARTESIAN3
SELECT ERRLIM = 1e-3
VARIABLES u
DEFINITIONS h = x^3*y - x*y^3
  ex = (1 - x^2 - y^2)*(1 + h)
EQUATIONS -div(grad(u)) = 4 + 20*h
EXTRUSION z = 0, 0.5
BOUNDARIES
  REGION 1
    START(0,0) LINE TO (1,0) VALUE(u) = 0 ARC(CENTER = 0,0) )") +
                                    c.arc + "\n    NATURAL(u) = 0 PERIODIC" + c.map +
                                    R"( LINE TO CLOSE
PLOTS
  SUMMARY EXPORT FILE = ")" + c.name +
                                    R"(.txt"
    REPORT(val(u, 0, 0.37, 0.13) - val(u, 0.37, 0, 0.13)) AS "across"
    REPORT(val(u, 0, 0.81, 0.4) - val(u, 0.81, 0, 0.4)) AS "across rim"
    REPORT(val(u, 0.3, 0.6, 0.25) - 0.55*(1 + 0.3^3*0.6 - 0.3*0.6^3)) AS "off diagonal"
    REPORT(val(u, 0, 0.5, 0.25) - 0.75) AS "on side"
    REPORT(sqrt(INTEGRAL((u - ex)^2))) AS "l2"
END
)",
                                v, out))
            << c.name << "\n"
            << out;
        for (const char* label : {"across", "across rim", "off diagonal", "on side", "l2"}) {
            ASSERT_TRUE(v.count(label)) << c.name << " " << label << "\n" << out;
            EXPECT_LT(std::fabs(v[label]), 1e-3) << c.name << " " << label;
        }
        EXPECT_LT(std::fabs(v["across"]), 1e-12) << c.name;
        EXPECT_LT(std::fabs(v["across rim"]), 1e-12) << c.name;
    }
}

// A box stretched uniformly in z, its top moving at unit speed: the moved
// mesh's volume is 1 + t, and the size-change report of the worst cell stays
// below the VOLCHANGE bound.
TEST_F(ThreeDRuns, MovingBoxKeepsTheVolumeIdentity) {
    std::map<std::string, double> v;
    std::string out;
    write_file("stretch.pde", R"(TITLE 'stretch'
COORDINATES CARTESIAN3
SELECT REGRID = off ORDER = 1 NGRID = 4
DEBUG(VOLERROR)
VARIABLES u zm = MOVE(z)
EQUATIONS u: dt(u) = div(grad(u))
  zm: div(grad(zm)) = 0
INITIAL VALUES u = z
EXTRUSION z = 0, 1
BOUNDARIES
  SURFACE 1 VALUE(u) = 0 VALUE(zm) = 0
  SURFACE 2 VALUE(u) = 1 VALUE(zm) = 1 + t
  REGION 1
    START(0,0) NATURAL(u) = 0 NATURAL(zm) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE
TIME 0 TO 0.5
PLOTS
  FOR t = 0.5 SUMMARY EXPORT FILE = "stretch.txt" REPORT(1e9*(INTEGRAL(1) - 1 - t)) AS "vol"
END
)");
    ASSERT_EQ(run({"stretch"}, out), 0) << out;
    const std::string summary = read(dir / "stretch_output" / "stretch_1.txt");
    const size_t at = summary.find("vol= ");
    ASSERT_NE(at, std::string::npos) << summary;
    EXPECT_LT(std::fabs(std::strtod(summary.c_str() + at + 5, nullptr)), 1) << summary;
    const std::string debug = read(dir / "stretch_output" / "stretch_debug.txt");
    int reports = 0;
    for (size_t p = debug.find("VN="); p != std::string::npos; p = debug.find("VN=", p + 3)) {
        double vn = 0, vp = 0, ratio = 0, error = 1;
        ASSERT_EQ(std::sscanf(debug.c_str() + p, "VN=%lf VP=%lf ERRV1=%lf ERRV=%lf", &vn, &vp,
                              &ratio, &error),
                  4);
        // Stretching grows every cell: VP/VN above 1, within the bound.
        EXPECT_GT(vp, vn);
        EXPECT_GT(ratio, 1);
        EXPECT_LT(error, 0.3);
        ++reports;
    }
    EXPECT_GT(reports, 0) << "no size-change report in the debug log";
    EXPECT_NE(debug.find("VOL CHANGE CELL"), std::string::npos);
}

} // namespace
