#include "evaluation/Quadrature.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "containers/PointOps.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

namespace {

using namespace point_ops;

const char* const no_rule = "Quadrature has not been initialized!";

int rule_count(const QuadratureRule* r) {
    return r ? r->count() : 0;
}

bool same_local_gradients(const CellPoint& a, const CellPoint& b) {
    const DMatrix &g = a.bprime, &h = b.bprime;
    return g.same_shape(h) &&
           std::memcmp(g.elem, h.elem, sizeof(double) * (size_t)g.rows * (size_t)g.cols) == 0;
}

DPoint3 map_column(const CellPoint& p, int k) {
    return DPoint3{p.jac[0][k - 1], p.jac[1][k - 1], p.jac[2][k - 1]};
}

// Cell vertex pairs (a, b) of the sides of a triangle and the legs of a tetrahedron.
constexpr int side_pairs[4][2] = {{0, 0}, {2, 3}, {3, 1}, {1, 2}};
constexpr int leg_pairs[7][2] = {{0, 0}, {2, 3}, {3, 1}, {1, 2}, {4, 1}, {4, 2}, {4, 3}};

} // namespace

void QuadraturePoints::bad_index(const char* what, int index, int last) {
    char text[80];
    std::snprintf(text, sizeof text, "Illegal %s %d (1 to %d)", what, index, last);
    Exec_Error(text);
}

void QuadraturePoints::finish_point(CellPoint& p) {
    p.evaluate_basis();
    // Test vectors made from this very b and not written since stand.
    if (p.engine_serial == p.basis_serial && p.basis_serial != 0) return;
    DVector& b = p.b;
    const int n = b.length();
    for (int v = 0; v < 3; v++)
        if (p.engine[v].length() != n) p.engine[v].resize(n, n);
    double* __restrict t0 = p.engine[plain].data();
    double* __restrict t1 = p.engine[perturbation].data();
    double* __restrict t2 = p.engine[upwinded].data();
    const double* __restrict s = b.data();
    for (int i = 1; i <= n; i++) {
        t0[i] = s[i];
        t1[i] = 0;
        t2[i] = s[i];
    }
    p.engine_serial = p.basis_serial;
}

void QuadraturePoints::volume_weights() {
    const int n = rule_count(volume_rule);
    if (n == 0) {
        TRACE_FN("QuadraturePoints::volume_weights");
        Fatal_Error(no_rule);
    }
    volume.resize(n, n);
    volume_count = n;
    if (gradient_checks.size() < (size_t)n + 1) gradient_checks.resize((size_t)n + 1);
    cell_measure = 0;
    const bool affine = !context->curved;
    for (int i = 1; i <= n; i++) {
        CellPoint& p = volume[i];
        p.set_cell(context);
        if (affine && i > 1)
            p.set_local_affine(volume_rule->points[i], volume[1]);
        else
            p.set_local(volume_rule->points[i]);
        p.weight = volume_rule->weights[i] * p.measure;
        cell_measure += p.weight;
        finish_point(p);
        GradientCheck& g = gradient_checks[(size_t)i];
        g.same = false;
        if (!affine || i == 1) continue;
        const CellPoint& o = volume[i - 1];
        if (g.serial != p.basis_serial || g.previous != o.basis_serial) {
            g.serial = p.basis_serial;
            g.previous = o.basis_serial;
            g.same_table = same_local_gradients(p, o);
        }
        g.same = g.same_table;
    }
}

void QuadraturePoints::surface_weights() {
    TRACE_FN("QuadraturePoints::surface_weights");
    const int n = rule_count(side_rule);
    if (n < 1) Fatal_Error(no_rule);
    const int d = context->dimension;
    for (int i = 1; i <= d + 1; i++) {
        CellPointList& list = sides[i];
        list.resize(n, n);
        for (int k = 1; k <= n; k++) {
            CellPoint& p = list[k];
            p.set_cell(context);
            const LocalCoords& row = side_rule->points[k];
            LocalCoords l;
            for (int j = 1, r = 0; j <= d + 1; j++)
                l.lam[j - 1] = j == i ? 0 : row.lam[r++];
            p.set_local(l);
            surfw(p, side_rule->weights[k], i, d);
            finish_point(p);
            p.side = (uint8_t)i;
        }
    }
    side_count = n;
}

void QuadraturePoints::surfw(CellPoint& p, double omega, int side, int dimension) {
    switch (dimension) {
    case 1:
        p.weight = omega;
        p.weighted[0] = omega;
        p.weighted[1] = p.weighted[2] = 0;
        return;
    case 2: {
        const DPoint3 t1 = map_column(p, 1), t2 = map_column(p, 2);
        double wx = 0, wy = 0;
        switch (side) {
        case 1:
            wx = -t2.y, wy = t2.x;
            break;
        case 2:
            wx = t1.y, wy = -t1.x;
            break;
        case 3:
            wx = t2.y - t1.y, wy = t1.x - t2.x;
            break;
        }
        p.weighted[0] = omega * wx;
        p.weighted[1] = omega * wy;
        p.weighted[2] = 0;
        break;
    }
    case 3: {
        const DPoint3 t1 = map_column(p, 1), t2 = map_column(p, 2), t3 = map_column(p, 3);
        DPoint3 a = {0, 0, 0};
        switch (side) {
        case 1:
            a = cross(t2, t3);
            break;
        case 2:
            a = cross(t3, t1);
            break;
        case 3:
            a = cross(t1, t2);
            break;
        case 4:
            a = cross(sub(t3, t1), sub(t2, t1));
            break;
        }
        const double h = 0.5 * omega;
        p.weighted[0] = h * a.x;
        p.weighted[1] = h * a.y;
        p.weighted[2] = h * a.z;
        break;
    }
    default:
        p.weight = 0;
        p.weighted[0] = p.weighted[1] = p.weighted[2] = 0;
        return;
    }
    const double* w = p.weighted;
    const double m = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    p.weight = omega < 0 ? -m : m;
}

void QuadraturePoints::leg_weights(int leg) {
    TRACE_FN("QuadraturePoints::leg_weights");
    const int n = rule_count(leg_rule);
    if (n <= 0) Fatal_Error(no_rule);
    if (leg < 1 || leg > 6) bad_index("leg", leg, 6);
    leg_count = n;
    CellPointList& list = legs[leg];
    list.resize(n, n);
    for (int k = 1; k <= n; k++) {
        CellPoint& p = list[k];
        p.set_cell(context);
        const double a = leg_rule->points[k].lam[0], b = leg_rule->points[k].lam[1];
        LocalCoords l;
        switch (leg) {
        case 1:
            l.set(0, a, b, 1 - a - b);
            break;
        case 2:
            l.set(a, 0, b, 1 - a - b);
            break;
        case 3:
            l.set(a, b, 0, 1 - a - b);
            break;
        case 4:
            l.set(a, 0, 0, 1 - a);
            break;
        case 5:
            l.set(0, a, 0, 1 - a);
            break;
        case 6:
            l.set(0, 0, a, 1 - a);
            break;
        }
        p.set_local(l);
        const DPoint3 t1 = map_column(p, 1), t2 = map_column(p, 2), t3 = map_column(p, 3);
        DPoint3 L = {0, 0, 0};
        switch (leg) {
        case 1:
            L = sub(t3, t2);
            break;
        case 2:
            L = sub(t1, t3);
            break;
        case 3:
            L = sub(t2, t1);
            break;
        case 4:
            L = t1;
            break;
        case 5:
            L = t2;
            break;
        case 6:
            L = t3;
            break;
        }
        const double omega = leg_rule->weights[k];
        p.weight = norm(L) * omega;
        p.weighted[0] = omega * L.x;
        p.weighted[1] = omega * L.y;
        p.weighted[2] = omega * L.z;
        finish_point(p);
        p.leg = (uint8_t)leg;
    }
}

void QuadraturePoints::galerkin_weights(DVector& out, int tag, int kind) {
    CellPoint& p = *current;
    if (tag != 0) {
        if (tag < 1 || tag > 3) Exec_Error("Illegal Coord");
        if (!p.gradients_valid) p.evaluate_derivatives();
        out.copy(tag == 1 ? p.bx : tag == 2 ? p.by : p.bz);
        return;
    }
    switch (kind) {
    case 1:
        out.copy(p.engine[plain]);
        break;
    case 2:
        out.copy(p.engine[perturbation]);
        break;
    case 3:
        out.copy(p.engine[upwinded]);
        break;
    default:
        break;
    }
}

void QuadraturePoints::basis_values_at(CellPoint& p, DVector& out, int tag1, int tag2, int tag3) {
    if (tag1 == 0 && tag2 == 0 && tag3 == 0) {
        if (!p.values_valid) p.evaluate_basis();
        out.copy(p.b);
        return;
    }
    if (tag2 == 0 && tag3 == 0) {
        if (tag1 < 1 || tag1 > 3) return;
        if (!p.gradients_valid) p.evaluate_derivatives();
        out.copy(tag1 == 1 ? p.bx : tag1 == 2 ? p.by : p.bz);
        return;
    }
    if (!p.values_valid) p.evaluate_basis();
    if (tag3 == 0)
        p.basis_second_derivative(out, tag1 * 8 + tag2);
    else
        p.basis_third_derivative(out);
}

void QuadraturePoints::tangent_setup(int side, int leg) {
    TRACE_FN("QuadraturePoints::tangent_setup");
    const CellContext& c = *context;
    const bool by_leg = leg > 0;
    if (by_leg ? leg > 6 : side < 1 || side > 3) return;
    BoundaryEdge e;
    if (!edge_lookup || !edge_lookup(by_leg ? 0 : c.sides[side], by_leg ? c.legs[leg] : 0, e))
        return;
    for (int i = 0; i < signed_edge_count; i++)
        if (std::abs(signed_edges[i]) == e.number) {
            tangent_factor = signed_edges[i] > 0 ? 1.0 : -1.0;
            break;
        }
    const int* pair = by_leg ? leg_pairs[leg] : side_pairs[side];
    const DPoint3 D = sub(e.end, e.start);
    const DPoint3 E = sub(c.vertices[pair[1]], c.vertices[pair[0]]);
    if (dot(D, E) < 0) tangent_factor = -tangent_factor;
}

double QuadraturePoints::vsize(const DPoint3& u) const {
    const CellContext& c = *context;
    const DPoint3* P = c.vertices;
    auto along = [&](int i, int j) { return std::fabs(dot(sub(P[j], P[i]), u)); };
    switch (c.dimension) {
    case 1:
        return std::fabs(P[2].x - P[1].x);
    case 2:
        return std::fmax(along(3, 1), std::fmax(along(2, 3), along(1, 2)));
    case 3: {
        double m = 0;
        for (int i = 1; i <= 4; i++)
            for (int j = i + 1; j <= 4; j++)
                m = std::fmax(m, along(i, j));
        return m;
    }
    default:
        return 0;
    }
}

void QuadraturePoints::pair_side(int k, QuadraturePoints& image, int k2) {
    CellPointList &mine = sides[k], &theirs = image.sides[k2];
    const int n = side_count;
    for (int j = 1; j <= n && j <= image.side_count; j++) {
        mine[j].neighbour = &theirs[n + 1 - j];
        theirs[n + 1 - j].neighbour = &mine[j];
    }
}

void QuadraturePoints::unpair_side(int k) {
    for (int j = 1; j <= side_count; j++) {
        CellPoint& p = sides[k][j];
        if (p.neighbour && p.neighbour->neighbour == &p) p.neighbour->neighbour = nullptr;
        p.neighbour = nullptr;
    }
}
