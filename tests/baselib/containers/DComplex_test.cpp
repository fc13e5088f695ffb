/*
 * Checks complex arithmetic whose result is stored in the object the method is called on, then the
 * vectors, matrix and table built from it. The cases centre on branch choice, signed zeros,
 * underflow and zero arguments, which raise an RTException of category 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "containers/DComplex.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"

namespace {

struct Case {
    DComplex in, out;
};

TEST(DComplex, SqrtBranches) {
    // The result has a real part that is not negative: (2 - i) squared is 3 - 4i. On the negative
    // real axis both signs of zero give +2i.
    const Case cases[] = {{{-4, 0}, {0, 2}},
                          {{-4, -0.0}, {0, 2}},
                          {{3, -4}, {2, -1}},
                          {{3, 4}, {2, 1}},
                          {{0, 0}, {0, 0}}};
    for (const auto& c : cases) {
        DComplex r{};
        DComplex v = r.sqrt(c.in);
        EXPECT_EQ(v.re, r.re);
        EXPECT_DOUBLE_EQ(r.re, c.out.re) << c.in.re << "," << c.in.im;
        EXPECT_DOUBLE_EQ(r.im, c.out.im) << c.in.re << "," << c.in.im;
    }
}

TEST(DComplex, ExpLogMultiplyDivide) {
    DComplex r{};
    r.log({-1, 0});
    EXPECT_EQ(r.re, 0);
    EXPECT_DOUBLE_EQ(r.im, M_PI);
    r.log({1e-200, 1e-200}); // squares underflow
    EXPECT_NEAR(r.re, std::log(std::sqrt(2.0) * 1e-200), 1e-12);
    r.exp({0, M_PI / 2});
    // M_PI / 2 is rounded, so its cosine is about 6.1e-17 and not zero.
    EXPECT_NEAR(r.re, 6.1e-17, 1e-18);
    EXPECT_NE(r.re, 0);
    EXPECT_EQ(r.im, 1);
    r = {1, 0};
    r.divide({0, 1});
    EXPECT_EQ(r.re, 0);
    EXPECT_EQ(r.im, -1);
    r = {1, 2};
    DComplex m = r.multiply({3, -1});
    // (1 + 2i)(3 - i) = 3 - i + 6i + 2 = 5 + 5i.
    EXPECT_EQ(m.re, 5);
    EXPECT_EQ(m.im, 5);
}

TEST(DComplex, ZeroArgumentsRaise) {
    DComplex r{2, 3};
    try {
        r.log({0, 0});
        FAIL();
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, 1);
        EXPECT_NE(std::string(e.message).find("Logarithm of zero"), std::string::npos);
    }
    try {
        r.divide({0, -0.0});
        FAIL();
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, 1);
        EXPECT_NE(std::string(e.message).find("(2,3) / (0,-0)"), std::string::npos) << e.message;
    }
    // The refused division must leave the dividend as it was.
    EXPECT_EQ(r.re, 2);
}

TEST(DComplexVector, DotFillAndMatrix) {
    DComplexVector a(1), b(1);
    a[1] = {1, 1};
    b[1] = {1, -1};
    DComplex d = a.dot(b, 0);
    // Neither operand is conjugated: (1 + i)(1 - i) = 2, while conjugating one of them would give
    // 2i or -2i.
    EXPECT_EQ(d.re, 2);
    EXPECT_EQ(d.im, 0);
    DComplexVector e1, e2;
    d = e1.dot(e2, 0);
    EXPECT_EQ(d.re, 0);
    EXPECT_EQ(d.im, 0);
    EXPECT_THROW(a.dot(e1, 1), RTException);
    a.resize(3, 0);
    a.fill({0.5, -2});
    EXPECT_EQ(a[3].im, -2);

    long long b0 = thread_context()->storage_bytes;
    DComplexMatrix m;
    m.Create(3, 3, 0);
    EXPECT_EQ(m.count, 9);
    // Nine elements of 16 bytes make 144, so the matrix reserves no extra element 0.
    EXPECT_EQ(thread_context()->storage_bytes - b0, 144);
    EXPECT_EQ(m(3, 3).re, 0);
    m.Release();
    EXPECT_EQ(thread_context()->storage_bytes, b0);

    DComplexVector2 t;
    t.resize_all(2, 3);
    t[2][3] = {1, 2};
    t.Resize(20, 0);
    EXPECT_EQ(t[2][3].im, 2);
}

} // namespace
