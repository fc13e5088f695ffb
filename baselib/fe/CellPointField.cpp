// Basis values, global derivatives and field interpolation at a cell point.
#include "fe/CellContext.h"
#include "fe/CellPoint.h"
#include "fe/ElementBasis.h"
#include "runtime/RTException.h"
#include "runtime/TraceStack.h"

#include <cstdint>
#include <utility>

namespace {

// Slot of the direction triple (k, l, m), 0-based and in any order, in the
// third derivative tables of dimension d, which hold the ascending triples in
// lexicographic order.
struct ThirdSlots {
    // The dimension is the first index because one triple has different places: (0, 1, 1) is slot
    // 3 of ten in dimension 3, but slot 2 of four in dimension 2.
    int8_t slot[4][3][3][3] = {};
    constexpr ThirdSlots() {
        for (int d = 1; d <= 3; d++)
            for (int k = 0; k < d; k++)
                for (int l = 0; l < d; l++)
                    for (int m = 0; m < d; m++) {
                        int a = k, b = l, c = m;
                        if (a > b) std::swap(a, b);
                        if (b > c) std::swap(b, c);
                        if (a > b) std::swap(a, b);
                        // n counts the ascending triples as they are met. For d = 3 the triple (2,
                        // 0, 1) sorts to (0, 1, 2), which follows 000, 001, 002 and 011, so its
                        // slot is 4.
                        int n = 0;
                        for (int p = 0; p < d; p++)
                            for (int q = p; q < d; q++)
                                for (int r = q; r < d; r++, n++)
                                    if (p == a && q == b && r == c) slot[d][k][l][m] = (int8_t)n;
                    }
    }
};
constexpr ThirdSlots third_slots;

} // namespace

// Returns the number of functions to sum over. A longer vector is accepted and its tail ignored; a
// shorter one is reported under the caller's label.
int CellPoint::check_coefficients(const DVector& c, const char* label) {
    const int n = context->function_count;
    if (c.length() < n) raise_length_error(c.length(), n, label);
    return n;
}

void CellPoint::evaluate_basis() {
    const BasisKind& kind = *context->solution_kind;
    // The tables depend on the local coordinates, the kind and its orientation factors, not on the
    // cell's shape, so inv is left to map_gradient and the derivative methods.
    if (!solution_memo.matches(local, kind.id)) {
        ElementBasis::values(local, b, kind);
        ElementBasis::gradients(local, bprime, kind);
        solution_memo.keep(local, kind.id);
        // The count skips 0 when it wraps, since an engine_serial of 0 marks engine vectors that
        // belong to no evaluation.
        if (++basis_serial == 0) basis_serial = 1;
    }
    values_valid = 1;
}

void CellPoint::evaluate_derivatives() {
    if (!values_valid) evaluate_basis();
    const int n = context->function_count, d = context->dimension;
    map_gradient(bx, n, bprime, 1);
    if (d > 1) map_gradient(by, n, bprime, 2);
    if (d > 2) map_gradient(bz, n, bprime, 3);
    gradients_valid = 1;
}

// Applies the chain rule, d/dx as the sum over k of inv[k][x] d/dxi_k, to a whole table. g may be
// bprime itself, so the basis has to be current before the size or rows of g are read.
void CellPoint::map_gradient(DVector& out, int n, const DMatrix& g, int direction) {
    if (!values_valid) evaluate_basis();
    if (out.length() != n) out.resize(n, n);
    // Vectors start at 1 and matrix rows are read from 0, so the shift lines up o[i] with r1[i].
    // The restrict qualifiers require that out shares no storage with g.
    double* __restrict o = out.data() + 1;
    const int d = context->dimension;
    const int m = n < g.cols ? n : g.cols, rows = d < g.rows ? d : g.rows;
    if (direction < 1 || direction > d || rows < 1) {
        for (int i = 0; i < n; i++)
            o[i] = 0;
        return;
    }
    for (int i = m; i < n; i++)
        o[i] = 0;
    const double s1 = inv[0][direction - 1], s2 = inv[1][direction - 1], s3 = inv[2][direction - 1];
    const double* __restrict r1 = g.row(1);
    if (rows == 1) {
        for (int i = 0; i < m; i++)
            o[i] = r1[i] * s1;
    } else if (rows == 2) {
        const double* __restrict r2 = g.row(2);
        for (int i = 0; i < m; i++)
            o[i] = r1[i] * s1 + r2[i] * s2;
    } else {
        const double* __restrict r2 = g.row(2);
        const double* __restrict r3 = g.row(3);
        for (int i = 0; i < m; i++)
            o[i] = r1[i] * s1 + r2[i] * s2 + r3[i] * s3;
    }
}

// ElementBasis fills the vectors by position, in the order of ascending index pairs. Nothing is
// remembered between calls, so a method that reads these tables calls this first.
void CellPoint::local_second() {
    const BasisKind& kind = *context->solution_kind;
    switch (context->dimension) {
    case 1: {
        DVector* const out[1] = {&bpp};
        ElementBasis::second_derivatives1(local, out, kind);
        break;
    }
    case 2: {
        DVector* const out[3] = {&bpp, &bpq, &bqq};
        ElementBasis::second_derivatives2(local, out, kind);
        break;
    }
    case 3: {
        DVector* const out[6] = {&bpp, &bpq, &bpr, &bqq, &bqr, &brr};
        ElementBasis::second_derivatives3(local, out, kind);
        break;
    }
    }
}

void CellPoint::local_third() {
    const BasisKind& kind = *context->solution_kind;
    // All ten pointers are passed in each dimension; the evaluators fill the first 1, 4 or 10 of
    // them.
    DVector* const out[10] = {&third[0], &third[1], &third[2], &third[3], &third[4],
                              &third[5], &third[6], &third[7], &third[8], &third[9]};
    switch (context->dimension) {
    case 1:
        ElementBasis::third_derivatives1(local, out, kind);
        break;
    case 2:
        ElementBasis::third_derivatives2(local, out, kind);
        break;
    case 3:
        ElementBasis::third_derivatives3(local, out, kind);
        break;
    }
}

// The code holds one octal digit per direction: 10 is 1 * 8 + 2, so a = 1 and b = 2. Both digit
// orders are accepted, and 9, the pair (1, 1), is the smallest code.
bool CellPoint::second_directions(int code, int& a, int& b) const {
    const int d = context->dimension;
    a = code / 8;
    b = code % 8;
    return code >= 9 && a >= 1 && a <= d && b >= 1 && b <= d;
}

// The three octal digits have to ascend: 74 = 64 + 8 + 2 gives (1, 1, 2) and passes from dimension
// 2 on, while 81 gives (1, 2, 1) and yields false.
bool CellPoint::third_directions(int code, int& a, int& b, int& c) const {
    const int d = context->dimension;
    a = code / 64;
    b = (code / 8) % 8;
    c = code % 8;
    return code >= 73 && a >= 1 && a <= b && b <= c && c <= d;
}

// Needs local_second first. The table mirrors the six stored vectors into a symmetric 3 x 3 form,
// and each entry takes one inverse Jacobian factor per direction, as for an affine map.
double CellPoint::global_second(int i, int a, int b) const {
    const int d = context->dimension;
    const DVector* table[3][3] = {{&bpp, &bpq, &bpr}, {&bpq, &bqq, &bqr}, {&bpr, &bqr, &brr}};
    double s = 0;
    for (int k = 0; k < d; k++)
        for (int l = 0; l < d; l++)
            s += table[k][l]->elem[i] * inv[k][a - 1] * inv[l][b - 1];
    return s;
}

double CellPoint::global_third(int i, int a, int b, int c) const {
    const int d = context->dimension;
    double s = 0;
    for (int k = 0; k < d; k++)
        for (int l = 0; l < d; l++)
            for (int m = 0; m < d; m++)
                s += third[third_slots.slot[d][k][l][m]].elem[i] * inv[k][a - 1] * inv[l][b - 1] *
                     inv[m][c - 1];
    return s;
}

void CellPoint::basis_second_derivative(DVector& out, int code) {
    const int n = context->function_count;
    if (out.length() != n) out.resize(n, n);
    double* o = out.data();
    // Zeros go in first, so a code refused below still leaves a full-length vector with defined
    // entries.
    for (int i = 1; i <= n; i++)
        o[i] = 0;
    int a, b;
    if (!second_directions(code, a, b)) return;
    local_second();
    for (int i = 1; i <= n; i++)
        o[i] = global_second(i, a, b);
}

void CellPoint::basis_third_derivative(DVector& out) {
    const int n = context->function_count;
    if (out.length() != n) out.resize(n, n);
    double* o = out.data();
    for (int i = 1; i <= n; i++)
        o[i] = 0;
    // Outside one dimension the result stays zero. On a line the single inverse factor g enters
    // three times, once per differentiation.
    if (context->dimension != 1) return;
    local_third();
    const double g = inv[0][0], g3 = g * g * g;
    for (int i = 1; i <= n; i++)
        o[i] = g3 * third[0].elem[i];
}

double CellPoint::interpolate(const DVector& c) {
    if (!values_valid) evaluate_basis();
    const int n = check_coefficients(c, "CellPoint::interpolate");
    double s = 0;
    for (int i = 1; i <= n; i++)
        s += c.elem[i] * b.elem[i];
    return s;
}

// Sums only the functions whose code has the given level, so the parts over all levels add up to
// interpolate(c). codes starts at 0, c and b at 1.
double CellPoint::power_component(const DVector& c, int level) {
    if (!values_valid) evaluate_basis();
    const int n = check_coefficients(c, "CellPoint::power_component");
    const int16_t* codes = context->solution_kind->codes;
    double s = 0;
    for (int i = 1; i <= n; i++)
        if (basis_code::level(codes[i - 1]) == level) s += c.elem[i] * b.elem[i];
    return s;
}

// Joins the nonzero directions into an octal code and counts them, skipping zeros wherever they
// stand: (1, 2, 0) and (1, 0, 2) both give code 10 and order 2.
double CellPoint::interpolate_derivative(int a, int b, int e, const DVector& c) {
    int code = a, order = a != 0;
    if (b != 0) code = code * 8 + b, order++;
    if (e != 0) code = code * 8 + e, order++;
    switch (order) {
    case 0:
        return interpolate(c);
    case 1:
        return first_derivative(c, code);
    case 2:
        return second_derivative(c, code);
    default:
        return third_derivative(c, code);
    }
}

double CellPoint::first_derivative(const DVector& c, int code) {
    if (!values_valid) evaluate_basis();
    const int n = check_coefficients(c, "CellPoint::first_derivative");
    const int d = context->dimension;
    if (code < 1 || code > d) return 0;
    double s = 0;
    for (int k = 1; k <= d; k++) {
        const double* row = bprime.row(k);
        double t = 0;
        for (int i = 1; i <= n; i++)
            t += c.elem[i] * row[i - 1];
        s += t * inv[k - 1][code - 1];
    }
    return s;
}

double CellPoint::second_derivative(const DVector& c, int code) {
    if (!values_valid) evaluate_basis();
    const int n = check_coefficients(c, "CellPoint::second_derivative");
    int a, b;
    if (!second_directions(code, a, b)) return 0;
    local_second();
    double s = 0;
    for (int i = 1; i <= n; i++)
        s += c.elem[i] * global_second(i, a, b);
    return s;
}

double CellPoint::third_derivative(const DVector& c, int code) {
    if (!values_valid) evaluate_basis();
    const int n = check_coefficients(c, "CellPoint::third_derivative");
    const int d = context->dimension;
    double s = 0;
    // A line has just one third derivative, so the code is not read here.
    if (d == 1) {
        local_third();
        for (int i = 1; i <= n; i++)
            s += c.elem[i] * third[0].elem[i];
        const double g = inv[0][0];
        return g * g * g * s;
    }
    int a, b, e;
    if (!third_directions(code, a, b, e)) return 0;
    local_third();
    for (int i = 1; i <= n; i++)
        s += c.elem[i] * global_third(i, a, b, e);
    return s;
}

// Sums the field's local gradient first and maps that single vector, which avoids mapping each
// function. Components beyond the dimension come out as 0.
void CellPoint::field_gradient(DPoint3& out, const DVector& c) {
    if (!values_valid) evaluate_basis();
    const int n = check_coefficients(c, "CellPoint::field_gradient");
    const int d = context->dimension;
    double local_grad[3] = {0, 0, 0};
    for (int k = 1; k <= d; k++) {
        const double* row = bprime.row(k);
        for (int i = 1; i <= n; i++)
            local_grad[k - 1] += c.elem[i] * row[i - 1];
    }
    double g[3] = {0, 0, 0};
    for (int a = 0; a < d; a++)
        for (int k = 0; k < d; k++)
            g[a] += local_grad[k] * inv[k][a];
    out = {g[0], g[1], g[2]};
}

void CellPoint::vertex_vector(DPoint2& out, const DPoint2Vector& vectors) {
    TRACE_FN("CellPoint::vertex_vector");
    if (!values_valid) evaluate_basis();
    const int d = context->dimension;
    double x = 0, y = 0;
    // The first d + 1 basis functions are the barycentric coordinates, so this interpolates the
    // vertex vectors linearly whatever the degree of the kind. The second bound keeps the loop
    // inside b.
    for (int k = 1; k <= d + 1 && k <= b.length(); k++) {
        const DPoint2& v = vectors[context->vertex_nodes[k]];
        x += b.elem[k] * v.x;
        y += b.elem[k] * v.y;
    }
    out = {x, y};
}
