/*
 * Holds the solver's name tables, its program-wide switches and the default settings that a new
 * SolverControls starts from.
 */
#include "sparse/SolverControls.h"

const char* const sparse_names[16] = {
    "Orthomin", "Lanczos", "Lanczos2", "Vandenberg", "BiCGstab", "QMRCGstab", "FGMRes", "Undef",
    "O",        "L",       "L2",       "V",          "BC",       "QM",        "FGM",    "U"};

// Indexed by method code. Orthomin is the one entry that needs a symmetric matrix, and
// SparseCG::prepare() replaces it by the fallback method when the symmetry test fails.
const bool sparse_symmetric_only[8] = {true, false, false, false, false, false, false, false};

std::atomic<int> sparse_fallback_method{method_lanczos};
std::atomic<int> sparse_default_shadow{0};
std::atomic<bool> sparsecg_debug{false};

namespace {
ServiceThreadVector* no_pool = nullptr;
}

SolverControls::~SolverControls() {
    names.release(true);
}

void SolverControls::init(DVectorPool* vector_pool, ServiceThreadVector** worker_slot,
                          RanfGenerator* rng) {
    method = method_undef;
    precon = precon_undef;
    shadow = sparse_default_shadow.load();
    tolerance = 1e-6;
    tolerance2 = 0;
    abort_factor = 1e16;
    iteration_limit = 1000;
    band_width = 0;
    block_size = 0;
    direct = 0;
    mkl = 1;
    direct_limit = 20000;
    direct_blimit = 50;
    random = rng;
    vectors = vector_pool;
    // The slot's address is kept, not the pool in it: pool() reads the slot at the time of the
    // call.
    pool_slot = worker_slot ? worker_slot : &no_pool;
}

void SolverControls::set_limits(double tol, double tol2, int limit) {
    tolerance = tol;
    tolerance2 = tol2;
    iteration_limit = limit;
}

void SolverControls::set_names(const BStringVector& list) {
    names.copy(list);
}
