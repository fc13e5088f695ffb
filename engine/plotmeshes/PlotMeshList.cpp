/*
 * Brings the stale plot domains of a group of plots up to date before drawing. get_mesh_list takes
 * the distinct domains from mesh_work, drops those that have no builder and validates the rest,
 * either on the worker pool or in turn with the caller's evaluator. On the pool, plotbasethread
 * handles a range of items with an evaluator bound to the problem, solution and time held in
 * MeshJob. Both ways end in validate, which picks the line or the two-dimensional check.
 */
#include "plotmeshes/PlotMeshList.h"

#include <cstdio>

#include "evaluation/Evaluator.h"
#include "mesh/CompMesh.h"
#include "plotmeshes/PlotMeshBuild.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

namespace PlotMeshes {

namespace {

// What the workers share: the items, the mesh, and the problem, solution and time
// their evaluators are bound to.
struct MeshJob {
    const std::vector<MeshWork>* work;
    const CompMesh* mesh;
    EvalProblem* problem;
    const EvalSolution* solution;
    double time;
};

bool validate(const MeshWork& w, const CompMesh& mesh, Evaluator& e) {
    // The plot is recorded first because validation can depend on it: deform_plot_mesh reads the
    // stored solution number and the plot's number from served.
    w.base->served = w.plot;
    return w.kind == 2 ? w.base->validate_plotmesh(mesh, e) : w.base->validate_1d_plotmesh(mesh, e);
}

} // namespace

std::vector<MeshWork> mesh_work(PDEData& pd, const NVector& list) {
    std::vector<MeshWork> work;
    work.reserve((size_t)list.length());
    for (int i = 1; i <= list.length(); i++) {
        Plot* p = pd.plots ? (*pd.plots)[list[i]] : nullptr;
        if (!p || !p->base) continue;
        int kind = 0;
        switch (p->kind) {
        case plot_kind::elevation:
        case plot_kind::mesh1d:
            kind = 1;
            break;
        case plot_kind::mesh2d:
        case plot_kind::contour:
        case plot_kind::surface:
        case plot_kind::vector:
            kind = 2;
            break;
        default:
            continue;
        }
        PlotBase* b = p->base;
        // Domains that are already valid need no work, and array and matrix plots are not
        // validated ahead.
        if (b->valid || b->array || b->matrix) continue;
        bool listed = false;
        // A domain shared by several plots is entered once, under the first of them, so two
        // workers never validate the same domain at the same time.
        for (const MeshWork& w : work)
            listed |= w.base == b;
        if (!listed) work.push_back({b, kind, p});
    }
    return work;
}

int plotbasethread(void* data, int first, int last, int, int thread) {
    TRACE_FN("DoPlot::plotbasethread");
    const MeshJob& job = *static_cast<const MeshJob*>(data);
    EvaluatorGuard e(Evaluator::get_evaluator(thread));
    e->bind(job.problem);
    e->set_mesh(*job.mesh);
    e->set_solution(job.solution, job.time);
    e->current = e->context = nullptr;
    for (int i = first; i <= last; i++) {
        // Items are numbered from 1, with last included, while the vector starts at 0.
        const MeshWork& w = (*job.work)[(size_t)i - 1];
        w.base->thread = (int16_t)thread;
        validate(w, *job.mesh, *e);
    }
    return 0;
}

void get_mesh_list(PDEData& pd, const NVector& list, const char* title, Evaluator& e) {
    TRACE_FN("DoPlot::get_mesh_list");
    std::vector<MeshWork> work = mesh_work(pd, list);
    const int listed = (int)work.size();
    // Domains whose builders this build lacks are left to their plots, which stop
    // with the error naming what is missing (or log that they are not drawn).
    std::erase_if(work, [&](const MeshWork& w) {
        // Kind 2 is dropped for three-dimensional problems, kind 1 while the slot for line domains
        // is empty.
        return w.kind == 2 ? pd.dimension == 3 : !plot_hooks.meshes.validate_1d;
    });
    const int n = (int)work.size();
    // The gauge counts the domains before any are dropped, plus the plots: 3 stale domains and 5
    // plots make 8. It starts even when nothing is validated here.
    ui_services().progress_start(pd.gauge, title, listed + list.length(), false);
    if (!pd.PREPLOT || n == 0) return;
    const CompMesh* mesh = pd.mesh.get();
    if (!mesh) Exec_Error("Plot meshes need the computational mesh, and the problem has none");
    ServiceThreadVector* pool = pd.job ? pd.job->pool : nullptr;
    if (pd.DOPLOTTHREADS && pool && pool->count() > 0) {
        // The job lives in this stack frame, so the service call must last until the workers have
        // finished with it.
        MeshJob job{&work, mesh, e.problem, e.solution, e.time};
        try {
            pool->sequential_service(&plotbasethread, &job, n, "Plot");
        } catch (const RTException& x) {
            // The message goes to the problem's log and the general log, and the exception then
            // travels on to the caller.
            char text[600];
            std::snprintf(text, sizeof text, "get_mesh_list: %s\n", x.message ? x.message : "");
            pd.log_line(text);
            log_printf("%s", text);
            throw;
        }
        return;
    }
    for (const MeshWork& w : work) {
        w.base->thread = e.thread;
        validate(w, *mesh, e);
    }
}

void install() {
    plot_hooks.meshes.validate = &validate_plotmesh;
    plot_hooks.meshes.get_mesh_list = &get_mesh_list;
}

} // namespace PlotMeshes
