/*
 * Keeps one shared array of integration rules indexed by kind and builds it under double-checked
 * locking. build fills a local array first and publishes it through an atomic flag, after which
 * lookups take no mutex.
 */
#include "fe/QuadratureTable.h"

#include <atomic>
#include <mutex>

#include "runtime/TraceStack.h"

namespace {

QuadratureRule* table = nullptr; // size rules, never freed
std::atomic<bool> table_built{false};
std::mutex build_lock;

// (shape, points) of kinds 1..10: lines, triangles, tetrahedra.
constexpr int kind_rules[11][2] = {{0, 0},
                                   {QuadratureRule::line, 2},
                                   {QuadratureRule::line, 3},
                                   {QuadratureRule::line, 5},
                                   {QuadratureRule::triangle, 3},
                                   {QuadratureRule::triangle, 4},
                                   {QuadratureRule::triangle, 4},
                                   {QuadratureRule::triangle, 4},
                                   {QuadratureRule::tetrahedron, 5},
                                   {QuadratureRule::tetrahedron, 5},
                                   {QuadratureRule::tetrahedron, 5}};

} // namespace

bool QuadratureTable::built() {
    return table_built.load(std::memory_order_acquire);
}

void QuadratureTable::build() {
    if (built()) return;
    TRACE_FN("QuadratureTable::build");
    std::lock_guard<std::mutex> hold(build_lock);
    // Another thread may have finished the table while this one waited for the mutex.
    if (built()) return;
    QuadratureRule* rules = new QuadratureRule[size];
    // Entry 0 and the entries above 10 stay default rules with count 0.
    for (int k = 1; k <= 10; k++)
        rules[k].select(kind_rules[k][0], kind_rules[k][1]);
    table = rules;
    // Must follow the write to table: the acquire load in built pairs with this store, so a thread
    // that reads true also sees the pointer and the filled rules.
    table_built.store(true, std::memory_order_release);
}

const QuadratureRule& QuadratureTable::rule(int kind) {
    if (!built()) build();
    static const QuadratureRule empty;
    return kind >= 1 && kind < size ? table[kind] : empty;
}
