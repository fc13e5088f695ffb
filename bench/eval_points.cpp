// Evaluations per second of a 30-node expression of two field variables at the
// 7 quadrature points of every cell of a P2 triangle mesh, on 1 and 8 workers,
// against the same expression written as C++; allocations after warm-up are
// counted.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <wx/init.h>

#include "bench/counting_new.h"
#include "evaluation/EvaluatorSet.h"
#include "trees/Tree.h"
#include "fe/QuadratureRule.h"
#include "mesh/CompMesh.h"
#include "runtime/PoolLoop.h"
#include "runtime/ServiceThreadVector.h"
#include "support/FieldMesh.h"

namespace {

Tree* leaf(int code, int index, int tag = 0) {
    Tree* t = new Tree(code, index);
    t->tags[0] = (uint8_t)tag;
    return t;
}
Tree* un(int code, Tree* a) {
    Tree* t = new Tree(code);
    t->slot(1) = a;
    return t;
}
Tree* bin(int code, Tree* a, Tree* b) {
    Tree* t = new Tree(code);
    t->slot(1) = a;
    t->slot(2) = b;
    return t;
}
Tree* num(double v) {
    return new Tree(v);
}

// u*u + 2*v*dx(u) - sin(x)*v + exp(-u*v) + sqrt(abs(v) + 1)*dy(v) + u*v/(1 + x*x)
Tree* expression() {
    auto u = [] { return leaf(op::varble, 1); };
    auto v = [] { return leaf(op::varble, 2); };
    auto x = [] { return leaf(op::coordop, 1); };
    Tree* a = bin(op::mulop, u(), u());
    Tree* b = bin(op::mulop, bin(op::mulop, num(2), v()), leaf(op::varble, 1, 1));
    Tree* c = bin(op::mulop, un(op::sinop, x()), v());
    Tree* d = un(op::expop, un(op::negateop, bin(op::mulop, u(), v())));
    Tree* e = bin(op::mulop, un(op::sqrt, bin(op::addop, un(op::abs, v()), num(1))),
                  leaf(op::varble, 2, 2));
    Tree* f =
        bin(op::divop, bin(op::mulop, u(), v()), bin(op::addop, num(1), bin(op::mulop, x(), x())));
    return bin(op::addop,
               bin(op::addop, bin(op::subop, bin(op::addop, a, b), c), bin(op::addop, d, e)), f);
}

struct Bench {
    FieldMesh& mesh;
    EvalProblem& problem;
    const EvalSolution& solution;
    const QuadratureRule& rule;
    const Tree* tree;
    const DVector& u;
    const DVector& v;
    std::atomic<long>& sum_bits;

    template <class F> double cells(int first, int last, F per_point) const {
        EvaluatorSet& set = EvaluatorSet::of_thread();
        if (set.problem != &problem) set.bind(&problem);
        EvaluatorGuard e(Evaluator::get_evaluator(&mesh, &solution, 0, -1));
        double s = 0;
        for (int c = first; c <= last; c++) {
            mesh.load_cell(e->cx, c);
            e->load_slices();
            for (int q = 1; q <= rule.count(); q++) {
                e->point->set_local(rule.points[q]);
                s += per_point(*e);
            }
        }
        return s;
    }
    double interpreted(int first, int last) const {
        return cells(first, last, [this](Evaluator& e) { return e.eval_root(tree); });
    }
    double compiled(int first, int last) const {
        return cells(first, last, [](Evaluator& e) {
            CellPoint& p = *e.point;
            const DVector& su = e.cx.slices[1];
            const DVector& sv = e.cx.slices[2];
            const double uu = p.interpolate(su), vv = p.interpolate(sv);
            const double ux = p.first_derivative(su, 1), vy = p.first_derivative(sv, 2);
            const double x = p.position.x;
            return uu * uu + 2 * vv * ux - std::sin(x) * vv + std::exp(-(uu * vv)) +
                   std::sqrt(std::fabs(vv) + 1) * vy + uu * vv / (1 + x * x);
        });
    }
};

template <class F> double seconds(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main() {
    wxInitialize();
    FieldMesh m;
    DVector u, v;
    m.ucoflist.push(&u);
    m.ucoflist.push(&v);
    build_square(m, 2, 1, 60);
    m.build_coefficients();
    for (int k = 1; k <= u.length(); k++) {
        u[k] = std::sin(0.01 * k);
        v[k] = std::cos(0.013 * k);
    }
    DVectorV rows;
    rows.push(&u);
    rows.push(&v);
    EvalSolution solution;
    solution.values = &rows;
    EvalProblem problem;
    QuadratureRule rule;
    rule.select(QuadratureRule::triangle, 7);
    Tree* tree = expression();
    std::atomic<long> bits{0};
    const Bench bench{m, problem, solution, rule, tree, u, v, bits};
    const long points = (long)m.ncells * rule.count();
    std::printf("%d cells, %ld points per pass, %d nodes\n", m.ncells, points,
                Tree::count_nodes(tree));

    // Agreement and warm-up.
    const double ri = bench.interpreted(1, m.ncells), rc = bench.compiled(1, m.ncells);
    std::printf("sums: interpreted %.15g compiled %.15g\n", ri, rc);

    const int passes = 5;
    long before = bench_alloc::allocations.load();
    const double ti = seconds([&] {
        for (int k = 0; k < passes; k++)
            bench.interpreted(1, m.ncells);
    });
    const long interp_allocs = bench_alloc::allocations.load() - before;
    const double tc = seconds([&] {
        for (int k = 0; k < passes; k++)
            bench.compiled(1, m.ncells);
    });
    const double rate_i = passes * points / ti, rate_c = passes * points / tc;
    std::printf("1 worker:  interpreted %.3g /s, compiled %.3g /s, ratio %.2f, allocations %ld\n",
                rate_i, rate_c, rate_c / rate_i, interp_allocs);

    {
        ServiceThreadVector pool(8, nullptr, nullptr);
        auto parallel = [&] {
            pool_loop::run(
                &pool, m.ncells, "eval_points", [&](int a, int b) { bench.interpreted(a, b); }, 1);
        };
        parallel(); // warm-up: each worker builds its evaluators
        before = bench_alloc::allocations.load();
        const double tp = seconds([&] {
            for (int k = 0; k < passes; k++)
                parallel();
        });
        const long pool_allocs = bench_alloc::allocations.load() - before;
        before = bench_alloc::allocations.load();
        for (int k = 0; k < passes; k++)
            pool_loop::run(
                &pool, m.ncells, "eval_points", [](int, int) {}, 1);
        const long dispatch_allocs = bench_alloc::allocations.load() - before;
        const double rate_p = passes * points / tp;
        std::printf(
            "8 workers: interpreted %.3g /s, speed-up %.2f, allocations %ld (%ld of them by "
            "the pool's dispatch alone)\n",
            rate_p, rate_p / rate_i, pool_allocs, dispatch_allocs);
    }
    Tree::free_tree(&tree);
    wxUninitialize();
    return 0;
}
