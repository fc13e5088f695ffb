// Evaluator: the stack operations, binding, the error report and the scalar
// walk with its conditional and special operators.
#include "evaluation/Evaluator.h"

#include <atomic>
#include <cmath>
#include <cstdarg>

#include "evaluation/EvaluatorSet.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "mesh/CoreMesh.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "trees/IDRecord.h"
#include "vocabulary/Parameter.h"
#include "containers/BString.h"

namespace {

// K: the larger root of K^2 - pi K + 0.2 = 0, as the reciprocal of the smaller
// root k = 2.5 pi - sqrt((2.5 pi)^2 - 5) of k^2 - 5 pi k + 5 = 0.
const double fuzz_k = [] {
    const double h = 2.5 * 3.14159265358979323846;
    // K is about 3.0766. It makes (pi/2 - 1/(10 K)) / K equal 0.5, which is the large-argument
    // form of atan(K b)/K at b = 10, so the smooth step arrives at 0.5 just where fuzzop cuts it
    // off.
    return 1.0 / (h - std::sqrt(h * h - 5.0));
}();

FILE* thread_log(int hint) {
    return thread_log_of(hint);
}

} // namespace

FILE* thread_log_of(int thread) {
    ThreadContext* tc = thread_context(thread);
    return tc && tc->log ? tc->log : global_log_file(); // may be null: nothing is logged
}

// Does nothing without a log or without a current node. It relies on current and context still
// holding their values from the throw, because the scoped helpers don't restore them when an
// exception passes.
void Evaluator::log_failure(const char* heading, const char* message, int log_thread) const {
    FILE* f = thread_log_of(log_thread);
    if (!f || !current) return;
    std::fprintf(f, "%s: %s\nEVALUATING\n", heading, message ? message : "");
    Tree::dump(current, f);
    if (context) {
        std::fputs("IN CONTEXT\n", f);
        Tree::dump(context, f);
    }
    std::fflush(f);
}

double fuzzy_step_constant() {
    return fuzz_k;
}

template <class T> EvalWorkPool<T>::~EvalWorkPool() {
    // Entries are 1-based: slot 0 of the table is never given a container, so both loops over
    // items start at 1.
    for (int i = 1; i <= capacity; i++)
        delete items[i];
    delete[] items;
}

// Only the pointer table is replaced when the pool grows. The containers stay where they are, so a
// reference held by an outer WorkTake remains valid, but a saved copy of items does not.
template <class T> void EvalWorkPool<T>::reserve(int n) {
    if (count + n <= capacity) return;
    // With count 50, capacity 50 and n 1 the new capacity is 51. Growth is by the amount asked
    // for, not by doubling, which is why bind reserves 50 entries up front.
    const int cap = count + n > capacity + n ? count + n : capacity + n;
    T** fresh = new T*[cap + 1]();
    for (int i = 1; i <= capacity; i++)
        fresh[i] = items[i];
    for (int i = capacity + 1; i <= cap; i++)
        fresh[i] = new T();
    delete[] items;
    items = fresh;
    capacity = cap;
}

// The pool's member bodies are in this source file, so a pool of another element type needs its
// own instantiation line here.
template class EvalWorkPool<DVector>;
template class EvalWorkPool<DMatrix>;
template class EvalWorkPool<LVector>;

// The point, the quadrature and both report callbacks keep pointers into this object, so an
// evaluator must stay at its address; the header deletes copying.
Evaluator::Evaluator() {
    cx.point.set_cell(&cx);
    point = &cx.point;
    quadrature.bind(&cx);
    // Basis-array kernels report through the common error report at the node
    // under evaluation.
    ba_report.raise = [this](const char* message) { report_error(current, message, true); };
    ba_report.list_node = [this] {
        if (FILE* f = ba_report.log) {
            std::fputs("SIZE MISMATCH\n", f);
            if (current) Tree::pretty_print(current, f);
            std::fputc('\n', f);
        }
    };
}

Evaluator::~Evaluator() = default;

// A null mesh leaves the evaluator on the mesh of its previous use, while solution and time are
// overwritten in every case. The bound problem is not touched.
Evaluator* Evaluator::get_evaluator(const CoreMesh* mesh, const EvalSolution* s, double t,
                                    int hint) {
    Evaluator* e = get_evaluator(hint);
    if (mesh) e->cx.set_mesh(*mesh);
    e->solution = s;
    e->time = t;
    return e;
}

// Evaluators are reused, not rebuilt: only the warning count, the thread number and the report log
// are reset here. Everything else keeps the state of the last user until bind or the setters
// replace it.
Evaluator* Evaluator::get_evaluator(int hint) {
    const int self = thread_number(hint);
    EvaluatorStack& st = EvaluatorSet::of_thread(self).stack;
    if (st.count >= max_evaluators) Exec_Error("Too many Evaluators");
    // Slots are 1-based, so count is also the index of the top evaluator.
    Evaluator* e = st.slots[++st.count];
    e->power_warnings = 0;
    e->thread = (int16_t)self;
    e->ba_report.log = thread_log(self);
    return e;
}

Evaluator* Evaluator::get_thread_evaluator(const CoreMesh* mesh, const EvalSolution* s, double t) {
    return get_evaluator(mesh, s, t, thread_number());
}

// Only the top of the calling thread's stack can be given back. After taking A and then B,
// releasing A first logs both pointers and raises, and the count stays unchanged.
int Evaluator::release_evaluator(Evaluator* e) {
    TRACE_FN_HINT("Evaluator::release_evaluator", e ? e->thread : -1);
    TRACE_FN_HINT("Evaluator::pop_ev", e ? e->thread : -1);
    const int self = thread_number(e ? e->thread : -1);
    EvaluatorStack& st = EvaluatorSet::of_thread(self).stack;
    if (st.count > 0 && st.slots[st.count] == e) return --st.count;
    Evaluator* top = st.count > 0 ? st.slots[st.count] : nullptr;
    log_printf("Thread %d POP_EV[%d] release=%p top=%p\n", self, st.count, (void*)e, (void*)top);
    ThreadContext* tc = thread_context(self);
    if (FILE* g = global_log_file(); g && tc && tc->trace) tc->trace->chain(g, 5);
    Exec_Error("Illegal Release of Evaluator");
}

// Puts a reused evaluator into a known state for problem p. With a null p the solution and time
// are cleared, but the quadrature rules of the previous problem stay in place.
void Evaluator::bind(EvalProblem* p) {
    TRACE_FN("Evaluator::bind");
    status = 0;
    power_warnings = 0;
    problem = p;
    call_depth = 0;
    // Zero counts make loops over the old quadrature points run no passes until new points are
    // placed for a cell.
    quadrature.volume_count = quadrature.side_count = quadrature.leg_count = 0;
    quadrature.current_index = 0;
    solution = p ? p->solution : nullptr;
    time = p ? p->time : 0;
    if (work_vectors.capacity == 0) work_vectors.reserve(50);
    if (work_matrices.capacity == 0) work_matrices.reserve(50);
    integral_regions = nullptr;
    if (p) {
        quadrature.volume_rule = p->rules[0];
        quadrature.side_rule = p->rules[1];
        quadrature.leg_rule = p->rules[2];
    }
    quadrature.signed_edges = nullptr;
    quadrature.signed_edge_count = 0;
    point = &cx.point;
    quadrature.current = &cx.point;
    quadrature.tangent_factor = 1.0;
    // A root evaluation that threw leaves context set for the error report; it would otherwise be
    // named in later reports.
    context = nullptr;
}

void Evaluator::set_mesh(const CoreMesh& mesh) {
    cx.set_mesh(mesh);
}

void Evaluator::set_solution(const EvalSolution* s, double t) {
    solution = s;
    time = t;
}

void Evaluator::load_slices() {
    TRACE_FN_HINT("Evaluator::load_slices", thread);
    // Without a solution or its coefficient rows the slices keep what they held before.
    if (!solution || !solution->values) return;
    cx.load_slices(*solution->values, solution->counts);
}

namespace {

// The tree a failure is reported at: the context, else the node, whichever has
// a place in the script (trees the analysis built may have none).
const Tree* placed(const Tree* context, const Tree* node) {
    // A start line of 0 or less means the tree has no script position. The context wins over the
    // node, and null is passed on when neither has a place.
    if (context && context->loc.start_line > 0) return context;
    if (node && node->loc.start_line > 0) return node;
    return nullptr;
}

} // namespace

// Without a log the listing is skipped, but a requested raise still happens. With raise false the
// function returns to its caller, as the discontinuity warning needs.
void Evaluator::report_error(const Tree* node, const char* message, bool raise) {
    FILE* f = thread_log(thread);
    if (!f) {
        if (raise) script_error_at(placed(context, node), "%s", message);
        return;
    }
    if (ThreadContext* tc = thread_context(thread); tc && tc->trace) tc->trace->chain(f, 10);
    std::fprintf(f, "%s\n", message);
    std::fputs("EVALUATING: ", f);
    if (node) Tree::pretty_print(node, f);
    std::fputc('\n', f);
    if (context) {
        std::fputs("IN CONTEXT: ", f);
        Tree::pretty_print(context, f);
        std::fputc('\n', f);
    }
    // The flush comes before the raise so that the listing is written out whatever happens to the
    // exception.
    std::fflush(f);
    if (raise) script_error_at(placed(context, node), "%s", message);
}

void Evaluator::fail(const Tree* node, const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    // Text longer than 511 characters is cut off here, not overrun.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    report_error(node, text, true);
    script_error_at(node, "%s", text); // not reached
}

double Evaluator::eval_root(const Tree* tree) {
    TRACE_FN_HINT("Evaluator::eval_root", thread);
    // in_context sets context to null afterwards instead of restoring the earlier value. A root
    // entry point called from inside another walk would therefore leave the outer walk without its
    // context.
    return eval_detail::in_context(context, tree, [&]() -> double { return eval(tree); });
}

double Evaluator::eval_root_p2(const Tree* tree, double x, double y) {
    TRACE_FN_HINT("Evaluator::eval_root_p2", thread);
    // Writes the position alone with z = 0, whereas eval_root_p3 goes through set_global.
    point->position = {x, y, 0};
    return eval_detail::in_context(context, tree, [&]() -> double { return eval(tree); });
}

double Evaluator::eval_root_p3(const Tree* tree, const DPoint3& p) {
    TRACE_FN_HINT("Evaluator::eval_root_p3", thread);
    point->set_global(p);
    return eval_detail::in_context(context, tree, [&]() -> double { return eval(tree); });
}

// Recursive walk that dispatches on the operator group. A null node counts as 0, and current
// follows the node being evaluated so that errors can name it; after a throw it still points at
// the failing node.
double Evaluator::eval(const Tree* node) {
    if (!node) return 0;
    return eval_detail::at_node(current, node, [&]() -> double {
        if (node->value_class != (uint8_t)ValueClass::Scalar) {
            // In two dimensions a non-scalar node with three children stands for its third
            // component, which is evaluated as the scalar; other non-scalar nodes are an error.
            if (dimension() == 2 && node->arity == 3) return eval(node->c3());
            fail(node, "A Scalar Value is required.");
        }
        switch (node->group) {
        case op_group::leaf:
            return eval_leafop(node);
        case op_group::unary:
            return eval_unop(node, eval(node->c1()));
        case op_group::binary: {
            // The operands go into named values to fix their order, as C++ leaves the order of
            // call arguments open. The left side may store a common subexpression (subdef) that
            // the right side reads (subref).
            const double a = eval(node->c1());
            const double b = eval(node->c2());
            return eval_binop(node, a, b);
        }
        case op_group::integral:
            // A volume integrand counts only with tag 0. For other tags the result is 0 and the
            // integrand isn't evaluated at all.
            if (node->op == op::integral)
                return node->tags[0] == 0 ? eval(node->c1()) * point->weight : 0;
            if (node->op == op::bintegral) {
                const double v = eval(node->c1());
                // Tag 0 takes the plain weight and tags 1 to 3 the oriented weights; with another
                // tag the value is returned unweighted.
                const int t = node->tags[0];
                if (t == 0) return v * point->weight;
                if (t >= 1 && t <= 3) return v * point->weighted[t - 1];
                return v;
            }
            break;
        case op_group::complex: {
            double re = 0, im = 0;
            switch (node->op) {
            case op::realpart:
                eval_complex(node->c1(), re, im);
                return re;
            case op::imagpart:
                eval_complex(node->c1(), re, im);
                return im;
            case op::cargop:
                eval_complex(node->c1(), re, im);
                return std::atan2(im, re);
            case op::cargop2:
                // Here c1 is the real part and c2 the imaginary part, given as separate scalar
                // trees.
                return std::atan2(eval(node->c2()), eval(node->c1()));
            case op::cabsop:
                eval_complex(node->c1(), re, im);
                return std::hypot(re, im);
            case op::cabs2: {
                const double a = eval(node->c1()), b = eval(node->c2());
                return std::sqrt(a * a + b * b);
            }
            default:
                break;
            }
            break;
        }
        case op_group::vector:
            return vscalar(node);
        case op_group::special:
            return eval_special(node);
        default:
            break;
        }
        fail(node, "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (%s)",
             operator_info(node->op).display);
    });
}

double Evaluator::eval_special(const Tree* node) {
    switch (node->op) {
    case op::ifthen:
        return eval_conditional(node);
    case op::swageif:
    case op::rampif: {
        // Outside the band -0.5 < s < 0.5 only the chosen branch is evaluated; inside it both are.
        // For s = 0.25 the result is 0.25 a + 0.75 b, and at either end the blend meets the plain
        // branch.
        const double s = eval(node->c3());
        if (s <= -0.5) return eval(node->c1());
        if (s >= 0.5) return eval(node->c2());
        const double a = eval(node->c1()), b = eval(node->c2());
        return (0.5 - s) * a + (s + 0.5) * b;
    }
    case op::fuzzop: {
        const double b = eval(node->c1());
        if (node->index == 0) return b < -0.5 ? -0.5 : b > 0.5 ? 0.5 : b;
        // The curve has practically reached 0.5 at b = 10, so the cut leaves no visible jump.
        if (b >= 10) return 0.5;
        if (b <= -10) return -0.5;
        return std::atan(fuzz_k * b) / fuzz_k;
    }
    case op::fuzzdif: {
        // b is the step's argument and d its inner derivative, so the result is the chain-rule
        // product. Both forms drop to 0 outside their band.
        const double b = eval(node->c1()), d = eval(node->c2());
        if (node->index != 0) {
            const double kb = fuzz_k * b;
            return std::fabs(b) <= 10 ? d / (1 + kb * kb) : 0;
        }
        // For index 0 this is the slope of atan(8 K b)/K, a smooth curve, and not the slope of the
        // hard clamp that fuzzop uses. The limit 1.25 is 10/8, the same cut in the scaled
        // argument.
        const double kb = 8 * fuzz_k * b;
        return std::fabs(b) <= 1.25 ? 8 * d / (1 + kb * kb) : 0;
    }
    case op::floorop:
    case op::ceilop: {
        const bool floor = node->op == op::floorop;
        // Index 0 asks for the value from a, the bound b and the half-width c. Any other index
        // asks for the derivative, where c1 is already the difference a - b and c3 is the inner
        // derivative.
        if (node->index == 0) {
            const double a = eval(node->c1()), b = eval(node->c2()), c = eval(node->c3());
            const double delta = a - b;
            if (floor) {
                // The parabola joins both straight parts: with b = 0 and c = 1 it gives 0 at a =
                // -1, 0.25 at a = 0 and 1 at a = 1. A zero c never gets here, so there is no
                // division by zero.
                if (std::fabs(delta) < c) return b + (delta + c) * (delta + c) / (4 * c);
                return delta < -c ? b : a;
            }
            // Mirror image of the floor: at a = b the result is b - c/4, and it meets a at delta =
            // -c and b at delta = c.
            if (std::fabs(delta) < c) return b - (c - delta) * (c - delta) / (4 * c);
            return delta > c ? b : a;
        }
        const double delta = eval(node->c1()), c = eval(node->c2()), d = eval(node->c3());
        if (floor) {
            if (delta < -c) return 0;
            // The factor rises linearly from 0 at delta = -c to 1 at delta = c, so delta = 0 gives
            // d/2. It is the derivative of the parabola above.
            if (delta < c) return (delta / c + 1) / 2 * d;
            return d;
        }
        if (delta < -c) return d;
        if (delta < c) return (1 - delta / c) / 2 * d;
        return 0;
    }
    case op::nodexyz: {
        const Tree* p = node->c1();
        const int k = node->index;
        // The child is read only after the node is known to be a point with at least k
        // coordinates.
        if (k < 1 || k > 3 || !p || (p->op != op::pointval && p->op != op::movepoint) ||
            k > p->arity)
            fail(node, "Component %d of a point that has no such coordinate", k);
        return eval(p->child(k));
    }
    case op::function:
        return eval_call(node);
    case op::sumop:
        return eval_sum(node);
    case op::subdef: {
        // The value is computed before the array is sized and written, so definitions nested
        // inside the expression have finished with the array by then.
        const double v = eval(node->c1());
        const int n = node->index;
        if (n < 1) fail(node, "Common subexpression number %d out of range", n);
        // The second argument is n rounded up to a multiple of 16; n = 17 gives 32.
        if (cse_values.length() < n) cse_values.resize(n, (n + 15) / 16 * 16);
        cse_values[n] = v;
        return v;
    }
    case op::subref: {
        const int n = node->index;
        if (n < 1 || n > cse_values.length())
            fail(node, "Common subexpression %d used before its definition", n);
        return cse_values[n];
    }
    case op::cubicf:
        if (!problem || !problem->spline_distance)
            fail(node, "%s is not available: the domain has no spline curves bound",
                 operator_info(node->op).display);
        // The null gradient asks for the distance alone.
        return problem->spline_distance(problem->domain, node, point->position, nullptr);
    case op::evalop:
        return evalat(node);
    case op::cylspec:
        return zcylinder(node);
    case op::bxposop:
    case op::byposop:
    case op::bzposop:
        return boundary_position(node);
    default:
        break;
    }
    fail(node, "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (%s)",
         operator_info(node->op).display);
}

double Evaluator::eval_conditional(const Tree* node) {
    const double c = eval(node->c3());
    // A NaN condition selects the THEN branch; stringeval follows the same rule.
    const bool then = c != 0 || std::isnan(c);
    // The check flag is the node's index; several workers may clear it at once.
    std::atomic_ref<int32_t> check(const_cast<Tree*>(node)->index);
    // Checking costs an evaluation of both branches, so it is done only while this node's flag is
    // set and the problem has not yet reported a discontinuity.
    if (check.load(std::memory_order_relaxed) != 0 && problem &&
        !problem->discontinuity_reported.load(std::memory_order_acquire)) {
        const double a = eval(node->c1()), b = eval(node->c2());
        // The test is relative: 1 and 1.01 differ by 0.01, above the limit of 0.00201, but 1 and
        // 1.001 pass.
        if (std::fabs(a - b) > 0.001 * (std::fabs(a) + std::fabs(b))) {
            check.store(0, std::memory_order_relaxed);
            // The exchange returns the old value, so when several workers find a jump together
            // just one of them gets false and writes the warning.
            if (!problem->discontinuity_reported.exchange(true, std::memory_order_acq_rel))
                discontinuity_warning(node, a, b);
        }
        return then ? a : b;
    }
    // Without the check the branch not taken is never evaluated, so errors in it don't surface.
    return eval(then ? node->c1() : node->c2());
}

void Evaluator::discontinuity_warning(const Tree* node, double a, double b) {
    static const char text[] = "WARNING: A discontinuity has been detected in computing a Jacobian "
                               "Matrix.\nThis can cause instability or slow execution.\n";
    // The two values go to the job log, or to the thread's log if there is none; the listing of
    // the node then follows through report_error.
    if (FILE* job = problem && problem->job_log ? problem->job_log : thread_log(thread)) {
        std::fprintf(job, "%sValues %g::%g\n", text, a, b);
        std::fflush(job);
    }
    // No question service here: the warning is listed in the thread's log and the run goes on.
    report_error(node, text, false);
}

double Evaluator::eval_call(const Tree* node) {
    // Up to 10 calls may be active at once; an eleventh is taken for endless recursion.
    if (call_depth >= max_calls) fail(node, "Recursive Evaluation");
    const int f = node->index;
    const int depth = call_depth + 1;
    double* frame = frames[depth];
    int k = 0;
    // An argchain link holds one argument in c1 and the rest of the list in c2. A link of another
    // kind is itself the last argument.
    for (const Tree* link = node->c1(); link; link = link->c2()) {
        if (link->op != op::argchain) {
            frame[++k] = eval(link);
            break;
        }
        if (++k > max_calls) fail(node, "Too many arguments (%d) in a function call", k);
        frame[k] = eval(link->c1());
    }
    for (int i = k + 1; i <= max_calls; i++)
        frame[i] = 0;
    if (!problem || !problem->parameters)
        fail(node, "Function %d has no definition: no parameter table is bound", f);
    // The definition depends on the cell's region, so one function number can lead to different
    // trees in different cells.
    const Tree* def = problem->parameters->get(f, cx.region);
    frame_functions[depth] = f;
    // Raised only after the arguments are evaluated, so argument references inside them resolve
    // against the caller's frames and not the new one.
    call_depth = depth;
    double v;
    try {
        v = eval(def);
    } catch (...) {
        // Unlike current and context, the depth is restored on a throw; otherwise a reused
        // evaluator would still appear to be inside the call.
        call_depth = depth - 1;
        throw;
    }
    call_depth = depth - 1;
    return v;
}

double Evaluator::argument_value(const Tree* node) {
    // The low four bits hold the argument number and the rest the function number: index 35 is
    // argument 3 of function 2.
    const int f = node->index >> 4, k = node->index & 15;
    if (call_depth == 0) {
        missing_argument = 1;
        return 0;
    }
    missing_argument = 0;
    // The search runs from the innermost call outwards, so in nested calls of the same function
    // the latest frame answers.
    for (int d = call_depth; d >= 1; d--)
        if (frame_functions[d] == f) return k >= 1 && k <= max_calls ? frames[d][k] : 0;
    log_printf_thread(thread, "Illegal Argument Reference FID=%d NARG=%d\n", f, k);
    Exec_Error("Illegal Argument Reference");
}

int Evaluator::sum_range(const Tree* node, double& from, double& to) {
    const int n = node->index;
    if (n < 1) fail(node, "Invalid SUM index %d", n);
    // The second argument is n rounded up to a multiple of 8, for example 16 for n = 9.
    if (sum_index.length() < n) sum_index.resize(n, (n + 7) / 8 * 8);
    from = eval(node->c1());
    to = eval(node->c2());
    // The callers convert the limits to integers, which has no defined result for NaN or infinity.
    if (!std::isfinite(from) || !std::isfinite(to))
        fail(node, "SUM range (%g, %g) is not finite", from, to);
    return n;
}

double Evaluator::eval_sum(const Tree* node) {
    double from, to;
    const int n = sum_range(node, from, to);
    double s = 0;
    // Limits are truncated toward zero: 1.9 to 3.2 sums over 1, 2 and 3. A first index above the
    // last gives 0. The limits are evaluated once, before the loop.
    for (long long i = (long long)from, last = (long long)to; i <= last; i++) {
        sum_index[n] = (double)i;
        s += eval(node->c3());
    }
    return s;
}

double Evaluator::eval_param(int n, const Tree** definition) {
    if (definition) *definition = nullptr;
    if (n < 1 || !problem || !problem->parameters) return 0;
    Parameter& table = *problem->parameters;
    const ParamRecord& r0 = table.record(n);
    // A staged parameter occupies consecutive numbers, one per stage: n = 5 at stage 3 reads
    // record 7, and stage 1 reads n itself.
    if (r0.symbol && r0.symbol->kind == sym::staged_parameter && problem->stage > 0)
        n += problem->stage - 1;
    const Tree* t = table.get(n, 0);
    // The caller receives the tree that was really evaluated, after the stage shift; it stays null
    // when the function returned 0 early.
    if (definition) *definition = t;
    return eval(t);
}

// Follows conditionals down to a string leaf and evaluates only the chosen branch. A null node is
// an error here, whereas eval takes it as 0.
const BString* Evaluator::stringeval(const Tree* node) {
    return eval_detail::at_node(current, node, [&]() -> const BString* {
        if (node && node->op == op::treestring) return node->text_symbol();
        if (node && node->op == op::ifthen) {
            const double c = eval(node->c3());
            return stringeval(c != 0 || std::isnan(c) ? node->c1() : node->c2());
        }
        fail(node, "Expression Evaluator has encountered\nan ILLEGAL OPERATOR (%s)",
             operator_info(node ? (int)node->op : (int)op::undef).display);
    });
}
