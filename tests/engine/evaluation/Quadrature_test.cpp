#include "evaluation/Quadrature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fe/BasisTable.h"
#include "fe/CellContext.h"
#include "fe/ElementBasis.h"
#include "runtime/RTException.h"
#include "support/CellFixture.h"

namespace {

double factorial(int n) {
    double f = 1;
    for (int i = 2; i <= n; i++)
        f *= i;
    return f;
}

struct RuleCase {
    int shape, n, degree;
};
const RuleCase volume_rules[] = {{2, 3, 2},  {2, 4, 3}, {2, 7, 5},
                                 {2, 13, 7}, {3, 5, 3}, {3, 15, 5}};

// A cell loaded in a context with its rules selected.
struct Cell {
    CellContext context;
    QuadratureRule vrule, srule, lrule;
    QuadraturePoints q;

    Cell(int d, const DPoint3* v, int order = 1, int vn = 0, int sn = 0) {
        load_cell(context, select_basis_kind(d, order), linear_basis_kind(d), v);
        const int vdefault[] = {0, 2, 7, 15}, sdefault[] = {0, 1, 3, 7};
        vrule.select(d, vn ? vn : vdefault[d]);
        srule.select(d - 1, sn ? sn : sdefault[d]);
        if (d == 3) lrule.select(1, 3);
        q.bind(&context);
        q.volume_rule = &vrule;
        q.side_rule = &srule;
        q.leg_rule = d == 3 ? &lrule : nullptr;
    }
};

const DPoint3 ref_tri[] = {{}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const DPoint3 ref_tet[] = {{}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// General straight cells: a counter-clockwise triangle of area 2.875 and a
// positively turned tetrahedron of volume 7.78125/6.
const DPoint3 tri[] = {{}, {1, 0.5, 0}, {3.5, 1, 0}, {2, 3, 0}};
const DPoint3 tet[] = {{}, {0.5, 0, 0}, {2, 0.5, 0.25}, {0.25, 2, 0}, {0.5, 0.5, 2.5}};

double tet_volume(const DPoint3* p) {
    const DPoint3 a = {p[2].x - p[1].x, p[2].y - p[1].y, p[2].z - p[1].z};
    const DPoint3 b = {p[3].x - p[1].x, p[3].y - p[1].y, p[3].z - p[1].z};
    const DPoint3 c = {p[4].x - p[1].x, p[4].y - p[1].y, p[4].z - p[1].z};
    return (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
            a.z * (b.x * c.y - b.y * c.x)) /
           6;
}

std::string raised(void (*f)(QuadraturePoints&), QuadraturePoints& q) {
    try {
        f(q);
    } catch (const RTException& e) {
        return e.message ? e.message : "";
    }
    return "(nothing raised)";
}

} // namespace

// The volume weights of a straight cell sum to its area or volume, for every
// rule, and set the plain and upwinded test functions to the basis values.
TEST(Quadrature, VolumeWeightsSumToCellMeasure) {
    ASSERT_NEAR(tet_volume(tet), 7.78125 / 6, 1e-14);
    for (const RuleCase& r : volume_rules) {
        SCOPED_TRACE(testing::Message() << "shape " << r.shape << " n " << r.n);
        Cell c(r.shape, r.shape == 2 ? tri : tet, 2, r.n);
        c.q.volume_weights();
        ASSERT_EQ(c.q.volume_count, r.n);
        double sum = 0;
        for (int i = 1; i <= r.n; i++)
            sum += c.q.volume[i].weight;
        const double expect = r.shape == 2 ? 2.875 : 7.78125 / 6;
        EXPECT_NEAR(sum, expect, 1e-12);
        EXPECT_NEAR(c.q.cell_measure, expect, 1e-12);
        CellPoint& p = c.q.volume[r.n];
        const int nb = c.context.function_count;
        ASSERT_EQ(p.engine[0].length(), nb);
        for (int k = 1; k <= nb; k++) {
            EXPECT_EQ(p.engine[0][k], p.b[k]);
            EXPECT_EQ(p.engine[1][k], 0.0);
            EXPECT_EQ(p.engine[2][k], p.b[k]);
        }
    }
}

// Points share the map of a straight cell, so with linear functions every point
// after the first has the gradients of the one before; quadratic functions or
// a curved map make them vary from point to point.  One set of points takes
// the cells in turn, as a run does.
TEST(Quadrature, PointsWithThePreviousPointsGradients) {
    const DPoint3 shifts[] = {{}, {0.1, -0.05, 0}, {0, 0.15, 0}, {-0.1, 0, 0}};
    struct Case {
        const char* name;
        int order;
        bool curved, same;
    };
    const Case cases[] = {{"P1 straight", 1, false, true},
                          {"P2 straight", 2, false, false},
                          {"P1 curved", 1, true, false},
                          {"P1 straight again", 1, false, true}};
    Cell c(2, tri);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        load_cell(c.context, select_basis_kind(2, k.order),
                  k.curved ? select_basis_kind(2, 2) : linear_basis_kind(2), tri,
                  k.curved ? shifts : nullptr);
        ASSERT_EQ(c.context.curved, k.curved);
        c.q.volume_weights();
        ASSERT_GE(c.q.volume_count, 3);
        EXPECT_FALSE(c.q.gradients_as_previous(1));
        EXPECT_FALSE(c.q.gradients_as_previous(c.q.volume_count + 1));
        int differing = 0;
        for (int i = 1; i <= c.q.volume_count; i++)
            c.q.volume[i].evaluate_derivatives();
        for (int i = 2; i <= c.q.volume_count; i++) {
            CellPoint &p = c.q.volume[i], &o = c.q.volume[i - 1];
            bool equal = true;
            for (int j = 1; j <= c.context.function_count; j++)
                equal = equal && p.bx[j] == o.bx[j] && p.by[j] == o.by[j];
            differing += !equal;
            EXPECT_EQ(c.q.gradients_as_previous(i), k.same) << "point " << i;
            if (c.q.gradients_as_previous(i)) {
                EXPECT_TRUE(equal) << "point " << i;
            }
        }
        EXPECT_EQ(differing == 0, k.same);
    }
}

// Monomials x^a y^b (z^c) over the reference triangle (tetrahedron) integrate
// to a!b!/(a+b+2)! (a!b!c!/(a+b+c+3)!) up to each rule's degree, and one
// degree higher at least one monomial is missed.
TEST(Quadrature, MonomialIntegralsOverReferenceCells) {
    for (const RuleCase& r : volume_rules) {
        SCOPED_TRACE(testing::Message() << "shape " << r.shape << " n " << r.n);
        Cell c(r.shape, r.shape == 2 ? ref_tri : ref_tet, 1, r.n);
        c.q.volume_weights();
        double worst_above = 0;
        bool current_ok = true;
        for (int deg = 0; deg <= r.degree + 1; deg++)
            for (int a = 0; a <= deg; a++)
                for (int b = 0; a + b <= deg; b++) {
                    const int e = deg - a - b;
                    if (r.shape == 2 && e != 0) continue;
                    const double got = c.q.vol_integrate(
                        [&](CellPoint& p) {
                            current_ok = current_ok && c.q.current == &p;
                            return std::pow(p.position.x, a) * std::pow(p.position.y, b) *
                                   std::pow(p.position.z, e);
                        },
                        true);
                    const double exact =
                        r.shape == 2
                            ? factorial(a) * factorial(b) / factorial(a + b + 2)
                            : factorial(a) * factorial(b) * factorial(e) / factorial(a + b + e + 3);
                    if (deg <= r.degree)
                        EXPECT_NEAR(got, exact, 1e-14) << "a " << a << " b " << b << " c " << e;
                    else
                        worst_above = std::fmax(worst_above, std::fabs(got - exact));
                }
        EXPECT_GT(worst_above, 1e-8);
        EXPECT_TRUE(current_ok);
        EXPECT_EQ(c.q.current, &c.context.point);
    }
}

// Unweighted integrals count the points; square_integrate gives sum w v and
// sum w v^2 in one pass: for v = x on the reference triangle, 1/6 and 1/12.
TEST(Quadrature, UnweightedAndSquareIntegrals) {
    Cell c(2, ref_tri, 1, 7);
    c.q.volume_weights();
    EXPECT_EQ(c.q.vol_integrate([](CellPoint&) { return 1.0; }, false), 7.0);
    int seen = 0, in_order = 0;
    const double zero = c.q.vol_integrate(
        [&](CellPoint&) {
            in_order += c.q.current_index == ++seen;
            return 0.0;
        },
        false);
    EXPECT_EQ(zero, 0.0);
    EXPECT_EQ(in_order, 7);
    EXPECT_EQ(seen, 7);
    double s = 0, s2 = 0;
    c.q.square_integrate(s, s2, [](CellPoint& p) { return p.position.x; });
    EXPECT_NEAR(s, 1.0 / 6, 1e-14);
    EXPECT_NEAR(s2, 1.0 / 12, 1e-14);
}

// Side weights: each side's weights sum to its length or area, the oriented
// weights point outward, and over a closed cell they sum to (0, 0, 0).  The
// integral of x over side 1 of the reference triangle (from (1,0) to (0,1)) is
// sqrt(2)/2.
TEST(Quadrature, SideWeightsOfClosedCells) {
    for (int d = 2; d <= 3; d++) {
        SCOPED_TRACE(testing::Message() << "dimension " << d);
        const DPoint3* v = d == 2 ? tri : tet;
        Cell c(d, v);
        c.q.surface_weights();
        DPoint3 centroid = {0, 0, 0};
        for (int k = 1; k <= d + 1; k++) {
            centroid.x += v[k].x / (d + 1);
            centroid.y += v[k].y / (d + 1);
            centroid.z += v[k].z / (d + 1);
        }
        double total[3] = {0, 0, 0};
        for (int s = 1; s <= d + 1; s++) {
            double w = 0, o[3] = {0, 0, 0};
            for (int k = 1; k <= c.q.side_count; k++) {
                CellPoint& p = c.q.sides[s][k];
                EXPECT_EQ(p.side, s);
                EXPECT_NEAR(p.local.lam[s - 1], 0.0, 1e-15);
                w += p.weight;
                for (int j = 0; j < 3; j++)
                    o[j] += p.weighted[j];
            }
            // The side's own vertices: every vertex but s.
            DPoint3 q[3];
            for (int k = 1, m = 0; k <= d + 1; k++)
                if (k != s) q[m++] = v[k];
            double measure, mid[3];
            if (d == 2) {
                measure = std::hypot(q[1].x - q[0].x, q[1].y - q[0].y);
                mid[0] = (q[0].x + q[1].x) / 2, mid[1] = (q[0].y + q[1].y) / 2, mid[2] = 0;
            } else {
                const DPoint3 a = {q[1].x - q[0].x, q[1].y - q[0].y, q[1].z - q[0].z};
                const DPoint3 b = {q[2].x - q[0].x, q[2].y - q[0].y, q[2].z - q[0].z};
                measure = 0.5 * std::sqrt(std::pow(a.y * b.z - a.z * b.y, 2) +
                                          std::pow(a.z * b.x - a.x * b.z, 2) +
                                          std::pow(a.x * b.y - a.y * b.x, 2));
                mid[0] = (q[0].x + q[1].x + q[2].x) / 3, mid[1] = (q[0].y + q[1].y + q[2].y) / 3;
                mid[2] = (q[0].z + q[1].z + q[2].z) / 3;
            }
            EXPECT_NEAR(w, measure, 1e-12) << "side " << s;
            EXPECT_NEAR(std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]), measure, 1e-12);
            const double outward = o[0] * (mid[0] - centroid.x) + o[1] * (mid[1] - centroid.y) +
                                   o[2] * (mid[2] - centroid.z);
            EXPECT_GT(outward, 0) << "side " << s;
            for (int j = 0; j < 3; j++)
                total[j] += o[j];
        }
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(total[j], 0.0, 1e-12);
    }
    Cell r(2, ref_tri);
    r.q.surface_weights();
    EXPECT_NEAR(r.q.side_integrate([](CellPoint& p) { return p.position.x; }, 1, true),
                std::sqrt(2.0) / 2, 1e-14);
}

// A negative rule weight keeps its sign in w; in one dimension a side point's
// oriented weight equals its weight at both ends of the line.
TEST(Quadrature, SideWeightSigns) {
    Cell c(2, tri);
    c.q.surface_weights();
    for (int s = 1; s <= 3; s++) {
        CellPoint& p = c.q.sides[s][1];
        const double positive = p.weight;
        QuadraturePoints::surfw(p, -0.25, s, 2);
        EXPECT_NEAR(p.weight, -0.25 * positive / c.srule.weights[1], 1e-12);
    }
    Cell t(3, tet);
    t.q.surface_weights();
    CellPoint& p = t.q.sides[4][1];
    const double positive = p.weight;
    QuadraturePoints::surfw(p, -1, 4, 3);
    EXPECT_NEAR(p.weight, -positive / t.srule.weights[1], 1e-12);

    const DPoint3 line[] = {{}, {1, 0, 0}, {3, 0, 0}};
    Cell l(1, line, 1, 3, 1);
    l.q.surface_weights();
    for (int s = 1; s <= 2; s++) {
        CellPoint& e = l.q.sides[s][1];
        EXPECT_EQ(e.weighted[0], e.weight);
        EXPECT_EQ(e.weight, 1.0);
        EXPECT_EQ(e.position.x, s == 1 ? 3.0 : 1.0);
    }
    l.q.volume_weights();
    EXPECT_NEAR(l.q.cell_measure, 2.0, 1e-14);
}

// Leg weights: each leg's weights sum to its length, the oriented weights to
// the leg vector, and the points lie on the leg's two vertices' segment.
TEST(Quadrature, LegWeights) {
    Cell c(3, tet);
    for (int leg = 1; leg <= 6; leg++) {
        SCOPED_TRACE(testing::Message() << "leg " << leg);
        c.q.leg_weights(leg);
        ASSERT_EQ(c.q.leg_count, 3);
        // Leg vectors: P3-P2, P1-P3, P2-P1, P1-P4, P2-P4, P3-P4.
        const int ends[7][2] = {{0, 0}, {2, 3}, {3, 1}, {1, 2}, {4, 1}, {4, 2}, {4, 3}};
        const DPoint3 &a = tet[ends[leg][0]], &b = tet[ends[leg][1]];
        const double L[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
        double w = 0, o[3] = {0, 0, 0};
        for (int k = 1; k <= 3; k++) {
            CellPoint& p = c.q.legs[leg][k];
            EXPECT_EQ(p.leg, leg);
            w += p.weight;
            for (int j = 0; j < 3; j++)
                o[j] += p.weighted[j];
            // On the segment: |p-a| + |p-b| = |b-a|.
            const double pa =
                std::hypot(p.position.x - a.x, p.position.y - a.y, p.position.z - a.z);
            const double pb =
                std::hypot(p.position.x - b.x, p.position.y - b.y, p.position.z - b.z);
            EXPECT_NEAR(pa + pb, std::hypot(L[0], L[1], L[2]), 1e-12);
        }
        EXPECT_NEAR(w, std::hypot(L[0], L[1], L[2]), 1e-12);
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(o[j], L[j], 1e-12);
    }
    // Integral of z along leg 6 (vertex 4 (z = 2.5) to vertex 3 (z = 0)).
    const double len = std::hypot(0.25 - 0.5, 2 - 0.5, 0 - 2.5);
    EXPECT_NEAR(c.q.leg_integrate([](CellPoint& p) { return p.position.z; }, 6, true), len * 1.25,
                1e-12);
}

// Missing rules stop the run; a side or leg outside the cell is refused.
TEST(Quadrature, MissingRulesAndBadIndices) {
    Cell c(3, tet);
    c.q.volume_rule = nullptr;
    c.q.side_rule = nullptr;
    c.q.leg_rule = nullptr;
    const std::string m = "Quadrature has not been initialized!";
    EXPECT_NE(raised([](QuadraturePoints& q) { q.volume_weights(); }, c.q).find(m),
              std::string::npos);
    EXPECT_NE(raised([](QuadraturePoints& q) { q.surface_weights(); }, c.q).find(m),
              std::string::npos);
    EXPECT_NE(raised([](QuadraturePoints& q) { q.leg_weights(1); }, c.q).find(m),
              std::string::npos);
    c.q.leg_rule = &c.lrule;
    EXPECT_NE(
        raised([](QuadraturePoints& q) { q.leg_weights(7); }, c.q).find("Illegal leg 7 (1 to 6)"),
        std::string::npos);
    c.q.side_rule = &c.srule;
    c.q.surface_weights();
    EXPECT_NE(
        raised(
            [](QuadraturePoints& q) { q.side_integrate([](CellPoint&) { return 1.0; }, 5, true); },
            c.q)
            .find("Illegal side 5 (1 to 4)"),
        std::string::npos);
    QuadratureRule empty;
    c.q.volume_rule = &empty;
    EXPECT_NE(raised([](QuadraturePoints& q) { q.volume_weights(); }, c.q).find(m),
              std::string::npos);
}

// Test functions by tag and kind; an unknown kind leaves the vector alone and
// an unknown tag is "Illegal Coord".  Basis values by tags against the P2
// basis on the reference triangle at a volume point.
TEST(Quadrature, GalerkinWeightsAndBasisValues) {
    Cell c(2, ref_tri, 2, 7);
    c.q.volume_weights();
    CellPoint& p = c.q.volume[2];
    c.q.current = &p;
    for (int k = 1; k <= 6; k++)
        p.engine[1][k] = 0.5 * k;
    DVector out;
    c.q.galerkin_weights(out, 0, 2);
    ASSERT_EQ(out.length(), 6);
    EXPECT_EQ(out[4], 2.0);
    DVector keep;
    keep.resize(2, 2);
    keep[1] = 7, keep[2] = 8;
    c.q.galerkin_weights(keep, 0, 4);
    ASSERT_EQ(keep.length(), 2);
    EXPECT_EQ(keep[1], 7.0);
    EXPECT_EQ(keep[2], 8.0);
    EXPECT_NE(raised(
                  [](QuadraturePoints& q) {
                      DVector o;
                      q.galerkin_weights(o, 4, 1);
                  },
                  c.q)
                  .find("Illegal Coord"),
              std::string::npos);

    // Coefficients of x^2 solved from its values at six points of the cell
    // (the basis need not be nodal): the field has d/dx = 2x, d/dy = 0 and
    // d2/dx2 = 2, d2/dxdy = 0 at the point.
    const double at[6][3] = {{0.1, 0.2, 0.7}, {0.6, 0.3, 0.1},   {0.2, 0.5, 0.3},
                             {0.3, 0.1, 0.6}, {0.45, 0.45, 0.1}, {0.8, 0.1, 0.1}};
    double M[6][7];
    for (int i = 0; i < 6; i++) {
        LocalCoords l;
        l.set(at[i][0], at[i][1], at[i][2]);
        DVector bv;
        ElementBasis::values(l, bv, *c.context.solution_kind);
        DPoint3 g;
        c.context.map_point(g, l);
        for (int k = 0; k < 6; k++)
            M[i][k] = bv[k + 1];
        M[i][6] = g.x * g.x;
    }
    for (int k = 0; k < 6; k++) {
        int piv = k;
        for (int i = k + 1; i < 6; i++)
            if (std::fabs(M[i][k]) > std::fabs(M[piv][k])) piv = i;
        for (int j = 0; j < 7; j++)
            std::swap(M[k][j], M[piv][j]);
        for (int i = 0; i < 6; i++)
            if (i != k) {
                const double f = M[i][k] / M[k][k];
                for (int j = 0; j < 7; j++)
                    M[i][j] -= f * M[k][j];
            }
    }
    DVector nodal;
    nodal.resize(6, 6);
    for (int k = 0; k < 6; k++)
        nodal[k + 1] = M[k][6] / M[k][k];
    auto dotv = [&](const DVector& v) {
        double s = 0;
        for (int k = 1; k <= 6; k++)
            s += v[k] * nodal[k];
        return s;
    };
    const double x = p.position.x;
    c.q.basis_values(out, 0, 0, 0);
    EXPECT_NEAR(dotv(out), x * x, 1e-13);
    c.q.galerkin_weights(out, 1, 0);
    EXPECT_NEAR(dotv(out), 2 * x, 1e-13);
    c.q.basis_values(out, 1, 0, 0);
    EXPECT_NEAR(dotv(out), 2 * x, 1e-13);
    c.q.basis_values(out, 2, 0, 0);
    EXPECT_NEAR(dotv(out), 0, 1e-13);
    c.q.basis_values(out, 1, 1, 0);
    EXPECT_NEAR(dotv(out), 2, 1e-12);
    c.q.basis_values(out, 1, 2, 0);
    EXPECT_NEAR(dotv(out), 0, 1e-12);
}

// Tangent orientation: an edge listed as -e flips the factor, and an edge
// running against the cell's side flips it again.
TEST(Quadrature, TangentSetupAlongSignedEdges) {
    Cell c(2, tri);
    c.context.sides[1] = 11;
    c.context.sides[2] = 12;
    const int listed[] = {4, -7};
    c.q.signed_edges = listed;
    c.q.signed_edge_count = 2;
    // Side 1 runs from vertex 2 to vertex 3.
    const DPoint3 along = {3 - 3.5, 3 - 1, 0};
    struct Case {
        int side, edge;
        double direction, expect;
    };
    const Case cases[] = {{1, 7, 1, -1}, {1, 7, -1, 1},  {1, 4, 1, 1}, {1, 4, -1, -1},
                          {1, 9, 1, 1},  {1, 9, -1, -1}, {2, 0, 1, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "edge " << k.edge << " direction " << k.direction);
        c.q.edge_lookup = [&](int side, int leg, BoundaryEdge& e) {
            EXPECT_EQ(leg, 0);
            if (side != 11 || k.edge == 0) return false;
            e.number = k.edge;
            e.start = {0, 0, 0};
            e.end = {k.direction * along.x, k.direction * along.y, 0};
            return true;
        };
        c.q.tangent_factor = 1;
        c.q.tangent_setup(k.side, 0);
        EXPECT_EQ(c.q.tangent_factor, k.expect);
    }
    // Side integrals start and end with factor 1, and see the set-up factor.
    c.q.edge_lookup = [&](int side, int, BoundaryEdge& e) {
        e.number = 9;
        e.end = {-along.x, -along.y, 0};
        return side == 11;
    };
    c.q.surface_weights();
    double seen = 0;
    c.q.side_integrate([&](CellPoint&) { return seen = c.q.tangent_factor; }, 1, false);
    EXPECT_EQ(seen, -1.0); // edge 9 unlisted, reversed
    EXPECT_EQ(c.q.tangent_factor, 1.0);

    Cell t(3, tet);
    t.context.legs[5] = 21;
    t.q.signed_edges = listed;
    t.q.signed_edge_count = 2;
    t.q.edge_lookup = [](int side, int leg, BoundaryEdge& e) {
        EXPECT_EQ(side, 0);
        if (leg != 21) return false;
        e.number = 7;
        e.start = {2, 0.5, 0.25}; // vertex 2 to vertex 4: against leg 5 (4 -> 2)
        e.end = {0.5, 0.5, 2.5};
        return true;
    };
    t.q.tangent_setup(0, 5);
    EXPECT_EQ(t.q.tangent_factor, 1.0); // -1 from the list, flipped by the direction
}

TEST(Quadrature, CellExtentAlongDirection) {
    Cell c(2, tri);
    EXPECT_NEAR(c.q.vsize({1, 0, 0}), 2.5, 1e-15);
    EXPECT_NEAR(c.q.vsize({0, 1, 0}), 2.5, 1e-15);
    const double r = std::sqrt(0.5);
    EXPECT_NEAR(c.q.vsize({r, r, 0}), 3.5 * r, 1e-14); // vertex 3 to vertex 1
    Cell t(3, tet);
    EXPECT_NEAR(t.q.vsize({0, 0, 1}), 2.5, 1e-15);
    EXPECT_NEAR(t.q.vsize({1, 0, 0}), 1.75, 1e-15);
    const DPoint3 line[] = {{}, {4, 0, 0}, {1.5, 0, 0}};
    Cell l(1, line, 1, 3, 1);
    EXPECT_EQ(l.q.vsize({0, 1, 0}), 2.5);
}

// Side rules integrate monomials exactly over a side up to their degree: side
// 2 of the reference triangle is x = 0, 0 <= y <= 1 (integral of y^a is
// 1/(a+1)); side 3 of the reference tetrahedron is y = 0 (integral of x^a z^b
// is a!b!/(a+b+2)!).
TEST(Quadrature, MonomialIntegralsOverSides) {
    const RuleCase side_rules[] = {{1, 2, 3}, {1, 3, 5}, {1, 4, 7},
                                   {2, 4, 3}, {2, 7, 5}, {2, 13, 7}};
    for (const RuleCase& r : side_rules) {
        SCOPED_TRACE(testing::Message() << "side shape " << r.shape << " n " << r.n);
        const int d = r.shape + 1;
        Cell c(d, d == 2 ? ref_tri : ref_tet, 1, 0, r.n);
        c.q.surface_weights();
        const int side = d == 2 ? 2 : 3;
        for (int a = 0; a <= r.degree; a++)
            for (int b = 0; a + b <= r.degree; b++) {
                if (d == 2 && b > 0) continue;
                const double got = c.q.side_integrate(
                    [&](CellPoint& p) {
                        return d == 2 ? std::pow(p.position.y, a)
                                      : std::pow(p.position.x, a) * std::pow(p.position.z, b);
                    },
                    side, true);
                const double exact =
                    d == 2 ? 1.0 / (a + 1) : factorial(a) * factorial(b) / factorial(a + b + 2);
                EXPECT_NEAR(got, exact, 1e-14) << "a " << a << " b " << b;
            }
    }
}
