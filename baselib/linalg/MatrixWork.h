// Per-thread scratch record of the dense linear algebra.
#pragma once

#include "linalg/DMatrix.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "runtime/ThreadContext.h"

class MatrixWork {
public:
    DVector vector1, vector2; // general scratch
    LVector pivot1;           // invert: use count of each column
    LVector pivot2;           // invert: pivot row of each step
    LVector pivot3;           // invert: pivot column of each step
    DVector vector3, vector4; // jacobi: diagonal accumulator, per-sweep update
    DVector vector5;          // inverse_root: eigenvalues
    DMatrix matrix1;          // spare
    DMatrix matrix2;          // inverse_root: eigenvectors
    DMatrix matrix3;          // inverse_root: working copy

    MatrixWork() = default;
    MatrixWork(const MatrixWork&) = delete;
    MatrixWork& operator=(const MatrixWork&) = delete;
    ~MatrixWork();

    // The context's record, made on first use.
    static MatrixWork& get(ThreadContext* context);
    // The calling thread's record.
    static MatrixWork& current();
};

// Destroys the context's record (members released in reverse order) and
// clears the pointer; nothing when there is none.
void free_matrix_work(ThreadContext* context);
