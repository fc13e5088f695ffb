// BOUNDARIES statements read through the script reader into a linked domain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "domain/Domain.h"
#include "symbolic/CoordinateMetric.h"
#include "analysis/Formulas.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "vocabulary/BCSet.h"
#include "trees/IDRecord.h"
#include "script/PDEParser.h"
#include "script/PDEParserActions.h"
#include "reader/PDEParserData.h"
#include "script/ScriptActions.h"
#include "support/ScriptLines.h"

namespace {

constexpr double pi = std::numbers::pi;

// Definitions (regional parameter values of the samples) are read and dropped.
class DomainParser : public PDEParser {
public:
    DomainParser(PDEParserData* d, bool drop) : PDEParser(d), drop_definitions(drop) {}
    bool drop_definitions;

protected:
    // Lets a sample's regional definitions pass without carrying them out. For an action of the
    // "definitions" family it frees the trees of the slots it covers, merges their positions into
    // the first slot and empties the others, so the first is left as the result. With first = 3
    // and extra = 2, slots 3 to 5 lose their trees and slots 5 and 4 are cleared. Other actions go
    // to PDEParser unchanged.
    void reduce(int action, int first, int extra) override {
        // The std::string makes this a comparison of text and not of pointers.
        if (!drop_definitions || std::string(PDEParserActions::family(action)) != "definitions") {
            PDEParser::reduce(action, first, extra);
            return;
        }
        // The dropped action would have used these trees; as it does not run, they are released
        // here.
        for (int i = first; i <= first + extra; ++i) {
            Tree::free_tree(&store->value(i).tree);
            Tree::free_tree(&store->value(i).tree2);
        }
        // Must come before the loop below, which clears the slots whose positions are merged.
        merge_positions(action, first, first + extra);
        for (int i = first + extra; i > first; --i)
            clear_value(i);
    }
};

// A problem with a linked domain and BC table and the variables U (1), V (2), TEMP (3).
class Script {
public:
    // Builds by hand what the sections before BOUNDARIES would have left: a metric, a dimension
    // and three scalar variables. The formulas get the address of handle, which is still null at
    // that point and is set first in the body. A test may choose another coordinate system by
    // name.
    explicit Script(const char* system = "CARTESIAN2")
        : pde(&job, "t", "/tmp/", 1, false), formulas(&handle), domain(&pde), store(&problem) {
        handle = &pde;
        pde.metric = make_owned(new CoordinateMetric);
        // The metric object has to exist before a system can be selected, and the selection gives
        // the dimension.
        pde.dimension = pde.metric->select(system, BStringVector(), pde.name_lists[1]);
        store.pde = &pde;
        store.formulas = &formulas;
        store.domain = &domain;
        SymTable* scope = store.scopes.innermost();
        int n = 0;
        for (const char* name : {"U", "V", "TEMP"}) {
            IDRecord* r = static_cast<IDRecord*>(scope->insert(new IDRecord(name)));
            r->kind = sym::variable;
            // Numbers run from 1 in the order the names are added to pde.variables, so a
            // variable's number is also its place in that list.
            r->number = (uint16_t)++n;
            pde.variables.add(name, r, variable_field);
        }
    }

    // W = VECTOR(WX, WY) as the declarations leave it: components 4 and 5.
    void vector_w() {
        // W follows the three scalars, so its components are variables 4 and 5, and W itself has
        // the number of the first. Call this once, after the constructor and before run, since the
        // numbers are written out.
        IDRecord* w = static_cast<IDRecord*>(store.scopes.innermost()->insert(new IDRecord("W")));
        w->kind = sym::vector_variable;
        w->number = 4;
        for (const char* name : {"WX", "WY"})
            pde.variables.add(name, w, variable_field);
        PDEParserData::set_vector_component(*w, 1, 4);
        PDEParserData::set_vector_component(*w, 2, 5);
    }

    // An ARRAY (one row) or MATRIX (several rows) of the numbers.
    void values(const char* name, const std::vector<std::vector<double>>& rows) {
        IDRecord* r = static_cast<IDRecord*>(store.scopes.innermost()->insert(new IDRecord(name)));
        // The number of rows decides the kind: one row goes into the record's elements, several go
        // into its rows, one vector for each. The name must be given in upper case, as the
        // scripts' lookups expect.
        r->kind = rows.size() == 1 ? sym::array : sym::matrix;
        int n = formulas.params.add(r);
        r->number = (uint16_t)n;
        ParamRecord& p = formulas.params.record(n);
        for (const std::vector<double>& row : rows) {
            TreeVector* into = &p.elements;
            // The target vector is taken afresh for each row, right after the row was added.
            if (rows.size() > 1) into = &p.rows.row(p.rows.add_row());
            for (double v : row)
                into->push(new Tree(v));
        }
    }

    // Parses the lines after a BOUNDARIES header, then END; the error text or "".
    std::string run(const std::vector<std::string>& lines, const char* head = "BOUNDARIES",
                    bool end = true) {
        std::vector<std::string> all;
        if (head) all.push_back(head);
        all.insert(all.end(), lines.begin(), lines.end());
        if (end) all.push_back("END");
        // The parser lives for one run, while the store, the domain and the formulas stay for the
        // test to inspect. The drop flag is read here, so it can be set after construction.
        DomainParser parser(&store, drop_definitions);
        ParseOutcome o = parse_lines(store, parser, all, "t.pde");
        if (!o.failed) return "";
        // An error without a line leaves the member as it was, 0 in a new Script.
        if (o.line) line = o.line;
        // An empty string means success, so a failure without a text is returned as "?".
        return o.error.empty() ? "?" : o.error;
    }

    // Edges, joints, loops and regions are numbered from 1 in the domain's lists.
    const Edge& edge(int i) const { return *domain.edges[i]; }
    const DPoint3& joint(int j) const { return domain.joints[j]->pos; }
    // The record of variable v in the set, 0 when none.
    int record(int set, int v) const {
        // Set 0 means that no conditions were given. A set may be shorter than the number of
        // variables; a variable past its end has no condition either.
        if (set <= 0) return 0;
        const NVector& s = formulas.bc_sets.set(set);
        return v <= s.length() ? s[v] : 0;
    }
    const BCRecord& bc(int n) const { return formulas.bc_sets.list.record(n); }
    // A condition without a value tree gives 0, so a test that expects 0 should check the kind as
    // well.
    double bc_value(int n) const { return bc(n).value ? bc(n).value->value() : 0; }

    // Members are built in this order: pde refers to job, formulas to handle, domain to pde and
    // store to problem. Moving one changes what exists when the next is built, and also the order
    // of destruction.
    JobRecord job;
    PDEData pde;
    PDEData* handle = nullptr;
    Formulas formulas;
    Domain domain;
    ParseProblem problem;
    PDEParserData store;
    int line = 0;
    bool drop_definitions = false;
};

TEST(DomainStatements, ClosedSquareIsOneLoopOfFourEdges) {
    Script s;
    // The path names (1,0) twice. The second adds neither an edge nor a joint, so four joints and
    // four edges remain.
    ASSERT_EQ(s.run({"REGION 1 START(0,0) LINE TO (1,0) TO (1,0) TO (1,1) TO (0,1) TO CLOSE"}), "");
    EXPECT_EQ(s.domain.regions.count, 1);
    EXPECT_EQ(s.domain.regions[1]->tag, 1);
    EXPECT_EQ(s.domain.loops.count, 1);
    EXPECT_EQ(s.domain.joints.count, 4);
    ASSERT_EQ(s.domain.edges.count, 4); // the repeated point makes no edge
    const Loop& loop = *s.domain.loops[1];
    ASSERT_EQ(loop.edges.length(), 4);
    // The walk starts at joint 1, the START point. Each edge must begin where the one before it
    // ended, and the last must lead back to joint 1 itself, not to a second joint at the same
    // place.
    int prev_end = 1;
    for (int k = 1; k <= 4; ++k) {
        const Edge& e = s.edge(loop.edges[k]);
        EXPECT_EQ(e.start, prev_end) << k;
        prev_end = e.end;
        EXPECT_EQ(e.sheet, 1);
        EXPECT_TRUE(e.bloops.find(1));
    }
    EXPECT_EQ(prev_end, 1); // closed on the start joint
    EXPECT_EQ(s.domain.regions[1]->loops.length(), 1);
    EXPECT_EQ(s.store.section, 13u);
    EXPECT_TRUE(s.store.boundaries_seen);
}

// Each kind of region header files a region of its kind with its tag; an
// excluded region is listed among the exclusions.
TEST(DomainStatements, RegionHeadersFileTheirKindAndTag) {
    // LIMITED does not change the kind of region. Each tag differs from the region's number, which
    // is 2 throughout, so the two cannot be confused.
    struct Case {
        const char* header;
        int kind;
    } cases[] = {
        {"REGION 3", includereg},  {"LIMITED REGION 4", includereg},
        {"FEATURE 5", featurereg}, {"LIMITED FEATURE 6", featurereg},
        {"EXCLUDE 7", excludereg}, {"LIMITED EXCLUDE 8", excludereg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        Script s;
        ASSERT_EQ(s.run({"REGION 1 START(0,0) LINE TO (4,0) TO (4,4) TO CLOSE",
                         std::string(c.header) + " START(1,1) LINE TO (2,1) TO (2,2) TO CLOSE"}),
                  "");
        ASSERT_EQ(s.domain.regions.count, 2);
        const Region& r = *s.domain.regions[2];
        EXPECT_EQ(r.kind, c.kind);
        // The tag is the number after the last space of the header, so "LIMITED REGION 4" gives 4.
        EXPECT_EQ(r.tag, std::atoi(std::strrchr(c.header, ' ') + 1));
        // find returns 0 when region 2 is not in the list.
        EXPECT_EQ(s.domain.exclusions.find(2) != 0, c.kind == excludereg);
        EXPECT_EQ(r.loops.length(), 1);
    }
}

TEST(DomainStatements, OpenPathIsAccepted) {
    Script s;
    EXPECT_EQ(s.run({"REGION 1 START(0,0) LINE TO (1,0) TO (1,1)"}), "");
    // Three points without CLOSE make two edges, and the path stays marked as open.
    EXPECT_EQ(s.domain.edges.count, 2);
    EXPECT_FALSE(s.store.path_closed);
}

TEST(DomainStatements, FullCircleInQuarterArcs) {
    Script s;
    // With ARCBREAK 0.5 one piece turns through at most 90 degrees, so 360 degrees need four
    // pieces.
    ASSERT_EQ(s.run({"REGION 1 START(1,0) ARC(CENTER=0,0) ANGLE=360"},
                    "SELECT ARCBREAK = 0.5\nBOUNDARIES"),
              "");
    ASSERT_EQ(s.domain.edges.count, 4);
    int at = 1;
    for (int i = 1; i <= 4; ++i) {
        const Edge& e = s.edge(i);
        EXPECT_EQ(e.kind, edge_arc);
        EXPECT_EQ(e.start, at) << i;
        at = e.end;
        EXPECT_NEAR(e.arc.sweep, pi / 2, 1e-12);
        const DPoint3& p = s.joint(e.end);
        EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12) << i;
    }
    // The last piece ends on the start joint. A computed end point differs from (1,0) by rounding,
    // and must not become a fifth joint.
    EXPECT_EQ(at, 1);
    EXPECT_TRUE(s.domain.curved);
}

TEST(DomainStatements, ArcPieceCounts) {
    // The limit is a multiple of 180 degrees, and the number of pieces is rounded up. With 0.5, 90
    // degrees fit in one piece and 91 need two; with 0.6 a piece covers 108 degrees, so 360 / 108
    // = 3.33 gives four. The sign of the angle does not matter for the count, and a zero angle
    // makes no edge.
    struct Case {
        double arcbreak;
        const char* angle;
        int edges;
    } cases[] = {
        {0.5, "90", 1},   {0.5, "91", 2}, {0.6, "360", 4},
        {0.5, "-270", 3}, {0.5, "0", 0},  {0, "90", 1}, // a non-positive limit does not split
    };
    {
        // A limit that would make an unbounded number of pieces is refused.
        Script s;
        // A full turn would need 2 / 1e-9, or two thousand million pieces, which is beyond the
        // limit named in the message.
        s.store.selectors.settings["ARCBREAK"] = 1e-9;
        EXPECT_EQ(s.run({"REGION 1 START(1,0) ARC(CENTER=0,0) ANGLE=360"}),
                  "ARCBREAK 1e-09 splits this arc into more than 100000 pieces");
    }
    for (const Case& c : cases) {
        Script s;
        s.store.selectors.settings["ARCBREAK"] = c.arcbreak;
        ASSERT_EQ(s.run({std::string("REGION 1 START(1,0) ARC(CENTER=0,0) ANGLE=") + c.angle}), "")
            << c.angle;
        EXPECT_EQ(s.domain.edges.count, c.edges) << c.arcbreak << " " << c.angle;
    }
}

TEST(DomainStatements, ArcFormsGiveCentreAndSweep) {
    // The sign of RADIUS chooses between the two circles through both points: from (1,0) to (0,1),
    // +1 puts the centre at (0,0) and turns counterclockwise, -1 puts it at (1,1) and turns
    // clockwise. ROTATE has no effect on a circle's centre or sweep. A further TO continues about
    // the same centre: from 90 degrees to the angle of (-0.6,0.8) is about 0.6435. An arc to its
    // own start point makes no edge.
    struct Case {
        const char* path;
        int edges;
        double cx, cy, sweep; // of the last edge
    } cases[] = {
        {"START(1,0) ARC(CENTER=0,0) TO (0,1)", 1, 0, 0, pi / 2},
        {"START(1,0) ARC(CENTER=0,0) ANGLE=90", 1, 0, 0, pi / 2},
        {"START(1,0) ARC(CENTER=0,0) ANGLE=-90", 1, 0, 0, -pi / 2},
        {"START(1,0) ARC(CENTER=0,0 ROTATE=30) TO (0,1)", 1, 0, 0, pi / 2},
        {"START(1,0) ARC(RADIUS=1) TO (0,1)", 1, 0, 0, pi / 2},
        {"START(1,0) ARC(RADIUS=-1) TO (0,1)", 1, 1, 1, -pi / 2},
        {"START(0,0) ARC TO (1,1) TO (2,0)", 2, 1, 0, -pi / 2},
        {"START(1,0) ARC(CENTER=0,0) TO (0,1) TO (-0.6,0.8)", 2, 0, 0, std::acos(-0.6) - pi / 2},
        {"START(1,0) ARC(CENTER=0,0) TO (1,0)", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Script s;
        ASSERT_EQ(s.run({std::string("REGION 1 ") + c.path}), "") << c.path;
        ASSERT_EQ(s.domain.edges.count, c.edges) << c.path;
        if (!c.edges) continue;
        // The path is the first thing in the domain, so the edge count is also the number of its
        // last edge.
        const Edge& e = s.edge(c.edges);
        EXPECT_NEAR(e.arc.centre.x, c.cx, 1e-12) << c.path;
        EXPECT_NEAR(e.arc.centre.y, c.cy, 1e-12) << c.path;
        EXPECT_NEAR(e.arc.sweep, c.sweep, 1e-12) << c.path;
    }
    // A named point as the centre and as the start.
    {
        Script s;
        // The definitions come before the BOUNDARIES header, which is why the header stands in the
        // lines here and not in the head.
        ASSERT_EQ(s.run({"BOUNDARIES REGION 1 START p ARC(CENTER = c) TO (0,1)"},
                        "DEFINITIONS c = POINT(0,0) p = POINT(1,0)"),
                  "");
        ASSERT_EQ(s.domain.edges.count, 1);
        EXPECT_NEAR(s.edge(1).arc.sweep, pi / 2, 1e-12);
        EXPECT_DOUBLE_EQ(s.joint(s.edge(1).start).x, 1);
    }
    // The two pieces of a three-point arc meet at the middle point.
    Script s;
    ASSERT_EQ(s.run({"REGION 1 START(0,0) ARC TO (1,1) TO (2,0)"}), "");
    // Both pieces use one joint at (1,1), the point the arc must pass through, so the two half
    // arcs stay connected.
    EXPECT_EQ(s.edge(1).end, s.edge(2).start);
    EXPECT_DOUBLE_EQ(s.joint(s.edge(1).end).x, 1);
    EXPECT_DOUBLE_EQ(s.joint(s.edge(1).end).y, 1);
}

TEST(DomainStatements, ContinuedArcAfterRadiusIsNotTilted) {
    Script s;
    // (-2, 0) lies off the first circle: the continuation is an ellipse about its
    // centre, with axes along x and y.
    ASSERT_EQ(s.run({"REGION 1 START(1,0) ARC(RADIUS=1) TO (0,1) TO (-2,0)"}), "");
    ASSERT_EQ(s.domain.edges.count, 2);
    const Edge& e = s.edge(2);
    EXPECT_EQ(e.kind, edge_erc);
    // Compared exactly: the tilt has to be zero, not a small angle left over from rounding.
    EXPECT_EQ(e.arc.tilt, 0);
    EXPECT_NEAR(e.arc.rx, 2, 1e-9);
    EXPECT_NEAR(e.arc.ry, 1, 1e-9);
}

TEST(DomainStatements, PathErrors) {
    struct Case {
        std::vector<std::string> lines;
        const char* message;
        int line;
    } cases[] = {
        {{"REGION 1 START(0,1) ARC(CENTER=0,0) TO (1,0)", "TO (-1,0)"}, "BAD ARC SPECIFICATION", 3},
        {{"REGION 1 START(0,0,1) LINE TO (1,0)"},
         "Region definitions must be 2d!\n(in projection plane)",
         2},
        {{"REGION 1 INACTIVE(v) VALUE(u) = 0 START(0,0) LINE TO (1,0)"},
         "Boundary conditions must be placed\ninside the boundary path\n(after START)",
         2},
        {{"REGION 1 START(0,0) LABEL 'a' LINE TO (1,0) ENDLABEL 'b'"}, "Label does not exist", 0},
        {{"REGION 1 START(0,0) LABEL 'a' LINE TO (1,0) ENDLABEL 'a'",
          "REGION 2 START(5,5) LABEL 'A' LINE TO (6,5)"},
         "Duplicate Label",
         0},
        {{"REGION 'one' START(0,0) LINE TO (1,0)", "REGION 'ONE' START(5,5) LINE TO (6,5)"},
         "Duplicated Domain component Name: ONE\nComponent names must be unique.",
         3},
        {{"REGION 1 START(0,0) LINE TO (1,0)", "FIXED POINT (1,1)"},
         "FIXED POINT has been renamed NODE POINT",
         3},
        {{"REGION 1 START(0,0) LINE TO (1,0) BC(u) u = 0"},
         "This function is not currently supported.",
         2},
        {{"REGION 1 INACTIVE(x) START(0,0) LINE TO (1,0)"},
         "The name of a VARIABLE is required",
         2},
        {{"SURFACE 2"}, "Bad Layer Number", 2},
        {{"REGION 1 START(1,0) ARC(RADIUS=1) TO (1,0)"},
         "Arc definition is ambiguous\n(More than one ellipse satisfies the definition)",
         2},
        {{"REGION 1 START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE",
          "REGION 2 START(0,0) LINE TO (-1,0) TO (-1,1) TO CLOSE FILLET = 0.1"},
         "Fillet or Bevel can be applied\nonly to joints with two attached edges",
         3},
    };
    for (const Case& c : cases) {
        Script s;
        EXPECT_EQ(s.run(c.lines), c.message) << c.lines[0];
        if (c.line) {
            EXPECT_EQ(s.line, c.line) << c.lines[0];
        }
    }
}

TEST(DomainStatements, NegativeRadiusInCylinders) {
    // In XCYLINDER y is the radius, in YCYLINDER it is x. The same point is therefore legal in one
    // system and refused in the other, and CARTESIAN2 takes negative values in both directions.
    struct Case {
        const char* system;
        const char* start;
        bool fails;
    } cases[] = {
        {"XCYLINDER", "START(0,-1)", true},    {"XCYLINDER", "START(-1,0)", false},
        {"YCYLINDER", "START(-1,0)", true},    {"YCYLINDER", "START(0,-1)", false},
        {"CARTESIAN2", "START(-1,-1)", false},
    };
    for (const Case& c : cases) {
        Script s(c.system);
        std::string m = s.run({std::string("REGION 1 ") + c.start + " LINE TO (1,1)"});
        EXPECT_EQ(m, c.fails ? "Negative Radius is Illegal in Cylindrical Geometry." : "")
            << c.system << " " << c.start;
    }
}

TEST(DomainStatements, PathConditionsApplyUntilTheNext) {
    Script s;
    // The edges come out in path order: 1 before any condition, 2 and 3 under VALUE, and 4, the
    // closing edge, under NATURAL.
    ASSERT_EQ(s.run({"REGION 1 START(0,0) LINE TO (1,0)", "VALUE(u) = 1 LINE TO (1,1) TO (0,1)",
                     "NATURAL(u) = 0 NOBC(v) LINE TO CLOSE"}),
              "");
    ASSERT_EQ(s.domain.edges.count, 4);
    // A condition does not reach back to edges drawn before it.
    EXPECT_EQ(s.edge(1).bcset, 0);
    int value = s.record(s.edge(2).bcset, 1);
    ASSERT_GT(value, 0);
    EXPECT_EQ(s.bc(value).kind, bc_val);
    EXPECT_EQ(s.bc_value(value), 1);
    // One condition covers both edges through the same set, not through two equal ones.
    EXPECT_EQ(s.edge(3).bcset, s.edge(2).bcset);
    int natural = s.record(s.edge(4).bcset, 1);
    ASSERT_GT(natural, 0);
    EXPECT_EQ(s.bc(natural).kind, bc_nat);
    // NOBC(v) leaves V without a record in the set.
    EXPECT_EQ(s.record(s.edge(4).bcset, 2), 0);
}

TEST(DomainStatements, SharedEdgeConditionsMerge) {
    // Region 2 closes from (1,1) to (1,0), along the second edge of this square but in the
    // opposite direction.
    const char* left = "REGION 1 START(0,0) VALUE(u) = 0 LINE TO (1,0) TO (1,1) TO (0,1) TO CLOSE";
    {
        Script s;
        ASSERT_EQ(s.run({left, "REGION 2 START(1,0) VALUE(u) = 0 LINE TO (2,0) TO (2,1) TO (1,1) "
                               "TO CLOSE"}),
                  "");
        // Four edges and four edges, less the shared one.
        EXPECT_EQ(s.domain.edges.count, 7); // the interface is made once
        // Equal conditions from the two regions end up in one set, and so the interface raises no
        // conflict.
        EXPECT_EQ(s.formulas.bc_sets.set_count(), 1);
        for (int i = 1; i <= 7; ++i)
            EXPECT_EQ(s.edge(i).bcset, 1) << i;
    }
    {
        Script s;
        // The shared edge would need U = 0 from region 1 and U = 1 from region 2. Unequal values
        // are an error instead of one replacing the other.
        EXPECT_EQ(s.run({left, "REGION 2 START(1,0) VALUE(u) = 1 LINE TO (2,0) TO (2,1) TO (1,1) "
                               "TO CLOSE"}),
                  "Domain Boundary Condition Conflict!\nMore than one definition of the BC\nfor "
                  "variable 1 at a point or on a boundary.");
    }
}

TEST(DomainStatements, LineListsThroughArraysAndMatrices) {
    {
        Script s;
        // Read in pairs these are (1,0), (1,0), (1,1), (0,1) and (0,0). The last point is the
        // START point, so the path closes without CLOSE.
        s.values("XS", {{1, 1, 1, 0, 0}});
        s.values("YS", {{0, 0, 1, 1, 0}});
        // In a matrix the first row holds x and the second y: (2,0), (2,1), (3,1). With START(3,0)
        // that makes three edges, and the last joint made is (3,1).
        s.values("M", {{2, 2, 3}, {0, 1, 1}});
        ASSERT_EQ(s.run({"REGION 1 START(0,0) LINE LIST(xs, ys)", "START(3,0) LINE LIST(m)"}), "");
        const Loop& square = *s.domain.loops[1];
        ASSERT_EQ(square.edges.length(), 4); // the repeated (1,0) makes no edge
        EXPECT_EQ(s.edge(square.edges[4]).end, 1);
        EXPECT_EQ(s.domain.loops[2]->edges.length(), 3);
        EXPECT_DOUBLE_EQ(s.joint(s.domain.joints.count).x, 3);
        EXPECT_DOUBLE_EQ(s.joint(s.domain.joints.count).y, 1);
    }
    // Two lists must be arrays of equal length, and a single list must be a matrix of two rows.
    // Here XS has four values and LONG five, and M3 has a third row.
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"LINE LIST(xs, long)", "ARRAY lengths don't match"},
        {"LINE LIST(xs, m)", "Array Required"},
        {"LINE LIST(xs)", "Matrix Required"},
        {"LINE LIST(m3)", "Position Matrix must have two rows"},
    };
    for (const Case& c : cases) {
        Script s;
        s.values("XS", {{1, 1, 0, 0}});
        s.values("LONG", {{0, 1, 1, 0, 0}});
        s.values("M", {{2, 2}, {0, 1}});
        s.values("M3", {{2, 2}, {0, 1}, {0, 0}});
        EXPECT_EQ(s.run({std::string("REGION 1 START(0,0) ") + c.line}), c.message) << c.line;
    }
}

TEST(DomainStatements, SplinePaths) {
    {
        Script s;
        ASSERT_EQ(s.run({"REGION 1 START(0,0) SPLINE TO (1,1) TO (2,1) TO (3,0) LINE TO CLOSE"}),
                  "");
        ASSERT_EQ(s.domain.edges.count, 4);
        // This path is the first in the domain, so edge i starts at joint i. A bent piece must be
        // longer than the straight line between its ends, which tells it from a line with a
        // changed kind.
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(s.edge(i).kind, edge_cubic) << i;
            EXPECT_GT(s.edge(i).length, std::hypot(s.joint(s.edge(i).end).x - s.joint(i).x,
                                                   s.joint(s.edge(i).end).y - s.joint(i).y));
        }
        EXPECT_EQ(s.edge(4).kind, edge_line);
        EXPECT_TRUE(s.domain.curved);
        // The flag marks joints inside the spline, where two pieces continue each other. The
        // spline's two ends, joints 1 and 4, do not carry it, as the closing line also meets them.
        EXPECT_FALSE(s.domain.joints[1]->flags & joint_spline);
        EXPECT_TRUE(s.domain.joints[2]->flags & joint_spline);
        EXPECT_TRUE(s.domain.joints[3]->flags & joint_spline);
        EXPECT_FALSE(s.domain.joints[4]->flags & joint_spline);
        EXPECT_EQ(s.domain.loops[1]->edges.length(), 4);
    }
    // A SPLINE LIST through points a straight path already joins makes pieces of its
    // own: the other path's line stays straight.
    Script s;
    s.values("XS", {{1, 2, 3}});
    s.values("YS", {{1, 1, 0}});
    ASSERT_EQ(s.run({"REGION 1 START(0,0) LINE TO (1,1) TO (2,1) TO CLOSE",
                     "REGION 2 START(0,0) SPLINE LIST(xs, ys) LINE TO CLOSE"}),
              "");
    EXPECT_EQ(s.edge(2).kind, edge_line);
    const Loop& spline = *s.domain.loops[2];
    ASSERT_EQ(spline.edges.length(), 4);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(s.edge(spline.edges[k]).kind, edge_cubic) << k;
        // Region 1 made edges 1 to 3, so a higher number shows that the piece is a new edge and
        // not one of those lines.
        EXPECT_GT(spline.edges[k], 3) << k;
    }
}

TEST(DomainStatements, FilletsAndBevelsAtTheEndOfTheBoundaries) {
    Script s;
    ASSERT_EQ(s.run({"REGION 1 START(0,0) LINE TO (1,0) FILLET = 0.1 LINE TO (1,1) BEVEL = 0.2",
                     "LINE TO (0,1) TO CLOSE"}),
              "");
    const Edge& fillet = s.edge(2);
    EXPECT_EQ(fillet.kind, edge_arc);
    EXPECT_NEAR(fillet.arc.rx, 0.1, 1e-12);
    // At a right angle a fillet of radius 0.1 cuts 0.1 from both edges. It runs from (0.9,0) to
    // (1,0.1) about the centre (0.9,0.1).
    EXPECT_NEAR(fillet.arc.centre.x, 0.9, 1e-12);
    EXPECT_NEAR(fillet.arc.centre.y, 0.1, 1e-12);
    EXPECT_NEAR(s.joint(fillet.start).x, 0.9, 1e-12);
    EXPECT_NEAR(s.joint(fillet.end).y, 0.1, 1e-12);
    const Edge& bevel = s.edge(4);
    EXPECT_EQ(bevel.kind, edge_line);
    // The size of a bevel is the length of the new edge, not the distance cut from its neighbours.
    // Cutting 0.2 from both at a right angle would give 0.283.
    EXPECT_NEAR(bevel.length, 0.2, 1e-12);
    EXPECT_TRUE(s.domain.curved);
    // The corners are worked out when the boundaries end, yet the error names the line of the
    // FILLET or BEVEL statement. In the first case a radius of 0.5 at a right angle needs 0.5 of
    // an edge 0.2 long. It is edge 3, since the fillet itself is number 2.
    struct Case {
        std::vector<std::string> lines;
        const char* message;
        int line;
    } cases[] = {
        {{"REGION 1 START(0,0) LINE TO (1,0)", "FILLET = 0.5 LINE TO (1,0.2) TO CLOSE"},
         "FILLET of size 0.5 cuts 0.5 from edge 3, which is only 0.2 long",
         3},
        {{"REGION 1 START(0,0) LINE TO (1,0)", "BEVEL = 0.1 LINE TO (2,0) TO (2,1) TO CLOSE"},
         "BEVEL at a straight joint at (1, 0): the edges continue each other",
         3},
        {{"REGION 1 START(0,0) LINE TO (1,0)", "FILLET = 0.1"},
         "fillet joint is too complex or incomplete",
         3},
        {{"REGION 1 START(0,0) LINE TO (1,0) FILLET = 0.1",
          "CURVE((x - 1)^2 + (y - 1)^2 = 1) BY(+x) TO (2,1) LINE TO CLOSE"},
         "A FILLET needs a line or an arc on either side of its joint, not the implicit edge 3",
         2},
    };
    for (const Case& c : cases) {
        Script t;
        EXPECT_EQ(t.run(c.lines), c.message) << c.lines[1];
        EXPECT_EQ(t.line, c.line) << c.lines[1];
    }
}

TEST(DomainStatements, CurveSegments) {
    {
        // The upper half of the circle of radius R, in two quarter pieces, and the
        // diameter.
        Script s;
        // A circle can be left from (2,0) in two directions, and BY(+y) chooses the upper half. R
        // is taken from the definitions, so the equation is read with R^2 = 4.
        ASSERT_EQ(s.run({"BOUNDARIES REGION 1 START(2,0) CURVE(x^2 + y^2 = R^2) BY(+y) TO (-2,0)",
                         "LINE TO CLOSE"},
                        "DEFINITIONS R = 2"),
                  "");
        const Loop& loop = *s.domain.loops[1];
        ASSERT_EQ(loop.edges.length(), 3);
        EXPECT_EQ(s.edge(loop.edges[1]).start, 1);
        double length = 0;
        for (int k = 1; k <= 2; ++k) {
            // Numbers in a loop's edge list can carry a sign, so the value is taken without it
            // before the edge is looked up.
            const Edge& e = s.edge(std::abs(loop.edges[k]));
            EXPECT_EQ(e.kind, edge_implicit) << k;
            EXPECT_TRUE(e.bloops.find(1)) << k;
            length += e.length;
        }
        // Half of a circle of radius 2 is 2 pi long. The curve is followed numerically, hence the
        // wider tolerance.
        EXPECT_NEAR(length, 2 * pi, 1e-4);
        EXPECT_EQ(s.edge(loop.edges[2]).end, s.edge(loop.edges[3]).start);
        EXPECT_EQ(s.edge(loop.edges[1]).end, s.edge(loop.edges[2]).start);
        const DPoint3& cut = s.joint(s.edge(loop.edges[1]).end);
        EXPECT_NEAR(std::hypot(cut.x, cut.y), 2, 1e-6);
        // The curve is cut near its top at (0,2), so the two pieces are about equal quarters.
        EXPECT_GT(cut.y, 1.9);
        EXPECT_TRUE(s.domain.curved);
    }
    {
        // A further TO follows the same curve: the whole circle, back to the start.
        Script s;
        ASSERT_EQ(s.run({"REGION 1 START(1,0) CURVE(x^2 + y^2 = 1) BY(+y) TO (-1,0) TO CLOSE"}),
                  "");
        const Loop& loop = *s.domain.loops[1];
        ASSERT_EQ(loop.edges.length(), 4);
        double length = 0;
        for (int k = 1; k <= 4; ++k)
            length += s.edge(std::abs(loop.edges[k])).length;
        // The radius is 1 here, so 2 pi is the full circle: two pieces for each of the two TO
        // steps.
        EXPECT_NEAR(length, 2 * pi, 1e-4);
        // CLOSE ends on the start joint, so the numerically followed curve adds no extra joint
        // beside it.
        EXPECT_EQ(s.edge(std::abs(loop.edges[4])).end, 1);
    }
    // Going directly back to the start is refused, although the circle above gets there by way of
    // (-1,0). The point (0,2) lies off the unit circle. At (0,0) the function x*y and both its
    // derivatives, y and x, are zero, so there is no direction to follow.
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        {"START(1,0) CURVE(x^2 + y^2 = 1) BY(+y) TO (1,0)",
         "Starting and ending a curve at the same point is ambiguous."},
        {"START(1,0) CURVE(x^2 + y^2 = 1) BY(+y) TO (0,2)", "End point is not on the curve."},
        {"START(0,0) CURVE(x*y = 0) BY(+x) TO (1,0)",
         "Cannot follow curve from a singularity.\n(Function and its derivatives are all zero)"},
    };
    for (const Case& c : cases) {
        Script s;
        EXPECT_EQ(s.run({std::string("REGION 1 ") + c.path}), c.message) << c.path;
        EXPECT_EQ(s.line, 2) << c.path;
    }
}

TEST(DomainStatements, ConditionGroupsCollect) {
    Script s;
    // The group 'g1' is named twice and collects both conditions, while 'G1' is a group of its
    // own. Region names and labels, by contrast, clash when they differ in case alone.
    ASSERT_EQ(s.run({"'g1' : VALUE(u) = 1 'g2' : NATURAL(v) = 0 'G1' : VALUE(u) = 2",
                     "'g1' : NOBC(v)", "BOUNDARIES REGION 1 START(0,0) VALUE(u) = 3 LINE TO (1,0)"},
                    "BOUNDARY CONDITIONS"),
              "");
    ASSERT_EQ(s.store.bc_groups.size(), 3u); // names compare exactly
    const BCGroupRecord& g1 = *s.store.bc_groups[0];
    EXPECT_EQ(g1.name, "g1");
    EXPECT_EQ(g1.kinds, (std::vector<int>{bc_val, bc_none}));
    // NOBC has no value, but it still takes a place, as a null entry, so that values stay in step
    // with kinds. Note the counting: kinds starts at 0 and values at 1, so kinds[1] belongs to
    // values[2].
    ASSERT_EQ(g1.values.length(), 2);
    EXPECT_EQ(g1.values[1]->value(), 1);
    EXPECT_EQ(g1.values[2], nullptr);
    EXPECT_EQ(g1.variables[1]->number, 2);
    // The conditions of a group stay in the group and are not filed in the condition sets merely
    // by being read.
    EXPECT_EQ(s.formulas.bc_sets.list.count(), 1); // only the path's condition is filed
    EXPECT_EQ(s.bc_value(s.record(s.edge(1).bcset, 1)), 3);
}

// FREEZE and the time derivative's condition need a variable that moves the mesh.
TEST(DomainStatements, MeshMoverConditions) {
    {
        Script s;
        EXPECT_EQ(s.run({"REGION 1 START(0,0) FREEZE(u) LINE TO (1,0)"}),
                  "Variable is not a Mesh Mover");
    }
    {
        Script s;
        EXPECT_EQ(s.run({"REGION 1 START(0,0) SIN(u) = 1 LINE TO (1,0)"}), "Illegal Symbol");
    }
    Script s;
    // One entry for each of the three variables. The nonzero first entry makes U a mesh mover,
    // which the two scripts above lack.
    s.pde.movevar.resize(3, 3);
    s.pde.movevar.fill(0);
    s.pde.movevar[1] = 1;
    ASSERT_EQ(s.run({"REGION 1 START(0,0) FREEZE(u) LINE TO (1,0) DT(u) = 2 LINE TO (1,1)"}), "");
    int frozen = s.record(s.edge(1).bcset, 1);
    ASSERT_GT(frozen, 0);
    EXPECT_EQ(s.bc(frozen).kind, bc_fix);
    // FREEZE takes no value in the script, so the record gets a zero tree of its own.
    EXPECT_EQ(s.bc(frozen).value->op, op::realzero);
    int velocity = s.record(s.edge(2).bcset, 1);
    ASSERT_GT(velocity, 0);
    EXPECT_EQ(s.bc(velocity).kind, bc_vel);
    EXPECT_EQ(s.bc_value(velocity), 2);
}

// Conditions after a SURFACE tag outside a path belong to the region's face.
TEST(DomainStatements, SurfaceConditionsOfARegion) {
    Script s;
    // The position decides where a condition goes: VALUE stands before START and belongs to
    // surface 1, NATURAL stands after it and belongs to the path. Both concern U and must not
    // disturb each other.
    ASSERT_EQ(s.run({"REGION 1 SURFACE 1 VALUE(u) = 3",
                     "START(0,0) NATURAL(u) = 0 LINE TO (1,0) TO (1,1) TO CLOSE"}),
              "");
    int face = s.record(s.domain.regions[1]->surface_bcs[1], 1);
    ASSERT_GT(face, 0);
    EXPECT_EQ(s.bc(face).kind, bc_val);
    // The order tells a condition on a face from one on a point, which has bc_order_point.
    EXPECT_EQ(s.bc(face).order, bc_order_layer);
    EXPECT_EQ(s.bc_value(face), 3);
    EXPECT_EQ(s.bc(s.record(s.edge(1).bcset, 1)).kind, bc_nat);
    ASSERT_EQ(s.domain.regions[1]->surfaces.length(), 1);
    EXPECT_EQ(s.domain.regions[1]->surfaces[1], 1);
}

TEST(DomainStatements, PointConditionsLandOnTheirJoint) {
    Script s;
    // POINT VALUE applies to the joint the path has just reached, (1,0). The node point is not on
    // the path and must get a joint of its own.
    ASSERT_EQ(s.run({"REGION 1 START(0,0) LINE TO (1,0) POINT VALUE(u) = 2 LINE TO (1,1) TO CLOSE",
                     "NODE POINT (0.5,0.25) POINT LOAD(v) = 3"}),
              "");
    // Looks for a joint within 1e-9 in each direction, and gives a number above 0 when there is
    // one.
    int j = s.domain.joints.find_near({1, 0, 0}, {1e-9, 1e-9, 1e-9});
    ASSERT_GT(j, 0);
    int r = s.record(s.domain.joints[j]->bcset, 1);
    ASSERT_GT(r, 0);
    EXPECT_EQ(s.bc(r).kind, bc_vpt);
    EXPECT_EQ(s.bc(r).order, bc_order_point);
    EXPECT_EQ(s.bc_value(r), 2);
    // The start joint was passed before the condition was given and stays without one.
    EXPECT_EQ(s.domain.joints[1]->bcset, 0);
    int node = s.domain.joints.find_near({0.5, 0.25, 0}, {1e-9, 1e-9, 1e-9});
    ASSERT_GT(node, 0);
    EXPECT_TRUE(s.domain.joints[node]->flags & joint_fixpoint);
    // V is variable 2, so the load must be in the second place of the set.
    int load = s.record(s.domain.joints[node]->bcset, 2);
    ASSERT_GT(load, 0);
    EXPECT_EQ(s.bc(load).kind, bc_lpt);
    EXPECT_EQ(s.store.pending_point_bcs, 0);
}

// Vector variables take one condition per component variable.
TEST(DomainStatements, ComponentConditions) {
    Script s;
    s.vector_w();
    ASSERT_EQ(s.run({"REGION 1 START(0,0) VALUE(w) = VECTOR(1, 2) LINE TO (1,0)",
                     "POINT VALUE(w) = VECTOR(3, 4) LINE TO (1,1)"}),
              "");
    // The variable numbers vector_w gave to WX and WY.
    const int first = 4, second = 5;
    for (int c : {first, second}) {
        int edge = s.record(s.edge(1).bcset, c);
        ASSERT_GT(edge, 0) << c;
        EXPECT_EQ(s.bc(edge).kind, bc_val);
        // Each component gets a tree that takes its own part, x or y, of the given VECTOR.
        EXPECT_EQ(s.bc(edge).value->op, c == first ? op::vxcomp : op::vycomp);
        // Joint 2 is the end of the first line, where the point condition was written.
        int point = s.record(s.domain.joints[2]->bcset, c);
        ASSERT_GT(point, 0) << c;
        EXPECT_EQ(s.bc(point).kind, bc_vpt);
        EXPECT_EQ(s.bc(point).value->op, c == first ? op::vxcomp : op::vycomp);
    }
    Script t;
    EXPECT_EQ(t.run({"REGION 1 START(0,0) VALUE(u) = VECTOR(1, 2) LINE TO (1,0)"}),
              "Scalar value required");
}

TEST(DomainStatements, LabelsNamePartsOfPaths) {
    Script s;
    // A label collects the edges drawn between LABEL and ENDLABEL: 'right' holds the second and
    // third edges of the path. The label 'open' has no ENDLABEL and ends with its path.
    ASSERT_EQ(s.run({"REGION 'plate' START 'outer' (0,0) LINE TO (1,0)",
                     "LABEL 'right' LINE TO (1,1) TO (0,1) ENDLABEL 'right' LINE TO CLOSE",
                     "FEATURE 'cut' START(0.2,0.2) LABEL 'open' LINE TO (0.8,0.8)"}),
              "");
    int outer = s.domain.loops.find_name("outer");
    int right = s.domain.loops.find_name("right");
    int open = s.domain.loops.find_name("open");
    ASSERT_GT(outer, 0);
    ASSERT_GT(right, 0);
    ASSERT_GT(open, 0);
    EXPECT_EQ(s.domain.loops[outer]->edges.length(), 4);
    EXPECT_EQ(s.domain.loops[right]->edges.length(), 2);
    EXPECT_EQ(s.domain.loops[open]->edges.length(), 1); // closed at the end of its path
    EXPECT_EQ(s.domain.find_region_name("plate"), 1);
    // A feature's path takes the feature's name; its edges are feature edges.
    EXPECT_EQ(s.domain.regions[2]->loops[1], s.domain.loops.find_name("cut"));
    EXPECT_TRUE(s.edge(s.domain.edges.count).flags & edge_feature);
    EXPECT_EQ(s.domain.regions[2]->kind, featurereg);
    // This edge also belongs to the label 'right', but the name of its path stays in the first
    // place.
    EXPECT_STREQ(s.edge(2).names[1].c_str(), "outer");
}

TEST(DomainStatements, MeshSpacingByContext) {
    Script s;
    // Where the statement stands decides what it applies to: the definitions give the default, the
    // place before START the region, and the place inside the path the edges that follow.
    ASSERT_EQ(s.run({"BOUNDARIES REGION 1 MESH_DENSITY = 10",
                     "START(0,0) LINE TO (1,0) MESH_SPACING = 0.25 LINE TO (1,1) TO CLOSE",
                     "EXCLUDE START(0.2,0.2) LINE TO (0.4,0.2) TO (0.3, 0.3) TO CLOSE"},
                    "DEFINITIONS MESH_SPACING = 0.5"),
              "");
    const Domain& d = s.domain;
    ASSERT_EQ(d.spacing_trees.length(), 3);
    EXPECT_EQ(d.default_spacing, 1);
    EXPECT_DOUBLE_EQ(d.spacing_values[1], 0.5);
    // A density is stored as the spacing it stands for: 10 becomes 1 / 10 = 0.1.
    EXPECT_EQ(d.spacing_trees[2]->op, op::recipop);
    EXPECT_DOUBLE_EQ(d.spacing_values[2], 0.1);
    EXPECT_EQ(d.spacing_regions[2], 1);
    // Region 1: the default, then its own density.
    ASSERT_EQ(d.regions[1]->spaces.length(), 2);
    EXPECT_EQ(d.regions[1]->spaces[2], 2);
    // The first edge was drawn before MESH_SPACING was given, so entry 3 starts with edge 2.
    EXPECT_EQ(s.edge(1).spaces.length(), 0);
    ASSERT_EQ(s.edge(2).spaces.length(), 1);
    EXPECT_EQ(s.edge(2).spaces[1], 3);
    EXPECT_EQ(d.exclusions.length(), 1);
    EXPECT_EQ(d.exclusions[1], 2);
    EXPECT_EQ(s.edge(4).spaces.length(), 0); // a new region starts without one
}

TEST(DomainStatements, InactiveVariables) {
    Script s;
    s.vector_w();
    ASSERT_EQ(s.run({"REGION 1 INACTIVE(v, w) START(0,0) LINE TO (1,0) TO (1,1) TO CLOSE",
                     "REGION 2 START(1,0) LINE TO (2,0) TO (2,1) TO CLOSE"}),
              "");
    // A value of 1 means active. Turning variables off in region 1 leaves region 2 as it was.
    EXPECT_EQ(s.domain.regions[1]->varactive[1], 1);
    EXPECT_EQ(s.domain.regions[1]->varactive[2], 0);
    EXPECT_EQ(s.domain.regions[2]->varactive[2], 1);
    EXPECT_EQ(s.domain.regions[1]->varactive[4], 0);
    EXPECT_EQ(s.domain.regions[1]->varactive[5], 0);
    // Naming the vector W turns off both its components, so the list holds variables 2, 4 and 5.
    EXPECT_EQ(s.domain.regions[1]->inactive.length(), 3);
    // The result is 1 with three variables listed, so this does not count variables.
    EXPECT_EQ(s.pde.inactive_variables, 1);
}

TEST(DomainStatements, OneDimensionalLayout) {
    {
        Script s("CARTESIAN1");
        // In one dimension a boundary is a point, so a condition that would apply to a line is
        // refused unless POINT stands before it.
        EXPECT_EQ(s.run({"REGION 1 START(0) VALUE(u) = 0 LINE TO (1)"}),
                  "1D scripts support only POINT boundary conditions.\nDid you omit the POINT "
                  "qualifier?");
    }
    {
        Script s("CARTESIAN1");
        EXPECT_EQ(s.run({"REGION 1 START(0) POINT VALUE(u) = 0 LINE TO (1) TO CLOSE"}),
                  "1D Layout should not retrace to start.");
    }
    Script s("CARTESIAN1");
    // One line between two joints is the whole domain, and each end has its own condition.
    ASSERT_EQ(s.run({"REGION 1 START(0) POINT VALUE(u) = 0 LINE TO (1) POINT VALUE(u) = 1"}), "");
    EXPECT_EQ(s.domain.edges.count, 1);
    EXPECT_GT(s.record(s.domain.joints[1]->bcset, 1), 0);
    EXPECT_GT(s.record(s.domain.joints[2]->bcset, 1), 0);
}

TEST(DomainStatements, TimeRange) {
    Script s;
    // FROM is optional: the script below writes it and this one does not. A second range is an
    // error even if its values would follow on from the first.
    ASSERT_EQ(s.run({"TIME 0 TO 2 BY 0.1", "BOUNDARIES REGION 1 START(0,0) LINE TO (1,0)"},
                    "TITLE 'heat'"),
              "");
    EXPECT_STREQ(s.pde.title.c_str(), "heat");
    EXPECT_DOUBLE_EQ(s.pde.ENDTIME, 2);
    EXPECT_DOUBLE_EQ(s.pde.DELTAT, 0.1);
    EXPECT_TRUE(s.pde.time_dependent);
    Script t;
    EXPECT_EQ(t.run({"TIME FROM 0 TO 1", "TIME 2 TO 3"}, "TITLE 'x'"), "TIME RANGE DUPLICATION");
}

TEST(DomainStatements, ACurveDirectionNeedsAPlaneCoordinate) {
    Script s;
    // The start point does not lie on this curve either, but the direction is refused first, since
    // z is not a coordinate of the plane.
    EXPECT_EQ(s.run({"REGION 1 START(0,0) CURVE(x^2+y^2=1) BY(+z) TO (1,0)"}),
              "Coordinate name required");
}

// The domains of the sample scripts, read from their BOUNDARIES section to END.
TEST(DomainStatements, SampleDomains) {
    struct Case {
        const char* file;
        const char* system;
        int regions, loops, edges, joints;
        bool definitions = false; // the boundaries read the script's definitions
    } cases[] = {
        {"poisson_square.pde", "CARTESIAN2", 1, 1, 4, 4},
        {"disk_arc.pde", "CARTESIAN2", 1, 1, 4, 4},
        {"annulus.pde", "CARTESIAN2", 2, 2, 8, 8},
        {"two_regions.pde", "CARTESIAN2", 2, 2, 7, 6},
        {"interval_1d.pde", "CARTESIAN1", 1, 1, 1, 2},
        // Line, fillet, line, one quarter-circle curve, three spline pieces.
        {"curved_paths.pde", "CARTESIAN2", 1, 1, 7, 7, true},
    };
    for (const Case& c : cases) {
        std::ifstream in(std::string(MORVANE_TEST_DATA) + "/../../samples/" + c.file);
        ASSERT_TRUE(in) << c.file;
        std::stringstream text;
        text << in.rdbuf();
        std::string all = text.str();
        std::vector<std::string> lines;
        // Searching for the line break too finds the header at the start of a line and passes over
        // the word elsewhere; the + 1 then skips the break.
        std::istringstream body(all.substr(all.find("\nBOUNDARIES") + 1));
        for (std::string l; std::getline(body, l);)
            lines.push_back(l);
        Script s(c.system);
        s.drop_definitions = true;
        // The text before BOUNDARIES is not parsed in this test, so a limit set there is looked
        // for as plain text and put into the settings.
        if (all.find("ARCBREAK = 0.5") != std::string::npos)
            s.store.selectors.settings["ARCBREAK"] = 0.5;
        std::string head;
        if (c.definitions) {
            const size_t defs = all.find("\nDEFINITIONS"), eqs = all.find("\nEQUATIONS");
            ASSERT_NE(defs, std::string::npos) << c.file;
            // Takes the text from the DEFINITIONS header up to the EQUATIONS header. It is parsed
            // ahead of the boundaries, so definitions must not be dropped in this case.
            head = all.substr(defs + 1, eqs - defs - 1);
            s.drop_definitions = false;
        }
        // The lines already begin with the BOUNDARIES header and hold the script's own END, so run
        // adds neither.
        ASSERT_EQ(s.run(lines, head.empty() ? nullptr : head.c_str(), false), "") << c.file;
        EXPECT_EQ(s.domain.regions.count, c.regions) << c.file;
        EXPECT_EQ(s.domain.loops.count, c.loops) << c.file;
        // In two_regions.pde two outlines of four edges share one edge and its two joints, which
        // gives 7 edges and 6 joints.
        EXPECT_EQ(s.domain.edges.count, c.edges) << c.file;
        EXPECT_EQ(s.domain.joints.count, c.joints) << c.file;
    }
}

} // namespace
