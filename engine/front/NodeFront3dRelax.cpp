// The relaxation of a filled region: nodes relaxed, then passes that size
// every interior node from the region's size field, repair flat cells and
// long legs by edge removal with thresholds that ease pass by pass, and relax
// again after each repair, until a pass repairs nothing.
#include <cstdio>

#include "front/NodeFront3d.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/RunSwitches.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"

int NodeFront3d::relax_hooks3(int region) {
    TRACE_FN_HINT("NodeFront3d::relax_hooks3", thread_index);
    const bool timing = timing_switch.load();
    const int start = timing ? GlobalData::elapsed_ms(0) : 0;
    const int method = problem ? problem->relax3_passes : 6;
    auto relax = [&] { mesh.do_relax3(0.01, method, region, 1.0); };
    relax();
    if (mesh.borderfeatures.length() < region) mesh.borderfeatures.Resize(region, region);
    if (mesh.borderboxes.count < region)
        mesh.borderboxes.resize(region, std::max<int>(region, mesh.borderboxes.capacity));
    LDVector& borders = mesh.borderfeatures[region];
    BoxArray& boxes = mesh.borderboxes[region];
    int total = 0;
    for (int pass = 0;; pass++) {
        for (int n = 1; n <= mesh.nnodes; n++)
            if (mesh.is_live_node(n) && mesh.nodekind.elem[n] == 0 && mesh.nbdid.elem[n] == region)
                mesh.nodescale.elem[n] = mesh.boxed_bspace_feature(mesh.pos.elem[n], borders, boxes,
                                                                   &size_features, evaluator);
        mesh.removed_leg1.resize(0, mesh.removed_leg1.capacity());
        mesh.removed_leg2.resize(0, mesh.removed_leg2.capacity());
        const int flat = mesh.scan_flat_cells(region);
        if (flat > 0) relax();
        const int legs = mesh.scan_legs_3d(1.4 - 0.025 * pass, region);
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
