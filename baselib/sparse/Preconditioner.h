// The preconditioner M of the iterative solver: what its kind builds from the
// matrix, and the kind's applications (M^-1, M^-T, the split factors E_L^-1 and
// E_R^-1 of M = E_L E_R, the preconditioned matrix A M^-1).  Each kind's
// behaviour is one row of the kind table in Preconditioner.cpp; the Krylov
// methods (SparseCG) only call through this type.
#pragma once

#include <cstdint>

#include "containers/DVector.h"
#include "linalg/DBandMatrix.h"
#include "sparse/BlockFactors.h"
#include "sparse/CompactMatrix.h"
#include "sparse/SolverControls.h"
#include "sparse/SparseMatrix.h"

class DVectorPool;
class NVector;
class ServiceThreadVector;

// What a build reads besides the kind.
struct PreconSetup {
    SparseMatrix* matrix = nullptr;
    const CompactMatrix* compact = nullptr; // the matrix's compact copy
    ServiceThreadVector* pool = nullptr;
    int method = method_orthomin;
    // The one-sided symmetric factors of Orthomin's split form.
    bool split = false;
    const NVector* blocks = nullptr; // sizes of the diagonal blocks
    int largest_block = 0;
    int schur_block = 0;
    int pivot_row_limit = 0;
    int band_width = 0;
};

class Preconditioner {
public:
    // What the builds make.
    DVector d;      // the diagonal factor, or ILU's pivots
    SparseMatrix F; // the block inverses (BInv), or the incomplete LU factor
    DBandLU band;   // the band factor (BLU)
    DBandLU band_t; // its transpose, for the methods other than Orthomin
    BlockFactors block_lu;
    CompactMatrix Fc, Ftc; // compact copies of the factor and of its transpose

    int kind() const { return kind_; }
    bool split_form() const { return split_; }

    // Builds kind k, or the kind it falls back to when its build fails (in turn);
    // returns the kind built.  Raises "Illegal Preconditioner" for an unknown kind.
    int build(int k, const PreconSetup& s);
    // The kind a method that runs on symmetric matrices only takes for k.
    static int for_symmetric_methods(int k);

    // z = M^-1 r, or M^-T r when transposed (z must not be r).  w: a work vector
    // of r's length, or null to borrow one from vectors.
    void solve(DVector& z, const DVector& r, DVector* w, bool transposed, DVectorPool& vectors,
               ServiceThreadVector* pool);
    // z = E_L^-1 v (left) or E_R^-1 v of the split form.
    void split(DVector& z, const DVector& v, bool left, ServiceThreadVector* pool);
    // target = A M^-1; false (logged) for the kinds that have none.
    bool bundle(SparseMatrix& target, const SparseMatrix& a);

    // M is the identity.
    bool identity() const;
    // M is a diagonal (the identity included): diagonal_factor() is its diagonal,
    // or null for the identity.  The methods fuse such an M into their products.
    bool diagonal() const;
    const double* diagonal_factor() const;

    static const char* name(int k);
    static const char* short_name(int k);
    // Raises "Illegal Preconditioner" unless k is a kind of the table.
    static void check(int k);

private:
    int kind_ = precon_undef;
    bool split_ = false;
};
