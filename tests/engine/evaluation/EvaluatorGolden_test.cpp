// The interpreter's values are bit for bit those recorded from an earlier
// build: a table of expressions over two P2 fields, their derivatives, the
// coordinates, conditionals, the common functions and an array of basis
// values, evaluated at the quadrature points of every cell of a square and a
// cube.  A change to the walk (its guards, its dispatch) must not move a bit.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation/EvaluatorSet.h"
#include "fe/QuadratureRule.h"
#include "support/ElementFixture.h"
#include "support/FieldMesh.h"
#include "support/Golden.h"
#include "support/TreeBuild.h"

namespace {

using node_build::add;
using node_build::bin;
using node_build::mul;
using node_build::num;
using node_build::quot;
using node_build::sub;
using node_build::tri;
using node_build::un;

// Variable v, or its derivative along the axes d1 and d2, where 0 means none: var(1, 2) is dy(u)
// and var(2, 1, 2) the mixed second derivative of v.
Tree* var(int v, int d1 = 0, int d2 = 0) {
    Tree* t = new Tree(op::varble, (int16_t)v);
    t->tags[0] = (uint8_t)d1;
    t->tags[1] = (uint8_t)d2;
    return t;
}
Tree* coord(int k) {
    return new Tree(op::coordop, (int16_t)k);
}
Tree* fn(int code, Tree* a) {
    return un(code, a);
}

// make builds a new tree at each call, so the square and the cube do not share nodes. The name
// becomes part of the key in the golden table, so renaming a case also changes the entry it is
// checked against.
struct Case {
    const char* name;
    Tree* (*make)();
};

const Case cases[] = {
    {"polynomial",
     [] {
         // u*u + 2*v*dx(u) - sin(x)*v + exp(-u*v) + sqrt(abs(v) + 1)*dy(v) + u*v/(1 + x*x)
         Tree* a = mul(var(1), var(1));
         Tree* b = mul(mul(num(2), var(2)), var(1, 1));
         Tree* c = mul(fn(op::sinop, coord(1)), var(2));
         Tree* d = fn(op::expop, fn(op::negateop, mul(var(1), var(2))));
         // The argument of the root is at least 1, and the divisor in the next term is too, so
         // neither can fail at any point.
         Tree* e = mul(fn(op::sqrt, add(fn(op::abs, var(2)), num(1))), var(2, 2));
         Tree* f = quot(mul(var(1), var(2)), add(num(1), mul(coord(1), coord(1))));
         return add(add(sub(add(a, b), c), add(d, e)), f);
     }},
    {"second_derivatives",
     [] { return add(mul(var(1, 1, 1), var(2)), sub(var(2, 1, 2), mul(var(1, 2, 2), coord(2)))); }},
    {"conditional",
     [] {
         // The condition is the third operand: IF u > v THEN sin(u) ELSE exp(-v).
         return tri(op::ifthen, fn(op::sinop, var(1)), fn(op::expop, fn(op::negateop, var(2))),
                    bin(op::gtrop, var(1), var(2)));
     }},
    {"functions",
     [] {
         // 2 + u*u is at least 2, which keeps the logarithm defined for any field value.
         Tree* a = fn(op::logop, add(num(2), mul(var(1), var(1))));
         Tree* b = fn(op::tanhop, sub(var(2), coord(2)));
         Tree* c = bin(op::atan2op, var(1, 2), add(num(0.5), var(2, 1)));
         Tree* d = bin(op::maxop, fn(op::cosop, var(1)), bin(op::minop, var(2), coord(1)));
         return add(add(a, b), add(c, d));
     }},
};

void check_mesh(GoldenTable& golden, const char* mesh_name, int dim) {
    FieldPairSolution fields;
    FieldMesh& m = fields.mesh;
    DVector &u = fields.u, &v = fields.v;
    if (dim == 2)
        build_square(m, 2, 1, 6, 2);
    else
        build_cube(m, 2, 2);
    m.build_coefficients();
    // The coefficients are set directly and not fitted to a function, so neighbouring ones vary:
    // for k = 1, u is about 0.61 and v about 0.47. The loop runs over u's length, so v must be at
    // least as long. Changing these formulas changes all the recorded values.
    for (int k = 1; k <= u.length(); k++) {
        u[k] = std::sin(0.37 * k) + 0.25;
        v[k] = std::cos(0.23 * k) - 0.5;
    }
    EvalProblem problem;
    problem.dimension = dim;
    EvaluatorSet::of_thread().bind(&problem);
    EvaluatorGuard e(Evaluator::get_evaluator(&m, &fields.solution, 0, -1));
    QuadratureRule rule;
    rule.select(dim == 2 ? QuadratureRule::triangle : QuadratureRule::tetrahedron,
                dim == 2 ? 7 : 15);
    for (const Case& c : cases) {
        tb::Owned tree(c.make());
        // One digest takes in the values of a case at all points of all cells, so a mismatch tells
        // the mesh and the expression but not the point.
        Digest d;
        for (int cell = 1; cell <= m.ncells; cell++) {
            m.load_cell(e->cx, cell);
            e->load_slices();
            for (int q = 1; q <= rule.count(); q++) {
                e->point->set_local(rule.points[q]);
                d.add(e->eval_root(tree));
            }
        }
        // The mesh name keeps the two runs apart in the one table, as in "square/polynomial" and
        // "cube/polynomial".
        golden.check(std::string(mesh_name) + "/" + c.name, d);
    }
    // The weak-form walks: a Galerkin vector and a stiffness block per cell.
    e->quadrature.volume_rule = &rule;
    tb::Owned residual(ef::integral(add(mul(var(1), var(2)), var(1, 1)), 1));
    // One integral per axis, with the axis given both to febasis and as the last argument; the
    // loop adds axis 2, and axis 3 in the cube.
    Tree* stiffness = ef::integral(ef::febasis(1), 1, 1);
    for (int c = 2; c <= dim; c++)
        stiffness = add(stiffness, ef::integral(ef::febasis(c), 1, c));
    tb::Owned jacobian(stiffness);
    DVector out;
    DMatrix block;
    Digest d;
    for (int cell = 1; cell <= m.ncells; cell++) {
        m.load_cell(e->cx, cell);
        e->load_slices();
        // The weights depend on the cell's geometry, so they are recomputed after each load_cell
        // and before the two walks that integrate with them.
        e->quadrature.volume_weights();
        e->vol_galerkin(out, residual);
        e->vol_jacobian(block, jacobian);
        // Vector and block go into the same digest, the block row by row, so a changed bit in
        // either shows under "weak_forms".
        for (int i = 1; i <= out.length(); i++)
            d.add(out[i]);
        for (int i = 1; i <= block.rows; i++)
            for (int j = 1; j <= block.cols; j++)
                d.add(block(i, j));
    }
    golden.check(std::string(mesh_name) + "/weak_forms", d);
}

TEST(EvaluatorGolden, ValuesAreThoseRecorded) {
    GoldenTable golden("evaluator");
    check_mesh(golden, "square", 2);
    check_mesh(golden, "cube", 3);
}

} // namespace
