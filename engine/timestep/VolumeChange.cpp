/*
 * Measures how strongly one time step of node motion distorts each cell, and reduces that to a
 * single error with the worst cell. Corners are advanced along their velocities, old and new
 * measures are compared as ratios, and the largest size and shape errors compete after scaling by
 * their own limits. Segments take a separate path through a norm over the cells.
 */
#include "timestep/VolumeChange.h"

#include <cmath>

#include "math/TetraShape.h"
#include "math/TriShape.h"
#include "sparse/NormAccumulator.h"

namespace {

DPoint3 moved(const DPoint3& p, const DPoint3& q, double dt) {
    return {p.x + dt * q.x, p.y + dt * q.y, p.z + dt * q.z};
}

double area(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Six times the signed volume, as area is twice the signed area; the factors cancel in the ratios,
// while the sign reveals a cell that turned over.
double volume(const DPoint3& a, const DPoint3& b, const DPoint3& c, const DPoint3& d) {
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double wx = d.x - a.x, wy = d.y - a.y, wz = d.z - a.z;
    return ux * (vy * wz - vz * wy) - uy * (vx * wz - vz * wx) + uz * (vx * wy - vy * wx);
}

// The size ratio of a cell from its old and predicted measures; 4 (inverted)
// when either is zero or the sign changed.
double size_ratio(double old_size, double new_size, double grow) {
    if (old_size == 0 || new_size == 0) return 4;
    // A sign change makes both candidates negative, so the maximum is negative too and the result
    // is 4. For a tetrahedron that halves, grow is 2 * 1 / 0.5 - 1 = 3 and beats 0.5; for one that
    // doubles, 2 beats 0.
    const double r = std::max(grow, new_size / old_size);
    return r < 0 ? 4 : r;
}

} // namespace

TetraVolumeChange tetra_volume_change(const DPoint3 corners[4], const DPoint3 velocities[4],
                                      double dt) {
    TetraVolumeChange t;
    DPoint3 n[4];
    for (int k = 0; k < 4; k++)
        n[k] = moved(corners[k], velocities[k], dt);
    t.old_volume = volume(corners[0], corners[1], corners[2], corners[3]);
    t.predicted = volume(n[0], n[1], n[2], n[3]);
    t.ratio = size_ratio(t.old_volume, t.predicted,
                         t.predicted != 0 ? 2 * t.old_volume / t.predicted - 1 : 0);
    t.error = std::fabs(std::sqrt(t.ratio) - 1);
    return t;
}

Deformation volume_change(int dim, const std::vector<DPoint3>& corners,
                          const std::vector<DPoint3>& velocities, double dt,
                          const DeformationLimits& limits) {
    Deformation out;
    const size_t per = (size_t)dim + 1;
    // An incomplete last cell is dropped by the division. The velocities are indexed like the
    // corners without a check, so they must be at least as many.
    const size_t cells = per > 0 ? corners.size() / per : 0;
    if (dim == 1) {
        NormAccumulator acc(limits.power);
        for (size_t c = 0; c < cells; c++) {
            const DPoint3 &a = corners[per * c], &b = corners[per * c + 1];
            const double L = b.x - a.x;
            const double L1 = L + dt * (velocities[per * c + 1].x - velocities[per * c].x);
            const double r = L == 0 || L1 == 0 ? 4 : std::max(2 * L / L1 - 1, L1 / L);
            const double m = std::fabs(1 - r);
            if (m > 1e-6) acc.add(m, (int)c + 1, 0);
        }
        out.value = acc.norm() * limits.base / limits.volchange;
        out.cell = acc.first_index;
        return out;
    }
    double M = 0, K = 0;
    int mcell = 0, kcell = 0;
    for (size_t c = 0; c < cells; c++) {
        const DPoint3* p = &corners[per * c];
        const DPoint3* q = &velocities[per * c];
        DPoint3 n[4];
        for (size_t k = 0; k < per; k++)
            n[k] = moved(p[k], q[k], dt);
        double r = 0, k = 0;
        if (dim == 2) {
            const double A = area(p[0], p[1], p[2]), A1 = area(n[0], n[1], n[2]);
            // Halving a triangle gives 2.2 and doubling it gives 2, so shrinking weighs slightly
            // more.
            r = size_ratio(A, A1, A1 != 0 ? 1.1 * A / A1 : 0);
            if (A != 0 && A1 != 0) {
                TriShape s0, s1;
                s0.evaluate({p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y});
                s1.evaluate({n[0].x, n[0].y}, {n[1].x, n[1].y}, {n[2].x, n[2].y});
                k = std::fabs(std::sqrt(s1.ratio / s0.ratio) - 1);
            }
        } else {
            const TetraVolumeChange t = tetra_volume_change(p, q, dt);
            const double V = t.old_volume, V1 = t.predicted;
            r = t.ratio;
            // A collapsed cell has no usable shape, so k stays 0 and the size ratio of 4 alone
            // reports it.
            if (V != 0 && V1 != 0) {
                TetraShape s0, s1;
                const double R = std::fabs(s0.evaluate(p[0], p[1], p[2], p[3]));
                const double R1 = std::fabs(s1.evaluate(n[0], n[1], n[2], n[3]));
                if (R1 > 0) k = std::fabs(std::sqrt(R / R1) - 1);
            }
        }
        const double m = std::fabs(std::sqrt(r) - 1);
        // The strict comparison keeps the first of several equally bad cells.
        if (m > M) M = m, mcell = (int)c + 1;
        if (k > K) K = k, kcell = (int)c + 1;
    }
    // A size error equal to volchange comes out as exactly base: with the defaults, 0.3 * 0.002 /
    // 0.3 = 0.002.
    out.value = M * limits.base / limits.volchange;
    out.cell = mcell;
    const double shape = K * limits.base / limits.skewchange;
    if (shape > out.value) {
        out.value = shape;
        out.cell = kcell;
        out.kind = 's';
    }
    return out;
}
