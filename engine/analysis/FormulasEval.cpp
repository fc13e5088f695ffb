// The constant evaluations of the analysis (constant elements, constant ARRAY and
// MATRIX definitions, movable points), kept apart from the problem object's
// header.
#include "containers/DVector.h"
#include "evaluation/Evaluator.h"
#include "analysis/Formulas.h"
#include "analysis/EvaluatorProblem.h"
#include "evaluation/Matrices.h"
#include "evaluation/Arrays.h"

// Evaluates constant expression trees through a single evaluator that is created on first use and
// then kept. bound_evaluator refreshes the persistent evaluation problem and binds it before
// returning, so callers fetch the evaluator there and pass it to the scalar, point, array and
// matrix helpers, which hold no state of their own.
Evaluator& Formulas::bound_evaluator() {
    if (!eval_problem) eval_problem = std::make_unique<EvalProblem>();
    EvalProblem& ep = *eval_problem;
    if (problem && *problem) {
        fill_eval_problem(ep, **problem, nullptr, 0);
    } else {
        // Sets just the parameters pointer; the other fields keep what an earlier call left.
        ep.parameters = &params;
    }
    if (!constant_evaluator) constant_evaluator = new_evaluator();
    Evaluator& e = *constant_evaluator.get();
    e.bind(&ep);
    return e;
}

Owned<Evaluator> Formulas::new_evaluator() {
    return make_owned(new Evaluator());
}

double Formulas::eval_scalar(Evaluator& e, const Tree* tree) {
    return e.eval_root(tree);
}

void Formulas::eval_point(Evaluator& e, const Tree* tree, DPoint3& out, int dimension) {
    e.eval_point(tree, out, dimension);
}

int Formulas::eval_array(Evaluator& e, DVector& out, const Tree* tree) {
    return arrays::eval_array(e, out, tree);
}

int Formulas::eval_matrix(Evaluator& e, DMatrix& out, const Tree* tree) {
    return Matrices::eval_matrix(e, out, tree);
}
