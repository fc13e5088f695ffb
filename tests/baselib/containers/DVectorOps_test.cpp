/*
 * Tests the serial operations of the double vector: arithmetic, reductions, searching,
 * interpolation, splines, sorting and text output. Short vectors with results worked out by hand
 * are the rule; sorting is also checked on random input against a simple reference or by its
 * properties. The helpers turn a vector into a std::vector and printed output into a string, so
 * that whole results are compared at once.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "containers/BString.h"
#include "support/DenseTestFill.h"
#include "containers/BStringVector.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "containers/NVector.h"
#include "runtime/RTException.h"

namespace {

// begin() to end() covers elements 1 to length, so element 1 lands at index 0 of the copy.
std::vector<double> values(const DVector& v) {
    return std::vector<double>(v.begin(), v.end());
}

template <class F> std::string capture(F write) {
    FILE* f = tmpfile();
    write(f);
    // After writing, the file position equals the number of bytes written, so it must be read
    // before rewind().
    std::string s(ftell(f), '\0');
    rewind(f);
    size_t got = fread(s.data(), 1, s.size(), f);
    fclose(f);
    s.resize(got);
    return s;
}

std::string fmt(double x, int digits) {
    // The text is copied into the returned std::string before the temporary BString is destroyed.
    return BString().format_double(x, digits, false, false);
}

TEST(DVectorOps, ElementWiseInPlace) {
    DVector o = vec({2, -4, 8});
    struct Case {
        const char* name;
        void (*run)(DVector&, const DVector&);
        std::vector<double> expect;
    };
    // Operands are easy to swap here: rsub_const(1) is 1 - v, axpy(0.5, o) is v + 0.5 * o, and
    // scale_from(0.5, o) replaces v by 0.5 * o.
    const Case cases[] = {
        {"add_vector", [](DVector& v, const DVector& o) { v.add_vector(o); }, {3, -2, 11}},
        {"sub", [](DVector& v, const DVector& o) { v.sub(o); }, {-1, 6, -5}},
        {"mul_each", [](DVector& v, const DVector& o) { v.mul_each(o); }, {2, -8, 24}},
        {"div", [](DVector& v, const DVector& o) { v.div(o); }, {0.5, -0.5, 0.375}},
        {"axpy", [](DVector& v, const DVector& o) { v.axpy(0.5, o); }, {2, 0, 7}},
        {"scale_from", [](DVector& v, const DVector& o) { v.scale_from(0.5, o); }, {1, -2, 4}},
        {"add_const", [](DVector& v, const DVector&) { v.add_const(1); }, {2, 3, 4}},
        {"sub_const", [](DVector& v, const DVector&) { v.sub_const(1); }, {0, 1, 2}},
        {"rsub_const", [](DVector& v, const DVector&) { v.rsub_const(1); }, {0, -1, -2}},
        {"scale", [](DVector& v, const DVector&) { v.scale(-2); }, {-2, -4, -6}},
        {"div_const", [](DVector& v, const DVector&) { v.div_const(4); }, {0.25, 0.5, 0.75}},
        {"fill", [](DVector& v, const DVector&) { v.fill(7); }, {7, 7, 7}},
    };
    for (const Case& c : cases) {
        // The operations work in place, so each case needs fresh values.
        DVector v = vec({1, 2, 3});
        c.run(v, o);
        EXPECT_EQ(values(v), c.expect) << c.name;
    }
    DVector z = vec({0, -1.5, 2});
    z.negate();
    // Negating 0 gives -0. The comparison of values cannot show this, because -0.0 == 0.0, hence
    // the separate signbit checks.
    EXPECT_TRUE(std::signbit(z[1]));
    z.abs();
    EXPECT_EQ(values(z), (std::vector<double>{-0.0, 1.5, 2}));
    EXPECT_TRUE(std::signbit(z[1])); // -0 is not below 0

    DVector short_o = vec({1, 2});
    DVector v3 = vec({1, 2, 3});
    EXPECT_THROW(v3.add_vector(short_o), RTException);
}

TEST(DVectorOps, SqrtTrapsAtTheFirstBadElement) {
    // NaN must trap like a negative number although NaN < 0 is false, so a plain test for values
    // below zero would not be enough.
    for (double bad : {-1.0, (double)NAN}) {
        DVector v = vec({4, 9, bad, 16});
        try {
            v.sqrt();
            ADD_FAILURE() << "no trap";
        } catch (RTException& e) {
            EXPECT_EQ(e.category, 1);
            EXPECT_STREQ(e.message, "Negative Square Root");
        }
        // Elements are replaced in place from the front: those before the bad one already hold
        // their roots, those after it are untouched.
        EXPECT_EQ(v[1], 2);
        EXPECT_EQ(v[2], 3);
        EXPECT_EQ(v[4], 16);
    }
}

TEST(DVectorOps, SizingOperations) {
    DVector a = vec({1, 2, 3}), b = vec({4, 5, 6});
    DVector t;
    // The target starts empty and takes its length from the operands.
    t.sum(a, b);
    EXPECT_EQ(values(t), (std::vector<double>{5, 7, 9}));
    t.sub(a, b);
    EXPECT_EQ(values(t), (std::vector<double>{-3, -3, -3}));
    t.prod(a, b);
    EXPECT_EQ(values(t), (std::vector<double>{4, 10, 18}));
    // The first argument is the dividend: 4 / 1, 5 / 2, 6 / 3.
    t.div(b, a);
    EXPECT_EQ(values(t), (std::vector<double>{4, 2.5, 2}));
    t.twosum(a, 2, b);
    EXPECT_EQ(values(t), (std::vector<double>{9, 12, 15}));
    t.twosum(3, a, -1, b);
    // 3 * a - b: 3 - 4, 6 - 5 and 9 - 6.
    EXPECT_EQ(values(t), (std::vector<double>{-1, 1, 3}));
    t.scale_copy(2, a);
    EXPECT_EQ(values(t), (std::vector<double>{2, 4, 6}));

    DVector c = vec({1, 2, 3, 4});
    try {
        t.twosum(a, 1, c);
        ADD_FAILURE() << "no length error";
    } catch (RTException& e) {
        EXPECT_STREQ(e.message, "Length Error 3:4 in DVector::twosum");
    }
    // The lengths are compared before the target is changed, so the result of scale_copy is still
    // there.
    EXPECT_EQ(values(t), (std::vector<double>{2, 4, 6})); // nothing written

    DVector r;
    r.reciprocal(vec({2, -0.0, 0.0, -4}));
    // A zero of either sign gives +1e300 instead of an infinity, so the sign of -0.0 is lost.
    EXPECT_EQ(values(r), (std::vector<double>{0.5, 1e300, 1e300, -0.25}));

    DVector p;
    // push2 returns the new length.
    EXPECT_EQ(p.push2(1, 2), 2);
    p.push(3);
    p.remove(2);
    EXPECT_EQ(values(p), (std::vector<double>{1, 3}));
    // Positions outside 1 to length are ignored; the length is 2 by now, so 3 is outside too.
    p.remove(0);
    p.remove(3);
    EXPECT_EQ(p.length(), 2);
}

TEST(DVectorOps, InsertSorted) {
    DVector v = vec({1, 3, 5});
    v.insert_sorted(3);
    // A value already present is not inserted a second time.
    EXPECT_EQ(values(v), (std::vector<double>{1, 3, 5}));
    v.insert_sorted(4);
    v.insert_sorted(0);
    v.insert_sorted(9);
    EXPECT_EQ(values(v), (std::vector<double>{0, 1, 3, 4, 5, 9}));
    v.insert_sorted(NAN);
    // NaN compares false with everything and ends up behind the last element, here as the seventh.
    EXPECT_TRUE(std::isnan(v[7]));
    DVector e;
    e.insert_sorted(2);
    EXPECT_EQ(values(e), (std::vector<double>{2}));
}

TEST(DVectorOps, ReductionsAndNorms) {
    DVector v = vec({3, -4, 1, 2});
    EXPECT_EQ(DVector::dot_serial(v, v, 0), 30);
    // The last argument is how many leading elements to use, with 0 for all: 9 + 16 = 25 against 9
    // + 16 + 1 + 4 = 30.
    EXPECT_EQ(DVector::dot_serial(v, v, 2), 25);
    EXPECT_EQ(DVector::selfdot_range(v, 2, 3), 17);
    // A range whose end lies before its start is empty and sums to 0.
    EXPECT_EQ(DVector::selfdot_range(v, 3, 2), 0);
    EXPECT_EQ(DVector::maxabs(v, 0), 4);
    EXPECT_EQ(DVector::maxabs(v, 1), 3);
    EXPECT_DOUBLE_EQ(v.rms(0), std::sqrt(30.0 / 4));
    EXPECT_EQ(DVector().rms(0), 0);

    // The first argument is the power, and the sum is divided by the number of elements, so this
    // is a mean: 10 / 4.
    EXPECT_DOUBLE_EQ(v.norm(1, 0), 10.0 / 4);
    EXPECT_DOUBLE_EQ(v.norm(2, 0), std::sqrt(30.0 / 4));
    EXPECT_DOUBLE_EQ(v.norm(4, 0), std::pow((81 + 256 + 1 + 16) / 4.0, 0.25));
    EXPECT_DOUBLE_EQ(v.norm(8, 2), std::pow((6561.0 + 65536) / 2, 0.125));
    // Power 9 selects the largest absolute value instead of a ninth root.
    EXPECT_EQ(v.norm(9, 0), 4);
    // Power 3 keeps the signs: (27 - 64 + 1 + 8) / 4 = -7, so the result is negative. In the next
    // check 1 and -1 cancel to 0, so a zero here does not prove a zero vector.
    EXPECT_DOUBLE_EQ(v.norm(3, 0), std::cbrt((27 - 64 + 1 + 8) / 4.0)); // signed mean
    EXPECT_EQ(vec({1, -1}).norm(3, 0), 0);
    EXPECT_DOUBLE_EQ(vec({1, 2}).norm(3, 0), std::cbrt(4.5));
    EXPECT_EQ(DVector().norm(2, 0), 0);
    EXPECT_THROW(v.norm(0, 0), RTException);
    EXPECT_THROW(DVector::dot_serial(v, v, 5), RTException);

    double pair[2];
    DVector::range(pair, v);
    EXPECT_EQ(pair[0], -4);
    EXPECT_EQ(pair[1], 3);
    DVector::range(pair, DVector());
    // An empty vector gives a minimum above its maximum, so callers must check for that before
    // using the pair.
    EXPECT_EQ(pair[0], DBL_MAX);
    EXPECT_EQ(pair[1], -DBL_MAX);
}

TEST(DVectorOps, SearchAndInterpolation) {
    DVector xs = vec({1, 2, 3, 4});
    struct Case {
        double x;
        int expect;
    };
    // The result is the interval i with xs[i] <= x < xs[i + 1], limited to 1 through 3 for four
    // points. So 4 and 9 both give 3, and i + 1 is a valid index.
    for (Case c : {Case{0.5, 1}, Case{1, 1}, Case{2.5, 2}, Case{3.999, 3}, Case{4, 3}, Case{9, 3}})
        EXPECT_EQ(xs.locate(c.x), c.expect) << c.x;
    // The hint is both read and updated: it stays at 2 for 2.7, moves up to 3 for 3.5 and down to
    // 1 for 1.5.
    int hint = 2;
    EXPECT_EQ(xs.locate(2.7, &hint), 2);
    EXPECT_EQ(xs.locate(3.5, &hint), 3);
    EXPECT_EQ(hint, 3);
    EXPECT_EQ(xs.locate(1.5, &hint), 1);
    hint = 77; // stale hint from a longer vector
    EXPECT_EQ(xs.locate(2.5, &hint), 2);
    EXPECT_EQ(xs.bisect(3.5, 2, 0), 3);

    EXPECT_EQ(xs.find(3), 3);
    EXPECT_EQ(xs.find(7), 0);
    // NaN is not equal to itself, so it cannot be found.
    EXPECT_EQ(vec({NAN}).find(NAN), 0);

    DVector y = vec({10, 20, 40, 80});
    EXPECT_EQ(y.interpolate(0, xs), 10);
    EXPECT_EQ(y.interpolate(5, xs), 80);
    EXPECT_EQ(y.interpolate(2.5, xs), 30);
    EXPECT_EQ(y.interpolate(4, xs), 80);
    // One point has no interval, so its value is returned directly.
    EXPECT_EQ(vec({5}).interpolate(1, vec({1})), 5);

    // Two points: zero curvature, the spline interpolates linearly.
    DVector x2 = vec({0, 2}), y2v = vec({1, 5}), d2;
    // d2 receives the second derivatives at the points; spline_value needs them together with the
    // same x values.
    cubic_spline(y2v, d2, x2);
    EXPECT_EQ(values(d2), (std::vector<double>{0, 0}));
    // A quarter of the way from 1 to 5: 1 + 0.25 * 4 = 2.
    EXPECT_DOUBLE_EQ(y2v.spline_value(0.5, d2, x2), 2);

    // A natural spline reproduces a straight line and bends for a parabola.
    DVector px = vec({0, 1, 2, 3, 4}), line = vec({1, 3, 5, 7, 9}), d;
    cubic_spline(line, d, px);
    for (int i = 1; i <= 5; i++)
        EXPECT_NEAR(d[i], 0, 1e-12);
    EXPECT_NEAR(line.spline_value(2.25, d, px), 5.5, 1e-12);
    DVector par = vec({0, 1, 4, 9, 16});
    cubic_spline(par, d, px);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[5], 0);
    // Interior curvatures of the natural spline through x^2 at 0..4: 18/7, 12/7, 18/7.
    EXPECT_NEAR(d[2], 18.0 / 7, 1e-12);
    // With spacing 1 and end curvatures 0, the equations are 4 * d2 + d3 = 12 and d2 + 4 * d3 + d4
    // = 12. By symmetry d2 = d4, which gives 12/7 in the middle and 18/7 beside it.
    EXPECT_NEAR(d[3], 12.0 / 7, 1e-12);
    EXPECT_NEAR(d[4], 18.0 / 7, 1e-12);
    // The straight line between 4 and 9 gives 6.5 at the midpoint. The curvature term subtracts
    // 0.375 * (12/7 + 18/7) / 6, which is 0.375 * 5 / 7.
    EXPECT_NEAR(par.spline_value(2.5, d, px), 6.5 - 0.375 * 5 / 7, 1e-12);
    // Outside the points the end values are returned, here 0 and 16, rather than an extension of
    // the cubic.
    EXPECT_EQ(par.spline_value(-1, d, px), 0);
    EXPECT_EQ(par.spline_value(5, d, px), 16);
}

// The exchange sort the fast path must reproduce.
void exchange_sort(std::vector<double>& v) {
    for (size_t i = 0; i < v.size(); i++)
        for (size_t j = i + 1; j < v.size(); j++)
            if (v[i] > v[j]) std::swap(v[i], v[j]);
}

TEST(DVectorOps, SortMatchesTheExchangeSortBitForBit) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> pick(-5, 5);
    for (int round = 0; round < 50; round++) {
        // Sizes run from 1 to 148. With eleven possible values, the longer vectors are full of
        // duplicates.
        int n = 1 + round * 3;
        DVector v(n);
        for (int i = 1; i <= n; i++) {
            int k = pick(gen);
            // Zeros of both signs in every other round.
            v[i] = k == 0 ? (round % 2 && i % 2 ? -0.0 : 0.0) : k * 0.5;
        }
        std::vector<double> ref = values(v);
        exchange_sort(ref);
        v.sort();
        std::vector<double> got = values(v);
        ASSERT_EQ(got.size(), ref.size());
        // Bytes are compared because 0.0 and -0.0 count as equal in sorting: their final order
        // depends on the method, and == would not reveal a difference.
        EXPECT_EQ(memcmp(got.data(), ref.data(), n * sizeof(double)), 0) << "round " << round;
    }
}

TEST(DVectorOps, SortIndex) {
    struct Case {
        std::vector<double> v;
        std::vector<int> expect;
    };
    // index[k] is the position of the k-th smallest value: in the last case -1 is at 3, 0 at 6 and
    // 2 at 1. The two fours come out as 5, 4, so equal values need not keep their order.
    const Case cases[] = {
        {{3, 1, 2}, {2, 3, 1}},
        {{1, 1, 1}, {2, 3, 1}}, // the heap sort's own order among equal values
        {{5}, {1}},
        {{}, {}},
        {{2, 9, -1, 4, 4, 0}, {3, 6, 1, 5, 4, 2}},
    };
    for (const Case& c : cases) {
        DVector v((int)c.v.size());
        for (size_t i = 0; i < c.v.size(); i++)
            v[(int)i + 1] = c.v[i];
        LVector index;
        v.sort_index(index);
        EXPECT_EQ(std::vector<int>(index.begin(), index.end()), c.expect);
        EXPECT_EQ(values(v), c.v); // values not moved
    }
    // Larger input: a permutation with rising values.
    DVector big(1000);
    std::mt19937 gen(3);
    // A thousand values below 100 must repeat, so the order check further down allows equal
    // neighbours.
    for (int i = 1; i <= 1000; i++)
        big[i] = (double)(gen() % 100);
    LVector index;
    big.sort_index(index);
    // Slot 0 stays unused because positions count from 1. A count of one for every position shows
    // that none was lost or used twice.
    std::vector<int> seen(1001, 0);
    for (int i = 1; i <= 1000; i++) {
        seen[index[i]]++;
        if (i > 1) {
            ASSERT_LE(big[index[i - 1]], big[index[i]]);
        }
    }
    for (int i = 1; i <= 1000; i++)
        ASSERT_EQ(seen[i], 1);
}

TEST(DVectorOps, FillRandom) {
    struct Fixed {
        double u[3] = {0.5, 0.25, 0.75};
        int k = 0;
        // The three draws repeat in a cycle, and filling three elements uses exactly one cycle, so
        // the next fill starts at 0.5 again.
        double ranf() { return u[k++ % 3]; }
    };
    DVector v(3);
    Fixed g;
    v.fill_random(g, 2, 4);
    // The arguments are the lower and upper limit: 2 + 0.5 * (4 - 2) = 3.
    EXPECT_EQ(values(v), (std::vector<double>{3, 2.5, 3.5}));
    v.fill_random(g, 0, 8);
    EXPECT_EQ(values(v), (std::vector<double>{4, 2, 6}));
    v.fill_random(g, 0, 1);
    EXPECT_EQ(values(v), (std::vector<double>{0.5, 0.25, 0.75}));
}

TEST(DVectorOps, TextDumps) {
    DVector v = vec({1.5, -2, 3.25, 100});
    // The numbers are formatted with the same routine, so the checks below fix the layout and not
    // the digits.
    std::string a = fmt(1.5, 6), b = fmt(-2, 6), c = fmt(3.25, 6), d = fmt(100, 6);

    EXPECT_EQ(capture([&](FILE* f) { v.print(f, "ucof", 6, 3); }),
              "\n        ucof\n    1 |  " + a + " " + b + " " + c + "\n    4 |  " + d + "\n");
    EXPECT_EQ(capture([&](FILE* f) { DVector().print(f, "none", 6, 3); }), "\n        none\n");
    // The limits are inclusive, and unlike print this leaves the last line without a newline.
    EXPECT_EQ(capture([&](FILE* f) { DVector::print_range(v, f, 2, 4, "mid", 6, 2); }),
              "\n        mid\n    2 |  " + b + " " + c + "\n    4 |  " + d);
    // An empty range still writes the title line.
    EXPECT_EQ(capture([&](FILE* f) { DVector::print_range(v, f, 3, 2, "mid", 6, 2); }),
              "\n        mid\n");
    EXPECT_EQ(capture([&](FILE* f) { v.print_row(f, "X=", 6, 3); }),
              "X= " + a + " " + b + " " + c + "\n  | " + " " + d + "\n");
    EXPECT_EQ(capture([&](FILE* f) { DVector().print_row(f, "X=", 6, 3); }), "X=\n");
    EXPECT_EQ(capture([&](FILE* f) { v.write_values(f, 6, 2); }),
              " " + a + " " + b + "\n " + c + " " + d + "\n");

    BStringVector names;
    names.append("u");
    names.append("temp");
    NVector vars(4);
    LVector nodes(4);
    for (int i = 1; i <= 4; i++) {
        // This gives 2, 1, 2, 1, so elements 2 and 3 belong to "u" and "temp", with nodes 20 and
        // 30.
        vars[i] = (uint16_t)(i % 2 + 1);
        nodes[i] = 10 * i;
    }
    BString s;
    std::string two = s.format_double(-2), three = s.format_double(3.25);
    EXPECT_EQ(capture([&](FILE* f) { v.print_named(f, 2, 3, vars, nodes, names, "coeffs"); }),
              "coeffs\n(u.20) " + two + "\n(temp.30) " + three + "\n");
    // Limits of 0 and 0 select the whole vector, which is why a fourth label appears.
    std::string all = capture([&](FILE* f) { v.print_labelled(f, 0, 0, "c", "list"); });
    EXPECT_EQ(all.substr(0, 5), "list\n");
    EXPECT_NE(all.find("(c4) "), std::string::npos);
    // The upper limit 9 is cut to the length 4. Labels count from the start of the range, so
    // element 3 is printed as c1.
    EXPECT_EQ(capture([&](FILE* f) { v.print_labelled(f, 3, 9, "c", "t"); }),
              "t\n(c1) " + three + "\n(c2) " + std::string(s.format_double(100)) + "\n");
}

} // namespace
