/*
 * Solves A x = b by preconditioned Krylov iterations, for one right-hand side in cg() or for
 * several together in cg_block(). The setters mark the solver as unprepared; prepare() then
 * settles method and preconditioner kind, copies the matrix into compact form, reorders it when
 * that pays, and builds M unless the last build still fits. cg() drives the chosen method through
 * step(): phase 0 borrows work vectors, 1 forms the first residual for x = 0, 2 runs one iteration
 * and 3 maps x back where the method iterates on a transformed unknown. Between phases the state
 * lives in members such as work, rho, alpha and beta, while b and x point at permuted copies when
 * the matrix was reordered.
 */
#include "sparse/SparseCG.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "settings/GlobalData.h"
#include "runtime/Log.h"
#include "runtime/PoolLoop.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "sparse/BlockRows.h"
#include "sparse/Reordering.h"
#include "containers/WorkPool.h"

namespace {

const char* const vector_label = "SparseCG::vector";

// f(i) for i = 1..n on the pool.
template <class F> void each(ServiceThreadVector* pool, int n, F f) {
    // Ranges may run on several threads at once, so f may write only what belongs to its own i.
    // Callers capture raw data pointers by value, which is why they fetch them again after a call
    // that could have given a vector new storage.
    pool_loop::run(pool, n, vector_label, [&](int first, int last) {
        for (int i = first; i <= last; i++)
            f(i);
    });
}

void zero(DVector& v) {
    if (v.length() > 0) std::fill(v.begin(), v.end(), 0.0);
}

} // namespace

SparseCG::SparseCG() {
    precon.d.name = "precon_d";
    blocks.name = "blocks";
}

SparseCG::~SparseCG() {
    // Borrowed work vectors go back before a pool of the solver's own is deleted; a pool taken
    // from the settings is left to its owner. The error is reported here because an exception must
    // not leave a destructor.
    try {
        give_work();
        if (own_vectors) delete vectors;
    } catch (RTException& e) {
        e.report(global_log_file(), "~SparseCG");
    }
}

const char* SparseCG::status_name(int s) {
    switch (s) {
    case cg_ok:
        return "Ok";
    case cg_terminated:
        return "CG Terminated";
    case cg_abort:
        return "CG Abort";
    case cg_limit:
        return "CG iteration Limit";
    case cg_bad_length:
        return "CG Bad Length";
    case cg_bad_init:
        return "CG Bad Initialization";
    case cg_failed:
        return "CG Failed";
    case cg_interrupt:
        return "CG Interrupt";
    default:
        return "CG Unknown";
    }
}

void SparseCG::apply_settings(const SolverControls& s) {
    // The controls are kept by pointer and must outlive their use here: prepare() reads method and
    // kind from them again, since the members of those names are overwritten with what was really
    // chosen, and choose_shadow() takes its generator from them.
    settings = &s;
    method = s.method;
    kind = s.precon;
    band_width = s.band_width;
    shadow = s.shadow;
    tolerance = s.tolerance;
    tolerance2 = s.tolerance2;
    abort_factor = s.abort_factor;
    iteration_limit = s.iteration_limit;
    if (s.vectors && s.vectors != vectors) {
        // A pool made by prepare() gets its work vectors back and is deleted before the shared one
        // takes its place. Settings without a pool leave the present one in use.
        if (own_vectors) {
            give_work();
            delete vectors;
            own_vectors = false;
        }
        vectors = s.vectors;
    }
    pool = s.pool();
    symmetry_state = 0;
    // Zero stands for "not set"; the next solve replaces it by the row count. A shorter range for
    // the norms therefore has to be set after this call.
    norm_length = 0;
    needs_preparation = true;
}

void SparseCG::set_matrix(SparseMatrix* a, const char* label) {
    A = a;
    matrix_label.set(label ? label : "");
    // The factors of the last build are not dropped here. prepare() compares the request and the
    // entries with those of that build and decides whether they still serve.
    symmetry_state = 0;
    needs_preparation = true;
    have_transpose = false;
}

void SparseCG::set_blocks(int first, int schur, int pivot_limit, const NVector& list) {
    blocks.copy(list);
    int big = 0;
    for (int e = 1; e <= list.length(); e++)
        big = std::max(big, (int)list.data()[e]);
    // The cap keeps the value inside int16_t: block sizes 3, 40000 and 12 give big = 40000, stored
    // as 32767. An empty list gives 0, which prepare() reads as "no block size known".
    largest_block = (int16_t)std::min(big, 32767);
    block_first = first;
    schur_block = schur;
    pivot_row_limit = pivot_limit;
    needs_preparation = true;
}

bool SparseCG::prepare() {
    TRACE_FN("SparseCG::prepare");
    // False is returned for a missing matrix alone; an illegal method code raises instead. On
    // success vectors, method, kind and the compact copy are all set, which the product and solve
    // helpers below rely on.
    if (!A) return false;
    if (!vectors) {
        vectors = new DVectorPool;
        vectors->reserve(20);
        own_vectors = true;
    }
    int smethod = settings ? settings->method : method;
    int skind = settings ? settings->precon : kind;
    // symmetry_state remembers the answer of the test (1 symmetric, 2 not, 0 unknown) until the
    // matrix or the settings are given again. The test is run for a method that needs symmetry,
    // and for an open method because that one starts out as Orthomin.
    if (symmetry_state != 0) {
        symmetric = symmetry_state == 1;
    } else if (smethod == method_undef ||
               (smethod >= 0 && smethod < 8 && sparse_symmetric_only[smethod])) {
        symmetric = A->check_symmetry(1e-6, 0, 0);
        symmetry_state = symmetric ? 1 : 2;
    }
    method = smethod;
    // An open method becomes Orthomin first, so that the symmetry rule below covers it too: on an
    // unsymmetric matrix it ends as the fallback method.
    if (method == method_undef) method = method_orthomin;
    if (method < 0 || method > method_undef)
        raise_fmt(stop_exec, "Illegal Sparse Method %d", method);
    if (sparse_symmetric_only[method] && !symmetric) {
        // The switch is read once, since another thread may change it. Values 2, 4 and 5 are taken
        // as they are and anything else, 0 included, gives Lanczos, so the replacement cannot
        // itself be a method that needs symmetry.
        int fb = sparse_fallback_method.load();
        method = (fb == method_lanczos2 || fb == method_bicgstab || fb == method_qmrcgstab)
                     ? fb
                     : method_lanczos;
    }
    if (method == method_fgmres) {
        log_printf_thread(thread_number(), "SparseCG %s: method %s has no solver, using %s\n",
                          matrix_label.c_str(), method_name(method_fgmres),
                          method_name(method_bicgstab));
        method = method_bicgstab;
    }
    int k = skind;
    if (sparse_symmetric_only[method]) k = Preconditioner::for_symmetric_methods(k);
    // With the kind left open, size and blocks decide. A symmetric matrix of 50000 rows gets ILU;
    // one of 200000 rows gets BInv when its largest block is 6 and the plain diagonal when it is
    // 1. If no positive block size is known, a block list that exists means no preconditioner and
    // a missing list means the diagonal.
    if (k == precon_undef) {
        if (symmetric && A->n < 100000)
            k = precon_ilu;
        else if (largest_block == 1)
            k = precon_dinv;
        else if (largest_block > 1)
            k = precon_binv;
        else
            k = blocks.length() > 0 ? precon_none : precon_dinv;
    }
    // The request gathers what the build depends on besides the matrix entries, with the 1-based
    // block list copied so that later changes to it show up as a difference. A new input of the
    // build has to be added here as well, or outdated factors would be kept.
    BuildRequest request{A,          pool, method, k, largest_block, schur_block, pivot_row_limit,
                         band_width, {}};
    if (blocks.length() > 0)
        request.blocks.assign(blocks.data() + 1, blocks.data() + 1 + blocks.length());
    // The cheap comparisons stand first because compact_matches() walks the whole matrix. The
    // reordered row range is compared separately: it depends on norm_length, which the request
    // does not hold.
    if (have_build_ && request == built_ && (!permuted_ || perm_rows_ == leading_rows()) &&
        compact_matches()) {
        // The same matrix and request: the build would give the same factors.
        kind = precon.kind();
        // Tells that this preparation reused the factors. The kind is read back from the
        // preconditioner just before, since an earlier build may have fallen back to another kind
        // than the one asked for.
        kept_build = true;
        needs_preparation = false;
        return true;
    }
    kept_build = false;
    // Cleared before anything is changed: if the load or the build raises, the next prepare()
    // starts afresh instead of taking half-made factors for finished ones.
    have_build_ = false;
    // The product's copy (the incomplete Cholesky build starts from it); every
    // later solve takes it again (the values may have changed) into the storage
    // allocated here.
    Ac.load(*A, pool);
    // Reordered only when a component is large enough to cut into slabs: in
    // one piece the order would only change the factor.
    permuted_ = reorders(k);
    // Passing the size test is not enough. The rows may fall into many small components, none of
    // which can be cut; load_permuted() then leaves pieces_ null and the solver stays in the
    // matrix's own order.
    if (permuted_) {
        load_permuted();
        permuted_ = pieces_ != nullptr;
    }
    PreconSetup setup;
    setup.matrix = A;
    // The same copy that mult_a() multiplies with, so that the factor and the products agree on
    // one order of rows.
    setup.compact = &product_matrix();
    setup.pool = pool;
    setup.method = method;
    // The one-sided symmetric factors serve only Orthomin's split form.
    setup.split = method == method_orthomin;
    setup.blocks = &blocks;
    setup.largest_block = largest_block;
    setup.schur_block = schur_block;
    setup.pivot_row_limit = pivot_row_limit;
    setup.band_width = band_width;
    kind = precon.build(k, setup);
    // What is stored is the kind asked for, not the kind built. After a fallback an equal request
    // is thus still recognised, and the failing build is not tried again for unchanged entries.
    built_ = std::move(request);
    have_build_ = true;
    needs_preparation = false;
    return true;
}

bool SparseCG::compact_matches() const {
    const int n = A->n;
    // Rows count from 1 and start needs an end mark after row n, hence n + 2 places. Once the
    // shapes agree, row i of the copy, at start[i] .. start[i + 1] - 1, is compared with keys and
    // values 1 .. len of the matrix row.
    if (Ac.n != n || Ac.m != A->m || (int64_t)Ac.start.size() != (int64_t)n + 2) return false;
    const int32_t* cp = Ac.col.data();
    const double* vp = Ac.val.data();
    const int64_t* sp = Ac.start.data();
    const SparseMatrix& a = *A;
    std::vector<double> flags((size_t)pool_loop::chunk_count(n) + 1);
    // Each chunk counts its differing rows; the bitwise test keeps NaN and -0 apart.
    const double differing = pool_loop::reduce(
        pool, n, flags.data(), vector_label,
        [&](int first, int last) {
            double d = 0;
            for (int i = first; i <= last; i++) {
                const LDVector& r = a.row(i);
                const int64_t s = sp[i];
                // Lengths are compared first, so memcmp never reads past a row's end. Entries are
                // matched place by place: a row with the same entries in another order counts as
                // different, which costs a new build and nothing else.
                if (r.len != sp[i + 1] - s) {
                    d += 1;
                } else if (r.len > 0 &&
                           (std::memcmp(cp + s, r.key + 1, sizeof(int32_t) * (size_t)r.len) != 0 ||
                            std::memcmp(vp + s, r.val + 1, sizeof(double) * (size_t)r.len) != 0))
                    d += 1;
            }
            return d;
        },
        Ac.row_threshold());
    return differing == 0;
}

DVector& SparseCG::take_work() {
    // Twelve is the capacity of work; lanczos2, the largest user here, takes eleven. The order of
    // the calls fixes each vector's role, as the methods address them by index. Contents are
    // whatever the pool hands out, so a method must fill a vector before reading it.
    if (work_count >= 12) raise_trap("SparseCG work vectors exhausted");
    DVector& v = vectors->get_work(A->n, A->n);
    work[work_count++] = &v;
    return v;
}

void SparseCG::give_work() {
    for (int i = 0; i < work_count; i++)
        vectors->release_work(*work[i]);
    // With the count at zero a second call does nothing, so a method's phase 4, cg() and the
    // destructor may all call this without returning a vector twice.
    work_count = 0;
}

double SparseCG::norm(const DVector& v) {
    // The norm is the fourth root of the mean fourth power, over the leading norm_length rows when
    // that is a valid range and over the whole vector otherwise. Entries 2, 2, 2 give (48 /
    // 3)^(1/4) = 2, so the value does not grow with the length, and large entries weigh more than
    // in a root mean square. An empty vector gives 0 and avoids the division.
    int nl = norm_length > 0 && norm_length <= v.length() ? norm_length : v.length();
    if (nl == 0) return 0;
    const double* p = v.data();
    partials.resize(pool_loop::chunk_count(nl) + 1);
    double s = pool_loop::reduce(pool, nl, partials.data(), vector_label, [&](int f, int l) {
        double t = 0;
        for (int i = f; i <= l; i++) {
            double q = p[i] * p[i];
            t += q * q;
        }
        return t;
    });
    return std::sqrt(std::sqrt(s / nl));
}

double SparseCG::dot(const DVector& a, const DVector& c) {
    // The shorter length bounds the sum. Partial sums are made per chunk of rows and added in
    // chunk order, and cg_block() imitates exactly this to get the same rounding.
    int n = std::min(a.length(), c.length());
    const double* p = a.data();
    const double* q = c.data();
    partials.resize(pool_loop::chunk_count(n) + 1);
    return pool_loop::reduce(pool, n, partials.data(), vector_label, [&](int f, int l) {
        double t = 0;
        for (int i = f; i <= l; i++)
            t += p[i] * q[i];
        return t;
    });
}

bool SparseCG::reorders(int k) const {
    // Ac must be loaded and method and symmetric settled before this is asked. The limit is 24 *
    // 4096 = 98304 leading rows, the least at which even a single component could be cut into
    // slabs.
    return k == precon_ilu && method == method_orthomin && symmetric && Ac.n == Ac.m &&
           leading_rows() >= sweep_slabs * min_slab_rows;
}

int SparseCG::leading_rows() const {
    // The rows that the reordering may move: those inside both the norm range and the pivot limit,
    // where 0 means no limit. With 5000 rows, norm_length 4800 and no pivot limit the result is
    // 4800, and rows 4801 to 5000 keep their places, so the norm still covers the same set of
    // rows.
    int k = Ac.n;
    if (norm_length > 0) k = std::min(k, norm_length);
    if (pivot_row_limit > 0) k = std::min(k, pivot_row_limit);
    return k;
}

void SparseCG::load_permuted() {
    TRACE_FN("SparseCG::load_permuted");
    const int n = Ac.n;
    // The pattern's hash by chunks of rows, combined in chunk order.
    const int nc = pool_loop::chunk_count(n);
    // One hash per chunk, counted from 1. Chunks are fixed ranges of rows, so the combined hash
    // does not depend on the number of workers.
    std::vector<uint64_t> part(size_t(nc) + 1, 0);
    pool_loop::run(
        pool, nc, "SparseCG::pattern_hash",
        [&](int c0, int c1) {
            for (int c = c0; c <= c1; c++) {
                uint64_t h = 1469598103934665603ull;
                const int first = (c - 1) * pool_loop::chunk + 1,
                          last = std::min(n, c * pool_loop::chunk);
                for (int i = first; i <= last; i++) {
                    // The row's length goes in before its columns, so that moving an entry across
                    // a row boundary changes the hash although the sequence of columns stays the
                    // same. Values are left out: the order of rows depends on the pattern alone.
                    h = (h ^ uint64_t(Ac.start[i + 1] - Ac.start[i])) * 1099511628211ull;
                    for (int64_t e = Ac.start[i]; e < Ac.start[i + 1]; e++)
                        h = (h ^ uint32_t(Ac.col[e])) * 1099511628211ull;
                }
                part[size_t(c)] = h;
            }
        },
        2);
    uint64_t hash = uint64_t(n) * 0x9E3779B97F4A7C15ull;
    for (int c = 1; c <= nc; c++)
        hash = (hash ^ part[size_t(c)]) * 0x100000001B3ull + uint64_t(c);
    const int k = leading_rows();
    // The graph search is repeated only for a new size, row range or pattern. When nothing but
    // values changed, the permutation and its pieces are kept and just the copy below is made
    // again.
    if (perm_.size() != size_t(n) + 1 || perm_rows_ != k || perm_pattern_ != hash) {
        // A new object is made rather than the old one changed, because Ap.pieces shares ownership
        // of the present one until it is assigned again below.
        auto pieces = std::make_shared<SweepPieces>();
        reverse_cuthill_mckee(Ac, k, perm_, sweep_slabs, min_slab_rows, pieces.get());
        if (!pieces->stages.empty())
            pieces_ = std::move(pieces);
        else
            pieces_.reset();
        invert_permutation(perm_, inv_);
        perm_rows_ = k;
        perm_pattern_ = hash;
    }
    if (!pieces_) {
        // Not reordered: the copy's storage goes.
        FlatArray<double>().swap(Ap.val);
        FlatArray<int32_t>().swap(Ap.col);
        return;
    }
    // Runs at each call, since the values may differ even when the order does not. The pieces are
    // attached afterwards and describe the ranges of rows that can be swept independently.
    Ap.load_permuted(Ac, perm_.data(), inv_.data(), pool);
    Ap.pieces = pieces_;
}

void SparseCG::mult_a(DVector& y, const DVector& v) {
    // Works in the order of the product's copy: after a reordering both vectors must be in the new
    // order, which cg() provides by pointing b and x at permuted copies.
    product_matrix().multiply(y, v, pool);
}

void SparseCG::need_transpose() {
    // Built on first need and kept for the rest of the solve. cg() clears the flag at its start
    // because the values may have changed since, and the transpose is made from the product's copy
    // so that both share one order.
    if (!have_transpose) {
        Atc.load_transpose(product_matrix());
        have_transpose = true;
    }
}

void SparseCG::mult_at(DVector& y, const DVector& v) {
    need_transpose();
    Atc.multiply(y, v, pool);
}

// z = M^-1 r, or M^-T r when transposed; z must not be r.
void SparseCG::solve_precon(DVector& z, const DVector& r, DVector* w, bool transposed) {
    precon.solve(z, r, w, transposed, *vectors, pool);
}

void SparseCG::solve_m(DVector& z, const DVector& r, DVector* w) {
    solve_precon(z, r, w, false);
}

void SparseCG::solve_mt(DVector& z, const DVector& v) {
    solve_precon(z, v, nullptr, true);
}

void SparseCG::to_new_order(DVector& to, const DVector& from) {
    const int n = Ac.n;
    if (to.length() != n) to.resize(n, 0);
    double* t = to.data();
    const double* f = from.data();
    const int32_t* pm = perm_.data();
    pool_loop::run(pool, n, vector_label, [&](int first, int last) {
        // perm_[i] names the old row at new place i. With perm_ = 3, 1, 2 the result is from[3],
        // from[1], from[2]. The two vectors must be distinct.
        for (int i = first; i <= last; i++)
            t[i] = f[pm[i]];
    });
}

void SparseCG::to_matrix_order(DVector& to, const DVector& from) {
    const int n = Ac.n;
    if (to.length() != n) to.resize(n, 0);
    double* t = to.data();
    const double* f = from.data();
    const int32_t* pm = perm_.data();
    // The inverse of to_new_order(): perm_ = 3, 1, 2 puts from[1] at place 3, from[2] at 1 and
    // from[3] at 2. Threads write to scattered places, but no two to the same one, since perm_
    // names each row once.
    pool_loop::run(pool, n, vector_label, [&](int first, int last) {
        for (int i = first; i <= last; i++)
            t[pm[i]] = f[i];
    });
}

bool SparseCG::precondition(DVector& z, DVector* w, const DVector& r) {
    // Takes r in the matrix's own order. Reordering is limited to Orthomin, so the methods that
    // call this (lanczos, lanczos2 and qmrcgstab) go straight to the plain solve.
    if (!permuted_ || r.length() != Ac.n) {
        solve_m(z, r, w);
        return true;
    }
    // M^-1 of the original order: P^T M_P^-1 P r.
    const int n = Ac.n;
    DVector& rp = vectors->get_work(n, n);
    DVector& zp = vectors->get_work(n, n);
    to_new_order(rp, r);
    solve_m(zp, rp, w);
    to_matrix_order(z, zp);
    vectors->release_work(zp);
    vectors->release_work(rp);
    return true;
}

void SparseCG::apply_left(DVector& z, DVector* w, const DVector& v) {
    // z = M^-1 A v. For the identity the product goes directly into z and w stays untouched;
    // otherwise w, or a borrowed vector, holds A v. It must be distinct from z, because a solve
    // may not write over its own right-hand side.
    if (precon.identity()) {
        mult_a(z, v);
        return;
    }
    bool own = !w;
    DVector& t = own ? vectors->get_work(v.length(), v.length()) : *w;
    mult_a(t, v);
    solve_m(z, t, nullptr);
    if (own) vectors->release_work(t);
}

void SparseCG::apply_left_transposed(DVector& z, DVector* w, const DVector& v) {
    // z = A^T M^-T v, the transpose of apply_left(): the factors change places, so the solve comes
    // before the product. The check raises if no valid kind has been built.
    Preconditioner::check(precon.kind());
    bool own = !w;
    DVector& t = own ? vectors->get_work(v.length(), v.length()) : *w;
    solve_mt(t, v);
    mult_at(z, t);
    if (own) vectors->release_work(t);
}

void SparseCG::apply_right(DVector& z, DVector* w, const DVector& v) {
    Preconditioner::check(precon.kind());
    bool own = !w;
    DVector& t = own ? vectors->get_work(v.length(), v.length()) : *w;
    // z = A M^-1 v. The intermediate M^-1 v stays in w after the call, and bicgstab() depends on
    // it: it adds that very vector to x instead of solving again.
    solve_m(t, v, nullptr);
    mult_a(z, t);
    if (own) vectors->release_work(t);
}

// E_L^-1 (left) or E_R^-1 of the split form M = E_L E_R.
void SparseCG::split(DVector& z, const DVector& v, bool left) {
    precon.split(z, v, left, pool);
}

void SparseCG::split_left(DVector& z, const DVector& v) {
    split(z, v, true);
}

void SparseCG::split_right(DVector& z, const DVector& v) {
    split(z, v, false);
}

bool SparseCG::bundle_precon(SparseMatrix& target) {
    TRACE_FN("SparseCG::bundle_precon");
    if (needs_preparation && A) prepare();
    return precon.bundle(target, *A);
}

double SparseCG::track_history(int count, double xn, double rn) {
    return track_history(xwin, rwin, count, xn, rn, Xaverage, Raverage);
}

double SparseCG::track_history(double* xw, double* rw, int count, double xn, double rn,
                               double& xaverage, double& raverage) {
    // Ten differences need eleven values, so the oldest one is saved before the shift overwrites
    // it. xw[0] is the newest norm.
    double dropped = xw[9];
    for (int k = 9; k > 0; k--) {
        xw[k] = xw[k - 1];
        rw[k] = rw[k - 1];
    }
    xw[0] = xn;
    rw[0] = rn;
    double xs = 0, rs = 0;
    for (int k = 1; k < 10; k++) {
        xs += xw[k];
        rs += rw[k];
    }
    xaverage = xs / 10;
    raverage = rs / 10;
    // Until ten norms have come in, the windows still contain the zeros they started with. The
    // huge residual mean and xn itself as the variation stand in until then, so that neither looks
    // like convergence.
    if (count < 10) {
        raverage = (double)1e37f;
        return xn;
    }
    // Root mean square of the last ten changes of the norm of x. A norm that grows by 0.1 at each
    // iteration gives sqrt(10 * 0.01 / 10) = 0.1; one that has settled gives nearly 0, which is
    // the convergence measure of cg().
    double s = 0;
    for (int k = 0; k < 10; k++) {
        double next = k < 9 ? xw[k + 1] : dropped;
        double dx = xw[k] - next;
        s += dx * dx;
    }
    return std::sqrt(s / 10);
}

void SparseCG::choose_shadow(DVector& rt, const DVector& r0) {
    int n = r0.length();
    int choice = shadow;
    if (choice == 0) {
        int zeros = 0;
        const double* p = r0.data();
        for (int i = 1; i <= n; i++)
            if (p[i] == 0) zeros++;
        // By default the residual is its own shadow, unless it is almost empty: with 1000 rows,
        // 979 zeros still copy r0 and 980 lead to random numbers. Products with a nearly empty
        // shadow would rest on a few rows. A residual of zeros throughout is copied, as random
        // numbers would be scaled by a zero norm.
        if (zeros == n || zeros < int(0.98 * n)) {
            rt.copy(r0);
            return;
        }
        choice = 1;
    }
    if (rt.length() != n) rt.resize(n, 0);
    double* q = rt.data();
    if (choice == 1) {
        RanfGenerator& g = (settings && settings->random) ? *settings->random : own_random;
        // Drawn on one thread in row order, so that a generator in the same state gives the same
        // shadow for any pool. The scale is Rnorm, which the callers compute before they call
        // this.
        for (int i = 1; i <= n; i++)
            q[i] = g.ranf() * Rnorm;
    } else if (choice == 2) {
        std::fill(q + 1, q + 1 + n, 1.0);
    }
}

void SparseCG::step(int phase) {
    switch (method) {
    case method_orthomin:
        orthomin(phase);
        break;
    case method_lanczos:
        lanczos(phase);
        break;
    case method_lanczos2:
        lanczos2(phase);
        break;
    case method_vandenberg:
        vandenberg(phase);
        break;
    case method_bicgstab:
        bicgstab(phase);
        break;
    case method_qmrcgstab:
        qmrcgstab(phase);
        break;
    default:
        raise_fmt(stop_exec, "Illegal Sparse Method %d", method);
    }
    // Vectors borrowed in phase 0 go back here. cg() does not run phase 4 but calls give_work()
    // itself, which also covers its error paths.
    if (phase == 4) give_work();
}

// Conjugate gradients on the split system E_L^-1 A E_R^-1 y = E_L^-1 b, which stays symmetric
// where M^-1 A would not. During the iterations *x holds y and r is the residual of the split
// system; phase 3 turns y into x.
void SparseCG::orthomin(int phase) {
    if (phase == 0) {
        for (int i = 0; i < 4; i++)
            take_work();
        return;
    }
    if (phase == 4) return;
    DVector& r = *work[0];
    DVector& p = *work[1];
    DVector* q = work[2];
    DVector* t = work[3];
    int n = A->n;
    if (phase == 1) {
        split_left(r, *b);
        p.copy(r);
        rho = dot(r, r);
        Rnorm0 = Rnorm = norm(r);
        // The first direction is simply r. Later ones are made lazily with a diagonal M: the flag
        // says that p = r + beta p is still to be done by the next product.
        direction_due = false;
    } else if (phase == 2) {
        if (precon.diagonal()) {
            // Diagonal factors: one pass for q = D A D p and (p, q), which also
            // makes the direction p = r + beta p of the step before.
            const double* dd = precon.diagonal_factor();
            // The fused product reads the diagonal up to row n, so a shorter one must be rejected
            // before the pass starts.
            if (dd && precon.d.length() < n) vector_length_error(precon.d.length(), n);
            if (direction_due) {
                sigma = product_matrix().multiply_updated(*q, p, r, beta, *t, dd, pool, partials);
                // The new direction was written into *t, and the swap makes it work[1]. The
                // reference p still names the old vector, so the code after this point reads the
                // direction through work[1].
                std::swap(work[1], work[3]);
            } else {
                sigma = product_matrix().multiply_scaled(*q, p, dd, dd, p.data(), pool, partials);
            }
        } else {
            split_right(*t, p);
            mult_a(*q, *t);
            split_left(*t, *q);
            // E_L^-1 needs an output apart from its input, so the result lands in *t. Swapping the
            // slots puts it where q belongs without a copy, and the local pointer q, set before
            // the swap, has to be read again.
            std::swap(work[2], work[3]);
            q = work[2];
            sigma = dot(p, *q);
        }
        // The test is relative: rho = 4 and sigma = 2 give 2, while a sigma that is negligible
        // beside rho would overflow the quotient and gives 1. Both being zero, or a NaN, fails the
        // comparison and also gives 1.
        alpha = std::fabs(sigma) > std::fabs(rho) * 1e-37f ? rho / sigma : 1.0;
        double* xp = x->data();
        double* rp = r.data();
        const double* pp = work[1]->data();
        const double* qp = q->data();
        const double a = alpha;
        double rho_old = rho;
        // One pass: the updates, (r, r) and the fourth powers of r and x.
        bool full = norm_length == n;
        double sums[3];
        // Three sums per chunk, with room for an unused chunk 0. Doing the updates and the sums in
        // one pass reads the long vectors once instead of four times.
        partials.resize(3 * (pool_loop::chunk_count(n) + 1));
        pool_loop::reduce_n<3>(pool, n, partials.data(), sums, vector_label,
                               [=](int f, int l, double* out) {
                                   double s = 0, r4 = 0, x4 = 0;
                                   for (int i = f; i <= l; i++) {
                                       double xi = xp[i] + a * pp[i];
                                       double ri = rp[i] - a * qp[i];
                                       xp[i] = xi;
                                       rp[i] = ri;
                                       double r2 = ri * ri, x2 = xi * xi;
                                       s += r2;
                                       r4 += r2 * r2;
                                       x4 += x2 * x2;
                                   }
                                   out[0] = s;
                                   out[1] = r4;
                                   out[2] = x4;
                               });
        rho = sums[0];
        beta = std::fabs(rho_old) > std::fabs(rho) * 1e-37f ? rho / rho_old : 1.0;
        if (precon.diagonal()) {
            // The next product makes the direction.
            direction_due = true;
        } else {
            const double bt = beta;
            double* pw = work[1]->data();
            each(pool, n, [=](int i) { pw[i] = rp[i] + bt * pw[i]; });
        }
        if (full) {
            // The sums of fourth powers run over all n rows, so they serve as norms only when the
            // norm covers all rows. In the other case norm() makes a pass of its own and cg()
            // computes Xnorm, as xnorm_ready stays false.
            Rnorm = std::sqrt(std::sqrt(sums[1] / n));
            Xnorm = std::sqrt(std::sqrt(sums[2] / n));
            xnorm_ready = true;
        } else {
            Rnorm = norm(r);
        }
    } else if (phase == 3) {
        // x = E_R^-1 y, through *t because the solve may not overwrite its input.
        split_right(*t, *x);
        x->copy(*t);
    }
}

// Biconjugate gradients: r and p belong to M^-1 A, rt and pt to its transpose. M acts from the
// left, so x is the true unknown and phase 3 has nothing to do, while Rnorm measures the
// preconditioned residual M^-1 b - M^-1 A x.
void SparseCG::lanczos(int phase) {
    if (phase == 0) {
        for (int i = 0; i < 7; i++)
            take_work();
        need_transpose();
        return;
    }
    if (phase >= 3) return;
    DVector &r = *work[0], &p = *work[1], &rt = *work[2], &pt = *work[3], &q = *work[4],
            &qt = *work[5], &w = *work[6];
    int n = A->n;
    if (phase == 1) {
        precondition(r, &w, *b);
        p.copy(r);
        Rnorm0 = Rnorm = norm(r);
        // Follows the norm, since a random shadow is scaled by Rnorm.
        choose_shadow(rt, r);
        pt.copy(rt);
        rho = dot(rt, r);
        return;
    }
    if (precon.diagonal()) {
        // Diagonal M: qt = A^T D pt, and q = D A p with (pt, q), each in one pass.
        const double* dd = precon.diagonal_factor();
        if (dd && precon.d.length() < n) vector_length_error(precon.d.length(), n);
        need_transpose();
        Atc.multiply_scaled(qt, pt, nullptr, dd, nullptr, pool, partials);
        // For a diagonal M, scaling the rows by dd gives D A p, and the product returns (pt, q)
        // from the same pass. The transposed product above scales its input instead, because (D
        // A)^T = A^T D.
        sigma = product_matrix().multiply_scaled(q, p, dd, nullptr, pt.data(), pool, partials);
    } else {
        apply_left_transposed(qt, &w, pt);
        apply_left(q, &w, p);
        sigma = dot(pt, q);
    }
    // A zero sigma leaves alpha at its former value instead of dividing, and a zero alpha becomes
    // 0.01, so that x and the residuals still move in this step.
    if (sigma == 0)
        sigma = 1;
    else
        alpha = rho / sigma;
    if (alpha == 0) alpha = 0.01;
    double a = alpha;
    double *xp = x->data(), *rp = r.data(), *rtp = rt.data(), *pp = p.data(), *ptp = pt.data();
    const double *qp = q.data(), *qtp = qt.data();
    // One pass: the updates, (rt, r) and the fourth powers of r and x.
    bool full = norm_length == n;
    double sums[3];
    partials.resize(3 * (pool_loop::chunk_count(n) + 1));
    pool_loop::reduce_n<3>(pool, n, partials.data(), sums, vector_label,
                           [=](int f, int l, double* out) {
                               double s = 0, r4 = 0, x4 = 0;
                               for (int i = f; i <= l; i++) {
                                   double xi = xp[i] + a * pp[i];
                                   double ri = rp[i] - a * qp[i];
                                   double ti = rtp[i] - a * qtp[i];
                                   xp[i] = xi;
                                   rp[i] = ri;
                                   rtp[i] = ti;
                                   s += ti * ri;
                                   double r2 = ri * ri, x2 = xi * xi;
                                   r4 += r2 * r2;
                                   x4 += x2 * x2;
                               }
                               out[0] = s;
                               out[1] = r4;
                               out[2] = x4;
                           });
    // Zero values are replaced to keep the recurrence going: a former rho of 0 divides as 1, and a
    // beta of 0 becomes 1, which adds the whole old direction to the residual.
    double rho_old = rho == 0 ? 1 : rho;
    rho = sums[0];
    beta = rho / rho_old;
    if (beta == 0) beta = 1;
    double bt = beta;
    each(pool, n, [=](int i) {
        pp[i] = rp[i] + bt * pp[i];
        ptp[i] = rtp[i] + bt * ptp[i];
    });
    if (full) {
        Rnorm = std::sqrt(std::sqrt(sums[1] / n));
        Xnorm = std::sqrt(std::sqrt(sums[2] / n));
        xnorm_ready = true;
    } else {
        Rnorm = norm(r);
    }
}

// A Lanczos variant with scaled directions: v and vt are normalised so that 2 (M^-1 A v, vt) is +1
// or -1, and sign keeps which. w4 and w9 hold the products of v and vt with M^-1 A and its
// transpose, and w2 and w7 are the vectors from which the next directions are made.
void SparseCG::lanczos2(int phase) {
    if (phase == 0) {
        for (int i = 0; i < 11; i++)
            take_work();
        need_transpose();
        return;
    }
    if (phase >= 3) return;
    DVector &r = *work[0], &v = *work[1], &w2 = *work[2], &w3 = *work[3], &w4 = *work[4],
            &rt = *work[5], &vt = *work[6], &w7 = *work[7], &w8 = *work[8], &w9 = *work[9],
            &wk = *work[10];
    int n = A->n;
    double *xp = x->data(), *rp = r.data(), *vp = v.data(), *w2p = w2.data(), *w3p = w3.data(),
           *w4p = w4.data(), *rtp = rt.data(), *vtp = vt.data(), *w7p = w7.data(), *w8p = w8.data(),
           *w9p = w9.data();
    if (phase == 1) {
        precondition(r, &wk, *b);
        Rnorm0 = Rnorm = norm(r);
        choose_shadow(rt, r);
        // choose_shadow() may have given rt other storage, so the pointer taken at the top is
        // fetched again before the loop uses it.
        rtp = rt.data();
        apply_left(w4, &wk, r);
        // For delta = -16: sign = -1, c = 4 and f = 0.25. Scaling both vectors by f divides the
        // product by 16, leaving exactly -1. A delta of 0 keeps the vectors unscaled.
        double delta = 2 * dot(w4, rt);
        sign = delta < 0 ? -1 : 1;
        double c = std::sqrt(std::fabs(delta));
        double f = c == 0 ? 1 : 1 / c;
        each(pool, n, [=](int i) {
            vp[i] = f * rp[i];
            vtp[i] = f * rtp[i];
        });
        apply_left(w2, &wk, v);
        apply_left_transposed(w7, &wk, vt);
        w4.copy(w2);
        w9.copy(w7);
        return;
    }
    // Dividing by the normalised product, which is +1 or -1, is the same as multiplying by sign,
    // so no quotient is needed here.
    double a = (dot(r, vt) + dot(rt, v)) * sign;
    alpha = a;
    each(pool, n, [=](int i) {
        xp[i] += a * vp[i];
        rp[i] -= a * w4p[i];
        rtp[i] -= a * w9p[i];
    });
    // Removes from the next directions their part along the present v and vt, measured by the
    // products with the matrix. w3 and w8 receive the result because v and vt are still needed for
    // the recurrence below.
    double gamma = dot(w4, w7) + dot(w9, w2);
    double gs = gamma * sign;
    each(pool, n, [=](int i) {
        w3p[i] = w2p[i] - gs * vp[i];
        w8p[i] = w7p[i] - gs * vtp[i];
    });
    apply_left(w4, &wk, w3);
    double delta = 2 * dot(w4, w8);
    double s_old = sign;
    sign = delta < 0 ? -1 : 1;
    double c = std::sqrt(std::fabs(delta));
    // Weight of the old direction in the vectors of the following step. It is built from the new
    // scale c and both signs, which is why the former sign was saved before being overwritten.
    double g = -c * s_old * sign;
    double f = c == 0 ? 1 : 1 / c;
    // The order inside the loop matters: w2 and w7 take the old v and vt before these are replaced
    // by the scaled new ones. The products with the new directions are added after the two calls
    // below.
    each(pool, n, [=](int i) {
        w2p[i] = g * vp[i];
        w7p[i] = g * vtp[i];
        vp[i] = f * w3p[i];
        vtp[i] = f * w8p[i];
    });
    apply_left(w4, &wk, v);
    apply_left_transposed(w9, &wk, vt);
    w4p = w4.data();
    w9p = w9.data();
    each(pool, n, [=](int i) {
        w2p[i] += w4p[i];
        w7p[i] += w9p[i];
    });
    Rnorm = norm(r);
}

// Conjugate gradients on the normal equations: z = M^-T A^T r is their residual, p = M^-1 z the
// direction and rho = (z, z). It needs no symmetry, at the price of a product with A and one with
// A^T in each iteration. r remains the plain residual b - A x.
void SparseCG::vandenberg(int phase) {
    if (phase == 0) {
        for (int i = 0; i < 4; i++)
            take_work();
        need_transpose();
        return;
    }
    if (phase >= 3) return;
    DVector &r = *work[0], &p = *work[1], &z = *work[2], &w3 = *work[3];
    int n = A->n;
    if (phase == 1) {
        rho = 1;
        r.copy(*b);
        mult_at(w3, r);
        solve_mt(z, w3);
        solve_m(p, z, nullptr);
        rho = dot(z, z);
        Rnorm0 = Rnorm = norm(r);
        return;
    }
    mult_a(w3, p);
    sigma = dot(w3, w3);
    // sigma = (A p, A p) is zero only if A p vanishes; r then does not change, and rho serves as
    // the step length to avoid the division.
    alpha = sigma == 0 ? rho : rho / sigma;
    double a = alpha;
    double *xp = x->data(), *rp = r.data(), *pp = p.data();
    const double* wp = w3.data();
    each(pool, n, [=](int i) {
        xp[i] += a * pp[i];
        rp[i] -= a * wp[i];
    });
    Rnorm = norm(r);
    double gamma_old = rho == 0 ? 1 : rho;
    mult_at(w3, r);
    solve_mt(z, w3);
    // w3 has had two uses by now, A p and then A^T r; here it becomes M^-1 z. That is allowed
    // because r was already updated with A p above, and z no longer needs A^T r.
    solve_m(w3, z, nullptr);
    rho = dot(z, z);
    beta = rho / gamma_old;
    double bt = beta;
    wp = w3.data();
    each(pool, n, [=](int i) { pp[i] = wp[i] + bt * pp[i]; });
}

// BiCGstab with M on the right: r is the plain residual of A x = b, and x is updated with M^-1 p
// and M^-1 s directly, so no phase 3 is needed.
void SparseCG::bicgstab(int phase) {
    if (phase == 0) {
        for (int i = 0; i < 9; i++)
            take_work();
        return;
    }
    if (phase >= 3) return;
    DVector &r = *work[0], &rt = *work[1], &p = *work[2], &v = *work[3], &w3 = *work[4],
            &y = *work[5], &s = *work[6], &t = *work[7], &z = *work[8];
    int n = A->n;
    if (phase == 1) {
        r.copy(*b);
        Rnorm0 = Rnorm = norm(r);
        choose_shadow(rt, r);
        // Zero p and v with unit scalars make the general formula yield p = r in the first
        // iteration, without a special case. The clearing is needed because borrowed vectors may
        // hold old data.
        zero(p);
        zero(v);
        rho = alpha = omega = 1;
        return;
    }
    double rho_old = rho;
    rho = dot(rt, r);
    double ratio = rho_old == 0 ? 1 : rho / rho_old;
    // beta = (rho / rho_old) (alpha / omega). With rho 2, rho_old 4, alpha 3 and omega 0.5 it is
    // 0.5 * 6 = 3. A zero divisor drops out of the formula instead of producing an infinity.
    beta = ratio * (omega == 0 ? alpha : alpha / omega);
    double bt = beta, om = omega;
    double *pp = p.data(), *w3p = w3.data(), *rp = r.data(), *sp = s.data(), *xp = x->data();
    const double* vp = v.data();
    each(pool, n, [=](int i) {
        w3p[i] = pp[i] - om * vp[i];
        pp[i] = rp[i] + bt * w3p[i];
    });
    // Besides v = A M^-1 p this leaves M^-1 p in y, which the update of x below uses.
    apply_right(v, &y, p);
    sigma = dot(rt, v);
    alpha = sigma == 0 ? rho : rho / sigma;
    double a = alpha;
    vp = v.data();
    const double* yp = y.data();
    each(pool, n, [=](int i) {
        xp[i] += a * yp[i];
        sp[i] = rp[i] - a * vp[i];
    });
    apply_right(t, &z, s);
    tau = dot(t, t);
    // Nothing is left to stabilise with when t is zero. x already has its first half step, and the
    // zero norm makes cg() end the loop.
    if (tau == 0) {
        Rnorm = 0;
        return;
    }
    // This omega minimises the length of s - omega t, the residual after the second half step.
    omega = dot(t, s) / tau;
    om = omega;
    const double *zp = z.data(), *tp = t.data();
    each(pool, n, [=](int i) {
        xp[i] += om * zp[i];
        rp[i] = sp[i] - om * tp[i];
    });
    Rnorm = norm(r);
}

// QMRCGSTAB: the BiCGstab recurrences with a quasi-minimal residual smoothing after each half
// step. Unlike in bicgstab(), x collects the unpreconditioned directions, and phase 3 applies M^-1
// to the sum once at the end.
void SparseCG::qmrcgstab(int phase) {
    if (phase == 0) {
        for (int i = 0; i < 9; i++)
            take_work();
        return;
    }
    if (phase == 4) return;
    DVector &r = *work[0], &rt = *work[1], &p = *work[2], &dd = *work[3], &v = *work[4],
            &s = *work[5], &t = *work[6], &w = *work[7], &tmp = *work[8];
    int n = A->n;
    if (phase == 1) {
        r.copy(*b);
        Rnorm0 = Rnorm = norm(r);
        choose_shadow(rt, r);
        zero(p);
        zero(dd);
        zero(v);
        rho = alpha = omega = 1;
        // tau starts as the norm of the residual, and theta = eta = 0 makes the first f1 zero, so
        // the smoothing begins with no memory of an earlier direction.
        tau = Rnorm0;
        theta = eta = 0;
        return;
    }
    if (phase == 3) {
        // A separate output is needed, as the solve may not overwrite its right-hand side; w is
        // free for its work by now.
        precondition(tmp, &w, *x);
        x->copy(tmp);
        return;
    }
    double *pp = p.data(), *rp = r.data(), *sp = s.data(), *dp = dd.data(), *xp = x->data();
    double rho_old = rho;
    rho = dot(rt, r);
    beta = (rho / rho_old) * (alpha / omega);
    double bt = beta, om = omega;
    const double* vp = v.data();
    each(pool, n, [=](int i) { pp[i] = rp[i] + bt * (pp[i] - om * vp[i]); });
    apply_right(v, &w, p);
    sigma = dot(rt, v);
    if (sigma == 0) sigma = 1;
    alpha = rho / sigma;
    double a = alpha;
    vp = v.data();
    each(pool, n, [=](int i) { sp[i] = rp[i] - a * vp[i]; });
    // First smoothing, with s as the residual. theta_t = 0.75 gives c_t = 1 / 1.25 = 0.8, so tau
    // falls to 0.75 * 0.8 = 0.6 of its value and x moves by eta_t = 0.64 alpha along dd.
    double theta_t = norm(s) / (tau == 0 ? 1 : tau);
    double c_t = 1 / std::sqrt(1 + theta_t * theta_t);
    double tau_t = tau * theta_t * c_t;
    double eta_t = c_t * c_t * alpha;
    // Carries over the direction of the former iteration's second half through its theta and eta,
    // so these must not be overwritten before this line.
    double f1 = theta * theta * eta / alpha;
    each(pool, n, [=](int i) {
        dp[i] = pp[i] + f1 * dp[i];
        xp[i] += eta_t * dp[i];
    });
    apply_right(t, &w, s);
    omega = dot(t, s) / dot(t, t);
    om = omega;
    const double* tp = t.data();
    each(pool, n, [=](int i) { rp[i] = sp[i] - om * tp[i]; });
    Rnorm = norm(r);
    // Second smoothing, the same formulas with the final r and omega in place of s and alpha. It
    // starts from tau_t, and f2 takes up the direction of the first half in the same way.
    theta = Rnorm / tau_t;
    double c = 1 / std::sqrt(1 + theta * theta);
    tau = tau_t * theta * c;
    eta = c * c * omega;
    double f2 = theta_t * theta_t * eta_t / omega;
    double e = eta;
    each(pool, n, [=](int i) {
        dp[i] = sp[i] + f2 * dp[i];
        xp[i] += e * dp[i];
    });
}

// The former contents of xv are not used as a starting guess: it is set to zero. A length that
// does not fit returns a status before xv is touched, a matrix that is not square raises, and
// trouble in the iterations ends in cg_failed, except for an RTException, which is passed on once
// the work vectors are back.
int SparseCG::cg(DVector& xv, const DVector& bv) {
    TRACE_FN("SparseCG::cg");
    x = &xv;
    b = &bv;
    status = cg_ok;
    int n = A ? A->n : 0;
    if (bv.length() == 0 || bv.length() != n) return status = cg_bad_length;
    if (A->m != n) vector_length_error(A->m, n);
    if (xv.length() != n) xv.resize(n, 0);
    zero(xv);
    // A set-up run now has just taken the product's copy.
    const bool fresh = needs_preparation || !vectors;
    const int p0 = GlobalData::elapsed_ms(0);
    if (needs_preparation && !prepare()) return status = cg_bad_init;
    if (!vectors) prepare();
    if (!fresh) {
        // Takes the matrix's present values for the products. M is not rebuilt here: it stays as
        // last built until a setter asks for a preparation, which suits it because M only has to
        // approximate A.
        Ac.load(*A, pool);
        if (permuted_) load_permuted();
    }
    prepare_ms = GlobalData::elapsed_ms(p0);
    if (permuted_) {
        // From here to the end of the iterations the solve runs in the new order on copies of its
        // own; the methods see just the pointers b and x and need not know.
        to_new_order(bp_, bv);
        xp_.resize(n, 0);
        zero(xp_);
        b = &bp_;
        x = &xp_;
    }
    const int i0 = GlobalData::elapsed_ms(0);
    // The transpose belonged to the values of an earlier solve. The methods that need one make it
    // again in phase 0.
    have_transpose = false;
    if (norm_length == 0) norm_length = n;
    std::fill(rwin, rwin + 10, 0.0);
    std::fill(xwin, xwin + 10, 0.0);
    char label[96];
    snprintf(label, sizeof label, "%s/%s", method_name(method), precon_name(kind));
    method_label.set(label);
    int h = A->progress_start(label, iteration_limit);
    A->plot_residual(1.0);
    cur_tol = tolerance > 0 ? tolerance : 1e-6;
    cur_tol2 = tolerance2;
    Rnormin = 1e300;
    // The factor that, applied at each iteration of the second half, changes the tolerances by
    // relax_total^(1/2) overall. With a limit of 1000 it is applied 500 times, at iterations 501
    // to 1000.
    double g = std::exp(std::log(relax_total) / std::max(1, iteration_limit));
    int count = 0;
    int t0 = 0;
    bool timed = false;
    int tid = thread_number();
    try {
        step(0);
        step(1);
        // An exactly zero Rnorm0 takes neither branch: x = 0 already solves the system, and the
        // status stays cg_ok without an iteration.
        if (!std::isfinite(Rnorm0)) {
            log_printf_thread(tid, "SPARSECG Breakdown: Rnorm0=%g\n", Rnorm0);
            status = cg_failed;
        } else if (Rnorm0 > 0) {
            long long swept = 0;
            int last_report = 0;
            timed = timing_switch.load();
            if (timed) t0 = GlobalData::elapsed_ms(0);
            iterations = 0;
            bool go = true;
            while (go) {
                count++;
                iterations = count;
                if (count > iteration_limit / 2) {
                    cur_tol *= g;
                    cur_tol2 *= g;
                }
                swept += n;
                bool reported = false;
                // Reports follow the work done: with 30000 rows the fourth iteration brings swept
                // to 120000 and triggers one, while with 1000 rows it is the count of ten that
                // does. The check for an interrupt below is tied to the same rhythm.
                if (swept > 100000 || count - last_report >= 10) {
                    A->progress_update(h, count);
                    A->plot_residual(Rnorm / Rnorm0);
                    swept = 0;
                    last_report = count;
                    reported = true;
                }
                // Cleared before the step so that a method which does not compute the norm of x
                // along the way gets it from norm() instead of a value left from the iteration
                // before.
                xnorm_ready = false;
                step(2);
                if (!xnorm_ready) Xnorm = norm(*x);
                Xvariance = track_history(count, Xnorm, Rnorm);
                if (count > 10) Rnormin = std::min(Raverage, Rnormin);
                if (sparsecg_debug.load()) {
                    log_printf_thread(
                        tid, "%s ITERATION %d of %d Rnorm=%g:%g Raverage=%g Rabort=%g Rnormin=%g\n",
                        label, count, iteration_limit, Rnorm, Rnorm0 * cur_tol, Raverage,
                        abort_factor, Rnormin);
                    log_printf_thread(tid,
                                      "                   Xnorm=%g Xaverage=%g Xvariance=%g:%g\n",
                                      Xnorm, Xaverage, Xvariance, Xaverage * cur_tol + cur_tol2);
                }
                if (!std::isfinite(Rnorm) || !std::isfinite(Xnorm)) {
                    log_printf_thread(tid,
                                      "SPARSECG Breakdown: Rnorm=%g Xnorm=%g at iteration %d\n",
                                      Rnorm, Xnorm, count);
                    status = cg_failed;
                }
                // Divergence test on the averaged residual, which ignores single spikes. With
                // abort_factor 1e16 and a lowest mean of 1e-10, a mean above 1e6 ends the solve.
                if (status == cg_ok && count > 10 && Raverage > abort_factor * Rnormin) {
                    log_printf_thread(tid, "SPARSECG Aborts (%g > %g * %g (%g)\n", Raverage,
                                      abort_factor, Rnormin, abort_factor * Rnormin);
                    status = cg_failed;
                }
                if (reported) {
                    A->check_interrupt();
                    if (A->stop_requested()) status = cg_interrupt;
                }
                // Convergence is judged by how little the norm of x still changes, not by the
                // residual, and not before the eleventh iteration. With a tolerance of 1e-6, a
                // mean norm of 5 and tolerance2 = 0 the loop ends once the variation is 5e-6 or
                // less. A zero residual or a failure status ends it at any count.
                go = (count <= 10 || Xvariance > Xaverage * cur_tol + cur_tol2) && Rnorm > 0 &&
                     Xnorm > cur_tol2 && count < iteration_limit && status == cg_ok;
            }
            // Running into the limit counts as a failure only if the result is still poor: a
            // residual above 100 times the tolerance, relative to the first, or a variation above
            // one percent of the mean norm.
            if (count == iteration_limit && status == cg_ok) {
                if (Rnorm > 100 * cur_tol * Rnorm0 || Xvariance > 0.01 * Xaverage)
                    status = cg_limit;
            }
            if (sparsecg_debug.load()) {
                log_printf_thread(tid, "%s FINAL ITERATION %d of %d RNORM=%g XNORM=%g Flag=%s\n",
                                  label, count, iteration_limit, Rnorm, Xnorm, status_name(status));
                if (status < 0) log_printf_thread(tid, "Abort Flag %d\n", status);
            }
            if (timed)
                log_printf_thread(tid, "Timing: SparseCG ms=%d\n", GlobalData::elapsed_ms(t0));
            A->plot_residual(Rnorm / Rnorm0);
            // Run after a breakdown or an interrupt as well, because the methods that iterate on a
            // transformed unknown would otherwise hand back y instead of x.
            step(3);
        }
    } catch (RTException&) {
        give_work();
        throw;
    } catch (std::exception& e) {
        log_printf_thread(tid, "SPARSECG Failed: %s\n", e.what());
        status = cg_failed;
    } catch (...) {
        log_printf_thread(tid, "SPARSECG Failed: unknown exception\n");
        status = cg_failed;
    }
    give_work();
    if (permuted_) {
        // Done for failed solves too, so that xv receives the last iterate in the matrix's own
        // order.
        to_matrix_order(xv, xp_);
        x = &xv;
        b = &bv;
    }
    iterate_ms = GlobalData::elapsed_ms(i0);
    A->progress_reset(h);
    if (Rnorm0 > 0) A->plot_residual(Rnorm / Rnorm0);
    log_printf_thread(tid, "SparseCG %s %s: %s it=%d of %d Rnorm=%g Rnorm0=%g Xnorm=%g\n",
                      matrix_label.c_str(), label, status_name(status), Rnorm0 > 0 ? iterations : 0,
                      iteration_limit, Rnorm, Rnorm0, Xnorm);
    return status;
}

bool SparseCG::block_method() const {
    // Valid after prepare(), which sets method and the kind really built. The block solve is
    // written for this one pairing; other combinations go through cg() vector by vector.
    return method == method_orthomin && kind == precon_ilu && precon.split_form();
}

// Runs the Orthomin iteration for several right-hand sides side by side, with scalars, tolerances
// and stopping test kept per vector. The return value is the first negative status in the order of
// the vectors, or cg_ok; statuses holds one entry for each pair, and surplus entries of the longer
// list are ignored.
int SparseCG::cg_block(const std::vector<DVector*>& xs, const std::vector<const DVector*>& bs,
                       std::vector<int>& statuses) {
    TRACE_FN("SparseCG::cg_block");
    const int k = (int)std::min(xs.size(), bs.size());
    statuses.assign((size_t)k, cg_ok);
    const int n = A ? A->n : 0;
    bool ok = k > 0 && A;
    for (int q = 0; q < k && ok; q++)
        ok = bs[(size_t)q]->length() == n && n > 0;
    const int p0 = GlobalData::elapsed_ms(0);
    if (ok && A->m != n) vector_length_error(A->m, n);
    if (ok) {
        const bool fresh = needs_preparation || !vectors;
        if (needs_preparation && !prepare()) ok = false;
        if (ok && !vectors) prepare();
        if (ok && !fresh) {
            Ac.load(*A, pool);
            if (permuted_) load_permuted();
        }
        // cg() prepares again; the build is kept.
        if (ok && !fresh) needs_preparation = true;
    }
    // One vector gains nothing from interleaving, and bad lengths are left to cg(), which reports
    // them per vector.
    if (!ok || k == 1 || !block_method()) {
        int first = cg_ok;
        for (int q = 0; q < k; q++) {
            statuses[(size_t)q] = cg(*xs[(size_t)q], *bs[(size_t)q]);
            if (first == cg_ok && statuses[(size_t)q] < 0) first = statuses[(size_t)q];
        }
        return first;
    }
    // The flag was raised above for the path through cg(); here the copy and factors just loaded
    // are used directly.
    needs_preparation = false;
    prepare_ms = GlobalData::elapsed_ms(p0);
    const int i0 = GlobalData::elapsed_ms(0);
    have_transpose = false;
    if (norm_length == 0) norm_length = n;
    const int nl = norm_length > 0 && norm_length <= n ? norm_length : n;
    char label[96];
    snprintf(label, sizeof label, "%s/%s", method_name(method), precon_name(kind));
    method_label.set(label);
    const CompactMatrix& L = precon.Fc;

    // The per-vector counterpart of the members that cg() uses, so that the vectors can converge,
    // fail or relax their tolerances independently and on different threads.
    struct Solve {
        double rho = 0, alpha = 0, beta = 0;
        double Rnorm0 = 0, Rnorm = 0, Rnormin = 1e300, Xnorm = 0;
        double Xaverage = 0, Raverage = 0, Xvariance = 0, tol = 0, tol2 = 0;
        double xw[10] = {}, rw[10] = {};
        int count = 0, status = cg_ok;
        int note = 0; // 1 breakdown, 2 divergence abort: logged by the calling thread
        bool active = false;
    };
    // The vectors in groups, one worker each. A group's vectors that go on are
    // its lanes, stored interleaved (lane q of row i at (i - 1) k + q) in
    // arrays of its own; a vector that stops leaves them, its x kept in `done`
    // at its place in the group. The split changes no vector's values.
    struct Group {
        int first = 0, total = 0, k = 0;
        std::vector<int> lane; // the vector of each lane
        // p = r + beta p is due: the next backward sweep makes it as it reads p.
        bool direction_due = false;
        int rounds = 0; // run in the last pass
        // X, R, P, Q and T hold n * k values and shrink in use as lanes retire, while done keeps n
        // * total places throughout. parts holds three sums per lane and chunk, with chunk 0
        // unused, and scalars their totals.
        std::vector<double> X, R, P, Q, T, done, parts, scalars;
    };
    std::vector<Solve> s((size_t)k);
    const int workers = pool ? std::max(1, pool->count()) : 1;
    // Never more groups than vectors, so that no group is empty.
    const int G = std::min(workers, k);
    std::vector<Group> groups((size_t)G);
    const int nc = pool_loop::chunk_count(n);
    const int K3 = 3;
    for (int g = 0; g < G; g++) {
        Group& gr = groups[(size_t)g];
        // Even shares by rounding down: 7 vectors in 3 groups start at 0, 2 and 4 and have 2, 2
        // and 3 members. The product is made in 64 bits to rule out an overflow.
        gr.first = (int)((long long)k * g / G);
        gr.total = gr.k = (int)((long long)k * (g + 1) / G) - gr.first;
        for (int q = 0; q < gr.k; q++)
            gr.lane.push_back(gr.first + q);
        const size_t nk = (size_t)n * (size_t)gr.k;
        gr.X.assign(nk, 0.0);
        gr.done.assign(nk, 0.0);
        gr.R.resize(nk);
        gr.P.resize(nk);
        gr.Q.resize(nk);
        gr.T.assign(nk, 0.0);
        gr.parts.resize((size_t)(nc + 1) * gr.k * K3);
        gr.scalars.resize((size_t)gr.k * K3);
    }
    const int32_t* lc = L.col.data();
    const double* lv = L.val.data();
    const int64_t* ls = L.start.data();
    const int64_t* ld = L.diag.data();
    const CompactMatrix& Am = product_matrix();
    const int32_t* ac = Am.col.data();
    const double* av = Am.val.data();
    const int64_t* as = Am.start.data();
    const int32_t* pm = permuted_ ? perm_.data() : nullptr;
    // The lanes' totals of sum j of the chunk partials, added in chunk order as
    // the single solve's reductions are.
    auto totals = [&](Group& gr, int j) {
        const size_t gk = (size_t)gr.k;
        // Sum j of lane q in chunk c lies at (c k + q) * 3 + j. Adding in another order would
        // change the rounding, and with it the equality with a single solve.
        for (size_t q = 0; q < gk; q++) {
            double t = 0;
            for (int c = 1; c <= nc; c++)
                t += gr.parts[((size_t)c * gk + q) * K3 + (size_t)j];
            gr.scalars[q * K3 + (size_t)j] = t;
        }
    };
    // The lanes whose vectors stopped (all with `all`) leave the arrays, their
    // x into `done`; the lanes that go on close up (each value moves down).
    auto retire = [&](Group& gr, bool all) {
        const size_t gk = (size_t)gr.k, tk = (size_t)gr.total;
        // First the x of each stopped lane is saved at its vector's fixed place in done, then the
        // rest is compacted. The saving must come first, since the compaction overwrites the old
        // layout.
        std::vector<int> keep;
        for (size_t q = 0; q < gk; q++)
            if (!all && s[(size_t)gr.lane[q]].active)
                keep.push_back((int)q);
            else
                for (int i = 1; i <= n; i++)
                    gr.done[(size_t)(i - 1) * tk + (size_t)(gr.lane[q] - gr.first)] =
                        gr.X[(size_t)(i - 1) * gk + q];
        if (keep.size() == gk) return;
        const size_t nk = keep.size();
        // Moving in place works because rows and lanes are taken in rising order and the target is
        // never behind its source. With lanes 0 and 2 of 3 kept, row 2 of lane 2 moves from place
        // 5 to place 3.
        for (int i = 1; i <= n; i++)
            for (size_t t = 0; t < nk; t++) {
                const size_t from = (size_t)(i - 1) * gk + (size_t)keep[t],
                             to = (size_t)(i - 1) * nk + t;
                gr.X[to] = gr.X[from];
                gr.R[to] = gr.R[from];
                gr.P[to] = gr.P[from];
            }
        for (size_t t = 0; t < nk; t++)
            gr.lane[t] = gr.lane[(size_t)keep[t]];
        gr.lane.resize(nk);
        gr.k = (int)nk;
    };
    const double g_relax = std::exp(std::log(relax_total) / std::max(1, iteration_limit));
    // Phase 1: r = E_L^-1 b, p = r, (r, r) and the norm of r.
    auto start_group = [&](Group& gr) {
        const size_t gk = (size_t)gr.k;
        for (size_t q = 0; q < gk; q++) {
            const double* bp = bs[(size_t)(gr.first + (int)q)]->data();
            // The right-hand side is brought into the new order, when there is one, while it is
            // interleaved.
            for (int i = 1; i <= n; i++)
                gr.R[(size_t)(i - 1) * gk + q] = bp[pm ? pm[i] : i];
        }
        L.lower_solve_block(gr.R.data(), gr.R.data(), gr.k, nullptr);
        gr.P = gr.R;
        for (int c = 1; c <= nc; c++) {
            double* out = gr.parts.data() + (size_t)c * gk * K3;
            std::fill(out, out + gk * K3, 0.0);
            const int last = std::min(c * pool_loop::chunk, n);
            for (int i = (c - 1) * pool_loop::chunk + 1; i <= last; i++)
                for (size_t q = 0; q < gk; q++) {
                    const double r = gr.R[(size_t)(i - 1) * gk + q];
                    out[q * K3] += r * r;
                    // The sum (r, r) takes all rows, as dot() does, but the fourth powers just the
                    // first nl, as norm() does.
                    if (i <= nl) {
                        const double r2 = r * r;
                        out[q * K3 + 1] += r2 * r2;
                    }
                }
        }
        totals(gr, 0);
        totals(gr, 1);
        for (size_t q = 0; q < gk; q++) {
            Solve& v = s[(size_t)gr.lane[q]];
            v.rho = gr.scalars[q * K3];
            v.Rnorm0 = v.Rnorm = std::sqrt(std::sqrt(gr.scalars[q * K3 + 1] / nl));
            v.tol = tolerance > 0 ? tolerance : 1e-6;
            v.tol2 = tolerance2;
            if (!std::isfinite(v.Rnorm0)) {
                v.note = 1;
                v.status = cg_failed;
            }
            // A zero right-hand side is inactive from the start, and its x stays at the zeros
            // assigned above with status cg_ok.
            v.active = v.status == cg_ok && v.Rnorm0 > 0;
        }
        retire(gr, false);
    };
    // T = E_R^-1 p (by rows n .. 1), making the direction first when it is due.
    auto backward = [&](Group& gr) {
        const size_t gk = (size_t)gr.k;
        const bool due = gr.direction_due;
        // The lanes are handled in blocks of a width B known at compile time, so that the inner
        // loops have fixed lengths. q0 is the first lane of the block, and gk remains the stride
        // from row to row.
        block_rows::each_block(gr.k, [&]<int B>(int q0) {
            double beta[B];
            for (int b = 0; b < B; b++)
                beta[b] = s[(size_t)gr.lane[(size_t)(q0 + b)]].beta;
            double* P = gr.P.data() + q0;
            const double* R = gr.R.data() + q0;
            double* T = gr.T.data() + q0;
            // Row i needs T at higher rows only, so going downwards they are finished. P at row i
            // is read nowhere earlier in the sweep, which lets the pending direction be made on
            // the way without a pass of its own.
            for (int i = n; i >= 1; i--) {
                const size_t at = (size_t)(i - 1) * gk;
                if (due)
                    for (int b = 0; b < B; b++)
                        P[at + b] = R[at + b] + beta[b] * P[at + b];
                // d is the place of the row's diagonal and e the row's end; equal values mean that
                // the row has no pivot, and it is passed over. The stored diagonal is multiplied
                // in, so it is already the reciprocal.
                const int64_t d = ld[i], e = ls[i + 1];
                if (d == e) continue;
                double sum[B];
                block_rows::sums<B>(sum, lc + d + 1, lv + d + 1, e - d - 1, T, gk);
                for (int b = 0; b < B; b++)
                    T[at + b] = (P[at + b] - sum[b]) * lv[d];
            }
        });
        gr.direction_due = false;
    };
    // Q = E_L^-1 (A T) by rows 1 .. n, each row's product made as the sweep
    // reaches it, with the chunks' partials of (p, q).
    auto forward = [&](Group& gr) {
        const size_t gk = (size_t)gr.k;
        block_rows::each_block(gr.k, [&]<int B>(int q0) {
            const double* T = gr.T.data() + q0;
            const double* P = gr.P.data() + q0;
            double* Q = gr.Q.data() + q0;
            for (int c = 1; c <= nc; c++) {
                double pq[B] = {};
                const int last = std::min(c * pool_loop::chunk, n);
                // T is complete after backward(), so row j of A T can be formed at any time, and
                // the lower solve needs Q at earlier rows only. Product, solve and (p, q) thus fit
                // in one pass.
                for (int j = (c - 1) * pool_loop::chunk + 1; j <= last; j++) {
                    const size_t at = (size_t)(j - 1) * gk;
                    double y[B];
                    block_rows::sums<B>(y, ac + as[j], av + as[j], as[j + 1] - as[j], T, gk);
                    const int64_t b0 = ls[j], d = ld[j], e = ls[j + 1];
                    // Three cases: a row with a pivot is solved as usual, a row with entries but
                    // no pivot gives 0, and a row that is empty in the factor passes the product
                    // through unchanged.
                    if (d > b0 || d < e) {
                        double sum[B];
                        block_rows::sums<B>(sum, lc + b0, lv + b0, d - b0, Q, gk);
                        for (int b = 0; b < B; b++)
                            y[b] = d < e ? (y[b] - sum[b]) * lv[d] : 0.0;
                    }
                    for (int b = 0; b < B; b++) {
                        Q[at + b] = y[b];
                        pq[b] += P[at + b] * y[b];
                    }
                }
                double* out = gr.parts.data() + ((size_t)c * gk + (size_t)q0) * K3;
                for (int b = 0; b < B; b++)
                    out[(size_t)b * K3] = pq[b];
            }
        });
    };
    // x += alpha p, r -= alpha q with the chunks' partials of (r, r) and the
    // fourth powers of r and x.
    auto update = [&](Group& gr) {
        const size_t gk = (size_t)gr.k;
        block_rows::each_block(gr.k, [&]<int B>(int q0) {
            double alpha[B];
            for (int b = 0; b < B; b++)
                alpha[b] = s[(size_t)gr.lane[(size_t)(q0 + b)]].alpha;
            double* X = gr.X.data() + q0;
            double* R = gr.R.data() + q0;
            const double* P = gr.P.data() + q0;
            const double* Q = gr.Q.data() + q0;
            for (int c = 1; c <= nc; c++) {
                // Same arithmetic as the fused pass in orthomin(), with one alpha per lane; the
                // sums are gathered locally and stored once per chunk.
                double rr[B] = {}, r4[B] = {}, x4[B] = {};
                const int last = std::min(c * pool_loop::chunk, n);
                for (int i = (c - 1) * pool_loop::chunk + 1; i <= last; i++) {
                    const size_t at = (size_t)(i - 1) * gk;
                    for (int b = 0; b < B; b++) {
                        const double xi = X[at + b] + alpha[b] * P[at + b];
                        const double ri = R[at + b] - alpha[b] * Q[at + b];
                        X[at + b] = xi;
                        R[at + b] = ri;
                        const double r2 = ri * ri, x2 = xi * xi;
                        rr[b] += r2;
                        if (i <= nl) {
                            r4[b] += r2 * r2;
                            x4[b] += x2 * x2;
                        }
                    }
                }
                double* out = gr.parts.data() + ((size_t)c * gk + (size_t)q0) * K3;
                for (int b = 0; b < B; b++) {
                    out[(size_t)b * K3] = rr[b];
                    out[(size_t)b * K3 + 1] = r4[b];
                    out[(size_t)b * K3 + 2] = x4[b];
                }
            }
        });
    };
    // One iteration of a group's vectors.
    auto iterate = [&](Group& gr) {
        const size_t gk = (size_t)gr.k;
        // q = E_L^-1 A E_R^-1 p for every vector, then (p, q).
        backward(gr);
        forward(gr);
        totals(gr, 0);
        for (size_t q = 0; q < gk; q++) {
            Solve& v = s[(size_t)gr.lane[q]];
            v.count++;
            if (v.count > iteration_limit / 2) {
                v.tol *= g_relax;
                v.tol2 *= g_relax;
            }
            // Sum 0 is (p, q) at this point. update() writes (r, r) to the same place, so alpha
            // must be settled for all lanes before it runs.
            const double sigma = gr.scalars[q * K3];
            v.alpha = std::fabs(sigma) > std::fabs(v.rho) * 1e-37f ? v.rho / sigma : 1.0;
        }
        update(gr);
        for (int j = 0; j < K3; j++)
            totals(gr, j);
        for (size_t q = 0; q < gk; q++) {
            Solve& v = s[(size_t)gr.lane[q]];
            const double rho_old = v.rho;
            v.rho = gr.scalars[q * K3];
            v.beta = std::fabs(rho_old) > std::fabs(v.rho) * 1e-37f ? v.rho / rho_old : 1.0;
            v.Rnorm = std::sqrt(std::sqrt(gr.scalars[q * K3 + 1] / nl));
            v.Xnorm = std::sqrt(std::sqrt(gr.scalars[q * K3 + 2] / nl));
            v.Xvariance =
                track_history(v.xw, v.rw, v.count, v.Xnorm, v.Rnorm, v.Xaverage, v.Raverage);
            if (v.count > 10) v.Rnormin = std::min(v.Raverage, v.Rnormin);
            if (!std::isfinite(v.Rnorm) || !std::isfinite(v.Xnorm)) {
                v.note = 1;
                v.status = cg_failed;
            }
            if (v.status == cg_ok && v.count > 10 && v.Raverage > abort_factor * v.Rnormin) {
                v.note = 2;
                v.status = cg_failed;
            }
            // The same conditions as the loop test in cg(), applied to this vector's own count,
            // norms and tolerances.
            v.active = (v.count <= 10 || v.Xvariance > v.Xaverage * v.tol + v.tol2) &&
                       v.Rnorm > 0 && v.Xnorm > v.tol2 && v.count < iteration_limit &&
                       v.status == cg_ok;
            if (!v.active && v.count == iteration_limit && v.status == cg_ok &&
                (v.Rnorm > 100 * v.tol * v.Rnorm0 || v.Xvariance > 0.01 * v.Xaverage))
                v.status = cg_limit;
        }
        // The next backward sweep makes the direction from R, P and beta. Retiring lanes in
        // between does no harm: R and P move together, and beta is looked up by vector, not by
        // lane.
        gr.direction_due = true;
        retire(gr, false);
    };
    // The rounds between two reports run in one pass, each group on its own.
    const int per_pass = 10;
    auto run_rounds = [&](Group& gr) {
        gr.rounds = 0;
        // A group whose vectors have all stopped leaves early, so its rounds may be fewer than
        // ten. Nothing is logged here, as this may run on a worker thread; notes() does that after
        // the pass.
        while (gr.rounds < per_pass && gr.k > 0) {
            iterate(gr);
            gr.rounds++;
        }
    };
    // Group g on worker g (a split of the G groups by ranges can hand two to
    // one worker).
    auto each_group = [&](auto&& body) {
        // More than one group implies a pool, because workers is 1 without one; the dereference
        // below depends on this shortcut.
        if (G == 1) {
            body(groups[0]);
            return;
        }
        pool_loop::each_worker(*pool, vector_label, [&](int w) {
            if (w >= 1 && w <= G) body(groups[(size_t)w - 1]);
        });
    };
    const int tid = thread_number();
    // The notes of a pass in the order the rounds made them.
    auto notes = [&]() {
        std::vector<int> order;
        for (int q = 0; q < k; q++)
            if (s[(size_t)q].note) order.push_back(q);
        // Sorted by iteration count, and by vector within one count: a breakdown of vector 0 at
        // iteration 14 is logged after one of vector 3 at 12. Clearing the note afterwards makes
        // each message appear once.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return s[(size_t)a].count < s[(size_t)b].count; });
        for (int q : order) {
            Solve& v = s[(size_t)q];
            if (v.note == 1 && v.count == 0)
                log_printf_thread(tid, "SPARSECG Breakdown: Rnorm0=%g\n", v.Rnorm0);
            else if (v.note == 1)
                log_printf_thread(tid, "SPARSECG Breakdown: Rnorm=%g Xnorm=%g at iteration %d\n",
                                  v.Rnorm, v.Xnorm, v.count);
            else if (v.note == 2)
                log_printf_thread(tid, "SPARSECG Aborts (%g > %g * %g (%g)\n", v.Raverage,
                                  abort_factor, v.Rnormin, abort_factor * v.Rnormin);
            v.note = 0;
        }
    };
    const int h = A->progress_start(label, iteration_limit);
    int rounds = 0;
    try {
        each_group(start_group);
        notes();
        for (;;) {
            bool any = false;
            for (const Solve& v : s)
                any = any || v.active;
            if (!any) break;
            each_group(run_rounds);
            int ran = 0;
            for (const Group& gr : groups)
                ran = std::max(ran, gr.rounds);
            // The longest group counts, as the others merely ended earlier. A pass below ten
            // rounds means that no group has a lane left, so the total leaves multiples of ten
            // only at the very end, and the reports are not skipped while work remains.
            rounds += ran;
            notes();
            if (rounds % per_pass == 0) {
                A->progress_update(h, rounds);
                A->check_interrupt();
                if (A->stop_requested())
                    for (Solve& v : s)
                        if (v.active) {
                            // Stopped between passes, when no worker is touching the state. The
                            // vectors keep the x reached so far, which is still transformed and
                            // written back below.
                            v.status = cg_interrupt;
                            v.active = false;
                        }
            }
        }
        // x = E_R^-1 x.
        each_group([&](Group& gr) {
            // Normally the lanes are gone by now; after an interrupt this saves the x of those
            // still in the arrays. The solve then runs over the full group in done, converged or
            // not, as each column still holds y.
            retire(gr, true);
            L.upper_solve_block(gr.done.data(), gr.done.data(), gr.total, nullptr);
        });
    } catch (RTException&) {
        A->progress_reset(h);
        throw;
    } catch (std::exception& e) {
        log_printf_thread(tid, "SPARSECG Failed: %s\n", e.what());
        // No partial success is claimed after an unexpected exception: vectors that had already
        // converged are marked failed too.
        for (Solve& v : s)
            v.status = cg_failed;
        for (Group& gr : groups)
            retire(gr, true);
    }
    A->progress_reset(h);
    iterate_ms = GlobalData::elapsed_ms(i0);
    int first = cg_ok;
    iterations = 0;
    for (const Group& gr : groups)
        for (int q = 0; q < gr.total; q++) {
            DVector& x = *xs[(size_t)(gr.first + q)];
            if (x.length() != n) x.resize(n, 0);
            double* xp = x.data();
            for (int i = 1; i <= n; i++)
                xp[pm ? pm[i] : i] = gr.done[(size_t)(i - 1) * gr.total + q];
        }
    for (int q = 0; q < k; q++) {
        const Solve& v = s[(size_t)q];
        statuses[(size_t)q] = v.status;
        if (first == cg_ok && v.status < 0) first = v.status;
        // The members meant for a single solve get a summary: iterations is the largest count,
        // while the norms are those of the last vector in the list.
        iterations = std::max(iterations, v.count);
        Rnorm0 = v.Rnorm0;
        Rnorm = v.Rnorm;
        Xnorm = v.Xnorm;
        log_printf_thread(tid, "SparseCG %s %s: %s it=%d of %d Rnorm=%g Rnorm0=%g Xnorm=%g\n",
                          matrix_label.c_str(), label, status_name(v.status),
                          v.Rnorm0 > 0 ? v.count : 0, iteration_limit, v.Rnorm, v.Rnorm0, v.Xnorm);
    }
    status = first;
    return first;
}
