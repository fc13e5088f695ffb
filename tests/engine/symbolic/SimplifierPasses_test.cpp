// The simplifier's fixed point: a second pass changes nothing, values are kept, and a
// node that does not settle within the pass limit is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "symbolic/Simplifier.h"
#include "support/ScalarValue.h"
#include "support/TreeBuild.h"

using namespace tb;

namespace {

struct Random {
    uint64_t s;
    int below(int n) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (int)(s % (uint64_t)n);
    }
};

// Trees of + - * /, negation and integer powers over x, y and small constants.
Tree* formula(Random& r, Names& n, int depth) {
    static const double constants[] = {0, 1, 2, -3, 0.5};
    if (depth == 0 || r.below(4) == 0) {
        int k = r.below(4);
        if (k == 0) return num(constants[r.below(5)]);
        return var(n, k == 1 ? "y" : "x", k == 1 ? 2 : 1);
    }
    auto sub = [&] { return formula(r, n, depth - 1); };
    switch (r.below(7)) {
    case 0:
        return bin(op::addop, sub(), sub());
    case 1:
        return bin(op::subop, sub(), sub());
    case 2:
    case 3:
        return bin(op::mulop, sub(), sub());
    case 4: // a denominator that is never small: sqr(t) + 2
        return bin(op::divop, sub(), bin(op::addop, un(op::square, sub()), num(2)));
    case 5:
        return un(op::negateop, sub());
    default:
        return un(op::square, sub());
    }
}

double value(const Tree* t, double x, double y) {
    ScalarValue v([&](const Tree* leaf) { return leaf->index == 1 ? x : y; });
    return v(t);
}

TEST(SimplifierPasses, IdempotentAndValueKeepingOverACorpus) {
    Names n;
    Random r{0x9e3779b97f4a7c15ULL};
    int checked = 0;
    for (int i = 0; i < 300; i++) {
        Tree* t = formula(r, n, 4);
        Owned original(Tree::copy(t));
        Simplifier s(SimplifySettings{});
        uint8_t changed = 0;
        Owned once(s.simplify(t, changed));
        Owned again_input(Tree::copy(once));
        uint8_t changed2 = 0;
        Tree* twice = s.simplify(again_input.t, changed2);
        again_input.t = twice;
        EXPECT_TRUE(Tree::equal(once, twice))
            << print(original) << " -> " << print(once) << " -> " << print(twice);
        for (int sample = 0; sample < 6; sample++) {
            // random points in [-2.5, 2.5)^2
            double x = r.below(1 << 20) * (5.0 / (1 << 20)) - 2.5;
            double y = r.below(1 << 20) * (5.0 / (1 << 20)) - 2.5;
            double want = value(original, x, y), got = value(once, x, y);
            ASSERT_FALSE(std::isnan(want)) << print(original);
            // Reassociation may round differently; the scale is the largest term.
            EXPECT_NEAR(got, want, 1e-12 * std::fmax(1.0, std::fabs(want)))
                << print(original) << " -> " << print(once);
            checked++;
        }
    }
    EXPECT_EQ(checked, 1800);
}

TEST(SimplifierPasses, ThePassLimitNamesTheExpression) {
    Names n;
    SimplifySettings settings;
    settings.max_passes = 1;
    Simplifier s(settings);
    uint8_t changed = 0;
    // x*1 becomes x and must be looked at again; the tree it leaves stays whole
    Owned t(un(op::sinop, bin(op::mulop, var(n, "x", 1), num(1))));
    auto [category, message] = raised([&] { s.simplify(t.t, changed); });
    EXPECT_NE(message.find("did not settle in 1 passes"), std::string::npos) << message;
    EXPECT_NE(message.find("Simplification of x "), std::string::npos) << message;
    EXPECT_EQ(t->c1()->op, op::varble);
    settings.max_passes = 1000;
    Simplifier ok(settings);
    Owned u(bin(op::mulop, bin(op::mulop, var(n, "x", 1), num(1)), num(1)));
    u.t = ok.simplify(u.t, changed);
    EXPECT_EQ(u->op, op::varble);
}

} // namespace
