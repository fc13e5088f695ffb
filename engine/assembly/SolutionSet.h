// One stored discrete solution of the problem: per field variable its
// coefficient values (and optionally their time derivatives), the global
// values with their derivatives, and a debug name.  Plain containers; the
// solvers decide what they hold.
#pragma once

#include <string>

#include "containers/BVector.h"
#include "containers/DVector.h"
#include "containers/DVector2.h"
#include "containers/DVectorV.h"
#include "evaluation/Evaluator.h"

class ServiceThreadVector;

class SolutionSet {
public:
    const BVector* layout = nullptr; // per-variable basis codes, shared by every set of a run
    DVector2 values;                 // row v: coefficients of field variable v
    DVector2 derivatives;            // same shape, or empty
    DVector globals;
    DVector global_derivatives; // or empty
    DVector multipliers;        // the constraints' multipliers, or empty
    DVector extra1, extra2;     // empty unless a solver fills them
    std::string name;

    SolutionSet() = default;
    SolutionSet(const SolutionSet&) = delete;
    SolutionSet& operator=(const SolutionSet&) = delete;
    ~SolutionSet() = default;

    // V value rows (existing rows kept); G > 0 different from the current length
    // resizes the globals; with derivatives the same for the derivative rows and
    // the global derivatives.
    void resize(int v, int g, bool with_derivatives, const BVector* layout);
    void resize_named(int v, int g, bool with_derivatives, const BVector* layout, const char* name);
    // Copies the values, and the derivatives, globals and global derivatives the
    // source has; row copies spread over the pool when one is given.
    void assign(const SolutionSet& source, ServiceThreadVector* pool);

    // The view evaluators read; valid until the set's rows are resized.
    const EvalSolution& eval_view();

private:
    DVectorV value_rows_, derivative_rows_;
    EvalSolution view_;
};

class SolutionSetList {
public:
    int count = 0;
    SolutionSet* sets = nullptr; // 0..count, 0 unused

    explicit SolutionSetList(int n);
    ~SolutionSetList();
    SolutionSetList(const SolutionSetList&) = delete;
    SolutionSetList& operator=(const SolutionSetList&) = delete;

    SolutionSet& operator[](int i) { return sets[i]; }
    void resize_all(int v, int g, bool with_derivatives, const BVector* layout, const char* name);
};
