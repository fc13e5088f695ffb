// Algebraic simplification of expression trees: constant folding, neutral
// elements, signs moved outward, cancelled and collected factors.  Trees are
// rewritten in place; the root node stays the caller's, also when a rule raises
// (the tree is then whole, as far as it got), so callers may keep their pointer.
#pragma once

#include <cstdint>
#include <functional>

#include "trees/Tree.h"

// The solution controls simplification reads.
struct SimplifySettings {
    bool dont_simplify = false; // DONTSIMPLIFY: trees pass unchanged
    bool domulmul = true;       // DOMULMUL: collect common factors of products
    bool dodivdiv = false;      // DODIVDIV: collect common denominators
    int max_passes = 1000;      // rewrites of one node before it is reported as not settling
    int dimension = 0;          // the problem's dimension (0: not known)
    // The definition of parameter n where its explicit form is sought (may be empty).
    std::function<const Tree*(int n)> definition;
    // Expands a vector operator (deriv, div, grad, curl, del2) whose operand is an explicit
    // vector or tensor, consuming the node (Expander::expand_operator); unset, such a node
    // is an error.
    std::function<Tree*(Tree* node)> expand_vector_operator;
};

class Simplifier {
public:
    static constexpr const char* caption = "Expression Simplifier";
    // Largest exponent an exponential of a constant is folded for.
    static constexpr double exp_limit = 690.7755279;

    explicit Simplifier(const SimplifySettings& settings) : settings(settings) {}

    // The simplified tree; `changed` is set to 1 when anything was rewritten (never cleared).
    Tree* simplify(Tree* tree, uint8_t& changed);
    Tree* simplifier(Tree* node, uint8_t& changed);

    // Folded values of one- and two-operand functions of constants.
    double funeval(const Tree* node, double c) const;
    double funeval2(const Tree* node, double a, double b) const;

    // The tree with the complex values it reaches in `complexval` form, and rewritten where
    // possible as an explicit `vector` or `tensor` node (callers test the returned operator).
    Tree* complexify(Tree* tree);
    Tree* vectorize(Tree* tree);
    Tree* tensorize(Tree* tree);

private:
    // Each rule returns the node that takes the old one's place and sets `rewrote`.
    Tree* rule(Tree* t, bool& rewrote, bool& final);
    void settle(Tree*& slot, uint8_t& changed);
    // Complex, vector and tensor forms.
    Tree* form_operands(Tree* t, bool& rewrote);
    Tree* forms(Tree* t, bool& rewrote);
    Tree* v_products(Tree* t, bool& rewrote);
    Tree* vtdot(Tree* v, Tree* tensor, bool vector_first);
    Tree* ttdot(Tree* a, Tree* b);
    static bool transpose(Tree* tensor);
    Tree* explicit_form(Tree* t, int code);
    [[noreturn]] void pass_limit(const Tree* t) const;
    Tree* negations(Tree* t, bool& rewrote);
    Tree* intpowers(Tree* t, bool& rewrote);
    Tree* powerfuns(Tree* t, bool& rewrote);
    Tree* sums(Tree* t, bool& rewrote);
    Tree* differences(Tree* t, bool& rewrote);
    Tree* products(Tree* t, bool& rewrote);
    Tree* mult_signs(Tree* t, bool& rewrote);
    Tree* quotients(Tree* t, bool& rewrote);
    Tree* relations(Tree* t, bool& rewrote);
    bool left_cancel(Tree*& numerator, const Tree* factor);
    Tree* collect(Tree* t, int code, bool& rewrote);

    SimplifySettings settings;
    int nesting = 0; // of settle: a tree deeper than max_tree_depth stops it
};
