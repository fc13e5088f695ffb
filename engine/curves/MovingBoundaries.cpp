// Curve flags of the edges of moving boundaries.
#include "curves/MovingBoundaries.h"

#include "containers/NVector.h"
#include "domain/Domain.h"
#include "runtime/TraceStack.h"
#include "symbolic/Classifier.h"
#include "vocabulary/BCSet.h"

namespace {

// Whether a set holds a condition on a mesh-moving variable whose value is
// not constant.
bool warping_set(int s, const BCSetTable& sets, const NVector& movers, Classifier& classes) {
    // Set numbers start at 1; an edge or face with a number outside the table counts as having no
    // such condition.
    if (s < 1 || s > sets.set_count()) return false;
    auto moves = [&](int v) {
        for (int i = 1; i <= movers.length(); ++i)
            if (movers[i] == v) return true;
        return false;
    };
    const NVector& set = sets.set(s);
    bool warps = false;
    for (int v = 1; v <= set.length(); ++v) {
        // Entries of a set are record numbers, and those outside the list are skipped. The
        // variable tested is the one named in the record, not the position v.
        const int r = set[v];
        if (r < 1 || r > sets.list.count()) continue;
        const BCRecord& bc = sets.list.record(r);
        if (!bc.value || !moves(bc.variable)) continue;
        if (classes.classify_rhs(bc.value) != RhsConstant) warps = true;
    }
    return warps;
}

} // namespace

void curves::warp_edges(Domain& d, const BCSetTable& sets, const NVector& movers,
                        Classifier& classes) {
    TRACE_FN("Domain::warp_edges");
    // The flag is only added here, so edges that were already curved stay curved.
    for (int i = 1; i <= d.edges.count; ++i) {
        Edge& e = d.edges.at(i);
        if (warping_set(e.bcset, sets, movers, classes)) e.flags |= edge_curve;
    }
}

void curves::warp_faces(Domain& d, const BCSetTable& sets, const NVector& movers,
                        Classifier& classes) {
    TRACE_FN("Domain::warp_faces");
    for (int f = 1; f <= d.faces.count; ++f) {
        Face& face = *d.faces[f];
        if (!warping_set(face.bcset, sets, movers, classes)) continue;
        face.curve = 1;
        // Loop and edge numbers can be negative, and the sign is dropped for the lookup: -3 and 3
        // both reach entry 3. The edges are flagged whatever their own condition sets hold.
        for (int l : face.loops)
            if (const Loop* loop = d.loops[l < 0 ? -l : l])
                for (int e : loop->edges)
                    d.edges.at(e < 0 ? -e : e).flags |= edge_curve;
    }
}
