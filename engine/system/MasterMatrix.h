// The global linear system of a problem: the unknowns of the equation set
// being solved, numbered into the row classes Interior (I), Boundary (B, mesh
// coefficients fixed by a value condition), Global (G) and Constraint (K), in
// this order; the sparse matrix, right side and solution over them; the block
// structure of the preconditioners; the loading operations of the assembly
// under one lock; the reduction of the boundary rows, the scaling and the
// direct or iterative solve (MasterSolve.cpp); the dumps and reports
// (MasterDiagnostics.cpp).  M = I + B, T = M + G + K.
//
// Codes select rows and columns by their class letters: I, B, G, K, M (I or B)
// and '*' (any row); a trailing '-' subtracts.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "containers/BStringVector.h"
#include "containers/DVector.h"
#include "containers/DVector2.h"
#include "containers/LVector.h"
#include "containers/LVector2.h"
#include "containers/NVector.h"
#include "linalg/DColMatrix.h"
#include "linalg/DMatrix.h"
#include "runtime/NamedMutex.h"
#include "sparse/SolverControls.h"
#include "sparse/SparseCG.h"
#include "system/FSparseMatrix.h"

class PDEData;
class DenseWork;
class ServiceThreadVector;

// The program-wide settings the global system reads: SELECT FALLBACK (taken
// by each new global system) and the matrix-print switch of DEBUG MATRICES or
// MMX (copied in by the steady-state driver).
extern std::atomic<bool> fallback_setting;
extern std::atomic<bool> matrix_print_switch;

// Receives the entries of a loading operation in place of the system: a pool
// worker's share of the rows (row and column are valid unknowns).
class EntrySink {
public:
    virtual ~EntrySink() = default;
    virtual void add(int row, int column, double x) = 0;
    virtual void add_rhs(int row, double x) = 0;
    // The entries (row, columns[k], x[k]) of one row, the columns ascending
    // (equal columns in their given order).
    virtual void add_row(int row, const int32_t* columns, const double* x, int n) {
        for (int k = 0; k < n; k++)
            add(row, columns[k], x[k]);
    }
};

// The parts of a vector of order T that block_views sets.
enum SystemPart : int { part_I = 0, part_B = 1, part_G = 2, part_K = 3, part_M = 4 };

class MasterMatrix {
public:
    NamedMutex lock;
    int16_t owner_thread = 0;
    bool coupling = false; // a boundary row reaches an interior column
    bool modes_report = false, condition_report = false; // DEBUG MXMODES, MXCOND
    bool full_b = false;
    bool node_blocking = true;
    bool reduced = false;
    bool scaled = false;
    bool labelled = false;
    bool direct = false;
    bool symmetrized = false;
    bool symmetric = false; // what the last reduction told the "Tmx" solver
    // Set by the assembly after clear_values, taken by reduce_and_scale (reduce
    // clears it); cleared by any loading operation that puts an entry off the
    // diagonal of the interior block without its mirror image (a block that is
    // not a symmetric block of one variable on distinct rows, an element, a row
    // combination or cut).  While it holds, every interior entry (i, j) summed
    // the same values in the same order as (j, i): the block is symmetric bit
    // for bit, and reduce_and_scale needs no symmetry test.
    mutable std::atomic<bool> mirrored{false};
    bool dense_library = false;
    bool warned = false; // the size question was asked
    bool fallback = false;
    int32_t direct_limit = 20000;
    int32_t direct_small_limit = 20;
    double last_norm = 0;
    // Failed solves (direct, or iterative after any fallback) since the object
    // was made; the drivers read it.
    int32_t failed_solves = 0;
    // The solver settings given to set_controls, the copy the "Tmx" solver
    // takes, and the settings of the boundary-block solver.
    SolverControls* controls = nullptr;
    SolverControls solve_settings;
    SolverControls boundary_settings;

    int32_t I = 0, B = 0, G = 0, K = 0, M = 0, T = 0;
    int32_t k_offset = 0; // M + G
    int32_t interior_blocks = 0, last_mesh_block = 0, g_block = 0, k_block = 0;
    int32_t merged_g_block = 0, merged_k_block = 0;

    FSparseMatrix Tmx;           // T x T
    FSparseMatrix antisymmetric; // (A - A^T)/2 of the interior block after symmetrizing
    FSparseMatrix BBmx;          // B x B, cut out by the reduction
    FSparseMatrix IBmx;          // I x B, cut out by the reduction
    // The rows of IBmx that hold entries, ascending, while ib_listed (the
    // one-pass reduction lists them; every other row is empty).
    std::vector<int32_t> ib_rows;
    bool ib_listed = false;
    // The reduced values before scaling by fixed row chunk (keep_unscaled).
    std::vector<std::vector<double>> unscaled_chunks;
    bool unscaled_kept = false;
    DColMatrix dense; // the direct solve's matrix, column by column
    LVector pivots;

    LVector2 VCRowmap; // row of (variable, coefficient); 0 = no unknown
    LVector global_rows, constraint_rows;
    LVector row_coefficients; // per row: mesh coefficient, global or constraint index
    NVector row_variables;    // per row: variable number
    NVector Pblocksizes, merged_blocks;
    SparseCG Tsolver, Bsolver;
    DVector rhs, solution;
    // The copy of an assembled right side that the residual assembly keeps
    // (keep_rhs); zero_rhs clears it with the right side.
    DVector kept_rhs;
    DVector rhs_parts[5], solution_parts[5];
    DVector product_work, unscaled_work;
    DVector row_scales, column_scales;
    DVector ranges, global_ranges, equation_scales;
    BStringVector names;
    void* gauge = nullptr;
    // Counts of the last scale_matrix: stored entries and those equal to zero.
    int32_t scaled_entries = 0, scaled_zeros = 0;
    // Set before a build: the one-pass reduce_and_scale keeps the reduced
    // matrix's values before scaling, so that rescale_kept can scale them again
    // for new ranges without an assembly.
    bool keep_unscaled = false;
    // Calls of reduce_and_scale so far: a caller that kept an operator knows
    // whether another build has been made since.
    uint64_t builds = 0;
    // What a caller that keeps the operator across solves made it from (its own
    // numbers; emptied when the unknowns are numbered again).
    std::vector<double> operator_key;
    // The dump precision of solve(), also used by the singular-row dump.
    int32_t print_digits = 10;

    MasterMatrix();
    ~MasterMatrix();
    MasterMatrix(const MasterMatrix&) = delete;
    MasterMatrix& operator=(const MasterMatrix&) = delete;

    // The problem's global system, made on first use (the fallback flag is
    // taken then).
    static MasterMatrix& of(PDEData& pd);
    // The problem the sparse blocks report to (null: none).
    void bind(PDEData* problem);
    PDEData* problem() const { return problem_; }
    // The workers of the whole-matrix passes: the solver controls' pool, else
    // the job's of the bound problem (null: none).
    ServiceThreadVector* pool() const;

    // --- life and numbering ---
    void reset();
    // One unknown of class I, B, G or K: variable v at coefficient j (I, B), or
    // global or constraint index j; returns its row.
    int map_unknown(char cls, int v, int j);
    void map_matrix();
    void build_blocking();
    void merge_blocks(int n);
    void clear_values();
    // clear_values for an assembly that clears each row of "Tmx" when it first
    // adds to it (fresh_row, on the thread that owns the row), and the rows it
    // did not reach at finish_clearing: one pass over the rows less.
    void begin_clearing();
    void fresh_row(int r) {
        if ((size_t)r < row_stamps_.size() && row_stamps_[(size_t)r] != stamp_) clear_row_values(r);
    }
    // (on_pool false: on the calling thread alone, as while unwinding)
    void finish_clearing(bool on_pool = true);
    void set_controls(SolverControls& controls);

    // --- loading (thread: the caller's, for the lock's holder record) ---
    void load_element(const char* code, int c, double x, int v, int w, int thread);
    void load_submatrix(const char* code, const LVector& cofs, const DMatrix& block, int v, int w,
                        int thread);
    // The same for a caller that holds the lock.
    void load_submatrix_locked(const char* code, const LVector& cofs, const DMatrix& block, int v,
                               int w);
    void mixed_load_submatrix(const char* code, const LVector& row_cofs, const LVector& col_cofs,
                              const DMatrix& block, int v, int w, int thread);
    // Rows or columns of global or constraint unknowns a against the mesh
    // unknowns of variable b at the coefficients (see the codes in the source).
    void load_subvector(const char* code, const LVector& cofs, const DVector& y, int a, int b,
                        int thread);
    // Row (v, c) against the columns (w, cofs).
    void load_subvector(const char* code, int c, const LVector& cofs, const DVector& y, int v,
                        int w, int thread);
    void load_rhs(const char* code, const LVector& cofs, const DVector& y, int v, int thread);
    // The entries of load_submatrix, load_subvector (by index) and load_rhs (by
    // coefficients) handed to a sink, without the lock and without the coupling
    // mark: for rows that only the caller writes.
    void load_submatrix(const char* code, const LVector& cofs, const DMatrix& block, int v, int w,
                        EntrySink& to) const;
    void load_subvector(const char* code, const LVector& cofs, const DVector& y, int a, int b,
                        EntrySink& to) const;
    void load_rhs(const char* code, const LVector& cofs, const DVector& y, int v,
                  EntrySink& to) const;
    void load_rhs(const char* code, double x, int a, int c, int thread);
    void clear_rhs(const char* code, int a, int c, int thread);
    void zero_rhs(int thread);
    void keep_rhs();
    // scale_rhs, then keep_rhs.
    void scale_and_keep_rhs();
    void clear_row(const char* code, int c, int v, double d, int thread);
    void combine_rhs(int c1, int c2, int v, double f, double x, int thread);
    void combine_rhs(int c1, int c2, int v, int w, double f, double x, int thread);
    double combine_rows(int c1, int c2, int v, int w, double f, int thread);
    double combine_rows(int c1, int c2, int v, double f, int thread);

    // --- transfers between x (order T) and the problem's unknowns ---
    void update_solution(DVector2& tables, DVector& globals, DVector& multipliers,
                         const DVector& x) const;
    void gather_solution(DVector& x, const DVector2& tables, const DVector& globals,
                         const DVector& multipliers) const;
    void scatter_vector(DVector2& tables, DVector& globals, DVector& multipliers,
                        const DVector& x) const;
    void row_unknown(int r, int& variable, int& coefficient) const;
    void block_views(DVector (&views)[5], DVector& vector) const;

    // --- reduction, scaling and solution (MasterSolve.cpp) ---
    bool reduce(bool symmetrize);
    // reduce, scale_factors and scale_matrix as one: when the boundary rows are
    // reduced without symmetrizing or equilibrating, the interior rows' cut and
    // the scaling are one pass over the rows, and a mirrored interior block
    // skips the symmetry test.  The results are those of the three calls.
    void reduce_and_scale(bool symmetrize, const DVector& ranges, const DVector& global_ranges,
                          const DVector& equation_scales, int s);
    // The kept unscaled values of the last one-pass build (keep_unscaled) put
    // back and scaled with the factors of these ranges: the matrix a new build
    // of the same operator gives, bit for bit.  False (the values are then
    // left unusable) when nothing is kept or the rows' lengths changed.
    bool rescale_kept(const DVector& ranges, const DVector& global_ranges,
                      const DVector& equation_scales, int s);
    bool reduce_rhs();
    void scale_factors(const DVector& ranges, const DVector& global_ranges,
                       const DVector& equation_scales, int s);
    int LiuEquilibration();
    void scale_matrix();
    void scale_rhs();
    void unscale_matrix();
    void unscale_rhs();
    void unscale_solution();
    void solve_residual();
    int solve(bool print, int digits);
    // Solves the matrix for each right side in `rhs` (solutions[q] gets the
    // solution of rhs[q], results[q] what solve() returns for it); the
    // iterative solver runs them together where it can.  Leaves rhs and
    // solution holding the last pair.
    void solve_many(const std::vector<DVector>& rhs_list, std::vector<DVector>& solutions,
                    std::vector<int>& results, int digits);
    // Hands the solve settings, the symmetry and the blocks to the iterative solver.
    void prepare_solver();
    int solve_direct(FSparseMatrix& matrix, DVector& x, const DVector& b);
    void singular_trap(int row);

    // --- dumps and reports (MasterDiagnostics.cpp) ---
    void print_matrix(FILE* f, const char* title, const char* code);
    void print_blocks(FILE* f, const SparseMatrix& matrix, const char* prefix, const char* title,
                      const char* code);
    void dump_system(FILE* f, const char* title, const char* code);
    void print_rhs(FILE* f, const char* title, const char* code);
    void print_solution(FILE* f, const char* title, const char* code);
    void show_condition(DenseWork& work, const char* name, bool preconditioned);
    void show_modes(DenseWork& work, const char* name, bool preconditioned);

    // The row of a pair: mesh classes from "VCRowmap", G from the global rows,
    // K from the constraint rows; 0 when it has none.
    int mesh_row(int v, int c) const;
    int global_row(int j) const { return j >= 1 && j <= global_rows.length() ? global_rows[j] : 0; }
    int constraint_row(int j) const {
        return j >= 1 && j <= constraint_rows.length() ? constraint_rows[j] : 0;
    }

private:
    int rhs_row(const char* code, int a, int c, const char* caller) const;
    // The block's rows at (v, row coefficients) of class rc, columns at (w, column coefficients).
    void load_block(char rc, const LVector& row_cofs, const LVector& col_cofs, const DMatrix& block,
                    int v, int w, bool minus);
    // Every stored entry of "Tmx" in a column of the system: f(value, row, column).
    template <class F> void each_entry(F f);
    // The matrix a report expands: "Tmx", or its preconditioned copy (null when
    // the preconditioner has no matrix form).
    const SparseMatrix* report_matrix(FSparseMatrix& copy, bool preconditioned);
    void print_vector(FILE* f, const DVector& v, const char* title, const char* code,
                      const char* const part_titles[4]);
    // A loaded entry at (r, c) without its mirror image: an interior entry off
    // the diagonal clears "mirrored".
    void unmirrored(int r, int c) const {
        if (r >= 1 && c >= 1 && r <= I && c <= I && r != c)
            mirrored.store(false, std::memory_order_relaxed);
    }
    // The same for the entries of a block (see load_block); a symmetric block of
    // one variable on the same coefficients, whose rows are distinct, is its own mirror.
    void note_block(char rc, const LVector& row_cofs, const LVector& col_cofs, const DMatrix& block,
                    int v, int w) const;
    void log(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    FILE* thread_log() const;
    int solve_iterative();
    void clear_row_values(int r);
    // clear_values but for "Tmx" (IBmx's listed rows alone while ib_listed).
    void clear_other_values();
    // The boundary block BB cut out for its solver, the boundary rows left with a unit diagonal.
    void reduce_boundary_rows(bool timed, int start);
    void failed(const char* status);
    void detach_views();

    PDEData* problem_ = nullptr;
    // Per row of "Tmx" the clearing that last cleared it (begin_clearing).
    std::vector<uint32_t> row_stamps_;
    uint32_t stamp_ = 0;
    bool clearing_ = false; // finish_clearing has rows to see to
};
