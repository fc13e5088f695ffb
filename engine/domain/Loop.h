// Loops: the named boundary paths of the script, as signed edge lists.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/BString.h"
#include "containers/LVector.h"
#include "domain/OwnedList.h"

class Loop {
public:
    int32_t number = 0;
    int32_t base = 0;
    int32_t layer = 0;
    int32_t sheet = 0;
    int16_t thread = 0;
    BString name;
    LVector edges; // signed edge numbers in path order

    void print_loop(FILE* f, const char* text, int dimension) const;
};

class LoopList : public OwnedList<Loop> {
public:
    LoopList();

    int16_t thread = 0;
    int new_loop();
    int copy_loop(const Loop& l);
    // Appends the signed edge number unless the loop already holds it.
    void add_edge(int loop, int edge);
    // The first loop with this (non-empty) name; 0 when none.
    int find_name(const char* name) const;
};
