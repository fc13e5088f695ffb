// Merging duplicate edges (same joints, same shape) with their boundary
// conditions, and the refusal of duplicate regions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/Domain.h"
#include "geometry/DomainAnalysis.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/Tree.h"
#include "vocabulary/BCSet.h"

namespace {

// The key ignores direction: the smaller joint number fills the high 32 bits and the larger one
// the low bits, so an edge from 7 to 3 and one from 3 to 7 both give 3 << 32 | 7 and fall into the
// same group.
uint64_t joint_pair(const Edge& e) {
    uint32_t a = (uint32_t)std::min(e.start, e.end), b = (uint32_t)std::max(e.start, e.end);
    return (uint64_t)a << 32 | b;
}

// +1 when h duplicates g in its direction, -1 reversed, 0 when it is no duplicate.
int duplicate(const Edge& g, const Edge& h, double tolerance) {
    int sign = h.start == g.start && h.end == g.end   ? 1
               : h.start == g.end && h.end == g.start ? -1
                                                      : 0;
    if (!sign) return 0;
    switch (g.kind) {
    case edge_line:
        return h.kind == edge_line ? sign : 0;
    case edge_arc:
    case edge_erc:
        if (h.kind != edge_arc && h.kind != edge_erc) return 0;
        return std::fabs(h.arc.centre.x - g.arc.centre.x) < tolerance &&
                       std::fabs(h.arc.centre.y - g.arc.centre.y) < tolerance
                   ? sign
                   : 0;
    case edge_cubic:
        return h.kind == edge_cubic ? sign : 0;
    case edge_implicit: {
        if (h.kind != edge_implicit) return 0;
        const CurveFunctions* a = g.implicit.functions.get();
        const CurveFunctions* b = h.implicit.functions.get();
        // Sharing one function record settles the match without a tree comparison; when just one
        // of the two has functions, the edges stay separate.
        if (a == b) return sign;
        return a && b && Tree::equal(a->function, b->function) ? sign : 0;
    }
    default:
        return 0;
    }
}

} // namespace

void DomainAnalysis::merge_edges() {
    TRACE_FN("Domain::merge_edges");
    // The later edges with the same two joints are the only candidates; the
    // records keep their addresses while the numbers move down.
    std::unordered_map<uint64_t, std::vector<Edge*>> by_joints;
    for (int i = 1; i <= d.edges.count; ++i) {
        Edge* e = d.edges[i];
        by_joints[joint_pair(*e)].push_back(e);
    }
    for (int g = 1; g <= d.edges.count; ++g) {
        Edge* kept = d.edges[g];
        std::vector<Edge*>& group = by_joints[joint_pair(*kept)];
        if (group.size() < 2) continue;
        for (;;) {
            Edge* found = nullptr;
            int sign = 0;
            for (Edge* h : group) {
                // Numbers are read from the records, not from the order in the group, since a
                // replacement renumbers the later edges. Anything at or below g has had its turn
                // as the kept edge, and of the remaining duplicates the lowest number is taken
                // first.
                if (h->number <= g || (found && h->number > found->number)) continue;
                if (int s = duplicate(*kept, *h, d.tol.geometric)) {
                    found = h;
                    sign = s;
                }
            }
            if (!found) break;
            // The pointer leaves the group before replace_edge removes the record, so the next
            // pass cannot read an edge that is gone.
            group.erase(std::find(group.begin(), group.end(), found));
            replace_edge(found->number, sign * g);
        }
    }
    // Duplicate regions are recognised by equal edge numbers in their loops, so this has to follow
    // the merging, which gives equal edges one number.
    if (ctx.check_dup_regions()) check_duplicate_regions();
}

// Folds edge |a| into edge |b| and closes the gap in the numbering; opposite signs of a and b mean
// that the two run opposite ways. The kept edge must have the lower number, as merge_edges
// ensures: b is written into the loops as it stands and is not shifted down.
void DomainAnalysis::replace_edge(int a, int b) {
    TRACE_FN("Domain::replace_edge");
    int ra = std::abs(a), rb = std::abs(b);
    Edge& gone = d.edges.at(ra);
    Edge& kept = d.edges.at(rb);
    kept.base.merge(gone.base);
    kept.bloops.merge(gone.bloops);
    for (int i = 1; i <= gone.names.length; ++i)
        if (!kept.names.find(gone.names[i])) kept.names.append(gone.names[i]);
    int dset = kept.bcset, sset = gone.bcset;
    if (sset > 0) {
        if (dset > 0 && dset != sset) {
            if (!ctx.bc_sets) Exec_Error("The domain build has no boundary-condition sets");
            BCSetTable& sets = *ctx.bc_sets;
            // The union is built in a copy because other edges may still use set dset; the kept
            // edge then gets the number of the set found or added for it.
            NVector work;
            work.name = "mergbcid";
            work.copy(sets.set(dset));
            if (int v = sets.list.merge_sets(work, sets.set(sset))) {
                FILE* log = ctx.log();
                std::fprintf(log, "BC Conflict Edges (%d,%d) bcset %d::%d ", rb, ra, dset, sset);
                TextLocVector::report(log, gone.source);
                ctx.flush_log();
                d.bc_conflict(v, &gone.source);
            }
            kept.bcset = sets.find_or_add(work);
        } else {
            kept.bcset = sset;
        }
    }
    kept.spaces.merge(gone.spaces);
    for (int l = 1; l <= d.loops.count; ++l) {
        LVector& list = d.loops[l]->edges;
        for (int k = 1; k <= list.length(); ++k) {
            // With a = 5 and b = -2 a loop (5, -5, 7, -8) becomes (-2, 2, 6, -7): references are
            // redirected with their direction, and numbers above the removed edge move down by one
            // with their sign kept.
            int x = list[k];
            if (x == a)
                list[k] = b;
            else if (x == -a)
                list[k] = -b;
            else if (std::abs(x) > ra)
                list[k] = x > 0 ? x - 1 : x + 1;
        }
    }
    kept.periodic[0] = std::max(kept.periodic[0], gone.periodic[0]);
    d.edges.remove(ra);
    for (int i = ra; i <= d.edges.count; ++i)
        d.edges[i]->number = i;
}

void DomainAnalysis::check_duplicate_regions() {
    // A region's loops as one key; the first earlier region with the same key
    // is the one it duplicates.
    std::unordered_map<std::string, int> first;
    std::string key;
    for (int k = 1; k <= d.regions.count; ++k) {
        const Region& rk = *d.regions[k];
        if (rk.kind == featurereg) continue;
        key.clear();
        for (int l = 1; l <= rk.loops.length(); ++l) {
            const Loop* loop = d.loops[rk.loops[l]];
            // The edge count goes in front of the edges of a loop, so the loops (1, 2), (3) and
            // the loops (1), (2, 3) give different keys; an absent loop is entered as -1.
            int32_t n = loop ? loop->edges.length() : -1;
            key.append((const char*)&n, sizeof n);
            for (int e = 1; loop && e <= loop->edges.length(); ++e) {
                int32_t x = loop->edges[e];
                key.append((const char*)&x, sizeof x);
            }
        }
        auto [it, fresh] = first.emplace(key, k);
        if (fresh) continue;
        const Region& ri = *d.regions[it->second];
        domain_error(&rk.source,
                     format_text("Region %d %s is a Duplicate of Region %d %s.\nEach distinct "
                                 "region must appear only once.\nAll layer controls should "
                                 "appear in that one declaration.",
                                 rk.tag, rk.name.c_str(), ri.tag, ri.name.c_str()));
    }
}
