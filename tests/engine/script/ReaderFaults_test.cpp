// Scripts that once broke the reader: each is read by the parse step of a run into
// a fresh problem, and must either read or stop at a positioned script error; the
// problem is then released (the sanitizer builds see a use of freed records).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "script/ParseStep.h"
#include "support/TempDirTest.h"

namespace {

const char* const square = "BOUNDARIES\n    REGION 1\n        START(0,0) VALUE(u) = 0\n"
                           "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";

struct ReaderFaults : TempDirTest {
    JobRecord job;
    std::string message; // of the last stop

    // Reads the script; returns the stop's category (0 when it reads), and the
    // stop must carry a position.
    int read(const std::string& text) {
        message.clear();
        job.script_path = write_file("run.pde", text).c_str();
        auto pd = std::make_unique<PDEData>(&job, "run", (dir.string() + "/").c_str(), 1, false);
        try {
            ScriptParse::parse_script(*pd);
        } catch (const RTException& e) {
            message = e.message ? e.message : "";
            EXPECT_NE(e.position, nullptr) << message;
            return e.category;
        }
        return 0;
    }
};

// The problem releases its equation record and domain after the parse-time store
// that points into them.
TEST_F(ReaderFaults, ProblemIsReleasedAfterARead) {
    EXPECT_EQ(read(""), stop_parse);
    EXPECT_EQ(read(std::string("VARIABLES u\nEQUATIONS div(grad(u)) = 0\n") + square), 0)
        << message;
}

// Coordinate names whose derived operator names meet an entered name stop the
// script at the coordinates instead of failing inside the symbol table.
TEST_F(ReaderFaults, ConflictingCoordinateNamesStopTheScript) {
    const char* const systems[] = {
        "YCYLINDER('','RZ')",    // an empty name: its operators "D" and "DD" meet
        "CARTESIAN2('X','XX')",  // "D"+"XX" and "D"+"X"+"X"
        "CARTESIAN2('SIN','Y')", // a built-in function's name
        "CARTESIAN2('X','DX')",  // the first coordinate's derivative
    };
    for (const char* system : systems) {
        SCOPED_TRACE(system);
        EXPECT_EQ(read(std::string("COORDINATES\n    ") + system +
                       "\nVARIABLES u\nEQUATIONS div(grad(u)) = 0\n" + square),
                  stop_parse);
        EXPECT_NE(message.find("oordinate name"), std::string::npos) << message;
    }
    EXPECT_EQ(read(std::string("COORDINATES\n    CARTESIAN2('P','Q')\nVARIABLES u\nEQUATIONS "
                               "div(grad(u)) = 0\n") +
                   square),
              0)
        << message;
}

// A stop inside a level of names of its own (a SUM index, a REPEAT counter, a
// function's arguments) frees each record of the open level once.
TEST_F(ReaderFaults, StopInsideANestedLevelReleasesItsNames) {
    const char* const scripts[] = {
        "DEFINITIONS\n    q = SUM(i, 1, 3, a[i])\n",
        "DEFINITIONS\n    q = SUM(i, 1, 3, SUM(j, 1, 2, a[i]))\n",
        "DEFINITIONS\n    f(p) = p + zz\n",
        "BOUNDARIES\n    REGION 1\n        REPEAT i = 1 TO 2\n            START(i, zz)\n",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        EXPECT_EQ(read(script), stop_parse);
    }
}

// A constant that does not fold (a vector where a region number stands) once raised
// an internal error, the end of an unknown label a stop without a position.
TEST_F(ReaderFaults, StopsOnceWithoutAPositionCarryOne) {
    EXPECT_EQ(read("BOUNDARIES REGION w=vector(2)"), stop_parse);
    EXPECT_EQ(read("BOUNDARIES\nREGION START (1,0) ENDLABEL 'b'"), stop_parse);
    EXPECT_NE(message.find("Label does not exist"), std::string::npos) << message;
}

// An arc whose first piece ends where it starts makes no edge: a further TO has no
// centre to turn about.
TEST_F(ReaderFaults, ContinuedArcAfterAnEmptyPieceStops) {
    EXPECT_EQ(
        read("BOUNDARIES\n    REGION 1\n        START(0,1) ARC(CENTER=0,0) TO (0,1) TO (1,0)\n"),
        stop_parse);
    EXPECT_NE(message.find("BAD ARC SPECIFICATION"), std::string::npos) << message;
}

// A continued arc about a far centre is a very flat ellipse: its length is
// measured with a bounded panel count (the count once overflowed an int).
TEST_F(ReaderFaults, FlatEllipseArcIsMeasured) {
    const int c = read("BOUNDARIES REGION START(09,0) ARC(CENTER 1,1) ANGLE 90 TO (0,1)\n");
    EXPECT_TRUE(c == 0 || c == stop_parse) << c << " " << message;
}

} // namespace

namespace {

// A tabulation that ends where the next token names one of its coordinates: the
// parser's lookahead keeps the coordinate's record, which once died with the
// tabulation's names.
TEST_F(ReaderFaults, ANameRightAfterATabulationStops) {
    for (const char* definition :
         {"a = TABULATE VS x(0, 1) : x x", "a = ARRAY VERSUS x(1, 2) : x x",
          "a = MATRIX VERSUS x(1, 2) VERSUS y(1) : x*y y"}) {
        EXPECT_EQ(read(std::string("DEFINITIONS\n    ") + definition + "\n" + square), stop_parse)
            << definition;
    }
}

} // namespace
