// Row-compressed sparse matrix: every row is a sorted list of (column, value)
// pairs so that assembly can insert in any order.  All indices are 1-based.
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/DVector.h"
#include "containers/LDVector.h"
#include "containers/LLVector.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "runtime/NamedMutex.h"

class DMatrix;
class LVector;
class BStringVector;
class ServiceThreadVector;
class DVectorPool;
class DBandMatrix;
class BlockFactors;

class SparseMatrix {
public:
    // Progress, residual plotting and interrupt polling of long operations; the
    // base class does nothing.
    virtual int progress_start(const char* label, int total);
    virtual void progress_update(int handle, int count);
    virtual void progress_reset(int handle);
    virtual void plot_residual(double value);
    virtual void check_interrupt();
    virtual bool stop_requested();

    NamedMutex lock; // for callers that share the matrix; no operation here takes it
    int32_t digits = 10;
    int32_t n = 0;
    int32_t m = 0;
    int32_t slots = 0;
    LDVector* rows = nullptr;   // slots + 1 records, record 0 unused
    LLVector* colidx = nullptr; // per column: (row, position) pairs, rows ascending
    int32_t colidx_size = 0;
    bool colidx_valid = false;
    int32_t visited = 0; // counters of the whole-matrix scale_rows
    int32_t zeros = 0;
    DVector ilu_column; // ilu_factor: one column of U
    LVector cursors;    // per-row search cursors
    LVector diagpos;    // per-row diagonal positions
    // Doubles of row profiles up to which ilu_factor builds row by row (faster);
    // beyond it the column-by-column build runs in O(nnz) memory.
    int64_t ilu_profile_cap = int64_t(1) << 25;

    SparseMatrix();
    virtual ~SparseMatrix();
    SparseMatrix(const SparseMatrix&) = delete;
    SparseMatrix& operator=(const SparseMatrix&) = delete;

    const LDVector& row(int i) const { return rows[i]; }
    LDVector& row(int i) { return rows[i]; }
    int64_t entries() const;

    // Structure.
    void release();
    void resize1(int nrows, int ncols, int nslots);
    void match_capacity(const SparseMatrix& src);
    void clear_rows();
    void copy_rows(const SparseMatrix& src, int first, int last);
    void copy_pattern(const SparseMatrix& src);
    void load_transpose(const SparseMatrix& src);
    void symmetrize(SparseMatrix& anti);

    // Elements.
    int add_element(int i, int c, double x, int hint = 0);
    int set_element(int i, int c, double x, int hint = 0);
    double get_element(int i, int c) const;
    void set_diagonal_row(int i, double x);
    // The rows are split among the pool's workers (none or one: on the calling
    // thread); the results do not depend on the number of workers.
    void fill_values(double x, ServiceThreadVector* pool = nullptr);
    // Row i's values set to x up to its first key beyond the column count (the
    // row is cut there), as fill_values does for every row.
    void fill_row(int i, double x) {
        LDVector& r = rows[i];
        for (int k = 1; k <= r.len; k++) {
            if (r.key[k] > m) {
                r.len = k - 1;
                break;
            }
            r.val[k] = x;
        }
    }
    void Load_Mapped_Block(const LVector& map, const DMatrix& block);
    double combine_row(int target, int source, double factor);
    void cut_columns(SparseMatrix& dest, int first_row, int first_col, int nrows, int ncols,
                     ServiceThreadVector* pool = nullptr);
    // One row of cut_columns: the entries of row i in columns first_col..last_col
    // move to row t of dest (which has the matrix's size set), columns renumbered
    // from 1.  Rows may be cut on several threads at once.
    void cut_row(SparseMatrix& dest, int i, int t, int first_col, int last_col);
    void extract_block(DMatrix& dense, int first_row, int first_col, int nrows, int ncols) const;
    void to_dense(DMatrix& dense, int flags) const;

    // Scaling.
    void scale_rows(const DVector& v, int first, int last, int col_lo, int col_hi);
    void scale_row(int i, double x, int col_lo, int col_hi);
    void scale_columns(const DVector& v, int row_lo, int row_hi, int col_first, int col_last);
    void scale_column(int c, double x, int row_lo, int row_hi);

    // Products.
    void multiply(DVector& y, const DVector& x) const;
    void multiply_rows(DVector& y, const DVector& x, int first, int last) const;
    // y = A x on the pool; a failure is logged with x and y and rethrown.
    void mvthread(DVector& y, const DVector& x, ServiceThreadVector* pool) const;
    void transpose_multiply(DVector& y, const DVector& x) const;
    void transpose_multiply_rows(DVector& y, const DVector& x, int first, int last) const;
    void mtvthread(DVector& y, const DVector& x, ServiceThreadVector* pool,
                   DVectorPool* vectors) const;
    void subtract_product(DVector& y, const DVector& x) const;
    void product(const SparseMatrix& b, const SparseMatrix& c);
    void product(const SparseMatrix& b, const SparseMatrix& c, int first, int last);
    void dense_product(DMatrix& out, const DMatrix& d) const;

    // Norms.
    double column_max(int c, int selector, int row_lo, int row_hi) const;
    double row_max(int i, int selector, int col_lo, int col_hi) const;
    double row_sumsq(int i, int limit) const;
    double max_row_sum() const;
    double rowdot(int i, int k, int limit) const;

    // Column index and symmetry test.
    void cross_index();
    bool check_symmetry(double tol, int first, int count);
    bool check_symmetry(double tol, int first, int count, ServiceThreadVector* pool);

    // Dumps.
    void set_digits(int d) { digits = d; }
    void print_row(FILE* f, int i, int col_lo, int ncols, int& dots) const;
    void print_row_named(FILE* f, int i, int col_lo, int ncols, const NVector& variable_map,
                         const LVector& node_numbers, const BStringVector& variables,
                         int& dots) const;
    void dump(FILE* f, const char* caption) const;
    void dump_rows(FILE* f, int first_row, int first_col, int nrows, int ncols,
                   const char* caption) const;
    void dump_named(FILE* f, const NVector& variable_map, const LVector& node_numbers,
                    const BStringVector& variables, const char* caption) const;
    void dump_rows_named(FILE* f, int first_row, int first_col, int nrows, int ncols,
                         const NVector& variable_map, const LVector& node_numbers,
                         const BStringVector& variables, const char* caption) const;

    // Preconditioner builds (called on the preconditioner matrix where noted).
    bool diag_inverse(DVector& d, bool symmetric) const;
    void column_scale(DVector& d, bool symmetric) const;
    bool diag_bip(SparseMatrix& p, const NVector& list, bool symmetric, int schur_block);
    void diag_bipLU(BlockFactors& blocks, const NVector& list, int schur_block);
    bool ic_factor(SparseMatrix& a, int pivot_row_limit); // on F
    void ilu_factor(SparseMatrix& a, DVector& u);         // on F
    void band_copy(DBandMatrix& b, int width);
    // Triangular solves with F.
    void lower_solve(DVector& z, const DVector& r) const;
    void upper_solve(DVector& z, const DVector& r) const;
    void lu_solve(DVector& z, const DVector& u, const DVector& r) const;
    void lu_solve_transposed(DVector& z, const DVector& u, const DVector& r) const;

private:
    void check_row(int i) const;
    void free_index();
};
