// Runs with the floating-point traps armed, in a process of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "linalg/DMatrix.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "runtime/Platform.h"
#include "runtime/RTException.h"

namespace {

TEST(LapackTraps, FactorAndSolveRunMasked) {
    install_fp_traps();
    ASSERT_TRUE(fp_traps_armed());
    // The elimination overflows (1e308 + 1e308).
    DMatrix a;
    a.Create(2, 2, 0);
    a(1, 1) = 1;
    a(1, 2) = 1e308;
    a(2, 1) = -1;
    a(2, 2) = 1e308;
    LVector piv(2);
    EXPECT_EQ(a.lapack_factor(piv), 0);
    EXPECT_TRUE(std::isinf(a(2, 2)));
    EXPECT_TRUE(fp_traps_armed());
    DVector x(2);
    x[1] = 1;
    x[2] = 1;
    EXPECT_EQ(a.lapack_solve(x, piv, 'N'), 0);
    EXPECT_TRUE(fp_traps_armed());

    // The same overflow outside LAPACK faults.
    volatile double big = 1e308;
    try {
        volatile double r = big + big;
        (void)r;
        FAIL() << "no trap";
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, 1);
        EXPECT_NE(std::string(e.message).find("Overflow"), std::string::npos) << e.message;
    }
}

} // namespace
