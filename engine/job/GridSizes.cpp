// What the grid step settles before and after the mesh: the stage values of
// the magic script parameters, the basis order of each variable, the sizes of
// the solution arrays and the links from the mesh to each variable's values.
#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/Formulas.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "fe/BasisTable.h"
#include "job/Control.h"
#include "job/GridDomain.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "assembly/SolutionSet.h"
#include "runtime/UIServices.h"
#include "text/ParseError.h"
#include "trees/Tree.h"

namespace Control {

namespace {

// These values index pd.magic, so their order must match the order in which that table is filled.
enum Magic { errlim, xerrlim, terrlim, order, regrid, cell_limit };

// The solution sets of a run: the values, then the earlier time levels.
enum SetIndex { uset, usetn, usetm, usetl };
// Indexed by SetIndex; the two must stay in step.
const char* const set_names[4] = {"uset", "usetn", "usetm", "usetl"};

// Sets are created on first request, so a steady run that asks only for uset never makes the
// earlier time levels here.
SolutionSet& solution_set(PDEData& pd, int k) {
    if (!pd.solution_sets[k]) pd.solution_sets[k] = make_owned(new SolutionSet());
    return *pd.solution_sets[k];
}

// A vector that already has length n is not resized and so keeps its values.
void size_vector(DVector& v, int n, const char* name) {
    v.name = name;
    if (v.length() != n) v.resize(n, n);
}

} // namespace

// Settles the effective limits, order and regrid switch for the current stage: a parameter defined
// in the script wins over the selector of the same purpose. The evaluator is built only when the
// first such parameter is met and is then shared by the rest, with the stage set before each
// evaluation.
void check_select_override(PDEData& pd) {
    TRACE_FN("Control::check_select_override");
    std::unique_ptr<ProblemGeometry> geometry;
    const Tree* definition = nullptr;
    // The magic parameter's value at this stage; false when the script has none.
    auto value = [&](int k, double& out) {
        if (pd.magic[k] == 0) return false;
        if (!geometry) geometry = std::make_unique<ProblemGeometry>(pd);
        geometry->context.evaluator->problem->stage = pd.stage;
        out = geometry->context.evaluator->eval_param(pd.magic[k], &definition);
        return true;
    };
    double v = 0;
    // The general limit has to be settled first because the next two fall back on it: with errlim
    // 0.001 and an xerrlim parameter of 0, the spatial limit becomes 0.001.
    pd.effective_errlim = value(errlim, v) ? v : pd.ERRLIM;
    pd.effective_xerrlim = value(xerrlim, v) && v > 0 ? v : pd.effective_errlim;
    pd.effective_terrlim = value(terrlim, v) && v > 0 ? v : pd.effective_errlim;
    if (value(order, v))
        pd.effective_order = order_parameter(v, definition ? &definition->loc : nullptr);
    else
        pd.effective_order = pd.ORDER;
    pd.effective_regrid = value(regrid, v) ? v > 0 : pd.REGRID > 0;
    // What refinement and the mesh generator read: the staged parameter, else the
    // selector, which can only lower the preset limit.
    constexpr int32_t preset_limit = 40000000;
    // The value is brought into the 32-bit range before the cast: 0.5 gives 1 and 3e9 gives
    // 2147483647. NaN is replaced by 1 beforehand, since clamp would let it through.
    if (value(cell_limit, v)) {
        pd.CELL_LIMIT = (int32_t)std::clamp(std::isnan(v) ? 1.0 : v, 1.0, 2147483647.0);
        pd.cell_limit = pd.CELL_LIMIT;
    } else {
        // A selector of 20000 is kept, 50000000 is cut to 40000000, and 0 or less means the
        // preset. The parameter above is not held to the preset.
        pd.cell_limit = pd.CELL_LIMIT > 0 ? std::min(pd.CELL_LIMIT, preset_limit) : preset_limit;
    }
}

// Gives each field variable its order, coefficient count and basis, and returns the highest order.
// The vectors are indexed by field number k, not by position in the variable table, which also
// holds records that are not fields. The counts in vcofnum are what sizes and ulinks use
// afterwards.
int order_selection(PDEData& pd) {
    TRACE_FN("Control::order_selection");
    pd.mixed_order = 0;
    if (pd.variable_count == 0) return pd.effective_order;
    const int n = pd.variable_count;
    pd.vorder.name = "vorder";
    pd.vcofnum.name = "vcofnum";
    pd.vbasisid.name = "vbasisid";
    pd.vorder.resize(n, n);
    pd.vcofnum.resize(n, n);
    pd.vbasisid.resize(n, n);
    const int dim = std::clamp(pd.dimension, 1, 3);
    int highest = 0, lowest = 3, k = 0;
    for (int v = 1; v <= pd.variables.count() && k < n; v++) {
        VariableRecord& r = pd.variables[v];
        if (!r.is_field()) continue;
        k++;
        // The variable's own order comes first, then its interpolation, then the stage's order.
        // With a stage order of 2, a variable that sets neither gets 2 and one with order 3 gets
        // 3, so the result is 3 and mixed_order is set.
        int o = r.order != 0 ? r.order : r.interpolation > 0 ? r.interpolation : pd.effective_order;
        // Checked before anything is stored, so the narrowing to 8 bits below cannot lose a value.
        if (o < 1 || o > 3) Parse_Error(r.position, "Illegal Polynomial Order");
        pd.vorder[k] = (uint8_t)o;
        r.effective_order = (uint8_t)o;
        highest = std::max(highest, o);
        lowest = std::min(lowest, o);
        const BasisKind& kind = select_basis_kind(dim, o);
        pd.vcofnum[k] = kind.function_count;
        pd.vbasisid[k] = (uint8_t)kind.id;
    }
    // The mesh carries the highest order; a variable below it keeps the
    // coefficients of its own levels only.
    pd.mixed_order = lowest < highest;
    return highest;
}

// Brings the run's arrays to the counts of variables, globals and third-group unknowns, then fills
// in settings still unset. It relies on check_select_override for the effective order and on
// order_selection for vcofnum.
bool sizes(PDEData& pd) {
    TRACE_FN("Control::sizes");
    size_defaults(pd);
    if (pd.domain) pd.region_count = pd.domain->regions.count;
    if (pd.formulas) pd.equation_count = pd.formulas->equations.length();
    // An existing mesh's own flag outranks the selector.
    const bool curve_all = pd.mesh ? pd.mesh->warpall != 0 : pd.CURVEALL != 0;
    // Second-order geometry needs CURVEGRID together with either a curved domain or the curve-all
    // flag; otherwise the geometry stays first order.
    pd.geometric_order = pd.CURVEGRID && ((pd.domain && pd.domain->curved) || curve_all) ? 2 : 1;
    if (pd.mesh)
        pd.mesh->set_basis(pd.dimension, pd.effective_order > 0 ? pd.effective_order : pd.ORDER,
                           pd.geometric_order);
    pd.regrid_limit = pd.GRIDLIMIT;
    // One entry for each unknown of the three groups: 3 variables, 1 global and 2 of the third
    // group give length 6.
    const int total = pd.variable_count + pd.global_count + pd.third_count;
    size_vector(pd.bige, total, "bige");
    size_vector(pd.rnorm, total, "rnorm");
    size_vector(pd.gval, pd.global_count, "gval");
    size_vector(pd.kval, pd.third_count, "kval");
    // Four low bits are set in each case; a time-dependent run adds the fifth, making 31.
    pd.monitor_bits = 15;
    if (pd.time_dependent) {
        for (int k : {usetl, usetm, usetn, uset})
            solution_set(pd, k).resize_named(pd.variable_count, pd.global_count, true, &pd.vcofnum,
                                             set_names[k]);
        // A negative CHANGELIM means unset, so a 0 from the script is kept. The default is 0.5
        // here and 2 in the other two branches.
        if (pd.CHANGELIM < 0) pd.CHANGELIM = 0.5;
        pd.monitor_bits |= 16;
    } else if (pd.eigenvalue) {
        // Without SUBSPACE the count is twice the modes up to 8 and modes plus 8 beyond: 3 modes
        // give min(11, 6) = 6, 20 give min(28, 40) = 28. The eigenmode sets themselves are made in
        // ulinks.
        pd.eigen_count = pd.SUBSPACE > 0 ? pd.SUBSPACE : std::min(pd.MODES + 8, 2 * pd.MODES);
        size_vector(pd.eigvalr, pd.eigen_count, "eigvalr");
        size_vector(pd.eigvali, pd.eigen_count, "eigvali");
        if (pd.CHANGELIM < 0) pd.CHANGELIM = 2;
    } else {
        solution_set(pd, uset).resize_named(pd.variable_count, pd.global_count, false, &pd.vcofnum,
                                            set_names[uset]);
        if (pd.CHANGELIM < 0) pd.CHANGELIM = 2;
    }
    ui_services().resizesidepanel(pd.side_panel, pd.monitor_bits,
                                  pd.job ? pd.job->worker_count : 1);
    // Here 0 is what marks ENDTIME as unset; OVERSHOOT treats 0 and below that way, while
    // DEGRADECG replaces only negative values.
    if (pd.ENDTIME == 0) pd.ENDTIME = pd.latest_time;
    if (pd.OVERSHOOT <= 0) pd.OVERSHOOT = pd.eigenvalue ? 1e-6 : 1e-4;
    if (pd.DEGRADECG < 0) pd.DEGRADECG = 100;
    return true;
}

// Builds the mesh's table of links: parallel lists holding, per link, a pointer to a row of
// values, its coefficient count, its variable number and its name. firstu gives each variable's
// first link, counted from 1. The pointers lead into the solution sets, so the links must be
// rebuilt whenever those sets are replaced.
void ulinks(PDEData& pd) {
    TRACE_FN("Control::ulinks");
    if (!pd.mesh) Exec_Error("The links of the unknowns need the computational mesh");
    CompMesh& m = *pd.mesh;
    const int n = pd.variable_count;
    m.firstu.name = "firstu";
    m.firstu.resize(n, n);
    for (int v = 1; v <= n; v++)
        m.firstu[v] = 0;
    // Finds the name of the k-th field variable by counting past records that are not fields; an
    // empty name results when there are fewer.
    auto names = [&](int k) {
        int field = 0;
        for (int v = 1; v <= pd.variables.count(); v++)
            if (pd.variables[v].is_field() && ++field == k) return pd.variables.name(v);
        return "";
    };
    if (pd.eigenvalue) {
        // One link per variable and mode, mode after mode, so that refinement
        // carries every eigenmode.
        const int modes = pd.eigen_count;
        if (!pd.solution_set_list || pd.solution_set_list->count != modes)
            pd.solution_set_list = make_owned(new SolutionSetList(modes));
        pd.solution_set_list->resize_all(n, pd.global_count, false, &pd.vcofnum, "eigu");
        // Length 0 with room reserved: the lists must start empty because firstu is computed from
        // their current length.
        m.ucoflist.resize(0, modes * n);
        m.ucofnum.resize(0, modes * n);
        m.varno.resize(0, modes * n);
        m.ucofid.resize(0, modes * n);
        for (int k = 1; k <= modes; k++)
            for (int v = 1; v <= n; v++) {
                // Only the first mode records a start. Variable v of mode k sits at link (k - 1) *
                // n + v, so with 2 variables and 3 modes variable 2 has links 2, 4 and 6.
                if (k == 1) m.firstu[v] = m.ucoflist.length() + 1;
                m.ucoflist.push(&(*pd.solution_set_list)[k].values[v]);
                m.ucofnum.push(v <= pd.vcofnum.length() ? pd.vcofnum[v] : 0);
                m.varno.push(v);
                m.ucofid.append((std::string(names(v)) + "." + std::to_string(k)).c_str());
            }
        return;
    }
    // A time run has six links per variable: the values at four time levels, then the derivatives
    // of uset and usetn. They lie together, so with 2 variables firstu is 1 and 7, and link 11 is
    // the ".T" row of variable 2.
    const int per = pd.time_dependent ? 6 : 1;
    m.ucoflist.resize(0, per * (n + pd.global_count));
    m.ucofnum.resize(0, per * (n + pd.global_count));
    m.varno.resize(0, per * (n + pd.global_count));
    m.ucofid.resize(0, per * (n + pd.global_count));
    m.ucofnum.name = "ucofnum";
    m.varno.name = "varno";
    // The order must match the choice of row in the loop below, which uses the same k.
    static const char* const suffixes[6] = {".P", ".N", ".M", ".L", ".T", ".TN"};
    for (int v = 1; v <= n; v++) {
        m.firstu[v] = m.ucoflist.length() + 1;
        for (int k = 0; k < per; k++) {
            DVector* row = nullptr;
            if (!pd.time_dependent)
                row = &solution_set(pd, uset).values[v];
            else if (k < 4) // the values of uset, usetn, usetm, usetl
                row = &solution_set(pd, k).values[v];
            else
                row = &solution_set(pd, k == 4 ? uset : usetn).derivatives[v];
            m.ucoflist.push(row);
            m.ucofnum.push(v <= pd.vcofnum.length() ? pd.vcofnum[v] : 0);
            m.varno.push(v);
            const std::string name = std::string(names(v)) + (pd.time_dependent ? suffixes[k] : "");
            m.ucofid.append(name.c_str());
        }
    }
    if (pd.time_dependent) size_vector(pd.uav, n, "uav");
}

} // namespace Control
