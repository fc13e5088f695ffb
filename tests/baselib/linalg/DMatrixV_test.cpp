/*
 * Checks containers that hold matrices: who frees the elements of a pointer vector, a
 * block-diagonal solve, reuse of scratch matrices in a pool, and a stack of equally shaped blocks
 * kept in one matrix. Indices start at 1 throughout. The solve test shows a required order: each
 * block is factored into its own pivot vector before block_solve reads both.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "linalg/DMatrixV.h"
#include "containers/DVectorV.h"
#include "containers/LVector.h"
#include "runtime/RTException.h"
#include "support/TestUtil.h"
#include "runtime/ThreadContext.h"

namespace {

TEST(DMatrixV, ReleaseWithAndWithoutFlag) {
    DMatrix* a = new DMatrix(2, 2);
    {
        DMatrixV v;
        v.push(a);
        v.release(); // only the pointer array
        EXPECT_EQ(a->rows, 2);
    }
    // Taken while a is live, so freeing a shows up as 2 * 2 * 8 = 32 bytes below this mark.
    long long b0 = storage_bytes();
    DMatrixV v;
    v.create(1, 20);
    v.data()[1] = a;
    v.data()[15] = new DMatrix(3, 3); // beyond the length, still owned
    v.release(true);
    EXPECT_EQ(v.capacity(), 0);
    EXPECT_EQ(storage_bytes() - b0, -32); // a was allocated before b0; the rest nets out
}

TEST(DMatrixV, BlockSolveSolvesSegments) {
    // Blocks of 2 and 3 rows: [[2, 1], [1, 3]] and diag(1, 2, 4) + upper 1.
    DMatrixV blocks;
    DMatrix* b1 = new DMatrix(2, 2);
    (*b1)(1, 1) = 2, (*b1)(1, 2) = 1, (*b1)(2, 1) = 1, (*b1)(2, 2) = 3;
    DMatrix* b2 = new DMatrix(3, 3);
    (*b2)(1, 1) = 1, (*b2)(2, 2) = 2, (*b2)(3, 3) = 4, (*b2)(1, 3) = 1;
    blocks.push(b1);
    blocks.push(b2);
    LVectorV piv;
    piv.push(new LVector(2));
    piv.push(new LVector(3));
    ASSERT_EQ(b1->lapack_factor(*piv[1]), 0);
    ASSERT_EQ(b2->lapack_factor(*piv[2]), 0);
    // x = (1, 2, 3, 4, 5): rhs = (4, 7, 3 + 5, 8, 20)
    DVector x(5);
    const double rhs[] = {4, 7, 8, 8, 20};
    for (int i = 1; i <= 5; ++i)
        x[i] = rhs[i - 1];
    // Elements 1 to 2 of x go through the first block and 3 to 5 through the second; x is
    // overwritten by the solution.
    EXPECT_EQ(blocks.block_solve(x, piv, 'N'), 0);
    for (int i = 1; i <= 5; ++i)
        EXPECT_NEAR(x[i], i, 1e-14);
    // The blocks have 2 + 3 = 5 rows together, so a vector of 4 is refused.
    DVector shorter(4);
    EXPECT_THROW(blocks.block_solve(shorter, piv, 'N'), RTException);
    blocks.release(true);
    piv.release(true);
}

TEST(matrixpool, ReuseAndGrowth) {
    matrixpool p;
    EXPECT_EQ(p.pool.capacity(), 0);
    DMatrix& a = p.get_work(3, 3);
    EXPECT_EQ(p.pool.capacity(), 8);
    EXPECT_EQ(p.pool.length(), 1);
    a(2, 2) = 5;
    // a has not been released yet, so the pool must hand out another matrix.
    DMatrix& b = p.get_work(2, 2);
    EXPECT_NE(&a, &b);
    p.release_work(a);
    DMatrix& c = p.get_work(3, 3);
    EXPECT_EQ(&c, &a);
    EXPECT_EQ(c(2, 2), 5); // contents kept
    p.release_work(c);
    // A released matrix is also reused for another shape; it is resized in place of adding a new
    // one.
    DMatrix& d = p.get_work(4, 4);
    EXPECT_EQ(&d, &a);
    EXPECT_EQ(d.rows, 4);
    EXPECT_THROW(p.get_work(0, 3), RTException);
    matrixpool q;
    q.reserve(3);
    EXPECT_EQ(q.pool.capacity(), 8);
    EXPECT_EQ(q.pool.length(), 0);
    // Reserved slots already hold matrices although the length is still 0.
    EXPECT_NE(q.pool.data()[8], nullptr);
}

TEST(DTensor3, SetAccumulatesAndChecksShape) {
    DTensor3 t;
    t.resize(3, 2, 2, 0);
    EXPECT_EQ(t.storage.rows, 6);
    EXPECT_EQ(t.block_size, 4);
    DMatrix m(2, 2);
    m.fill(1.5);
    m(2, 1) = -1;
    t.set(2, m);
    t.set(2, m);
    // Block 2 occupies storage rows 3 and 4, and set adds to it: 1.5 + 1.5 = 3. Rows 1 and 5
    // belong to the neighbouring blocks and stay 0.
    EXPECT_EQ(t.storage(3, 1), 3);
    EXPECT_EQ(t.storage(4, 1), -2);
    EXPECT_EQ(t.storage(1, 1), 0);
    EXPECT_EQ(t.storage(5, 1), 0);
    DMatrix wrong(3, 2);
    try {
        t.set(1, wrong);
        FAIL();
    } catch (const RTException& e) {
        EXPECT_STREQ(e.message, "Size Mismatch in DTensor3::set");
    }
    EXPECT_THROW(t.set(4, m), RTException);
    t.fill(7);
    EXPECT_EQ(t.storage(6, 2), 7);
    t.resize4(2, 3, 2, 2, 0);
    EXPECT_EQ(t.blocks, 6);
    EXPECT_EQ(t.outer_size, 12);
    t.fill(0);
    t.set(2, 3, m);
    // With 3 inner blocks per outer index, (2, 3) is block (2 - 1) * 3 + 3 = 6.
    EXPECT_EQ(t.block(6)[0], 1.5);
}

} // namespace
