/*
 * Checks coordinate systems from choosing one by name to the symbolic trees and point conversions
 * that follow from it. select sets the dimension and codes and fills the name table;
 * install_operators then uses that table to enter coordinates and operators in a symbol table, so
 * select has to come first. The metric trees are evaluated at random points by eval and compared
 * with closed forms or with central differences of an embedding written out here. Conversions to
 * and from Cartesian points need select alone. Random seeds are fixed, so a failing point comes
 * back on the next run.
 */
#include "symbolic/CoordinateMetric.h"

#include "containers/BStringVector.h"
#include "trees/Tree.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "trees/IDRecord.h"
#include "trees/PDESymTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Vec3 = std::array<double, 3>;

BStringVector names_of(std::initializer_list<const char*> xs) {
    BStringVector v;
    for (const char* x : xs)
        v.append(x);
    return v;
}

// Evaluates the few operators metric trees are made of, with coordinate k = q[k - 1].
double eval(const Tree* t, const Vec3& q) {
    switch (t->op) {
    case op::realzero:
        return 0;
    case op::realval:
        return t->value();
    case op::coordop:
        // Indices 1 to 3 are in range. For others, such as 4 and 5 (R and PHI) or 6 (time), at()
        // throws instead of reading past the point.
        return q.at(t->index - 1);
    case op::negateop:
        return -eval(t->c1(), q);
    case op::square:
        return eval(t->c1(), q) * eval(t->c1(), q);
    case op::intpower:
        return std::pow(eval(t->c1(), q), t->index);
    case op::sinop:
        return std::sin(eval(t->c1(), q));
    case op::cosop:
        return std::cos(eval(t->c1(), q));
    case op::mulop:
        return eval(t->c1(), q) * eval(t->c2(), q);
    case op::divop:
        return eval(t->c1(), q) / eval(t->c2(), q);
    default:
        ADD_FAILURE() << "unexpected operator " << int(t->op);
        return NAN;
    }
}

Vec3 eval_vector(const Tree* t, const Vec3& q) {
    if (t->op == op::nullvector) return {0, 0, 0};
    EXPECT_EQ(t->op, op::vector);
    return {eval(t->c1(), q), eval(t->c2(), q), eval(t->c3(), q)};
}

// A metric installed for one system; the name table outlives the trees.
struct Installed {
    // Has to stay first: members are destroyed in reverse order, so metric and symtab are gone
    // before the table whose names the tree leaves use.
    BStringVector table;
    PDESymTable symtab;
    CoordinateMetric metric;
    Installed(const char* system, std::initializer_list<const char*> given = {}) {
        BStringVector g = names_of(given);
        EXPECT_GT(metric.select(system, g, table), 0) << system;
        metric.install_operators(symtab, g.length, table);
    }
    const IDRecord* sym(const char* name) const { return symtab.lookup(name); }
};

// In the 2-D and 3-D cylinders axis is the number of the coordinate along the axis: 1 for
// XCYLINDER, whose coordinates are Z, R, and 2 for YCYLINDER, with R, Z. Several names may lead to
// one code, as CYLINDER2, XCYLINDER and XCYLINDER2 do to 5.
struct SystemCase {
    const char* name;
    int dimension, family, code, axis;
    const char* n1;
    const char* n2;
    const char* n3;
};

TEST(CoordinateMetric, SelectSetsTheSystemAndNames) {
    const SystemCase cases[] = {
        {"CARTESIAN1", 1, 1, 1, 0, "X", "Y", "Z"},
        {"CARTESIAN2", 2, 1, 2, 0, "X", "Y", "Z"},
        {"CARTESIAN3", 3, 1, 3, 0, "X", "Y", "Z"},
        {"CYLINDER1", 1, 2, 4, 1, "R", "PHI", "Z"},
        {"CYLINDER2", 2, 2, 5, 1, "Z", "R", "PHI"},
        {"XCYLINDER", 2, 2, 5, 1, "Z", "R", "PHI"},
        {"XCYLINDER2", 2, 2, 5, 1, "Z", "R", "PHI"},
        {"YCYLINDER", 2, 2, 6, 2, "R", "Z", "PHI"},
        {"YCYLINDER2", 2, 2, 6, 2, "R", "Z", "PHI"},
        {"CYLINDER3", 3, 2, 7, 1, "X", "Y", "Z"},
        {"XCYLINDER3", 3, 2, 7, 1, "X", "Y", "Z"},
        {"YCYLINDER3", 3, 2, 8, 2, "X", "Y", "Z"},
        {"SPHERE1", 1, 3, 9, 0, "R", "THETA", "PHI"},
        {"SPHERE2", 2, 3, 10, 0, "R", "THETA", "PHI"},
        {"SPHERE3", 3, 3, 11, 0, "R", "THETA", "PHI"},
    };
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinateMetric m;
        BStringVector table;
        EXPECT_EQ(m.select(c.name, BStringVector(), table), c.dimension);
        EXPECT_EQ(m.dimension, c.dimension);
        EXPECT_EQ(m.family, c.family);
        EXPECT_EQ(m.code, c.code);
        EXPECT_EQ(m.axis, c.axis);
        ASSERT_EQ(table.length, 10);
        // The table counts from 1. Entries 1 to 3 are the coordinates, even when the dimension is
        // lower, and R, PHI and T stay at 4, 5 and 6, the same numbers that the derivative tags
        // use for them.
        const char* expect[10] = {c.n1, c.n2, c.n3, "R", "PHI", "T", "", "", "", ""};
        for (int i = 1; i <= 10; i++)
            EXPECT_STREQ(table[i].c_str(), expect[i - 1]) << i;

        // The script's names replace names 1.. except in the three-dimensional cylinders.
        EXPECT_EQ(m.select(c.name, names_of({"A", "B"}), table), c.dimension);
        bool kept = c.code == 7 || c.code == 8;
        EXPECT_STREQ(table[1].c_str(), kept ? c.n1 : "A");
        EXPECT_STREQ(table[2].c_str(), kept ? c.n2 : "B");
        EXPECT_STREQ(table[3].c_str(), c.n3);
    }
    // An unknown name gives dimension 0 and leaves the system as it was.
    CoordinateMetric m;
    BStringVector table;
    m.select("SPHERE3", BStringVector(), table);
    EXPECT_EQ(m.select("TORUS", BStringVector(), table), 0);
    // A failed select shows in the dimension alone: it drops to 0 while code 11 and family 3 of
    // SPHERE3 remain. A caller therefore has to test the dimension before relying on the code.
    EXPECT_EQ(m.dimension, 0);
    EXPECT_EQ(m.code, 11);
    EXPECT_EQ(m.family, 3);
    // Names past the third never reach R, PHI or the time name.
    m.select("CARTESIAN3", names_of({"A", "B", "C", "D", "E", "F"}), table);
    EXPECT_STREQ(table[3].c_str(), "C");
    EXPECT_STREQ(table[4].c_str(), "R");
    EXPECT_STREQ(table[6].c_str(), "T");
}

// code is the coordinate's number for a coordinate and the tree operator for the rest. For
// derivatives by coordinates the tags follow the order of the name: with Z = 1 and R = 2, DZR has
// tags 1, 2 and DRZ has 2, 1.
struct OpCase {
    const char* name;
    int kind, code, tag1, tag2;
};

void expect_ops(const Installed& s, const std::vector<OpCase>& ops) {
    for (const OpCase& o : ops) {
        SCOPED_TRACE(o.name);
        const IDRecord* r = s.sym(o.name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kind, o.kind);
        EXPECT_EQ(r->number, o.code);
        EXPECT_EQ(r->tag1, o.tag1);
        EXPECT_EQ(r->tag2, o.tag2);
        if (o.kind == sym::differential_op) {
            EXPECT_EQ(r->arg_counts, args_1);
            EXPECT_FALSE(r->components);
        } else if (o.kind == sym::builtin) {
            EXPECT_EQ(r->arg_counts, args_1 | args_2 | args_3);
            EXPECT_TRUE(r->components);
        }
    }
}

constexpr int D = sym::differential_op;
constexpr int B = sym::builtin;
constexpr int C = sym::coordinate;

TEST(CoordinateMetric, InstallsCoordinatesAndOperators) {
    {
        SCOPED_TRACE("XCYLINDER Z R");
        Installed s("XCYLINDER", {"Z", "R"});
        // Component operators go by the given names and by X and Y as well, so ZCOMP and XCOMP are
        // both vxcomp. PHICOMP is there in two dimensions too, although PHI is not entered as a
        // coordinate.
        expect_ops(s, {{"Z", C, 1, 0, 0},
                       {"R", C, 2, 0, 0},
                       {"DZ", D, op::deriv, 1, 0},
                       {"DR", D, op::deriv, 2, 0},
                       {"DZZ", D, op::deriv, 1, 1},
                       {"DZR", D, op::deriv, 1, 2},
                       {"DRZ", D, op::deriv, 2, 1},
                       {"DRR", D, op::deriv, 2, 2},
                       {"@DL", D, op::deriv, 7, 0},
                       {"@DLL", D, op::deriv, 7, 7},
                       {"DT", D, op::deriv, 6, 0},
                       {"ZCOMP", B, op::vxcomp, 0, 0},
                       {"RCOMP", B, op::vycomp, 0, 0},
                       {"PHICOMP", B, op::vzcomp, 0, 0},
                       {"ZRCOMP", B, op::txycomp, 0, 0},
                       {"PHIZCOMP", B, op::tzxcomp, 0, 0},
                       {"PHIPHICOMP", B, op::tzzcomp, 0, 0},
                       {"XCOMP", B, op::vxcomp, 0, 0},
                       {"YCOMP", B, op::vycomp, 0, 0}});
        EXPECT_EQ(s.sym("PHI"), nullptr); // two dimensions: no third coordinate
        EXPECT_EQ(s.sym("DPHI"), nullptr);
        EXPECT_TRUE(s.metric.installed);
    }
    {
        SCOPED_TRACE("CYLINDER3 ignores given names");
        Installed s("CYLINDER3", {"A", "B"});
        EXPECT_EQ(s.sym("A"), nullptr);
        // The three-dimensional cylinder works in X, Y, Z and adds R and PHI as coordinates 4 and
        // 5. These two combine with each other and with the axis, here X, so DRX exists and DRY
        // does not; in YCYLINDER3 DRY exists and DRX does not.
        expect_ops(s, {{"X", C, 1, 0, 0},
                       {"Y", C, 2, 0, 0},
                       {"Z", C, 3, 0, 0},
                       {"R", C, 4, 0, 0},
                       {"PHI", C, 5, 0, 0},
                       {"DXZ", D, op::deriv, 1, 3},
                       {"DZY", D, op::deriv, 3, 2},
                       {"DR", D, op::deriv, 4, 0},
                       {"DPHI", D, op::deriv, 5, 0},
                       {"DRR", D, op::deriv, 4, 4},
                       {"DRX", D, op::deriv, 4, 1},
                       {"DXR", D, op::deriv, 1, 4},
                       {"DRPHI", D, op::deriv, 4, 5},
                       {"DPHIR", D, op::deriv, 5, 4},
                       {"DXPHI", D, op::deriv, 1, 5},
                       {"DPHIX", D, op::deriv, 5, 1},
                       {"DPHIPHI", D, op::deriv, 5, 5},
                       {"XCOMP", B, op::vxcomp, 0, 0},
                       {"ZYCOMP", B, op::tzycomp, 0, 0}});
        EXPECT_EQ(s.sym("DRY"), nullptr);
    }
    {
        SCOPED_TRACE("YCYLINDER3: axis y");
        Installed s("YCYLINDER3");
        expect_ops(s, {{"DRY", D, op::deriv, 4, 2},
                       {"DYR", D, op::deriv, 2, 4},
                       {"DYPHI", D, op::deriv, 2, 5},
                       {"DPHIY", D, op::deriv, 5, 2}});
        EXPECT_EQ(s.sym("DRX"), nullptr);
    }
    {
        SCOPED_TRACE("CARTESIAN1");
        Installed s("CARTESIAN1");
        expect_ops(s, {{"X", C, 1, 0, 0}, {"DX", D, op::deriv, 1, 0}, {"DXX", D, op::deriv, 1, 1}});
        EXPECT_EQ(s.sym("Y"), nullptr);
        EXPECT_EQ(s.sym("@DL"), nullptr);
    }
    {
        // A first name that repeats a default renames the default: Y and C2.
        SCOPED_TRACE("CARTESIAN2 Y");
        Installed s("CARTESIAN2", {"Y"});
        EXPECT_STREQ(s.table[2].c_str(), "C2");
        // YCOMP is vxcomp here: the given name Y belongs to coordinate 1 and takes precedence over
        // the default meaning of YCOMP. XCOMP still names that same component.
        expect_ops(s, {{"Y", C, 1, 0, 0},
                       {"C2", C, 2, 0, 0},
                       {"DY", D, op::deriv, 1, 0},
                       {"DC2", D, op::deriv, 2, 0},
                       {"DYC2", D, op::deriv, 1, 2},
                       {"YCOMP", B, op::vxcomp, 0, 0},
                       {"C2COMP", B, op::vycomp, 0, 0},
                       {"XCOMP", B, op::vxcomp, 0, 0}});
    }
}

TEST(CoordinateMetric, DefaultsToCartesian2AndInstallsTime) {
    BStringVector table;
    PDESymTable symtab;
    CoordinateMetric m;
    // No select came before, so the system falls back to CARTESIAN2. Time is not part of this
    // step: T is absent until install_time has run.
    m.install_operators(symtab, 0, table);
    EXPECT_EQ(m.code, 2);
    EXPECT_EQ(m.dimension, 2);
    ASSERT_NE(symtab.lookup("DXY"), nullptr);
    EXPECT_EQ(symtab.lookup("T"), nullptr);
    m.install_time(symtab, table);
    ASSERT_NE(symtab.lookup("T"), nullptr);
    EXPECT_EQ(symtab.lookup("T")->kind, sym::coordinate);
    EXPECT_EQ(symtab.lookup("T")->number, 6);
    m.install_time(symtab, table); // once only
    EXPECT_TRUE(m.time_installed);

    // A time named otherwise: its derivative operator exists once, before or after.
    BStringVector t2;
    PDESymTable s2;
    CoordinateMetric m2;
    m2.select("CARTESIAN1", BStringVector(), t2);
    // select fills the table, so the time name is changed after it and before anything is
    // installed. The derivative operator is named from this entry, which is why DTIME exists and
    // DT does not.
    t2[CoordinateMetric::name_time] = "TIME";
    m2.install_time(s2, t2);
    m2.install_operators(s2, 0, t2);
    // install_operators clears the flag, so install_time has to be called again after it, and must
    // cope with a symbol table that already holds TIME.
    EXPECT_FALSE(m2.time_installed);
    m2.install_time(s2, t2);
    EXPECT_TRUE(m2.time_installed);
    EXPECT_EQ(s2.lookup("TIME")->number, 6);
    ASSERT_NE(s2.lookup("DTIME"), nullptr);
    EXPECT_EQ(s2.lookup("DTIME")->tag1, 6);
    EXPECT_EQ(s2.lookup("DT"), nullptr);
}

TEST(CoordinateMetric, CoordinateNameConflict) {
    BStringVector table;
    PDESymTable symtab;
    symtab.enter("U")->kind = sym::variable;
    CoordinateMetric m;
    m.select("CARTESIAN2", names_of({"U"}), table);
    try {
        m.install_operators(symtab, 1, table);
        ADD_FAILURE();
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, stop_parse);
        EXPECT_NE(std::string(e.message).find(
                      "Coordinate name 'U' Conflicts with use of the name as a Variable"),
                  std::string::npos)
            << e.message;
    }
    // The thread context lives on after this test, so an error left there could show up in a later
    // one.
    thread_context()->pending_error.clear();
}

// Metric factors h1, h2, h3 of each code at q, from the system's geometry.
Vec3 scale_factors(int code, const Vec3& q) {
    switch (code) {
    case 4:
        return {1, q[0], 1};
    case 5:
        return {1, 1, q[1]};
    case 6:
        return {1, 1, q[0]};
    case 9:
        return {1, q[0] * q[0], 1};
    case 10:
    case 11:
        return {1, q[0], q[0] * std::sin(q[1])};
    default:
        return {1, 1, 1};
    }
}

TEST(CoordinateMetric, MetricSlotsEvaluateToTheirClosedForms) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0.2, 2.5);
    for (const char* name :
         {"CARTESIAN1", "CARTESIAN2", "CARTESIAN3", "CYLINDER1", "XCYLINDER", "YCYLINDER",
          "CYLINDER3", "YCYLINDER3", "SPHERE1", "SPHERE2", "SPHERE3"}) {
        SCOPED_TRACE(name);
        Installed s(name);
        const int code = s.metric.code;
        for (int trial = 0; trial < 5; trial++) {
            Vec3 q = {u(rng), u(rng), u(rng)};
            Vec3 h = scale_factors(code, q);
            double vol = h[0] * h[1] * h[2];
            // Slots 1 to 3 are the factors, 4 to 6 their pairwise products and 7 the volume
            // factor. Slot 8 adds the full turn for the 2-D cylinders: at radius 2, slot 7 is 2
            // and slot 8 is 4 pi.
            double expect[8] = {
                h[0],        h[1],        h[2], h[0] * h[1],
                h[0] * h[2], h[1] * h[2], vol,  code == 5 || code == 6 ? 2 * M_PI * vol : vol};
            for (int k = 1; k <= 8; k++) {
                ASSERT_NE(s.metric.metric(k), nullptr);
                EXPECT_NEAR(eval(s.metric.metric(k), q), expect[k - 1], 1e-13 * (1 + vol)) << k;
            }
        }
    }
    // Slots of equal value share one tree; coordinate leaves name the table's entries.
    Installed s("SPHERE3");
    // Compares pointers, not values. With h1 = 1, slot 4 is h1 * h2 = r, the tree of slot 2, and
    // likewise h2 * h3 is the volume in slot 8. A slot's tree must therefore not be changed or
    // freed as if it stood alone.
    EXPECT_EQ(s.metric.metric(2), s.metric.metric(4));
    EXPECT_EQ(s.metric.metric(6), s.metric.metric(8));
    EXPECT_EQ(s.metric.metric(1)->op, op::realval);
    EXPECT_EQ(s.metric.metric(2)->op, op::coordop);
    EXPECT_STREQ(s.metric.metric(2)->symbol_name(), "R");
    Installed x("XCYLINDER", {"Z", "R"});
    const Tree* s8 = x.metric.metric(8);
    ASSERT_EQ(s8->op, op::mulop);
    EXPECT_EQ(s8->c2()->op, op::coordop);
    EXPECT_EQ(s8->c2()->index, 2);
}

// The unit vectors of a system's embedding, and their derivatives by central differences,
// in components of the local unit basis.
using Embedding = std::function<Vec3(const Vec3&)>;

// j counts from 0. The tangent along coordinate j comes from central differences and is scaled to
// length 1. It needs a point where X changes with q[j], such as a radius above 0 for an angle,
// since a zero tangent would divide by zero.
Vec3 unit_vector(const Embedding& X, const Vec3& q, int j) {
    const double d = 1e-6;
    Vec3 a = q, b = q;
    a[j] += d;
    b[j] -= d;
    Vec3 pa = X(a), pb = X(b), e;
    double n = 0;
    for (int k = 0; k < 3; k++) {
        e[k] = (pa[k] - pb[k]) / (2 * d);
        n += e[k] * e[k];
    }
    for (double& c : e)
        c /= std::sqrt(n);
    return e;
}

Vec3 numeric_unit_derivative(const Embedding& X, const Vec3& q, int j, int i) {
    // Has to stay well above the step in unit_vector. Rounding leaves errors near 1e-10 in the
    // unit vectors; divided by 2e-4 they are about 5e-7, below the tolerance of 1e-5, while a step
    // of 1e-6 would raise them to about 5e-5.
    const double d = 1e-4;
    Vec3 a = q, b = q;
    a[i] += d;
    b[i] -= d;
    Vec3 ea = unit_vector(X, a, j), eb = unit_vector(X, b, j), r;
    for (int k = 0; k < 3; k++) {
        Vec3 ek = unit_vector(X, q, k);
        double dot = 0;
        for (int c = 0; c < 3; c++)
            dot += (ea[c] - eb[c]) / (2 * d) * ek[c];
        r[k] = dot;
    }
    return r;
}

TEST(CoordinateMetric, UnitVectorDerivativesMatchTheGeometry) {
    // X takes the coordinates in the system's own order, so XCYLINDER reads (z, r, phi) and
    // YCYLINDER (r, z, phi). SPHERE2 measures theta from the y axis.
    struct Case {
        const char* name;
        Embedding X;
    };
    const Case cases[] = {
        {"CARTESIAN3", [](const Vec3& q) { return q; }},
        {"CYLINDER1",
         [](const Vec3& q) {
             return Vec3{q[0] * cos(q[1]), q[0] * sin(q[1]), q[2]};
         }},
        {"XCYLINDER",
         [](const Vec3& q) {
             return Vec3{q[0], q[1] * cos(q[2]), q[1] * sin(q[2])};
         }},
        {"YCYLINDER",
         [](const Vec3& q) {
             return Vec3{q[0] * cos(q[2]), q[1], q[0] * sin(q[2])};
         }},
        {"SPHERE2",
         [](const Vec3& q) {
             return Vec3{q[0] * sin(q[1]) * cos(q[2]), q[0] * cos(q[1]),
                         q[0] * sin(q[1]) * sin(q[2])};
         }},
    };
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0.3, 2.8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installed s(c.name);
        for (int trial = 0; trial < 3; trial++) {
            Vec3 q = {u(rng), u(rng), u(rng)};
            for (int j = 1; j <= 3; j++)
                for (int i = 1; i <= 3; i++) {
                    Vec3 got = eval_vector(s.metric.unit_derivative(j, i), q);
                    Vec3 want = numeric_unit_derivative(c.X, q, j - 1, i - 1);
                    for (int k = 0; k < 3; k++)
                        EXPECT_NEAR(got[k], want[k], 1e-5) << j << "," << i << " component " << k;
                }
        }
    }
}

TEST(CoordinateMetric, UnitVectorDerivativeForms) {
    Installed sphere("SPHERE2");
    const Tree* d12 = sphere.metric.unit_derivative(1, 2);
    ASSERT_EQ(d12->op, op::vector);
    const double expect[3] = {0, 1, 0};
    for (int k = 1; k <= 3; k++) {
        // The form counts here and not just the value: the components must be plain realval
        // leaves. The radial unit vector turns towards theta at unit rate, which gives (0, 1, 0).
        ASSERT_EQ(d12->child(k)->op, op::realval);
        EXPECT_EQ(d12->child(k)->value(), expect[k - 1]);
    }
    EXPECT_EQ(sphere.metric.unit_derivative(1, 1)->op, op::nullvector);
    // varies(i) tells whether some unit vector changes with coordinate i. Moving along r turns
    // none of them, while theta and phi do.
    EXPECT_FALSE(sphere.metric.varies(1));
    EXPECT_TRUE(sphere.metric.varies(2));
    EXPECT_TRUE(sphere.metric.varies(3));

    for (const char* name : {"CARTESIAN2", "CARTESIAN3", "CYLINDER3"}) {
        SCOPED_TRACE(name);
        Installed s(name);
        for (int j = 1; j <= 3; j++)
            for (int i = 1; i <= 3; i++)
                EXPECT_EQ(s.metric.unit_derivative(j, i)->op, op::nullvector) << j << i;
        for (int i = 1; i <= 3; i++)
            EXPECT_FALSE(s.metric.varies(i));
    }

    // SPHERE1 carries r squared in h2: d e1 / d q2 = (0, 2r, 0), d e2 / d q2 = (-2r, 0, 0).
    Installed s1("SPHERE1");
    // With r = 1.5 the entries are 2r = 3, and both numbers are exact in binary, so equality can
    // be tested without a tolerance.
    Vec3 q = {1.5, 0, 0};
    Vec3 a = eval_vector(s1.metric.unit_derivative(1, 2), q);
    Vec3 b = eval_vector(s1.metric.unit_derivative(2, 2), q);
    EXPECT_EQ(a, (Vec3{0, 3, 0}));
    EXPECT_EQ(b, (Vec3{-3, 0, 0}));
    EXPECT_TRUE(s1.metric.varies(2));
    EXPECT_FALSE(s1.metric.varies(3));
}

TEST(CoordinateMetric, CartesianConversions) {
    std::mt19937_64 rng(3);
    // ang covers one full turn from 0, the range from_cartesian returns, and pol stays 0.05 off
    // the poles, where phi cannot be recovered from the point.
    std::uniform_real_distribution<double> u(0.1, 3.0), ang(0.0, 2 * M_PI), pol(0.05, M_PI - 0.05);
    for (const char* name :
         {"CARTESIAN1", "CARTESIAN2", "CARTESIAN3", "CYLINDER1", "XCYLINDER", "YCYLINDER",
          "CYLINDER3", "YCYLINDER3", "SPHERE1", "SPHERE2", "SPHERE3"}) {
        SCOPED_TRACE(name);
        CoordinateMetric m;
        BStringVector table;
        m.select(name, BStringVector(), table);
        for (int trial = 0; trial < 20; trial++) {
            DPoint3 p = {u(rng), u(rng), u(rng)};
            if (m.code == 5 || m.code == 7) p.z = ang(rng); // (axial, radius, angle)
            if (m.code == 6 || m.code == 8) p.z = ang(rng); // (radius, axial, angle)
            if (m.code == 10 || m.code == 11) p = {u(rng), pol(rng), ang(rng)};
            DPoint3 back = m.from_cartesian(m.to_cartesian(p));
            EXPECT_NEAR(back.x, p.x, 1e-14 * 8);
            EXPECT_NEAR(back.y, p.y, 1e-14 * 8);
            EXPECT_NEAR(back.z, p.z, 1e-14 * 8);
        }
    }
    CoordinateMetric m;
    BStringVector table;
    m.select("XCYLINDER", BStringVector(), table);
    DPoint3 c = m.to_cartesian({1, 2, M_PI / 2});
    EXPECT_DOUBLE_EQ(c.x, 1);
    EXPECT_NEAR(c.y, 0, 1e-15);
    EXPECT_DOUBLE_EQ(c.z, 2);
    // The radius is sqrt(0 + 9) = 3. The angle of (0, -3) is -pi/2, which is moved up by 2 pi to
    // 1.5 pi.
    DPoint3 y = m.from_cartesian({4, 0, -3});
    EXPECT_DOUBLE_EQ(y.y, 3);
    EXPECT_DOUBLE_EQ(y.z, 1.5 * M_PI); // angles in [0, 2 pi)
    m.select("SPHERE3", BStringVector(), table);
    // This point lies on the polar axis, where phi is undetermined; the conversion has to settle
    // on exactly 0.
    DPoint3 s = m.from_cartesian({0, 1, 0});
    EXPECT_EQ(s.x, 1);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.z, 0);
    DPoint3 s2 = m.to_cartesian({2, M_PI / 2, 0});
    EXPECT_NEAR(s2.x, 2, 1e-15);
    EXPECT_NEAR(s2.y, 0, 1e-15);
    EXPECT_NEAR(s2.z, 0, 1e-15);
}

} // namespace
