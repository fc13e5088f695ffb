// The domain record: tolerances, joint matching, regions, faces and lists.
#include "domain/Domain.h"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "symbolic/CoordinateMetric.h"
#include "support/DomainFixtures.h"

namespace {

// Builds small domains joint by joint and reads back what the record derives from them. Adding a
// joint widens the bounds in d.tol and recomputes the tolerances, and these then decide whether a
// later point reuses a joint. Settings such as the user minimum or feature_induction therefore
// have to be in place before the joints they should affect. The lists count from 1: a bad index
// gives nullptr through [] but raises an error through at().
TEST(DomainTolerance, PowerOfTenStepWithinTheExtent) {
    // (extent, expected geometric tolerance): a power-of-ten step from 1e-6
    // into [1e-7, 1e-6] times the extent.
    struct Case {
        // Extent 100 allows 1e-5 to 1e-4, so 1e-6 steps up once to 1e-5. Extent 0.5 allows 5e-8 to
        // 5e-7, so it steps down once to 1e-7. Extent 1 already has 1e-6 on its upper limit and
        // takes no step.
        double extent, expected;
    } cases[] = {{10, 1e-6}, {1, 1e-6}, {100, 1e-5}, {1000, 1e-4}, {0.01, 1e-8}, {0.5, 1e-7}};
    for (const Case& c : cases) {
        Domain d(nullptr);
        joint_at(d, 0, 0);
        joint_at(d, c.extent, 0.5 * c.extent);
        // Extents such as 10 and 0.01 land exactly on a limit of the range, so the factor leaves
        // room for rounding in the steps.
        EXPECT_GE(d.tol.geometric, c.extent * 1e-7 * (1 - 1e-12)) << c.extent;
        EXPECT_LE(d.tol.geometric, c.extent * 1e-6 * (1 + 1e-12)) << c.extent;
        EXPECT_NEAR(d.tol.geometric / c.expected, 1, 1e-9) << c.extent;
        EXPECT_EQ(d.tol.axis.x, d.tol.geometric);
        EXPECT_EQ(d.tol.effective, d.tol.geometric);
    }
}

TEST(DomainTolerance, ExtentTenGivesAToleranceInRange) {
    Domain d(nullptr);
    line_loop(d, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_GE(d.tol.geometric, 1e-6);
    EXPECT_LE(d.tol.geometric, 1e-5);
}

TEST(DomainTolerance, FirstJointAndUserSettings) {
    Domain d(nullptr);
    d.tol.user_minimum = 3e-4;
    // An axis setting replaces the tolerance of that axis alone; x and z still follow the general
    // value.
    d.tol.user_axis.y = 0.25;
    joint_at(d, 5, 5);
    // One point: extent 0, no step; the user minimum wins over 0.
    EXPECT_EQ(d.tol.bounds.largest, 0);
    EXPECT_EQ(d.tol.geometric, 3e-4);
    EXPECT_EQ(d.tol.axis.x, 3e-4);
    EXPECT_EQ(d.tol.axis.y, 0.25);
    EXPECT_EQ(d.tol.axis.z, 3e-4);
    // The override is picked up when the next joint goes in, and it beats both the user minimum
    // and the value stepped from the extent.
    d.tol.user_override = 0.125;
    joint_at(d, 6, 6);
    EXPECT_EQ(d.tol.effective, 0.125);
    EXPECT_EQ(d.tol.axis.x, 0.125);
}

TEST(DomainTolerance, ClearKeepsOnlyTheDefaults) {
    DomainTolerance t;
    t.geometric = 1;
    t.smallest_edge = 2;
    t.relative = 5;
    t.bounds.include({1, 2, 3});
    t.clear();
    EXPECT_EQ(t.geometric, 0);
    // The huge start value lets the first real edge length become the smallest.
    EXPECT_EQ(t.smallest_edge, 1e300);
    EXPECT_EQ(t.relative, 0.001);
    // A minimum above the maximum marks a box that holds no point yet.
    EXPECT_GT(t.bounds.min.x, t.bounds.max.x);
}

TEST(JointList, FindOrAddReusesWithinThePerAxisBox) {
    Domain d(nullptr);
    int a = joint_at(d, 0, 0);
    // A lone joint has extent 0; this second one makes it 10, which gives a box of 1e-6 per axis.
    joint_at(d, 10, 10);
    ASSERT_EQ(d.joints.count, 2);
    const double tx = d.tol.axis.x;
    // The first probe lies below y = 0, outside these bounds, so an unchanged minimum shows that
    // reuse does not widen them. Only the last probe, at -3 tx, may do so.
    const Bounds before = d.tol.bounds;
    struct Case {
        double x, y;
        bool reused;
    } cases[] = {
        {0.5 * tx, -0.5 * tx, true},
        {tx, tx, true}, // the box edge counts as near
        {2 * tx, 0, false},
        {0, -3 * tx, false},
    };
    for (const Case& c : cases) {
        int n = d.joints.count;
        int j = d.joints.find_or_add({c.x, c.y, 0}, d.tol, 0);
        if (c.reused) {
            EXPECT_EQ(j, a) << c.x << "," << c.y;
            EXPECT_EQ(d.joints.count, n);
            EXPECT_EQ(d.tol.bounds.min.y, before.min.y); // the bounds are left alone
        } else {
            EXPECT_EQ(j, n + 1) << c.x << "," << c.y;
        }
    }
    EXPECT_LT(d.tol.bounds.min.y, 0); // the new joints widened them
}

TEST(JointList, WithoutFeatureInductionEveryPointIsNew) {
    Domain d(nullptr);
    d.feature_induction = 0;
    EXPECT_EQ(joint_at(d, 1, 1), 1);
    EXPECT_EQ(joint_at(d, 1, 1), 2);
}

TEST(JointList, AddAndCopy) {
    Domain d(nullptr), e(nullptr);
    int j = d.joints.add({1, 2, 3}, 'x');
    Joint& a = *d.joints[j];
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(a.base, 1);
    EXPECT_EQ(a.live, 1);
    EXPECT_EQ(a.script.z, 3);
    a.bcset = 4;
    a.flags = joint_fixpoint;
    a.add_image(7);
    a.image_of = 2;
    a.image_map = 3;
    // Fills number 1 in the second list, so that the copy's own number, 2, differs from the base
    // it brings along.
    e.joints.add({0, 0, 0}, 0);
    int k = e.joints.copy_joint(a);
    const Joint& b = *e.joints[k];
    EXPECT_EQ(k, 2);
    EXPECT_EQ(b.number, 2);
    EXPECT_EQ(b.base, 1); // keeps its origin's base
    EXPECT_EQ(b.coord_code, 'x');
    EXPECT_EQ(b.bcset, 4);
    EXPECT_EQ(b.flags, joint_fixpoint);
    EXPECT_EQ(b.image_map_slot(1), 7);
    EXPECT_EQ(b.image_of, 2);
    EXPECT_EQ(b.image_map, 3);
}

TEST(Joint, CylindricalScriptPositions) {
    CoordinateMetric about_x, about_y;
    about_x.code = 7;
    about_y.code = 8;
    Domain d(nullptr);
    // The same triple is read three ways. With 'x' it is axial position 3, radius 2 and angle 0.5;
    // with 'y' the radius is 3 and the angle again 0.5.
    Joint& a = *d.joints[d.joints.add({3, 2, 0.5}, 'x')];
    Joint& b = *d.joints[d.joints.add({3, 2, 0.5}, 'y')];
    Joint& c = *d.joints[d.joints.add({3, 2, 0.5}, 0)];
    a.to_cartesian(about_x);
    b.to_cartesian(about_y);
    c.to_cartesian(about_x); // given in Cartesian coordinates: unchanged
    EXPECT_NEAR(a.pos.y, 2 * std::cos(0.5), 1e-15);
    EXPECT_NEAR(a.pos.z, 2 * std::sin(0.5), 1e-15);
    EXPECT_NEAR(b.pos.x, 3 * std::cos(0.5), 1e-15);
    EXPECT_NEAR(b.pos.z, 3 * std::sin(0.5), 1e-15);
    EXPECT_EQ(c.pos.y, 2);
    // Only pos is converted; script keeps the coordinates as given, here the angle.
    EXPECT_EQ(a.script.z, 0.5);
}

TEST(Joint, AtMostThreePeriodicImages) {
    Domain d(nullptr);
    Joint& j = *d.joints[d.joints.add({0, 0, 0}, 0)];
    j.add_image(4);
    // A repeated image takes no second slot, so 4, 4, 5, 6 fill exactly the three there are.
    j.add_image(4);
    j.add_image(5);
    j.add_image(6);
    EXPECT_EQ(j.image_map_slot(1), 4);
    EXPECT_EQ(j.image_map_slot(2), 5);
    EXPECT_EQ(j.image_map_slot(3), 6);
    // Slots count from 1, and a slot number outside 1 to 3 reads as 0 instead of raising an error.
    EXPECT_EQ(j.image_map_slot(0), 0);
    EXPECT_EQ(j.image_map_slot(4), 0);
    j.add_image(5); // present: nothing to do
    RaisedError r = raised_error([&] { j.add_image(9); });
    EXPECT_EQ(r.category, 100);
    EXPECT_EQ(r.message, "Too Many Periodic Images");
}

TEST(RegionList, AddNumbersAndBases) {
    RegionList list;
    EXPECT_EQ(list.add(includereg, 0, 0), 1);
    // A base of 0 makes a region its own base, as for region 1; the 1 given here is kept.
    EXPECT_EQ(list.add(excludereg, 1, 2), 2);
    EXPECT_EQ(list.add(includereg, -3, 0), 3);
    EXPECT_EQ(list[1]->base, 1);
    EXPECT_EQ(list[2]->base, 1);
    EXPECT_EQ(list[2]->layer, 2);
    EXPECT_EQ(list[3]->base, 3);
    EXPECT_FALSE(list[2]->alive());
    list[2]->tag = 9;
    list[2]->loops.push(5);
    list[2]->box = {1, 2, 3, 4, 5, 6};
    int c = list.copy_region(*list[2]);
    EXPECT_EQ(list[c]->number, 4);
    EXPECT_EQ(list[c]->tag, 9);
    // The copy takes the next number, 4, but stays tied to its origin's base.
    EXPECT_EQ(list[c]->base, 1);
    EXPECT_EQ(list[c]->kind, excludereg);
    EXPECT_EQ(list[c]->loops.length(), 1);
    EXPECT_EQ(list[c]->box.zmax, 6);
    // Growth past 32 entries keeps every record.
    for (int i = 0; i < 40; ++i)
        list.add(includereg, 0, 0);
    // Four regions from above plus 40 make 44, too many for 32 slots.
    EXPECT_EQ(list.count, 44);
    EXPECT_EQ(list.capacity, 64);
    EXPECT_EQ(list[4]->tag, 9);
}

TEST(Face, AttachRegion) {
    FaceList faces;
    Face& f = *faces[faces.add(face_side)];
    EXPECT_EQ(f.number, 1);
    EXPECT_EQ(f.shape, face_side);
    // The result names the side: -1 for left, 1 for right, 0 when both are taken by other regions.
    // Attaching a region again returns the side it already has.
    EXPECT_EQ(f.attach_region(3), -1);
    EXPECT_EQ(f.attach_region(3), -1);
    EXPECT_EQ(f.attach_region(5), 1);
    EXPECT_EQ(f.attach_region(5), 1);
    EXPECT_EQ(f.attach_region(7), 0);
    EXPECT_EQ(f.left, 3);
    EXPECT_EQ(f.right, 5);
    Face& g = *faces[faces.add(face_surface)];
    // With left still empty, attaching 4 must look at both sides before it fills the free one.
    g.right = 4;
    EXPECT_EQ(g.attach_region(4), 1); // already on the right, not duplicated on the left
    EXPECT_EQ(g.left, 0);
}

TEST(DomainList, GrowsAndOwnsItsDomains) {
    DomainList list;
    for (int i = 1; i <= 33; ++i)
        EXPECT_EQ(list.add(nullptr), i);
    EXPECT_EQ(list.capacity, 64);
    EXPECT_EQ(list[33]->feature_induction, 2);
    // The array has room for 64, but a number above the count still gives nullptr.
    EXPECT_EQ(list[34], nullptr);
    list.clear();
    EXPECT_EQ(list.count, 0);
}

} // namespace

namespace {

TEST(DomainLists, MissingEntriesAreInternalErrors) {
    Domain d(nullptr);
    d.joints.add({0, 0, 0}, 0);
    struct Case {
        // Wrapping the call delays it until raised_error runs it and can catch the error.
        std::function<void()> f;
        const char* message;
    } cases[] = {
        {[&] { d.joints.at(2); }, "INVALID JOINT ENTRY"},
        {[&] { d.joints.at(0); }, "INVALID JOINT ENTRY"},
        {[&] { d.edges.at(1); }, "INVALID EDGE ENTRY"},
        {[&] { d.loops.add_edge(1, 3); }, "INVALID LOOP ENTRY"},
    };
    for (const Case& c : cases) {
        RaisedError r = raised_error(c.f);
        EXPECT_EQ(r.category, 1);
        EXPECT_EQ(r.message, std::string("Error: ") + c.message + "\nInternal processing error.");
    }
    EXPECT_EQ(d.joints[2], nullptr);
    EXPECT_EQ(d.edges[0], nullptr);
}

} // namespace
