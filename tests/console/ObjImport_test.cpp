// Scripts that import an OBJ surface mesh, run through the built program: the
// faults of the file and of the names, each reported with its line and with
// nothing meshed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ConsoleRun.h"
#include "support/ObjFiles.h"

namespace {

struct ObjRuns : ConsoleRun {
    std::string out, err;
    int run_script(const std::string& obj, const std::string& script) {
        write_file("part.obj", obj);
        write_file("run.pde", script);
        return run({"run.pde"}, out, &err);
    }
    bool meshed() const {
        return std::filesystem::exists(user / "run_initialmesh.xfr") ||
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
        EXPECT_EQ(run_script(c.obj, c.script), 2);
        for (const char* s : c.said)
            EXPECT_NE(err.find(s), std::string::npos) << err;
        EXPECT_FALSE(meshed());
    }
}

TEST_F(ObjRuns, ACubeRunsToTheFillOfItsRegion) {
    EXPECT_EQ(run_script(cube(), script), 2);
    EXPECT_NE(err.find("Three-dimensional mesh generation (the advancing front that fills the "
                       "surface of an imported OBJ object with tetrahedra) is not available in "
                       "this build"),
              std::string::npos)
        << err;
    EXPECT_FALSE(meshed());
}

} // namespace
