/*
 * Feeds function calls of the script language through the parse harness and checks what they
 * become: a printed expression tree, a record in the fits table, or an error with its position. A
 * fresh CallProblem is normally built for a case, because records are numbered as they are created
 * and a leftover one would shift numbers such as INTEGRAL#1. CallProblem ties a coordinate system
 * to the harness so that x, y and the derivative operators are known. The ATAN2 test also replaces
 * global settings and has to put them back itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "settings/Config.h"
#include "settings/GlobalData.h"
#include "support/ExprContexts.h"
#include "support/ScriptHarness.h"
#include "support/TempDirTest.h"

using script_harness::Harness;
using script_harness::Outcome;

namespace {

// A problem of a coordinate system with its classification and derivative operators.
struct CallProblem {
    // Declared before h, which is given pointers into it: members are destroyed in reverse order,
    // so h goes first while the coordinates still exist.
    ctxs::TestProblem classes;
    Harness h;
    explicit CallProblem(const char* system = "CARTESIAN2") : classes(system) {
        h.formulas.modifier_context.classes = &classes;
        h.pd.dimension = classes.coords.dimension;
        // The coordinates belong to classes, so the owning pointer gets a deleter that does
        // nothing.
        h.pd.metric = Owned<CoordinateMetric>(&classes.coords, owned_no_delete<CoordinateMetric>);
        classes.coords.install_operators(h.d.builtins, 0, classes.coord_names);
        classes.coords.install_time(h.d.builtins, classes.coord_names);
        // The numbers given here reappear in the expected trees, as in varble:U#1 and varble:V#2.
        h.declare("U", sym::variable, 1);
        h.declare("V", sym::variable, 2);
        h.declare("K", sym::parameter, 4);
    }
    // Runs before the members are destroyed, so h.pd has already let go of the borrowed
    // coordinates by then.
    ~CallProblem() { (void)h.pd.metric.release(); }
    Outcome define(const std::string& text) { return h.define(text); }
};

// In the printed trees, # is followed by a number such as a variable's or a record's, and @ by
// derivative digits, as in DX@1000 and DXY@1200. Longer MAX and MIN lists are halved into nested
// pairs: three arguments split into 1 and 2, four into 2 and 2. Two equal INTEGRAL calls share
// record 1, while FIT with another argument gets a second one.
TEST(CallActions, TreeShapes) {
    const double d2r = 4 * std::atan(1.0) / 180;
    char deg[64];
    // %g writes the factor pi/180 with six significant digits, 0.0174533, to match the way it
    // appears in the tree text.
    std::snprintf(deg, sizeof deg, "sinop:SIN(mulop(30,%g))", d2r);
    struct Case {
        const char* text;
        std::string tree;
    } cases[] = {
        {"SIN(0.5)", "sinop:SIN(0.5)"},
        {"SIN(30 DEGREES)", deg},
        {"ATAN2(y, x)", "atan2op:ATAN2(coordop:Y#2,coordop:X#1)"},
        {"MAX(1, 2, 3)", "maxop:MAX(1,maxop:MAX(2,3))"},
        {"MIN(1, 2, 3, 4)", "minop:MIN(minop:MIN(1,2),minop:MIN(3,4))"},
        {"SWAGE(x, 1, 2, 0.5)", "swageif:SWAGE(1,2,fuzzop#1(divop(coordop:X#1,0.5)))"},
        {"RAMP(x, 1, 2, 0.5)", "rampif:RAMP(1,2,fuzzop(divop(coordop:X#1,0.5)))"},
        {"MAGNITUDE(3)", "3"},
        {"MAGNITUDE(1, 2)", "vecleng:MAGNITUDE(vector(1,2))"},
        {"MAGNITUDE(COMPLEX(1, 2))", "cabsop:MAGNITUDE#165(complexval(1,2))"},
        {"DIV(u, v, 0)", "vdiv:DIV(vector(varble:U#1,varble:V#2,0))"},
        {"BESSJ(2, x)", "besjop:BESSJ#2(coordop:X#1)"},
        {"GAMMAF(1, x)", "gammai:GAMMAF#104(1,coordop:X#1)"},
        {"EXPINT(x)", "eifun:EXPINT#106(coordop:X#1)"},
        {"FLOOR(1, 2, 3)", "floorop:FLOOR(1,2,3)"},
        {"CEXP(COMPLEX(0, x), 2)", "cexpop2:CEXP#149(complexval(0,coordop:X#1),2)"},
        {"CEXP(COMPLEX(0, x))", "cexpop:CEXP(complexval(0,coordop:X#1))"},
        {"DIFF(x*u, u)", "deriv:DIFF@0001(mulop(coordop:X#1,varble:U#1))"},
        {"DX(u)", "deriv:DX@1000(varble:U#1)"},
        {"DXY(u)", "deriv:DXY@1200(varble:U#1)"},
        {"SPACE_ERROR(u)", "errorval:U#1"},
        {"TIME_ERROR()", "timerror:TIME_ERROR"},
        {"INTEGRAL(u)", "volint:INTEGRAL#1"},
        {"INTEGRAL(u) + BINTEGRAL(u, 'left') + AINTEGRAL(u, 2)",
         "addop(addop(volint:INTEGRAL#1,bdryint:BINTEGRAL#2),volint:AINTEGRAL#3)"},
        {"INTEGRAL(u) + INTEGRAL(u)", "addop(volint:INTEGRAL#1,volint:INTEGRAL#1)"},
        {"SINTEGRAL(u)", "bdryint:SINTEGRAL#1"}, // two dimensions: a boundary integral
        {"GLOBALMAX_Y(u)", "gmaxspot:GLOBALMAX_Y#1@2000"},
        {"TIMEMIN_T(u)", "tminspot:TIMEMIN_T#1@6000"},
        {"FIT(u) + FIT(u, 0.5)", "addop(fitfun:FIT#1,fitfun:FIT#2)"},
        {"XBOUNDARY('b', y)", "bxposop:XBOUNDARY#1(pointval(realzero,coordop:Y#2,realzero))"},
        {"EDGE_DISTANCE('b')", "Edgedistop:EDGE_DISTANCE#1(1)"},
    };
    for (const Case& c : cases) {
        CallProblem p;
        Outcome o = p.define(c.text);
        // An ASSERT ends the whole test, so the remaining cases are not run after a parse error.
        ASSERT_EQ(o.error, "") << c.text;
        EXPECT_EQ(o.tree(), c.tree) << c.text;
    }
}

TEST(CallActions, IntegralRecords) {
    CallProblem p;
    ASSERT_EQ(p.define("INTEGRAL(u, 'outer') + SAVE(u) + JACOBIAN(u, v) + TIMEMAX(u) + "
                       "TIMEMAX(u)")
                  .error,
              "");
    FitList& fits = p.h.formulas.fits;
    // Five calls give four records, because both TIMEMAX(u) share the last one. Numbers follow the
    // order in the text: 1 INTEGRAL, 2 SAVE, 3 JACOBIAN, 4 TIMEMAX; the side lists below store
    // these numbers.
    ASSERT_EQ(fits.count(), 4);
    EXPECT_EQ(fits.record(1).op, op::volint);
    ASSERT_EQ(fits.record(1).selector_names.size(), 1u);
    EXPECT_EQ(fits.record(1).selector_names[0], "outer");
    EXPECT_EQ(fits.record(1).number_kind, 'R');
    EXPECT_EQ(fits.record(2).op, op::SAVE);
    EXPECT_EQ(fits.record(2).order, p.h.pd.ORDER);
    EXPECT_EQ(fits.record(3).op, op::jelem);
    EXPECT_EQ(fits.record(3).order, 2); // the second variable
    ASSERT_EQ(p.h.pd.jacobian_records.length(), 1);
    EXPECT_EQ(p.h.pd.jacobian_records[1], 3);
    // The time-extreme record is listed once however often it is used.
    ASSERT_EQ(p.h.pd.time_extremes.length(), 1);
    EXPECT_EQ(p.h.pd.time_extremes[1], 4);

    // A cylindrical volume integral carries the volume element; a line integral does not.
    CallProblem cyl("YCYLINDER");
    Outcome o = cyl.define("INTEGRAL(u) + BINTEGRAL(u)");
    ASSERT_EQ(o.error, "");
    const Tree* factor = cyl.classes.coords.metric(8);
    ASSERT_NE(factor, nullptr);
    const Tree* def = cyl.h.formulas.fits.record(1).definition;
    ASSERT_NE(def, nullptr);
    // The product adds one mulop node and one varble node to the factor, hence the 2 in the count.
    // Counting nodes keeps the check independent of how the product is grouped.
    EXPECT_EQ(def->op, op::mulop);
    // u times the factor (the simplifier may regroup the product).
    EXPECT_EQ(Tree::count_nodes(def), 2 + Tree::count_nodes(factor))
        << script_harness::show(def) << " / " << script_harness::show(factor);
    EXPECT_NE(script_harness::show(def).find("varble:U#1"), std::string::npos);
    EXPECT_EQ(cyl.h.formulas.fits.record(2).definition->op, op::varble);
}

TEST(CallActions, Errors) {
    struct Case {
        const char* system;
        const char* text;
        const char* message;
        // The first character of text stands in column 5, so the expected column is 5 plus its
        // offset. In JACOBIAN(u, 2) the 2 has offset 12, which gives 17.
        int column;
    } cases[] = {
        {"CARTESIAN2", "SIN(1, 2)", "Wrong Number of Arguments", 5},
        {"CARTESIAN2", "MAX(1, 2, 3, 4) + SIN(1, 2, 3)", "Wrong Number of Arguments", 34},
        {"CARTESIAN2", "JACOBIAN(u, 2)", "The name of a VARIABLE is required", 17},
        {"CARTESIAN2", "DIFF(u, k)", "The name of a VARIABLE is required", 13},
        {"CARTESIAN2", "CEXP(x)", "Complex argument required", 10},
        {"CARTESIAN2", "SPACE_ERROR(k)", "Variable Name required", 17},
        {"CARTESIAN2", "ZBOUNDARY(1)", "Allowed in 3D only", 5},
        {"CARTESIAN3", "BINTEGRAL(u, 1)", "Allowed in 2D Only", 5},
        {"CARTESIAN3", "BINTEGRAL(u, 'top')", "A Surface Specification is Required", 5},
        {"CARTESIAN2", "SINTEGRAL(u, 'a', 'b', 'c')", "Allowed in 3D Only", 5},
        {"CARTESIAN2", "GLOBALMAX(u, 1, 2)", "Illegal min/max form", 5},
        {"CARTESIAN2", "INTEGRAL(u, 1, 2)", "Illegal Integral form: Name Required", 5},
        {"CARTESIAN2", "MOD(u, 'a')", "ILLEGAL FUNCTION IN FCALL2s !", 5},
        {"CARTESIAN2", "SIN(u, 'a')", "Wrong Number of Arguments", 5},
        {"CARTESIAN2", "NORMAL(u, 'a')", "String Parameter is Illegal", 15},
        {"CARTESIAN2", "SIN('a')", "Illegal Function Call", 5},
        {"CARTESIAN2", "MAGNITUDE(VECTOR(1, 2) + 'a')", "", 0}, // a syntax error
    };
    for (const Case& c : cases) {
        CallProblem p(c.system);
        Outcome o = p.define(c.text);
        // An empty message marks a case where just the presence of an error is checked, not its
        // wording or place.
        if (!*c.message) {
            EXPECT_NE(o.error, "") << c.text;
            continue;
        }
        script_harness::expect_error(o, c.message, 2, c.column, c.text);
    }
}

TEST(CallActions, TimeDerivativeMarksTheProblem) {
    CallProblem p;
    ASSERT_EQ(p.define("DT(u)").error, "");
    EXPECT_TRUE(p.h.d.time_dependent);
    // A second problem is needed because the mark set by DT stays in the first one's parser data.
    CallProblem q;
    ASSERT_EQ(q.define("DX(u)").error, "");
    EXPECT_FALSE(q.h.d.time_dependent);
}

class Atan2Notice : public TempDirTest {};

TEST_F(Atan2Notice, ShownOnceAndNeverStopsAnUnattendedRun) {
    Config cfg;
    // Points the settings at the temporary folder, so that anything saved during the test stays
    // out of the user's own preferences.
    cfg.file_path.set((dir / "prefs").generic_string().c_str());
    Config* saved = global_data.config;
    // cfg is a local object, so the old pointer must be back before the function ends. The checks
    // below are EXPECT and not ASSERT for that reason: an early return would leave the global
    // pointing at a dead object.
    global_data.config = &cfg;
    {
        CallProblem p;
        p.h.problem.interactive = true;
        Outcome o = p.define("ATAN2(y, x)");
        EXPECT_EQ(o.error.rfind("In Version 7, the result range for the \"ATAN2\"", 0), 0u)
            << o.error;
        // The first interactive parse stops with the notice and sets atan2_order to 1; that value
        // is what lets the next block parse the same text without an error.
        EXPECT_EQ(cfg.atan2_order, 1);
    }
    {
        CallProblem p; // the next parse of the same script goes through
        p.h.problem.interactive = true;
        EXPECT_EQ(p.define("ATAN2(y, x)").error, "");
    }
    cfg.atan2_order = 0;
    {
        CallProblem p; // no user to answer: logged, the run goes on
        EXPECT_EQ(p.define("ATAN2(y, x)").error, "");
        EXPECT_EQ(cfg.atan2_order, 1);
    }
    cfg.atan2_order = 0;
    global_data.silent = true;
    {
        CallProblem p;
        p.h.problem.interactive = true;
        EXPECT_EQ(p.define("ATAN2(y, x)").error, "");
        // A silent run passes without recording the notice as shown, so the setting is still 0
        // afterwards, unlike in the run without a user above.
        EXPECT_EQ(cfg.atan2_order, 0);
    }
    global_data.silent = false;
    global_data.config = saved;
}

} // namespace
