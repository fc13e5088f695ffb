// The slot of the two-dimensional front generator: it fills the regions of a
// mesh with triangles from the boundary nodes of the edge node lists and the
// domain's fixed points, leaving the cells' neighbours resolved, and relaxes
// what it made.  The generator's room installs the maker; while the slot is
// empty, meshing a two-dimensional domain stops with a clear error.
#pragma once

#include <memory>

class CompMesh;
struct DomainContext;

class FrontGenerator2d {
public:
    virtual ~FrontGenerator2d() = default;
    // Every region (surface 0) or the surface meshed; false when the front
    // cannot be closed.
    virtual bool meshgen(const char* caption, int surface, const DomainContext& ctx) = 0;
    // The generated mesh relaxed with the script's method and flag.
    virtual void relax_hooks(int method, int flag, const DomainContext& ctx) = 0;
};

// Makes the generator of a mesh (and its domain); none installed: null.
extern std::unique_ptr<FrontGenerator2d> (*make_front_generator2d)(CompMesh& mesh);
