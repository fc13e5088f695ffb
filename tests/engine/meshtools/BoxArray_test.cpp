// Box grids: the build's cap of 50 boxes per axis, gathers, items added and
// moved (clamped to the grid), renumbering, and the list of grids.
#include "mesh/BoxArray.h"

#include <gtest/gtest.h>

#include "support/MeshFixtures.h"

namespace {

std::vector<int> items(const LVector& v) {
    return std::vector<int>(v.begin(), v.end());
}

TEST(BoxArray, BuildCapsEveryAxisAtFiftyBoxes) {
    struct Case {
        DPoint3 lo, hi;
        double size;
        int nx, ny, nz;
        double used;
    } cases[] = {
        // 120 boxes asked along x: the size grows by 120/50 and the counts are recomputed.
        {{0, 0, 0}, {119, 10, 0}, 1, 50, 5, 1, 2.4},
        // A flat axis gets one box; fewer than 50 per axis keeps the size.
        {{-1, -1, 2}, {1, 1, 2}, 0.5, 5, 5, 1, 0.5},
        // Every axis too long: the largest count decides.
        {{0, 0, 0}, {1000, 400, 200}, 1, 50, 20, 10, 20.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hi.x << " by " << c.size);
        BoxArray b;
        const double s = b.build(c.lo, c.hi, c.size, 0);
        EXPECT_NEAR(s, c.used, 1e-5 * c.used);
        EXPECT_EQ(b.size, s);
        EXPECT_EQ(b.nx, c.nx);
        EXPECT_EQ(b.ny, c.ny);
        EXPECT_EQ(b.nz, c.nz);
        EXPECT_EQ(b.origin.x, c.lo.x - 0.001 * s);
        EXPECT_EQ(b.boxes.length(), c.nx);
        EXPECT_EQ(b.boxes[c.nx][c.ny].length(), c.nz);
    }
}

TEST(BoxArray, GathersTakeThePointsBoxFirstAndClampPointsOutside) {
    BoxArray b;
    b.build({0, 0, 0}, {9.5, 9.5, 0}, 1, 0); // 10 x 10 x 1 boxes
    for (int i = 1; i <= 10; i++)
        for (int j = 1; j <= 10; j++)
            b.boxes[i][j][1].push(100 * i + j);
    struct Case {
        DPoint3 p;
        BoxIndex box;
    } cases[] = {{{3.5, 7.2, 0}, {4, 8, 1}},
                 {{-50, 7.2, 0}, {1, 8, 1}},
                 {{1e300, -1e300, 5}, {10, 1, 1}},
                 {{-0.0005, 9.5, -1}, {1, 10, 1}}};
    for (const Case& c : cases) {
        const BoxIndex got = b.gather(c.p, true);
        EXPECT_EQ(got, c.box) << c.p.x << "," << c.p.y;
        ASSERT_EQ(b.result.length(), 1);
        EXPECT_EQ(b.result[1]->elem[1], 100 * c.box.i + c.box.j);
    }
    // Reach 1: the 3 x 3 window inside the grid, each box once, the point's own first.
    b.reach = 1;
    b.gather({0.5, 5.5, 0}, true);
    ASSERT_EQ(b.result.length(), 6);
    EXPECT_EQ(b.result[1]->elem[1], 106);
    EXPECT_EQ(b.result[2]->elem[1], 105);
    EXPECT_EQ(b.result[6]->elem[1], 207);
    // Without clearing, boxes already gathered are not added again.
    b.gather({1.5, 5.5, 0}, false);
    EXPECT_EQ(b.result.length(), 9);
}

// A gather after a new build or a clear hands out the new grid's lists, with
// grids of the same shape and of another one.
TEST(BoxArray, GathersAfterARebuildTakeTheNewBoxes) {
    BoxArray b;
    b.build({0, 0, 0}, {9.5, 9.5, 0}, 1, 1);
    b.boxes[4][8][1].push(1);
    b.gather({3.5, 7.2, 0}, true);
    ASSERT_EQ(b.result.length(), 9);
    struct Case {
        DPoint3 hi;
        bool clear_first;
        BoxIndex box;
        int boxes;
    } cases[] = {{{9.5, 9.5, 0}, false, {4, 8, 1}, 9},
                 {{9.5, 9.5, 0}, true, {4, 8, 1}, 9},
                 {{5.5, 9.5, 2.5}, false, {4, 8, 1}, 18},
                 {{3.5, 7.5, 0}, true, {4, 8, 1}, 4}};
    int item = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.hi.x << "," << c.hi.z << (c.clear_first ? " cleared" : ""));
        if (c.clear_first) {
            b.clear();
            EXPECT_EQ(b.gather({3.5, 7.2, 0}, true), BoxIndex{});
            EXPECT_EQ(b.result.length(), 0);
        }
        b.build({0, 0, 0}, c.hi, 1, 1);
        b.boxes[c.box.i][c.box.j][c.box.k].push(++item);
        EXPECT_EQ(b.gather({3.5, 7.2, 0}, true), c.box);
        ASSERT_EQ(b.result.length(), c.boxes);
        EXPECT_EQ(b.result[1], &b.boxes[c.box.i][c.box.j][c.box.k]);
        EXPECT_EQ(items(*b.result[1]), std::vector<int>{item});
        for (int r = 2; r <= b.result.length(); r++)
            EXPECT_EQ(b.result[r]->length(), 0);
    }
}

TEST(BoxArray, ItemsOutsideTheGridLandInTheNearestBoundaryBox) {
    BoxArray b;
    b.build({0, 0, 0}, {4, 4, 4}, 1, 0);
    const BoxIndex in = b.add_item(7, {2.5, 0.5, 3.5});
    EXPECT_EQ(in, (BoxIndex{3, 1, 4}));
    const BoxIndex out = b.add_item(8, {-3, 2.5, 40});
    EXPECT_EQ(out, (BoxIndex{1, 3, 5}));
    EXPECT_EQ(items(b.box(out)), std::vector<int>{8});
    // A relaxed node leaving the grid moves to the boundary box it is nearest to.
    b.add_item(9, {2.5, 0.5, 3.5});
    const BoxIndex moved = b.move_item(7, in, {2.5, 0.5, 1e9});
    EXPECT_EQ(moved, (BoxIndex{3, 1, 5}));
    EXPECT_EQ(items(b.box(in)), std::vector<int>{9});
    EXPECT_EQ(items(b.box(moved)), std::vector<int>{7});
    // Within the same box nothing moves.
    EXPECT_EQ(b.move_item(9, in, {2.9, 0.1, 3.1}), in);
    EXPECT_EQ(items(b.box(in)), std::vector<int>{9});
    b.clear();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(exec_error([&] {
                  b.add_item(1, {0, 0, 0});
              }),
              "BoxArray::add_item: the grid has no boxes");
}

TEST(BoxArray, RenumberingMapsItemsAndDropsTheUnmapped) {
    BoxArray b;
    b.build({0, 0, 0}, {1.5, 0.5, 0.5}, 1, 0);
    for (int n = 1; n <= 6; n++)
        b.add_item(n, {n % 2 ? 0.2 : 1.2, 0.2, 0.2});
    LVector map;
    map.resize(6, 6);
    const int to[] = {0, 3, 0, 1, 2, -1, 5};
    for (int n = 1; n <= 6; n++)
        map[n] = to[n];
    b.renumber(map);
    EXPECT_EQ(items(b.boxes[1][1][1]), (std::vector<int>{3, 1}));
    EXPECT_EQ(items(b.boxes[2][1][1]), (std::vector<int>{2, 5}));
    map.fill(0);
    b.renumber(map);
    for (int i = 1; i <= b.nx; i++)
        EXPECT_EQ(b.boxes[i][1][1].length(), 0);
}

TEST(BoxArray, TheListKeepsItsGridsWhenItGrows) {
    BoxArrayList list;
    list.resize(2, 2);
    list[2].build({0, 0, 0}, {1, 1, 1}, 1, 0);
    list[2].add_item(5, {0.5, 0.5, 0.5});
    list.resize(4, 0);
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(list.capacity, 4);
    EXPECT_FALSE(list[2].empty());
    EXPECT_EQ(items(list[2].box({1, 1, 1})), std::vector<int>{5});
    EXPECT_TRUE(list[4].empty());
}

} // namespace
