// The relaxation of a filled region: nodes relaxed, then passes that size
// every interior node from the region's size field, repair flat cells and
// long legs by edge removal with thresholds that ease pass by pass, and relax
// again around the repairs after each, until a pass repairs nothing.
#include <cstdio>
#include <limits>
#include <vector>

#include "front/NodeFront3d.h"
#include "mesh/CompMesh.h"
#include "meshtools/Relaxation.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "refine/CellRepair.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

int NodeFront3d::relax_hooks3(int region) {
    TRACE_FN_HINT("NodeFront3d::relax_hooks3", thread_index);
    const bool timing = timing_switch.load();
    const int start = timing ? GlobalData::elapsed_ms(0) : 0;
    const int method = problem ? problem->relax3_passes : 6;
    ServiceThreadVector* pool = problem && problem->job ? problem->job->pool : nullptr;
    // Every node of the region is relaxed, then those that still move and
    // their neighbours; after a repair only the nodes around the removed legs
    // (their ends and the ends' neighbours), and on from there while they move.
    int relaxed = 0; // removed legs of this pass already relaxed around
    LVector seeds, around;
    seeds.name = "relaxseeds";
    around.name = "around";
    if (method == 6) {
        for (int n = 1; n <= mesh.nnodes; n++)
            seeds.push(n);
        relax3_around(mesh, seeds, 0.01, region, 1.0, pool);
    }
    auto relax = [&] {
        if (method != 6) return;
        seeds.resize(0, seeds.capacity());
        for (int i = relaxed + 1; i <= mesh.removed_leg1.length(); i++)
            for (int end : {mesh.removed_leg1.elem[i], mesh.removed_leg2.elem[i]}) {
                seeds.push(end);
                mesh.node_neighbours(around, end);
                seeds.append(around);
            }
        relaxed = mesh.removed_leg1.length();
        relax3_around(mesh, seeds, 0.01, region, 1.0, pool);
    };
    if (mesh.borderfeatures.length() < region) mesh.borderfeatures.Resize(region, region);
    if (mesh.borderboxes.count < region)
        mesh.borderboxes.resize(region, std::max<int>(region, mesh.borderboxes.capacity));
    LDVector& borders = mesh.borderfeatures[region];
    BoxArray& boxes = mesh.borderboxes[region];
    int total = 0;
    // Where each node's size was last asked: a node that has not moved since keeps it.
    const double unset = std::numeric_limits<double>::quiet_NaN();
    std::vector<DPoint3> sized_at(size_t(mesh.nnodes) + 1, DPoint3{unset, unset, unset});
    RepairMemo repairs; // what the scans learned, pass to pass
    for (int pass = 0;; pass++) {
        sized_at.resize(size_t(mesh.nnodes) + 1, DPoint3{unset, unset, unset});
        for (int n = 1; n <= mesh.nnodes; n++) {
            if (!mesh.is_live_node(n) || mesh.nodekind.elem[n] != 0 || mesh.nbdid.elem[n] != region)
                continue;
            const DPoint3& p = mesh.pos.elem[n];
            DPoint3& at = sized_at[size_t(n)];
            if (p.x == at.x && p.y == at.y && p.z == at.z) continue;
            mesh.nodescale.elem[n] =
                mesh.boxed_bspace_feature(p, borders, boxes, &size_features, evaluator);
            at = p;
        }
        mesh.removed_leg1.resize(0, mesh.removed_leg1.capacity());
        mesh.removed_leg2.resize(0, mesh.removed_leg2.capacity());
        relaxed = 0;
        const int flat = scan_flat_cells(mesh, region, &repairs);
        if (flat > 0) relax();
        const int legs = scan_legs_3d(mesh, 1.4 - 0.025 * pass, region, &repairs);
        if (legs > 0) relax();
        total += flat + legs;
        if (problem && problem->stop_request.load() > 0) return 0;
        if (problem) problem->test_interrupt();
        if (flat + legs == 0 || pass == 9) break;
    }
    if (total > 0) mesh.mesh_compress(319, false);
    if (timing)
        fprintf(mesh.log_file(), "RELAX_HOOKS3 TIME = %d MS\n", GlobalData::elapsed_ms(start));
    return total;
}
