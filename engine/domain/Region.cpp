/*
 * Names region kinds and creates or copies region records, each numbered by its place in the list
 * at the time it is added.
 */
#include "domain/Region.h"

const char* region_kind_name(int kind) {
    static const char* const names[] = {"includereg", "excludereg", "featurereg", "voidreg",
                                        "pinchedreg"};
    return kind >= 0 && kind <= 4 ? names[kind] : "BAD";
}

int RegionList::add(int kind, int base, int layer) {
    Region* r = new Region;
    r->number = count + 1;
    r->kind = kind;
    r->base = base > 0 ? base : r->number;
    r->layer = layer;
    r->loops.name = "rloops";
    r->faces.name = "rfaces";
    return append(r);
}

int RegionList::copy_region(const Region& o) {
    // The copy keeps the source's positive base: region 2 with base 2, copied as number 5, still
    // has base 2.
    int n = add(o.kind, o.base, o.layer);
    Region& r = *items[n];
    r.tag = o.tag;
    r.box = o.box;
    r.loops.copy(o.loops);
    r.faces.copy(o.faces);
    r.spaces.copy(o.spaces);
    r.varactive.copy(o.varactive);
    r.source = o.source;
    return n;
}
