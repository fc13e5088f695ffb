/*
 * Gathers a problem's mesh controls, settings, time histories and solution coefficients into a
 * TransferContent and hands it to TransferWriter, and copies a read Transfer's solution back into
 * a problem. The restart writers and the initial-mesh writer share problem_content; write_restart
 * then adds the variables and their coefficient rows, while the initial mesh goes out with
 * neither. In the other direction import_restart picks the requested Transfer and import_variables
 * checks it before overwriting the solution and the mesh's coefficient numbering. Writers report
 * most failures through the error string, whereas a mismatch on import is a script error.
 */
#include "transfer/RestartFile.h"

#include <algorithm>

#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "plotrecords/PlotKinds.h"
#include "problem/PDEData.h"
#include "problem/TransferRequest.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "assembly/SolutionSet.h"
#include "transfer/Transfer.h"
#include "trees/ScriptError.h"

namespace {

// The current solution's coefficient rows as the writer's fields.
struct SolutionFields : TransferFieldSource {
    // Borrowed pointers into the solution set, one per field variable and indexed from 0. The set
    // must stay alive and unresized until the export returns.
    std::vector<const DVector*> rows;
    const DVector* coefficients(int f) const override { return rows[size_t(f)]; }
    double value(int, CellPoint&, int, int) override { return 0; }
};

} // namespace

// The length of spacing_values sets the number of controls. The four tag lists may be shorter, and
// a missing tag becomes 0: with three values and two loop tags, the third control gets loop tag 0.
std::vector<XferControl> mesh_controls(const Domain& domain) {
    const Domain& d = domain.controls();
    std::vector<XferControl> out;
    const int n = d.spacing_values.length();
    auto tag = [](const LVector& v, int i) { return i <= v.length() ? int32_t(v.elem[i]) : 0; };
    for (int i = 1; i <= n; i++)
        out.push_back({d.spacing_values.elem[i],
                       {tag(d.spacing_regions, i), tag(d.spacing_loops, i),
                        tag(d.spacing_layers, i), tag(d.spacing_surfaces, i)}});
    return out;
}

// Appends to ct only when there are history times and a plot list. Entries of history_list that
// are not HistoryPlot objects are skipped by the cast.
void history_content(const PDEData& pd, TransferContent& ct) {
    const int n = pd.history_times.length();
    if (n == 0 || !pd.plots) return;
    for (int i = 1; i <= pd.history_list.length(); i++) {
        const auto* h = dynamic_cast<const HistoryPlot*>((*pd.plots)[pd.history_list[i]]);
        // Only time histories have a sample at every history time.
        if (!h || h->axis != 'T' || h->mode_layout != 0) continue;
        XferHistory x;
        x.points = h->at_labels.length;
        x.start = h->start;
        x.window = h->window_width;
        x.low = h->window_from;
        x.high = h->window_to;
        x.sequence = h->sequence;
        if (h->versus) {
            x.vstext = h->abscissa_label.c_str();
            for (int k = 1; k <= h->abscissae.length(); k++)
                x.histaxis.push_back(h->abscissae.elem[k]);
        }
        for (int j = 1; j <= x.points; j++)
            x.attext.emplace_back(h->at_labels[j].c_str());
        for (int e = 1; e <= h->table_rows; e++) {
            // A row without a legend still adds an empty text, which keeps funtext and histdat the
            // same length and index.
            x.funtext.emplace_back(e <= h->legends.length ? h->legends[e].c_str() : "");
            // Samples lie curve after curve, n to a curve, counted from 0: with n = 100, sample 3
            // of curve 2 goes to 1 * 100 + 2 = 102. A curve shorter than n keeps zeros at its end,
            // and a longer one is cut at n.
            std::vector<double> rows((size_t)n * (size_t)h->table_columns, 0.0);
            for (int k = 1; k <= h->table_columns; k++) {
                const DVector& c = h->curve(e, k);
                for (int s = 1; s <= std::min(c.length(), n); s++)
                    rows[(size_t)(k - 1) * n + (size_t)(s - 1)] = c.elem[s];
            }
            x.histdat.push_back(std::move(rows));
        }
        ct.histories.push_back(std::move(x));
    }
    // The times are written only if at least one history was accepted, so the content never holds
    // times without histories.
    if (ct.histories.empty()) return;
    for (int s = 1; s <= n; s++)
        ct.history_times.push_back(pd.history_times.elem[s]);
}

// Accepts a problem without a mesh or a domain: the dimension then comes from pd, and the domain
// members keep their initial values. The variable list is left empty for the caller to fill.
TransferContent problem_content(const PDEData& pd) {
    TransferContent ct;
    ct.format = 8;
    const int d = pd.mesh ? pd.mesh->dim : pd.dimension;
    for (int i = 0; i < d && i < 4; i++)
        ct.coordinates.emplace_back(pd.coordinate_names[i].empty()
                                        ? std::string(1, "XYZ"[i])
                                        : std::string(pd.coordinate_names[i].c_str()));
    ct.ngrid = pd.NGRID;
    // The curve flags are passed on only when one of the two orders exceeds 1; at order 1 both are
    // written as 0, whatever the problem's settings are.
    const bool curved_order = pd.ORDER > 1 || pd.effective_order > 1;
    ct.curvegrid = curved_order && pd.CURVEGRID ? 1 : 0;
    ct.curveall = curved_order && pd.CURVEALL ? 1 : 0;
    ct.grow2d = pd.GROW2D;
    ct.grow3d = pd.GROW3D;
    ct.time_dependent = pd.time_dependent != 0;
    // A time run's current level and the step that reached it.
    ct.time = pd.problem_time;
    // The running step is used only while the time state is active; otherwise the DELTAT setting
    // is written.
    ct.deltat = pd.time_dependent && pd.timestate.active ? pd.timestate.dt : pd.DELTAT;
    ct.zcurvature = pd.ZCURVATURE;
    ct.spcutoff = pd.SPCUTOFF;
    if (pd.domain) {
        ct.domain = pd.domain.get();
        ct.controls = mesh_controls(*pd.domain);
        ct.materials = pd.domain->material_count;
        // A cell size of zero or less is replaced by 1, so the scale is always positive when a
        // domain exists.
        ct.size_scale = pd.domain->default_cell > 0 ? pd.domain->default_cell : 1;
    }
    history_content(pd, ct);
    return ct;
}

namespace {

// One restart file of solution u; an eigenmode's file also lists its eigenvalue
// as the global "lambda".
bool write_restart(PDEData& pd, const SolutionSet* uset, const double* lambda,
                   const std::string& path, std::string& error) {
    TransferContent ct = problem_content(pd);
    SolutionFields fields;
    int global = 0;
    for (int v = 1; v <= pd.variables.count(); v++) {
        const char* name = pd.variables.name(v);
        if (pd.variables.is_global(v)) {
            ++global;
            const double value =
                uset && global <= uset->globals.length() ? uset->globals.elem[global] : 0;
            ct.variables.push_back({name, false, value});
            continue;
        }
        // Rows count field variables only, so the globals met so far are subtracted. With
        // variables field, global, field, the third has global = 1 and takes row 2.
        const int row = v - global;
        // A missing set or row stops the export before any file is written. A global without a
        // value does not: it is written as 0.
        if (!uset || row > uset->values.length()) {
            error = "Restart file " + path + ": the run has no solution of " + name;
            return false;
        }
        ct.variables.push_back({name, true, 0});
        fields.rows.push_back(&uset->values[row]);
    }
    if (lambda) ct.variables.push_back({"lambda", false, *lambda});
    // Fields first, as the file lists the values of its COEFFICIENTS blocks in
    // the order of the field variables; globals keep their values.
    return TransferWriter::transfer_export(path, ct, *pd.mesh, &fields, error);
}

} // namespace

// Writes solution set 0. That pointer may be null, in which case write_restart fails at the first
// field variable.
bool restart_transfer(PDEData& pd, const std::string& path, std::string& error) {
    TRACE_FN("DataExport::restart_transfer");
    if (!pd.mesh) {
        error = "Restart file " + path + ": the run has no mesh";
        return false;
    }
    if (pd.eigenvalue)
        Exec_Error("Restart file of an eigenvalue run: its modes are written by restart_modes");
    return write_restart(pd, pd.solution_sets[0].get(), nullptr, path, error);
}

int restart_modes(PDEData& pd, const std::string& stem, std::string& error) {
    TRACE_FN("DataExport::restart_transfer");
    if (!pd.mesh) {
        error = "Restart files " + stem + "_mode*: the run has no mesh";
        return -1;
    }
    const int held = pd.solution_set_list ? pd.solution_set_list->count : 0;
    // Limited to the modes actually held: if 5 are requested and 3 are held, 3 files are written.
    // With no list the result is 0, which is not the error value -1.
    const int modes = std::min<int>(pd.MODES, held);
    const int keep = pd.current_mode;
    int written = 0;
    for (int j = 1; j <= modes; j++) {
        const std::string path = stem + "_mode" + std::to_string(j) + "_restart.xfr";
        const double lambda = j <= pd.eigvalr.length() ? pd.eigvalr.elem[j] : 0;
        // current_mode follows the mode being written and is put back before the result is tested,
        // so a failed write leaves it restored too. Files of earlier modes stay on disk after a
        // failure.
        pd.current_mode = j;
        const bool ok = write_restart(pd, &(*pd.solution_set_list)[j], &lambda, path, error);
        pd.current_mode = keep;
        if (!ok) return -1;
        written++;
    }
    return written;
}

// The null field source goes with the empty variable list from problem_content. The mesh test must
// come first because the export dereferences pd.mesh.
bool write_initial_mesh(PDEData& pd, const std::string& path, std::string& error) {
    TRACE_FN("Control::mesh_dump");
    if (!pd.mesh) {
        error = "Initial-mesh file " + path + ": the run has no mesh";
        return false;
    }
    TransferContent ct = problem_content(pd);
    return TransferWriter::transfer_export(path, ct, *pd.mesh, nullptr, error);
}

void import_variables(PDEData& pd, const Transfer& t) {
    TRACE_FN("InitialVal::importvars");
    const int n = pd.variables.count();
    // Count, order, names and the field or global kind must all agree. A missing mesh on either
    // side also counts as a mismatch, so the dereferences below depend on script_error not
    // returning.
    bool match = n == int(t.varnames.size()) && pd.mesh && t.mesh;
    for (int v = 1; match && v <= n; v++)
        match = t.varnames[size_t(v - 1)] == pd.variables.name(v) &&
                (t.isfieldvar[size_t(v - 1)] != 0) != pd.variables.is_global(v);
    if (!match) script_error(&t.position, "Variable lists don't match.");
    // The values are coefficients of the file's basis.
    if (pd.mesh->ubasis != t.mesh->ubasis)
        script_error(&t.position, "The restart file's basis %s is not the run's %s",
                     t.mesh->ubasis->name, pd.mesh->ubasis->name);
    const CompMesh& from = *t.mesh;
    CompMesh& m = *pd.mesh;
    if (!pd.solution_sets[0]) pd.solution_sets[0] = make_owned(new SolutionSet);
    SolutionSet& u = *pd.solution_sets[0];
    const int globals = n - pd.variables.field_count();
    // Sized before the copying, since the loop below writes straight into globals and values by
    // index.
    u.resize(pd.variables.field_count(), globals, false, u.layout);
    int row = 0, global = 0;
    for (int v = 1; v <= n; v++) {
        if (pd.variables.is_global(v)) {
            u.globals.elem[++global] = t.gdata[size_t(v - 1)];
            continue;
        }
        // xdata and gdata are indexed by the variable's place in the whole list, whereas the
        // solution's rows and globals are counted separately. For field, global, field, the last
        // is read from xdata[2] and stored in row 2.
        u.values[++row].copy(t.xdata[size_t(v - 1)]);
    }
    // The values are numbered as the file numbers its coefficients.
    m.nodecoflist.copy(from.nodecoflist);
    m.sidecoflist.copy(from.sidecoflist);
    m.legcoflist.copy(from.legcoflist);
    m.cellcoflist.copy(from.cellcoflist);
    m.ucofflags.copy(from.ucofflags);
    m.ucofindex.copy(from.ucofindex);
    // Must be set before the loop below, which sizes the derivative vectors by it.
    m.meshdof = from.meshdof;
    // A time run starts its derivatives afresh on that numbering.
    for (int v = 1; v <= u.derivatives.length(); v++) {
        DVector& d = u.derivatives[v];
        // The second argument is never below the present capacity, so a smaller imported numbering
        // does not ask for less room than the vector already has.
        d.resize(m.meshdof, std::max(m.meshdof, d.capacity()));
        d.fill(0);
    }
}

bool import_restart(PDEData& pd) {
    // mesh_transfer counts from 1: request n is at n - 1 in the vector, but its reader is at [n].
    // Zero, a number out of range or a request of another kind returns false and changes nothing.
    const int n = pd.mesh_transfer;
    if (n < 1 || n > int(pd.transfer_requests.size()) ||
        pd.transfer_requests[size_t(n - 1)].kind != TransferRequest::restart)
        return false;
    const Transfer* t = pd.transfers ? (*pd.transfers)[n] : nullptr;
    if (!t) Exec_Error("The script's RESTART file has no reader");
    import_variables(pd, *t);
    return true;
}
