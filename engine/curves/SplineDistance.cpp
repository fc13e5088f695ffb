// The spline surface function and its gradient, for the evaluator.
#include "curves/SplineDistance.h"

#include <cstdio>

#include "domain/Domain.h"
#include "runtime/ExecError.h"
#include "trees/Tree.h"

double curves::spline_distance(const void* domain, const Tree* node, const DPoint3& p,
                               DPoint3* gradient) {
    const Domain* d = static_cast<const Domain*>(domain);
    // A missing node becomes edge 0, which the range test below rejects before the edge is looked
    // up.
    const int e = node ? node->index : 0;
    if (!d || e < 1 || e > d->edges.count || d->edges.at(e).kind != edge_cubic) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "A spline surface function names edge %d, which is not a spline edge of "
                      "the domain (%d edges)",
                      e, d ? d->edges.count : 0);
        // The lookup below relies on this call not returning.
        Exec_Error(text);
    }
    const CubicSegment& c = d->edges.at(e).cubic;
    // The gradient is optional; when asked for, it is taken from the same piece as the distance.
    if (gradient) *gradient = c.normal(p);
    return c.signed_distance(p);
}
