/*
 * Compares the vector kernels run on a pool of four workers with plain serial loops, bit for bit.
 * Sums depend on the order of additions, so the expected value is built from the same chunks the
 * workers take. Other tests pin down where the serial and parallel forms differ in sizing the
 * target, and how an error inside a worker reaches the calling thread.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "containers/DVector.h"
#include "runtime/RTException.h"
#include "runtime/ServiceThreadVector.h"
#include "support/WxTestEnv.h"

namespace {

// Values of widely varying magnitude, so that the order of additions shows.
void random_fill(DVector& v, int n, unsigned seed) {
    v.resize(n, n);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> e(-20, 20);
    for (int i = 1; i <= n; i++)
        v[i] = std::ldexp(u(gen), e(gen));
}

// Comparing bytes tells 0.0 from -0.0 and shows a difference in the last bit, which a tolerance
// would hide.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_bits(const DVector& a, const DVector& b) {
    if (a.length() != b.length()) return false;
    for (int i = 1; i <= a.length(); i++)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

double serial_sum(const DVector& a, const DVector& b, int first, int last) {
    double s = 0;
    for (int i = first; i <= last; i++)
        s += a[i] * b[i];
    return s;
}

class Kernels : public ::testing::Test {
protected:
    // The first argument is the number of workers. A pool of one must give the serial result
    // exactly.
    ServiceThreadVector one{1, nullptr, nullptr};
    ServiceThreadVector four{4, nullptr, nullptr};
};

TEST_F(Kernels, DotFollowsTheWorkerPartition) {
    DVector a, b;
    const int n = 100003;
    random_fill(a, n, 1);
    random_fill(b, n, 2);
    double serial = serial_sum(a, b, 1, n);
    // A count that is left out or 0 means the whole vector.
    EXPECT_TRUE(same_bits(DVector::dot(a, b), serial));
    EXPECT_TRUE(same_bits(DVector::dot(a, b, 0, &one), serial));

    // Four chunks of n / 4 + 1 items, added in worker order.
    int q = n / 4;
    double chunks = 0;
    // With n = 100003, q is 25000 and both ends are inclusive, so the chunks are 1 to 25001, 25002
    // to 50002, 50003 to 75003 and 75004 to 100003. The last one is cut at n and has 25000 items.
    for (int c = 1, j = 0; j < 4; j++) {
        int last = std::min(n, c + q);
        chunks += serial_sum(a, b, c, last);
        c = last + 1;
    }
    double par = DVector::dot(a, b, 0, &four);
    EXPECT_TRUE(same_bits(par, chunks)) << par << " vs " << chunks;
    // Repeated runs must agree, so the partial sums may not be added in the order in which the
    // workers happen to finish.
    for (int run = 0; run < 5; run++)
        EXPECT_TRUE(same_bits(DVector::dot(a, b, 0, &four), par));

    // A count below the length; three items on four workers leave one empty.
    EXPECT_TRUE(same_bits(DVector::dot(a, b, 1000, &four),
                          serial_sum(a, b, 1, 251) + serial_sum(a, b, 252, 502) +
                              serial_sum(a, b, 503, 753) + serial_sum(a, b, 754, 1000)));
    // 3 / 4 + 1 = 1 item per worker; the fourth has none and adds 0.0.
    double three = ((a[1] * b[1] + a[2] * b[2]) + a[3] * b[3]) + 0.0;
    EXPECT_TRUE(same_bits(DVector::dot(a, b, 3, &four), three));

    EXPECT_TRUE(same_bits(DVector::selfdot(a, 0, &four), [&] {
        double s = 0;
        for (int c = 1, j = 0; j < 4; j++) {
            int last = std::min(n, c + q);
            s += serial_sum(a, a, c, last);
            c = last + 1;
        }
        return s;
    }()));
    EXPECT_TRUE(same_bits(DVector::selfdot(a), serial_sum(a, a, 1, n)));
}

TEST_F(Kernels, ElementWiseKernelsMatchTheSerialForms) {
    DVector a, b, base;
    const int n = 1001;
    random_fill(a, n, 3);
    random_fill(b, n, 4);
    random_fill(base, n, 5);
    struct Op {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        void (*run)(DVector& t, const DVector& a, const DVector& b, ServiceThreadVector* p);
    };
    const Op ops[] = {
        {"add",
         [](DVector& t, const DVector& a, const DVector&, ServiceThreadVector* p) { t.add(a, p); }},
        {"copy", [](DVector& t, const DVector& a, const DVector&,
                    ServiceThreadVector* p) { t.copy(a, p); }},
        {"mul",
         [](DVector& t, const DVector& a, const DVector&, ServiceThreadVector* p) { t.mul(a, p); }},
        {"prod", [](DVector& t, const DVector& a, const DVector& b,
                    ServiceThreadVector* p) { t.prod(a, b, p); }},
        {"zaxpy", [](DVector& t, const DVector& a, const DVector& b,
                     ServiceThreadVector* p) { t.zaxpy(a, 0.37, b, p); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        DVector s, p;
        // Both targets start from the same values, because add and mul read the target's old
        // contents.
        s.assign(base);
        p.assign(base);
        op.run(s, a, b, nullptr);
        op.run(p, a, b, &four);
        EXPECT_EQ(p.length(), n);
        EXPECT_TRUE(same_bits(s, p));
    }
    DVector z;
    z.assign(base);
    z.zaxpy(a, 0.37, b, &four);
    // zaxpy overwrites its target with factor * b + a; the values assigned from base must leave no
    // trace.
    for (int i = 1; i <= n; i++)
        ASSERT_TRUE(same_bits(z[i], 0.37 * b[i] + a[i]));
}

TEST_F(Kernels, ParallelFormsSizeTheTargetFirst) {
    DVector t(3), o(6);
    for (int i = 1; i <= 6; i++)
        o[i] = i;
    t.fill(10);
    // Serial add runs over the target's own length.
    DVector s(3);
    s.fill(10);
    s.add(o);
    EXPECT_EQ(s.length(), 3);
    // Only the first three elements of o are used: 10 + 3 = 13.
    EXPECT_EQ(s[3], 13);

    // Parallel add lengthens the target first: grown elements are zero.
    t.add(o, &four);
    ASSERT_EQ(t.length(), 6);
    // Elements 1 to 3 are 10 + i, while the new ones are 0 + i.
    const double grown[] = {11, 12, 13, 4, 5, 6};
    for (int i = 1; i <= 6; i++)
        EXPECT_EQ(t[i], grown[i - 1]);

    // Shortened and lengthened within the capacity: old values come back.
    DVector w(6);
    w.fill(1);
    w.resize(2, 0);
    w.add(o, &four);
    // Elements 3 to 6 were hidden by the shorter length but still hold 1, so the sums are 1 + i
    // and not i.
    const double kept[] = {2, 3, 4, 5, 6, 7};
    for (int i = 1; i <= 6; i++)
        EXPECT_EQ(w[i], kept[i - 1]);

    // zaxpy: unequal operand lengths are refused only by the serial form.
    DVector a(5), b(6), z(5);
    a.fill(1);
    b.fill(2);
    try {
        z.zaxpy(a, 3, b);
        ADD_FAILURE() << "no length error";
    } catch (RTException& e) {
        // The message names twosum although zaxpy was called, so code that matches on the text
        // must expect that name.
        EXPECT_STREQ(e.message, "Length Error 5:6 in DVector::twosum");
    }
    z.zaxpy(a, 3, b, &four);
    EXPECT_EQ(z.length(), 5);
    // The target takes the length of a, which is 5, and the surplus element of b is ignored: 3 * 2
    // + 1 = 7.
    EXPECT_EQ(z[5], 7);
    // Operands shorter than the target would be read past their end.
    DVector longz(8);
    EXPECT_THROW(longz.zaxpy(a, 3, b, &four), RTException);
    // A count of 6 fits b but not a, which has 5 elements.
    EXPECT_THROW(DVector::dot(a, b, 6, &four), RTException);
}

TEST_F(Kernels, FaultInAWorkerReachesTheCaller) {
    DVector a(40), b(40), z(40);
    a.fill(1);
    b.fill(1);
    // Forty items give chunks of 11: 1 to 11, 12 to 22, 23 to 33 and 34 to 40. Element 35 is
    // therefore the fourth worker's, and 1e300 * 1e300 exceeds the range of a double.
    b[35] = 1e300; // worker 4's range
    try {
        z.zaxpy(a, 1e300, b, &four);
        ADD_FAILURE() << "no exception";
    } catch (RTException& e) {
        EXPECT_EQ(e.category, 1);
        EXPECT_STREQ(e.message, "Floating-Point Overflow");
    }
    b[35] = 1;
    // The same pool must work normally after the failed run: 2 * 1 + 1 = 3.
    z.zaxpy(a, 2, b, &four);
    EXPECT_EQ(z[40], 3);
}

} // namespace
