// The equation analysis of a three-variable coupled system in three dimensions:
// parameter locking, the field equations' weak forms and Jacobians, boundary
// conditions and the listings, timed over repeated analyses of one problem (one
// thread; the median of repeated runs of 20 analyses, with the range).
#include <cstdio>

#include "bench/timing.h"
#include "analysis/Formulas.h"
#include "trees/NodeBuild.h"
#include "trees/Tree.h"
#include "runtime/ThreadContext.h"
#include "support/ProblemFixture.h"

namespace {

using node_build::add;
using node_build::bin;
using node_build::mul;
using node_build::num;
using node_build::sub;
using node_build::un;

// Three-dimensional, two regions.
struct Problem : pfix::Problem {
    Problem() : pfix::Problem("CARTESIAN3", 2) {}
    Tree* dx(int c, Tree* t) {
        Tree* d = un(op::deriv, t);
        d->tags[0] = (uint8_t)c;
        return d;
    }
    void equation(int v, Tree* tree) {
        int e = f->equations.append(equation_field);
        f->equations.get(e)->variable = v;
        f->equations.set_tree(e, tree);
    }
};

} // namespace

int main() {
    Problem p;
    const int u = p.variable("U"), v = p.variable("V"), w = p.variable("W");
    const int k = p.parameter("K", add(num(1), mul(p.coord(1), p.coord(1))));
    const int s = p.parameter("S", mul(p.coord(2), p.coord(3)));
    // div(K*grad(U)) + V*W - U + S = 0
    p.equation(u, add(sub(add(un(op::vdiv, mul(p.par(k), un(op::grad, p.var(u)))),
                              mul(p.var(v), p.var(w))),
                          p.var(u)),
                      p.par(s)));
    // div(grad(V)) + U*dx(W) + dz(K*V) = 0
    p.equation(v, add(add(un(op::vdiv, un(op::grad, p.var(v))), mul(p.var(u), p.dx(1, p.var(w)))),
                      p.dx(3, mul(p.par(k), p.var(v)))));
    // del2(W) + U*V + sin(W) = 0
    p.equation(w,
               add(add(un(op::del2, p.var(w)), mul(p.var(u), p.var(v))), un(op::sinop, p.var(w))));
    for (int var : {u, v, w})
        p.f->define_initial_value(var, mul(p.coord(1), p.coord(2)), false);

    ThreadContext* c = thread_context();
    FILE* sink = fopen("/dev/null", "w");
    if (c && sink) c->log = sink;

    p.f->analyze_eq(); // warm-up
    const int runs = 20;
    const bench::Stats ms = bench::repeat([&] {
                                for (int i = 0; i < runs; i++)
                                    p.f->analyze_eq();
                            }).scaled(1e3 / runs);
    int nodes = 0;
    for (int e = 1; e <= p.f->equations.length(); e++) {
        const Equation& eq = *p.f->equations.get(e);
        for (int r = 1; r <= eq.volume_residual.length(); r++)
            nodes += Tree::count_nodes(eq.volume_residual.get(r));
    }
    if (c) c->log = stdout;
    if (sink) fclose(sink);
    printf("analysis of a 3-variable coupled 3-D system (2 regions): %s ms per analysis "
           "(%d runs of %d), %d residual nodes\n",
           bench::text(ms, "%.3f").c_str(), ms.runs, runs, nodes);
    return 0;
}
