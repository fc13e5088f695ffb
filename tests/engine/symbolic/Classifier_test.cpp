// Value classes, right-hand-side classes and orders of expression trees.
#include "symbolic/Classifier.h"

#include <gtest/gtest.h>

#include <map>

#include "support/TreeBuild.h"

using namespace tb;

namespace {

// A context whose answers come from plain fields and maps, so a test changes an answer by setting
// a field. The trees in params, functions and fits belong to the context and go with it, so one
// tree must not be put into two of the maps.
struct Problem : ClassifierContext {
    int dim = 2;
    bool complex_eigen = false;
    bool moving = false;
    std::map<int, Tree*> params, functions, fits;
    // Maps a table number to its three coordinate codes. Code 0 classes as constant, so a place
    // filled with 0 does not raise the class of the table.
    std::map<int, std::array<int, 3>> tables;
    ~Problem() override {
        for (auto* m : {&params, &functions, &fits})
            for (auto& [n, t] : *m)
                Tree::free_tree(&t);
    }
    int dimension() const override { return dim; }
    bool complex_eigenvalues() const override { return complex_eigen; }
    bool moving_mesh() const override { return moving; }
    bool transfer_given(int transfer, int) const override { return transfer == 1; }
    Tree* parameter_definition(int n) const override { return find(params, n); }
    Tree* function_definition(int n) const override { return find(functions, n); }
    Tree* fit_definition(int n, int) const override { return find(fits, n); }
    int table_coordinate(int n, int k) const override {
        auto it = tables.find(n);
        return it == tables.end() ? 0 : it->second[k - 1];
    }
    uint8_t array_rhs_class(int) const override { return RhsConstant; }
    Tree* element = nullptr; // what an index selects (owned by the test)
    Tree* indexed_element(const Tree*) override { return element; }
    bool uses_regional_parameter(const Tree*) const override { return false; }
    Tree* complexify(Tree* operand) override { return bin(op::complexval, operand, num(0)); }
    static Tree* find(const std::map<int, Tree*>& m, int n) {
        auto it = m.find(n);
        return it == m.end() ? nullptr : it->second;
    }
};

Tree* u(Names& n) {
    return var(n, "U", 1);
}
// tri makes a node with three children and the arity is then cut to 2, which leaves a vector of
// two components. The Z-component check further down relies on this: asking such a vector for its
// third component has to fail.
Tree* vec(Tree* a, Tree* b) {
    Tree* v = tri(op::vector, a, b, nullptr);
    v->arity = 2;
    return v;
}
Tree* cplx() {
    return bin(op::complexval, num(1), num(2));
}
Tree* tagged(Tree* t, int t1, int t2 = 0) {
    t->tags[0] = (uint8_t)t1;
    t->tags[1] = (uint8_t)t2;
    return t;
}

} // namespace

TEST(Classifier, ValueClasses) {
    Names n;
    Problem p;
    Classifier c(p);
    // Builds a new tree at each call. The vectors end up in different case trees that are freed
    // one by one, so a shared vector would be freed more than once.
    auto v = [&] { return vec(par(n, "A"), par(n, "B")); };
    // 0 is the scalar class. A product of two vectors and the gradient raise the rank, the
    // divergence lowers it (tensor to vector, vector to scalar), and a complex operand of curl
    // gives a complex vector.
    struct Case {
        const char* what;
        Tree* t;
        int expected;
    } cases[] = {
        {"2^3", bin(op::powerop, num(2), num(3)), 0},
        {"vector*vector", bin(op::mulop, v(), v()), (int)ValueClass::Tensor},
        {"vector/complex", bin(op::divop, v(), cplx()), (int)ValueClass::Vector},
        {"scalar/matrix", bin(op::divop, num(1), new Tree(op::matrixref)), (int)ValueClass::Matrix},
        {"matrix*array", bin(op::mulop, new Tree(op::matrixref), new Tree(op::arrayref)),
         (int)ValueClass::Array},
        {"grad scalar", un(op::grad, par(n, "A")), (int)ValueClass::Vector},
        {"grad vector", un(op::grad, v()), (int)ValueClass::Tensor},
        {"div tensor", un(op::vdiv, un(op::grad, v())), (int)ValueClass::Vector},
        {"div vector", un(op::vdiv, v()), 0},
        {"curl of complex", un(op::vcurl, cplx()), (int)ValueClass::CxVector},
        {"curl of complex vector", un(op::vcurl, un(op::vcurl, cplx())), (int)ValueClass::CxVector},
        {"curl of vector", un(op::vcurl, v()), (int)ValueClass::Vector},
        {"cross in 2-D", bin(op::vcross, v(), v()), 0},
        {"dot", bin(op::vdot, v(), v()), 0},
        {"square of vector", un(op::square, v()), 0},
        {"string", Tree::new_string("s", TextLoc()), (int)ValueClass::String},
        {"point", new Tree(DPoint3{1, 2, 3}, TextLoc()), (int)ValueClass::Point},
        {"real of scalar via complex form", un(op::realpart, par(n, "A")), 0},
        {"if", tri(op::ifthen, v(), v(), bin(op::ltnop, par(n, "A"), num(0))),
         (int)ValueClass::Vector},
        {"length", un(op::vecleng, v()), 0},
    };
    for (Case& k : cases) {
        EXPECT_EQ(c.classify_value(k.t), k.expected) << k.what;
        EXPECT_EQ(k.t->value_class, k.expected) << k.what;
        Tree::free_tree(&k.t);
    }
    EXPECT_EQ(c.classify_value(nullptr), 9);

    // The classifier was built while dim was 2, so these checks also show that it asks the context
    // for the dimension when it classifies. The same cross product is a scalar in 2-D and a vector
    // in 3-D.
    p.dim = 3;
    Owned cross(bin(op::vcross, v(), v()));
    EXPECT_EQ(c.classify_value(cross), (int)ValueClass::Vector);
    p.dim = 1;
    Owned div(un(op::vdiv, un(op::grad, v())));
    EXPECT_EQ(c.classify_value(div), 0);
}

TEST(Classifier, ValueErrors) {
    Names n;
    Problem p;
    Classifier c(p);
    auto v = [&] { return vec(par(n, "A"), par(n, "B")); };
    // ifthen holds its condition as the third child, after the two branches. A vector in third
    // place therefore fails as a condition that is not scalar, while a scalar and a vector branch
    // fail as a mismatched pair.
    struct Case {
        Tree* t;
        const char* message;
    } cases[] = {
        {bin(op::mulmulop, num(2), num(3)),
         "Version 6 and later allow only ^ as the exponentiation operator."},
        {bin(op::addop, v(), cplx()),
         "The Add Operation is undefined for the pair (Vector,Complex)\n"},
        {tri(op::ifthen, num(1), num(2), v()), "RESULT IS NOT SCALAR"},
        {tri(op::ifthen, num(1), v(), num(1)),
         "The If Operation is undefined for the pair (Scalar,Vector)\n"},
        {bin(op::maxop, v(), num(1)), "RESULT IS NOT SCALAR"},
        {tri(op::pointval, v(), num(1), num(2)), "Scalar Argument Required"},
        {bin(op::muladdop, num(1), num(2)),
         "Expression Classifier has encountered\nan ILLEGAL OPERATOR (Dot Product)"},
    };
    for (Case& k : cases) {
        k.t->loc = TextLoc(nullptr, 3, 12, 5, 12);
        auto [category, message] = raised([&] { c.classify_value(k.t); });
        EXPECT_EQ(category, stop_parse) << k.message;
        EXPECT_EQ(message, k.message);
        Tree::free_tree(&k.t);
    }
}

TEST(Classifier, RightHandSideClasses) {
    Names n;
    Problem p;
    p.params[7] = bin(op::mulop, num(2), new Tree(op::coordop, 1));
    p.tables[2] = {1, 0, 0};
    // Table 3 depends on codes 1 and 5. Code 1 alone gives RhsGiven, as table 2 shows, so the
    // RhsUnknown expected for table 3 comes from code 5 and outweighs the given coordinate.
    p.tables[3] = {1, 5, 0};
    Classifier c(p);
    // Operators combine classes in their own ways. The product of an unknown and lambda is
    // RhsEigen, yet their sum or difference is RhsUnknown, and undef turns a product or a sum into
    // RhsNone. The if case has constant branches, so its RhsUnknown comes from the condition.
    struct Case {
        const char* what;
        Tree* t;
        int expected;
    } cases[] = {
        {"u*lambda", bin(op::mulop, u(n), new Tree(op::Lambda)), RhsEigen},
        {"u+lambda", bin(op::addop, u(n), new Tree(op::Lambda)), RhsUnknown},
        {"u-lambda", bin(op::subop, new Tree(op::Lambda), u(n)), RhsUnknown},
        {"with undef", bin(op::mulop, u(n), new Tree(op::undef)), RhsNone},
        {"sum with undef", bin(op::addop, new Tree(op::Lambda), new Tree(op::undef)), RhsNone},
        {"constant", bin(op::addop, num(1), num(2)), RhsConstant},
        {"coordinate", un(op::sinop, new Tree(op::coordop, 1)), RhsGiven},
        {"parameter of x", new Tree(op::param, 7), RhsGiven},
        {"table of x", new Tree(op::tableval, 2), RhsGiven},
        {"table of a variable", new Tree(op::tableval, 3), RhsUnknown},
        {"integral", un(op::integral, num(1)), RhsGiven},
        {"if", tri(op::ifthen, num(1), num(2), bin(op::ltnop, u(n), num(0))), RhsUnknown},
        {"point of constants", new Tree(DPoint3{1, 2, 3}, TextLoc()), RhsConstant},
        {"transfer field", new Tree(op::xferval, 1), RhsGiven},
        {"transfer constant", new Tree(op::xferval, 2), RhsConstant},
        {"variable array element", un(op::varrayix, num(1)), RhsUnknown},
        {"volume jacobian", new Tree(op::voljac), RhsGiven},
    };
    for (Case& k : cases) {
        EXPECT_EQ(c.classify_rhs(k.t), k.expected) << k.what;
        EXPECT_EQ(k.t->rhs_class, k.expected) << k.what;
        Tree::free_tree(&k.t);
    }
    p.moving = true;
    EXPECT_EQ(c.classify_rhs(Owned(new Tree(op::voljac))), RhsUnknown);
}

TEST(Classifier, VectorAndTensorComponents) {
    Names n;
    Problem p;
    Classifier c(p);
    Owned y(un(op::vycomp, vec(num(1), u(n))));
    EXPECT_EQ(c.classify_rhs(y), RhsUnknown);
    EXPECT_EQ(y->c1()->rhs_class, RhsUnknown); // written into the vector node too
    Owned x(un(op::vxcomp, vec(num(1), u(n))));
    EXPECT_EQ(c.classify_rhs(x), RhsUnknown); // the whole operand
    Owned z(un(op::vzcomp, vec(num(1), u(n))));
    z->c1()->loc = TextLoc(nullptr, 1, 4, 2, 4);
    auto [category, message] = raised([&] { c.classify_rhs(z); });
    EXPECT_EQ(category, stop_parse);
    EXPECT_EQ(message, "Illegal Z-Component");

    // tyx selects the second row and first column, which is u. The other eight entries are
    // constants, so the zz check on the same tensor has to look past u to give RhsConstant.
    Owned t(un(op::tyxcomp, tri(op::tensor, tri(op::vector, num(1), num(2), num(3)),
                                tri(op::vector, u(n), num(5), num(6)),
                                tri(op::vector, num(7), num(8), num(9)))));
    EXPECT_EQ(c.classify_rhs(t), RhsUnknown);
    Owned tz(un(op::tzzcomp, t->c1()));
    // tz now holds the tensor as well, so t has to let go of it before both are destroyed, or it
    // would be freed twice.
    t->slot(1) = nullptr;
    EXPECT_EQ(c.classify_rhs(tz), RhsConstant);
}

TEST(Classifier, Orders) {
    Names n;
    Problem p;
    Classifier c(p);
    Owned dt(new Tree(op::vardot, 1, n.get("U")));
    EXPECT_EQ(c.classify_torder(dt), 1);
    // Two time tags count as two orders. In ddt the tag on the derivative adds to the order of its
    // operand: 1 for vardot plus 1 for the tag gives 2.
    Owned twice(tagged(u(n), time_tag, time_tag));
    EXPECT_EQ(c.classify_torder(twice), 2);
    Owned ddt(tagged(un(op::deriv, new Tree(op::vardot, 1, n.get("U"))), time_tag));
    EXPECT_EQ(c.classify_torder(ddt), 2);

    // u*dx(v): the larger order, not the sum.
    Owned prod(bin(op::mulop, u(n), tagged(un(op::deriv, var(n, "V", 2)), 1)));
    EXPECT_EQ(c.classify_xorder(prod), 1);
    EXPECT_EQ(prod->c2()->c1()->rhs_class, RhsUnknown); // the operand is classified on the way
    // Orders add up through nested derivatives: one tag on u and two on deriv give 1 + 2 = 3.
    Owned dxy(tagged(un(op::deriv, tagged(u(n), 1)), 1, 2));
    EXPECT_EQ(c.classify_xorder(dxy), 3);
    Owned dcoord(tagged(un(op::deriv, new Tree(op::coordop, 1)), 1));
    EXPECT_EQ(c.classify_xorder(dcoord), 0); // not a derivative of an unknown
    Owned bad(tagged(un(op::deriv, new Tree(op::undef)), 1));
    EXPECT_EQ(raised([&] { c.classify_xorder(bad); }).second, "UNCLASSIFIABLE EXPRESSION");
    Owned integ(un(op::integral, u(n)));
    EXPECT_EQ(raised([&] { c.classify_torder(integ); }).first, stop_parse);
}

TEST(Classifier, UserFunctionsClassifyTheirArgumentsInFrames) {
    Names n;
    Problem p;
    // F(a) = a * 2, with a the first argument of function 5.
    p.functions[5] = bin(op::mulop, new Tree(op::fargop, 5 * 16 + 1), num(2));
    Classifier c(p);
    auto call = [&](Tree* arg) {
        Tree* f = un(op::function, bin(op::argchain, arg, new Tree(op::realzero)));
        f->index = 5;
        return f;
    };
    Owned fv(call(vec(num(1), num(2))));
    EXPECT_EQ(c.classify_value(fv), (int)ValueClass::Vector);
    // The time tag sits on the argument and not in the body, so order 1 is found by going from the
    // fargop to the argument of the current call.
    Owned fu(call(tagged(u(n), time_tag)));
    EXPECT_EQ(c.classify_rhs(fu), RhsUnknown);
    EXPECT_EQ(c.classify_torder(fu), 1);
    // 9 * 16 + 1 = 145 names argument 1 of function 9. No call of function 9 surrounds it, so
    // there is no argument to take a class from.
    Owned orphan(new Tree(op::fargop, 9 * 16 + 1));
    EXPECT_EQ(c.classify_rhs(orphan), RhsNone);
    // A call of a function that has no definition is of unknown value and of no class.
    Owned undefined(call(num(1)));
    undefined->index = 6;
    EXPECT_EQ(c.classify_value(undefined), (int)ValueClass::Unknown);
    EXPECT_EQ(undefined->value_class, (int)ValueClass::Unknown);
    EXPECT_EQ(c.classify_rhs(undefined), RhsNone);
    EXPECT_EQ(c.classify_torder(undefined), 0);
}

TEST(Classifier, IndexedElementsTakeTheirElementsClass) {
    Names n;
    Problem p;
    Classifier c(p);
    Owned element(bin(op::mulop, num(2), var(n, "U", 1)));
    Owned ix(un(op::arrayix, num(2)));
    p.element = element;
    EXPECT_EQ(c.classify_rhs(ix), RhsUnknown);
    p.element = nullptr; // beyond the elements: the class recorded on the definition
    // array_rhs_class answers RhsConstant here. The same node was RhsUnknown a moment ago, so a
    // class stored on it must not be reused when the tree is classified again.
    EXPECT_EQ(c.classify_rhs(ix), RhsConstant);
    Owned mx(bin(op::matrixix, num(1), num(1)));
    EXPECT_EQ(c.classify_rhs(mx), RhsConstant);
    EXPECT_EQ(c.classify_value(ix), 0);
}

TEST(Classifier, TableCodesAndFieldValues) {
    Problem p;
    p.params[4] = num(1);
    // Set by hand, since num(1) would itself class as constant. Code 104 has to reach parameter 4
    // (104 - 100) and read the class recorded there to give RhsGiven; plain code 4 gives
    // RhsUnknown although parameter 4 exists.
    p.params[4]->rhs_class = RhsGiven;
    Classifier c(p);
    struct Case {
        int code, expected;
    } cases[] = {{0, RhsConstant}, {1, RhsGiven},   {3, RhsGiven},
                 {4, RhsUnknown},  {6, RhsUnknown}, {104, RhsGiven}};
    for (const Case& k : cases)
        EXPECT_EQ(c.tableclass(k.code), k.expected) << k.code;
    Owned e(new Tree(op::Lambda));
    // Called for the class it records on the node, so the returned value is dropped. Of the three
    // trees the coordinate alone counts as a field value; lambda and the constant do not.
    c.classify_rhs(e);
    EXPECT_FALSE(c.is_field_value(e));
    Owned x(new Tree(op::coordop, 1));
    c.classify_rhs(x);
    EXPECT_TRUE(c.is_field_value(x));
    Owned k(num(3));
    c.classify_rhs(k);
    EXPECT_FALSE(c.is_field_value(k));
}
