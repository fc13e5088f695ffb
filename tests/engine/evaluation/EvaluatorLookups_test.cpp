// Values taken from outside the tree: table lookups (interpolated, derivatives,
// entries, range reports), EVAL at another point, and the cylinder surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "evaluation/EvaluatorSet.h"
#include "mesh/CompMesh.h"
#include "runtime/RTException.h"
#include "support/FieldMesh.h"
#include "support/ParamEvaluator.h"
#include "support/TreeBuild.h"
#include "trees/OperatorTable.h"
#include "vocabulary/Parameter.h"

namespace {

Tree* node(int code, Tree* a = nullptr, Tree* b = nullptr, Tree* c = nullptr) {
    Tree* t = new Tree(code);
    if (a) t->slot(1) = a;
    if (b) t->slot(2) = b;
    if (c) t->slot(3) = c;
    return t;
}

Tree* table(int n, int tag1 = 0, int tag2 = 0) {
    Tree* t = new Tree(op::tableval, (int16_t)n);
    t->tags[0] = (uint8_t)tag1;
    t->tags[1] = (uint8_t)tag2;
    return t;
}

Tree* point(double x, double y, double z = 0) {
    return node(op::pointval, new Tree(x), new Tree(y), new Tree(z));
}

std::string raised(Evaluator& e, const Tree* t) {
    try {
        e.eval_root(t);
    } catch (const RTException& x) {
        return x.message ? x.message : "";
    }
    return "";
}

// A problem with a parameter table holding the tables of a test.
struct Lookups : ParamEvaluatorTest {
    // f(x, y) = 1 + 2x + 3y + 4xy on x in 0..2, y in 0..1 (keys given).
    Table& bilinear(int key1, int key2) {
        Table& t = params.tables.add("bilinear");
        t.dimension = 2;
        t.keys[0] = (int16_t)key1;
        t.keys[1] = (int16_t)key2;
        for (double x : {0.0, 1.0, 2.0})
            t.coordinate(1).push(x);
        for (double y : {0.0, 1.0})
            t.coordinate(2).push(y);
        for (double y : {0.0, 1.0}) {
            t.values2.push_row();
            for (double x : {0.0, 1.0, 2.0})
                t.values2[t.values2.length()].push(1 + 2 * x + 3 * y + 4 * x * y);
        }
        t.apply_modifier(Table::mod_none, nullptr, nullptr, nullptr);
        return t;
    }
    Table& line(std::initializer_list<double> x, std::initializer_list<double> v, int key = 1) {
        Table& t = params.tables.add("line");
        t.dimension = 1;
        t.keys[0] = (int16_t)key;
        for (double a : x)
            t.coordinate(1).push(a);
        for (double a : v)
            t.values1.push(a);
        t.apply_modifier(Table::mod_none, nullptr, nullptr, nullptr);
        return t;
    }
};

TEST_F(Lookups, LinearTablesReadTheirKeysAndDerivatives) {
    line({0, 1, 2}, {0, 10, 40}); // table 1: keys (1, 0, 0)
    bilinear(1, 2);               // table 2
    Table& t = bilinear(4, 101);  // table 3: time and parameter 1
    (void)t;
    IDRecord p("P");
    int n = params.add(&p);
    params.define(n, 0, 0, new Tree(0.5));
    e->point->position = {1.5, 0.25, 7};
    e->time = 2;
    struct Case {
        const char* what;
        Tree* tree;
        double value;
    } cases[] = {
        {"keys (1, 0, 0): x alone", table(1), 25},
        {"first derivative", table(1, 1), 30},
        {"value at (x, y)", table(2), 1 + 3 + 0.75 + 1.5},
        {"d/dx", table(2, 1), 2 + 4 * 0.25},
        {"d/dy", table(2, 2), 3 + 4 * 1.5},
        {"mixed second derivative", table(2, 1, 2), 0},
        {"time and a parameter", table(3), 1 + 4 + 1.5 + 4},
    };
    for (const Case& c : cases) {
        tb::Owned own(c.tree);
        EXPECT_NEAR(e->eval_root(c.tree), c.value, 1e-12) << c.what;
    }
    // Given a point, its coordinates are the table's.
    tb::Owned at(table(2));
    const DPoint3 q{2, 1, 0};
    EXPECT_DOUBLE_EQ(e->eval_table(at, &q), 1 + 4 + 3 + 8);
}

TEST_F(Lookups, EntriesAreReadByIndex) {
    line({0, 1, 2}, {5, 6, 8});
    bilinear(1, 2);
    struct Case {
        Tree* tree;
        double value;
        const char* message;
    } cases[] = {
        {node(op::tablentry, new Tree(2.7)), 6, ""},
        {node(op::tablentry, new Tree(0.0)), 0, "Illegal Index"},
        {node(op::tablentry, new Tree(4.0)), 0, "Illegal Index"},
        {node(op::tablentry, new Tree(3.0), new Tree(2.0)), 1 + 4 + 3 + 8, ""},
        {node(op::tablentry, new Tree(1.0), new Tree(3.0)), 0, "Illegal Index"},
    };
    int k = 0;
    for (Case& c : cases) {
        c.tree->index = k < 3 ? 1 : 2;
        c.tree->arity = (uint8_t)(k < 3 ? 1 : 2);
        tb::Owned own(c.tree);
        if (*c.message)
            EXPECT_NE(raised(*e, c.tree).find(c.message), std::string::npos) << k;
        else
            EXPECT_DOUBLE_EQ(e->eval_root(c.tree), c.value) << k;
        ++k;
    }
    Table& s = line({0, 1, 2, 3}, {0, 1, 8, 27});
    s.apply_modifier(Table::mod_spline, nullptr, nullptr, nullptr);
    tb::Owned entry(node(op::tablentry, new Tree(1.0)));
    entry.t->index = 3;
    entry.t->arity = 1;
    EXPECT_NE(raised(*e, entry).find("Illegal Table Reference"), std::string::npos);
}

TEST_F(Lookups, SplineTablesGiveTheirDerivatives) {
    // Two-dimensional spline of f = x^2 y + y on a grid: its derivatives match central
    // differences of its own values.
    Table& t = params.tables.add("spline");
    t.dimension = 2;
    t.keys[0] = 1;
    t.keys[1] = 2;
    for (int i = 0; i <= 6; ++i)
        t.coordinate(1).push(0.5 * i);
    for (int j = 0; j <= 5; ++j)
        t.coordinate(2).push(0.4 * j);
    for (int j = 0; j <= 5; ++j) {
        t.values2.push_row();
        for (int i = 0; i <= 6; ++i) {
            const double x = 0.5 * i, y = 0.4 * j;
            t.values2[t.values2.length()].push(x * x * y + y);
        }
    }
    t.apply_modifier(Table::mod_spline, nullptr, nullptr, nullptr);
    auto at = [&](Tree* tree, double x, double y) {
        tb::Owned own(tree);
        e->point->position = {x, y, 0};
        return e->eval_root(tree);
    };
    const double x = 1.3, y = 0.7, h = 1e-4;
    const double fx = (at(table(1), x + h, y) - at(table(1), x - h, y)) / (2 * h);
    const double fy = (at(table(1), x, y + h) - at(table(1), x, y - h)) / (2 * h);
    EXPECT_NEAR(at(table(1, 1), x, y), fx, 1e-6);
    EXPECT_NEAR(at(table(1, 2), x, y), fy, 1e-6);
    const double fxy = (at(table(1, 1), x, y + h) - at(table(1, 1), x, y - h)) / (2 * h);
    EXPECT_NEAR(at(table(1, 1, 2), x, y), fxy, 1e-5);
    EXPECT_NEAR(at(table(1), x, y), x * x * y + y, 2e-3); // a close fit
}

TEST_F(Lookups, LookupsOutsideTheTableAreReported) {
    line({0, 1, 2}, {0, 10, 40});
    struct Report {
        int count = 0;
        double point[3] = {};
        std::string table;
    } report;
    problem.check_tables = true;
    problem.table_owner = &report;
    problem.table_range = [](void* owner, int n, const double* p, const char* name,
                             const TextLoc*) {
        Report& r = *static_cast<Report*>(owner);
        r.count = n;
        r.point[0] = p[0];
        r.table = name;
    };
    tb::Owned t(table(1));
    e->point->position = {1.5, 0, 0};
    e->eval_root(t);
    EXPECT_EQ(report.count, 0);
    e->point->position = {3, 0, 0};
    EXPECT_DOUBLE_EQ(e->eval_root(t), 40); // clamped to the last value
    EXPECT_EQ(report.count, 1);
    EXPECT_EQ(report.point[0], 3);
    EXPECT_EQ(report.table, "line");
}

TEST_F(Lookups, CylinderSurfacesAndTheirDerivatives) {
    // CYLINDER((0.2, -0.1, 0.5), (1, 0, 1) direction, radius 1.5): u = (1, 0), t = 1,
    // s = sqrt(2); here with a turned axis, so that every derivative is exercised.
    const double a = 0.6, b = 0.8, R = 1.5, s = 0.7, sign = 1.3;
    auto cyl = [&](int tag1, int tag2) {
        Tree* c = node(op::cylspec, point(0.2, -0.1, 0.5), point(a, b, 0), point(R, s, sign));
        c->tags[0] = (uint8_t)tag1;
        c->tags[1] = (uint8_t)tag2;
        return c;
    };
    auto at = [&](int t1, int t2, double x, double y) {
        tb::Owned own(cyl(t1, t2));
        e->point->position = {x, y, 0};
        return e->eval_root(own);
    };
    const double x = 0.9, y = 0.3, h = 1e-5;
    // The value: z0 + s (a dx + b dy) + e sqrt(R^2 - (a dy - b dx)^2).
    const double dx = x - 0.2, dy = y + 0.1, f = a * dy - b * dx;
    EXPECT_NEAR(at(0, 0, x, y), 0.5 + s * (a * dx + b * dy) + sign * std::sqrt(R * R - f * f),
                1e-12);
    for (int t = 1; t <= 2; ++t) {
        const double ex = t == 1 ? h : 0, ey = t == 2 ? h : 0;
        const double central = (at(0, 0, x + ex, y + ey) - at(0, 0, x - ex, y - ey)) / (2 * h);
        EXPECT_NEAR(at(t, 0, x, y), central, 1e-7) << t;
        for (int u = 1; u <= 2; ++u) {
            const double second = (at(u, 0, x + ex, y + ey) - at(u, 0, x - ex, y - ey)) / (2 * h);
            EXPECT_NEAR(at(u, t, x, y), second, 1e-5) << u << t;
        }
    }
    // Beyond the radius the root is 0 and the derivatives of its part vanish.
    EXPECT_NEAR(at(0, 0, 0.2 + 2 * b, -0.1 - 2 * a), 0.5 + s * (2 * a * b - 2 * a * b), 1e-12);
    EXPECT_EQ(at(1, 1, 0.2 + 2 * b, -0.1 - 2 * a), 0);
}

// The cell of a point by a search over every cell: the point-location slot.
int brute_locate(const CoreMesh& mesh, const DPoint3& p, int) {
    CoreMesh& m = const_cast<CoreMesh&>(mesh);
    CellContext cx;
    for (int c = 1; c <= m.ncells; ++c) {
        m.load_cell(cx, c);
        cx.point.set_cell(&cx);
        cx.point.set_global(p);
        const LocalCoords& l = cx.point.local;
        bool inside = true;
        for (int k = 0; k <= m.dim; ++k)
            inside = inside && l.lam[k] >= -1e-9;
        if (inside) return c;
    }
    return 0;
}

TEST(EvalAtAPoint, EvaluatesTheExpressionThereWithTheFieldOfTheLocatedCell) {
    // u = 1 + 2x - 3y on the unit square; regions 1 (lower) and 2 (upper triangles).
    FieldSolution fs;
    FieldMesh& m = fs.mesh;
    build_square(m, 1, 1, 2, 2);
    m.build_coefficients();
    set_field(m, fs.u, [](const DPoint3& p) { return 1 + 2 * p.x - 3 * p.y; });
    // p is 0, and 7 in region 2.
    Parameter params;
    IDRecord name("P");
    const int p = params.add(&name);
    params.define(p, 0, 0, new Tree(0.0));
    params.define(p, 2, 0, new Tree(7.0));
    EvalProblem problem;
    problem.parameters = &params;
    EvaluatorSet::of_thread().bind(&problem);
    EvaluatorGuard e(Evaluator::get_evaluator(&m, &fs.solution, 0, -1));
    m.load_cell(e->cx, 1);
    e->point->set_center();
    // EVAL(u, (0.3, 0.8)) is u there, whatever cell the evaluation stands in.
    tb::Owned u_at(node(op::evalop, new Tree(op::varble, 1), point(0.3, 0.8)));
    EXPECT_NE(raised(*e, u_at).find("point location of the mesh"), std::string::npos);
    problem.locate_cell = &brute_locate;
    EXPECT_NEAR(e->eval_root(u_at), 1 + 0.6 - 2.4, 1e-12);
    // The region becomes the located cell's; outside every cell the caller's stays.
    ASSERT_EQ(e->cx.region, 1);
    tb::Owned in_two(node(op::evalop, new Tree(op::param, (int16_t)p), point(0.1, 0.9)));
    EXPECT_EQ(e->eval_root(in_two), 7);
    tb::Owned outside(node(op::evalop, new Tree(op::param, (int16_t)p), point(5, 5)));
    EXPECT_EQ(e->eval_root(outside), 0);
    // The mesh's own point location answers alike inside; outside the point
    // takes the region of the nearest cell, the upper triangle under (0.1, 1.5).
    problem.locate_cell = &Finder::locate;
    EXPECT_NEAR(e->eval_root(u_at), 1 + 0.6 - 2.4, 1e-12);
    EXPECT_EQ(e->eval_root(in_two), 7);
    tb::Owned above(node(op::evalop, new Tree(op::param, (int16_t)p), point(0.1, 1.5)));
    EXPECT_EQ(e->eval_root(above), 7);
    // Without a mesh the expression is evaluated at the point's position.
    EvaluatorGuard bare(Evaluator::get_evaluator(nullptr, nullptr, 0, -1));
    tb::Owned square(
        node(op::evalop, node(op::mulop, Tree::CoordTag(1), Tree::CoordTag(1)), point(2, 0)));
    EXPECT_DOUBLE_EQ(bare->eval_root(square), 4);
}

} // namespace
