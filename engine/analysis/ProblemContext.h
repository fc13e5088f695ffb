// The problem as the expression engine sees it: one adapter that answers the
// classifier, equation, differentiation, expansion, modifier and printing
// interfaces from a problem object, its equation-analysis record and its
// domain.  The analysis sets the region being worked on before each step.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "symbolic/Classifier.h"
#include "symbolic/Differentiator.h"
#include "analysis/Equation.h"
#include "symbolic/Expander.h"
#include "symbolic/Modifier.h"
#include "trees/TreeNames.h"

class Domain;
class Formulas;
class ParamRecord;
class PDEData;
class Tree;

class ProblemContext : public ClassifierContext,
                       public EquationContext,
                       public DiffContext,
                       public ExpandContext,
                       public TreeNames {
public:
    ProblemContext(PDEData& problem, Formulas& formulas);
    ~ProblemContext() override;
    ProblemContext(const ProblemContext&) = delete;
    ProblemContext& operator=(const ProblemContext&) = delete;

    // The domain region the following questions are about (0: the whole problem).
    void set_region(int r);
    int region() const { return current_region; }
    // Fills `context` with what a Modifier reads of the problem.
    void fill(ModifierContext& context);
    // The problem's simplification switches, wired to this problem's definitions and
    // vector-operator expansion.
    SimplifySettings simplify_settings();
    // Rebuilds the classifier, expander and differentiator with the problem's current
    // simplification switches (the analysis calls it before it starts).
    void refresh();
    // A classifier, expander and differentiator over this context.
    Classifier& classifier() { return *classes; }
    Expander& expander() { return *expand; }
    Differentiator& differentiator() { return *diff; }

    // The domain (null before the domain is built).
    Domain* domain() const;
    // Whether region r is one the analysis builds terms for: an ordinary region that is
    // not void.  Without a domain only region 1 exists.
    bool region_eligible(int r) const;

    // Set while global equations and constraints are analysed.
    bool globals = false;

    // Derivatives of fit and integral records stored by differentiation, by record and
    // direction (negative: by unknown); owned.
    const Tree* fit_derivative(int n, int d) const;
    void clear_fit_derivatives();

    // ClassifierContext
    int dimension() const override;
    bool complex_eigenvalues() const override;
    bool moving_mesh() const override;
    bool transfer_given(int transfer, int item) const override;
    // Also the EquationContext question (there: the general definition).
    Tree* parameter_definition(int n) const override;
    Tree* function_definition(int n) const override;
    Tree* fit_definition(int n, int component) const override;
    int table_coordinate(int n, int k) const override;
    uint8_t array_rhs_class(int n) const override;
    Tree* indexed_element(const Tree* node) override;
    bool uses_regional_parameter(const Tree* tree) const override;
    Tree* complexify(Tree* operand) override;

    // EquationContext
    const EquationList& equation_list() const override;
    bool select_nonlinear() const override;
    bool report_discontinuities() const override;
    const char* variable_name(int v) const override;
    int region_count() const override;
    int face_count() const override;
    int edge_count() const override;
    const BitVector* integral_regions(int n) const override;
    const BitVector* integral_faces(int n) const override;
    const BitVector* integral_edges(int n) const override;
    int stage() const override;
    void job_log(const char* text) override;
    bool ask_yes_no(const char* text, bool default_yes) override;

    // DiffContext
    int variable_basis(int v) const override;
    int basis_code() const override;
    bool variable_is_global(int v) const override;
    bool parameter_locked(int n) const override;
    int cylinder_axis() const override;
    const Tree* fit_definition(int n) const override;
    void store_fit_derivative(int n, int d, Tree* derivative) override;
    bool building_globals() const override;
    int table_argument(int n, int k) const override;
    Tree* expanded_parameter(int n) override;

    // ExpandContext
    const CoordinateMetric& metric() const override;
    bool embedded_surface() const override;
    const TreeVector* array_elements(int n) const override;
    const TreeVectorList* matrix_rows(int n) const override;
    uint8_t value_class(Tree* tree) override;

    // TreeNames
    const BString* coordinate_entry(int n) const override;
    const char* sum_variable_name(int n) const override;
    const char* function_name(int f) const override;
    const char* function_arg_name(int f, int a) const override;

    PDEData& pd;
    Formulas& formulas;

private:
    const ParamRecord* param_record(int n) const;

    int current_region = 0;
    std::unique_ptr<Classifier> classes;
    std::unique_ptr<Expander> expand;
    std::unique_ptr<Differentiator> diff;
    std::map<std::pair<int, int>, Tree*> fit_derivatives;
};
