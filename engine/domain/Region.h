// Regions of the domain and their list.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/BString.h"
#include "containers/BVector.h"
#include "containers/BitVector.h"
#include "containers/DRect.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "domain/OwnedList.h"
#include "trees/TreeVector.h"
#include "text/TextFile.h"

class Domain;

enum RegionKind : int32_t {
    includereg = 0,
    excludereg = 1,
    featurereg = 2,
    voidreg = 3,
    pinchedreg = 4,
};

// Name of a region kind for the reports; "BAD" outside 0..4.
const char* region_kind_name(int kind);

class Region {
public:
    BString name;
    TextLoc source;
    int32_t number = 0;
    int32_t tag = 0;
    int32_t base = 0;
    int32_t layer = 0;
    int32_t material = 0;
    int32_t below = 0;
    int32_t kind = includereg;
    uint8_t void_flag = 0;
    uint8_t split = 0, swap = 0, insert = 0, purge = 0, recenter = 0;
    DRect3 box = {0, 0, 0, 0, 0, 0};
    LVector loops;
    LVector faces; // signed face numbers
    NVector spaces;
    BVector varactive;
    TreeVector explicit_trees;
    LVector inactive;    // variables made INACTIVE in the region
    NVector surface_bcs; // BC set of the region's face on each surface
    NVector surfaces;    // surfaces named by SURFACE tags in the region
    BitVector layermap;  // the layers the region exists in (extrusions)
    BitVector sheetmap;  // the surfaces it exists on

    bool alive() const { return void_flag == 0 && kind == includereg; }
    // The region's report lines.
    void print_region(FILE* f, const Domain& domain) const;
};

class RegionList : public OwnedList<Region> {
public:
    // Appends a region; a base of 0 or less makes it its own base.
    int add(int kind, int base, int layer);
    int copy_region(const Region& other);
};
