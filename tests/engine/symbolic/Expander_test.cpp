// Operator expansion: vector calculus in Cartesian and curvilinear systems against
// textbook forms, and element-by-element ARRAY and MATRIX expansion.
#include "symbolic/Expander.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "support/ExprContexts.h"
#include "support/TreeBuild.h"
#include "support/TreeInterp.h"

using namespace tb;

namespace {

Tree* coord(int n) {
    return Tree::CoordTag(n);
}
Tree* mul(Tree* a, Tree* b) {
    return bin(op::mulop, a, b);
}
// Without a third component the vector gets arity 2, which is not the same as a third component of
// 0: the divergence below accepts vec(a, b, num(0)) and refuses vec(a, b).
Tree* vec(Tree* a, Tree* b, Tree* c = nullptr) {
    Tree* v = tri(op::vector, a, b, c);
    if (!c) v->arity = 2;
    return v;
}
// The integer power a^n, with the exponent held in the node's index and not as a second child.
Tree* power(Tree* a, int n) {
    Tree* t = un(op::intpower, a);
    t->index = n;
    return t;
}
// Matches part of the message that raised() reports; the code in the first half of the pair is
// checked separately.
bool says(const std::pair<int, std::string>& r, const char* text) {
    return r.second.find(text) != std::string::npos;
}
// A point given by its three coordinates in the order of the system in use: at(0.6, 1.7, 0.3) is
// z, r, phi in XCYLINDER. Unknowns and the surface normal keep their defaults, so a test that
// needs a normal sets it afterwards.
interp::Env at(double c1, double c2, double c3 = 0) {
    interp::Env e;
    e.c[1] = c1;
    e.c[2] = c2;
    e.c[3] = c3;
    return e;
}

} // namespace

TEST(Expander, CartesianGradientAndDivergence) {
    ctxs::Engine eng("CARTESIAN2");
    Names n;
    Owned g(eng.expander.expand_vecops(un(op::grad, var(n, "U", 1))));
    ASSERT_EQ(g->op, op::vector) << print(g);
    // The gradient has three components even in a two-dimensional system, each an unresolved
    // derivative node tagged with its own direction.
    for (int k = 1; k <= 3; k++) {
        ASSERT_EQ(g->child(k)->op, op::deriv) << k;
        EXPECT_EQ(g->child(k)->tags[0], k);
        EXPECT_EQ(g->child(k)->c1()->op, op::varble);
    }
    // div(x^2 y, sin(x y), 3) = 2 x y + x cos(x y).
    Owned d(eng.expander.expand_vecops(
        un(op::vdiv, vec(mul(un(op::square, coord(1)), coord(2)),
                         un(op::sinop, mul(coord(1), coord(2))), num(3)))));
    const double x = 0.7, y = 1.1;
    // The expanded tree still holds derivative nodes, so the comparison allows 1e-7; the tests
    // that resolve them with differ_tree first can ask for far more. The value here is 1.54 + 0.7
    // cos 0.77, about 2.04.
    EXPECT_NEAR(interp::eval(d, at(x, y)), 2 * x * y + x * std::cos(x * y), 1e-7) << print(d);
    // A failed expansion leaves the tree it was given to its caller, who frees it.
    Owned deficient(un(op::vdiv, vec(coord(1), coord(2))));
    auto r = raised([&] { eng.expander.expand_vecops(deficient); });
    EXPECT_EQ(r.first, stop_parse);
    EXPECT_TRUE(says(r, "deficient vector dimension")) << r.second;
    // Compares the printed form with a freshly built twin, which shows that the failed call did
    // not leave the tree half rewritten.
    EXPECT_EQ(print(deficient), print(Owned(un(op::vdiv, vec(coord(1), coord(2))))));
    Owned scalar(un(op::vdiv, coord(1)));
    auto s = raised([&] { eng.expander.expand_vecops(scalar); });
    EXPECT_TRUE(says(s, "Divergence requires a Vector argument")) << s.second;
}

// In XCYLINDER (z, r, phi): div(a, b, c) = (dz(r a) + dr(r b) + dphi(c)) / r.
TEST(Expander, AxisymmetricDivergence) {
    ctxs::Engine eng("XCYLINDER");
    // a = z r^2, b = z^2 r, c = z phi: (r^3 + 2 z^2 r + z) / r = r^2 + 2 z^2 + z / r.
    Owned d(eng.expander.expand_vecops(
        un(op::vdiv, vec(mul(coord(1), un(op::square, coord(2))),
                         mul(un(op::square, coord(1)), coord(2)), mul(coord(1), coord(3))))));
    const double z = 0.6, r = 1.7;
    EXPECT_NEAR(interp::eval(d, at(z, r, 0.3)), r * r + 2 * z * z + z / r, 1e-7) << print(d);
    // With the derivatives resolved the value is exact.
    Owned exact(eng.diff.differ_tree(Tree::copy(d)));
    EXPECT_NEAR(interp::eval(exact, at(z, r, 0.3)), r * r + 2 * z * z + z / r, 1e-12)
        << print(exact);
}

TEST(Expander, Curl) {
    ctxs::Engine eng("CARTESIAN2");
    const double x = 0.4, y = 1.3;
    // curl(x y^2, x^3) = 3 x^2 - 2 x y.
    Owned c2(eng.expander.expand_vecops(
        un(op::vcurl, vec(mul(coord(1), un(op::square, coord(2))), power(coord(1), 3)))));
    EXPECT_NEAR(interp::eval(c2, at(x, y)), 3 * x * x - 2 * x * y, 1e-7) << print(c2);
    // A scalar s in two dimensions: curl(0, 0, s) = (dy s, -dx s, 0); s = x^2 y.
    Owned cs(eng.expander.expand_vecops(un(op::vcurl, mul(un(op::square, coord(1)), coord(2)))));
    ASSERT_EQ(cs->op, op::vector) << print(cs);
    const interp::Vec3 v = interp::evalv(cs, at(x, y));
    EXPECT_NEAR(v[0], x * x, 1e-7);
    EXPECT_NEAR(v[1], -2 * x * y, 1e-7);
    EXPECT_NEAR(v[2], 0, 1e-12);
    // A vector cut down to one component by its arity. Its curl is expected to be 0, not an error.
    Tree* one = tri(op::vector, coord(1), nullptr, nullptr);
    one->arity = 1;
    Owned c1(eng.expander.expand_vecops(un(op::vcurl, one)));
    EXPECT_EQ(interp::eval(c1, at(x, y)), 0.0);
    // Three components: curl(y z, x z, x y) = 0; curl(-y, x, 0) = (0, 0, 2).
    ctxs::Engine e3("CARTESIAN3");
    Owned c3(e3.expander.expand_vecops(
        un(op::vcurl, vec(un(op::negateop, coord(2)), coord(1), num(0)))));
    const interp::Vec3 w = interp::evalv(c3, at(x, y, 0.5));
    EXPECT_NEAR(w[0], 0, 1e-9);
    EXPECT_NEAR(w[1], 0, 1e-9);
    EXPECT_NEAR(w[2], 2, 1e-7);
}

// Laplacians of test functions against their closed forms, after the derivative nodes are
// resolved symbolically.
TEST(Expander, LaplaciansInEverySystemFamily) {
    // One function with its known Laplacian. f is a function so that the tree is built when its
    // case runs, and laplacian receives the coordinates in the order of the named system.
    struct Case {
        const char* system;
        const char* what;
        std::function<Tree*()> f;
        std::function<double(double, double, double)> laplacian;
        interp::Env point;
    } cases[] = {
        {"CARTESIAN2", "x^3 y^2", [] { return mul(power(coord(1), 3), un(op::square, coord(2))); },
         [](double x, double y, double) { return 6 * x * y * y + 2 * x * x * x; }, at(0.7, -1.2)},
        // Cylindrical (z, r): dzz f + (1/r) dr(r dr f); z^2 r^3 -> 2 r^3 + 9 z^2 r.
        {"XCYLINDER", "z^2 r^3", [] { return mul(un(op::square, coord(1)), power(coord(2), 3)); },
         [](double z, double r, double) { return 2 * r * r * r + 9 * z * z * r; },
         at(0.8, 1.4, 0.2)},
        // (r, z): r^2 z^2 -> 4 z^2 + 2 r^2.
        {"YCYLINDER", "r^2 z^2",
         [] { return mul(un(op::square, coord(1)), un(op::square, coord(2))); },
         [](double r, double z, double) { return 4 * z * z + 2 * r * r; }, at(1.3, 0.6, 0.1)},
        // (r, phi, z): r^2 cos(2 phi) is harmonic; r^3 z -> 9 r z.
        {"CYLINDER1", "r^2 cos 2phi",
         [] { return mul(un(op::square, coord(1)), un(op::cosop, mul(num(2), coord(2)))); },
         [](double, double, double) { return 0.0; }, at(1.3, 0.4, 0.7)},
        {"CYLINDER1", "r^3 z", [] { return mul(power(coord(1), 3), coord(3)); },
         [](double r, double, double z) { return 9 * r * z; }, at(1.3, 0.4, 0.7)},
        // Spherical (r, theta, phi): r^n Y_l -> (n(n+1) - l(l+1)) r^(n-2) Y_l.
        {"SPHERE3", "r^3 sin theta cos phi",
         [] {
             // With n = 3 and l = 1 the factor is 3 * 4 - 1 * 2 = 10, leaving 10 r times the same
             // angular part.
             return mul(power(coord(1), 3), mul(un(op::sinop, coord(2)), un(op::cosop, coord(3))));
         },
         [](double r, double t, double p) { return 10 * r * std::sin(t) * std::cos(p); },
         at(1.2, 0.9, 0.4)},
        {"SPHERE3", "r^2 cos theta",
         [] { return mul(un(op::square, coord(1)), un(op::cosop, coord(2))); },
         [](double, double t, double) { return 4 * std::cos(t); }, at(0.7, 1.1, 2.0)},
        {"SPHERE2", "r^2", [] { return un(op::square, coord(1)); },
         [](double, double, double) { return 6.0; }, at(0.7, 1.1, 2.0)},
    };
    for (Case& k : cases) {
        // Each case needs an engine of its own, since the coordinate system is chosen when the
        // engine is constructed.
        ctxs::Engine eng(k.system);
        // Expansion comes first, turning del2 into scale factors and derivative nodes, and
        // differ_tree then resolves those nodes. The sample points keep r, and sin theta in the
        // spherical cases, away from 0, where the curvilinear factors divide.
        Owned l(eng.diff.differ_tree(eng.expander.expand_vecops(un(op::del2, k.f()))));
        const interp::Env& e = k.point;
        EXPECT_NEAR(interp::eval(l, e), k.laplacian(e.c[1], e.c[2], e.c[3]), 1e-10)
            << k.system << " " << k.what << ": " << print(l);
    }
}

TEST(Expander, VectorLaplacianAndGradient) {
    // Cartesian: the vector of component Laplacians.
    ctxs::Engine eng("CARTESIAN2");
    // The expansion stops at one del2 node per component and does not open them further, so the
    // test looks at the operators and evaluates nothing.
    Owned l(eng.expander.expand_vecops(
        un(op::del2, vec(power(coord(1), 3), mul(coord(1), coord(2)), num(1)))));
    ASSERT_EQ(l->op, op::vector) << print(l);
    for (int k = 1; k <= 3; k++)
        EXPECT_EQ(l->child(k)->op, op::del2) << k;
    // XCYLINDER (z, r, phi), V = (z, r, z r): rows along z and r are plain derivatives; the
    // row along phi holds the unit-vector terms (0, -c/r, b/r).
    ctxs::Engine cyl("XCYLINDER");
    Owned g(
        cyl.expander.expand_vecops(un(op::grad, vec(coord(1), coord(2), mul(coord(1), coord(2))))));
    ASSERT_EQ(g->op, op::tensor) << print(g);
    const interp::Env e = at(0.5, 2.0, 0.3);
    // At z = 0.5, r = 2 the vector is (0.5, 2, 1). Its derivative along z is (1, 0, r) = (1, 0, 2)
    // and along r (0, 1, z) = (0, 1, 0.5). Nothing depends on phi, so the last row comes from the
    // turning unit vectors alone: (0, -1/2, 2/2).
    const interp::Vec3 expected[3] = {{1, 0, 2}, {0, 1, 0.5}, {0, -0.5, 1}};
    for (int k = 1; k <= 3; k++) {
        // The tensor is checked a row at a time, as a row is a plain vector that evalv can read.
        // The row is copied because g still owns it.
        Owned row(cyl.diff.differ_tree(Tree::copy(g->child(k))));
        const interp::Vec3 got = interp::evalv(row, e);
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(got[j], expected[k - 1][j], 1e-12) << "row " << k << " column " << j + 1;
    }
}

// In XCYLINDER (z, r, phi) the vector Laplacian is div grad V: for V = (V_z, V_r, 0) without
// angle dependence, (del2 V_z, del2 V_r - V_r / r^2, 0).
TEST(Expander, AxisymmetricVectorLaplacian) {
    // The cases separate the scalar Laplacian from the -V_r / r^2 term. At r = 2, r^2 e_r gives 4
    // - 1 = 3, while r^2 e_z keeps the full 4 because the term does not apply along the axis. For
    // r e_r the two parts cancel, 1/2 - 2/4 = 0, and for z^2 r e_r they leave 4 + 0.125 - 0.125 =
    // 4.
    struct Case {
        const char* what;
        std::function<Tree*()> v;
        interp::Vec3 expected; // at z = 0.5, r = 2
    } cases[] = {
        {"r e_r", [] { return vec(num(0), coord(2), num(0)); }, {0, 0, 0}},
        {"r^2 e_r", [] { return vec(num(0), un(op::square, coord(2)), num(0)); }, {0, 3, 0}},
        {"r^2 e_z", [] { return vec(un(op::square, coord(2)), num(0), num(0)); }, {4, 0, 0}},
        // z^2 r e_r: del2(z^2 r) = 2 r + z^2 / r, minus z^2 r / r^2.
        {"z^2 r e_r",
         [] { return vec(num(0), mul(un(op::square, coord(1)), coord(2)), num(0)); },
         {0, 4, 0}},
    };
    for (Case& k : cases) {
        ctxs::Engine eng("XCYLINDER");
        Owned l(eng.diff.differ_tree(eng.expander.expand_vecops(un(op::del2, k.v()))));
        ASSERT_EQ(l->op, op::vector) << k.what << ": " << print(l);
        interp::Vec3 got{};
        // An exception from the interpreter is reported with the case and its tree, and the loop
        // goes on. The explicit failure is needed: got stays all zero, which would match the
        // expected values of the first case.
        try {
            got = interp::evalv(l, at(0.5, 2.0, 0.3));
        } catch (const std::exception& x) {
            ADD_FAILURE() << k.what << ": " << x.what() << " in " << print(l);
        }
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(got[j], k.expected[j], 1e-12) << k.what << " component " << j + 1;
    }
}

TEST(Expander, GradientOnEmbeddedSurfaceIsTangential) {
    ctxs::Engine eng("CARTESIAN3");
    // Must be set before the expansion, because the flag decides whether the normal part is taken
    // out of the gradient.
    eng.problem.embedded = true;
    // f = x^2 + y z: full gradient (2x, z, y).
    Owned g(eng.diff.differ_tree(eng.expander.expand_vecops(
        un(op::grad, bin(op::addop, un(op::square, coord(1)), mul(coord(2), coord(3)))))));
    interp::Env e = at(0.3, 0.8, -0.5);
    // A unit normal, 0.36 + 0.64 = 1, as the projection v - n (n . v) requires.
    e.normal = {0.6, 0, 0.8};
    const interp::Vec3 v = interp::evalv(g, e);
    const interp::Vec3 full = {0.6, -0.5, 0.8};
    // The normal part of (0.6, -0.5, 0.8) is 0.36 + 0.64 = 1, so the tangential gradient comes to
    // (0, -0.5, 0). The last check confirms that nothing is left along the normal.
    const double nf = 0.6 * full[0] + 0.8 * full[2];
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(v[i], full[i] - e.normal[i] * nf, 1e-12) << i;
    EXPECT_NEAR(0.6 * v[0] + 0.8 * v[2], 0, 1e-12);
}

// The body of the definition is expanded in place, under the same node. If expansion put a new
// node there, the reference's target pointer would be left aiming at the old one, which is why the
// test compares addresses and not printed text.
TEST(Expander, SharedDefinitionsStayShared) {
    ctxs::Engine eng("CARTESIAN2");
    Tree* def = un(op::subdef, un(op::vdiv, vec(coord(1), coord(2), num(0))));
    def->index = 1;
    Tree* ref = new Tree(op::subref, 1);
    ref->set_target(def);
    Owned t(eng.expander.expand_vecops(bin(op::addop, def, ref)));
    ASSERT_EQ(t->op, op::addop);
    EXPECT_EQ(t->c1(), def);
    EXPECT_EQ(t->c2()->target(), def);
    // Copies only the body, since t owns the definition. The divergence of (x, y, 0) is 1 + 1 = 2.
    Owned plain(eng.diff.differ_tree(Tree::copy(def->c1())));
    EXPECT_EQ(interp::eval(plain, at(1, 1)), 2.0) << print(plain);
}

TEST(Expander, DotAndCrossProductsOfVectorSums) {
    ctxs::Engine eng("CARTESIAN3");
    // (x, y, 1) . ((y, 0, 1) + (0, x, 1)) = 2 x y + 2.
    Owned dot(eng.expander.expand_vecops(
        bin(op::vdot, vec(coord(1), coord(2), num(1)),
            bin(op::addop, vec(coord(2), num(0), num(1)), vec(num(0), coord(1), num(1))))));
    const double x = 0.3, y = -1.7;
    EXPECT_NEAR(interp::eval(dot, at(x, y, 0)), 2 * x * y + 2, 1e-14) << print(dot);
    // (x, y, 0) x (2 (0, 0, 1)) = (2 y, -2 x, 0).
    Owned cross(eng.expander.expand_vecops(bin(op::vcross, vec(coord(1), coord(2), num(0)),
                                               mul(num(2), vec(num(0), num(0), num(1))))));
    const interp::Vec3 c = interp::evalv(cross, at(x, y, 0));
    EXPECT_NEAR(c[0], 2 * y, 1e-14) << print(cross);
    EXPECT_NEAR(c[1], -2 * x, 1e-14);
    EXPECT_NEAR(c[2], 0, 1e-14);
}

TEST(Expander, ShapeErrorsAndChecks) {
    ctxs::Engine eng("CARTESIAN2");
    Owned bad(vec(coord(1), vec(coord(1), coord(2))));
    auto r = raised([&] { eng.expander.check_vectors(bad); });
    EXPECT_TRUE(says(r, "a vector must have scalar components")) << r.second;
    Owned good(bin(op::addop, vec(coord(1), coord(2)), vec(num(1), num(2))));
    // raised() reports -1 when nothing was raised, so a sum of two proper vectors passes the
    // check.
    EXPECT_EQ(raised([&] { eng.expander.check_vectors(good); }).first, -1);
    // combine_xyz in two dimensions: integral(v1 + w1) tagged 1 plus integral(v2 + w2) tagged 2.
    Owned v(vec(coord(1), num(2)));
    Owned w(vec(num(3), coord(2)));
    // combine_xyz pairs the components of two vectors and wraps each sum in the given operator,
    // tagged with its direction. v and w stay with their holders. At (5, 7) the operands are 5 + 3
    // = 8 and 2 + 7 = 9.
    Owned sum(eng.expander.combine_xyz(v, w, op::integral, 1));
    ASSERT_EQ(sum->op, op::addop) << print(sum);
    for (int k = 1; k <= 2; k++) {
        const Tree* term = sum->child(k);
        ASSERT_EQ(term->op, op::integral);
        EXPECT_EQ(term->index, 1);
        EXPECT_EQ(term->tags[0], k);
    }
    EXPECT_EQ(interp::eval(sum->c1()->c1(), at(5, 7)), 8.0);
    EXPECT_EQ(interp::eval(sum->c2()->c1(), at(5, 7)), 9.0);
}

namespace {

void fill_array(TreeVector& a, std::initializer_list<Tree*> xs) {
    for (Tree* t : xs)
        a.push(t);
}
// Rows are filled one by one and may differ in length, which is how the ragged matrix of the
// failure cases is made.
void fill_matrix(TreeVectorList& m, std::initializer_list<std::initializer_list<double>> rows) {
    for (auto& r : rows) {
        TreeVector& row = m.row(m.add_row());
        for (double x : r)
            row.push(num(x));
    }
}
// Evaluates the elements in order. The expression lists count from 1, so the loop runs to count
// inclusive.
std::vector<double> values(const TreeVector& v, const interp::Env& e) {
    std::vector<double> r;
    for (int i = 1; i <= v.count; i++)
        r.push_back(interp::eval(v[i], e));
    return r;
}

} // namespace

TEST(Expander, ArraysAndMatrices) {
    ctxs::Engine eng("CARTESIAN2");
    // At the point (10, 20) array 1 is (10, 2, 20) and array 3 is (1, -1, 2). Array 2 has four
    // elements so that its length fits none of the others.
    fill_array(eng.problem.arrays[1], {coord(1), num(2), coord(2)});
    fill_array(eng.problem.arrays[2], {num(1), num(2), num(3), num(4)});
    fill_array(eng.problem.arrays[3], {num(1), num(-1), num(2)});
    fill_matrix(eng.problem.matrices[1], {{1, 2, 3}, {4, 5, 6}});
    fill_matrix(eng.problem.matrices[2], {{1, 2}, {3, 4}});
    fill_matrix(eng.problem.matrices[3], {{1, 2}, {3, 4, 5}});
    auto arr = [](int n) { return new Tree(op::arrayref, n); };
    auto mat = [](int n) { return new Tree(op::matrixref, n); };
    const interp::Env e = at(10, 20);

    // Reused for all the calls that follow: each expansion replaces the earlier contents, so the
    // lists compared below never grow.
    TreeVector out;
    Owned plus(bin(op::addop, arr(1), num(2)));
    EXPECT_EQ(eng.expander.expand_array(out, plus), (int)ValueClass::Array);
    EXPECT_EQ(values(out, e), (std::vector<double>{12, 4, 22}));
    // The scalar stands on the left and subtraction is not symmetric: 1 - 10 = -9 shows that the
    // operand order survives the expansion.
    Owned left(bin(op::subop, num(1), arr(1)));
    eng.expander.expand_array(out, left);
    EXPECT_EQ(values(out, e), (std::vector<double>{-9, -1, -19}));
    // The plain product goes element by element, 10 * 1, 2 * -1 and 20 * 2; it is not a dot
    // product.
    Owned both(bin(op::mulop, arr(1), arr(3)));
    eng.expander.expand_array(out, both);
    EXPECT_EQ(values(out, e), (std::vector<double>{10, -2, 40}));
    Owned sine(un(op::sinop, arr(3)));
    eng.expander.expand_array(out, sine);
    EXPECT_DOUBLE_EQ(values(out, e)[1], std::sin(-1.0));
    // M (2 x 3) ** a (3): the row sums of M(i, k) a_k.
    Owned product(bin(op::mulmulop, mat(1), arr(3)));
    eng.expander.expand_array(out, product);
    EXPECT_EQ(values(out, e), (std::vector<double>{5, 11}));
    // A null tree is not an error; it is reported as a value of unknown class.
    EXPECT_EQ(eng.expander.expand_array(out, nullptr), (int)ValueClass::Unknown);

    // Expressions whose shapes do not fit. matrix selects which of the two expansion functions is
    // called, and message is the part of the error that names the mismatch.
    struct Bad {
        const char* what;
        Tree* t;
        bool matrix;
        const char* message;
    } bad[] = {
        {"array lengths 3 and 4", bin(op::addop, arr(1), arr(2)), false, "ARRAY Length Mismatch"},
        {"matrix 2x3 times array 4", bin(op::mulmulop, mat(1), arr(2)), false,
         "MATRIX/ARRAY Length Mismatch"},
        {"matrix 2x2 times array 3", bin(op::mulmulop, mat(2), arr(1)), false,
         "MATRIX/ARRAY Length Mismatch"},
        {"ragged matrix times array", bin(op::mulmulop, mat(3), arr(1)), false,
         "MATRIX/ARRAY Length Mismatch"},
        {"matrices 2x3 and 2x2", bin(op::addop, mat(1), mat(2)), true, "MATRIX Length Mismatch"},
        {"matrices of other row lengths", bin(op::subop, mat(2), mat(3)), true,
         "MATRIX Length Mismatch"},
        {"transpose of 2x3", un(op::transposop, mat(1)), true, "MATRIX Length Mismatch"},
        {"power of matrices", bin(op::powerop, mat(2), mat(2)), true,
         "Operator cannot be expanded by Element"},
        {"array of a coordinate", coord(1), false, "ILLEGAL OPERATOR"},
    };
    for (Bad& b : bad) {
        // The expansion does not take over the tree, not even when it raises, so the holder frees
        // it after each case.
        Owned t(b.t);
        TreeVector av;
        TreeVectorList mv;
        auto r = raised([&] {
            if (b.matrix)
                eng.expander.expand_matrix(mv, t);
            else
                eng.expander.expand_array(av, t);
        });
        EXPECT_EQ(r.first, stop_parse) << b.what;
        EXPECT_TRUE(says(r, b.message)) << b.what << ": " << r.second;
    }

    TreeVectorList m;
    Owned tr(un(op::transposop, mat(2)));
    EXPECT_EQ(eng.expander.expand_matrix(m, tr), (int)ValueClass::Matrix);
    ASSERT_EQ(m.count, 2);
    EXPECT_EQ(values(m.row(1), e), (std::vector<double>{1, 3}));
    EXPECT_EQ(values(m.row(2), e), (std::vector<double>{2, 4}));
    // The coordinate is 10 at this point, so the second row (4, 5, 6) becomes (40, 50, 60).
    Owned scaled(bin(op::mulop, coord(1), mat(1)));
    eng.expander.expand_matrix(m, scaled);
    EXPECT_EQ(values(m.row(2), e), (std::vector<double>{40, 50, 60}));
    // The right operand is itself a matrix expression and has to be expanded before the
    // subtraction: (3, 4) - (1.5, 2) = (1.5, 2).
    Owned diff(bin(op::subop, mat(2), bin(op::divop, mat(2), num(2))));
    eng.expander.expand_matrix(m, diff);
    EXPECT_EQ(values(m.row(2), e), (std::vector<double>{1.5, 2}));
}

// The simplifier hands vector operators over explicit vectors to the expander when
// the analysis connects them, and refuses them when it does not.
TEST(Expander, SimplifierExpandsVectorOperatorsThroughTheHook) {
    ctxs::Engine eng("CARTESIAN2");
    SimplifySettings with;
    // The hook refers to eng by reference, so the engine must outlive every Simplifier that is
    // made from these settings.
    with.expand_vector_operator = [&](Tree* node) { return eng.expander.expand_operator(node); };
    // Builds a new tree on each call, because a successful simplify consumes the one it is given
    // and the test needs a second for the refusal.
    auto dx_of_vector = [] {
        Tree* d = un(op::deriv, vec(mul(coord(1), coord(1)), un(op::sinop, coord(2))));
        d->tags[0] = 1;
        return d;
    };
    uint8_t changed = 0;
    Owned r(Simplifier(with).simplify(dx_of_vector(), changed));
    // The derivative has moved inside the vector, to its components: (d(x x)/dx, d(sin y)/dx) =
    // (2x, 0), or (0.6, 0) here.
    ASSERT_EQ(r->op, op::vector) << print(r);
    const double x = 0.3, y = 1.7;
    interp::Vec3 v = interp::evalv(r, at(x, y));
    EXPECT_NEAR(v[0], 2 * x, 1e-6) << print(r);
    EXPECT_NEAR(v[1], 0, 1e-6) << print(r);
    // div(vector(x y, y^2, 0)) through the same hook: y + 2 y.
    Owned d(Simplifier(with).simplify(
        un(op::vdiv, vec(mul(coord(1), coord(2)), mul(coord(2), coord(2)), num(0))), changed));
    EXPECT_NEAR(interp::eval(d, at(x, y)), 3 * y, 1e-6) << print(d);
    // Refused, the tree stays whole and the caller's.
    Tree* refused = dx_of_vector();
    auto missing = raised([&] { Simplifier(SimplifySettings{}).simplify(refused, changed); });
    Tree::free_tree(&refused);
    // The missing hook stops with stop_exec, unlike the shape errors above, which stop with
    // stop_parse.
    EXPECT_EQ(missing.first, stop_exec);
    EXPECT_TRUE(says(missing, "needs the expansion of vector operators")) << missing.second;
}
