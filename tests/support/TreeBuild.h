// Test helpers: small expression trees built by hand, and the message and
// category of a raised error.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "trees/NodeBuild.h"
#include "trees/Tree.h"
#include "runtime/RTException.h"
#include "trees/IDRecord.h"
#include "support/TestUtil.h"

namespace tb {

// Owns the symbol records the leaves of a test name.
struct Names {
    std::vector<std::unique_ptr<IDRecord>> records;
    IDRecord* get(const char* name) {
        for (auto& r : records)
            if (r->name.c_str() == std::string(name)) return r.get();
        records.push_back(std::make_unique<IDRecord>(name));
        return records.back().get();
    }
};

// A parameter leaf (prints its name); numbered by first use so equal names are equal leaves.
inline Tree* par(Names& n, const char* name) {
    IDRecord* r = n.get(name);
    int index = 0;
    for (size_t i = 0; i < n.records.size(); i++)
        if (n.records[i].get() == r) index = (int)i + 1;
    return new Tree(op::param, (int16_t)index, r);
}
// A variable leaf of number v named by the record.
inline Tree* var(Names& n, const char* name, int v) {
    return new Tree(op::varble, (int16_t)v, n.get(name));
}
// Plain nodes: the engine's own builders.
using node_build::bin;
using node_build::num;
using node_build::tri;
using node_build::un;

// Frees a tree when the scope ends; a node that freeing refuses (an illegal code) is
// released directly.
struct Owned {
    Tree* t;
    explicit Owned(Tree* tree) : t(tree) {}
    ~Owned() {
        Tree::free_tree(&t);
        delete t;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Tree* operator->() const { return t; }
    operator Tree*() const { return t; }
};

// Category and message of the RTException f throws; category -1 when it returns.
inline std::pair<int, std::string> raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const RTException& e) {
        return {e.category, e.message ? e.message : ""};
    }
    return {-1, "<no exception>"};
}

// The one-line print of a tree.
inline std::string print(const Tree* t) {
    return capture_output([&](FILE* f) { Tree::pretty_print(t, f); });
}

// Whether operator `code` stands anywhere in t.
inline bool contains_op(const Tree* t, int code) {
    if (!t) return false;
    if (t->op == code) return true;
    for (int k = 1; k <= t->arity; k++)
        if (contains_op(t->child(k), code)) return true;
    return false;
}

} // namespace tb
