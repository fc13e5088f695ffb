/*
 * Spares a time step the numbering and assembly of its matrix when nothing the matrix is made from
 * has changed. The inputs are flattened into a key, which is compared with the one stored in the
 * MasterMatrix at its last build here. The stored key has one more entry than the computed one,
 * the build count, so a build made elsewhere in between also rules out reuse.
 */
#include "timestep/KeptOperator.h"

#include <cstdint>

#include "assembly/Coupling.h"
#include "assembly/SolutionSet.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"
#include "system/MasterMatrix.h"

namespace TimeSolve {

bool keep_operators = true;

std::vector<double> operator_key(PDEData& pd, SolutionSet& u, bool nonlinear, int s, int S) {
    if (!keep_operators || nonlinear || S != 1 || !pd.mesh) return {};
    if (!Coupling::invariant_operator(pd, u)) return {};
    const CompMesh& mesh = *pd.mesh;
    // The address and counts are held as doubles so one comparison loop covers them all; w[0] ties
    // the key to step size and order.
    std::vector<double> key = {
        (double)(uintptr_t)&mesh, (double)mesh.ncells, (double)mesh.nnodes, (double)mesh.meshdof,
        (double)pd.regrid_count,  (double)s,           pd.timestate.w[0]};
    for (int k = 1; k <= pd.current_variables.length(); k++)
        key.push_back(pd.current_variables[k]);
    return key;
}

bool reuse_operator(PDEData& pd, SolutionSet& u, const std::vector<double>& key) {
    TRACE_FN("TimeSolve::reuse_operator");
    MasterMatrix& mm = MasterMatrix::of(pd);
    if (key.empty() || mm.operator_key.size() != key.size() + 1) return false;
    for (size_t k = 0; k < key.size(); k++)
        if (mm.operator_key[k] != key[k]) return false;
    // No build of another operator since.
    if (mm.operator_key.back() != (double)mm.builds) return false;
    if (Coupling::rescale_matrix(pd, u)) return true;
    // With the stored key gone, later steps fail the length test until build_operator stores a new
    // one.
    mm.operator_key.clear();
    return false;
}

void build_operator(PDEData& pd, SolutionSet& u, const std::vector<double>& key) {
    MasterMatrix& mm = MasterMatrix::of(pd);
    mm.keep_unscaled = !key.empty();
    try {
        Coupling::build_matrix(pd, u, pd.timestate.t[0]);
    } catch (...) {
        // A half-built matrix must not be found again, so the key goes before the exception
        // travels on.
        mm.keep_unscaled = false;
        mm.operator_key.clear();
        throw;
    }
    mm.keep_unscaled = false;
    mm.operator_key = key;
    if (!key.empty()) mm.operator_key.push_back((double)mm.builds);
}

} // namespace TimeSolve
