// ARRAY and MATRIX values: element-wise operators, products, solves and
// inverses, their refusals, and the bounds of indexed elements.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation/EvaluatorSet.h"
#include "evaluation/Matrices.h"
#include "evaluation/Arrays.h"
#include "linalg/DMatrix.h"
#include "trees/IDRecord.h"
#include "vocabulary/Parameter.h"
#include "support/ParamEvaluator.h"
#include "support/TreeBuild.h"

namespace {

using tb::bin;
using tb::num;
using tb::raised;
using tb::un;

// The evaluators return the class as an integer and trees store it as a byte, so the enum values
// are cast once here for both uses.
constexpr uint8_t cls_array = (uint8_t)ValueClass::Array;
constexpr uint8_t cls_matrix = (uint8_t)ValueClass::Matrix;

// The builders give unevaluated trees; the value and error helpers take such a tree, hand it to
// tb::Owned and run it once. A tree passed to one of them must not be used again by the test.
struct ArrayTest : ParamEvaluatorTest {
    // Held through pointers because params is given the raw address of each record: growth of the
    // vector moves the pointers, not the records.
    std::vector<std::unique_ptr<IDRecord>> names;

    // The name is made from the count before the push, so a test's parameters are called A0, A1
    // and so on without a clash. The returned number is the index that params.record and the
    // reference nodes take.
    int new_param() {
        char name[32];
        std::snprintf(name, sizeof name, "A%zu", names.size());
        names.push_back(std::make_unique<IDRecord>(name));
        return params.add(names.back().get());
    }
    // An ARRAY parameter of the values and a reference to it.
    Tree* array(std::initializer_list<double> values) {
        const int n = new_param();
        for (double v : values)
            params.record(n).elements.push(num(v));
        // The node carries only the parameter's index; the values stay in its record. The class is
        // set by hand, as for every tree built with as().
        Tree* t = new Tree(op::arrayref, n);
        t->value_class = cls_array;
        return t;
    }
    // Row lengths are passed on as given, with no check that they agree. The row reference is
    // fetched anew after each add_row, so none is held while the list grows.
    Tree* matrix(std::initializer_list<std::initializer_list<double>> rows) {
        const int n = new_param();
        for (const auto& r : rows) {
            TreeVectorList& list = params.record(n).rows;
            TreeVector& row = list.row(list.add_row());
            for (double v : r)
                row.push(num(v));
        }
        Tree* t = new Tree(op::matrixref, n);
        t->value_class = cls_matrix;
        return t;
    }
    // Sets the class on the root only and returns the same tree, so that it can wrap a bin or un
    // call in place. The operands have their classes from array() and matrix().
    static Tree* as(Tree* t, uint8_t cls) {
        t->value_class = cls;
        return t;
    }
    // Copies the one-based DVector into a zero-based vector that can be compared with a V list.
    // The class the evaluator returned goes to cls when the caller asks for it.
    std::vector<double> values(Tree* t, int* cls = nullptr) {
        tb::Owned o(t);
        DVector out;
        const int k = arrays::eval_array(*e, out, o);
        if (cls) *cls = k;
        std::vector<double> v;
        for (int i = 1; i <= out.length(); i++)
            v.push_back(out[i]);
        return v;
    }
    // Each call also checks that the result's class is a matrix. Entry (i, j) of the one-based
    // result lands in m[i - 1][j - 1].
    std::vector<std::vector<double>> mvalues(Tree* t) {
        tb::Owned o(t);
        DMatrix out;
        EXPECT_EQ(Matrices::eval_matrix(*e, out, o), cls_matrix);
        std::vector<std::vector<double>> m((size_t)out.rows);
        for (int i = 1; i <= out.rows; i++)
            for (int j = 1; j <= out.cols; j++)
                m[(size_t)i - 1].push_back(out(i, j));
        return m;
    }
    // The result vector is dropped; the second part of what raised() gives is the message text.
    std::string array_error(Tree* t) {
        tb::Owned o(t);
        DVector out;
        return raised([&] { arrays::eval_array(*e, out, o); }).second;
    }
    std::string matrix_error(Tree* t) {
        tb::Owned o(t);
        DMatrix out;
        return raised([&] { Matrices::eval_matrix(*e, out, o); }).second;
    }
};

using V = std::vector<double>;
using M = std::vector<std::vector<double>>;

TEST_F(ArrayTest, ElementwiseArrays) {
    EXPECT_EQ(values(as(bin(op::addop, array({1, 2, 3}), num(10)), cls_array)), V({11, 12, 13}));
    // The scalar is the left operand here, so the order matters: 10 - 1, 10 - 2, 10 - 3 gives 9,
    // 8, 7 and not the negatives.
    EXPECT_EQ(values(as(bin(op::subop, num(10), array({1, 2, 3})), cls_array)), V({9, 8, 7}));
    EXPECT_EQ(values(as(bin(op::mulop, array({1, 2}), array({3, -4})), cls_array)), V({3, -8}));
    // A negative base is accepted when the exponent is whole; ArrayRefusals has the same base with
    // 0.5.
    EXPECT_EQ(values(as(bin(op::powerop, array({-8}), num(3)), cls_array)), V({-512}));
    // exp(-700) is about 1e-304, which a double can still hold, so the exact 0 comes from a
    // cut-off in the evaluator and not from underflow.
    EXPECT_EQ(values(as(un(op::expop, array({-700, 0})), cls_array)), V({0, 1}));
    // The logarithm of 0 is taken at 1e-300, a finite value near -690.8 instead of minus infinity.
    EXPECT_EQ(values(as(un(op::logop, array({0})), cls_array)), V({std::log(1e-300)}));
    EXPECT_EQ(values(as(un(op::negateop, array({1, -2})), cls_array)), V({-1, 2}));
    // A scalar is a one-element array of class 0.
    int cls = -1;
    EXPECT_EQ(values(num(4), &cls), V({4}));
    EXPECT_EQ(cls, 0);
}

TEST_F(ArrayTest, ArrayRefusals) {
    struct Case {
        Tree* tree;
        // The text the message must begin with; more may follow it.
        const char* message;
    } cases[] = {
        {as(bin(op::addop, array({1, 2}), array({1, 2, 3})), cls_array), "Array Length Mismatch"},
        {as(bin(op::powerop, array({-8}), num(0.5)), cls_array),
         "Fractional Power of Negative Number"},
        {as(bin(op::powerop, num(-2), array({2})), cls_array),
         "Fractional Power of Negative Number"},
        {as(un(op::expop, array({700})), cls_array),
         "Argument of EXP is too large (700)\nMaximum allowed is 690"},
        {as(un(op::logop, array({-1})), cls_array), "Log of Negative Number (-1)"},
        {as(un(op::sqrt, array({-4})), cls_array), "Square Root of Negative Number (-4)"},
        {as(bin(op::divop, array({1}), num(0)), cls_array), "Divide by zero"},
        {as(un(op::lognot, array({1})), cls_array), "Illegal ARRAY Operator"},
        {as(new Tree(op::nullvector), (uint8_t)ValueClass::Vector),
         "Array Evaluator has encountered\nan ILLEGAL OPERATOR"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.message);
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // message begins with the expected text.
        EXPECT_EQ(array_error(c.tree).rfind(c.message, 0), 0u);
    }
}

TEST_F(ArrayTest, MatrixProductsSolvesAndInverses) {
    // [[1,2],[3,4]] ** (5, 6) = (17, 39), an array.
    int cls = -1;
    EXPECT_EQ(
        values(as(bin(op::mulmulop, matrix({{1, 2}, {3, 4}}), array({5, 6})), cls_array), &cls),
        V({17, 39}));
    EXPECT_EQ(cls, cls_array);
    // (3, 5) // [[2,1],[1,3]] solves to (0.8, 1.4).
    V x = values(as(bin(op::divdivop, array({3, 5}), matrix({{2, 1}, {1, 3}})), cls_array));
    // Stops the test on a wrong size, since the next lines index x without a check. The solution
    // holds because 2 * 0.8 + 1.4 = 3 and 0.8 + 3 * 1.4 = 5.
    ASSERT_EQ(x.size(), 2u);
    EXPECT_NEAR(x[0], 0.8, 1e-15);
    EXPECT_NEAR(x[1], 1.4, 1e-15);
    // The second row is twice the first, so the determinant 1 * 4 - 2 * 2 is 0 and there is no
    // inverse.
    EXPECT_EQ(
        array_error(as(bin(op::divdivop, array({1, 2}), matrix({{1, 2}, {2, 4}})), cls_array)),
        "Matrix inverse failed.");
    // 2 x 3 ** 3 x 2.
    EXPECT_EQ(mvalues(as(bin(op::mulmulop, matrix({{1, 2, 3}, {4, 5, 6}}),
                             matrix({{1, 0}, {0, 1}, {1, 1}})),
                         cls_matrix)),
              M({{4, 5}, {10, 11}}));
    // The determinant is 1, so the inverse has whole entries and can be compared exactly.
    EXPECT_EQ(mvalues(as(un(op::invertop, matrix({{2, 1}, {1, 1}})), cls_matrix)),
              M({{1, -1}, {-1, 2}}));
    EXPECT_EQ(mvalues(as(un(op::transposop, matrix({{1, 2, 3}, {4, 5, 6}})), cls_matrix)),
              M({{1, 4}, {2, 5}, {3, 6}}));
    EXPECT_EQ(mvalues(as(bin(op::subop, num(1), matrix({{1, 2}})), cls_matrix)), M({{0, -1}}));
    EXPECT_EQ(mvalues(as(bin(op::addop, matrix({{1, 2}}), matrix({{3, 4}})), cls_matrix)),
              M({{4, 6}}));
    // B // A = A^-1 B.
    M q = mvalues(
        as(bin(op::divdivop, matrix({{3, 1}, {5, 2}}), matrix({{2, 1}, {1, 3}})), cls_matrix));
    // The first column of B is (3, 5), the right side of the array solve above, and gives the same
    // 0.8 and 1.4. The second column (1, 2) gives 0.2 and 0.6: 2 * 0.2 + 0.6 = 1 and 0.2 + 3 * 0.6
    // = 2.
    EXPECT_NEAR(q[0][0], 0.8, 1e-15);
    EXPECT_NEAR(q[1][0], 1.4, 1e-15);
    EXPECT_NEAR(q[0][1], 0.2, 1e-15);
    EXPECT_NEAR(q[1][1], 0.6, 1e-15);

    struct Case {
        Tree* tree;
        const char* message;
    } cases[] = {
        {as(un(op::invertop, matrix({{1, 2}, {2, 4}})), cls_matrix), "Matrix inverse failed."},
        {as(bin(op::divdivop, matrix({{1, 2}, {2, 4}}), matrix({{1, 2}, {2, 4}})), cls_matrix),
         "Matrix inverse failed"},
        {as(bin(op::divdivop, matrix({{1, 2, 3}, {4, 5, 6}}), matrix({{1, 0}, {0, 1}})),
            cls_matrix),
         "Matrix Dimension Mismatch"},
        {as(bin(op::mulmulop, matrix({{1, 2}}), matrix({{1, 2}})), cls_matrix),
         "Matrix Dimension Mismatch"},
        {as(bin(op::addop, matrix({{1, 2}}), matrix({{1}, {2}})), cls_matrix),
         "Matrix Dimension Mismatch"},
        {as(bin(op::powerop, matrix({{-1, 4}}), num(0.5)), cls_matrix),
         "Fractional Power of Negative Number"},
        {as(un(op::lognot, matrix({{1}})), cls_matrix), "Illegal MATRIX Operator"},
        {as(bin(op::addop, array({1}), matrix({{1}})), cls_matrix), "What?"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The whole text is compared here, unlike in ArrayRefusals, so the full stop counts:
        // INVERT of a singular matrix has one and a matrix divided by a singular matrix has none.
        EXPECT_EQ(matrix_error(c.tree), c.message);
    }
}

TEST_F(ArrayTest, IndexedElementsStayInBounds) {
    Tree* a = array({10, 20, 30});
    // The reference trees are needed only to register the parameters. Their index is saved before
    // the tree is freed, and the index nodes below use it to reach the same values.
    const int n = a->index;
    Tree::free_tree(&a);
    Tree* m = matrix({{1, 2}, {3, 4}});
    const int mn = m->index;
    Tree::free_tree(&m);
    auto element = [&](double i) {
        Tree* t = new Tree(op::arrayix, n);
        t->slot(1) = num(i);
        return t;
    };
    // Slot 1 is the row and slot 2 the column. Entry (2, 1) is 3 while (1, 2) is 2, so swapped
    // slots would show.
    auto entry = [&](double i, double j) {
        Tree* t = new Tree(op::matrixix, mn);
        t->slot(1) = num(i);
        t->slot(2) = num(j);
        return t;
    };
    // A null error means that the value is compared; otherwise the value is ignored. Index 3.9
    // reads element 3, so a fraction is cut off and not rounded up to 4, which would be out of
    // range. An index of -1e300 does not fit an int, so the bounds must be tested on the double
    // before any conversion.
    struct Case {
        Tree* tree;
        double value;
        const char* error;
    } cases[] = {
        {element(1), 10, nullptr},
        {element(3.9), 30, nullptr},
        {element(0), 0, "Index out of range (0; bounds 1 to 3)"},
        {element(4), 0, "Index out of range (4; bounds 1 to 3)"},
        {element(-1e300), 0, "Index out of range (-1e+300; bounds 1 to 3)"},
        {entry(2, 1), 3, nullptr},
        {entry(3, 1), 0, "Index out of range (row 3; bounds 1 to 2)"},
        {entry(1, 3), 0, "Index out of range (column 3; bounds 1 to 2)"},
    };
    for (Case& c : cases) {
        tb::Owned t(c.tree);
        // The cases carry no label, so the printed tree tells which index failed.
        SCOPED_TRACE(tb::print(t));
        if (c.error)
            EXPECT_EQ(raised([&] { e->eval_root(t); }).second, c.error);
        else
            EXPECT_EQ(e->eval_root(t), c.value);
    }
}

} // namespace
