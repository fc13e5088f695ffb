/*
 * Lets a stored mesh stand in for mesh generation. load_initial_mesh registers the initial-mesh
 * file as a transfer reader and keeps its index in pd.initial_mesh, where 0 means none;
 * import_grid later looks the reader up by that index. A transfer named by the script takes
 * precedence and its failure is an error, while a failed automatic one is logged and generation
 * goes ahead.
 */
#include "job/GridImport.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "job/Control.h"
#include "mesh/CompMesh.h"
#include "problem/EngineHooks.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "settings/GlobalData.h"
#include "transfer/Transfer.h"
#include "trees/ScriptError.h"

namespace Control {

namespace {

// The reader list is made on first use and belongs to the problem.
TransferList& readers(PDEData& pd) {
    if (!pd.transfers) pd.transfers = make_owned(new TransferList);
    return *pd.transfers;
}

// The import itself is an engine hook; when none is installed, not_available raises the error and
// does not return.
bool import(PDEData& pd, CompMesh& mesh, Transfer& record, bool trap) {
    if (!engine_hooks.import_mesh) not_available("Mesh import");
    return engine_hooks.import_mesh(pd, mesh, record, trap);
}

} // namespace

std::string initial_mesh_path(const PDEData& pd) {
    return pd.output_folder() + pd.name.c_str() + global_data.initialmesh_suffix;
}

void load_initial_mesh(PDEData& pd) {
    TRACE_FN("Control::load_initial_mesh");
    // Cleared first, so that each early return below leaves no stored mesh selected.
    pd.initial_mesh = 0;
    if (!pd.AUTOMESH || pd.STAGEGRID) {
        ThreadContext* c = thread_context(pd.thread_number);
        if (c && c->log) std::fputs("NO AUTOREAD\n", c->log);
        return;
    }
    const std::string path = initial_mesh_path(pd);
    // With an error code passed in, a failing file query yields false instead of throwing, and the
    // mesh is then generated without a message.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    std::string error;
    Transfer* t = readers(pd).load(&pd, path, error);
    if (!t) {
        pd.log_line(("Abort Transfer: " + error + "\n").c_str());
        return;
    }
    t->mesh_transfer = 1;
    pd.initial_mesh = t->index;
}

bool import_grid(PDEData& pd) {
    TRACE_FN("Control::import_grid");
    if (pd.mesh_transfer) {
        // The transfer the script names must already have its reader; its absence is an error, not
        // a reason to generate.
        Transfer* t = pd.transfers ? (*pd.transfers)[pd.mesh_transfer] : nullptr;
        if (!t) Exec_Error("The script's mesh transfer has no reader");
        if (!pd.mesh) pd.mesh = make_owned(new CompMesh(&pd, false, false));
        if (!pd.mesh->domain) pd.mesh->domain = pd.domain.get();
        if (!import(pd, *pd.mesh, *t, true)) script_error(nullptr, "Mesh Import Failed\n");
        return true;
    }
    Transfer* stored = pd.initial_mesh && pd.transfers ? (*pd.transfers)[pd.initial_mesh] : nullptr;
    if (!stored || !pd.AUTOMESH) return false;
    // Into a mesh of its own, made as the problem's: a refused file leaves the
    // problem's mesh as it was.
    if (!pd.mesh) pd.mesh = make_owned(new CompMesh(&pd, false, false));
    CompMesh& mesh = *pd.mesh;
    // The keep flags are taken from the problem's mesh so that the replacement is constructed like
    // it.
    auto temporary = std::make_unique<CompMesh>(&pd, mesh.keepscale != 0, mesh.keepsideimage != 0,
                                                mesh.keephistory != 0);
    temporary->domain = pd.domain.get();
    // The stored mesh stands for the meshing only: the run's start time and
    // step stay the script's (a restart's file brings its own).
    const double start_time = pd.STARTTIME, step = pd.DELTAT;
    const bool imported = import(pd, *temporary, *stored, false);
    // Put back before the result is looked at, so a failed import cannot leave the file's times
    // behind either.
    pd.STARTTIME = start_time;
    pd.DELTAT = step;
    if (!imported) {
        pd.log_line("Mesh Import Failed\n");
        // Forgetting the index means that a later call does not try the same file again.
        pd.initial_mesh = 0;
        return false;
    }
    // The temporary did not come from new_problem_mesh, so the owner thread, debug levels and
    // callbacks are carried over by hand. This must precede the exchange below, after which the
    // reference to the earlier mesh is no longer valid.
    temporary->owner_thread = mesh.owner_thread;
    temporary->debug_refine = mesh.debug_refine;
    temporary->debug_refinement = mesh.debug_refinement;
    temporary->debug_coremesh = mesh.debug_coremesh;
    temporary->debug_compmesh = mesh.debug_compmesh;
    temporary->debug_coefficients = mesh.debug_coefficients;
    temporary->split_history = mesh.split_history;
    temporary->problem_pause_quit = mesh.problem_pause_quit;
    temporary->problem_test_interrupt = mesh.problem_test_interrupt;
    pd.mesh = make_owned(temporary.release());
    pd.mesh_autoloaded = 1;
    return true;
}

} // namespace Control
