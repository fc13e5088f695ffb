/*
 * Drives FitList's lookups, cached evaluation, invalidation and time stepping with Square, an
 * evaluator that answers from a formula in place of a real mesh. A find call turns trees into a
 * record number, and value, validate_fit or step_time_fits then brings that record up to date by
 * calling back into Square for cells, positions and values. Several tests set a record's level,
 * dependencies or references by hand to put it in the state they need. Square's evaluation counter
 * and its time t let a test tell a cached result from a recomputed one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "expr/FitList.h"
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
    // eval reads this position, so it has to be set before u is evaluated. Tests of records
    // without a point argument assign it directly.
    DPoint3 at{0, 0, 0};
    double t = 0;
    // Atomic because eval may be entered from several reader threads at once.
    std::atomic<int> evaluations{0};
    int delay_ms = 0;

    int dimension() const override { return 2; }
    double time() const override { return t; }
    double eval(const Tree* tree) override {
        // Literals return before the counter is touched, so a point's coordinates cost nothing and
        // one reading of u counts as exactly one evaluation.
        if (tree->op == op::realval || tree->op == op::realzero)
            return tree->op == op::realzero ? 0 : tree->value();
        evaluations++;
        if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        // The variable's index serves as the coefficient of t: index 1 at (0.5, 0.5) with t = 1
        // gives 5 + 0.5 + 1 = 6.5.
        if (tree->op == op::varble) return 10 * at.x + at.y + t * tree->index;
        return tree->value();
    }
    int find_cell(const DPoint3& p, double& min_local) override {
        // Largest overshoot past a side of the square, 0 inside. (1.05, 0.5) gives 0.05, hence
        // cell -2 with min_local -0.05; (3, 3) gives 2, hence cell 0 with min_local left unset.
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
    // The trees are built anew for each call, so equal numbers mean that records are matched by
    // content and not by pointer.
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
    // A prefix of "left" must not match it: the whole region name takes part in the comparison.
    int other = fits.find_named_integral(sq.u(), 0, "lef", op::volint);
    int order = fits.find_value_integral(sq.u(), 2, 0, op::volint);
    int number = fits.find_value_integral(sq.u(), 0, 1.5, op::volint);
    int kind = fits.find_value_integral(sq.u(), 0, 0, op::timeint);
    EXPECT_EQ(i1, i2);
    EXPECT_EQ(named, named2);
    std::vector<int> distinct{i1, named, other, order, number, kind, a, c};
    // Sorting puts equal numbers side by side, so unique returns end() only if no two of the
    // lookups shared a record.
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end());
    int multi = fits.find_multi_integral(nullptr, 3, {"top", "left"}, op::bdryint);
    EXPECT_EQ(fits.find_multi_integral(nullptr, 3, {"top", "left"}, op::bdryint), multi);
    // The list of region names is compared in order, so swapping two names makes another record.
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
    // An overshoot of 0.5 still yields a cell (-2), but unlike the 0.05 above it is too far out to
    // be accepted and raises an error.
    int far = fits.find_pair_integral(sq.u(), point(1.5, 0.5), op::valop);
    EXPECT_EQ(raised([&] { fits.value(far, sq); }).second,
              "Evaluation point(1.5,0.5,0) is outside domain");
    int bad = fits.find_pair_integral(sq.u(), num(1), op::valop);
    EXPECT_EQ(raised([&] { fits.value(bad, sq); }).second, "Coordinate Point Expected");
    // the region's analysed tree is used where it has one
    int r = fits.find_pair_integral(sq.u(), point(0.75, 0.5), op::valop);
    fits.record(r).regional.resize(2, 2);
    // The definition would give 10 * 0.75 + 0.5 = 8 at this point, so a result of 42 can only come
    // from the tree of region 2.
    fits.record(r).regional.set(2, num(42));
    EXPECT_EQ(fits.value(r, sq), 42);
    EXPECT_EQ(fits.record(r).last_cell, 2);
    EXPECT_EQ(fits.regional_tree(r, 2)->value(), 42);
    // Region 1 has no tree of its own, so the lookup falls back to the definition.
    EXPECT_EQ(fits.regional_tree(r, 1), fits.record(r).definition);
}

TEST(FitList, StaleRecordIsRecomputedOnceWhileOtherThreadsWait) {
    Square sq;
    FitList fits;
    int n = fits.find_pair_integral(sq.u(), point(0.5, 0.5), op::valop);
    fits.record(n).update_level = 3; // it reads the solution
    EXPECT_EQ(fits.value(n, sq), 5.5);
    EXPECT_EQ(fits.value(n, sq), 5.5);
    // The second call was answered from the record, without evaluating u again.
    EXPECT_EQ(sq.evaluations, 1);
    sq.t = 1; // the solution changed: u is now 10x + y + t
    fits.invalidate_fits(3);
    sq.evaluations = 0;
    // Keeps the one evaluation running long enough for the other readers to arrive while the
    // record is still stale.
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
    // Only records whose update level reaches the given one go stale, which spares low; always
    // goes stale through its flag.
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
    // With a list of variables being solved, a record goes stale only if it depends on one of
    // them. Here the list even overrides always_stale.
    fits.invalidate_fits(1, &solving);
    EXPECT_TRUE(valid(low) && valid(high) && valid(always)); // none reads variable 1
    solving.add_unique(2);
    // Variable 2 is now in the list and is a dependency of high alone, so low keeps its value.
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
    // The references form a -> a, a -> b -> c -> a, so validation must notice records already
    // being visited or it would never return.
    fits.record(a).references.add_unique(a); // itself: no recursion
    fits.record(a).references.add_unique(b);
    fits.record(b).references.add_unique(c);
    fits.record(c).references.add_unique(a); // a cycle ends too
    fits.validate_fit(a, sq);
    EXPECT_TRUE(fits.record(b).valid && fits.record(c).valid && fits.record(a).valid);
    NVector list;
    list.add_unique(a);
    // The list starts with a alone; following references adds b and c once each, and the cycle
    // back to a adds nothing.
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
    // The zero-length step adds no area but stores the integrand as the starting value for the
    // next step.
    fits.step_time_fits(list, 0, 0, sq);
    EXPECT_EQ(fits.record(ti).value, 0);
    fits.step_time_fits(list, 0, 0.5, sq);
    // The steps add 3 * 0.5 = 1.5 and 3 * 1.5 = 4.5, together 6.
    fits.step_time_fits(list, 0.5, 2, sq);
    EXPECT_DOUBLE_EQ(fits.record(ti).value, 6);
    // without the priming step the first step adds half
    int unprimed = fits.find_value_integral(num(4), 0, 0, op::timeint);
    NVector one;
    one.add_unique(unprimed);
    // The previous integrand still counts as 0, so the average over the step is (0 + 4) / 2 = 2.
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
    // u takes the values -5, -3, -9 and -4. All are negative, so a maximum that started from 0
    // instead of the first sample would never be replaced.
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
    // A running maximum passes this check; adding the time integral to the same list is what makes
    // it fail.
    EXPECT_NO_THROW(fits.check_time_integrals(used));
    used.add_unique(ti);
    EXPECT_EQ(raised([&] { fits.check_time_integrals(used); }).second,
              "Implicit dependences of variables\nin TIME_INTEGRALs are illegal.\n"
              "Use a GLOBAL VARIABLE.");
}

} // namespace
