/*
 * Builds a fixed pool of evaluators for a thread and points the whole pool at one problem at a
 * time. The thread's set is created on first request and kept in its context; binding again resets
 * the in-use count, so evaluators handed out earlier must no longer be in use.
 */
#include "evaluation/EvaluatorSet.h"

#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

EvaluatorStack::EvaluatorStack() {
    try {
        for (int k = 1; k <= Evaluator::max_evaluators; k++)
            slots[k] = new Evaluator();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the evaluators built so far
        // are freed here; slots not reached are still null.
        release();
        throw;
    }
}

void EvaluatorStack::release() {
    for (int k = 1; k <= Evaluator::max_evaluators; k++) {
        delete slots[k];
        slots[k] = nullptr;
    }
    count = 0;
}

void EvaluatorSet::bind(EvalProblem* p, const void* job) {
    TRACE_FN("EvaluatorSet::bind");
    problem = p;
    job_thread = job;
    stack.count = 0;
    for (int k = 1; k <= Evaluator::max_evaluators; k++)
        stack.slots[k]->bind(p);
}

namespace {
void delete_set(EvaluatorSet* s) {
    delete s;
}
} // namespace

EvaluatorSet& EvaluatorSet::of_thread(int hint) {
    ThreadContext* tc = thread_context(hint);
    if (!tc->evaluators) {
        static const bool installed = (set_evaluator_set_deleter(&delete_set), true);
        (void)installed;
        tc->evaluators = new EvaluatorSet();
    }
    return *tc->evaluators;
}
