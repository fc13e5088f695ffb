// Cost of the common-subexpression passes on large formulas (one thread;
// medians of repeated runs, each on a fresh formula, with their range).
#include <cstdio>
#include <vector>

#include "bench/timing.h"
#include "trees/CSETable.h"
#include "trees/Tree.h"

namespace {

Tree* leaf(int v) {
    return new Tree(op::varble, v);
}

Tree* node(int code, Tree* a, Tree* b = nullptr) {
    Tree* t = new Tree(code);
    t->slot(1) = a;
    if (b) t->slot(2) = b;
    return t;
}

// A sum of `terms` products sin(u_i) * cos(u_j) over 50 variables: many repeats.
Tree* formula(int terms) {
    Tree* sum = nullptr;
    for (int i = 0; i < terms; i++) {
        Tree* term = node(op::mulop, node(op::sinop, leaf(1 + i % 50)),
                          node(op::cosop, node(op::addop, leaf(1 + (i * 7) % 50), leaf(2))));
        sum = sum ? node(op::addop, sum, term) : term;
    }
    return sum;
}

} // namespace

int main() {
    for (int terms : {250, 1000, 4000, 16000}) {
        std::vector<double> times;
        int before = 0, after = 0, entries = 0;
        for (int r = 0; r < 5; r++) {
            Tree* t = formula(terms);
            before = Tree::count_nodes(t);
            CSETable table;
            times.push_back(bench::seconds([&] {
                Tree::merge_common(t, t);
                Tree::link_common(t, table);
            }));
            after = Tree::count_nodes(t);
            entries = table.count();
            Tree::free_tree(&t);
        }
        printf("%6d terms %7d nodes -> %7d nodes, %5d entries: %s ms\n", terms, before, after,
               entries, bench::text(bench::summarize(times).scaled(1e3), "%.2f").c_str());
    }
}
