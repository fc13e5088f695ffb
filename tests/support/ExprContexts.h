// Test helper: problem contexts for classification, differentiation and operator
// expansion, held in plain maps and a coordinate metric of a chosen system.
#pragma once

#include <map>
#include <utility>

#include "containers/BStringVector.h"
#include "symbolic/Classifier.h"
#include "symbolic/CoordinateMetric.h"
#include "symbolic/Differentiator.h"
#include "symbolic/Expander.h"
#include "trees/TreeVector.h"
#include "trees/PDESymTable.h"

namespace ctxs {

// Supplies canned answers to the classifier, differentiator and expander, so that tests can run
// them without a full problem. One object implements all three context interfaces; a test fills
// its maps and flags, and the callbacks look definitions up there by number. Derivatives handed
// back during differentiation are kept in the same object for the test to inspect. An engine type
// wires the three tools to one such problem, so they all see the same definitions.
inline Tree* find_tree(const std::map<int, Tree*>& m, int n) {
    auto it = m.find(n);
    return it == m.end() ? nullptr : it->second;
}

// A problem of a chosen coordinate system with parameters, fits, tables and arrays.
struct TestProblem : ClassifierContext, DiffContext, ExpandContext {
    CoordinateMetric coords;
    BStringVector coord_names;
    PDESymTable symtab;
    bool embedded = false;
    bool globals = false;
    int axis = 1;
    // Owned: the destructor frees each tree here, so an entry needs a tree of its own, not one
    // shared with another entry or freed by the test.
    std::map<int, Tree*> params, fits;
    std::map<int, bool> locked;
    std::map<std::pair<int, int>, Tree*> stored; // (record, direction) -> derivative
    // Table number to its three arguments, read through table_argument, whose k counts from 1.
    std::map<int, std::array<int, 3>> tables;
    std::map<int, TreeVector> arrays;
    std::map<int, TreeVectorList> matrices;

    explicit TestProblem(const char* system = "CARTESIAN2") {
        // The selection comes first because install_operators takes both the chosen metric and
        // coord_names, which is still empty before it.
        coords.select(system, BStringVector(), coord_names);
        coords.install_operators(symtab, 0, coord_names);
    }
    ~TestProblem() override {
        for (auto* m : {&params, &fits})
            for (auto& [n, t] : *m)
                Tree::free_tree(&t);
        for (auto& [k, t] : stored)
            Tree::free_tree(&t);
    }
    // Null when nothing was stored for the pair; the tree stays owned by this object, so the
    // caller must not free it.
    Tree* stored_derivative(int n, int d) const {
        auto it = stored.find({n, d});
        return it == stored.end() ? nullptr : it->second;
    }

    // ClassifierContext
    int dimension() const override { return coords.dimension; }
    bool complex_eigenvalues() const override { return false; }
    bool moving_mesh() const override { return false; }
    bool transfer_given(int, int) const override { return true; }
    Tree* parameter_definition(int n) const override { return find_tree(params, n); }
    Tree* function_definition(int) const override { return nullptr; }
    Tree* fit_definition(int n, int) const override { return find_tree(fits, n); }
    int table_coordinate(int n, int k) const override { return table_argument(n, k); }
    uint8_t array_rhs_class(int) const override { return RhsConstant; }
    Tree* indexed_element(const Tree*) override { return nullptr; }
    bool uses_regional_parameter(const Tree*) const override { return false; }
    Tree* complexify(Tree* operand) override { return operand; }

    // DiffContext
    int variable_basis(int v) const override { return 10 + v; }
    // Differs from the code of each positive variable number, as variable 1 already gives 11.
    int basis_code() const override { return 3; }
    bool variable_is_global(int v) const override { return v == 7; }
    bool parameter_locked(int n) const override {
        auto it = locked.find(n);
        return it != locked.end() && it->second;
    }
    int cylinder_axis() const override { return axis; }
    const Tree* fit_definition(int n) const override { return find_tree(fits, n); }
    // Takes ownership of the derivative. A first store finds a null slot; a repeated one frees the
    // earlier tree, so pointers got from stored_derivative for that pair then dangle.
    void store_fit_derivative(int n, int d, Tree* derivative) override {
        Tree*& slot = stored[{n, d}];
        Tree::free_tree(&slot);
        slot = derivative;
    }
    bool building_globals() const override { return globals; }
    // With tables[4] = {1, 2, 0}, (4, 2) reads index 1 and gives 2; an unknown table gives 0. k
    // must be 1 to 3.
    int table_argument(int n, int k) const override {
        auto it = tables.find(n);
        return it == tables.end() ? 0 : it->second[k - 1];
    }
    // Hands out a copy, since the original remains in params and is freed with the problem.
    Tree* expanded_parameter(int n) override { return Tree::copy(find_tree(params, n)); }

    // ExpandContext
    const CoordinateMetric& metric() const override { return coords; }
    bool embedded_surface() const override { return embedded; }
    // Points into the map, so the result holds until that entry is erased or the problem ends.
    const TreeVector* array_elements(int n) const override {
        auto it = arrays.find(n);
        return it == arrays.end() ? nullptr : &it->second;
    }
    const TreeVectorList* matrix_rows(int n) const override {
        auto it = matrices.find(n);
        return it == matrices.end() ? nullptr : &it->second;
    }
    // A fresh classifier on this same problem, so the call also works without an Engine.
    uint8_t value_class(Tree* tree) override {
        Classifier c(*this);
        return c.classify_value(tree);
    }
};

// A problem with its classifier, expander and differentiator.
struct Engine {
    // Must stay the first member: members are built in declaration order, and the other three are
    // constructed from it.
    TestProblem problem;
    Classifier classifier;
    Expander expander;
    Differentiator diff;
    explicit Engine(const char* system = "CARTESIAN2")
        : problem(system), classifier(problem), expander(problem, SimplifySettings{}),
          diff(problem, SimplifySettings{}, &expander, &classifier) {}
};

} // namespace ctxs
