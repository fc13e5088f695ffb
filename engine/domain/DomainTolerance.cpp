/*
 * Derives the working tolerances from the size of the domain; limits set by the user take
 * precedence over the derived ones.
 */
#include "domain/DomainTolerance.h"

void DomainTolerance::clear() {
    bounds.clear();
    axis = {0, 0, 0};
    user_axis = {0, 0, 0};
    smallest_edge = 1e300;
    geometric = 0;
    user_minimum = 0;
    relative = 0.001;
    effective = 0;
    user_override = 0;
}

void DomainTolerance::update() {
    double a = bounds.largest;
    double b = geometric;
    if (a > 0) {
        if (b == 0) b = 1e-6;
        // Powers of ten bring b between 1e-7 and 1e-6 of the size: for 50, 1e-6 becomes 1e-5.
        while (a * 1e-7 > b)
            b *= 10;
        while (a * 1e-6 < b)
            b /= 10;
    }
    double e = b > user_minimum ? b : user_minimum;
    geometric = e;
    effective = e;
    if (user_override > 0) effective = e = user_override;
    axis.x = user_axis.x > 0 ? user_axis.x : e;
    axis.y = user_axis.y > 0 ? user_axis.y : e;
    axis.z = user_axis.z > 0 ? user_axis.z : e;
}
