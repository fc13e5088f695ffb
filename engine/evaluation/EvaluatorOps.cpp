// Evaluator: the values of the leaf, unary and binary operators and the power rule.
#include <cmath>

#include "evaluation/Evaluator.h"
#include "evaluation/FitLeaves.h"
#include "problem/EngineHooks.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "evaluation/Arrays.h"
#include "math/RanfGenerator.h"
#include "math/SpecialFunctions.h"
#include "runtime/Constants.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "trees/IDRecord.h"
#include "vocabulary/Parameter.h"

namespace {

constexpr double exp_limit = 690.7755279;
// 1e37 held in single precision.
const double divide_substitute = (double)1e37f;
constexpr double pi = 3.14159265358979323846;

// Infinity and NaN are refused, so check_powerop treats them like fractional exponents: 3.0 and
// -2.0 pass, 2.5 does not.
bool is_integral(double y) {
    return std::isfinite(y) && y == std::trunc(y);
}

// Element count of the variable or global array a `varrayix` / `garrayix`
// node names (its symbol's reference node); 0 when the node does not say.
int array_length(const Tree* node) {
    const IDRecord* r = node->record();
    const Tree* ref = r ? r->tree : nullptr;
    // The length sits in the reference node's payload. A result of 0 makes eval_unop skip its
    // upper bound test; its range checks on the variable or global number still apply.
    if (ref && (ref->op == op::varrayref || ref->op == op::garrayref)) return ref->payload_high();
    return 0;
}

} // namespace

// Cell 0 means that no location is set. Code after a fail call, here and elsewhere, uses what was
// just tested, so it depends on fail not returning.
void Evaluator::require_location(const Tree* node) {
    if (cx.cell == 0)
        fail(node, "A Scalar Evaluation has encountered\na Field value with no Location Specified");
}

const DVectorV* Evaluator::rows_of(const EvalSolution* s, bool derivatives) const {
    if (!s) return nullptr;
    return derivatives ? s->derivatives : s->values;
}

// Value of variable v (with the node's tags) read from one row per variable;
// test 0 accepts any non-zero region byte, 1 only the byte 1.
double Evaluator::field_value(const Tree* node, int v, const DVectorV* rows, int test) {
    return field_value(node, v, rows, test, node->tags[0], node->tags[1], node->tags[2]);
}

// The region test comes first: inside a cell, a variable absent from the region is 0 even when no
// solution is bound. On a side or vertex the value is read whatever the region byte says. Byte 2
// with test 1, for example, gives 0 in the interior but the interpolated value on a side.
double Evaluator::field_value(const Tree* node, int v, const DVectorV* rows, int test, int tag1,
                              int tag2, int tag3) {
    const int byte = problem ? problem->region_byte(v, cx.region) : 1;
    const bool present = test == 0 ? byte != 0 : byte == 1;
    if (!present && point->side == 0 && point->vertex == 0) return 0;
    if (!rows || v < 1 || v > rows->length() || !rows->elem[v])
        fail(node, "Variable %d has no values in the bound solution (%d variables)", v,
             rows ? rows->length() : 0);
    const DVector* row = rows->elem[v];
    const DVector* slice;
    // Current values are recognised by pointer and use the cell's slices, loaded from the whole
    // set of rows. Other rows, such as the time derivatives, go through the single tslice buffer,
    // so reading them does not displace the current slices.
    if (solution && rows == solution->values) {
        cx.load_slices(*rows, solution->counts);
        slice = &cx.slices[v];
    } else {
        if (cx.tslice_source != row) {
            const BVector* counts = solution ? solution->counts : nullptr;
            const int count = counts && v <= counts->length() ? counts->elem[v] : 0;
            cx.load_time_slice(*row, count);
        }
        slice = &cx.tslice;
    }
    return point->interpolate_derivative(tag1, tag2, tag3, *slice);
}

FitLeaves::~FitLeaves() = default;

// Fails with the operator's display name instead of returning null, so callers use the result
// directly.
FitLeaves* Evaluator::fit_leaves_of(const Tree* node) {
    if (!problem || !problem->fit_leaves)
        fail(node,
             "%s is not available: the fit and integral records are not bound to this "
             "evaluation",
             operator_info(node->op).display);
    return problem->fit_leaves;
}

double Evaluator::eval_leafop(const Tree* node) {
    const int n = node->index;
    // This first switch is just a guard: these operators depend on the cell, and stopping here
    // keeps cell 0 from reaching their code below. varpower makes the same check itself.
    switch (node->op) {
    case op::varble:
    case op::vardot:
    case op::jump:
    case op::febasis:
    case op::fitfun:
    case op::SAVE:
    case op::LUMP:
    case op::jelem:
    case op::scalesize:
    case op::cellsize:
    case op::celldx2:
    case op::celldy2:
    case op::celldz2:
    case op::errorval:
    case op::unormx:
    case op::unormy:
    case op::unormz:
        require_location(node);
        break;
    default:
        break;
    }
    switch (node->op) {
    case op::realzero:
        return 0;
    case op::realval:
        return node->value();
    case op::coordop:
        switch (n) {
        case 1:
            return point->position.x;
        case 2:
            return point->position.y;
        case 3:
            return point->position.z;
        case 4:
        case 5: {
            const DPoint2 ra = polar_about_axis(point->position, problem ? problem->axis : 0);
            return n == 4 ? ra.x : ra.y;
        }
        case 6:
            return time;
        default:
            return 0;
        }
    case op::varble:
        return field_value(node, n, rows_of(solution, false), 0);
    case op::vardot:
        // Test 1 makes this stricter than varble: with region byte 2, varble still has a value
        // inside the cell while the time derivative is 0.
        return field_value(node, n, rows_of(solution, true), 1);
    case op::oldvarble: {
        // Level 0 is the current solution; levels 1 to 3 map to older[0] to older[2], and other
        // levels fail.
        const int level = node->second();
        if (level == 0) return field_value(node, n, rows_of(solution, false), 0);
        const EvalSolution* old =
            problem && level >= 1 && level <= 3 ? problem->older[level - 1] : nullptr;
        if (!old) fail(node, "Old solution level %d is not available", level);
        // Read through the time slice so the current slices stay loaded.
        const int byte = problem->region_byte(n, cx.region);
        if (byte == 0 && point->side == 0 && point->vertex == 0) return 0;
        if (!old->values || n < 1 || n > old->values->length() || !old->values->elem[n])
            fail(node, "Variable %d has no values at old level %d", n, level);
        cx.load_time_slice(*old->values->elem[n], 0);
        return point->interpolate_derivative(node->tags[0], node->tags[1], node->tags[2],
                                             cx.tslice);
    }
    case op::varpower: {
        require_location(node);
        const int byte = problem ? problem->region_byte(n, cx.region) : 1;
        if (byte != 1 && point->side == 0 && point->vertex == 0) return 0;
        const DVectorV* rows = rows_of(solution, false);
        if (!rows || n < 1 || n > rows->length() || !rows->elem[n])
            fail(node, "Variable %d has no values in the bound solution", n);
        cx.load_slices(*rows, solution->counts);
        return point->power_component(cx.slices[n], node->second());
    }
    case op::globalvar:
    case op::globaldot: {
        const DVector* g = !solution                   ? nullptr
                           : node->op == op::globalvar ? solution->globals
                                                       : solution->global_derivatives;
        // Globals are numbered from first_global, so the index is shifted to a 1-based one: with
        // first_global 5, node index 7 reads element 3.
        const int i = n - (problem ? problem->first_global : 1) + 1;
        if (!g || i < 1 || i > g->length())
            fail(node, "Global variable %d is out of range (%d globals)", n, g ? g->length() : 0);
        return g->elem[i];
    }
    case op::jump:
        if (!point->neighbour) {
            log_printf_thread(thread, "Missing Neighbor Pointer In JUMPVAR.\n");
            log_printf_thread(thread, "JUMPVAR(%d,%d) NEARSIDE LOC %p NABORLOCP %p\n", cx.cell,
                              point->side, (void*)point, (void*)point->neighbour);
            fail(node, "Can't find JUMP Neighbor\nDid you mean to use a CONTACT boundary?");
        }
        {
            // The matching point across the side belongs to the neighbour's context, whose
            // slices its evaluator loaded.
            const double here = field_value(node, n, rows_of(solution, false), 0);
            CellPoint* other = point->neighbour;
            CellContext* ocx = other->context;
            if (!ocx || ocx->cell < 1 || n < 1 || n > ocx->slices.length())
                fail(node, "Can't find JUMP Neighbor\nDid you mean to use a CONTACT boundary?");
            // Near side minus far side: 3 here and 5 across give -2. The neighbour's slices are
            // read as they stand, so they must already belong to the same solution as the near
            // value.
            return here - other->interpolate_derivative(node->tags[0], node->tags[1], node->tags[2],
                                                        ocx->slices[n]);
        }
    case op::param:
    case op::stageparam: {
        if (!problem || !problem->parameters) fail(node, "Parameter %d: no parameter table", n);
        int k = n;
        // The stage selects a later parameter: index 4 at stage 3 reads parameter 6, and at stage
        // 0 or 1 it stays 4.
        if (node->op == op::stageparam && problem->stage > 0) k += problem->stage - 1;
        if (k < 1 || k > problem->parameters->count())
            fail(node, "Parameter %d is out of range (%d parameters)", k,
                 problem->parameters->count());
        return eval(problem->parameters->get(k, cx.region));
    }
    case op::stageval:
        return problem ? problem->stage : 0;
    case op::fargop:
        return argument_value(node);
    case op::voljac:
        return point->determinant;
    case op::Rlambda:
    case op::Lambda:
    case op::Ilambda: {
        const DVector* e = !problem                  ? nullptr
                           : node->op == op::Ilambda ? problem->eigen_im
                                                     : problem->eigen_re;
        // A mode below 1 reads entry 1 here, while the Lambda case of eval_complex gives 0 for it.
        // In this scalar walk Lambda is just the real part.
        const int m = problem && problem->mode > 0 ? problem->mode : 1;
        return e && m <= e->length() ? e->elem[m] : 0;
    }
    case op::mode:
        return problem ? problem->mode : 0;
    case op::febasis: {
        if (!point->values_valid) point->evaluate_basis();
        const int nb = cx.function_count;
        double s = 0;
        // Without tags the result is the root of the summed squares of the basis values: 0.6 and
        // 0.8 give 1.
        if (!node->has_tags()) {
            for (int i = 1; i <= nb; i++)
                s += point->b[i] * point->b[i];
            return std::sqrt(s);
        }
        // The derivative of one basis function is obtained by interpolating a coefficient vector
        // that is 1 for that function and 0 for the rest. The borrowed vector may hold old
        // contents, hence the clearing loop, and an entry is put back to 0 before the next one is
        // set.
        WorkTake<DVector> take(work_vectors);
        DVector& unit = *take;
        if (unit.length() != nb) unit.resize(nb, nb);
        for (int i = 1; i <= nb; i++)
            unit[i] = 0;
        for (int i = 1; i <= nb; i++) {
            unit[i] = 1;
            const double d =
                point->interpolate_derivative(node->tags[0], node->tags[1], node->tags[2], unit);
            unit[i] = 0;
            s += d * d;
        }
        return std::sqrt(s);
    }
    case op::treestring:
        // No return follows, so Exec_Error must not come back, or control would run on into
        // deltat.
        Exec_Error("treeSTRING?");
    case op::deltat:
        if (!problem) return 0;
        return n == 0   ? problem->time_step
               : n == 1 ? problem->t2 - problem->t1
               : n == 2 ? problem->t1 - problem->t0
                        : 0;
    case op::dotwate:
        return problem ? problem->dot_weight : 0;
    case op::sumvar:
        if (n < 1 || n > sum_index.length()) {
            // While missing_argument is set, a reference without a current sum index counts as 1
            // instead of failing.
            if (missing_argument) return 1;
            fail(node, "Invalid FIT Reference(%d).", n);
        }
        return sum_index[n];
    case op::scalesize: {
        const DVector* f = problem ? problem->feature_sizes : nullptr;
        const int d = cx.dimension;
        if (!f || (d != 2 && d != 3)) return 0;
        // Interpolates the node sizes to the point by its barycentric weights, over 3 corners in
        // 2D and 4 in 3D; lam counts from 0 and vertex_nodes from 1. Weights 0.5, 0.25, 0.25 with
        // sizes 2, 4, 4 give 3. A corner without a size entry adds nothing.
        double s = 0;
        for (int k = 1; k <= d + 1; k++) {
            const int v = cx.vertex_nodes[k];
            if (v >= 1 && v <= f->length()) s += point->local.lam[k - 1] * f->elem[v];
        }
        return s;
    }
    case op::cellsize:
        return std::sqrt(point->extent2[0] + point->extent2[1] + point->extent2[2]);
    case op::celldx2:
    case op::celldy2:
    case op::celldz2:
        // Needs the three operators to be numbered consecutively in x, y, z order.
        return point->extent2[node->op - op::celldx2];
    case op::errorval: {
        if (!problem) return 0;
        const DVector* t = nullptr;
        if (n == 0)
            t = problem->cell_errors;
        else if (problem->variable_cell_errors && n <= problem->variable_cell_errors->length())
            t = &(*problem->variable_cell_errors)[n];
        return t && cx.cell <= t->length() ? t->elem[cx.cell] : 0;
    }
    case op::unormx:
    case op::unormy:
    case op::unormz:
        // A normal that is already valid is used as it is; otherwise side_normal is asked for it,
        // which needs the point to be on a side.
        if (!point->normal_valid && (!point->side || !point->side_normal()))
            fail(node, "NORMAL must be Evaluated on a Boundary.");
        return node->op == op::unormx   ? point->normal.x
               : node->op == op::unormy ? point->normal.y
                                        : point->normal.z;
    case op::utanx:
    case op::utany:
    case op::utanz: {
        DPoint3 t;
        if (cx.dimension == 2) {
            if (!point->normal_valid && (!point->side || !point->side_normal()))
                fail(node, "TANGENTIAL must be Evaluated on a Boundary.");
            // The 2D tangent is the normal turned a quarter turn counter-clockwise: normal (1, 0)
            // gives tangent (0, 1).
            t = {-point->normal.y, point->normal.x, 0};
        } else {
            if (!point->tangent_valid && (!point->leg || !point->edge_tangent()))
                fail(node, "TANGENTIAL must be Evaluated on a Boundary.");
            t = point->tangent;
        }
        return node->op == op::utanx ? t.x : node->op == op::utany ? t.y : t.z;
    }
    case op::timerror:
        if (!problem) return 0;
        if (n < 1) return problem->time_error;
        return problem->variable_time_errors && n <= problem->variable_time_errors->length()
                   ? problem->variable_time_errors->elem[n]
                   : 0;
    case op::xferval:
        if (!engine_hooks.transfer_value)
            fail(node, "%s is not available: transfer files are not part of this build",
                 operator_info(node->op).display);
        return engine_hooks.transfer_value(*this, node, true);
    case op::tableval:
        return eval_table(node, nullptr);
    case op::tablentry:
        return table_entry(node);
    case op::fitfun:
    case op::SAVE:
    case op::jelem: {
        FitLeaves* leaves = fit_leaves_of(node);
        const DVector* v = leaves->coefficients(n);
        if (!v) {
            log_printf_thread(thread, "FITFUN/SAVEFUN #%d CELL %d FITVALID=%d\n", n, cx.cell, 0);
            fail(node, "Invalid FIT Reference(%d).", n);
        }
        // The coefficients go through the time slice, which leaves the current solution's slices
        // intact but replaces what the time slice held.
        cx.gather_time_slice(*v, 0);
        return point->interpolate_derivative(node->tags[0], node->tags[1], node->tags[2],
                                             cx.tslice);
    }
    case op::LUMP:
        // The value is constant over a cell, so a derivative is 0.
        if (node->tags[0] != 0) return 0;
        return fit_leaves_of(node)->cell_value(*this, n, cx.cell);
    case op::globalmin:
    case op::globalmax:
    case op::gminspot:
    case op::gmaxspot:
    case op::timemin:
    case op::timemax:
    case op::tminspot:
    case op::tmaxspot:
    case op::volint:
    case op::surfint:
    case op::bdryint:
    case op::timeint:
    case op::valop:
    case op::Edgedistop:
        return fit_leaves_of(node)->scalar(*this, node);
    default:
        break;
    }
    fail(node, "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (%s)",
         operator_info(node->op).display);
}

double Evaluator::eval_unop(const Tree* node, double x) {
    double out;
    // common_unop gets the first chance; the switch handles the operators it declines.
    if (arrays::common_unop(node, x, out)) return out;
    switch (node->op) {
    case op::sqrt:
        if (x < 0) {
            // A negative argument sets a status bit and continues the root as an odd function, so
            // -9 gives -3 and not NaN.
            status |= 2;
            return -std::sqrt(-x);
        }
        return std::sqrt(x);
    case op::round:
        // Half-way values round up; truncating x + 0.5 toward zero would give -2 for -2.7.
        return std::floor(x + 0.5);
    case op::asinop:
    case op::acosop: {
        const bool asin = node->op == op::asinop;
        // Arguments slightly past 1 are tolerated: 1.000005 is accepted and clamped to 1 below,
        // 1.1 fails. The negated comparison also rejects NaN.
        if (!(std::fabs(x) <= 1.00001))
            fail(node, asin ? "ASIN Argument Out of Range (%g)" : "ACOS Argument Out of Range (%g)",
                 x);
        const double c = x < -1 ? -1 : x > 1 ? 1 : x;
        return asin ? std::asin(c) : std::acos(c);
    }
    case op::cotop:
        return std::tan(pi / 2 - x);
    case op::cothhop:
        return std::fabs(x) > 1e-37 ? std::cosh(x) / std::sinh(x) : 0;
    case op::cschop:
        return std::fabs(x) > 1e-37 ? 1 / std::sinh(x) : 0;
    case op::expop:
        // The limit lies below the point near 709 where exp overflows a double, so too large an
        // argument is reported before an infinity can form.
        if (x < -exp_limit) return 0;
        if (x > exp_limit)
            fail(node, "Argument of EXP is too large(%g)\nMaximum allowed is %g", x, exp_limit);
        return std::exp(x);
    case op::log10op:
    case op::logop: {
        const bool ten = node->op == op::log10op;
        // NaN fails this comparison too and so lands in the error branch. Zero and tiny positive
        // values are raised to 1e-300, which makes log10 of 0 come out as -300.
        if (!(x > 1e-300)) {
            if (x < 0 || std::isnan(x))
                fail(node, ten ? "Log10 of negative number (%g)" : "Log of negative number (%g)",
                     x);
            x = 1e-300;
        }
        return ten ? std::log(x) / std::log(10.0) : std::log(x);
    }
    case op::recipop:
        if (x == 0) fail(node, "Reciprocal of Zero");
        return 1 / x;
    case op::passive:
        return x;
    case op::gamma:
    case op::eifun:
    case op::expint:
        if (!(x > 0)) fail(node, "Illegal Function Argument");
        return node->op == op::gamma   ? gammaf(x)
               : node->op == op::eifun ? Ei(x)
                                       : Expint((uint16_t)node->index, x);
    case op::randomf: {
        // Each evaluation draws a new number, so evaluating the same tree twice generally gives
        // different values. The problem's own generator is preferred to the program-wide one.
        RanfGenerator& g = problem && problem->random ? *problem->random : program_ranf;
        return x * g.ranf();
    }
    case op::varrayix:
    case op::garrayix: {
        const int length = array_length(node);
        // Checked before the cast, because converting a NaN or an out-of-range double to int is
        // undefined.
        if (!std::isfinite(x) || std::fabs(x) > 1e9)
            fail(node, "Index out of range (%g; bounds 1 to %d)", x, length);
        const int i = (int)std::trunc(x);
        if (i < 1 || (length > 0 && i > length))
            fail(node, "Index out of range (%d; bounds 1 to %d)", i, length);
        // The node's index is the number of the first element: base 5 with subscript 3.8,
        // truncated to 3, reads variable 7.
        const int v = node->index + i - 1;
        if (node->op == op::varrayix) return field_value(node, v, rows_of(solution, false), 1);
        const DVector* g = solution ? solution->globals : nullptr;
        const int k = v - (problem ? problem->first_global : 1) + 1;
        if (!g || k < 1 || k > g->length())
            fail(node, "Index out of range (%d; bounds 1 to %d)", i,
                 g ? g->length() - node->index + (problem ? problem->first_global : 1) : 0);
        return g->elem[k];
    }
    case op::arrayix: {
        if (!problem || !problem->parameters)
            fail(node, "Array %d: no parameter table", node->index);
        const ParamRecord& r = problem->parameters->record(node->index);
        const TreeVector* list = &r.elements;
        // Elements locked for the current region take precedence, but an empty row falls back to
        // the common list.
        if (cx.region > 0 && r.locked_elements.length() >= cx.region &&
            r.locked_elements.row(cx.region).length() > 0)
            list = &r.locked_elements.row(cx.region);
        const int length = list->length();
        // An empty array is 0 for any subscript, even one that would otherwise be refused.
        if (length == 0) return 0;
        if (!std::isfinite(x) || std::fabs(x) > 1e9)
            fail(node, "Index out of range (%g; bounds 1 to %d)", x, length);
        const int i = (int)std::trunc(x);
        if (i < 1 || i > length) fail(node, "Index out of range (%d; bounds 1 to %d)", i, length);
        return eval(list->get(i));
    }
    default:
        break;
    }
    fail(node, "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (%s)",
         operator_info(node->op).display);
}

double Evaluator::eval_binop(const Tree* node, double a, double b) {
    switch (node->op) {
    case op::addop:
        return a + b;
    case op::subop:
        return a - b;
    case op::mulop:
        return a * b;
    case op::divop:
        // This comes before the divisor test, so 0 / 0 is 0 with no status bit and no trap.
        if (a == 0) return 0;
        // Catches zero divisors and quotients of about 1e300 and more without forming the
        // quotient, which could overflow. 2 / 0 gives about 2e37, and 2 / -0.0 about -2e37. The
        // status bit is set before divtrap can turn the case into a failure.
        if (std::fabs(a) * 1e-300 >= std::fabs(b)) {
            status |= 1;
            if (problem && problem->divtrap) fail(node, "Divide by Zero");
            const double v = divide_substitute * a;
            return std::signbit(b) ? -v : v;
        }
        return a / b;
    case op::modop:
        return std::fmod(a, b);
    case op::powerop:
        return check_powerop(a, b, node);
    case op::atan2op:
        return std::atan2(a, b);
    case op::atan2piop:
        return atan2_2pi(a, b);
    case op::minop:
        return b > a ? a : b;
    case op::maxop:
        return b > a ? b : a;
    case op::urampf:
        // Both arguments from 0 up give 1; in between the value is a fraction, so a = 1 and b = -3
        // give 0.25. The divisor cannot be 0 there, since a >= 0 and b < 0.
        return a < 0 ? 0 : b < 0 ? a / (a - b) : 1;
    case op::upulsef: {
        // A pulse that is 1 where a is positive and b negative, with both edges smoothed over a
        // half-width w of 1% of a - b. With a = 6 and b = -4, w is 0.1 and the value is 1; at a =
        // 0 the rising edge passes 0.5.
        const double w = (a - b) * 0.01;
        if (node->tags[0] == 0) {
            if (a < -w || b > w) return 0;
            if (a < w) return 0.5 * special::erfc(-4 * a / w);
            if (b > -w) return 0.5 * special::erfc(4 * b / w);
            return 1;
        }
        // A non-zero tag asks for the derivative. The third child carries the derivatives of a and
        // b, and k times the Gaussian is the slope of the erfc edge with w held fixed. Between the
        // edges the pulse is flat, hence 0.
        const Tree* d = node->c3();
        if (a < -w || b > w) return 0;
        const double k = 2 / std::sqrt(pi) * (2 / w);
        if (a < w) return k * std::exp(-(4 * a / w) * (4 * a / w)) * eval(d ? d->c1() : nullptr);
        if (b > -w) return -k * std::exp(-(4 * b / w) * (4 * b / w)) * eval(d ? d->c2() : nullptr);
        return 0;
    }
    case op::ltnop:
        return a < b;
    case op::leqop:
        return a <= b;
    case op::equop:
        return a == b;
    case op::neqop:
        return !(a == b);
    case op::geqop:
        return a >= b;
    case op::gtrop:
        return a > b;
    case op::logor:
        // Truth here means greater than zero, so -1 counts as false. The ifthen condition in the
        // complex and vector walks differs: a non-zero value of either sign is true there.
        return a > 0 || b > 0;
    case op::logand:
        return a > 0 && b > 0;
    case op::gammai:
        if (!(a > 0)) fail(node, "Illegal Function Argument");
        // A negative or NaN second argument is taken as 0.
        return Gammaq1(a, b > 0 ? b : 0);
    case op::matrixix: {
        if (!problem || !problem->parameters)
            fail(node, "Matrix %d: no parameter table", node->index);
        const ParamRecord& r = problem->parameters->record(node->index);
        const TreeVectorList* rows = &r.rows;
        if (cx.region > 0 && r.locked_matrix.length() > 0) {
            // Unlike arrayix there is no fallback: once locked matrices exist, a region beyond
            // them has the value 0.
            if (cx.region > r.locked_matrix.length()) return 0;
            rows = &r.locked_matrix.list(cx.region);
        }
        if (rows->length() == 0) return 0;
        if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(a) > 1e9 || std::fabs(b) > 1e9)
            fail(node, "Index out of range (%g, %g)", a, b);
        const int i = (int)std::trunc(a), j = (int)std::trunc(b);
        if (i < 1 || i > rows->length())
            fail(node, "Index out of range (row %d; bounds 1 to %d)", i, rows->length());
        const TreeVector& row = rows->row(i);
        if (j < 1 || j > row.length())
            fail(node, "Index out of range (column %d; bounds 1 to %d)", j, row.length());
        return eval(row.get(j));
    }
    default:
        break;
    }
    fail(node, "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (%s)",
         operator_info(node->op).display);
}

void Evaluator::fractional_power(double x, double y, const Tree* node) {
    log_printf_thread(thread, "Fractional Power(%g) of Negative Number(%g)\n", y, x);
    // The first five cases are logged and evaluation goes on with 0; the sixth fails.
    if (++power_warnings > 5) fail(node, "Fractional Power(%g) of Negative Number(%g)", y, x);
}

double Evaluator::check_powerop(double x, double y, const Tree* node) {
    // Positive bases need no checks. For the rest, (-2)^3 is -8, (-2)^-2 is 0.25, 0^0 is 1, 0^0.5
    // is 0 without a warning, and (-2)^0.5 goes through fractional_power and gives 0.
    if (x > 0) return std::pow(x, y);
    if (y < 0) {
        if (x == 0) script_error_at(node, "Negative Power of Zero");
        if (is_integral(y)) return std::pow(x, y);
        fractional_power(x, y, node);
        return 0;
    }
    if (is_integral(y)) return std::pow(x, y);
    if (x != 0) fractional_power(x, y, node);
    return 0;
}
