// The extrusion half of a domain description: per layer (or surface) and region
// (or edge), what the BOUNDARIES section of an extruded problem gives beyond the
// two-dimensional records: spacings, boundary-condition sets of side walls and
// surface edges, merged walls, inactive and explicit variables, node
// reconnection, and the per-layer VOID, ALIGN and MERGE region lists.
#pragma once

#include <cstdint>
#include <vector>

#include "trees/Tree.h"

// Entries (i, j), both 1-based, grown with default values on first write.
template <class T> class LayerGrid {
public:
    T& at(int i, int j) {
        if ((int)cells.size() < i) cells.resize((size_t)i);
        std::vector<T>& row = cells[(size_t)i - 1];
        if ((int)row.size() < j) row.resize((size_t)j);
        return row[(size_t)j - 1];
    }
    // The entry, or null when it was never written.
    const T* find(int i, int j) const {
        if (i < 1 || i > (int)cells.size()) return nullptr;
        const std::vector<T>& row = cells[(size_t)i - 1];
        return j >= 1 && j <= (int)row.size() ? &row[(size_t)j - 1] : nullptr;
    }
    T value(int i, int j) const {
        const T* p = find(i, j);
        return p ? *p : T();
    }
    int rows() const { return (int)cells.size(); }
    // Row i sized to at least n entries (rows 1..i made as needed).
    void reach(int i, int n) {
        if (n > 0) at(i, n);
    }
    void clear() { cells.clear(); }

private:
    std::vector<std::vector<T>> cells;
};

using IndexList = std::vector<int>;

// Adds n once.
inline void add_unique(IndexList& list, int n) {
    for (int k : list)
        if (k == n) return;
    list.push_back(n);
}

// An EXPLICIT equation given in a layer of a region; the value is owned.
struct LayerExplicit {
    int layer = 0, region = 0, variable = 0;
    Tree* value = nullptr;
};

class LayerTables {
public:
    LayerTables() = default;
    ~LayerTables() { clear_explicit(); }
    LayerTables(const LayerTables&) = delete;
    LayerTables& operator=(const LayerTables&) = delete;

    // MESH_SPACING indices outside every region (per layer or surface), of a region on a
    // layer or surface, and of an edge's side wall or surface edge.
    std::vector<IndexList> layerspaces, sheetspaces;
    LayerGrid<IndexList> layerregspaces, sheetregspaces;
    LayerGrid<IndexList> layeredgespaces, sheetedgespaces;
    // BC sets of an edge's side wall in a layer and of its edge on a surface.
    LayerGrid<int> layeredgebc, sheetedgebc;
    LayerGrid<uint8_t> bmerge; // 1: the edge's side wall is merged in the layer
    LayerGrid<IndexList> layerreginactive, layerregexplicit; // variables
    std::vector<LayerExplicit> explicit_values;
    // Node reconnection per layer and region.
    LayerGrid<uint8_t> layerreginsert, layerregpurge, layerregsplit, layerregswap, layerregrecenter;
    // Per layer: the regions VOIDed, ALIGNed and MERGEd there.
    std::vector<IndexList> voids, aligns, merges;
    std::vector<int> sheetbc; // per surface

    // The per-layer region lists emptied and sized to n layers.
    void size_layer_lists(int n) {
        for (auto* v : {&voids, &aligns, &merges}) {
            v->clear();
            v->resize((size_t)(n > 0 ? n : 0));
        }
    }
    // The region list of a layer, made when absent.
    IndexList& layer_list(std::vector<IndexList>& lists, int layer) {
        if ((int)lists.size() < layer) lists.resize((size_t)layer);
        return lists[(size_t)layer - 1];
    }
    void clear_explicit() {
        for (LayerExplicit& e : explicit_values)
            Tree::free_tree(&e.value);
        explicit_values.clear();
    }
};
