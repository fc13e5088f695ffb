// Fit and integral records evaluated over hand-made meshes: integrals against
// closed forms, the half weight of shared sides, the selections, FIT, SAVE and
// LUMP against the element space, and the evaluator reading the results.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/FitList.h"
#include "analysis/FitSelection.h"
#include "assembly/Residual.h"
#include "fits/FitEvaluation.h"
#include "runtime/RTException.h"
#include "support/AssemblyProblem.h"
#include "support/ElementFixture.h"
#include "support/TreeBuild.h"
#include "support/WxTestEnv.h"
#include "trees/NodeBuild.h"
#include "trees/OperatorTable.h"
#include "trees/Tree.h"

namespace {

const double pi = 3.14159265358979323846;

// The regular n-gon inscribed in the unit circle, its boundary drawn edge by edge.
std::string polygon_script(int n, const std::string& definitions) {
    std::string s = "VARIABLES\n    u\nDEFINITIONS\n" + definitions +
                    "EQUATIONS\n    div(grad(u)) = 0\nBOUNDARIES\n    REGION 1\n        START(1,0)";
    char buf[96];
    for (int k = 1; k < n; k++) {
        std::snprintf(buf, sizeof buf, " LINE TO (%.17g,%.17g)", std::cos(2 * pi * k / n),
                      std::sin(2 * pi * k / n));
        s += buf;
    }
    return s + " LINE TO CLOSE\nEND\n";
}

// The unit square, its boundary drawn edge by edge.
std::string square_script(const std::string& definitions) {
    return "VARIABLES\n    u\nDEFINITIONS\n" + definitions +
           "EQUATIONS\n    div(grad(u)) = 0\nBOUNDARIES\n    REGION 1\n        START(0,0) LINE TO "
           "(1,0) LINE TO (1,1) LINE TO (0,1) LINE TO CLOSE\nEND\n";
}

// The regions on the two sides of each domain edge, as the domain analysis gives
// them (the fixture lists the regions touching each edge).
void tag_sides(asmfix::Problem& p) {
    Domain& d = *p.pd->domain;
    for (int e = 1; e <= d.edges.count; e++) {
        Edge* edge = d.edges[e];
        if (!edge) continue;
        edge->side[0] = edge->regions.length() > 0 ? edge->regions[1] : 0;
        edge->side[1] = edge->regions.length() > 1 ? edge->regions[2] : 0;
    }
}

// A fan of n triangles from the centre, each split in four at its sides' mid-points.
void polygon_mesh(asmfix::Problem& p, int n, int order) {
    std::vector<DPoint3> pts{{0, 0, 0}};
    for (int k = 0; k < n; k++)
        pts.push_back({std::cos(2 * pi * k / n), std::sin(2 * pi * k / n), 0});
    for (int k = 0; k < n; k++) // mid-radius nodes
        pts.push_back({0.5 * pts[(size_t)k + 1].x, 0.5 * pts[(size_t)k + 1].y, 0});
    for (int k = 0; k < n; k++) { // mid-points of the rim's sides
        const DPoint3 a = pts[(size_t)k + 1], b = pts[(size_t)(k + 1) % n + 1];
        pts.push_back({0.5 * (a.x + b.x), 0.5 * (a.y + b.y), 0});
    }
    std::vector<asmfix::Triangle> cells;
    auto rim = [n](int k) { return k % n + 2; };
    auto mid = [n](int k) { return k % n + 2 + n; };
    auto chord = [n](int k) { return k % n + 2 + 2 * n; };
    for (int k = 0; k < n; k++) {
        // inner triangle, and three triangles between the rim and the mid-radius ring
        cells.push_back({1, mid(k), mid(k + 1), 1});
        cells.push_back({mid(k), rim(k), chord(k), 1});
        cells.push_back({mid(k), chord(k), mid(k + 1), 1});
        cells.push_back({mid(k + 1), chord(k), rim(k + 1), 1});
    }
    p.triangles(pts, cells, order);
    tag_sides(p);
}

// The records in their order of creation, after the analysis.
FitRecord& record(asmfix::Problem& p, int n) {
    return p.pd->formulas->fits.record(n);
}

void validate(asmfix::Problem& p) {
    Fit::validate_all(*p.pd, p.solution.eval_view(), 0, false);
}

TEST(FitIntegrals, PolygonIntegralsAreTheClosedFormsAndApproachTheDisk) {
    const std::string defs = "    a = INTEGRAL(1)\n    b = BINTEGRAL(1)\n    c = INTEGRAL(x^2 + "
                             "y^2)\n";
    double last[3] = {0, 0, 0};
    for (int n : {16, 64}) {
        for (int order = 1; order <= 2; order++) {
            SCOPED_TRACE(n * 10 + order);
            asmfix::Problem p(polygon_script(n, defs));
            ASSERT_EQ(p.error, "");
            polygon_mesh(p, n, order);
            p.prepare(1);
            ASSERT_EQ(p.error, "");
            validate(p);
            const double t = 2 * pi / n;
            // area, perimeter and polar moment of the regular n-gon of circumradius 1
            EXPECT_NEAR(record(p, 1).value, n * std::sin(t) / 2, 1e-12);
            EXPECT_NEAR(record(p, 2).value, 2 * n * std::sin(t / 2), 1e-12);
            EXPECT_NEAR(record(p, 3).value, n * std::sin(t) * (2 + std::cos(t)) / 12, 1e-12);
            if (order == 1 && n == 64) {
                // the polygon errors fall by the square of the edge count
                const double errors[3] = {pi - record(p, 1).value, 2 * pi - record(p, 2).value,
                                          pi / 2 - record(p, 3).value};
                for (int k = 0; k < 3; k++) {
                    EXPECT_GT(errors[k], 0);
                    EXPECT_GT(last[k] / errors[k], 15);
                    EXPECT_LT(last[k] / errors[k], 16.5);
                }
            }
            if (order == 1 && n == 16) {
                last[0] = pi - record(p, 1).value;
                last[1] = 2 * pi - record(p, 2).value;
                last[2] = pi / 2 - record(p, 3).value;
            }
        }
    }
}

const char* const two_regions = R"(VARIABLES
    u
DEFINITIONS
    all = BINTEGRAL(1)
    left = BINTEGRAL(1, 'left')
    vleft = INTEGRAL(x, 'left')
    vall = INTEGRAL(x)
EQUATIONS
    div(grad(u)) = 0
BOUNDARIES
    REGION 'left'
        START(0,0) LINE TO (1,0) LINE TO (1,1) LINE TO (0,1) LINE TO CLOSE
    REGION 'right'
        START(1,0) LINE TO (2,0) LINE TO (2,1) LINE TO (1,1) LINE TO CLOSE
END
)";

TEST(FitIntegrals, ASideBetweenTwoSelectedRegionsCountsOnce) {
    asmfix::Problem p(two_regions);
    ASSERT_EQ(p.error, "");
    p.square(4, 1, 2, [](double x, double) { return x < 1 ? 1 : 2; });
    tag_sides(p);
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    validate(p);
    // outer boundary 6 plus the shared side once; the left square's own boundary 4
    EXPECT_NEAR(record(p, 1).value, 7, 1e-12);
    EXPECT_NEAR(record(p, 2).value, 4, 1e-12);
    EXPECT_NEAR(record(p, 3).value, 0.5, 1e-12);
    EXPECT_NEAR(record(p, 4).value, 2, 1e-12);
}

TEST(FitIntegrals, BasisArrayBoundaryIntegralsFollowTheRecordsSelection) {
    asmfix::Problem p(two_regions);
    p.square(4, 1, 2, [](double x, double) { return x < 1 ? 1 : 2; });
    tag_sides(p);
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    MeshFitContext ctx(*p.pd, p.solution.eval_view(), 0, false);
    Evaluator& e = ctx.evaluator();
    // the integral of one over the boundary of record n, basis function 1 of each cell
    // taking the sides' weights: the sums are the records' lengths
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        Tree* node = ef::bintegral(node_build::num(1));
        node->index = n;
        tb::Owned owned(node);
        DVector out;
        double sum = 0;
        for (int c = 1; c <= p.mesh->ncells; c++) {
            p.mesh->load_cell(e.cx, c);
            e.load_slices();
            e.unweighted_integral(out, node);
            sum += out[1];
        }
        EXPECT_NEAR(sum, n == 1 ? 7 : 4, 1e-12);
    }
}

TEST(FitIntegrals, EdgeDistanceRunsAlongTheNamedPath) {
    asmfix::Problem p(R"(VARIABLES
    u
DEFINITIONS
    s = BINTEGRAL(EDGE_DISTANCE(), 'outer')
EQUATIONS
    div(grad(u)) = 0
BOUNDARIES
    REGION 1
        START 'outer' (0,0) LINE TO (1,0) LINE TO (1,1) LINE TO (0,1) LINE TO CLOSE
END
)");
    ASSERT_EQ(p.error, "");
    p.square(3, 1);
    tag_sides(p);
    // the nodes inside the domain edges lie on them, as the mesh generator marks them
    CompMesh& m = *p.mesh;
    for (int s = 1; s <= m.nsides; s++) {
        int a = 0, b = 0;
        if (m.sbdid[s] < 1 || !m.side_end_nodes(s, a, b)) continue;
        for (int n : {a, b})
            if (m.nodekind[n] == 0) {
                m.nodekind[n] = 2;
                m.nbdid[n] = m.sbdid[s];
            }
    }
    m.build_jnodelist();
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    validate(p);
    // the distance s runs from 0 to the perimeter 4: the integral of s ds is 8, and
    // the table holds one entry per boundary side, ending at the path's length
    FitList& fits = p.pd->formulas->fits;
    int distance = 0, integral = 0;
    for (int n = 1; n <= fits.count(); n++)
        (fits.record(n).op == op::Edgedistop ? distance : integral) = n;
    ASSERT_GT(distance, 0);
    ASSERT_GT(integral, 0);
    const FitRecord& d = fits.record(distance);
    ASSERT_EQ(d.distances.length(), 12);
    EXPECT_NEAR(d.distances[12], 4, 1e-12);
    EXPECT_NEAR(fits.record(integral).value, 8, 1e-12);
}

TEST(FitPointKinds, ValAndGlobalExtremesOnTheMesh) {
    asmfix::Problem p(square_script("    v = VAL(x*y + 1, 0.5, 0.25)\n"
                                    "    g = GLOBALMAX(x*y - x)\n"
                                    "    far = VAL(x, 5, 5)\n"));
    ASSERT_EQ(p.error, "");
    p.square(4, 2);
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    FitList& fits = p.pd->formulas->fits;
    ASSERT_EQ(fits.count(), 3);
    MeshFitContext ctx(*p.pd, p.solution.eval_view(), 0, false);
    fits.validate_fit(1, ctx);
    fits.validate_fit(2, ctx);
    EXPECT_NEAR(fits.record(1).value, 1.125, 1e-12);
    // x y - x is largest (0) along x = 0 and y = 1; the first point met wins
    EXPECT_NEAR(fits.record(2).value, 0, 1e-12);
    const DPoint3 at = fits.record(2).extremum_position;
    EXPECT_TRUE(std::fabs(at.x) < 1e-12 || std::fabs(at.y - 1) < 1e-12);
    try {
        fits.validate_fit(3, ctx);
        FAIL() << "no error";
    } catch (const RTException& e) {
        EXPECT_NE(std::string(e.message).find("Evaluation point(5,5,0) is outside domain"),
                  std::string::npos)
            << e.message;
    }
}

TEST(FitIntegrals, BoundaryIntegralsInOneDimensionAreRefusedAtSelection) {
    FitRecord r;
    r.op = op::bdryint;
    try {
        FitSelect::select(r, nullptr, 1, 1);
        FAIL() << "no error";
    } catch (const RTException& e) {
        EXPECT_NE(std::string(e.message).find("not defined in one dimension"), std::string::npos)
            << e.message;
    }
}

// Values of a record's coefficient vector at the mesh nodes.
double node_value(asmfix::Problem& p, const DVector& v, int node) {
    return v[p.mesh->nodecoflist[1][node]];
}

TEST(FitProjection, FitSaveAndLumpMatchTheElementSpace) {
    asmfix::Problem p(square_script("    f = FIT(1 + x*y + x^2 + 2*y^2)\n"
                                    "    s = SAVE(1 + x*y + x^2 + 2*y^2)\n"
                                    "    s1 = SAVE(x^2, 1)\n"
                                    "    l = LUMP(3)\n"
                                    "    lx = LUMP(x)\n"));
    ASSERT_EQ(p.error, "");
    p.square(3, 2);
    p.prepare(2);
    ASSERT_EQ(p.error, "");
    validate(p);
    const CompMesh& m = *p.mesh;
    auto f = [](const DPoint3& q) { return 1 + q.x * q.y + q.x * q.x + 2 * q.y * q.y; };
    for (int n = 1; n <= m.nnodes; n++) {
        EXPECT_NEAR(node_value(p, record(p, 1).values, n), f(m.pos[n]), 1e-5);
        EXPECT_NEAR(node_value(p, record(p, 2).values, n), f(m.pos[n]), 1e-12);
        EXPECT_NEAR(node_value(p, record(p, 3).values, n), m.pos[n].x * m.pos[n].x, 1e-12);
    }
    // SAVE(f, 1) keeps no coefficient above level 1: the side coefficients are 0
    int sides = 0;
    for (int s = 1; s <= m.nsides; s++)
        for (int j = 1; j <= m.sidecoflist.length(); j++) {
            const int g = m.sidecoflist[j][s];
            if (g < 1) continue;
            sides++;
            EXPECT_EQ(record(p, 3).values[g], 0);
            EXPECT_NE(record(p, 2).values[g], 0);
        }
    EXPECT_GT(sides, 0);
    for (int c = 1; c <= m.ncells; c++) {
        EXPECT_NEAR(record(p, 4).values[c], 3, 1e-12);
        const int a = m.nodix(c, 1), b = m.nodix(c, 2), d = m.nodix(c, 3);
        EXPECT_NEAR(record(p, 5).values[c], (m.pos[a].x + m.pos[b].x + m.pos[d].x) / 3, 1e-12);
    }
}

TEST(FitProjection, SeveralRegionsNeedOneTreeEach) {
    asmfix::Problem p(two_regions);
    p.square(2, 1, 2, [](double x, double) { return x < 1 ? 1 : 2; });
    p.prepare(1);
    ASSERT_EQ(p.error, "");
    // x on the left, 2x - 1 on the right: continuous and linear in each cell
    using node_build::bin;
    using node_build::num;
    Tree* t1 = new Tree(op::coordop, 1);
    Tree* t2 = bin(op::subop, bin(op::mulop, num(2), new Tree(op::coordop, 1)), num(1));
    TreeVector trees;
    trees.resize(3, 3);
    trees.set(1, t1);
    trees.set(2, t2);
    Fit::FitMatrix fm;
    DVector out;
    // two trees for two regions is complete; a third region without one is not
    Fit::fit_standalone(*p.pd, p.solution.eval_view(), 0, fm, 0, nullptr, out, trees);
    for (int n = 1; n <= p.mesh->nnodes; n++) {
        const double x = p.mesh->pos[n].x;
        EXPECT_NEAR(node_value(p, out, n), x < 1 ? x : 2 * x - 1, 1e-5);
    }
    p.pd->region_count = 3;
    try {
        Fit::fit_standalone(*p.pd, p.solution.eval_view(), 0, fm, 0, nullptr, out, trees);
        FAIL() << "no error";
    } catch (const RTException& e) {
        EXPECT_NE(std::string(e.message).find("Incomplete Regional Tree List"), std::string::npos)
            << e.message;
    }
}

TEST(FitLeavesRead, TheResidualReadsAnIntegralOfTheEquations) {
    // -div(grad u) = INTEGRAL(1) on the unit square: the source is the area, 1.
    std::vector<double> r[2];
    int k = 0;
    for (const char* source : {"INTEGRAL(1)", "1"}) {
        asmfix::Problem p(std::string("VARIABLES\n    u\nEQUATIONS\n    div(grad(u)) + ") + source +
                          " = 0\nBOUNDARIES\n    REGION 1\n        START(0,0) VALUE(u) = 0 LINE TO "
                          "(1,0) LINE TO (1,1) LINE TO (0,1) LINE TO CLOSE\nEND\n");
        ASSERT_EQ(p.error, "");
        p.square(3, 2);
        p.prepare(2);
        ASSERT_EQ(p.error, "");
        Residual::build_residual(*p.pd, p.solution, 0, false, false);
        r[k++] = p.rhs();
    }
    ASSERT_EQ(r[0].size(), r[1].size());
    for (size_t i = 0; i < r[0].size(); i++)
        EXPECT_NEAR(r[0][i], r[1][i], 1e-12) << i;
}

} // namespace
