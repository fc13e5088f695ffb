// Evaluator: basis-array mode.  A term is evaluated for every basis function of
// the cell at once: the result is one value (applying to every function) or one
// value per basis function, the derivative of the term by each coefficient.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

#include "containers/BitVector.h"
#include "evaluation/BasisArray.h"
#include "evaluation/Evaluator.h"
#include "evaluation/FitLeaves.h"
#include "mesh/CoreMesh.h"
#include "trees/Tree.h"
#include "runtime/ExecError.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"

using eval_detail::NodeScope;

namespace {

// Entries count from one, so data()[1] is the first. The length itself carries meaning: 1 marks a
// value shared by every function, so a longer vector has to be cut down before the store.
inline void set_scalar(DVector& v, double x) {
    if (v.length() != 1) v.resize(1, 1);
    v.data()[1] = x;
}

inline bool is_scalar(const DVector& v) {
    return v.length() == 1;
}

} // namespace

// A null node is reported as op::undef. Callers such as eval_vj read the term straight after this
// call on a null one, so they rely on fail not returning.
void Evaluator::illegal(const Tree* node) {
    fail(node, "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (%s)",
         operator_info(node ? (int)node->op : (int)op::undef).display);
}

// Evaluates recursively into the caller's vector: the first operand goes straight into out and is
// then changed in place, while further operands use vectors from work_vectors. Dispatch is by
// group first and, for the special group, by operator in the second switch. A null node gives the
// scalar 0 set at the start.
void Evaluator::eval_ba(DVector& out, const Tree* node) {
    out.name = "ba";
    set_scalar(out, 0);
    if (!node) return;
    NodeScope scope(current, node);
    switch (node->group) {
    case op_group::leaf:
        if (node->op == op::febasis) {
            // The next call dereferences point, so the check for a location has to come first.
            require_location(node);
            QuadraturePoints::basis_values_at(*point, out, node->tags[0], node->tags[1],
                                              node->tags[2]);
            return;
        }
        // VAL's entries by variable are basis arrays the records do not keep: [0].
        if (node->op == op::valop && (node->tags[0] != 0 || node->tags[3] != 0))
            out.data()[1] = 0;
        else
            out.data()[1] = eval_leafop(node);
        return;
    case op_group::unary: {
        eval_ba(out, node->c1());
        // A single value takes whatever eval_unop handles, while a per-function array takes only
        // negation and passive. The case has no break, so Exec_Error must not return, or control
        // would run on into the binary case.
        if (is_scalar(out)) {
            out.data()[1] = eval_unop(node, out.data()[1]);
            return;
        }
        if (node->op == op::negateop) {
            out.negate();
            return;
        }
        if (node->op == op::passive) return;
        Exec_Error("Illegal Unary Operator in Basis Array");
    }
    case op_group::binary:
        ba_binop(out, node->op, node);
        return;
    case op_group::integral:
        unweighted_integral(out, node);
        return;
    case op_group::vector:
        vscalar_ba(out, node);
        return;
    case op_group::special:
        break;
    default:
        illegal(node);
    }
    switch (node->op) {
    case op::ifthen:
        ba_conditional(out, node);
        return;
    case op::swageif:
    case op::rampif: {
        // The third child places the term on the ramp. At -0.7 only the first child is evaluated,
        // at 0.5 only the second, and at 0.2 both are evaluated and blended. A NaN fails both
        // comparisons and reaches the blend.
        const double s = eval(node->c3());
        if (s <= -0.5) {
            eval_ba(out, node->c1());
            return;
        }
        if (s >= 0.5) {
            eval_ba(out, node->c2());
            return;
        }
        WorkTake<DVector> b(work_vectors);
        b->name = "bw";
        eval_ba(out, node->c1());
        eval_ba(*b, node->c2());
        basis_array::blend(out, *b, s);
        return;
    }
    case op::fuzzop:
        eval_ba(out, node->c1());
        basis_array::fuzzy_step(out, node->index, fuzzy_step_constant());
        return;
    case op::fuzzdif: {
        // The result depends on both operands, so each gets a vector of its own and out is written
        // only by the last call.
        WorkTake<DVector> b(work_vectors), d(work_vectors);
        b->name = d->name = "bw";
        eval_ba(*b, node->c1());
        eval_ba(*d, node->c2());
        basis_array::fuzzy_step_derivative(out, *b, *d, node->index, fuzzy_step_constant());
        return;
    }
    case op::floorop:
    case op::ceilop: {
        const bool ceiling = node->op == op::ceilop;
        // A nonzero index selects the derivative form, and the children then change their roles:
        // the second is c and the third an array d. In the plain form the second is b and the
        // third the scalar c.
        if (node->index != 0) {
            const double c = eval(node->c2());
            WorkTake<DVector> delta(work_vectors), d(work_vectors);
            delta->name = d->name = "bw";
            eval_ba(*delta, node->c1());
            eval_ba(*d, node->c3());
            basis_array::smooth_bound_derivative(out, *delta, c, *d, ceiling);
            return;
        }
        const double b = eval(node->c2()), c = eval(node->c3());
        eval_ba(out, node->c1());
        basis_array::smooth_bound(out, b, c, ceiling);
        return;
    }
    case op::sumop: {
        double from, to;
        // sum_range gives the slot of this sum's index variable and the two limits, which are
        // floored. Limits 1 and 3.7 evaluate the term at 1, 2 and 3. The slot must be set before
        // each evaluation, because the term reads its index from there.
        const int n = sum_range(node, from, to);
        // The term is evaluated at the first index also for an empty range.
        const long long first = (long long)std::floor(from), last = (long long)std::floor(to);
        sum_index[n] = (double)first;
        eval_ba(out, node->c3());
        WorkTake<DVector> term(work_vectors);
        term->name = "bw";
        for (long long i = first + 1; i <= last; i++) {
            sum_index[n] = (double)i;
            eval_ba(*term, node->c3());
            basis_array::arith(out, op::addop, *term, ba_report);
        }
        return;
    }
    case op::subdef: {
        eval_ba(out, node->c1());
        const int n = node->index;
        if (n < 1) fail(node, "Common subexpression number %d out of range", n);
        // Storage grows in steps of eight rows: number 9 asks for room for (9 + 7) / 8 * 8 = 16.
        // The reference to the row is taken only after this, since growing may move the rows.
        if (cse_arrays.length() < n) cse_arrays.Resize(n, (n + 7) / 8 * 8);
        DVector& row = cse_arrays[n];
        if (is_scalar(out)) {
            if (cse_values.length() < n) cse_values.resize(n, (n + 15) / 16 * 16);
            cse_values[n] = out.data()[1];
            // Subref looks at the array row first, so a scalar definition must empty the row. An
            // array left from an earlier cell would otherwise hide the new scalar. The capacity is
            // kept for the next array.
            if (row.length() != 0) row.resize(0, row.capacity());
        } else {
            row.copy(out);
        }
        return;
    }
    case op::subref: {
        const int n = node->index;
        // A row of length zero, or a number beyond the rows, sends the lookup on to the scalar
        // store.
        if (n >= 1 && n <= cse_arrays.length() && cse_arrays[n].length() > 0) {
            out.copy(cse_arrays[n]);
            return;
        }
        if (n < 1 || n > cse_values.length())
            fail(node, "Common subexpression %d used before its definition", n);
        out.data()[1] = cse_values[n];
        return;
    }
    case op::evalop:
        out.data()[1] = eval(node);
        return;
    default:
        illegal(node);
    }
}

// While the node's index is nonzero, both branches are evaluated and compared, to find a
// conditional whose value jumps. Once the index is cleared, a jump has been reported for the
// problem, or there is no problem, only the chosen branch is evaluated.
void Evaluator::ba_conditional(DVector& out, const Tree* node) {
    const double c = eval(node->c3());
    // NaN counts as true, like every nonzero value; 0 and -0 choose the second child.
    const bool then = c != 0 || std::isnan(c);
    // The flag lives in the const tree node, hence the const_cast, and it is read and written
    // atomically because evaluators on other threads may use the same tree.
    std::atomic_ref<int32_t> check(const_cast<Tree*>(node)->index);
    if (check.load(std::memory_order_relaxed) == 0 || !problem ||
        problem->discontinuity_reported.load(std::memory_order_acquire)) {
        eval_ba(out, then ? node->c1() : node->c2());
        return;
    }
    WorkTake<DVector> other(work_vectors);
    DVector& u = *other;
    u.name = "bw";
    eval_ba(out, node->c1());
    eval_ba(u, node->c2());
    if (basis_array::differs(out, u)) {
        check.store(0, std::memory_order_relaxed);
        // The exchange returns the former value, so among threads that find a jump at the same
        // time exactly one sees false and reports it. The node's own flag is cleared in either
        // case.
        if (!problem->discontinuity_reported.exchange(true, std::memory_order_acq_rel))
            ba_discontinuity(node, out, u);
    }
    // The first branch is already in out, so a copy is needed only when the condition is false.
    if (!then) out.copy(u);
}

// Called only after ba_conditional has found problem to be non-null. The job log is preferred to
// the report log, and with neither the text goes to no file. Batch and silent runs never open the
// dialog.
void Evaluator::ba_discontinuity(const Tree* node, const DVector& t, const DVector& u) {
    const std::string text = basis_array::discontinuity_message(t, u);
    if (FILE* job = problem->job_log ? problem->job_log : ba_report.log) {
        std::fputs(text.c_str(), job);
        // Flushed at once, so that the text has left the buffer before a dialog waits or an error
        // is raised.
        std::fflush(job);
    }
    if (problem->batch || global_data.silent) {
        report_error(node, text.c_str(), false);
        return;
    }
    const std::string question = text + "\n\nContinue?\n";
    if (!Dialog::askyesno("Warning", question.c_str(), true))
        report_error(node, text.c_str(), true);
}

// Evaluates the first operand into out and the second into a work vector. Two scalars may use the
// wide set of operators in eval_binop; as soon as one operand is an array, arith decides, and its
// false return means that the operator is not allowed there.
void Evaluator::ba_binop(DVector& out, int code, const Tree* node) {
    eval_ba(out, node->c1());
    WorkTake<DVector> second(work_vectors);
    DVector& b = *second;
    b.name = "bw";
    eval_ba(b, node->c2());
    if (is_scalar(out) && is_scalar(b)) {
        double& a = out.data()[1];
        const double y = b.data()[1];
        switch (code) {
        case op::addop:
        case op::subop:
        case op::mulop:
        case op::divop:
            basis_array::arith(out, code, b, ba_report);
            return;
        case op::upulsef:
            if (node->tags[0] != 0) illegal(node);
            a = eval_binop(node, a, y);
            return;
        default:
            // These spans depend on the numeric order of the op codes. An operator inserted inside
            // one of them is passed to eval_binop without further change here.
            if ((code > op::divop && code <= op::modop) || code == op::powerop ||
                (code >= op::atan2op && code <= op::urampf) ||
                (code >= op::ltnop && code <= op::logand)) {
                a = eval_binop(node, a, y);
                return;
            }
            illegal(node);
        }
    }
    if (!basis_array::arith(out, code, b, ba_report)) illegal(node);
}

void Evaluator::vscalar_ba(DVector& out, const Tree* node) {
    if (out.length() != 0) out.resize(0, out.capacity());
    const Tree* arg = node->c1();
    const int d = dimension();
    const int code = node->op;
    // The normal is computed on demand: a valid one is used as it stands, otherwise the point must
    // have a side and side_normal must succeed. Only the measures that need a normal call this, so
    // a length can be taken inside the cell.
    auto normal = [&]() -> const DPoint3& {
        if (!point->normal_valid && (!point->side || !point->side_normal()))
            fail(node, "NORMAL must be Evaluated on a Boundary.");
        return point->normal;
    };
    if (d == 1) {
        // In one dimension a vector node stands for its first component, and any other expression
        // stands for itself.
        auto first = [&](DVector& v, const Tree* a) {
            eval_ba(v, a && a->op == op::vector ? a->c1() : a);
        };
        switch (code) {
        case op::vdot: {
            WorkTake<DVector> w(work_vectors);
            w->name = "bw";
            first(out, arg);
            first(*w, node->c2());
            if (out.length() != w->length()) report_error(node, "Vector Size Mismatch.", true);
            basis_array::arith(out, op::mulop, *w, ba_report);
            return;
        }
        case op::vecleng:
        case op::vxcomp:
        case op::vncomp:
            first(out, arg);
            return;
        case op::vecleng2: {
            first(out, arg);
            double* o = out.data();
            for (int i = 1; i <= out.length(); i++)
                o[i] *= o[i];
            return;
        }
        default:
            illegal(node);
        }
    }
    if (d != 2 && d != 3) Exec_Error("Illegal");
    // In two and three dimensions a dot product is one scalar from vscalar, never a per-function
    // array.
    if (code == op::vdot) {
        set_scalar(out, vscalar(node));
        return;
    }
    if (code >= op::vxcomp && code <= op::vzcomp) {
        // Relies on the three component codes being consecutive: vzcomp gives k = 3, which is
        // illegal in two dimensions. A vector with fewer components than k yields 0, through the
        // null child.
        const int k = code - op::vxcomp + 1;
        if (k > d) illegal(node);
        if (!arg || arg->op != op::vector) illegal(node);
        eval_ba(out, k <= arg->arity ? arg->child(k) : nullptr);
        return;
    }
    // The code is handed to vector_measure. Kinds 2 and 3 need the boundary normal, and -1 is
    // refused just below.
    const int kind = code == op::vecleng    ? 0
                     : code == op::vecleng2 ? 1
                     : code == op::vncomp   ? 2
                     : code == op::vtcomp   ? 3
                                            : -1;
    if (kind < 0) {
        if (d == 2) Exec_Error("Illegal");
        illegal(node);
    }
    if (!arg || arg->op != op::vector) {
        if (d == 2) fail(node, "A Vector Value is required.");
        illegal(node);
    }
    WorkTake<DVector> cx_(work_vectors), cy_(work_vectors), cz_(work_vectors);
    DVector* comps[3] = {&*cx_, &*cy_, &*cz_};
    for (int k = 0; k < d; k++) {
        comps[k]->name = "bw";
        eval_ba(*comps[k], k < arg->arity ? arg->child(k + 1) : nullptr);
    }
    // Components can differ in length, such as a constant beside a per-function array, so spread
    // sees all d of them before they are combined.
    basis_array::spread(comps, d, ba_report);
    const DPoint3 n = kind >= 2 ? normal() : DPoint3{0, 0, 0};
    basis_array::vector_measure(out, comps, d, kind, n);
}

// The sides of the cell on the boundary of fit record n (the node's index), the
// shared ones at half weight, by the weight the first tag chooses.
void Evaluator::boundary_integral(DVector& out, const Tree* node) {
    const int nb = cx.function_count;
    // Sized and cleared before the tests below, so a cell that takes no part returns nb zeros and
    // not a scalar.
    out.resize(nb, nb);
    out.fill(0);
    const BitVector *regions = nullptr, *edges = nullptr, *shared = nullptr;
    if (!fit_leaves_of(node)->boundary_lists(node->index, regions, edges, shared) ||
        !regions->test(cx.region) || !cx.mesh)
        return;
    const int tag = node->tags[0];
    WorkTake<DVector> value(work_vectors);
    value->name = "bw";
    const Tree* integrand = node->c1();
    bool placed = false;
    PointScope scope(*this);
    // The cell has one side more than its dimension: three in two dimensions, four in three.
    for (int i = 1; i <= cx.dimension + 1; i++) {
        const int id = cx.mesh->cell_side_bdid(cx.cell, i);
        if (id <= 0 || !(edges->test(id) || shared->test(id))) continue;
        // The surface weights are set up once, at the first side that counts, and before any
        // p.weight is read. Cells without such a side skip that work.
        if (!placed) {
            quadrature.surface_weights();
            placed = true;
        }
        const double half = shared->test(id) ? 0.5 : 1;
        for (int j = 1; j <= quadrature.side_count; j++) {
            CellPoint& p = quadrature.sides[i][j];
            // Tag 0 takes the plain weight and tags 1 to 3 take weighted[0] to weighted[2]. Any
            // other tag makes the weight 0.
            const double w = half * (tag == 0               ? p.weight
                                     : tag >= 1 && tag <= 3 ? p.weighted[tag - 1]
                                                            : 0);
            set_point(&p);
            eval_ba(*value, integrand);
            const int n = value->length();
            // A single value applies to every function and is added to all nb entries; an array of
            // nb is added entry by entry. Another length has no meaning here and stops the run.
            if (n == 1) {
                for (int k = 1; k <= nb; k++)
                    out.data()[k] += w * value->data()[1];
            } else if (n == nb) {
                for (int k = 1; k <= nb; k++)
                    out.data()[k] += w * value->data()[k];
            } else {
                Exec_Error("MATRIX MISMATCH");
            }
        }
    }
}

void Evaluator::unweighted_integral(DVector& out, const Tree* node) {
    const int nb = cx.function_count;
    if (node->op == op::bintegral) {
        boundary_integral(out, node);
        return;
    }
    if (node->op != op::integral) illegal(node);
    // A null region set admits every region. A cell outside the set still returns nb zeros, the
    // same shape as a cell inside it.
    if (integral_regions && !integral_regions->test(cx.region)) {
        out.resize(nb, nb);
        out.fill(0);
        return;
    }
    WorkTake<DVector> value(work_vectors);
    value->name = "bw";
    const Tree* integrand = node->c1();
    // The callback moves point to each quadrature point in turn. An exception must put the
    // caller's point back before it travels on, or the current point would stay at a volume point.
    CellPoint* saved = point;
    try {
        basis_array::volume_integral(
            out, nb, quadrature, *value,
            [&](CellPoint& p, DVector& v) {
                point = &p;
                eval_ba(v, integrand);
            },
            ba_report);
    } catch (...) {
        point = saved;
        throw;
    }
    point = &cx.point;
}
