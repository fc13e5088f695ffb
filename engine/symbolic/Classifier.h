// Classification of expression trees: every node's value class, right-hand-side
// class, space order and time order, stored in the node's class bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "trees/Tree.h"

// Dependence of a node on the solution (Tree::rhs_class).
using RhsClass = uint8_t;
constexpr RhsClass RhsNone = 0;     // not classifiable; absorbs every merge
constexpr RhsClass RhsConstant = 1; // constant during a solution
constexpr RhsClass RhsGiven = 2;    // varies over space or time, not with the unknowns
constexpr RhsClass RhsUnknown = 3;  // depends on the unknowns
constexpr RhsClass RhsEigen = 4;    // contains the eigenvalue

// The name messages give a value class ("Scalar" ... "Unknown"; "Unknown" outside 0..9).
const char* value_class_name(int value_class);

// What classification reads of the problem and of the analysis step that runs it (the
// region being analysed, the definitions, the mesh and transfer records).
class ClassifierContext {
public:
    virtual ~ClassifierContext();
    virtual int dimension() const = 0;
    // Whether the problem's eigenvalues are complex.
    virtual bool complex_eigenvalues() const = 0;
    virtual bool moving_mesh() const = 0;
    // Whether item `item` of transfer `transfer` is a field value (or every transfer value is
    // to be taken as given).
    virtual bool transfer_given(int transfer, int item) const = 0;
    // Definition of parameter n for the region being analysed; null when there is none.
    virtual Tree* parameter_definition(int n) const = 0;
    // Definition of user function n for the region; null when there is none.
    virtual Tree* function_definition(int n) const = 0;
    // Definition tree of fit or integral record n, component c, for the region.
    virtual Tree* fit_definition(int n, int component) const = 0;
    // Coordinate code k (1 to 3) of table n (0 when the table has fewer coordinates).
    virtual int table_coordinate(int n, int k) const = 0;
    // The right-hand-side class recorded on the definition of ARRAY or MATRIX parameter n.
    virtual uint8_t array_rhs_class(int n) const = 0;
    // The element tree an `arrayix` or `matrixix` node selects, its indices evaluated as
    // constants; null when they lie beyond the element count.
    virtual Tree* indexed_element(const Tree* node) = 0;
    // Whether the tree uses a parameter that has regional definitions.
    virtual bool uses_regional_parameter(const Tree* tree) const = 0;
    // The operand of REAL, IMAG, CARG or CABS put into complex form (returns the new operand).
    virtual Tree* complexify(Tree* operand) = 0;
};

class Classifier {
public:
    static constexpr const char* caption = "Expression Classifier";

    explicit Classifier(ClassifierContext& context) : ctx(context) {}

    uint8_t classify_value(Tree* tree, int basis_class = 0);
    uint8_t classify_rhs(Tree* tree);
    uint8_t classify_torder(Tree* tree);
    uint8_t classify_xorder(Tree* tree);
    uint8_t classmerge_rhs(Tree* node);
    uint8_t merge_torder(Tree* node);
    uint8_t merge_xorder(Tree* node);
    uint8_t tableclass(int code) const;
    uint8_t vcompclass(Tree* node);
    uint8_t tcompclass(Tree* node);
    bool is_field_value(Tree* tree) const;

    // The merge tables: product (for `mulop`) and sum (everything else).
    static uint8_t merge_product(int so_far, int next);
    static uint8_t merge_sum(int so_far, int next);

private:
    // A user function being classified and its arguments' attributes in order.
    struct Frame {
        int function;
        std::vector<uint8_t> args;
    };
    enum Attribute { value_attr, rhs_attr, torder_attr, xorder_attr };

    uint8_t value(Tree* t, int basis);
    uint8_t rhs(Tree* t);
    uint8_t torder(Tree* t);
    uint8_t xorder(Tree* t);
    uint8_t call(Tree* t, Attribute a);
    uint8_t frame_argument(const Tree* t, uint8_t missing) const;
    uint8_t fit_class(Tree* definition);
    uint8_t indexed_class(Tree* t);
    [[noreturn]] void undefined_pair(const Tree* t, int left, int right);
    [[noreturn]] void not_scalar(const Tree* t);
    uint8_t require_scalar(Tree* t, int basis);

    // The walks' nesting: a tree deeper than max_tree_depth stops them.
    struct Nest {
        int& n;
        Nest(int& count, const Tree* t) : n(count) {
            if (++n > max_tree_depth) {
                --n;
                Tree::too_deep(&t->loc);
            }
        }
        ~Nest() { --n; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
    };

    ClassifierContext& ctx;
    std::vector<Frame> frames;
    int nesting = 0;
};
