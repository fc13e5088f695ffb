// Dependency sets and order of a table of parameters: a chain written in
// reverse (each parameter uses the next), a chain in order, and a layered
// graph where each parameter uses a few of the previous layer; medians of
// repeated runs (one thread) with their range.
#include <cstdio>
#include <deque>
#include <random>
#include <string>

#include "bench/timing.h"
#include "trees/Tree.h"
#include "trees/IDRecord.h"
#include "vocabulary/Parameter.h"

namespace {

Tree* sum_of(Tree* a, int p) {
    Tree* t = new Tree(op::addop);
    t->slot(1) = a;
    t->slot(2) = new Tree(op::param, (int16_t)p);
    return t;
}

template <class Uses> void run(const char* label, int n, Uses uses) {
    std::deque<IDRecord> names;
    Parameter params;
    for (int p = 1; p <= n; p++) {
        std::string name = "P";
        name += std::to_string(p);
        names.emplace_back(name.c_str());
        names.back().kind = sym::parameter;
        params.add(&names.back());
    }
    for (int p = 1; p <= n; p++) {
        Tree* def = new Tree(1.0);
        uses(p, [&](int q) { def = sum_of(def, q); });
        params.define(p, 0, 0, def);
    }
    int self = 0;
    const bench::Stats t = bench::repeat([&] { self = params.param_dependencies(); });
    long members = 0;
    for (int p = 1; p <= n; p++)
        members += params.record(p).deps.length();
    std::printf("%-16s %6d parameters  %9ld stored dependencies  %s ms  (%d runs, self %d)\n",
                label, n, members, bench::text(t.scaled(1e3), "%.3f").c_str(), t.runs, self);
}

} // namespace

int main() {
    for (int n : {500, 2000, 8000}) {
        run("reversed chain", n, [n](int p, auto use) {
            if (p < n) use(p + 1);
        });
        run("ordered chain", n, [](int p, auto use) {
            if (p > 1) use(p - 1);
        });
        std::mt19937 rng(5);
        run("layered graph", n, [&rng, n](int p, auto use) {
            // Layers of 50; three uses of the next layer, so the order must reverse them.
            int layer = (p - 1) / 50;
            int next = (layer + 1) * 50;
            for (int k = 0; k < 3; k++) {
                int q = next + 1 + (int)(rng() % 50);
                if (q <= n) use(q);
            }
        });
    }
    return 0;
}
