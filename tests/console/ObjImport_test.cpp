// Scripts that import an OBJ surface mesh, run through the built program: the
// faults of the file and of the names, each reported with its line and with
// nothing meshed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ConsoleRun.h"
#include "support/ObjFiles.h"

namespace {

// The number after the first occurrence of key (NAN when absent).
double number_after(const std::string& text, const std::string& key) {
    // strtod stops at the first character that can't belong to a number, so text may follow the
    // value. With an absent key the NAN makes each of the EXPECT_NEAR, EXPECT_LT, EXPECT_LE and
    // EXPECT_GE checks below fail, since a comparison with NAN is false: a missing report can't
    // pass as a small error.
    const size_t at = text.find(key);
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + key.size(), nullptr);
}

struct ObjRuns : ConsoleRun {
    std::string out, err;
    // The names are fixed: a script has to import 'part.obj', and the names of the exports and of
    // the mesh file looked for below follow from run.pde. Returns the exit code of the program;
    // its texts stay in out and err for the checks that follow.
    int run_script(const std::string& obj, const std::string& script) {
        write_file("part.obj", obj);
        write_file("run.pde", script);
        return run({"run.pde"}, out, &err);
    }
    // An export file of the run (in the run's output folder).
    std::string exported(const char* name) const {
        for (const auto& p : {dir / "run_output" / name, dir / name})
            if (std::filesystem::exists(p)) return console_run::read(p);
        // Without the file the text is empty, so number_after gives NAN and the checks on it fail.
        return "";
    }
    // True when the initial mesh file lies in either of the two folders that exported() searches
    // too. A mesh left by one case would also count for the next one of the same test.
    bool meshed() const {
        return std::filesystem::exists(dir / "run_output" / "run_initialmesh.xfr") ||
               std::filesystem::exists(dir / "run_initialmesh.xfr");
    }
};

const char* const script = "TITLE 'cube'\n"
                           "COORDINATES CARTESIAN3\n"
                           "VARIABLES u\n"
                           "EQUATIONS\n"
                           "  u: div(grad(u)) + 2 = 0\n"
                           "BOUNDARY CONDITIONS\n"
                           "  'x0': value(u) = 0\n"
                           "  'x1': value(u) = 0\n"
                           "BOUNDARIES\n"
                           "  IMPORT OBJ 'part.obj'\n"
                           "END\n";

// No boundary conditions here, so a file that has only the group x0 can't fail for a name that the
// script asks for.
const char* const plain = "COORDINATES CARTESIAN3\nVARIABLES u\nEQUATIONS\n  u: div(grad(u)) = 0\n"
                          "BOUNDARIES\n  IMPORT OBJ 'part.obj'\nEND\n";

std::string cube() {
    ObjText t;
    t.box("cube", box_groups(), {0, 1, 0, 1, 0, 1});
    return t.text;
}

TEST_F(ObjRuns, FaultsOfTheFileOrTheNamesStopTheRunAtTheirLine) {
    const std::string corners = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
    struct Case {
        const char* what;
        std::string obj, script;
        // Pieces of the error text, looked for separately: their order isn't checked.
        const char* said[2];
    } cases[] = {
        {"a file that is not OBJ",
         "solid part\n  facet normal 0 0 1\nendsolid\n",
         script,
         {"Error reading OBJ file : part.obj\npart.obj line 1: \"solid\" is no OBJ statement",
          "No BOUNDARIES Specified"}},
        {"a face of two points",
         corners + "f 1 2\n",
         script,
         {"part.obj line 5: a face needs three vertex indices, this one has 2",
          "No BOUNDARIES Specified"}},
        {"an index out of range",
         corners + "f 1 2 9\n",
         script,
         {"OBJ face definition uses illegal vertex index",
          "part.obj line 5: index 9, the file has 4 vertices"}},
        {"a surface that is not closed",
         corners + "o c\ng x0\nf 1 3 2\nf 1 2 4\nf 1 4 3\n",
         plain,
         {"Fatal error in OBJ data connectivity",
          "part.obj line 7: the edge (1,0,0)-(0,1,0) of this face of object 'c' belongs to no "
          "other face of it: its surface is not closed"}},
        {"a group of the script missing from the file",
         cube(),
         std::string(script).replace(std::string(script).find("  'x1'"), 0,
                                     "  'inlet': value(u) = 1\n"),
         {"Line 8 Col 3: The BC set \"inlet\" names no group of the OBJ file part.obj (its groups: "
          "'x0', 'x1', 'y0', 'y1', 'z0', 'z1')",
          ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each of these faults ends the program with the same exit code, 2.
        EXPECT_EQ(run_script(c.obj, c.script), 2);
        for (const char* s : c.said)
            EXPECT_NE(err.find(s), std::string::npos) << err;
        EXPECT_FALSE(meshed());
    }
}

// -div(k grad(u)) = 2 with u = 0 on x = 0 and x = 1: u = x(1 - x) for k = 1
// (natural conditions where du/dn = 0, the exact values on a cavity); for k
// = 1 and 4 in the two halves the exact solution is piecewise quadratic.
TEST_F(ObjRuns, ImportedSurfacesMeshAndSolveToTheExactSolution) {
    const std::array<double, 6> unit = {0, 1, 0, 1, 0, 1};
    const std::string head = "TITLE 'obj'\nCOORDINATES CARTESIAN3\nVARIABLES u\n"
                             "SELECT REGRID = OFF\n";
    // Names the groups of all the cases at once; the loop below takes out the lines a file has no
    // group for. The error report uses exact, so the part put between head and tail has to define
    // it.
    const std::string tail = "BOUNDARY CONDITIONS\n  'x0': value(u) = 0\n  'x1': value(u) = 0\n"
                             "  'walls': natural(u) = 0\n  'hole': value(u) = x*(1-x)\n"
                             "BOUNDARIES\n  IMPORT OBJ 'part.obj'\n"
                             "PLOTS\n  SUMMARY EXPORT FILE = \"s.txt\"\n"
                             "    REPORT(integral(1)) AS \"volume\"\n"
                             "    REPORT(globalmax(abs(u - exact))) AS \"error\"\nEND\n";
    const std::string one = head + "DEFINITIONS exact = x*(1-x)\nEQUATIONS\n"
                                   "  u: div(grad(u)) + 2 = 0\n";
    ObjText cube, quads, halves, cavity;
    cube.box("cube", box_groups(), unit);
    quads.box("cube", box_groups(), unit, true);
    // The two boxes meet at x = 0.5, where both call their side 'middle'. The script sets no
    // condition on that group, so u and its flux have to pass through it.
    halves.box("steel", {"x0", "middle", "walls", "walls", "walls", "walls"}, {0, 0.5, 0, 1, 0, 1});
    halves.box("copper", {"middle", "x1", "walls", "walls", "walls", "walls"},
               {0.5, 1, 0, 1, 0, 1});
    // The inner box spans 0.5 x 0.25 x 0.25, which leaves a volume of 1 - 0.03125 = 0.96875. On
    // its sides 'hole' prescribes x(1 - x), so the solution is the same as without the cavity.
    cavity.box("solid", box_groups(), unit);
    cavity.box("solid", {"hole", "hole", "hole", "hole", "hole", "hole"},
               {0.25, 0.75, 0.25, 0.5, 0.5, 0.75}, false, true);
    struct Case {
        const char* what;
        std::string obj, script;
        double volume;
    } cases[] = {
        {"a cube of triangles", cube.text, one, 1},
        {"a cube of quadrilaterals", quads.text, one, 1},
        {"two halves of two materials", halves.text,
         head + "DEFINITIONS k exact\nMATERIALS\n  'steel': k = 1 exact = -x^2 + 0.7*x\n"
                "  'copper': k = 4 exact = (-x^2 + 0.7*x + 0.3)/4\n"
                "EQUATIONS\n  u: div(k*grad(u)) + 2 = 0\n",
         1},
        {"a cube with a cavity", cavity.text, one, 1 - 0.5 * 0.25 * 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string script = c.script + tail;
        // The sets a file lacks are errors: only those it names stay.
        for (const char* group : {"walls", "hole"})
            if (c.obj.find(std::string("g ") + group) == std::string::npos) {
                // Erases from the indent through the newline, the whole line of the condition. The
                // plain cubes lose both lines, the halves keep 'walls' and the cavity keeps
                // 'hole'.
                const size_t at = script.find(std::string("  '") + group);
                script.erase(at, script.find('\n', at) - at + 1);
            }
        // A failed run ends the test here, since the checks below need its summary.
        ASSERT_EQ(run_script(c.obj, script), 0) << err;
        const std::string summary = exported("s.txt");
        EXPECT_NEAR(number_after(summary, "volume="), c.volume, 5e-7) << summary;
        // The exact solutions are at most quadratic in each material, so the bound asks for
        // agreement close to round-off, not just for a small discretization error.
        EXPECT_LT(number_after(summary, "error="), 1e-9) << summary;
        EXPECT_TRUE(meshed());
    }
}

// tests/data/obj/make_sphere.py: gmsh's surface of the unit sphere, written
// by meshio.  u - div(grad(u)) = 1 with natural conditions is u = 1.
TEST_F(ObjRuns, ASphereFromAnotherToolMeshesToTheBallsVolume) {
    // The path is joined from adjacent literals, so MORVANE_TEST_DATA has to be a string literal
    // itself.
    const std::string sphere = console_run::read(MORVANE_TEST_DATA "/obj/sphere.obj");
    ASSERT_EQ(run_script(sphere, "TITLE 'sphere'\nCOORDINATES CARTESIAN3\nVARIABLES u\n"
                                 "SELECT REGRID = OFF\nEQUATIONS\n  u: u - div(grad(u)) = 1\n"
                                 "BOUNDARIES\n  IMPORT OBJ 'part.obj'\n"
                                 "PLOTS\n  SUMMARY EXPORT FILE = \"s.txt\"\n"
                                 "    REPORT(integral(1)) AS \"volume\"\n"
                                 "    REPORT(globalmax(abs(u - 1))) AS \"error\"\nEND\n"),
              0)
        << err;
    const std::string summary = exported("s.txt");
    // Inside the ball, and holding the ball of the least distance of the
    // file's face planes from the centre (0.9618 for this file).
    const double ball = 4 * M_PI / 3, volume = number_after(summary, "volume=");
    EXPECT_LE(volume, ball);
    // The bounds are about 3.727 and 4.189. The factor 0.9618 belongs to this sphere.obj: a file
    // with other faces needs its own least distance.
    EXPECT_GE(volume, ball * std::pow(0.9618, 3));
    EXPECT_LT(number_after(summary, "error="), 1e-9) << summary;
}

} // namespace
