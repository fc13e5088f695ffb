/*
 * Checks how a CellPoint evaluates a field and its derivatives from coefficients, on lines,
 * triangles and tetrahedra with straight edges. A test loads a CellContext with a solution basis,
 * a geometry basis and vertices, places the context's point by local or global coordinates, and
 * then asks for values. Results are compared with known linear fields, central differences, sums
 * over the basis arrays or closed formulas. The point is shared state: moving it changes what
 * later calls return. The last test goes the other way and recovers coefficients from values at
 * the nodes.
 */
#include "fe/CellPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fe/CellContext.h"
#include "support/CellFixture.h"
#include "support/FPTraps.h"
#include "support/LogCapture.h"
#include "runtime/RTException.h"

namespace {

// Entry 0 is a filler, because vertices are numbered from 1.
const DPoint3 tri[4] = {{}, {0.5, 0.25, 0}, {3.5, 1.0, 0}, {1.3, 2.5, 0}};
const DPoint3 tet[5] = {{}, {0.1, 2.0, 0.2}, {1.5, 0.1, 0.1}, {0.2, 0.3, 1.2}, {0, 0, 0}};
const DPoint3 line[3] = {{}, {0.5, 0, 0}, {2.25, 0, 0}};

DVector random_coefficients(std::mt19937& g, int n) {
    std::uniform_real_distribution<double> u(-1, 1);
    DVector c(n);
    for (int i = 1; i <= n; i++)
        c[i] = u(g);
    return c;
}

// Field value at a global position.
double field_at(CellPoint& p, const DVector& c, const DPoint3& x) {
    // This moves the point and leaves it at x, so a caller that still needs the old place must set
    // it again.
    p.set_global(x);
    return p.interpolate(c);
}

class CellPointField : public TrappedTest {};

struct CellCase {
    const BasisKind& sol;
    const BasisKind& geo;
    const DPoint3* v;
};

const CellCase cells[] = {{basis_table[line4], basis_table[line2], line},
                          {basis_table[tri10], basis_table[tri3], tri},
                          {basis_table[tri9], basis_table[tri3], tri},
                          {basis_table[tet20], basis_table[tet4], tet}};

// An interior point of the reference cell of dimension d.
LocalCoords interior_point(int d) {
    LocalCoords l;
    // All three settings sum to 1 and have no zero coordinate, so the point lies off the boundary.
    // The shorter forms replace this one for lines and triangles.
    l.set(0.3, 0.3, 0.2, 0.2);
    if (d == 1) l.set(0.3, 0.7);
    if (d == 2) l.set(0.3, 0.3, 0.4);
    return l;
}

TEST_F(CellPointField, LinearFieldHasExactGradientAndNoCurvature) {
    const double a = 0.7, bx = -1.25, by = 2.5, bz = 0.375;
    auto f = [&](const DPoint3& x) { return a + bx * x.x + by * x.y + bz * x.z; };
    for (const CellCase& cs : cells) {
        CellContext c;
        load_cell(c, cs.sol, cs.geo, cs.v);
        const int d = c.dimension, n = c.function_count;
        DVector coef(n);
        // The basis is hierarchical: the vertex functions alone carry a linear field, and the
        // coefficients of the higher functions stay zero.
        for (int k = 1; k <= d + 1; k++)
            coef[k] = f(cs.v[k]);
        CellPoint& p = c.point;
        p.set_local(interior_point(d));
        SCOPED_TRACE(cs.sol.name);
        EXPECT_NEAR(p.interpolate(coef), f(p.position), 1e-13);
        const double g[3] = {bx, by, bz};
        DPoint3 grad;
        p.field_gradient(grad, coef);
        const double gg[3] = {grad.x, grad.y, grad.z};
        for (int k = 1; k <= 3; k++) {
            // Asking for a direction beyond the cell's dimension gives 0, as for y and z on a
            // line.
            EXPECT_NEAR(p.first_derivative(coef, k), k <= d ? g[k - 1] : 0.0, 1e-12);
            EXPECT_NEAR(gg[k - 1], k <= d ? g[k - 1] : 0.0, 1e-12);
        }
        // A second derivative is coded as 8 * first + second direction, so x then y is 10 and y
        // then x is 17.
        for (int a1 = 1; a1 <= d; a1++)
            for (int a2 = 1; a2 <= d; a2++)
                EXPECT_NEAR(p.second_derivative(coef, a1 * 8 + a2), 0.0, 1e-12);
    }
}

// First, second and third global derivatives of a random cubic field against
// central differences in the global coordinates (straight cells).
TEST_F(CellPointField, DerivativesAgreeWithGlobalFiniteDifferences) {
    std::mt19937 g(21);
    const double h = 1e-4;
    for (const CellCase& cs : cells) {
        CellContext c;
        load_cell(c, cs.sol, cs.geo, cs.v);
        // Turning two of the orientation factors makes the comparison cover both signs of the
        // cubic edge functions.
        c.orient[1] = -c.orient[1];
        c.orient[4] = -c.orient[4];
        const int d = c.dimension, n = c.function_count;
        const DVector coef = random_coefficients(g, n);
        CellPoint& p = c.point;
        p.set_local(interior_point(d));
        // The position is copied, because the point moves away and has to be brought back to it
        // many times.
        const DPoint3 x0 = p.position;
        auto shifted = [&](int dir, double s) {
            DPoint3 x = x0;
            (dir == 1 ? x.x : dir == 2 ? x.y : x.z) += s;
            return x;
        };
        SCOPED_TRACE(cs.sol.name);
        for (int a = 1; a <= d; a++) {
            // For a cubic field the central difference is off by h * h / 6 times the third
            // derivative. With h = 1e-4 that is of the order of 1e-8, well inside the tolerance.
            const double fd =
                (field_at(p, coef, shifted(a, h)) - field_at(p, coef, shifted(a, -h))) / (2 * h);
            // field_at left the point at the shifted place, so it must return to x0 before the
            // analytic derivative is read.
            p.set_global(x0);
            EXPECT_NEAR(p.first_derivative(coef, a), fd, 1e-6) << "dir " << a;
            EXPECT_EQ(p.interpolate_derivative(a, 0, 0, coef), p.first_derivative(coef, a));
            for (int b = 1; b <= d; b++) {
                // Each order is checked against differences of the order below, which the previous
                // comparison has already tied to the field.
                p.set_global(shifted(b, h));
                const double up = p.first_derivative(coef, a);
                p.set_global(shifted(b, -h));
                const double down = p.first_derivative(coef, a);
                p.set_global(x0);
                EXPECT_NEAR(p.second_derivative(coef, a * 8 + b), (up - down) / (2 * h), 1e-6)
                    << a << b;
                EXPECT_EQ(p.interpolate_derivative(a, b, 0, coef),
                          p.second_derivative(coef, a * 8 + b));
                // The bounds keep a <= b <= e, the ascending order that third derivatives expect
                // on triangles and tetrahedra.
                for (int e = b; e <= d && a <= b; e++) {
                    p.set_global(shifted(e, h));
                    const double su = p.second_derivative(coef, a * 8 + b);
                    p.set_global(shifted(e, -h));
                    const double sd = p.second_derivative(coef, a * 8 + b);
                    p.set_global(x0);
                    // A third direction adds one more factor of 8: directions 1, 2, 3 give (1 * 8
                    // + 2) * 8 + 3 = 83.
                    const int code = (a * 8 + b) * 8 + e;
                    EXPECT_NEAR(p.third_derivative(coef, code), (su - sd) / (2 * h), 1e-5) << code;
                    EXPECT_EQ(p.interpolate_derivative(a, b, e, coef),
                              p.third_derivative(coef, code));
                }
            }
        }
        // Mixed second derivatives in either order agree.
        if (d > 1) {
            EXPECT_NEAR(p.second_derivative(coef, 10), p.second_derivative(coef, 17), 1e-12);
        }
        // Third derivatives take ascending directions only (a line takes any code).
        if (d > 1) {
            // 137 is (2 * 8 + 1) * 8 + 1, directions 2, 1, 1. They do not ascend, so the result is
            // 0 even where the derivative itself is not.
            EXPECT_EQ(p.third_derivative(coef, 137), 0.0);
        }
        // With all directions 0 the call returns the field value itself.
        EXPECT_EQ(p.interpolate_derivative(0, 0, 0, coef), p.interpolate(coef));
        // The first direction here is d + 1, one past the cell's dimension, and gives 0.
        EXPECT_EQ(p.second_derivative(coef, 8 * (d + 1) + 1), 0.0);
        EXPECT_EQ(p.first_derivative(coef, d + 1), 0.0);
    }
}

TEST_F(CellPointField, BasisGradientsAndSecondDerivativesMatchTheFieldForms) {
    std::mt19937 g(4);
    CellContext c;
    load_cell(c, basis_table[tet10], basis_table[tet4], tet);
    CellPoint& p = c.point;
    LocalCoords l;
    l.set(0.1, 0.2, 0.3, 0.4);
    p.set_local(l);
    // This fills bx, by and bz for the point's present place; the sums below read them directly.
    p.evaluate_derivatives();
    ASSERT_TRUE(p.gradients_valid);
    const DVector coef = random_coefficients(g, 10);
    double sx = 0, sy = 0, sz = 0;
    for (int i = 1; i <= 10; i++) {
        sx += coef[i] * p.bx[i];
        sy += coef[i] * p.by[i];
        sz += coef[i] * p.bz[i];
    }
    EXPECT_NEAR(sx, p.first_derivative(coef, 1), 1e-13);
    EXPECT_NEAR(sy, p.first_derivative(coef, 2), 1e-13);
    EXPECT_NEAR(sz, p.first_derivative(coef, 3), 1e-13);
    DVector d2;
    // The codes stand for xx, xz, yz, zy and zz.
    for (int code : {9, 11, 19, 26, 27}) {
        p.basis_second_derivative(d2, code);
        ASSERT_EQ(d2.length(), 10);
        double s = 0;
        for (int i = 1; i <= 10; i++)
            s += coef[i] * d2[i];
        EXPECT_NEAR(s, p.second_derivative(coef, code), 1e-12) << code;
    }
    // Code 4 splits into directions 0 and 4, neither of which exists, so the whole vector is set
    // to zero.
    p.basis_second_derivative(d2, 4);
    for (int i = 1; i <= 10; i++)
        EXPECT_EQ(d2[i], 0.0);
    // The functions of tet10 are at most quadratic, so their third derivatives vanish.
    p.basis_third_derivative(d2);
    for (int i = 1; i <= 10; i++)
        EXPECT_EQ(d2[i], 0.0);
    DVector out;
    // Direction 4 does not exist either, yet the output still gets its full length of 10, filled
    // with zeros.
    p.map_gradient(out, 10, p.bprime, 4);
    ASSERT_EQ(out.length(), 10);
    EXPECT_EQ(out[3], 0.0);
}

TEST_F(CellPointField, LineThirdDerivative) {
    CellContext c;
    load_cell(c, basis_table[line4], basis_table[line2], line);
    CellPoint& p = c.point;
    LocalCoords l;
    l.set(0.4, 0.6);
    p.set_local(l);
    DVector coef(4);
    coef[1] = 0.3, coef[2] = -0.2, coef[3] = 0.9, coef[4] = 0.7;
    const double g = p.inv[0][0];
    // By the chain rule each x derivative brings one factor g. The first three functions are at
    // most quadratic, so just coef[4] contributes.
    const double expected = g * g * g * 12 * edge_orientation_factor * coef[4];
    // On a line the direction code is ignored: 73 means 1, 1, 1 and 219 means 3, 3, 3, while 0 and
    // 1 name no full set of directions.
    for (int code : {73, 1, 0, 219})
        EXPECT_NEAR(p.third_derivative(coef, code), expected, 1e-10) << code;
    DVector b3;
    p.basis_third_derivative(b3);
    EXPECT_NEAR(b3[4], g * g * g * 12 * edge_orientation_factor, 1e-10);
    EXPECT_EQ(b3[3], 0.0);
}

TEST_F(CellPointField, PowerComponents) {
    std::mt19937 g(8);
    CellContext c;
    load_cell(c, basis_table[line4], basis_table[line2], line);
    CellPoint& p = c.point;
    LocalCoords l;
    l.set(0.2, 0.8);
    p.set_local(l);
    p.evaluate_basis();
    DVector coef = random_coefficients(g, 4);
    // On line4 the cubic part is function 4 alone, so one product is the whole component.
    EXPECT_DOUBLE_EQ(p.power_component(coef, 3), coef[4] * p.b[4]);

    CellContext t;
    load_cell(t, basis_table[tri10], basis_table[tri3], tri);
    CellPoint& q = t.point;
    l.set(0.2, 0.5, 0.3);
    q.set_local(l);
    q.evaluate_basis();
    DVector coef10 = random_coefficients(g, 10);
    const DVector& cf = coef10;
    double quad = 0;
    // Functions 4 to 6 of tri10 are the quadratic side functions.
    for (int i = 4; i <= 6; i++)
        quad += cf[i] * q.b[i];
    EXPECT_NEAR(q.power_component(cf, 2), quad, 1e-15);
    // The parts of power 1, 2 and 3 together make up the complete field of a cubic kind.
    EXPECT_NEAR(q.power_component(cf, 1) + q.power_component(cf, 2) + q.power_component(cf, 3),
                q.interpolate(cf), 1e-14);
}

TEST_F(CellPointField, VertexVectorWeightsTheVertexNodes) {
    CellContext c;
    load_cell(c, basis_table[tri6], basis_table[tri3], tri);
    // The table is indexed by global node: cell vertices 1, 2 and 3 read entries 4, 2 and 5.
    c.vertex_nodes[1] = 4, c.vertex_nodes[2] = 2, c.vertex_nodes[3] = 5;
    DPoint2Vector table(5);
    table[4] = {1, 10};
    table[2] = {2, 20};
    table[5] = {4, 40};
    CellPoint& p = c.point;
    LocalCoords l;
    l.set(0.5, 0.25, 0.25);
    p.set_local(l);
    DPoint2 out;
    p.vertex_vector(out, table);
    // The weights are the local coordinates: 0.5 * 1 + 0.25 * 2 + 0.25 * 4 = 2. The y entries are
    // ten times larger and give 20.
    EXPECT_DOUBLE_EQ(out.x, 0.5 + 0.5 + 1.0);
    EXPECT_DOUBLE_EQ(out.y, 20.0);
    LogCapture log;
    c.vertex_nodes[3] = 6; // outside the table
    EXPECT_THROW(p.vertex_vector(out, table), RTException);
}

TEST_F(CellPointField, ShortCoefficientVectorsFail) {
    LogCapture log;
    CellContext c;
    load_cell(c, basis_table[tri6], basis_table[tri3], tri);
    c.point.set_center();
    // tri6 needs 6 coefficients, so a vector of 3 must be refused before anything is summed.
    DVector coef(3);
    EXPECT_THROW(c.point.interpolate(coef), RTException);
    EXPECT_THROW(c.point.first_derivative(coef, 1), RTException);
    DPoint3 g;
    EXPECT_THROW(c.point.field_gradient(g, coef), RTException);
}

// Collocation at a kind's nodes gives back a field of the kind: with the full
// list, and with a part of it while the other coefficients are held.  One
// context serves in turn for other kinds, lists and orientation factors, each
// giving the field it was asked for.
TEST_F(CellPointField, CollocationAtTheNodesGivesTheFieldBack) {
    std::mt19937 g(5);
    CellContext c;
    struct Step {
        const BasisKind& kind;
        bool flip;    // two orientation factors turned
        int from, to; // the listed coefficients (to 0: up to the function count)
    };
    const BasisKind &p3 = basis_table[tet20], &p2 = basis_table[tet10], &t3 = basis_table[tri10];
    // Kinds, flips and lists alternate on purpose: returning to tet20 after tet10 fails if
    // something kept from an earlier step is used for the wrong kind, list or orientation.
    const Step steps[] = {{p3, false, 1, 0},  {p3, true, 1, 0},  {p2, true, 1, 0},
                          {p3, false, 1, 0},  {p3, false, 5, 0}, {p3, false, 1, 16},
                          {p3, false, 1, 10}, {p2, false, 1, 0}, {t3, false, 1, 0},
                          {p2, false, 5, 0}};
    for (const Step& st : steps) {
        const bool solid = st.kind.id != tri10;
        load_cell(c, st.kind, basis_table[solid ? tet4 : tri3], solid ? tet : tri);
        if (st.flip) {
            // The flip comes before the targets are computed, so sampling and solving see the same
            // factors.
            c.orient[0] = -c.orient[0];
            c.orient[3] = -c.orient[3];
        }
        const int n = c.function_count;
        const DVector coef = random_coefficients(g, n);
        DMatrix targets;
        targets.Resize(1, n, 0);
        for (int l = 1; l <= n; l++) {
            // The point visits each node of the kind, and column l of the targets keeps the field
            // value found there.
            c.point.set_local((*st.kind.nodes)[l]);
            targets(1, l) = c.point.interpolate(coef);
        }
        // A to of 0 stands for the function count. The step 1 to 16 of tet20 thus solves for 16
        // coefficients and holds 17 to 20.
        const int to = st.to ? st.to : n;
        LVector list;
        for (int l = st.from; l <= to; l++)
            list.push(l);
        c.slices.Resize(1, 1);
        c.slices[1].resize(n, n);
        // Coefficients outside the list start at their true values, because the solve holds them
        // fixed. The listed ones start at 7, outside the random range of -1 to 1, so one that was
        // never solved for cannot pass.
        for (int l = 1; l <= n; l++)
            c.slices[1][l] = l < st.from || l > to ? coef[l] : 7.0;
        SCOPED_TRACE(std::string(st.kind.name) + (st.flip ? " flipped" : "") + " " +
                     std::to_string(st.from) + ".." + std::to_string(to));
        ASSERT_TRUE(c.interpolate_values(targets, list));
        // The held coefficients are compared as well, which shows that the solve left them alone.
        for (int l = 1; l <= n; l++)
            EXPECT_NEAR(c.slices[1][l], coef[l], 1e-11) << l;
    }
}

} // namespace
