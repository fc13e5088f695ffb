#include "domain/Domain.h"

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
    aligned_regions.name = "alignregs";
    merged_regions.name = "mergeregs";
    included_joints.name = "incjoints";
    included_edges.name = "incedges";
    included_loops.name = "incloops";
    tablesurface.name = "tablesurface";
    axiangle.name = "axiangle";
    smallest_feature = tol.smallest_edge;
}

// Members are released in reverse order of declaration: the table grid and
// vectors first, the entity lists and the name last.
Domain::~Domain() {
    TRACE_FN("Domain::destructor");
}

int DomainList::add(PDEData* owner) {
    if (count + 1 > capacity) {
        Domain** a = new Domain*[capacity + 33]();
        for (int i = 0; i <= capacity && domains; ++i)
            a[i] = domains[i];
        delete[] domains;
        domains = a;
        capacity += 32;
    }
    domains[++count] = new Domain(owner);
    return count;
}

void DomainList::clear() {
    for (int i = 1; i <= count; ++i)
        delete domains[i];
    delete[] domains;
    domains = nullptr;
    count = capacity = 0;
}
