/*
 * Sets up the extrusion's record and gives range-checked access to its maps, meshes and layer
 * lists. size_row prepares a map row before it is filled, and map_at reads it back, answering 0
 * outside it.
 */
#include "domain/DomainSpec.h"

#include "runtime/TraceStack.h"

DomainSpec::DomainSpec(PDEData* owner_, const char* name_) : Domain(owner_, name_) {
    sheetjointmap.name = "sheetjointmap";
    sheetedgemap.name = "sheetedgemap";
    sheetloopmap.name = "sheetloopmap";
    sheetfacemap.name = "sheetfacemap";
    layeregmap.name = "layeregmap";
    edgefacemap.name = "edgefacemap";
    surface_params.name = "surfaceparams";
}

// The surface meshes go first: they point into the surface domains.
DomainSpec::~DomainSpec() {
    TRACE_FN("DomainSpec::destructor");
    sheetmeshes.clear();
}

CompMesh* DomainSpec::sheet_mesh(int k) const {
    // Entry 0 is never returned, so surface k sits at index k, unlike the lists in row, where k
    // sits at k - 1.
    return k >= 1 && k < (int)sheetmeshes.size() ? sheetmeshes[(size_t)k].get() : nullptr;
}

int DomainSpec::map_at(const LVector2& map, int k, int i) {
    if (k < 1 || k > map.length()) return 0;
    const LVector& r = map[k];
    return i >= 1 && i <= r.length() ? r[i] : 0;
}

void DomainSpec::size_row(LVector2& map, int k, int n) {
    if (map.length() < k) map.Resize(k, k);
    // Taken only after the map has grown, because growing may move its rows. Earlier entries of
    // the row are lost.
    LVector& r = map[k];
    r.resize(n, n);
    r.fill(0);
}

const IndexList& DomainSpec::row(const std::vector<IndexList>& lists, int k) {
    static const IndexList empty;
    return k >= 1 && k <= (int)lists.size() ? lists[(size_t)k - 1] : empty;
}

bool DomainSpec::listed(const std::vector<IndexList>& lists, int k, int r) {
    for (int v : row(lists, k))
        if (v == r) return true;
    return false;
}

DomainSpec* as_spec(Domain* d) {
    return dynamic_cast<DomainSpec*>(d);
}

const DomainSpec* as_spec(const Domain* d) {
    return dynamic_cast<const DomainSpec*>(d);
}
