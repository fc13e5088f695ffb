// The equation analysis of a three-variable coupled system in three dimensions:
// parameter locking, the field equations' weak forms and Jacobians, boundary
// conditions and the listings, timed over repeated analyses of one problem.
#include <chrono>
#include <cstdio>

#include "domain/Domain.h"
#include "expr/CoordinateMetric.h"
#include "expr/Formulas.h"
#include "expr/NodeBuild.h"
#include "expr/Tree.h"
#include "problem/PDEData.h"
#include "runtime/ThreadContext.h"
#include "script/IDRecord.h"
#include "script/PDESymTable.h"

namespace {

using node_build::add;
using node_build::bin;
using node_build::mul;
using node_build::num;
using node_build::sub;
using node_build::un;

struct Problem {
    PDEData pd{nullptr, "bench", "", 1, false};
    PDEData* handle = &pd;
    PDESymTable symbols;
    Formulas* f = nullptr;

    Problem() {
        pd.metric = make_owned(new CoordinateMetric);
        pd.dimension = pd.metric->select("CARTESIAN3", BStringVector(), pd.name_lists[1]);
        pd.metric->install_operators(symbols, 0, pd.name_lists[1]);
        pd.formulas = make_owned(new Formulas(&handle));
        f = pd.formulas.get();
        pd.domain = make_owned(new Domain(&pd));
        pd.domain->dimension = 3;
        pd.domain->regions.add(includereg, 0, 0);
        pd.domain->regions.add(includereg, 0, 0);
    }
    int variable(const char* name) {
        IDRecord* s = symbols.enter(name);
        s->kind = sym::variable;
        s->number = (uint16_t)pd.variables.add(name, s, variable_field);
        return s->number;
    }
    Tree* var(int v) {
        return new Tree(op::varble, v, static_cast<IDRecord*>(pd.variables[v].symbol));
    }
    int parameter(const char* name, Tree* def) {
        IDRecord* s = symbols.enter(name);
        s->kind = sym::parameter;
        int n = f->params.add(s);
        s->number = (uint16_t)n;
        f->params.define(n, 0, 0, def);
        return n;
    }
    Tree* par(int n) { return new Tree(op::param, n, f->params.record(n).symbol); }
    Tree* coord(int c) {
        return new Tree(op::coordop, c, symbols.lookup(pd.name_lists[1][c].c_str()));
    }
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
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; i++)
        p.f->analyze_eq();
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count() / runs;
    int nodes = 0;
    for (int e = 1; e <= p.f->equations.length(); e++) {
        const Equation& eq = *p.f->equations.get(e);
        for (int r = 1; r <= eq.volume_residual.length(); r++)
            nodes += Tree::count_nodes(eq.volume_residual.get(r));
    }
    if (c) c->log = stdout;
    if (sink) fclose(sink);
    printf("analysis of a 3-variable coupled 3-D system (2 regions): %.3f ms per analysis "
           "(%d runs), %d residual nodes\n",
           ms, runs, nodes);
    return 0;
}
