/*
 * Derives the shape measures of a tetrahedron from the three edge vectors leaving P1. Their cross
 * products serve in turn for the volume, face areas, incentre and circumcentre, so both centres
 * come out relative to P1. The cell array hands its storage work to shared counted-array helpers.
 */
#include "math/TetraShape.h"

#include "containers/CountedList.h"
#include "containers/PointOps.h"

#include <cmath>

using namespace point_ops;

double TetraShape::evaluate(const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                            const DPoint3& p4) {
    const DPoint3 e1 = sub(p2, p1), e2 = sub(p3, p1), e3 = sub(p4, p1);
    double* sq = value + kSqLength;
    sq[1] = dot(sub(p3, p2), sub(p3, p2));
    sq[2] = dot(e2, e2);
    sq[3] = dot(e1, e1);
    sq[4] = dot(e3, e3);
    sq[5] = dot(sub(p4, p2), sub(p4, p2));
    sq[6] = dot(sub(p4, p3), sub(p4, p3));
    longest = shortest = 1;
    // Strict comparisons let the lowest edge number win a tie.
    for (int k = 2; k <= 6; k++) {
        if (sq[k] > sq[longest]) longest = static_cast<uint8_t>(k);
        if (sq[k] < sq[shortest]) shortest = static_cast<uint8_t>(k);
    }

    const DPoint3 c23 = cross(e2, e3), c31 = cross(e3, e1), c12 = cross(e1, e2);
    const double d = dot(e1, c23); // six times the signed volume
    value[kVolume] = std::fabs(d) / 6.0;

    // Doubled face areas.
    const double a1 = norm(c23), a2 = norm(c31), a3 = norm(c12);
    // The face vectors of a closed solid sum to zero, so the sum of these three gives the face
    // opposite P1.
    const double a4 = norm({c23.x + c31.x + c12.x, c23.y + c31.y + c12.y, c23.z + c31.z + c12.z});
    const double area = a1 + a2 + a3 + a4;
    const double r = area != 0.0 ? 1.0 / area : 0.0; // all corners equal: no faces

    // The inradius is 3V / surface, which reduces to d / area. For the unit corner tetrahedron, d
    // = 1 and area = 3 + sqrt(3), giving 0.211.
    value[kInradius] = d * r;
    // Each corner is weighted by its opposite face; P1 is the origin here, so a4 adds nothing.
    value[kIncentre] = (a1 * e1.x + a2 * e2.x + a3 * e3.x) * r;
    value[kIncentre + 1] = (a1 * e1.y + a2 * e2.y + a3 * e3.y) * r;
    value[kIncentre + 2] = (a1 * e1.z + a2 * e2.z + a3 * e3.z) * r;

    if (d != 0.0) {
        const double f = 0.5 / d;
        const DPoint3 cc = {(sq[3] * c23.x + sq[2] * c31.x + sq[4] * c12.x) * f,
                            (sq[3] * c23.y + sq[2] * c31.y + sq[4] * c12.y) * f,
                            (sq[3] * c23.z + sq[2] * c31.z + sq[4] * c12.z) * f};
        value[kCircumcentre] = cc.x;
        value[kCircumcentre + 1] = cc.y;
        value[kCircumcentre + 2] = cc.z;
        value[kCircumradius] = d > 0.0 ? norm(cc) : -norm(cc);
    } else {
        // Flat: the circumsphere is at infinity.
        value[kCircumcentre] = value[kCircumcentre + 1] = value[kCircumcentre + 2] = 0.0;
        value[kCircumradius] = kFlatRatio;
    }

    for (int k = 1; k <= 6; k++)
        value[kLength + k] = std::sqrt(sq[k]);
    // Both radii carry the sign of d, so the ratio is positive.
    value[kRatio] = d != 0.0 ? value[kCircumradius] / value[kInradius] : kFlatRatio;
    return value[kRatio];
}

CellArray::CellArray(int32_t n, int32_t cap) {
    resize(n, cap);
}

void CellArray::resize(int32_t n, int32_t cap) {
    counted_detail::resize(count, capacity, elements, n, cap);
}

void CellArray::release() noexcept {
    counted_detail::release(count, capacity, elements);
}
