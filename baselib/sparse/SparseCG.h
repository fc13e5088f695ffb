// Iterative solver of A x = b for a square SparseMatrix: six Krylov methods
// with the preconditioner kinds of SolverControls (Preconditioner).  The one
// place that reports failure by result codes; an RTException raised inside a
// solve passes through.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "containers/BString.h"
#include "containers/DVector.h"
#include "containers/NVector.h"
#include "math/RanfGenerator.h"
#include "sparse/CompactMatrix.h"
#include "sparse/Preconditioner.h"
#include "sparse/SolverControls.h"
#include "sparse/SparseMatrix.h"

class DVectorPool;
class ServiceThreadVector;

// Status codes of SparseCG::cg.
enum SparseStatus : int {
    cg_ok = 0,
    cg_terminated = 2,
    cg_abort = 3,
    cg_limit = 4,
    cg_bad_length = -1,
    cg_bad_init = -2,
    cg_failed = -3,
    cg_interrupt = -4
};

class SparseCG {
public:
    const SolverControls* settings = nullptr;
    BString matrix_label;
    BString method_label;
    int32_t method = method_undef;
    bool symmetric = false; // callers may set it after their own symmetry test
    int32_t shadow = 0;
    int32_t kind = precon_undef;
    int32_t band_width = 0;
    double relax_total = 1000.0;
    double abort_factor = 1e6;
    int32_t symmetry_state = 0; // 0 not tested, 1 symmetric, 2 unsymmetric
    int16_t largest_block = 0;
    int32_t block_first = 0;
    int32_t schur_block = 0;
    int32_t pivot_row_limit = 0;
    int32_t iterations = 0;
    int32_t norm_power = 4;
    bool needs_preparation = true;
    double tolerance = 1e-6;
    double tolerance2 = 0;
    int32_t iteration_limit = 1000;
    int32_t norm_length = 0; // 0: all rows
    int32_t status = 0;
    double cur_tol = 0, cur_tol2 = 0;
    double Rnorm0 = 0, Rnorm = 0, Rnormin = 0, Raverage = 0;
    double Xnorm = 0, Xaverage = 0, Xvariance = 0;
    // Method scalars.
    double rho = 0, alpha = 0, omega = 0, beta = 0, sigma = 0, tau = 0, theta = 0, eta = 0,
           sign = 0;
    double rwin[10] = {};
    double xwin[10] = {};
    // Milliseconds of the last solve's preparation and iterations.
    int32_t prepare_ms = 0, iterate_ms = 0;
    // The last preparation kept the build before it (same request, same matrix).
    bool kept_build = false;

    SparseCG();
    ~SparseCG();
    SparseCG(const SparseCG&) = delete;
    SparseCG& operator=(const SparseCG&) = delete;

    void apply_settings(const SolverControls& s);
    void set_matrix(SparseMatrix* a, const char* label);
    void set_blocks(int first, int schur, int pivot_limit, const NVector& list);
    // The next preparation builds afresh (into the storage it has) even for an
    // unchanged matrix and request.
    void discard_build() {
        have_build_ = false;
        needs_preparation = true;
    }
    bool prepare();
    int cg(DVector& x, const DVector& b);
    // Solves A x_q = b_q for every q; status[q] gets each solve's status, the
    // result is the first failing one's (else cg_ok).  Orthomin with the split
    // incomplete Cholesky factor runs the solves together, one pass over the
    // matrix and the factor per iteration for all of them, each with its own
    // scalars and stopping test; other methods and kinds solve them in turn.
    int cg_block(const std::vector<DVector*>& x, const std::vector<const DVector*>& b,
                 std::vector<int>& status);
    static const char* status_name(int status);

    // The four applications of the preconditioner (w: a work vector, or null).
    bool precondition(DVector& z, DVector* w, const DVector& r);
    void apply_left(DVector& z, DVector* w, const DVector& v);
    void apply_left_transposed(DVector& z, DVector* w, const DVector& v);
    void apply_right(DVector& z, DVector* w, const DVector& v);
    // The preconditioned matrix A M^-1; false for the kinds that have none.
    bool bundle_precon(SparseMatrix& target);

    // What the last preparation built.
    int built_kind() const { return kind; }
    SparseMatrix* matrix() const { return A; }
    const DVector& diagonal() const { return precon.d; }

private:
    // Whether the compact copy Ac holds A's pattern and values bit for bit.
    bool compact_matches() const;
    double track_history(int count, double xn, double rn);
    // The history test above on windows of its own (one solve of a block).
    static double track_history(double* xw, double* rw, int count, double xn, double rn,
                                double& xaverage, double& raverage);
    bool block_method() const;
    void choose_shadow(DVector& rt, const DVector& r0);
    void step(int phase);
    DVector& take_work();
    void give_work();
    double norm(const DVector& v);
    double dot(const DVector& a, const DVector& b);
    void mult_a(DVector& y, const DVector& x);
    void mult_at(DVector& y, const DVector& x);
    void need_transpose();
    void solve_precon(DVector& z, const DVector& r, DVector* w, bool transposed);
    void solve_m(DVector& z, const DVector& r, DVector* w);
    void solve_mt(DVector& z, const DVector& v);
    void split(DVector& z, const DVector& v, bool left);
    void split_left(DVector& z, const DVector& v);
    void split_right(DVector& z, const DVector& v);
    void orthomin(int phase);
    void lanczos(int phase);
    void lanczos2(int phase);
    void vandenberg(int phase);
    void bicgstab(int phase);
    void qmrcgstab(int phase);

    DVector* x = nullptr;
    const DVector* b = nullptr;
    SparseMatrix* A = nullptr;
    NVector blocks;
    Preconditioner precon;
    // Compact forms of A and A^T for the products.
    CompactMatrix Ac, Atc;
    // The split incomplete Cholesky solve of a large matrix runs on P A P^T
    // (Ap) in the reverse Cuthill-McKee order perm_ of its leading rows,
    // whose factor sweeps by levels on the workers: b and x are permuted on the
    // way in and out (xp_, bp_), everything between is in the new order.
    bool permuted_ = false;
    CompactMatrix Ap;
    std::vector<int32_t> perm_, inv_;
    int perm_rows_ = 0;
    uint64_t perm_pattern_ = 0; // the pattern hash perm_ was made for
    std::shared_ptr<const SweepPieces> pieces_;
    DVector xp_, bp_;
    // Whether the build of kind k reorders (the size alone decides, never the pool).
    bool reorders(int k) const;
    // perm_ for Ac's pattern and leading rows, and Ap from Ac.
    void load_permuted();
    // The matrix the products and the preconditioner take.
    const CompactMatrix& product_matrix() const { return permuted_ ? Ap : Ac; }
    // The leading rows the norms and the pivot limit leave in place.
    int leading_rows() const;
    // to = P from (to[i] = from[perm_[i]]), and back: to = P^T from.
    void to_new_order(DVector& to, const DVector& from);
    void to_matrix_order(DVector& to, const DVector& from);
    bool have_transpose = false;
    ServiceThreadVector* pool = nullptr;
    DVector* work[12] = {};
    int work_count = 0;
    DVectorPool* vectors = nullptr;
    bool own_vectors = false;
    RanfGenerator own_random;
    std::vector<double> partials;
    bool xnorm_ready = false; // phase 2 left Xnorm of the updated x
    // Orthomin with diagonal factors: the direction p = r + beta p is made by
    // the next step's product.
    bool direction_due = false;
    // What the last build was made from: a later preparation with the same
    // request on an unchanged matrix keeps it (the build would repeat it exactly).
    struct BuildRequest {
        const SparseMatrix* matrix = nullptr;
        ServiceThreadVector* pool = nullptr;
        int method = -1, kind = -1, largest_block = 0, schur_block = 0, pivot_row_limit = 0,
            band_width = 0;
        std::vector<uint16_t> blocks;
        bool operator==(const BuildRequest&) const = default;
    };
    BuildRequest built_;
    bool have_build_ = false;
};
