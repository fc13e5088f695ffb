#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "containers/DVector.h"
#include "linalg/BlockEigen.h"
#include "linalg/DMatrix.h"
#include "math/RanfGenerator.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"

namespace {

uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A block by its order and its rows.
struct Block {
    int n;
    std::vector<double> rows;
};

const DMatrix& matrix(const Block& b) {
    static DMatrix m;
    m.Resize(b.n, b.n, 0);
    for (int k = 0; k < b.n * b.n; k++)
        m.elem[k] = b.rows[(size_t)k];
    return m;
}

// A symmetric block a M + K as the cells of a time step give it: a mass-like
// part and a stiffness-like part of mixed signs, from random numbers.
Block cell_block(int n, RanfGenerator& g) {
    Block b{n, std::vector<double>((size_t)n * n)};
    const double a = 1 + 100 * g.ranf();
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) {
            const double v = (i == j ? 2 * a : a) / 12 + (g.ranf() - 0.5);
            b.rows[(size_t)(i * n + j)] = b.rows[(size_t)(j * n + i)] = v;
        }
    return b;
}

// Every estimate the same bits as the single-block power iteration, over
// blocks of the orders the lanes take, mixed with others, in one queue longer
// than the lanes and in one shorter, with the traps armed: the lanes past the
// end of a queue and the blocks whose iteration stops before a division must
// not divide by zero.
TEST(BlockEigen, SameBitsAsThePowerIteration) {
    install_fp_traps();
    ASSERT_TRUE(fp_traps_armed());
    RanfGenerator g;
    g.seed(4711);
    std::vector<Block> blocks;
    for (int k = 0; k < 60; k++)
        blocks.push_back(cell_block(k % 4 == 0 ? 6 : 3, g));
    for (int n : {2, 4, 5, 10})
        blocks.push_back(cell_block(n, g));
    // Zero: |x|^2 = 0 after one step.  Skew: x.Ax = 0 at the start.
    blocks.push_back({3, std::vector<double>(9, 0)});
    blocks.push_back({3, {0, 1, 2, -1, 0, 3, -2, -3, 0}});
    // A quarter turn stretched unevenly: the quotient swings between two values
    // for ever, the iteration stops at its limit.
    blocks.push_back({3, {0, 2, 0, -0.5, 0, 0, 0, 0, 0.1}});
    // Nilpotent: A x = 0 after the first product.
    blocks.push_back({3, {0, 1, 1, 0, 0, 1, 0, 0, 0}});
    blocks.push_back({4, {7, 0, 0, 0, 0, -9, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}});

    for (double offset : {1.0, 0.0, -2.5})
        for (size_t count : {blocks.size(), (size_t)3}) {
            BlockEigen batch(offset, 0.001);
            const size_t first = count < blocks.size() ? blocks.size() - count : 0;
            for (size_t k = first; k < blocks.size(); k++)
                batch.add(matrix(blocks[k]));
            batch.estimate();
            ASSERT_EQ(batch.size(), (int)(blocks.size() - first));
            DVector x, y;
            RanfGenerator unused;
            for (size_t k = first; k < blocks.size(); k++) {
                const double want =
                    matrix(blocks[k]).largest_eigenvalue(x, y, unused, 0, offset, 0.001);
                const double got = batch.value((int)(k - first));
                EXPECT_EQ(bits(got), bits(want))
                    << "block " << k << " order " << blocks[k].n << " offset " << offset << ": "
                    << got << " against " << want;
            }
        }
    EXPECT_TRUE(fp_traps_armed());
}

// An overflow stops the batch with the trap's exception, and failing() names
// the first block whose own estimate overflows.
TEST(BlockEigen, OverflowNamesTheFailingBlock) {
    install_fp_traps();
    BlockEigen batch(1, 0.001);
    batch.add(matrix({3, {4, 1, 0, 1, 2, 0, 0, 0, 1}}));
    std::vector<double> six(36, 0);
    for (int i = 0; i < 6; i++)
        six[(size_t)(7 * i)] = 6;
    batch.add(matrix({6, six}));
    batch.add(matrix({3, {1e300, 0, 0, 0, 1e300, 0, 0, 0, 1e300}}));
    batch.add(matrix({3, {2e300, 0, 0, 0, 1, 0, 0, 0, 1}}));
    EXPECT_THROW(batch.estimate(), RTException);
    EXPECT_EQ(batch.failing(), 2);
    EXPECT_NEAR(batch.value(0), 3 + std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(batch.value(1), 6, 1e-9);
    batch.clear();
    batch.add(matrix({3, {4, 1, 0, 1, 2, 0, 0, 0, 1}}));
    batch.estimate();
    EXPECT_EQ(batch.failing(), -1);
    EXPECT_TRUE(fp_traps_armed());
}

// The estimates are those of the power iteration: the dominant eigenvalue
// where it is well separated; clear() starts a new queue.
TEST(BlockEigen, DominantEigenvalues) {
    BlockEigen batch(1, 1e-12);
    // Eigenvalues 3 + sqrt(2), 3 - sqrt(2), 1 and -6, 1, 1.
    batch.add(matrix({3, {4, 1, 0, 1, 2, 0, 0, 0, 1}}));
    batch.add(matrix({3, {-6, 0, 0, 0, 1, 0, 0, 0, 1}}));
    batch.estimate();
    EXPECT_NEAR(batch.value(0), 3 + std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(batch.value(1), -6, 1e-9);
    batch.clear();
    EXPECT_EQ(batch.size(), 0);
    batch.add(matrix({4, {5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3}}));
    batch.estimate();
    ASSERT_EQ(batch.size(), 1);
    EXPECT_NEAR(batch.value(0), 5, 1e-9);
}

} // namespace
