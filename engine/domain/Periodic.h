// Periodic and antiperiodic maps of a domain: per map its expression (the
// image point of a master point), the affine transforms derived from it, the
// variable map with its signs, and the pairs of master and image joints, edges
// and faces.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "containers/BVector.h"
#include "containers/DPoint.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "math/Transform3.h"

class Tree;
class VariableTable;

// (master, image) pairs; an image of 0 stands for "not yet known".
class PairList {
public:
    struct Pair {
        int32_t first = 0, second = 0;
    };

    int count() const { return (int)pairs.size(); }
    // Pair i, 1 to count.
    const Pair& operator[](int i) const { return pairs[(size_t)i - 1]; }
    // The index of an equal pair; else fills the pair (a, 0) when there is one;
    // else appends (a, b).  1-based.
    int add(int a, int b);
    // The second element of the first pair whose first element is a; 0 when none.
    int image_of(int a) const;
    void clear();
    // The pairs as "(%d,%d)", ten a line.
    void print(FILE* f, const char* caption) const;

private:
    static uint64_t key(int a, int b) { return (uint64_t)(uint32_t)a << 32 | (uint32_t)b; }
    std::vector<Pair> pairs;
    std::unordered_map<uint64_t, int> index; // pair -> its index (pairs are unique)
    std::unordered_map<int32_t, int> first;  // first element -> its first pair
};

class Periodic {
public:
    Periodic();
    ~Periodic();
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

    int16_t thread = 0;
    uint8_t zperiodic = 0; // the map of a periodic extrusion
    BVector flags;         // per variable: its MAP was given
    DVector sign;          // per variable; not positive: antiperiodic across the map
    NVector variable_map;  // per variable: the variable whose values the image takes
    double tolerance = 1e-9;
    Tree* expression = nullptr; // owned: a vector of the image point's coordinates
    Transform3 transform[2];    // 1: master -> image; 0: its inverse
    PairList joints, edges, faces;

    // Sizes the variable tables to n variables: the identity map with the sign s.
    void set_variables(int n, double s);
    // Whether transform k takes p to within the tolerance of q.
    bool image_match(const DPoint3& p, const DPoint3& q, int k) const;
    // " a:b" (" a:-b" for a sign that is not positive) for each variable mapped
    // onto another one.
    void print_map(FILE* f, const VariableTable* names) const;
};

// The maps of one domain, numbered from 1.
class PeriodicList {
public:
    PeriodicList();
    ~PeriodicList();
    PeriodicList(const PeriodicList&) = delete;
    PeriodicList& operator=(const PeriodicList&) = delete;

    int count = 0;
    int capacity = 0;
    int16_t thread = 0;

    // Map m, 1 to count; an internal error otherwise.
    Periodic& at(int m) const;
    Periodic* operator[](int m) const { return m >= 1 && m <= count ? items[m] : nullptr; }
    // Appends an empty map; returns its number.
    int one_more();
    // Count n; the capacity at least max(n, c).
    void resize(int n, int c);
    void clear();
    // This list replaced by a copy of src: each map's z-periodic flag, signs,
    // variable map and expression (its transforms those of a new map), and unless
    // skip_pairs its pairs, every positive element renumbered through joints,
    // edges or faces when that table is given and not empty.
    void copy_plist(const PeriodicList& src, bool skip_pairs, const LVector* joints,
                    const LVector* edges, const LVector* faces);
    // "PERIODIC %d" and the three pair lists of each map, under the caption.
    void print(FILE* f, const char* caption) const;

private:
    Periodic** items = nullptr; // entries 1..capacity
};
