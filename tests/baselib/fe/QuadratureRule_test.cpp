/*
 * Checks the rules that select loads into a QuadratureRule, driven by one table of shape, point
 * count and degree. The tests call select first and then read points and weights, both counted
 * from 1, while lam inside a point is counted from 0. The integration test shows how accurate a
 * rule is, but a sum cannot see the order of its points, so separate tests pin the order, the
 * repeated selection and the failures.
 */
#include "fe/QuadratureRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/LogCapture.h"
#include "runtime/RTException.h"

namespace {

// The loop starts at 2, so 0! and 1! both come out as 1, which monomials with zero exponents need.
// The largest argument here is 10, from the 13-point triangle rule at degree 8, and 10! = 3628800
// is exact in a double.
double factorial(int n) {
    double f = 1;
    for (int i = 2; i <= n; i++)
        f *= i;
    return f;
}

struct RuleCase {
    int shape, n, degree;
};

// Every supported rule with its polynomial degree.
const RuleCase rules[] = {{1, 2, 3}, {1, 3, 5}, {1, 4, 7}, {1, 5, 9},  {1, 7, 13}, {1, 9, 17},
                          {2, 3, 2}, {2, 4, 3}, {2, 7, 5}, {2, 13, 7}, {3, 5, 3},  {3, 15, 5}};

// Sum of w_k * prod lam_j^e_j over the rule.
double rule_sum(const QuadratureRule& q, const int e[3]) {
    double s = 0;
    for (int k = 1; k <= q.count(); k++) {
        double f = q.weights[k];
        // A zero exponent gives a factor of 1 even where the coordinate is 0, because pow(0, 0) is
        // 1. lam[3] is left out: the coordinates sum to 1, so it follows from the other three.
        for (int j = 0; j < 3; j++)
            f *= std::pow(q.points[k].lam[j], e[j]);
        s += f;
    }
    return s;
}

TEST(QuadratureRule, WeightsSumToOneAndPointsAreBarycentric) {
    for (const RuleCase& r : rules) {
        QuadratureRule q;
        q.select(r.shape, r.n);
        SCOPED_TRACE(testing::Message() << "shape " << r.shape << " n " << r.n);
        ASSERT_EQ(q.shape, r.shape);
        ASSERT_EQ(q.count(), r.n);
        ASSERT_EQ(q.points.count, r.n);
        double sum = 0;
        for (int k = 1; k <= r.n; k++) {
            sum += q.weights[k];
            const LocalCoords& p = q.points[k];
            EXPECT_NEAR(p.sum(), 1.0, 1e-15);
            EXPECT_EQ(p.orient, nullptr);
            // Shape s uses s + 1 coordinates. For shape 1 that leaves lam[2] and lam[3], which
            // must be exactly 0; for shape 3 the loop does not run.
            for (int j = r.shape + 1; j < 4; j++)
                EXPECT_EQ(p.lam[j], 0.0);
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
}

// Monomials of total degree up to the rule's degree are integrated exactly; the
// reference integrals (measure 1, 1/2, 1/6) are a!/(a+1)!, a!b!/(a+b+2)! and
// a!b!c!/(a+b+c+3)!, so the weight sums are those times 1, 2 and 6.  One degree
// more is not exact for at least one monomial.
TEST(QuadratureRule, IntegratesMonomialsExactlyToItsDegree) {
    for (const RuleCase& r : rules) {
        QuadratureRule q;
        q.select(r.shape, r.n);
        SCOPED_TRACE(testing::Message() << "shape " << r.shape << " n " << r.n);
        // Starts again for each rule, so the error of one rule cannot satisfy the lower bound for
        // another.
        double worst_above = 0;
        for (int deg = 0; deg <= r.degree + 1; deg++) {
            for (int a = 0; a <= deg; a++)
                for (int b = 0; a + b <= deg; b++) {
                    const int c = deg - a - b;
                    if (r.shape == 1 && (b || c)) continue;
                    if (r.shape == 2 && c) continue;
                    const int e[3] = {a, b, c};
                    // For example, a = b = 1 on shape 2 gives 2 * 1 * 1 / 4! = 1/12. With all
                    // exponents 0 each formula gives 1, the sum of the weights.
                    double exact;
                    if (r.shape == 1)
                        exact = 1.0 / (a + 1);
                    else if (r.shape == 2)
                        exact = 2 * factorial(a) * factorial(b) / factorial(a + b + 2);
                    else
                        exact = 6 * factorial(a) * factorial(b) * factorial(c) /
                                factorial(a + b + c + 3);
                    const double err = std::fabs(rule_sum(q, e) - exact);
                    if (deg <= r.degree)
                        EXPECT_LT(err, 1e-12) << "monomial " << a << " " << b << " " << c;
                    else
                        worst_above = std::fmax(worst_above, err);
                }
        }
        EXPECT_GT(worst_above, 1e-12);
    }
}

TEST(QuadratureRule, NegativeWeightsOnlyInTheFourPointTriangleAndFivePointTet) {
    for (const RuleCase& r : rules) {
        QuadratureRule q;
        q.select(r.shape, r.n);
        int negative = 0;
        for (int k = 1; k <= r.n; k++)
            negative += q.weights[k] < 0;
        // The 13-point triangle rule belongs here too: its one negative weight is the last, about
        // -0.14957.
        const bool expected =
            (r.shape == 2 && (r.n == 4 || r.n == 13)) || (r.shape == 3 && r.n == 5);
        EXPECT_EQ(negative, expected ? 1 : 0) << r.shape << " " << r.n;
    }
    QuadratureRule q;
    q.select(2, 4);
    EXPECT_DOUBLE_EQ(q.weights[1], -0.5625);
    EXPECT_DOUBLE_EQ(q.points[1].lam[0], 1.0 / 3);
    q.select(3, 5);
    EXPECT_DOUBLE_EQ(q.weights[1], -0.8);
}

// Reordering points together with their weights changes a rule sum by no more than rounding, so
// fixed values at fixed indices are needed to notice it.
TEST(QuadratureRule, PointOrderFollowsThePublishedTables) {
    QuadratureRule q;
    q.select(1, 2);
    EXPECT_NEAR(q.points[1].lam[0], 0.2113248654052, 1e-13);
    EXPECT_NEAR(q.points[2].lam[0], 0.7886751345948, 1e-13);
    EXPECT_EQ(q.weights[1], 0.5);
    q.select(2, 7);
    EXPECT_NEAR(q.points[1].lam[0], 0.1012865073235, 1e-12);
    EXPECT_NEAR(q.points[4].lam[0], 0.4701420641051, 1e-12);
    EXPECT_NEAR(q.points[4].lam[1], 0.0597158717898, 1e-12);
    EXPECT_NEAR(q.points[7].lam[0], 1.0 / 3, 1e-15);
    EXPECT_NEAR(q.weights[1], 0.1259391805448, 1e-12);
    EXPECT_NEAR(q.weights[4], 0.1323941527885, 1e-12);
    q.select(2, 13);
    // The third coordinate of point 4 is 1 - 0.3128654960049 - 0.0486903154253 = 0.6384441885698,
    // the value that point 5 carries first.
    EXPECT_NEAR(q.points[4].lam[0], 0.3128654960049, 1e-12);
    EXPECT_NEAR(q.points[4].lam[1], 0.0486903154253, 1e-12);
    EXPECT_NEAR(q.points[5].lam[0], 0.6384441885698, 1e-12);
    EXPECT_NEAR(q.weights[13], -0.1495700444677, 1e-12);
    q.select(3, 15);
    const double s = std::sqrt(15.0);
    EXPECT_DOUBLE_EQ(q.weights[1], 16.0 / 135);
    EXPECT_DOUBLE_EQ(q.points[2].lam[3], (13 + 3 * s) / 34);
    EXPECT_DOUBLE_EQ(q.points[3].lam[0], (13 + 3 * s) / 34);
    // 13 - 3 s cancels to about 1.38, which magnifies the relative rounding error, so this value
    // gets an absolute tolerance instead of the few-ulp comparison.
    EXPECT_NEAR(q.points[6].lam[3], (13 - 3 * s) / 34, 1e-15);
    EXPECT_DOUBLE_EQ(q.weights[6], (2665 - 14 * s) / 37800);
    EXPECT_DOUBLE_EQ(q.points[10].lam[2], (10 + 2 * s) / 40);
    EXPECT_DOUBLE_EQ(q.points[15].lam[0], (10 + 2 * s) / 40);
}

TEST(QuadratureRule, ReselectingTheSameRuleChangesNothing) {
    QuadratureRule q;
    q.select(2, 7);
    const LocalCoords* storage = q.points.elements;
    q.weights[1] = 42; // a repeated selection does not refill
    q.select(2, 7);
    EXPECT_EQ(q.weights[1], 42);
    EXPECT_EQ(q.points.elements, storage);
    // A negative shape is ignored without an error, and the 7-point triangle rule stays selected.
    q.select(-1, 3);
    EXPECT_EQ(q.shape, 2);
    EXPECT_EQ(q.count(), 7);
}

TEST(QuadratureRule, SinglePointRule) {
    QuadratureRule q;
    EXPECT_EQ(q.shape, 0);
    EXPECT_EQ(q.count(), 0);
    EXPECT_EQ(q.points.count, 0);
    // Selecting a triangle rule first makes shape 0 a real change: the counts must shrink from 3
    // to 1. The requested 5 has no effect, as shape 0 yields one point.
    q.select(2, 3);
    q.select(0, 5);
    EXPECT_EQ(q.shape, 0);
    ASSERT_EQ(q.count(), 1);
    EXPECT_EQ(q.points.count, 1);
    EXPECT_EQ(q.points[1].lam[0], 1.0);
    EXPECT_EQ(q.weights[1], 1.0);
}

TEST(QuadratureRule, UnsupportedCountsFail) {
    LogCapture log;
    const RuleCase bad[] = {{1, 6, 0}, {1, 1, 0}, {2, 5, 0}, {3, 4, 0}, {3, 0, 0}, {4, 3, 0}};
    for (const RuleCase& r : bad) {
        // A new object for each case, because a failed selection leaves its shape behind in the
        // rule.
        QuadratureRule q;
        try {
            q.select(r.shape, r.n);
            ADD_FAILURE() << "no failure for " << r.shape << " " << r.n;
        } catch (const RTException& e) {
            EXPECT_EQ(e.category, stop_exec);
            const std::string m = e.message;
            // rfind with start position 0 can match only at the beginning, so this is a prefix
            // test.
            EXPECT_EQ(m.rfind("Error: Illegal Quadrature selector", 0), 0u) << m;
            EXPECT_NE(m.find(std::to_string(r.n)), std::string::npos) << m;
        }
        // The failed selection is recorded, so the same request does nothing now.
        EXPECT_EQ(q.shape, r.shape);
        if (r.n > 0) {
            EXPECT_NO_THROW(q.select(r.shape, r.n));
        }
    }
}

} // namespace
