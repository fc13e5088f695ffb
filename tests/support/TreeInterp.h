// Test helper: a small interpreter of scalar and vector expression trees, written
// from the mathematical definitions of the operators.  A `deriv` node is computed
// by a central difference of its operand along the tagged coordinates, so trees
// with unresolved derivatives can be checked against closed forms.
#pragma once

#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "trees/Tree.h"

namespace interp {

using Vec3 = std::array<double, 3>;

// The point at which a tree is evaluated. It travels by const reference, and a derivative copies
// it and shifts one entry of c, so nothing is restored afterwards. Leaf indices are used
// unchecked: at most 6 for c, at most 7 for u, udot and g. The u values are plain numbers, not
// functions of c, so differencing a variable leaf gives 0.
struct Env {
    double c[7] = {0, 0, 0, 0, 0, 0, 0};    // coordinates 1 to 3 and time (6)
    double u[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // variables 1 to 7
    double udot[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    double g[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // globals
    double dotwate = 1;
    double basis = 1; // value of a basis-function leaf
    Vec3 normal = {0, 0, 1};
    // Only the value 2 makes x the first transverse coordinate; 0 and 1 both use y.
    int cylinder_axis = 0; // 1 or 2: coordinates 4 and 5 are radius and angle about x or y
    // Truncation error shrinks with the square of the step, but rounding error grows as each
    // nested difference divides by 2 * step again: by 2e-4 for one derivative, 8e-12 for three.
    // Tolerances for higher derivatives must allow for that.
    double step = 1e-4;    // central-difference step of `deriv` nodes
};

// Declared ahead because the derivative helpers call both evaluators, which also call each other.
double eval(const Tree* t, const Env& e);
Vec3 evalv(const Tree* t, const Env& e);

// A null tree is reported as operator -1. Being noreturn, it lets the evaluators end a switch
// without a return value.
[[noreturn]] inline void unsupported(const Tree* t) {
    throw std::runtime_error("interpreter: operator " + std::to_string(t ? t->op : -1));
}

// For k = 4 the radius, otherwise the angle in radians. About y with x = 3 and z = 4, the radius
// is 5 and the angle atan2(4, 3), about 0.927.
inline double radius_angle(int k, const Env& e) {
    const double a = e.cylinder_axis == 2 ? e.c[1] : e.c[2];
    const double b = e.c[3];
    return k == 4 ? std::hypot(a, b) : std::atan2(b, a);
}

// Accepts directions 1, 2, 3 and 6 only: radius and angle are computed from the other coordinates,
// so shifting c[4] or c[5] would change nothing. comp is a 0-based component, read only when
// vector is true.
inline double derivative(const Tree* operand, int dir, const Env& e, bool vector, int comp) {
    if (dir < 1 || dir > 6 || dir == 4 || dir == 5) unsupported(operand);
    Env p = e, m = e;
    p.c[dir] += e.step;
    m.c[dir] -= e.step;
    if (vector) return (evalv(operand, p)[comp] - evalv(operand, m)[comp]) / (2 * e.step);
    return (eval(operand, p) - eval(operand, m)) / (2 * e.step);
}

// The value of t with its derivative tags (oldest first) applied numerically.
inline double eval_deriv(const Tree* t, const Env& e) {
    // Tags 3, 2, 1 are the derivatives in the order they were taken; their order does not
    // matter for smooth operands.
    int dirs[3];
    int n = 0;
    // Zero tags are skipped, so dirs holds just the n directions in use.
    for (int k = 0; k < 3; k++)
        if (t->tags[k]) dirs[n++] = t->tags[k];
    // Each level differences the level below it, so n tags cost 2^n evaluations of the operand,
    // and no tags give its plain value. For x * y at the origin with tags 1 and 2 and step h, the
    // four corner products add up to 4h², divided by (2h)², which is 1.
    std::function<double(const Env&, int)> rec = [&](const Env& at, int level) -> double {
        if (level == n) return eval(t->c1(), at);
        Env p = at, m = at;
        p.c[dirs[level]] += e.step;
        m.c[dirs[level]] -= e.step;
        return (rec(p, level + 1) - rec(m, level + 1)) / (2 * e.step);
    };
    return rec(e, 0);
}

inline double eval(const Tree* t, const Env& e) {
    if (!t) unsupported(t);
    // Operands are evaluated only when a case calls for them, so leaves touch no children and a
    // conditional can leave one branch alone.
    auto a = [&] { return eval(t->c1(), e); };
    auto b = [&] { return eval(t->c2(), e); };
    // Env has no derivative values for leaves, so a tagged leaf throws instead of passing off its
    // undifferentiated value.
    if (t->group == op_group::leaf && t->has_tags() && t->op != op::febasis) unsupported(t);
    switch (t->op) {
    case op::realzero:
        return 0;
    case op::realval:
        return t->value();
    case op::coordop:
        // Derived from c[1] to c[3] on every call, so a difference along x, y or z also moves the
        // radius and angle.
        if (t->index == 4 || t->index == 5) return radius_angle(t->index, e);
        return e.c[t->index];
    case op::varble:
        return e.u[t->index];
    case op::vardot:
        return e.udot[t->index];
    case op::globalvar:
        return e.g[t->index];
    case op::febasis:
        if (t->has_tags()) unsupported(t);
        return e.basis;
    case op::dotwate:
        return e.dotwate;
    case op::unormx:
        return e.normal[0];
    case op::unormy:
        return e.normal[1];
    case op::unormz:
        return e.normal[2];
    case op::negateop:
        return -a();
    case op::intpower:
        return std::pow(a(), t->index);
    case op::square:
        return a() * a();
    case op::sqrt:
        return std::sqrt(a());
    case op::abs:
        return std::fabs(a());
    case op::signop:
        return a() > 0 ? 1 : a() < 0 ? -1 : 0;
    case op::asinop:
        return std::asin(a());
    case op::acosop:
        return std::acos(a());
    case op::atanop:
        return std::atan(a());
    case op::sinop:
        return std::sin(a());
    case op::cosop:
        return std::cos(a());
    case op::tanop:
        return std::tan(a());
    case op::sinhop:
        return std::sinh(a());
    case op::coshop:
        return std::cosh(a());
    case op::tanhop:
        return std::tanh(a());
    case op::sechop:
        return 1 / std::cosh(a());
    case op::cothhop:
        return 1 / std::tanh(a());
    case op::cschop:
        return 1 / std::sinh(a());
    case op::besjop:
        // The index is the order of the Bessel function; the library functions expect order and
        // argument to be non-negative.
        return std::cyl_bessel_j((double)t->index, a());
    case op::besyop:
        return std::cyl_neumann((double)t->index, a());
    case op::besiop:
        return std::cyl_bessel_i((double)t->index, a());
    case op::beskop:
        return std::cyl_bessel_k((double)t->index, a());
    case op::erfop:
        return std::erf(a());
    case op::erfcop:
        return std::erfc(a());
    case op::expop:
        return std::exp(a());
    case op::logop:
        return std::log(a());
    case op::log10op:
        return std::log10(a());
    case op::recipop:
        return 1 / a();
    case op::passive:
        return a();
    case op::addop:
        return a() + b();
    case op::subop:
        return a() - b();
    case op::mulop:
        return a() * b();
    case op::divop:
        return a() / b();
    case op::modop:
        // The result takes the sign of the first operand: -7 and 3 give -1.
        return std::fmod(a(), b());
    case op::powerop:
        return std::pow(a(), b());
    case op::atan2op:
        return std::atan2(a(), b());
    case op::minop:
        return std::fmin(a(), b());
    case op::maxop:
        return std::fmax(a(), b());
    case op::ltnop:
        // Comparisons yield 1 or 0, the form in which ifthen tests its condition.
        return a() < b();
    case op::gtrop:
        return a() > b();
    case op::leqop:
        return a() <= b();
    case op::geqop:
        return a() >= b();
    case op::ifthen:
        // The third child is the condition. Only the chosen branch is evaluated, so the other may
        // be undefined at this point.
        return eval(t->c3(), e) != 0 ? a() : b();
    case op::swageif:
    case op::rampif: {
        // The third child slides the result from the first operand to the second over -0.5 to 0.5,
        // meeting both ends continuously. A blend of 0.25 gives 0.25 of the first plus 0.75 of the
        // second.
        const double blend = eval(t->c3(), e);
        if (blend <= -0.5) return a();
        if (blend >= 0.5) return b();
        return (0.5 - blend) * a() + (blend + 0.5) * b();
    }
    case op::urampf: {
        const double x = a(), y = b();
        // The division is reached only with x >= 0 and y < 0, so x - y is positive. For x = 1 and
        // y = -3 the result is 0.25, the fraction of a straight line from x to y that lies above
        // zero.
        return x < 0 ? 0 : y < 0 ? x / (x - y) : 1;
    }
    case op::deriv:
        return eval_deriv(t, e);
    case op::vecleng: {
        Vec3 v = evalv(t->c1(), e);
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    case op::vecleng2: {
        Vec3 v = evalv(t->c1(), e);
        return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    }
    case op::vdot: {
        Vec3 v = evalv(t->c1(), e), w = evalv(t->c2(), e);
        return v[0] * w[0] + v[1] * w[1] + v[2] * w[2];
    }
    case op::realpart:
    case op::imagpart:
    case op::cargop: {
        const Tree* z = t->c1();
        // The operand must itself be a complexval node, with the real part first and the imaginary
        // part second; complex arithmetic is not evaluated.
        if (!z || z->op != op::complexval) unsupported(t);
        if (t->op == op::cargop) return std::atan2(eval(z->c2(), e), eval(z->c1(), e));
        return eval(t->op == op::realpart ? z->c1() : z->c2(), e);
    }
    case op::vxcomp:
    case op::vycomp:
    case op::vzcomp:
        // Relies on the three component codes being consecutive in x, y, z order, giving offsets 0
        // to 2.
        return evalv(t->c1(), e)[t->op - op::vxcomp];
    default:
        unsupported(t);
    }
}

// Handles operators with a vector result. Sums and differences share their codes with the scalar
// ones, so the caller decides which evaluator applies.
inline Vec3 evalv(const Tree* t, const Env& e) {
    if (!t) unsupported(t);
    switch (t->op) {
    case op::nullvector:
        return {0, 0, 0};
    case op::vector: {
        // Absent components stay 0. Children count from 1 and v from 0, so the arity must not
        // exceed 3.
        Vec3 v{0, 0, 0};
        for (int k = 1; k <= t->arity; k++)
            if (t->child(k)) v[k - 1] = eval(t->child(k), e);
        return v;
    }
    case op::vcross: {
        Vec3 a = evalv(t->c1(), e), b = evalv(t->c2(), e);
        return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    }
    case op::addop:
    case op::subop: {
        Vec3 a = evalv(t->c1(), e), b = evalv(t->c2(), e);
        const double s = t->op == op::addop ? 1 : -1;
        return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
    }
    case op::deriv: {
        // Vectors support a single derivative, taken per component; a zero first tag is rejected
        // by the direction check in derivative.
        if (t->tags[1] != 0) unsupported(t);
        Vec3 r;
        for (int k = 0; k < 3; k++)
            r[k] = derivative(t->c1(), t->tags[0], e, true, k);
        return r;
    }
    default:
        unsupported(t);
    }
}

} // namespace interp
