// The quadrature table and the curved-cell measure, the plot slices of a cell,
// the evaluator's problem record filled from a problem object, and the spline
// leaves read through the domain's distance hook.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "evaluation/EvaluatorSet.h"
#include "analysis/EvaluatorProblem.h"
#include "analysis/Formulas.h"
#include "trees/Tree.h"
#include "fe/QuadratureTable.h"
#include "mesh/Finder.h"
#include "problem/PDEData.h"
#include "trees/IDRecord.h"
#include "support/FieldMesh.h"
#include "support/TreeBuild.h"

TEST(QuadratureTable, RulesByBasisKind) {
    QuadratureTable::build();
    QuadratureTable::build(); // a second build keeps the table
    ASSERT_TRUE(QuadratureTable::built());
    // Indexed by basis kind. Kind 0 has an empty rule, so its shape and weights are not checked.
    const int counts[11] = {0, 2, 3, 5, 3, 4, 4, 4, 5, 5, 5};
    const int shapes[11] = {0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
    for (int k = 0; k <= 10; k++) {
        const QuadratureRule& r = QuadratureTable::rule(k);
        ASSERT_EQ(r.count(), counts[k]) << k;
        if (k == 0) continue;
        EXPECT_EQ(r.shape, shapes[k]) << k;
        double w = 0;
        for (int i = 1; i <= r.count(); i++)
            w += r.weights[i];
        // With weights summing to 1, the weighted sum of a constant is that constant, whatever the
        // shape.
        EXPECT_NEAR(w, 1, 1e-14) << k;
    }
    // A kind beyond the table gives an empty rule, so a loop over its points does nothing.
    EXPECT_EQ(QuadratureTable::rule(11).count(), 0);
    EXPECT_EQ(QuadratureTable::rule(500).count(), 0);
}

// A quadratic triangle whose hypotenuse bulges outward by (0.1, 0.1) at its
// midpoint adds the parabolic segment 2/3 * chord * height = 2/3 * 0.2.
TEST(QuadratureTable, CurvedTriangleMeasure) {
    FieldMesh m;
    BasisTable::build();
    m.set_basis(2, 2, 2);
    m.new_node({0, 0, 0}, 0);
    m.new_node({1, 0, 0}, 0);
    m.new_node({0, 1, 0}, 0);
    m.new_triangle(1, 2, 3, 1);
    m.build_side_lists(false);
    m.cellflags[1] |= mesh_flag::curved;
    // Side 1 runs between vertices 2 and 3: the hypotenuse.
    ASSERT_EQ(m.nodix(1, 2), 2);
    ASSERT_EQ(m.nodix(1, 3), 3);
    // The bulge is stored by global side number, which sidix finds from cell and local side. It is
    // set before build_coefficients, so that the coefficients are built with the curve in place.
    m.bulge[m.sidix(1, 1)] = {0.1, 0.1, 0};
    m.build_coefficients();
    CellContext cx;
    m.load_cell(cx, 1);
    // The chord is sqrt(2) long and the bulge 0.1 * sqrt(2) high, which gives the product 0.2. The
    // area is 0.5 + 0.1333, about 0.6333.
    EXPECT_NEAR(cx.cell_area(0), 0.5 + 2.0 / 3 * 0.2, 1e-14);
}

TEST(CellContextPlotSlice, GathersPointComponentsAndPointers) {
    FieldSolution fs;
    FieldMesh& m = fs.mesh;
    build_square(m, 2, 1, 1);
    m.build_coefficients();
    DPoint2Vector points;
    PVector pointers;
    const int n = m.meshdof;
    points.resize(n, n);
    static int marks[64];
    // marks is used from index 1, so its 64 elements serve at most 63 coefficients.
    ASSERT_LE(n, 63);
    for (int g = 1; g <= n; g++) {
        // Each value encodes its own global number: component 1 is g and component 2 is 10 * g, so
        // a wrong index or a swapped component is visible.
        points[g] = {double(g), 10.0 * g};
        pointers.push(&marks[g]);
    }
    CellContext cx;
    m.load_cell(cx, 2);
    DVector xs, ys;
    PVector ps;
    cx.gather_plot_slice(xs, points, 1);
    cx.gather_plot_slice(ys, points, 2);
    cx.gather_plot_slice(ps, pointers);
    const int nodes = cx.ecofix.length();
    ASSERT_EQ(nodes, 6);
    ASSERT_EQ(xs.length(), nodes);
    ASSERT_EQ(ps.length(), nodes);
    EXPECT_STREQ(xs.name, "cslice");
    for (int l = 1; l <= nodes; l++) {
        // The slice is in local order; ecofix turns the local number l into the global number g
        // that the source is indexed by.
        const int g = cx.ecofix[l];
        EXPECT_EQ(xs[l], g);
        EXPECT_EQ(ys[l], 10.0 * g);
        EXPECT_EQ(ps[l], &marks[g]);
    }
    // Entries the source does not have come back empty.
    points.resize(2, n);
    // Only global entries 1 and 2 remain. A node with global number 2 still reads 2, while one
    // with 5 reads 0, and the slice keeps its full length.
    cx.gather_plot_slice(xs, points, 1);
    for (int l = 1; l <= nodes; l++)
        EXPECT_EQ(xs[l], cx.ecofix[l] <= 2 ? cx.ecofix[l] : 0.0);
}

TEST(EvalProblemFill, ReadsTheProblemObject) {
    JobRecord job;
    IDRecord k_name("K"); // outlives the parameter table
    auto pd = std::make_unique<PDEData>(&job, "job", "/tmp/", 1, false);
    pd->dimension = 3;
    pd->stage = 2;
    pd->DELTAT = 0.25;
    pd->region_count = 4;
    pd->variable_count = 3;
    pd->DIVTRAP = 1;
    pd->UPFACTOR = 1.5;
    // The record takes the addresses of these rules, so they must live as long as the record and
    // the evaluator bound to it are used.
    QuadratureRule v, s, l;
    pd->rules[0] = &v;
    pd->rules[1] = &s;
    pd->rules[2] = &l;
    pd->eigvalr.resize(2, 2);
    pd->eigvalr[2] = 7;
    pd->formulas = make_owned(new Formulas(nullptr));
    const int k = pd->formulas->params.add(&k_name);
    pd->formulas->params.define(k, 0, 0, tb::num(2.5));
    EvalSolution sol;
    EvalProblem p;
    fill_eval_problem(p, *pd, &sol, 3.5);
    EXPECT_EQ(p.dimension, 3);
    EXPECT_EQ(p.stage, 2);
    EXPECT_EQ(p.time_step, 0.25);
    EXPECT_EQ(p.region_count, 4);
    // Globals are numbered after the variables: 3 + 1 = 4.
    EXPECT_EQ(p.first_global, 4);
    EXPECT_TRUE(p.divtrap);
    EXPECT_FALSE(p.batch);
    EXPECT_EQ(p.upfactor, 1.5);
    EXPECT_EQ(p.rules[2], &l);
    // Here and below, addresses are compared: the record points into the problem object and copies
    // none of these tables, so pd has to outlive it.
    EXPECT_EQ(p.eigen_re, &pd->eigvalr);
    EXPECT_EQ(p.parameters, &pd->formulas->params);
    EXPECT_EQ(p.coordinate_names, &pd->name_lists[1]);
    EXPECT_EQ(p.random, &job.random);
    EXPECT_EQ(p.solution, &sol);
    EXPECT_EQ(p.time, 3.5);
    EXPECT_EQ(p.locate_cell, &Finder::locate); // EVAL at a point

    // An evaluator bound to it takes the rules, the solution and the time.
    EvaluatorSet::of_thread().bind(&p);
    // Fetched after the bind, since the evaluator takes its rules, solution and time from the
    // bound problem.
    EvaluatorGuard e(Evaluator::get_evaluator(-1));
    EXPECT_EQ(e->quadrature.volume_rule, &v);
    EXPECT_EQ(e->quadrature.leg_rule, &l);
    EXPECT_EQ(e->solution, &sol);
    EXPECT_EQ(e->time, 3.5);
    // Coordinate 6 evaluates to the time, which is why 3.5 is expected.
    tb::Owned t(new Tree(op::coordop, 6));
    EXPECT_EQ(e->eval_root(t), 3.5);
    tb::Owned kp(new Tree(op::param, k));
    EXPECT_EQ(e->eval_root(kp), 2.5);
}

namespace {
// The unit circle: distance |p| - 1 and gradient p / |p|.
double circle(const void* domain, const Tree*, const DPoint3& p, DPoint3* g) {
    // The domain pointer carries a scale factor for the radius, so the result also proves that the
    // pointer reached the hook. With scale 1 the point (3, 4) has r = 5 and distance 4.
    const double r = std::hypot(p.x, p.y) * *(const double*)domain;
    // The gradient is optional: a null g asks for the distance alone. When it is wanted, p must
    // not be the origin, where r is 0.
    if (g) *g = {p.x / r, p.y / r, 0};
    return r - 1;
}
} // namespace

TEST(EvalProblemFill, SplineLeavesUseTheDomainHook) {
    EvalProblem p;
    EvaluatorSet::of_thread().bind(&p);
    EvaluatorGuard e(Evaluator::get_evaluator(-1));
    tb::Owned f(new Tree(op::cubicf, 1)), g(new Tree(op::cubicg, 1));
    // The tree is built by hand, so the gradient leaf has to be marked as a vector here.
    g->value_class = (uint8_t)ValueClass::Vector;
    EXPECT_NE(tb::raised([&] { e->eval_root_p2(f, 3, 4); }).second.find("not available"),
              std::string::npos);
    const double scale = 1;
    // Set after the bind and seen without a new one, because the evaluator reads the hook through
    // the record.
    p.spline_distance = circle;
    p.domain = &scale;
    EXPECT_DOUBLE_EQ(e->eval_root_p2(f, 3, 4), 4);
    DPoint3 out;
    // No point is passed: the gradient is taken at (3, 4), the position left by the call above, so
    // the order of the two matters. It gives 3/5 and 4/5.
    e->eval_vec_root(g, out);
    EXPECT_DOUBLE_EQ(out.x, 0.6);
    EXPECT_DOUBLE_EQ(out.y, 0.8);
}
