// Pointer array of dense matrices, the shared pool of work matrices, and the
// stack of equally shaped blocks kept in one matrix.
#pragma once

#include "linalg/DMatrix.h"
#include "runtime/NamedMutex.h"
#include "containers/VectorCore.h"

MORVANE_VECTOR_LABELS(DMatrixV);

class LVectorV;

class DMatrixV : public VectorOf<DMatrix*, DMatrixVLabels> {
public:
    using VectorOf::VectorOf;
    DMatrixV() = default;

    // With the flag set every matrix in slots 1..capacity is released and
    // deleted first.
    void release(bool flag = false);

    // Solves the block-diagonal system whose diagonal blocks are the factored
    // matrices of slots 1..length, block m on its own segment of x with
    // pivots m; returns the largest info.
    int block_solve(DVector& x, LVectorV& pivots, char transpose);
};

class matrixpool {
public:
    DMatrixV pool;
    NamedMutex lock;

    matrixpool() = default;
    ~matrixpool();
    matrixpool(const matrixpool&) = delete;
    matrixpool& operator=(const matrixpool&) = delete;

    // A work matrix of shape r x c (r >= 1); its contents are not cleared.
    DMatrix& get_work(int r, int c);
    // Marks m free again (row count 0, storage kept).
    void release_work(DMatrix& m);
    // Adds free empty matrices ahead of need; takes no lock.
    void reserve(int n);

private:
    void grow_to(int cap);
};

class DTensor3 {
public:
    DMatrix storage; // (block count * block rows) x cols
    int32_t blocks = 0;
    int32_t block_size = 0; // block rows * cols
    int32_t block_rows = 0;
    int32_t outer = 0;      // four-index form: outer indices
    int32_t inner = 0;      // four-index form: blocks per outer index
    int32_t outer_size = 0; // four-index form: inner * block size

    void resize(int blocks, int block_rows, int cols, int block_capacity);
    void resize4(int outer, int inner, int block_rows, int cols, int block_capacity);
    // Adds m element-wise into block b.
    void set(int b, const DMatrix& m);
    void set(int i, int j, const DMatrix& m) { set((i - 1) * inner + j, m); }
    void fill(double x);
    // First element of block b.
    double* block(int b) { return storage.elem + size_t(b - 1) * block_size; }
};
