/*
 * Turns the expressions of a problem script into the trees that evaluation uses: expanded,
 * simplified, differentiated, classified and mostly held per region. analyze_eq drives the work:
 * it resets the shared lists, refuses recursive parameters, locks the parameters, then handles
 * fits, equations, boundary conditions, constraints, initial values and plots. Parameters pass
 * through expand_param, while fits, initial values and plots pass through expand_definition. Both
 * work in one shared ProblemContext whose current region moves with each contexts call, and the
 * shared modifier carries a region of its own that lock_region keeps in step. Parameter use is
 * noted along the way, so the list of unused ones can only be written at the end.
 */
#include "analysis/Formulas.h"

#include "analysis/FitSelection.h"
#include "plotrecords/Plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "containers/DVector.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "mesh/CompMesh.h"
#include "trees/NodeBuild.h"
#include "trees/OperatorTable.h"
#include "trees/ScriptError.h"
#include "symbolic/Simplifier.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "trees/IDRecord.h"
#include "settings/GlobalData.h"

namespace {

// A constant node of the value at the position of `at`.
Tree* constant_node(double v, const Tree* at) {
    Tree* t = at ? new Tree(v, at->loc) : new Tree(v);
    // Both classes are set by hand because lock_element and the constant array and matrix paths
    // store the node without running the classifier on it.
    t->value_class = (uint8_t)ValueClass::Scalar;
    t->rhs_class = RhsConstant;
    return t;
}

// The position to blame for a parameter: its first definition found.
const TextLoc* param_position(const ParamRecord& r) {
    // The search goes from the whole definition to the listed elements and then the matrix rows;
    // the result is null when the parameter has no tree at all.
    if (r.def) return &r.def->loc;
    for (int k = 1; k <= r.elements.length(); k++)
        if (r.elements.get(k)) return &r.elements.get(k)->loc;
    for (int i = 1; i <= r.rows.length(); i++)
        for (int j = 1; j <= r.rows.row(i).length(); j++)
            if (r.rows.row(i).get(j)) return &r.rows.row(i).get(j)->loc;
    return nullptr;
}

// Whether region g gets analysed trees of its own: without a domain every region does,
// else an included one (void or not).
bool analysed_region(const Domain* d, int g) {
    if (!d) return true;
    const Region* reg = d->regions[g];
    return reg && reg->kind == includereg;
}

// Parameter n's definition for region g: the one given for its base region and layer.
Tree* regional_definition(const Parameter& params, const Domain* d, int n, int g) {
    const Region* reg = d ? d->regions[g] : nullptr;
    // A region that is one layer of an extrusion is looked up by its base: with base 2 and layer
    // 3, region 7 asks for (n, 2, 3). Without a region record the number g itself is used with
    // layer 0.
    return params.lookup(n, reg ? reg->base : g, reg ? reg->layer : 0);
}

// Whether a whole ARRAY or MATRIX definition classifies as constant (tried on a copy).
bool constant_definition(Classifier& classes, const Tree* def) {
    // classify_rhs writes its result into the nodes, so the copy keeps the stored definition as it
    // was parsed.
    Tree* probe = Tree::copy(def);
    classes.classify_rhs(probe);
    const bool constant = probe->rhs_class == RhsConstant;
    Tree::free_tree(&probe);
    return constant;
}

// One extra row and column let callers index from 1: 3 rows and 2 columns give a 4 by 3 table of
// zeros in which row 0 and column 0 stay unused.
void size_counts(std::vector<std::vector<int>>& counts, int rows, int columns) {
    counts.assign((size_t)rows + 1, std::vector<int>((size_t)columns + 1, 0));
}

} // namespace

Formulas::Formulas(PDEData** handle) : problem(handle) {
    if (handle && *handle && (*handle)->job) thread = (int16_t)(*handle)->job->job_thread_number;
    // The parameter table must be in modifier_context before the Modifier is built from it, and
    // the Modifier must exist before contexts(0), which resets it.
    modifier_context.params = &params;
    modifier = std::make_unique<Modifier>(modifier_context, 0);
    // Equations the parser appends are bound to the problem from the start.
    if (handle && *handle) contexts(0);
}

Formulas::~Formulas() {
    destruct();
}

// Creates the one shared context on first use and moves it to the region on each call. References
// returned earlier are to the same object, so they change region too: after lock_region(3), a
// reference taken from contexts(0) works in region 3.
ProblemContext& Formulas::contexts(int region) {
    if (!context) {
        if (!problem || !*problem) Exec_Error("Formulas: the record has no problem");
        // The context has to be stored before bind_equations runs, since that hands context.get()
        // to the equations.
        context = std::make_unique<ProblemContext>(**problem, *this);
        context->fill(modifier_context);
        modifier->reset(modifier_context, 0);
        bind_equations();
    }
    context->set_region(region);
    return *context;
}

// Gives the context to the list as well as to the records already in it. analyze_eq calls this
// again so that records present by then are bound before any analysis.
void Formulas::bind_equations() {
    equations.bind(context.get());
    for (int i = 1; i <= equations.length(); i++)
        equations.get(i)->problem = context.get();
}

void Formulas::destruct() {
    TRACE_FN("Formulas::destruct");
    // The modifier goes first because its settings were filled from the context. Nothing that
    // needs contexts() may follow, since building a context resets a modifier that is gone by
    // then.
    modifier.reset();
    context.reset();
    constant_evaluator.reset();
    repeats.clear();
    fit_base_counts.clear();
    fit_cse_counts.clear();
    bc_sets.clear();
    analysed_initial.clear(true);
    analysed_derivatives.clear(true);
    initial_values.clear(true);
    initial_derivatives.clear(true);
    // The equation records leave their two further analysis trees to the analysis.
    for (int i = 1; i <= equations.length(); i++) {
        // These two trees are freed while the records still exist; after equations.clear() there
        // would be no way to reach them.
        Tree::free_tree(&equations.get(i)->result1);
        Tree::free_tree(&equations.get(i)->result2);
    }
    equations.clear();
    params.clear();
}

// Takes ownership of the tree in all cases: it is either stored or, for a variable number below 1,
// freed here. The caller must not use or free it afterwards.
void Formulas::define_initial_value(int v, Tree* tree, bool time_derivative) {
    TreeVector& list = time_derivative ? initial_derivatives : initial_values;
    if (v < 1) {
        Tree::free_tree(&tree);
        return;
    }
    // Lengths grow in steps of eight: variable 8 gives 15 / 8 * 8 = 8, variable 9 gives 16 / 8 * 8
    // = 16.
    if (v > list.length()) list.resize((v + 7) / 8 * 8, (v + 7) / 8 * 8);
    list.set(v, tree); // frees the tree stored before
    // The list accepts a number beyond the problem's variables, but the flag is set only on a
    // variable that exists.
    if (time_derivative && problem && *problem && (*problem)->variables.valid(v))
        (*problem)->variables[v].has_initial_dt = 1;
}

// --- shared services ---

bool Formulas::is_zero(const Tree* t) {
    // A missing tree counts as zero. Only the top node is looked at, so an unsimplified 1 - 1 is
    // not recognised; simplify first where that matters.
    return !t || t->op == op::realzero || (t->op == op::realval && t->value() == 0);
}

void Formulas::reset(TreeVector& v, int n) {
    v.clear(true);
    v.resize(n, n);
}

void Formulas::reset(TreeVectorList& l, int n) {
    l.clear(true);
    l.resize(n, n);
}

// Consumes the node and passes its first two children to the caller, who then owns them; either
// may be null. The slots are cleared before the free because it would otherwise take the children
// along.
void Formulas::split_children(Tree* node, Tree*& a, Tree*& b) {
    a = node->slot(1);
    b = node->slot(2);
    node->slot(1) = node->slot(2) = nullptr;
    Tree::free_tree(&node);
}

PDEData& Formulas::pd() const {
    if (!problem || !*problem) Exec_Error("Formulas: the record has no problem");
    return **problem;
}

bool Formulas::listing_on() const {
    return pd().getdbflag("FORMULAS") != 0;
}

bool Formulas::timing_on() const {
    return timing_switch || pd().getdbflag("TIMING") != 0;
}

// Returns the problem's own evaluator once there is one, so a reference kept from an early call
// may not be the evaluator that later calls return.
Evaluator& Formulas::evaluator() {
    PDEData& p = pd();
    if (p.evaluator) return *p.evaluator.get();
    // Before the problem has its evaluator: one bound to the problem's parameters.
    return bound_evaluator();
}

// Output goes to stdout when the thread has no context or its context has no log, so callers never
// receive a null stream from here.
FILE* Formulas::log() const {
    ThreadContext* c = thread_context(thread);
    return c && c->log ? c->log : stdout;
}

void Formulas::note_used(const Tree* tree) {
    params.mark_dependencies(tree, params.used);
}

// Rewrites the tree in place for a moving mesh and does nothing when the problem is not MOVING or
// the tree is null. The motion list holds, for each of the three coordinates, the variable that
// moves it.
void Formulas::convert_mesh_motion(Tree* tree) {
    PDEData& p = pd();
    if (!p.MOVING || !tree) return;
    const int all = p.variables.count();
    NVector motion;
    motion.resize(3, 3);
    for (int c = 1; c <= 3; c++)
        motion[c] = (uint16_t)p.variables.mover(c);
    // Indexed by variable number, so slot 0 stays null and the table is one longer than the
    // variable count.
    std::vector<IDRecord*> records((size_t)all + 1, nullptr);
    for (int v = 1; v <= all; v++)
        records[(size_t)v] = static_cast<IDRecord*>(p.variables[v].symbol);
    Modifier::motion_convert(tree, motion, records.data(), 0);
}

// The trees are held while they are worked on, so a step that raises leaves
// nothing behind; the differentiation consumes its tree also when it raises.
Tree* Formulas::expand_definition(const Tree* tree, int region, NVector* fit_list, bool motion,
                                  bool with_cse, const std::function<Tree*(Tree*)>& extras) {
    // Works on a copy, so the definition stays usable for the next region, and returns a tree the
    // caller owns. The shared context is left at the region given. A Modifier of its own is used
    // here, so turning on expand_functions does not disturb the setting of the shared one.
    TRACE_FN("Formulas::expand_definition");
    ProblemContext& c = contexts(region);
    ModifierContext mc;
    c.fill(mc);
    Modifier m(mc, region);
    m.expand_functions = 1;
    uint8_t changed = 0;
    node_build::Held t(Tree::copy(tree));
    // Parameters are substituted before the mesh motion conversion, so that whatever they bring
    // into the tree is converted as well.
    t.t = m.copy_params(t.t);
    if (motion) convert_mesh_motion(t.t);
    t.t = m.simplify(t.t, changed);
    t.t = c.expander().expand_vecops(t.t);
    c.classifier().classify_rhs(t.t);
    // The holder lets go before the call because differ_tree consumes its argument even when it
    // raises; keeping it held would free the tree twice.
    t.t = c.differentiator().differ_tree(t.release());
    // The caller's own conversions run on the differentiated tree and ahead of the second
    // simplify, which therefore also cleans up what they produce. An empty function is skipped.
    if (extras) t.t = extras(t.t);
    t.t = m.simplify(t.t, changed);
    c.classifier().classify_value(t.t);
    // Fits are collected after simplification, so a reference that was simplified away is not
    // listed, and before common subexpressions are stored.
    if (fit_list) m.find_fits(*fit_list, t.t);
    if (with_cse) store_with_cse(t.t);
    return t.release();
}

// --- parameters ---

Tree* Formulas::expand_param(int n, const Tree* tree) {
    TRACE_FN("Formulas::expand_param");
    (void)n;
    // The region comes from the shared modifier and not from an argument, so callers must call
    // lock_region first. The definition passed in is copied and stays with its owner.
    ProblemContext& c = contexts(modifier->region);
    uint8_t changed = 0;
    node_build::Held t(Tree::copy(tree));
    t.t = modifier->simplify(t.t, changed);
    // Set on each call because the modifier is shared; unlike expand_definition, a parameter's
    // tree is built with function expansion off.
    modifier->expand_functions = 0;
    t.t = modifier->copy_params(t.t);
    t.t = modifier->simplify(t.t, changed);
    t.t = c.expander().expand_vecops(t.t);
    t.t = c.differentiator().differ_tree(t.release());
    t.t = modifier->simplify(t.t, changed);
    c.classifier().classify_value(t.t);
    c.expander().check_vectors(t.t);
    c.classifier().classify_rhs(t.t);
    return t.release();
}

// Replaces the caller's tree with its simplified form whatever the answer, so the old pointer must
// not be kept. The value is written only when the result is true; when false it is left as it was.
bool Formulas::if_constant(Tree*& tree, double& value) {
    ProblemContext& c = contexts(modifier->region);
    uint8_t changed = 0;
    tree = modifier->simplify(tree, changed);
    c.classifier().classify_rhs(tree);
    c.classifier().classify_value(tree);
    // The parameters are noted before the constant test, so those read by an expression that is
    // rejected here still count as used.
    note_used(tree);
    if (tree->rhs_class != RhsConstant) return false;
    value = eval_scalar(evaluator(), tree);
    return true;
}

// Works through params.order and not by number. Arrays and matrices go to their own routines and
// user functions are skipped; other parameters get a tree for region 0 if they have a general
// definition, plus one for each analysed region if they are regional.
void Formulas::lock_params(bool) {
    TRACE_FN("Formulas::lock_params");
    PDEData& p = pd();
    modifier->reset(modifier_context, 0);
    ProblemContext& c = contexts(0);
    const Domain* d = c.domain();
    const int regions = c.region_count();
    const int n_params = params.count();
    UIServices& ui = ui_services();
    ui.progress_start(p.gauge, "Analyze Parameters", n_params, false);
    for (int i = 1; i <= params.order.length(); i++) {
        ui.progress_increment(p.gauge, 1);
        const int n = params.order[i];
        if (n < 1 || n > n_params) continue;
        ParamRecord& r = params.record(n);
        // A record without a symbol is treated as an ordinary scalar parameter.
        const int kind = r.symbol ? r.symbol->kind : sym::parameter;
        if (kind == sym::array) {
            lock_array_param(r);
            continue;
        }
        if (kind == sym::matrix) {
            lock_matrix_param(r);
            continue;
        }
        if (kind == sym::user_function) continue;
        if (Tree* def = params.lookup(n, 0, 0)) {
            lock_region(0);
            params.set_locked(n, 0, expand_param(n, def));
        }
        if (!r.regional) continue;
        for (int g = 1; g <= regions; g++) {
            if (!analysed_region(d, g)) continue;
            lock_region(g);
            Tree* def = regional_definition(params, d, n, g);
            // A region without a definition gets no locked tree, and the loop goes on to the next
            // one.
            if (!def) continue;
            Tree* t = expand_param(n, def);
            c.classifier().classify_value(t);
            params.set_locked(n, g, t);
        }
        // Puts the shared modifier back to region 0 after the regional loop; the context follows
        // after the last parameter.
        modifier->region = 0;
    }
    contexts(0);
    ui.progress_idle(p.gauge);
    // The optimiser's objective joins the equations' fits once an optimisation record
    // exists; the problem holds none in this build.
}

namespace {

// A per-region list (or table of lists) grown to the region count.
template <class List> void size_rows(List& list, int regions) {
    // Only grows, so rows locked for earlier regions survive a later call with the same or a
    // larger region count.
    if (list.length() < regions) list.resize(regions, regions);
}

} // namespace

// Moves both holders of a current region together. expand_param takes its region from the modifier
// and sets the context by it, while the array and matrix expanders work straight from the context.
void Formulas::lock_region(int g) {
    modifier->region = g;
    contexts(g);
}

// Prepares the bookkeeping for locking an array or matrix and returns its index there, 0 for a
// record without a number. array_locked marks a non-regional parameter as done; locked_regions
// holds the last region done for a regional one. The position is left unchanged when the record
// has no tree.
int Formulas::begin_lock(const ParamRecord& r, TextLoc& where) {
    if (ThreadContext* tc = thread_context()) thread = (int16_t)tc->thread_number;
    // A copy: the element it points into may be replaced before an error is raised.
    if (const TextLoc* at = param_position(r)) where = *at;
    const int n = r.number > 0 ? r.number : 0;
    if ((int)array_locked.size() <= n) array_locked.resize((size_t)n + 1, 0);
    if ((int)locked_regions.size() <= n) locked_regions.resize((size_t)n + 1, 0);
    return n;
}

// Expands one element into a tree the caller owns, leaving the old one alone. With constant set,
// the element must reduce to a number and is returned as a single constant node, otherwise a
// script error is raised.
Tree* Formulas::lock_element(int n, const Tree* old, bool constant) {
    Tree* t = expand_param(n, old);
    // The new tree must share no node with the old one: storing it in place frees the old tree,
    // which would leave the shared nodes dangling.
    if (Modifier::crosslinked(old, t)) {
        Tree::free_tree(&t);
        script_error(&old->loc, "Cross-Linked trees");
    }
    if (!constant) return t;
    double v = 0;
    if (!if_constant(t, v)) {
        // The position is copied out because the tree holding it is freed before the error is
        // raised.
        TextLoc loc = t->loc;
        Tree::free_tree(&t);
        script_error(&loc, "expression is not constant");
    }
    // Built before the free, since the constant takes its position from the tree it replaces.
    Tree* k = constant_node(v, t);
    Tree::free_tree(&t);
    return k;
}

namespace {
// An ARRAY or MATRIX whose elements the script lists (or sizes and sets one by one)
// keeps the declaration's placeholder as its definition: no whole-array definition.
bool given_elements(const ParamRecord& r) {
    return !r.def || r.def->op == op::undef;
}
} // namespace

// Locks an array from listed elements or from one whole definition. A non-regional array ends up
// in r.elements; a regional one keeps its source there and gets a row per region in
// r.locked_elements. Unlike scalar parameters, every region gets a row, including those that are
// not analysed. The modifier's region on entry is restored at the end.
void Formulas::lock_array_param(ParamRecord& r) {
    TRACE_FN("Formulas::lock_array_param");
    TextLoc where;
    const int n = begin_lock(r, where);
    const TextLoc* at = &where;
    ProblemContext& c = contexts(0);
    const int regions = c.region_count();
    const char* name = r.name();
    const int saved_region = modifier->region;

    if (given_elements(r)) {
        if (!r.regional) {
            // The elements are replaced by their expanded form, so a second pass would expand
            // results instead of definitions; the flag prevents that.
            if (array_locked[(size_t)n]) return;
            lock_region(0);
            for (int k = 1; k <= r.elements.length(); k++) {
                Tree* old = r.elements.get(k);
                if (!old) script_error(at, "Array %s Element %d Has No Definition.", name, k);
                r.elements.set(k, lock_element(n, old, r.constant_elements));
            }
            // Set only when all elements are through, so an error part way does not mark the array
            // as done.
            array_locked[(size_t)n] = 1;
        } else {
            size_rows(r.locked_elements, regions);
            // Resumes after the last finished region: with 4 recorded and 6 regions now, only 5
            // and 6 are expanded.
            for (int g = locked_regions[(size_t)n] + 1; g <= regions; g++) {
                lock_region(g);
                TreeVector& row = r.locked_elements.row(g);
                row.clear(true);
                for (int k = 1; k <= r.elements.length(); k++) {
                    const Tree* old = r.elements.get(k);
                    if (!old) script_error(at, "Array %s Element %d Has No Definition.", name, k);
                    row.push(lock_element(n, old, false));
                }
            }
            locked_regions[(size_t)n] = regions;
        }
        lock_region(saved_region);
        return;
    }

    // A whole-array definition: split into elements, then each expanded.
    auto split = [&](const Tree* def, int g, TreeVector& out) {
        // The region is set before expand_array as well as for the elements, because splitting the
        // definition already uses the context.
        lock_region(g);
        TreeVector parts;
        c.expander().expand_array(parts, def);
        out.clear(true);
        for (int k = 1; k <= parts.length(); k++) {
            const Tree* e = parts.get(k);
            if (!e) script_error(&def->loc, "Array %s Element [%d] Has No Definition.", name, k);
            out.push(expand_param(n, e));
        }
    };
    if (!r.regional) {
        if (array_locked[(size_t)n]) return;
        // A constant array is evaluated once and stored as plain numbers, each placed at the
        // definition's position; only the others are split and expanded element by element.
        if (constant_definition(c.classifier(), r.def)) {
            DVector v;
            v.name = "v";
            eval_array(evaluator(), v, r.def);
            r.elements.clear(true);
            for (int k = 1; k <= v.length(); k++)
                r.elements.push(constant_node(v[k], r.def));
        } else {
            TreeVector out;
            split(r.def, 0, out);
            r.elements.take(out);
        }
        array_locked[(size_t)n] = 1;
    } else {
        size_rows(r.locked_elements, regions);
        const Domain* d = c.domain();
        for (int g = locked_regions[(size_t)n] + 1; g <= regions; g++) {
            const Tree* def = regional_definition(params, d, n, g);
            // A region without a definition of its own takes the general one.
            split(def ? def : r.def, g, r.locked_elements.row(g));
        }
        locked_regions[(size_t)n] = regions;
    }
    lock_region(saved_region);
}

// Follows the same scheme as lock_array_param, with rows of elements: non-regional results replace
// r.rows, regional ones go to r.locked_matrix. Both use the same two progress tables, indexed by
// parameter number.
void Formulas::lock_matrix_param(ParamRecord& r) {
    TRACE_FN("Formulas::lock_matrix_param");
    TextLoc where;
    const int n = begin_lock(r, where);
    const TextLoc* at = &where;
    ProblemContext& c = contexts(0);
    const int regions = c.region_count();
    const char* name = r.name();
    const int saved_region = modifier->region;

    // Expands every element of `rows` into `out` for region g.
    auto expand_rows = [&](const TreeVectorList& rows, TreeVectorList& out, int g, bool constants,
                           const TextLoc* where) {
        lock_region(g);
        // The rows are gathered apart and handed over only when complete, because the listed
        // non-regional case passes r.rows as both source and target. Writing straight into the
        // target would destroy elements still to be read.
        TreeVectorList result;
        for (int i = 1; i <= rows.length(); i++) {
            result.add_row();
            const TreeVector& row = rows.row(i);
            for (int j = 1; j <= row.length(); j++) {
                const Tree* old = row.get(j);
                if (!old)
                    script_error(where, "Matrix %s Element [%d,%d] Has No Definition.", name, i, j);
                result.row(i).push(lock_element(n, old, constants));
            }
        }
        out.take(result);
    };

    if (given_elements(r)) {
        if (!r.regional) {
            if (array_locked[(size_t)n]) return;
            expand_rows(r.rows, r.rows, 0, r.constant_elements, at);
            array_locked[(size_t)n] = 1;
        } else {
            size_rows(r.locked_matrix, regions);
            for (int g = locked_regions[(size_t)n] + 1; g <= regions; g++)
                expand_rows(r.rows, r.locked_matrix.list(g), g, false, at);
            locked_regions[(size_t)n] = regions;
        }
    } else if (!r.regional) {
        if (array_locked[(size_t)n]) return;
        if (constant_definition(c.classifier(), r.def)) {
            DMatrix m;
            eval_matrix(evaluator(), m, r.def);
            TreeVectorList rows;
            for (int i = 1; i <= m.rows; i++) {
                rows.add_row();
                for (int j = 1; j <= m.cols; j++)
                    rows.row(i).push(constant_node(m(i, j), r.def));
            }
            r.rows.take(rows);
        } else {
            // The split runs before expand_rows sets the region, so region 0 has to be selected
            // here too.
            lock_region(0);
            TreeVectorList parts;
            c.expander().expand_matrix(parts, r.def);
            expand_rows(parts, r.rows, 0, false, &r.def->loc);
        }
        array_locked[(size_t)n] = 1;
    } else {
        size_rows(r.locked_matrix, regions);
        const Domain* d = c.domain();
        for (int g = locked_regions[(size_t)n] + 1; g <= regions; g++) {
            const Tree* def = regional_definition(params, d, n, g);
            // The fallback is settled here and not in the call, because the position of the
            // definition used also serves for error messages.
            if (!def) def = r.def;
            lock_region(g);
            TreeVectorList parts;
            c.expander().expand_matrix(parts, def);
            expand_rows(parts, r.locked_matrix.list(g), g, false, &def->loc);
        }
        locked_regions[(size_t)n] = regions;
    }
    lock_region(saved_region);
}

// --- fits ---

void Formulas::build_fits(bool) {
    // Prepares each fit record for evaluation: selects its domain, builds one tree per analysed
    // region, checks that the argument has the right form and records which fits and variables it
    // reads. Work starts from empty reference lists, so a repeated analysis does not add to old
    // ones.
    TRACE_FN("Formulas::build_fits");
    PDEData& p = pd();
    const int start = GlobalData::elapsed_ms(0);
    ProblemContext& c = contexts(0);
    const Domain* d = c.domain();
    const int regions = c.region_count();
    const int count = fits.count();
    size_counts(fit_base_counts, count, regions);
    size_counts(fit_cse_counts, count, regions);

    // A definition that reaches itself through other records would send classification
    // round the loop: refuse it before anything is expanded (the search follows the
    // records' definitions).
    for (int n = 1; n <= count; n++) {
        const Tree* def = fits.record(n).definition;
        if (!def) continue;
        NVector reached;
        modifier->find_fits(reached, def);
        if (reached.find(n))
            script_error(&def->loc, "Circular Reference\nA Definition Refers to Itself");
    }
    for (int n = 1; n <= count; n++) {
        FitRecord& r = fits.record(n);
        r.index = n;
        r.valid = false;
        r.warnings = 0;
        // The update level is the highest class found over the regions. With MOVING it starts at
        // RhsUnknown, so a constant integrand cannot bring it down to RhsConstant while the domain
        // itself changes.
        uint8_t rhs = p.MOVING ? RhsUnknown : RhsConstant;
        bool time_dependent = false;
        switch (r.op) {
        case op::timemin:
            // Starts far above ordinary values so that the first one compared becomes the minimum.
            r.value = 1e300;
            time_dependent = true;
            break;
        case op::timemax:
            // A quantity that stays negative must report its true maximum.
            r.value = -1e300;
            time_dependent = true;
            break;
        default:
            break;
        }
        if (r.regional.length() < regions) r.regional.resize(regions, regions);
        r.references.resize(0, 0);
        r.dependencies.resize(0, 0);
        if (!r.definition) {
            // A boundary position has only its boundary: the point is its node's.
            if (r.op == op::bxposop || r.op == op::byposop || r.op == op::bzposop)
                FitSelect::select(r, d, regions, c.dimension());
            continue;
        }
        // A position given earlier is kept; only a record without one takes that of its
        // definition.
        if (r.loc.start_line == 0) r.loc = r.definition->loc;
        FitSelect::select(r, d, regions, c.dimension());
        for (int g = 1; g <= regions; g++) {
            if (!analysed_region(d, g)) continue;
            // No fit list is passed because the references are gathered further down, once the
            // tree has its final form, and subexpressions are left to cse_fits.
            Tree* t = expand_definition(r.definition, g, nullptr, true, false, [](Tree* x) {
                Tree::convert_time_derivatives(x);
                return x;
            });
            const uint8_t vc = t->value_class;
            const bool point_kind =
                r.op == op::bxposop || r.op == op::byposop || r.op == op::bzposop;
            if (point_kind) {
                if (vc != (uint8_t)ValueClass::Point) {
                    TextLoc loc = t->loc;
                    Tree::free_tree(&t);
                    script_error(&loc, "Argument must be a coordinate");
                }
            } else if (vc != (uint8_t)ValueClass::Scalar) {
                const int dim = c.dimension();
                const bool vector = vc == (uint8_t)ValueClass::Vector && t->op == op::vector;
                auto zero = [](const Tree* x) { return !x || x->op == op::realzero; };
                // In two dimensions a vector with only a third component is accepted as a scalar:
                // the curl of an in-plane field arrives as (0, 0, w) and w is kept. A nonzero
                // first or second component makes it an error.
                if (vector && dim == 2 && zero(t->c1()) && zero(t->c2())) {
                    // The child is detached first so that freeing the vector does not free it too;
                    // a missing component becomes the constant 0.
                    Tree* z = Tree::take_child(t, 3);
                    Tree::free_tree(&t);
                    t = z ? z : constant_node(0, nullptr);
                } else if (vector && dim == 1) {
                    // In one dimension only the first component is taken, and the others are
                    // dropped without a test.
                    Tree* x = Tree::take_child(t, 1);
                    Tree::free_tree(&t);
                    t = x ? x : constant_node(0, nullptr);
                } else {
                    fprintf(log(), "%s : ", value_class_name(vc));
                    TextLoc loc = t->loc;
                    Tree::free_tree(&t);
                    script_error(&loc, "Argument must be scalar");
                }
                // The tree's top node has changed, so its value class is determined again.
                c.classifier().classify_value(t);
            }
            rhs = std::max(rhs, t->rhs_class);
            if (modifier->find_opix(t, op::coordop, 6)) time_dependent = true;
            ModifierContext mc;
            c.fill(mc);
            Modifier m(mc, g);
            m.find_fits(r.references, t);
            for (int code : {op::varble, op::vardot})
                if (const Tree* v = m.find_op(t, code)) r.dependencies.insert_sorted(v->index);
            if (m.find_op(t, op::fargop)) r.has_argument = true;
            fit_base_counts[(size_t)n][(size_t)g] = Tree::count_nodes(t);
            // Both counts start equal; cse_fits later overwrites this one, so the pair shows the
            // size before and after sharing.
            fit_cse_counts[(size_t)n][(size_t)g] = fit_base_counts[(size_t)n][(size_t)g];
            r.regional.set(g, t);
        }
        if (time_dependent) r.always_stale = true;
        r.update_level = rhs;
        // The references now come from the expanded regional trees, so this repeats the
        // circularity test on them; the earlier one started from the raw definitions.
        fits.add_required_fits(r.references);
        for (int i = 1; i <= r.references.length(); i++)
            if (r.references[i] == n)
                script_error(&r.definition->loc,
                             "Circular Reference\nA Definition Refers to Itself");
    }
    // The TIME section's halt condition has no record in this build; its fit list stays
    // empty.
    halt_fits.resize(0, 0);
    if (timing_on())
        fprintf(log(), "Timing: Analyze FITS and INTEGRALS %d ms\n", GlobalData::elapsed_ms(start));
}

// Stores the common subexpressions of the fit trees as a separate step after build_fits, and does
// nothing unless the problem's CSE switch is on.
void Formulas::cse_fits(bool) {
    TRACE_FN("Formulas::cse_fits");
    if (!pd().CSE) return;
    for (int n = 1; n <= fits.count(); n++) {
        FitRecord& r = fits.record(n);
        for (int g = 1; g <= r.regional.length(); g++) {
            Tree* t = r.regional.get(g);
            if (!t) continue;
            store_with_cse(t);
            // The regional list only grows and may be longer than the count tables, which are
            // sized anew for each analysis, so both indexes are tested.
            if ((size_t)n < fit_cse_counts.size() && (size_t)g < fit_cse_counts[(size_t)n].size())
                fit_cse_counts[(size_t)n][(size_t)g] = Tree::count_nodes(t);
        }
    }
}

// --- initial values and plots ---

void Formulas::build_init(const TreeVector& definitions, TreeVectorList& analysed,
                          const char* label, bool) {
    // Serves both the initial values and the initial time derivatives. Each variable gets a row
    // with a tree per analysed region; slots of other regions stay empty.
    TRACE_FN("Formulas::build_init");
    (void)label;
    PDEData& p = pd();
    const int start = GlobalData::elapsed_ms(0);
    ProblemContext& c = contexts(0);
    const Domain* d = c.domain();
    const int regions = c.region_count();
    const int variables = p.variables.count();
    // The table's address tells the two uses apart, so callers must pass the member
    // analysed_initial itself for the initial values.
    const bool first = &analysed == &analysed_initial;
    std::vector<std::vector<int>>& counts = first ? initial_counts : derivative_counts;
    size_counts(counts, variables, regions);
    reset(analysed, variables);
    for (int v = 1; v <= variables; v++) {
        Tree* zero = nullptr;
        const Tree* def = definitions.get(v);
        // A variable without a definition starts from zero. The node serves all regions, since
        // expand_definition copies it, and is freed after the loop.
        if (!def) def = zero = constant_node(0, nullptr);
        TreeVector& row = analysed.row(v);
        row.resize(regions, regions);
        note_used(def);
        for (int g = 1; g <= regions; g++) {
            if (!analysed_region(d, g)) continue;
            Tree* t = expand_definition(def, g, &initial_fits, false, true, [](Tree* x) {
                Tree::basis_to_unit(x);
                Tree::convert_time_derivatives(x);
                return x;
            });
            // Counted after expand_definition has stored common subexpressions, so this is the
            // reduced size.
            counts[(size_t)v][(size_t)g] = Tree::count_nodes(t);
            row.set(g, t);
        }
        Tree::free_tree(&zero);
    }
    if (first) fits.add_required_fits(initial_fits);
    if (timing_on())
        fprintf(log(), "Timing: Analyze INITIAL EQUATIONS %d ms\n", GlobalData::elapsed_ms(start));
}

void Formulas::build_plots(bool) {
    TRACE_FN("Formulas::build_plots");
    const int start = GlobalData::elapsed_ms(0);
    UIServices& ui = ui_services();
    PDEData& p = pd();
    void* gauge = p.gauge;
    ProblemContext& c = contexts(0);
    const Domain* d = c.domain();
    // At least one region is assumed, so a problem that reports none still gets trees for its
    // plots.
    const int regions = c.region_count() > 0 ? c.region_count() : 1;
    const int plots = p.plots ? p.plots->count : 0;
    ui.progress_start(gauge, "Analyze Plots", plots, false);
    // Each plotted expression gets its tree per region, each REPORT value one tree;
    // the fits they read are listed with the plot and required of the run.
    auto expand = [&](const Tree* t, int g, NVector& fit_list) {
        return expand_definition(t, g, &fit_list, false, false, [](Tree* x) {
            Tree::convert_time_derivatives(x);
            return x;
        });
    };
    // The plots of the table, then the eigenvalue page's SUMMARY (not in the table).
    for (int i = 1; i <= plots + 1; i++) {
        // The extra pass picks the summary: with 3 plots in the table, i = 4 selects it. Either
        // source may yield null, which is skipped.
        Plot* plot = i <= plots ? (*p.plots)[i] : p.summary_plot.get();
        if (!plot) continue;
        plot->fits.resize(0, 0);
        reset(plot->regional, plot->expressions.length());
        for (int e = 1; e <= plot->expressions.length(); e++) {
            const Tree* t = plot->expressions.get(e);
            if (!t) continue;
            note_used(t);
            TreeVector& row = plot->regional.row(e);
            row.resize(regions, regions);
            for (int g = 1; g <= regions; g++) {
                if (d && !analysed_region(d, g)) continue;
                row.set(g, expand(t, g, plot->fits));
            }
        }
        for (ReportItem& r : plot->reports) {
            reset(r.analysed, r.values.length());
            r.fits.resize(0, 0);
            for (int k = 1; k <= r.values.length(); k++) {
                const Tree* t = r.values.get(k);
                if (!t) continue;
                note_used(t);
                // REPORT values belong to no region of the plot, so a single tree is built, always
                // with region 1 as its context.
                r.analysed.set(k, expand(t, 1, r.fits));
            }
            // Each report keeps its own list, and the plot's list takes the union without
            // duplicates; required fits are then registered once from the plot's list.
            for (int k = 1; k <= r.fits.length(); k++)
                plot->fits.add_unique(r.fits[k]);
        }
        fits.add_required_fits(plot->fits);
        ui.progress_increment(gauge, 1);
    }
    ui.progress_idle(gauge);
    if (timing_on()) fprintf(log(), "Timing: Analyze PLOTS %d ms\n", GlobalData::elapsed_ms(start));
}

// --- movable points ---

void Formulas::joint_nodes_at(PDEData& p, const Domain& d, const Tree* point,
                              const std::function<void(int, int)>& take) {
    // Evaluates the point and passes on the mesh nodes of every joint within the domain's
    // tolerance of it. Several joints may match; the second argument of take is the node's place
    // in its joint's list and starts again at 1 for each. The mesh is needed only once a joint
    // matches, so a point off all joints raises no error.
    DPoint3 at{0, 0, 0};
    eval_point(evaluator(), point, at, p.dimension);
    for (int j = 1; j <= d.joints.count; j++) {
        const Joint* joint = d.joints[j];
        if (!joint || !joint->near_point(at, d.tol.axis)) continue;
        const CompMesh* mesh = p.mesh.get();
        if (!mesh || j > mesh->jnodelist.length() || mesh->jnodelist[j].length() == 0)
            Exec_Error("A point on a joint of the domain needs the joint's mesh nodes, and the "
                       "computational mesh lists none");
        const LVector& nodes = mesh->jnodelist[j];
        for (int i = 1; i <= nodes.length(); i++)
            take(nodes[i], i);
    }
}

void Formulas::tag_movable_points(PDEData& p) {
    TRACE_FN("Formulas::tag_movable_points");
    const int n_params = params.count();
    // Grows to hold the highest parameter number but never shrinks; slot 0 stays unused.
    if ((int)point_nodes.size() <= n_params) point_nodes.resize((size_t)n_params + 1, 0);
    const Domain* d = p.domain.get();
    for (int n = 1; n <= n_params; n++) {
        const ParamRecord& r = params.record(n);
        if (r.value_type != (int)ValueClass::Point || !r.movable_point) continue;
        // Cleared before the search, so 0 afterwards means that no joint lies at the point.
        // Parameters that are not movable points are passed over and keep their entry.
        point_nodes[(size_t)n] = 0;
        const Tree* def = params.get(n, 0);
        if (!def || !d) continue;
        // The first node of the last joint at the point.
        joint_nodes_at(p, *d, def, [&](int node, int i) {
            if (i == 1) point_nodes[(size_t)n] = node;
        });
    }
}

void Formulas::tag_movable_atpoints(PDEData& p, const TreeVector& points, NVector& nodes) {
    TRACE_FN("Formulas::tag_movable_atpoints");
    const Domain* d = p.domain.get();
    for (int k = 1; k <= points.length() && k <= nodes.length(); k++) {
        // Only a positive entry asks for a node. It is cleared and then replaced by a node number,
        // so a point that finds no joint stays at 0 and is skipped by a later call.
        if (nodes[k] <= 0) continue;
        nodes[k] = 0;
        const Tree* def = points.get(k);
        if (!def || !d) continue;
        // Every node of every joint at the point in turn: the last one stays.
        joint_nodes_at(p, *d, def, [&](int node, int) { nodes[k] = (uint16_t)node; });
    }
}

// --- the driver ---

int Formulas::analyze_eq() {
    // Returns 1 when it gets to the end; script errors leave by being raised, not through the
    // return value.
    TRACE_FN("Formulas::analyze_eq");
    PDEData& p = pd();
    FILE* f = log();
    const bool listing = listing_on();
    const bool timing = timing_on();
    const int start = GlobalData::elapsed_ms(0);
    ProblemContext& c = contexts(0);
    bind_equations();
    // The context is refreshed before the modifier's settings are filled from it, and the modifier
    // is reset last, so that it does not keep settings from before the refresh.
    c.refresh();
    c.fill(modifier_context);
    modifier->reset(modifier_context, 0);
    c.clear_fit_derivatives();
    // Stays in force until the function returns, so the listings written below all run inside it.
    TreeNamesScope names(&c);

    if (listing)
        fputs("\n----------- EQUATION ANALYSIS ---------------\n"
              "Equations in the following listings are presented as computation trees turned "
              "sideways.\n"
              "Columns represent levels of the Tree, and are delimited by '|'\n"
              "In this representation, the expression a+b*c appears as:\n"
              "|   + |   * |   C\n"
              "            |   B\n"
              "      |   A\n"
              "Derivatives are represented by appending a dot and the differentiated coordinate.\n"
              "The operator <V> represents volume integration weighted by basis function.\n"
              "A dotted volume integral represents volume integration weighted by the indicated\n"
              "derivative of the basis function.\n"
              "The operator <S.c> represents surface integration weighted by the indicated\n"
              "direction cosine.\n"
              "Vector components are listed top to bottom as Z,Y,X, so that turning\n"
              "the Tree sideways produces X,Y,Z left to right.\n\n\n",
              f);

    // Everything gathered by an earlier analysis is emptied here, since the steps below only add
    // to these lists.
    cse_table.clear();
    params.used.resize(0, 0);
    equation_fits.resize(0, 0);
    bc_fits.resize(0, 0);
    initial_fits.resize(0, 0);
    point_equations = 0;
    const int all = p.variables.count();
    coupling.Create(all, all, 0);
    coupling.fill(0);

    // A positive result packs the offending parameter into the low 16 bits and its region above
    // them: 0x30005 means parameter 5 in region 3. The check comes before lock_params, which would
    // otherwise expand a definition that refers to itself.
    const int self = params.param_dependencies();
    if (self > 0) {
        const int n = self & 0xffff, region = self >> 16;
        const Tree* def = params.lookup(n, region, 0);
        // A region without its own definition blames the general one, so the error still has a
        // position where possible.
        if (!def) def = params.lookup(n, 0, 0);
        script_error(def ? &def->loc : nullptr, "Recursive Definition of %s",
                     params.record(n).name());
    }
    const int t_params = GlobalData::elapsed_ms(0);
    lock_params(listing);
    params.summarize(f, listing);
    if (timing) fprintf(f, "Timing: Parameters %d ms\n", GlobalData::elapsed_ms(t_params));

    build_fits(listing);
    build_equations(listing);
    build_globals(listing);
    summarize_equations(f, listing);
    build_bcs(listing);
    summarize_bcs(f, listing);
    build_constraints(listing);
    build_init(initial_values, analysed_initial, "INITIAL VAL", listing);
    build_init(initial_derivatives, analysed_derivatives, "INITIAL DT", listing);

    fits.add_required_fits(equation_fits);
    fits.check_time_integrals(equation_fits);
    // Has to follow lock_params, because it evaluates the parameters' trees for region 0.
    tag_movable_points(p);
    build_plots(listing);
    summarize_plots(f, listing);
    if (p.CSE) cse_fits(listing);
    summarize_fits(f, listing);
    // Comes after the plots and initial values, which still mark parameters as used; written
    // earlier, it would list some of those as unused.
    write_unused(f);
    if (timing)
        fprintf(f, "Timing: Total FORMULA processing %d ms\n", GlobalData::elapsed_ms(start));
    fflush(f);
    return 1;
}

void Formulas::write_unused(FILE* f) {
    fprintf(f, "\n\n=== %d STORED COMMON SUBEXPRESSIONS === \n\n", cse_table.count());
    fputs("\n==UNUSED== PARAMETER DEFINITIONS:\n", f);
    const int width = (int)params.longest_name;
    int running = 0;
    for (int n = 1; n <= params.count(); n++) {
        if (params.used.find(n)) continue;
        fprintf(f, " %*s", width, params.record(n).name());
        // Each name takes the width of the longest plus a blank. With a width of 15 that is 16
        // columns, so the eighth name brings the count to 128, past 120, and ends the line.
        running += width + 1;
        if (running > 120) {
            fputs("\n", f);
            running = 0;
        }
    }
    fputs("\n", f);
}
