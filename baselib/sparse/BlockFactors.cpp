/*
 * Solves in place with a block diagonal matrix from its blocks' LU factors, each block overwriting
 * its own slice of z, whose offset d sums the sizes before it.
 */
#include "sparse/BlockFactors.h"

#include "sparse/CompactMatrix.h"
#include "containers/DVector.h"

void BlockFactors::block_solve(DVector& z, bool transposed) const {
    int d = 0;
    for (int e = 1; e <= sizes.length(); e++) {
        int k = sizes.data()[e];
        if (k == 0) continue;
        if (d + k > z.length()) vector_length_error(z.length(), d + k);
        DVector part;
        part.view(z.data(), d, k);
        blocks[e - 1]->lapack_solve(part, *pivots[e - 1], transposed ? 'T' : 'N');
        part.detach();
        d += k;
    }
}
