// The walls and regions of one layer of an extrusion: a vertical edge above
// every joint of the layer's drawing where its surfaces part, a side face above
// every boundary edge, and a three-dimensional region for every region of the
// layer with its bottom, top and side faces.
#include <cmath>
#include <string>

#include "domain/DomainSpec.h"
#include "geometry/ExtrudedDomain.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "symbolic/Classifier.h"
#include "symbolic/CoordinateMetric.h"
#include "symbolic/Modifier.h"
#include "symbolic/Simplifier.h"
#include "trees/CSETable.h"
#include "vocabulary/BCSet.h"

namespace {

// The edge of x joining joints a and b (either way), 0 when none.
int joining_edge(const Domain& x, int a, int b) {
    // A joint number of zero means that the caller found no match, and so there is no edge.
    if (!a || !b) return 0;
    const Joint& j = x.joints.at(a);
    for (int i = 1; i <= j.edges.length(); ++i) {
        const Edge* e = x.edges[j.edges[i]];
        if (e && e->live() && ((e->start == a && e->end == b) || (e->start == b && e->end == a)))
            return j.edges[i];
    }
    // The joint's own list is tried first; this full scan catches an edge that the list does not
    // hold.
    for (int i = 1; i <= x.edges.count; ++i) {
        const Edge& e = x.edges.at(i);
        if (e.live() && ((e.start == a && e.end == b) || (e.start == b && e.end == a))) return i;
    }
    return 0;
}

} // namespace

// Joints come first and edges second, because the loop of a wall takes the vertical edges at its
// two ends from L.vedge. S is the sheet under the layer and U the one above it. Their numbers
// differ from those of L and of the solid D, so every step matches into a sheet and then goes
// through the sheet maps to D.
void ExtrudedDomain::sidewalls(int k) {
    TRACE_FN("DomainSpec::sidewalls");
    Domain& D = d3();
    Domain& L = *s.layer(k);
    const Domain &S = *s.sheet(k), &U = *s.sheet(k + 1);
    BCSetTable* sets = ctx.bc_sets;
    const CoordinateMetric* metric = ctx.problem ? ctx.problem->metric.get() : nullptr;
    // Both tables are indexed by the layer's own numbers, and zero means that nothing was made.
    // find_bricks later reads L.vface to find the wall of an edge.
    L.vedge.resize(L.joints.count, L.joints.count);
    L.vedge.fill(0);
    L.vface.resize(L.edges.count, L.edges.count);
    L.vface.fill(0);
    constexpr double two_pi = 6.283185307179586;
    for (int i = 1; i <= L.joints.count; ++i) {
        const Joint& lj = L.joints.at(i);
        const int a = match_joint(S, lj), b = match_joint(U, lj);
        const int f = DomainSpec::map_at(s.sheetjointmap, k, a);
        const int g = DomainSpec::map_at(s.sheetjointmap, k + 1, b);
        // Equal numbers mean that the two surfaces share this joint, so there is no height for a
        // vertical edge. A joint missing from either sheet is passed over as well.
        if (!f || !g || f == g) continue;
        const Joint &jf = D.joints.at(f), &jg = D.joints.at(g);
        const double zb = s.axial ? jf.script.z : jf.pos.z, zt = s.axial ? jg.script.z : jg.pos.z;
        // In the axial case the heights are angles, and the top may have wrapped past a full turn.
        // With zb = 6 and zt = 0.5, zt + 6.283 is 6.783, which is not below 6, so the layer is
        // accepted; in the plain case the same heights count as crossed.
        if (s.axial ? zt + two_pi < zb : zt < zb)
            cross_layers(k, {jf.pos.x, jf.pos.y, zb}, zt - zb, "are crossed", nullptr);
        const int v = std::abs(D.edges.make_vline_edge(f, g, D.tol, "", metric));
        Edge& ve = D.edges.at(v);
        ve.layer = k;
        D.joints.at(f).edges.add_unique(v);
        D.joints.at(g).edges.add_unique(v);
        const Joint& uj = U.joints.at(b);
        ve.set_periodic_map(uj.master[0]);
        ve.set_periodic_map(uj.master[1]);
        if (s.default_spacing) ve.spaces.add_unique((uint16_t)s.default_spacing);
        // The straight distance between the two joints, also in the axial case.
        const double gap = std::sqrt((jg.pos.x - jf.pos.x) * (jg.pos.x - jf.pos.x) +
                                     (jg.pos.y - jf.pos.y) * (jg.pos.y - jf.pos.y) +
                                     (jg.pos.z - jf.pos.z) * (jg.pos.z - jf.pos.z));
        if (gap < D.smallest_feature) D.smallest_feature = gap;
        L.vedge[i] = v;
    }
    // This pass starts from the upper joints, so a vertical edge also receives the maps of an
    // upper joint that matches its layer joint without having been picked as b above.
    for (int j = 1; j <= U.joints.count; ++j) {
        const Joint& uj = U.joints.at(j);
        if (!uj.master[0]) continue;
        const int i = match_joint(L, uj);
        if (!i || !L.vedge[i]) continue;
        Edge& ve = D.edges.at(L.vedge[i]);
        ve.set_periodic_map(uj.master[0]);
        ve.set_periodic_map(uj.master[1]);
    }
    DomainSpec::size_row(s.edgefacemap, k, L.edges.count);
    if (!ctx.differentiator || !ctx.classifier || !ctx.cse || !ctx.modifier)
        Exec_Error("The side walls of an extrusion need the problem's expression analysis");
    Simplifier simp(ctx.modifier->simplify);
    FaceExprTools tools{*ctx.differentiator, simp, *ctx.classifier, *ctx.cse};
    const LayerTables& lt = s.layers;
    LVector bottom, top;
    for (int i = 1; i <= L.edges.count; ++i) {
        const Edge& e = L.edges.at(i);
        if (!e.live()) continue;
        // A sheet may have cut the layer's edge into several pieces. Each chain lists them in
        // order from the start of e to its end, negative where a piece runs backward. The lines
        // below read the first entry, so a failed trace must not return.
        if (!list_fragments(bottom, S, L, i)) trace_failure(k, k, i);
        if (!list_fragments(top, U, L, i)) trace_failure(k, k + 1, i);
        // The first pieces of the two chains decide whether the surfaces meet along e.
        const int o = DomainSpec::map_at(s.sheetedgemap, k, std::abs(bottom[1]));
        const int m = DomainSpec::map_at(s.sheetedgemap, k + 1, std::abs(top[1]));
        if (o == m) {
            // The surfaces meet along e: no wall, its conditions on the edge.
            Edge& meet = D.edges.at(o);
            // Walls of other layers may already have left conditions on this shared edge, so they
            // are merged and not replaced.
            if (sets && e.bcset > 0)
                meet.bcset = meet.bcset > 0 ? sets->merge(meet.bcset, e.bcset) : e.bcset;
            continue;
        }
        const int t = D.faces.add(face_side);
        Face& face = *D.faces[t];
        face.layer = k;
        face.base = e.base.length() ? e.base[1] : 0;
        // This is the number of a periodic map, which PeriodicMaps::periodic_faces reads to pair
        // the wall with its image.
        face.master = e.periodic[0];
        face.bloops.copy(e.bloops);
        face.bcset = e.bcset;
        face.edge_function(e, tools);
        if (s.axial && metric) {
            const Edge &eo = D.edges.at(o), &em = D.edges.at(m);
            // Both ends must have a height. A wall that closes to a point at either end keeps only
            // the function of its edge.
            if (D.joints.at(eo.start).script.z != D.joints.at(em.start).script.z &&
                D.joints.at(eo.end).script.z != D.joints.at(em.end).script.z) {
                face.axiface_function(metric->code == 7 ? 1 : 2, tools);
                face.curve = 1;
            }
        }
        if (e.flags & edge_curve) face.curve = 1;
        if (s.default_spacing) face.spaces.add_unique((uint16_t)s.default_spacing);
        // Spacings gather from the default through the layer to the single base edges. The layer
        // table counts from 0 while k counts from 1, and a layer past its end adds nothing.
        merge_spaces(face.spaces,
                     k <= (int)lt.layerspaces.size() ? &lt.layerspaces[k - 1] : nullptr);
        for (int b : e.base)
            merge_spaces(face.spaces, lt.layeredgespaces.find(k, b));
        L.vface[i] = t;
        // The chains cover all corners of the wall, so tagging their end joints is enough; the
        // vertical edges below only need the face itself.
        auto tag = [&](int edge) {
            Edge& x = D.edges.at(edge);
            x.faces.add_unique(t);
            D.joints.at(x.start).faces.add_unique(t);
            D.joints.at(x.end).faces.add_unique(t);
        };
        for (int x : bottom)
            tag(DomainSpec::map_at(s.sheetedgemap, k, std::abs(x)));
        for (int x : top)
            tag(DomainSpec::map_at(s.sheetedgemap, k + 1, std::abs(x)));
        s.edgefacemap[k][i] = t;
        const int vs = L.vedge[e.start], ve = L.vedge[e.end];
        if (vs) D.edges.at(vs).faces.add_unique(t);
        if (ve) D.edges.at(ve).faces.add_unique(t);
        // The loop runs along the bottom, up the vertical edge at the end, back along the top and
        // down the one at the start. If the 3D numbers equal the sheet numbers, bottom {3, -5} and
        // top {4} give 3, -5, ve, -4, -vs. Where the surfaces meet at an end there is no vertical
        // edge, and the loop still closes through the shared joint.
        const int loop = D.loops.new_loop();
        for (int x : bottom) {
            const int m3 = DomainSpec::map_at(s.sheetedgemap, k, std::abs(x));
            D.loops.add_edge(loop, x < 0 ? -m3 : m3);
        }
        if (ve) D.loops.add_edge(loop, ve);
        // The top is walked against its chain, so both the order and the signs are turned round.
        for (int q = top.length(); q >= 1; --q) {
            const int m3 = DomainSpec::map_at(s.sheetedgemap, k + 1, std::abs(top[q]));
            D.loops.add_edge(loop, top[q] < 0 ? m3 : -m3);
        }
        if (vs) D.loops.add_edge(loop, -vs);
        face.loops.push(loop);
    }
}

// Depth-first search with backtracking. It returns the first path in candidate order, not the
// shortest one. If edge 4 runs from joint 1 to 2 and edge 6 from 3 to 2, the way from 1 to 3 is
// {4, -6}. On failure every edge pushed here has been popped again.
bool ExtrudedDomain::wander(LVector& chain, int from, int to, const Domain& x,
                            const LVector& candidates) {
    for (int c : candidates) {
        // An edge is used at most once in a chain, in either direction, which bounds the
        // recursion.
        if (chain.find_abs(c)) continue;
        const Edge& e = x.edges.at(c);
        if (e.start == from) {
            chain.push(c);
            if (e.end == to || wander(chain, e.end, to, x, candidates)) return true;
            chain.pop();
        }
        // This is a second test and not an else, so an edge that closes on itself is tried both
        // ways.
        if (e.end == from) {
            chain.push(-c);
            if (e.start == to || wander(chain, e.start, to, x, candidates)) return true;
            chain.pop();
        }
    }
    return false;
}

// A piece of the layer's edge carries all base numbers of that edge, and it may carry more where
// several boundaries coincide. Only such edges are offered to wander, which keeps the path from
// leaving the boundary. An edge with no base numbers lets every live edge through.
bool ExtrudedDomain::list_fragments(LVector& chain, const Domain& x, const Domain& l, int e) {
    const Edge& edge = l.edges.at(e);
    LVector candidates;
    for (int i = 1; i <= x.edges.count; ++i) {
        const Edge& c = x.edges.at(i);
        if (!c.live()) continue;
        bool covers = true;
        for (int b : edge.base)
            if (!c.base.find(b)) covers = false;
        if (covers) candidates.push(i);
    }
    const int a = match_joint(x, l.joints.at(edge.start));
    const int b = match_joint(x, l.joints.at(edge.end));
    // The chain is emptied before the first return, so a failure does not leave the pieces of the
    // previous edge in it.
    chain.resize(0, chain.capacity());
    if (!a || !b) return false;
    return wander(chain, a, b, x, candidates);
}

// The domain goes to the log before the error is raised, so the drawing that could not be traced
// can be examined. sidewalls reads the chains right after calling this and depends on Exec_Error
// not returning.
void ExtrudedDomain::trace_failure(int layer, int surface, int n) {
    TRACE_FN("DomainSpec::trace_failure");
    const std::string text =
        format_text("Failed Tracing Boundary of Sidewall\non Layer %d Surface %d Segment %d\n",
                    layer, surface, n);
    if (d) d->print_domain(ctx.log(), text.c_str(), "");
    ctx.pause(text.c_str(), true);
    Exec_Error(text.c_str());
}

// The walls must already be there, so sidewalls(k) comes first. The regions are then made before
// the sheets and edges are walked, because both of those steps find their region through
// s.layeregmap.
void ExtrudedDomain::find_bricks(int k) {
    TRACE_FN("DomainSpec::find_bricks");
    Domain& D = d3();
    Domain& L = *s.layer(k);
    const Domain &S = *s.sheet(k), &U = *s.sheet(k + 1);
    const LayerTables& lt = s.layers;
    DomainSpec::size_row(s.layeregmap, k, L.regions.count);
    for (int i = 1; i <= L.regions.count; ++i) {
        Region& li = *L.regions[i];
        if (li.kind != includereg) continue;
        const int b = li.base;
        const int R = D.regions.add(includereg, b, k);
        Region& reg = *D.regions[R];
        if (b <= s.regionnames.length) reg.name.set(s.regionnames[b].c_str());
        reg.tag = li.tag;
        reg.source = s.regions[b]->source;
        s.layeregmap[k][i] = R;
        const bool void_region = s.layer_void(k, b);
        // A void region is still created and keeps its list of faces, but no face names it as its
        // left or right side.
        if (void_region) {
            reg.void_flag = 1;
            reg.kind = voidreg;
            li.void_flag = 1;
        }
        // The bottom face enters the region with a negative sign and has the region on its right;
        // the top face enters with a positive sign and has it on its left. A face between two
        // layers thus gets the upper region on the right and the lower one on the left.
        if (const int m = match_region(S, li))
            if (const int F = DomainSpec::map_at(s.sheetfacemap, k, m)) {
                reg.faces.add_unique(-F);
                if (!void_region) D.faces[F]->right = R;
            }
        if (const int h = match_region(U, li))
            if (const int F = DomainSpec::map_at(s.sheetfacemap, k + 1, h)) {
                reg.faces.add_unique(F);
                if (!void_region) D.faces[F]->left = R;
            }
        if (s.default_spacing) reg.spaces.add_unique((uint16_t)s.default_spacing);
        merge_spaces(reg.spaces,
                     k <= (int)lt.layerspaces.size() ? &lt.layerspaces[k - 1] : nullptr);
        merge_spaces(reg.spaces, s.regions[b]->spaces);
        merge_spaces(reg.spaces, lt.layerregspaces.find(k, b));
        reconnection(reg, k, b);
    }
    // Each match above yields one sheet region per layer region. These passes add the contacts it
    // misses, such as one sheet face lying against several layer regions.
    face_patches(k, k);
    face_patches(k + 1, k);
    for (int i = 1; i <= L.edges.count; ++i) {
        const Edge& e = L.edges.at(i);
        if (!e.live()) continue;
        const Joint &ls = L.joints.at(e.start), &le = L.joints.at(e.end);
        const int a1 = match_joint(S, ls), a2 = match_joint(S, le);
        const int b1 = match_joint(U, ls), b2 = match_joint(U, le);
        // The surfaces meet along this edge, so there is no wall to attach.
        if (same_edge(k, a1, a2, k + 1, b1, b2)) continue;
        const int d1 = DomainSpec::map_at(s.sheetjointmap, k, a1);
        const int d2 = DomainSpec::map_at(s.sheetjointmap, k, a2);
        const int u1 = DomainSpec::map_at(s.sheetjointmap, k + 1, b1);
        const int u2 = DomainSpec::map_at(s.sheetjointmap, k + 1, b2);
        auto touches = [&](const Face& f) {
            // The search for four corners looks at a single loop, so a side wall with any other
            // number of loops stops the run.
            if (f.loops.length() != 1) Exec_Error("Multi-loop Sidewall");
            const Loop& loop = *D.loops[std::abs(f.loops[1])];
            auto at = [&](int j) {
                for (int x : loop.edges) {
                    const Edge& edge = D.edges.at(std::abs(x));
                    if (edge.start == j || edge.end == j) return true;
                }
                return false;
            };
            return at(d1) && at(d2) && at(u1) && at(u2);
        };
        // The wall made for this very edge; another wall of the layer with the
        // same four corners only when it has none.
        int j = L.vface.length() >= i ? L.vface[i] : 0;
        if (j && !touches(*D.faces[j])) j = 0;
        for (int f = 1; f <= D.faces.count && !j; ++f) {
            const Face& face = *D.faces[f];
            if (face.shape == face_side && face.layer == k && touches(face)) j = f;
        }
        if (!j) continue;
        Face& face = *D.faces[j];
        // Side 0 of the edge becomes the left of the wall with a positive sign, side 1 its right
        // with a negative one. A side without a region number lies outside the drawing and is
        // skipped.
        for (int side = 0; side < 2; ++side) {
            const int r = e.side[side];
            if (r <= 0) continue;
            const int R = DomainSpec::map_at(s.layeregmap, k, r);
            if (!R) continue;
            Region& reg = *D.regions[R];
            reg.faces.add_unique(side == 0 ? j : -j);
            if (!reg.void_flag) (side == 0 ? face.left : face.right) = R;
            for (int q : {d1, d2, u1, u2})
                if (q) D.joints.at(q).regions.add_unique(R);
            // The wall takes the spacings of the regions on both sides, void ones included.
            merge_spaces(face.spaces, reg.spaces);
        }
    }
}

// Finds the layer region that touches each sheet face by probing just beside the middle of every
// edge of the face. With sf equal to k the sheet is the bottom of the layer, otherwise its top,
// and this decides the sign and the side below.
void ExtrudedDomain::face_patches(int sf, int k) {
    TRACE_FN("DomainSpec::face_patches");
    Domain& D = d3();
    const Domain &X = *s.sheet(sf), &L = *s.layer(k);
    for (int i = 1; i <= X.regions.count; ++i) {
        const Region& reg = *X.regions[i];
        const int F = DomainSpec::map_at(s.sheetfacemap, sf, i);
        if (!F) continue;
        for (int l : reg.loops) {
            const Loop* loop = X.loops[std::abs(l)];
            if (!loop) continue;
            for (int x : loop->edges) {
                const Edge& e = X.edges.at(std::abs(x));
                const DPoint3 mid = e.point_at(e.length / 2);
                const DPoint3 &p = e.start_point(), &q = e.end_point();
                // The offset follows the normal of the chord, but starts from the true midpoint of
                // a curve. For an edge from (0, 0) to (2, 0) the normal is (0, 1) and h is 0.002,
                // so the probes are (1, 0.002) and (1, -0.002).
                double nx = -(q.y - p.y), ny = q.x - p.x;
                const double n = std::hypot(nx, ny);
                if (n > 0) nx /= n, ny /= n;
                const double h = 0.001 * e.length;
                for (double side : {1.0, -1.0}) {
                    const DPoint3 probe = {mid.x + side * h * nx, mid.y + side * h * ny, 0};
                    // A probe outside this sheet region lies over its neighbour, which is handled
                    // on its own turn.
                    if (X.find_region(probe) != i) continue;
                    const int B = L.find_region(probe);
                    const int R = DomainSpec::map_at(s.layeregmap, k, B);
                    // Void regions had their kind changed in find_bricks, so this test drops them
                    // too.
                    if (!R || D.regions[R]->kind != includereg) continue;
                    for (int j : {e.start, e.end}) {
                        Joint& joint = D.joints.at(DomainSpec::map_at(s.sheetjointmap, sf, j));
                        joint.regions.add_unique(R);
                        joint.faces.add_unique(F);
                    }
                    Region& region = *D.regions[R];
                    Face& face = *D.faces[F];
                    // If several layer regions touch the face, each lists it, while the face keeps
                    // the one probed last as its side.
                    if (sf == k) {
                        region.faces.add_unique(-F);
                        face.right = R;
                    } else {
                        region.faces.add_unique(F);
                        face.left = R;
                    }
                }
            }
        }
    }
}

bool ExtrudedDomain::same_edge(int ka, int a1, int a2, int kb, int b1, int b2) const {
    const int ea = joining_edge(*s.sheet(ka), a1, a2), eb = joining_edge(*s.sheet(kb), b1, b2);
    if (!ea || !eb) return false;
    // The test for a positive number keeps two edges that both have no 3D counterpart from
    // counting as the same.
    const int da = DomainSpec::map_at(s.sheetedgemap, ka, ea);
    return da > 0 && da == DomainSpec::map_at(s.sheetedgemap, kb, eb);
}
