// The field-equation analysis: per region every field equation is split into
// source, field, time and surface parts, each put into Galerkin form with its
// Jacobian by every coupled variable, with the upwinding vectors and, on a
// moving mesh, the Lagrangian terms.
#include <cstdio>
#include <string>

#include "domain/Domain.h"
#include "symbolic/Classifier.h"
#include "symbolic/CoordinateMetric.h"
#include "symbolic/Differentiator.h"
#include "symbolic/Expander.h"
#include "analysis/Formulas.h"
#include "trees/NodeBuild.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "trees/IDRecord.h"
#include "settings/GlobalData.h"

namespace {

// The simplified tree may have a different root from the one passed in, so callers store the
// result back over their own pointer. The changed flag is dropped because nothing here iterates on
// it.
Tree* simplified(Modifier& m, Tree* t) {
    uint8_t changed = 0;
    return m.simplify(t, changed);
}

// An `integral` node of a weighting over t.
Tree* integral(Tree* t, int weighting, const TextLoc& at) {
    // The node takes t as its child. A null t is accepted: build_galerkins starts its accumulators
    // as empty integrals and fills them term by term.
    Tree* i = new Tree(op::integral, weighting);
    i->slot(1) = t;
    i->loc = at;
    return i;
}

// Every count starts at -1, so a skipped region or an uncoupled variable can be told apart from a
// tree that was counted.
void reset_counts(LVector& v, int n) {
    v.resize(n, n);
    v.fill(-1);
}

bool eigenvalue_problem(const PDEData& pd) {
    return pd.MODES > 0 || pd.eigenvalue != 0;
}

IDRecord* variable_symbol(const PDEData& pd, int v) {
    return static_cast<IDRecord*>(pd.variables[v].symbol);
}

// Whether variable v belongs to the equation's own equation set; without a recorded set
// every variable does.
bool coupled(const PDEData& pd, const Equation& eq, int v) {
    // A set number outside 1 to 9 gives a null set, and the equation is then coupled to every
    // variable, just as with a set that lists none.
    const EquationSet* s = eq.set >= 1 && eq.set <= 9 ? pd.equation_sets[eq.set].get() : nullptr;
    if (!s || s->variables.length() == 0) return true;
    return s->variables.find((uint16_t)v) > 0;
}

// The evaluator's discontinuity-reported flag is not reachable from the problem record
// yet: conditionals in Jacobians are always looked for (and warned about once).
bool discontinuity_reported(const PDEData&) {
    return false;
}

// Whether variable v is active in region r (every variable is without a domain).
bool active_in(const PDEData& pd, int v, int r) {
    const Domain* d = pd.domain.get();
    if (!d) return true;
    const Region* g = d->regions[r];
    // A missing region or a variable number outside the region's activity list counts as active; a
    // variable is inactive where its recorded entry is zero.
    if (!g || v < 1 || v > g->varactive.length()) return true;
    return g->varactive[v] != 0;
}

// The user's name for the region when it has one, else its number: an unnamed third region is
// reported as "Region 3".
std::string region_name(const PDEData& pd, int r) {
    const Domain* d = pd.domain.get();
    const Region* g = d ? d->regions[r] : nullptr;
    if (g && g->name.c_str()[0] != 0) return g->name.c_str();
    char text[32];
    std::snprintf(text, sizeof text, "Region %d", r);
    return text;
}

// Called with 0 to take a start mark, and later with that mark to get the milliseconds spent
// since.
int elapsed(int start) {
    return GlobalData::elapsed_ms(start);
}

// What every step of one region works with: the contexts set to the region and a
// Modifier of the region that expands function calls.
struct RegionSteps {
    ProblemContext& pc;
    Modifier m;
    Classifier& classes;
    Differentiator& diff;
    Expander& expander;
    // Building one of these moves the record's shared contexts to region r, for every holder of
    // them. The member pc is declared first because the classifier, differentiator and expander
    // are taken from it.
    RegionSteps(Formulas& f, int r)
        : pc(f.contexts(r)), m(f.modifier_context, r), classes(pc.classifier()),
          diff(pc.differentiator()), expander(pc.expander()) {
        m.expand_functions = 1;
    }
};

} // namespace

// The flag is only raised here. build_equations clears it once per equation, before the region
// loop, so a single nonlinear region makes the whole equation nonlinear.
void Formulas::set_nonlinear(Equation& eq, const char* /*reason*/) {
    eq.nonlinear = 1;
}

// ---- the driver of the field equations ----

void Formulas::build_equations(bool listing) {
    TRACE_FN("Formulas::build_equations");
    PDEData& pd = **problem;
    ProblemContext& pc = contexts(0);
    const bool timing = timing_on();
    const int start = timing ? elapsed(0) : 0;
    const int regions = pc.region_count();
    const int nvars = pd.variables.count();
    UIServices& ui = ui_services();
    ui.progress_start(pd.gauge, "Analyze Equations", equations.length() * regions, false);
    // The matrix is made anew when the number of variables has changed; the fill clears it in
    // either case, since entries are only ever set to 1 during the analysis and would otherwise
    // survive a second run.
    if (coupling.rows != nvars || coupling.cols != nvars) coupling.Create(nvars, nvars, 0);
    coupling.fill(0);

    for (int i = 1; i <= equations.length(); i++) {
        Equation& eq = *equations.get(i);
        if (eq.kind != equation_field) continue;
        const int v = eq.variable;
        // Starts from the problem's switch; field_equation takes it back as soon as one region has
        // terms of spatial order 1 or 2.
        eq.point_equation = pd.POINTEQS;
        eq.nonlinear = eq.time_dependent = eq.upwinded = 0;
        eq.zero_volume_diagonal = eq.zero_time_diagonal = 0;

        // Every per-region list is emptied and sized with null entries before the loop, so a
        // region skipped below reads as null and not as a tree of an earlier analysis.
        for (TreeVector* tv : {&eq.field_terms, &eq.source, &eq.volume_residual, &eq.surface_term,
                               &eq.time_term, &eq.lagrangian, &eq.diffusion, &eq.advection})
            reset(*tv, regions);
        for (TreeVectorList* tl : {&eq.volume_jacobian, &eq.surface_jacobian, &eq.time_jacobian,
                                   &eq.lagrangian_fixed, &eq.lagrangian_movers})
            reset(*tl, regions);
        for (LVector* c : {&eq.field_count, &eq.source_count, &eq.volume_count, &eq.surface_count})
            reset_counts(*c, regions);
        eq.volume_jacobian_count.Create(regions, regions);
        eq.surface_jacobian_count.Create(regions, regions);
        eq.volume_coupled.resize(0, 0);
        eq.time_coupled.resize(0, 0);
        eq.parameters.resize(0, 0);
        // Marked twice on purpose: once in the equation's own list and once in the record-wide
        // list of used parameters.
        params.mark_dependencies(eq.tree, eq.parameters);
        params.mark_dependencies(eq.tree, params.used);

        for (int r = 1; r <= regions; r++) {
            ui.progress_increment(pd.gauge, 1);
            // An ineligible region keeps its null trees and its counts of -1.
            if (!pc.region_eligible(r)) continue;
            RegionSteps steps(*this, r);
            Modifier& m = steps.m;
            Classifier& classes = steps.classes;
            Differentiator& diff = steps.diff;
            Expander& expander = steps.expander;

            // The equation, expanded for the region.  The trees are held while they
            // are worked on, so a step that raises leaves nothing behind; the
            // differentiation consumes its tree also when it raises.
            node_build::Held t(eq.tree ? Tree::copy(eq.tree) : new Tree(op::realzero));
            classes.classify_value(t.t);
            if (pd.metric && pd.metric->family != 1 && pd.metric->metric(7)) {
                t.t = node_build::mul(t.t, Tree::copy(pd.metric->metric(7)));
                t.t = simplified(m, t.t);
            }
            // Shared definitions are written out: the equation is split into trees of
            // their own below (SELECT CSE merges repeats again when the terms are stored).
            t.t = Modifier::unshare(m.copy_params(t.t));
            // Done here and again on the left side after its vector operators are expanded, since
            // that expansion rewrites the tree and may write coordinates into it that this pass
            // has not seen.
            convert_mesh_motion(t.t);
            t.t = simplified(m, t.t);
            t.t = m.complex_branch(t.t);
            classes.classify_value(t.t);
            // Fits are collected while the equation is still one tree, so those of the source and
            // of the left side both land in equation_fits.
            m.find_fits(equation_fits, t.t);
            classes.classify_rhs(t.t);
            if (eigenvalue_problem(pd)) {
                t.t = simplified(m, t.t);
                classes.classify_rhs(t.t);
            }

            // Left side E and source F.
            t.t = m.segregate_rhs(t.t);
            t.t = simplified(m, t.t);
            if (t.t->op != op::kkkrhs) classes.classify_rhs(t.t); // the simplified root is new
            node_build::Held left, source;
            // Three outcomes. A split root gives the part with unknowns and the rest; the equation
            // reads E + S = 0, so the source is F = -S: div(grad(u)) + 4 gives E = div(grad(u))
            // and F = -4. A tree wholly in the unknowns has a zero source. A tree without unknowns
            // is an error where the variable is active, and two zeros where it is not.
            if (t.t->op == op::kkkrhs) {
                split_children(t.release(), left.t, source.t);
                source.t = Tree::new_unary(source.t, op::negateop);
            } else if (t.t->rhs_class == RhsUnknown) {
                left.t = t.release();
                source.t = new Tree(op::realzero);
            } else {
                if (active_in(pd, v, r)) {
                    std::string name = region_name(pd, r);
                    TextLoc at = eq.tree ? eq.tree->loc : TextLoc();
                    script_error(&at, "Equation is Empty in %s", name.c_str());
                }
                Tree::free_tree(&t.t);
                left.t = new Tree(op::realzero);
                source.t = new Tree(op::realzero);
            }

            // Source: the right side as a volume integral.
            source.t = expander.expand_vecops(source.t);
            classes.classify_rhs(source.t);
            source.t = diff.differ_tree(source.release());
            if (eigenvalue_problem(pd)) Tree::eigenvalues_to_unit(source.t);
            source.t = simplified(m, source.t);
            classes.classify_rhs(source.t);
            // Counted before common subexpressions are merged, so the number is the size of the
            // tree as written out.
            eq.source_count[r] = Tree::count_nodes(source.t);
            store_with_cse(source.t);
            eq.source.set(r, integral(source.release(), 3, eq.tree ? eq.tree->loc : TextLoc()));

            // Left side: expanded, reduced to the dimension and split by time order.
            left.t = simplified(m, left.t);
            left.t = expander.expand_vecops(left.t);
            convert_mesh_motion(left.t);
            left.t = simplified(m, left.t);
            classes.classify_rhs(left.t);
            left.t = simplified(m, left.t);
            // The radius and angle derivatives exist as nodes only after the vector expansion
            // above, and they must be in cross-section coordinates before the tree is reduced to
            // the dimension.
            if (pd.metric && pd.metric->family == 2 && pc.dimension() == 3) axialize_deriv(left.t);
            left.t = Modifier::dimensionalize(left.t, pc.dimension());
            classes.classify_rhs(left.t);
            classes.classify_torder(left.t);
            // Terms with and without time derivatives are parted: dt(u) - dxx(u) becomes a kkktime
            // root over dt(u) and -dxx(u). If there is only one kind, the root stays an ordinary
            // node and its time order decides below.
            left.t = m.segregate_torder(left.t);
            left.t = simplified(m, left.t);

            node_build::Held field;
            // The mesh correction is for fixed variables: a variable that itself moves the mesh
            // gets none, nor does any equation when they were declared Lagrangian.
            const bool lagrange = pd.MOVING && !lagrangian_equations && pd.variables[v].moves == 0;
            if (left.t->op == op::kkktime) {
                node_build::Held time_terms;
                split_children(left.release(), time_terms.t, field.t);
                // Must come before build_timedep, which consumes these terms and subtracts the
                // mover Jacobians stored here, and before field_equation, which subtracts the term
                // itself.
                if (lagrange) lagrangianize(eq, time_terms.t, r, listing);
                eq.time_dependent = 1;
                build_timedep(eq, time_terms.release(), r, listing);
            } else {
                classes.classify_rhs(left.t);
                classes.classify_torder(left.t);
                if (left.t->time_order == 0) {
                    // In a time-dependent problem a steady equation still gets a time term and a
                    // Jacobian row, made of zeros. This also raises zero_time_diagonal, which the
                    // final test on the diagonal needs.
                    if (pd.time_dependent) {
                        Tree* zero = new Tree(op::realzero);
                        classes.classify_rhs(zero);
                        build_timedep(eq, zero, r, listing);
                    }
                    field.t = left.release();
                } else {
                    if (lagrange) lagrangianize(eq, left.t, r, listing);
                    eq.time_dependent = 1;
                    build_timedep(eq, left.release(), r, listing);
                    field.t = new Tree(op::realzero);
                }
            }

            // Field terms.
            classes.classify_rhs(field.t);
            classes.classify_torder(field.t);
            // A copy is kept because field_equation consumes the tree.
            eq.field_terms.set(r, Tree::copy(field.t));
            eq.field_count[r] = Tree::count_nodes(field.t);
            field_equation(eq, field.release(), r, listing);

            // build_galerkins adds upwind weighting to the integrals whenever UPWIND is on, before
            // it is known whether there is any advection. field_equation has just set the flag
            // anew for this region, so if it found none, the weighting is taken out of the source,
            // residual, Jacobians and time terms again.
            if (!eq.upwinded) {
                eq.source.trees[r] = m.strip_upwind(eq.source.trees[r]);
                eq.volume_residual.trees[r] = m.strip_upwind(eq.volume_residual.trees[r]);
                TreeVector& row = eq.volume_jacobian.row(r);
                for (int j = 1; j <= row.length(); j++)
                    row.trees[j] = m.strip_upwind(row.trees[j]);
                if (eq.time_dependent) {
                    eq.time_term.trees[r] = m.strip_upwind(eq.time_term.trees[r]);
                    TreeVector& trow = eq.time_jacobian.row(r);
                    for (int j = 1; j <= trow.length(); j++)
                        trow.trees[j] = m.strip_upwind(trow.trees[j]);
                }
            }
        }
        // With time dependence, a zero volume diagonal counts only if a zero time diagonal was
        // found too. For dt(u) = 4 the field part has no u, but the time Jacobian by u is not
        // zero, so the flag ends as 0. In a steady problem the volume diagonal alone decides.
        if (pd.time_dependent)
            eq.zero_volume_diagonal = eq.zero_volume_diagonal && eq.zero_time_diagonal;
    }

    // Counted in a second pass because point_equation is final only after every region of an
    // equation has been seen.
    point_equations = 0;
    for (int i = 1; i <= equations.length(); i++) {
        const Equation* eq = equations.get(i);
        if (eq->kind == equation_field && eq->point_equation) point_equations++;
    }
    // The region loop leaves the contexts at the last region it worked on; later steps start from
    // region 0.
    pc.set_region(0);
    ui.progress_idle(pd.gauge);
    if (timing) std::fprintf(log(), "Timing: Analyze EQUATIONS Total = %d ms\n", elapsed(start));
}

// ---- one region's field terms ----

void Formulas::field_equation(Equation& eq, Tree* terms, int r, bool /*listing*/) {
    TRACE_FN("Formulas::field_equation");
    PDEData& pd = **problem;
    const bool timing = timing_on();
    const int start = timing ? elapsed(0) : 0;
    const int v = eq.variable;
    const int nvars = pd.variables.count();
    RegionSteps steps(*this, r);
    Modifier& m = steps.m;
    Classifier& classes = steps.classes;
    Differentiator& diff = steps.diff;

    // Borrowed from the equation record, so it is copied wherever it goes into another tree. Its
    // presence makes the equation nonlinear whatever the Jacobians show.
    const Tree* lagrangian_term = pd.MOVING ? eq.lagrangian.get(r) : nullptr;
    if (lagrangian_term) set_nonlinear(eq, "MOVING MESH");

    Tree *volume = nullptr, *surface = nullptr, *upwind = nullptr;
    Tree *order0 = nullptr, *order1 = nullptr, *order2 = nullptr;
    int order = build_galerkins(v, r, terms, volume, surface, upwind, order0, order1, order2, m);
    // The upwind integral is already part of volume; this is just the separate copy.
    Tree::free_tree(&upwind);
    if (order > 0) eq.point_equation = 0;

    TreeVector& vrow = eq.volume_jacobian.row(r);
    TreeVector& srow = eq.surface_jacobian.row(r);
    reset(vrow, nvars);
    reset(srow, nvars);
    reset_counts(eq.volume_jacobian_count[r], nvars);
    reset_counts(eq.surface_jacobian_count[r], nvars);

    for (int j = 1; j <= nvars; j++) {
        // Columns of variables outside the equation set stay null with a count of -1.
        if (!coupled(pd, eq, j)) continue;
        // Variable j is passed as -j. The derivative is taken of a copy, because volume is needed
        // for the next column and is stored at the end.
        Tree* jv = simplified(m, diff.differentiate(Tree::copy(volume), -j));
        // Matches the Lagrangian term that is subtracted from the residual after this loop.
        // Entries exist here for variables that do not move the mesh; those of the movers are
        // subtracted in build_timedep.
        if (pd.MOVING && r <= eq.lagrangian_fixed.length()) {
            if (const Tree* lj = eq.lagrangian_fixed.row(r).get(j))
                jv = simplified(m, node_build::sub(jv, Tree::copy(lj)));
        }
        const bool zero = is_zero(jv);
        // The matrix gathers over all regions and over both the volume and the time Jacobians.
        // Surface Jacobians do not enter it.
        if (!zero && v >= 1 && v <= coupling.rows) coupling(v, j) = 1;
        // A Jacobian that still holds unknowns means a nonlinear equation: a u^2 term gives 2*u
        // and sets the flag, a 3*u term gives 3 and does not.
        if (classes.classify_rhs(jv) == RhsUnknown) set_nonlinear(eq, "FIELD_VOLJ");
        classes.classify_value(jv);
        eq.volume_jacobian_count[r][j] = Tree::count_nodes(jv);
        if (!discontinuity_reported(pd)) eq.block_conditionals(jv, m, "the Jacobian Matrix");
        store_with_cse(jv);
        vrow.set(j, jv);
        if (zero && j == v) eq.zero_volume_diagonal = 1;
        if (!zero) eq.volume_coupled.add_unique((uint16_t)j);

        Tree* js = simplified(m, diff.differentiate(Tree::copy(surface), -j));
        if (classes.classify_rhs(js) == RhsUnknown) set_nonlinear(eq, "FIELD_SURFJ");
        classes.classify_value(js);
        eq.surface_jacobian_count[r][j] = Tree::count_nodes(js);
        store_with_cse(js);
        srow.set(j, js);
    }

    // Subtracted only after the Jacobian loop: the loop differentiates volume without this term
    // and subtracts its stored derivatives itself, so doing this earlier would count the mesh
    // motion twice.
    if (lagrangian_term)
        volume = simplified(m, node_build::sub(volume, Tree::copy(lagrangian_term)));
    classes.classify_rhs(volume);
    classes.classify_value(volume);
    eq.volume_count[r] = Tree::count_nodes(volume);
    store_with_cse(volume);
    eq.volume_residual.set(r, volume);
    classes.classify_rhs(surface);
    classes.classify_value(surface);
    eq.surface_count[r] = Tree::count_nodes(surface);
    store_with_cse(surface);
    eq.surface_term.set(r, surface);

    // Cleared for each region; build_upwind raises it when it finds advection. Either that call or
    // the branch below disposes of the three order trees.
    eq.upwinded = 0;
    if (pd.UPWIND && !pd.MOVING) {
        build_upwind(eq, order0, order1, order2, r);
    } else {
        Tree::free_tree(&order0);
        Tree::free_tree(&order1);
        Tree::free_tree(&order2);
    }
    if (timing)
        std::fprintf(log(), "Timing: Analyze FIELD EQUATION %d in REGION %d = %d ms\n",
                     (int)eq.number, r, elapsed(start));
}

// ---- the Galerkin form of a region's terms ----

int Formulas::build_galerkins(int /*variable*/, int r, Tree* terms, Tree*& volume, Tree*& surface,
                              Tree*& upwind, Tree*& order0, Tree*& order1, Tree*& order2,
                              Modifier& m) {
    TRACE_FN("Formulas::build_galerkins");
    PDEData& pd = **problem;
    ProblemContext& pc = contexts(r);
    Classifier& classes = pc.classifier();
    Differentiator& diff = pc.differentiator();
    Expander& expander = pc.expander();
    // Read first, because pullup takes the terms and the errors and integrals below still need the
    // position.
    const TextLoc at = terms ? terms->loc : TextLoc();
    volume = surface = upwind = order0 = order1 = order2 = nullptr;

    Tree* t = m.pullup(terms ? terms : new Tree(op::realzero));
    classes.classify_rhs(t);
    const int order = classes.classify_xorder(t);
    if (order > 2) {
        Tree::free_tree(&t);
        script_error(&at, "Morvane cannot model equations of order %d", order);
    }
    t = simplified(m, m.segregate_xorder(t));

    Tree* part[3] = {nullptr, nullptr, nullptr}; // by order 0, 1, 2
    // The three parts are taken out of the root by order 2, 1 and 0, and the slots are cleared so
    // that freeing the root leaves them alive.
    if (t->op == op::kkkord) {
        part[2] = t->c1();
        part[1] = t->c2();
        part[0] = t->c3();
        t->slot(1) = t->slot(2) = t->slot(3) = nullptr;
        Tree::free_tree(&t);
    } else {
        classes.classify_rhs(t);
        // Terms of a single order are not split, so the whole tree goes to its own order: dxx(u)
        // alone fills part[2], and the two null parts are passed over as zeros.
        part[classes.classify_xorder(t) > 1 ? 2 : t->space_order] = t;
    }

    Tree* acc = integral(nullptr, 3, at);
    Tree* coords[3];
    for (Tree*& c : coords) {
        c = new Tree(op::kkkxyz);
        c->loc = at;
    }
    Tree* up = pd.UPWIND ? integral(nullptr, 2, at) : nullptr;
    Tree** copies[3] = {&order0, &order1, &order2};
    for (int k = 0; k < 3; k++) {
        if (is_zero(part[k])) {
            Tree::free_tree(&part[k]);
            continue;
        }
        *copies[k] = Tree::copy(part[k]);
        // The caller's copy is taken just before this, since galerkinize hands the part over to
        // the accumulators: body terms to acc, components to be integrated by parts to coords[k],
        // upwind weighting to up.
        classes.classify_rhs(part[k]);
        m.galerkinize(part[k], acc, coords[k], up, pd.FIRSTPARTS != 0);
    }
    // Terms of order 0 hold no derivative to move onto the weighting, so any component here is an
    // internal error. Everything built so far is freed before raising.
    if (coords[0]->c1() || coords[0]->c2() || coords[0]->c3()) {
        for (Tree* x : {acc, coords[0], coords[1], coords[2], up, order0, order1, order2})
            Tree::free_tree(&x);
        // The loop cleared only its own copies of the pointers; the caller's references must be
        // nulled as well so that they do not point at freed trees.
        order0 = order1 = order2 = nullptr;
        Exec_Error("ZERO-ORDER BODY TERMS!");
    }
    Tree::free_tree(&coords[0]);
    acc = simplified(m, acc);
    coords[1] = simplified(m, coords[1]);
    coords[2] = simplified(m, coords[2]);
    if (up) {
        up = simplified(m, up);
        // The caller gets a copy, as the original becomes part of the volume integral on the next
        // line.
        upwind = Tree::copy(up);
        acc = simplified(m, node_build::add(acc, up));
    }

    // Integration by parts, with w the weighting: the integral of w*dx(F) is the boundary integral
    // of w*F*nx minus the volume integral of dx(w)*F. Hence the minus sign here and the plain sum
    // in the surface term. For F = dx(u) the volume gets -dx(w)*dx(u). The components serve both
    // calls and are freed after the second.
    Tree* v = node_build::sub(acc, expander.combine_xyz(coords[1], coords[2], op::integral, 1));
    v = simplified(m, diff.differ_tree(simplified(m, v)));
    Tree::convert_time_derivatives(v);
    volume = v;
    Tree* s = expander.combine_xyz(coords[1], coords[2], op::bintegral, 0);
    s = simplified(m, diff.differ_tree(simplified(m, s)));
    Tree::convert_time_derivatives(s);
    surface = s;
    Tree::free_tree(&coords[1]);
    Tree::free_tree(&coords[2]);
    return order;
}

// ---- time terms ----

void Formulas::build_timedep(Equation& eq, Tree* terms, int r, bool /*listing*/) {
    TRACE_FN("Formulas::build_timedep");
    PDEData& pd = **problem;
    const int v = eq.variable;
    const int nvars = pd.variables.count();
    RegionSteps steps(*this, r);
    ProblemContext& pc = steps.pc;
    Modifier& m = steps.m;
    Classifier& classes = steps.classes;
    Differentiator& diff = steps.diff;
    // True only if lagrangianize has stored a term for this region, which is why it runs first.
    const bool correction = pd.MOVING && !lagrangian_equations && eq.lagrangian.get(r);

    if (eq.time_term.length() < pc.region_count()) reset(eq.time_term, pc.region_count());
    TreeVector& row = eq.time_jacobian.row(r);
    reset(row, nvars);

    Tree *vt = nullptr, *surface = nullptr, *upwind = nullptr;
    Tree *o0 = nullptr, *o1 = nullptr, *o2 = nullptr;
    // Only the volume integral of the time terms is kept; the surface, upwind and order parts that
    // come with it are freed at once.
    build_galerkins(v, r, m.pullup(terms), vt, surface, upwind, o0, o1, o2, m);
    for (Tree* x : {surface, upwind, o0, o1, o2})
        Tree::free_tree(&x);

    for (int j = 1; j <= nvars; j++) {
        // Global variables get no column in a field equation's time Jacobian; their entries stay
        // null, as do those of uncoupled variables.
        if (pd.variables.is_global(j) || !coupled(pd, eq, j)) continue;
        Tree* jt = simplified(m, diff.differentiate(Tree::copy(vt), -j));
        // The part of the mesh correction that is proportional to the rates of the moving
        // variables. The correction itself is subtracted from the volume residual, but its
        // derivatives by those rates belong with the time Jacobian. Variables that do not move the
        // mesh have null entries here.
        if (correction && r <= eq.lagrangian_movers.length()) {
            if (const Tree* lj = eq.lagrangian_movers.row(r).get(j))
                jt = node_build::sub(jt, Tree::copy(lj));
        }
        jt = simplified(m, jt);
        const uint8_t c = classes.classify_rhs(jt);
        if (!discontinuity_reported(pd)) eq.block_conditionals(jt, m, "the Time Jacobian");
        if (c == RhsUnknown) set_nonlinear(eq, "BUILD_TIMEDEP");
        classes.classify_value(jt);
        const bool zero = is_zero(jt);
        store_with_cse(jt);
        row.set(j, jt);
        if (zero && j == v) eq.zero_time_diagonal = 1;
        if (!zero) {
            eq.time_coupled.add_unique((uint16_t)j);
            if (v >= 1 && v <= coupling.rows) coupling(v, j) = 1;
        }
    }
    Tree::convert_time_derivatives(vt);
    vt = simplified(m, vt);
    classes.classify_rhs(vt);
    classes.classify_value(vt);
    store_with_cse(vt);
    eq.time_term.set(r, vt);
}

// ---- upwinding vectors ----

void Formulas::build_upwind(Equation& eq, Tree* order0, Tree* order1, Tree* order2, int r) {
    TRACE_FN("Formulas::build_upwind");
    const int v = eq.variable;
    RegionSteps steps(*this, r);
    ProblemContext& pc = steps.pc;
    const int dim = pc.dimension();
    Modifier& m = steps.m;
    Classifier& classes = steps.classes;
    Differentiator& diff = steps.diff;
    Tree::free_tree(&order0); // the reaction part is not kept
    if (eq.advection.length() < pc.region_count()) reset(eq.advection, pc.region_count());
    if (eq.diffusion.length() < pc.region_count()) reset(eq.diffusion, pc.region_count());

    // The terms split by direction, each component reduced to the coefficient of the
    // derivatives of v (of order `tags`) along it.
    auto directional = [&](Tree* terms, bool second, bool& any) {
        // Consumes the terms and returns an owned vector with dim components; any reports whether
        // one of them is not zero.
        Tree* x = new Tree(op::kkkxyz);
        Tree* t = m.pullup(terms);
        classes.classify_rhs(t);
        classes.classify_xorder(t);
        m.segregate_coord(t, x, v, 0);
        x = simplified(m, x);
        x = simplified(m, diff.differ_tree(x));
        any = false;
        for (int c = 1; c <= 3; c++) {
            Tree*& comp = x->slot(c);
            // Slots beyond the dimension are freed here because the arity is cut to dim below,
            // after which they would no longer count as children. In two dimensions slot 3 goes.
            if (c > dim) {
                Tree::free_tree(&comp);
                continue;
            }
            // For first order the coefficient of the derivative along c is wanted, for second
            // order that of the repeated one: 2*dx(u) gives 2 in x, 5*dyy(u) gives 5 in y. With no
            // such derivative a first-order component becomes zero, while a second-order one is
            // kept as it stands.
            if (comp && Tree::coefficient_of(comp, v, c, second ? c : 0)) {
                comp = simplified(m, comp);
                any = any || !is_zero(comp);
            } else if (!second) {
                Tree::free_tree(&comp);
            }
            if (!comp) comp = new Tree(op::realzero);
            if (second && !is_zero(comp)) any = true;
        }
        // The splitting node is turned into a vector in place, once every remaining slot holds a
        // tree.
        x->set_op(op::vector);
        x->arity = (uint8_t)dim;
        classes.classify_value(x);
        return x;
    };

    if (order1) {
        bool any = false;
        Tree* x = directional(order1, false, any);
        // Only a nonzero advection vector is stored and turns upwinding on. Otherwise the region's
        // entry stays null and build_equations strips the weighting again.
        if (any) {
            store_with_cse(x);
            eq.advection.set(r, x);
            eq.upwinded = 1;
        } else {
            Tree::free_tree(&x);
        }
    }
    if (order2) {
        bool any = false;
        Tree* x = directional(order2, true, any);
        // Stored even when all its components are zero, and it does not turn upwinding on by
        // itself.
        store_with_cse(x);
        eq.diffusion.set(r, x);
    }
}

// ---- moving meshes ----

void Formulas::lagrangianize(Equation& eq, Tree* terms, int r, bool /*listing*/) {
    TRACE_FN("Formulas::lagrangianize");
    PDEData& pd = **problem;
    const int v = eq.variable;
    const int nvars = pd.variables.count();
    RegionSteps steps(*this, r);
    ProblemContext& pc = steps.pc;
    Modifier& m = steps.m;
    Classifier& classes = steps.classes;
    Differentiator& diff = steps.diff;

    // Works on a copy, because the caller passes the same terms on to build_timedep afterwards.
    Tree* a = find_time_derivatives(Tree::copy(terms));
    a = pc.expander().expand_vecops(a);
    classes.classify_rhs(a);
    a = simplified(m, a);
    // floatdt gets a copy to work on and the tree itself to refer to, so the latter is freed only
    // after the call.
    Tree* mt = m.floatdt(Tree::copy(a), v, a);
    Tree::free_tree(&a);
    mt = simplified(m, integral(mt, 3, terms ? terms->loc : TextLoc()));
    mt = diff.differ_tree(mt);
    if (eq.lagrangian.length() < pc.region_count()) reset(eq.lagrangian, pc.region_count());
    eq.lagrangian.set(r, mt);

    TreeVector& fixed = eq.lagrangian_fixed.row(r);
    TreeVector& movers = eq.lagrangian_movers.row(r);
    reset(fixed, nvars);
    reset(movers, nvars);
    for (int j = 1; j <= nvars; j++) {
        // Each variable gets an entry in exactly one of the two rows. Fixed variables are
        // differentiated directly, for the volume Jacobian. For a mover the time derivative is
        // stripped first, so that the result is the coefficient of its rate: from dt(X)*dx(u) the
        // stripped X*dx(u) gives dx(u) by X, which goes to the time Jacobian.
        if (pd.variables[j].moves == 0) {
            fixed.set(j, simplified(m, diff.differentiate(Tree::copy(mt), -j)));
        } else {
            Tree* c = Tree::copy(mt);
            Tree::strip_time_derivative(c);
            movers.set(j, simplified(m, diff.differentiate(c, -j)));
        }
    }
}

// Consumes the tree and returns its replacement. A time derivative is replaced whole and its
// operand is not searched further; other nodes keep their place and have their children replaced:
// 2*dt(u) becomes 2*(velocity . grad(u)).
Tree* Formulas::find_time_derivatives(Tree* t) {
    if (!t) return t;
    if (t->group == op_group::derivative && t->tags[0] == time_tag) {
        Tree* advection = mesh_advection(t);
        Tree::free_tree(&t);
        return advection;
    }
    for (int k = 1; k <= t->arity; k++)
        t->slot(k) = find_time_derivatives(t->child(k));
    return t;
}

Tree* Formulas::mesh_advection(const Tree* node) {
    PDEData& pd = **problem;
    const int dim = contexts().dimension();
    Tree* velocity = new Tree(op::vector);
    for (int c = 1; c <= 3; c++) {
        // A direction that no variable moves, or one beyond the dimension, has zero mesh velocity.
        // If only x is moved, by X, the velocity is (dt(X), 0, 0).
        int mover = c <= dim ? pd.variables.mover(c) : 0;
        velocity->slot(c) = mover ? new Tree(op::vardot, (int16_t)mover, variable_symbol(pd, mover))
                                  : new Tree(op::realzero);
    }
    Tree* grad = Tree::new_unary(Tree::copy(node->c1()), op::grad);
    Tree* dot = node_build::bin(op::vdot, velocity, grad);
    dot->loc = node->loc;
    return dot;
}

// ---- the three-dimensional cylinders ----

int Formulas::axialize_deriv(Tree*& t) {
    if (!t) return 0;
    auto axial = [](int tag) { return tag == dir_radius || tag == dir_angle; };
    // A second derivative by radius and angle, in any combination, is first written as two nested
    // first derivatives, the second tag inside, because the chain rule below handles one tag at a
    // time. The recursion then rewrites the inner one before the outer.
    if (axial(t->tags[0]) && axial(t->tags[1])) {
        Tree* w = new Tree(op::deriv);
        w->tags[0] = t->tags[0];
        t->tags[0] = t->tags[1];
        t->tags[1] = 0;
        w->slot(1) = t;
        w->loc = t->loc;
        t = w;
        return axialize_deriv(t);
    }
    int n = 0;
    for (int k = 1; k <= t->arity; k++)
        n += axialize_deriv(t->slot(k));
    if (!axial(t->tags[0])) return n;
    PDEData& pd = **problem;
    // The metric code decides which coordinate pairs with the third one to span the cross-section;
    // with other codes the node is left as it is.
    const int code = pd.metric ? pd.metric->code : 0;
    int a = 0, b = 3;
    if (code == 7)
        a = 2;
    else if (code == 8)
        a = 1;
    else
        return n;
    using namespace node_build;
    const int tag = t->tags[0];
    // A copy of the derivative with its direction replaced; the operand is copied each time, so
    // the original can be freed once the sum is built.
    auto along = [&](int c) {
        Tree* d = Tree::copy(t);
        d->tags[0] = (uint8_t)c;
        return d;
    };
    Tree* r = nullptr;
    // The chain rule with r^2 = a^2 + b^2: the radius derivative is (a/r)*d/da + (b/r)*d/db, the
    // angle derivative a*d/db - b*d/da. At a = 3, b = 4, r = 5 these are 0.6*d/da + 0.8*d/db and
    // 3*d/db - 4*d/da.
    if (tag == dir_radius)
        r = add(mul(along(a), quot(Tree::CoordTag(a), Tree::CoordTag(dir_radius))),
                mul(along(b), quot(Tree::CoordTag(b), Tree::CoordTag(dir_radius))));
    else
        r = sub(mul(along(b), Tree::CoordTag(a)), mul(along(a), Tree::CoordTag(b)));
    r->loc = t->loc;
    Tree::free_tree(&t);
    t = simplified(*modifier, contexts().differentiator().differ_tree(r));
    return n + 1;
}

void Formulas::store_with_cse(Tree* t) {
    PDEData& pd = **problem;
    // Without SELECT CSE the tree stays as it is. With it, subtrees may be shared afterwards, so
    // callers count, classify and rewrite a tree before storing it. The root pointer is passed by
    // value and stays valid for the caller.
    if (!pd.CSE || !t) return;
    Tree::merge_common(t, t);
    Tree::link_common(t, cse_table);
}
