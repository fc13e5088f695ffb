// The global system's life, numbering, block structure, loading and transfers.
#include "system/MasterMatrix.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>

#include "linalg/MatrixWork.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/RunSwitches.h"
#include "runtime/Log.h"
#include "runtime/PoolLoop.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"

// Owns the global sparse system: numbers the unknowns into rows, sizes and partitions the matrix
// and its vectors, adds the element contributions and moves solutions between the row vector and
// the field tables. A system is reset, filled by map_unknown and sized by map_matrix; each
// assembly then clears values before loading. Loaders find rows through VCRowmap, where row 0
// stands for no unknown. Loads given a thread number write Tmx and rhs under one lock, while the
// EntrySink overloads hand their entries to the caller's sink. Rows and indices count from 1.
std::atomic<bool> fallback_setting{false};
// When set, merge_blocks lists the merged block sizes in the log.
std::atomic<bool> matrix_print_switch{false};

namespace {

// The sign is the third character, after the row and column classes: "MM-" subtracts, "M-" does
// not. The first two are tested first so that a short code is not read past its end.
bool subtracts(const char* code) {
    return code[0] && code[1] && code[2] == '-';
}

bool is_mesh_class(char c) {
    return c == 'I' || c == 'B' || c == 'M';
}

// Whether row r passes the row class: I the interior rows, B the boundary
// rows, M and '*' both.
bool row_in_class(char cls, int r, int I) {
    if (r <= 0) return false;
    if (cls == 'I') return r <= I;
    if (cls == 'B') return r > I;
    return cls == 'M' || cls == '*';
}

} // namespace

MasterMatrix::MasterMatrix() {
    // The creating thread is only a first value; of() replaces it with the problem's own thread
    // number.
    owner_thread = (int16_t)thread_number();
    fallback = fallback_setting.load();
    VCRowmap.name = "VCRowmap";
    global_rows.name = "global rows";
    constraint_rows.name = "constraint rows";
    row_coefficients.name = "row coefficients";
    row_variables.name = "row variables";
    Pblocksizes.name = "Pblocksizes";
    merged_blocks.name = "merged blocks";
    rhs.name = "rhs";
    kept_rhs.name = "kept rhs";
    solution.name = "uT";
    product_work.name = "residual product";
    unscaled_work.name = "unscaled solution";
    row_scales.name = "row scales";
    column_scales.name = "column scales";
    ranges.name = "ranges";
    global_ranges.name = "global ranges";
    equation_scales.name = "equation scales";
    dense.name = "dense Tmx";
    pivots.name = "pivots";
    // The matrices receive the address of problem_, not its value, so a later bind() reaches them.
    // The object must therefore stay where it was built.
    Tmx.owner = &problem_;
    antisymmetric.owner = &problem_;
    BBmx.owner = &problem_;
    IBmx.owner = &problem_;
}

MasterMatrix::~MasterMatrix() {
    // The part vectors are windows on rhs and solution, so they let go before that storage is
    // destroyed.
    detach_views();
}

MasterMatrix& MasterMatrix::of(PDEData& pd) {
    // Created on first use and owned by the problem; later calls return the same object.
    if (!pd.master) {
        pd.master = Owned<MasterMatrix>(new MasterMatrix, &owned_delete<MasterMatrix>);
        pd.master->owner_thread = pd.thread_number;
    }
    return *pd.master;
}

void MasterMatrix::bind(PDEData* problem) {
    problem_ = problem;
}

FILE* MasterMatrix::thread_log() const {
    ThreadContext* c = thread_context(owner_thread);
    // Falls back to the global log when the thread has no context or no log of its own.
    return c && c->log ? c->log : global_log_file();
}

void MasterMatrix::log(const char* fmt, ...) const {
    FILE* f = thread_log();
    va_list args;
    va_start(args, fmt);
    std::vfprintf(f, fmt, args);
    va_end(args);
    if (flush_switch) std::fflush(f);
}

void MasterMatrix::detach_views() {
    for (int p = 0; p < 5; p++) {
        rhs_parts[p].detach();
        solution_parts[p].detach();
    }
}

// ---------------------------------------------------------------------------
// Numbering

void MasterMatrix::reset() {
    // Lengths drop to zero but capacities are kept, so numbering the next equation set can reuse
    // the storage.
    TRACE_FN_HINT("MasterMatrix::reset", owner_thread);
    Tmx.clear_rows();
    unscaled_kept = false;
    operator_key.clear();
    antisymmetric.clear_rows();
    BBmx.clear_rows();
    IBmx.clear_rows();
    ib_rows.clear();
    // ib_rows lists the IBmx rows that hold values. An empty list is correct here, since IBmx has
    // just been emptied.
    ib_listed = true;
    coupling = reduced = scaled = symmetrized = false;
    I = B = G = K = M = T = 0;
    k_offset = 0;
    k_block = 0;
    row_coefficients.resize(0, row_coefficients.capacity());
    row_variables.resize(0, row_variables.capacity());
    Pblocksizes.resize(0, Pblocksizes.capacity());
    merged_blocks.resize(0, merged_blocks.capacity());
    interior_blocks = last_mesh_block = g_block = merged_g_block = merged_k_block = 0;
    ranges.resize(0, ranges.capacity());
    global_ranges.resize(0, global_ranges.capacity());
    equation_scales.resize(0, equation_scales.capacity());
}

int MasterMatrix::map_unknown(char cls, int v, int j) {
    switch (cls) {
    case 'I':
    case 'B':
        (cls == 'I' ? I : B) += 1;
        M += 1;
        T += 1;
        // Variable numbers are stored in 16 bits, so v must not exceed 65535.
        row_variables.push((uint16_t)v);
        row_coefficients.push(j);
        VCRowmap[v][j] = T;
        break;
    case 'G':
        G += 1;
        T += 1;
        row_variables.push((uint16_t)v);
        row_coefficients.push(j);
        // A global variable has a single unknown, kept in slot 1 of its map; global_rows finds the
        // same row from the global index j.
        VCRowmap[v][1] = T;
        global_rows[j] = T;
        break;
    case 'K':
        K += 1;
        T += 1;
        row_variables.push((uint16_t)v);
        row_coefficients.push(j);
        VCRowmap[v][1] = T;
        // Constraints are indexed by their running count K, not by j, so constraint_rows follows
        // the order of mapping.
        constraint_rows[K] = T;
        break;
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Map Illegal Block %c", cls);
        Parse_Error(text);
    }
    }
    return T;
}

int MasterMatrix::mesh_row(int v, int c) const {
    // Variables and coefficients out of range give 0, the same answer as an unmapped pair, so
    // loaders need a single test.
    if (v < 1 || v > VCRowmap.length()) return 0;
    const LVector& row = VCRowmap.rows[v];
    return c >= 1 && c <= row.length() ? row.data()[c] : 0;
}

void MasterMatrix::block_views(DVector (&views)[5], DVector& vector) const {
    // Empty B and G parts get no new view below, so without this they would still point at the
    // previous numbering.
    for (DVector& v : views)
        v.detach();
    views[part_I].view(vector, 0, I);
    if (B) views[part_B].view(vector, I, B);
    if (G) views[part_G].view(vector, M, G);
    views[part_K].view(vector, M + G, K);
    views[part_M].view(vector, 0, M);
}

void MasterMatrix::map_matrix() {
    TRACE_FN_HINT("MasterMatrix::map_matrix", owner_thread);
    MatrixWork::current();
    if (T == 0) return;
    // Must come before the resizes, which may move the storage the views point into.
    detach_views();
    Tmx.resize1(T, T, -1);
    Tmx.clear_rows();
    rhs.resize(T, T);
    rhs.fill(0);
    solution.resize(T, T);
    solution.fill(0);
    Tsolver.set_matrix(&Tmx, "Tmx");
    k_offset = M + G;
    block_views(rhs_parts, rhs);
    block_views(solution_parts, solution);
    // Stores an explicit zero on each constraint diagonal. The loaders skip zero values, so they
    // would not create these positions.
    for (int j = 1; j <= K; j++)
        Tmx.set_element(constraint_rows[j], constraint_rows[j], 0.0);
    build_blocking();
}

void MasterMatrix::build_blocking() {
    TRACE_FN_HINT("MasterMatrix::build_blocking", owner_thread);
    // Block indices count from 1; 0 means that the system has no such block.
    interior_blocks = last_mesh_block = g_block = k_block = 0;
    Pblocksizes.resize(0, std::max(T, Pblocksizes.capacity()));
    if (T == 0) return;
    if (M > 0) {
        // With node blocking, consecutive mesh rows that share a coefficient form one block:
        // coefficients 7, 7, 9, 9, 9 give sizes 2 and 3. Otherwise each mesh row is its own block.
        if (node_blocking) {
            const int32_t* cof = row_coefficients.data();
            int start = 1;
            // Runs one past M to close the last block; r <= M is tested first so that the
            // coefficient of a following G or K row is not compared.
            for (int r = 2; r <= M + 1; r++) {
                if (r <= M && cof[r] == cof[start]) continue;
                Pblocksizes.push((uint16_t)(r - start));
                // Ends as the index of the last block that starts in the interior rows.
                if (start <= I) interior_blocks = Pblocksizes.length();
                start = r;
            }
        } else {
            for (int r = 1; r <= M; r++)
                Pblocksizes.push(1);
            interior_blocks = I;
        }
        last_mesh_block = Pblocksizes.length();
    }
    if (G > 0) g_block = Pblocksizes.push((uint16_t)G);
    if (K > 0) k_block = Pblocksizes.push((uint16_t)K);
    long total = 0;
    for (int e = 1; e <= Pblocksizes.length(); e++)
        total += Pblocksizes[e];
    // The sizes must add up to T. This also catches a size too large for 16 bits: G=70000 would be
    // stored as 4464 and the sum would fall short.
    if (total != T) Exec_Error("Blocking error");
    // Merged sizes are built only for the block-inverse preconditioner, and from the controls in
    // force now, so set_controls has to run before map_matrix for them to appear.
    if (controls && controls->precon == precon_blockinv && controls->block_size > 0)
        merge_blocks(controls->block_size);
}

void MasterMatrix::merge_blocks(int n) {
    TRACE_FN_HINT("MasterMatrix::merge_blocks", owner_thread);
    merged_blocks.resize(0, std::max(Pblocksizes.length(), merged_blocks.capacity()));
    merged_g_block = merged_k_block = 0;
    if (T == 0 || n == 0) return;
    int group = 0;
    for (int e = 1; e <= interior_blocks; e++) {
        const int b = Pblocksizes[e];
        // Packs interior blocks in order into groups of at most n rows. With n=4, sizes 2, 2, 3,
        // 1, 5 become 4, 4, 5: a block larger than n stays whole as its own group.
        if (group + b > n) {
            // Avoids a group of size 0 when the first block is already larger than n.
            if (group > 0) merged_blocks.push((uint16_t)group);
            group = b;
        } else {
            group += b;
        }
    }
    if (group > 0) merged_blocks.push((uint16_t)group);
    // Boundary blocks are copied unmerged, and G and K stay one block each.
    for (int e = interior_blocks + 1; e <= last_mesh_block; e++)
        merged_blocks.push(Pblocksizes[e]);
    if (G > 0) merged_g_block = merged_blocks.push((uint16_t)G);
    if (K > 0) merged_k_block = merged_blocks.push((uint16_t)K);
    long total = 0;
    for (int e = 1; e <= merged_blocks.length(); e++)
        total += merged_blocks[e];
    if (matrix_print_switch) {
        FILE* f = thread_log();
        std::fprintf(f, "\nPblocksizes\n");
        for (int e = 1; e <= merged_blocks.length(); e++) {
            if (e % 10 == 1) std::fprintf(f, "%s%6d:", e > 1 ? "\n" : "", e);
            std::fprintf(f, "%7d", merged_blocks[e]);
        }
        std::fprintf(f, "\nMerge_blocks T=%d block total=%ld\n", T, total);
    }
    if (total != T) Exec_Error("Blocking error");
}

ServiceThreadVector* MasterMatrix::pool() const {
    // The pool of the controls takes precedence over the pool of the job; the result is null when
    // neither has one.
    if (ServiceThreadVector* p = controls ? controls->pool() : nullptr) return p;
    return problem_ && problem_->job ? problem_->job->pool : nullptr;
}

void MasterMatrix::clear_values() {
    TRACE_FN_HINT("MasterMatrix::clear_values", owner_thread);
    Tmx.fill_values(0, pool());
    clear_other_values();
}

// Clears Tmx lazily: advancing the stamp makes every row out of date without touching its values.
// Rows are then zeroed one by one, and finish_clearing deals with those that no load reached.
// clear_values is the immediate alternative.
void MasterMatrix::begin_clearing() {
    TRACE_FN_HINT("MasterMatrix::begin_clearing", owner_thread);
    clear_other_values();
    // A changed matrix size restarts the stamps at the current value, which the increment below
    // makes out of date. The extra element is there because rows count from 1.
    if (row_stamps_.size() != (size_t)Tmx.n + 1) row_stamps_.assign((size_t)Tmx.n + 1, stamp_);
    // When the counter wraps to 0, very old stamps could match new ones, so they are all set to 0
    // and counting resumes at 1.
    if (++stamp_ == 0) {
        std::fill(row_stamps_.begin(), row_stamps_.end(), 0u);
        stamp_ = 1;
    }
    clearing_ = true;
}

void MasterMatrix::clear_other_values() {
    // Every assembly starts here: the kept values are no longer the matrix's.
    unscaled_kept = false;
    ServiceThreadVector* workers = pool();
    antisymmetric.fill_values(0, workers);
    BBmx.fill_values(0, workers);
    // If the rows in use are listed, zeroing those is enough; otherwise all of IBmx is cleared.
    if (ib_listed) {
        for (int32_t r : ib_rows)
            IBmx.fill_row(r, 0);
    } else {
        IBmx.fill_values(0, workers);
    }
    reduced = coupling = scaled = false;
    ranges.resize(0, ranges.capacity());
    global_ranges.resize(0, global_ranges.capacity());
    equation_scales.resize(0, equation_scales.capacity());
}

void MasterMatrix::clear_row_values(int r) {
    // The stamp marks the row as cleared for this pass, so that values loaded afterwards are not
    // wiped by a second clearing.
    row_stamps_[(size_t)r] = stamp_;
    Tmx.fill_row(r, 0);
}

void MasterMatrix::finish_clearing(bool on_pool) {
    // Has to run before the matrix is used after begin_clearing, or rows without loads would keep
    // the values of the last assembly. It does nothing when no clearing is open.
    if (!clearing_) return;
    clearing_ = false;
    const int n = std::min(Tmx.n, (int)row_stamps_.size() - 1);
    pool_loop::run(on_pool ? pool() : nullptr, n, "MasterMatrix::finish_clearing",
                   [&](int first, int last) {
                       for (int r = first; r <= last; r++)
                           fresh_row(r);
                   });
}

void MasterMatrix::set_controls(SolverControls& c) {
    // Only the address is kept, so the caller's controls must outlive their use here;
    // build_blocking and pool() read them later.
    controls = &c;
    direct = c.direct != 0;
    dense_library = c.mkl != 0;
    direct_limit = c.direct_limit;
    direct_small_limit = c.direct_blimit;
    names.copy(c.names);
    // The solver settings are a separate copy, so replacing the method below leaves the caller's
    // controls unchanged.
    SolverControls& s = solve_settings;
    s.init(c.vectors, c.pool_slot, c.random);
    s.method = c.method;
    s.precon = c.precon;
    s.shadow = c.shadow;
    s.tolerance = c.tolerance;
    s.tolerance2 = c.tolerance2;
    s.abort_factor = c.abort_factor;
    s.iteration_limit = c.iteration_limit;
    s.band_width = c.band_width;
    s.block_size = c.block_size;
    // The symmetric-only method cannot take the block preconditioner.
    if (s.method == method_orthomin && s.precon == precon_blockinv) s.method = method_lanczos;
    boundary_settings.init(c.vectors, c.pool_slot, c.random);
}

// ---------------------------------------------------------------------------
// Loading

void MasterMatrix::load_element(const char* code, int c, double x, int v, int w, int thread) {
    MutexLocker hold(lock, "MasterMatrix::load_element", thread);
    // A zero adds no entry, so it does not enlarge the sparsity pattern either.
    if (x == 0) return;
    const char rc = code[0], cc = code[1];
    int r = 0, col = 0;
    // I, B and M all lead to the same lookup here; the row is not checked against its class as in
    // the block loaders. Classes other than mesh and G are ignored.
    if (is_mesh_class(rc))
        r = mesh_row(v, c);
    else if (rc == 'G')
        r = mesh_row(v, 1);
    else
        return;
    if (is_mesh_class(cc))
        col = mesh_row(w, c);
    else if (cc == 'G')
        col = mesh_row(w, 1);
    else
        return;
    if (r <= 0 || col <= 0) return;
    unmirrored(r, col);
    Tmx.add_element(r, col, subtracts(code) ? -x : x);
    // Records that a boundary row now refers to an interior column. The class tests keep out
    // global rows, which also lie above I.
    if (is_mesh_class(rc) && is_mesh_class(cc) && r > I && col <= I) coupling = true;
}

namespace {

// The entries of a block: put(row, column, value) for each non-zero element
// whose row (variable v at a row coefficient) passes the row class and whose
// column (variable w at a column coefficient) is an unknown.
template <class Put>
void block_entries(const MasterMatrix& mm, char rc, const LVector& row_cofs,
                   const LVector& col_cofs, const DMatrix& block, int v, int w, bool minus,
                   Put&& put) {
    // Only the part common to the coefficient list and the block is read, so a length mismatch
    // stays within both.
    const int n = std::min(row_cofs.length(), block.rows);
    const int m = std::min(col_cofs.length(), block.cols);
    for (int i = 1; i <= n; i++) {
        const int r = mm.mesh_row(v, row_cofs[i]);
        if (!row_in_class(rc == '*' ? 'M' : rc, r, mm.I)) continue;
        const double* brow = block.row(i);
        for (int j = 1; j <= m; j++) {
            const double x = brow[j - 1];
            if (x == 0) continue;
            const int col = mm.mesh_row(w, col_cofs[j]);
            if (col <= 0) continue;
            put(r, col, minus ? -x : x);
        }
    }
}

// Row class G (column class M): the global row of index a against the mesh
// unknowns of variable b.  Row class K: constraint a's row against them, and
// their interior rows against constraint a's column.  Mesh row classes: the
// rows of variable a against the column of global index b (column class G) or
// of constraint b (column class K).
template <class Put>
void subvector_entries(const MasterMatrix& mm, const char* code, const LVector& cofs,
                       const DVector& y, int a, int b, Put&& put) {
    const char rc = code[0], cc = code[1];
    // A mesh row class is accepted here only with a G or K column; other pairings are reported as
    // an error.
    if (is_mesh_class(rc) && cc != 'G' && cc != 'K') {
        char text[64];
        std::snprintf(text, sizeof text, "ILLEGAL LOAD_SUBVECTOR(%c,%c)\n", rc, cc);
        Parse_Error(text);
    }
    const bool minus = subtracts(code);
    const int n = std::min(cofs.length(), y.length());
    for (int i = 1; i <= n; i++) {
        const double x = minus ? -y[i] : y[i];
        if (x == 0) continue;
        if (rc == 'G') {
            if (!is_mesh_class(cc)) continue;
            put(mm.global_row(a), mm.mesh_row(b, cofs[i]), x);
        } else if (rc == 'K') {
            // The constraint row takes every mapped coefficient, but the transposed entry goes
            // only to interior rows. With I=5 and constraint row 10, row 3 yields (10,3) and
            // (3,10), while row 7 yields (10,7) alone.
            const int r = mm.mesh_row(b, cofs[i]);
            const int k = mm.constraint_row(a);
            if (r <= 0 || k <= 0) continue;
            put(k, r, x);
            if (r <= mm.I) put(r, k, x);
        } else if (is_mesh_class(rc)) {
            const int r = mm.mesh_row(a, cofs[i]);
            if (!row_in_class(rc, r, mm.I)) continue;
            put(r, cc == 'G' ? mm.global_row(b) : mm.constraint_row(b), x);
        }
    }
}

// The right-side entries of an element vector: put(row, value) for the rows of
// variable v at the coefficients that pass the class.
template <class Put>
void rhs_entries(const MasterMatrix& mm, const char* code, const LVector& cofs, const DVector& y,
                 int v, Put&& put) {
    const char rc = code[0];
    // Right-side codes have one class letter, so the sign is the second character, as in "I-".
    const bool minus = code[1] == '-';
    const int n = std::min(cofs.length(), y.length());
    for (int i = 1; i <= n; i++) {
        const double x = y[i];
        if (x == 0) continue;
        const int r = mm.mesh_row(v, cofs[i]);
        if (!row_in_class(rc == '*' ? 'M' : rc, r, mm.I) || r > mm.T) continue;
        put(r, minus ? -x : x);
    }
}

} // namespace

void MasterMatrix::load_submatrix(const char* code, const LVector& cofs, const DMatrix& block,
                                  int v, int w, int thread) {
    MutexLocker hold(lock, "MasterMatrix::load_submatrix", thread);
    load_submatrix_locked(code, cofs, block, v, w);
}

void MasterMatrix::load_submatrix_locked(const char* code, const LVector& cofs,
                                         const DMatrix& block, int v, int w) {
    // The caller must already hold the lock. Both codes share one row and column list, so the
    // minus may be second, as in "M-", or third, as in "MM-".
    load_block(code[0], cofs, cofs, block, v, w, code[1] == '-' || subtracts(code));
}

void MasterMatrix::note_block(char rc, const LVector& row_cofs, const LVector& col_cofs,
                              const DMatrix& block, int v, int w) const {
    // mirrored says that the interior part is still symmetric. Here it can only go from true to
    // false, so once it is false there is nothing left to examine.
    if (!mirrored.load(std::memory_order_relaxed)) return;
    const int n = std::min(row_cofs.length(), block.rows);
    const int m = std::min(col_cofs.length(), block.cols);
    constexpr int most = 64;
    // Quick way out: a square block of one variable over identical coefficients, with equal
    // mirrored values, keeps the interior symmetric. Blocks beyond 64 go straight to the slower
    // scan.
    bool mirror = v == w && n == m && n <= most;
    for (int i = 1; mirror && i <= n; i++)
        mirror = row_cofs[i] == col_cofs[i];
    if (mirror) {
        int32_t r[most];
        for (int i = 1; i <= n; i++)
            r[i - 1] = mesh_row(v, row_cofs[i]);
        // Mapped rows must be distinct and values equal bit by bit, so 0.0 against -0.0 counts as
        // different and leads to the scan below.
        for (int i = 1; mirror && i <= n; i++)
            for (int j = i + 1; mirror && j <= n; j++)
                mirror = (r[i - 1] <= 0 || r[i - 1] != r[j - 1]) &&
                         std::bit_cast<uint64_t>(block.row(i)[j - 1]) ==
                             std::bit_cast<uint64_t>(block.row(j)[i - 1]);
        if (mirror) return;
    }
    const char cls = rc == '*' ? 'M' : rc;
    for (int i = 1; i <= n; i++) {
        const int r = mesh_row(v, row_cofs[i]);
        if (!row_in_class(cls, r, I) || r > I) continue;
        const double* brow = block.row(i);
        for (int j = 1; j <= m; j++)
            if (brow[j - 1] != 0) {
                const int c = mesh_row(w, col_cofs[j]);
                // Only a non-zero entry off the diagonal with row and column both interior can
                // spoil the symmetry; one is enough to clear the flag.
                if (c >= 1 && c <= I && c != r) {
                    mirrored.store(false, std::memory_order_relaxed);
                    return;
                }
            }
    }
}

void MasterMatrix::load_submatrix(const char* code, const LVector& cofs, const DMatrix& block,
                                  int v, int w, EntrySink& to) const {
    // Takes no lock and writes neither Tmx nor coupling; the entries go to the sink alone.
    note_block(code[0], cofs, cofs, block, v, w);
    const bool minus = code[1] == '-' || subtracts(code);
    const int n = std::min(cofs.length(), block.rows);
    const int m = std::min(cofs.length(), block.cols);
    constexpr int most = 64;
    // The stack arrays below hold 64 columns, so a wider block is passed on entry by entry.
    if (m > most) {
        block_entries(*this, code[0], cofs, cofs, block, v, w, minus,
                      [&](int r, int c, double x) { to.add(r, c, x); });
        return;
    }
    // The columns once per block, in ascending order (a stable insertion sort:
    // equal columns keep the order of the coefficients); then row by row.
    int32_t col[most], order[most];
    int k = 0;
    for (int j = 1; j <= m; j++) {
        const int c = mesh_row(w, cofs[j]);
        if (c <= 0) continue;
        int at = k++;
        // order holds positions in the block, sorted by global column. Columns 9, 4, 9 give the
        // order 1, 0, 2. Unmapped columns get no place in it, so their unset col values are not
        // read.
        for (; at > 0 && col[order[at - 1]] > c; at--)
            order[at] = order[at - 1];
        col[j - 1] = c;
        order[at] = j - 1;
    }
    const char rc = code[0] == '*' ? 'M' : code[0];
    int32_t columns[most];
    double values[most];
    for (int i = 1; i <= n; i++) {
        const int r = mesh_row(v, cofs[i]);
        if (!row_in_class(rc, r, I)) continue;
        const double* brow = block.row(i);
        int count = 0;
        for (int q = 0; q < k; q++) {
            const double x = brow[order[q]];
            if (x == 0) continue;
            // Two coefficients may share a column, so the same column can appear twice in a row
            // and the sink has to accept repeats.
            columns[count] = col[order[q]];
            values[count++] = minus ? -x : x;
        }
        if (count > 0) to.add_row(r, columns, values, count);
    }
}

void MasterMatrix::mixed_load_submatrix(const char* code, const LVector& row_cofs,
                                        const LVector& col_cofs, const DMatrix& block, int v, int w,
                                        int thread) {
    MutexLocker hold(lock, "MasterMatrix::mixed_load_submatrix", thread);
    // The second character is the column class here, so the minus counts only in third place.
    load_block(code[0], row_cofs, col_cofs, block, v, w, subtracts(code));
}

void MasterMatrix::load_block(char rc, const LVector& row_cofs, const LVector& col_cofs,
                              const DMatrix& block, int v, int w, bool minus) {
    note_block(rc, row_cofs, col_cofs, block, v, w);
    block_entries(*this, rc, row_cofs, col_cofs, block, v, w, minus, [&](int r, int c, double x) {
        Tmx.add_element(r, c, x);
        // A boundary row with an entry in an interior column couples the two parts.
        if (r > I && c <= I) coupling = true;
    });
}

void MasterMatrix::load_subvector(const char* code, const LVector& cofs, const DVector& y, int a,
                                  int b, int thread) {
    MutexLocker hold(lock, "MasterMatrix::load_subvector", thread);
    subvector_entries(*this, code, cofs, y, a, b, [&](int r, int c, double x) {
        unmirrored(r, c);
        Tmx.add_element(r, c, x);
    });
}

void MasterMatrix::load_subvector(const char* code, const LVector& cofs, const DVector& y, int a,
                                  int b, EntrySink& to) const {
    subvector_entries(*this, code, cofs, y, a, b, [&](int r, int c, double x) {
        // An unmapped global, constraint or mesh unknown arrives as row or column 0 and is dropped
        // before it reaches the sink.
        if (r <= 0 || c <= 0) return;
        unmirrored(r, c);
        to.add(r, c, x);
    });
}

void MasterMatrix::load_subvector(const char* code, int c, const LVector& cofs, const DVector& y,
                                  int v, int w, int thread) {
    const char rc = code[0], cc = code[1];
    if (rc != '*' && rc != 'B' && rc != 'I' && rc != 'M') return;
    MutexLocker hold(lock, "MasterMatrix::load_subvector", thread);
    const int r = mesh_row(v, c);
    const int n = cofs.length(), m = y.length();
    if (n != m) log("Load_Subvector length mismatch %d::%d\n", n, m);
    if (r <= 0 || m == 0) return;
    const bool minus = subtracts(code);
    for (int i = 1; i <= n; i++) {
        const int col = mesh_row(w, cofs[i]);
        // Column class B leaves out interior columns, and unmapped ones with them; other column
        // letters do not filter.
        if (cc == 'B' && col <= I) continue;
        // When y is shorter than the coefficient list, its last value is repeated: four
        // coefficients with two values use y1, y2, y2, y2. The mismatch is logged above.
        const double x = y[std::min(i, m)];
        if (x == 0) continue;
        if (col > 0) {
            unmirrored(r, col);
            Tmx.add_element(r, col, minus ? -x : x);
        }
        if (r > I && col <= I) coupling = true;
    }
}

void MasterMatrix::load_rhs(const char* code, const LVector& cofs, const DVector& y, int v,
                            int thread) {
    MutexLocker hold(lock, "MasterMatrix::load_rhs", thread);
    // data() is indexed from 1 like the rows, so b[r] needs no shift.
    double* b = rhs.data();
    rhs_entries(*this, code, cofs, y, v, [&](int r, double x) { b[r] += x; });
}

void MasterMatrix::load_rhs(const char* code, const LVector& cofs, const DVector& y, int v,
                            EntrySink& to) const {
    rhs_entries(*this, code, cofs, y, v, [&](int r, double x) { to.add_rhs(r, x); });
}

// The row of a right-side code: mesh classes of variable a at coefficient c,
// G and K by index a; any other class is the internal error of the caller.
int MasterMatrix::rhs_row(const char* code, int a, int c, const char* caller) const {
    // For mesh classes a is the variable and c the coefficient; for G and K a is the index and c
    // is ignored.
    switch (code[0]) {
    case 'B':
    case 'I':
    case 'M':
        return mesh_row(a, c);
    case 'G':
        return global_row(a);
    case 'K':
        return constraint_row(a);
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Illegal %s(%s)", caller, code);
        Exec_Error(text);
    }
    }
}

void MasterMatrix::load_rhs(const char* code, double x, int a, int c, int thread) {
    const int r = rhs_row(code, a, c, "Load_Rhs");
    MutexLocker hold(lock, "MasterMatrix::load_rhs", thread);
    // An unmapped unknown has row 0 and is skipped without a message.
    if (r < 1 || r > T) return;
    rhs.data()[r] += code[1] == '-' ? -x : x;
}

void MasterMatrix::clear_rhs(const char* code, int a, int c, int thread) {
    const int r = rhs_row(code, a, c, "clear_Rhs");
    MutexLocker hold(lock, "MasterMatrix::clear_rhs", thread);
    if (r >= 1 && r <= T) rhs.data()[r] = 0;
}

void MasterMatrix::zero_rhs(int thread) {
    MutexLocker hold(lock, "MasterMatrix::zero_rhs", thread);
    double* b = rhs.data();
    double* k = kept_rhs.data();
    const int n = rhs.length(), m = kept_rhs.length();
    // One pass over the longer of the two vectors clears both; the tests inside stop each at its
    // own length, including 0 for a kept copy not yet made.
    pool_loop::run(pool(), std::max(n, m), "MasterMatrix::zero_rhs", [&](int first, int last) {
        for (int r = first; r <= last; r++) {
            if (r <= n) b[r] = 0;
            if (r <= m) k[r] = 0;
        }
    });
}

void MasterMatrix::keep_rhs() {
    kept_rhs.copy(rhs);
}

void MasterMatrix::scale_and_keep_rhs() {
    // Scaling applies only when there is a factor for each of the T rows; otherwise this is a
    // plain copy.
    const bool scaling = row_scales.length() >= T;
    if (kept_rhs.length() != rhs.length()) kept_rhs.resize(rhs.length(), -1);
    double* b = rhs.data();
    double* k = kept_rhs.data();
    const double* d = row_scales.data();
    const int n = rhs.length();
    pool_loop::run(pool(), n, "MasterMatrix::scale_and_keep_rhs", [&](int first, int last) {
        for (int r = first; r <= last; r++) {
            if (scaling && r <= T) b[r] *= d[r];
            // The copy is taken after scaling, so the kept values match the scaled system, unlike
            // those of a bare keep_rhs.
            k[r] = b[r];
        }
    });
}

void MasterMatrix::clear_row(const char* code, int c, int v, double d, int thread) {
    // The second character must be M or '*', since the row is replaced across its columns and not
    // for one class.
    if (code[0] == 0 || (code[1] != 'M' && code[1] != '*')) {
        char text[64];
        std::snprintf(text, sizeof text, "Illegal clear_row(%s)", code);
        Exec_Error(text);
    }
    MutexLocker hold(lock, "MasterMatrix::clear_row", thread);
    const int r = mesh_row(v, c);
    // Emptying an interior row leaves its column in place, so the interior can no longer be taken
    // as symmetric.
    if (r >= 1 && r <= I) mirrored.store(false, std::memory_order_relaxed);
    if (r >= 1 && r <= T) Tmx.set_diagonal_row(r, d); // a pair without a row has nothing to clear
}

void MasterMatrix::combine_rhs(int c1, int c2, int v, double f, double x, int thread) {
    combine_rhs(c1, c2, v, v, f, x, thread);
}

void MasterMatrix::combine_rhs(int c1, int c2, int v, int w, double f, double x, int thread) {
    MutexLocker hold(lock, "MasterMatrix::combine_rhs", thread);
    const int r1 = mesh_row(v, c1), r2 = mesh_row(w, c2);
    // Both rows must be interior; otherwise the right side stays as it is, matching the same test
    // in combine_rows.
    if (r1 < 1 || r1 > I || r2 < 1 || r2 > I) return;
    double* b = rhs.data();
    // Row r2 must be read before it is overwritten. With b[r1]=2, b[r2]=5, f=0.5 and x=0 the
    // results are 4.5 and 0.
    b[r1] += f * b[r2];
    b[r2] = x;
}

double MasterMatrix::combine_rows(int c1, int c2, int v, double f, int thread) {
    return combine_rows(c1, c2, v, v, f, thread);
}

double MasterMatrix::combine_rows(int c1, int c2, int v, int w, double f, int thread) {
    MutexLocker hold(lock, "MasterMatrix::combine_rows", thread);
    const int r1 = mesh_row(v, c1), r2 = mesh_row(w, c2);
    if (r1 < 1 || r1 > I || r2 < 1 || r2 > I) return 0;
    // Combining rows without combining the matching columns breaks the symmetry of the interior.
    mirrored.store(false, std::memory_order_relaxed);
    return Tmx.combine_row(r1, r2, f);
}

// ---------------------------------------------------------------------------
// Transfers

void MasterMatrix::update_solution(DVector2& tables, DVector& globals, DVector& multipliers,
                                   const DVector& x) const {
    // Adds x as an increment, where scatter_vector overwrites. Coefficients without a row keep
    // their values. Globals follow the M mesh rows and multipliers follow the globals, so global j
    // is at M + j.
    const double* xp = x.data();
    for (int r = 1; r <= M; r++)
        tables[row_variables[r]][row_coefficients[r]] += xp[r];
    for (int j = 1; j <= G; j++)
        globals[j] += xp[M + j];
    for (int j = 1; j <= K; j++)
        multipliers[j] += xp[M + G + j];
}

void MasterMatrix::gather_solution(DVector& x, const DVector2& tables, const DVector& globals,
                                   const DVector& multipliers) const {
    // The capacity is passed on so that a smaller system does not give up storage. The result has
    // the row order that update_solution and scatter_vector read.
    x.resize(T, std::max(T, x.capacity()));
    double* xp = x.data();
    for (int r = 1; r <= M; r++)
        xp[r] = tables[row_variables[r]][row_coefficients[r]];
    for (int j = 1; j <= G; j++)
        xp[M + j] = globals[j];
    for (int j = 1; j <= K; j++)
        xp[M + G + j] = multipliers[j];
}

void MasterMatrix::scatter_vector(DVector2& tables, DVector& globals, DVector& multipliers,
                                  const DVector& x) const {
    // Tables are zeroed first, so coefficients that have no row end up 0 instead of keeping old
    // values.
    for (int v = 1; v <= tables.length(); v++)
        tables[v].fill(0);
    const double* xp = x.data();
    for (int r = 1; r <= M; r++)
        tables[row_variables[r]][row_coefficients[r]] = xp[r];
    // Globals and multipliers are resized to exactly G and K, whereas update_solution expects them
    // to have their size already.
    globals.resize(G, std::max(G, globals.capacity()));
    multipliers.resize(K, std::max(K, multipliers.capacity()));
    for (int j = 1; j <= G; j++)
        globals[j] = xp[M + j];
    for (int j = 1; j <= K; j++)
        multipliers[j] = xp[M + G + j];
}

void MasterMatrix::row_unknown(int r, int& variable, int& coefficient) const {
    // Rows outside 1 to T give the pair 0, 0. For a G or K row the second value is the index
    // passed to map_unknown, not a mesh coefficient.
    if (r < 1 || r > T) {
        variable = coefficient = 0;
        return;
    }
    variable = row_variables[r];
    coefficient = row_coefficients[r];
}
