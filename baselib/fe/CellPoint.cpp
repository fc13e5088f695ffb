/*
 * Places a point in the cell loaded in its context and keeps local coordinates, global position
 * and Jacobian in step. Placement from local coordinates maps forward through the geometry tables;
 * placement from a global position inverts the map, first on the straight simplex and then, for
 * curved cells, by a damped Newton iteration. Both end in the Jacobian, whose inverse supplies
 * side normals and whose columns supply tangents. A context must be bound with set_cell and its
 * geometry loaded before a point is placed. Memos let basis tables be reused while the coordinates
 * stay the same.
 */
#include "fe/CellPoint.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "fe/BasisTable.h"
#include "fe/CellContext.h"
#include "fe/ElementBasis.h"
#include "runtime/ExecError.h"
#include "math/Geometry.h"
#include "containers/PointOps.h"
#include "math/SpecialFunctions.h"
#include "runtime/TraceStack.h"

namespace {

using point_ops::cross;
using point_ops::dot;
using point_ops::sub;

// Twice the signed area of (a, b, c) in the x-y plane.
inline double area2(const DPoint3& a, const DPoint3& b, const DPoint3& c) {
    // Positive for counter-clockwise order: (0,0), (1,0), (0,1) gives 1.
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// Entries past the end count as 0. Only the upper bound is tested, so i must be at least 1.
inline double coefficient(const DVector& v, int i) {
    return i <= v.length() ? v.elem[i] : 0.0;
}

} // namespace

CellPoint::CellPoint() {
    b.name = "b";
    bx.name = "bx";
    by.name = "by";
    bz.name = "bz";
    bprime.name = "bprime";
    xb.name = "xb";
    xbprime.name = "xbprime";
    bpp.name = "bpp";
    bpq.name = "bpq";
    bpr.name = "bpr";
    bqq.name = "bqq";
    bqr.name = "bqr";
    brr.name = "brr";
}

int CellPoint::dimension() const {
    return context ? context->dimension : 0;
}

// Run after a placement, because basis values, normals and tangents of the old place no longer
// apply, nor does the side, leg or vertex the point was on.
void CellPoint::clear_flags() {
    side = leg = vertex = 0;
    normal_valid = tangent_valid = values_valid = gradients_valid = 0;
}

// Follows the context, not the loaded cell: in a curved context even a cell without midpoint
// shifts is placed with the geometry kind, while map_kind gives the linear one. Needs a bound
// context.
const BasisKind& CellPoint::placement_kind() const {
    return context->curved ? *context->geometry_kind : *context->linear_kind;
}

// Works from position, so it must run after position is set. The angle is measured towards z, from
// y about the x axis and from x about the y axis. Without an axis, the radius and angle keep their
// old values.
void CellPoint::set_axial() {
    switch (context ? context->axis : 0) {
    case 0:
        break;
    case 'x':
        axial_radius = std::sqrt(position.y * position.y + position.z * position.z);
        axial_angle = atan2_2pi(position.z, position.y);
        break;
    case 'y':
        axial_radius = std::sqrt(position.x * position.x + position.z * position.z);
        axial_angle = atan2_2pi(position.z, position.x);
        break;
    default:
        axial_radius = axial_angle = 0;
    }
}

void CellPoint::set_cell(CellContext* c) {
    context = c;
    // The factors are shared by pointer, not copied, so later changes in the context are seen here
    // and the context must outlive the binding.
    local.orient = c ? c->orient : nullptr;
    const int n = c ? c->function_count : 0, d = c ? c->dimension : 0;
    // Tested before the resizes below, which would hide the mismatch. Resized tables no longer
    // hold the remembered values, so the memo is dropped.
    if (b.length() != n || bprime.rows != d || bprime.cols != n) solution_memo.id = -1;
    if (b.length() != n) b.resize(n, n);
    if (bprime.rows != d || bprime.cols != n) bprime.Resize(d, n, 0);
    clear_flags();
}

// The orientation factors count only for a kind whose functions read them.
bool CellPoint::BasisMemo::matches(const LocalCoords& l, int kind) const {
    if (kind != id) return false;
    const bool o = l.orient != nullptr && reads_orient;
    // Coordinates are compared byte for byte, without a tolerance; the smallest change forces a
    // new evaluation.
    if (o != oriented || std::memcmp(lam, l.lam, sizeof lam) != 0) return false;
    return !o || std::memcmp(orient, l.orient, sizeof orient) == 0;
}

void CellPoint::BasisMemo::keep(const LocalCoords& l, int kind) {
    // Whether a kind reads the factors depends on the kind alone, so it is looked up only when the
    // kind changes. This must precede the assignment of id.
    if (id != kind) reads_orient = ElementBasis::oriented(kind);
    id = kind;
    std::memcpy(lam, l.lam, sizeof lam);
    oriented = l.orient != nullptr && reads_orient;
    if (oriented) std::memcpy(orient, l.orient, sizeof orient);
}

// Only the four coordinates are taken; local.orient stays that of the bound context, whatever l
// carries.
void CellPoint::set_local(const LocalCoords& l) {
    for (int k = 0; k < 4; k++)
        local.lam[k] = l.lam[k];
    const BasisKind& kind = placement_kind();
    // When the cell maps points with the placement kind (a straight cell), the
    // geometry tables the Jacobian reads map the point too.
    const CellContext& c = *context;
    // The kinds differ when a curved context holds a cell without shifts: placement then uses the
    // geometry kind but mapping the linear one, so the tables cannot serve both and map_point does
    // the mapping.
    if (&c.map_kind() == &kind && local.orient == c.orient) {
        const int n = geometry_tables(kind);
        c.map_values_to(position, xb, n);
    } else
        context->map_point(position, local);
    set_axial();
    // On the shared path this finds the tables already in the memo and only sums them with the
    // coefficients.
    jacobian(kind);
    clear_flags();
}

// Fills xb and xbprime at the current local coordinates and returns the number of functions. Both
// tables share one memo, so they must be filled together.
int CellPoint::geometry_tables(const BasisKind& kind) {
    if (geometry_memo.matches(local, kind.id)) return xb.length();
    const int n = ElementBasis::values(local, xb, kind);
    ElementBasis::gradients(local, xbprime, kind);
    // An evaluation that yields no functions is not remembered, so the next call tries again.
    if (n > 0) geometry_memo.keep(local, kind.id);
    return n;
}

// Skips the Jacobian sum by copying the result from placed. That holds only when placed lies in
// the same straight cell, where the Jacobian is the same at every point.
void CellPoint::set_local_affine(const LocalCoords& l, const CellPoint& placed) {
    for (int k = 0; k < 4; k++)
        local.lam[k] = l.lam[k];
    // The linear kind places the point and maps it (as map_point does).
    const BasisKind& kind = *context->linear_kind;
    const int n = geometry_tables(kind);
    context->map_values_to(position, xb, n);
    set_axial();
    std::memcpy(jac, placed.jac, sizeof jac);
    std::memcpy(inv, placed.inv, sizeof inv);
    std::memcpy(extent2, placed.extent2, sizeof extent2);
    determinant = placed.determinant;
    measure = placed.measure;
    clear_flags();
}

// For callers that already know both descriptions of the point. They are taken as given, without a
// check that p is the image of l.
void CellPoint::set_both(const LocalCoords& l, const DPoint3& p) {
    for (int k = 0; k < 4; k++)
        local.lam[k] = l.lam[k];
    position = p;
    set_axial();
    jacobian(placement_kind());
    clear_flags();
}

void CellPoint::set_center() {
    TRACE_FN("CellPoint::set_center");
    const int d = context->dimension;
    const LocalCoords& c = BasisTable::cell_center[d >= 1 && d <= 3 ? d : 0];
    for (int k = 0; k < 4; k++)
        local.lam[k] = c.lam[k];
    context->map_point(position, local);
    set_axial();
    jacobian(placement_kind());
    evaluate_basis();
    // Clears these flags one by one, since clear_flags would also discard the validity of the
    // values evaluated just above.
    gradients_valid = normal_valid = tangent_valid = 0;
}

// Moves the coordinates only. Position and Jacobian still belong to the previous placement, and
// only the basis flags are dropped.
void CellPoint::copy_local(const LocalCoords& l) {
    for (int k = 0; k < 4; k++)
        local.lam[k] = l.lam[k];
    values_valid = gradients_valid = 0;
}

// Sums geometry gradients with the loaded coefficients, then derives the inverse, determinant and
// measure for the dimension. The last local coordinate depends on the others, as they add up to 1,
// so its column of jac is minus the sum of the others.
void CellPoint::jacobian(const BasisKind& kind) {
    const int d = kind.dimension;
    if (d < 1 || d > 3) {
        TRACE_FN("CellPoint::jacobian");
        char text[64];
        snprintf(text, sizeof text, "ILLEGAL JACOBIAN: dimension %d", d);
        Exec_Error(text);
    }
    const int n = geometry_tables(kind);
    // Columns J_k = sum_i dN_i/dxi_k X_i over the coefficients the slices hold.
    DPoint3 J[3] = {};
    const DVector* slices[3] = {&context->xslice, &context->yslice, &context->zslice};
    // The fast path needs a coefficient for each function in x and y, and in z only for 3-D.
    // Otherwise the slower branch sums what each slice holds and treats the rest as 0.
    const bool full = slices[0]->length() >= n && slices[1]->length() >= n;
    if (full && (d < 3 || slices[2]->length() >= n)) {
        // Slices are 1-based with slot 0 unused; the added 1 lets these loops count from 0.
        const double* __restrict X = slices[0]->data() + 1;
        const double* __restrict Y = slices[1]->data() + 1;
        const double* __restrict Z = d == 3 ? slices[2]->data() + 1 : nullptr;
        for (int k = 0; k < d; k++) {
            const double* __restrict g = xbprime.row(k + 1);
            double sx = 0, sy = 0, sz = 0;
            for (int i = 0; i < n; i++) {
                sx += g[i] * X[i];
                sy += g[i] * Y[i];
            }
            if (Z)
                for (int i = 0; i < n; i++)
                    sz += g[i] * Z[i];
            J[k] = {sx, sy, sz};
        }
    } else
        for (int c = 0; c < 3; c++) {
            const int m = n < slices[c]->length() ? n : slices[c]->length();
            if (m <= 0) continue;
            const double* __restrict X = slices[c]->data() + 1;
            for (int k = 0; k < d; k++) {
                const double* __restrict g = xbprime.row(k + 1);
                double s = 0;
                for (int i = 0; i < m; i++)
                    s += g[i] * X[i];
                (c == 0 ? J[k].x : c == 1 ? J[k].y : J[k].z) = s;
            }
        }
    switch (d) {
    case 1: {
        const double m = J[0].x;
        jac[0][0] = m;
        jac[0][1] = -m;
        determinant = -m;
        measure = std::fabs(m);
        extent2[0] = m * m;
        // A zero length would divide by zero, so the factor falls back to 1. For m = 2, t is -0.5
        // and the inverse rows are 0.5 and -0.5, while the determinant is -2 and the measure 2.
        const double t = m != 0 ? 1 / (-m) : 1;
        inv[0][0] = -t;
        inv[1][0] = t;
        inv[0][1] = inv[0][2] = inv[1][1] = inv[1][2] = 0;
        for (int r = 2; r < 4; r++)
            inv[r][0] = inv[r][1] = inv[r][2] = 0;
        break;
    }
    case 2: {
        const double l = J[0].x, h = J[1].x, g = J[0].y, f = J[1].y;
        jac[0][0] = l;
        jac[0][1] = h;
        jac[0][2] = -l - h;
        jac[1][0] = g;
        jac[1][1] = f;
        jac[1][2] = -g - f;
        extent2[0] = l * l + h * h;
        extent2[1] = g * g + f * f;
        const double A = l * f - g * h;
        determinant = A;
        // Unlike the 1-D measure this keeps its sign, so a triangle turned the other way has a
        // negative area.
        measure = A / 2;
        const double B = A != 0 ? 1 / A : 1;
        inv[0][0] = f * B, inv[0][1] = -h * B, inv[0][2] = 0;
        inv[1][0] = -g * B, inv[1][1] = l * B, inv[1][2] = 0;
        // Row k of inv is the gradient of local coordinate k, and the rows sum to 0. With l = 2, f
        // = 3 and g = h = 0 the determinant is 6 and the rows are (1/2, 0), (0, 1/3) and (-1/2,
        // -1/3).
        inv[2][0] = (g - f) * B, inv[2][1] = (h - l) * B, inv[2][2] = 0;
        inv[3][0] = inv[3][1] = inv[3][2] = 0;
        break;
    }
    case 3: {
        for (int k = 0; k < 3; k++) {
            jac[0][k] = J[k].x;
            jac[1][k] = J[k].y;
            jac[2][k] = J[k].z;
        }
        for (int r = 0; r < 3; r++)
            jac[r][3] = -(jac[r][0] + jac[r][1] + jac[r][2]);
        for (int r = 0; r < 3; r++)
            extent2[r] = jac[r][0] * jac[r][0] + jac[r][1] * jac[r][1];
        const DPoint3 c23 = cross(J[1], J[2]), c31 = cross(J[2], J[0]), c12 = cross(J[0], J[1]);
        // The minus sign sets the orientation convention: columns along the x, y and z axes give G
        // = -1 and measure -1/6. The inverse rows carry a second minus, so they remain the true
        // gradients.
        const double G = -dot(J[0], c23);
        determinant = G;
        measure = G / 6;
        const double H = G != 0 ? 1 / G : 1;
        // Each cross product is perpendicular to the other two columns, so scaled by the
        // determinant it becomes one row of the inverse.
        const DPoint3 rows[3] = {c23, c31, c12};
        for (int k = 0; k < 3; k++) {
            inv[k][0] = -rows[k].x * H;
            inv[k][1] = -rows[k].y * H;
            inv[k][2] = -rows[k].z * H;
        }
        for (int c = 0; c < 3; c++)
            inv[3][c] = -(inv[0][c] + inv[1][c] + inv[2][c]);
        break;
    }
    }
}

// The reverse of set_local: finds local coordinates for a given position. With no cell loaded,
// only the position and axial values change and the old local coordinates stay.
void CellPoint::set_global(const DPoint3& p) {
    TRACE_FN("CellPoint::set_global");
    position = p;
    set_axial();
    CellContext& c = *context;
    if (c.cell > 0) {
        switch (c.dimension) {
        case 1: {
            local.set(0.5, 0.5);
            // The Jacobian must come first, because the next line uses its inverse slope. With m =
            // -2 and the second vertex at 2, p.x = 0.5 gives (0.5 - 2) * -0.5 = 0.75 and then
            // 0.25.
            jacobian(*c.geometry_kind);
            local.lam[0] = (p.x - coefficient(c.xslice, 2)) * inv[0][0];
            local.lam[1] = 1 - local.lam[0];
            break;
        }
        case 2: {
            barycentric2(c.vertices[1], c.vertices[2], c.vertices[3], p);
            jacobian(*c.linear_kind);
            const double* l = local.lam;
            // The straight coordinates are the starting guess, refined only near the cell. (3, -2,
            // 0) has square sum 13 and is refined; (5, -4, 0) has 41 and keeps the straight result
            // with the linear Jacobian.
            if (c.curved && l[0] * l[0] + l[1] * l[1] + l[2] * l[2] < 25) solve_curved2(1, 10);
            break;
        }
        case 3: {
            barycentric3(c.vertices[1], c.vertices[2], c.vertices[3], c.vertices[4], p);
            jacobian(*c.linear_kind);
            const double* l = local.lam;
            if (c.curved && l[0] * l[0] + l[1] * l[1] + l[2] * l[2] + l[3] * l[3] < 25)
                solve_curved3(0.5, 10);
            break;
        }
        }
    }
    clear_flags();
    off_side_normal = 0;
}

// Also moves this point to p, so its earlier placement is lost. The test is strict: with tolerance
// 0 a point on the boundary counts as outside, while a smallest coordinate of -0.01 passes with
// tolerance 0.02.
bool CellPoint::contains(const DPoint3& p, double tolerance) {
    TRACE_FN("CellPoint::contains");
    set_global(p);
    return min_local(dimension()) + tolerance > 0;
}

double CellPoint::min_local(int d) const {
    if (d < 1 || d > 3) return 0;
    double m = local.lam[0];
    for (int k = 1; k <= d; k++)
        if (local.lam[k] < m) m = local.lam[k];
    return m;
}

// Side k is where coordinate k vanishes, so the smallest absolute value wins, also for points
// slightly outside. This ranks local coordinates, not distances. Ties go to the higher number:
// (0.1, 0.1, 0.8) gives 2.
int CellPoint::nearest_side(int d) const {
    if (d < 1 || d > 3) return 0;
    int best = 1;
    for (int k = 2; k <= d + 1; k++)
        if (std::fabs(local.lam[k - 1]) <= std::fabs(local.lam[best - 1])) best = k;
    return best;
}

int CellPoint::side_normal() {
    normal_valid = 1;
    if (side >= 1 && side <= 4) {
        // A coordinate grows from its side into the cell, so the negated gradient points outwards.
        // The inverse Jacobian must be current.
        normal = {-inv[side - 1][0], -inv[side - 1][1], -inv[side - 1][2]};
        normalize3(normal);
    } else {
        normal = {0, 0, 0};
        // Away from a side the normal is zero, and off_side_normal decides whether that is
        // reported as valid.
        normal_valid = off_side_normal;
    }
    return normal_valid;
}

int CellPoint::edge_tangent() {
    tangent_valid = 1;
    // Column k is the change of position as coordinate k + 1 grows at the expense of the fourth.
    // Legs 4 to 6 therefore are single columns, and legs 1 to 3 differences of two.
    auto column = [this](int k) { return DPoint3{jac[0][k], jac[1][k], jac[2][k]}; };
    if (dimension() == 3) {
        switch (leg) {
        case 1:
            tangent = sub(column(2), column(1));
            break;
        case 2:
            tangent = sub(column(0), column(2));
            break;
        case 3:
            tangent = sub(column(1), column(0));
            break;
        case 4:
        case 5:
        case 6:
            tangent = column(leg - 4);
            break;
        default:
            tangent_valid = 0;
        }
    } else if (side >= 1 && side <= 3) {
        // The outward normal turned a quarter counter-clockwise; the z component is 0.
        tangent = {inv[side - 1][1], -inv[side - 1][0], 0};
    } else {
        tangent_valid = 0;
    }
    if (tangent_valid)
        normalize3(tangent);
    else
        tangent = {0, 0, 0};
    return tangent_valid;
}

// Returns the length before scaling. A zero vector is passed through unchanged, so a result of 0
// tells the caller that no direction exists.
double unit_vector3(DPoint3& out, const DPoint3& v) {
    const double l = std::sqrt(dot(v, v));
    out = l != 0 ? DPoint3{v.x / l, v.y / l, v.z / l} : v;
    return l;
}

double CellPoint::set_normal(const DPoint3& v) {
    normal_valid = 1;
    return unit_vector3(normal, v);
}

double CellPoint::set_normal_xyz(double x, double y, double z) {
    normal = {x, y, z};
    normal_valid = 1;
    return normalize3(normal);
}

double CellPoint::set_tangent(const DPoint3& v) {
    tangent_valid = 1;
    return unit_vector3(tangent, v);
}

double CellPoint::barycentric1(const DPoint3& p1, const DPoint3& p2, const DPoint3& x) {
    const double dx = p2.x - p1.x, dy = p2.y - p1.y;
    const double t = ((x.x - p1.x) * dx + (x.y - p1.y) * dy) / (dx * dx + dy * dy);
    local.lam[0] = t;
    local.lam[1] = 1 - t;
    return std::fmin(local.lam[0], local.lam[1]);
}

double triangle_barycentric(double out[3], const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                            const DPoint3& x) {
    const double a = area2(p1, p2, p3);
    if (a == 0) {
        // A flat triangle has no such coordinates. The huge negative values make inside tests
        // fail, and their squares keep set_global from starting the curved iteration.
        out[0] = out[1] = out[2] = (double)-1e37f;
    } else {
        // Each coordinate is the share of the triangle opposite its vertex; dividing by the signed
        // total makes the turning sense cancel. For (0,0), (2,0), (0,2) and x = (0.5, 0.5) the
        // shares are 2, 1 and 1 of 4, so 0.5, 0.25 and 0.25.
        out[0] = area2(p2, p3, x) / a;
        out[1] = area2(p3, p1, x) / a;
        out[2] = area2(p1, p2, x) / a;
    }
    return std::fmin(out[0], std::fmin(out[1], out[2]));
}

double tetrahedron_barycentric(double out[4], const DPoint3& p1, const DPoint3& p2,
                               const DPoint3& p3, const DPoint3& p4, const DPoint3& x) {
    Plane3 planes[4];
    // Plane k leaves out vertex k + 1, and the point orders make the signs agree, so a point
    // inside gets four positive values.
    planes[0].through_points(p2, p4, p3);
    planes[1].through_points(p3, p4, p1);
    planes[2].through_points(p1, p4, p2);
    planes[3].through_points(p1, p2, p3);
    // Distance times twice the face area is six times a volume. At x = p4 the last ratio is V / V
    // = 1.
    const double V = planes[3].distance(p4) * planes[3].twice_area;
    double m = 0;
    for (int k = 0; k < 4; k++) {
        out[k] = planes[k].distance(x) * planes[k].twice_area / V;
        m = k == 0 ? out[0] : std::fmin(m, out[k]);
    }
    return m;
}

double CellPoint::barycentric2(const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                               const DPoint3& x) {
    return triangle_barycentric(local.lam, p1, p2, p3, x);
}

double CellPoint::barycentric3(const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                               const DPoint3& p4, const DPoint3& x) {
    return tetrahedron_barycentric(local.lam, p1, p2, p3, p4, x);
}

// Newton iteration for the local coordinates whose curved image is position, starting from those
// in local. No step is longer than h. True means converged; either way the geometry Jacobian at
// the final coordinates is left behind.
bool CellPoint::solve_curved2(double h, int n) {
    TRACE_FN("CellPoint::solve_curved2");
    CellContext& c = *context;
    const DPoint3* P = c.vertices;
    const DPoint3* B = c.midpoint_shift;
    DMatrix& m = c.scratch;
    if (m.rows != 3 || m.cols != 3) m.Resize(3, 3, 0);
    double* l = local.lam;
    for (int it = 0; it < n; it++) {
        const double l1 = l[0], l2 = l[1], l3 = l[2];
        DPoint3 d1, d2, d3, x;
        auto comb = [](const DPoint3& a, double s, const DPoint3& u, double t, const DPoint3& v) {
            return DPoint3{a.x + 4 * (s * u.x + t * v.x), a.y + 4 * (s * u.y + t * v.y),
                           a.z + 4 * (s * u.z + t * v.z)};
        };
        // Partial derivatives of the map summed below. Shift B[i] belongs to the side opposite
        // vertex i and is weighted by 4 times the product of the other two coordinates, which is 1
        // at the midpoint (4 * 0.5 * 0.5).
        d1 = comb(P[1], l3, B[2], l2, B[3]);
        d2 = comb(P[2], l3, B[1], l1, B[3]);
        d3 = comb(P[3], l2, B[1], l1, B[2]);
        x.x = l1 * P[1].x + l2 * P[2].x + l3 * P[3].x +
              4 * (l2 * l3 * B[1].x + l1 * l3 * B[2].x + l1 * l2 * B[3].x);
        x.y = l1 * P[1].y + l2 * P[2].y + l3 * P[3].y +
              4 * (l2 * l3 * B[1].y + l1 * l3 * B[2].y + l1 * l2 * B[3].y);
        m(1, 1) = d1.x, m(1, 2) = d2.x, m(1, 3) = d3.x;
        m(2, 1) = d1.y, m(2, 2) = d2.y, m(2, 3) = d3.y;
        // The third equation makes the step restore a coordinate sum of 1: a sum of 1.1 gives
        // right side 0.1, so the steps add up to -0.1.
        m(3, 1) = m(3, 2) = m(3, 3) = -1;
        double s1, s2, s3;
        // A singular system gives no step: stop iterating and fall back.
        if (!m.solve3(s1, s2, s3, position.x - x.x, position.y - x.y, l1 + l2 + l3 - 1)) break;
        double len2 = s1 * s1 + s2 * s2 + s3 * s3;
        if (len2 > h * h) {
            const double f = h / std::sqrt(len2);
            s1 *= f, s2 *= f, s3 *= f;
            // A shortened step is recorded with length h, so it cannot pass as convergence below.
            len2 = h * h;
        }
        l[0] += s1, l[1] += s2, l[2] += s3;
        if (std::sqrt(len2) < 1e-6) {
            jacobian(*c.geometry_kind);
            return true;
        }
    }
    if (h > 0.001) {
        // Starts over from the straight solution, as the failed iterate may be far off, with a
        // fifth of the step limit and twice the iterations. From h = 1 the limits run 1, 0.2,
        // 0.04, 0.008, 0.0016, 0.00032, and the last one ends the recursion.
        barycentric2(P[1], P[2], P[3], position);
        return solve_curved2(0.2 * h, 2 * n);
    }
    jacobian(*c.geometry_kind);
    return false;
}

// The tetrahedron form of solve_curved2, with four unknowns and shifts on six legs instead of
// three sides.
bool CellPoint::solve_curved3(double h, int n) {
    TRACE_FN("CellPoint::solve_curved3");
    CellContext& c = *context;
    const DPoint3* P = c.vertices;
    const DPoint3* B = c.midpoint_shift;
    DMatrix& m = c.scratch;
    if (m.rows != 4 || m.cols != 4) m.Resize(4, 4, 0);
    double* l = local.lam;
    for (int it = 0; it < n; it++) {
        // x(lam) and its partials in lam_1..lam_4.
        DPoint3 x = {0, 0, 0}, d[4];
        for (int k = 0; k < 4; k++) {
            d[k] = P[k + 1];
            x.x += l[k] * P[k + 1].x;
            x.y += l[k] * P[k + 1].y;
            x.z += l[k] * P[k + 1].z;
        }
        for (int e = 1; e <= 6; e++) {
            // The leg table holds 1-based vertex numbers; l and d count from 0.
            const int a = tetrahedron_leg_vertices[e][0] - 1,
                      bb = tetrahedron_leg_vertices[e][1] - 1;
            const DPoint3& s = B[e];
            const double w = 4 * l[a] * l[bb];
            x.x += w * s.x, x.y += w * s.y, x.z += w * s.z;
            // Product rule: the leg term 4 * l[a] * l[bb] * s contributes to the partials of both
            // its end vertices.
            d[a].x += 4 * l[bb] * s.x, d[a].y += 4 * l[bb] * s.y, d[a].z += 4 * l[bb] * s.z;
            d[bb].x += 4 * l[a] * s.x, d[bb].y += 4 * l[a] * s.y, d[bb].z += 4 * l[a] * s.z;
        }
        for (int k = 0; k < 4; k++) {
            m(1, k + 1) = d[k].x;
            m(2, k + 1) = d[k].y;
            m(3, k + 1) = d[k].z;
            m(4, k + 1) = -1;
        }
        double s[4];
        if (!m.solve4(s[0], s[1], s[2], s[3], position.x - x.x, position.y - x.y, position.z - x.z,
                      l[0] + l[1] + l[2] + l[3] - 1))
            break;
        double len2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3];
        if (len2 > h * h) {
            const double f = h / std::sqrt(len2);
            for (double& v : s)
                v *= f;
            len2 = h * h;
        }
        for (int k = 0; k < 4; k++)
            l[k] += s[k];
        if (std::sqrt(len2) < 1e-6) {
            jacobian(*c.geometry_kind);
            return true;
        }
    }
    if (h > 0.001) {
        // As in the plane case, each retry restarts from the straight coordinates. From h = 0.5
        // the limits are 0.5, 0.1, 0.02, 0.004 and 0.0008.
        barycentric3(P[1], P[2], P[3], P[4], position);
        return solve_curved3(0.2 * h, 2 * n);
    }
    jacobian(*c.geometry_kind);
    return false;
}

// t = 0 gives a and t = 1 gives b; values outside that range extrapolate. The orientation pointer
// of out is left alone.
void interpolate_local(LocalCoords& out, const LocalCoords& a, const LocalCoords& b, double t) {
    for (int k = 0; k < 4; k++)
        out.lam[k] = (1 - t) * a.lam[k] + t * b.lam[k];
}

// Returns radius and angle as set_axial computes them, but for a character other than x or y it
// gives zeros.
DPoint2 polar_about_axis(const DPoint3& p, char axis) {
    if (axis == 'x') return {std::sqrt(p.y * p.y + p.z * p.z), atan2_2pi(p.z, p.y)};
    if (axis == 'y') return {std::sqrt(p.x * p.x + p.z * p.z), atan2_2pi(p.z, p.x)};
    return {0, 0};
}

// Moves pointers, not points, so references to existing points stay good. cap must not be below
// capacity, since all old entries are copied. The count is left to the caller.
void CellPointList::grow(int cap) {
    TRACE_FN("CellPointList::resize");
    CellPoint** fresh = new CellPoint*[cap + 1]();
    for (int i = 1; i <= capacity; i++)
        fresh[i] = items[i];
    for (int i = capacity + 1; i <= cap; i++)
        fresh[i] = new CellPoint();
    delete[] items;
    items = fresh;
    capacity = cap;
}

void CellPointList::release() {
    // Points are owned up to the capacity, not just the count. The reset afterwards makes a second
    // call harmless.
    for (int i = 1; i <= capacity; i++)
        delete items[i];
    delete[] items;
    items = nullptr;
    count = capacity = 0;
}
