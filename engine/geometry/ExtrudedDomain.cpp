// The sub-domains of an extrusion and the three-dimensional build: joints,
// edges, loops and surface faces surface by surface, coincident surfaces
// merged, the layers' walls and regions (SideWalls.cpp), boundary conditions,
// materials, periodic pairs and the regions' active variables.
#include "geometry/ExtrudedDomain.h"

#include <cmath>
#include <string>

#include "domain/DomainSpec.h"
#include "evaluation/Evaluator.h"
#include "geometry/DomainAnalysis.h"
#include "geometry/DomainIndex.h"
#include "geometry/DomainPictures.h"
#include "geometry/PeriodicMaps.h"
#include "geometry/SurfaceFunctions.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "symbolic/CoordinateMetric.h"
#include "trees/Tree.h"
#include "vocabulary/BCSet.h"

namespace {

BCSetTable& sets_of(const DomainContext& c) {
    if (!c.bc_sets) Exec_Error("The extrusion build has no boundary-condition sets");
    return *c.bc_sets;
}

// Turns a 1-based number into the list at that place. Out of range, including the 0 that stands
// for no layer or surface, gives null, which merge_spaces takes as nothing to add.
const IndexList* list_of(const std::vector<IndexList>& lists, int k) {
    return k >= 1 && k <= (int)lists.size() ? &lists[(size_t)k - 1] : nullptr;
}

// A number of 0 or less means no set, so a = 0, b = 4 gives 4, a = 3, b = 0 gives 3, and two zeros
// give 0; the table is asked to merge just when both are real.
int merged_set(BCSetTable& sets, int a, int b) {
    if (b <= 0) return a;
    if (a <= 0) return b;
    return sets.merge(a, b);
}

void empty(LVector& v) {
    v.resize(0, v.capacity());
}

} // namespace

void merge_spaces(NVector& to, const NVector& from) {
    for (int i = 1; i <= from.length(); ++i)
        to.add_unique(from[i]);
}

void merge_spaces(NVector& to, const IndexList* from) {
    if (!from) return;
    for (int v : *from)
        to.add_unique((uint16_t)v);
}

ExtrudedDomain::ExtrudedDomain(DomainSpec& spec, const DomainContext& context, Domain* d3)
    : s(spec), ctx(context), d(d3) {}

Domain& ExtrudedDomain::d3() {
    if (!d) Exec_Error("The three-dimensional domain of the extrusion is not being built");
    return *d;
}

const TextLoc* ExtrudedDomain::sheet_position(int k) const {
    return k >= 1 && k <= (int)s.sheetlocs.size() ? &s.sheetlocs[(size_t)k - 1] : nullptr;
}

// ---- the sub-domains ----

void ExtrudedDomain::domain_inclusions(int k) {
    // Decides which base regions lie on surface k and, for k > 1, in layer k - 1 below it. The
    // regions are copied here; their loops, edges and joints are just listed by base number, and
    // domain_copy makes those copies and renumbers the references, so it must run after this.
    TRACE_FN("DomainSpec::domain_inclusions");
    Domain& S = *s.sheet(k);
    Domain* L = k > 1 ? s.layer(k - 1) : nullptr;
    S.dimension = 2;
    for (LVector* v : {&S.included_joints, &S.included_edges, &S.included_loops})
        empty(*v);
    if (L) {
        L->dimension = 2;
        for (LVector* v : {&L->included_joints, &L->included_edges, &L->included_loops})
            empty(*v);
    }
    // Region r copied into t (base r) with its loops, their edges and joints.
    auto include = [&](Domain& t, int r, bool sheet) {
        const Region& base = *s.regions[r];
        const int n = t.regions.copy_region(base);
        Region& copy = *t.regions[n];
        copy.base = r;
        copy.layer = sheet ? 0 : k - 1;
        // The surface functions and tables are stored by base region number but read by the number
        // of the copy. When region 3 is copied as number 2, entries 2 and 3 change places so that
        // the copy finds its own function.
        if (sheet && n != r) {
            for (TreeVector* v : {&t.sheetreg, &t.gradsheet, &t.curvsheet})
                if (r <= v->length()) std::swap(v->trees[n], v->trees[r]);
            if (r <= t.tablesurface.length()) std::swap(t.tablesurface[n], t.tablesurface[r]);
        }
        for (int i = 1; i <= base.loops.length(); ++i) {
            const int l = std::abs(base.loops[i]);
            t.included_loops.add_unique(l);
            for (int e : s.loops[l]->edges) {
                const Edge& edge = s.edges.at(std::abs(e));
                t.included_edges.add_unique(std::abs(e));
                t.included_joints.add_unique(edge.start);
                t.included_joints.add_unique(edge.end);
            }
        }
    };
    for (int r = 1; r <= s.regions.count; ++r) {
        const Region& base = *s.regions[r];
        bool layer = false, sheet = false;
        // A region in layer 2 alone shows how the tests work: surface 2 takes it through
        // layermap.test(k), surface 3 through layermap.test(k - 1), and that second case also puts
        // it in layer 2. sheetmap adds regions to a surface without the layer.
        if (k == 1) {
            sheet = base.layermap.test(1) || base.sheetmap.test(1);
        } else if (base.layermap.test(k - 1)) {
            layer = sheet = true;
        } else {
            sheet = base.layermap.test(k) || base.sheetmap.test(k);
        }
        if (sheet) include(S, r, true);
        if (layer && L) include(*L, r, false);
    }
    if (k == 1) s.bound_regions();
    RegionLocator locate(s, false);
    for (int j = 1; j <= s.joints.count; ++j) {
        Joint& joint = s.joints.at(j);
        // Plain fixed points go on the surface and in the layer for each k; those with
        // joint_fixpoint3 have a height of their own and must pass the test below.
        if (joint.flags & joint_fixpoint) {
            S.included_joints.add_unique(j);
            if (L) L->included_joints.add_unique(j);
        }
        if (!(joint.flags & joint_fixpoint3)) continue;
        const int b = locate.find_region(joint.pos);
        int r = 0;
        for (int i = 1; i <= S.regions.count && !r; ++i)
            if (S.regions[i]->base == b) r = i;
        const Tree* F = r ? S.sheetreg.get(r) : nullptr;
        if (!F || !ctx.evaluator) continue;
        const double h = surface_height(S, r, joint.pos, ctx.evaluator);
        if (std::fabs(joint.pos.z - h) < s.tol.geometric) {
            S.included_joints.add_unique(j);
            // Clearing the flag marks the point as placed: later surfaces skip it, and
            // build_3d_domain adds just the points that still carry the flag as joints of their
            // own.
            joint.flags &= ~(uint32_t)joint_fixpoint3;
        }
    }
}

void ExtrudedDomain::domain_copy(Domain& t, int a, int sf) {
    // Copies into t what domain_inclusions listed, with a the layer number or sf the surface
    // number and the other one 0. Joints, edges, loops and regions must go in this order, since a
    // step translates its references through the map filled by the one before; a 0 in a map means
    // that the item was not copied.
    TRACE_FN("DomainSpec::domain_copy");
    BCSetTable& sets = sets_of(ctx);
    const LayerTables& lt = s.layers;
    LVector jmap, emap, lmap;
    jmap.resize(s.joints.count, s.joints.count);
    jmap.fill(0);
    emap.resize(s.edges.count, s.edges.count);
    emap.fill(0);
    lmap.resize(s.loops.count, s.loops.count);
    lmap.fill(0);
    for (int b : t.included_joints) {
        const int n = t.joints.copy_joint(s.joints.at(b));
        t.joints.at(n).base = b;
        jmap[b] = n;
    }
    for (int b : t.included_edges) {
        const Edge& base = s.edges.at(b);
        const int n = t.edges.copy_edge(base);
        t.edges.set_joints(n, jmap[base.start], jmap[base.end]);
        Edge& e = t.edges.at(n);
        empty(e.regions);
        empty(e.faces);
        e.side[0] = e.side[1] = 0;
        if (a > 0) {
            merge_spaces(e.spaces, list_of(lt.layerspaces, a));
            merge_spaces(e.spaces, lt.layeredgespaces.find(a, b));
            e.bcset = merged_set(sets, e.bcset, lt.layeredgebc.value(a, b));
        }
        if (sf > 0) {
            merge_spaces(e.spaces, list_of(lt.sheetspaces, sf));
            merge_spaces(e.spaces, lt.sheetedgespaces.find(sf, b));
            e.bcset = merged_set(sets, e.bcset, lt.sheetedgebc.value(sf, b));
        }
        emap[b] = n;
    }
    for (int b : t.included_loops) {
        const Loop& base = *s.loops[b];
        const int n = t.loops.copy_loop(base);
        Loop& l = *t.loops[n];
        l.base = b;
        l.sheet = sf;
        l.layer = a;
        empty(l.edges);
        for (int e : base.edges) {
            const int m = emap[std::abs(e)];
            if (!m) continue;
            // The sign is the direction of travel and is kept: with edges 4 and 7 copied as 1 and
            // 2, the loop (4, -7) becomes (1, -2).
            l.edges.push(e < 0 ? -m : m);
            t.edges.at(m).bloops.add_unique(b);
        }
        lmap[b] = n;
    }
    for (int r = 1; r <= t.regions.count; ++r) {
        LVector& loops = t.regions[r]->loops;
        for (int i = 1; i <= loops.length(); ++i) {
            const int l = loops[i];
            loops[i] = l < 0 ? -lmap[-l] : lmap[l];
        }
        loops.remove_zeros();
    }
    t.periodics.copy_plist(s.periodics, false, &jmap, &emap, nullptr);
    t.tol = s.tol;
    t.exclusions.copy(s.exclusions);
    t.feature_induction = s.feature_induction;
    t.curved = s.curved;
    t.description = &s;
    t.regionnames.copy(s.regionnames);
}

void ExtrudedDomain::domain_surface(int k) {
    // Builds layer k - 1 and then surface k as two-dimensional domains, and lifts surface k to its
    // heights: joints, edge middles and a point inside the regions. domain_inclusions must have
    // run for this k. The bounds of the specification grow with the lifted points, and
    // build_3d_domain later takes its default cell size from them.
    TRACE_FN("DomainSpec::domain_surface");
    const bool watch = review();
    auto build = [&](Domain& t, int a, int sf, const char* raw, const char* shown, int n,
                     const char* name) {
        domain_copy(t, a, sf);
        if (watch) DomainPictures(t, ctx).show_dbdomain(raw, n, name, true);
        DomainAnalysis(t, ctx).domain_analysis2();
        PeriodicMaps(t, ctx).periodic_edges();
        if (watch) DomainPictures(t, ctx).show_dbdomain(shown, n, name, true);
    };
    if (k > 1) {
        Domain& L = *s.layer(k - 1);
        const char* name = k - 1 <= s.layernames.length ? s.layernames[k - 1].c_str() : "";
        build(L, k - 1, 0, "Raw Layer", "Layer", k - 1, name);
    }
    Domain& S = *s.sheet(k);
    build(S, 0, k, "Raw Surface", "Surface", k, S.surface_name.c_str());
    Bounds& bounds = s.tol.bounds;
    Evaluator* e = ctx.evaluator;
    for (int j = 1; j <= S.joints.count; ++j) {
        Joint& joint = S.joints.at(j);
        if (!joint.live || joint.regions.length() == 0) continue;
        int r = joint.regions[1];
        // Where regions with different surface functions meet, the height normally comes from the
        // first region of the joint. A region merged across layer k - 1 takes precedence, the last
        // one listed if there are several, so that the joint can meet the surface below.
        if (k > 1 && s.any_merge(k - 1))
            for (int i = 1; i <= joint.regions.length(); ++i) {
                const int q = joint.regions[i];
                if (q >= 1 && q <= S.regions.count && s.layer_merge(k - 1, S.regions[q]->base)) {
                    r = q;
                    joint.merged_region = q;
                }
            }
        joint.pos.z = surface_height(S, r, joint.pos, e);
        // match_joint compares script positions when axial is set, so the lifted position is kept
        // there, still in the coordinates of the script.
        if (S.axial) joint.script = joint.pos;
        bounds.include(joint.pos);
    }
    S.joints.positions_changed();
    for (int i = 1; i <= S.edges.count; ++i) {
        Edge& edge = S.edges.at(i);
        if (!edge.live()) continue;
        DPoint3 mid = edge.point_at(edge.length / 2);
        double heights[2] = {0, 0};
        // The height at the middle is computed from both sides. With two regions the values must
        // agree within the geometric tolerance, or the surface is reported as discontinuous;
        // edge.mid then holds the height from side 1, or from side 0 when that is the only region.
        for (int side = 0; side < 2; ++side) {
            const int r = edge.side[side];
            if (r <= 0) continue;
            heights[side] = mid.z = surface_height(S, r, mid, e);
            bounds.include(mid);
        }
        if (edge.side[0] > 0 && edge.side[1] > 0 &&
            std::fabs(heights[0] - heights[1]) > s.tol.geometric)
            SurfaceFunctions(s, ctx).discontinuous(k, {mid.x, mid.y, heights[0]}, heights[1]);
        edge.mid = mid;
        if (edge.kind == edge_arc || edge.kind == edge_erc) edge.arc.centre.z = mid.z;
    }
    // A point inside each region, lifted to its surface: the box centre where it
    // lies in the region.
    for (int r = 1; r <= S.regions.count; ++r) {
        const Region& reg = *S.regions[r];
        if (reg.kind != includereg) continue;
        DPoint3 c = {(reg.box.xmin + reg.box.xmax) / 2, (reg.box.ymin + reg.box.ymax) / 2, 0};
        // The inner point catches a surface that rises between its edges: a dome that is 0 along
        // the boundary and 1 in the centre would otherwise add just 0 to the bounds.
        if (S.test_region(c, r) < 0) continue;
        c.z = surface_height(S, r, c, e);
        bounds.include(c);
    }
    if (k > 1 && (s.align_all || s.any_align(k - 1) || s.any_merge(k - 1))) {
        const Domain &below = *s.sheet(k - 1), &L = *s.layer(k - 1);
        for (int r = 1; r <= S.regions.count; ++r) {
            const Region& reg = *S.regions[r];
            // Alignment and merging relate a region to its counterpart below, so the region has to
            // exist both on the lower surface and in the layer between.
            if (reg.kind != includereg || !match_region(below, reg) || !match_region(L, reg))
                continue;
            if (s.align_all || s.layer_align(k - 1, reg.base)) S.aligned_regions.add_unique(r);
            if (s.layer_merge(k - 1, reg.base)) S.merged_regions.add_unique(r);
        }
    }
}

// ---- matching ----

int ExtrudedDomain::match_joint(const Domain& x, const Joint& j) const {
    // Compares x and y alone, so joints at different heights match when one lies above the other;
    // the answer is the first match in x, or 0.
    const bool axial = s.axial != 0;
    const DPoint3& p = axial ? j.script : j.pos;
    const double tol = s.tol.geometric;
    for (int i = 1; i <= x.joints.count; ++i) {
        const Joint& q = x.joints.at(i);
        const DPoint3& c = axial ? q.script : q.pos;
        if (std::hypot(c.x - p.x, c.y - p.y) < tol) return i;
    }
    return 0;
}

int ExtrudedDomain::match_region(const Domain& x, const Region& r) {
    for (int i = 1; i <= x.regions.count; ++i)
        if (x.regions[i]->base == r.base) return i;
    return 0;
}

bool ExtrudedDomain::test_reglist(const Domain& x, const LVector& list, const char* kind, int n,
                                  const TextLoc* at) {
    // True as soon as one ordinary region is met, so an empty list, or one with just feature
    // regions, answers false. Numbers below 1 are passed over, and one above the region count is
    // an error.
    for (int i = 1; i <= list.length(); ++i) {
        const int r = list[i];
        if (r > x.regions.count)
            domain_error(at, format_text("%s %d has referenced an illegal Region number.\nThis may "
                                         "indicate improper overlaying of regions.",
                                         kind, n));
        if (r >= 1 && x.regions[r]->kind == includereg) return true;
    }
    return false;
}

int ExtrudedDomain::test_merge_joint(int k, int j) {
    // For a joint that find_near could not place: if one of its regions or edges merges across
    // layer k - 1, it is moved onto the joint below with the same x and y, and the number of that
    // three-dimensional joint is returned. An answer of 0 leaves build_3d_domain to add a new
    // joint.
    if (!s.merging() || k < 2) return 0;
    Domain& S = *s.sheet(k);
    const Domain& below = *s.sheet(k - 1);
    Joint& J = S.joints.at(j);
    bool merges = false;
    for (int i = 1; i <= J.regions.length() && !merges; ++i) {
        const int r = J.regions[i];
        merges = r >= 1 && r <= S.regions.count && s.layer_merge(k - 1, S.regions[r]->base);
    }
    for (int i = 1; i <= J.edges.length() && !merges; ++i) {
        const Edge* e = S.edges[J.edges[i]];
        if (!e) continue;
        for (int b : e->base)
            if (s.layers.bmerge.value(k - 1, b)) merges = true;
    }
    if (!merges) return 0;
    const int m = match_joint(below, J);
    if (!m) return 0;
    J.pos = below.joints.at(m).pos;
    S.joints.positions_changed();
    return DomainSpec::map_at(s.sheetjointmap, k - 1, m);
}

bool ExtrudedDomain::surfaces_coincide(int k, const Edge& e, int below_region, int above_region,
                                       const char* detail) {
    const Domain &D = *s.sheet(k - 1), &U = *s.sheet(k);
    const double E = s.tol.effective;
    const bool tables = D.surface_table > 0 || U.surface_table > 0;
    bool all_within = true, crossed = false, mid_merge = false, within_before = true;
    // The 31 samples lie at 1/32 to 31/32 of the length, leaving out the ends. The gap is upper
    // minus lower: below -E the surfaces cross, and a change between inside and outside E from one
    // sample to the next means that they merge part way, which is not reported when a surface
    // table is involved. Either condition is reported once per call, and the answer is true when
    // the samples were all within E.
    for (int i = 1; i <= 31; ++i) {
        const DPoint3 p = e.point_at(i * e.length / 32);
        const double g = surface_height(U, above_region, p, ctx.evaluator) -
                         surface_height(D, below_region, p, ctx.evaluator);
        const bool within = std::fabs(g) <= E;
        if (!within) all_within = false;
        if (g < -E && !crossed) {
            crossed = true;
            cross_layers(k - 1, p, g, "are crossed", detail);
        }
        if (i > 1 && within != within_before && !tables && !mid_merge) {
            mid_merge = true;
            cross_layers(k - 1, p, g, "merge mid-segment", detail);
        }
        within_before = within;
    }
    return all_within;
}

int ExtrudedDomain::find_edge_replica(int k, int e) {
    // Looks for the edge of surface k - 1 that edge e coincides with and returns its
    // three-dimensional number, or 0 when e needs an edge of its own. The joint and edge maps of
    // surface k - 1 and the joint map of surface k must be filled before, as build_3d_domain does.
    TRACE_FN("DomainSpec::find_edge_replica");
    Domain& S = *s.sheet(k);
    const Domain& below = *s.sheet(k - 1);
    Edge& edge = S.edges.at(e);
    const int P = DomainSpec::map_at(s.sheetjointmap, k, edge.start);
    const int Q = DomainSpec::map_at(s.sheetjointmap, k, edge.end);
    auto first_region = [](const Edge& x) { return x.regions.length() ? x.regions[1] : 0; };
    for (int t = 1; t <= below.edges.count; ++t) {
        const Edge& low = below.edges.at(t);
        if (!low.live()) continue;
        // Sharing both three-dimensional joints, start with start, is necessary but not enough:
        // two surfaces can meet at the joints and part between them. The first live edge below
        // that passes this test decides the answer.
        if (DomainSpec::map_at(s.sheetjointmap, k - 1, low.start) != P ||
            DomainSpec::map_at(s.sheetjointmap, k - 1, low.end) != Q)
            continue;
        const int R = DomainSpec::map_at(s.sheetedgemap, k - 1, t);
        bool merged = false;
        for (int b : low.base)
            if (s.layers.bmerge.value(k - 1, b)) merged = true;
        for (int i = 1; i <= edge.regions.length() && !merged; ++i) {
            const int r = edge.regions[i];
            merged = r >= 1 && r <= S.regions.count && s.layer_merge(k - 1, S.regions[r]->base);
        }
        int answer = 0;
        // Declared merging is accepted without measuring. Otherwise an equal edge kind in the
        // axial case or equal surface functions settle it, and sampling along the edge is the last
        // resort.
        if (merged) {
            answer = R;
        } else {
            const int rd = first_region(low), ru = first_region(edge);
            const Tree *Dt = below.sheetreg.get(rd), *Ut = S.sheetreg.get(ru);
            if ((s.axial && low.kind == edge.kind) || (Dt && Ut && Tree::equal(Dt, Ut)))
                answer = R;
            else if (surfaces_coincide(k, edge, rd, ru, nullptr))
                answer = R;
        }
        edge.merge = answer;
        return answer;
    }
    // On the surface that closes a full turn, an edge with no match below may be one of surface 1.
    // The two surfaces are compared by their own joint numbers, not through the joint maps.
    if (s.axial && ctx.problem && ctx.problem->full_turn_surface == k) {
        const Domain& first = *s.sheet(1);
        for (int t = 1; t <= first.edges.count; ++t) {
            const Edge& x = first.edges.at(t);
            if (x.kind == edge.kind && x.start == edge.start && x.end == edge.end)
                return DomainSpec::map_at(s.sheetedgemap, 1, t);
        }
    }
    const int bs = S.joints.at(edge.start).base, be = S.joints.at(edge.end).base;
    for (int q = 1; q <= below.edges.count; ++q) {
        const Edge& low = below.edges.at(q);
        if (!low.live()) continue;
        const int ls = below.joints.at(low.start).base, le = below.joints.at(low.end).base;
        if (!((ls == bs && le == be) || (ls == be && le == bs))) continue;
        // The answer is dropped here: no edge is shared, and the call just reports surfaces that
        // cross or merge along the edge.
        surfaces_coincide(k, edge, first_region(low), first_region(edge),
                          "You should split this region into merged and unmerged subregions");
    }
    edge.merge = 0;
    return 0;
}

void ExtrudedDomain::cross_layers(int k, const DPoint3& p, double value, const char* message,
                                  const char* detail) {
    TRACE_FN("DomainSpec::cross_layers");
    const std::string text =
        detail ? format_text("Surfaces %d and %d %s at (%g,%g)\n%s\n", k, k + 1, message, p.x, p.y,
                             detail)
               : format_text("Surfaces %d and %d %s at (%g,%g)\n", k, k + 1, message, p.x, p.y);
    std::fprintf(ctx.log(), "%s(gap %g)\n", text.c_str(), value);
    const Domain* L = s.layer(k);
    DomainPictures(L ? *L : static_cast<const Domain&>(s), ctx)
        .point_picture_at(p, "X", text.c_str(), sheet_position(k + 1));
}

// ---- the three-dimensional build ----

void ExtrudedDomain::build_3d_domain(Domain& D) {
    // Works upward, surface by surface: joints, edges, loops and faces of surface k enter D, then
    // the layer below is closed. The sub-domains must have been through domain_surface, since
    // their heights and regions are used. Liveness, boundary conditions, periodic pairs and the
    // variables of the regions need the finished domain and follow the loop.
    TRACE_FN("DomainSpec::build_3d_domain");
    d = &D;
    const int N = s.surface_total();
    BCSetTable& sets = sets_of(ctx);
    for (LVector2* map : {&s.sheetjointmap, &s.sheetedgemap, &s.sheetloopmap, &s.sheetfacemap,
                          &s.layeregmap, &s.edgefacemap}) {
        // Row k of a sheet map translates a number local to surface k into the number in D; a row
        // gets its real size when its surface is reached.
        map->Create(N, N);
        for (int k = 1; k <= N; ++k)
            DomainSpec::size_row(*map, k, 0);
    }
    s.smallest_feature = D.smallest_feature = s.tol.smallest_edge;
    s.default_cell = D.default_cell = s.tol.bounds.largest / ctx.ngrid();
    D.feature_factor = ctx.aspect();
    D.periodics.copy_plist(s.periodics, true, nullptr, nullptr, nullptr);
    D.curved_surface = s.curved_surface;
    D.sheetfuns.copy_from(s.sheetfuns);
    D.description = &s;
    D.dimension = 3;
    const CoordinateMetric* metric = ctx.problem ? ctx.problem->metric.get() : nullptr;
    for (int k = 1; k <= N; ++k) {
        Domain& S = *s.sheet(k);
        // Joints.
        DomainSpec::size_row(s.sheetjointmap, k, S.joints.count);
        for (int j = 1; j <= S.joints.count; ++j) {
            Joint& joint = S.joints.at(j);
            DPoint3 p = joint.pos;
            if (s.axial) {
                S.largest_angle = std::max(S.largest_angle, p.z);
                // In the axial case D keeps Cartesian positions, so the search near p needs the
                // converted point. A new joint is still added from the unconverted position and
                // converted afterwards.
                if (metric) p = metric->to_cartesian(p);
            }
            // A joint already within the tolerance is shared, which is how coincident surfaces
            // come to have common joints; declared merging is tried next, and a new joint is the
            // last choice.
            int J = D.joints.find_near(p, D.tol.axis);
            if (!J) J = test_merge_joint(k, j);
            if (!J) {
                J = D.joints.add(joint.pos, s.axial ? s.rotation_axis : 0);
                Joint& nj = D.joints.at(J);
                nj.base = joint.base;
                if (s.axial && metric) nj.to_cartesian(*metric);
            }
            s.sheetjointmap[k][j] = J;
            Joint& dj = D.joints.at(J);
            dj.source = joint.source;
            dj.flags = joint.flags;
            dj.surfaces.add_unique((uint16_t)k);
            D.tol.bounds.include(dj.pos);
        }
        D.tol.bounds.update();
        for (int j = 1; j <= S.joints.count; ++j) {
            const Joint& joint = S.joints.at(j);
            if (!joint.master[0]) continue;
            Joint& dj = D.joints.at(s.sheetjointmap[k][j]);
            dj.add_image(joint.master[0]);
            if (joint.master[1]) dj.add_image(joint.master[1]);
        }
        // Edges.
        DomainSpec::size_row(s.sheetedgemap, k, S.edges.count);
        for (int e = 1; e <= S.edges.count; ++e) {
            const Edge& edge = S.edges.at(e);
            int E = k >= 2 ? find_edge_replica(k, e) : 0;
            if (!E) {
                E = D.edges.copy_edge(edge);
                empty(D.edges.at(E).faces);
            }
            s.sheetedgemap[k][e] = E;
            D.edges.set_joints(E, s.sheetjointmap[k][edge.start], s.sheetjointmap[k][edge.end]);
            Edge& de = D.edges.at(E);
            de.sheet = k;
            D.joints.at(de.start).edges.add_unique(E);
            D.joints.at(de.end).edges.add_unique(E);
            de.bloops.merge(edge.bloops);
            // Regions of the surface are not regions of D. The list is emptied, also for an edge
            // shared with the surface below, and the loop that closes the work on this surface
            // fills it again from the faces.
            empty(de.regions);
        }
        for (int e = 1; e <= S.edges.count; ++e) {
            const Edge& edge = S.edges.at(e);
            if (edge.periodic[0])
                D.edges.at(s.sheetedgemap[k][e]).set_periodic_map(edge.periodic[0]);
        }
        // Loops.
        DomainSpec::size_row(s.sheetloopmap, k, S.loops.count);
        for (int l = 1; l <= S.loops.count; ++l) {
            const int n = D.loops.copy_loop(*S.loops[l]);
            LVector& edges = D.loops[n]->edges;
            for (int i = 1; i <= edges.length(); ++i) {
                const int m = s.sheetedgemap[k][std::abs(edges[i])];
                edges[i] = edges[i] < 0 ? -m : m;
            }
            s.sheetloopmap[k][l] = n;
        }
        // Surface faces.
        DomainSpec::size_row(s.sheetfacemap, k, S.regions.count);
        const LayerTables& lt = s.layers;
        for (int r = 1; r <= S.regions.count; ++r) {
            const Region& reg = *S.regions[r];
            if (reg.kind != includereg) continue;
            const int b = reg.base;
            const int f = D.faces.add(face_surface);
            s.sheetfacemap[k][r] = f;
            Face& face = *D.faces[f];
            face.surface_region = r;
            face.base = b;
            face.layer = k;
            merge_spaces(face.spaces, list_of(lt.sheetspaces, k));
            merge_spaces(face.spaces, s.regions[b]->spaces);
            if (k > 1) merge_spaces(face.spaces, lt.layerregspaces.find(k - 1, b));
            if (k < N) merge_spaces(face.spaces, lt.layerregspaces.find(k, b));
            merge_spaces(face.spaces, lt.sheetregspaces.find(k, b));
            face.function = Tree::copy(S.sheetreg.get(r));
            face.normal = Tree::copy(S.gradsheet.get(r));
            face.curve = face.normal && face.normal->rhs_class != 1 ? 1 : 0;
            const int sheetbc = k <= (int)lt.sheetbc.size() ? lt.sheetbc[(size_t)k - 1] : 0;
            face.bcset = merged_set(sets, face.bcset, sheetbc);
            const NVector& regbc = s.regions[b]->surface_bcs;
            face.bcset = merged_set(sets, face.bcset, k <= regbc.length() ? regbc[k] : 0);
            for (int i = 1; i <= reg.loops.length(); ++i) {
                const int l = reg.loops[i];
                const int m = DomainSpec::map_at(s.sheetloopmap, k, std::abs(l));
                if (m) face.loops.push(l < 0 ? -m : m);
            }
            ctx.interrupt();
        }
        for (int e = 1; e <= S.edges.count; ++e) {
            const Edge& edge = S.edges.at(e);
            const int E = s.sheetedgemap[k][e];
            D.edges.set_joints(E, s.sheetjointmap[k][edge.start], s.sheetjointmap[k][edge.end]);
            Edge& de = D.edges.at(E);
            // An edge counts as curved by its own shape or by lying in a curved face, so a
            // straight line on a bent surface gets the flag too.
            if (de.kind != edge_line) de.flags |= edge_curve;
            for (int i = 1; i <= edge.regions.length(); ++i) {
                const int f = DomainSpec::map_at(s.sheetfacemap, k, edge.regions[i]);
                if (!f) continue;
                de.faces.add_unique(f);
                D.joints.at(de.start).faces.add_unique(f);
                D.joints.at(de.end).faces.add_unique(f);
                if (D.faces[f]->curve) de.flags |= edge_curve;
            }
        }
        if (k >= 2) {
            // Layer k - 1 can be closed now that the joints, edges and faces of both its surfaces
            // are in D; on the first surface there is no layer yet.
            sidewalls(k - 1);
            find_bricks(k - 1);
        }
        for (int e = 1; e <= D.edges.count; ++e) {
            // Goes over the edges of D from the start, not just the new ones, because shared edges
            // were emptied above and the new layer can add regions to edges of the surface below.
            Edge& de = D.edges.at(e);
            for (int i = 1; i <= de.faces.length(); ++i) {
                const Face& face = *D.faces[de.faces[i]];
                for (int r : {face.left, face.right}) {
                    if (r <= 0) continue;
                    de.regions.add_unique(r);
                    D.joints.at(de.start).regions.add_unique(r);
                    D.joints.at(de.end).regions.add_unique(r);
                }
            }
        }
        ctx.interrupt();
    }
    for (int j = 1; j <= s.joints.count; ++j) {
        const Joint& joint = s.joints.at(j);
        // Points that domain_inclusions found on a surface have lost this flag, so the ones left
        // were matched to no surface and get joints of their own.
        if (!(joint.flags & joint_fixpoint3)) continue;
        Joint& nj = D.joints.at(D.joints.add(joint.pos, 0));
        nj.base = j;
        nj.flags = joint_fixpoint3;
    }
    for (int e = 1; e <= D.edges.count; ++e) {
        Edge& de = D.edges.at(e);
        Joint &a = D.joints.at(de.start), &b = D.joints.at(de.end);
        a.regions.merge(de.regions);
        b.regions.merge(de.regions);
        // The edge ends with the regions its two joints have in common, which can be more than its
        // faces gave: joints with {1, 2, 4} and {1, 2} turn an edge with {1} into one with {1, 2}.
        LVector::intersect(de.regions, a.regions, b.regions);
    }
    for (int j = 1; j <= D.joints.count; ++j) {
        Joint& joint = D.joints.at(j);
        joint.live = (joint.flags & joint_fixpoint3) ||
                             test_reglist(D, joint.regions, "Joint", j, &joint.source)
                         ? 1
                         : 0;
    }
    auto include_region = [&](int r) {
        return r >= 1 && r <= D.regions.count && D.regions[r]->kind == includereg;
    };
    // Liveness passes from regions to faces to edges: a face needs an ordinary region on one side
    // at least, and the edges below look for a live face, so the faces have to be settled first.
    for (int f = 1; f <= D.faces.count; ++f) {
        Face& face = *D.faces[f];
        face.live = include_region(face.left) || include_region(face.right) ? 1 : 0;
    }
    for (int e = 1; e <= D.edges.count; ++e) {
        Edge& de = D.edges.at(e);
        for (int i = de.regions.length(); i >= 1; --i)
            if (de.regions[i] < 1 || de.regions[i] > D.regions.count) de.regions.remove(i);
        if (!de.live()) continue;
        bool keep = (D.joints.at(de.start).flags & joint_fixpoint) != 0;
        for (int i = 1; i <= de.faces.length() && !keep; ++i)
            keep = D.faces[de.faces[i]]->live != 0;
        if (!keep) de.flags &= ~(uint32_t)edge_live;
    }
    const int variables = ctx.field_variables();
    D.edge_bcs(sets, variables);
    D.joint_bcs(sets, variables);
    DomainAnalysis(D, ctx).sort_materials();
    // domain_zperiodicity writes the measured period into the expression of the map and adds the
    // face pairs, so it comes before the transforms are taken from the maps.
    if (s.zperiodic) domain_zperiodicity(D);
    PeriodicMaps maps(D, ctx);
    maps.get_periodic_transforms(3);
    maps.periodic_faces();
    D.map_jumps3(sets);
    // The regions' active and explicit variables, and their reconnection.
    const LayerTables& lt = s.layers;
    for (int r = 1; r <= D.regions.count; ++r) {
        Region& reg = *D.regions[r];
        const int a = reg.layer, b = reg.base;
        const Region& base = *s.regions[b];
        // The codes are 1 for active, 0 for inactive and 2 for explicit. A 0 or 2 of the base
        // region replaces the default, then the lists of the layer are applied, inactive first, so
        // a variable in both lists ends as 2.
        reg.varactive.resize(variables, variables);
        reg.varactive.fill(1);
        for (int v = 1; v <= variables && v <= base.varactive.length(); ++v)
            if (base.varactive[v] == 0 || base.varactive[v] == 2)
                reg.varactive[v] = base.varactive[v];
        if (const IndexList* off = lt.layerreginactive.find(a, b))
            for (int v : *off)
                if (v >= 1 && v <= variables) reg.varactive[v] = 0;
        if (const IndexList* ex = lt.layerregexplicit.find(a, b))
            for (int v : *ex)
                if (v >= 1 && v <= variables) reg.varactive[v] = 2;
        reconnection(reg, a, b);
    }
    DomainAnalysis(D, ctx).fill_varactive();
    for (int k = 1; k < N; ++k) {
        const Domain& L = *s.layer(k);
        for (int j = 1; j <= L.vedge.length(); ++j) {
            const int v = L.vedge[j];
            // A 0 in vedge means that there is no vertical edge at joint j of this layer; a live
            // one takes on the spaces of the regions and faces it touches.
            if (!v || !D.edges.at(v).live()) continue;
            Edge& ve = D.edges.at(v);
            for (int i = 1; i <= ve.regions.length(); ++i)
                merge_spaces(ve.spaces, D.regions[ve.regions[i]]->spaces);
            for (int i = 1; i <= ve.faces.length(); ++i)
                merge_spaces(ve.spaces, D.faces[ve.faces[i]]->spaces);
        }
    }
}

void ExtrudedDomain::reconnection(Region& reg, int a, int b) const {
    if (!ctx.problem || !ctx.problem->RECONNECT) return;
    const LayerTables& lt = s.layers;
    reg.split = lt.layerregsplit.value(a, b);
    reg.swap = lt.layerregswap.value(a, b);
    reg.insert = lt.layerreginsert.value(a, b);
    reg.purge = lt.layerregpurge.value(a, b);
    reg.recenter = lt.layerregrecenter.value(a, b);
}

void ExtrudedDomain::domain_zperiodicity(Domain& D) {
    // Pairs surface 1 with surface N under map m, the top being the master and the bottom its
    // image. Faces are paired by region number, loops and edges by their place in the lists, so
    // both surfaces must have come out of the same declarations in the same order; the checks on
    // counts and base numbers report a difference.
    TRACE_FN("domainspec::domain_zperiodicity");
    const int N = s.surface_total(), m = s.zperiodic;
    const Domain &B = *s.sheet(1), &T = *s.sheet(N);
    const TextLoc* at = sheet_position(N);
    if (s.sheetfacemap[1].length() != s.sheetfacemap[N].length())
        domain_error(at,
                     "Periodic top and bottom surface meshes don't match!\nTry a larger NGRID.");
    Periodic& map = D.periodics.at(m);
    if (T.joints.count >= 1 && B.joints.count >= 1 && map.expression &&
        map.expression->arity >= 3) {
        // The period is the height of the first top joint over the first bottom joint, say 3 -
        // (-1) = 4, and it replaces the second operand of the z part of the map. The old operand
        // is freed first because its slot is overwritten.
        const double period = T.joints.at(1).pos.z - B.joints.at(1).pos.z;
        Tree* z = map.expression->c3();
        if (z && z->arity >= 2) {
            Tree::free_tree(&z->slot(2));
            z->slot(2) = new Tree(period);
        }
    }
    for (int r = 1; r <= T.regions.count; ++r) {
        if (T.regions[r]->kind != includereg) continue;
        const int top = DomainSpec::map_at(s.sheetfacemap, N, r);
        const int bottom = DomainSpec::map_at(s.sheetfacemap, 1, r);
        if (!top || !bottom) continue;
        Face &ft = *D.faces[top], &fb = *D.faces[bottom];
        if (ft.base != fb.base) {
            const std::string text = format_text(
                "Periodic top and bottom surfaces don't match!\nBottom region %d derives "
                "from specification region %d\nTop region %d derives from "
                "specification region %d\n",
                r, fb.base, r, ft.base);
            std::fputs(text.c_str(), ctx.log());
            domain_error(at, text);
        }
        ft.master = m;
        fb.image_of = top;
        fb.image_map = m;
        map.faces.add(top, bottom);
        if (ft.loops.length() != fb.loops.length())
            Exec_Error("Periodic top and bottom surface meshes don't match!\nTry a larger NGRID.");
        for (int l = 1; l <= ft.loops.length(); ++l) {
            const Loop &lt = *D.loops[std::abs(ft.loops[l])], &lb = *D.loops[std::abs(fb.loops[l])];
            const int n = std::min(lt.edges.length(), lb.edges.length());
            for (int i = 1; i <= n; ++i) {
                const int et = std::abs(lt.edges[i]), eb = std::abs(lb.edges[i]);
                Edge &top_edge = D.edges.at(et), &bottom_edge = D.edges.at(eb);
                const int bt = top_edge.base.length() ? top_edge.base[1] : 0;
                const int bb = bottom_edge.base.length() ? bottom_edge.base[1] : 0;
                if (bt != bb) {
                    const std::string text = format_text(
                        "Periodic top and bottom surfaces don't match!\nBottom edge %d derives "
                        "from specification edge %d\nTop edge %d derives from specification edge "
                        "%d",
                        eb, bb, et, bt);
                    std::fputs(text.c_str(), ctx.log());
                    domain_error(at, text);
                }
                top_edge.set_periodic_map(m);
                bottom_edge.image_of = et;
                bottom_edge.image_map = m;
                bottom_edge.flags |= edge_periodic;
                const int ends_top[2] = {top_edge.start, top_edge.end};
                const int ends_bottom[2] = {bottom_edge.start, bottom_edge.end};
                // Start is paired with start and end with end, so the two edges must run in the
                // same direction.
                for (int q = 0; q < 2; ++q) {
                    D.joints.at(ends_top[q]).add_image(m);
                    Joint& image = D.joints.at(ends_bottom[q]);
                    image.image_of = ends_top[q];
                    image.image_map = m;
                }
            }
        }
    }
}
