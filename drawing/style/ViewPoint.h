// Where a three-dimensional view looks from: by angles, by an eye point, or
// by an eye position over the x-y plane with an elevation.
#pragma once

#include <cstdint>

#include "runtime/Constants.h"

struct Bounds;

struct ViewPoint {
    // Modes.
    enum : int32_t { not_set = 0, by_angles = 1, by_eye = 2, by_eye_xy = 3 };

    double distance_factor = 3;       // multiple of the box diagonal
    double polar = math_pi / 3;       // radians from +z
    double azimuth = 1.375 * math_pi; // radians in the x-y plane from +x
    double distance = 1.5;
    double eye_x = 0, eye_y = 0, eye_z = 0;
    int32_t mode = by_angles;

    // Mode 1 with the factor and the two angles in degrees; the distance is kept.
    void set_angles(double factor, double polar_degrees, double azimuth_degrees);
    // Mode 3: the eye over (x, y), looking down by the elevation in degrees.
    void set_eye_xy(double x, double y, double elevation_degrees);
    // Completes the record against the data box (angles, distance, eye) and
    // returns the eye's z.
    double resolve(const Bounds& box);
    // The eye at the factor times the box diagonal (x-y diagonal when not
    // three-dimensional) from the box centre.
    void eye_position(const Bounds& box, bool three_d);
};
