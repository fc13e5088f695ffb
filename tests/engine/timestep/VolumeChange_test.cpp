// The deformation measure of a moving-mesh step against hand-computed sizes
// and circumradius-to-inradius ratios: inverted and collapsed cells, uniform
// growth, a shear, the one-dimensional threshold, and a tetrahedron.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "timestep/VolumeChange.h"

namespace {

const DeformationLimits limits; // B = 0.002, VOLCHANGE 0.3, SKEWCHANGE 1

// Circumradius over inradius of a triangle from its sides.
double ratio(double a, double b, double c) {
    const double s = (a + b + c) / 2, K = std::sqrt(s * (s - a) * (s - b) * (s - c));
    return (a * b * c / (4 * K)) / (K / s);
}

// Velocities that take the corners to `to` in one step of dt = 1.
std::vector<DPoint3> towards(const std::vector<DPoint3>& from, const std::vector<DPoint3>& to) {
    std::vector<DPoint3> q;
    for (size_t i = 0; i < from.size(); i++)
        q.push_back({to[i].x - from[i].x, to[i].y - from[i].y, to[i].z - from[i].z});
    return q;
}

const std::vector<DPoint3> triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

TEST(VolumeChange, TrianglesBySizeAndShape) {
    const double B = limits.base, still = std::sqrt(1.1) - 1; // 1.1 A / A' of an unmoved cell
    struct {
        const char* what;
        std::vector<DPoint3> to;
        double expected;
        char kind;
    } cases[] = {
        {"unmoved", triangle, still * B / 0.3, 'x'},
        {"flipped through its side", {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}}, B / 0.3, 'x'},
        {"collapsed onto its side", {{0, 0, 0}, {1, 0, 0}, {0.5, 0, 0}}, B / 0.3, 'x'},
        {"grown by 1.1", {{0, 0, 0}, {1.1, 0, 0}, {0, 1.1, 0}}, 0.1 * B / 0.3, 'x'},
        {"sheared at equal area",
         {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}},
         std::fabs(
             std::sqrt(ratio(std::sqrt(2.0), std::sqrt(5.0), 1) / ratio(1, 1, std::sqrt(2.0))) -
             1) *
             B / 1,
         's'},
    };
    for (const auto& c : cases) {
        const Deformation d = volume_change(2, triangle, towards(triangle, c.to), 1, limits);
        EXPECT_NEAR(d.value, c.expected, 1e-12) << c.what;
        EXPECT_EQ(d.kind, c.kind) << c.what;
        EXPECT_EQ(d.cell, 1) << c.what;
    }
}

TEST(VolumeChange, TheWorstCellIsNamed) {
    std::vector<DPoint3> p = triangle, to = triangle;
    for (const DPoint3& x : triangle)
        p.push_back({x.x + 5, x.y, 0});
    to.insert(to.end(), {{5, 0, 0}, {6, 0, 0}, {5, -1, 0}}); // the second flips
    const Deformation d = volume_change(2, p, towards(p, to), 1, limits);
    EXPECT_EQ(d.cell, 2);
    EXPECT_NEAR(d.value, limits.base / 0.3, 1e-12);
}

TEST(VolumeChange, OneDimensionIgnoresTinyChanges) {
    const std::vector<DPoint3> cells = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {3, 0, 0}};
    // The first cell grows by 5e-7 of its length, the second by 10 per cent.
    std::vector<DPoint3> q = {{0, 0, 0}, {5e-7, 0, 0}, {0, 0, 0}, {0.2, 0, 0}};
    Deformation d = volume_change(1, cells, q, 1, limits);
    EXPECT_NEAR(d.value, 0.1 * limits.base / 0.3, 1e-12);
    EXPECT_EQ(d.cell, 2);
    EXPECT_EQ(d.kind, 'x');
    q[3].x = 0;
    d = volume_change(1, cells, q, 1, limits);
    EXPECT_EQ(d.value, 0);
    // Collapsed to zero length: inverted, |1 - 4| = 3.
    q[1].x = -1;
    d = volume_change(1, cells, q, 1, limits);
    EXPECT_NEAR(d.value, 3 * limits.base / 0.3, 1e-12);
}

TEST(VolumeChange, TetrahedronTurnedInsideOut) {
    const std::vector<DPoint3> t = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::vector<DPoint3> flipped = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    const Deformation d = volume_change(3, t, towards(t, flipped), 1, limits);
    EXPECT_NEAR(d.value, limits.base / 0.3, 1e-12);
    EXPECT_EQ(d.kind, 'x');
    // Unmoved: 2V/V' - 1 = 1, no change of size or shape.
    const std::vector<DPoint3> none(4, DPoint3{0, 0, 0});
    EXPECT_NEAR(volume_change(3, t, none, 1, limits).value, 0, 1e-12);
}

} // namespace
