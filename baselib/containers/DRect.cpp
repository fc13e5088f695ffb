/*
 * Grows and tests rectangles and boxes, borders counting as inside, and clips segments to a
 * rectangle. Inclusion only widens limits, so a box starts from known limits or from clear, whose
 * inverted limits the first point replaces. clip_segment classes both ends per axis, rejects
 * segments lying wholly to one side, then cuts in x and afterwards in y.
 */
#include "containers/DRect.h"

void DRect2::include(const DPoint2& p) {
    if (p.x < xmin) xmin = p.x;
    if (p.x > xmax) xmax = p.x;
    if (p.y < ymin) ymin = p.y;
    if (p.y > ymax) ymax = p.y;
}

bool DRect2::contains(const DPoint2& p) const {
    return xmin <= p.x && p.x <= xmax && ymin <= p.y && p.y <= ymax;
}

namespace {
inline int code(double v, double lo, double hi) {
    return v < lo ? -1 : (v > hi ? 1 : 0);
}
} // namespace

int DRect2::clip_segment(DPoint2& out1, DPoint2& out2, const DPoint2& p1, const DPoint2& p2) const {
    out1 = p1;
    out2 = p2;
    int x1 = code(p1.x, xmin, xmax), x2 = code(p2.x, xmin, xmax);
    int y1 = code(p1.y, ymin, ymax), y2 = code(p2.y, ymin, ymax);
    if ((x1 != 0 && x1 == x2) || (y1 != 0 && y1 == y2)) return 4;
    int result = 0;
    // x pass: the second end is interpolated from the already moved first end.
    if (x1 != 0) {
        // Equal nonzero codes were rejected above, so the ends differ in x and the divisor is not
        // zero.
        double xl = x1 < 0 ? xmin : xmax;
        out1.y = out1.y + (out2.y - out1.y) * (xl - out1.x) / (out2.x - out1.x);
        out1.x = xl;
        // Moving the end changes y, so its y code must be taken again.
        y1 = code(out1.y, ymin, ymax);
        result |= 1;
    }
    if (x2 != 0) {
        double xl = x2 < 0 ? xmin : xmax;
        out2.y = out1.y + (out2.y - out1.y) * (xl - out1.x) / (out2.x - out1.x);
        out2.x = xl;
        y2 = code(out2.y, ymin, ymax);
        result |= 2;
    }
    // The x cuts can leave both ends beyond the same y limit; out1 and out2 may then already have
    // moved.
    if (y1 != 0 && y1 == y2) return 4;
    // y pass.
    if (y1 != 0) {
        double yl = y1 < 0 ? ymin : ymax;
        out1.x = out1.x + (out2.x - out1.x) * (yl - out1.y) / (out2.y - out1.y);
        out1.y = yl;
        result |= 1;
    }
    // In the square 0..10, (-10,2) to (10,12) has its first end cut to (0,7), then its second to
    // (6,10); the result is 3.
    if (y2 != 0) {
        double yl = y2 < 0 ? ymin : ymax;
        out2.x = out1.x + (out2.x - out1.x) * (yl - out1.y) / (out2.y - out1.y);
        out2.y = yl;
        result |= 2;
    }
    return result;
}

void DRect3::clear() {
    xmin = ymin = zmin = 1e300;
    xmax = ymax = zmax = -1e300;
}

void DRect3::include(const DPoint3& p) {
    if (p.x < xmin) xmin = p.x;
    if (p.x > xmax) xmax = p.x;
    if (p.y < ymin) ymin = p.y;
    if (p.y > ymax) ymax = p.y;
    if (p.z < zmin) zmin = p.z;
    if (p.z > zmax) zmax = p.z;
}

void DRect3::include_box(const DRect3& b) {
    // Minima meet minima and maxima meet maxima, so a cleared box adds nothing.
    if (b.xmin < xmin) xmin = b.xmin;
    if (b.ymin < ymin) ymin = b.ymin;
    if (b.zmin < zmin) zmin = b.zmin;
    if (b.xmax > xmax) xmax = b.xmax;
    if (b.ymax > ymax) ymax = b.ymax;
    if (b.zmax > zmax) zmax = b.zmax;
}

void DRect3::include_xy(double x, double y) {
    if (x < xmin) xmin = x;
    if (x > xmax) xmax = x;
    if (y < ymin) ymin = y;
    if (y > ymax) ymax = y;
}

void DRect3::from_rect2(const DRect2& r) {
    // The z limits keep their values.
    xmin = r.xmin;
    ymin = r.ymin;
    xmax = r.xmax;
    ymax = r.ymax;
}

bool DRect3::contains(const DPoint3& p) const {
    return xmin <= p.x && p.x <= xmax && ymin <= p.y && p.y <= ymax && zmin <= p.z && p.z <= zmax;
}
