// Periodic maps of a domain: each PERIODIC or ANTIPERIODIC declaration (and a
// periodic extrusion) is one map from a master boundary to its image.  The reader
// makes the maps; the domain analysis derives their transforms and pairs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "containers/BVector.h"
#include "containers/DVector.h"
#include "containers/NVector.h"

class Tree;

class Periodic {
public:
    Periodic();
    ~Periodic();
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

    int16_t thread = 0;
    uint8_t zperiodic = 0; // 1: the map of a periodic extrusion
    BVector flags;         // per variable: MAP given
    DVector sign;          // per variable: 1 periodic, -1 (not positive) antiperiodic
    NVector variable_map;  // per variable: the variable the image takes
    double tolerance = 1e-9;
    Tree* map = nullptr; // owned: a vector node of the image point's coordinates
};

class PeriodicList {
public:
    // Appends an empty map; returns its number (1-based).
    int one_more();
    int count() const { return (int)maps.size(); }
    // Map n, 1 to count; an internal error otherwise.
    Periodic& operator[](int n);
    const Periodic& operator[](int n) const;

private:
    std::vector<std::unique_ptr<Periodic>> maps;
};
