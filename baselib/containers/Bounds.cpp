/*
 * Grows limits point by point and refreshes the derived sizes and centre when a limit moves. clear
 * starts the limits inverted, so the first point replaces both on each axis; it must run before
 * points are included. include2 leaves the z limits alone.
 */
#include "containers/Bounds.h"

void Bounds::clear() {
    min = {1e300, 1e300, 1e300};
    max = {-1e300, -1e300, -1e300};
    size = {0, 0, 0};
    centre = {0, 0, 0};
    largest = 0;
}

void Bounds::update() {
    size = {max.x - min.x, max.y - min.y, max.z - min.z};
    largest = size.x;
    if (size.y > largest) largest = size.y;
    if (size.z > largest) largest = size.z;
    // A flat axis gets a small nonzero size: sizes 10, 0, 4 give largest = 10 and size.y = 0.01,
    // while the limits stay equal.
    if (size.x == 0) size.x = 0.001 * largest;
    if (size.y == 0) size.y = 0.001 * largest;
    if (size.z == 0) size.z = 0.001 * largest;
    centre = {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
}

void Bounds::include3(double x, double y, double z) {
    bool changed = false;
    if (x < min.x) min.x = x, changed = true;
    if (x > max.x) max.x = x, changed = true;
    if (y < min.y) min.y = y, changed = true;
    if (y > max.y) max.y = y, changed = true;
    if (z < min.z) min.z = z, changed = true;
    if (z > max.z) max.z = z, changed = true;
    if (changed) update();
}

void Bounds::include(const DPoint3& p) {
    include3(p.x, p.y, p.z);
}

void Bounds::include2(double x, double y) {
    bool changed = false;
    if (x < min.x) min.x = x, changed = true;
    if (x > max.x) max.x = x, changed = true;
    if (y < min.y) min.y = y, changed = true;
    if (y > max.y) max.y = y, changed = true;
    if (changed) update();
}

void Bounds::include_box(const Bounds& b) {
    include(b.min);
    include(b.max);
}
