/*
 * Keeps one borrowed names pointer per thread, null at first, and returns the old one on rebinding
 * so that nested scopes can restore it.
 */
#include "trees/TreeNames.h"

TreeNames::~TreeNames() = default;

static thread_local const TreeNames* thread_names = nullptr;

const TreeNames* bound_tree_names() {
    return thread_names;
}

const TreeNames* bind_tree_names(const TreeNames* names) {
    const TreeNames* previous = thread_names;
    thread_names = names;
    return previous;
}

std::atomic<bool> TreePrintSwitches::trees{false};
std::atomic<bool> TreePrintSwitches::tree_addresses{false};
std::atomic<bool> TreePrintSwitches::coord_suffix{false};
