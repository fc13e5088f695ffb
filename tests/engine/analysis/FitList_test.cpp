#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "analysis/FitList.h"
#include "support/TreeBuild.h"

using namespace tb;

namespace {

Tree* point(double x, double y) {
    return tri(op::pointval, num(x), num(y), num(0));
}

// A unit-square mesh of two regions split at x = 0.5 where a definition u has the value
// 10 * x + y; the cell number is the region (negated a little outside the square).
struct Square : FitContext {
    Names names;
    DPoint3 at{0, 0, 0};
    double t = 0;
    std::atomic<int> evaluations{0};
    int delay_ms = 0;

    int dimension() const override { return 2; }
    double time() const override { return t; }
    double eval(const Tree* tree) override {
        if (tree->op == op::realval || tree->op == op::realzero)
            return tree->op == op::realzero ? 0 : tree->value();
        evaluations++;
        if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        if (tree->op == op::varble) return 10 * at.x + at.y + t * tree->index;
        return tree->value();
    }
    int find_cell(const DPoint3& p, double& min_local) override {
        double outside = std::max({-p.x, p.x - 1, -p.y, p.y - 1, 0.0});
        if (outside > 1) return 0;
        int cell = p.x < 0.5 ? 1 : 2;
        min_local = -outside;
        return outside > 0 ? -cell : cell;
    }
    void set_position(const DPoint3& p, int) override { at = p; }
    int cell_region(int cell) const override { return cell; }
    Tree* u() { return var(names, "u", 1); }
};

TEST(FitList, SharedLookups) {
    Square sq;
    FitList fits;
    int a = fits.find_pair_integral(sq.u(), point(0.5, 0.5), op::valop);
    int b = fits.find_pair_integral(sq.u(), point(0.5, 0.5), op::valop);
    int c = fits.find_pair_integral(sq.u(), point(0.25, 0.5), op::valop);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(fits.count(), 2);
    // INTEGRAL(u) twice, INTEGRAL(u, 'left'), and a different order or number
    int i1 = fits.find_value_integral(sq.u(), 0, 0, op::volint);
    int i2 = fits.find_value_integral(sq.u(), 0, 0, op::volint);
    int named = fits.find_named_integral(sq.u(), 0, "left", op::volint);
    int named2 = fits.find_named_integral(sq.u(), 0, "left", op::volint);
    int other = fits.find_named_integral(sq.u(), 0, "lef", op::volint);
    int order = fits.find_value_integral(sq.u(), 2, 0, op::volint);
    int number = fits.find_value_integral(sq.u(), 0, 1.5, op::volint);
    int kind = fits.find_value_integral(sq.u(), 0, 0, op::timeint);
    EXPECT_EQ(i1, i2);
    EXPECT_EQ(named, named2);
    std::vector<int> distinct{i1, named, other, order, number, kind, a, c};
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
    int multi = fits.find_multi_integral(nullptr, 3, {"top", "left"}, op::bdryint);
    EXPECT_EQ(fits.find_multi_integral(nullptr, 3, {"top", "left"}, op::bdryint), multi);
    EXPECT_NE(fits.find_multi_integral(nullptr, 3, {"left", "top"}, op::bdryint), multi);
    // a definition reading a function argument is marked
    int arg = fits.find_value_integral(new Tree(op::fargop, 0x11), 0, 0, op::valop);
    EXPECT_TRUE(fits.record(arg).has_argument);
    EXPECT_FALSE(fits.record(i1).has_argument);
}

TEST(FitList, PointValuesInsideNearAndOutside) {
    Square sq;
    FitList fits;
    struct Case {
        double x, y, want;
    };
    // 10x + y; 0.0 where no cell exists at all
    for (Case c :
         {Case{0.5, 0.5, 5.5}, Case{0.25, 0.75, 3.25}, Case{1.05, 0.5, 11}, Case{3, 3, 0}}) {
        int n = fits.find_pair_integral(sq.u(), point(c.x, c.y), op::valop);
        EXPECT_DOUBLE_EQ(fits.value(n, sq), c.want) << c.x << "," << c.y;
    }
    int far = fits.find_pair_integral(sq.u(), point(1.5, 0.5), op::valop);
    EXPECT_EQ(raised([&] { fits.value(far, sq); }).second,
              "Evaluation point(1.5,0.5,0) is outside domain");
    int bad = fits.find_pair_integral(sq.u(), num(1), op::valop);
    EXPECT_EQ(raised([&] { fits.value(bad, sq); }).second, "Coordinate Point Expected");
    // the region's analysed tree is used where it has one
    int r = fits.find_pair_integral(sq.u(), point(0.75, 0.5), op::valop);
    fits.record(r).regional.resize(2, 2);
    fits.record(r).regional.set(2, num(42));
    EXPECT_EQ(fits.value(r, sq), 42);
    EXPECT_EQ(fits.record(r).last_cell, 2);
    EXPECT_EQ(fits.regional_tree(r, 2)->value(), 42);
    EXPECT_EQ(fits.regional_tree(r, 1), fits.record(r).definition);
}

TEST(FitList, StaleRecordIsRecomputedOnceWhileOtherThreadsWait) {
    Square sq;
    FitList fits;
    int n = fits.find_pair_integral(sq.u(), point(0.5, 0.5), op::valop);
    fits.record(n).update_level = 3; // it reads the solution
    EXPECT_EQ(fits.value(n, sq), 5.5);
    EXPECT_EQ(fits.value(n, sq), 5.5);
    EXPECT_EQ(sq.evaluations, 1);
    sq.t = 1; // the solution changed: u is now 10x + y + t
    fits.invalidate_fits(3);
    sq.evaluations = 0;
    sq.delay_ms = 20;
    std::vector<double> seen(8);
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; i++)
        readers.emplace_back([&, i] { seen[i] = fits.value(n, sq); });
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(sq.evaluations, 1);
    for (double v : seen)
        EXPECT_EQ(v, 6.5);
}

TEST(FitList, InvalidationLevelsAndDependencies) {
    Square sq;
    FitList fits;
    int low = fits.find_pair_integral(sq.u(), point(0.1, 0.1), op::valop);
    int high = fits.find_pair_integral(sq.u(), point(0.2, 0.1), op::valop);
    int always = fits.find_pair_integral(sq.u(), point(0.3, 0.1), op::valop);
    fits.record(high).update_level = 3;
    fits.record(always).always_stale = true;
    fits.record(high).dependencies.add_unique(2);
    auto validate_all = [&] {
        for (int n : {low, high, always})
            fits.validate_fit(n, sq);
    };
    auto valid = [&](int n) { return fits.record(n).valid.load(); };
    validate_all();
    fits.invalidate_fits(3);
    EXPECT_TRUE(valid(low));
    EXPECT_FALSE(valid(high));
    EXPECT_FALSE(valid(always));
    validate_all();
    fits.invalidate_fits(1);
    EXPECT_FALSE(valid(low) || valid(high) || valid(always));
    validate_all();
    NVector solving;
    solving.add_unique(1);
    fits.invalidate_fits(1, &solving);
    EXPECT_TRUE(valid(low) && valid(high) && valid(always)); // none reads variable 1
    solving.add_unique(2);
    fits.invalidate_fits(1, &solving);
    EXPECT_FALSE(valid(high));
    EXPECT_TRUE(valid(low));
}

TEST(FitList, ReferencesAreValidatedFirstAndClosed) {
    Square sq;
    FitList fits;
    int a = fits.find_pair_integral(sq.u(), point(0.5, 0.5), op::valop);
    int b = fits.find_pair_integral(sq.u(), point(0.25, 0.5), op::valop);
    int c = fits.find_pair_integral(sq.u(), point(0.75, 0.5), op::valop);
    fits.record(a).references.add_unique(a); // itself: no recursion
    fits.record(a).references.add_unique(b);
    fits.record(b).references.add_unique(c);
    fits.record(c).references.add_unique(a); // a cycle ends too
    fits.validate_fit(a, sq);
    EXPECT_TRUE(fits.record(b).valid && fits.record(c).valid && fits.record(a).valid);
    NVector list;
    list.add_unique(a);
    fits.add_required_fits(list);
    EXPECT_EQ(list.length(), 3);
    // kinds that need the assembly name what is missing
    int integral = fits.find_value_integral(sq.u(), 0, 0, op::volint);
    auto [category, message] = raised([&] { fits.validate_fit(integral, sq); });
    EXPECT_NE(message.find("INTEGRAL needs the projection and integration"), std::string::npos)
        << message;
    int illegal = fits.find_value_integral(sq.u(), 0, 0, op::sinop);
    EXPECT_NE(raised([&] { fits.validate_fit(illegal, sq); }).second.find("Illegal FIT operator"),
              std::string::npos);
}

TEST(FitList, TimeIntegralsAndRunningExtremes) {
    Square sq;
    FitList fits;
    // a constant integrand 3, primed by a zero-length step: exactly 3 per unit of time
    int ti = fits.find_value_integral(num(3), 0, 0, op::timeint);
    NVector list;
    list.add_unique(ti);
    fits.step_time_fits(list, 0, 0, sq);
    EXPECT_EQ(fits.record(ti).value, 0);
    fits.step_time_fits(list, 0, 0.5, sq);
    fits.step_time_fits(list, 0.5, 2, sq);
    EXPECT_DOUBLE_EQ(fits.record(ti).value, 6);
    // without the priming step the first step adds half
    int unprimed = fits.find_value_integral(num(4), 0, 0, op::timeint);
    NVector one;
    one.add_unique(unprimed);
    fits.step_time_fits(one, 0, 1, sq);
    EXPECT_DOUBLE_EQ(fits.record(unprimed).value, 2);

    // TIMEMAX of u at a fixed point over times where it stays negative
    Tree* u = var(sq.names, "u", -20); // 10x + y - 20t at the evaluator's point
    int tmax = fits.find_value_integral(u, 0, 0, op::timemax);
    int tmin = fits.find_value_integral(var(sq.names, "u", -20), 0, 0, op::timemin);
    NVector ext;
    ext.add_unique(tmax);
    ext.add_unique(tmin);
    sq.at = {0.1, 0, 0}; // u = 1 - 20t
    for (double t : {0.3, 0.2, 0.5, 0.25}) {
        sq.t = t;
        fits.step_time_fits(ext, t, t, sq);
    }
    EXPECT_DOUBLE_EQ(fits.record(tmax).value, 1 - 20 * 0.2);
    EXPECT_DOUBLE_EQ(fits.record(tmax).extremum_time, 0.2);
    EXPECT_DOUBLE_EQ(fits.record(tmin).value, 1 - 20 * 0.5);
    EXPECT_DOUBLE_EQ(fits.record(tmin).extremum_time, 0.5);

    NVector used;
    used.add_unique(tmax);
    EXPECT_NO_THROW(fits.check_time_integrals(used));
    used.add_unique(ti);
    EXPECT_EQ(raised([&] { fits.check_time_integrals(used); }).second,
              "Implicit dependences of variables\nin TIME_INTEGRALs are illegal.\n"
              "Use a GLOBAL VARIABLE.");
}

// Cells given by their nodes, each cell its own region; the coefficients are the nodes.
// Variable 1 is 10x + y, 2 is y, 3 is the condition x > 0.5.
struct Cells : FitContext {
    int dim;
    std::vector<std::vector<DPoint3>> nodes; // per cell
    std::vector<std::vector<int>> bids;      // per cell, per side or face
    std::vector<bool> live;
    std::vector<int> curved;                     // boundary ids of curved sides
    std::vector<std::pair<int, DPoint3>> bulges; // 2-D: a boundary id's midpoint shift
    int loaded = 0;
    DPoint3 at{0, 0, 0};
    int warnings = 0;

    explicit Cells(int d) : dim(d) {}
    void add(std::vector<DPoint3> n, std::vector<int> b, bool alive = true) {
        nodes.push_back(n);
        bids.push_back(b);
        live.push_back(alive);
    }
    int dimension() const override { return dim; }
    double time() const override { return 0; }
    double eval(const Tree* t) override {
        if (t->op != op::varble) return t->value();
        return t->index == 1 ? 10 * at.x + at.y : t->index == 2 ? at.y : at.x > 0.5;
    }
    int find_cell(const DPoint3&, double&) override { return 0; }
    void set_position(const DPoint3& p, int) override { at = p; }
    int cell_region(int c) const override { return c; }
    int cell_count() const override { return (int)nodes.size(); }
    bool live_cell(int c) const override { return live[c - 1]; }
    int load_cell(int c) override {
        loaded = c;
        return (int)nodes[c - 1].size();
    }
    DPoint3 at_coefficient(int k) override { return at = nodes[loaded - 1][k - 1]; }
    DPoint3 cell_node(int c, int k) const override { return nodes[c - 1][k - 1]; }
    int side_boundary(int c, int k) const override { return bids[c - 1][k - 1]; }
    bool side_curved(int c, int k) const override {
        return std::count(curved.begin(), curved.end(), bids[c - 1][k - 1]) > 0;
    }
    DPoint3 side_bulge(int c, int k) const override {
        for (const auto& [id, w] : bulges)
            if (id == bids[c - 1][k - 1]) return w;
        return {0, 0, 0};
    }
    void warn(const char*, const char*) override { warnings++; }
};

// The trapezoid (0,0) (1,0) (2,1) (0,1) as two triangles; boundary ids: 1 bottom, 2 the
// slanted right side, 3 top, 4 left.  A dead third cell lies far away.
Cells trapezoid() {
    Cells m(2);
    m.add({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, {2, 0, 1});
    m.add({{0, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {3, 4, 0});
    m.add({{5, 5, 0}, {6, 5, 0}, {5, 6, 0}}, {1, 2, 3}, false);
    return m;
}

void select(BitVector& bits, std::vector<int> on) {
    bits.zero();
    for (int i : on)
        bits.set(i);
}

TEST(FitList, GlobalExtremesOverSelectedRegions) {
    Cells m = trapezoid();
    FitList fits;
    Names names;
    struct Case {
        const char* what;
        int code, variable;
        std::vector<int> regions;
        bool condition;
        double want;
        DPoint3 where;
    };
    // ties keep the first point met: y = 1 at (2,1) in cell 1 before (0,1) in cell 2
    std::vector<Case> cases = {
        {"max 10x+y", op::globalmax, 1, {1, 2}, false, 21, {2, 1, 0}},
        {"min 10x+y", op::globalmin, 1, {1, 2}, false, 0, {0, 0, 0}},
        {"max y (tie)", op::globalmax, 2, {1, 2}, false, 1, {2, 1, 0}},
        {"min y (tie)", op::globalmin, 2, {2}, false, 0, {0, 0, 0}},
        {"min 10x+y, x>0.5", op::globalmin, 1, {1, 2}, true, 10, {1, 0, 0}},
        {"max, region 3 is dead", op::globalmax, 1, {3}, true, -1e300, {0, 0, 0}},
    };
    for (Case& c : cases) {
        Tree* condition = c.condition ? var(names, "c", 3) : nullptr;
        int n = fits.find_pair_integral(var(names, "u", c.variable), condition, c.code);
        select(fits.record(n).selected_regions, c.regions);
        EXPECT_EQ(fits.value(n, m), c.want) << c.what;
        EXPECT_EQ(fits.position(n, 1, m), c.where.x) << c.what;
        EXPECT_EQ(fits.position(n, 2, m), c.where.y) << c.what;
    }
    // a record the selection of evaluation domains never reached, and a context without a
    // mesh, say what is missing
    Square sq;
    int n = fits.find_pair_integral(var(sq.names, "w", 7), nullptr, op::globalmax);
    EXPECT_NE(raised([&] { fits.value(n, m); }).second.find("selection of evaluation domains"),
              std::string::npos);
    select(fits.record(n).selected_regions, {1});
    EXPECT_NE(raised([&] { fits.value(n, sq); }).second.find("needs the computational mesh"),
              std::string::npos);
}

TEST(FitList, BoundaryPositions) {
    Cells m = trapezoid();
    Cells tet(3); // faces: 1 slanted x+y+z=1, 2 x=0, 3 y=0, 4 z=0
    tet.add({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 2, 3, 4});
    FitList fits;
    Names names;
    struct Case {
        Cells* mesh;
        int code;
        std::vector<int> boundaries;
        DPoint3 at;
        double want;
    };
    std::vector<Case> cases = {
        {&m, op::bxposop, {2}, {0, 0.25, 0}, 1.25}, // on the slanted side
        {&m, op::bxposop, {4}, {0, 0.25, 0}, 0},    // the left side
        {&m, op::bxposop, {2}, {0, 1.5, 0}, 0},     // above every selected side
        {&m, op::bxposop, {3}, {0, 1, 0}, 2},       // a level side: its first node
        {&m, op::byposop, {2}, {1.5, 0, 0}, 0.5},   // the slanted side seen along x
        {&m, op::byposop, {3}, {0.5, 9, 0}, 1},     // the top
        {&tet, op::bzposop, {1}, {0.25, 0.25, 0}, 0.5},
        {&tet, op::bzposop, {4}, {0.25, 0.25, 0}, 0},
        {&tet, op::bzposop, {2}, {0.25, 0.25, 0}, 0}, // x = 0 is edge-on: skipped
        {&tet, op::bxposop, {1}, {0, 0.2, 0.3}, 0.5},
        {&tet, op::byposop, {1}, {0.8, 0, 0.8}, 0}, // outside the projected face
    };
    for (Case& c : cases) {
        int n = fits.find_pair_integral(var(names, "u", 1), nullptr, c.code);
        select(fits.record(n).selected_regions, {1, 2});
        select(c.mesh->dim == 2 ? fits.record(n).selected_edges : fits.record(n).selected_faces,
               c.boundaries);
        EXPECT_NEAR(fits.boundary_position(n, c.at, *c.mesh), c.want, 1e-14)
            << c.code << " at " << c.at.x << "," << c.at.y << "," << c.at.z;
    }
    // a region not selected hides its sides
    int n = fits.find_pair_integral(var(names, "u", 1), nullptr, op::bxposop);
    select(fits.record(n).selected_regions, {2});
    select(fits.record(n).selected_edges, {2});
    EXPECT_EQ(fits.boundary_position(n, {0, 0.25, 0}, m), 0);
    // A curved side is followed along its parabola a + (b - a) t + 4 t (1 - t) w: the
    // slanted side from (1,0) to (2,1) shifted by w = (0.25, -0.25) at its middle runs
    // y = t^2: at y = 1/16 the crossing is t = 1/4, x = 1.25 + 0.1875.  The ends stay.
    select(fits.record(n).selected_regions, {1});
    m.bulges = {{2, {0.25, -0.25, 0}}};
    EXPECT_NEAR(fits.boundary_position(n, {0, 0.0625, 0}, m), 1.4375, 1e-14);
    EXPECT_NEAR(fits.boundary_position(n, {0, 1, 0}, m), 2, 1e-14);
    EXPECT_NEAR(fits.boundary_position(n, {0, 0, 0}, m), 1, 1e-14);
    // Seen along x: at x = 1.4375 the same point, and past the bulge's reach nothing.
    int ny = fits.find_pair_integral(var(names, "u", 1), nullptr, op::byposop);
    select(fits.record(ny).selected_regions, {1});
    select(fits.record(ny).selected_edges, {2});
    EXPECT_NEAR(fits.boundary_position(ny, {1.4375, 0, 0}, m), 0.0625, 1e-14);
    EXPECT_EQ(fits.boundary_position(ny, {2.5, 0, 0}, m), 0);
    // A side bulging past its ends' range, y(t) = 3t - 2t^2 on the side from (3,0) to
    // (3,1) with w = (0.5, 0.5), is met where it first reaches y from its start.
    Cells arch(2);
    arch.add({{0, 0, 0}, {3, 0, 0}, {3, 1, 0}}, {7, 0, 0});
    arch.bulges = {{7, {0.5, 0.5, 0}}};
    int na = fits.find_pair_integral(var(names, "u", 1), nullptr, op::bxposop);
    select(fits.record(na).selected_regions, {1});
    select(fits.record(na).selected_edges, {7});
    // y = 1.125 is the arch's top (t = 3/4); y = 1 is met at t = 1/2, before the end.
    EXPECT_NEAR(fits.boundary_position(na, {0, 1.125, 0}, arch), 3.375, 1e-12);
    EXPECT_NEAR(fits.boundary_position(na, {0, 1, 0}, arch), 3.5, 1e-12);
    EXPECT_EQ(fits.boundary_position(na, {0, 1.2, 0}, arch), 0);
    // Curvature is honoured in two dimensions: no warning; a curved face in three
    // dimensions is still taken flat, and warned about once per record.
    EXPECT_EQ(m.warnings, 0);
    int nz = fits.find_pair_integral(var(names, "u", 1), nullptr, op::bzposop);
    select(fits.record(nz).selected_regions, {1});
    select(fits.record(nz).selected_faces, {1});
    tet.curved = {1};
    EXPECT_EQ(fits.boundary_position(nz, {0.25, 0.25, 0}, tet), 0.5);
    EXPECT_NEAR(fits.boundary_position(nz, {0.2, 0.2, 0}, tet), 0.6, 1e-15);
    EXPECT_EQ(tet.warnings, 1);
}

} // namespace
