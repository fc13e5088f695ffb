// Test helper: an evaluator of the calling thread bound to a problem whose
// quadrature rules are those a run selects for the dimension and basis order,
// with one straight cell loaded into its cell context.
#pragma once

#include "evaluation/EvaluatorSet.h"
#include "trees/Tree.h"
#include "fe/BasisTable.h"
#include "fe/QuadratureRule.h"
#include "support/CellFixture.h"

struct ElementFixture {
    int order;
    EvalProblem problem;
    QuadratureRule volume, side, leg;
    EvaluatorGuard e;

    // Volume, side and leg point counts by dimension and order 1..3.
    static int volume_points(int d, int order) {
        static const int n[4][3] = {{0, 0, 0}, {5, 5, 5}, {4, 7, 13}, {5, 15, 15}};
        return n[d][order - 1];
    }
    static int side_points(int d, int order) {
        static const int n[4][3] = {{0, 0, 0}, {0, 0, 0}, {3, 3, 4}, {4, 7, 7}};
        return n[d][order - 1];
    }

    ElementFixture(int d, int p) : order(p), e(take(problem, d, p, volume, side, leg)) {}

    // Loads the straight cell of vertices[1..d+1] with the order's basis.
    void load(const DPoint3* vertices, int region = 1) {
        const int d = problem.dimension;
        load_cell(e->cx, select_basis_kind(d, order), linear_basis_kind(d), vertices);
        e->cx.region = region;
    }

private:
    static Evaluator* take(EvalProblem& p, int d, int order, QuadratureRule& v, QuadratureRule& s,
                           QuadratureRule& l) {
        BasisTable::build();
        p.dimension = d;
        v.select(d, volume_points(d, order));
        if (d > 1) s.select(d - 1, side_points(d, order));
        if (d == 3) l.select(1, order == 3 ? 4 : 3);
        p.rules[0] = &v;
        p.rules[1] = d > 1 ? &s : nullptr;
        p.rules[2] = d == 3 ? &l : nullptr;
        EvaluatorSet::of_thread().bind(&p);
        return Evaluator::get_evaluator(-1);
    }
};

// Leaves and integral nodes of weak-form terms as the analysis builds them.
namespace ef {
// The basis functions, or their derivatives along tag.
inline Tree* febasis(int tag = 0) {
    Tree* t = new Tree(op::febasis);
    t->tags[0] = (uint8_t)tag;
    return t;
}
// Variable v, or its derivative along tag.
inline Tree* field(int v, int tag = 0) {
    Tree* t = new Tree(op::varble, v);
    t->tags[0] = (uint8_t)tag;
    return t;
}
// integral node of weighting kind, weighted by the derivative along tag when non-zero.
inline Tree* integral(Tree* integrand, int kind, int tag = 0) {
    Tree* t = new Tree(op::integral);
    t->slot(1) = integrand;
    t->index = kind;
    t->tags[0] = (uint8_t)tag;
    return t;
}
// Boundary integral, weighted by the tag's oriented weight when non-zero.
inline Tree* bintegral(Tree* integrand, int tag = 0) {
    Tree* t = new Tree(op::bintegral);
    t->slot(1) = integrand;
    t->tags[0] = (uint8_t)tag;
    return t;
}
} // namespace ef
