// A piece of a cubic spline: points, tangents, the nearest point and its uses.
#include "shapes/CubicSegment.h"

#include <atomic>
#include <cmath>
#include <cstdint>

#include "math/CubicRoots.h"

namespace {

constexpr double no_limit = (double)1e37f;
constexpr double no_curvature = (double)1e-37f;

std::atomic<uint64_t> stamps{0};

// The last nearest point found on this thread: signed distance and normal are
// asked at the same point one after the other, and the pool's workers each keep
// their own.
struct NearestCache {
    uint64_t stamp = UINT64_MAX;
    double qx = 1e300, qy = 1e300;
};
thread_local NearestCache cache_key;

// Roots t in (0, 1) of a t^2 + b t + c = 0, appended to out; returns their count.
int unit_quadratic_roots(double a, double b, double c, double out[2]) {
    int n = 0;
    auto keep = [&](double t) {
        if (t > 0 && t < 1) out[n++] = t;
    };
    if (a == 0) {
        if (b != 0) keep(-c / b);
        return n;
    }
    double disc = b * b - 4 * a * c;
    if (disc < 0) return 0;
    double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
    keep(q / a);
    if (q != 0) keep(c / q);
    return n;
}

} // namespace

void CubicSegment::set(double ax0, double ay0, double ax1, double ay1, double axss0, double ayss0,
                       double axss1, double ayss1, double ah) {
    x0 = ax0;
    y0 = ay0;
    x1 = ax1;
    y1 = ay1;
    xss0 = axss0;
    yss0 = ayss0;
    xss1 = axss1;
    yss1 = ayss1;
    h = ah;
    hinv = ah != 0 ? 1 / ah : 0;
    stamp = ++stamps;
}

DPoint3 CubicSegment::point_at(double s) const {
    double t = s * hinv, A = 1 - t, B = t;
    double k = h * h / 6;
    double ca = (A * A * A - A) * k, cb = (B * B * B - B) * k;
    return {A * x0 + B * x1 + ca * xss0 + cb * xss1, A * y0 + B * y1 + ca * yss0 + cb * yss1, 0};
}

DPoint2 CubicSegment::tangent_at(double s) const {
    double t = s * hinv, A = 1 - t, B = t;
    double ka = (3 * A * A - 1) * h / 6, kb = (3 * B * B - 1) * h / 6;
    return {(x1 - x0) * hinv - ka * xss0 + kb * xss1, (y1 - y0) * hinv - ka * yss0 + kb * yss1};
}

double CubicSegment::nearest(const DPoint3& p) const {
    auto dist = [&](double s) {
        DPoint3 q = point_at(s);
        return std::hypot(q.x - p.x, q.y - p.y);
    };
    double a = 0, b = h;
    double fa = std::hypot(x0 - p.x, y0 - p.y), fb = std::hypot(x1 - p.x, y1 - p.y);
    double c = a + 0.38197 * (b - a), d = a + 0.61803 * (b - a);
    double fc = dist(c), fd = dist(d);
    while (b - a > 1e-5 * h) {
        if (fc < fd) {
            b = d;
            fb = fd;
            d = c;
            fd = fc;
            c = a + 0.38197 * (b - a);
            fc = dist(c);
        } else {
            a = c;
            fa = fc;
            c = d;
            fc = fd;
            d = a + 0.61803 * (b - a);
            fd = dist(d);
        }
    }
    double best = c, fbest = fc;
    if (fd < fbest) best = d, fbest = fd;
    if (fa < fbest) best = a, fbest = fa;
    if (fb < fbest) best = b;
    return best < 0 ? 0 : best > h ? h : best;
}

double CubicSegment::curvature_radius(const DPoint3& p) const {
    double t = nearest(p) * hinv;
    double kx = (1 - t) * xss0 + t * xss1, ky = (1 - t) * yss0 + t * yss1;
    double kappa = std::hypot(kx, ky);
    return kappa > no_curvature ? 1 / kappa : no_limit;
}

int CubicSegment::ray_crossings(const DPoint3& p) const {
    double k = h * h / 6;
    CubicRoots roots(0, 0);
    roots.solve(k * (yss1 - yss0), 3 * k * yss0, (y1 - y0) - k * (2 * yss0 + yss1), y0 - p.y);
    int n = 0;
    for (int i = 1; i <= roots.roots.length(); ++i) {
        double t = roots.roots[i];
        // A point level with an end joint has the exact root 0 or 1 there, which the
        // solver may place just inside; that joint belongs to the joint rule.
        if ((p.y == y0 && t < 1e-9) || (p.y == y1 && t > 1 - 1e-9)) continue;
        if (point_at(t * h).x < p.x) ++n;
    }
    return n;
}

const CubicSegment::Nearest& CubicSegment::nearest_cached(const DPoint3& p) const {
    thread_local Nearest found;
    if (cache_key.stamp == stamp && cache_key.qx == p.x && cache_key.qy == p.y) return found;
    double s = nearest(p);
    DPoint3 q = point_at(s);
    DPoint2 t = tangent_at(s);
    double d = std::hypot(q.x - p.x, q.y - p.y);
    // Positive on the side the normal (the tangent turned clockwise) points to, as the
    // face functions of lines and arcs are, so that the normal is the gradient.
    if ((q.x - p.x) * t.y - t.x * (q.y - p.y) > 0) d = -d;
    found = {s, d, t};
    cache_key = {stamp, p.x, p.y};
    return found;
}

double CubicSegment::signed_distance(const DPoint3& p) const {
    return nearest_cached(p).distance;
}

DPoint3 CubicSegment::normal(const DPoint3& p) const {
    const DPoint2& t = nearest_cached(p).tangent;
    return {t.y, -t.x, 0};
}

void CubicSegment::widen_box(DRect3& box) const {
    double k = h * h / 6;
    // dx/dt of the cubic in t, for x and for y.
    const double coef[2][3] = {
        {3 * k * (xss1 - xss0), 6 * k * xss0, (x1 - x0) - k * (2 * xss0 + xss1)},
        {3 * k * (yss1 - yss0), 6 * k * yss0, (y1 - y0) - k * (2 * yss0 + yss1)}};
    for (const auto& c : coef) {
        double t[2];
        int n = unit_quadratic_roots(c[0], c[1], c[2], t);
        for (int i = 0; i < n; ++i) {
            DPoint3 q = point_at(t[i] * h);
            box.include_xy(q.x, q.y);
        }
    }
}
