// Values and local derivatives of the basis functions of a kind at one point of
// the reference cell.  Derivatives are taken with respect to xi_1..xi_d, with
// lam_{d+1} = 1 - xi_1 - ... - xi_d.  Pure functions: no state, no lock, and no
// allocation once the outputs have their size.
#pragma once

#include "fe/BasisTable.h"
#include "linalg/DMatrix.h"
#include "containers/DVector.h"
#include "fe/LocalCoords.h"

class ElementBasis {
public:
    // Each returns the function count n and writes entries 1..n of every output,
    // resizing an output whose size differs.  Kind 0 returns 0 and writes nothing.
    // A kind the operation does not handle raises "ILLEGAL BASIS ID=%d".
    static int values(const LocalCoords& p, DVector& v, const BasisKind& kind);
    // d x n matrix, row k = d/dxi_k.  A dimension outside 1..3, or an id not of its
    // dimension, leaves the matrix resized but unwritten.
    static int gradients(const LocalCoords& p, DMatrix& g, const BasisKind& kind);
    // Whether the kind's functions read the cell's edge orientation factors
    // (the cubic edge functions); the others' values depend on the point alone.
    static bool oriented(int id);

    // Second derivatives: d = 1 (11); d = 2 (11, 12, 22); d = 3 (11, 12, 13, 22, 23, 33).
    static int second_derivatives1(const LocalCoords& p, DVector* const out[1],
                                   const BasisKind& kind);
    static int second_derivatives2(const LocalCoords& p, DVector* const out[3],
                                   const BasisKind& kind);
    static int second_derivatives3(const LocalCoords& p, DVector* const out[6],
                                   const BasisKind& kind);
    // Third derivatives: d = 1 (111); d = 2 (111, 112, 122, 222);
    // d = 3 (111, 112, 113, 122, 123, 133, 222, 223, 233, 333).
    static int third_derivatives1(const LocalCoords& p, DVector* const out[1],
                                  const BasisKind& kind);
    static int third_derivatives2(const LocalCoords& p, DVector* const out[4],
                                  const BasisKind& kind);
    static int third_derivatives3(const LocalCoords& p, DVector* const out[10],
                                  const BasisKind& kind);
};
