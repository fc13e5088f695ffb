// Three-dimensional runs through the built program against closed forms:
// volume, surface and edge-line integrals over named surfaces, layers, paths
// and labelled stretches of boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
// wall labelled.  Each report is an integral less its exact value, times 1e12.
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
END
)";

TEST_F(ThreeDRuns, IntegralsOverSurfacesLayersPathsAndLines) {
    std::map<std::string, double> v;
    std::string out;
    ASSERT_TRUE(run_summary("integrals", cube_integrals, v, out)) << out;
    for (const char* label :
         {"volume", "upper layer", "lower layer xyz", "boundary", "boundary x2", "flux", "bottom",
          "middle from above", "middle from below", "middle from layer", "upper shell",
          "south face", "south upper z", "walls lower", "south line", "loop x", "loop top k"}) {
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

} // namespace
