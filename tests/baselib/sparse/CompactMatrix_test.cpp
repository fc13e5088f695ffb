#include <gtest/gtest.h>

#include "runtime/ServiceThreadVector.h"
#include "sparse/CompactMatrix.h"
#include "sparse/SparseMatrix.h"
#include "support/SparseFixtures.h"
#include "support/WxTestEnv.h"

namespace {

TEST(CompactMatrix, PooledLoadTakesTheSameRowsAndDiagonals) {
    // Rows of unequal lengths, some without a diagonal entry, large enough for
    // the copy to be split among the workers; the storage of a larger matrix
    // is reused.
    SparseMatrix big, a;
    random_band(big, 60000, 40, 3);
    random_band(a, 40000, 25, 7);
    for (int i = 2; i <= a.n; i += 97)
        a.row(i).len = 1; // keeps only the row's first entry
    ASSERT_GE(a.entries(), 100000);
    CompactMatrix serial(a), pooled(big);
    ServiceThreadVector pool(8, nullptr, nullptr);
    pooled.load(a, &pool);
    EXPECT_EQ(pooled.n, a.n);
    EXPECT_EQ(pooled.m, a.m);
    EXPECT_EQ(pooled.start, serial.start);
    EXPECT_EQ(pooled.diag, serial.diag);
    EXPECT_EQ(pooled.col, serial.col);
    EXPECT_EQ(pooled.val, serial.val);
    // Row i holds a's entries in order; diag[i] is its first entry at or right
    // of column i.
    int wrong = 0, without_diagonal = 0;
    for (int i = 1; i <= a.n; i++) {
        const int64_t s = pooled.start[i], e = pooled.start[i + 1], d = pooled.diag[i];
        wrong += e - s != a.row(i).len || d < s || d > e;
        for (int64_t k = s; k < e; k++) {
            const int j = int(k - s) + 1;
            wrong += pooled.col[k] != a.row(i).key[j] || pooled.val[k] != a.row(i).val[j];
            wrong += (k < d) != (pooled.col[k] < i);
        }
        without_diagonal += d == e || pooled.col[d] != i;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(without_diagonal, 0);
}

} // namespace
