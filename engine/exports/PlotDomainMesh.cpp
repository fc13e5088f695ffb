/*
 * Builds the plot mesh an export works on and settles the window and axis titles of its plot
 * domain. copy_pmesh renumbers the marked entities of the computational mesh through old-to-new
 * maps, in which 0 means not copied. set_plot_mesh makes the PlotBase the owner of a mesh, and
 * WorkMesh uses both to hold a linear copy for the length of one export. For the sampled box,
 * get_zoombox must run before export_box, which falls back to the problem domain's bounds when the
 * box has no x extent.
 */
#include "exports/PlotDomainMesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "mesh/CompMesh.h"
#include "plotrecords/PlotBase.h"
#include "plots/PlotMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/ScriptError.h"

namespace PlotDomainMesh {

namespace {

void delete_plot_mesh(PlotMesh* m) {
    delete m;
}

// A null bit set stands for every entity, which is how a call without marks copies the whole mesh.
bool marked(const BitVector* bits, int i) {
    return !bits || bits->test(i);
}

// Tests for an interrupt once in 4096 steps, at 4096, 8192 and so on, to keep the cost out of the
// copying loops.
void poll(PDEData* pd, int i) {
    if (pd && (i & 4095) == 0) pd->test_interrupt(pd->thread_number);
}

} // namespace

// Marks should include the nodes of each marked cell, since a node left out appears as 0 in the
// copied cell's node list. Besides returning the mesh, the call updates base.corner_plot_cells,
// but it does not attach the mesh to base; that is left to set_plot_mesh.
PlotMesh* copy_pmesh(PlotBase& base, CompMesh& m, const Marks* marks, PlotMesh* reuse, int room) {
    TRACE_FN("PlotBase::copy_pmesh");
    PDEData* pd = base.problem;
    const BitVector* node_marks = marks ? &marks->nodes : nullptr;
    const BitVector* cell_marks = marks ? &marks->cells : nullptr;
    const BitVector* side_marks = marks ? &marks->sides : nullptr;
    const BitVector* leg_marks = marks ? &marks->legs : nullptr;
    auto* p = new PlotMesh(pd, m.dim, m.domain);
    try {
        if (reuse) p->adopt_storage(*reuse);
        p->validsides = m.validsides;
        p->validlegs = m.validlegs;
        p->set_element(m.dim, m.order, m.geoorder);
        p->refdim = m.dim;
        p->source = &m;
        p->regions = pd ? pd->region_count : 0;
        const int d = m.dim;
        // The copied entities are numbered first, the tables raised to their counts at
        // once, then each entity is set up in place.
        std::vector<int32_t> node_map((size_t)m.nnodes + 1, 0), cell_map((size_t)m.ncells + 1, 0);
        // Numbers are given without gaps in the old order: if nodes 1, 3 and 5 of five are copied,
        // they become 1, 2 and 3, and the entries of 2 and 4 stay 0.
        int nodes = 0, cells = 0;
        for (int n = 1; n <= m.nnodes; n++)
            if (marked(node_marks, n) && m.is_live_node(n)) node_map[(size_t)n] = ++nodes;
        for (int c = 1; c <= m.ncells; c++)
            if (marked(cell_marks, c) && m.is_live_cell(c)) cell_map[(size_t)c] = ++cells;
        // Room for what follows the copy, reserved while the tables are empty (fresh
        // storage, touched once).
        if (room > 1) {
            // The product is formed in 64 bits and capped before the cast: 100 million nodes with
            // a room of 30 would be 3 billion, too large for an int.
            p->reserve_nodes(int(std::min<long long>(INT32_MAX / 16, (long long)nodes * room)));
            p->reserve_cells(int(std::min<long long>(INT32_MAX / 16, (long long)cells * room)));
        }
        p->more_nodes(nodes, 0);
        p->more_cells(cells, 0);
        for (int n = 1; n <= m.nnodes; n++) {
            poll(pd, n);
            const int k = node_map[(size_t)n];
            if (k == 0) continue;
            p->init_node(k, m.pos[n], m.nbdid[n]);
            p->nodekind[k] = m.nodekind[n];
            p->nodeflags[k] = m.nodeflags[n];
            p->REFPOS[k] = m.pos[n];
        }
        int materials = 0;
        for (int c = 1; c <= m.ncells; c++) {
            poll(pd, c);
            const int k = cell_map[(size_t)c];
            if (k == 0) continue;
            p->init_cell(k, m.cellreg[c]);
            p->refside[k] = 0;
            p->cellmat[k] = m.cellmat[c];
            p->cellflags[k] = m.cellflags[c];
            materials = std::max(materials, (int)m.cellmat[c]);
            for (int v = 1; v <= d + 1; v++)
                p->nodix(k, v) = node_map[(size_t)m.nodix(c, v)];
            // The link back to the computational cell, through which exports evaluate the solution
            // for a cell of the copy.
            p->REFCELL[k] = c;
        }
        p->append_nodecells([&](auto&& f) {
            for (int k = 1; k <= cells; k++)
                f(k);
        });
        // At least 1, even when no cell was copied or all material numbers are 0.
        p->materials = std::max(materials, 1);
        for (int c = 1; c <= m.ncells; c++) {
            const int k = cell_map[(size_t)c];
            if (k == 0) continue;
            for (int v = 1; v <= d + 1; v++) {
                const int nb = m.nabor(c, v);
                int to = 0;
                // A neighbour that was not copied becomes 0, the same as no neighbour, so the edge
                // of a partial copy looks like an outer boundary. In a line mesh a link of -7
                // becomes -3 when cell 7 is now cell 3.
                if (nb > 0) to = cell_map[(size_t)nb];
                // Periodic links of a line mesh are carried over negated.
                else if (nb < 0 && d == 1)
                    to = -cell_map[(size_t)-nb];
                p->nabor(k, v) = to;
            }
        }
        p->validnabors = m.validnabors;
        for (int i = 0; i < 4; i++) {
            // Corner cells that are unset, out of range or not copied become 0.
            const int c = base.corner_cells[i];
            base.corner_plot_cells[i] = c > 0 && c <= m.ncells ? cell_map[(size_t)c] : 0;
        }
        if (m.validsides && d >= 2) {
            // The copied sides' cells, the first one not 0.
            auto side_cells = [&](int s, int& first, int& second) {
                // A side between cells 4 and 9, where only 9 was copied and is now cell 2, gives
                // first 2 and second 0. With neither cell copied the result is false and the side
                // is dropped.
                const int a = m.sidecells(s, 1), b = m.sidecells(s, 2);
                first = a > 0 ? cell_map[(size_t)a] : 0;
                second = b > 0 ? cell_map[(size_t)b] : 0;
                if (first == 0) std::swap(first, second);
                return first != 0;
            };
            // The first pass only counts, so that the tables can be sized once; the second must
            // apply the same test, or k would not end at the reserved count.
            int sides = 0, k = 0;
            for (int s = 1; s <= m.nsides; s++) {
                int first, second;
                sides += marked(side_marks, s) && side_cells(s, first, second);
            }
            if (room > 1)
                p->reserve_sides(int(std::min<long long>(INT32_MAX / 16, (long long)sides * room)));
            p->more_sides(sides, 0);
            for (int s = 1; s <= m.nsides; s++) {
                poll(pd, s);
                int first, second;
                if (!marked(side_marks, s) || !side_cells(s, first, second)) continue;
                const int a = m.sidecells(s, 1), b = m.sidecells(s, 2);
                p->init_side(++k, first, second);
                p->sideflags[k] = m.sideflags[s];
                p->sbdid[k] = m.sbdid[s];
                p->sidekind[k] = m.sidekind[s];
                // In two dimensions bulge is indexed by side, in three by leg, which is why the
                // leg loop below fills it there.
                if (d == 2 && m.geoorder > 1) p->bulge[k] = m.bulge[s];
                // Enters the new side number in the copied cells on either side, at the same local
                // position it had in the old cell.
                for (int old : {a, b}) {
                    if (old <= 0 || cell_map[(size_t)old] == 0) continue;
                    for (int v = 1; v <= d + 1; v++)
                        if (m.sidix(old, v) == s) p->sidix(cell_map[(size_t)old], v) = k;
                }
            }
        }
        if (m.validlegs && d == 3) {
            for (int l = 1; l <= m.nlegs; l++) {
                poll(pd, l);
                if (!marked(leg_marks, l)) continue;
                // Unlike a side, a marked leg is created before its cells are looked at, so it
                // exists even if none of them was copied.
                const int k = p->new_leg(0, 0);
                const LVector& cells = m.legcells[l];
                for (int i = 1; i <= cells.length(); i++) {
                    const int old = cells[i];
                    const int c = old > 0 && old <= m.ncells ? cell_map[(size_t)old] : 0;
                    if (c == 0) continue;
                    p->legcells[k].push(c);
                    for (int slot = 1; slot <= 6; slot++)
                        if (m.legix(old, slot) == l) p->legix(c, slot) = k;
                }
                p->legflags[k] = m.legflags[l];
                p->legkind[k] = m.legkind[l];
                p->lbdid[k] = m.lbdid[l];
                if (m.geoorder > 1) p->bulge[k] = m.bulge[l];
            }
        }
        p->mesh_bounds();
    } catch (...) {
        // The mesh has no owner yet, so an interrupt or error during the copy must free it here
        // before going on to the caller.
        delete p;
        throw;
    }
    return p;
}

// Takes ownership of the mesh; null just drops the present one. Passing the mesh already held
// would delete it and then store the dead pointer.
void set_plot_mesh(PlotBase& base, PlotMesh* mesh) {
    if (base.plot_mesh) {
        if (base.mesh_deleter)
            base.mesh_deleter(base.plot_mesh);
        else
            delete base.plot_mesh;
    }
    base.plot_mesh = mesh;
    base.mesh_deleter = delete_plot_mesh;
}

WorkMesh::WorkMesh(PlotBase& base, CompMesh& m) : base_(base) {
    base.source_mesh = &m;
    // Drops the previous plot mesh before the copy is built, so that the two do not take up memory
    // together.
    set_plot_mesh(base, nullptr);
    base.valid = 0;
    mesh_ = copy_pmesh(base, m, nullptr);
    // Attached before linearize: if that throws, the destructor of this record does not run, but
    // base already owns the mesh.
    set_plot_mesh(base, mesh_);
    mesh_->linearize(*m.ubasis);
}

WorkMesh::~WorkMesh() {
    set_plot_mesh(base_, nullptr);
}

void fix_labels(PlotBase& base) {
    TRACE_FN("PlotBase::fix_labels");
    // Plots along a line or a boundary keep the titles they have.
    if (base.from_to || base.boundary > 0) return;
    PDEData& pd = *base.problem;
    if (pd.dimension == 3 && base.cut) {
        const char* names[3] = {pd.coordinate_name(1), pd.coordinate_name(2),
                                pd.coordinate_name(3)};
        for (int a = 0; a < 2; a++) {
            std::string text;
            BString number;
            for (int k = 0; k < 3; k++) {
                const double c = base.axes[a][k];
                // Builds the title as a sum of coordinate names. An axis of (0, 1, 0) gives just
                // the y name, and (0.6, 0, 0.8) gives 0.6 times the x name plus 0.8 times the z
                // name. A coefficient of -1 is written out, since only +1 is left off.
                if (std::fabs(c) <= 1e-5) continue;
                if (!text.empty()) text += "+";
                if (std::fabs(c - 1) > 1e-5) {
                    text += number.format_double_stripped(c);
                    text += "*";
                }
                text += names[k];
            }
            base.axis_titles[a].set(text.c_str());
        }
        return;
    }
    base.axis_titles[0].set(pd.coordinate_name(1));
    base.axis_titles[1].set(pd.coordinate_name(2));
}

// The box holds the low corner in entries 0 to 2 and the high corner in 3 to 5. Only the x extent
// is tested, and without a domain an empty box is returned as it is.
void export_box(const PlotBase& base, double box[6]) {
    for (int k = 0; k < 6; k++)
        box[k] = base.box[k];
    const PDEData& pd = *base.problem;
    if (box[3] - box[0] > 0 || !pd.domain) return;
    const Bounds& b = pd.domain->tol.bounds;
    box[0] = b.min.x, box[1] = b.min.y, box[2] = b.min.z;
    box[3] = b.max.x, box[4] = b.max.y, box[5] = b.max.z;
}

void get_zoombox(PlotBase& base, Evaluator& e) {
    TRACE_FN("PlotBase::get_zoombox");
    if (!base.zoom) return;
    PDEData& pd = *base.problem;
    const int dim = pd.dimension;
    // Trees 0 to 2 give the low corner and 3 to 5 the widths, a missing one counting as 0: a start
    // of 1 and a width of 3 make x run from 1 to 4.
    auto value = [&](int k) { return base.zoom_trees[k] ? e.eval_root(base.zoom_trees[k]) : 0.0; };
    base.box[0] = value(0);
    base.box[3] = base.box[0] + value(3);
    if (dim >= 2 && base.zoom_trees[1]) {
        base.box[1] = value(1);
        base.box[4] = base.box[1] + value(4);
    }
    if (dim == 3 && base.zoom_trees[2]) {
        base.box[2] = value(2);
        base.box[5] = base.box[2] + value(5);
    }
    // A window in three dimensions is not checked against the domain. In the tests below, one that
    // merely touches the domain's edge passes.
    if (dim > 2 || !pd.domain) return;
    const Bounds& b = pd.domain->tol.bounds;
    // A width of 0 or less holds nothing (and would make the refinement's size 0).
    if (base.box[3] <= base.box[0] || base.box[0] > b.max.x || b.min.x > base.box[3])
        script_error(&base.zoom_at, "Empty ZOOM Box(X)");
    if (dim == 2 && (base.box[4] <= base.box[1] || base.box[1] > b.max.y || b.min.y > base.box[4]))
        script_error(&base.zoom_at, "Empty ZOOM Box(Y)");
}

} // namespace PlotDomainMesh
