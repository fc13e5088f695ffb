/*
 * Sets up and tears down a problem's analysis record and stores the parsed initial values. The
 * modifier is made at once over a context that points at the record's own parameters. The first
 * call of contexts fills that context from the problem and resets the modifier to it; later calls
 * only switch the region. destruct drops the modifier and the contexts before the data they refer
 * to.
 */
#include "expr/Formulas.h"

#include "expr/Tree.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"

Formulas::Formulas(PDEData** handle) : problem(handle) {
    if (handle && *handle && (*handle)->job) thread = (int16_t)(*handle)->job->job_thread_number;
    modifier_context.params = &params;
    modifier = std::make_unique<Modifier>(modifier_context, 0);
}

ProblemContext& Formulas::contexts(int region) {
    if (!context) {
        if (!problem || !*problem) Exec_Error("Formulas: the record has no problem");
        context = std::make_unique<ProblemContext>(**problem, *this);
        context->fill(modifier_context);
        modifier->reset(modifier_context, 0);
    }
    context->set_region(region);
    return *context;
}

void Formulas::destruct() {
    TRACE_FN("Formulas::destruct");
    modifier.reset();
    context.reset();
    repeats.clear();
    bc_sets.clear();
    analysed_initial.clear(true);
    analysed_derivatives.clear(true);
    initial_values.clear(true);
    initial_derivatives.clear(true);
    equations.clear();
    params.clear();
}

void Formulas::define_initial_value(int v, Tree* tree, bool time_derivative) {
    TreeVector& list = time_derivative ? initial_derivatives : initial_values;
    // The tree is taken even when the variable number is rejected, so it is freed here.
    if (v < 1) {
        Tree::free_tree(&tree);
        return;
    }
    // Grows in blocks of eight: v = 9 gives (9 + 7) / 8 * 8 = 16.
    if (v > list.length()) list.resize((v + 7) / 8 * 8, (v + 7) / 8 * 8);
    list.set(v, tree); // frees the tree stored before
}
