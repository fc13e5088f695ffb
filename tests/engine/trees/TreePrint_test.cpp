// The one-line printer and the debug listing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "containers/BString.h"
#include "trees/Tree.h"
#include "trees/TreeNames.h"
#include "support/TreeBuild.h"

using namespace tb;

namespace {

// A problem's names: cylinder coordinates R, Z and a variable table.
struct CylinderNames : TreeNames {
    // Slot 0 is unused, because coordinate numbers start at 1. The empty slots stand for
    // coordinates without a name.
    BString table[11] = {"", "R", "Z", "", "R", "PHI", "T", "", "", "", ""};
    const BString* coordinate_entry(int n) const override {
        // Returns the address inside the table, not a copy, so a node's symbol can later be
        // compared with the entry itself.
        return n >= 1 && n <= 10 ? &table[n] : nullptr;
    }
    const char* variable_name(int v) const override { return v == 1 ? "TEMP" : "?"; }
    const char* sum_variable_name(int n) const override { return n == 1 ? "I" : nullptr; }
    const char* function_name(int f) const override { return f == 3 ? "F" : nullptr; }
    const char* function_arg_name(int f, int a) const override {
        return f == 3 && a == 1 ? "ARG" : nullptr;
    }
};

// Sets the four tag bytes and returns the same node, so it can wrap a constructor call. The first
// three hold coordinate numbers and the last a variable number; 0 means unused.
Tree* tagged(Tree* t, int t1, int t2 = 0, int t3 = 0, int v = 0) {
    t->tags[0] = (uint8_t)t1;
    t->tags[1] = (uint8_t)t2;
    t->tags[2] = (uint8_t)t3;
    t->tags[3] = (uint8_t)v;
    return t;
}

// A final newline does not produce an extra empty line, so the counts in the dump tests are those
// of the printed lines.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

} // namespace

TEST(TreePrint, Numbers) {
    EXPECT_EQ(print(Owned(num(2.0))), " 2");
    EXPECT_EQ(print(Owned(num(-17))), " -17");
    EXPECT_EQ(print(Owned(num(999999))), " 999999");
    EXPECT_EQ(print(Owned(new Tree(op::realzero))), " 0");
    // These values must leave the whole-number form: 2.5 has a fraction, and 1e6 lies just above
    // the 999999 that still prints plainly. The exact text is left open; it only has to read back
    // as the same value.
    for (double v : {2.5, 3e6, 1e6}) {
        std::string s = print(Owned(num(v)));
        EXPECT_GE(s.size(), 7u) << v;
        EXPECT_DOUBLE_EQ(std::strtod(s.c_str(), nullptr), v) << s;
        std::string whole = " ";
        whole += std::to_string((long)v);
        EXPECT_NE(s, whole) << "not in the whole-number form";
    }
}

TEST(TreePrint, OperatorsAndFunctions) {
    Names n;
    // Each call makes a new node, because each tree in the list is freed on its own and must not
    // share children with another.
    auto a = [&] { return par(n, "A"); };
    auto b = [&] { return par(n, "B"); };
    auto c = [&] { return par(n, "C"); };
    struct Case {
        Tree* t;
        const char* text;
    } cases[] = {
        {bin(op::mulop, a(), bin(op::addop, b(), c())), "A*(B+C)"},
        {bin(op::mulop, bin(op::addop, a(), b()), c()), "(A+B)*C"},
        {bin(op::mulop, un(op::sinop, a()), b()), "Sin(A)*B"},
        {un(op::negateop, a()), "-(A)"},
        {Tree::new_unary_index(a(), op::intpower, 3), "(A)^3"},
        {bin(op::maxop, a(), num(2)), "Max(A, 2)"},
        {bin(op::powerop, a(), b()), "A^B"},
        {tri(op::ifthen, a(), b(), bin(op::ltnop, c(), num(0))), "if(C< 0) then(A) else(B)"},
        {tri(op::swageif, a(), b(), c()), "Swage(C,A,B)"},
        {new Tree(1.0, 2.0, 3.0), "vector( 1, 2, 3)"},
        {bin(op::vdot, a(), b()), "(A)<.>(B)"},
        {new Tree(op::nullvector), "vector(0,0,0)"},
        {new Tree(op::complex0), "C(0,0)"},
        {bin(op::complexval, a(), b()), "Complex(A,B)"},
        {un(op::fuzzop, a()), "framp(A)"},
        {Tree::new_string("hi", TextLoc()), "'hi'"},
        {new Tree(op::tableval, (int16_t)4), "table#4"},
        {new Tree(op::fitfun, (int16_t)2), "Fit#2"},
        {new Tree(op::utanx), ""},
        {un(op::floorop, a()), ""},
        {new Tree(op::lastop), ""},
        {new Tree(op::unormop), "#Unit Normal()#"},
        {new Tree(op::fargop, (int16_t)(3 * 16 + 2)), "fun3zrg2"},
        {nullptr, "Null"},
    };
    // Conditionals store the condition as their third child but print it first. The function
    // argument packs two numbers into its index: 3*16+2 prints as function 3, argument 2. The null
    // entry also goes through free_tree.
    for (Case& k : cases) {
        EXPECT_EQ(print(k.t), k.text);
        if (k.t && k.t->op == op::lastop) {
            delete k.t; // freeing refuses an illegal code
            continue;
        }
        Tree::free_tree(&k.t);
    }
}

TEST(TreePrint, ComparisonsPrintAsTheyParse) {
    Names n;
    struct Case {
        int code;
        const char* text;
    } cases[] = {{op::ltnop, "A<B"},  {op::leqop, "A<=B"}, {op::equop, "A==B"},
                 {op::neqop, "A!=B"}, {op::geqop, "A>=B"}, {op::gtrop, "A>B"},
                 {op::logor, "A|B"},  {op::logand, "A&B"}};
    // Both operands print without spaces or parentheses around the operator.
    for (const Case& c : cases)
        EXPECT_EQ(print(Owned(bin(c.code, par(n, "A"), par(n, "B")))), c.text) << c.code;
}

TEST(TreePrint, DerivativeLabels) {
    Names n;
    // Tags 1 and 2 print as X and Y as long as no problem names are bound.
    Owned uxy(tagged(var(n, "U", 1), 1, 2));
    Owned dxy(tagged(un(op::deriv, var(n, "U", 1)), 1, 2));
    Owned dot(new Tree(op::vardot, (int16_t)1, n.get("U")));
    Owned basis(tagged(new Tree(op::febasis, (int16_t)5), 1));
    Owned integ(tagged(un(op::integral, par(n, "A")), 2));
    integ->index = 1;
    EXPECT_EQ(print(uxy), "U.XY");
    EXPECT_EQ(print(dxy), "DXY(U)");
    EXPECT_EQ(print(dot), "U.T");
    EXPECT_EQ(print(basis), "tri6.X");
    EXPECT_EQ(print(integ), "<Vb.Y>(A)");
    {
        // The switch is global and has to be reset, or later tests would print with suffixes too.
        // The check between the two lines is an EXPECT, which carries on after a failure and so
        // reaches the reset.
        TreePrintSwitches::coord_suffix = true;
        EXPECT_EQ(print(uxy), "U.X_1Y_2");
        TreePrintSwitches::coord_suffix = false;
    }
    char buf[64];
    // Coordinate 3 gives Z, the 0 is skipped, 6 gives T, and variable 2 without a name gives Var2.
    Tree::dlabel(buf, sizeof buf, "D", 3, 0, 6, 2);
    EXPECT_STREQ(buf, "DZTVar2");
    // A size of 6 leaves room for five characters and the terminator, so the label is cut before
    // its underscore and tags.
    Tree::dlabel(buf, 6, "jelem_", 1, 2, 3, 0); // bounded by the buffer
    EXPECT_STREQ(buf, "jelem");

    CylinderNames names;
    // From here to the end of the test the printer takes names from this object, so tags 1 and 2
    // of the same tree now print as R and Z. The names are declared first and therefore outlive
    // the binding.
    TreeNamesScope bound(&names);
    EXPECT_EQ(print(uxy), "U.RZ");
    Tree::dlabel(buf, sizeof buf, ".", 3, 0, 0, 1);
    EXPECT_STREQ(buf, "._3TEMP"); // an empty coordinate name shows its number
    Owned r(Tree::CoordTag(1));
    EXPECT_EQ(r->symbol, &names.table[1]);
    EXPECT_EQ(print(r), "R");
    TreePrintSwitches::trees = true;
    EXPECT_EQ(print(r), "R_1");
    TreePrintSwitches::trees = false;
    // The index 3*16+1 means function 3, argument 1, and both have names here.
    Owned farg(new Tree(op::fargop, (int16_t)(3 * 16 + 1)));
    EXPECT_EQ(print(farg), "F:ARG");
    // The sum's index of 1 selects the variable name I, and the reference inside the sum uses the
    // same number.
    Owned sum(tri(op::sumop, num(1), num(3), new Tree(op::sumvar, (int16_t)1)));
    sum->index = 1;
    EXPECT_EQ(print(sum), "sum(I, 1, 3,I)");
}

TEST(TreePrint, CoordinatesWithoutNames) {
    Owned c(Tree::CoordTag(2)); // nothing bound: no name record
    EXPECT_EQ(c->symbol, nullptr);
    EXPECT_EQ(print(c), "c_2");
}

TEST(TreeDump, ColumnsOfTheListing) {
    Names n;
    Owned t(bin(op::mulop, par(n, "X"), num(2)));
    std::string s = capture_output([&](FILE* f) { Tree::dump(t, f, "product"); });
    auto l = lines(s);
    // The four lines are the title, two lines for the three nodes, and the closing rule of dashes.
    ASSERT_EQ(l.size(), 4u) << s;
    EXPECT_EQ(l[0], "product");
    // "*" in the first column of ten, the 2 beside it, X below it at column 10.
    ASSERT_GE(l[1].size(), 11u);
    EXPECT_EQ(l[1][0], '|');
    EXPECT_NE(l[1].substr(1, 9).find('*'), std::string::npos);
    EXPECT_EQ(l[1][10], '|');
    // Skipping 11 characters passes the root's ten-character column and the bar of the next one.
    EXPECT_DOUBLE_EQ(std::strtod(l[1].c_str() + 11, nullptr), 2.0);
    EXPECT_EQ(l[2].substr(0, 10), std::string(10, ' '));
    EXPECT_EQ(l[2][10], '|');
    EXPECT_EQ(l[2].substr(11), std::string(8, ' ') + "X");
    EXPECT_EQ(l[3], std::string(40, '-'));
}

TEST(TreeDump, NestedLevelsAndSpecialLabels) {
    Names n;
    Tree* ref = new Tree(op::subref);
    ref->index = 3;
    Owned t(bin(op::addop, un(op::negateop, par(n, "A")), bin(op::gtrop, ref, nullptr)));
    std::string s = capture_output([&](FILE* f) { Tree::dump(t, f); });
    auto l = lines(s);
    // Without a title there are three lines of nodes and the closing rule.
    ASSERT_EQ(l.size(), 4u) << s;
    // Last child first: the comparison on the root's line, its operands at column 20.
    EXPECT_EQ(l[0].substr(0, 10), "|       + ");
    EXPECT_EQ(l[0].substr(10, 10), "|       > ");
    // A missing operand is listed as (null) in its own column instead of being skipped.
    EXPECT_EQ(l[0].substr(20), "|   (null)");
    EXPECT_EQ(l[1], std::string(20, ' ') + "|    ref#3");
    EXPECT_EQ(l[2], std::string(10, ' ') + "|     neg |        A");

    Tree* bad = new Tree(op::sinop);
    bad->op = 222;
    std::string b = capture_output([&](FILE* f) { Tree::dump(bad, f); });
    EXPECT_EQ(lines(b)[0], "|ILLEGAL OP 222");
    // The legal code goes back in before freeing, because free_tree refuses an illegal one.
    bad->op = op::sinop;
    Tree::free_tree(&bad);
}
