// A thread's evaluators: ten built once, handed out and taken back in strict
// last-in-first-out order.  One set per thread, reached from its ThreadContext.
#pragma once

#include "evaluation/Evaluator.h"

class EvaluatorStack {
public:
    int32_t count = 0;                                    // evaluators in use, 0 .. 10
    Evaluator* slots[Evaluator::max_evaluators + 1] = {}; // 1-based, owned

    EvaluatorStack();
    ~EvaluatorStack() { release(); }
    EvaluatorStack(const EvaluatorStack&) = delete;
    EvaluatorStack& operator=(const EvaluatorStack&) = delete;
    // Destroys every evaluator.
    void release();
};

class EvaluatorSet {
public:
    EvalProblem* problem = nullptr;
    const void* job_thread = nullptr;
    const void* links[6] = {}; // the coordinate-name table and five member tables of the problem
    CellContext cx;
    EvaluatorStack stack;

    EvaluatorSet() = default;
    EvaluatorSet(const EvaluatorSet&) = delete;
    EvaluatorSet& operator=(const EvaluatorSet&) = delete;

    // Binds every evaluator to the problem; none remain in use.
    void bind(EvalProblem* p, const void* job = nullptr);

    // The calling thread's set, created on first use (the thread context owns it).
    static EvaluatorSet& of_thread(int hint = -1);
};
