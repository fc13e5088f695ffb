#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "analysis/Formulas.h"
#include "support/ProblemFixture.h"
#include "support/TreeBuild.h"
#include "support/TreeInterp.h"

namespace {

using node_build::add;
using node_build::mul;
using node_build::sub;
using tb::num;
using tb::raised;
using tb::un;

Tree* d(int dir, Tree* t) {
    Tree* n = un(op::deriv, t);
    n->tags[0] = (uint8_t)dir;
    return n;
}

// A problem with field equations to analyse.
struct Fields : pfix::Problem {
    explicit Fields(const char* system = "CARTESIAN2", int regions = 1)
        : pfix::Problem(system, regions) {
        f->equations.bind(&f->contexts());
    }
    // A field equation for variable v (its tree taken); returns the record.
    Equation& equation(int v, Tree* t) {
        int n = f->equations.append(equation_field);
        Equation& e = *f->equations.get(n);
        e.variable = v;
        f->equations.set_tree(n, t);
        return e;
    }
};

bool any_node(const Tree* t, const std::function<bool(const Tree*)>& pred) {
    if (!t) return false;
    if (pred(t)) return true;
    for (int k = 1; k <= t->arity; k++)
        if (any_node(t->child(k), pred)) return true;
    return false;
}

// An integral node as "I<weighting>.<direction>" / "B0.<direction>".
std::string kind_of(const Tree* n) {
    std::string s = n->op == op::integral ? "I" : "B";
    s += std::to_string(n->index);
    if (n->tags[0]) s += std::string(".") + " xyz"[n->tags[0]];
    return s;
}

// The integrals of a tree by kind_of.
std::multiset<std::string> integrals(const Tree* t) {
    std::multiset<std::string> out;
    std::function<void(const Tree*)> walk = [&](const Tree* n) {
        if (!n) return;
        if (n->op == op::integral || n->op == op::bintegral) out.insert(kind_of(n));
        for (int k = 1; k <= n->arity; k++)
            walk(n->child(k));
    };
    walk(t);
    return out;
}

bool is_zero(const Tree* t) {
    return !t || t->op == op::realzero;
}

// The integrals of one kind of a residual added up with their signs: a copy in which those
// integrals are their integrands and every other integral 0, with the derivatives of
// variable 1 given by `slope` (direction 1 to 3) and its value by the environment.
double integrand_sum(const Tree* t, const std::string& kind, const double slope[4],
                     const interp::Env& at) {
    std::function<Tree*(const Tree*)> plain = [&](const Tree* n) -> Tree* {
        if (!n) return nullptr;
        if (n->op == op::integral || n->op == op::bintegral)
            return kind_of(n) == kind ? plain(n->c1()) : num(0);
        if (n->op == op::varble && n->tags[0]) {
            EXPECT_EQ(n->tags[1], 0) << "a second derivative is left";
            return num(slope[n->tags[0]]);
        }
        Tree* c = Tree::clone_node(n);
        for (int k = 1; k <= n->arity; k++)
            c->slot(k) = plain(n->child(k));
        return c;
    };
    tb::Owned p(plain(t));
    return interp::eval(p, at);
}

} // namespace

TEST(FormulasEquations, PoissonEquationIntegratesByParts) {
    // div(k*grad(u)) + s = 0 with constant k, a given source s = x, and a second variable v
    // that the equation does not contain.
    Fields p;
    int u = p.variable("U");
    int v = p.variable("V");
    int k = p.parameter("K", num(2));
    int s = p.parameter("S", p.coord(1));
    Equation& e = p.equation(u, add(un(op::vdiv, mul(p.par(k), un(op::grad, p.var(u)))), p.par(s)));
    p.equation(v, un(op::del2, p.var(v)));
    p.pd.UPWIND = 1;
    p.f->build_equations(false);

    // Source: -s as a volume integral weighted by the basis function.
    const Tree* source = e.source.get(1);
    ASSERT_NE(source, nullptr);
    double sign = 1;
    if (source->op == op::negateop) { // simplification moves a sign out of the integral
        sign = -1;
        source = source->c1();
    }
    ASSERT_EQ(source->op, op::integral) << tb::print(e.source.get(1));
    EXPECT_EQ(source->index, 1); // not upwinded: the upwind weight is dropped
    interp::Env at;
    at.c[1] = 0.3;
    EXPECT_DOUBLE_EQ(sign * interp::eval(source->c1(), at), -0.3);

    // Volume residual: basis-derivative integrals along x and y, no second derivatives left.
    const Tree* volume = e.volume_residual.get(1);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(integrals(volume), (std::multiset<std::string>{"I1.x", "I1.y"})) << tb::print(volume);
    EXPECT_FALSE(any_node(volume, [](const Tree* n) {
        return n->op == op::deriv || (n->op == op::varble && n->tags[1] != 0);
    })) << tb::print(volume);
    // -(w_x k u_x + w_y k u_y) with k = 2.
    const double slope[4] = {0, 0.5, -3, 0};
    EXPECT_DOUBLE_EQ(integrand_sum(volume, "I1.x", slope, at), -2 * 0.5);
    EXPECT_DOUBLE_EQ(integrand_sum(volume, "I1.y", slope, at), -2 * -3.0);
    // Surface term: k du/dn as the boundary integrals weighted by the normal's components.
    const Tree* surface = e.surface_term.get(1);
    EXPECT_EQ(integrals(surface), (std::multiset<std::string>{"B0.x", "B0.y"}))
        << tb::print(surface);
    EXPECT_DOUBLE_EQ(integrand_sum(surface, "B0.x", slope, at), 2 * 0.5);
    EXPECT_DOUBLE_EQ(integrand_sum(surface, "B0.y", slope, at), 2 * -3.0);

    // Jacobian entries only for u.
    const TreeVector& jac = e.volume_jacobian.row(1);
    ASSERT_EQ(jac.length(), 2);
    EXPECT_TRUE(any_node(jac[u], [](const Tree* n) { return n->op == op::febasis; }))
        << tb::print(jac[u]);
    EXPECT_TRUE(is_zero(jac[v])) << tb::print(jac[v]);
    EXPECT_EQ(p.f->coupling(u, u), 1);
    EXPECT_EQ(p.f->coupling(u, v), 0);
    EXPECT_EQ(e.volume_coupled.length(), 1);
    EXPECT_EQ(e.volume_coupled[1], u);
    EXPECT_FALSE(e.nonlinear);
    EXPECT_FALSE(e.upwinded);
    EXPECT_FALSE(e.zero_volume_diagonal);
    EXPECT_GT(e.source_count[1], 0);
    EXPECT_GT(e.volume_count[1], 0);
    EXPECT_GT(e.volume_jacobian_count[1][u], 0);
    // A second-order equation is not a point equation.
    EXPECT_EQ(p.f->point_equations, 0);
}

TEST(FormulasEquations, NonlinearFlagAndCouplingMatrix) {
    Fields p;
    int u = p.variable("U");
    int v = p.variable("V");
    int w = p.variable("W");
    int k = p.parameter("K", num(3));
    // u*dx(u) + dx(k*dx(u)) is nonlinear; dx(k*dx(v)) + u with constant k is not.
    Equation& eu =
        p.equation(u, add(mul(p.var(u), d(1, p.var(u))), d(1, mul(p.par(k), d(1, p.var(u))))));
    Equation& ev = p.equation(v, add(d(1, mul(p.par(k), d(1, p.var(v)))), p.var(u)));
    // w appears only through its derivatives; v is coupled through a product.
    Equation& ew = p.equation(w, add(un(op::del2, p.var(w)), mul(p.var(v), p.coord(2))));
    p.f->build_equations(false);
    EXPECT_TRUE(eu.nonlinear);
    EXPECT_FALSE(ev.nonlinear);
    EXPECT_FALSE(ew.nonlinear);
    const int expected[3][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 1}};
    for (int i = 1; i <= 3; i++)
        for (int j = 1; j <= 3; j++)
            EXPECT_EQ(p.f->coupling(i, j), expected[i - 1][j - 1])
                << "row " << i << " column " << j;
    EXPECT_EQ(ev.volume_coupled.length(), 2);
}

TEST(FormulasEquations, ReportedErrors) {
    {
        // No term of the equation depends on its variable.
        Fields p;
        p.pd.domain->regions[1]->name = "Core";
        int u = p.variable("U");
        int s = p.parameter("S", p.coord(1));
        p.equation(u, add(p.par(s), num(1)));
        auto [category, message] = raised([&] { p.f->build_equations(false); });
        EXPECT_EQ(category, 100);
        EXPECT_EQ(message, "Equation is Empty in Core");
    }
    {
        Fields p;
        int u = p.variable("U");
        p.equation(u, d(1, d(1, d(1, p.var(u)))));
        auto [category, message] = raised([&] { p.f->build_equations(false); });
        EXPECT_EQ(category, 100);
        EXPECT_EQ(message, "Morvane cannot model equations of order 3");
    }
}

TEST(FormulasEquations, InactiveRegionsGetZeroTerms) {
    Fields p("CARTESIAN2", 2);
    int u = p.variable("U");
    int s = p.parameter("S", p.coord(1));
    int r = p.parameter("R", num(0));
    // s + r*u: in region 2 r is 0, so nothing depends on u there.
    p.f->params.define(r, 1, 0, num(1));
    Equation& e = p.equation(u, add(p.par(s), mul(p.par(r), p.var(u))));
    Region* second = p.pd.domain->regions[2];
    second->varactive.resize(1, 1);
    second->varactive[1] = 0;
    p.f->build_equations(false);
    EXPECT_FALSE(is_zero(e.volume_residual.get(1)));
    EXPECT_TRUE(is_zero(e.volume_residual.get(2))) << tb::print(e.volume_residual.get(2));
    ASSERT_NE(e.source.get(2), nullptr);
    EXPECT_TRUE(is_zero(e.source.get(2)->c1()) || is_zero(e.source.get(2)));
}

TEST(FormulasEquations, TimeTermsInEveryRegion) {
    Fields p;
    p.pd.time_dependent = 1;
    int u = p.variable("U");
    int v = p.variable("V");
    // dt(u) - del2(u) = 0 and del2(v) + u = 0 in a time-dependent problem.
    Equation& eu = p.equation(u, sub(d(time_tag, p.var(u)), un(op::del2, p.var(u))));
    Equation& ev = p.equation(v, add(un(op::del2, p.var(v)), p.var(u)));
    p.f->build_equations(false);

    EXPECT_TRUE(eu.time_dependent);
    const Tree* tt = eu.time_term.get(1);
    ASSERT_NE(tt, nullptr);
    EXPECT_TRUE(any_node(tt, [](const Tree* n) { return n->op == op::vardot; })) << tb::print(tt);
    EXPECT_EQ(integrals(tt), (std::multiset<std::string>{"I1"})) << tb::print(tt);
    const Tree* jt = eu.time_jacobian.row(1)[u];
    EXPECT_FALSE(is_zero(jt));
    EXPECT_EQ(eu.time_coupled.length(), 1);
    EXPECT_FALSE(eu.zero_time_diagonal);
    // The field part holds the Laplacian only.
    EXPECT_FALSE(
        any_node(eu.volume_residual.get(1), [](const Tree* n) { return n->op == op::vardot; }));

    // The steady equation still gets a (zero) time term in the time-dependent problem.
    EXPECT_FALSE(ev.time_dependent);
    ASSERT_GE(ev.time_term.length(), 1);
    EXPECT_TRUE(is_zero(ev.time_term.get(1))) << tb::print(ev.time_term.get(1));
    EXPECT_TRUE(ev.zero_time_diagonal);
    EXPECT_FALSE(ev.zero_volume_diagonal); // it has a volume diagonal
}

// The advection vector of a first-order term points along its derivative's
// coordinate, in each direction of the problem's space.
TEST(FormulasEquations, UpwindVectorsOfFirstOrderTerms) {
    struct Case {
        const char* system;
        int direction;
        bool upwind;
    } cases[] = {{"CARTESIAN2", 1, true},
                 {"CARTESIAN2", 1, false},
                 {"CARTESIAN2", 2, true},
                 {"CARTESIAN3", 2, true},
                 {"CARTESIAN3", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " direction " + std::to_string(c.direction));
        Fields p(c.system);
        p.pd.UPWIND = c.upwind;
        int u = p.variable("U");
        int k = p.parameter("C", num(4));
        // c*d(u) - del2(u), d along the direction
        Equation& e =
            p.equation(u, sub(mul(p.par(k), d(c.direction, p.var(u))), un(op::del2, p.var(u))));
        p.f->build_equations(false);
        EXPECT_EQ(e.upwinded, c.upwind);
        const int dims = c.system[9] - '0';
        // Every term but the dims parts of the diffusion integrated by parts is upwinded.
        const std::multiset<std::string> found = integrals(e.volume_residual.get(1));
        EXPECT_EQ(found.count("I2") + found.count("I3"), c.upwind ? found.size() - dims : 0u)
            << tb::print(e.volume_residual.get(1));
        if (!c.upwind) continue;
        const Tree* a = e.advection.get(1);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->op, op::vector) << tb::print(a);
        ASSERT_EQ(a->arity, dims);
        interp::Env at;
        for (int j = 1; j <= dims; j++)
            EXPECT_DOUBLE_EQ(interp::eval(a->child(j), at), j == c.direction ? 4 : 0) << j;
        const Tree* diffusion = e.diffusion.get(1);
        ASSERT_NE(diffusion, nullptr);
        for (int j = 1; j <= dims; j++)
            EXPECT_DOUBLE_EQ(interp::eval(diffusion->child(j), at), -1) << j;
    }
}

TEST(FormulasEquations, RadialDerivativesInTheCylinderAlongX) {
    Fields p("XCYLINDER3");
    // d/dr of y*y*z, and d/dphi of it.
    auto f = [&] { return mul(mul(p.coord(2), p.coord(2)), p.coord(3)); };
    Tree* dr = d(dir_radius, f());
    Tree* dphi = d(dir_angle, f());
    EXPECT_EQ(p.f->axialize_deriv(dr), 1);
    EXPECT_EQ(p.f->axialize_deriv(dphi), 1);
    tb::Owned r(dr), a(dphi);
    interp::Env at;
    at.cylinder_axis = 1;
    for (auto [y, z] : {std::pair{0.6, -0.8}, std::pair{-1.5, 0.25}}) {
        at.c[2] = y;
        at.c[3] = z;
        const double rad = std::hypot(y, z);
        EXPECT_NEAR(interp::eval(r, at), (y / rad) * 2 * y * z + (z / rad) * y * y, 1e-12);
        EXPECT_NEAR(interp::eval(a, at), y * y * y - z * 2 * y * z, 1e-12);
    }
    // Outside the three-dimensional cylinders nothing is rewritten.
    Fields plane;
    Tree* t = d(dir_radius, plane.coord(1));
    EXPECT_EQ(plane.f->axialize_deriv(t), 0);
    tb::Owned keep(t);
    EXPECT_EQ(keep->tags[0], dir_radius);
}

TEST(FormulasEquations, AxisymmetricLaplacianCarriesTheRadius) {
    // In the (z, r) plane div(grad(u)) is multiplied by r before it is integrated by parts:
    // the residual is -(w_z r u_z + w_r r u_r), the natural term r du/dn.
    Fields p("XCYLINDER");
    int u = p.variable("U");
    Equation& e = p.equation(u, un(op::vdiv, un(op::grad, p.var(u))));
    p.f->build_equations(false);
    const Tree* volume = e.volume_residual.get(1);
    const Tree* surface = e.surface_term.get(1);
    ASSERT_NE(volume, nullptr);
    const double slope[4] = {0, 0.7, -1.3, 0};
    interp::Env at;
    at.c[1] = 0.4; // z
    at.c[2] = 2.5; // r
    EXPECT_NEAR(integrand_sum(volume, "I1.x", slope, at), -2.5 * 0.7, 1e-12) << tb::print(volume);
    EXPECT_NEAR(integrand_sum(volume, "I1.y", slope, at), -2.5 * -1.3, 1e-12);
    EXPECT_NEAR(integrand_sum(volume, "I1", slope, at), 0, 1e-12);
    EXPECT_NEAR(integrand_sum(surface, "B0.x", slope, at), 2.5 * 0.7, 1e-12) << tb::print(surface);
    EXPECT_NEAR(integrand_sum(surface, "B0.y", slope, at), 2.5 * -1.3, 1e-12);
}

TEST(FormulasEquations, MovingMeshAddsTheLagrangianTerm) {
    // u is carried by a mesh whose x coordinate the variable X moves.
    Fields p;
    p.pd.MOVING = 1;
    p.pd.UPWIND = 1;
    p.pd.time_dependent = 1;
    int u = p.variable("U");
    int x = p.variable("XM");
    p.pd.variables[x].moves = 1;
    Equation& eu = p.equation(u, sub(d(time_tag, p.var(u)), un(op::del2, p.var(u))));
    Equation& ex = p.equation(x, un(op::del2, p.var(x)));
    p.f->build_equations(false);

    const Tree* lag = eu.lagrangian.get(1);
    ASSERT_NE(lag, nullptr);
    // The mesh velocity dt(XM) enters through the advection of u.
    EXPECT_TRUE(any_node(lag, [x](const Tree* n) {
        return (n->op == op::vardot && n->index == x) ||
               (n->op == op::varble && n->index == x && n->tags[0] == time_tag);
    })) << tb::print(lag);
    EXPECT_TRUE(eu.nonlinear);
    EXPECT_FALSE(eu.upwinded); // no upwinding on a moving mesh
    EXPECT_EQ(eu.lagrangian_fixed.row(1).length(), 2);
    EXPECT_EQ(eu.lagrangian_movers.row(1).length(), 2);
    // The mover itself is not Lagrangian.
    EXPECT_EQ(ex.lagrangian.get(1), nullptr);
}

TEST(FormulasEquations, EigenvalueTermsBecomeTheSource) {
    // del2(u) + lambda*u: the eigenvalue term is the source, with lambda taken as 1.
    Fields p;
    p.pd.MODES = 2;
    int u = p.variable("U");
    Equation& e = p.equation(u, add(un(op::del2, p.var(u)), mul(new Tree(op::Lambda), p.var(u))));
    p.f->build_equations(false);
    const double slope[4] = {0, 0, 0, 0};
    interp::Env at;
    at.u[u] = 1.7;
    EXPECT_DOUBLE_EQ(integrand_sum(e.source.get(1), "I1", slope, at), -1.7)
        << tb::print(e.source.get(1));
    EXPECT_FALSE(any_node(e.volume_residual.get(1), [](const Tree* n) {
        return n->op == op::Lambda || n->op == op::Rlambda;
    })) << tb::print(e.volume_residual.get(1));
}

TEST(FormulasEquations, ADefinitionUsedTwiceIsSplitLikeAnyOther) {
    // div(k*grad(u)) + k with k = 1 + x*y: the expansion shares k's definition between
    // the left side and the source, which become trees of their own.
    Fields p;
    p.pd.CSE = 1;
    int u = p.variable("U");
    int k = p.parameter("K", add(num(1), mul(p.coord(1), p.coord(2))));
    Equation& e = p.equation(u, add(un(op::vdiv, mul(p.par(k), un(op::grad, p.var(u)))), p.par(k)));
    p.f->build_equations(false);
    const double slope[4] = {0, 0.5, 2, 0};
    interp::Env at;
    at.c[1] = 0.3;
    at.c[2] = -2;
    const double kv = 1 + 0.3 * -2;
    EXPECT_DOUBLE_EQ(integrand_sum(e.source.get(1), "I1", slope, at), -kv);
    EXPECT_DOUBLE_EQ(integrand_sum(e.volume_residual.get(1), "I1.x", slope, at), -kv * 0.5);
    EXPECT_DOUBLE_EQ(integrand_sum(e.volume_residual.get(1), "I1.y", slope, at), -kv * 2);
    EXPECT_DOUBLE_EQ(integrand_sum(e.surface_term.get(1), "B0.y", slope, at), kv * 2);
}

TEST(FormulasEquations, PointEquationsAreThoseWithoutDerivatives) {
    // Under POINTEQS an algebraic equation stays a point equation; a differential one not.
    Fields p;
    p.pd.POINTEQS = 1;
    int u = p.variable("U");
    int v = p.variable("V");
    int s = p.parameter("S", p.coord(1));
    Equation& eu = p.equation(u, sub(p.var(u), p.par(s)));
    Equation& ev = p.equation(v, add(un(op::del2, p.var(v)), p.var(u)));
    p.f->build_equations(false);
    EXPECT_TRUE(eu.point_equation);
    EXPECT_FALSE(ev.point_equation);
    EXPECT_EQ(p.f->point_equations, 1);
    // u - s: the residual is the volume integral of u, the source that of s.
    const double slope[4] = {0, 0, 0, 0};
    interp::Env at;
    at.u[u] = 3;
    at.c[1] = 0.25;
    EXPECT_DOUBLE_EQ(integrand_sum(eu.volume_residual.get(1), "I1", slope, at), 3);
    EXPECT_DOUBLE_EQ(integrand_sum(eu.source.get(1), "I1", slope, at), 0.25);
    EXPECT_TRUE(is_zero(eu.surface_term.get(1))) << tb::print(eu.surface_term.get(1));
}
