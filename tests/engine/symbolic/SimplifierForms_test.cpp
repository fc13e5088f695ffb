// Complex, vector and tensor forms: explicit values fold to their components.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "symbolic/Expander.h"
#include "symbolic/Simplifier.h"
#include "support/ExprContexts.h"
#include "support/ScalarValue.h"
#include "support/TreeBuild.h"
#include "support/TreeInterp.h"

using namespace tb;

namespace {

Tree* cx(Tree* a, Tree* b) {
    return bin(op::complexval, a, b);
}
// A vector node can have a varying number of components, so arity is set from the list; walks such
// as components() rely on it. Slots count from 1 and the list from 0.
Tree* vec(std::vector<Tree*> c) {
    Tree* t = new Tree(op::vector);
    t->arity = (uint8_t)c.size();
    for (size_t k = 0; k < c.size(); k++)
        t->slot((int)k + 1) = c[k];
    return t;
}
// Builds the node as a vector of rows and then changes its operator. The arity is written again
// afterwards so that it holds the row count whatever set_op does to it.
Tree* ten(std::vector<Tree*> rows) {
    Tree* t = vec(rows);
    t->set_op(op::tensor);
    t->arity = (uint8_t)rows.size();
    return t;
}
// Takes t over; the result may have another root, so callers keep only the returned tree. The
// changed flag is dropped here.
Tree* simplified(Tree* t, const SimplifySettings& settings = {}) {
    Simplifier s(settings);
    uint8_t changed = 0;
    return s.simplify(t, changed);
}

// Value of a scalar tree at x = 3 (variable 1) and y = -2 (variable 2).
double value(const Tree* t) {
    // Any index other than 1 reads -2, so trees passed here should use just the variables 1 and 2.
    ScalarValue v([](const Tree* leaf) { return leaf->index == 1 ? 3.0 : -2.0; });
    return v(t);
}

// The component values of an explicit form (rows of a tensor one after another).
std::vector<double> components(const Tree* t) {
    // A scalar root gives a list with one value, which lets check() treat scalar results and
    // explicit forms alike.
    std::vector<double> v;
    if (t->op == op::vector || t->op == op::tensor || t->op == op::complexval) {
        for (int k = 1; k <= t->arity; k++) {
            auto c = components(t->child(k));
            v.insert(v.end(), c.begin(), c.end());
        }
    } else {
        v.push_back(value(t));
    }
    return v;
}

struct Case {
    const char* what;
    Tree* t;
    int want_op;
    // Left empty when just the operator is to be checked.
    std::vector<double> want;
};

// Each tree simplifies to the operator and the component values expected.
void check(std::vector<Case> cases, const SimplifySettings& settings = {}) {
    for (Case& c : cases) {
        Owned r(simplified(c.t, settings));
        EXPECT_EQ(r->op, c.want_op) << c.what << ": " << print(r);
        if (c.want.empty()) continue;
        auto got = components(r);
        // A failed ASSERT leaves check() at once, so the loop below cannot index past the end of
        // want; the remaining cases are then not run.
        ASSERT_EQ(got.size(), c.want.size()) << c.what << ": " << print(r);
        for (size_t k = 0; k < got.size(); k++)
            EXPECT_NEAR(got[k], c.want[k], 1e-12) << c.what << ": " << print(r);
    }
}

TEST(SimplifierForms, ComplexValues) {
    Names n;
    // x and y go into the first case only. A tree owns its leaves, so the other cases build their
    // own.
    Tree* x = var(n, "x", 1);
    Tree* y = var(n, "y", 2);
    // With x = 3 and y = -2: (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i, and 3 / (1 + 2i) =
    // 3(1 - 2i) / 5 = 0.6 - 1.2i. The conjugate of 3 - 2i is 3 + 2i, and (1 + 2i)^2 = (1 - 4) +
    // 4i.
    std::vector<Case> cases = {
        {"real(complex(x, y))", un(op::realpart, cx(x, y)), op::varble, {3}},
        {"imag(complex(x, y))",
         un(op::imagpart, cx(var(n, "x", 1), var(n, "y", 2))),
         op::varble,
         {-2}},
        {"cabs(complex(3, 4))", un(op::cabsop, cx(num(3), num(4))), op::realval, {5}},
        {"complex(1,2)*complex(3,4)",
         bin(op::mulop, cx(num(1), num(2)), cx(num(3), num(4))),
         op::complexval,
         {-5, 10}},
        {"x/complex(1,2)",
         bin(op::divop, var(n, "x", 1), cx(num(1), num(2))),
         op::complexval,
         {0.6, -1.2}},
        {"conj(complex(x,y))",
         un(op::conjg, cx(var(n, "x", 1), var(n, "y", 2))),
         op::complexval,
         {3, 2}},
        {"complex(1,2)+complex(x,y)",
         bin(op::addop, cx(num(1), num(2)), cx(var(n, "x", 1), var(n, "y", 2))),
         op::complexval,
         {4, 0}},
        {"x-complex(1,2)",
         bin(op::subop, var(n, "x", 1), cx(num(1), num(2))),
         op::complexval,
         {2, -2}},
        {"sqr(complex(1,2))", un(op::square, cx(num(1), num(2))), op::complexval, {-3, 4}},
        {"deriv(complex0)", un(op::deriv, new Tree(op::complex0)), op::complex0, {}},
    };
    check(cases);

    // A derivative operator over a complex value splits into the operator of each part,
    // and the parts are real: Imag(div(grad(complex(x, y)))) is div(grad(y)) alone.  The
    // classified operators carry the class Complex, which the parts must not keep (they
    // would be taken for complex values again and split as x + i y).
    auto complex_class = [](Tree* t) {
        t->value_class = (uint8_t)ValueClass::Complex;
        return t;
    };
    Owned lap(simplified(
        un(op::imagpart,
           complex_class(
               un(op::vdiv, complex_class(un(op::grad, cx(var(n, "x", 1), var(n, "y", 2)))))))));
    ASSERT_EQ(lap->op, op::vdiv) << print(lap);
    // The class is checked at both levels, since each operator gets the class of its own real
    // result: a divergence is a scalar and a gradient a vector.
    EXPECT_EQ(lap->value_class, (uint8_t)ValueClass::Scalar);
    ASSERT_EQ(lap->c1()->op, op::grad) << print(lap);
    EXPECT_EQ(lap->c1()->value_class, (uint8_t)ValueClass::Vector);
    EXPECT_EQ(lap->c1()->c1()->op, op::varble);
    EXPECT_EQ(lap->c1()->c1()->index, 2);
}

TEST(SimplifierForms, VectorAndTensorProducts) {
    Names n;
    // The numbers are given row by row: (a, b) is the first row and (c, d) the second.
    auto t22 = [](double a, double b, double c, double d) {
        return ten({vec({num(a), num(b)}), vec({num(c), num(d)})});
    };
    // The order of the operands matters: T.v = (1*5 + 2*6, 3*5 + 4*6) = (17, 39), while v.T = (5*1
    // + 6*3, 5*2 + 6*4) = (23, 34). The cross product of two plane vectors is a scalar, 3*5 -
    // (-2)*2 = 19, and stays a subop because x and y are not constants. The plain product of two
    // vectors is the tensor of pairwise products, with rows (3, 4) and (6, 8).
    std::vector<Case> cases = {
        {"(1,2,3).(4,5,6)",
         bin(op::vdot, vec({num(1), num(2), num(3)}), vec({num(4), num(5), num(6)})),
         op::realval,
         {32}},
        {"(1,0,0)x(0,1,0)",
         bin(op::vcross, vec({num(1), num(0), num(0)}), vec({num(0), num(1), num(0)})),
         op::vector,
         {0, 0, 1}},
        {"(x,y)x(2,5)",
         bin(op::vcross, vec({var(n, "x", 1), var(n, "y", 2)}), vec({num(2), num(5)})),
         op::subop,
         {19}},
        {"magnitude(3,4)", un(op::vecleng, vec({num(3), num(4)})), op::realval, {5}},
        {"xcomp(x,y,1)",
         un(op::vxcomp, vec({var(n, "x", 1), var(n, "y", 2), num(1)})),
         op::varble,
         {3}},
        {"ycomp(null)", un(op::vycomp, new Tree(op::nullvector)), op::realzero, {0}},
        {"T.v", bin(op::vdot, t22(1, 2, 3, 4), vec({num(5), num(6)})), op::vector, {17, 39}},
        {"v.T", bin(op::vdot, vec({num(5), num(6)}), t22(1, 2, 3, 4)), op::vector, {23, 34}},
        {"T.T", bin(op::vdot, t22(1, 2, 3, 4), t22(5, 6, 7, 8)), op::tensor, {19, 22, 43, 50}},
        {"transpose", un(op::transposop, t22(1, 2, 3, 4)), op::tensor, {1, 3, 2, 4}},
        {"txy", un(op::txycomp, t22(1, 2, 3, 4)), op::realval, {2}},
        {"(1,2)+(3,x)",
         bin(op::addop, vec({num(1), num(2)}), vec({num(3), var(n, "x", 1)})),
         op::vector,
         {4, 5}},
        {"null-(1,2)",
         bin(op::subop, new Tree(op::nullvector), vec({num(1), num(2)})),
         op::vector,
         {-1, -2}},
        {"(1,2)*(3,4)",
         bin(op::mulop, vec({num(1), num(2)}), vec({num(3), num(4)})),
         op::tensor,
         {3, 4, 6, 8}},
        {"(2,4)/2", bin(op::divop, vec({num(2), num(4)}), num(2)), op::vector, {1, 2}},
        {"(0,0,0)", vec({num(0), num(0), num(0)}), op::nullvector, {}},
    };
    check(cases);
}

TEST(SimplifierForms, Errors) {
    Names n;
    // Hides the Case declared above within this test; here a tree goes with the message it must
    // raise.
    struct Case {
        Tree* t;
        const char* message;
    } cases[] = {
        {un(op::vecleng, vec({vec({num(1), num(2)}), num(3)})), "Vector components must be scalar"},
        {bin(op::addop, vec({num(1), num(2)}), vec({num(1), num(2), var(n, "x", 1)})),
         "Incompatible vector dimensions"},
        {bin(op::vcross, ten({vec({num(1), num(2)}), vec({num(3), num(4)})}),
             vec({num(1), num(2)})),
         "tensor <cross> vector is not implemented."},
        {bin(op::vmul, vec({num(1), num(2)}), ten({vec({num(1), num(2)}), vec({num(3), num(4)})})),
         "vector <cross> tensor is not implemented."},
    };
    for (Case& c : cases) {
        // the root survives the error
        Owned t(bin(op::addop, c.t, var(n, "y", 2)));
        // Made anew for each case, so that a run broken off by an exception leaves nothing behind
        // for the next one.
        Simplifier s(SimplifySettings{});
        uint8_t changed = 0;
        EXPECT_EQ(raised([&] { s.simplify(t.t, changed); }).second, c.message);
    }
    // These settings name no expand_vector_operator, so the gradient of an explicit vector cannot
    // be worked out and an error is raised. Just a part of the message is compared.
    Owned g(bin(op::addop, un(op::grad, vec({var(n, "x", 1), num(1)})), num(0)));
    Simplifier s(SimplifySettings{});
    uint8_t changed = 0;
    EXPECT_NE(
        raised([&] { s.simplify(g.t, changed); }).second.find("expansion of vector operators"),
        std::string::npos);
}

} // namespace

namespace {

TEST(SimplifierForms, ExplicitFormsOfWholeTrees) {
    Names n;
    auto x = [&] { return var(n, "x", 1); };
    // parameters 1: v = vector(x, 2); 2: T = tensor((1, 2), (3, x)); 3: c = complex(x, 1)
    Owned v(vec({x(), num(2)}));
    Owned T(ten({vec({num(1), num(2)}), vec({num(3), x()})}));
    Owned c(cx(x(), num(1)));
    SimplifySettings settings;
    // Lends out trees that v, T and c still own, and gives null for other numbers. The owners are
    // captured by reference, so they must live as long as these settings are in use.
    settings.definition = [&](int k) -> const Tree* {
        return k == 1 ? v.t : k == 2 ? T.t : k == 3 ? c.t : nullptr;
    };
    auto p = [&](int k) { return new Tree(op::param, k); };
    struct Form {
        const char* what;
        int code; // the form sought
        Tree* t;
        std::vector<double> want;
    };
    // At x = 3, v is (3, 2), so 2 * v + (1, 1) = (7, 5) and v / 2 = (1.5, 1). T has the rows (1,
    // 2) and (3, 3), which T + T doubles. The parameter nodes carry no value class here; the form
    // is asked for by the method called.
    std::vector<Form> cases = {
        {"v", op::vector, p(1), {3, 2}},
        {"-v", op::vector, un(op::negateop, p(1)), {-3, -2}},
        {"2*v+(1,1)",
         op::vector,
         bin(op::addop, bin(op::mulop, num(2), p(1)), vec({num(1), num(1)})),
         {7, 5}},
        {"v/2", op::vector, bin(op::divop, p(1), num(2)), {1.5, 1}},
        {"T", op::tensor, p(2), {1, 2, 3, 3}},
        {"T+T", op::tensor, bin(op::addop, p(2), p(2)), {2, 4, 6, 6}},
        {"c", op::complexval, p(3), {3, 1}},
        {"-c", op::complexval, un(op::negateop, p(3)), {-3, -1}},
        {"c+complex(1,1)", op::complexval, bin(op::addop, p(3), cx(num(1), num(1))), {4, 2}},
    };
    for (Form& f : cases) {
        Simplifier s(settings);
        // The form sought selects the method. simplify runs afterwards, so the operator and the
        // components checked are those of the folded result.
        Tree* r = f.code == op::vector   ? s.vectorize(f.t)
                  : f.code == op::tensor ? s.tensorize(f.t)
                                         : s.complexify(f.t);
        uint8_t changed = 0;
        Owned out(s.simplify(r, changed));
        ASSERT_EQ(out->op, f.code) << f.what << ": " << print(out);
        auto got = components(out);
        ASSERT_EQ(got.size(), f.want.size()) << f.what << ": " << print(out);
        for (size_t k = 0; k < got.size(); k++)
            EXPECT_NEAR(got[k], f.want[k], 1e-12) << f.what << ": " << print(out);
    }
    // a scalar stays what it is; a complex part that is itself complex is refused
    Simplifier s(settings);
    Owned scalar(s.vectorize(bin(op::mulop, x(), num(2))));
    EXPECT_EQ(scalar->op, op::mulop);
    Owned nested(cx(cx(num(1), num(2)), num(3)));
    // Any error will do: raised gives "<no exception>" only when nothing is thrown.
    EXPECT_NE(raised([&] { s.complexify(nested.t); }).second, "<no exception>");
}

} // namespace

namespace {

// curl(psi) of a scalar in a plane is the curl of vector(0, 0, psi): (dpsi/dy, -dpsi/dx, 0).
TEST(SimplifierForms, CurlOfAScalarInAPlane) {
    ctxs::Engine eng("CARTESIAN2");
    SimplifySettings settings;
    // Hands vector operators to the expander of eng, which is captured by reference and must
    // outlive the Simplifiers made from these settings.
    settings.expand_vector_operator = [&](Tree* t) { return eng.expander.expand_operator(t); };
    auto psi = [] { // x^2 y
        return bin(op::mulop, un(op::square, Tree::CoordTag(1)), Tree::CoordTag(2));
    };
    // Set before the Simplifier is made. In two dimensions a scalar argument of curl is accepted
    // and stands for the component normal to the plane.
    settings.dimension = 2;
    uint8_t changed = 0;
    Owned r(Simplifier(settings).simplify(un(op::vcurl, psi()), changed));
    ASSERT_EQ(r->op, op::vector) << print(r);
    EXPECT_EQ(changed, 1);
    interp::Env e;
    e.c[1] = 0.3;
    e.c[2] = 1.7;
    interp::Vec3 v = interp::evalv(r, e);
    // The first component is dpsi/dy = x^2 = 0.3 * 0.3 = 0.09, the second -dpsi/dx = -2xy = -1.02.
    EXPECT_NEAR(v[0], 0.09, 1e-6) << print(r);
    EXPECT_NEAR(v[1], -2 * 0.3 * 1.7, 1e-6) << print(r);
    EXPECT_NEAR(v[2], 0, 1e-12) << print(r);
    // Outside a plane a scalar has no such meaning, so curl insists on a vector.
    for (int dimension : {1, 3}) {
        settings.dimension = dimension;
        // The addop keeps the root in place when the curl below it raises the error, so t can
        // still release the tree.
        Owned t(bin(op::addop, un(op::vcurl, psi()), num(1)));
        EXPECT_EQ(raised([&] { Simplifier(settings).simplify(t.t, changed); }).second,
                  "Vector Argument Required")
            << dimension;
    }
}

// Selectors, lengths and sums reach explicit forms through definitions.
TEST(SimplifierForms, OperandsThatOnlyBecomeExplicitForms) {
    Names n;
    auto x = [&] { return var(n, "x", 1); };
    // parameters 1: v = vector(3, 4); 2: T = tensor((1, 2), (3, x))
    Owned v(vec({num(3), num(4)}));
    Owned T(ten({vec({num(1), num(2)}), vec({num(3), x()})}));
    SimplifySettings settings;
    settings.definition = [&](int k) -> const Tree* {
        return k == 1 ? v.t : k == 2 ? T.t : nullptr;
    };
    auto p = [&](int k, ValueClass c) {
        Tree* t = new Tree(op::param, k);
        // A parameter node does not show the shape of its definition. The class tells the
        // simplifier that a vector or tensor stands behind it before the definition is looked up.
        t->value_class = (uint8_t)c;
        return t;
    };
    auto V = [&] { return p(1, ValueClass::Vector); };
    auto M = [&] { return p(2, ValueClass::Tensor); };
    // At x = 3, T has the rows (1, 2) and (3, 3). Adding a tensor of ones gives 2, 3, 4, 4, and
    // ones minus T gives 0, -1, -2, -2. For T : T just the change of operator to vdot is checked,
    // with no component values.
    auto t22 = [](double a, double b, double c, double d) {
        return ten({vec({num(a), num(b)}), vec({num(c), num(d)})});
    };
    // values at x = 3
    check(
        {
            {"magnitude(v)", un(op::vecleng, V()), op::realval, {5}},
            {"ycomp(v)", un(op::vycomp, V()), op::realval, {4}},
            {"xcomp(2*v)", un(op::vxcomp, bin(op::mulop, num(2), V())), op::realval, {6}},
            {"tyy(T)", un(op::tyycomp, M()), op::varble, {3}},
            {"transpose(T)", un(op::transposop, M()), op::tensor, {1, 3, 2, 3}},
            {"T + tensor", bin(op::addop, M(), t22(1, 1, 1, 1)), op::tensor, {2, 3, 4, 4}},
            {"tensor - T", bin(op::subop, t22(1, 1, 1, 1), M()), op::tensor, {0, -1, -2, -2}},
            {"T : T", bin(op::mulmulop, M(), M()), op::vdot, {}},
        },
        settings);
    Simplifier s(settings);
    uint8_t changed = 0;
    // T has two rows of two, the other tensor three rows of one, so they cannot be added. The
    // outer addop again leaves rows with a root to own after the exception.
    Owned rows(bin(op::addop,
                   bin(op::addop, M(), ten({vec({num(1)}), vec({num(2)}), vec({num(3)})})),
                   num(0)));
    EXPECT_EQ(raised([&] { s.simplify(rows.t, changed); }).second,
              "Incompatible tensor dimensions");
    // The second term is a complex exponential, which has no tensor components, so tensorize
    // refuses the sum although its first term is a tensor.
    Owned complex(bin(op::addop, M(), un(op::cexpop, x())));
    EXPECT_NE(raised([&] { s.tensorize(complex.t); }).second.find("ILLEGAL OPERATOR"),
              std::string::npos);
}

} // namespace
