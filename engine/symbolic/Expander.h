// Expansion of the vector operators DIV, GRAD, CURL and DEL2 and of derivatives
// of vectors into scalar component expressions in the problem's coordinate
// system, element-by-element expansion of ARRAY and MATRIX expressions, the flux
// sums of the Galerkin form and the check that vectors have scalar components.
// Expansions consume the tree they are given and return simplified trees.
#pragma once

#include <cstdint>

#include "symbolic/Simplifier.h"
#include "trees/Tree.h"

class CoordinateMetric;
class TreeVector;
class TreeVectorList;

// What expansion reads of the problem and of the analysis step that runs it.
class ExpandContext {
public:
    virtual ~ExpandContext();
    virtual const CoordinateMetric& metric() const = 0;
    // The problem's dimension (0 before a coordinate system is chosen).
    virtual int dimension() const = 0;
    // Whether the problem is posed on an embedded surface.
    virtual bool embedded_surface() const = 0;
    // The element trees of ARRAY parameter n (the region's list when the array has regional
    // definitions and a region is being analysed); null when there is none.
    virtual const TreeVector* array_elements(int n) const = 0;
    // The rows of MATRIX parameter n, chosen like the array elements.
    virtual const TreeVectorList* matrix_rows(int n) const = 0;
    // Classifies the tree and returns its value class.
    virtual uint8_t value_class(Tree* tree) = 0;
};

class Expander {
public:
    static constexpr const char* caption = "Expression Analyzer";

    Expander(ExpandContext& context, const SimplifySettings& settings)
        : ctx(context), simp(settings) {}

    // The tree with every vector operator expanded; null stays null.
    Tree* expand_vecops(Tree* tree);
    // One vector operator node (deriv, vdiv, grad, vcurl, del2) expanded, consuming it:
    // the simplifier's hook for such operators over explicit vectors and tensors.
    Tree* expand_operator(Tree* node);
    Tree* expand_grad(Tree* node);
    Tree* expand_vdiv(Tree* node);
    Tree* expand_vcurl(Tree* node);
    Tree* del2vec(Tree* node);
    // A `deriv` node (one direction) over a `vector` node: the derivative vector.
    Tree* dervec(Tree* node);
    // The derivative vector in direction k; consumes `vector`, also when it raises.
    Tree* dervec_shell(Tree* vector, int k);
    // The sum over the dimension of op(v_i + w_i) with first tag i; v and w are not consumed.
    Tree* combine_xyz(const Tree* v, const Tree* w, int code, int index);
    void check_vectors(Tree* tree);
    // Element-by-element expansion; the tree is not consumed.  Return 4 ("Array") or 5
    // ("Matrix"), 9 for an absent tree.
    int expand_array(TreeVector& out, const Tree* tree);
    int expand_matrix(TreeVectorList& out, const Tree* tree);

    // The tree rewritten, where possible, as an explicit `vector` node.
    Tree* vectorize(Tree* tree);

private:
    Tree* simplify(Tree* t);
    Tree* h(int k) const; // a copy of metric slot k
    bool cartesian() const;
    Tree* deriv_node(Tree* operand, int k) const;
    Tree* vector_products(Tree* node);
    Tree* curl_of(Tree* node);

    ExpandContext& ctx;
    Simplifier simp;
    int nesting = 0;
};
