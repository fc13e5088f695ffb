// Pushing points onto a surface F = 0 along its normal.
#include "curves/SurfacePush.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "evaluation/EvaluatorSet.h"
#include "support/FPTraps.h"
#include "support/TreeBuild.h"

namespace {

using tb::bin;
using tb::num;

Tree* Z() {
    return Tree::CoordTag(3);
}
Tree* vec(Tree* x, Tree* y, Tree* z) {
    Tree* v = new Tree(op::vector);
    v->slot(1) = x;
    v->slot(2) = y;
    v->slot(3) = z;
    v->value_class = (uint8_t)ValueClass::Vector;
    return v;
}

class SurfacePushTest : public TrappedTest {
protected:
    EvaluatorGuard e{Evaluator::get_evaluator(-1)};
    tb::Owned up{vec(num(0), num(0), num(1))};
};

TEST_F(SurfacePushTest, BracketsAlongTheNormalThenBisects) {
    struct Case {
        const char* what;
        Tree* F;
        bool bracketed;
        double low, high; // the bracket along the normal
        double z;         // where the point ends
        double tol;
    } cases[] = {
        // Steps 0.001, -0.002, 0.004, ... until 1.024 passes the plane.
        {"plane z = 1", bin(op::subop, Z(), num(1)), true, 0, 1.024, 1, 1e-7},
        {"plane within the first step", bin(op::subop, Z(), num(0.0005)), true, 0, 0.001, 0.0005,
         1e-7},
        {"plane below", bin(op::subop, Z(), num(-0.003)), true, -0.008, 0, -0.003, 1e-7},
        {"on the surface", Z(), false, 0, 0, 0, 0},
        // No sign change after twelve retries: one vertical correction at the last
        // trial point z = 0.001 * 4096.
        {"no root", bin(op::addop, bin(op::mulop, Z(), Z()), num(1)), false, 0, 0,
         4.096 - (4.096 * 4.096 + 1), 1e-9},
    };
    for (Case& c : cases) {
        tb::Owned F(c.F);
        DPoint3 p = {0, 0, 0};
        SurfacePush r = curves::push_to_surface(p, F, up, 1, *e);
        EXPECT_EQ(r.bracketed, c.bracketed) << c.what;
        EXPECT_NEAR(r.low, c.low, 1e-15) << c.what;
        EXPECT_NEAR(r.high, c.high, 1e-15) << c.what;
        EXPECT_NEAR(p.z, c.z, c.tol) << c.what;
        EXPECT_EQ(p.x, 0) << c.what;
        EXPECT_EQ(p.y, 0) << c.what;
    }
}

TEST_F(SurfacePushTest, BadGradientsAreRefused) {
    tb::Owned F(bin(op::subop, Z(), num(1)));
    // A scalar is no gradient.
    tb::Owned scalar(num(1));
    DPoint3 p = {0, 0, 0};
    auto r = tb::raised([&] { curves::push_to_surface(p, F, scalar, 1, *e); });
    EXPECT_EQ(r.first, 100);
    EXPECT_EQ(r.second, "Bad Gradient");
    // A normal with a zero divisor everywhere: a bounded number of nearby points, then
    // the evaluator's error instead of a hang.
    tb::Owned broken(vec(num(0), num(0), bin(op::divop, num(1), bin(op::subop, Z(), Z()))));
    r = tb::raised([&] { curves::push_to_surface(p, F, broken, 1, *e); });
    EXPECT_NE(r.first, -1);
    EXPECT_NE(r.second.find("Divide by Zero in the surface normal at (0, 0, 0)"), std::string::npos)
        << r.second;
}

} // namespace
