// Small builders of engine-made nodes for the rewriting modules: each takes
// ownership of its operands and returns the new node; and the holder of a tree
// that a rewrite works on, freed when an error leaves it behind.
#pragma once

#include <utility>

#include "trees/Tree.h"

namespace node_build {

inline Tree* num(double v) {
    return new Tree(v);
}
inline Tree* un(int code, Tree* a) {
    Tree* t = new Tree(code);
    t->slot(1) = a;
    return t;
}
inline Tree* bin(int code, Tree* a, Tree* b) {
    Tree* t = new Tree(code);
    t->slot(1) = a;
    t->slot(2) = b;
    return t;
}
inline Tree* tri(int code, Tree* a, Tree* b, Tree* c) {
    Tree* t = new Tree(code);
    t->slot(1) = a;
    t->slot(2) = b;
    t->slot(3) = c;
    return t;
}
inline Tree* mul(Tree* a, Tree* b) {
    return bin(op::mulop, a, b);
}
inline Tree* add(Tree* a, Tree* b) {
    return bin(op::addop, a, b);
}
inline Tree* sub(Tree* a, Tree* b) {
    return bin(op::subop, a, b);
}
inline Tree* quot(Tree* a, Tree* b) {
    return bin(op::divop, a, b);
}
inline Tree* cp(const Tree* a) {
    return Tree::copy(a);
}

// Owns a tree while a rewrite works on it: the tree is freed when the holder goes
// out of scope still holding it (an error left it behind).
struct Held {
    Tree* t = nullptr;
    Held() = default;
    explicit Held(Tree* tree) : t(tree) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { Tree::free_tree(&t); }
    Tree* release() { return std::exchange(t, nullptr); }
};

} // namespace node_build
