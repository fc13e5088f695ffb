// LU factors with pivots of consecutive dense diagonal blocks.
#pragma once

#include <memory>
#include <vector>

#include "linalg/DMatrix.h"
#include "containers/LVector.h"
#include "containers/NVector.h"

class DVector;

class BlockFactors {
public:
    std::vector<std::unique_ptr<DMatrix>> blocks; // entry e - 1 is block e (null for size 0)
    std::vector<std::unique_ptr<LVector>> pivots;
    NVector sizes;

    // In place: z = D^-1 z (or D^-T z) block by block.
    void block_solve(DVector& z, bool transposed) const;
};
