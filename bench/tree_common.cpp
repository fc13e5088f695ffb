// Cost of the common-subexpression passes on large formulas.
#include <chrono>
#include <cstdio>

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
        Tree* t = formula(terms);
        int before = Tree::count_nodes(t);
        CSETable table;
        auto t0 = std::chrono::steady_clock::now();
        Tree::merge_common(t, t);
        Tree::link_common(t, table);
        auto t1 = std::chrono::steady_clock::now();
        printf("%6d terms %7d nodes -> %7d nodes, %5d entries: %8.2f ms\n", terms, before,
               Tree::count_nodes(t), table.count(),
               std::chrono::duration<double, std::milli>(t1 - t0).count());
        Tree::free_tree(&t);
    }
}
