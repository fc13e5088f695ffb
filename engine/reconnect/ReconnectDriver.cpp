// The reconnection driver: the passes over the operation list, the evaluation
// passes with their scans of the changed entities, the candidates performed
// best score first, and the relink marks the operations leave.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "reconnect/Reconnect.h"
#include "reconnect/ReconnectSettings.h"
#include "runtime/ExecError.h"
#include "runtime/PoolLoop.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "settings/GlobalData.h"

namespace {

// The table lets the driver run one loop for both dimensions. cell_data needs a wrapper here
// because triangle_reconnect_data is a member of the mesh; the other entries are plain functions.
const ReconnectOperations two_dimensional = [] {
    ReconnectOperations t;
    t.cell_data = [](CompMesh& m, int c, Evaluator* e) { m.triangle_reconnect_data(c, e); };
    t.border_lists = CompRefine_2d::build_border_lists;
    t.score[SWAPLEG] = CompRefine_2d::evaluate_swapside;
    t.score[SPLITLEG] = CompRefine_2d::evaluate_splitside;
    t.score[INSERTNODE] = CompRefine_2d::evaluate_insert_2dnode;
    t.score[PURGENODE] = CompRefine_2d::evaluate_purge_2dnode;
    t.score[RECENTERNODE] = CompRefine_2d::evaluate_recenter_2dnode;
    t.perform[SWAPLEG] = CompRefine_2d::swap_side;
    t.perform[SPLITLEG] = CompRefine_2d::split_side;
    t.perform[INSERTNODE] = CompRefine_2d::insert_2dnode;
    t.perform[PURGENODE] = CompRefine_2d::purge_2dnode;
    t.perform[RECENTERNODE] = CompRefine_2d::recenter_2dnode;
    return t;
}();

const ReconnectOperations three_dimensional = [] {
    ReconnectOperations t;
    t.cell_data = CompRefine_3d::get_cell_reconnect_data_3d;
    t.border_lists = CompRefine_3d::build_border_lists;
    t.score[SWAPLEG] = CompRefine_3d::evaluate_swapleg;
    t.score[SPLITLEG] = CompRefine_3d::evaluate_splitleg;
    t.score[INSERTNODE] = CompRefine_3d::evaluate_insert_3dnode;
    t.score[PURGENODE] = CompRefine_3d::evaluate_purge_3dnode;
    t.score[RECENTERNODE] = CompRefine_3d::evaluate_recenter_3dnode;
    t.perform[SWAPLEG] = CompRefine_3d::swap_leg;
    t.perform[SPLITLEG] = CompRefine_3d::split_leg;
    t.perform[INSERTNODE] = CompRefine_3d::insert_3dnode;
    t.perform[PURGENODE] = CompRefine_3d::purge_3dnode;
    t.perform[RECENTERNODE] = CompRefine_3d::recenter_3dnode;
    return t;
}();

// Callers index the result without a test, which relies on Exec_Error not coming back: t may be
// null at the return.
const ReconnectOperations& table_of(const CompMesh& m) {
    const ReconnectOperations* t = CompRefine::operations_for(m.dim);
    if (!t || !CompRefine::complete(*t)) {
        char text[200];
        snprintf(text, sizeof text,
                 "Mesh reconnection of a %d-dimensional mesh is not available in this build: the "
                 "%s reconnection operations are missing",
                 m.dim, m.dim == 3 ? "three-dimensional" : "mesh's");
        Exec_Error(text);
    }
    return *t;
}

// The link count of the mesh: sides in two dimensions, legs in three.
int link_count(const CompMesh& m) {
    // The link sets are sized by this count in prepare_reconnections and scanned up to it in the
    // evaluation passes, so both must use the same one.
    return m.dim == 2 ? m.nsides : m.nlegs;
}

// One evaluation pass: the entities of the relinked and the re-evaluation
// sets scored, those above 1 (or not a number) listed, the order list sorted.
int evaluation_pass(CompMesh& m, int tag, int n, const BitVector& relinked,
                    const BitVector& reval) {
    // Emptied before the switch is looked at, so an operation that is switched off leaves no
    // candidates of the one before it. The storage is kept for the next pass.
    m.rscores.resize(0, m.rscores.capacity());
    m.rtags.resize(0, m.rtags.capacity());
    m.rentities.resize(0, m.rentities.capacity());
    m.rorder.resize(0, m.rorder.capacity());
    if (!reconnect::switch_on(m, tag)) return 0;
    int (*score)(CompMesh&, int, double&) = table_of(m).score[tag];
    // The members of both sets, ascending: each set's next member is sought
    // again only once the scan has passed it.
    std::vector<int> ids;
    for (int i = 0, a = relinked.next(0, n + 1), b = reval.next(0, 0);;) {
        i = std::min(a, b);
        if (i == 0) break;
        if (a <= i) a = relinked.next(i, n + 1);
        if (b <= i) b = reval.next(i, 0);
        ids.push_back(i);
    }
    // The scores of three dimensions change nothing in the mesh and run on the
    // pool, each entity's score its own (the swap score of two dimensions
    // mends a side's edge record: in turn). Listed in the scan's order.
    std::vector<double> scores(ids.size(), 0);
    std::vector<uint8_t> listed(ids.size(), 0);
    const PDEData* pd = static_cast<const PDEData*>(m.problem);
    ServiceThreadVector* pool = m.dim == 3 && pd && pd->job ? pd->job->pool : nullptr;
    pool_loop::run(
        pool, int(ids.size()), "reconnect::scores",
        [&](int first, int last) {
            // Made inside the range because the cache belongs to the thread that runs it. It ends
            // with the range, before any candidate is performed and the mesh changes.
            const reconnect::NeighbourScope lists(m);
            for (int j = first - 1; j < last; j++) {
                double& s = scores[size_t(j)];
                // Written as a negation because s > 1 would drop a score that is not a number: 1
                // is left out, 1.2 and a NaN are listed.
                listed[size_t(j)] = score(m, ids[size_t(j)], s) == RECONNECTOK && !(s <= 1);
            }
        },
        reconnect::least_pooled);
    // Gathered on one thread in ascending entity order, so the lists do not depend on how the pool
    // divided the work.
    for (size_t j = 0; j < ids.size(); j++) {
        if (!listed[j]) continue;
        m.rscores.push(scores[j]);
        m.rtags.push(tag);
        m.rentities.push(ids[j]);
    }
    const int k = m.rscores.length();
    m.rorder.resize(k, k);
    std::iota(m.rorder.elem + 1, m.rorder.elem + k + 1, 1);
    // Ascending, a score that is no number above every other; ties by listing.
    const double* s = m.rscores.elem;
    // NaN needs its own branch, since a plain < would break the consistent order the sort
    // requires. Scores 1.5, NaN, 1.2 give the order 3, 1, 2, and the driver, reading from the
    // back, takes the NaN first, then 1.5, then 1.2.
    std::stable_sort(m.rorder.elem + 1, m.rorder.elem + k + 1, [s](int x, int y) {
        const bool nx = std::isnan(s[x]), ny = std::isnan(s[y]);
        if (nx || ny) return !nx && ny;
        return s[x] < s[y];
    });
    return k;
}

int perform(CompMesh& m, int tag, int entity, Evaluator& e) {
    if (tag == NORECONNECT) return BLOCKED;
    // Checked before the tag is used as an index into the table.
    if (tag < 0 || tag > RECENTERNODE) Exec_Error("ILLEGAL RECONNECT TAG");
    return table_of(m).perform[tag](m, entity, e);
}

} // namespace

namespace CompRefine {

const ReconnectOperations* operations_for(int dim) {
    return dim == 2 ? &two_dimensional : dim == 3 ? &three_dimensional : nullptr;
}

bool complete(const ReconnectOperations& t) {
    if (!t.cell_data || !t.border_lists) return false;
    // Relies on the five tags being consecutive from SWAPLEG to RECENTERNODE; a single empty entry
    // makes the whole table unusable to table_of.
    for (int tag = SWAPLEG; tag <= RECENTERNODE; tag++)
        if (!t.score[tag] || !t.perform[tag]) return false;
    return true;
}

// Notes a cell with its nodes and links as changed, then renews its data so that later scores read
// the new shape. The marks count at once for the evaluations that follow in the same pass, and
// do_reconnections hands them on to the next pass as the re-evaluation sets.
void mark_relinked(CompMesh& m, int c, Evaluator* e) {
    m.relinkedcells.set(c);
    const int links = m.dim == 2 ? 3 : 6;
    for (int k = 1; k <= m.vertices; k++)
        m.relinkednodes.set(m.nodix(c, k));
    for (int k = 1; k <= links; k++) {
        // Without a valid side table a triangle yields link 0, and no side is marked.
        const int l = m.dim == 2 ? (m.validsides ? m.sidix(c, k) : 0) : m.legix(c, k);
        if (l >= 1) m.relinkedlegs.set(l);
    }
    if (const ReconnectOperations* t = operations_for(m.dim)) t->cell_data(m, c, e);
}

int evaluate_swaps(CompMesh& m) {
    return evaluation_pass(m, SWAPLEG, link_count(m), m.relinkedlegs, m.revallinks);
}

int evaluate_recenters(CompMesh& m) {
    return evaluation_pass(m, RECENTERNODE, m.nnodes, m.relinkednodes, m.revalnodes);
}

// The order matters: node scales are computed from the border lists, and the cell data is written
// into arrays that must have their length first. The evaluator passed in serves both the lists and
// the scales.
void prepare_reconnections(CompMesh& m, Evaluator& e) {
    TRACE_FN_HINT("CompRefine::prepare_reconnections", m.owner_thread);
    const ReconnectOperations& ops = table_of(m);
    ops.border_lists(m, &e);
    if (m.dim == 2) {
        m.circles.resize_named(m.ncells, m.cellcap, "circles");
        m.xcircles.resize_named(m.ncells, m.cellcap, "xcircles");
        m.refarea.resize(m.ncells, m.cellcap);
    } else {
        m.spheres.resize_named(m.ncells, m.cellcap, "spheres");
    }
    reconnect::prepare_cell_data(m, &e);
    const int links = link_count(m);
    auto size_set = [](BitVector& b, int n) {
        b.resize(n, n);
        b.zero();
    };
    size_set(m.revalcells, m.ncells);
    size_set(m.revalnodes, m.nnodes);
    size_set(m.revallinks, links);
    size_set(m.relinkedcells, m.ncells);
    size_set(m.relinkednodes, m.nnodes);
    size_set(m.relinkedlegs, links);
    // With everything marked as changed, the first pass scores the whole mesh.
    m.relinkedcells.set_range(1, m.ncells);
    m.relinkednodes.set_range(1, m.nnodes);
    m.relinkedlegs.set_range(1, links);
}

int do_reconnections(CompMesh& m, Evaluator& e) {
    TRACE_FN_HINT("CompRefine::do_reconnections", m.owner_thread);
    PDEData* pd = static_cast<PDEData*>(m.problem);
    if (!pd) Exec_Error("Mesh reconnection needs the mesh's problem");
    // Called only for its check, so that a missing table stops the run before the progress display
    // starts or the mesh is touched.
    table_of(m);
    const bool timing = timing_switch.load();
    const int started = GlobalData::elapsed_ms(0);
    const int level = std::max<int>(m.debug_compmesh, m.debug_refinement);
    const double P = pd->RECONNECT_PASSES;
    // The fraction is cut off, so 2.7 gives two passes; a value below 1 or not a number gives
    // none, though the preparation still runs.
    const int passes = P >= 1 ? int(P) : 0;
    UIServices& ui = ui_services();
    ui.progress_start(pd->gauge, "Mesh Reconnect", passes, false);
    FILE* log = m.log_file();
    fprintf(log, "Mesh Reconnect Cycle=%d\n", pd->timestate.cycle);

    prepare_reconnections(m, e);

    int successes = 0;
    const NVector& list = pd->reconnect_operations;
    for (int pass = 1; pass <= passes; pass++) {
        // Copied before the sets are cleared: the re-evaluation sets now hold what the last pass
        // changed, and the relinked sets start empty to collect what this one changes.
        m.revalcells.copy(m.relinkedcells);
        m.revalnodes.copy(m.relinkednodes);
        m.revallinks.copy(m.relinkedlegs);
        m.relinkedcells.zero();
        m.relinkednodes.zero();
        m.relinkedlegs.zero();
        for (int t = 1; t <= list.length(); t++) {
            const int tag = list.elem[t];
            int listed = 0;
            switch (tag) {
            case SWAPLEG:
                listed = evaluate_swaps(m);
                break;
            case SPLITLEG:
                listed = CompRefine_3d::evaluate_splits(m);
                break;
            case INSERTNODE:
                listed = CompRefine_3d::evaluate_inserts(m);
                break;
            case PURGENODE:
                listed = CompRefine_3d::evaluate_purges(m);
                break;
            case RECENTERNODE:
                listed = evaluate_recenters(m);
                break;
            default:
                // Goes on to the next entry of the operation list, so an unknown tag is passed
                // over without an error.
                continue;
            }
            // The order list is ascending, so counting down takes the highest score first.
            for (int k = listed; k >= 1; k--) {
                // Leaves only this operation's candidates. Later evaluations still run, but their
                // loops stop at the first candidate while the request stands, so the compression
                // and the mesh check below are still reached.
                if (pd->stop_request >= 103) break;
                const int i = m.rorder.elem[k];
                if (perform(m, m.rtags.elem[i], m.rentities.elem[i], e) == RECONNECTOK) ++successes;
                // With 130 candidates this happens at k = 129, 65 and 1, so the last candidate is
                // always followed by a poll.
                if ((k - 1) % 64 == 0) {
                    pd->test_interrupt();
                    pd->show_times(pd->elapsed_line, false);
                }
            }
        }
        ui.progress_increment(pd->gauge, 1);
    }
    // A mesh on which no operation succeeded is neither compressed nor checked.
    if (successes > 0) {
        m.mesh_compress(319, false);
        // Neighbours and orientation always, more by the debug level; a mesh
        // that fails ends the run with the check's message.
        if (const char* fault = m.check_mesh("AFTER DO_RECONNECTIONS_3D", 25 | level, level))
            Exec_Error(fault);
    }
    ui.progress_idle(pd->gauge);
    if (timing)
        fprintf(log, "Timing: Reconnect ms=%d operations=%d\n", GlobalData::elapsed_ms(0) - started,
                successes);
    return successes;
}

} // namespace CompRefine

namespace CompRefine_3d {

// The driver calls this and the two functions below in two dimensions as well; the table chosen by
// the mesh's dimension decides which score runs, and link_count whether sides or legs are scanned.
int evaluate_splits(CompMesh& m) {
    return evaluation_pass(m, SPLITLEG, link_count(m), m.relinkedlegs, m.revallinks);
}

// Inserts are scored per cell, so they follow the cell sets rather than the node or link sets.
int evaluate_inserts(CompMesh& m) {
    return evaluation_pass(m, INSERTNODE, m.ncells, m.relinkedcells, m.revalcells);
}

int evaluate_purges(CompMesh& m) {
    return evaluation_pass(m, PURGENODE, m.nnodes, m.relinkednodes, m.revalnodes);
}

} // namespace CompRefine_3d
