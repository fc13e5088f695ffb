/*
 * Sizes, copies and exposes stored solutions, with rows and sets numbered from 1; eval_view gives
 * evaluators pointers into a set's own rows instead of copies, and the list applies one sizing to
 * its sets.
 */
#include "assembly/SolutionSet.h"

#include "runtime/TraceStack.h"

void SolutionSet::resize(int v, int g, bool with_derivatives, const BVector* l) {
    TRACE_FN("SolutionSet::resize");
    layout = l;
    values.Resize(v, v);
    if (g > 0 && g != globals.length()) globals.resize(g, g);
    if (with_derivatives) {
        derivatives.Resize(v, v);
        if (g > 0 && g != global_derivatives.length()) global_derivatives.resize(g, g);
    }
}

void SolutionSet::resize_named(int v, int g, bool with_derivatives, const BVector* l,
                               const char* n) {
    name = n ? n : "";
    resize(v, g, with_derivatives, l);
}

// A part that is empty in the source is skipped, not emptied here, so this set keeps its earlier
// derivatives, globals or multipliers in that case. The layout, name and extra vectors are not
// copied.
void SolutionSet::assign(const SolutionSet& source, ServiceThreadVector* pool) {
    TRACE_FN("SolutionSet::assign");
    values.copy(source.values, pool);
    if (source.derivatives.length() > 0) derivatives.copy(source.derivatives, pool);
    if (source.globals.length() > 0) globals.copy(source.globals);
    if (source.global_derivatives.length() > 0) global_derivatives.copy(source.global_derivatives);
    if (source.multipliers.length() > 0) multipliers.copy(source.multipliers);
}

const EvalSolution& SolutionSet::eval_view() {
    auto rows = [](DVectorV& view, DVector2& from) {
        // The pointer list is rebuilt from length 0 on every call, so it follows the current row
        // count.
        view.resize(0, from.length());
        for (int v = 1; v <= from.length(); v++)
            view.push(&from[v]);
    };
    rows(value_rows_, values);
    rows(derivative_rows_, derivatives);
    view_.values = &value_rows_;
    // Absent derivatives are passed as null, not as an empty list.
    view_.derivatives = derivatives.length() > 0 ? &derivative_rows_ : nullptr;
    view_.counts = nullptr;
    view_.globals = &globals;
    view_.global_derivatives = global_derivatives.length() > 0 ? &global_derivatives : nullptr;
    return view_;
}

// The array size reads count, which the class declares before sets and which is therefore
// initialised first. For n = 3 four sets are allocated; a negative n gives count 0 and just the
// unused element.
SolutionSetList::SolutionSetList(int n) : count(n > 0 ? n : 0), sets(new SolutionSet[count + 1]) {}

SolutionSetList::~SolutionSetList() {
    TRACE_FN("SolutionSetList::~SolutionSetList");
    delete[] sets;
}

void SolutionSetList::resize_all(int v, int g, bool with_derivatives, const BVector* layout,
                                 const char* name) {
    for (int i = 1; i <= count; i++)
        sets[i].resize_named(v, g, with_derivatives, layout, name);
}
