// Element Jacobian blocks per second of Poisson's equation (the stiffness term
// as the analysis hands it over: a sum of integral nodes weighted by the basis
// derivatives) for P1, P2 and P3 triangles and P2 tetrahedra, on 1 worker and
// on a pool of 8 workers.  Per element: cell load, volume points, Jacobian
// block.  Allocations after warm-up are counted (operator new, and the
// container bytes the calling thread holds).  Rates are medians of repeated
// runs with their range; the speed-up is the ratio of the two medians, timed in
// turn in the same run.
#include <cmath>
#include <cstdio>

#include <wx/init.h>

#include "bench/counting_new.h"
#include "bench/timing.h"
#include "evaluation/EvaluatorSet.h"
#include "trees/Tree.h"
#include "fe/QuadratureRule.h"
#include "mesh/CompMesh.h"
#include "runtime/PoolLoop.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "support/ElementFixture.h"
#include "support/FieldMesh.h"

namespace {

// Sum over the directions of integral_c(d/dc basis), weighted by d/dc of the test function.
Tree* stiffness(int d) {
    Tree* sum = nullptr;
    for (int c = 1; c <= d; c++) {
        Tree* t = ef::integral(ef::febasis(c), 1, c);
        if (!sum) {
            sum = t;
            continue;
        }
        Tree* s = new Tree(op::addop);
        s->slot(1) = sum;
        s->slot(2) = t;
        sum = s;
    }
    return sum;
}

struct Bench {
    FieldMesh& mesh;
    EvalProblem& problem;
    const Tree* term;

    // Sum of the blocks' diagonals over cells first..last (keeps the work alive).
    double cells(int first, int last) const {
        EvaluatorSet& set = EvaluatorSet::of_thread();
        if (set.problem != &problem) set.bind(&problem);
        EvaluatorGuard e(Evaluator::get_evaluator(&mesh, nullptr, 0, -1));
        WorkTake<DMatrix> block(e->work_matrices);
        double s = 0;
        for (int c = first; c <= last; c++) {
            mesh.load_cell(e->cx, c);
            e->quadrature.volume_weights();
            e->vol_jacobian(*block, term);
            s += (*block)(1, 1);
        }
        return s;
    }
};

void run_case(const char* label, int d, int order, int n, ServiceThreadVector& pool) {
    FieldMesh m;
    if (d == 2)
        build_square(m, order, 1, n);
    else
        build_cube(m, order, n);
    m.build_coefficients();
    // The run's volume rule for the dimension and order.
    QuadratureRule rule;
    rule.select(d, ElementFixture::volume_points(d, order));
    EvalProblem problem;
    problem.dimension = d;
    problem.rules[0] = &rule;
    Tree* term = stiffness(d);
    const Bench bench{m, problem, term};
    bench.cells(1, m.ncells); // warm-up
    const int passes = 3;     // one timed run
    ThreadContext* tc = thread_context(-1);
    auto serial = [&] {
        for (int k = 0; k < passes; k++)
            bench.cells(1, m.ncells);
    };
    auto parallel = [&] {
        for (int k = 0; k < passes; k++)
            pool_loop::run(
                &pool, m.ncells, "element_jacobians", [&](int a, int b) { bench.cells(a, b); }, 1);
    };
    const long before = bench_alloc::allocations.load();
    const long long bytes = tc ? tc->storage_bytes : 0;
    serial();
    const long serial_allocs = bench_alloc::allocations.load() - before;
    const long long serial_bytes = (tc ? tc->storage_bytes : 0) - bytes;
    parallel(); // warm-up: each worker builds its evaluators
    const long pbefore = bench_alloc::allocations.load();
    parallel();
    const long pool_allocs = bench_alloc::allocations.load() - pbefore;
    bench::Stats t1, t8;
    bench::repeat_pair(serial, parallel, t1, t8);
    const double blocks = double(passes) * m.ncells;
    std::printf("%-14s %7d cells %2d points  1 worker %s blocks/s  8 workers %s blocks/s  "
                "speed-up %.2f (%d runs)  allocations %ld (%lld bytes) / %ld\n",
                label, m.ncells, rule.count(), bench::text(t1.rate(blocks), "%.0f").c_str(),
                bench::text(t8.rate(blocks), "%.0f").c_str(), t1.median / t8.median, t1.runs,
                serial_allocs, serial_bytes, pool_allocs);
    Tree::free_tree(&term);
}

} // namespace

int main() {
    wxInitialize();
    BasisTable::build();
    {
        ServiceThreadVector pool(8, nullptr, nullptr);
        run_case("P1 triangles", 2, 1, 250, pool);
        run_case("P2 triangles", 2, 2, 200, pool);
        run_case("P3 triangles", 2, 3, 150, pool);
        run_case("P2 tetrahedra", 3, 2, 20, pool);
    }
    wxUninitialize();
    return 0;
}
