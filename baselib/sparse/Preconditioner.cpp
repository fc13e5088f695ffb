#include "sparse/Preconditioner.h"

#include "containers/WorkPool.h"
#include "runtime/Log.h"
#include "runtime/PoolLoop.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"

namespace {

const char* const apply_label = "SparseCG::vector";

// The methods that apply the transposed preconditioner.
bool uses_transposed_solve(int method) {
    return method == method_lanczos || method == method_lanczos2 || method == method_vandenberg;
}

// z = d r elementwise on the pool.
void scale(DVector& z, const DVector& d, const DVector& r, ServiceThreadVector* pool) {
    const int n = r.length();
    if (d.length() < n) vector_length_error(d.length(), n);
    if (z.length() != n) z.resize(n, 0);
    double* zp = z.data();
    const double* rp = r.data();
    const double* dp = d.data();
    pool_loop::run(pool, n, apply_label, [=](int first, int last) {
        for (int i = first; i <= last; i++)
            zp[i] = dp[i] * rp[i];
    });
}

// What one application reads besides the vectors.
struct Apply {
    DVector* w;
    bool transposed;
    DVectorPool& vectors;
    ServiceThreadVector* pool;
};

// One preconditioner kind: its names, what it does, and what it turns into.
struct Kind {
    const char* name;
    const char* short_name;
    // Built instead when this kind's build fails (precon_undef: it cannot fail).
    int fallback;
    // Taken instead by the methods that run on symmetric matrices only.
    int for_symmetric_methods;
    bool identity; // M = I
    bool diagonal; // M is the diagonal d (or I): fused into the methods' products
    // false when the build fails; p.F, p.d ... hold what it made.
    bool (*build)(Preconditioner& p, const PreconSetup& s);
    void (*solve)(Preconditioner& p, DVector& z, const DVector& r, const Apply& a);
    // The split form's factors; null for a kind without one.
    void (*split)(Preconditioner& p, DVector& z, const DVector& v, bool left,
                  ServiceThreadVector* pool);
    // A M^-1; null for a kind without it.
    void (*bundle)(Preconditioner& p, SparseMatrix& target, const SparseMatrix& a);
};

// The operations of the diagonal kinds: M is the diagonal d.
void diagonal_solve(Preconditioner& p, DVector& z, const DVector& r, const Apply& a) {
    scale(z, p.d, r, a.pool);
}
void diagonal_split(Preconditioner& p, DVector& z, const DVector& v, bool,
                    ServiceThreadVector* pool) {
    scale(z, p.d, v, pool);
}
void diagonal_bundle(Preconditioner& p, SparseMatrix& t, const SparseMatrix& a) {
    t.copy_rows(a, 0, 0);
    t.scale_columns(p.d, 0, 0, 0, 0);
}

const Kind kinds[] = {
    // precon_none
    {"No", "No", precon_undef, precon_none, true, true,
     [](Preconditioner&, const PreconSetup&) { return true; },
     [](Preconditioner&, DVector& z, const DVector& r, const Apply&) { z.copy(r); },
     [](Preconditioner&, DVector& z, const DVector& v, bool, ServiceThreadVector*) { z.copy(v); },
     [](Preconditioner&, SparseMatrix& t, const SparseMatrix& a) { t.copy_rows(a, 0, 0); }},
    // precon_dinv: the inverse diagonal (its square root for the split form)
    {"DInv", "Di", precon_ata, precon_dinv, false, true,
     [](Preconditioner& p, const PreconSetup& s) { return s.matrix->diag_inverse(p.d, s.split); },
     diagonal_solve, diagonal_split, diagonal_bundle},
    // precon_ata: the column scaling of A^T A's diagonal
    {"AtA", "Ata", precon_undef, precon_ata, false, true,
     [](Preconditioner& p, const PreconSetup& s) {
         s.matrix->column_scale(p.d, s.split);
         return true;
     },
     diagonal_solve, diagonal_split, diagonal_bundle},
    // precon_binv: the inverses (inverse roots for the split form) of the diagonal blocks
    {"BInv", "Bi", precon_dinv, precon_binv, false, false,
     [](Preconditioner& p, const PreconSetup& s) {
         if (s.largest_block <= 1 || !s.blocks || s.blocks->length() == 0 ||
             !s.matrix->diag_bip(p.F, *s.blocks, s.split, s.schur_block))
             return false;
         p.Fc.load(p.F, s.pool);
         p.Ftc.load_transpose(p.Fc);
         return true;
     },
     [](Preconditioner& p, DVector& z, const DVector& r, const Apply& a) {
         if (a.transposed) {
             p.Ftc.multiply(z, r, a.pool);
         } else if (p.split_form()) {
             const int n = r.length();
             DVector& t = a.w ? *a.w : a.vectors.get_work(n, n);
             p.Fc.multiply(t, r, a.pool);
             p.Fc.multiply(z, t, a.pool);
             if (!a.w) a.vectors.release_work(t);
         } else {
             p.Fc.multiply(z, r, a.pool);
         }
     },
     [](Preconditioner& p, DVector& z, const DVector& v, bool, ServiceThreadVector* pool) {
         p.Fc.multiply(z, v, pool);
     },
     [](Preconditioner& p, SparseMatrix& t, const SparseMatrix& a) { t.product(a, p.F); }},
    // precon_ilu: incomplete Cholesky (split form), else incomplete LU
    {"ILU", "If", precon_binv, precon_ilu, false, false,
     [](Preconditioner& p, const PreconSetup& s) {
         if (s.split) {
             if (!p.Fc.ic_factor(*s.compact, s.pivot_row_limit, s.pool)) return false;
         } else {
             p.F.ilu_factor(*s.matrix, p.d);
             p.Fc.load(p.F, s.pool);
         }
         // The sweeps' schedules belong to the set-up, not to the first iteration.
         p.Fc.prepare_sweeps(s.pool, !s.split && uses_transposed_solve(s.method));
         return true;
     },
     [](Preconditioner& p, DVector& z, const DVector& r, const Apply& a) {
         if (p.split_form()) {
             p.Fc.lower_solve(z, r, a.pool);
             p.Fc.upper_solve(z, z, a.pool);
         } else if (a.transposed) {
             p.Fc.lu_solve_transposed(z, p.d, r, a.pool);
         } else {
             p.Fc.lu_solve(z, p.d, r, a.pool);
         }
     },
     [](Preconditioner& p, DVector& z, const DVector& v, bool left, ServiceThreadVector* pool) {
         if (left)
             p.Fc.lower_solve(z, v, pool);
         else
             p.Fc.upper_solve(z, v, pool);
     },
     nullptr},
    // precon_blu: the band of A, factored
    {"BLU", "Bf", precon_undef, precon_blu, false, false,
     [](Preconditioner& p, const PreconSetup& s) {
         s.matrix->band_copy(p.band, s.band_width);
         if (s.method != method_orthomin) {
             p.band_t.transpose_from(p.band);
             p.band_t.factor();
         }
         p.band.factor();
         return true;
     },
     [](Preconditioner& p, DVector& z, const DVector& r, const Apply& a) {
         (a.transposed ? p.band_t : p.band).solve(z, r);
     },
     [](Preconditioner& p, DVector& z, const DVector& v, bool left, ServiceThreadVector*) {
         if (left)
             p.band.forward_solve(z, v);
         else
             p.band.back_solve(z, v);
     },
     nullptr},
    // precon_blockinv: LU factors of the diagonal blocks
    {"BlockInv", "BK", precon_dinv, precon_ilu, false, false,
     [](Preconditioner& p, const PreconSetup& s) {
         if (s.largest_block <= 1 || !s.blocks) return false;
         s.matrix->diag_bipLU(p.block_lu, *s.blocks, s.schur_block);
         return true;
     },
     [](Preconditioner& p, DVector& z, const DVector& r, const Apply& a) {
         z.copy(r);
         p.block_lu.block_solve(z, a.transposed);
     },
     nullptr, nullptr},
};

constexpr int kind_count = int(sizeof kinds / sizeof kinds[0]);
static_assert(kind_count == precon_undef, "one row per preconditioner kind");

const Kind& row(int k) {
    if (k < 0 || k >= kind_count) raise_trap("Illegal Preconditioner");
    return kinds[k];
}

} // namespace

void Preconditioner::check(int k) {
    row(k);
}

const char* Preconditioner::name(int k) {
    return k >= 0 && k < kind_count ? kinds[k].name : k == precon_undef ? "Undef" : "?";
}

const char* Preconditioner::short_name(int k) {
    return k >= 0 && k < kind_count ? kinds[k].short_name : k == precon_undef ? "Un" : "?";
}

int Preconditioner::for_symmetric_methods(int k) {
    return k >= 0 && k < kind_count ? kinds[k].for_symmetric_methods : k;
}

int Preconditioner::build(int k, const PreconSetup& s) {
    TRACE_FN("Preconditioner::build");
    split_ = s.split;
    while (!row(k).build(*this, s))
        k = row(k).fallback;
    kind_ = k;
    return k;
}

void Preconditioner::solve(DVector& z, const DVector& r, DVector* w, bool transposed,
                           DVectorPool& vectors, ServiceThreadVector* pool) {
    const int n = r.length();
    if (z.length() != n) z.resize(n, 0);
    row(kind_).solve(*this, z, r, Apply{w, transposed, vectors, pool});
}

void Preconditioner::split(DVector& z, const DVector& v, bool left, ServiceThreadVector* pool) {
    const Kind& k = row(kind_);
    if (!k.split) raise_trap("Illegal Preconditioner");
    const int n = v.length();
    if (z.length() != n) z.resize(n, 0);
    k.split(*this, z, v, left, pool);
}

bool Preconditioner::bundle(SparseMatrix& target, const SparseMatrix& a) {
    const Kind& k = row(kind_);
    target.copy_pattern(a);
    if (!k.bundle) {
        log_printf_thread(thread_number(), "\nUnsupported preconditioner in Bundle_precon\n\n");
        return false;
    }
    k.bundle(*this, target, a);
    return true;
}

bool Preconditioner::identity() const {
    return row(kind_).identity;
}

bool Preconditioner::diagonal() const {
    return row(kind_).diagonal;
}

const double* Preconditioner::diagonal_factor() const {
    return identity() ? nullptr : d.data();
}

const char* precon_name(int k) {
    return Preconditioner::name(k);
}

const char* precon_short_name(int k) {
    return Preconditioner::short_name(k);
}
