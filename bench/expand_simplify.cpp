// Expansion and simplification of definition chains p_k = p_(k-1) * p_(k-1) + k:
// time, tree size and peak memory for depths 5, 10 and 20, with the growth ratios.
// "deep copy" is the node count the chain has written out in full: 6 * 2^depth - 3.
// One thread; times are medians of repeated runs (each the mean of a batch) with
// their range, the ratios ratios of medians.
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/timing.h"
#include "symbolic/Modifier.h"
#include "trees/Tree.h"
#include "trees/IDRecord.h"
#include "vocabulary/Parameter.h"

namespace {

struct Result {
    bench::Stats ms;
    int nodes = 0;
    long peak_kb = 0;
};

long peak_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

Result run(int depth, int repeats) {
    std::vector<std::unique_ptr<IDRecord>> names;
    Parameter params;
    auto add = [&](int k) {
        char text[16];
        std::snprintf(text, sizeof text, "p%d", k);
        names.push_back(std::make_unique<IDRecord>(text));
        return params.add(names.back().get());
    };
    auto ref = [&](int n) { return new Tree(op::param, n, names[n - 1].get()); };
    auto node = [](int code, Tree* a, Tree* b) {
        Tree* t = new Tree(code);
        t->slot(1) = a;
        t->slot(2) = b;
        return t;
    };
    int first = add(0);
    params.define(first, 0, 0, node(op::addop, new Tree(op::varble, 1), new Tree(1.0)));
    for (int k = 1; k <= depth; k++) {
        int n = add(k);
        params.define(
            n, 0, 0, node(op::addop, node(op::mulop, ref(n - 1), ref(n - 1)), new Tree(double(k))));
    }
    ModifierContext ctx;
    ctx.params = &params;
    Result r;
    r.ms = bench::repeat([&] {
               for (int i = 0; i < repeats; i++) {
                   Modifier m(ctx, 0);
                   Tree* t = m.copy_params(ref(depth + 1));
                   uint8_t changed = 0;
                   t = m.simplify(t, changed);
                   r.nodes = Tree::count_nodes(t);
                   Tree::free_tree(&t);
               }
           }).scaled(1e3 / repeats);
    r.peak_kb = peak_kb();
    return r;
}

} // namespace

int main() {
    const int depths[] = {5, 10, 20};
    Result results[3];
    std::printf("%6s %30s %10s %14s %12s\n", "depth", "ms/run", "nodes", "deep copy", "peak kB");
    for (int i = 0; i < 3; i++) {
        results[i] = run(depths[i], 200);
        std::printf("%6d %30s %10d %14.0f %12ld\n", depths[i],
                    bench::text(results[i].ms, "%.4f").c_str(), results[i].nodes,
                    6.0 * std::ldexp(1.0, depths[i]) - 3, results[i].peak_kb);
    }
    std::printf(
        "ratios 10/5: time %.2f nodes %.2f; 20/10: time %.2f nodes %.2f "
        "(depth ratio 2: linear growth gives about 2, exponential about 1000)\n",
        results[1].ms.median / results[0].ms.median, double(results[1].nodes) / results[0].nodes,
        results[2].ms.median / results[1].ms.median, double(results[2].nodes) / results[1].nodes);
    return 0;
}
