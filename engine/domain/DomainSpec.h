// The domain as the script describes it: the two-dimensional base drawing
// (the Domain part) with the extrusion: the surface and layer sub-domains cut
// from the base, the maps from their entities to those of the
// three-dimensional domain built from them, and the surface meshes while a
// three-dimensional mesh is generated.
//
// Surfaces are numbered 1 to N from the bottom; layer k lies between surfaces
// k and k + 1.  Every map row k is 1-based like its sub-domain's list; 0 means
// no entity.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/LVector2.h"
#include "containers/NVector.h"
#include "domain/Domain.h"
#include "problem/Owned.h"

class CompMesh;

class DomainSpec : public Domain {
public:
    explicit DomainSpec(PDEData* owner, const char* name = nullptr);
    ~DomainSpec() override;

    // ALIGN_MESH: every region's surface meshes aligned across every layer.
    uint8_t align_all = 0;
    DomainList sheetdomains, layerdomains;
    // Row k: the three-dimensional joint (edge, loop, face) made for joint j
    // (edge e, loop l, region r) of surface domain k; the region of region r
    // and the side face of edge e of layer domain k.
    LVector2 sheetjointmap, sheetedgemap, sheetloopmap, sheetfacemap, layeregmap, edgefacemap;
    // The mesh of each surface (entry k), while a three-dimensional mesh is made.
    std::vector<Owned<CompMesh>> sheetmeshes;
    // The parameters the surface expressions name, directly or through others.
    NVector surface_params;

    int surface_total() const { return sheetfuns.length(); }
    // Surface domain k (1 to N) and layer domain k (1 to N - 1); null outside.
    Domain* sheet(int k) const { return sheetdomains[k]; }
    Domain* layer(int k) const { return layerdomains[k]; }
    // The mesh of surface k, null when it has none.
    CompMesh* sheet_mesh(int k) const;
    // Joints of neighbouring surfaces are merged only while a region MERGEs a
    // layer or a segment MERGEs its side wall.
    bool merging() const { return layers_merged || merged_walls; }
    // Whether base region r is VOIDed (ALIGNed, MERGEd) in layer k.
    bool layer_void(int k, int r) const { return listed(layers.voids, k, r); }
    bool layer_align(int k, int r) const { return listed(layers.aligns, k, r); }
    bool layer_merge(int k, int r) const { return listed(layers.merges, k, r); }
    bool any_align(int k) const { return !row(layers.aligns, k).empty(); }
    bool any_merge(int k) const { return !row(layers.merges, k).empty(); }
    // The map entry (row k, entry i); 0 outside the map.
    static int map_at(const LVector2& map, int k, int i);
    // Row k of a map sized to n entries, all 0.
    static void size_row(LVector2& map, int k, int n);

private:
    static const IndexList& row(const std::vector<IndexList>& lists, int k);
    static bool listed(const std::vector<IndexList>& lists, int k, int r);
};

// The problem's domain description when it is an extrusion's record; null for
// any other domain.
DomainSpec* as_spec(Domain* d);
const DomainSpec* as_spec(const Domain* d);
