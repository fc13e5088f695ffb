// The builds of one- and two-dimensional domains and their last steps:
// materials, the regions of joints, fixed points, flat surfaces, the tables of
// active variables.
#include "geometry/DomainAnalysis.h"

#include <cstdlib>

#include "domain/Domain.h"
#include "geometry/DomainIndex.h"
#include "geometry/DomainPictures.h"
#include "geometry/PeriodicMaps.h"
#include "geometry/SizeFeatures.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "symbolic/Classifier.h"
#include "symbolic/Differentiator.h"
#include "trees/Tree.h"
#include "vocabulary/BCSet.h"
#include "vocabulary/Parameter.h"

namespace {

BCSetTable& sets_of(const DomainContext& c) {
    if (!c.bc_sets) Exec_Error("The domain build has no boundary-condition sets");
    return *c.bc_sets;
}

} // namespace

DomainAnalysis::DomainAnalysis(Domain& domain, const DomainContext& context)
    : d(domain), ctx(context) {}

// The active-variable table is filled last here, whereas the one-dimensional build fills it before
// mapping the jumps.
bool DomainAnalysis::build_2d_domain() {
    TRACE_FN("Domain::build_2d_domain");
    domain_analysis2();
    d.map_jumps2(sets_of(ctx));
    if (ctx.review()) DomainPictures(d, ctx).domain_review();
    SizeFeatures(d, ctx).check_history_points();
    PeriodicMaps(d, ctx).periodic_edges();
    fill_varactive();
    return true;
}

// Brings edges, regions and joints into their final form. Materials are sorted before the joints
// receive their region lists, and joints are qualified last, once edges have been split, merged
// and joined.
void DomainAnalysis::domain_analysis2() {
    TRACE_FN("Domain::domain_analysis2");
    d.exclusions.resize(0, d.exclusions.capacity());
    for (int r = 1; r <= d.regions.count; ++r)
        if (d.regions[r]->kind == excludereg) d.exclusions.push(r);
    PeriodicMaps(d, ctx).get_periodic_transforms(2);
    // Splitting depends on feature_induction here, while build_1d_domain splits in every case.
    if (d.feature_induction > 0) split_edges();
    merge_edges();
    d.edges.joinings();
    d.bound_regions();
    check_closed_regions();
    tag_edges();
    d.joint_bcs(sets_of(ctx), ctx.field_variables());
    sort_materials();
    find_reglist();
    qualify_joints();
}

// Works out the links between edges, joints and regions itself: regions are first entered on their
// edges, then passed on from the edges to the joints at their ends.
bool DomainAnalysis::build_1d_domain() {
    TRACE_FN("Domain::build_1d_domain");
    split_edges();
    merge_edges();
    for (int r = 1; r <= d.regions.count; ++r) {
        const Region& reg = *d.regions[r];
        if (reg.kind != includereg) continue;
        d.for_region_edges(reg, [&](int k) {
            // Edge references carry a sign, so the absolute value gives the edge number.
            Edge& e = d.edges.at(std::abs(k));
            e.regions.add_unique(r);
            // Both sides name the same region. If two included regions share an edge, the sides
            // keep the later one while the region list holds both.
            e.side[0] = e.side[1] = r;
        });
    }
    // Edge lists are emptied and rebuilt below; the joints' region lists are only added to.
    for (int i = 1; i <= d.joints.count; ++i) {
        LVector& list = d.joints.at(i).edges;
        list.resize(0, list.capacity());
    }
    for (int i = 1; i <= d.edges.count; ++i) {
        const Edge& e = d.edges.at(i);
        // An end numbered 0 or less has no joint to update. If both ends are the same joint,
        // add_unique still lists the edge there once.
        for (int j : {e.start, e.end}) {
            if (j <= 0) continue;
            Joint& joint = d.joints.at(j);
            joint.edges.add_unique(i);
            joint.regions.merge(e.regions);
        }
    }
    fill_varactive();
    d.map_jumps1(sets_of(ctx));
    PeriodicMaps maps(d, ctx);
    maps.get_periodic_transforms(1);
    maps.periodic_joints();
    return true;
}

// Sizes the global table if there is one, then copies each region's activity flags into the
// problem's table of variables by regions. Without a problem only the first part is done.
void DomainAnalysis::fill_varactive() {
    if (BVector* g = ctx.global_active) {
        int globals = ctx.global_variables();
        g->resize(globals, globals);
    }
    PDEData* pd = ctx.problem;
    if (!pd) return;
    int nv = ctx.field_variables(), nr = d.regions.count;
    pd->varactive.name = "varactive";
    pd->varactive.resize_all(nv, nr);
    for (int v = 1; v <= nv; ++v)
        for (int r = 1; r <= nr; ++r) {
            const BVector& a = d.regions[r]->varactive;
            // A region whose list is shorter than the variable count has the rest entered as 0.
            pd->varactive[v][r] = v <= a.length() ? a[v] : 0;
        }
}

// Included regions share a material when the same variables are active and their parameters agree,
// surface parameters aside. If regions 1 and 3 agree and 2 differs, they get materials 1, 2 and 1,
// and the count is 2. Regions of other kinds get no number here.
void DomainAnalysis::sort_materials() {
    TRACE_FN("Domain::sort_materials");
    int nr = d.regions.count;
    d.matmap.resize(nr, nr);
    int made = 0;
    auto skipped = [&](int p) {
        return ctx.surface_params && ctx.surface_params->find((uint16_t)p);
    };
    auto same_parameters = [&](const Region& a, const Region& b) {
        // Without a parameter table the active variables alone decide.
        if (!ctx.params) return true;
        const Parameter& table = *ctx.params;
        for (int p = 1; p <= table.count(); ++p) {
            if (skipped(p)) continue;
            if (!Tree::equal(table.lookup(p, a.base, a.layer), table.lookup(p, b.base, b.layer)))
                return false;
        }
        return true;
    };
    for (int r = 1; r <= nr; ++r) {
        Region& reg = *d.regions[r];
        if (reg.kind != includereg) continue;
        int material = 0;
        // Only lower-numbered regions are searched, as these already have their material; the
        // first match ends the search.
        for (int k = 1; k < r && !material; ++k) {
            const Region& other = *d.regions[k];
            if (other.kind != includereg) continue;
            // Lists of unequal length are an error, not a sign of different materials.
            if (other.varactive.length() != reg.varactive.length()) Exec_Error("unequal lengths");
            bool equal = true;
            for (int v = 1; v <= reg.varactive.length() && equal; ++v)
                equal = reg.varactive[v] == other.varactive[v];
            if (equal && same_parameters(other, reg)) material = other.material;
        }
        if (!material) material = ++made;
        reg.material = material;
        d.matmap[r] = material;
    }
    d.material_count = made;
}

// Gives each joint the regions of all its edges, so the edges' own region lists have to be
// complete by now.
void DomainAnalysis::find_reglist() {
    TRACE_FN("Domain::find_reglist");
    RegionLocator locate(d, full_loops);
    for (int i = 1; i <= d.joints.count; ++i) {
        Joint& j = d.joints.at(i);
        for (int k = 1; k <= j.edges.length(); ++k)
            j.regions.merge(d.edges.at(j.edges[k]).regions);
        // A fixed point need not lie on an edge, so its region is looked up from its position.
        if (j.flags & joint_fixpoint) j.regions.add_unique(locate.find_region(j.pos));
    }
}

// Decides anew which joints are live. Being in a joint's edge list is not enough: the edge must be
// live and must start or end at this joint.
void DomainAnalysis::qualify_joints() {
    TRACE_FN("Domain::qualify_joints");
    RegionLocator locate(d, full_loops);
    for (int i = 1; i <= d.joints.count; ++i) {
        Joint& j = d.joints.at(i);
        j.live = 0;
        for (int k = 1; k <= j.edges.length() && !j.live; ++k) {
            const Edge& e = d.edges.at(j.edges[k]);
            if (e.live() && (e.start == i || e.end == i)) j.live = 1;
        }
        // Fixed points go on to a second test: one in no region is reported as an error, and one
        // inside is live even without any edge.
        if (!(j.flags & joint_fixpoint)) continue;
        if (!locate.find_region(j.pos))
            domain_error(&j.source, "Fixed Point is Outside Domain!\nClick 'Controls|Domain "
                                    "Review' to examine domain.");
        j.live = 1;
    }
}

void DomainAnalysis::phoney_sheets() {
    TRACE_FN("Domain::phoney_sheets");
    int nr = d.regions.count;
    for (TreeVector* v : {&d.sheetreg, &d.gradsheet, &d.curvsheet}) {
        v->clear(true);
        v->create(nr, nr);
    }
    for (int r = 1; r <= nr; ++r) {
        Tree* z = Tree::CoordTag(3);
        Tree *grad, *curv;
        // The region is set before the derivatives are formed, so that they are taken with this
        // region current.
        if (ctx.set_region) ctx.set_region(r);
        if (ctx.differentiator) {
            grad = ctx.differentiator->gradient3(z);
            curv = ctx.differentiator->curvature3(grad);
        } else {
            // Without a differentiator the known result is entered directly: z has gradient (0, 0,
            // 1) and no curvature. The vector class is then set by hand.
            grad = new Tree(0.0, 0.0, 1.0);
            curv = new Tree(0.0, 0.0, 0.0);
            grad->value_class = curv->value_class = (uint8_t)ValueClass::Vector;
        }
        if (ctx.classifier) ctx.classifier->classify_value(grad);
        d.sheetreg.set(r, z);
        d.gradsheet.set(r, grad);
        d.curvsheet.set(r, curv);
    }
}

// Copies settings and tolerances but no joints, edges or regions. The surface count comes from the
// target's own sheet names, so these must be in place before the call.
void DomainAnalysis::short_copy(Domain& to, const Domain& from) {
    to.dimension = from.dimension;
    to.smallest_feature = from.smallest_feature;
    to.default_cell = from.default_cell;
    to.feature_factor = from.feature_factor;
    to.regular_mesh = from.regular_mesh;
    to.curved_surface = from.curved_surface;
    to.feature_induction = from.feature_induction;
    to.zperiodic = from.zperiodic;
    to.tol = from.tol;
    to.surface_count = to.sheetnames.length;
}
