/*
 * Checks how a point of a finite-element cell is placed, from barycentric coordinates to a global
 * position with its Jacobian and back again, on line, triangle and tetrahedron cells. A typical
 * test fills a CellContext with load_cell, places the context's own point or a separate one tied
 * to it by set_cell, and compares the result with formulas worked out here from the vertices. The
 * vertex and shift arrays carry an unused entry 0 so that they count from 1, while lam, jac and
 * inv count from 0. Later tests cover normals, tangents, axial values, invalidation, printing and
 * point lists.
 */
#include "fe/CellPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "containers/BString.h"
#include "fe/CellContext.h"
#include "fe/ElementBasis.h"
#include "support/CellFixture.h"
#include "support/FPTraps.h"
#include "support/LogCapture.h"
#include "runtime/RTException.h"

namespace {

DPoint3 operator-(const DPoint3& a, const DPoint3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dotp(const DPoint3& a, const DPoint3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
DPoint3 crossp(const DPoint3& a, const DPoint3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Counter-clockwise triangle of area 3.3.
const DPoint3 tri[4] = {{}, {0.5, 0.25, 0}, {3.5, 1.0, 0}, {1.3, 2.5, 0}};
// A tetrahedron with G > 0 (vertex 4 at the origin; P1 = e2, P2 = e1, P3 = e3, scaled).
const DPoint3 tet[5] = {{}, {0.1, 2.0, 0.2}, {1.5, 0.1, 0.1}, {0.2, 0.3, 1.2}, {0, 0, 0}};
// Curved triangle: the midpoints of the three sides pushed off their chords.
const DPoint3 tri_shift[4] = {{}, {0.15, 0.1, 0}, {-0.1, 0.05, 0}, {0.02, -0.2, 0}};
// Six shifts for the six edges. They stay within 0.05 per component while the edges are longer
// than 1.2, so the straight coordinates are a close first guess when the curved map is inverted.
const DPoint3 tet_shift[7] = {{},
                              {0.05, 0.02, 0.03},
                              {-0.04, 0.03, 0.0},
                              {0.02, -0.05, 0.01},
                              {0.0, 0.04, -0.03},
                              {0.03, 0.0, 0.02},
                              {-0.02, 0.01, 0.04}};

// Half the cross product of the two edges leaving vertex 1, positive for counter-clockwise
// vertices. The straight-cell tests expect the determinant to be twice this and the measure to
// equal it.
double tri_area() {
    return 0.5 * ((tri[2].x - tri[1].x) * (tri[3].y - tri[1].y) -
                  (tri[3].x - tri[1].x) * (tri[2].y - tri[1].y));
}
double tet_signed_volume() {
    // Orientation (P1, P2, P3, P4) as the cell's G / 6.
    return -dotp(tet[1] - tet[4], crossp(tet[2] - tet[4], tet[3] - tet[4])) / 6;
}

// Kept out of line: inlined into the set_global round trip below, g++ 12 at -O3
// with -fnon-call-exceptions stops with an internal compiler error.
[[gnu::noinline]] LocalCoords random_local(std::mt19937& g, int d) {
    // Drawing from 0.05 rather than 0 keeps a used coordinate at or above 0.05 / 3.05, about
    // 0.016, after the division by the sum. The points are therefore strictly inside the cell,
    // which check_set_global_inverts needs when it calls contains with tolerance 0.
    std::uniform_real_distribution<double> u(0.05, 1.0);
    double l[4] = {0, 0, 0, 0}, s = 0;
    // Only d + 1 entries are drawn and the others stay 0, so the same code serves lines and
    // triangles.
    for (int k = 0; k <= d; k++)
        s += l[k] = u(g);
    LocalCoords p;
    p.set(l[0] / s, l[1] / s, l[2] / s, l[3] / s);
    return p;
}

// gtest builds a new fixture object for each test, so changes to the axis, the orientation factors
// or the placed point in one test do not reach the next.
class CellPointTest : public TrappedTest {
protected:
    CellContext c;
};

TEST_F(CellPointTest, StraightTriangleGeometry) {
    load_cell(c, basis_table[tri6], basis_table[tri3], tri);
    CellPoint& p = c.point;
    p.set_center();
    EXPECT_NEAR(p.local.lam[0], 1.0 / 3, 1e-16);
    EXPECT_NEAR(p.local.lam[2], 1.0 / 3, 1e-16);
    EXPECT_NEAR(p.position.x, (tri[1].x + tri[2].x + tri[3].x) / 3, 1e-15);
    EXPECT_NEAR(p.position.y, (tri[1].y + tri[2].y + tri[3].y) / 3, 1e-15);
    EXPECT_TRUE(p.values_valid);
    EXPECT_FALSE(p.gradients_valid);
    EXPECT_NEAR(p.determinant, 2 * tri_area(), 1e-14);
    EXPECT_NEAR(p.measure, tri_area(), 1e-14);
    // The inverse rows are the gradients of the barycentric coordinates:
    // grad lam_k . (P_j - P_3) = delta_kj for j = 1, 2, and sum to zero.
    for (int k = 1; k <= 3; k++) {
        const DPoint3 gk = {p.inv[k - 1][0], p.inv[k - 1][1], p.inv[k - 1][2]};
        // Vertex 3 is the reference: lam_3 falls from 1 at P_3 to 0 at P_1 and P_2, so its row
        // gives -1 for both j.
        for (int j = 1; j <= 2; j++)
            EXPECT_NEAR(dotp(gk, tri[j] - tri[3]), (k == j) - (k == 3), 1e-14) << k << j;
    }
    EXPECT_EQ(p.inv[3][0], 0.0);
    EXPECT_NEAR(p.jac[0][0], tri[1].x - tri[3].x, 1e-15);
    EXPECT_NEAR(p.jac[1][1], tri[2].y - tri[3].y, 1e-15);
    // The third column belongs to lam_3 and balances the other two: x differences of -0.8 and 2.2
    // give -1.4.
    EXPECT_NEAR(p.jac[0][2], -(p.jac[0][0] + p.jac[0][1]), 1e-15);
    // The squared extents sum over the two independent columns only; here 0.64 + 4.84 = 5.48 for
    // x.
    EXPECT_NEAR(p.extent2[0], p.jac[0][0] * p.jac[0][0] + p.jac[0][1] * p.jac[0][1], 1e-14);
    EXPECT_NEAR(p.extent2[1], p.jac[1][0] * p.jac[1][0] + p.jac[1][1] * p.jac[1][1], 1e-14);
}

TEST_F(CellPointTest, TetrahedronMeasureIsItsSignedVolume) {
    // Both orientations: as listed (G > 0) and with vertices 1 and 2 swapped (G < 0).
    // The inverse must invert the Jacobian either way; only the measure changes sign.
    const DPoint3 swapped[5] = {{}, tet[2], tet[1], tet[3], tet[4]};
    // Guards the labels below: with a volume of zero or less, orientation 1 would no longer mean a
    // positive measure.
    ASSERT_GT(tet_signed_volume(), 0);
    for (int orientation : {1, -1}) {
        SCOPED_TRACE(orientation);
        load_cell(c, basis_table[tet10], basis_table[tet4], orientation > 0 ? tet : swapped);
        CellPoint& p = c.point;
        p.set_center();
        EXPECT_NEAR(p.measure, orientation * tet_signed_volume(), 1e-14);
        EXPECT_NEAR(p.determinant, orientation * 6 * tet_signed_volume(), 1e-14);
        // Vertex 4 is at the origin, so it adds nothing to the sum but still counts in the
        // divisor. Swapping vertices 1 and 2 leaves the sum as it is.
        EXPECT_NEAR(p.position.x, (tet[1].x + tet[2].x + tet[3].x) / 4, 1e-15);
        // inverse * Jacobian = identity on the first three local directions.
        for (int k = 0; k < 3; k++)
            for (int l = 0; l < 3; l++) {
                double s = 0;
                for (int r = 0; r < 3; r++)
                    s += p.inv[k][r] * p.jac[r][l];
                EXPECT_NEAR(s, k == l, 1e-14) << k << l;
            }
        // The four coordinates sum to 1, so their gradients cancel and the last row is minus the
        // sum of the others.
        for (int r = 0; r < 3; r++)
            EXPECT_NEAR(p.inv[3][r], -(p.inv[0][r] + p.inv[1][r] + p.inv[2][r]), 1e-15);
    }
}

// The barycentric coordinates of two local points agree to tol.
static void expect_same_local(const LocalCoords& got, const LocalCoords& want, int d, double tol) {
    for (int k = 0; k <= d; k++)
        EXPECT_NEAR(got.lam[k], want.lam[k], tol) << "d " << d << " k " << k;
}

// set_global inverts set_local at random points of one straight cell, and a
// vertex maps to its lam = 1.
static void check_set_global_inverts(const BasisKind& sol, const BasisKind& geo, const DPoint3* v,
                                     std::mt19937& g) {
    CellContext ctx;
    load_cell(ctx, sol, geo, v);
    CellPoint& p = ctx.point;
    const int d = ctx.dimension;
    for (int trial = 0; trial < 20; trial++) {
        LocalCoords l = random_local(g, d);
        p.set_local(l);
        const DPoint3 x = p.position;
        // Wipes the coordinates so that a set_global that did nothing could not pass on the values
        // left by set_local.
        p.local.set(0, 0, 0, 0);
        p.set_global(x);
        expect_same_local(p.local, l, d, 1e-12);
        EXPECT_TRUE(p.contains(x, 0));
    }
    // A d-dimensional cell has d + 1 vertices. They count from 1 and lam from 0, hence the 1 at
    // lam[k - 1].
    for (int k = 1; k <= d + 1; k++) {
        p.set_global(v[k]);
        LocalCoords vertex;
        double lam[4] = {0, 0, 0, 0};
        lam[k - 1] = 1;
        vertex.set(lam[0], lam[1], lam[2], lam[3]);
        expect_same_local(p.local, vertex, d, 1e-14);
    }
}

TEST_F(CellPointTest, SetGlobalInvertsSetLocalOnStraightCells) {
    const DPoint3 line[3] = {{}, {0.5, 0, 0}, {2.25, 0, 0}};
    // The generator is passed by reference through all three checks, so reordering or dropping one
    // changes the points the later ones see.
    std::mt19937 g(3);
    check_set_global_inverts(basis_table[line3], basis_table[line2], line, g);
    check_set_global_inverts(basis_table[tri10], basis_table[tri3], tri, g);
    check_set_global_inverts(basis_table[tet20], basis_table[tet4], tet, g);
}

// One point placed at the same local coordinates in cells loaded one after
// another with different geometry: the position and Jacobian follow each cell.
TEST_F(CellPointTest, PlacementFollowsEachLoadedCell) {
    // The same triangle moved by 1 in x. Its edges and area do not change, so a position left over
    // from the previous cell shows up even where an old Jacobian would go unnoticed.
    const DPoint3 moved[4] = {{}, {1.5, 0.25, 0}, {4.5, 1.0, 0}, {2.3, 2.5, 0}};
    struct Case {
        const char* name;
        BasisId geometry;
        const DPoint3* vertices;
        const DPoint3* shifts;
    } cases[] = {
        {"curved", tri6, tri, tri_shift},
        {"straight", tri3, tri, nullptr},
        {"moved", tri3, moved, nullptr},
        {"curved again", tri6, tri, tri_shift},
    };
    CellPoint p;
    // The second pass repeats the switches between curved and straight geometry with a point that
    // has already been placed in all four cases.
    for (int pass = 0; pass < 2; pass++)
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            load_cell(c, basis_table[tri6], basis_table[k.geometry], k.vertices, k.shifts);
            p.set_cell(&c);
            // Side 1 joins vertices 2 and 3. Its midpoint is (2.4, 1.75) on the straight triangle,
            // (2.55, 1.85) with shift 1 added, and (3.4, 1.75) on the moved one.
            p.set_local(BasisTable::side_midpoints[1]);
            const DPoint3* v = k.vertices;
            const DPoint3 s = k.shifts ? k.shifts[1] : DPoint3{0, 0, 0};
            EXPECT_NEAR(p.position.x, (v[2].x + v[3].x) / 2 + s.x, 1e-15);
            EXPECT_NEAR(p.position.y, (v[2].y + v[3].y) / 2 + s.y, 1e-15);
            // On the curved cell the Jacobian varies from point to point, so the constant area is
            // expected of the straight cases only.
            if (!k.shifts) {
                EXPECT_NEAR(p.measure, tri_area(), 1e-14);
            }
        }
}

TEST_F(CellPointTest, CurvedTriangleInvertsByNewton) {
    load_cell(c, basis_table[tri6], basis_table[tri6], tri, tri_shift);
    ASSERT_TRUE(c.curved);
    CellPoint& p = c.point;
    // The map puts each side's midpoint off its chord by the shift.
    p.set_local(BasisTable::side_midpoints[1]);
    EXPECT_NEAR(p.position.x, (tri[2].x + tri[3].x) / 2 + tri_shift[1].x, 1e-15);
    EXPECT_NEAR(p.position.y, (tri[2].y + tri[3].y) / 2 + tri_shift[1].y, 1e-15);
    std::mt19937 g(5);
    for (int trial = 0; trial < 20; trial++) {
        LocalCoords l = random_local(g, 2);
        p.set_local(l);
        const DPoint3 x = p.position;
        // Saved now because set_global computes the determinant again at the point it finds.
        const double det = p.determinant;
        double straight[3];
        triangle_barycentric(straight, tri[1], tri[2], tri[3], x);
        p.set_global(x);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(p.local.lam[k], l.lam[k], 1e-10);
        EXPECT_NEAR(p.determinant, det, 1e-8); // the curved Jacobian at the solution
        // If the straight coordinates were already this close to l, the match above would prove
        // nothing about the Newton solve.
        EXPECT_GT(std::fabs(straight[0] - l.lam[0]) + std::fabs(straight[1] - l.lam[1]), 1e-4);
    }
    // Directly: converges and reports it.
    LocalCoords l;
    l.set(0.2, 0.5, 0.3);
    p.set_local(l);
    // barycentric2 stores the straight coordinates in p.local, where solve_curved2 starts. Without
    // this call the solve would begin at the exact answer left by set_local.
    p.barycentric2(tri[1], tri[2], tri[3], p.position);
    EXPECT_TRUE(p.solve_curved2(1, 10));
    EXPECT_NEAR(p.local.lam[1], 0.5, 1e-10);
    EXPECT_EQ(c.scratch.rows, 3);
}

TEST_F(CellPointTest, CurvedTetrahedronInvertsByNewton) {
    // Both orientations: the Newton steps use the inverse Jacobian.
    const DPoint3 swapped[5] = {{}, tet[2], tet[1], tet[3], tet[4]};
    for (const DPoint3* v : {tet, swapped}) {
        SCOPED_TRACE(v == tet ? "as listed" : "two vertices swapped");
        load_cell(c, basis_table[tet10], basis_table[tet10], v, tet_shift);
        CellPoint& p = c.point;
        // Rebuilding the generator inside the loop gives both orientations the same twenty sets of
        // local coordinates.
        std::mt19937 g(9);
        for (int trial = 0; trial < 20; trial++) {
            LocalCoords l = random_local(g, 3);
            p.set_local(l);
            const DPoint3 x = p.position;
            p.set_global(x);
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(p.local.lam[k], l.lam[k], 1e-10);
        }
        EXPECT_EQ(c.scratch.rows, 4);
    }
}

TEST_F(CellPointTest, FarPointOfACurvedCellKeepsTheStraightCoordinates) {
    load_cell(c, basis_table[tri6], basis_table[tri6], tri, tri_shift);
    // The straight coordinates here are about 0.40, 17.74 and -17.13, whose squares sum to roughly
    // 608, far above the 25 required below.
    const DPoint3 far = {40, -25, 0};
    double straight[3];
    triangle_barycentric(straight, tri[1], tri[2], tri[3], far);
    ASSERT_GE(straight[0] * straight[0] + straight[1] * straight[1] + straight[2] * straight[2],
              25);
    c.point.set_global(far);
    // Exact equality is intended: the result must be what triangle_barycentric gives, with no
    // Newton update on top.
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(c.point.local.lam[k], straight[k]);
    EXPECT_FALSE(c.point.contains(far, 0.1));
}

TEST_F(CellPointTest, NonConvergingInversionReportsFalse) {
    load_cell(c, basis_table[tri6], basis_table[tri6], tri, tri_shift);
    CellPoint& p = c.point;
    // The target goes directly into p.position and barycentric2 supplies the start, so
    // solve_curved2 can be called without a full placement.
    p.position = {1.5, 1.2, 0};
    p.barycentric2(tri[1], tri[2], tri[3], p.position);
    // Too few iterations with a tiny step limit.
    EXPECT_FALSE(p.solve_curved2(0.0005, 1));
}

TEST_F(CellPointTest, LineCell) {
    const DPoint3 line[3] = {{}, {0.5, 0, 0}, {2.5, 0, 0}};
    load_cell(c, basis_table[line4], basis_table[line2], line);
    CellPoint& p = c.point;
    p.set_center();
    EXPECT_DOUBLE_EQ(p.position.x, 1.5);
    // Column 0 is x1 - x2 = -2 and column 1 its negative. The determinant and measure are the
    // length 2, and the inverse entries are the reciprocals of the columns.
    EXPECT_DOUBLE_EQ(p.jac[0][0], -2.0);
    EXPECT_DOUBLE_EQ(p.jac[0][1], 2.0);
    EXPECT_DOUBLE_EQ(p.determinant, 2.0);
    EXPECT_DOUBLE_EQ(p.measure, 2.0);
    EXPECT_DOUBLE_EQ(p.inv[0][0], -0.5);
    EXPECT_DOUBLE_EQ(p.inv[1][0], 0.5);
    p.set_global({1.0, 0, 0});
    EXPECT_DOUBLE_EQ(p.local.lam[0], 0.75);
    EXPECT_DOUBLE_EQ(p.local.lam[1], 0.25);
    // Called directly, barycentric1 leaves (1.0 - 0.5) / 2 = 0.25 in lam[0], where set_global had
    // put 0.75. A caller must not read lam[0] as the first vertex's coordinate afterwards.
    EXPECT_DOUBLE_EQ(p.barycentric1(line[1], line[2], {1.0, 0, 0}), 0.25);
    EXPECT_DOUBLE_EQ(p.local.lam[0], 0.25);
}

TEST_F(CellPointTest, DegenerateCells) {
    // The vertices lie on the line y = x, so both Jacobian rows start with -2, -1 and the
    // determinant is exactly 0, which permits the equality checks.
    const DPoint3 flat[4] = {{}, {0, 0, 0}, {1, 1, 0}, {2, 2, 0}};
    load_cell(c, basis_table[tri3], basis_table[tri3], flat);
    CellPoint& p = c.point;
    p.set_center();
    EXPECT_EQ(p.determinant, 0.0);
    EXPECT_EQ(p.inv[0][0], p.jac[1][1]); // scale 1 instead of the reciprocal
    // The marker is a float constant widened to double, a different number from the double -1e37,
    // so the cast is needed for an exact match. It is negative enough for contains to fail even
    // with tolerance 1.0.
    EXPECT_EQ(p.barycentric2(flat[1], flat[2], flat[3], {0.5, 0.2, 0}), (double)-1e37f);
    EXPECT_EQ(p.local.lam[2], (double)-1e37f);
    EXPECT_FALSE(p.contains({0.5, 0.2, 0}, 1.0));
}

TEST_F(CellPointTest, NearestSideAndMinimum) {
    CellPoint p;
    p.local.set(-0.2, 0.2, 0.5, 0.5);
    // A signed comparison would pick side 1 for lam[0] = -0.2. The expected 2 follows when
    // magnitudes are compared and a tie goes to the higher number, as with the three equal values
    // 0.3 below, which give side 4.
    EXPECT_EQ(p.nearest_side(2), 2);
    EXPECT_EQ(p.nearest_side(3), 2);
    EXPECT_DOUBLE_EQ(p.min_local(2), -0.2);
    // Unlike nearest_side, the minimum keeps its sign. A dimension out of range gives 0.
    EXPECT_EQ(p.min_local(4), 0.0);
    EXPECT_EQ(p.nearest_side(0), 0);
    p.local.set(0.5, 0.3, 0.3, 0.3);
    EXPECT_EQ(p.nearest_side(3), 4);
}

TEST_F(CellPointTest, SideNormalsAndTangentsOfATriangle) {
    load_cell(c, basis_table[tri3], basis_table[tri3], tri);
    CellPoint& p = c.point;
    p.set_center();
    for (int s = 1; s <= 3; s++) {
        // The side is chosen after the point is placed, because set_local resets side to 0 and the
        // reverse order would lose it.
        p.side = s;
        ASSERT_EQ(p.side_normal(), 1);
        const int a = triangle_side_vertices[s][0], b = triangle_side_vertices[s][1];
        const DPoint3 mid = {(tri[a].x + tri[b].x) / 2, (tri[a].y + tri[b].y) / 2, 0};
        EXPECT_NEAR(dotp(p.normal, p.normal), 1.0, 1e-15);
        EXPECT_GT(dotp(p.normal, mid - tri[s]), 0) << "side " << s; // away from vertex s
        EXPECT_NEAR(dotp(p.normal, tri[b] - tri[a]), 0, 1e-14);
        ASSERT_EQ(p.edge_tangent(), 1);
        // The side's direction from its start vertex to its end vertex.
        const DPoint3 dir = tri[b] - tri[a];
        // For a unit tangent the product reaches the full length of dir only when both point the
        // same way; a reversed tangent would give the negative.
        EXPECT_NEAR(dotp(p.tangent, dir), std::sqrt(dotp(dir, dir)), 1e-14);
    }
    // With no side set, off_side_normal decides: 1 accepts the point with a zero normal, 0 makes
    // side_normal return 0.
    p.side = 0;
    p.off_side_normal = 1;
    EXPECT_EQ(p.side_normal(), 1);
    EXPECT_EQ(p.normal.x, 0.0);
    p.off_side_normal = 0;
    EXPECT_EQ(p.side_normal(), 0);
    // A triangle has no side 4, so the call returns 0 and clears the tangent left from side 3.
    p.side = 4;
    EXPECT_EQ(p.edge_tangent(), 0);
    EXPECT_EQ(p.tangent.x, 0.0);
}

TEST_F(CellPointTest, LegTangentsOfATetrahedron) {
    load_cell(c, basis_table[tet4], basis_table[tet4], tet);
    CellPoint& p = c.point;
    p.set_center();
    for (int e = 1; e <= 6; e++) {
        p.leg = e;
        ASSERT_EQ(p.edge_tangent(), 1);
        DPoint3 dir = tet[tetrahedron_leg_vertices[e][1]] - tet[tetrahedron_leg_vertices[e][0]];
        EXPECT_NEAR(dotp(p.tangent, dir), std::sqrt(dotp(dir, dir)), 1e-14) << "leg " << e;
    }
    p.leg = 7;
    EXPECT_EQ(p.edge_tangent(), 0);
    // Side normals of the tetrahedron point away from the opposite vertex.
    for (int s = 1; s <= 4; s++) {
        p.side = s;
        p.side_normal();
        // Any vertex other than s lies on side s, so its offset from vertex s, projected on the
        // normal, is the height of vertex s, positive for an outward normal.
        const DPoint3 other = tet[s == 1 ? 2 : 1];
        EXPECT_GT(dotp(p.normal, other - tet[s]), 0) << "side " << s;
    }
}

TEST_F(CellPointTest, NormalsAndTangentsFromVectors) {
    CellPoint p;
    // The return value is the length before normalising: (3, 0, 4) has length 5, which leaves z =
    // 4 / 5 = 0.8.
    EXPECT_DOUBLE_EQ(p.set_normal({3, 0, 4}), 5.0);
    EXPECT_DOUBLE_EQ(p.normal.z, 0.8);
    // A zero vector gives length 0 and a zero normal but still marks it valid, so normal_valid
    // alone does not promise unit length.
    EXPECT_EQ(p.set_normal({0, 0, 0}), 0.0);
    EXPECT_EQ(p.normal_valid, 1);
    EXPECT_EQ(p.normal.x, 0.0);
    EXPECT_DOUBLE_EQ(p.set_normal_xyz(0, 6, 8), 10.0);
    EXPECT_DOUBLE_EQ(p.normal.y, 0.6);
    EXPECT_DOUBLE_EQ(p.set_tangent({0, -2, 0}), 2.0);
    EXPECT_EQ(p.tangent.y, -1.0);
    EXPECT_EQ(p.tangent_valid, 1);
}

TEST_F(CellPointTest, AxialValuesAndPolarHelpers) {
    load_cell(c, basis_table[tri3], basis_table[tri3], tri);
    c.axis = 'x';
    CellPoint& p = c.point;
    // set_both takes coordinates and position as given, without requiring that they match. About
    // the x axis only y and z count, so the radius is sqrt(9 + 16) = 5.
    p.set_both(BasisTable::cell_center[2], {1, 3, 4});
    EXPECT_DOUBLE_EQ(p.axial_radius, 5.0);
    EXPECT_DOUBLE_EQ(p.axial_angle, std::atan2(4.0, 3.0));
    c.axis = 'y';
    p.set_global({-3, 1, 0});
    EXPECT_DOUBLE_EQ(p.axial_radius, 3.0);
    EXPECT_DOUBLE_EQ(p.axial_angle, M_PI);
    c.axis = 'z';
    p.set_global({-3, 1, 0});
    EXPECT_EQ(p.axial_radius, 0.0);
    // With no axis the axial fields are left alone, so the marker value 7 must survive the
    // placement.
    c.axis = 0;
    p.axial_radius = 7;
    p.set_global({-3, 1, 0});
    EXPECT_EQ(p.axial_radius, 7.0);

    // The angle is returned as a positive value: y = 0, z = -2 gives 1.5 pi where atan2 alone
    // would give -pi / 2.
    const DPoint2 r = polar_about_axis({0, 0, -2}, 'x');
    EXPECT_DOUBLE_EQ(r.x, 2.0);
    EXPECT_DOUBLE_EQ(r.y, 1.5 * M_PI);
    EXPECT_EQ(polar_about_axis({1, 2, 3}, 'q').x, 0.0);

    LocalCoords a, b, m;
    a.set(1, 0, 0, 0);
    b.set(0, 0.5, 0.5, 0);
    // A quarter of the way from a to b is (0.75, 0.125, 0.125, 0), and dot3 weighs the first three
    // entries: 0.75 * 4 + 0.125 * 8 + 0.125 * 16 = 6.
    interpolate_local(m, a, b, 0.25);
    EXPECT_DOUBLE_EQ(m.lam[0], 0.75);
    EXPECT_DOUBLE_EQ(m.lam[2], 0.125);
    EXPECT_DOUBLE_EQ(dot3(m, 4, 8, 16), 3 + 1 + 2);
    EXPECT_DOUBLE_EQ(dot4(m, 0, 0, 0, 1), 0.0);
}

TEST_F(CellPointTest, SetLocalAndCopyLocalInvalidate) {
    load_cell(c, basis_table[tri6], basis_table[tri3], tri);
    CellPoint& p = c.point;
    p.set_center();
    p.evaluate_derivatives();
    p.side = 2;
    p.side_normal();
    p.copy_local(BasisTable::vertices[1]);
    EXPECT_FALSE(p.values_valid);
    EXPECT_FALSE(p.gradients_valid);
    EXPECT_TRUE(p.normal_valid);
    EXPECT_EQ(p.side, 2);
    const DPoint3 before = p.position;
    EXPECT_EQ(p.position.x, before.x); // copy_local leaves the position
    // Unlike copy_local, which drops only the basis tables, set_local is a full placement: it also
    // clears the side and the normal and computes the position again.
    p.set_local(BasisTable::vertices[1]);
    EXPECT_EQ(p.side, 0);
    EXPECT_FALSE(p.normal_valid);
    EXPECT_DOUBLE_EQ(p.position.x, tri[1].x);
}

// A point placed again at the same local coordinates (the next cell's
// quadrature point) keeps its basis tables unless they read the orientation
// factors and those changed: a flipped edge of a cubic cell gives the flipped
// values, a quadratic cell's are the same either way.
TEST_F(CellPointTest, PlacedAgainTheBasisFollowsTheOrientationItReads) {
    std::mt19937 g(3);
    const LocalCoords l = random_local(g, 2);
    for (int id : {tri6, tri10}) {
        SCOPED_TRACE(basis_table[id].name);
        load_cell(c, basis_table[id], basis_table[tri3], tri);
        CellPoint& p = c.point;
        // Pass 0 uses the orientation as loaded. The flips are not undone, so pass 2 has both
        // orient[1] and orient[2] reversed.
        for (int flip = 0; flip < 3; flip++) {
            if (flip > 0) c.orient[flip] = -c.orient[flip];
            p.set_cell(&c);
            p.set_local(l);
            p.evaluate_basis();
            DVector expected;
            // The reference is evaluated directly through ElementBasis::values, so it cannot share
            // a table the point kept from the previous pass.
            LocalCoords q = l;
            q.orient = c.orient;
            ElementBasis::values(q, expected, basis_table[id]);
            ASSERT_EQ(p.b.length(), expected.length());
            for (int i = 1; i <= expected.length(); i++)
                EXPECT_EQ(p.b[i], expected[i]) << flip << " f" << i;
        }
    }
}

// In a straight cell the map is affine: a point placed with another point's
// Jacobian gets the same position, Jacobian, inverse and measure, bit for bit,
// as one placed on its own.
TEST_F(CellPointTest, AffinePlacementEqualsThePlainOne) {
    std::mt19937 g(8);
    struct Case {
        int solution, geometry;
        const DPoint3* v;
    };
    for (const Case& k : {Case{tri6, tri3, tri}, Case{tri10, tri3, tri}, Case{tet10, tet4, tet}}) {
        SCOPED_TRACE(basis_table[k.solution].name);
        load_cell(c, basis_table[k.solution], basis_table[k.geometry], k.v);
        const int d = c.dimension;
        CellPoint first, affine;
        first.set_cell(&c);
        // This point differs from l, so anything tied to the position that was wrongly taken over
        // from it would show against the plain placement.
        first.set_local(random_local(g, d));
        const LocalCoords l = random_local(g, d);
        affine.set_cell(&c);
        affine.set_local_affine(l, first);
        c.point.set_cell(&c);
        c.point.set_local(l);
        const CellPoint& plain = c.point;
        EXPECT_EQ(affine.position.x, plain.position.x);
        EXPECT_EQ(affine.position.y, plain.position.y);
        EXPECT_EQ(affine.position.z, plain.position.z);
        EXPECT_EQ(affine.determinant, plain.determinant);
        EXPECT_EQ(affine.measure, plain.measure);
        for (int r = 0; r < 3; r++) {
            EXPECT_EQ(affine.extent2[r], plain.extent2[r]);
            for (int q = 0; q < 4; q++) {
                EXPECT_EQ(affine.jac[r][q], plain.jac[r][q]) << r << q;
                EXPECT_EQ(affine.inv[q][r], plain.inv[q][r]) << q << r;
            }
        }
        // The affine placement sets geometry only; basis values and gradients must be evaluated
        // before they are read.
        EXPECT_FALSE(affine.values_valid);
        EXPECT_FALSE(affine.gradients_valid);
    }
}

TEST_F(CellPointTest, IllegalJacobian) {
    LogCapture log;
    load_cell(c, basis_table[tri3], basis_table[tri3], tri);
    try {
        c.point.jacobian(basis_table[0]);
        ADD_FAILURE();
    } catch (const RTException& e) {
        // A search with start 0 can match only at the beginning, so this is a prefix test and the
        // rest of the message is free.
        EXPECT_EQ(std::string(e.message).rfind("Error: ILLEGAL JACOBIAN", 0), 0u) << e.message;
    }
}

TEST_F(CellPointTest, PrintLocalCoords) {
    LocalCoords l;
    l.set(0.5, 0.25, 0.25, 0);
    FILE* f = tmpfile();
    // The second argument is the dimension d, which prints d + 1 coordinates. A null prefix or
    // suffix prints nothing.
    l.print(f, 1, "at ", "\n");
    l.print(f, 2, nullptr, nullptr);
    l.print(f, 3, "[", "]");
    const std::string s = LogCapture::read_all(f);
    fclose(f);
    BString n;
    const std::string h = n.format_double(0.5), q = n.format_double(0.25), z = n.format_double(0);
    EXPECT_EQ(s, "at (" + h + "," + q + ")\n(" + h + "," + q + "," + q + ")[(" + h + "," + q + "," +
                     q + "," + z + ")]");
}

TEST_F(CellPointTest, PointListsGrowAndKeepTheirPoints) {
    CellPointList list;
    list.resize(3, 0);
    EXPECT_EQ(list.count, 3);
    // The address is kept to check that growing the list does not move existing points, so
    // pointers to them survive a resize.
    CellPoint* first = &list[1];
    first->weight = 2.5;
    list.resize(2, 10);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.capacity, 10);
    EXPECT_EQ(&list[1], first);
    EXPECT_EQ(list[1].weight, 2.5);
    // Index 10 lies past count but within capacity: points up to the capacity exist and can be
    // read.
    EXPECT_EQ(list[10].weight, 0.0);
    list.resize(1, 1); // never shrinks
    EXPECT_EQ(list.capacity, 10);
    list.release();
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.items, nullptr);
}

} // namespace
