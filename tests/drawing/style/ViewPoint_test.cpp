/*
 * Checks how a view point is turned into angles, a distance and an eye position for a bounding
 * box. It may be given by angles, by an eye over the x-y plane or by an eye point, and resolve
 * derives the missing values from the box.
 */
#include "style/ViewPoint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/BoundsBox.h"

namespace {

TEST(ViewPoint, TheDefaultLooksFromTwoHundredFortySevenAndAHalfAndSixtyDegrees) {
    ViewPoint v;
    Bounds unit = bounds_box(0, 0, 0, 1, 1, 1);
    double z = v.resolve(unit);
    EXPECT_DOUBLE_EQ(v.azimuth * 180 / math_pi, 247.5);
    EXPECT_DOUBLE_EQ(v.polar * 180 / math_pi, 60);
    EXPECT_EQ(v.mode, ViewPoint::by_angles);
    // The centre height 0.5 plus 1.5 times the cosine of 60 degrees, which is 1.25.
    EXPECT_DOUBLE_EQ(z, 0.5 + 1.5 * 0.5);
    EXPECT_NEAR(v.eye_x, 0.5 + 1.5 * std::cos(1.375 * math_pi), 1e-12);
    // An unset record gets the defaults with distance 3.
    ViewPoint u;
    u.mode = ViewPoint::not_set;
    u.resolve(unit);
    EXPECT_EQ(u.distance, 3);
    EXPECT_DOUBLE_EQ(u.polar, math_pi / 3);
}

TEST(ViewPoint, AnEyeOverThePlaneSnapsItsAzimuth) {
    ViewPoint v;
    v.set_eye_xy(3, 1, 30);
    EXPECT_EQ(v.mode, ViewPoint::by_eye_xy);
    // The third argument is the height angle above the plane, so polar, measured from the
    // vertical, is 90 - 30.
    EXPECT_DOUBLE_EQ(v.polar * 180 / math_pi, 60);
    Bounds b = bounds_box(-1, -1, 0, 1, 1, 1);
    v.resolve(b);
    const double steps = v.azimuth / (math_pi / 128);
    EXPECT_NEAR(steps, std::round(steps), 1e-9);
    // Snapping goes to the nearest multiple of pi / 128, so it moves the angle by at most half a
    // step. Here atan2(1, 3) is about 13.1 steps and becomes 13.
    EXPECT_NEAR(v.azimuth, std::atan2(1.0, 3.0), math_pi / 256);
    EXPECT_EQ(v.distance_factor, 3);
    EXPECT_DOUBLE_EQ(v.distance, std::sqrt(10.0));
    EXPECT_EQ(v.mode, ViewPoint::by_angles);
}

TEST(ViewPoint, AnEyePointGivesItsAnglesAndDistance) {
    ViewPoint v;
    v.mode = ViewPoint::by_eye;
    v.eye_x = 0;
    v.eye_y = 10;
    v.eye_z = 0.5;
    Bounds b = bounds_box(-1, -1, 0, 1, 1, 1); // centre (0, 0, 0.5), x-y diagonal sqrt 8
    v.resolve(b);
    EXPECT_DOUBLE_EQ(v.azimuth, math_half_pi);
    EXPECT_DOUBLE_EQ(v.polar, math_half_pi);
    EXPECT_DOUBLE_EQ(v.distance, 10);
    EXPECT_DOUBLE_EQ(v.distance_factor, 10 / std::sqrt(8.0));
    // An eye inside the box stands back to the diagonal.
    v.mode = ViewPoint::by_eye;
    v.eye_x = 0.1, v.eye_y = 0, v.eye_z = 0.5;
    v.resolve(b);
    // The eye is 0.1 from the centre and the diagonal about 2.83, so the factor would be 0.035 and
    // is raised to 1.
    EXPECT_DOUBLE_EQ(v.distance_factor, 1);
}

TEST(ViewPoint, AnglesInDegreesAndTheEyeFittedToABox) {
    ViewPoint v;
    v.set_angles(2, 90, 180);
    EXPECT_DOUBLE_EQ(v.polar, math_half_pi);
    EXPECT_DOUBLE_EQ(v.azimuth, math_pi);
    Bounds b = bounds_box(0, 0, 0, 3, 4, 12);
    v.eye_position(b, false);
    // At 180 degrees the eye lies on the negative x side of the centre 1.5. The factor 2
    // multiplies the x-y diagonal, 5 for sides 3 and 4; with true it multiplies the full diagonal
    // of the box, 13.
    EXPECT_NEAR(v.eye_x, 1.5 - 2 * 5, 1e-12);
    v.eye_position(b, true);
    EXPECT_NEAR(v.eye_x, 1.5 - 2 * 13, 1e-12);
}

} // namespace
