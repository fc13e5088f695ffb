#include "domain/Domain.h"

#include "trees/Tree.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

Domain::Domain(PDEData* owner_, const char* name_)
    : owner(owner_), thread((int16_t)thread_number()), joints(this), edges(&joints) {
    if (name_) name.set(name_);
    exclusions.name = "exclusions";
    matmap.name = "matmap";
    jump_joints.name = "jumpjoints";
    jump_edges.name = "jumpedges";
    jump_faces.name = "jumpfaces";
    vedge.name = "vedge";
    vface.name = "vface";
    aligned_regions.name = "alignregs";
    merged_regions.name = "mergeregs";
    included_joints.name = "incjoints";
    included_edges.name = "incedges";
    included_loops.name = "incloops";
    fixed_points.name = "fixpoints";
    tablesurface.name = "tablesurface";
    axiangle.name = "axiangle";
    smallest_feature = tol.smallest_edge;
}

// Members are released in reverse order of declaration: the table grid and
// vectors first, the entity lists and the name last.
Domain::~Domain() {
    TRACE_FN("Domain::destructor");
    Tree::free_tree(&surface_function);
}
