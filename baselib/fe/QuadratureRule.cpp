/*
 * Turns a shape and a point count into the nodes and weights of a numerical integration rule.
 * select sizes both lists and then hands over to the filler of the shape, which copies tabulated
 * values or computes them in symmetric groups of points. The triangle and tetrahedron fillers
 * advance one running index, so a case must put down exactly n points. The last barycentric
 * coordinate is derived from the others, which keeps the sum of each point at 1 up to rounding.
 */
#include "fe/QuadratureRule.h"

#include <cmath>
#include <cstdio>

#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

namespace {

// Does not return, so in set_line the pointers x and w are set whenever the loop after the switch
// is reached.
[[noreturn]] void illegal_selector(int shape, int n) {
    char text[128];
    snprintf(text, sizeof text, "Illegal Quadrature selector: shape %d, %d points", shape, n);
    Exec_Error(text);
}

// Gauss-Legendre nodes on [0, 1] (ascending) and weights summing to 1.
const double line2_x[] = {0.21132486540518713, 0.7886751345948129};
const double line2_w[] = {0.5, 0.5};
// An n-point Gauss-Legendre rule is exact for polynomials up to degree 2n - 1, here 5. Nodes
// mirror about 0.5: 0.1127 + 0.8873 = 1.
const double line3_x[] = {0.1127016653792583, 0.5, 0.8872983346207417};
const double line3_w[] = {0.27777777777777778, 0.44444444444444444, 0.27777777777777778};
const double line4_x[] = {0.06943184420297371, 0.33000947820757187, 0.6699905217924281,
                          0.9305681557970262};
const double line4_w[] = {0.17392742256872684, 0.3260725774312731, 0.3260725774312731,
                          0.17392742256872684};
const double line5_x[] = {0.04691007703066802, 0.23076534494715845, 0.5, 0.7692346550528415,
                          0.9530899229693319};
const double line5_w[] = {0.11846344252809471, 0.2393143352496831, 0.28444444444444444,
                          0.2393143352496831, 0.11846344252809471};
const double line7_x[] = {0.025446043828620757, 0.12923440720030277, 0.2970774243113014, 0.5,
                          0.7029225756886985,   0.8707655927996972,  0.9745539561713792};
const double line7_w[] = {0.06474248308443532, 0.1398526957446383,  0.19091502525255916,
                          0.20897959183673469, 0.19091502525255916, 0.1398526957446383,
                          0.06474248308443532};
const double line9_x[] = {
    0.015919880246186957, 0.08198444633668212, 0.19331428364970482, 0.33787328829809554, 0.5,
    0.6621267117019045,   0.8066857163502952,  0.9180155536633179,  0.984080119753813};
const double line9_w[] = {0.04063719418078736, 0.09032408034742856, 0.13030534820146783,
                          0.1561735385200014,  0.16511967750062984, 0.1561735385200014,
                          0.13030534820146783, 0.09032408034742856, 0.04063719418078736};

} // namespace

void QuadratureRule::select(int s, int n) {
    TRACE_FN("QuadratureRule::select");
    // The current count is read from weights. A fresh object has shape 0 but no points, so
    // select(point, 1) still fills it.
    if (s < 0 || (s == shape && n == weights.length())) return;
    shape = s;
    // No rule has fewer than one point; filling point 1 of an empty list would overrun.
    if (n < 1) illegal_selector(s, n);
    // The fillers index 1..n without resizing, so both lists need their length before the switch.
    points.resize(n, n);
    weights.resize(n, n);
    switch (s) {
    case point:
        // A point has a single node whatever count is asked for: select(point, 4) ends with one
        // point of weight 1 and count() is 1.
        if (n > 1) {
            points.resize(1, 1);
            weights.resize(1, 1);
        }
        points[1].lam[0] = 1;
        weights[1] = 1;
        break;
    case line:
        set_line(n);
        break;
    case triangle:
        set_triangle(n);
        break;
    case tetrahedron:
        set_tetrahedron(n);
        break;
    default:
        illegal_selector(s, n);
    }
}

void QuadratureRule::set_line(int n) {
    TRACE_FN("QuadratureRule::set_line");
    const double* x;
    const double* w;
    switch (n) {
    case 2:
        x = line2_x, w = line2_w;
        break;
    case 3:
        x = line3_x, w = line3_w;
        break;
    case 4:
        x = line4_x, w = line4_w;
        break;
    case 5:
        x = line5_x, w = line5_w;
        break;
    case 7:
        x = line7_x, w = line7_w;
        break;
    case 9:
        x = line9_x, w = line9_w;
        break;
    default:
        illegal_selector(line, n);
    }
    for (int k = 1; k <= n; k++) {
        // The tabulated node becomes the coordinate of vertex 1, so the points run from vertex 2
        // towards vertex 1; the first of the 2-point rule is (0.2113, 0.7887).
        points[k].set(x[k - 1], 1 - x[k - 1]);
        weights[k] = w[k - 1];
    }
}

void QuadratureRule::set_triangle(int n) {
    TRACE_FN("QuadratureRule::set_triangle");
    const double t = 1.0 / 3.0;
    int k = 0;
    auto put = [&](double l1, double l2, double w) {
        ++k;
        points[k].set(l1, l2, 1 - l1 - l2);
        weights[k] = w;
    };
    switch (n) {
    case 3:
        put(1.0 / 6, 1.0 / 6, t);
        put(2.0 / 3, 1.0 / 6, t);
        put(1.0 / 6, 2.0 / 3, t);
        break;
    case 4:
        // The centroid has a negative weight, balanced by the other three: -27/48 + 3 * 25/48 = 1.
        put(t, t, -27.0 / 48);
        put(0.6, 0.2, 25.0 / 48);
        put(0.2, 0.6, 25.0 / 48);
        put(0.2, 0.2, 25.0 / 48);
        break;
    case 7: {
        // Here a = 0.1013, b = 0.4701 and c = 0.0597. Each group has three points, and 3 * (wa +
        // wb) = 3 * 310/1200 = 0.775, which the centroid's 0.225 completes to 1.
        const double s = std::sqrt(15.0);
        const double a = (6 - s) / 21, wa = (155 - s) / 1200;
        const double b = (6 + s) / 21, c = 1 - 2 * b, wb = (155 + s) / 1200;
        put(a, a, wa);
        put(1 - 2 * a, a, wa);
        put(a, 1 - 2 * a, wa);
        put(b, c, wb);
        put(b, b, wb);
        put(c, b, wb);
        put(t, t, 0.225);
        break;
    }
    case 13: {
        const double e = 0.065130102902216, we = 0.053347235608838;
        // f, g and h = 0.6384 all differ, so this group needs all six permutations, while e and i
        // give three points each.
        const double f = 0.048690315425316, g = 0.312865496004874, h = 1 - f - g;
        const double wf = 0.077113760890257;
        const double i = 0.260345966079040, wi = 0.175615257433208;
        put(e, e, we);
        put(1 - 2 * e, e, we);
        put(e, 1 - 2 * e, we);
        put(g, f, wf);
        put(h, g, wf);
        put(f, h, wf);
        put(h, f, wf);
        put(g, h, wf);
        put(f, g, wf);
        put(i, i, wi);
        put(1 - 2 * i, i, wi);
        put(i, 1 - 2 * i, wi);
        put(t, t, -0.149570044467682);
        break;
    }
    default:
        illegal_selector(triangle, n);
    }
}

void QuadratureRule::set_tetrahedron(int n) {
    TRACE_FN("QuadratureRule::set_tetrahedron");
    int k = 0;
    auto put = [&](double l1, double l2, double l3, double w) {
        ++k;
        points[k].set(l1, l2, l3, 1 - l1 - l2 - l3);
        weights[k] = w;
    };
    switch (n) {
    case 5: {
        const double h = 0.5, s = 1.0 / 6;
        // The weights give -0.8 + 4 * 0.45 = 1. In the last put the fourth coordinate becomes 1 -
        // 3/6 = 1/2, the vertex 4 counterpart of the three before it.
        put(0.25, 0.25, 0.25, -0.8);
        put(h, s, s, 0.45);
        put(s, h, s, 0.45);
        put(s, s, h, 0.45);
        put(s, s, s, 0.45);
        break;
    }
    case 15: {
        const double s = std::sqrt(15.0);
        put(0.25, 0.25, 0.25, 16.0 / 135);
        for (int sign = 1; sign >= -1; sign -= 2) {
            // 3a + b = 1 for either sign, so put(a, a, a) leaves b to vertex 4 and the group has
            // four points. The signs give a = 0.0920, b = 0.7241 and a = 0.3198, b = 0.0406.
            const double a = (7 - sign * s) / 34, b = (13 + sign * 3 * s) / 34;
            const double w = (2665 + sign * 14 * s) / 37800;
            put(a, a, a, w);
            put(b, a, a, w);
            put(a, b, a, w);
            put(a, a, b, w);
        }
        // 2c + 2d = 1 with c = 0.0564 and d = 0.4436, so two coordinates are c and two are d,
        // which allows six arrangements.
        const double c = (10 - 2 * s) / 40, d = (10 + 2 * s) / 40, w = 10.0 / 189;
        put(c, c, d, w);
        put(c, d, c, w);
        put(c, d, d, w);
        put(d, c, c, w);
        put(d, c, d, w);
        put(d, d, c, w);
        break;
    }
    default:
        illegal_selector(tetrahedron, n);
    }
}
