/*
 * Measures one triangle's sides, radii, centres and signed area, and keeps such records in an
 * array that grows on demand. Degenerate input is rejected before any field is written, so a throw
 * leaves the record as it was.
 */
#include "math/TriShape.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "containers/NumText.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

void TriShape::evaluate(const DPoint2& p1, const DPoint2& p2, const DPoint2& p3) {
    TRACE_FN("TriShape::evaluate");
    double bx = p2.x - p1.x, by = p2.y - p1.y;
    double cx = p3.x - p1.x, cy = p3.y - p1.y;
    // Twice the signed area; area and circumcentre derive from it, the radii from Heron's formula.
    double k = bx * cy - by * cx;
    double s1 = std::hypot(p3.x - p2.x, p3.y - p2.y);
    double s2 = std::hypot(p1.x - p3.x, p1.y - p3.y);
    double s3 = std::hypot(bx, by);
    if (k == 0 || !std::isfinite(k)) {
        char msg[320];
        std::snprintf(msg, sizeof msg,
                      "TriShape::evaluate: degenerate triangle (%s,%s) (%s,%s) (%s,%s), "
                      "signed area %s",
                      NumBuf(p1.x).c_str(), NumBuf(p1.y).c_str(), NumBuf(p2.x).c_str(),
                      NumBuf(p2.y).c_str(), NumBuf(p3.x).c_str(), NumBuf(p3.y).c_str(),
                      NumBuf(k / 2).c_str());
        throw RTException(msg, stop_exec);
    }
    side[0] = s1;
    side[1] = s2;
    side[2] = s3;
    longest = shortest = 1;
    // On equal sides this still picks two different numbers: an equilateral triangle gets longest
    // 1 and shortest 2.
    if (s1 < s2)
        longest = 2;
    else
        shortest = 2;
    if (s3 > s1 && s3 > s2) longest = 3;
    if (s3 < s1 && s3 < s2) shortest = 3;
    double perimeter = s1 + s2 + s3;
    double s = perimeter / 2;
    double heron = s * (s - s1) * (s - s2) * (s - s3);
    double a = std::sqrt(heron > 0 ? heron : 0);
    // The floor keeps a sliver's inradius at 0.001 * s or more and its ratio finite. For sides 5,
    // 4, 3: s = 6, a = 6, floor = 0.036, inradius 1, circumradius 2.5.
    double floor = 0.001 * s * s;
    if (a < floor) a = floor;
    inradius = a / s;
    circumradius = s1 * s2 * s3 / (4 * a);
    ratio = circumradius / inradius;
    area = area2 = k / 2;
    incentre = {(s1 * p1.x + s2 * p2.x + s3 * p3.x) / perimeter,
                (s1 * p1.y + s2 * p2.y + s3 * p3.y) / perimeter, 0};
    double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    circumcentre = {p1.x + (cy * b2 - by * c2) / (2 * k), p1.y + (bx * c2 - cx * b2) / (2 * k), 0};
}

TriShapeArray::TriShapeArray(int n, int c) {
    resize(n, c);
}

void TriShapeArray::resize(int n, int c) {
    if (c < n) c = n;
    if (cap < c) {
        TriShape* s = new TriShape[size_t(c) + 1]();
        if (shapes) {
            // The copy includes spare record 0 and needs TriShape to stay trivially copyable.
            // Growth moves the records, so earlier pointers and references become invalid.
            std::memcpy(static_cast<void*>(s), shapes, (size_t(cap) + 1) * sizeof(TriShape));
            delete[] shapes;
        }
        shapes = s;
        cap = c;
    }
    // Shrinking changes just the count; the storage stays.
    count = n;
}

void TriShapeArray::resize_named(int n, int c, const char* nm) {
    name = nm;
    resize(n, c);
}

void TriShapeArray::release() {
    delete[] shapes;
    shapes = nullptr;
    count = 0;
    // A zero cap makes the next non-empty resize allocate again.
    cap = 0;
}
