// Element blocks and residuals of a nonlinear term computed cell by cell on
// eight pool workers equal the serial ones bit for bit.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation/EvaluatorSet.h"
#include "runtime/PoolLoop.h"
#include "runtime/ServiceThreadVector.h"
#include "support/ElementFixture.h"
#include "support/FieldMesh.h"
#include "support/TreeBuild.h"
#include "support/WxTestEnv.h"

namespace {

using tb::bin;
using tb::num;
using tb::tri;
using tb::un;

using ef::febasis;
using ef::field;
using ef::integral;

// Holds references only, so the mesh, problem, solution and output vector must outlive it.
// Disjoint cell ranges write disjoint stretches of out, which therefore needs no lock.
struct CellRun {
    FieldMesh& mesh;
    EvalProblem& problem;
    const EvalSolution& solution;
    const Tree* residual;
    const Tree* jacobian;
    std::vector<double>& out; // per cell: 36 block entries, then 6 residual entries

    // Both ends are inclusive and cells count from 1. The evaluator comes from the calling
    // thread's own set, bound first if that set holds another problem.
    void range(int first, int last) const {
        EvaluatorSet& set = EvaluatorSet::of_thread();
        if (set.problem != &problem) set.bind(&problem);
        EvaluatorGuard e(Evaluator::get_evaluator(&mesh, &solution, 0, -1));
        DMatrix block;
        DVector r;
        for (int c = first; c <= last; c++) {
            mesh.load_cell(e->cx, c);
            e->load_slices();
            e->quadrature.volume_weights();
            e->vol_jacobian(block, jacobian);
            e->vol_galerkin(r, residual);
            // Cell 2 starts at offset 42, and its residual fills 78 to 83.
            double* o = &out[(size_t)(c - 1) * 42];
            for (int i = 1; i <= 6; i++) {
                // Block indices start at 1 and are stored row by row: entry (2, 3) lands at offset
                // 8.
                for (int j = 1; j <= 6; j++)
                    o[(i - 1) * 6 + j - 1] = block(i, j);
                o[36 + i - 1] = r[i];
            }
        }
    }
};

TEST(ElementJacobianParallel, EightWorkersMatchTheSerialBlocks) {
    FieldSolution fs;
    build_sine_square_field(fs);
    FieldMesh& m = fs.mesh;
    const EvalSolution& solution = fs.solution;
    QuadratureRule rule;
    rule.select(2, 7);
    EvalProblem problem;
    problem.rules[0] = &rule;
    problem.batch = true;

    // Residual Int (1 + u^2) grad u . grad N; Jacobian with the derivative of
    // the coefficient by u under a checked conditional (u > 0: 2u, else 0).
    auto k = [] { return bin(op::addop, num(1), bin(op::mulop, field(1), field(1))); };
    tb::Owned residual(bin(op::addop, integral(bin(op::mulop, k(), field(1, 1)), 1, 1),
                           integral(bin(op::mulop, k(), field(1, 2)), 1, 2)));
    Tree* jac = nullptr;
    Tree* cond = nullptr;
    for (int c = 1; c <= 2; c++) {
        Tree* dk = tri(op::ifthen, bin(op::mulop, num(2), field(1)), num(0),
                       bin(op::gtrop, field(1), num(0)));
        dk->index = 1;
        if (!cond) cond = dk;
        // Product rule for direction c: k times the basis derivative, plus dk/du times the basis
        // function times du/dc.
        Tree* term = bin(op::addop, bin(op::mulop, k(), febasis(c)),
                         bin(op::mulop, bin(op::mulop, dk, field(1, c)), febasis()));
        Tree* t = integral(term, 1, c);
        jac = jac ? bin(op::addop, jac, t) : t;
    }
    tb::Owned jacobian(jac);

    const size_t n = (size_t)m.ncells * 42;
    std::vector<double> serial(n), parallel(n);
    CellRun{m, problem, solution, residual, jacobian, serial}.range(1, m.ncells);
    // Cleared after the serial run, so that the later check can only be met by a report from the
    // pool run. The conditional's index is set back to 1 for the same reason.
    problem.discontinuity_reported = false;
    cond->index = 1;
    ServiceThreadVector pool(8, nullptr, nullptr);
    const CellRun run{m, problem, solution, residual, jacobian, parallel};
    pool_loop::run(
        &pool, m.ncells, "ElementJacobianParallel", [&](int a, int b) { run.range(a, b); }, 1);
    EXPECT_TRUE(problem.discontinuity_reported.load());
    int differ = 0;
    // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different, while identical NaN
    // patterns match.
    for (size_t i = 0; i < n; i++)
        differ += std::memcmp(&serial[i], &parallel[i], sizeof(double)) != 0;
    EXPECT_EQ(differ, 0);
    // Two all-zero runs would also agree bit for bit; differing first entries of cells 1 and 2
    // rule that out.
    EXPECT_NE(serial[0], serial[42]);
}

} // namespace
