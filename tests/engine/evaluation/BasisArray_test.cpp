/*
 * Checks the entry-wise operations on arrays of basis values, then the integrals that accumulate
 * such arrays over the points of one triangle. Lists are turned into one-based DVectors and back,
 * so that inputs and expectations can be written as plain numbers. Errors leave an operation
 * through a report whose raise callback throws, which lets a test catch the message and then read
 * the log lines from a temporary file. Many operations overwrite their first argument, so operands
 * are filled again between calls.
 */
#include "evaluation/BasisArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "trees/OperatorTable.h"
#include "fe/BasisTable.h"
#include "fe/CellContext.h"
#include "support/CellFixture.h"

namespace {

// Entry i of the list becomes entry i + 1. An empty list gives an array of length 0, which the
// arithmetic cases use as an operand.
DVector make(const std::vector<double>& v) {
    DVector d;
    d.resize((int)v.size(), (int)v.size());
    for (size_t i = 0; i < v.size(); i++)
        d[(int)i + 1] = v[i];
    return d;
}

// Refills an existing array in place and takes over the new length. It serves where the object
// must stay the same, as behind the component pointers or in the integrals' callbacks.
void fill(DVector& d, const std::vector<double>& v) {
    d.resize((int)v.size(), (int)v.size());
    for (size_t i = 0; i < v.size(); i++)
        d[(int)i + 1] = v[i];
}

std::vector<double> values(const DVector& d) {
    std::vector<double> v;
    for (int i = 1; i <= d.length(); i++)
        v.push_back(d[i]);
    return v;
}

// Raises as std::runtime_error and keeps the log lines.
struct Reporter {
    // A temporary file from the C library is deleted when the destructor closes it.
    FILE* f = std::tmpfile();
    bool listed = false;
    BasisArrayReport r;
    // The list_node callback keeps the address of this object, so a Reporter must stay where it
    // was built and must not be copied.
    Reporter() {
        r.log = f;
        r.raise = [](const char* m) { throw std::runtime_error(m); };
        r.list_node = [this] { listed = true; };
    }
    ~Reporter() { std::fclose(f); }
    // Reads from the start up to the end of the file, so a second call gives the whole text again.
    // The text is not cleared between failures that share a Reporter. Lines longer than the buffer
    // arrive in pieces and are joined.
    std::string log() {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        char buf[256];
        while (std::fgets(buf, sizeof buf, f))
            s += buf;
        return s;
    }
};

// If nothing is raised the returned marker matches no expected message, so the comparison fails
// instead of passing unnoticed. Exceptions of other types pass through.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing raised)";
}

} // namespace

// Scalars, scalar-array spreads, entry-wise arrays and empty arrays.
TEST(BasisArray, Arithmetic) {
    struct Case {
        // The left operand, which arith overwrites with the result.
        std::vector<double> a;
        int op;
        std::vector<double> b, expect;
    };
    const Case cases[] = {
        {{2}, op::addop, {3}, {5}},
        {{2}, op::divop, {8}, {0.25}},
        {{0}, op::divop, {0}, {0}}, // 0/b is 0 even for b = 0
        {{2}, op::subop, {1, 2, 3}, {1, 0, -1}},
        {{2}, op::mulop, {1, 2, 3}, {2, 4, 6}},
        {{6}, op::divop, {1, 2, 3}, {6, 3, 2}},
        {{0}, op::divop, {1, 0, 3}, {0, 0, 0}},
        {{1, 2, 3}, op::subop, {1}, {0, 1, 2}},
        {{1, 0, 3}, op::divop, {2}, {0.5, 0, 1.5}},
        {{1, 2, 3}, op::mulop, {4, 5, 6}, {4, 10, 18}},
        {{1, 0, 3}, op::divop, {4, 0, 6}, {0.25, 0, 0.5}},
        {{}, op::subop, {4, 5}, {-4, -5}}, // empty is zeros
        {{4, 5}, op::addop, {}, {4, 5}},
        {{}, op::addop, {7}, {7}},
    };
    for (const Case& c : cases) {
        Reporter rep;
        DVector a = make(c.a);
        // The return value tells whether arith knows the operator. For powerop below it is false
        // and the left operand keeps its values.
        ASSERT_TRUE(basis_array::arith(a, c.op, make(c.b), rep.r));
        EXPECT_EQ(values(a), c.expect) << "op " << c.op << " first " << c.a.size();
    }
    Reporter rep;
    DVector a = make({1, 2});
    EXPECT_FALSE(basis_array::arith(a, op::powerop, make({2}), rep.r));
    EXPECT_EQ(values(a), (std::vector<double>{1, 2}));
}

TEST(BasisArray, DivisionByZeroAndSizeMismatch) {
    struct Case {
        std::vector<double> a, b;
        // Whether the log begins with a DIVIDE line. In this table that holds where one side has a
        // single entry, and not for the entry-by-entry division of two longer arrays.
        bool logged;
    };
    // The divisor 1e-310 is not zero but is refused like zero; 1 / 1e-310 would overflow a double.
    const Case cases[] = {
        {{1}, {0}, true}, {{1}, {2, 1e-310}, true}, {{1, 1}, {0}, true}, {{1, 1}, {1, 0}, false}};
    for (const Case& c : cases) {
        Reporter rep;
        DVector a = make(c.a);
        EXPECT_EQ(failure([&] { basis_array::arith(a, op::divop, make(c.b), rep.r); }),
                  "DIVIDE BY ZERO");
        EXPECT_EQ(rep.log().find("DIVIDE ") == 0, c.logged) << rep.log();
    }
    Reporter rep;
    // Lengths 3 and 2 cannot be matched: neither array is empty or a single entry that could be
    // spread.
    DVector a = make({1, 2, 3});
    EXPECT_EQ(failure([&] {
                  basis_array::arith(a, op::addop, make({1, 2}), rep.r);
              }),
              "Vector Size Mismatch.");
    const std::string log = rep.log();
    EXPECT_EQ(log.find("VECTOR MISMATCH LEFT=3, RIGHT=2\n"), 0u) << log;
    EXPECT_NE(log.find("V1"), std::string::npos);
    EXPECT_NE(log.find("V2"), std::string::npos);
    EXPECT_TRUE(rep.listed);
}

TEST(BasisArray, ConditionalDifferenceAndWarning) {
    // A change of 0.0005 on an entry of 1 is tolerated and one of 0.003 is not, so the tolerance
    // is pinned only to lie between them.
    EXPECT_FALSE(basis_array::differs(make({1, 2}), make({1.0005, 2})));
    EXPECT_TRUE(basis_array::differs(make({1, 2}), make({1.003, 2})));
    EXPECT_TRUE(basis_array::differs(make({1}), make({1, 1}))); // lengths only
    EXPECT_FALSE(basis_array::differs(make({0}), make({0})));
    // The comparison covers the whole text, including the two spaces before each later entry and
    // the line ends.
    EXPECT_EQ(basis_array::discontinuity_message(make({1, 2.5}), make({3})),
              "WARNING: A discontinuity has been detected in computing a Jacobian Matrix.\n"
              "This can cause instability or slow execution.\n"
              " THEN value:   1  2.5\n ELSE value:   3\n");
}

TEST(BasisArray, BlendsAndSmoothSteps) {
    DVector a = make({2, 4});
    // The weight of B is the last argument plus 0.5, so -0.5 leaves A alone, 0 takes half of each
    // and 0.5 gives B.
    basis_array::blend(a, make({10, 20}), -0.5);
    EXPECT_EQ(values(a), (std::vector<double>{2, 4}));
    basis_array::blend(a, make({10, 20}), 0.25); // 0.75 B + 0.25 A
    EXPECT_EQ(values(a), (std::vector<double>{8, 16}));
    fill(a, {2, 4});
    basis_array::blend(a, make({10}), 0); // a scalar B is read at its one entry
    EXPECT_EQ(values(a), (std::vector<double>{6, 7}));
    // At full weight the result takes B's length too, so the two entries of A need not match the
    // three of B.
    basis_array::blend(a, make({1, 2, 3}), 0.5);
    EXPECT_EQ(values(a), (std::vector<double>{1, 2, 3}));

    const double K = 3.0765855;
    DVector f = make({-20, -0.7, 0.1, 11});
    // Mode 0 clamps to the range -0.5 to 0.5: 0.1 is kept, and the others end at the nearer bound.
    basis_array::fuzzy_step(f, 0, K);
    EXPECT_EQ(values(f), (std::vector<double>{-0.5, -0.5, 0.1, 0.5}));
    fill(f, {-20, 0.1});
    // Mode 1 follows atan(K x) / K. At -20 that would be about -0.505, so the exact -0.5 comes
    // from a cut-off far from the step.
    basis_array::fuzzy_step(f, 1, K);
    EXPECT_EQ(f[1], -0.5);
    EXPECT_NEAR(f[2], std::atan(K * 0.1) / K, 1e-15);
    DVector d;
    // The second array is the derivative of the argument; its single 3 is spread over the three
    // entries. At 20 the step is constant, hence the exact 0.
    basis_array::fuzzy_step_derivative(d, make({0.1, 2, 20}), make({3}), 1, K);
    EXPECT_NEAR(d[1], 3 / (1 + K * K * 0.01), 1e-14);
    EXPECT_NEAR(d[2], 3 / (1 + 4 * K * K), 1e-14);
    EXPECT_EQ(d[3], 0.0);
    // In mode 0 the derivative is that of a steeper arctangent, 8 f' / (1 + (8 K x)^2), and not
    // the clamp's slope of 1. With f' = 3 this gives the 24 and the 64.
    basis_array::fuzzy_step_derivative(d, make({0.1, 2}), make({3, 5}), 0, K);
    EXPECT_NEAR(d[1], 24 / (1 + 64 * K * K * 0.01), 1e-14);
    EXPECT_EQ(d[2], 0.0);

    // Smooth floor at 1 with width 0.5: below 0.5 the bound, in between the
    // parabola 1 + (delta + 0.5)^2 / 2, above 1.5 the value itself.
    DVector s = make({0, 1, 2});
    basis_array::smooth_bound(s, 1, 0.5, false);
    EXPECT_EQ(values(s), (std::vector<double>{1, 1.125, 2}));
    fill(s, {0, 1, 2});
    // With true the bound is a ceiling and the curve is mirrored: at the bound itself the value is
    // 1 - 0.125 = 0.875.
    basis_array::smooth_bound(s, 1, 0.5, true);
    EXPECT_EQ(values(s), (std::vector<double>{0, 0.875, 1}));
    // The first array holds the distance from the bound, not the value. At 0.25 the floor's slope
    // is 0.25 + 0.5 = 0.75, times 2 gives 1.5; the ceiling below has the remaining 0.25, which
    // gives 0.5.
    basis_array::smooth_bound_derivative(d, make({-1, 0.25, 1}), 0.5, make({2, 2, 2}), false);
    EXPECT_EQ(values(d), (std::vector<double>{0, 1.5, 2}));
    basis_array::smooth_bound_derivative(d, make({-1, 0.25, 1}), 0.5, make({2}), true);
    EXPECT_EQ(values(d), (std::vector<double>{2, 0.5, 0}));
}

// Components of lengths 1, n, 1 are spread to n; the measures per entry.
TEST(BasisArray, VectorComponents) {
    Reporter rep;
    DVector c[3];
    DVector* cs[3] = {&c[0], &c[1], &c[2]};
    fill(c[0], {3});
    fill(c[1], {0, 4, 1});
    fill(c[2], {4});
    // Spreading changes the components in place through the pointers and returns the common
    // length.
    EXPECT_EQ(basis_array::spread(cs, 3, rep.r), 3);
    EXPECT_EQ(values(c[0]), (std::vector<double>{3, 3, 3}));
    EXPECT_EQ(values(c[2]), (std::vector<double>{4, 4, 4}));
    DVector out;
    // The modes in turn are length, squared length, component along the normal and tangential
    // part. For the second entry (3, 4, 4) and the normal (0, 0, 1) they give sqrt(41), 41, 4 and
    // 5.
    basis_array::vector_measure(out, cs, 3, 0, {0, 0, 1});
    EXPECT_EQ(values(out), (std::vector<double>{5, std::sqrt(41.0), std::sqrt(26.0)}));
    basis_array::vector_measure(out, cs, 3, 1, {0, 0, 1});
    EXPECT_EQ(values(out), (std::vector<double>{25, 41, 26}));
    basis_array::vector_measure(out, cs, 3, 2, {0, 0, 1});
    EXPECT_EQ(values(out), (std::vector<double>{4, 4, 4}));
    basis_array::vector_measure(out, cs, 3, 3, {0, 0, 1});
    EXPECT_EQ(values(out), (std::vector<double>{3, 5, std::sqrt(10.0)}));
    DVector p[2];
    const DVector* ps[2] = {&p[0], &p[1]};
    fill(p[0], {1, 2});
    fill(p[1], {3, 5});
    // With two components the tangential part keeps its sign, unlike the length taken for three.
    basis_array::vector_measure(out, ps, 2, 3, {0, 1, 0}); // y n_x - x n_y
    EXPECT_EQ(values(out), (std::vector<double>{-1, -2}));

    fill(c[0], {1, 2});
    EXPECT_EQ(failure([&] { basis_array::spread(cs, 3, rep.r); }), "Vector Size Mismatch.");
    EXPECT_NE(rep.log().find("VECTOR MISMATCH LEFT=3, TEST=2\n"), std::string::npos);
}

TEST(BasisArray, IntegralAccumulation) {
    Reporter rep;
    DVector out = make({0, 0, 0});
    // Adds weight times value to what is there: 0.5 * (1, 2, 3) is (0.5, 1, 1.5), and the scalar
    // then adds 0.25 * 4 = 1 to each entry.
    basis_array::accumulate(out, make({1, 2, 3}), 0.5, rep.r);
    basis_array::accumulate(out, make({4}), 0.25, rep.r);
    EXPECT_EQ(values(out), (std::vector<double>{1.5, 2, 2.5}));
    EXPECT_EQ(failure([&] {
                  basis_array::accumulate(out, make({1, 2}), 1, rep.r);
              }),
              "MATRIX MISMATCH");
    EXPECT_NE(rep.log().find("2 values for 3"), std::string::npos);
}

// Integrals of basis arrays over a P1 reference triangle: the basis values
// integrate to 1/6 each, a scalar 1 to the area in every entry; over side 1
// (from (1,0) to (0,1), outward normal (1,1)/sqrt(2), length sqrt(2)) the
// x-weighted integral of 1 is 1, halved on a shared boundary.
TEST(BasisArray, IntegralsOverCellPoints) {
    // The empty first element shifts the three vertices to indices 1 to 3.
    const DPoint3 v[] = {{}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    CellContext c;
    load_cell(c, select_basis_kind(2, 1), linear_basis_kind(2), v);
    QuadratureRule vr, sr;
    vr.select(2, 4);
    sr.select(1, 2);
    QuadraturePoints q;
    // q keeps pointers to the cell and the rules, so these must outlive it. They are set before
    // the weights are computed.
    q.bind(&c);
    q.volume_rule = &vr;
    q.side_rule = &sr;
    q.volume_weights();
    q.surface_weights();
    Reporter rep;
    DVector out, value;
    basis_array::volume_integral(
        out, 3, q, value, [](CellPoint& p, DVector& r) { r.copy(p.b); }, rep.r);
    for (int i = 1; i <= 3; i++)
        EXPECT_NEAR(out[i], 1.0 / 6, 1e-15);
    // The integral leaves the current point set to the cell's own again.
    EXPECT_EQ(q.current, &c.point);
    basis_array::volume_integral(
        out, 3, q, value, [](CellPoint&, DVector& r) { fill(r, {1}); }, rep.r);
    // The area 0.5 and not 0.5 + 1/6, so each integral starts from zero and does not add to the
    // old contents of out.
    EXPECT_NEAR(out[2], 0.5, 1e-15);

    // Side 1 carries x_1 = 0: the P1 basis of vertex 1 vanishes there.
    for (const double shared : {1.0, 0.5}) {
        // The argument 1 after q selects the weight by the normal's x component, and the first
        // callback gives a factor for each side. Its 0 drops the other sides; the one on x = 0 has
        // the normal (-1, 0) and would add -0.5 to entries 1 and 3.
        basis_array::side_integral(
            out, 3, q, 1, value, [&](int s) { return s == 1 ? shared : 0.0; },
            [](CellPoint& p, DVector& r) { r.copy(p.b); }, rep.r);
        EXPECT_NEAR(out[1], 0, 1e-15);
        // Along the side this basis function integrates to sqrt(2) / 2, and the normal's x
        // component 1 / sqrt(2) makes that 0.5.
        EXPECT_NEAR(out[2], 0.5 * shared, 1e-15);
        EXPECT_NEAR(out[3], 0.5 * shared, 1e-15);
    }
    // All three sides with the plain weight: the perimeter 2 + sqrt(2).
    basis_array::side_integral(
        out, 3, q, 0, value, [](int) { return 1.0; }, [](CellPoint&, DVector& r) { fill(r, {1}); },
        rep.r);
    EXPECT_NEAR(out[3], 2 + std::sqrt(2.0), 1e-14);
    EXPECT_EQ(failure([&] {
                  basis_array::volume_integral(
                      out, 3, q, value,
                      [](CellPoint&, DVector& r) {
                          fill(r, {1, 2});
                      },
                      rep.r);
              }),
              "MATRIX MISMATCH");
}
