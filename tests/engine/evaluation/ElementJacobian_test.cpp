// Element residual vectors and Jacobian blocks of weak-form terms built by hand
// in the analysed shape (sums of integral nodes weighted by test functions or
// their derivatives), against exact element matrices; the upwind factor and
// the upwinded test functions.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "containers/BStringVector.h"
#include "containers/BitVector.h"
#include "evaluation/EvaluatorSet.h"
#include "trees/Tree.h"
#include "mesh/CompMesh.h"
#include "runtime/ThreadContext.h"
#include "support/ElementFixture.h"
#include "support/FieldMesh.h"
#include "support/TreeBuild.h"

namespace {

using tb::bin;
using tb::num;
using tb::Owned;
using tb::un;

using ef::bintegral;
using ef::febasis;
using ef::field;
using ef::integral;

Tree* coord(int k) {
    return new Tree(op::coordop, k);
}

// Sum over the directions of integral_c(f * d/dc basis): the stiffness form.
Tree* stiffness(int d, Tree* (*factor)()) {
    Tree* sum = nullptr;
    for (int c = 1; c <= d; c++) {
        Tree* g = factor ? bin(op::mulop, factor(), febasis(c)) : febasis(c);
        Tree* term = integral(g, 1, c);
        sum = sum ? bin(op::addop, sum, term) : term;
    }
    return sum;
}

const DPoint3 ref_tri[] = {{}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const DPoint3 tri[] = {{}, {1, 0.5, 0}, {3.5, 1, 0}, {2, 3, 0}};
const DPoint3 tet[] = {{}, {0.5, 0, 0}, {2, 0.5, 0.25}, {0.25, 2, 0}, {0.5, 0.5, 2.5}};

// Matrices of the reference file by name.
std::map<std::string, std::vector<std::vector<double>>> reference_matrices() {
    std::ifstream in(std::string(MORVANE_TEST_DATA) + "/element_matrices/reference.txt");
    std::map<std::string, std::vector<std::vector<double>>> out;
    std::string name;
    int n;
    while (in >> name >> n) {
        auto& m = out[name];
        m.assign(n, std::vector<double>(n));
        for (auto& row : m)
            for (double& v : row)
                in >> v;
    }
    return out;
}

double worst(const DMatrix& m, const std::vector<std::vector<double>>& r) {
    double w = 0;
    for (size_t i = 0; i < r.size(); i++)
        for (size_t j = 0; j < r.size(); j++)
            w = std::fmax(w, std::fabs(m((int)i + 1, (int)j + 1) - r[i][j]));
    return w;
}

} // namespace

TEST(ElementJacobian, P1BlocksOnTheReferenceTriangle) {
    ElementFixture f(2, 1);
    f.load(ref_tri);
    Evaluator& e = *f.e;
    e.quadrature.volume_weights();
    Owned lap(stiffness(2, nullptr)), mass(integral(febasis(), 1));
    DMatrix k, m;
    e.vol_jacobian(k, lap);
    e.vol_jacobian(m, mass);
    const double K[3][3] = {{1, -0.5, -0.5}, {-0.5, 0.5, 0}, {-0.5, 0, 0.5}};
    // The reference triangle's vertex order here is (0,0), (1,0), (0,1).
    ASSERT_EQ(k.rows, 3);
    ASSERT_EQ(k.cols, 3);
    for (int i = 1; i <= 3; i++)
        for (int j = 1; j <= 3; j++) {
            EXPECT_NEAR(k(i, j), K[i - 1][j - 1], 1e-15) << i << "," << j;
            EXPECT_NEAR(m(i, j), (i == j ? 2.0 : 1.0) / 24, 1e-15) << i << "," << j;
        }
    EXPECT_EQ(e.point, &e.cx.point);
    EXPECT_EQ(e.context, nullptr);
}

// P2 and P3 mass and stiffness matrices of a general affine triangle and
// tetrahedron with the rules a run uses, against exact symbolic integrals.
// The cubic tetrahedron's mass matrix (degree 6) is beyond its 15-point rule.
TEST(ElementJacobian, HigherOrderBlocksMatchExactIntegrals) {
    const auto ref = reference_matrices();
    ASSERT_EQ(ref.size(), 8u);
    struct Case {
        int d, order;
        const char* shape;
        bool mass;
    };
    const Case cases[] = {{2, 2, "triangle", true},
                          {2, 3, "triangle", true},
                          {3, 2, "tetrahedron", true},
                          {3, 3, "tetrahedron", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shape << " P" << c.order);
        ElementFixture f(c.d, c.order);
        f.load(c.d == 2 ? tri : tet);
        f.e->quadrature.volume_weights();
        Owned lap(stiffness(c.d, nullptr)), mass(integral(febasis(), 1));
        DMatrix k, m;
        f.e->vol_jacobian(k, lap);
        const std::string base = std::string(c.shape) + "_p" + std::to_string(c.order);
        const auto& rk = ref.at(base + "_stiffness");
        ASSERT_EQ(k.rows, (int)rk.size());
        EXPECT_LT(worst(k, rk), 1e-11);
        if (c.mass) {
            f.e->vol_jacobian(m, mass);
            EXPECT_LT(worst(m, ref.at(base + "_mass")), 1e-12);
        }
        // The vertex functions sum to 1: their Galerkin entries sum to the measure.
        DVector g;
        Owned r(integral(num(1), 1));
        f.e->vol_galerkin(g, r);
        double lin = 0;
        for (int j = 1; j <= c.d + 1; j++)
            lin += g[j];
        EXPECT_NEAR(lin, f.e->quadrature.cell_measure, 1e-12);
    }
}

// div(k grad u) + s = 0 with k = 1 + x, s = y and u = 3 + x - 2y on a hand-made
// mesh of four P1 triangles: per element the residual
//   R_i = -Int k grad u . grad N_i + Int s N_i
// and the Jacobian -Int k grad N_j . grad N_i equal their closed forms.
TEST(ElementJacobian, FourTriangleDiffusionResidualAndJacobian) {
    FieldSolution fs;
    build_four_triangle_field(fs, 2);
    FieldMesh& m = fs.mesh;

    ElementFixture f(2, 1);
    f.e->set_mesh(m);
    f.e->set_solution(&fs.solution, 0);
    Evaluator& e = *f.e;
    auto k = [] { return bin(op::addop, num(1), coord(1)); };
    // Residual: integral_x(-k u_x) + integral_y(-k u_y) + integral_3(s).
    Owned residual(
        bin(op::addop,
            bin(op::addop, integral(un(op::negateop, bin(op::mulop, k(), field(1, 1))), 1, 1),
                integral(un(op::negateop, bin(op::mulop, k(), field(1, 2))), 1, 2)),
            integral(coord(2), 3)));
    Owned jacobian(bin(op::subop, integral(bin(op::mulop, un(op::negateop, k()), febasis(1)), 1, 1),
                       integral(bin(op::mulop, k(), febasis(2)), 1, 2)));
    const int cell_nodes[5][3] = {{}, {1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 1, 5}};
    for (int c = 1; c <= 4; c++) {
        SCOPED_TRACE(c);
        m.load_cell(e.cx, c);
        e.load_slices();
        e.quadrature.volume_weights();
        DVector r;
        DMatrix j;
        e.vol_galerkin(r, residual);
        e.vol_jacobian(j, jacobian);
        // Closed forms from the loaded vertices, which are the cell's nodes.
        DPoint3 P[4];
        for (int v = 1; v <= 3; v++) {
            P[v] = e.cx.vertices[v];
            bool listed = false;
            for (int n : cell_nodes[c])
                listed = listed || e.cx.vertex_nodes[v] == n;
            EXPECT_TRUE(listed);
        }
        const P1DiffusionForms closed(P);
        ASSERT_GT(closed.area, 0);
        for (int a = 1; a <= 3; a++) {
            EXPECT_NEAR(r[a], closed.diffusion[a] + closed.load[a], 1e-13);
            for (int b = 1; b <= 3; b++)
                EXPECT_NEAR(j(a, b), closed.jacobian[a][b], 1e-13);
        }
    }
}

// Boundary integrals: along side 1 of the reference triangle (vertices 2 to 3,
// length sqrt 2) Int N_i ds = L/2 for its two vertices and the side mass
// matrix is L/6 [2 1; 1 2]; the x-oriented weight integrates n_x ds.
TEST(ElementJacobian, SideGalerkinAndJacobian) {
    ElementFixture f(2, 1);
    f.load(ref_tri);
    Evaluator& e = *f.e;
    e.quadrature.surface_weights();
    const double L = std::sqrt(2.0);
    DVector g;
    DMatrix j;
    Owned one(bintegral(num(1))), mass(bintegral(febasis())), nx(bintegral(num(1), 1));
    e.surf_galerkin(g, one, 1);
    EXPECT_NEAR(g[1], 0, 1e-15);
    EXPECT_NEAR(g[2], L / 2, 1e-14);
    EXPECT_NEAR(g[3], L / 2, 1e-14);
    e.surf_jacobian(j, mass, 1);
    EXPECT_NEAR(j(1, 1), 0, 1e-15);
    EXPECT_NEAR(j(2, 2), L / 3, 1e-14);
    EXPECT_NEAR(j(2, 3), L / 6, 1e-14);
    EXPECT_NEAR(j(3, 3), L / 3, 1e-14);
    // Outward normal of side 1 is (1, 1)/sqrt 2: Int n_x N_i ds = 1/2 at vertices 2, 3.
    e.surf_galerkin(g, nx, 1);
    EXPECT_NEAR(g[2], 0.5, 1e-14);
    // A constant boundary value feeds column 1 only.
    e.surf_jacobian(j, one, 2);
    EXPECT_NEAR(j(1, 1) + j(3, 1), 1.0, 1e-14); // side 2 has length 1
    EXPECT_EQ(j(1, 2), 0.0);
    // A volume integral contributes nothing on a side; illegal in eval_sg.
    Owned vol(integral(num(1), 1));
    e.surf_jacobian(j, vol, 1);
    EXPECT_EQ(j(2, 2), 0.0);
    EXPECT_NE(tb::raised([&] { e.surf_galerkin(g, vol, 1); }).second.find("ILLEGAL OPERATOR"),
              std::string::npos);
    EXPECT_NE(
        tb::raised([&] { e.surf_galerkin(g, one, 4); }).second.find("Illegal side 4 (1 to 3)"),
        std::string::npos);
}

TEST(ElementJacobian, LegGalerkinOfATetrahedron) {
    ElementFixture f(3, 1);
    f.load(tet);
    Evaluator& e = *f.e;
    e.quadrature.leg_weights(4); // vertex 4 to vertex 1
    Owned one(bintegral(num(1))), mass(bintegral(febasis()));
    DVector g;
    DMatrix j;
    e.leg_galerkin(g, one, 4);
    const double L = std::sqrt(0.0 + 0.5 * 0.5 + 2.5 * 2.5);
    EXPECT_NEAR(g[1], L / 2, 1e-14);
    EXPECT_NEAR(g[4], L / 2, 1e-14);
    EXPECT_NEAR(g[2], 0, 1e-15);
    e.leg_jacobian(j, mass, 4);
    EXPECT_NEAR(j(1, 4), L / 6, 1e-14);
    EXPECT_NEAR(j(4, 4), L / 3, 1e-14);
}

// Per-point forms: a scalar minus a Galerkin vector, sizes that cannot meet,
// the constant-zero Jacobian, and the couplings with a global unknown.
TEST(ElementJacobian, PointFormsAndGlobalCouplings) {
    ElementFixture f(2, 2);
    f.load(tri, 3);
    Evaluator& e = *f.e;
    e.quadrature.volume_weights();
    e.set_point(&e.quadrature.volume[1]);
    DVector g;
    Owned diff(bin(op::subop, num(2), integral(num(3), 1)));
    e.eval_vg(g, diff);
    ASSERT_EQ(g.length(), 6);
    for (int i = 1; i <= 6; i++)
        EXPECT_DOUBLE_EQ(g[i], 2 - 3 * e.point->b[i]);
    e.restore_point();

    // Zero Jacobian: cleared block.
    DMatrix j;
    j.Resize(6, 6, 0);
    j.fill(7);
    Owned zero(new Tree(op::realzero));
    e.vol_jacobian(j, zero);
    for (int a = 1; a <= 6; a++)
        for (int b = 1; b <= 6; b++)
            ASSERT_EQ(j(a, b), 0.0);

    // Column of a field term by a global: Int N_i; row of a global term by the
    // field: Int N_j, limited to the region set.
    DMatrix col;
    DVector row, lump;
    Owned by_global(integral(num(1), 1)), by_field(integral(febasis(), 1));
    e.field_global_jacobian(col, by_global);
    e.vol_galerkin(lump, by_global);
    ASSERT_EQ(col.rows, 6);
    ASSERT_EQ(col.cols, 1);
    BitVector regions;
    regions.resize(4, 4);
    regions.set(3);
    e.global_field_jacobian(row, by_field, &regions);
    ASSERT_EQ(row.length(), 6);
    for (int i = 1; i <= 6; i++) {
        EXPECT_NEAR(col(i, 1), lump[i], 1e-14);
        EXPECT_NEAR(row[i], lump[i], 1e-14);
    }
    BitVector other;
    other.resize(4, 4);
    other.set(2);
    e.global_field_jacobian(row, by_field, &other);
    for (int i = 1; i <= 6; i++)
        EXPECT_EQ(row[i], 0.0);

    // Moving mesh: block x = Int g (x) dN/dx for a Galerkin vector g.
    DMatrix mx, my, mz;
    Owned test(integral(num(1), 1));
    e.motion_jacobian(mx, true, my, false, mz, false, test);
    // The vertex functions sum to 1, so their x-derivatives sum to 0 in every row.
    double vertex_cols = 0;
    for (int a = 1; a <= 6; a++)
        for (int b = 1; b <= 3; b++)
            vertex_cols += mx(a, b);
    EXPECT_NEAR(vertex_cols, 0, 1e-12);
    EXPECT_EQ(my.rows, 0);
}

// Optimal upwind factor: 1 for pure advection, the series below Pe = 0.1, the
// coth form from there, 1 - 1/Pe beyond Pe = 5, capped at q dt / h.
TEST(ElementJacobian, UpwindFactor) {
    EXPECT_EQ(Evaluator::alpha_opt(2, 0.5, 0, 0), 1.0);
    EXPECT_EQ(Evaluator::alpha_opt(0, 0.5, 1, 0), 0.0);
    EXPECT_EQ(Evaluator::alpha_opt(1, 0, 1, 0), 0.0);
    // q h = 2 B Pe.
    auto at = [](double pe, double dt = 0) { return Evaluator::alpha_opt(pe, 2.0, 1.0, dt); };
    EXPECT_NEAR(at(0.1), 0.0333, 1e-4);
    EXPECT_NEAR(at(0.0999999), 0.0333, 1e-4);
    EXPECT_NEAR(at(0.1), at(0.0999999), 1e-6);
    for (double pe : {0.1, 0.3, 1.0, 2.5, 4.9})
        EXPECT_NEAR(at(pe), 1 / std::tanh(pe) - 1 / pe, 1e-14) << pe;
    for (double pe : {0.01, 0.05})
        EXPECT_NEAR(at(pe), 1 / std::tanh(pe) - 1 / pe, 1e-9) << pe;
    EXPECT_NEAR(at(20), 1 - 1.0 / 20, 1e-15);
    // Time step cap: q dt / h = 1 * 0.01 / 2.
    EXPECT_EQ(at(1.0, 0.01), 0.005);
    EXPECT_NEAR(at(1.0, 10), 1 / std::tanh(1.0) - 1, 1e-14);
}

// Pure advection U = (2, 0) on the reference triangle: q = 2, h = 1, alpha = 1,
// so the perturbation is f/2 UPFACTOR h alpha/q/d * U . grad N = f/4 dN/dx.
TEST(ElementJacobian, UpwindedTestFunctions) {
    ElementFixture f(2, 1);
    f.problem.upfactor = 1.5;
    f.load(ref_tri);
    Evaluator& e = *f.e;
    e.quadrature.volume_weights();
    Owned u(tb::tri(op::vector, num(2), num(0), num(0)));
    Owned k(tb::tri(op::vector, num(0), num(0), num(0)));
    u->value_class = k->value_class = (uint8_t)ValueClass::Vector;
    e.upwind_weights(k, u, 2.0, false);
    const double dndx[4] = {0, -1, 1, 0};
    for (int q = 1; q <= e.quadrature.volume_count; q++) {
        CellPoint& p = e.quadrature.volume[q];
        for (int i = 1; i <= 3; i++) {
            const double pert = 2.0 * 0.5 * 1.5 * 1 * 1 / 2 / 2 * 2 * dndx[i];
            EXPECT_NEAR(p.engine[1][i], pert, 1e-14);
            EXPECT_NEAR(p.engine[2][i], p.b[i] + pert, 1e-14);
        }
    }
    EXPECT_EQ(e.point, &e.cx.point);
    // Integral kinds 2 and 3 take the perturbation and the upwinded functions:
    // Int (N_i + pert_i) = Int N_i + |T| pert_i.
    DVector plain, upw, pert;
    Owned t1(integral(num(1), 1)), t2(integral(num(1), 2)), t3(integral(num(1), 3));
    e.vol_galerkin(plain, t1);
    e.vol_galerkin(pert, t2);
    e.vol_galerkin(upw, t3);
    for (int i = 1; i <= 3; i++) {
        EXPECT_NEAR(pert[i], 0.5 * 0.75 * dndx[i], 1e-14);
        EXPECT_NEAR(upw[i], plain[i] + pert[i], 1e-14);
    }
    // Advection along y, U = (0, 2): the same factor on dN/dy.
    const double dndy[4] = {0, -1, 0, 1};
    e.quadrature.volume_weights();
    Owned v(tb::tri(op::vector, num(0), num(2), num(0)));
    v->value_class = (uint8_t)ValueClass::Vector;
    e.upwind_weights(k, v, 2.0, false);
    for (int q = 1; q <= e.quadrature.volume_count; q++) {
        CellPoint& p = e.quadrature.volume[q];
        for (int i = 1; i <= 3; i++) {
            const double pert = 2.0 * 0.5 * 1.5 * 1 * 1 / 2 / 2 * 2 * dndy[i];
            EXPECT_NEAR(p.engine[1][i], pert, 1e-14) << q << " " << i;
            EXPECT_NEAR(p.engine[2][i], p.b[i] + pert, 1e-14);
        }
    }
    // Placing the points again restores the plain test functions, and without
    // an advection term they stay.
    e.quadrature.volume_weights();
    e.upwind_weights(k, nullptr, 2.0, false);
    for (int q = 1; q <= e.quadrature.volume_count; q++) {
        CellPoint& p = e.quadrature.volume[q];
        for (int i = 1; i <= 3; i++) {
            EXPECT_EQ(p.engine[1][i], 0.0) << q << " " << i;
            EXPECT_EQ(p.engine[2][i], p.b[i]) << q << " " << i;
        }
    }
}

// No allocation once the pools and points have grown: the thread's container
// byte count, the pools and the blocks' storage stay put over repeated cells.
TEST(ElementJacobian, RepeatedElementsReuseTheirStorage) {
    ElementFixture f(2, 2);
    f.load(tri);
    Evaluator& e = *f.e;
    Owned lap(stiffness(2, [] { return bin(op::addop, num(1), coord(1)); }));
    Owned res(integral(coord(2), 3));
    DMatrix k;
    DVector r;
    auto element = [&] {
        e.quadrature.volume_weights();
        e.vol_jacobian(k, lap);
        e.vol_galerkin(r, res);
    };
    element();
    const int vectors = e.work_vectors.capacity, matrices = e.work_matrices.capacity;
    const double* kstore = &k(1, 1);
    const double* wstore = e.work_matrices.items[1]->elem;
    ThreadContext* tc = thread_context(-1);
    ASSERT_NE(tc, nullptr);
    const int64_t bytes = tc->storage_bytes;
    for (int i = 0; i < 20; i++)
        element();
    EXPECT_EQ(tc->storage_bytes, bytes);
    EXPECT_EQ(e.work_vectors.capacity, vectors);
    EXPECT_EQ(e.work_matrices.capacity, matrices);
    EXPECT_EQ(&k(1, 1), kstore);
    EXPECT_EQ(e.work_matrices.items[1]->elem, wstore);
    EXPECT_EQ(e.work_vectors.count, 0);
    EXPECT_EQ(e.work_matrices.count, 0);
}

// A Jacobian point matrix whose width is neither the cell's basis count nor 1
// (here a common subexpression left from a P2 cell, read in a P1 cell) is
// refused unless it is all zero; a boundary weight by the radius or angle is
// an internal error that names the coordinate.
TEST(ElementJacobian, RefusedShapesAndCoordinates) {
    ElementFixture f(2, 2);
    f.load(tri);
    Evaluator& e = *f.e;
    e.quadrature.volume_weights();
    e.set_point(&e.quadrature.volume[1]);
    Tree* def = un(op::subdef, febasis());
    def->index = 1;
    Owned stored(def);
    DVector six;
    e.eval_ba(six, stored);
    ASSERT_EQ(six.length(), 6);
    e.restore_point();
    load_cell(e.cx, select_basis_kind(2, 1), linear_basis_kind(2), tri);
    e.quadrature.volume_weights();
    Owned stale(integral(new Tree(op::subref, 1), 1));
    DMatrix j;
    EXPECT_NE(tb::raised([&] { e.vol_jacobian(j, stale); }).second.find("VOL_JACOBIAN Array size"),
              std::string::npos);
    Owned zero(integral(bin(op::mulop, num(0), new Tree(op::subref, 1)), 1));
    e.vol_jacobian(j, zero);
    EXPECT_EQ(j(1, 1), 0.0);

    BStringVector names;
    names.resize(6, 6);
    names[4] = "R";
    f.problem.coordinate_names = &names;
    e.quadrature.surface_weights();
    Owned radial(bintegral(num(1), 4));
    DVector g;
    EXPECT_NE(tb::raised([&] {
                  e.surf_galerkin(g, radial, 1);
              }).second.find("Illegal coordinate \"R\" in eval_sg"),
              std::string::npos);
}

// Moving-mesh blocks on the reference P1 triangle: with g the plain Galerkin
// vector of 1, block x (a, b) = Int N_a dN_b/dx = dN_b/dx / 6, likewise by y;
// blocks whose flag is clear are left alone.
TEST(ElementJacobian, MovingMeshBlocks) {
    ElementFixture f(2, 1);
    f.load(ref_tri);
    Evaluator& e = *f.e;
    e.quadrature.volume_weights();
    Owned g(integral(num(1), 1));
    DMatrix bx, by, bz;
    bz.Resize(2, 2, 0);
    bz.fill(9);
    e.motion_jacobian(bx, true, by, true, bz, false, g);
    const double dx[4] = {0, -1, 1, 0}, dy[4] = {0, -1, 0, 1};
    for (int a = 1; a <= 3; a++)
        for (int b = 1; b <= 3; b++) {
            EXPECT_NEAR(bx(a, b), dx[b] / 6, 1e-15);
            EXPECT_NEAR(by(a, b), dy[b] / 6, 1e-15);
        }
    EXPECT_EQ(bz(1, 1), 9.0);
    Owned zero(new Tree(op::realzero));
    e.motion_jacobian(bx, true, by, false, bz, false, zero);
    EXPECT_EQ(bx(2, 2), 0.0);
}

// Sums of integrals run as flat programs; a term with any other node takes the
// general walk.  Adding a constant zero (which only the walk takes) must give
// the same bits, for symmetric and unsymmetric blocks, general integrands,
// negations, differences and the upwinded kinds, on P1 to P3 triangles.
TEST(ElementJacobian, FlatProgramsMatchTheGeneralWalkBitForBit) {
    using Make = Tree* (*)();
    const Make blocks[] = {
        [] { return stiffness(2, nullptr); },
        [] {
            return bin(op::subop, integral(febasis(2), 1, 1),
                       un(op::negateop, integral(febasis(1), 1, 2)));
        },
        [] {
            return un(
                op::negateop,
                bin(op::addop,
                    integral(bin(op::mulop, bin(op::addop, num(1), coord(1)), febasis(1)), 1, 1),
                    integral(febasis(), 3)));
        },
        [] { return integral(febasis(), 1); },
    };
    const Make vectors[] = {
        [] {
            return bin(op::addop, integral(coord(1), 1, 1),
                       un(op::negateop, integral(coord(2), 2, 2)));
        },
        [] { return bin(op::subop, integral(num(2), 3), integral(coord(2), 1)); },
    };
    for (int order = 1; order <= 3; order++) {
        SCOPED_TRACE(order);
        ElementFixture f(2, order);
        f.load(tri);
        Evaluator& e = *f.e;
        e.quadrature.volume_weights();
        Owned u(tb::tri(op::vector, num(2), num(1), num(0)));
        Owned kd(tb::tri(op::vector, num(0.01), num(0.01), num(0)));
        u->value_class = kd->value_class = (uint8_t)ValueClass::Vector;
        e.upwind_weights(kd, u, 1.0, false);
        for (size_t c = 0; c < std::size(blocks); c++) {
            SCOPED_TRACE(c);
            Owned term(blocks[c]()), walked(bin(op::addop, blocks[c](), num(0)));
            DMatrix a, b;
            e.vol_jacobian(a, term);
            e.vol_jacobian(b, walked);
            ASSERT_EQ(a.rows, b.rows);
            ASSERT_EQ(a.cols, b.cols);
            ASSERT_EQ(a.rows, e.cx.function_count);
            double size = 0;
            for (int i = 1; i <= a.rows; i++)
                for (int j = 1; j <= a.cols; j++) {
                    EXPECT_EQ(a(i, j), b(i, j)) << i << "," << j;
                    size = std::fmax(size, std::fabs(a(i, j)));
                }
            EXPECT_GT(size, 0);
        }
        for (size_t c = 0; c < std::size(vectors); c++) {
            SCOPED_TRACE(c);
            Owned term(vectors[c]()), walked(bin(op::addop, vectors[c](), num(0)));
            DVector a, b;
            e.vol_galerkin(a, term);
            e.vol_galerkin(b, walked);
            ASSERT_EQ(a.length(), e.cx.function_count);
            ASSERT_EQ(b.length(), a.length());
            for (int i = 1; i <= a.length(); i++)
                EXPECT_EQ(a[i], b[i]) << i;
        }
    }
}

TEST(ElementJacobian, TermsSharingThePointLoopKeepTheirOwnBits) {
    ElementFixture f(2, 2);
    f.load(tri);
    Evaluator& e = *f.e;
    e.quadrature.volume_weights();
    // A program term, one for the general walk (the square), a null term.
    Owned a(bin(op::addop, integral(coord(1), 1, 1), un(op::negateop, integral(coord(2), 1, 2)))),
        b(un(op::square, integral(bin(op::mulop, coord(1), coord(2)), 1))),
        c(bin(op::subop, integral(num(2), 1), integral(coord(2), 1, 2)));
    const Tree* terms[] = {a, b, nullptr, c};
    DVector fused[4], alone;
    DVector* outs[] = {&fused[0], &fused[1], &fused[2], &fused[3]};
    e.vol_galerkins(outs, terms, 4);
    for (int t = 0; t < 4; t++) {
        SCOPED_TRACE(t);
        ASSERT_EQ(fused[t].length(), e.cx.function_count);
        if (terms[t]) {
            e.vol_galerkin(alone, terms[t]);
        } else {
            alone.resize(fused[t].length(), fused[t].length());
            alone.fill(0);
        }
        ASSERT_EQ(alone.length(), fused[t].length());
        double size = 0;
        for (int i = 1; i <= alone.length(); i++) {
            EXPECT_EQ(fused[t][i], alone[i]) << i;
            size = std::fmax(size, std::fabs(alone[i]));
        }
        if (terms[t]) {
            EXPECT_GT(size, 0);
        }
    }
}

// Gradient terms of a field (whose slots a point with the previous point's
// gradients keeps) against the general walk bit for bit, alone and sharing the
// point loop with terms of the basis values, on P1 triangles (kept) and P2
// triangles (computed at every point).
TEST(ElementJacobian, FieldGradientTermsMatchTheGeneralWalkBitForBit) {
    using Make = Tree* (*)();
    const Make terms[] = {
        [] {
            return bin(op::addop, integral(field(1, 2), 1, 2),
                       un(op::negateop, integral(field(1, 1), 1, 1)));
        },
        [] { return integral(field(1), 1); },
        [] { return bin(op::subop, integral(num(4), 1), integral(num(2), 1, 2)); },
    };
    for (int order = 1; order <= 2; order++) {
        SCOPED_TRACE(order);
        FieldSolution fs;
        FieldMesh& m = fs.mesh;
        build_square(m, order, 1, 2);
        m.build_coefficients();
        set_field(m, fs.u, [](const DPoint3& p) { return std::sin(3 * p.x) + p.x * p.y * p.y; });
        ElementFixture f(2, order);
        Evaluator& e = *f.e;
        e.set_mesh(m);
        e.set_solution(&fs.solution, 0);
        Owned made[3] = {Owned(terms[0]()), Owned(terms[1]()), Owned(terms[2]())};
        const Tree* fused_terms[] = {made[0], made[1], made[2]};
        for (int c = 1; c <= m.ncells; c++) {
            SCOPED_TRACE(c);
            m.load_cell(e.cx, c);
            e.load_slices();
            e.quadrature.volume_weights();
            DVector fused[3], alone, walked;
            DVector* outs[] = {&fused[0], &fused[1], &fused[2]};
            e.vol_galerkins(outs, fused_terms, 3);
            for (int t = 0; t < 3; t++) {
                SCOPED_TRACE(t);
                Owned w(bin(op::addop, terms[t](), num(0)));
                e.vol_galerkin(alone, made[t]);
                e.vol_galerkin(walked, w);
                ASSERT_EQ(walked.length(), e.cx.function_count);
                ASSERT_EQ(alone.length(), walked.length());
                ASSERT_EQ(fused[t].length(), walked.length());
                double size = 0;
                for (int i = 1; i <= walked.length(); i++) {
                    EXPECT_EQ(alone[i], walked[i]) << i;
                    EXPECT_EQ(fused[t][i], walked[i]) << i;
                    size = std::fmax(size, std::fabs(walked[i]));
                }
                EXPECT_GT(size, 0);
            }
        }
    }
}
