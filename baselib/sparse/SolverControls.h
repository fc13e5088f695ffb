// Linear-solver controls: the iterative solver's settings and the global
// system's direct-solve switches.
#pragma once

#include <atomic>
#include <cstdint>

#include "containers/BStringVector.h"

class RanfGenerator;
class DVectorPool;
class ServiceThreadVector;

// Method codes.
enum SparseMethod : int {
    method_orthomin = 0,
    method_lanczos = 1,
    method_lanczos2 = 2,
    method_vandenberg = 3,
    method_bicgstab = 4,
    method_qmrcgstab = 5,
    method_fgmres = 6,
    method_undef = 7
};

// Preconditioner kinds.
enum PreconKind : int {
    precon_none = 0,
    precon_dinv = 1,
    precon_ata = 2,
    precon_binv = 3,
    precon_ilu = 4,
    precon_blu = 5,
    precon_blockinv = 6,
    precon_undef = 7
};

// Long method names 0..7, then the short ones.
extern const char* const sparse_names[16];
inline const char* method_name(int m) {
    return (m >= 0 && m < 8) ? sparse_names[m] : "?";
}
inline const char* method_short_name(int m) {
    return (m >= 0 && m < 8) ? sparse_names[8 + m] : "?";
}
// Long and short preconditioner names (0..7), from the kinds (Preconditioner.cpp).
const char* precon_name(int k);
const char* precon_short_name(int k);
// Methods that run on a symmetric matrix only.
extern const bool sparse_symmetric_only[8];
// Replaces a symmetric-only method on an unsymmetric matrix (1, 2, 4 or 5).
extern std::atomic<int> sparse_fallback_method;
// Shadow choice that new settings take.
extern std::atomic<int> sparse_default_shadow;
// The script's DEBUG item "SPARSECG".
extern std::atomic<bool> sparsecg_debug;

class SolverControls {
public:
    int32_t method = method_undef;
    int32_t precon = precon_undef;
    int32_t shadow = 0;
    double tolerance = 1e-6;
    double tolerance2 = 0;
    double abort_factor = 1e16;
    int32_t iteration_limit = 1000;
    int32_t band_width = 0;
    int32_t block_size = 0; // BLOCKPRECON n: the merge size of the block list
    uint8_t direct = 0;
    uint8_t mkl = 1;
    int32_t direct_limit = 20000;
    int32_t direct_blimit = 50;
    uint8_t spare_flag = 0;
    RanfGenerator* random = nullptr;
    DVectorPool* vectors = nullptr;
    ServiceThreadVector** pool_slot = nullptr;
    BStringVector names;

    SolverControls() { init(nullptr, nullptr, nullptr); }
    ~SolverControls();
    SolverControls(const SolverControls&) = delete;
    SolverControls& operator=(const SolverControls&) = delete;

    // The defaults, with the given pools and generator; a null slot means the
    // program-wide slot that holds no pool.
    void init(DVectorPool* vector_pool, ServiceThreadVector** worker_slot, RanfGenerator* rng);
    void set_limits(double tol, double tol2, int limit);
    void set_names(const BStringVector& list);
    ServiceThreadVector* pool() const { return pool_slot ? *pool_slot : nullptr; }
};
