// Region, name and shared-entity lookups of a built domain.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "domain/Domain.h"
#include "runtime/Log.h"
#include "runtime/TraceStack.h"

// Returns 1 inside, 0 on an edge and -1 outside or for an unknown region. Edges crossed by a ray
// from p are counted over all loops of the region together, so holes need no special case: a point
// within a hole crosses the outer loop and the hole once each, and 2 is even, hence outside.
int Domain::test_region(const DPoint3& p, int r) const {
    const Region* reg = regions[r];
    if (!reg) return -1;
    const DRect3& b = reg->box;
    if (p.x < b.xmin || p.x > b.xmax || p.y < b.ymin || p.y > b.ymax) return -1;
    // One crossing mark per joint; kept per thread so the query stays read-only.
    thread_local std::vector<uint8_t> visited;
    visited.resize((size_t)joints.count + 1);
    int crossings = 0;
    for (int l = 1; l <= reg->loops.length(); ++l) {
        const Loop* loop = loops[reg->loops[l]];
        if (!loop) continue;
        // The marks are cleared for each loop, so a joint met in one loop counts afresh in the
        // next. Joint numbers start at 1, hence the extra entry.
        std::fill(visited.begin(), visited.end(), 0);
        for (int k = 1; k <= loop->edges.length(); ++k) {
            int e = loop->edges[k];
            const Edge* edge = edges[e < 0 ? -e : e];
            if (!edge) continue;
            int c = edge->ray_crossing(p, visited.data());
            // A single edge that holds the point settles the answer, whatever the count so far.
            if (c == 0) return 0;
            if (c > 0) ++crossings;
        }
    }
    return crossings % 2 ? 1 : -1;
}

// The first exclusion that contains or touches the point decides. A point on its edge counts as
// not excluded, and later exclusions are then not asked.
bool Domain::exclude_point(const DPoint3& p) const {
    for (int i = 1; i <= exclusions.length(); ++i) {
        int t = test_region(p, exclusions[i]);
        if (t == 0) return false;
        if (t == 1) return true;
    }
    return false;
}

int Domain::find_region(const DPoint3& p) const {
    if (exclusions.length() > 0 && exclude_point(p)) return 0;
    // Counting down lets a later region win where regions overlap: a point in both region 1 and
    // region 3 gives 3. Points on a region's edge belong to it.
    for (int r = regions.count; r >= 1; --r)
        if (regions[r]->kind == includereg && test_region(p, r) >= 0) return r;
    return 0;
}

// The point itself is tried first, then its neighbours at dx and dy, so a point that lies slightly
// outside still finds a region close by.
int Domain::find_region(const DPoint3& p, double dx, double dy) const {
    const DPoint3 probes[5] = {
        p, {p.x + dx, p.y, p.z}, {p.x, p.y + dy, p.z}, {p.x - dx, p.y, p.z}, {p.x, p.y - dy, p.z}};
    for (const DPoint3& q : probes)
        if (int r = find_region(q)) return r;
    return 0;
}

namespace {

// Index of the first non-empty entry equal to name apart from case; 0 when none.
int find_name_in(const BStringVector& names, const char* name) {
    if (!name || !*name) return 0;
    for (int i = 1; i <= names.length; ++i)
        if (!names[i].empty() && names[i].icompare(name) == 0) return i;
    return 0;
}

} // namespace

int Domain::find_region_name(const char* name) const {
    return find_name_in(regionnames, name);
}

int Domain::find_layer_name(const char* name) const {
    return find_name_in(layernames, name);
}

int Domain::find_sheet_name(const char* name) const {
    return find_name_in(sheetnames, name);
}

// Edge names come first, then loop names, each added only if the list does not hold it yet. The
// number from find_path_name is a position in this order, so changing the order changes those
// numbers.
void Domain::path_names(BStringVector& out) const {
    out.resize(0, 0);
    for (int e = 1; e <= edges.count; ++e)
        for (int k = 1; k <= edges[e]->names.length; ++k)
            if (!edges[e]->names[k].empty() && !out.ifind(edges[e]->names[k]))
                out.append(edges[e]->names[k]);
    for (int l = 1; l <= loops.count; ++l)
        if (!loops[l]->name.empty() && !out.ifind(loops[l]->name)) out.append(loops[l]->name);
}

int Domain::find_path_name(const char* name) const {
    BStringVector names;
    path_names(names);
    return find_name_in(names, name);
}

// The tag is tried over all regions before any base, and the region's own number comes last. If
// region 1 has base 5 and region 4 has tag 5, then 5 gives region 4.
int Domain::find_region_tag(int t) const {
    for (int r = 1; r <= regions.count; ++r)
        if (regions[r]->tag == t) return r;
    for (int r = 1; r <= regions.count; ++r)
        if (regions[r]->base == t) return r;
    if (t >= 1 && t <= regions.count && regions[t]->kind == includereg) return t;
    return 0;
}

// For two joints the first shared edge in joint i's own order is returned, which matters when two
// edges join the same pair. Pairs involving other kinds of entity give 0.
int Domain::common_edge(int a, int i, int b, int j) const {
    if (a == entity_joint && b == entity_joint) {
        const Joint* ji = joints[i];
        const Joint* jj = joints[j];
        if (!ji || !jj) return 0;
        for (int k = 1; k <= ji->edges.length(); ++k)
            if (jj->has_edge(ji->edges[k])) return ji->edges[k];
        return 0;
    }
    if (a == entity_joint && b == entity_edge) {
        const Joint* ji = joints[i];
        return ji && j != 0 ? ji->has_edge(j) : 0;
    }
    if (a == entity_edge && b == entity_joint) {
        const Joint* jj = joints[j];
        return jj && i != 0 ? jj->has_edge(i) : 0;
    }
    if (a == entity_edge && b == entity_edge) return i == j ? i : 0;
    return 0;
}

namespace {

// Null stands both for a missing entity and for a kind without a face list; common_face turns
// either into 0.
const LVector* face_list(const Domain& d, int kind, int n) {
    if (kind == entity_joint) {
        const Joint* j = d.joints[n];
        return j ? &j->faces : nullptr;
    }
    if (kind == entity_edge) {
        const Edge* e = d.edges[n];
        return e ? &e->faces : nullptr;
    }
    return nullptr;
}

} // namespace

int Domain::common_face(int a, int i, int b, int j) const {
    if (a == entity_face && b == entity_face) return i == j ? i : 0;
    if (a == entity_face || b == entity_face) {
        // One entity is a face: it is the answer when the other lists it.
        int f = a == entity_face ? i : j;
        const LVector* other = a == entity_face ? face_list(*this, b, j) : face_list(*this, a, i);
        return other && f != 0 && other->find(f) ? f : 0;
    }
    const LVector* fi = face_list(*this, a, i);
    const LVector* fj = face_list(*this, b, j);
    if (!fi || !fj) return 0;
    for (int k = 1; k <= fi->length(); ++k)
        if (fj->find((*fi)[k])) return (*fi)[k];
    return 0;
}

// The entry is returned with the sign it is stored under: a region listing -7 answers -7 for face
// 7. Where two regions list the face, the lower-numbered region gives the sign.
int Domain::get_face_reference(int f) const {
    for (int r = 1; r <= regions.count; ++r) {
        const LVector& fl = regions[r]->faces;
        for (int k = 1; k <= fl.length(); ++k)
            if (fl[k] == f || fl[k] == -f) return fl[k];
    }
    // Shown to the user in interactive runs; the message goes to the log here.
    log_printf("Can't find face reference!\n");
    return 0;
}

// The returned pointer belongs to buffer and lasts only as long as its text is unchanged. The
// number shown is the tag, else the base, else the region's own number. In three dimensions the
// result looks like "Layer 2('top') Region 5('core')"; otherwise the layer part is empty and the
// text starts with a blank.
const char* Domain::region_layer_label(BString& buffer, int r, int layer) const {
    const Region* reg = regions[r];
    char part1[600] = "";
    char part2[600] = "";
    if (reg) {
        int shown = reg->tag >= 1 ? reg->tag : reg->base >= 1 ? reg->base : reg->number;
        const char* rname = reg->name.c_str();
        if (!*rname && r <= regionnames.length) rname = regionnames[r].c_str();
        if (*rname)
            std::snprintf(part1, sizeof part1, "Region %d('%s')", shown, rname);
        else
            std::snprintf(part1, sizeof part1, "Region %d", shown);
    }
    if (dimension == 3) {
        const BString* ln = layer >= 1 && layer <= layernames.length ? &layernames[layer] : nullptr;
        if (ln && !ln->empty())
            std::snprintf(part2, sizeof part2, "Layer %d('%s')", layer, ln->c_str());
        else
            std::snprintf(part2, sizeof part2, "Layer %d  ", layer);
    }
    // Each part holds at most 599 characters, so both with the blank between them fit.
    char text[1300];
    std::snprintf(text, sizeof text, "%s %s", part2, part1);
    buffer.set(text);
    return buffer.c_str();
}

const char* Domain::region_label(BString& buffer, int r) const {
    const Region* reg = regions[r];
    return region_layer_label(buffer, r, reg ? reg->layer : 0);
}

void Domain::bound_regions() {
    TRACE_FN("Domain::bound_regions");
    for (int r = 1; r <= regions.count; ++r) {
        Region& reg = *regions[r];
        // The box starts inside out, so the first edge box replaces every limit. A region without
        // edges keeps it that way, and test_region then rejects every point at its first
        // comparison.
        DRect3 b = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
        for_region_edges(reg, [&](int e) {
            if (const Edge* edge = edges[e < 0 ? -e : e]) b.include_box(edge->box);
        });
        if (b.xmin <= b.xmax) {
            // The margin keeps rounding from rejecting points on the border before their edges are
            // tested. A box from 0 to 10 becomes -0.01 to 10.01; a flat direction gets no margin.
            double ex = 0.001 * (b.xmax - b.xmin), ey = 0.001 * (b.ymax - b.ymin),
                   ez = 0.001 * (b.zmax - b.zmin);
            b = {b.xmin - ex, b.ymin - ey, b.zmin - ez, b.xmax + ex, b.ymax + ey, b.zmax + ez};
        }
        reg.box = b;
    }
}

// Distance in the x-y plane from P to the nearest place where the segment from P to Q meets
// another edge, or 1e37 when it meets none. The hits go through edges.scratch, which each
// intersection test reuses, so calls on one domain must not overlap.
double Domain::near_edge(int e, const DPoint3& P, const DPoint3& Q, double eps) {
    const Edge& edge = edges.at(e);
    const Joint* js = joints[edge.start];
    const Joint* je = joints[edge.end];
    double best = (double)1e37f;
    for (int i = 1; i <= edges.count; ++i) {
        // Edges sharing a joint with e are skipped, as they touch it there and would report a
        // distance that says nothing about separate edges.
        if ((js && js->has_edge(i)) || (je && je->has_edge(i))) continue;
        int n = edges[i]->intersect_segment(edges.scratch, P, Q, eps);
        for (int k = 1; k <= n; ++k) {
            double dx = edges.scratch[k].x - P.x, dy = edges.scratch[k].y - P.y;
            double d = std::sqrt(dx * dx + dy * dy);
            if (d < best) best = d;
        }
    }
    return best;
}
