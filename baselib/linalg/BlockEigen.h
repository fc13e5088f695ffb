// The dominant-eigenvalue estimates of many small square blocks: each is what
// DMatrix::largest_eigenvalue(x, y, g, 0, offset, tolerance) gives for its
// block, bit for bit, but the power iterations of the blocks of one order run
// side by side in vector lanes, so that their divisions and roots overlap.
#pragma once

#include <vector>

#include "containers/DVector.h"
#include "linalg/DMatrix.h"
#include "math/RanfGenerator.h"

class BlockEigen {
public:
    BlockEigen(double offset, double tolerance) : offset(offset), tolerance(tolerance) {}

    // Queues a copy of the block; value(k) is its estimate after estimate(), k
    // the number of blocks queued before it since the last clear().  A block of
    // an order the lanes do not take is estimated at once.
    void add(const DMatrix& block);
    // The estimates of the queued blocks.  When a floating-point trap stops
    // them, the blocks are estimated again one by one in their order, and the
    // exception of the first that fails propagates; failing() names it.
    void estimate();
    int failing() const { return failed; }
    double value(int k) const { return values[(size_t)k]; }
    int size() const { return (int)values.size(); }
    void clear();

private:
    double offset, tolerance;
    int failed = -1;
    std::vector<double> values;
    std::vector<int> orders;       // by block: its order, 0 when estimated at once
    std::vector<size_t> starts;    // by block: its first entry in data
    std::vector<double> data;      // the queued blocks, row by row
    std::vector<const double*> in; // estimate's gather of one order
    std::vector<double*> out;
    DVector x, y;
    DMatrix one;
    RanfGenerator random;
};
