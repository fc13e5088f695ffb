/*
 * Checks the shape functions of the line, triangle and tetrahedron kinds, with derivatives up to
 * the third, through mathematical properties: values at vertices and nodes, sums, edge reversal,
 * closed formulas and central differences. BasisTable::build has to run first, which the fixture
 * does once for the suite. A test then takes a kind from basis_table, evaluates it at LocalCoords
 * that carry both coordinates and orientation factors, and reads the results by function number
 * from 1. Loops over the kinds begin at id 1 because kind 0 has no functions; the last test covers
 * kind 0 and illegal ids.
 */
#include "fe/ElementBasis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "support/FPTraps.h"
#include "support/LogCapture.h"
#include "runtime/RTException.h"

namespace {

const double C = edge_orientation_factor;

// The signs mix +C and -C, so the tests that use them meet edges running in both directions.
class ElementBasisTest : public TrappedTest {
protected:
    static void SetUpTestSuite() { BasisTable::build(); }
    double signs[6] = {C, -C, C, -C, -C, C};
};

LocalCoords at(const LocalCoords& p, const double* orient) {
    LocalCoords q = p;
    q.orient = orient;
    return q;
}

// A random interior point of a d-dimensional cell.
LocalCoords random_point(std::mt19937& g, int d, const double* orient) {
    // The lower bound keeps the point off the sides, where edge functions can vanish and a
    // comparison would show nothing.
    std::uniform_real_distribution<double> u(0.05, 1.0);
    double l[4] = {0, 0, 0, 0}, sum = 0;
    for (int k = 0; k <= d; k++)
        sum += (l[k] = u(g));
    LocalCoords p;
    p.set(l[0] / sum, l[1] / sum, l[2] / sum, l[3] / sum);
    p.orient = orient;
    return p;
}

// Functions count from 1 and codes from 0. The fourth function of line4 is named explicitly
// because it has the same cubic shape as the edge functions and so the same value 2C / 27 at its
// node.
bool is_edge_cubic(const BasisKind& kind, int i) {
    const int code = kind.codes[i - 1];
    return basis_code::oriented(code) || (kind.id == line4 && i == 4);
}

TEST_F(ElementBasisTest, VertexFunctionsAreKroneckerAndHigherOnesVanishAtVertices) {
    DVector v;
    for (int id = 1; id < basis_kind_count; id++) {
        const BasisKind& kind = basis_table[id];
        for (int vtx = 1; vtx <= kind.dimension + 1; vtx++) {
            ASSERT_EQ(ElementBasis::values(at(BasisTable::vertices[vtx], signs), v, kind),
                      kind.function_count);
            // Exact comparison works because the coordinates at a vertex are exactly 0 and 1.
            for (int i = 1; i <= kind.function_count; i++)
                EXPECT_EQ(v[i], i == vtx ? 1.0 : 0.0) << kind.name << " f" << i << " v" << vtx;
        }
    }
}

// Each function is 1 at its own node and 0 at the nodes of every other function of
// the same or lower level; the cubic edge shapes peak off their node and have 2C/27.
TEST_F(ElementBasisTest, HierarchicalKroneckerAtTheNodes) {
    DVector v;
    for (int id = 1; id < basis_kind_count; id++) {
        const BasisKind& kind = basis_table[id];
        const int n = kind.function_count;
        for (int i = 1; i <= n; i++) {
            ElementBasis::values(at((*kind.nodes)[i], signs), v, kind);
            const int li = basis_code::level(kind.codes[i - 1]);
            for (int j = 1; j <= n; j++) {
                if (j == i) {
                    // The cubic shape is C la lb (lb - la). At la = 1/3, lb = 2/3 it is C * 2/9 *
                    // 1/3 = 2C / 27, about 0.77.
                    const double own = is_edge_cubic(kind, i) ? 2 * C / 27 : 1.0;
                    // basis_code::number gives the edge, counted from 1, and dividing its factor
                    // by C leaves +1 or -1. One-dimensional kinds take no sign.
                    const double sign =
                        basis_code::oriented(kind.codes[i - 1]) && kind.dimension > 1
                            ? signs[basis_code::number(kind.codes[i - 1]) - 1] / C
                            : 1.0;
                    EXPECT_NEAR(v[j], sign * own, 1e-14) << kind.name << " f" << i;
                } else if (basis_code::level(kind.codes[j - 1]) >= li) {
                    // Functions of a lower level are left out because they need not vanish here: a
                    // vertex function is 1/2 at the midpoint of an adjoining side.
                    EXPECT_NEAR(v[j], 0.0, 1e-15) << kind.name << " f" << j << " at node " << i;
                }
            }
        }
    }
}

TEST_F(ElementBasisTest, ReversedEdgeAtTheMirroredNodeGivesTheSameValue) {
    const double plus[6] = {C, C, C, C, C, C};
    const double minus[6] = {-C, -C, -C, -C, -C, -C};
    DVector a, b;
    for (int id : {tri9, tri10, tet20}) {
        const BasisKind& kind = basis_table[id];
        for (int i = 1; i <= kind.function_count; i++) {
            if (!basis_code::oriented(kind.codes[i - 1])) continue;
            ElementBasis::values(at((*kind.nodes)[i], plus), a, kind);
            // Swapping the ends of an edge mirrors the node and negates lb - la, and the negated
            // factor cancels that. Two cells that run a shared edge in opposite directions
            // therefore agree on its function.
            ElementBasis::values(at((*kind.alt_nodes)[i], minus), b, kind);
            EXPECT_NEAR(a[i], b[i], 1e-15) << kind.name << " f" << i;
            EXPECT_NEAR(a[i], 2 * C / 27, 1e-15);
            // The same point with the opposite factor: only the edge functions flip.
            ElementBasis::values(at((*kind.nodes)[i], minus), b, kind);
            for (int j = 1; j <= kind.function_count; j++)
                EXPECT_EQ(b[j], basis_code::oriented(kind.codes[j - 1]) ? -a[j] : a[j]);
        }
    }
}

TEST_F(ElementBasisTest, VertexFunctionsSumToOneAndLevelsAreSubsets) {
    std::mt19937 g(7);
    DVector v, w;
    for (int id = 1; id < basis_kind_count; id++) {
        const BasisKind& kind = basis_table[id];
        // Where there is no lower kind the lookup gives kind 0, which the test on lower.id skips.
        // Otherwise the shared functions must match bit for bit, so a higher order only appends
        // functions.
        const BasisKind& lower = select_basis_kind(kind.dimension, kind.order - 1);
        for (int trial = 0; trial < 20; trial++) {
            const LocalCoords p = random_point(g, kind.dimension, signs);
            ElementBasis::values(p, v, kind);
            double sum = 0;
            for (int k = 1; k <= kind.dimension + 1; k++)
                sum += v[k];
            EXPECT_NEAR(sum, 1.0, 1e-15) << kind.name;
            // Each kind contains the functions of the next lower order in order.
            if (lower.id != 0) {
                ElementBasis::values(p, w, lower);
                for (int i = 1; i <= lower.function_count; i++)
                    EXPECT_EQ(v[i], w[i]) << kind.name << " f" << i;
            }
        }
    }
}

TEST_F(ElementBasisTest, CubicEdgeFunctionPeak) {
    uint64_t bits;
    // Copying the bytes is the well-defined way to read the bit pattern. Pinning it catches a
    // change in the last digit that a tolerance would hide.
    std::memcpy(&bits, &C, sizeof bits);
    EXPECT_EQ(bits, 0x4024C90748D433DEull);
    EXPECT_EQ(C, 1 / 0.096222);
    // Along side 1 of tri9 (vertex 2 to 3), lam_3 = s: peak at s = 1/2 + 1/(2 sqrt 3).
    const double plus[6] = {C, C, C, C, C, C};
    DVector v;
    // C s (1 - s)(2s - 1) has zero slope at this s, about 0.7887. Its value there is 0.096225 /
    // 0.096222, just above 1.
    const double s = 0.5 + 0.5 / std::sqrt(3.0);
    LocalCoords p;
    p.set(0, 1 - s, s);
    p.orient = plus;
    ElementBasis::values(p, v, basis_table[tri9]);
    EXPECT_NEAR(v[7], C / (6 * std::sqrt(3.0)), 1e-15);
    EXPECT_NEAR(v[7], 1.0000316, 1e-7);
    // The function is negative for s below 1/2, so starting from 0 loses nothing. The grid point k
    // = 789 lies within 0.0004 of the peak, close enough to exceed 1.
    double best = 0;
    for (int k = 0; k <= 1000; k++) {
        p.set(0, 1 - k / 1000.0, k / 1000.0);
        ElementBasis::values(p, v, basis_table[tri9]);
        best = std::fmax(best, v[7]);
    }
    EXPECT_GT(best, 1.0);
    EXPECT_LE(best, C / (6 * std::sqrt(3.0)));
    // The interior function of line4 has the same shape.
    p.set(1 - s, s);
    ElementBasis::values(p, v, basis_table[line4]);
    EXPECT_NEAR(v[4], C / (6 * std::sqrt(3.0)), 1e-15);
}

TEST_F(ElementBasisTest, StatedDerivatives) {
    DMatrix g;
    LocalCoords p;
    p.set(0.2, 0.3, 0.5);
    // Rows are directions and columns are functions, with lam_3 = 1 - lam_1 - lam_2 as the
    // dependent coordinate. Function 4 is 4 lam_2 lam_3, which gives -1.2 and 0.8; function 3 is
    // lam_3 itself, hence -1 in both directions.
    ElementBasis::gradients(p, g, basis_table[tri6]);
    EXPECT_NEAR(g(1, 4), -4 * 0.3, 1e-15);
    EXPECT_NEAR(g(2, 4), 4 * (0.5 - 0.3), 1e-15);
    EXPECT_EQ(g(1, 3), -1.0);
    EXPECT_EQ(g(2, 3), -1.0);
    EXPECT_EQ(g(1, 1), 1.0);
    EXPECT_EQ(g(2, 1), 0.0);

    p.set(0.3, 0.7);
    // With l2 = 1 - l1 and f = C l1 l2 (l2 - l1), the derivatives in l1 are C times -0.26, then C
    // times -6 * 0.4 = -2.4, then the constant 12 C. Function 3 is 4 l1 l2, which gives -8 and
    // then 0.
    const double l1 = 0.3, l2 = 0.7;
    ElementBasis::gradients(p, g, basis_table[line4]);
    EXPECT_NEAR(g(1, 4), C * (l2 * l2 - 4 * l1 * l2 + l1 * l1), 1e-13);
    DVector d2, d3;
    DVector* const o2[1] = {&d2};
    DVector* const o3[1] = {&d3};
    ElementBasis::second_derivatives1(p, o2, basis_table[line4]);
    ElementBasis::third_derivatives1(p, o3, basis_table[line4]);
    EXPECT_NEAR(d2[4], -6 * C * (l2 - l1), 1e-13);
    EXPECT_NEAR(d2[3], -8.0, 1e-15);
    EXPECT_NEAR(d3[4], 12 * C, 1e-13);
    EXPECT_EQ(d3[3], 0.0);
}

// Local derivatives against central differences of the next lower derivative.
// The functions are cubic at most, so differences of second derivatives are exact
// up to rounding.
TEST_F(ElementBasisTest, DerivativesAgreeWithFiniteDifferences) {
    std::mt19937 gen(11);
    // A central difference is off by h^2 f''' / 6. For line4 f''' is 12 C, about 125, so the error
    // is near 2e-9 and fits the 1e-8 tolerance; a much smaller h would let rounding grow instead.
    const double h = 1e-5;
    for (int id = 1; id < basis_kind_count; id++) {
        const BasisKind& kind = basis_table[id];
        const int d = kind.dimension, n = kind.function_count;
        const int n2 = d == 1 ? 1 : d == 2 ? 3 : 6, n3 = d == 1 ? 1 : d == 2 ? 4 : 10;
        // Index of the second-derivative vector of (a, b), a <= b, and of the third of (a, b, c).
        auto i2 = [d](int a, int b) {
            int k = 0;
            for (int p = 0; p < d; p++)
                for (int q = p; q < d; q++, k++)
                    if (p == a && q == b) return k;
            return -1;
        };
        // The same walk over sorted triples: for d = 2 it is (0,0,0), (0,0,1), (0,1,1), (1,1,1),
        // so i3(0, 1, 1) is 2.
        auto i3 = [d](int a, int b, int c) {
            int k = 0;
            for (int p = 0; p < d; p++)
                for (int q = p; q < d; q++)
                    for (int r = q; r < d; r++, k++)
                        if (p == a && q == b && r == c) return k;
            return -1;
        };
        auto second = [&](const LocalCoords& p, DVector* out) {
            // The evaluators take one output pointer per second derivative; 1, 3 or 6 of these are
            // used, depending on d.
            DVector* o[6] = {&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]};
            if (d == 1) ElementBasis::second_derivatives1(p, o, kind);
            if (d == 2) ElementBasis::second_derivatives2(p, o, kind);
            if (d == 3) ElementBasis::second_derivatives3(p, o, kind);
        };
        for (int trial = 0; trial < 5; trial++) {
            const LocalCoords p = random_point(gen, d, signs);
            DVector v1, v2;
            DMatrix g, g1, g2;
            DVector s[6], s1[6], s2[6], t[10];
            DVector* to[10] = {&t[0], &t[1], &t[2], &t[3], &t[4],
                               &t[5], &t[6], &t[7], &t[8], &t[9]};
            ElementBasis::gradients(p, g, kind);
            second(p, s);
            int got = d == 1   ? ElementBasis::third_derivatives1(p, to, kind)
                      : d == 2 ? ElementBasis::third_derivatives2(p, to, kind)
                               : ElementBasis::third_derivatives3(p, to, kind);
            ASSERT_EQ(got, n);
            ASSERT_EQ(g.rows, d);
            ASSERT_EQ(g.cols, n);
            for (int k = 0; k < n3; k++)
                ASSERT_EQ(t[k].length(), n);
            for (int a = 0; a < d; a++) {
                LocalCoords pp = p, pm = p;
                // Only an independent coordinate moves and lam[d] keeps its old value. The
                // differences match the gradients because the functions take the last coordinate
                // as 1 minus the others.
                pp.lam[a] += h;
                pm.lam[a] -= h;
                ElementBasis::values(pp, v1, kind);
                ElementBasis::values(pm, v2, kind);
                ElementBasis::gradients(pp, g1, kind);
                ElementBasis::gradients(pm, g2, kind);
                second(pp, s1);
                second(pm, s2);
                for (int i = 1; i <= n; i++) {
                    SCOPED_TRACE(testing::Message() << kind.name << " f" << i << " dir " << a);
                    EXPECT_NEAR(g(a + 1, i), (v1[i] - v2[i]) / (2 * h), 1e-8);
                    for (int b = 0; b < d; b++) {
                        const int lo = std::min(a, b), hi = std::max(a, b);
                        EXPECT_NEAR(s[i2(lo, hi)][i], (g1(b + 1, i) - g2(b + 1, i)) / (2 * h),
                                    1e-7);
                        for (int c = b; c < d; c++) {
                            // b <= c already holds but a can fall anywhere, so three conditional
                            // swaps sort the triple for i3. With a = 2, b = 0, c = 1 they give 0,
                            // 1, 2.
                            int x = a, y = b, z = c;
                            if (x > y) std::swap(x, y);
                            if (y > z) std::swap(y, z);
                            if (x > y) std::swap(x, y);
                            const double fd = (s1[i2(b, c)][i] - s2[i2(b, c)][i]) / (2 * h);
                            EXPECT_NEAR(t[i3(x, y, z)][i], fd, 1e-6);
                        }
                    }
                }
            }
            (void)n2;
        }
    }
}

TEST_F(ElementBasisTest, OutputsAreResizedOnlyWhenTheirSizeDiffers) {
    // Starts with three rows so that the first call has to change the shape to 2 by 10. The
    // storage pointers are taken only after that.
    DMatrix g(3, 10);
    LocalCoords p;
    p.set(0.2, 0.3, 0.5);
    p.orient = signs;
    EXPECT_EQ(ElementBasis::gradients(p, g, basis_table[tri10]), 10);
    EXPECT_EQ(g.rows, 2);
    EXPECT_EQ(g.cols, 10);
    DVector v;
    ElementBasis::values(p, v, basis_table[tri10]);
    const double* storage = v.elem;
    const double* gstorage = g.elem;
    for (int k = 0; k < 10; k++) {
        p.set(0.1 * k / 10, 0.3, 1 - 0.3 - 0.1 * k / 10);
        ElementBasis::values(p, v, basis_table[tri10]);
        ElementBasis::gradients(p, g, basis_table[tri10]);
    }
    EXPECT_EQ(v.elem, storage);
    EXPECT_EQ(g.elem, gstorage);
    // A shorter kind shrinks the length, not the storage.
    ElementBasis::values(p, v, basis_table[tri3]);
    EXPECT_EQ(v.length(), 3);
    EXPECT_EQ(v.elem, storage);
}

TEST_F(ElementBasisTest, NullOrientationCountsAsForward) {
    const double plus[6] = {C, C, C, C, C, C};
    DVector a, b;
    LocalCoords p;
    p.set(0.1, 0.2, 0.3, 0.4);
    // No orientation has been assigned at this point; the second evaluation, with +C on all six
    // edges, must give identical values.
    ElementBasis::values(p, a, basis_table[tet20]);
    p.orient = plus;
    ElementBasis::values(p, b, basis_table[tet20]);
    for (int i = 1; i <= 20; i++)
        EXPECT_EQ(a[i], b[i]);
}

// A kind counts as oriented exactly when flipping the orientation factors
// changes one of its values or gradients at an interior point.
TEST_F(ElementBasisTest, OrientedKindsAreThoseWhoseValuesFlip) {
    const double plus[6] = {C, C, C, C, C, C};
    std::mt19937 g(5);
    EXPECT_FALSE(ElementBasis::oriented(0));
    EXPECT_FALSE(ElementBasis::oriented(-1));
    EXPECT_FALSE(ElementBasis::oriented(basis_kind_count));
    for (int id = 1; id < basis_kind_count; id++) {
        const BasisKind& kind = basis_table[id];
        const LocalCoords p = random_point(g, kind.dimension, plus);
        DVector a, b;
        DMatrix ga, gb;
        ElementBasis::values(p, a, kind);
        ElementBasis::gradients(p, ga, kind);
        // Against plus, signs reverses the second, fourth and fifth factors, so both triangles and
        // tetrahedra have at least one reversed edge.
        ElementBasis::values(at(p, signs), b, kind);
        ElementBasis::gradients(at(p, signs), gb, kind);
        bool flips = false;
        for (int i = 1; i <= kind.function_count; i++) {
            flips = flips || a[i] != b[i];
            for (int k = 1; k <= kind.dimension; k++)
                flips = flips || ga(k, i) != gb(k, i);
        }
        EXPECT_EQ(ElementBasis::oriented(id), flips) << kind.name;
    }
}

TEST_F(ElementBasisTest, KindZeroAndIllegalIds) {
    LogCapture log;
    DVector v(4);
    DMatrix g(2, 2);
    LocalCoords p;
    p.set(0.5, 0.5);
    // All ten slots can share v because kind 0 writes to none of them, which the unchanged length
    // 4 bears out.
    DVector* out[10] = {&v, &v, &v, &v, &v, &v, &v, &v, &v, &v};
    EXPECT_EQ(ElementBasis::values(p, v, basis_table[0]), 0);
    EXPECT_EQ(ElementBasis::gradients(p, g, basis_table[0]), 0);
    EXPECT_EQ(ElementBasis::second_derivatives2(p, out, basis_table[0]), 0);
    EXPECT_EQ(ElementBasis::third_derivatives3(p, out, basis_table[0]), 0);
    EXPECT_EQ(v.length(), 4);
    EXPECT_EQ(g.rows, 2);

    // Runs a call that has to throw; ADD_FAILURE is reached only if it returns. The id serves just
    // to build the expected message, so it must match the id that f passes in.
    auto expect_illegal = [](auto&& f, int id) {
        try {
            f();
            ADD_FAILURE() << "no failure for id " << id;
        } catch (const RTException& e) {
            EXPECT_EQ(e.category, stop_exec);
            EXPECT_EQ(std::string(e.message), "Error: ILLEGAL BASIS ID=" + std::to_string(id) +
                                                  "\nInternal processing error.");
        }
    };
    // In these three calls the dimension of the evaluator differs from that of the kind, and the
    // message names the id of the kind.
    expect_illegal([&] { ElementBasis::second_derivatives2(p, out, basis_table[tet4]); }, 8);
    expect_illegal([&] { ElementBasis::second_derivatives1(p, out, basis_table[tri6]); }, 5);
    expect_illegal([&] { ElementBasis::third_derivatives3(p, out, basis_table[line3]); }, 2);
    BasisKind bogus = basis_table[tri6];
    bogus.id = 11;
    expect_illegal([&] { ElementBasis::values(p, v, bogus); }, 11);
    expect_illegal([&] { basis_kind(-1); }, -1);

    // Gradients of an id that is not of its dimension: resized, unwritten, no failure.
    bogus = basis_table[tri6];
    // Dimension 2 and six functions remain and only the id is foreign. The matrix already has that
    // 2 by 6 shape, so the fill value 7 reveals any write.
    bogus.id = tet4;
    DMatrix m(2, 6);
    m.fill(7);
    EXPECT_EQ(ElementBasis::gradients(p, m, bogus), 6);
    EXPECT_EQ(m(1, 1), 7.0);
}

} // namespace
