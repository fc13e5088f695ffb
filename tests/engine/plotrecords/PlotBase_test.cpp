// Plot domains: which plots share one, growth of the list, the two invalidations,
// and a merged domain that shares trees with the one kept.
#include <gtest/gtest.h>

#include <cmath>

#include "plotrecords/PlotBase.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"

namespace {

Tree* leaf(double v) {
    return new Tree(v);
}

// A fresh domain at the end of the list, initialised as the parser does.
PlotBase& fresh(PlotBaseList& list, int points) {
    PlotBase& b = *list.push(nullptr);
    b.pbinit(points, 1, TextLoc());
    return b;
}

TEST(PlotBaseList, EqualSelectionsShareOneDomainAndDifferencesDoNot) {
    PlotBaseList list;
    PlotBase& first = fresh(list, 101);
    first.regions.push(2);
    EXPECT_EQ(list.assign_plotbase(), &first);

    // The same qualifiers: merged into the first.
    PlotBase& same = fresh(list, 101);
    same.regions.push(2);
    EXPECT_EQ(list.assign_plotbase(), &first);
    EXPECT_EQ(list.count, 1);

    struct Case {
        const char* what;
        void (*change)(PlotBase&);
    } cases[] = {
        {"point count", [](PlotBase& b) { b.points[0] = 51; }},
        {"second point count", [](PlotBase& b) { b.points[1] = 3; }},
        {"region list", [](PlotBase& b) { b.regions.push(3); }},
        {"boundary", [](PlotBase& b) { b.boundary = 1; }},
        {"field values", [](PlotBase& b) { b.field_values = 0; }},
        {"vector flag", [](PlotBase& b) { b.vector = 1; }},
        {"paint regions", [](PlotBase& b) { b.paint_regions = 1; }},
        {"deformation", [](PlotBase& b) { b.deform[0] = leaf(1); }},
        {"cut",
         [](PlotBase& b) {
             b.cut = 1;
             b.cut_function = leaf(0);
         }},
    };
    for (const Case& c : cases) {
        PlotBase& other = fresh(list, 101);
        other.regions.push(2);
        c.change(other);
        const int before = list.count;
        EXPECT_EQ(list.assign_plotbase(), &other) << c.what;
        EXPECT_EQ(list.count, before) << c.what;
    }
    // Each kept domain is the first match of a later equal one.
    PlotBase& again = fresh(list, 51);
    again.regions.push(2);
    EXPECT_EQ(list.assign_plotbase(), list[2]);
}

TEST(PlotBaseList, ArraysMatchByIdentityWindowsByValue) {
    PlotBaseList list;
    PlotBase& a = fresh(list, 0);
    a.vs = 1;
    a.vs_arrays[0] = leaf(7);
    list.assign_plotbase();
    // The same array text is a separate expression: no sharing.
    PlotBase& b = fresh(list, 0);
    b.vs = 1;
    b.vs_arrays[0] = leaf(7);
    EXPECT_EQ(list.assign_plotbase(), &b);

    // Equal zoom trees share; a fixed window with a NaN never matches, not even itself.
    PlotBase& z1 = fresh(list, 5);
    z1.zoom = 1;
    z1.zoom_trees[0] = leaf(0), z1.zoom_trees[3] = leaf(1);
    list.assign_plotbase();
    PlotBase& z2 = fresh(list, 5);
    z2.zoom = 1;
    z2.zoom_trees[0] = leaf(0), z2.zoom_trees[3] = leaf(1);
    EXPECT_EQ(list.assign_plotbase(), &z1);
    PlotBase& f1 = fresh(list, 6);
    f1.frame = 1;
    f1.window[0] = std::nan("");
    list.assign_plotbase();
    PlotBase& f2 = fresh(list, 6);
    f2.frame = 1;
    f2.window[0] = std::nan("");
    EXPECT_EQ(list.assign_plotbase(), &f2);
}

// A dropped domain whose trees are the very objects of the kept one leaves them
// alive (ASan reports a double free otherwise).
TEST(PlotBaseList, MergingKeepsTheTreesTheKeptDomainShares) {
    PlotBaseList list;
    PlotBase& kept = fresh(list, 0);
    kept.matrix = 1;
    kept.vs_arrays[0] = leaf(1);
    kept.vs_arrays[1] = leaf(2);
    list.assign_plotbase();
    PlotBase& dropped = fresh(list, 0);
    dropped.matrix = 1;
    dropped.vs_arrays[0] = kept.vs_arrays[0];
    dropped.vs_arrays[1] = kept.vs_arrays[1];
    dropped.from = leaf(3); // its own tree is freed with it
    dropped.from_to = 0;
    ASSERT_EQ(list.assign_plotbase(), &kept);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(kept.vs_arrays[0]->value(), 1);
    EXPECT_EQ(kept.vs_arrays[1]->value(), 2);
}

TEST(PlotBaseList, InvalidationsAndGrowth) {
    PlotBaseList list;
    for (int i = 1; i <= 32; ++i)
        fresh(list, i);
    ASSERT_EQ(list.capacity, 32);
    PlotBase* first = list[1];
    PlotBase* last = list[32];
    fresh(list, 33);
    EXPECT_EQ(list.capacity, 64);
    EXPECT_EQ(list[1], first);
    EXPECT_EQ(list[32], last);
    EXPECT_EQ(list[33]->list_position, 33);

    for (int i = 1; i <= list.count; ++i)
        list[i]->valid = 1;
    list[5]->deform[1] = leaf(0.5);
    list.invalidate_ongrids();
    for (int i = 1; i <= list.count; ++i)
        EXPECT_EQ(list[i]->valid, i == 5 ? 0 : 1) << i;
    list.invalidate_plotmeshes();
    for (int i = 1; i <= list.count; ++i)
        EXPECT_EQ(list[i]->valid, 0) << i;

    list.release();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.capacity, 0);
    list.release(); // an empty list stays empty
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.assign_plotbase(), nullptr);
}

} // namespace
