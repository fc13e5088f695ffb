// The boundary-condition tabulation, the periodic pairing and the rigid
// coefficients.
#include "system/BCTables.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "analysis/Equation.h"
#include "analysis/Formulas.h"
#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "system/VariableSetList.h"
#include "vocabulary/BCSet.h"

namespace {

// The domain's own periodic maps: the variable map and sign of each.
class DomainMaps : public PeriodicMapSource {
public:
    // Not owned; domain_map_source points it at the maps of the problem in hand before handing the
    // object out.
    PeriodicList* maps = nullptr;
    int map_count() const override { return maps->count; }
    // A variable outside 1..length of the map's table is its own partner, and factor gives it 1,
    // so a short table means plain periodicity for the rest.
    int partner(int m, int v) const override {
        const Periodic& map = maps->at(m);
        return v >= 1 && v <= map.variable_map.length() ? map.variable_map[v] : v;
    }
    double factor(int m, int v) const override {
        const Periodic& map = maps->at(m);
        return v >= 1 && v <= map.sign.length() ? map.sign[v] : 1;
    }
    void set_tolerance(int m, double t) override {
        if (m >= 1 && m <= maps->count) maps->at(m).tolerance = t;
    }
};

// The maps of the problem's domain; none when it holds no map.
const PeriodicMapSource* domain_map_source(PDEData& pd) {
    if (!pd.domain || pd.domain->periodics.count == 0) return nullptr;
    // One object per thread, repointed on each call: a pointer returned earlier on the same thread
    // then reads the maps of the latest problem, so results must not be kept across calls.
    static thread_local DomainMaps source;
    source.maps = &pd.domain->periodics;
    return &source;
}

// Cell marks.
constexpr int cell_on_boundary = 0x2, cell_condition = 0x80, cell_contact = 0x100,
              cell_constraint = 0x20;
// Side marks.
constexpr int side_value = 0x2, side_natural = 0x4, side_contact = 0x8, side_periodic = 0x10,
              side_explicit = 0x20, side_warped = 0x40;
// Leg marks.
constexpr int leg_value = 2, leg_other_value = 0x8, leg_natural = 0x4, leg_contact = 0x10;
// Lies within the 0x1E bits that tabulate_bcs clears on the nodes before marking.
constexpr int node_contact = 0x8;

// The level sits in bits 8 and 9 of the coefficient flags and runs from 0 to 3; flags 0x204 give
// level 2, with kind 4 in the low three bits.
int coefficient_level(const CompMesh& m, int c) {
    return (m.ucofflags.elem[c] >> 8) & 3;
}

// Creates slot k on first use and returns the same object afterwards. Old rows are still in it
// then, so callers reset it before appending.
VariableSetList& table(PDEData& pd, int k, const char* name) {
    if (!pd.variable_sets[k])
        pd.variable_sets[k] =
            Owned<VariableSetList>(new VariableSetList(0, 0, name), &owned_delete<VariableSetList>);
    return *pd.variable_sets[k];
}

// Entity e with the code, appended to the list and its code map (a new entry
// when e is not the last one listed).
void add_code(LVector& list, LVector2& map, int e, int code) {
    // Only the last entry is compared, so all codes of one entity must be added in a row, as the
    // passes do by looping over variables inside the entity loop. Side 7 with conditions on
    // variables 1 and 3 gives one list entry and one map row of two codes.
    if (list.length() == 0 || list[list.length()] != e) {
        list.push(e);
        const int row = map.push_row();
        // The row starts at length 0, so it holds just the codes pushed from here on.
        map.rows[row].len = 0;
        map.rows[row].name = map.name;
    }
    // List and map grow together: row r of the map holds the codes of entity list[r].
    map.rows[map.length()].push(code);
}

// Drops the entries but keeps the list's capacity for the next tabulation. Both must be emptied
// together, since add_code relies on their rows matching.
void empty(LVector& list, LVector2& map) {
    list.resize(0, list.capacity());
    map.clear_rows();
    map.len = 0;
}

// The periodic map that a boundary entity names: its image-of map, else the
// first map it is master of.
int entity_map(const Domain& d, int e) {
    // Joints, edges or faces are read according to the dimension. A missing entity or another
    // dimension gives 0, and the pairing drops pairs of map 0.
    switch (d.dimension) {
    case 1: {
        const Joint* j = d.joints[e];
        return !j ? 0 : j->image_of ? j->image_map : j->master[0];
    }
    case 2: {
        const Edge* g = d.edges[e];
        return !g ? 0 : g->image_of ? g->image_map : g->periodic[0];
    }
    case 3: {
        const Face* f = d.faces[e];
        return !f ? 0 : f->image_of ? f->image_map : f->master;
    }
    default:
        return 0;
    }
}

// Whether the boundary entity is the image of a master.
bool entity_image(const Domain& d, int e) {
    // One dimension falls to the default: the pairing of nodes there does not ask which end is the
    // image.
    switch (d.dimension) {
    case 2: {
        const Edge* g = d.edges[e];
        return g && g->image_of;
    }
    case 3: {
        const Face* f = d.faces[e];
        return f && f->image_of;
    }
    default:
        return false;
    }
}

// In two dimensions the edge's own flag decides; in three, a face counts when it is an image or
// names an image map. One dimension gives false, as periodic nodes are found by Tabulation::nodes
// instead.
bool entity_periodic(const Domain& d, int e) {
    switch (d.dimension) {
    case 2: {
        const Edge* g = d.edges[e];
        return g && (g->flags & edge_periodic);
    }
    case 3: {
        const Face* f = d.faces[e];
        return f && (f->image_of || f->image_map);
    }
    default:
        return false;
    }
}

bool region_active(const Domain& d, const CompMesh& m, int c, int v) {
    // Covers the missing neighbour of an outer side, whose cell number is below 1: it never makes
    // a variable active.
    if (c < 1 || c > m.ncells) return false;
    const Region* r = d.regions[m.cellreg.elem[c]];
    if (!r || v > r->varactive.length()) return true; // no status table: every variable active
    // Only status 1 counts as active here; 0 and the explicit status 2 do not.
    return r->varactive[v] == 1;
}

// The local slot of side s in cell c (0 when c does not hold it).
int side_slot_of(const CompMesh& m, int c, int s) {
    // A cell of dimension d has d + 1 sides: 3 in two dimensions, 4 in three.
    const int n = m.dim + 1;
    for (int k = 1; k <= n; k++)
        if (m.sidix(c, k) == s) return k;
    return 0;
}

// The coefficients of local side k of cell c; in one dimension the node's.
void side_cofs(const CompMesh& m, LVector& cofix, int c, int k) {
    if (m.dim == 1) {
        cofix.resize(0, cofix.capacity());
        // The side opposite local node k of a segment is its other node, so side 1 reads node 2
        // and side 2 reads node 1.
        const int n = m.nodix(c, 3 - k);
        for (int j = 1; j <= m.nodecoflist.length(); j++)
            cofix.push(m.nodecoflist[j][n]);
        return;
    }
    m.side_coefficients(cofix, c, k);
}

// The working state of one tabulate_bcs call. The four passes write lists and marks straight into
// the problem and the mesh, while valcoftag and jumpcoftag gather bits by coefficient and
// variable, which tabulate_bcs compacts into tables at the end.
struct Tabulation {
    PDEData& pd;
    CompMesh& mesh;
    Domain& domain;
    const BCSetTable& sets;
    const BCList& records;
    const int F;
    const bool fill;
    const bool contact;
    VariableSetList valcoftag, jumpcoftag;
    // cofimage leads from a contact coefficient to its image and cofreimage back; both are sized
    // only with contact conditions. cofix is scratch that each side or leg refills.
    LVector cofimage, cofreimage, cofix, snodes;
    PairList pairs;

    // Dereferences mesh, domain and formulas, so tabulate_bcs checks all three first. The bit
    // tables stay unsized until it resets them.
    Tabulation(PDEData& p, bool f)
        : pd(p), mesh(*p.mesh), domain(*p.domain), sets(p.formulas->bc_sets), records(sets.list),
          F(p.variables.field_count()), fill(f), contact(p.contact_conditions != 0) {
        cofix.name = "cofix";
        snodes.name = "snodes";
        cofimage.name = "cofimage";
        cofreimage.name = "cofreimage";
    }

    // The highest coefficient level that variable v uses on this mesh; mark_values skips levels
    // above it.
    int order(int v) const { return pd.variables.order_class(v, mesh.order); }
    int kind(int b) const { return records.record(b).kind; }

    // Marks bit v (and "cofvbc" with b) of the listed coefficients up to the level.
    void mark_values(int v, int b, int level, bool record_b) {
        // For a level limit of 1, coefficients of level 0 and 1 are marked and those of level 2 or
        // 3 skipped. A coefficient met again keeps its bit but takes the newer record number in
        // cofvbc, so the order of the passes matters.
        for (int i = 1; i <= cofix.length(); i++) {
            const int c = cofix[i];
            if (c < 1 || coefficient_level(mesh, c) > level) continue;
            valcoftag.set(c, v);
            if (record_b && fill) pd.cofvbc[v][c] = (uint16_t)b;
        }
    }

    void sides();
    void legs();
    void nodes();
    void constraints();
};

void Tabulation::sides() {
    const bool images = mesh.keepsideimage && mesh.sideimage.length() > 0;
    for (int s = 1; s <= mesh.nsides; s++) {
        if (!(mesh.sideflags.elem[s] & 1)) continue;
        const int e = mesh.sbdid.elem[s];
        if (e <= 0) continue;
        const int c1 = mesh.sidecells(s, 1), c2 = mesh.sidecells(s, 2);
        if (c1 < 1) continue;
        mesh.cellflags.elem[c1] |= cell_on_boundary;
        if (c2 > 0) mesh.cellflags.elem[c2] |= cell_on_boundary;
        // The side's coefficients are read through its first cell, so the local slot there is
        // needed.
        const int k = side_slot_of(mesh, c1, s);
        if (k == 0) continue;
        side_cofs(mesh, cofix, c1, k);
        // The image side of s, or 0 when the mesh keeps no images or the list is too short.
        const int w = images && s <= mesh.sideimage.length() ? mesh.sideimage.elem[s] : 0;
        // Both sides are marked periodic, but only s is listed here; its partner is looked up
        // again when the pairs are built.
        if (w > 0 && w <= mesh.nsides && entity_periodic(domain, mesh.sbdid.elem[w])) {
            pd.pbcsides.push(s);
            mesh.sideflags.elem[s] |= side_periodic;
            mesh.sideflags.elem[w] |= side_periodic;
        }
        for (int v = 1; v <= F; v++) {
            // A side between two regions keeps the condition if the variable is active on either
            // side of it.
            if (!region_active(domain, mesh, c1, v) && !region_active(domain, mesh, c2, v))
                continue;
            const int b = domain.find_surf_bc(e, v, sets);
            if (b < 1) continue;
            const int kd = kind(b);
            mesh.cellflags.elem[c1] |= cell_condition;
            if (c2 > 0) mesh.cellflags.elem[c2] |= cell_condition;
            const int code = bc_code(b, v);
            // Every value kind is listed and fixes coefficients, but only bc_val sets side_value
            // and records its number in cofvbc. Kinds that are neither value nor explicit go to
            // the natural list, contact conditions included.
            if (is_value_kind(kd)) {
                add_code(pd.vbcsides, pd.vbcsidemap, s, code);
                if (kd == bc_val) mesh.sideflags.elem[s] |= side_value;
                mark_values(v, b, order(v), kd == bc_val);
            } else if (kd == bc_expl) {
                add_code(pd.xbcsides, pd.xbcsidemap, s, code);
                mesh.sideflags.elem[s] |= side_explicit;
            } else {
                add_code(pd.nbcsides, pd.nbcsidemap, s, code);
                if (kd == bc_nat) mesh.sideflags.elem[s] |= side_natural;
                if (kd != bc_jmp) continue;
                mesh.sideflags.elem[s] |= side_contact;
                mesh.cellflags.elem[c1] |= cell_contact;
                if (c2 > 0) mesh.cellflags.elem[c2] |= cell_contact;
                // Also passes over sides without an image, where w is 0. With sides 4 and 9 as
                // images of each other, the work is done at 4 and skipped at 9.
                if (!contact || w <= s) continue; // paired once, from the lower side
                mesh.find_images(pairs, s, w, 0);
                for (int i = 1; i <= pairs.count(); i++) {
                    const int a = pairs[i].first, im = pairs[i].second;
                    if (a < 1 || im < 1) continue;
                    // Only the coefficient on side s gets the bit, so each tie later yields one
                    // row, with its partner taken from cofimage.
                    jumpcoftag.set(a, v);
                    cofimage[a] = im;
                    cofreimage[im] = a;
                }
            }
        }
    }
}

void Tabulation::legs() {
    // Legs carry conditions of their own only in three dimensions, where they lie on domain edges.
    if (mesh.dim != 3 || mesh.nlegs == 0 || mesh.legkind.length() == 0) return;
    for (int l = 1; l <= mesh.nlegs; l++) {
        if (mesh.legkind.elem[l] != 2) continue;
        const int d = mesh.lbdid.elem[l];
        const Edge* edge = domain.edges[d];
        if (!edge || l > mesh.legcells.length() || mesh.legcells[l].length() == 0) continue;
        // One cell that holds the leg is enough, since it only serves to find the leg's
        // coefficients; the loop below finds the leg among the cell's six.
        const int c = mesh.legcells[l][1];
        int slot = 0;
        for (int k = 1; k <= 6 && !slot; k++)
            if (mesh.legix(c, k) == l) slot = k;
        if (!slot) continue;
        mesh.leg_coefficients(cofix, c, slot);
        for (int v = 1; v <= F; v++) {
            const int b = domain.edge_bc_kind(d, v, sets); // the edge's record index
            if (b == 0) continue;
            bool on_face = false;
            // A record that also belongs to an adjoining face is left to that face's sides. If the
            // faces carry records 5 and 8, an edge record 5 is skipped, while an edge record 6 is
            // tabulated here.
            for (int i = 1; i <= edge->faces.length() && !on_face; i++)
                on_face = domain.find_face_bc(edge->faces[i], v, sets) == b;
            if (on_face) continue;
            const int kd = kind(b), code = bc_code(b, v);
            if (is_value_kind(kd)) {
                add_code(pd.vbclegs, pd.vbclegmap, l, code);
                mesh.legflags.elem[l] |= kd == bc_val ? leg_value : leg_other_value;
                // Level 3 is the highest there is, so unlike on sides no coefficient is held back
                // by the variable's order.
                mark_values(v, b, 3, kd == bc_val);
            } else if (kd == bc_nat || kd == bc_jmp) {
                add_code(pd.nbclegs, pd.nbclegmap, l, code);
                mesh.legflags.elem[l] |= kd == bc_nat ? leg_natural : leg_contact;
            }
        }
    }
}

void Tabulation::nodes() {
    for (int n = 1; n <= mesh.nnodes; n++) {
        if (!(mesh.nodeflags.elem[n] & 1) || mesh.nodekind.elem[n] != 1) continue;
        const int j = mesh.nbdid.elem[n];
        const Joint* joint = domain.joints[j];
        if (!joint) continue;
        // In one dimension pbcsides holds node numbers, not sides; tabulate_periodic_bcs reads the
        // list accordingly.
        if (mesh.dim == 1 && (joint->image_of || joint->master[0]) &&
            n <= mesh.nodeimage.length() && mesh.nodeimage.elem[n] > 0)
            pd.pbcsides.push(n);
        for (int v = 1; v <= F; v++) {
            const int b = domain.find_joint_bc(j, v, sets);
            if (b < 1) continue;
            const int kd = kind(b);
            // Other kinds are not point conditions and leave no entry in the node tables.
            if (kd != bc_jmp && kd != bc_vpt && kd != bc_lpt && kd != bc_velpt) continue;
            add_code(pd.pointbcnodes, pd.pointbcmap, n, bc_code(b, v));
            const int c = mesh.nodecoflist.length() > 0 ? mesh.nodecoflist[1][n] : 0;
            // Of the four kinds, only these two fix a value, and they do so on the node's first
            // coefficient. As this pass runs after sides and legs, its record replaces theirs in
            // cofvbc.
            if ((kd == bc_vpt || kd == bc_velpt) && c > 0) {
                valcoftag.set(c, v);
                if (fill) pd.cofvbc[v][c] = (uint16_t)b;
            }
            if (kd == bc_jmp) mesh.nodeflags.elem[n] |= node_contact;
        }
    }
}

void Tabulation::constraints() {
    const EquationList& eqs = pd.formulas->equations;
    for (int i = 1; i <= eqs.length(); i++) {
        const Equation* e = eqs.get(i);
        if (!e || e->kind != equation_constraint) continue;
        for (int c = 1; c <= mesh.ncells; c++) {
            if (!(mesh.cellflags.elem[c] & 1)) continue;
            const int r = mesh.cellreg.elem[c];
            // A volume region flagged by the constraint marks all its cells. A region flagged only
            // for its surface marks just the cells with a side on a flagged edge or face.
            bool mark = e->flag_vregions.test(r);
            if (!mark && e->flag_sregions.test(r))
                for (int k = 1; k <= mesh.dim + 1 && !mark; k++) {
                    const int id = mesh.cell_side_bdid(c, k);
                    mark = id > 0 && (e->flag_edges.test(id) || e->flag_faces.test(id));
                }
            if (mark) mesh.cellflags.elem[c] |= cell_constraint;
        }
    }
}

} // namespace

// Starts out with the domain's own maps. The pairing calls through this pointer each time, so a
// replacement takes effect at the next tabulation.
const PeriodicMapSource* (*periodic_map_source)(PDEData& pd) = domain_map_source;

void BCTables::invalidate(PDEData& pd) {
    // Only the flag changes; the old tables keep their contents until tabulate_bcs refills them.
    pd.bcs_tabulated = 0;
}

void BCTables::tabulate_bcs(PDEData& pd, bool fill) {
    // fill counts only in the call that builds. After a build without it, cofvbc is filled only if
    // invalidate is called first.
    if (pd.bcs_tabulated) return;
    TRACE_FN("Residual::tabulate_bcs");
    if (!pd.mesh) Exec_Error("Boundary conditions are tabulated without a computational mesh");
    if (!pd.domain || !pd.formulas)
        Exec_Error("Boundary conditions are tabulated without a domain and its condition sets");
    CompMesh& mesh = *pd.mesh;
    // The mesh receives the addresses of the two flags, not their values, so the problem object
    // must stay in place while the mesh uses them.
    mesh.bc_built_marks[0] = &pd.bcs_tabulated;
    mesh.bc_built_marks[1] = &pd.coefficient_maps_valid;
    Tabulation t(pd, fill);
    const int C = mesh.meshdof, F = t.F;
    // One row per coefficient, numbered so that row i stands for coefficient i, and one bit per
    // field variable.
    t.valcoftag.reset("valcoftag", C, F);
    t.valcoftag.number_rows();
    if (t.contact) {
        t.jumpcoftag.reset("jumpcoftag", C, F);
        t.jumpcoftag.number_rows();
        t.cofimage.resize(C, C);
        t.cofimage.fill(0);
        t.cofreimage.resize(C, C);
        t.cofreimage.fill(0);
    }
    empty(pd.vbcsides, pd.vbcsidemap);
    empty(pd.nbcsides, pd.nbcsidemap);
    empty(pd.xbcsides, pd.xbcsidemap);
    empty(pd.vbclegs, pd.vbclegmap);
    empty(pd.nbclegs, pd.nbclegmap);
    empty(pd.pointbcnodes, pd.pointbcmap);
    pd.pbcsides.resize(0, pd.pbcsides.capacity());
    pd.nonjump_partners.resize(0, pd.nonjump_partners.capacity());
    if (fill) {
        // Indexed by variable, then coefficient; 0 means that no record was noted.
        pd.cofvbc.resize_all(F, C);
        pd.cofvbc.fill(uint16_t(0));
    }
    // Bit 1 survives, because the node pass tests it to find boundary nodes.
    for (int n = 1; n <= mesh.nnodes; n++)
        mesh.nodeflags.elem[n] &= ~0x1E;
    // Clears the value, natural, contact, periodic and explicit marks. Bit 1, which the side pass
    // tests, and side_warped (0x40), which the rigid coefficients need, are kept.
    for (int s = 1; s <= mesh.nsides; s++)
        mesh.sideflags.elem[s] &= ~0x3E;
    // Legs come after sides and nodes after legs, so on a shared coefficient the condition of the
    // smaller entity ends up in cofvbc.
    t.sides();
    t.legs();
    t.nodes();
    t.constraints();
    // Packs the bits into one row per fixed coefficient: coefficient 12 fixed for variables 1 and
    // 3 becomes a row with value 12 and bits 1 and 3. Loading::map_master reads the rows in this
    // form.
    VariableSetList& vbc = table(pd, 0, "vbccofs");
    vbc.reset("vbccofs", 0, F, 100);
    for (int i = 1; i <= C; i++) {
        if (!t.valcoftag.any_bit(i)) continue;
        const int r = vbc.append(i);
        for (int v = t.valcoftag.next_bit(i, 0); v; v = t.valcoftag.next_bit(i, v))
            vbc.set(r, v);
    }
    // Holds the complement of the jump bits: with three variables and a jump on variable 2, bits 1
    // and 3 are set, the variables that stay tied across the contact. nonjump_partners runs
    // parallel to the rows. Without contact conditions the table is left empty.
    VariableSetList& ties = table(pd, 1, "nonjumpcofs");
    ties.reset("nonjumpcofs", 0, F, 100);
    if (t.contact)
        for (int i = 1; i <= C; i++) {
            if (!t.jumpcoftag.any_bit(i)) continue;
            const int r = ties.append(i);
            pd.nonjump_partners.push(t.cofimage[i]);
            for (int v = 1; v <= F; v++)
                if (!t.jumpcoftag.test(i, v)) ties.set(r, v);
        }
    if (pd.pbcsides.length() > 0) tabulate_periodic_bcs(pd);
    if (pd.MOVING) tabulate_rigid_coefs(pd);
    // Set last, once all the tables above are filled.
    pd.bcs_tabulated = 1;
}

void BCTables::tabulate_periodic_bcs(PDEData& pd) {
    TRACE_FN("Residual::tabulate_periodic_bcs");
    if (pd.pbcsides.length() == 0) return;
    const PeriodicMapSource* maps = periodic_map_source(pd);
    if (!maps)
        Exec_Error("The mesh has periodic sides, but the periodic maps of the domain are not "
                   "available in this build");
    CompMesh& mesh = *pd.mesh;
    const Domain& domain = *pd.domain;
    const int n_maps = maps->map_count();
    pd.periodic_pairs.resize_all(n_maps, 0);
    for (int m = 1; m <= n_maps; m++)
        pd.periodic_pairs[m].resize(0, pd.periodic_pairs[m].capacity());
    // Sized one larger than the map count, because maps are numbered from 1.
    std::vector<std::unordered_set<uint64_t>> seen((size_t)n_maps + 1);
    auto add = [&](int m, int a, int i) {
        if (m < 1 || m > n_maps) return;
        // Packs the ordered pair into one key, a in the high half and i in the low half, so (3, 5)
        // and (5, 3) differ. Neighbouring sides share coefficients and would otherwise list the
        // same pair repeatedly.
        const uint64_t key = (uint64_t)(uint32_t)a << 32 | (uint32_t)i;
        if (!seen[(size_t)m].insert(key).second) return;
        // Pairs lie flat in the list: the first at positions 1 and 2, the second at 3 and 4.
        pd.periodic_pairs[m].push(a);
        pd.periodic_pairs[m].push(i);
    };
    PairList pairs;
    if (mesh.dim == 1) {
        for (int k = 1; k <= pd.pbcsides.length(); k++) {
            const int n = pd.pbcsides[k];
            const int i = mesh.nodeimage.elem[n];
            const int m = entity_map(domain, mesh.nbdid.elem[n]);
            // The source is handed out as const, yet its tolerance has to be written; DomainMaps
            // ignores a map number outside its range.
            const_cast<PeriodicMapSource*>(maps)->set_tolerance(m, 10 * domain.tol.geometric);
            for (int j = 1; j <= mesh.nodecoflist.length(); j++)
                add(m, mesh.nodecoflist[j][n], mesh.nodecoflist[j][i]);
        }
    } else {
        for (int k = 1; k <= pd.pbcsides.length(); k++) {
            const int s = pd.pbcsides[k];
            const int w = mesh.sideimage.elem[s];
            const int m = entity_map(domain, mesh.sbdid.elem[s]);
            // The map carries the master side onto the image side.
            const bool image = entity_image(domain, mesh.sbdid.elem[s]);
            // The search runs from image to master, and the swap below undoes the argument order,
            // so the stored pair starts with the coefficient of s in both cases.
            mesh.find_images(pairs, image ? s : w, image ? w : s, m);
            for (int i = 1; i <= pairs.count(); i++)
                if (image)
                    add(m, pairs[i].first, pairs[i].second);
                else
                    add(m, pairs[i].second, pairs[i].first);
        }
    }
    // The current solution made periodic.  With its variables' links listed
    // (a time run holds each variable's levels and derivatives in turn) the
    // current values of v are its first link; else link v.
    const int F = pd.variables.field_count();
    const bool listed = mesh.varno.length() == mesh.ucoflist.length();
    // With links listed for variables 1, 1, 2, 2, variable 2 gives row 3. A variable without a
    // link gives 0 and is skipped below.
    auto current_row = [&](int v) {
        if (!listed) return v;
        for (int i = 1; i <= mesh.varno.length(); i++)
            if (mesh.varno[i] == v) return i;
        return 0;
    };
    for (int m = 1; m <= n_maps; m++) {
        const LVector& list = pd.periodic_pairs[m];
        for (int v = 1; v <= F; v++) {
            // Mesh-moving variables are not made periodic.
            if (pd.variables[v].moves) continue;
            const double f = maps->factor(m, v);
            const int row = current_row(v);
            if (f == 0 || row < 1 || row > mesh.ucoflist.length() || !mesh.ucoflist.elem[row])
                continue;
            DVector& u = *mesh.ucoflist.elem[row];
            for (int p = 1; p + 1 <= list.length(); p += 2) {
                const int a = list[p], i = list[p + 1];
                // Averages the two values so that u[i] = f * u[a] holds afterwards. For f = 1,
                // values 2 and 4 both become 3; for f = -1, u[a] = 2 and u[i] = -4 become 3 and
                // -3.
                const double d = (f * u[i] + u[a]) * 0.5;
                u[a] = d;
                u[i] = d * f;
            }
        }
    }
}

void BCTables::tabulate_rigid_coefs(PDEData& pd) {
    TRACE_FN("Residual::tabulate_rigid_coefs");
    CompMesh& mesh = *pd.mesh;
    const int F = pd.variables.field_count();
    VariableSetList& rigid = table(pd, 2, "rigid coefficients");
    rigid.reset("rigid coefficients", 0, pd.variables.count(), 100);
    std::vector<int> movers;
    for (int v = 1; v <= F; v++)
        if (pd.variables[v].moves) movers.push_back(v);
    // The table was reset above, so without moving variables it is left empty rather than stale.
    if (movers.empty()) return;
    for (int c = 1; c <= mesh.meshdof; c++) {
        const int t = mesh.ucofflags.elem[c], e = mesh.ucofindex.elem[c];
        const int level = (t >> 8) & 3, code = t & 7;
        bool is_rigid = false;
        // Level 3 is always rigid and levels 0 and 1 never are; level 2 depends on the dimension
        // and on what carries the coefficient.
        if (level == 3) {
            is_rigid = true;
        } else if (level == 2) {
            if (mesh.dim == 1)
                is_rigid = true;
            else if (mesh.dim == 2)
                is_rigid = code == 4 || (code == 2 && !(mesh.sideflags.elem[e] & side_warped));
            else
                is_rigid =
                    code == 2 || code == 4 || (code == 3 && !(mesh.legflags.elem[e] & side_warped));
        }
        if (!is_rigid) continue;
        const int r = rigid.append(c);
        for (int v : movers)
            rigid.set(r, v);
    }
}
