// Scripts that once broke the reader: each is read by the parse step of a run into
// a fresh problem, and must either read or stop at a positioned script error; the
// problem is then released (the sanitizer builds see a use of freed records).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "problem/JobRecord.h"
#include "runtime/Platform.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "script/ParseStep.h"
#include "support/TempDirTest.h"

namespace {

const char* const square = "BOUNDARIES\n    REGION 1\n        START(0,0) VALUE(u) = 0\n"
                           "        LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE\nEND\n";

struct ReaderFaults : TempDirTest {
    JobRecord job;
    std::string message;                   // of the last stop
    int line = 0, column = 0;              // its position
    std::function<void(PDEData&)> inspect; // sees the problem after a read

    // Reads the script (and analyses its equations when asked); returns the stop's
    // category (0 when it reads), and the stop must carry a position.
    int read(const std::string& text, bool analyse = false) {
        message.clear();
        job.script_path = write_file("run.pde", text).c_str();
        auto pd = std::make_unique<PDEData>(&job, "run", (dir.string() + "/").c_str(), 1, false);
        try {
            ScriptParse::parse_script(*pd);
            if (analyse) pd->formulas->analyze_eq();
            if (inspect) inspect(*pd);
        } catch (const RTException& e) {
            message = e.message ? e.message : "";
            EXPECT_NE(e.position, nullptr) << message;
            line = e.position ? e.position->start_line : 0;
            column = e.position ? e.position->start_column : 0;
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

// A divergence that cannot be expanded stops the script at the operator; the
// trees of the definition or equation are freed once (the sanitizer builds see
// a second free or a leak).
TEST_F(ReaderFaults, AFailedExpansionStopsAtItsOperator) {
    struct Case {
        const char* script;
        bool analyse;
        int line, column;
    } cases[] = {
        {"DEFINITIONS\n    t = DIV(1, 2)\n", false, 2, 9},
        {"COORDINATES CARTESIAN3\nVARIABLES u\nDEFINITIONS\n    t = DIV(u, u)\n", false, 4, 9},
        {"COORDINATES XCYLINDER\nVARIABLES u\nDEFINITIONS\n    t = DIV(u, u)\n", false, 4, 9},
        {"VARIABLES u\nEQUATIONS\n    div(grad(u)) + DIV(1, 2) = 0\n", true, 3, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string script = std::string(c.script) + (c.analyse ? square : "");
        EXPECT_EQ(read(script, c.analyse), stop_parse);
        EXPECT_NE(message.find("deficient vector dimension"), std::string::npos) << message;
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(column, c.column);
    }
}

// Lines of a sum of n terms, 1000 to a line.
std::string sum_lines(int n, const std::string& term) {
    std::string text = term;
    for (int i = 1; i < n; i++)
        text += (i % 1000 == 0 ? "\n    +" : "+") + term;
    return text + "\n";
}

// Expressions of any size are read and analysed without running out of stack: a
// deeper one than the engine works on stops at a positioned error (the first
// term beyond the limit, the innermost parenthesis), whether it is written
// deep, nested or built from a chain of definitions.
TEST_F(ReaderFaults, DeepExpressionsStopAtAPositionedError) {
    const std::string defs = "VARIABLES u\nDEFINITIONS\n    s = ";
    auto nested = [](int n) {
        std::string text;
        for (int i = 0; i < n; i++)
            text += i % 1000 == 999 ? "-(\n" : "-(";
        text += "x";
        for (int i = 0; i < n; i++)
            text += i % 1000 == 999 ? ")\n" : ")";
        return text + "\n";
    };
    // Each definition ten levels below the next one.
    auto chain = [](int n) {
        std::string text = "VARIABLES u\nDEFINITIONS\n    a1 = x\n";
        for (int i = 2; i <= n; i++)
            text += "    a" + std::to_string(i) + " = 1+(1+(1+(1+(1+(1+(1+(1+(1+(1+a" +
                    std::to_string(i - 1) + ")))))))))\n";
        return text + "EQUATIONS\n    div(grad(u)) + a" + std::to_string(n) + " = 0\n";
    };
    const int limit = max_tree_depth;
    struct Case {
        std::string script;
        bool analyse;
        int stops_at_line; // 0: reads (and analyses); -1: stops where the limit is passed
    } cases[] = {
        {defs + sum_lines(limit - 10, "x"), false, 0},
        {defs + sum_lines(8 * limit, "x"), false, 3 + limit / 1000}, // term limit + 1
        {"VARIABLES u\nEQUATIONS\n    div(grad(u)) + " + sum_lines(limit / 2, "u*x") + "= 0\n",
         true, 0},
        {defs + nested(limit / 4), false, 0},
        {defs + nested(50 * limit), false, -1},
        {chain(limit / 40), true, 0},
        {chain(limit / 8), true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 60));
        int category = read(c.script + square, c.analyse);
        if (c.stops_at_line == 0) {
            EXPECT_EQ(category, 0) << message;
            continue;
        }
        EXPECT_EQ(category, stop_parse);
        EXPECT_NE(message.find("Expression too deeply nested"), std::string::npos) << message;
        if (c.stops_at_line > 0) {
            EXPECT_EQ(line, c.stops_at_line);
        }
    }
}

// An INCLUDE of what is no regular file stops at the directive: a device reads
// empty lines for ever, a pipe's open waits for a writer, a folder holds no text.
TEST_F(ReaderFaults, AnIncludeOfWhatIsNoFileStopsAtTheDirective) {
    const std::string fifo = (dir / "pipe.inc").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {std::string("/dev/zero"), fifo, dir.string()}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read("TITLE 'x'\n#INCLUDE \"" + name + "\"\n" + square), stop_parse);
        EXPECT_NE(message.find("is not a regular file"), std::string::npos) << message;
        EXPECT_EQ(line, 2);
    }
}

// The limits on INCLUDE files and on parameters stop the script where they are
// passed, with the limit named.
TEST_F(ReaderFaults, IncludeAndParameterLimitsStopAtTheirStatement) {
    auto name = [](char letter, int i) { return letter + std::to_string(i) + ".inc"; };
    // Files 1 to 101, each including the next.
    for (int i = 1; i <= 101; i++)
        write_file(name('n', i).c_str(),
                   i < 101 ? "#INCLUDE \"" + name('n', i + 1) + "\"\n" : "\n");
    EXPECT_EQ(read("TITLE 'x'\n#INCLUDE \"n1.inc\"\n" + std::string(square)), stop_parse);
    EXPECT_NE(message.find("INCLUDE nested deeper than 100 files"), std::string::npos) << message;
    EXPECT_EQ(line, 1);
    std::string many = "TITLE 'x'\n";
    for (int i = 1; i <= 101; i++) {
        write_file(name('f', i).c_str(), "\n");
        many += "#INCLUDE \"" + name('f', i) + "\"\n";
    }
    EXPECT_EQ(read(many + square), stop_parse);
    EXPECT_NE(message.find("More than 100 INCLUDE files"), std::string::npos) << message;
    EXPECT_EQ(line, 101); // the directive of the 101st file beside the script
    // A tree names a parameter by a signed 16-bit index: one more than that is
    // refused (it came back as an undefined parameter of the analysis).
    std::string defs = "VARIABLES u\nDEFINITIONS\n";
    for (int i = 1; i <= 32768; i++)
        defs += "    p" + std::to_string(i) + " = 1\n";
    EXPECT_EQ(read(defs + "EQUATIONS\n    div(grad(u)) + p32767 = 0\n" + square, true), stop_parse);
    EXPECT_NE(message.find("Too many parameters"), std::string::npos) << message;
    EXPECT_EQ(line, 32770); // p32768 of the DEFINITIONS from line 3 on
    defs.resize(defs.rfind("    p32768"));
    EXPECT_EQ(read(defs + "EQUATIONS\n    div(grad(u)) + p32767 = 0\n" + square, true), 0)
        << message;
}

// A REPEAT that would not end stops at its header: a step lost in the value's
// rounding, or more passes than a loop may make.
TEST_F(ReaderFaults, ARepeatThatWouldNotEndStopsAtItsHeader) {
    struct Case {
        const char* loop;
        const char* says;
    } cases[] = {
        {"REPEAT i = 1e20 TO 2e20", "does not change the value"},
        {"REPEAT i = 0 BY 1e-30 TO 1", "does not change the value"},
        {"REPEAT i = 0 BY 1e-9 TO 1", "REPEAT makes more than 1000000 passes"},
        {"REPEAT i = 1 TO 1e7", "REPEAT makes more than 1000000 passes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop);
        EXPECT_EQ(read(std::string("BOUNDARIES\n    REGION 1\n        START(0,0)\n        ") +
                       c.loop + "\n            LINE TO (i,0)\n        ENDREPEAT\n"),
                  stop_parse);
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_EQ(line, 4);
    }
    EXPECT_EQ(read("BOUNDARIES\n    REGION 1\n        START(0,0)\n        REPEAT i = 1 TO 1100\n"
                   "            REPEAT j = 1 TO 1000\n            ENDREPEAT\n        ENDREPEAT\n"),
              stop_parse);
    EXPECT_NE(message.find("make more than 1000000 passes"), std::string::npos) << message;
}

// Positions hold every line of a script: an error far down names its own line,
// and a REPEAT reads its loop again below line 65,536 and across a refill of the
// reader's window of lines.
TEST_F(ReaderFaults, PositionsHoldEveryLine) {
    std::string filler;
    for (int i = 0; i < 70000; i++)
        filler += "{ }\n";
    EXPECT_EQ(read("DEFINITIONS\n" + filler + "    q = 1 +\nEQUATIONS\n"), stop_parse);
    EXPECT_EQ(line, 70003) << message;
    const std::string loop =
        "        REPEAT i = 1 TO 3\n            LINE TO (i,0)\n        ENDREPEAT\n"
        "        LINE TO (1,1) TO CLOSE\nEND\n";
    std::string below = "BOUNDARIES\n    REGION 1\n        START(0,0)\n";
    for (int i = 0; i < 66000; i++)
        below += "{ }\n";
    EXPECT_EQ(read(below + loop), 0) << message;
    std::string across = "BOUNDARIES\n    REGION 1\n        START(0,0)\n";
    for (int i = 0; i < 65490; i++)
        across += "{ }\n";
    across += "        REPEAT i = 1 TO 3\n"; // line 65494, its body past line 65536
    for (int i = 0; i < 60; i++)
        across += "{ }\n";
    EXPECT_EQ(read(across + "            LINE TO (i,0)\n        ENDREPEAT\n"
                            "        LINE TO (1,1) TO CLOSE\nEND\n"),
              0)
        << message;
}

// A line longer than the reader holds stops there, naming the limit (it was cut
// without a word, so that the text ran on into the next line).
TEST_F(ReaderFaults, ALineBeyondTheLimitStopsThere) {
    const std::string longest(BString::max_chars - 9, 'a');
    EXPECT_EQ(read("TITLE '" + longest + "aaaaaaaaaaaa'\nVARIABLES u\n" + square), stop_parse);
    EXPECT_NE(message.find("Line longer than 65519 characters"), std::string::npos) << message;
    EXPECT_EQ(line, 1);
    EXPECT_EQ(read("TITLE '" + longest + "'\nVARIABLES u\n" + square), 0) << message;
}

// With the program's floating-point traps armed, an overflow while the reader folds
// a constant or builds the domain stops the script at its statement (it was an
// unpositioned fault).  Each case runs in a process of its own, which arms the
// traps as the program does.
TEST_F(ReaderFaults, FloatingPointOverflowsStopAtTheirStatement) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string domain = "VARIABLES u\nBOUNDARIES\n    REGION 1\n        START(0,0) ";
    struct Case {
        std::string script;
        int line, column;
    } cases[] = {
        {"DEFINITIONS\n    f = 1e300*1e300\n", 2, 9}, // the product
        {"SELECT\n    ERRLIM = 1e300*1e300\n", 2, 14},
        {domain + "ARC(RADIUS=1e200) TO (2,0) TO CLOSE\n", 4, 20},
        {domain + "LINE TO (1e300,0) TO (0,1) TO CLOSE\n", 4, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EXIT(
            {
                install_fp_traps();
                set_precision_53();
                int category = read(c.script + square);
                std::fprintf(stderr, "category %d at %d:%d: %s\n", category, line, column,
                             message.c_str());
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0),
            "category 100 at " + std::to_string(c.line) + ":" + std::to_string(c.column) +
                ": Floating-point overflow");
    }
}

// XCOMP, YCOMP and ZCOMP of a named point give its coordinates, by the component
// names of the coordinate system; a component the point does not have stops the
// script at the call (it quietly became zero).
TEST_F(ReaderFaults, ComponentsOfANamedPoint) {
    struct Case {
        const char* coordinates;
        const char* point;
        const char* call;
        double value; // NaN: an error
    } cases[] = {
        {"CARTESIAN2", "(1,2)", "XCOMP", 1},         {"CARTESIAN2", "(1,2)", "YCOMP", 2},
        {"CARTESIAN2", "(1,2)", "ZCOMP", NAN},       {"CARTESIAN1", "(3)", "XCOMP", 3},
        {"CARTESIAN1", "(3)", "YCOMP", NAN},         {"XCYLINDER('Z','R')", "(1,2)", "ZCOMP", 1},
        {"XCYLINDER('Z','R')", "(1,2)", "RCOMP", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.coordinates) + " " + c.call);
        double value = NAN;
        inspect = [&](PDEData& pd) {
            const Formulas& f = *pd.formulas;
            for (int i = 1; i <= f.params.count(); i++)
                if (std::string(f.params.record(i).name()) == "A") {
                    const Tree* t = f.params.record(i).def;
                    value = !t ? NAN : t->op == op::realzero ? 0 : t->value();
                }
        };
        const std::string domain =
            c.coordinates[9] == '1' ? "BOUNDARIES\n REGION 1 START(0) LINE TO (1)\nEND\n" : square;
        const int category =
            read(std::string("COORDINATES ") + c.coordinates + "\nVARIABLES u\nDEFINITIONS\n" +
                 "    P = POINT" + c.point + "\n    a = " + c.call + "(P)\n" + domain);
        inspect = nullptr;
        if (std::isnan(c.value)) {
            EXPECT_EQ(category, stop_parse);
            EXPECT_NE(message.find("the point has"), std::string::npos) << message;
            EXPECT_EQ(line, 5);
        } else {
            EXPECT_EQ(category, 0) << message;
            EXPECT_EQ(value, c.value);
        }
    }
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
