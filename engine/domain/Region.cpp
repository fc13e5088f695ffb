#include "domain/Region.h"

const char* region_kind_name(int kind) {
    static const char* const names[] = {"includereg", "excludereg", "featurereg", "voidreg",
                                        "pinchedreg"};
    return kind >= 0 && kind <= 4 ? names[kind] : "BAD";
}

void RegionList::grow() {
    Region** a = new Region*[capacity + 33]();
    for (int i = 0; i <= capacity && regions; ++i)
        a[i] = regions[i];
    delete[] regions;
    regions = a;
    capacity += 32;
}

int RegionList::add(int kind, int base, int layer) {
    if (count + 1 > capacity) grow();
    Region* r = new Region;
    r->number = ++count;
    r->kind = kind;
    r->base = base > 0 ? base : count;
    r->layer = layer;
    r->loops.name = "rloops";
    r->faces.name = "rfaces";
    regions[count] = r;
    return count;
}

int RegionList::copy_region(const Region& o) {
    int n = add(o.kind, o.base, o.layer);
    Region& r = *regions[n];
    r.tag = o.tag;
    r.box = o.box;
    r.loops.copy(o.loops);
    r.faces.copy(o.faces);
    r.spaces.copy(o.spaces);
    r.varactive.copy(o.varactive);
    r.source = o.source;
    return n;
}

void RegionList::clear() {
    for (int i = 1; i <= count; ++i)
        delete regions[i];
    delete[] regions;
    regions = nullptr;
    count = capacity = 0;
}
