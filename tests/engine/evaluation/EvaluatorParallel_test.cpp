// One tree evaluated on eight pool workers gives the serial values bit for bit.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "evaluation/EvaluatorSet.h"
#include "runtime/PoolLoop.h"
#include "runtime/ServiceThreadVector.h"
#include "trees/IDRecord.h"
#include "vocabulary/Parameter.h"
#include "support/FieldMesh.h"
#include "support/TreeBuild.h"
#include "support/WxTestEnv.h"

namespace {

using tb::bin;
using tb::num;
using tb::tri;
using tb::un;

// Sets the index on a node and hands the same pointer back, so index assignment can sit inside a
// nested tree expression.
Tree* indexed(Tree* t, int index) {
    t->index = index;
    return t;
}
// The tag goes into the first tag slot: u() reads the field value, u(1) stands for dx(u) in the
// formula below.
Tree* u(int tag = 0) {
    Tree* t = new Tree(op::varble, 1);
    t->tags[0] = (uint8_t)tag;
    return t;
}
Tree* x() {
    return indexed(new Tree(op::coordop), 1);
}

// Holds references and a tree pointer, so everything passed in must outlive the run. Concurrent
// range calls share the mesh, problem, solution and tree, and write separate elements of out as
// long as their ranges don't overlap.
struct PointRun {
    const FieldMesh& mesh;
    EvalProblem& problem;
    const EvalSolution& solution;
    const Tree* tree;
    std::vector<double>& out;

    // Points 1..n: point i in cell (i mod cells) + 1 at local coordinates set by i.
    void range(int first, int last) const {
        EvaluatorSet& set = EvaluatorSet::of_thread();
        // The set belongs to the calling thread, so each worker binds its own once and later
        // ranges on that worker skip the bind.
        if (set.problem != &problem) set.bind(&problem);
        EvaluatorGuard e(Evaluator::get_evaluator(&mesh, &solution, 0, -1));
        // Cells count from 1, so 0 forces a load at the first point of every range.
        int loaded = 0;
        for (int i = first; i <= last; i++) {
            const int c = i % mesh.ncells + 1;
            if (c != loaded) {
                const_cast<FieldMesh&>(mesh).load_cell(e->cx, c);
                // Must follow load_cell, since the slices depend on the cell now in the context.
                e->load_slices();
                loaded = c;
            }
            // Depends on i alone, so how the points are split can't change them. Scaling b by 1 -
            // a keeps all three coordinates positive: i = 1 gives a = 0.0155, b = 0.0166 and
            // 0.9679 for the first.
            const double a = (i % 97 + 0.5) / 97.0, b = (i % 89 + 0.5) / 89.0 * (1 - a);
            LocalCoords l;
            l.set(1 - a - b, a, b, 0);
            e->point->set_local(l);
            out[(size_t)i] = e->eval_root(tree);
        }
    }
};

TEST(EvaluatorParallel, EightWorkersMatchTheSerialValues) {
    FieldSolution fs;
    build_sine_square_field(fs);
    FieldMesh& m = fs.mesh;
    const EvalSolution& solution = fs.solution;

    // f(a) = a * a + 1 as a script function.
    Parameter params;
    IDRecord f_name("F");
    const int f = params.add(&f_name);
    // An argument reference packs the function number above four low bits that hold the argument
    // number: for f = 1, argument 1 is 17.
    params.define(f, 0, 0,
                  bin(op::addop,
                      bin(op::mulop, indexed(new Tree(op::fargop), f << 4 | 1),
                          indexed(new Tree(op::fargop), f << 4 | 1)),
                      num(1)));
    EvalProblem problem;
    problem.parameters = &params;

    // sqrt|u| + sin(x) dx(u) + SUM(i, 1, 3, cse * i) + f(u) + if u > 0 then u^2 else 0 (checked)
    Tree* cse = indexed(un(op::subdef, bin(op::mulop, u(), x())), 1);
    Tree* ref = indexed(new Tree(op::subref), 1);
    ref->set_target(cse);
    Tree* sum = indexed(
        tri(op::sumop, num(1), num(3), bin(op::mulop, ref, indexed(new Tree(op::sumvar), 1))), 1);
    Tree* call = indexed(un(op::function, bin(op::argchain, u(), nullptr)), f);
    // Operands are ordered THEN, ELSE, condition.
    Tree* cond =
        tri(op::ifthen, bin(op::powerop, u(), num(2)), num(0), bin(op::gtrop, u(), num(0)));
    cond->index = 1;
    tb::Owned tree(bin(op::addop,
                       bin(op::addop,
                           bin(op::addop, un(op::sqrt, un(op::abs, u())),
                               bin(op::mulop, un(op::sinop, x()), u(1))),
                           bin(op::addop, bin(op::mulop, cse, num(0)), sum)),
                       bin(op::addop, call, cond)));

    const int points = 100000;
    std::vector<double> serial((size_t)points + 1), parallel((size_t)points + 1);
    PointRun{m, problem, solution, tree, serial}.range(1, points);
    EXPECT_TRUE(problem.discontinuity_reported.load());

    // Check the conditional again on every worker at once.
    problem.discontinuity_reported = false;
    // The serial run has set the flag and cleared this index; both must be put back or the workers
    // would skip the check.
    cond->index = 1;
    ServiceThreadVector pool(8, nullptr, nullptr);
    const PointRun run{m, problem, solution, tree, parallel};
    pool_loop::run(
        &pool, points, "EvaluatorParallel", [&](int a, int b) { run.range(a, b); }, 1);
    EXPECT_TRUE(problem.discontinuity_reported.load());
    EXPECT_EQ(cond->index, 0);
    int differ = 0;
    // Comparing bytes is stricter than ==, which would accept 0.0 against -0.0.
    for (int i = 1; i <= points; i++)
        differ += std::memcmp(&serial[(size_t)i], &parallel[(size_t)i], sizeof(double)) != 0;
    EXPECT_EQ(differ, 0);
    // The values are not all equal (the field is not trivial).
    EXPECT_NE(serial[1], serial[2]);
}

} // namespace
