// The working object of tree rewriting: expansion of parameter, staged-value,
// ARRAY/MATRIX element and user-function references into self-contained trees,
// and the searches that tell what a tree depends on.
//
// Repeated references to one definition expand once: the expansion becomes a
// `subdef` node at its first use and every later use a `subref` leaf to it, so
// nested definitions (g = f*f, h = g*g, ...) stay polynomial in size.  A
// definition used once is inlined as a plain subtree.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "containers/NVector.h"
#include "symbolic/Simplifier.h"
#include "trees/Tree.h"

class ClassifierContext;
class IDRecord;
class Parameter;
class PDESymTable;
class CoordinateMetric;
class Differentiator;
class Table;
class TableList;

// What a Modifier reads of the problem.
struct ModifierContext {
    Parameter* params = nullptr;          // parameters, staged values, functions, ARRAY, MATRIX
    PDESymTable* symbols = nullptr;       // names of variable-array elements
    int stage = 0;                        // current stage number (0: no stages)
    ClassifierContext* classes = nullptr; // classification for constant tests (may be null)
    SimplifySettings simplify;
    // The definition tree of fit or integral record n for a region (0: general); may be empty.
    std::function<Tree*(int n, int region)> fit_tree;
    // Sheet functions and table searches.
    const CoordinateMetric* metric = nullptr; // null: Cartesian
    Differentiator* differentiator = nullptr; // gradients of sheet functions
    TableList* tables = nullptr;
    // The value of a constant tree that does not fold (the problem's evaluator); unset,
    // such a constant is refused.
    std::function<double(const Tree*)> evaluate;
};

class Modifier {
public:
    static constexpr const char* caption = "Expression Analyzer";
    static constexpr int max_levels = 10;
    static constexpr int max_args = 10;

    Modifier(ModifierContext& context, int region, int option = 0);
    Modifier(const Modifier&) = delete;
    Modifier& operator=(const Modifier&) = delete;

    void reset(ModifierContext& context, int region, int option = 0);

    // Expands a tree the caller owns (always a fresh copy) in place; returns the new root.
    Tree* copy_params(Tree* tree);
    // Simplifies a tree that may hold shared subtrees without freeing a shared node that
    // is still referenced; returns the new root.
    Tree* simplify(Tree* tree, uint8_t& changed);
    // Replaces the references to arguments 1 and 2 of function 2047 by copies of first and
    // second, simplifying every rebuilt node.
    Tree* arg_substitute(Tree* tree, const Tree* first, const Tree* second);
    Tree* intercept_params(Tree* tree, IDRecord** symbols, int count);
    // The constant value of a tree (consumed); "A Constant value is required" at position
    // when it is not constant.
    double constize(Tree* tree, const TextLoc* position);

    void find_fits(NVector& list, const Tree* tree);
    Tree* find_op(Tree* tree, int code);
    Tree* find_opix(Tree* tree, int code, int index);
    int find_opix(const Tree* tree);
    bool find_regional_param(const Tree* tree);
    Tree* floatdt(Tree* tree, int variable, const Tree* replacement);
    static void substitute(Tree* tree, int code, int index, int new_code, int new_index,
                           void* symbol);
    // For each coordinate c covered by the motion list with a non-zero variable, coordinate
    // leaves of c become leaves of that variable (records indexed by variable number).
    static void motion_convert(Tree* tree, const NVector& motion, IDRecord* const* variables,
                               int flag);
    static bool replace_opix(Tree* tree, int code, int index, const Tree* replacement);
    static bool crosslinked(const Tree* a, const Tree* b);

    // --- weak-form rewriting (ModifierWeak.cpp) ---
    // Every rule rewrites a tree the caller owns in place and returns the new root; the
    // callers classify the right-hand-side class and the orders first.
    // A sum split into the terms that depend on the solution and the rest: kkkrhs(A, B).
    Tree* segregate_rhs(Tree* p);
    Tree* segregate_rhs_addop(Tree* p);
    // A sum split into the terms with a time derivative and the rest: kkktime(T, R).
    Tree* segregate_torder(Tree* p);
    Tree* segregate_torder_addop(Tree* p);
    // A sum split into the terms of spatial order 2 (and above), 1 and 0: kkkord(A2, A1, A0).
    Tree* segregate_xorder(Tree* p);
    Tree* segregate_xorder_addop(Tree* p);
    // The plain sum of a kkkord node's parts (consumes the node).
    static Tree* order_sum(Tree* p);
    // Derivatives lifted to the top of each term, the factor of highest order outermost.
    Tree* pullup(Tree* p);
    // The Galerkin form of a term (consumed) into the volume accumulator (an integral node),
    // the coordinate accumulator (kkkxyz) and the upwind accumulator (may be null); with
    // `first_parts` first-order terms are integrated by parts too.
    void galerkinize(Tree* term, Tree* volume, Tree* coords, Tree* upwind, bool first_parts);
    // sign 0 adds the term, 1 subtracts it.
    void galerkint(Tree* p, Tree* volume, Tree* coords, Tree* upwind, int sign, bool first_parts);
    void by_parts(Tree* p, Tree* volume, Tree* coords, Tree* upwind, int sign);
    // Accumulator steps; `code` is addop or subop, `direction` 1 to 3.
    static void add_to_tparts(Tree* coords, Tree* term, int code, int direction);
    static void add_to_tgalerkin(Tree* volume, Tree* product, int code, int direction);
    static void add_to_tupwind(Tree* upwind, const Tree* term, int code);
    // The terms of a first-order sum (consumed) added to the slot of their derivative's
    // direction; a term without a derivative is dropped.
    void segregate_coord(Tree* p, Tree* coords, int variable, int sign);
    // Derivatives and vector components beyond the dimension removed.
    static Tree* dimensionalize(Tree* p, int dimension);
    // Upwind-only integrals removed, upwinded integrals reweighted by the basis alone.
    Tree* strip_upwind(Tree* p);
    // REAL and IMAG parts resolved over complexval nodes.
    Tree* complex_branch(Tree* p);
    Tree* real_branch(Tree* p);
    Tree* imag_branch(Tree* p);
    // -I(x) becomes I(-x) for an integral or boundary integral I.
    static Tree* inner_negate(Tree* p);
    // The tree (consumed) with every shared definition written out: `subdef` nodes become
    // their definition and `subref` leaves copies of it, so that its parts can be split
    // into trees of their own.
    static Tree* unshare(Tree* tree);
    // --- end of weak-form rewriting ---

    int region = 0;
    uint8_t changed = 0;
    uint8_t expand_functions = 0;
    int call_level = 0;
    int nesting = 0; // of expand: a tree deeper than max_tree_depth stops it
    NVector fit_list;

    // ---- sheet functions and table searches ----
    // The zero-level function of a surface definition (left part - right part, or a bare
    // coordinate for its zero plane) with its parameters expanded, and its gradient; the
    // definition is not consumed.
    void build_sheet_function(Tree*& function, Tree*& gradient, const Tree* definition);
    // The table of the first TABLE value node find_op reaches, or null.
    Table* find_table(Tree* tree);

private:
    struct Shared {
        Tree* node = nullptr; // free-standing `subdef` until placed
        int refs = 0;
        bool seen = false;
        bool placed = false;
    };
    using Scope = std::unordered_map<int, int>; // parameter number -> shared entry

    Tree* expand(Tree* t);
    Tree* expand_param(Tree* t);
    Tree* expand_call(Tree* t);
    Tree* replace_by(Tree* t, const Tree* definition);
    Tree* expand_scoped(Tree* t);
    Tree* variable_element(Tree* t);
    Tree* unshared_copy(const Tree* t) const;
    Tree* share_ref(int entry, const TextLoc& position);
    int shared_entry(const Tree* ref) const;
    void lift(Tree*& slot);
    void count_refs(const Tree* t);
    void place(Tree*& slot);
    void finish_sharing(Tree*& root);
    int parameter_number(const Tree* t) const;
    SimplifySettings simplify_settings() const;
    // weak-form rewriting helpers
    Tree* segregate_split(Tree* p, int code);
    Tree* segregate_split_addop(Tree* p, int code);
    Tree* split_product_tail(Tree* p, int code);
    Tree* split_complexval(Tree* p);
    Tree* pullup_product(Tree* p);
    uint8_t xorder_of(Tree* t);
    Tree* branch(Tree* p, int keep);
    Tree* strip_walk(Tree* p, bool& stripped);

    ModifierContext* ctx;
    int function_at[max_levels + 1] = {};
    int arg_count[max_levels + 1] = {};
    Tree* args[max_levels + 1][max_args + 1] = {};

    std::vector<Shared> shared;
    std::unordered_map<const Tree*, int> shared_index; // subdef node -> entry
    std::vector<Scope> scopes;
    // Parameters whose expansion is in progress, the call level each began at, and whether
    // it read an argument of a call at or below that level.
    struct Expanding {
        int param;
        int base;
        bool dependent;
    };
    std::vector<Expanding> expanding;
    int depth = 0;
};
