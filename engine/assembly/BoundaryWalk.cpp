/*
 * Visits the entities that carry boundary conditions, loading the evaluator with one cell at a
 * time and calling a visitor for each condition code that applies. The side and leg walks go
 * through enter, which finds the entity's slot in the cell, and then place either the quadrature
 * points of the whole entity or one point per local coefficient; visit_codes filters the codes
 * with take_code. Point nodes get their cell from the mesh, and periodic pairs are handed over
 * without an evaluator. Each load overwrites the cell data, so a visitor has to finish with them
 * before it returns.
 */
#include "assembly/BoundaryWalk.h"

#include <cmath>

#include "analysis/Equation.h"
#include "analysis/Formulas.h"
#include "assembly/AssemblyCall.h"
#include "assembly/CellStaging.h"
#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "system/BCTables.h"
#include "runtime/UIServices.h"
#include "trees/Tree.h"
#include "vocabulary/BCSet.h"

void DeferredValues::arm(CellPartition& partition, AssemblyCall& call, Walk walk) {
    const PDEData& pd = call.pd;
    // Returning here leaves the partition without a tail and done false, which tells the calling
    // thread to walk for itself.
    if (pd.vbcsides.length() == 0 || !pd.job || !pd.job->pool || pd.job->pool->count() <= 1) return;
    partition.tail = [this, &call, walk](int thread) {
        try {
            EvaluatorGuard e(call.take_evaluator(thread));
            walk(call, *e, loads);
            // Set last, so a walk that throws half way is not taken for finished; its partial
            // loads are dropped below.
            done = true;
        } catch (...) {
            // The calling thread walks again and meets the failure itself.
            loads.clear();
        }
    };
}

namespace boundary_walk {

namespace {

constexpr int side_contact = 0x8, cell_contact = 0x100;

bool natural_kind(int k) {
    return k == bc_nat || k == bc_jmp;
}
bool value_kind(int k) {
    return k == bc_val || k == bc_vel;
}
bool point_kind(int k) {
    return k != bc_jmp;
}

// The code's variable, equation and record when the walk takes it.
bool take_code(const AssemblyCall& call, int code, int region, bool (*kinds)(int),
               BoundaryCode& out) {
    const int v = bc_code_variable(code);
    const int p = call.position(v);
    if (!p) return false;
    const SetEntry& entry = call.set[(size_t)p - 1];
    if (!entry.eq || entry.eq->point_equation) return false;
    if (!entry.global && !call.on_boundary(v, region)) return false;
    const BCRecord& record = call.formulas.bc_sets.list.record(bc_code_record(code));
    if (!kinds(record.kind)) return false;
    out.variable = v;
    out.entry = &entry;
    out.record = &record;
    out.kind = record.kind;
    // An index into the record's own lists, the q of condition_tree, and not the mesh's region
    // number.
    out.region = record.region_index(region);
    return true;
}

// A simplex has dim + 1 sides, so a triangle is searched over 3 slots and a tetrahedron over 4; 0
// means the cell does not hold the side.
int side_slot(const CompMesh& m, int c, int s) {
    for (int k = 1; k <= m.dim + 1; k++)
        if (m.sidix(c, k) == s) return k;
    return 0;
}

int leg_slot(const CompMesh& m, int c, int l) {
    for (int k = 1; k <= 6; k++)
        if (m.legix(c, k) == l) return k;
    return 0;
}

// Resets the failing expression too, so that an error in the new cell is not placed at a tree of
// the last one.
void load(AssemblyCall& call, Evaluator& e, int c) {
    call.mesh.load_cell(e.cx, c);
    e.load_slices();
    e.current = e.context = nullptr;
}

// Cell c loaded for the visit of a side or leg (list position p); false when
// the cell does not hold it.
bool enter(AssemblyCall& call, Evaluator& e, int p, int entity, int c, bool leg,
           BoundaryVisit& at) {
    load(call, e, c);
    at = BoundaryVisit();
    at.position = p;
    at.entity = entity;
    at.cell = c;
    at.slot = leg ? leg_slot(call.mesh, c, entity) : side_slot(call.mesh, c, entity);
    if (at.slot && !leg) at.neighbour = call.mesh.nabor(c, at.slot);
    return at.slot != 0;
}

// Every 256th entity: the light interrupt poll and the time lines.
void poll(AssemblyCall& call, int position, bool on_worker = false) {
    if (position % 256 != 0) return;
    call.pd.test_interrupt(thread_number());
    if (!on_worker) call.pd.show_times(call.pd.elapsed_line, false);
}

// The contact pairing of a side seen from cell c across slot k: the image cell
// loaded into the second evaluator, the surface points paired in reverse
// order, and per local coefficient of c its image coefficient.
bool pair_contact(AssemblyCall& call, Evaluator& e, Evaluator& image, int s, int c, int k,
                  LVector& images) {
    CompMesh& m = call.mesh;
    // An image cell is stored negated across the side: a neighbour of -17 is cell 17. The caller
    // has already checked the sign.
    const int mc = -m.nabor(c, k), k2 = m.image_slot(c, k);
    if (!k2) return false;
    load(call, image, mc);
    image.quadrature.surface_weights();
    // Both cells need their surface points placed before pairing; those of e were placed by
    // natural_sides. A successful pairing has to be undone with unpair_side after the visit.
    e.quadrature.pair_side(k, image.quadrature, k2);
    const int n_local = e.cx.ecofix.length();
    images.resize(n_local, n_local);
    images.fill(0);
    PairList pairs;
    // The pairs are in global coefficient numbers, while images goes by local number: with
    // ecofix[2] = 40 and a pair (40, 95), images[2] becomes 95. Unpaired entries stay 0.
    m.find_images(pairs, s, m.sidix(mc, k2), 0);
    for (int i = 1; i <= pairs.count(); i++)
        for (int j = 1; j <= n_local; j++)
            if (e.cx.ecofix[j] == pairs[i].first) images[j] = pairs[i].second;
    return true;
}

// The codes of one visit, each evaluation failure listed under the heading.
void visit_codes(AssemblyCall& call, Evaluator& e, const char* heading, const LVector& codes,
                 bool (*kinds)(int), const BoundaryVisit& at, const Visitor& visit) {
    const int region = e.cx.region;
    for (int p = 1; p <= codes.length(); p++) {
        BoundaryCode code;
        if (!take_code(call, codes[p], region, kinds, code)) continue;
        try {
            visit(at, code);
        } catch (RTException& x) {
            // Recorded here because e still holds the failing expression; the rethrow ends the
            // walk whether or not there is a heading.
            if (heading) call.failed(e, x, heading, thread_number(), false);
            throw;
        }
    }
}

// The local coefficients of the visited side or leg, the point placed at each.
void each_coefficient(AssemblyCall& call, Evaluator& e, int mask, bool leg, BoundaryVisit& at,
                      const std::function<void()>& body) {
    LVector select;
    call.mesh.select_local_coefs(select, mask, 3);
    for (int s = 1; s <= select.length(); s++) {
        const int i = select[s];
        // The same visit and point are overwritten for each coefficient, so a visitor must copy
        // what it keeps.
        at.local = i;
        at.coefficient = e.cx.ecofix[i];
        CellPoint& p = e.cx.point;
        p.set_local(call.mesh.coef_shape(i, at.cell, nullptr, nullptr));
        if (leg)
            p.leg = (uint8_t)at.slot;
        else
            p.side = (uint8_t)at.slot;
        body();
    }
}

} // namespace

// When v is active on one side only, take_code refuses the code from the other cell, so this one
// must give the whole value and not half. Image cells count as neighbours too, hence the abs.
bool shared_side(const AssemblyCall& call, const BoundaryVisit& at, int v) {
    if (at.neighbour == 0) return false;
    const int other = std::abs(at.neighbour);
    return call.on_boundary(v, call.mesh.cellreg.elem[other]);
}

const Tree* condition_tree(const BCRecord& record, int q, int w) {
    if (w == 0) return record.terms2.get(q);
    return tree_at(record.lists1, q, w);
}

const Tree* value_tree(const Tree* t) {
    return t && t->op == op::bintegral ? t->c1() : t;
}

void natural_sides(AssemblyCall& call, Evaluator& e, Evaluator& image, const char* heading,
                   const Visitor& visit) {
    TRACE_FN("boundary_walk::natural_sides");
    CompMesh& m = call.mesh;
    PDEData& pd = call.pd;
    LVector images;
    for (int p = 1; p <= pd.nbcsides.length(); p++) {
        const int s = pd.nbcsides[p];
        for (int which = 1; which <= 2; which++) {
            const int c = m.sidecells(s, which);
            BoundaryVisit at;
            if (c < 1 || !enter(call, e, p, s, c, false, at)) continue;
            e.quadrature.surface_weights();
            // If the pairing fails, the side is visited as an ordinary natural one with images
            // null. The vector is reused from side to side, so its contents hold only during the
            // visit.
            const bool contact = (m.sideflags.elem[s] & side_contact) && at.neighbour < 0 &&
                                 pair_contact(call, e, image, s, c, at.slot, images);
            if (contact) at.images = &images;
            visit_codes(call, e, heading, pd.nbcsidemap[p], natural_kind, at, visit);
            if (contact) e.quadrature.unpair_side(at.slot);
        }
        poll(call, p);
    }
}

void value_sides(AssemblyCall& call, Evaluator& e, const char* heading, const Visitor& visit,
                 bool on_worker) {
    TRACE_FN("boundary_walk::value_sides");
    CompMesh& m = call.mesh;
    PDEData& pd = call.pd;
    for (int p = 1; p <= pd.vbcsides.length(); p++) {
        const int s = pd.vbcsides[p];
        for (int which = 1; which <= 2; which++) {
            const int c = m.sidecells(s, which);
            BoundaryVisit at;
            if (c < 1 || !enter(call, e, p, s, c, false, at)) continue;
            // One load of the cell serves all its coefficients on the side. Nothing removes
            // repeats: a coefficient on a side between two cells is visited from each.
            each_coefficient(call, e, m.side_mask(at.slot), false, at, [&] {
                visit_codes(call, e, on_worker ? nullptr : heading, pd.vbcsidemap[p], value_kind,
                            at, visit);
            });
        }
        poll(call, p, on_worker);
    }
}

void natural_legs(AssemblyCall& call, Evaluator& e, const char* heading, const Visitor& visit) {
    TRACE_FN("boundary_walk::natural_legs");
    CompMesh& m = call.mesh;
    PDEData& pd = call.pd;
    for (int p = 1; p <= pd.nbclegs.length(); p++) {
        const int l = pd.nbclegs[p];
        const LVector& cells = m.legcells[l];
        int c = 0;
        // A single cell keeps the leg's integral from being counted several times; its region
        // alone decides which codes take_code lets through.
        for (int i = 1; i <= cells.length() && !c; i++)
            if (cells[i] > 0) c = cells[i];
        BoundaryVisit at;
        if (c && enter(call, e, p, l, c, true, at)) {
            e.quadrature.leg_weights(at.slot);
            visit_codes(call, e, heading, pd.nbclegmap[p], natural_kind, at, visit);
        }
        poll(call, p);
    }
}

void value_legs(AssemblyCall& call, Evaluator& e, const char* heading, const Visitor& visit) {
    TRACE_FN("boundary_walk::value_legs");
    CompMesh& m = call.mesh;
    PDEData& pd = call.pd;
    for (int p = 1; p <= pd.vbclegs.length(); p++) {
        const int l = pd.vbclegs[p];
        const LVector& cells = m.legcells[l];
        // With every cell visited, a condition is still met when its variable is inactive in the
        // first cell's region.
        for (int i = 1; i <= cells.length(); i++) {
            const int c = cells[i];
            BoundaryVisit at;
            if (c < 1 || !enter(call, e, p, l, c, true, at)) continue;
            each_coefficient(call, e, CoreMesh::leg_mask(at.slot), true, at, [&] {
                visit_codes(call, e, heading, pd.vbclegmap[p], value_kind, at, visit);
            });
        }
        poll(call, p);
    }
}

void points(AssemblyCall& call, Evaluator& e, Evaluator& image, const Visitor& visit) {
    TRACE_FN("boundary_walk::points");
    CompMesh& m = call.mesh;
    PDEData& pd = call.pd;
    for (int p = 1; p <= pd.pointbcnodes.length(); p++) {
        const int n = pd.pointbcnodes[p];
        if (m.nodekind.elem[n] != 1) Parse_Error("Point BC Node is not a Joint");
        // The 0 leaves the choice of cell to the mesh; further down, the image node is loaded in
        // the given cell mc instead.
        const int a = m.load_node_context(e.cx.point, n, 0);
        if (!a) continue;
        e.load_slices();
        e.current = e.context = nullptr;
        bool linked = false;
        // On a contact cell, the first side whose image cell has a node at the same place joins
        // the points of the two evaluators, each reaching the other through neighbour. Later sides
        // are then not tried.
        if (m.cellflags.elem[a] & cell_contact)
            for (int k = 1; k <= m.dim + 1 && !linked; k++) {
                const int mc = -m.nabor(a, k);
                if (mc <= 0) continue;
                // The image cell's own node at this point.
                int twin = 0;
                // The image cell has its own node number for this point, so the match is by
                // position, within 1e-9 in the mesh's length unit.
                for (int j = 1; j <= m.dim + 1 && !twin; j++) {
                    const int q = m.nodix(mc, j);
                    const DPoint3 &x = m.pos.elem[q], &y = m.pos.elem[n];
                    if (std::hypot(x.x - y.x, x.y - y.y, x.z - y.z) <= 1e-9) twin = q;
                }
                if (!twin || !m.load_node_context(image.cx.point, twin, mc)) continue;
                image.load_slices();
                e.cx.point.side = (uint8_t)k;
                // The image's side is the one that looks back at cell a, which is stored negated
                // as well.
                for (int j = 1; j <= m.dim + 1; j++)
                    if (m.nabor(mc, j) == -a) image.cx.point.side = (uint8_t)j;
                e.cx.point.neighbour = &image.cx.point;
                image.cx.point.neighbour = &e.cx.point;
                linked = true;
            }
        BoundaryVisit at;
        at.position = p;
        at.entity = n;
        at.cell = a;
        at.coefficient = m.nodecoflist.length() > 0 ? m.nodecoflist[1][n] : 0;
        visit_codes(call, e, nullptr, pd.pointbcmap[p], point_kind, at, visit);
        // Both points are used again for the next node, which must not inherit this link.
        if (linked) {
            e.cx.point.neighbour = nullptr;
            image.cx.point.neighbour = nullptr;
        }
    }
}

void periodic_pairs(AssemblyCall& call,
                    const std::function<void(int a, int b, int k, int r, double f)>& visit) {
    TRACE_FN("boundary_walk::periodic_pairs");
    PDEData& pd = call.pd;
    if (pd.periodic_pairs.length() == 0) return;
    const PeriodicMapSource* maps = periodic_map_source(pd);
    if (!maps)
        Exec_Error("The mesh has periodic pairs, but the periodic maps of the domain are not "
                   "available in this build");
    for (int map = 1; map <= pd.periodic_pairs.length(); map++) {
        const LVector& list = pd.periodic_pairs[map];
        // The list is flat: 4, 19, 7, 22 holds the pairs (4, 19) and (7, 22), and a lone last
        // entry is passed over.
        for (int i = 1; i + 1 <= list.length(); i += 2) {
            const int a = list[i], b = list[i + 1];
            if (a == b) continue;
            for (int k = 1; k <= call.F; k++) {
                if (pd.variables[k].moves) continue;
                const int r = maps->partner(map, k);
                const double f = maps->factor(map, k);
                // An r outside 1..V has position 0 and so no equation, which skips it here as
                // well.
                if (f == 0 || !call.equation(k) || !call.equation(r)) continue;
                visit(a, b, k, r, f);
            }
        }
    }
}

} // namespace boundary_walk
