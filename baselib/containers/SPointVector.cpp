/*
 * Clips against the x limits first, then y, using side codes of -1, 0 and 1 per coordinate.
 */
#include "containers/SPointVector.h"

namespace {

int code(float v, float lo, float hi) {
    return v < lo ? -1 : (v > hi ? 1 : 0);
}

bool same_side(int a, int b) {
    return a != 0 && a == b;
}

} // namespace

int clip_segment2(const SRect& r, SPoint& p1, SPoint& p2, const SPoint& q1, const SPoint& q2) {
    p1 = q1;
    p2 = q2;
    int x1 = code(p1.x, r.xmin, r.xmax), x2 = code(p2.x, r.xmin, r.xmax);
    int y1 = code(p1.y, r.ymin, r.ymax), y2 = code(p2.y, r.ymin, r.ymax);
    if (same_side(x1, x2) || same_side(y1, y2)) return 4;
    int bits = 0;
    if (x1 != 0) {
        float xe = x1 < 0 ? r.xmin : r.xmax;
        // The ends have different x codes here, so the divisor is not zero. With limits 0 to 10,
        // (-5,0)-(5,10) moves p1 to (0,5).
        p1.y = ((p2.y - p1.y) * (xe - p1.x)) / (p2.x - p1.x) + p1.y;
        p1.x = xe;
        bits |= 1;
        y1 = code(p1.y, r.ymin, r.ymax);
    }
    if (x2 != 0) {
        float xe = x2 < 0 ? r.xmin : r.xmax;
        p2.y = ((p2.y - p1.y) * (xe - p1.x)) / (p2.x - p1.x) + p1.y;
        p2.x = xe;
        bits |= 2;
        y2 = code(p2.y, r.ymin, r.ymax);
    }
    // Moving an end in x can put both beyond one y limit: (-4,8)-(5,17) becomes (0,12)-(5,17) and
    // is rejected with p1 already changed.
    if (same_side(y1, y2)) return 4;
    if (y1 != 0) {
        float ye = y1 < 0 ? r.ymin : r.ymax;
        p1.x = ((p2.x - p1.x) * (ye - p1.y)) / (p2.y - p1.y) + p1.x;
        p1.y = ye;
        bits |= 1;
    }
    if (y2 != 0) {
        float ye = y2 < 0 ? r.ymin : r.ymax;
        p2.x = ((ye - p1.y) * (p2.x - p1.x)) / (p2.y - p1.y) + p1.x;
        p2.y = ye;
        bits |= 2;
    }
    return bits;
}
