// Evaluations per second of a 30-node expression of two field variables at the
// 7 quadrature points of every cell of a P2 triangle mesh, interpreted and
// written as C++, each on 1 worker and on a pool of 8 workers; allocations
// after warm-up are counted.  Every rate is the median of repeated runs (with
// the range); ratios are ratios of medians of the same run.  Two controls in the
// same pass shape show what the machine itself gives 8 workers at the time: a
// dependent chain of arithmetic and sums over a cached array of each worker's own.
// The scaling is measured again over about 10^5 cells, where a pass on 8 workers
// lasts tens of milliseconds.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include <wx/init.h>

#include "bench/counting_new.h"
#include "bench/timing.h"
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

// The machine's own scaling for the same pass shape: per cell a fixed chain of
// arithmetic that reads no memory (about the interpreted evaluation's time per
// cell on one worker), the cells cut among the workers as the evaluation's are.
double control_cells(int first, int last) {
    double s = 0;
    for (int c = first; c <= last; c++) {
        double x = 1.0 + 1e-9 * c;
        for (int k = 0; k < 1200; k++)
            x = x * 0.9999999 + 1e-7;
        s += x;
    }
    return s;
}

// A second control: per cell, sums over a small array of the worker's own that
// stays in its first-level cache (about the interpreted evaluation's time per
// cell on one worker), several loads and additions per cycle as the evaluation
// has.  It shares nothing between workers, so its scaling is the machine's for
// busy cores: the dependent chain above barely feels a busy neighbour on the
// same physical core, this one does.
double cache_control_cells(int first, int last) {
    static thread_local std::vector<double> a(2048, 1.0);
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int c = first; c <= last; c++)
        for (int r = 0; r < 5; r++)
            for (size_t i = 0; i < a.size(); i += 4) {
                s0 += a[i] * 1.0001;
                s1 += a[i + 1] * 0.9999;
                s2 += a[i + 2] + s0 * 1e-12;
                s3 += a[i + 3];
            }
    return s0 + s1 + s2 + s3;
}

} // namespace

int main() {
    wxInitialize();
    FieldPairSolution fields;
    FieldMesh& m = fields.mesh;
    DVector &u = fields.u, &v = fields.v;
    build_square(m, 2, 1, 60);
    m.build_coefficients();
    for (int k = 1; k <= u.length(); k++) {
        u[k] = std::sin(0.01 * k);
        v[k] = std::cos(0.013 * k);
    }
    EvalProblem problem;
    QuadratureRule rule;
    rule.select(QuadratureRule::triangle, 7);
    Tree* tree = expression();
    std::atomic<long> bits{0};
    const Bench bench{m, problem, fields.solution, rule, tree, u, v, bits};
    const long points = (long)m.ncells * rule.count();
    std::printf("%d cells, %ld points per pass, %d nodes\n", m.ncells, points,
                Tree::count_nodes(tree));

    // Agreement and warm-up.
    const double ri = bench.interpreted(1, m.ncells), rc = bench.compiled(1, m.ncells);
    std::printf("sums: interpreted %.15g compiled %.15g\n", ri, rc);

    const int passes = 3; // one timed run
    auto serial = [&](bool interpreted) {
        return [&bench, &m, passes, interpreted] {
            for (int k = 0; k < passes; k++)
                interpreted ? bench.interpreted(1, m.ncells) : bench.compiled(1, m.ncells);
        };
    };
    long before = bench_alloc::allocations.load();
    serial(true)();
    const long interp_allocs = bench_alloc::allocations.load() - before;
    bench::Stats ti, tc;
    bench::repeat_pair(serial(true), serial(false), ti, tc);
    const double per_run = double(passes) * points;
    std::printf("1 worker:  interpreted %s points/s, compiled %s points/s\n",
                bench::text(ti.rate(per_run), "%.3g").c_str(),
                bench::text(tc.rate(per_run), "%.3g").c_str());
    std::printf("1 worker:  compiled / interpreted speed %.2f (ratio of medians, %d runs), "
                "allocations per run %ld\n",
                ti.median / tc.median, ti.runs, interp_allocs);

    {
        ServiceThreadVector pool(8, nullptr, nullptr);
        auto parallel = [&](bool interpreted) {
            return [&, interpreted] {
                for (int k = 0; k < passes; k++)
                    pool_loop::run(
                        &pool, m.ncells, "eval_points",
                        [&](int f, int l) {
                            interpreted ? bench.interpreted(f, l) : bench.compiled(f, l);
                        },
                        1);
            };
        };
        parallel(true)(); // warm-up: each worker builds its evaluators
        parallel(false)();
        before = bench_alloc::allocations.load();
        parallel(true)();
        const long pool_allocs = bench_alloc::allocations.load() - before;
        before = bench_alloc::allocations.load();
        for (int k = 0; k < passes; k++)
            pool_loop::run(
                &pool, m.ncells, "eval_points", [](int, int) {}, 1);
        const long dispatch_allocs = bench_alloc::allocations.load() - before;
        // Interpreted and the control on 1 and 8 workers in turn, round by
        // round, so that all four see the same load of the machine.
        std::atomic<long> sink{0};
        auto control = [&](bool pooled, double (*cells)(int, int)) {
            for (int k = 0; k < passes; k++)
                if (pooled)
                    pool_loop::run(
                        &pool, m.ncells, "eval_points",
                        [&](int f, int l) { sink += (long)cells(f, l); }, 1);
                else
                    sink += (long)cells(1, m.ncells);
        };
        std::vector<double> r1, r8, q1, q8, h1, h8;
        for (int round = 0; round < 9; round++) {
            r1.push_back(bench::seconds(serial(true)));
            r8.push_back(bench::seconds(parallel(true)));
            q1.push_back(bench::seconds([&] { control(false, control_cells); }));
            q8.push_back(bench::seconds([&] { control(true, control_cells); }));
            h1.push_back(bench::seconds([&] { control(false, cache_control_cells); }));
            h8.push_back(bench::seconds([&] { control(true, cache_control_cells); }));
        }
        const bench::Stats t1 = bench::summarize(r1), t8 = bench::summarize(r8),
                           k1 = bench::summarize(q1), k8 = bench::summarize(q8),
                           g1 = bench::summarize(h1), g8 = bench::summarize(h8);
        const bench::Stats c8 = bench::repeat(parallel(false));
        std::printf("interpreted, 8 workers against 1 worker: speed-up %.2f; the controls (the "
                    "same cells and cuts) arithmetic chain %.2f, own cached array %.2f (ratios "
                    "of medians, %d rounds in turn)\n",
                    t1.median / t8.median, k1.median / k8.median, g1.median / g8.median, t8.runs);
        std::printf("8 workers: interpreted %s points/s, compiled %s points/s\n",
                    bench::text(t8.rate(per_run), "%.3g").c_str(),
                    bench::text(c8.rate(per_run), "%.3g").c_str());
        std::printf("8 workers: compiled / interpreted speed %.2f\n", t8.median / c8.median);
        std::printf("control: 1 worker %s s, 8 workers %s s per pass\n",
                    bench::text(k1.per(passes), "%.3g").c_str(),
                    bench::text(k8.per(passes), "%.3g").c_str());
        std::printf("cached-array control: 1 worker %s s, 8 workers %s s per pass\n",
                    bench::text(g1.per(passes), "%.3g").c_str(),
                    bench::text(g8.per(passes), "%.3g").c_str());
        // Where an 8-worker run loses its time, pass by pass after a 1-worker
        // run (as in the rounds above, where the workers sleep meanwhile): the
        // pass, the latest start of a worker's cells after the dispatch and the
        // longest worker's own run, against an eighth of the 1-worker pass.
        {
            struct alignas(64) Stamp {
                double begin = 0, end = 0;
            };
            std::vector<Stamp> stamps(pool.count() + 1);
            std::vector<double> pass[3], late[3], longest[3];
            for (int round = 0; round < 9; round++) {
                serial(true)();
                for (int k = 0; k < passes; k++) {
                    const double t0 = bench::now();
                    pool_loop::run(
                        &pool, m.ncells, "eval_points",
                        [&](int f, int l) {
                            const double b = bench::now();
                            bench.interpreted(f, l);
                            Stamp& s = stamps[(f - 1) * pool.count() / m.ncells + 1];
                            s.begin = b - t0;
                            s.end = bench::now() - t0;
                        },
                        1);
                    pass[k].push_back(bench::now() - t0);
                    double a = 0, r = 0;
                    for (size_t j = 1; j < stamps.size(); j++) {
                        a = std::max(a, stamps[j].begin);
                        r = std::max(r, stamps[j].end - stamps[j].begin);
                    }
                    late[k].push_back(a);
                    longest[k].push_back(r);
                }
            }
            std::printf("8 workers, interpreted, an eighth of the 1-worker pass %.3g s:\n",
                        t1.median / passes / 8);
            for (int k = 0; k < passes; k++)
                std::printf("  pass %d of a run: %s s, latest worker start %s s, longest worker "
                            "run %s s\n",
                            k + 1, bench::text(bench::summarize(pass[k]), "%.3g").c_str(),
                            bench::text(bench::summarize(late[k]), "%.3g").c_str(),
                            bench::text(bench::summarize(longest[k]), "%.3g").c_str());
        }
        std::printf("8 workers: allocations per run %ld (%ld of them by the pool's dispatch "
                    "alone)\n",
                    pool_allocs, dispatch_allocs);

        // The same expression over a mesh of about 10^5 cells, the size of a
        // real assembly pass.  On a virtual machine a processor that idled for
        // a while (here during the 1-worker runs) runs slowly for its first tens
        // of milliseconds, so the 8-worker figure is given twice: the first pass
        // after the 1-worker run, and the median of the passes that follow it
        // at once (the workers then busy, as in a long assembly).
        FieldPairSolution large;
        FieldMesh& lm = large.mesh;
        build_square(lm, 2, 1, 224);
        lm.build_coefficients();
        for (int k = 1; k <= large.u.length(); k++) {
            large.u[k] = std::sin(0.01 * k);
            large.v[k] = std::cos(0.013 * k);
        }
        const Bench big{lm, problem, large.solution, rule, tree, large.u, large.v, bits};
        auto big_pass = [&](bool pooled, auto cells) {
            if (pooled)
                pool_loop::run(
                    &pool, lm.ncells, "eval_points",
                    [&](int f, int l) { sink += (long)cells(f, l); }, 1);
            else
                sink += (long)cells(1, lm.ncells);
        };
        auto interp = [&big](int f, int l) { return big.interpreted(f, l); };
        big_pass(true, interp); // warm-up
        // Per kind: 1-worker passes, first 8-worker passes, following ones.
        struct Series {
            std::vector<double> one, first, busy;
        } series[3];
        auto round_of = [&](Series& r, auto cells) {
            r.one.push_back(bench::seconds([&] { big_pass(false, cells); }));
            r.first.push_back(bench::seconds([&] { big_pass(true, cells); }));
            std::vector<double> next;
            for (int k = 0; k < 4; k++)
                next.push_back(bench::seconds([&] { big_pass(true, cells); }));
            r.busy.push_back(bench::summarize(next).median);
        };
        for (int round = 0; round < 7; round++) {
            round_of(series[0], interp);
            round_of(series[1], control_cells);
            round_of(series[2], cache_control_cells);
        }
        double first_up[3], busy_up[3];
        for (int k = 0; k < 3; k++) {
            const double one = bench::summarize(series[k].one).median;
            first_up[k] = one / bench::summarize(series[k].first).median;
            busy_up[k] = one / bench::summarize(series[k].busy).median;
        }
        const double big_points = (double)lm.ncells * rule.count();
        std::printf("%d cells, interpreted: 1 worker %s points/s; 8 workers, first pass %s, "
                    "following passes %s points/s\n",
                    lm.ncells,
                    bench::text(bench::summarize(series[0].one).rate(big_points), "%.3g").c_str(),
                    bench::text(bench::summarize(series[0].first).rate(big_points), "%.3g").c_str(),
                    bench::text(bench::summarize(series[0].busy).rate(big_points), "%.3g").c_str());
        std::printf("%d cells: interpreted, 8 workers against 1 worker: speed-up %.2f in the "
                    "passes that follow at once (goal 6), %.2f in the first pass after the "
                    "1-worker run; the controls arithmetic chain %.2f / %.2f, own cached array "
                    "%.2f / %.2f (ratios of medians, %d rounds in turn)\n",
                    lm.ncells, busy_up[0], first_up[0], busy_up[1], first_up[1], busy_up[2],
                    first_up[2], (int)series[0].one.size());
    }
    Tree::free_tree(&tree);
    wxUninitialize();
    return 0;
}
