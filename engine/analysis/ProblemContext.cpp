#include "analysis/ProblemContext.h"
#include "problem/EngineHooks.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "domain/Domain.h"
#include "symbolic/CoordinateMetric.h"
#include "analysis/Formulas.h"
#include "evaluation/Evaluator.h"
#include "symbolic/Simplifier.h"
#include "trees/Tree.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/UIServices.h"
#include "vocabulary/Parameter.h"

namespace {

// Raised where the analysis needs a record that this build does not hold yet.
[[noreturn]] void missing(const char* what) {
    std::string text = std::string(what) + " are not available in this build";
    Exec_Error(text.c_str());
}

bool literal_index(const Tree* t, int& value) {
    if (!t || (t->op != op::realval && t->op != op::realzero)) return false;
    const double x = t->op == op::realzero ? 0.0 : t->value();
    if (!std::isfinite(x) || std::fabs(x) > 1e9) return false;
    value = (int)std::trunc(x);
    return true;
}

} // namespace

ProblemContext::ProblemContext(PDEData& problem, Formulas& f) : pd(problem), formulas(f) {
    refresh();
}

ProblemContext::~ProblemContext() {
    clear_fit_derivatives();
}

void ProblemContext::refresh() {
    diff.reset();
    expand.reset();
    classes = std::make_unique<Classifier>(*this);
    const SimplifySettings s = simplify_settings();
    expand = std::make_unique<Expander>(*this, s);
    diff = std::make_unique<Differentiator>(*this, s, expand.get(), classes.get());
}

SimplifySettings ProblemContext::simplify_settings() {
    SimplifySettings s;
    s.dont_simplify = pd.DONTSIMPLIFY != 0;
    s.domulmul = pd.DOMULMUL != 0;
    s.dodivdiv = pd.DODIVDIV != 0;
    s.dimension = dimension();
    s.definition = [this](int n) -> const Tree* { return parameter_definition(n); };
    s.expand_vector_operator = [this](Tree* node) { return expand->expand_operator(node); };
    return s;
}

void ProblemContext::fill(ModifierContext& c) {
    c.params = &formulas.params;
    c.tables = &formulas.params.tables;
    c.symbols = pd.builtins.get();
    c.stage = stage();
    c.classes = this;
    // Surface functions and cut planes take their gradients through the problem's
    // differentiation, in its coordinate system.
    c.differentiator = diff.get();
    c.metric = pd.metric.get();
    c.simplify = simplify_settings();
    c.evaluate = [this](const Tree* t) { return formulas.bound_evaluator().eval_root(t); };
    c.fit_tree = [this](int n, int r) -> Tree* {
        if (n < 1 || n > formulas.fits.count()) return nullptr;
        return formulas.fits.regional_tree(n, r);
    };
}

void ProblemContext::set_region(int r) {
    current_region = r < 0 ? 0 : r;
}

Domain* ProblemContext::domain() const {
    return pd.domain.get();
}

bool ProblemContext::region_eligible(int r) const {
    const Domain* d = domain();
    if (!d) return r == 1;
    const Region* g = d->regions[r];
    return g && g->alive();
}

const ParamRecord* ProblemContext::param_record(int n) const {
    if (n < 1 || n > formulas.params.count()) return nullptr;
    return &formulas.params.record(n);
}

const Tree* ProblemContext::fit_derivative(int n, int d) const {
    auto it = fit_derivatives.find({n, d});
    return it == fit_derivatives.end() ? nullptr : it->second;
}

void ProblemContext::clear_fit_derivatives() {
    for (auto& [key, t] : fit_derivatives)
        Tree::free_tree(&t);
    fit_derivatives.clear();
}

// --- ClassifierContext ---

int ProblemContext::dimension() const {
    if (pd.metric && pd.metric->dimension > 0) return pd.metric->dimension;
    return pd.dimension;
}

bool ProblemContext::complex_eigenvalues() const {
    return pd.complex_eigen != 0;
}

bool ProblemContext::moving_mesh() const {
    return pd.MOVING != 0;
}

bool ProblemContext::transfer_given(int transfer, int item) const {
    if (!engine_hooks.transfer_field) missing("Transfer records");
    const int field = engine_hooks.transfer_field(pd, transfer, item);
    if (field < 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Transfer %d has no data item %d", transfer, item);
        Exec_Error(text);
    }
    return field == 1;
}

Tree* ProblemContext::parameter_definition(int n) const {
    if (!param_record(n)) return nullptr;
    return formulas.params.get(n, current_region);
}

Tree* ProblemContext::function_definition(int n) const {
    const ParamRecord* r = param_record(n);
    if (!r || !r->is_function()) return nullptr;
    return formulas.params.get(n, current_region);
}

Tree* ProblemContext::fit_definition(int n, int) const {
    if (n < 1 || n > formulas.fits.count()) return nullptr;
    return formulas.fits.regional_tree(n, current_region);
}

int ProblemContext::table_coordinate(int n, int k) const {
    const TableList& t = formulas.params.tables;
    if (n < 1 || n > t.count() || k < 1 || k > 3) return 0;
    return t[n].keys[k - 1];
}

uint8_t ProblemContext::array_rhs_class(int n) const {
    const ParamRecord* r = param_record(n);
    if (!r) return RhsNone;
    const Tree* def = r->def;
    if (def) return def->rhs_class;
    // An explicit list: the largest class of its elements.
    uint8_t c = RhsNone;
    const TreeVector* list = array_elements(n);
    for (int k = 1; list && k <= list->length(); k++)
        if (const Tree* e = list->get(k)) c = e->rhs_class > c ? e->rhs_class : c;
    return c;
}

Tree* ProblemContext::indexed_element(const Tree* node) {
    if (!node) return nullptr;
    if (node->op == op::arrayix) {
        int k = 0;
        const TreeVector* list = array_elements(node->index);
        if (!list || !literal_index(node->c1(), k)) return nullptr;
        return list->get(k);
    }
    if (node->op == op::matrixix) {
        int i = 0, j = 0;
        const TreeVectorList* rows = matrix_rows(node->index);
        if (!rows || !literal_index(node->c1(), i) || !literal_index(node->c2(), j)) return nullptr;
        if (i < 1 || i > rows->length()) return nullptr;
        return rows->row(i).get(j);
    }
    return nullptr;
}

bool ProblemContext::uses_regional_parameter(const Tree* tree) const {
    return formulas.modifier && formulas.modifier->find_regional_param(tree);
}

Tree* ProblemContext::complexify(Tree* operand) {
    Simplifier s(simplify_settings());
    return s.complexify(operand);
}

// --- EquationContext ---

const EquationList& ProblemContext::equation_list() const {
    return formulas.equations;
}

bool ProblemContext::select_nonlinear() const {
    return pd.NONLINEAR != 0;
}

bool ProblemContext::report_discontinuities() const {
    return pd.REPORT_DISCONTINUITIES != 0;
}

const char* ProblemContext::variable_name(int v) const {
    return pd.variables.name(v);
}

int ProblemContext::region_count() const {
    const Domain* d = domain();
    return d ? d->regions.count : 1;
}

int ProblemContext::face_count() const {
    const Domain* d = domain();
    return d ? d->faces.count : 0;
}

int ProblemContext::edge_count() const {
    const Domain* d = domain();
    return d ? d->edges.count : 0;
}

// Fit records keep their selections as names until the fit module resolves them; an
// unresolved selection is the whole domain.
const BitVector* ProblemContext::integral_regions(int) const {
    return nullptr;
}

const BitVector* ProblemContext::integral_faces(int) const {
    return nullptr;
}

const BitVector* ProblemContext::integral_edges(int) const {
    return nullptr;
}

int ProblemContext::stage() const {
    return pd.STAGES > 0 ? pd.stage : 0;
}

void ProblemContext::job_log(const char* text) {
    pd.log_line(text);
}

bool ProblemContext::ask_yes_no(const char* text, bool default_yes) {
    return Dialog::askyesno(pd.name.c_str(), text, default_yes);
}

// --- DiffContext ---

int ProblemContext::variable_basis(int v) const {
    if (v >= 1 && v <= pd.vbasisid.length()) return pd.vbasisid[v];
    return basis_code();
}

int ProblemContext::basis_code() const {
    return pd.effective_order > 0 ? pd.effective_order : pd.ORDER;
}

bool ProblemContext::variable_is_global(int v) const {
    return pd.variables.is_global(v);
}

bool ProblemContext::parameter_locked(int n) const {
    const ParamRecord* r = param_record(n);
    if (!r) return false;
    if (current_region >= 1 && r->locked_region.get(current_region)) return true;
    return r->locked != nullptr;
}

int ProblemContext::cylinder_axis() const {
    return pd.metric && pd.metric->axis ? pd.metric->axis : 1;
}

const Tree* ProblemContext::fit_definition(int n) const {
    return fit_definition(n, 0);
}

void ProblemContext::store_fit_derivative(int n, int d, Tree* derivative) {
    Tree*& slot = fit_derivatives[{n, d}];
    Tree::free_tree(&slot);
    slot = derivative;
}

bool ProblemContext::building_globals() const {
    return globals;
}

int ProblemContext::table_argument(int n, int k) const {
    return table_coordinate(n, k);
}

Tree* ProblemContext::expanded_parameter(int n) {
    const Tree* def = parameter_definition(n);
    if (!def) return nullptr;
    ModifierContext c;
    fill(c);
    Modifier m(c, current_region);
    m.expand_functions = 1;
    return m.copy_params(Tree::copy(def));
}

// --- ExpandContext ---

const CoordinateMetric& ProblemContext::metric() const {
    if (!pd.metric) Exec_Error("The coordinate system has not been built");
    return *pd.metric;
}

bool ProblemContext::embedded_surface() const {
    return false;
}

const TreeVector* ProblemContext::array_elements(int n) const {
    const ParamRecord* r = param_record(n);
    if (!r) return nullptr;
    if (r->regional && current_region >= 1 && current_region <= r->locked_elements.length())
        return &r->locked_elements.row(current_region);
    return &r->elements;
}

const TreeVectorList* ProblemContext::matrix_rows(int n) const {
    const ParamRecord* r = param_record(n);
    if (!r) return nullptr;
    if (r->regional && current_region >= 1 && current_region <= r->locked_matrix.length())
        return &r->locked_matrix.list(current_region);
    return &r->rows;
}

uint8_t ProblemContext::value_class(Tree* tree) {
    return classes->classify_value(tree);
}

// --- TreeNames ---

const BString* ProblemContext::coordinate_entry(int n) const {
    const BStringVector& names = pd.name_lists[1];
    if (n < 1 || n > names.length) return nullptr;
    return &names[n];
}

const char* ProblemContext::sum_variable_name(int) const {
    return nullptr;
}

const char* ProblemContext::function_name(int f) const {
    const ParamRecord* r = param_record(f);
    return r && r->is_function() ? r->name() : nullptr;
}

const char* ProblemContext::function_arg_name(int, int) const {
    return nullptr;
}
