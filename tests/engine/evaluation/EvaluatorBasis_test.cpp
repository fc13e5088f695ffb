// Basis-array mode of the evaluator: terms evaluated for every basis function
// of the cell at once, at one quadrature point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "evaluation/EvaluatorSet.h"
#include "trees/Tree.h"
#include "support/ElementFixture.h"
#include "support/TreeBuild.h"

namespace {

using tb::bin;
using tb::num;
using tb::Owned;
using tb::tri;
using tb::un;

using ef::febasis;

Tree* vec(Tree* a, Tree* b, Tree* c) {
    Tree* t = tri(op::vector, a, b, c);
    t->value_class = (uint8_t)ValueClass::Vector;
    return t;
}

const DPoint3 ref_tri[] = {{}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const DPoint3 ref_tet[] = {{}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// An evaluator at the first volume point of a P1 cell.
struct AtPoint : ElementFixture {
    explicit AtPoint(int d) : ElementFixture(d, 1) {
        load(d == 2 ? ref_tri : ref_tet);
        e->quadrature.volume_weights();
        e->set_point(&e->quadrature.volume[1]);
    }
    std::vector<double> ba(const Tree* t) {
        DVector out;
        e->eval_ba(out, t);
        std::vector<double> v;
        for (int i = 1; i <= out.length(); i++)
            v.push_back(out[i]);
        return v;
    }
    std::vector<double> basis() const {
        std::vector<double> v;
        for (int i = 1; i <= e->point->b.length(); i++)
            v.push_back(e->point->b[i]);
        return v;
    }
};

std::vector<double> scaled(std::vector<double> v, double s, double add = 0) {
    for (double& x : v)
        x = s * x + add;
    return v;
}

void expect_near(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], 1e-14) << "entry " << i + 1;
}

} // namespace

TEST(EvaluatorBasis, ArithmeticOfScalarsAndArrays) {
    AtPoint a(2);
    const std::vector<double> N = a.basis();
    ASSERT_EQ(N.size(), 3u);
    // A term without the coefficients stays one value.
    Owned constant(bin(op::mulop, num(3), un(op::sinop, num(0.5))));
    expect_near(a.ba(constant), {3 * std::sin(0.5)});
    Owned power(bin(op::powerop, num(2), num(3)));
    expect_near(a.ba(power), {8});
    expect_near(a.ba(Owned(febasis())), N);
    expect_near(a.ba(Owned(febasis(1))), {-1, 1, 0});
    Owned affine(bin(op::subop, bin(op::mulop, num(2), febasis()), num(1)));
    expect_near(a.ba(affine), scaled(N, 2, -1));
    Owned neg(un(op::negateop, febasis(2)));
    expect_near(a.ba(neg), {1, 0, -1});
    Owned product(bin(op::mulop, febasis(1), febasis()));
    expect_near(a.ba(product), {-N[0], N[1], 0});
    // 0 / b is 0 per entry, also where b vanishes.
    Owned zero_over(bin(op::divop, num(0), febasis(1)));
    expect_near(a.ba(zero_over), {0, 0, 0});
    Owned over(bin(op::divop, febasis(), num(4)));
    expect_near(a.ba(over), scaled(N, 0.25));
}

TEST(EvaluatorBasis, FailuresAreReported) {
    AtPoint a(2);
    struct Case {
        Tree* tree;
        const char* message;
    } cases[] = {
        {bin(op::divop, num(1), febasis(1)), "DIVIDE BY ZERO"},
        {un(op::sinop, febasis()), "Illegal Unary Operator in Basis Array"},
        {bin(op::powerop, febasis(), num(2)), "ILLEGAL OPERATOR"},
        {un(op::bintegral, febasis()), "not available"},
    };
    for (auto& c : cases) {
        Owned t(c.tree);
        SCOPED_TRACE(tb::print(t));
        const std::string m = tb::raised([&] { a.ba(t); }).second;
        EXPECT_NE(m.find(c.message), std::string::npos) << m;
    }
}

// The x, y, z components of a vector node of lengths 1, n, 1 spread to n.
TEST(EvaluatorBasis, VectorMeasuresSpreadScalarComponents) {
    AtPoint a(3);
    const std::vector<double> N = a.basis();
    ASSERT_EQ(N.size(), 4u);
    Owned len(un(op::vecleng, vec(num(1), febasis(), num(2))));
    Owned len2(un(op::vecleng2, vec(num(1), febasis(), num(2))));
    Owned ycomp(un(op::vycomp, vec(num(1), febasis(), num(2))));
    std::vector<double> l(4), l2(4);
    for (int i = 0; i < 4; i++) {
        l2[i] = 5 + N[i] * N[i];
        l[i] = std::sqrt(l2[i]);
    }
    expect_near(a.ba(len), l);
    expect_near(a.ba(len2), l2);
    expect_near(a.ba(ycomp), N);
    Owned two(un(op::vecleng, vec(febasis(), un(op::negateop, febasis()), num(0))));
    expect_near(a.ba(two), scaled(N, std::sqrt(2.0)));
}

// A checked conditional whose branches differ only in length warns once, clears
// its check flag and gives the selected branch; unchecked, only that branch runs.
TEST(EvaluatorBasis, CheckedConditionalWarnsOnADiscontinuity) {
    AtPoint a(2);
    a.problem.batch = true;
    const std::vector<double> N = a.basis();
    Owned cond(tri(op::ifthen, febasis(), num(0.25), num(0)));
    cond->index = 1; // check flag
    expect_near(a.ba(cond), {0.25});
    EXPECT_EQ(cond->index, 0);
    EXPECT_TRUE(a.problem.discontinuity_reported.load());
    Owned same(tri(op::ifthen, febasis(), bin(op::mulop, num(1.0000001), febasis()), num(1)));
    same->index = 1;
    a.problem.discontinuity_reported = false;
    expect_near(a.ba(same), N);
    EXPECT_EQ(same->index, 1);
    EXPECT_FALSE(a.problem.discontinuity_reported.load());
    // Unchecked: the ELSE branch is never evaluated.
    Owned lazy(tri(op::ifthen, febasis(), bin(op::divop, num(1), num(0)), num(1)));
    expect_near(a.ba(lazy), N);
}

TEST(EvaluatorBasis, BlendsSumsAndCommonSubexpressions) {
    AtPoint a(2);
    const std::vector<double> N = a.basis();
    // SWAGE at s = 0 gives the mean of A and B; at the ends A or B.
    Owned mid(tri(op::swageif, febasis(), num(1), num(0)));
    expect_near(a.ba(mid), scaled(N, 0.5, 0.5));
    Owned low(tri(op::swageif, febasis(), num(1), num(-1)));
    expect_near(a.ba(low), N);
    // SUM(i, 1, 3, i * N) = 6 N.
    Tree* i = new Tree(op::sumvar, 1);
    Owned sum(tri(op::sumop, num(1), num(3), bin(op::mulop, i, febasis())));
    sum->index = 1;
    expect_near(a.ba(sum), scaled(N, 6));
    // A definition stores the array; a scalar definition the scalar store.
    Tree* def = un(op::subdef, bin(op::mulop, num(2), febasis()));
    def->index = 1;
    Tree* ref = new Tree(op::subref, 1);
    Tree* sdef = un(op::subdef, num(5));
    sdef->index = 2;
    Tree* sref = new Tree(op::subref, 2);
    Owned cse(bin(op::addop, bin(op::addop, def, sdef), bin(op::mulop, ref, sref)));
    expect_near(a.ba(cse), scaled(N, 12, 5));
}

// The unweighted integral of a basis array over the volume points: Int N_j.
TEST(EvaluatorBasis, VolumeIntegralOfABasisArray) {
    AtPoint a(2);
    Owned t(un(op::integral, bin(op::mulop, num(6), febasis())));
    t->index = 1;
    expect_near(a.ba(t), {1, 1, 1});
    EXPECT_EQ(a.e->point, &a.e->cx.point);
}
