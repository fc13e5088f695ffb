// Field values on a computational mesh: a polynomial of the basis's degree and
// its first and second derivatives come back exactly through the evaluator,
// on straight and curved cells; regions without the variable read 0 inside.
#include <cmath>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "evaluation/EvaluatorSet.h"
#include "mesh/CompMesh.h"
#include "support/FieldMesh.h"
#include "support/TreeBuild.h"

namespace {

// A polynomial with its gradient and Hessian.
struct Poly {
    std::function<double(const DPoint3&)> f;
    std::function<DPoint3(const DPoint3&)> grad;
    // The two ints are axis numbers counted from 1, as in the derivative tags of a field node, so
    // the tables below are read at [a - 1][b - 1].
    std::function<double(const DPoint3&, int, int)> hess;
};

// Indexed by degree: polys[2] is the quadratic. Entry 0 holds empty functions that throw when
// called, so an order used as the index must lie in 1 to 3.
const Poly polys[4] = {
    {},
    {[](const DPoint3& p) { return 1 + 2 * p.x - 3 * p.y + 0.5 * p.z; },
     [](const DPoint3&) {
         return DPoint3{2, -3, 0.5};
     },
     [](const DPoint3&, int, int) { return 0.0; }},
    {[](const DPoint3& p) { return p.x * p.x + p.x * p.y - 2 * p.y * p.y + p.z * p.x + p.z; },
     [](const DPoint3& p) {
         return DPoint3{2 * p.x + p.y + p.z, p.x - 4 * p.y, p.x + 1};
     },
     [](const DPoint3&, int a, int b) {
         const double h[3][3] = {{2, 1, 1}, {1, -4, 0}, {1, 0, 0}};
         return h[a - 1][b - 1];
     }},
    {[](const DPoint3& p) { return p.x * p.x * p.x - p.x * p.y * p.y + p.y * p.z * p.z + 2 * p.y; },
     [](const DPoint3& p) {
         return DPoint3{3 * p.x * p.x - p.y * p.y, -2 * p.x * p.y + p.z * p.z + 2, 2 * p.y * p.z};
     },
     [](const DPoint3& p, int a, int b) {
         // The second derivatives of the cubic vary with the point: at (1, 2, 3) entry (2, 3) is
         // 2z = 6.
         const double h[3][3] = {
             {6 * p.x, -2 * p.y, 0}, {-2 * p.y, -2 * p.x, 2 * p.z}, {0, 2 * p.z, 2 * p.y}};
         return h[a - 1][b - 1];
     }},
};

void build_3d(FieldMesh& m, int order) {
    build_cube(m, order, 2);
}

// A node that reads variable 1. Tags (0, 0) ask for the value, (a, 0) for the derivative along
// axis a, and (a, b) for the second derivative along a and b.
Tree* field(int tag1, int tag2) {
    Tree* t = new Tree(op::varble, 1);
    t->tags[0] = (uint8_t)tag1;
    t->tags[1] = (uint8_t)tag2;
    return t;
}

// Worst deviation of the value, the gradient and the Hessian over random points.
double worst_deviation(FieldSolution& fs, EvalProblem& problem, const Poly& p, unsigned seed,
                       bool with_second = true) {
    FieldMesh& m = fs.mesh;
    problem.dimension = m.dim;
    EvaluatorSet::of_thread().bind(&problem);
    EvaluatorGuard e(Evaluator::get_evaluator(&m, &fs.solution, 0, -1));
    tb::Owned value(field(0, 0));
    std::vector<std::unique_ptr<tb::Owned>> first, second;
    // The second derivatives are stored row by row, so (a, b) lies at (a - 1) * dim + b - 1; in
    // 3D, (2, 3) is entry 5. (a, b) and (b, a) are separate trees, so both tag orders get
    // evaluated.
    for (int a = 1; a <= m.dim; a++) {
        first.push_back(std::make_unique<tb::Owned>(field(a, 0)));
        for (int b = 1; b <= m.dim; b++)
            second.push_back(std::make_unique<tb::Owned>(field(a, b)));
    }
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> r(0, 1);
    double worst = 0;
    for (int c = 1; c <= m.ncells; c++) {
        m.load_cell(e->cx, c);
        // Has to follow load_cell, because the slices hold the coefficients of the cell just
        // loaded and eval_root reads the field from them.
        e->load_slices();
        for (int i = 0; i < 4; i++) {
            // Negative logs of uniform draws, divided by their sum, give barycentric coordinates
            // that add to 1 and spread evenly over the cell: 1, 2, 1 become 0.25, 0.5, 0.25. 1 - r
            // lies in (0, 1], which keeps the log finite, and in 2D lam[3] stays 0.
            double lam[4] = {0, 0, 0, 0}, sum = 0;
            for (int k = 0; k <= m.dim; k++)
                sum += lam[k] = -std::log(1 - r(rng));
            LocalCoords l;
            l.set(lam[0] / sum, lam[1] / sum, lam[2] / sum, lam[3] / sum);
            e->point->set_local(l);
            // The expected values are taken at the position the evaluator itself mapped, so on a
            // curved cell the polynomial is compared where the bent map puts the point.
            const DPoint3 x = e->point->position;
            worst = std::max(worst, std::fabs(e->eval_root(value) - p.f(x)));
            const DPoint3 g = p.grad(x);
            const double gk[3] = {g.x, g.y, g.z};
            for (int a = 1; a <= m.dim; a++) {
                worst = std::max(worst, std::fabs(e->eval_root(*first[a - 1]) - gk[a - 1]));
                for (int b = 1; with_second && b <= m.dim; b++)
                    worst =
                        std::max(worst, std::fabs(e->eval_root(*second[(a - 1) * m.dim + b - 1]) -
                                                  p.hess(x, a, b)));
            }
        }
    }
    return worst;
}

TEST(EvaluatorField, PolynomialsOfTheBasisDegreeAreExact) {
    for (int d = 2; d <= 3; d++)
        for (int order = 1; order <= 3; order++) {
            SCOPED_TRACE(testing::Message() << "dimension " << d << " order " << order);
            FieldSolution fs;
            FieldMesh& m = fs.mesh;
            if (d == 2)
                build_square(m, order, 1, 2, 2);
            else
                build_3d(m, order);
            m.build_coefficients();
            set_field(m, fs.u, polys[order].f);
            EvalProblem problem;
            // The seed differs between the six cases, 23 to 25 in 2D and 34 to 36 in 3D, and is
            // fixed, so a failing case can be rerun on the same points.
            EXPECT_LT(worst_deviation(fs, problem, polys[order], 11 * d + order), 1e-12);
        }
}

TEST(EvaluatorField, CurvedCellsReproduceTheirMappedField) {
    // Quadratic geometry with the hypotenuse of the first cell bulged: a linear
    // field of the global coordinates is quadratic in the local ones.
    for (int order = 2; order <= 3; order++) {
        SCOPED_TRACE(order);
        FieldSolution fs;
        FieldMesh& m = fs.mesh;
        build_square(m, order, 2, 1, 2);
        // Sides without a neighbour are displaced by an amount that grows with the cell number:
        // 0.05 in x for cell 1, 0.1 for cell 2. Flags and bulges are set before
        // build_coefficients, so the coefficients are laid out for the bent geometry.
        for (int c = 1; c <= m.ncells; c++) {
            m.cellflags[c] |= mesh_flag::curved;
            for (int k = 1; k <= 3; k++)
                if (m.nabor(c, k) == 0) m.bulge[m.sidix(c, k)] = {0.05 * c, -0.08, 0};
        }
        m.build_coefficients();
        // The field stays linear whatever the order; the order only has to be high enough to hold
        // it in local coordinates, which is why the loop starts at 2.
        set_field(m, fs.u, polys[1].f);
        EvalProblem problem;
        // Second derivatives would need the map's own curvature, which the cell
        // point does not apply; values and gradients are checked.
        EXPECT_LT(worst_deviation(fs, problem, polys[1], 5, false), 1e-12);
    }
}

TEST(EvaluatorField, AbsentVariableIsZeroInsideAndInterpolatedOnSides) {
    FieldSolution fs;
    FieldMesh& m = fs.mesh;
    build_square(m, 1, 1, 1, 2);
    m.build_coefficients();
    set_field(m, fs.u, polys[1].f);
    // Variable 1 lives in region 1 only.
    const uint8_t regions[2] = {1, 0};
    EvalProblem problem;
    problem.variable_regions = regions;
    problem.region_count = 2;
    EvaluatorSet::of_thread().bind(&problem);
    EvaluatorGuard e(Evaluator::get_evaluator(&m, &fs.solution, 0, -1));
    tb::Owned t(field(0, 0));
    for (int c = 1; c <= 2; c++) {
        m.load_cell(e->cx, c);
        // The expectations below use c as the region number, so they hold only if cell c lies in
        // region c.
        ASSERT_EQ(e->cx.region, c);
        e->point->set_center();
        // set_field gave coefficients to both cells, so the 0 expected in cell 2 comes from the
        // region table and not from an empty field.
        const double inside = c == 1 ? polys[1].f(e->point->position) : 0;
        EXPECT_NEAR(e->eval_root(t), inside, 1e-13);
        LocalCoords l;
        // The first coordinate is 0 along side 1, so this is the midpoint of that side. With
        // point->side set, the field is interpolated in region 2 as well.
        l.set(0, 0.5, 0.5, 0);
        e->point->set_local(l);
        e->point->side = 1;
        EXPECT_NEAR(e->eval_root(t), polys[1].f(e->point->position), 1e-13);
        // Makes the point an interior one again before the centre of the next cell is evaluated.
        e->point->side = 0;
    }
}

} // namespace

namespace {

TEST(EvaluatorField, CellContextMeasuresSlicesAndPositions) {
    FieldMesh m;
    DVector u;
    m.ucoflist.push(&u);
    BasisTable::build();
    m.set_basis(2, 2, 1);
    m.new_node({0, 0, 0}, 0);
    m.new_node({1, 0, 0}, 0);
    m.new_node({0, 1, 0}, 0);
    m.new_triangle(1, 2, 3, 1);
    m.new_triangle(1, 3, 2, 1); // the same cell listed clockwise
    m.build_side_lists(false);
    m.build_coefficients();
    set_field(m, u, polys[2].f);
    CellContext cx;
    m.load_cell(cx, 1);
    EXPECT_DOUBLE_EQ(cx.cell_area(0), 0.5);
    const DPoint3& c = cx.position();
    EXPECT_DOUBLE_EQ(c.x, 1.0 / 3);
    EXPECT_DOUBLE_EQ(c.y, 1.0 / 3);
    // The area carries the sign of the vertex order: 0.5 counterclockwise, -0.5 for the same
    // triangle listed clockwise.
    m.load_cell(cx, 2);
    EXPECT_DOUBLE_EQ(cx.cell_area(0), -0.5);

    // A second load from the same source copies nothing; a new cell load does.
    DVectorV rows;
    rows.push(&u);
    m.load_cell(cx, 1);
    cx.load_slices(rows, nullptr);
    const double first = cx.slices[1][1];
    // ecofix[1] is the index in u of the cell's first coefficient, the one slices[1][1] was copied
    // from, so a fresh copy would show this change.
    u[cx.ecofix[1]] += 1;
    cx.load_slices(rows, nullptr);
    EXPECT_EQ(cx.slices[1][1], first);
    // Loading the same cell again is enough to make the slices stale; the cell number need not
    // change.
    m.load_cell(cx, 1);
    cx.load_slices(rows, nullptr);
    EXPECT_EQ(cx.slices[1][1], first + 1);
    // Takes the change back, since the last loop compares against u.
    u[cx.ecofix[1]] -= 1;

    // Nodal values of the quadratic give the coefficients set_field built.
    m.load_cell(cx, 1);
    DVector nodal;
    const int n = cx.solution_kind->function_count;
    nodal.resize(n, n);
    for (int l = 1; l <= n; l++) {
        DPoint3 p;
        // Carries local node l to its global position. The samples must follow the node order of
        // solution_kind, because nodal_to_coefficients gets values without positions.
        cx.map_point(p, (*cx.solution_kind->nodes)[l]);
        nodal[l] = polys[2].f(p);
    }
    // The result is left in cx.tslice in the cell's own function order, and ecofix leads from
    // there to the matching entry of u.
    ASSERT_TRUE(cx.nodal_to_coefficients(nodal));
    for (int l = 1; l <= n; l++)
        EXPECT_NEAR(cx.tslice[l], u[cx.ecofix[l]], 1e-14) << l;
}

} // namespace
