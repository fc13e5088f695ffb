// What the reconnection reads of the mesh's problem (defaults for a mesh
// without one: every switch on, triggers 1, no time step), the regions'
// switches, and the preparation of the cells' shape data.
#pragma once

#include <cstdint>
#include <vector>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "reconnect/Reconnect.h"

namespace reconnect {

inline const PDEData* problem_of(const CompMesh& m) {
    return static_cast<const PDEData*>(m.problem);
}

// The problem's switch of an operation tag.
inline bool switch_on(const CompMesh& m, int tag) {
    const PDEData* pd = problem_of(m);
    if (!pd) return true;
    switch (tag) {
    case SWAPLEG:
        return pd->reconnect_swap;
    case SPLITLEG:
        return pd->reconnect_split;
    case INSERTNODE:
        return pd->reconnect_insert;
    case PURGENODE:
        return pd->reconnect_purge;
    case RECENTERNODE:
        return pd->reconnect_recenter;
    default:
        return false;
    }
}

// The factor of a tag's scores.
inline double trigger(const CompMesh& m, int tag) {
    const PDEData* pd = problem_of(m);
    if (!pd) return 1;
    switch (tag) {
    case SWAPLEG:
        return pd->SWAPTRIGGER;
    case SPLITLEG:
        return pd->SPLITTRIGGER;
    case INSERTNODE:
        return pd->INSERTTRIGGER;
    case PURGENODE:
        return pd->PURGETRIGGER;
    default:
        return 1;
    }
}

// The time step the positions are predicted over.
inline double time_step(const CompMesh& m) {
    const PDEData* pd = problem_of(m);
    return pd ? pd->timestate.dt : 0;
}

// Region r's switch of an operation tag (off beyond the tables).
inline bool region_on(const CompMesh& m, int tag, int r) {
    const BVector* v = nullptr;
    switch (tag) {
    case SWAPLEG:
        v = &m.swaplegs;
        break;
    case SPLITLEG:
        v = &m.splitlegs;
        break;
    case INSERTNODE:
        v = &m.insertnodes;
        break;
    case PURGENODE:
        v = &m.purgenodes;
        break;
    case RECENTERNODE:
        v = &m.recenternodes;
        break;
    default:
        return false;
    }
    return r >= 1 && r <= v->length() && v->elem[r] != 0;
}

inline bool region_any(const CompMesh& m, int r) {
    return r >= 1 && r <= m.anyreconnect.length() && m.anyreconnect.elem[r] != 0;
}

// The cells an entity lists: FLAGOFF at the first whose region has the tag's
// switch off; a dead one raises the dead-reference error of the entity.
inline int cells_switched_on(const CompMesh& m, const LVector& cells, int tag, const char* caption,
                             int entity) {
    for (int i = 1; i <= cells.length(); i++) {
        const int c = cells.elem[i];
        if (!region_on(m, tag, m.cellreg.elem[c])) return FLAGOFF;
        if (!m.is_live_cell(c)) m.dead_cell_error(caption, entity, c);
    }
    return RECONNECTOK;
}

// Below this many entities a scan of scores or shapes stays on the calling
// thread: waking the workers costs more.
constexpr int least_pooled = 256;

inline double scale_of(const CompMesh& m, int n) {
    return n <= m.nodescale.length() ? m.nodescale.elem[n] : 0;
}

// The material of region r (0 without the domain's record).
inline int material_of(const CompMesh& m, int r) {
    const Domain* d = m.domain;
    const Region* g = d && r >= 1 && r <= d->regions.count ? d->regions.items[r] : nullptr;
    return g ? g->material : 0;
}

// The position of node n one time step ahead.
inline DPoint3 predicted(const CompMesh& m, int n, double dt) {
    const DPoint3& p = m.pos.elem[n];
    if (!m.keepvel || n > m.nodevel.length()) return p;
    const DPoint3& v = m.nodevel.elem[n];
    return {p.x + dt * v.x, p.y + dt * v.y, p.z + dt * v.z};
}

// The shape data of every live cell, each node's scale updated once.
void prepare_cell_data(CompMesh& m, Evaluator* e);

// The nodes joined to node n (CoreMesh::node_neighbours), each node's list
// made once while a scan of scores holds a NeighbourScope on the mesh: the
// scores change nothing, and the swap scores of a node's legs would make its
// list again for every leg.
const LVector& neighbours(const CompMesh& m, int n, LVector& own);
class NeighbourScope {
public:
    explicit NeighbourScope(const CompMesh& m);
    ~NeighbourScope();
    NeighbourScope(const NeighbourScope&) = delete;
    NeighbourScope& operator=(const NeighbourScope&) = delete;
};

// The border lists being built: per region an emptied list, and the working
// sizes of the nodes of one domain edge or face at a time (each lowered by
// the links along it, each node noted once), appended to the lists of the
// regions that border it.
class BorderSizes {
public:
    BorderSizes(CompMesh& m, int regions);
    // Both ends' sizes of a curved link limited by its bulge height H.
    void limit(double& sp, double& sq, double L, double H) const;
    void lower(int n, double size);
    // The noted nodes with their sizes appended to region r's list.
    void append_to(int r);
    // Ready for the next edge or face.
    void next();

private:
    CompMesh& m_;
    double bulgescale_, tol_;
    std::vector<double> working_;
    std::vector<uint8_t> marked_;
    std::vector<int> touched_;
};

} // namespace reconnect
