// The size field: the target cell size at a point from a region's border
// features (each a boundary node with its size limit, growing with distance),
// the user's mesh controls and the mesh's largest size; the boxed form of
// three dimensions over the region's border boxes, and their build.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "containers/PointOps.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "mesh/BoxArray.h"
#include "mesh/CoreMesh.h"
#include "meshshape/FeatureIndex.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/PoolLoop.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

namespace {

// Fewer boxes than this are filled on the calling thread.
constexpr int pooled_boxes = 64;

// The growth rates and the full-border selection of the mesh's problem
// (the presets' defaults for a mesh without one).
struct SizeSettings {
    double grow2d = 0.25, grow3d = 0.25;
    bool full_border = false;
    explicit SizeSettings(const CoreMesh& m) {
        if (const auto* pd = static_cast<const PDEData*>(m.problem)) {
            grow2d = pd->GROW2D;
            grow3d = pd->GROW3D;
            full_border = pd->DOFULLBORDER != 0;
        }
    }
};

[[noreturn]] void size_error(const char* format, int value) {
    char text[160];
    snprintf(text, sizeof text, format, value);
    Exec_Error(text);
}

// Mesh control k at p: its constant value, else its expression's value.
double control_value(const CoreMesh& m, int k, const DPoint3& p, Evaluator* e) {
    const Domain* d = m.domain ? &m.domain->controls() : nullptr;
    if (!d || k < 1 || k > d->spacing_trees.length())
        size_error("Mesh control %d is not in the domain's table of mesh controls", k);
    const double v = k <= d->spacing_values.length() ? d->spacing_values[k] : 0;
    if (v != 0) return v;
    const Tree* t = d->spacing_trees[k];
    if (!e) size_error("Mesh control %d needs an evaluator", k);
    return e->eval_root_p3(t, p);
}

double lower_by_controls(const CoreMesh& m, double s, const NVector* controls, const DPoint3& p,
                         Evaluator* e) {
    if (!controls) return s;
    for (int i = 1; i <= controls->length(); i++)
        s = std::min(s, control_value(m, controls->elem[i], p, e));
    return s;
}

// The index of a feature list, from the mesh's cache (made on first use).
const FeatureIndex& feature_index(CoreMesh& m, const LDVector& features) {
    if (!m.feature_indices)
        m.feature_indices = {new FeatureIndexCache, [](FeatureIndexCache* c) { delete c; }};
    return m.feature_indices->index(m, features, m.feature_epoch);
}

} // namespace

double CoreMesh::bspace_feature(const DPoint3& p, const LDVector& features, const NVector* controls,
                                Evaluator* e, double* nearest) {
    TRACE_FN_HINT("CoreMesh::bspace_feature", owner_thread);
    size_field::FeatureQuery query;
    return query.size(*this, p, features, controls, e, nearest);
}

double size_field::FeatureQuery::size(CoreMesh& m, const DPoint3& p, const LDVector& features,
                                      const NVector* controls, Evaluator* e, double* nearest) {
    const SizeSettings settings(m);
    double d1 = 1e37, d2 = 1e37;
    double* n1 = nearest ? &d1 : nullptr;
    double* n2 = nearest ? &d2 : nullptr;
    double s = m.maxscale;
    if (features.len < FeatureIndex::least_features || settings.grow2d < 0) {
        s = size_field::feature_loop(m, features, p, s, settings.grow2d, n1, n2);
    } else {
        const FeatureIndex& f = index_of(m, features);
        // Where no feature is below the start, none lowers it (nearest
        // distances asked for need the search).
        if (nearest || !(f.floor() >= s)) s = f.lowest(p, s, settings.grow2d, n1, n2);
    }
    if (nearest) *nearest = (d1 + d2) / 2;
    return lower_by_controls(m, s, controls, p, e);
}

const FeatureIndex& size_field::FeatureQuery::index_of(CoreMesh& m, const LDVector& features) {
    if (!(cache && cache == m.feature_indices.get() && cache->holds(index) &&
          index->answers(features, m.feature_epoch))) {
        index = &feature_index(m, features);
        cache = m.feature_indices.get();
    }
    return *index;
}

bool size_field::FeatureQuery::uniform(CoreMesh& m, const LDVector& features,
                                       const NVector* controls) {
    const SizeSettings settings(m);
    const double s = m.maxscale;
    if (settings.grow2d < 0) return false;
    if (features.len < FeatureIndex::least_features) {
        for (int i = 1; i <= features.len; i++)
            if (features.key[i] > 0 && !(features.val[i] >= s)) return false;
    } else if (!(index_of(m, features).floor() >= s)) {
        return false;
    }
    const Domain* d = m.domain ? &m.domain->controls() : nullptr;
    if (controls)
        for (int i = 1; i <= controls->length(); i++) {
            const int k = controls->elem[i];
            if (!d || k < 1 || k > d->spacing_trees.length() || k > d->spacing_values.length() ||
                d->spacing_values[k] == 0)
                return false;
        }
    return true;
}

double CoreMesh::boxed_bspace_feature(const DPoint3& p, const LDVector& features, BoxArray& boxes,
                                      const NVector* controls, Evaluator* e) {
    TRACE_FN_HINT("CoreMesh::boxed_bspace_feature", owner_thread);
    const SizeSettings settings(*this);
    if (boxes.empty() || settings.full_border) return bspace_feature(p, features, controls, e);
    double s = maxscale;
    // Without a reach the gather would take the point's box alone.
    const LVector* own = nullptr;
    if (boxes.reach == 0) {
        own = &boxes.box(boxes.locate(p));
    } else {
        boxes.gather(p, true);
        if (boxes.result.length() != 1) Exec_Error("Too Many Border Boxes");
        own = boxes.result[1];
    }
    const LVector& list = *own;
    // With a growth that is not negative a feature no smaller than the size
    // so far cannot lower it.
    const bool growing = settings.grow3d >= 0;
    for (int i = 1; i <= list.length(); i++) {
        const int k = list.elem[i];
        if (k < 1 || k > features.len) size_error("Border box names feature %d", k);
        const int n = features.key[k];
        if (n <= 0 || (growing && features.val[k] >= s)) continue;
        s = std::min(s, features.val[k] + settings.grow3d * point_ops::dist(p, pos.elem[n]));
    }
    return lower_by_controls(*this, s, controls, p, e);
}

double size_field::BoxedWalk::size(CoreMesh& m, const DPoint3& p, const LDVector& features,
                                   BoxArray& boxes, const NVector* controls, Evaluator* e) {
    if (mode == Mode::unset) {
        const SizeSettings settings(m);
        grow = settings.grow3d;
        mode = boxes.empty() || settings.full_border || boxes.reach != 0 || !(grow >= 0)
                   ? Mode::plain
                   : Mode::boxed;
    }
    if (mode == Mode::plain) return m.boxed_bspace_feature(p, features, boxes, controls, e);
    // Well inside the held box the grid's locate gives that box again.
    const bool inside = held && p.x > inner_lo.x && p.x < inner_hi.x && p.y > inner_lo.y &&
                        p.y < inner_hi.y && p.z > inner_lo.z && p.z < inner_hi.z;
    if (!inside) {
        const BoxIndex b = boxes.locate(p);
        const double w = boxes.size;
        const DPoint3 blo = {boxes.origin.x + (b.i - 1) * w, boxes.origin.y + (b.j - 1) * w,
                             boxes.origin.z + (b.k - 1) * w};
        const DPoint3 bhi = {boxes.origin.x + b.i * w, boxes.origin.y + b.j * w,
                             boxes.origin.z + b.k * w};
        // A point clamped into the grid (or put outside its box by rounding)
        // has no bounds.
        if (!(p.x >= blo.x && p.x <= bhi.x && p.y >= blo.y && p.y <= bhi.y && p.z >= blo.z &&
              p.z <= bhi.z))
            return m.boxed_bspace_feature(p, features, boxes, controls, e);
        if (!held || !(b == box)) hold(m, features, boxes.box(b), blo, bhi);
        box = b;
        const double margin = 1e-9 * w;
        inner_lo = {blo.x + margin, blo.y + margin, blo.z + margin};
        inner_hi = {bhi.x - margin, bhi.y - margin, bhi.z - margin};
    }
    // Minima do not depend on the order; a bound shaded by a relative 1e-12
    // for rounding never exceeds the size its feature gives in the box.
    double s = m.maxscale;
    for (const Entry& x : entries) {
        if (x.bound - 1e-12 * std::abs(x.bound) >= s) break;
        if (x.size >= s) continue;
        s = std::min(s, x.size + grow * point_ops::dist(p, x.at));
    }
    return controls && controls->length() > 0 ? lower_by_controls(m, s, controls, p, e) : s;
}

void size_field::BoxedWalk::hold(const CoreMesh& m, const LDVector& features, const LVector& list,
                                 const DPoint3& lo, const DPoint3& hi) {
    held = true;
    entries.clear();
    const double start = m.maxscale;
    auto gap = [](double v, double l, double h) { return v < l ? l - v : v > h ? v - h : 0.0; };
    for (int i = 1; i <= list.length(); i++) {
        const int k = list.elem[i];
        if (k < 1 || k > features.len) size_error("Border box names feature %d", k);
        const int n = features.key[k];
        const double f = features.val[k];
        // Nothing at or above the start (nor a NaN) lowers it.
        if (n <= 0 || !(f < start)) continue;
        const DPoint3& x = m.pos.elem[n];
        const DPoint3 d = {gap(x.x, lo.x, hi.x), gap(x.y, lo.y, hi.y), gap(x.z, lo.z, hi.z)};
        entries.push_back({x, f, f + grow * point_ops::norm(d)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.bound < b.bound; });
}

double CoreMesh::border_feature(int n, Evaluator* e) {
    TRACE_FN_HINT("CoreMesh::border_feature", owner_thread);
    const int kind = nodekind.elem[n];
    if (kind == 0) Exec_Error("Interior Node in Border_Feature!");
    if (!domain) Exec_Error("CoreMesh::border_feature: the mesh has no domain");
    const Domain& d = *domain;
    NVector controls;
    controls.name = "bordercontrols";
    auto add = [&](const NVector& spaces) {
        for (int i = 1; i <= spaces.length(); i++)
            if (spaces.elem[i] > 0) controls.add_unique(spaces.elem[i]);
    };
    auto add_region = [&](int r) {
        if (const Region* g = d.regions[r < 0 ? -r : r]) add(g->spaces);
    };
    auto add_edge = [&](int k) {
        if (const Edge* g = d.edges[k < 0 ? -k : k]) add(g->spaces);
    };
    auto add_face = [&](int f) {
        if (const Face* g = d.faces[f < 0 ? -f : f]) add(g->spaces);
    };
    const int id = nbdid.elem[n];
    switch (kind) {
    case 1:
        if (const Joint* j = d.joints[id]) {
            add(j->spaces);
            for (int r : j->regions)
                add_region(r);
            for (int k : j->edges)
                add_edge(k);
            for (int f : j->faces)
                add_face(f);
        }
        break;
    case 2:
        if (const Edge* g = d.edges[id]) {
            add(g->spaces);
            for (int r : g->regions)
                add_region(r);
            for (int f : g->faces)
                add_face(f);
        }
        break;
    case 3:
        if (const Face* f = d.faces[id]) {
            add(f->spaces);
            if (f->left > 0) add_region(f->left);
            if (f->right > 0) add_region(f->right);
        }
        break;
    default:
        break;
    }
    return lower_by_controls(*this, maxscale, &controls, pos.elem[n], e);
}

double size_field::build_border_boxes(CoreMesh& m, int r, ServiceThreadVector* pool) {
    TRACE_FN_HINT("CoreMesh::build_border_boxes", m.owner_thread);
    if (r < 1 || r > m.borderfeatures.length() || m.borderfeatures[r].len == 0) return 0;
    const LDVector& f = m.borderfeatures[r];
    const SizeSettings settings(m);
    const double g = settings.grow3d;
    m.validborderboxes = 0;
    DRect3 local;
    DRect3& box = m.domain && m.domain->regions[r] ? m.domain->regions[r]->box : local;
    box.clear();
    double mean = 0;
    int count = 0;
    for (int l = 1; l <= f.len; l++)
        if (f.key[l] > 0) {
            box.include(m.pos.elem[f.key[l]]);
            mean += f.val[l];
            ++count;
        }
    if (count == 0) return 0;
    mean /= count;
    const bool timing = timing_switch.load();
    const int start = timing ? GlobalData::elapsed_ms(0) : 0;
    if (m.borderboxes.count < r) m.borderboxes.resize(r, std::max<int>(r, m.borderboxes.capacity));
    BoxArray& b = m.borderboxes[r];
    const double s =
        b.build({box.xmin, box.ymin, box.zmin}, {box.xmax, box.ymax, box.zmax}, mean, 0);
    // Per box the features that can give the least size in it (the index
    // answers as the loop over the list does).
    const FeatureIndex* index = nullptr;
    if (f.len >= FeatureIndex::least_features && g >= 0) {
        index = &feature_index(m, f);
    }
    // Each box's list is its own: the boxes go to the pool in any split.
    const int ny = b.ny, nz = b.nz;
    pool_loop::run(
        pool, b.nx * ny * nz, "CoreMesh::build_border_boxes",
        [&](int first, int last) {
            std::vector<int> marked;
            for (int box = first - 1; box < last; box++) {
                const int i = box / (ny * nz) + 1, j = box / nz % ny + 1, k = box % nz + 1;
                const DPoint3 c = {b.origin.x + (i - 0.5) * s, b.origin.y + (j - 0.5) * s,
                                   b.origin.z + (k - 0.5) * s};
                if (index)
                    index->box_items(c, s, m.maxscale, g, marked);
                else
                    size_field::box_items_loop(m, f, c, s, m.maxscale, g, marked);
                LVector& items = b.boxes[i][j][k];
                items.resize(0, std::max<int>(items.capacity(), int(marked.size())));
                for (int l : marked)
                    items.push(l);
            }
        },
        pooled_boxes);
    if (timing) fprintf(m.log_file(), "borderboxes TIME = %d MS\n", GlobalData::elapsed_ms(start));
    m.validborderboxes = 1;
    return s;
}

double CoreMesh::build_border_boxes(int r) {
    return size_field::build_border_boxes(*this, r, nullptr);
}
