/*
 * Creates, numbers and frees the periodic maps of a domain. Each map has its own heap object, so a
 * reference from operator[] stays valid when one_more grows the list. Numbers start at 1, and
 * ~Periodic frees the owned coordinate tree.
 */
#include "layers/Periodic.h"

#include <cstdio>

#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "trees/Tree.h"

Periodic::Periodic() : thread((int16_t)thread_number()) {
    flags.name = "periodic flags";
    sign.name = "periodic signs";
    variable_map.name = "periodic variables";
}

Periodic::~Periodic() {
    Tree::free_tree(&map);
}

int PeriodicList::one_more() {
    maps.push_back(std::make_unique<Periodic>());
    return count();
}

Periodic& PeriodicList::operator[](int n) {
    if (n < 1 || n > count()) {
        char text[96];
        std::snprintf(text, sizeof text, "Periodic map %d outside the list of %d", n, count());
        Exec_Error(text);
    }
    return *maps[(size_t)n - 1];
}

const Periodic& PeriodicList::operator[](int n) const {
    return const_cast<PeriodicList&>(*this)[n];
}
