// Curve flags of the edges of moving boundaries.
#include "curves/MovingBoundaries.h"

#include "containers/NVector.h"
#include "domain/Domain.h"
#include "runtime/TraceStack.h"
#include "symbolic/Classifier.h"
#include "vocabulary/BCSet.h"

void curves::warp_edges(Domain& d, const BCSetTable& sets, const NVector& movers,
                        Classifier& classes) {
    TRACE_FN("Domain::warp_edges");
    auto moves = [&](int v) {
        for (int i = 1; i <= movers.length(); ++i)
            if (movers[i] == v) return true;
        return false;
    };
    for (int i = 1; i <= d.edges.count; ++i) {
        Edge& e = d.edges.at(i);
        if (e.bcset < 1 || e.bcset > sets.set_count()) continue;
        const NVector& set = sets.set(e.bcset);
        for (int v = 1; v <= set.length(); ++v) {
            const int r = set[v];
            if (r < 1 || r > sets.list.count()) continue;
            const BCRecord& bc = sets.list.record(r);
            if (!bc.value || !moves(bc.variable)) continue;
            if (classes.classify_rhs(bc.value) != RhsConstant) e.flags |= edge_curve;
        }
    }
}
