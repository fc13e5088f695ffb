// The three-dimensional domain of an extrusion built from its description: the
// sub-domains of each surface and layer cut from the base drawing and
// analysed, the joints, edges, loops and surface faces of every surface,
// with those of coincident surfaces merged, the vertical edges, side faces and
// regions of every layer, and the maps from sub-domain entities to the
// three-dimensional ones; the edge size profiles of neighbouring surfaces
// made to agree.
#pragma once

#include "containers/DPoint.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "geometry/DomainContext.h"
#include "layers/Layers.h"

class Domain;
class DomainSpec;
class Edge;
class Joint;
class Region;
class TextLoc;

// Mesh-control numbers added to a spacing list, each once.
void merge_spaces(NVector& to, const NVector& from);
void merge_spaces(NVector& to, const IndexList* from);

class ExtrudedDomain {
public:
    // d3: the three-dimensional domain, once it is built (build_3d_domain binds it).
    ExtrudedDomain(DomainSpec& spec, const DomainContext& context, Domain* d3 = nullptr);

    // --- the sub-domains ---
    // The regions and inclusion lists of surface domain k and layer domain k - 1.
    void domain_inclusions(int k);
    // The included base joints, edges and loops copied into sub-domain t, with the
    // spacings and conditions of layer a (surface 0) or surface s (layer 0).
    void domain_copy(Domain& t, int layer, int surface);
    // Between the surface builds; nothing changes.
    void mix_domains(int) {}
    // Layer domain k - 1 and surface domain k copied and analysed; the surface's
    // joints and edge midpoints lifted onto its surfaces; its aligned and merged
    // regions listed.
    void domain_surface(int k);

    // --- the three-dimensional domain ---
    void build_3d_domain(Domain& d3);
    // The three-dimensional edge of surface k - 1 that edge e of surface k
    // repeats (its merge target), 0 when it is a separate edge.
    int find_edge_replica(int k, int e);
    // The three-dimensional joint of surface k - 1 that joint j of surface k
    // merges into, 0 when it does not merge.
    int test_merge_joint(int k, int j);
    // The first joint of domain x at j's plan position (strictly within the
    // geometric tolerance), 0 when none.
    int match_joint(const Domain& x, const Joint& j) const;
    // The first region of domain x with the base region of r, 0 when none.
    static int match_region(const Domain& x, const Region& r);
    // True at the first listed region of kind includereg; a number beyond the
    // domain's regions is a script error naming the entity.
    static bool test_reglist(const Domain& x, const LVector& list, const char* kind, int n,
                             const TextLoc* at);
    // Two surfaces that cross or merge at p: the report, the picture of layer
    // domain k and the question.
    void cross_layers(int k, const DPoint3& p, double value, const char* message,
                      const char* detail);
    // The bottom and top surfaces of a z-periodic extrusion paired.
    void domain_zperiodicity(Domain& d3);

    // --- side walls and layer regions ---
    // The vertical edges and side faces of layer k.
    void sidewalls(int k);
    // The chain of edges of surface domain x that covers edge e of layer domain l
    // (signed, in order along e); false when there is none.
    bool list_fragments(LVector& chain, const Domain& x, const Domain& l, int e);
    [[noreturn]] void trace_failure(int layer, int surface, int n);
    // The regions of layer k with their bottom, top and side faces.
    void find_bricks(int k);
    // The surface faces of surface s attached to the regions of layer k beside
    // them.
    void face_patches(int s, int k);
    // Whether the edges a1-a2 of surface domain ka and b1-b2 of surface domain kb
    // both exist and are copies of one three-dimensional edge.
    bool same_edge(int ka, int a1, int a2, int kb, int b1, int b2) const;

    // --- mesh controls of the surfaces ---
    // The regions of surface k to mesh (0: the surface is not meshed), with the
    // mesh controls of their faces, regions and edges.
    int surface_density(int k);
    // The edge size profiles of surfaces k and k + 1 lowered from each other.
    void mix_edge_scale(int k);
    // a's profile lowered from b's growing at rate g (0: b's smallest size).
    static void infer_edge_scale(Edge& a, const Edge& b, double g);

    // The domain review (the Domain Review mode or DEBUG(DOMAIN)).
    bool review() const { return ctx.review(); }

private:
    // The gap between the surfaces of regions below and above along edge e of
    // surface domain k (31 samples); reports crossings and merges mid-segment.
    // True when the surfaces coincide within the tolerance along it.
    bool surfaces_coincide(int k, const Edge& e, int below_region, int above_region,
                           const char* detail);
    bool wander(LVector& chain, int from, int to, const Domain& x, const LVector& candidates);
    const TextLoc* sheet_position(int k) const;
    // The reconnection bytes of a region of layer a from base region b, when the
    // script gives reconnection controls.
    void reconnection(Region& reg, int a, int b) const;
    Domain& d3();

    DomainSpec& s;
    const DomainContext& ctx;
    Domain* d = nullptr; // the three-dimensional domain while it is built
};
