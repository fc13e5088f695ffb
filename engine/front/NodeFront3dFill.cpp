// The fill of a region by the three-dimensional front: the border sizes and
// boxes, the pass schedule (linking sweeps, chopping, coercion, lowering the
// acceptance and step factors), the sweeps of tacos and node advances, and
// the report of a front that cannot be closed.
#include <cstdio>

#include "domain/Domain.h"
#include "front/DebugMesh.h"
#include "front/FrontSearch.h"
#include "front/NodeFront3d.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

namespace {

// Writes nothing while timing is switched off. The start value has to be a clock_now reading, and
// the format has to hold one %d for the milliseconds since then.
void timing_line(FILE* f, const char* format, int start) {
    if (timing_switch.load()) fprintf(f, format, GlobalData::elapsed_ms(start));
}

// With timing off the clock is not read, and the 0 returned is harmless because timing_line then
// prints nothing.
int clock_now() {
    return timing_switch.load() ? GlobalData::elapsed_ms(0) : 0;
}

} // namespace

// Gives the region a list of its shell nodes with one size each. A node keeps its own size only
// when keepscale is set and nodescale reaches it; otherwise it takes maxscale, which growfront3
// has to set first. Without shell nodes the region's earlier list stays as it was.
void NodeFront3d::build_border_scales() {
    if (shell_nodes.length() == 0) return;
    const int r = region_number;
    if (mesh.borderfeatures.length() < r) mesh.borderfeatures.Resize(r, r);
    LDVector& list = mesh.borderfeatures[r];
    list.name = "borders";
    list.len = 0;
    for (int n = 1; n <= shell_nodes.length(); n++)
        if (shell_nodes.test(n) && n <= mesh.nnodes)
            list.push(n, mesh.keepscale && mesh.nodescale.length() >= n ? mesh.nodescale.elem[n]
                                                                        : mesh.maxscale);
    mesh.features_changed();
}

// The computational mesh builds its boxes first, and the size it returns also becomes the box size
// of the front's own search boxes.
void NodeFront3d::build_border_boxes(int region) {
    TRACE_FN_HINT("NodeFront3d::build_border_boxes", thread_index);
    const double size = mesh.build_border_boxes(region);
    FrontMesh& f = *front;
    DPoint3 lo, hi;
    const Region* r = domain ? domain->regions[region] : nullptr;
    // A region box with xmin above xmax counts as unset; the extent then comes from the bounds of
    // the front's nodes.
    if (r && r->box.xmin <= r->box.xmax) {
        lo = {r->box.xmin, r->box.ymin, r->box.zmin};
        hi = {r->box.xmax, r->box.ymax, r->box.zmax};
    } else {
        f.mesh_bounds();
        lo = f.bounds[0];
        hi = f.bounds[1];
        // No live node: one box at the origin.
        if (!(lo.x <= hi.x)) lo = hi = {0, 0, 0};
    }
    f.build_boxes(lo, hi, size, 2);
}

void NodeFront3d::show_front(const char* title, bool pause) {
    debug_mesh::show_front(*front, title, 0, pause, 0);
}

// Runs passes until linkup leaves no active node or the acceptance factor is used up. The return
// value reflects only the problem's stop code, so a front that could not be closed can still give
// true.
bool NodeFront3d::growfront3(const char*, int region, int layer) {
    TRACE_FN_HINT("NodeFront3d::growfront3", thread_index);
    FrontMesh& f = *front;
    LVector2 nodechain, cellchain;
    nodechain.name = "nodechain";
    cellchain.name = "cellchain";
    if (problem) {
        const int refine = problem->getdbflag("REFINE");
        mesh.debug_refine = f.debug_refine = uint8_t(refine);
    }
    // Set before the border sizes are built, since build_border_scales takes its list index from
    // region_number.
    region_number = region;
    f.region_number = region;
    const Region* reg = domain ? domain->regions[region] : nullptr;
    base_region = reg && reg->base > 0 ? reg->base : region;
    mesh.maxscale = default_cell_size;
    f.step_factor = 1;
    if (reg) size_features.copy(reg->spaces);
    build_border_scales();
    build_border_boxes(region);
    // Both arrays are grown before the addresses of their elements are handed to the front, since
    // growing them afterwards could move the elements.
    if (mesh.borderfeatures.length() < region) mesh.borderfeatures.Resize(region, region);
    if (mesh.borderboxes.count < region)
        mesh.borderboxes.resize(region, std::max<int>(region, mesh.borderboxes.capacity));
    f.set_size_source(&mesh.borderfeatures[region], &mesh.borderboxes[region], &size_features,
                      evaluator);
    if (f.nnodes > 0) {
        f.acceptance_factor = front_settings.exclude_range;
        if (!problem || problem->SHEETLINKS) f.sheet_links();
        // Each pass lowers acceptance by 0.1 and halves the step. From an acceptance of 0.5 the
        // values after the passes are 0.4, 0.3, 0.2 and 0.1, so the fourth pass is the last, run
        // with a step factor of 1/8. The limit of 0.11 rather than 0.1 absorbs rounding in the
        // repeated subtraction.
        for (;;) {
            linkup(evaluator);
            if (f.chopup() > 0) linkup(evaluator);
            // nactive is what the latest linkup counted. Coercion moves nodes, so it is kept for
            // fronts that sweeping and chopping did not close.
            if (nactive > 0) {
                coerce_mesh();
                linkup(evaluator);
            }
            f.acceptance_factor -= 0.1;
            f.step_factor /= 2;
            if (nactive <= 0) break;
            if (f.acceptance_factor > 0.11) continue;
            // The count from build_chains replaces nactive, and failure is reported only if it is
            // still above 0.
            nactive = f.build_chains(nodechain, cellchain);
            if (nactive > 0) {
                char text[200];
                snprintf(text, sizeof text,
                         "Mesh Construction Has Failed\nin Layer %d Region %d!\n(this will leave "
                         "holes in the mesh)",
                         layer, base_region);
                show_front(text, true);
            }
            break;
        }
        if (problem) problem->test_interrupt();
    }
    mesh.merge_check();
    f.nodeboxes.clear();
    return !problem || problem->stop_request.load() == 0;
}

// Repeats rounds of tacos, fresh node data and advances until a round achieves nothing. As that
// last round makes no advance, nactive then tells growfront3 how many nodes remain on the front.
int NodeFront3d::linkup(Evaluator*) {
    TRACE_FN_HINT("NodeFront3d::linkup", thread_index);
    FrontMesh& f = *front;
    const int start = clock_now();
    f.node_resize();
    f.cell_resize();
    for (int c = 1; c <= f.ncells; c++) {
        f.face_data(c);
        if ((c & 255) == 0) mesh.test_interrupt();
    }
    FILE* log = f.log_file();
    int total = 0;
    for (;;) {
        // Set afresh for each round, because do_advances may clear it during a sweep.
        bool advance = imported_surface && (!problem || problem->TUNNELOBJ);
        int count = f.do_tacos(true);
        show_progress();
        const int vertex_start = clock_now();
        f.node_resize();
        nactive = 0;
        // Tacos and advances change the front, so node data and linkable marks are renewed after
        // the tacos and before any node is picked.
        for (int n = 1; n <= f.nnodes; n++) {
            if (f.is_live_node(n)) {
                f.linkable.elem[n] = 1;
                f.vertex_data(n);
                ++nactive;
            } else {
                f.linkable.elem[n] = 0;
            }
        }
        if (timing_switch.load())
            fprintf(log, "BUILD VERTEX DATA NACTIVE=%d OF %d  TIME = %d MS\n", nactive, f.nnodes,
                    GlobalData::elapsed_ms(vertex_start));
        if (nactive > 0) count += do_advances(advance);
        // Compresses once fewer than half the node slots are live: with 1000 slots, 499 active
        // nodes trigger it and 500 do not. nactive was counted before this round's advances.
        if (nactive < f.nnodes / 2) f.front_compress3();
        total += count;
        if (count <= 0) break;
    }
    timing_line(log, "LINKUP3 = %d MS\n", start);
    return total;
}

// One greedy sweep: takes the most urgent linkable node, tries to advance it, and goes on until no
// node is offered. The count returned covers the advances with a nonzero result.
int NodeFront3d::do_advances(bool& advance) {
    TRACE_FN_HINT("NodeFront3d::do_advances", thread_index);
    FrontMesh& f = *front;
    const int start = clock_now();
    int count = 0, picks = 0;
    FrontSearch* queue = nullptr;
    if (f.use_index) {
        queue = &f.queues();
        queue->rebuild_nodes();
    }
    for (;;) {
        if (picks % 256 == 0) {
            show_progress();
            if (problem) problem->test_interrupt(problem->thread_number);
        }
        int n = 0;
        if (queue) {
            n = queue->top_node();
        } else {
            // Without the index, the smallest product of size and solid angle wins: size 1 with
            // angle 5 gives 5 and goes before size 2 with angle 3, which gives 6. On a tie the
            // lower node number is kept.
            double best = 1e300;
            for (int k = 1; k <= f.nnodes; k++) {
                if (!f.linkable.elem[k]) continue;
                const double p = f.nodescale.elem[k] * f.solidang.elem[k];
                if (p < best) {
                    best = p;
                    n = k;
                }
            }
        }
        if (!n) break;
        ++picks;
        // Cleared before the attempt, so a node whose advance returns 0 is not simply picked again
        // by the scan.
        f.linkable.elem[n] = 0;
        // A moved node's ring leaves this sweep and linkup rebuilds every
        // node's data before the next one: the advance rebuilds rings only.
        const int r = f.advance3d(n, advance, true);
        // A negative result counts as progress but switches the advance flag off for the rest of
        // the sweep, and the ring stays linkable.
        if (r < 0) {
            advance = false;
            ++count;
        } else if (r > 0) {
            ++count;
            const LVector& ring = f.nearset[n];
            for (int i = 1; i <= ring.length(); i++)
                f.linkable.elem[ring.elem[i]] = 0;
        }
    }
    // The next sweep works from recomputed node data, so this order must not be taken as current.
    if (queue) queue->nodes_built = false;
    timing_line(f.log_file(), "ADVANCE TIME = %d MS\n", start);
    return count;
}

// Stretches the computational mesh to give a stuck front another chance, then brings the front
// back into line with it.
void NodeFront3d::coerce_mesh() {
    TRACE_FN_HINT("NodeFront3d::coerce_mesh", thread_index);
    FrontMesh& f = *front;
    const int start = clock_now();
    f.merge_parents();
    mesh.stretch_mesh3(0.001, region_number,
                       mesh.nodescale.length() > 0 ? &mesh.nodescale : nullptr);
    // Front nodes are copies with their own positions, so each live one takes over the stretched
    // position of its parent; otherwise the front would no longer lie on the mesh.
    for (int n = 1; n <= f.nnodes; n++)
        if (f.is_live_node(n)) f.pos.elem[n] = mesh.pos.elem[f.parent.elem[n]];
    // Sizes shrink by a tenth per call, so a size of 1 becomes 0.9, which lowers the node's
    // product in the scan of do_advances too.
    for (int n = 1; n <= f.nodescale.length(); n++)
        f.nodescale.elem[n] *= 0.9;
    timing_line(f.log_file(), "COERCE/STRETCH TIME = %d MS\n", start);
}
