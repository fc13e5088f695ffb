/*
 * Resolves the periodic boundaries of a domain in stages that build on each other. Each map's
 * expression is sampled into an affine transform and its inverse, so the transforms have to exist
 * before anything is paired. Joints are then paired by position, edges through the pairs of their
 * end joints, and faces through the pairs of their edges; the face stage calls the edge stage,
 * which calls the joint stage. The pairs are kept in the domain's map records, and the images
 * carry links back to their masters. Mixing the sizes afterwards walks the edge pairs and uses
 * both transforms.
 */
#include "geometry/PeriodicMaps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "geometry/DomainIndex.h"
#include "geometry/DomainPictures.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "symbolic/Classifier.h"
#include "symbolic/Modifier.h"
#include "trees/ScriptError.h"
#include "trees/Tree.h"

namespace {

// Coordinates are numbered from 1, and a k other than 1 or 2 selects z.
void set_component(DPoint3& p, int k, double v) {
    (k == 1 ? p.x : k == 2 ? p.y : p.z) = v;
}

double component(const DPoint3& p, int k) {
    return k == 1 ? p.x : k == 2 ? p.y : p.z;
}

// Passes over the maps' pairs in order: a pair whose master is reached makes its
// image reached, with the link (master, map); until a pass reaches nothing new.
template <class Pairs, class Link>
void propagate(PeriodicList& maps, std::vector<uint8_t>& reached, Pairs pairs_of, Link link) {
    // One pass is not enough when a link depends on a map visited later. If map 1 pairs 2 with 3
    // and map 2 pairs 1 with 2, the first pass reaches 2 only after map 1 was done, and the second
    // pass reaches 3. Every pass that repeats has marked something new, so the loop ends.
    for (bool grew = true; grew;) {
        grew = false;
        for (int m = 1; m <= maps.count; ++m) {
            const PairList& pairs = pairs_of(maps.at(m));
            for (int i = 1; i <= pairs.count(); ++i) {
                const PairList::Pair& p = pairs[i];
                // An image already reached keeps its first link, which also stops pairs that form
                // a cycle from looping.
                if (p.first <= 0 || p.second <= 0 || !reached[(size_t)p.first] ||
                    reached[(size_t)p.second])
                    continue;
                reached[(size_t)p.second] = 1;
                link(p.second, p.first, m);
                grew = true;
            }
        }
    }
}

// Clears every image-of link of the list's entities, then links them from the
// roots (masters that are never images) outward; mark is applied to every
// entity linked.
template <class List, class Pairs, class Mark>
void link_images(PeriodicList& maps, List& list, const std::vector<int>& masters,
                 const std::vector<int>& images, Pairs pairs_of, Mark mark) {
    std::vector<uint8_t> reached((size_t)list.count + 1, 0);
    for (int i = 1; i <= list.count; ++i) {
        auto& x = list.at(i);
        x.image_of = x.image_map = 0;
        // A root has pairs as a master and none as an image. Entities in a closed cycle without a
        // root stay unlinked, with both fields at zero.
        if (masters[(size_t)i] > 0 && images[(size_t)i] == 0) reached[(size_t)i] = 1;
    }
    propagate(maps, reached, pairs_of, [&](int image, int master, int m) {
        auto& x = list.at(image);
        x.image_of = master;
        x.image_map = m;
        mark(x);
    });
}

} // namespace

PeriodicMaps::PeriodicMaps(Domain& domain, const DomainContext& context)
    : d(domain), ctx(context) {}

void PeriodicMaps::get_periodic_transforms(int dim) {
    TRACE_FN("Domain::get_periodic_transforms");
    for (int m = 1; m <= d.periodics.count; ++m) {
        Periodic& map = d.periodics.at(m);
        // A map without an expression keeps the transforms it already holds.
        if (!map.expression) continue;
        if (!ctx.evaluator) Exec_Error("The periodic maps need an evaluator");
        if (ctx.modifier) {
            Modifier expand(*ctx.modifier, 0);
            expand.expand_functions = 1;
            // The expansion works on a clone, so the old tree can be freed before the new one
            // takes its place.
            Tree* t = expand.copy_params(Tree::copy(map.expression));
            Tree::free_tree(&map.expression);
            map.expression = t;
        }
        if (ctx.classifier) ctx.classifier->classify_value(map.expression);
        const Tree* e = map.expression;
        // An expression that is not a vector gives the image of x alone; y and z then map to
        // themselves, because the image starts as a copy of p.
        int n = e->op == op::vector ? 3 : 1;
        auto image = [&](const DPoint3& p) {
            DPoint3 out = p;
            for (int k = 1; k <= dim && k <= n; ++k) {
                const Tree* c = e->op == op::vector ? e->child(k) : e;
                if (c) set_component(out, k, ctx.evaluator->eval_root_p3(c, p));
            }
            return out;
        };
        Transform3& t1 = map.transform[1];
        t1.identity();
        t1.m00 = 0;
        double* row[3][3] = {
            {&t1.m00, &t1.m01, &t1.m02}, {&t1.m10, &t1.m11, &t1.m12}, {&t1.m20, &t1.m21, &t1.m22}};
        double* shift[3] = {&t1.t0, &t1.t1, &t1.t2};
        // The map is taken as affine and read off from a few samples. The image of the origin is
        // the shift, and the image of unit point j minus the shift is column j. For (2 - x, y) the
        // origin gives (2, 0) and (1, 0) gives (1, 0), so the first column is (-1, 0); an
        // expression that is not affine would be represented only at these points.
        const DPoint3 t = image({0, 0, 0});
        for (int i = 1; i <= dim; ++i)
            *shift[i - 1] = component(t, i);
        const DPoint3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // The third column is sampled only for a full vector in three dimensions. Otherwise the
        // one from the identity stays, and z does not mix into x or y.
        int columns = dim == 3 && n == 3 ? 3 : 2;
        for (int j = 1; j <= columns; ++j) {
            const DPoint3 f = image(unit[j - 1]);
            for (int i = 1; i <= dim; ++i)
                *row[i - 1][j - 1] = component(f, i) - component(t, i);
        }
        // Slot 1 carries a master onto its image and slot 0 carries the image back. The inverse is
        // needed by mix_periodics, so a singular map is refused here.
        if (!t1.invert(map.transform[0]))
            script_error_at(map.expression, "Periodic Boundary Transformation is Singular\n"
                                            "Transformations must be invertible");
    }
}

int PeriodicMaps::periodic_joint(int j, int m, DPoint3& out) {
    // A plain scan in number order, so the lowest matching joint wins. It can be j itself when the
    // map leaves that joint in place.
    out = d.periodics.at(m).transform[1].apply(d.joints.at(j).pos);
    const double tol = d.tol.geometric;
    for (int k = 1; k <= d.joints.count; ++k)
        if (point_ops::dist(d.joints.at(k).pos, out) < tol) return k;
    return 0;
}

void PeriodicMaps::periodic_joints() {
    TRACE_FN("Domain::periodic_joints");
    const int nj = d.joints.count;
    std::vector<int> images((size_t)nj + 1, 0), masters((size_t)nj + 1, 0);
    // The pairs are rebuilt from nothing, because the edge and face stages run this again and old
    // pairs would otherwise pile up.
    for (int m = 1; m <= d.periodics.count; ++m)
        d.periodics.at(m).joints.clear();
    JointIndex index(d, full_loops);
    const double tol = d.tol.geometric;
    // A joint can be a master under several maps, one per slot, and the number of slots read
    // follows the dimension, held between 1 and 3.
    int slots = d.dimension < 1 ? 1 : d.dimension > 3 ? 3 : d.dimension;
    for (int i = 1; i <= nj; ++i) {
        Joint& joint = d.joints.at(i);
        for (int k = 1; k <= slots; ++k) {
            int m = joint.image_map_slot(k);
            if (m <= 0) continue;
            DPoint3 out = d.periodics.at(m).transform[1].apply(joint.pos);
            int b = 0;
            // The box narrows the search in x and y only; the distance test makes the decision.
            for (int c : index.near({out.x - tol, out.y - tol, out.x + tol, out.y + tol}))
                if (point_ops::dist(d.joints.at(c).pos, out) < tol) {
                    b = c;
                    break;
                }
            if (!b) {
                const DPoint3& p = joint.pos;
                std::string text = format_text("No Matching Periodic point (%g,%g,%g)=>(%g,%g,%g)",
                                               p.x, p.y, p.z, out.x, out.y, out.z);
                DomainPictures(d, ctx).point_picture(p, "X", text.c_str());
                domain_error(&joint.source, text);
            }
            d.periodics.at(m).joints.add(i, b);
            // The two counts find the roots for link_images. On a square periodic both ways, let
            // map 1 pair 1 with 2 and 4 with 3, and map 2 pair 1 with 4 and 2 with 3. Only joint 1
            // is never an image, so links start there, and 3 ends up linked to 2 through map 2.
            ++images[(size_t)b];
            ++masters[(size_t)i];
        }
    }
    link_images(
        d.periodics, d.joints, masters, images,
        [](Periodic& p) -> const PairList& { return p.joints; }, [](Joint&) {});
}

void PeriodicMaps::periodic_edges() {
    TRACE_FN("Domain::periodic_edges");
    // The ends of an edge are looked up in the joint pairs, so these must be current.
    periodic_joints();
    const int ne = d.edges.count;
    std::vector<int> images((size_t)ne + 1, 0), masters((size_t)ne + 1, 0);
    for (int m = 1; m <= d.periodics.count; ++m)
        d.periodics.at(m).edges.clear();
    // One map slot per edge is read in two dimensions, two in three dimensions, and none in one
    // dimension.
    int slots = d.dimension - 1;
    for (int ei = 1; ei <= ne; ++ei) {
        Edge& e = d.edges.at(ei);
        for (int k = 0; k < slots && k < 2; ++k) {
            int m = e.periodic[k];
            if (m <= 0) continue;
            Periodic& map = d.periodics.at(m);
            int s = map.joints.image_of(e.start), t = map.joints.image_of(e.end);
            if (!s || !t) {
                // The end shown is the one without an image, or the start when both lack one. The
                // lookups below index joints by s and t, so control must not go on with either at
                // zero.
                const DPoint3& p = d.joints.at(s ? e.end : e.start).pos;
                DomainPictures(d, ctx).point_picture(p, "X", "No Periodic Image of point");
                domain_error(&e.source,
                             "Periodic Boundaries Don't Match\nNo Periodic Image of point");
            }
            // The edges joining the two images, in number order.
            int image = 0;
            const LVector& at_s = d.joints.at(s).edges;
            for (int c = 1; c <= at_s.length() && !image; ++c) {
                int fi = at_s[c];
                Edge& f = d.edges.at(fi);
                // The image may run in the opposite direction to its master, so both orders of the
                // ends count.
                if (!((f.start == s && f.end == t) || (f.start == t && f.end == s))) continue;
                // An edge with a region on both sides is not on the boundary and cannot be an
                // image, except in a domain that is periodic in z.
                if (!d.zperiodic && f.side[0] > 0 && f.side[1] > 0) {
                    DomainPictures(d, ctx).point_picture(f.point_at(f.length / 2), "X",
                                                         "Periodic Image is an interior edge.");
                    domain_error(&f.source, "Periodic Image is an interior edge.");
                }
                // In three dimensions different edges can join the same two joints, so the
                // midpoints must agree as well. A mismatch only moves on to the next edge.
                if (d.dimension == 3 &&
                    point_ops::dist(f.mid, map.transform[1].apply(e.mid)) > d.tol.geometric)
                    continue;
                if (f.kind != e.kind) continue;
                // Two arcs can share their ends and still bulge differently. The centres settle
                // it, and here a mismatch is an error instead of a skip.
                if (e.kind == edge_arc || e.kind == edge_erc) {
                    DPoint3 c1 = map.transform[1].apply(e.arc.centre);
                    if (point_ops::dist(c1, f.arc.centre) > d.tol.geometric) {
                        std::fprintf(ctx.log(),
                                     "ARC CENTER (%g,%g,%g) MAPS TO (%g,%g,%g) IMAGE CENTER IS "
                                     "(%g,%g,%g)\n",
                                     e.arc.centre.x, e.arc.centre.y, e.arc.centre.z, c1.x, c1.y,
                                     c1.z, f.arc.centre.x, f.arc.centre.y, f.arc.centre.z);
                        ctx.flush_log();
                        domain_error(&e.source, "Periodic Arc Centers Don't Match\nClick "
                                                "'Controls|Domain Review' to examine domain.");
                    }
                }
                image = fi;
            }
            if (!image)
                domain_error(&e.source, "Periodic Boundaries Don't Match\nNo Matching Periodic "
                                        "Boundary.");
            map.edges.add(ei, image);
            ++images[(size_t)image];
            ++masters[(size_t)ei];
        }
    }
    link_images(
        d.periodics, d.edges, masters, images,
        [](Periodic& p) -> const PairList& { return p.edges; },
        [](Edge& e) { e.flags |= edge_periodic; });
}

void PeriodicMaps::periodic_faces() {
    TRACE_FN("Domain::periodic_faces");
    periodic_edges();
    for (int m = 1; m <= d.periodics.count; ++m)
        d.periodics.at(m).faces.clear();
    const char* const mismatch = "Periodic Boundaries Don't Match\nNo Matching Face.\nClick "
                                 "'Controls|Domain Review' to examine domain.";
    std::vector<std::vector<int>> rows;
    for (int l = 1; l <= d.faces.count; ++l) {
        Face& face = *d.faces[l];
        const int m = face.master;
        if (m <= 0) continue;
        const Periodic& map = d.periodics.at(m);
        // Row k - 1 holds the image edge numbers of loop k, sorted and without sign, so a match
        // does not depend on the direction of a loop or on the edge it starts with.
        rows.assign((size_t)face.loops.length(), {});
        const TextLoc* last = nullptr;
        for (int k = 1; k <= face.loops.length(); ++k) {
            const Loop* loop = d.loops[std::abs(face.loops[k])];
            if (!loop) continue;
            for (int x : loop->edges) {
                const Edge& e = d.edges.at(std::abs(x));
                last = &e.source;
                const int image = map.edges.image_of(std::abs(x));
                if (!image) domain_error(&e.source, mismatch);
                rows[(size_t)k - 1].push_back(image);
            }
            std::sort(rows[(size_t)k - 1].begin(), rows[(size_t)k - 1].end());
        }
        // Loops are compared by position, so both faces must list their holes in the same order.
        auto matches = [&](const Face& f) {
            if (f.loops.length() != face.loops.length()) return false;
            for (int k = 1; k <= f.loops.length(); ++k) {
                const Loop* loop = d.loops[std::abs(f.loops[k])];
                const std::vector<int>& row = rows[(size_t)k - 1];
                if (!loop || loop->edges.length() != (int)row.size()) return false;
                for (int x : loop->edges)
                    if (!std::binary_search(row.begin(), row.end(), std::abs(x))) return false;
            }
            return true;
        };
        // Only faces on an image edge can hold it; without one, every face.
        std::vector<int> candidates;
        // An image face must contain every image edge, so the faces on the first one suffice.
        // Sorting them keeps the rule that the lowest numbered match wins.
        if (!rows.empty() && !rows[0].empty()) {
            const LVector& on = d.edges.at(rows[0][0]).faces;
            candidates.assign(on.begin(), on.end());
            std::sort(candidates.begin(), candidates.end());
        } else {
            for (int i = 1; i <= d.faces.count; ++i)
                candidates.push_back(i);
        }
        int image = 0;
        for (int i : candidates)
            if (d.faces[i] && matches(*d.faces[i])) {
                image = i;
                break;
            }
        if (!image) domain_error(last, mismatch);
        d.periodics.at(m).faces.add(l, image);
        // Faces are linked straight to their master, without the outward pass from the roots that
        // joints and edges get.
        d.faces[image]->image_of = l;
        d.faces[image]->image_map = m;
    }
}

void PeriodicMaps::mix_periodics() {
    TRACE_FN("Domain::mix_periodics");
    for (int m = 1; m <= d.periodics.count; ++m) {
        const Periodic& map = d.periodics.at(m);
        if (map.zperiodic) continue;
        for (int i = 1; i <= map.edges.count(); ++i) {
            const PairList::Pair& pair = map.edges[i];
            if (pair.first <= 0 || pair.second <= 0) continue;
            Edge& e = d.edges.at(pair.first);
            Edge& f = d.edges.at(pair.second);
            if (!e.live()) continue;
            for (int k = 1; k <= e.fscale.length(); ++k) {
                // Sizes only go down. The master's samples are lowered first, so the second loop
                // compares the image with the lowered profile. If e has 0.3 where f gives 0.2, e
                // becomes 0.2 and f keeps its value there.
                double s = f.scale_at(map.transform[1].apply(e.fpoint[k]));
                if (s < e.fscale[k]) e.fscale[k] = s;
            }
            for (int k = 1; k <= f.fscale.length(); ++k) {
                double s = e.scale_at(map.transform[0].apply(f.fpoint[k]));
                if (s < f.fscale[k]) f.fscale[k] = s;
            }
        }
    }
}
