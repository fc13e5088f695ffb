// Symbolic differentiation of expression trees by a spatial direction, time or
// an unknown.  Derivatives of unknowns, basis functions, fits and transferred
// fields stay as derivative tags on their leaves; every result is simplified.
// Trees are consumed: callers that still need a tree differentiate a copy.
#pragma once

#include <cstdint>

#include "symbolic/Simplifier.h"
#include "trees/Tree.h"

class Classifier;
class Expander;

// Direction codes: 1 to 3 the coordinates, 4 and 5 radius and angle about the cylinder
// axis, 6 time, 7 the "@DL" direction, 0 none, -v the unknown number v.
constexpr int dir_radius = 4;
constexpr int dir_angle = 5;
constexpr int dir_time = 6;

// What differentiation reads of the problem and of the analysis step that runs it.
class DiffContext {
public:
    virtual ~DiffContext();
    // Basis code of variable v (the index of its basis-function leaf).
    virtual int variable_basis(int v) const = 0;
    // The problem's basis code.
    virtual int basis_code() const = 0;
    // Whether variable v is flagged as a global-type variable.
    virtual bool variable_is_global(int v) const = 0;
    // Whether the definition of parameter n has been locked as a constant.
    virtual bool parameter_locked(int n) const = 0;
    // Symmetry axis of the three-dimensional cylinders: 1 along x, 2 along y.
    virtual int cylinder_axis() const = 0;
    // The definition of fit or integral record n for the region being analysed; null when
    // the record is not defined there.  Not owned.
    virtual const Tree* fit_definition(int n) const = 0;
    // Stores the derivative of record n by direction d (d < 0: by the unknown -d); takes
    // the tree.
    virtual void store_fit_derivative(int n, int d, Tree* derivative) = 0;
    // Whether the problem is building constraints or global equations.
    virtual bool building_globals() const = 0;
    // Argument code k (1 to 3) of table n; 0 when the table has fewer arguments.
    virtual int table_argument(int n, int k) const = 0;
    // A copy of parameter n's definition for the region with its parameters expanded;
    // null when there is none.
    virtual Tree* expanded_parameter(int n) = 0;
};

class Differentiator {
public:
    static constexpr const char* caption = "Expression Differentiator";

    // The expander is needed for spatial derivatives of vector nodes, the classifier for
    // the classes of stored fit derivatives and of constant operands; either may be null
    // (the classes are then read from the nodes).
    Differentiator(DiffContext& context, const SimplifySettings& settings,
                   Expander* expander = nullptr, Classifier* classifier = nullptr)
        : ctx(context), simp(settings), expander(expander), classifier(classifier) {}

    // The simplified derivative of the tree by direction d.
    Tree* differentiate(Tree* tree, int d);
    // The tree with every `deriv` node resolved.
    Tree* differ_tree(Tree* tree);
    // Adds a derivative tag ("TOO MANY DERIVATIVES" beyond three directions or a second
    // unknown).
    static void tag_deriv(Tree* node, int d);
    // vector(d1 f, d2 f, d3 f), each component simplified.
    Tree* gradient3(const Tree* scalar);
    // vector(d1 g1, d2 g1, d2 g2) of a gradient vector node.
    Tree* curvature3(const Tree* gradient);

private:
    Tree* diff(Tree* t, int d);
    Tree* differ_leafop(Tree* t, int d);
    Tree* differ_unop(Tree* t, int d);
    Tree* differ_binop(Tree* t, int d);
    Tree* differ_complex(Tree* t, int d);
    Tree* differ_vector(Tree* t, int d);
    Tree* differ_special(Tree* t, int d);
    Tree* differ_intpower(Tree* t, Tree* u, Tree* du);
    Tree* differ_bes(Tree* t, Tree* u, Tree* du);
    Tree* differ_power(Tree* t, int d);
    Tree* differ_cylinder(Tree* t, int d);
    Tree* differ_fit(Tree* t, int d);
    Tree* differ_integral_leaf(Tree* t, int d, int integral_op);
    Tree* differ_table(Tree* t, int d);
    Tree* differ_table_arg(int code, int d);
    Tree* differ_fuzz(Tree* t, int d);
    Tree* differ_switch(Tree* t, int d);
    Tree* resolve_deriv(Tree* t);
    Tree* simplify(Tree* t);
    uint8_t rhs_class_of(Tree* t);
    [[noreturn]] void cannot(const Tree* t);

    DiffContext& ctx;
    Simplifier simp;
    Expander* expander;
    Classifier* classifier;
};
