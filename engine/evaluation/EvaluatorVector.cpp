// Evaluator: scalar results of vector operators, and the complex, vector and point walks.
#include <atomic>
#include <cmath>

#include "evaluation/Evaluator.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "runtime/TraceStack.h"
#include "vocabulary/Parameter.h"

namespace {

constexpr uint8_t cls_scalar = (uint8_t)ValueClass::Scalar;
constexpr uint8_t cls_vector = (uint8_t)ValueClass::Vector;
constexpr uint8_t cls_complex = (uint8_t)ValueClass::Complex;
constexpr uint8_t cls_point = (uint8_t)ValueClass::Point;

double length3(const DPoint3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A k other than 1 or 2 writes z, so callers keep k within 1 to 3.
void set_component(DPoint3& p, int k, double v) {
    (k == 1 ? p.x : k == 2 ? p.y : p.z) = v;
}

} // namespace

// Evaluates operators that take vectors and yield a scalar. Dimension 1 treats a vector as a plain
// number, dimensions 2 and 3 expand the arguments through eval_vec, and any other dimension gives
// 0.
double Evaluator::vscalar(const Tree* node) {
    return eval_detail::at_node(current, node, [&]() -> double {
        const Tree* arg = node->c1();
        const int d = dimension();
        auto illegal = [&]() {
            fail(node, "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (%s)",
                 operator_info(node->op).display);
        };
        if (d == 1) {
            // Accepts a scalar tree or a vector node, of which just the first component is
            // evaluated; a missing argument is 0. Other vector expressions, such as a sum of two
            // vectors, fail here.
            auto first = [&](const Tree* a) {
                if (!a) return 0.0;
                if (a->value_class != cls_scalar && a->op != op::vector)
                    fail(a, "Vector requires scalar components");
                return a->op == op::vector ? eval(a->c1()) : eval(a);
            };
            switch (node->op) {
            case op::vector:
                return eval(node->c1());
            case op::vdot:
                return first(node->c2()) * first(arg);
            case op::vecleng:
            case op::vxcomp:
            case op::vncomp:
                return first(arg);
            case op::vecleng2: {
                const double v = first(arg);
                return v * v;
            }
            default:
                return 0;
            }
        }
        if (d != 2 && d != 3) return 0;
        DPoint3 v{0, 0, 0};
        switch (node->op) {
        case op::vxcomp:
        case op::vycomp:
        case op::vzcomp: {
            // Depends on the three component operators being numbered consecutively. Asking for z
            // in 2D fails.
            const int k = node->op - op::vxcomp + 1;
            if (k > d) illegal();
            // For a literal vector just the requested child is evaluated, so a failure in another
            // component does not arise; a component beyond the ones given is 0.
            if (arg && arg->op == op::vector) return k <= arg->arity ? eval(arg->child(k)) : 0;
            eval_vec(arg, v);
            return k == 1 ? v.x : k == 2 ? v.y : v.z;
        }
        case op::vecleng:
        case op::vecleng2: {
            // A scalar argument is refused, although eval_vec would return it as an x component.
            // In 2D a point is accepted too, which gives its distance from the origin; 3D insists
            // on a vector.
            const int c = eval_vec(arg, v);
            if (c != cls_vector && !(d == 2 && c == cls_point))
                fail(d == 3 ? arg : node, "A Vector Value is required.");
            const double s = d == 2 ? v.x * v.x + v.y * v.y : v.x * v.x + v.y * v.y + v.z * v.z;
            return node->op == op::vecleng ? std::sqrt(s) : s;
        }
        case op::vdot: {
            DPoint3 w{0, 0, 0};
            // The class of the operands is not tested here, so a scalar s takes part as (s, 0, 0).
            // (1, 2) and (3, 4) give 11.
            eval_vec(arg, v);
            eval_vec(node->c2(), w);
            return d == 2 ? v.x * w.x + v.y * w.y : v.x * w.x + v.y * w.y + v.z * w.z;
        }
        case op::vcross: {
            // The scalar result is the z component of the product, which is all there is in the
            // plane: (1, 2) and (3, 4) give -2. In 3D the product would be a vector, so this case
            // fails.
            if (d != 2) illegal();
            DPoint3 w{0, 0, 0};
            eval_vec(arg, v);
            eval_vec(node->c2(), w);
            return v.x * w.y - v.y * w.x;
        }
        case op::vncomp: {
            if (eval_vec(arg, v) != cls_vector)
                fail(d == 3 ? arg : node, "A Vector Value is required.");
            if (!point->normal_valid && (!point->side || !point->side_normal())) {
                if (d == 2) fail(node, "NORMAL must be Evaluated on a Boundary.");
                fail(node, "NORMAL() has been called, but it is unclear\nwhat reference surface is "
                           "intended.");
            }
            const DPoint3& n = point->normal;
            return d == 2 ? v.x * n.x + v.y * n.y : v.x * n.x + v.y * n.y + v.z * n.z;
        }
        case op::vtcomp: {
            if (eval_vec(arg, v) != cls_vector)
                fail(d == 3 ? arg : node, "A Vector Value is required.");
            if (d == 2) {
                if (!point->normal_valid && (!point->side || !point->side_normal()))
                    fail(node, "TANGENTIAL must be Evaluated on a Boundary.");
                const DPoint3& n = point->normal;
                // Dot product with the normal turned a quarter turn, the same tangent that utanx
                // uses in 2D: v = (0, 2) and normal (1, 0) give 2 before the quadrature's factor
                // is applied.
                return (-v.x * n.y + v.y * n.x) * quadrature.tangent_factor;
            }
            // In 3D the direction comes from an edge, so the tangent is computed on demand and
            // normalised before use. A point on a side without a leg gives 0, and one on neither
            // fails as ambiguous.
            if (point->leg) {
                if (!point->tangent_valid) point->edge_tangent();
                DPoint3 t;
                unit_vector3(t, point->tangent);
                return (v.x * t.x + v.y * t.y + v.z * t.z) * quadrature.tangent_factor;
            }
            if (point->side) return 0;
            fail(node, "Tangential is Ambiguous");
        }
        default:
            break;
        }
        illegal();
        return 0;
    });
}

// Walks a complex-valued tree, writing both parts and returning the class found. Scalar subtrees
// go through the operand helper to eval; a scalar node passed in directly is illegal. Cases that
// break out of the outer switch also end in the illegal-operator failure.
int Evaluator::eval_complex(const Tree* node, double& re, double& im) {
    return eval_detail::at_node(current, node, [&]() -> int {
        auto illegal = [&]() {
            fail(node, "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (%s)",
                 operator_info(node ? (int)node->op : (int)op::undef).display);
        };
        if (!node || node->value_class != cls_complex) illegal();
        // A child as a complex number: scalars have no imaginary part.
        auto operand = [&](const Tree* t, double& r, double& i) {
            if (t && t->value_class == cls_complex) return eval_complex(t, r, i);
            r = eval(t);
            i = 0;
            return (int)cls_scalar;
        };
        switch (node->group) {
        case op_group::leaf:
            if (node->op == op::Lambda) {
                const int m = problem ? problem->mode : 0;
                const DVector* a = problem ? problem->eigen_re : nullptr;
                const DVector* b = problem ? problem->eigen_im : nullptr;
                re = a && m >= 1 && m <= a->length() ? a->elem[m] : 0;
                im = b && m >= 1 && m <= b->length() ? b->elem[m] : 0;
                return cls_complex;
            }
            break;
        case op_group::unary: {
            const Tree* c = node->c1();
            if (!c || c->value_class != cls_complex) break;
            double a, b;
            eval_complex(c, a, b);
            switch (node->op) {
            case op::negateop:
                re = -a, im = -b;
                return cls_complex;
            case op::square:
                re = a * a - b * b, im = 2 * a * b;
                return cls_complex;
            case op::passive:
                re = a, im = b;
                return cls_complex;
            default:
                break;
            }
            break;
        }
        case op_group::binary: {
            // The range test needs the four arithmetic operators to be numbered consecutively from
            // addop to divop, and it is what lets the default case below mean division.
            if (node->op < op::addop || node->op > op::divop) break;
            double a, b, c, e;
            const int ka = operand(node->c1(), a, b);
            const int kb = operand(node->c2(), c, e);
            // Two scalar operands cannot make a complex result, so such a node ends as illegal.
            if (ka == cls_scalar && kb == cls_scalar) break;
            switch (node->op) {
            case op::addop:
                re = a + c, im = b + e;
                return cls_complex;
            case op::subop:
                re = a - c, im = b - e;
                return cls_complex;
            case op::mulop:
                re = a * c - b * e, im = a * e + b * c;
                return cls_complex;
            default: { // divop: multiply by the conjugate
                // (1 + 2i) / (3 + 4i) has m = 25 and gives 0.44 + 0.08i.
                const double m = c * c + e * e;
                re = (a * c + b * e) / m, im = (b * c - a * e) / m;
                return cls_complex;
            }
            }
        }
        case op_group::complex: {
            double a = 0, b = 0;
            // Works in two steps: this switch gathers the argument into a and b, and the next one
            // applies the function.
            switch (node->op) {
            case op::complex0:
                re = im = 0;
                return cls_complex;
            case op::complexval:
                re = eval(node->c1()), im = eval(node->c2());
                return cls_complex;
            case op::cexpop:
            case op::cexpop2:
            case op::conjg:
            case op::clogop:
            case op::clog2:
            case op::csqrtop:
            case op::csqrtop2:
                // These three take the real and imaginary parts as two scalar children; the others
                // take one operand, which may be scalar.
                if (node->op == op::cexpop2 || node->op == op::clog2 || node->op == op::csqrtop2)
                    a = eval(node->c1()), b = eval(node->c2());
                else
                    operand(node->c1(), a, b);
                break;
            default:
                illegal();
            }
            switch (node->op) {
            case op::cexpop:
            case op::cexpop2: {
                const double m = std::exp(a);
                re = m * std::cos(b), im = m * std::sin(b);
                break;
            }
            case op::conjg:
                re = a, im = -b;
                break;
            case op::clogop:
            case op::clog2:
                // Half the log of the squared modulus is the log of the modulus. atan2 keeps the
                // right quadrant, with the angle between -pi and pi.
                re = 0.5 * std::log(a * a + b * b), im = std::atan2(b, a);
                break;
            default: {
                // Principal root: 3 + 4i has modulus 5 and gives 2 + i, while 3 - 4i gives 2 - i.
                // The sign of b has to be put back because both square roots are non-negative.
                const double r = std::hypot(a, b);
                re = std::sqrt((r + a) / 2);
                im = std::sqrt((r - a) / 2);
                if (b < 0) im = -im;
                break;
            }
            }
            return cls_complex;
        }
        case op_group::special:
            switch (node->op) {
            case op::ifthen: {
                const double cnd = eval(node->c3());
                // The condition is the third child; NaN selects the then branch.
                const bool then = cnd != 0 || std::isnan(cnd);
                // The node's index serves as a flag that turns on the check below. The atomic read
                // allows an atomic write to it from another thread during evaluation; relaxed
                // order is enough because just the flag's own value is used.
                std::atomic_ref<int32_t> check(const_cast<Tree*>(node)->index);
                if (check.load(std::memory_order_relaxed) != 0) {
                    // With the flag set both branches are evaluated, so a failure in the branch
                    // not taken also surfaces. Without it just the chosen branch runs.
                    double a, b, c, e;
                    const int ka = operand(node->c1(), a, b), kb = operand(node->c2(), c, e);
                    const double la = std::hypot(a, b), lb = std::hypot(c, e);
                    if (la - lb > 0.002 * lb || ka != kb)
                        script_error_at(node, "Discontinuous conditional in Jacobian");
                    re = then ? a : c, im = then ? b : e;
                    return cls_complex;
                }
                // A scalar branch is widened with im = 0, so the node is reported as complex
                // either way.
                operand(then ? node->c1() : node->c2(), re, im);
                return cls_complex;
            }
            case op::subdef: {
                const int k = operand(node->c1(), re, im);
                const int n = node->index;
                if (n < 1) fail(node, "Common subexpression number %d out of range", n);
                // Grows the table to reach n; the second size is n rounded up to a multiple of 8,
                // so 9 asks for 16.
                if (cse_vectors.length() < n) cse_vectors.resize(n, (n + 7) / 8 * 8);
                // The table is shared with eval_vec; a complex value uses x and y. The operand's
                // own class is returned, so a scalar definition is reported as scalar.
                cse_vectors[n] = {re, im, 0};
                return k;
            }
            case op::subref: {
                const int n = node->index;
                // The tree must evaluate the definition before the reference; this test just
                // compares n with the table's size.
                if (n < 1 || n > cse_vectors.length())
                    fail(node, "Common subexpression %d used before its definition", n);
                re = cse_vectors[n].x, im = cse_vectors[n].y;
                return cls_complex;
            }
            default:
                break;
            }
            break;
        default:
            break;
        }
        illegal();
        return 0;
    });
}

void Evaluator::eval_complex_context(const Tree* tree, double& re, double& im) {
    TRACE_FN_HINT("Evaluator::eval_complex_context", thread);
    eval_detail::in_context(context, tree, [&] { eval_complex(tree, re, im); });
}

// Walks a vector or point tree, filling out and returning the class. A null or scalar node is
// accepted and becomes (value, 0, 0), so callers that need a true vector must test the returned
// class.
int Evaluator::eval_vec(const Tree* node, DPoint3& out) {
    return eval_detail::at_node(current, node, [&]() -> int {
        if (!node || node->value_class == cls_scalar) {
            out = {eval(node), 0, 0};
            return cls_scalar;
        }
        auto illegal = [&]() {
            fail(node, "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (%s)",
                 operator_info(node->op).display);
        };
        if (node->value_class != cls_vector && node->value_class != cls_point) illegal();
        switch (node->group) {
        case op_group::leaf:
            if (node->op == op::param || node->op == op::stageparam) {
                if (!problem || !problem->parameters)
                    fail(node, "Parameter %d: no parameter table", node->index);
                int k = node->index;
                // Same stage shift as in eval_leafop, but the parameter's tree is walked as a
                // vector.
                if (node->op == op::stageparam && problem->stage > 0) k += problem->stage - 1;
                if (k < 1 || k > problem->parameters->count())
                    fail(node, "Parameter %d is out of range", k);
                return eval_vec(problem->parameters->get(k, cx.region), out);
            }
            break;
        case op_group::unary:
            if (node->op == op::negateop || node->op == op::passive) {
                const int c = eval_vec(node->c1(), out);
                if (node->op == op::negateop) out = {-out.x, -out.y, -out.z};
                return c;
            }
            break;
        case op_group::binary: {
            const Tree* a = node->c1();
            const Tree* b = node->c2();
            const uint8_t ca = a ? a->value_class : cls_scalar,
                          cb = b ? b->value_class : cls_scalar;
            // Products are accepted with the scalar on either side, quotients just with the vector
            // on top; other mixes, such as a vector times a vector, fall through to the failure. 2
            // * (1, 3) gives (2, 6).
            if (node->op == op::mulop && ca == cls_scalar && cb == cls_vector) {
                const double s = eval(a);
                eval_vec(b, out);
                out = {s * out.x, s * out.y, s * out.z};
                return cls_vector;
            }
            if ((node->op == op::mulop || node->op == op::divop) && ca == cls_vector &&
                cb == cls_scalar) {
                eval_vec(a, out);
                double s = eval(b);
                if (node->op == op::divop) s = 1 / s;
                out = {s * out.x, s * out.y, s * out.z};
                return cls_vector;
            }
            if ((node->op == op::addop || node->op == op::subop) &&
                ((ca == cls_vector && cb == cls_vector) || (ca == cls_point && cb == cls_point))) {
                DPoint3 w{0, 0, 0};
                // Points are read through eval_point, which accepts just pointval and movepoint
                // nodes. Without a problem the coordinate count is the dimension.
                if (ca == cls_point) {
                    eval_point(a, out, problem ? problem->points() : dimension());
                    eval_point(b, w, problem ? problem->points() : dimension());
                } else {
                    eval_vec(a, out);
                    eval_vec(b, w);
                }
                const double s = node->op == op::addop ? 1 : -1;
                // (1, 2) - (3, 5) gives (-2, -3). The result keeps the operands' class, so a sum
                // of points is still a point.
                out = {out.x + s * w.x, out.y + s * w.y, out.z + s * w.z};
                return ca;
            }
            break;
        }
        case op_group::vector:
            switch (node->op) {
            case op::vector:
                out = {0, 0, 0};
                // Missing components stay 0 and those past the third are ignored.
                for (int k = 1; k <= node->arity && k <= 3; k++) {
                    const Tree* c = node->child(k);
                    if (c && c->value_class != cls_scalar)
                        fail(c, "Vector requires scalar components");
                    set_component(out, k, eval(c));
                }
                return cls_vector;
            case op::unormop:
                if (!point->normal_valid && (!point->side || !point->side_normal()))
                    fail(node, "NORMAL must be Evaluated on a Boundary.");
                out = point->normal;
                return cls_vector;
            case op::nullvector:
                out = {0, 0, 0};
                return cls_vector;
            default:
                break;
            }
            break;
        case op_group::special:
            switch (node->op) {
            case op::ifthen: {
                const double cnd = eval(node->c3());
                const bool then = cnd != 0 || std::isnan(cnd);
                std::atomic_ref<int32_t> check(const_cast<Tree*>(node)->index);
                if (check.load(std::memory_order_relaxed) != 0) {
                    // Under the flag both branches run, and a difference in class alone is enough
                    // to raise the error.
                    DPoint3 a, b;
                    const int ka = eval_vec(node->c1(), a), kb = eval_vec(node->c2(), b);
                    const double la = length3(a), lb = length3(b);
                    if (la - lb > 0.001 * (la + lb) || ka != kb)
                        script_error_at(node, "Discontinuous conditional in Jacobian");
                    out = then ? a : b;
                    return then ? ka : kb;
                }
                return eval_vec(then ? node->c1() : node->c2(), out);
            }
            case op::pointval:
            case op::movepoint:
                eval_point(node, out, problem ? problem->points() : dimension());
                return cls_point;
            case op::subdef: {
                const int k = eval_vec(node->c1(), out);
                const int n = node->index;
                if (n < 1) fail(node, "Common subexpression number %d out of range", n);
                if (cse_vectors.length() < n) cse_vectors.resize(n, (n + 7) / 8 * 8);
                // Stores all three components in the table that the complex walk uses too, so one
                // number must not serve a complex and a vector subexpression at the same time.
                cse_vectors[n] = out;
                return k;
            }
            case op::subref: {
                const int n = node->index;
                if (n < 1 || n > cse_vectors.length())
                    fail(node, "Common subexpression %d used before its definition", n);
                out = cse_vectors[n];
                return cls_vector;
            }
            case op::cubicg:
                if (!problem || !problem->spline_distance)
                    fail(node, "%s is not available: the domain has no spline curves bound",
                         operator_info(node->op).display);
                problem->spline_distance(problem->domain, node, point->position, &out);
                return cls_vector;
            default:
                break;
            }
            break;
        default:
            break;
        }
        illegal();
        return 0;
    });
}

void Evaluator::eval_vec_root(const Tree* tree, DPoint3& out, const DPoint3& at) {
    TRACE_FN_HINT("Evaluator::eval_vec_root(p)", thread);
    // Moves the evaluator's own point, and nothing here moves it back, so later evaluations can
    // see the new position.
    point->set_global(at);
    eval_vec_root(tree, out);
}

void Evaluator::eval_vec_root(const Tree* tree, DPoint3& out) {
    TRACE_FN_HINT("Evaluator::eval_vec_root", thread);
    eval_detail::in_context(context, tree, [&] { eval_vec(tree, out); });
}

void Evaluator::eval_point(const Tree* node, DPoint3& out, int count) {
    eval_detail::at_node(current, node, [&] {
        if (!node || (node->op != op::pointval && node->op != op::movepoint)) {
            // The code below dereferences node, so report_error must not return on this path.
            report_error(node ? node->c2() : nullptr, "Coordinate Point Expected", true);
        }
        out = {0, 0, 0};
        // Coordinates are limited by count, by three and by the children present: with count 2 a
        // third child is neither evaluated nor stored, and z stays 0.
        for (int k = 1; k <= count && k <= 3 && k <= node->arity; k++)
            set_component(out, k, eval(node->child(k)));
    });
}
