/*
 * Works out where the eye sits relative to a data box. The setters record angles, or an eye over
 * the x-y plane, together with a mode; resolve uses the mode to derive the other values and then
 * writes the eye from the stored distance. eye_position ignores the mode and scales the box
 * diagonal by distance_factor instead.
 */
#include "style/ViewPoint.h"

#include <algorithm>
#include <cmath>

#include "containers/Bounds.h"

void ViewPoint::set_angles(double factor, double polar_degrees, double azimuth_degrees) {
    mode = by_angles;
    distance_factor = factor;
    polar = polar_degrees * math_deg_to_rad;
    azimuth = azimuth_degrees * math_deg_to_rad;
}

void ViewPoint::set_eye_xy(double x, double y, double elevation_degrees) {
    mode = by_eye_xy;
    eye_x = x;
    eye_y = y;
    polar = math_half_pi - elevation_degrees * math_deg_to_rad;
}

double ViewPoint::resolve(const Bounds& box) {
    const DPoint3& c = box.centre;
    const DPoint3& s = box.size;
    auto eye_azimuth = [&] {
        double a = std::atan2(eye_y - c.y, eye_x - c.x);
        return a > math_pi ? a - math_two_pi : a;
    };
    switch (mode) {
    case not_set:
        distance = 3;
        distance_factor = 3;
        polar = math_pi / 3;
        azimuth = 1.375 * math_pi;
        break;
    case by_eye: {
        azimuth = eye_azimuth();
        double r = std::sqrt(s.x * s.x + s.y * s.y);
        double dx = eye_x - c.x, dy = eye_y - c.y, dz = eye_z - c.z;
        // An eye nearer than the x-y diagonal counts as being at that diagonal: for a 3 by 4 box,
        // a distance of 2 becomes 5 and the factor 1.
        double d = std::max(std::sqrt(dx * dx + dy * dy + dz * dz), r);
        distance = d;
        distance_factor = d / r;
        polar = std::acos(dz / d);
        break;
    }
    case by_eye_xy:
        // Snaps the azimuth to a multiple of pi/128, about 1.4 degrees: 10.6 steps become
        // trunc(11.09) = 11.
        azimuth = std::trunc(eye_azimuth() * 128 / math_pi + 0.49) * math_pi / 128;
        distance = std::hypot(eye_x - c.x, eye_y - c.y);
        distance_factor = 3;
        break;
    default:
        break;
    }
    // The angles and distance now hold the view, so a later resolve keeps them and only places the
    // eye again.
    mode = by_angles;
    eye_x = c.x + distance * std::cos(azimuth);
    eye_y = c.y + distance * std::sin(azimuth);
    eye_z = c.z + distance * std::cos(polar);
    return eye_z;
}

void ViewPoint::eye_position(const Bounds& box, bool three_d) {
    const DPoint3& s = box.size;
    double diagonal = std::sqrt(s.x * s.x + s.y * s.y + (three_d ? s.z * s.z : 0));
    double d = distance_factor * diagonal;
    eye_x = box.centre.x + d * std::cos(azimuth);
    eye_y = box.centre.y + d * std::sin(azimuth);
    eye_z = box.centre.z + d * std::cos(polar);
}
