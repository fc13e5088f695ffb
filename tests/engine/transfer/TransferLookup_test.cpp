// Transferred values at the evaluator's points: an `xferval` leaf of a P2
// field read from a file gives the field (and its derivatives) exactly at
// points of another mesh, from many threads at once; a point outside the
// transferred mesh is an evaluation error naming it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "evaluation/EvaluatorSet.h"
#include "problem/EngineHooks.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "support/RegisteredThread.h"
#include "support/TempDirTest.h"
#include "support/TransferFixtures.h"
#include "support/TreeBuild.h"

namespace {

double u(const DPoint3& p) {
    return p.x * p.x + p.x * p.y;
}

struct Lookup : TempDirTest {
    TransferList list;
    EvalProblem problem;

    void SetUp() override {
        TempDirTest::SetUp();
        FieldMesh m;
        build_transfer_square(m, 2, 1, 4);
        PointField field(u);
        TransferContent ct;
        ct.variables = {{"u", true, 0}, {"k", false, 2.5}};
        std::string error;
        const std::string path = (dir / "u.xfr").string();
        ASSERT_TRUE(TransferWriter::transfer_export(path, ct, m, &field, error)) << error;
        ASSERT_NE(list.load(nullptr, path, error), nullptr) << error;
        problem.transfers = &list;
        problem.dimension = 2;
    }

    // The worst deviation of the value and the x derivative of item 1 at n
    // random points of every cell of a mesh of the square (scaled by s).
    double worst(unsigned seed, int n, double s = 1) {
        FieldSolution fs;
        build_square(fs.mesh, 1, 1, 3);
        for (int k = 1; k <= fs.mesh.nnodes; k++)
            fs.mesh.pos.elem[k] = {s * fs.mesh.pos.elem[k].x, s * fs.mesh.pos.elem[k].y, 0};
        fs.mesh.build_coefficients();
        EvaluatorSet::of_thread().bind(&problem);
        EvaluatorGuard e(Evaluator::get_evaluator(&fs.mesh, &fs.solution, 0, -1));
        tb::Owned value(new Tree(op::xferval, 1)), dx(new Tree(op::xferval, 1)),
            global(new Tree(op::xferval, 1));
        value->set_second(1);
        dx->set_second(1);
        dx->tags[0] = 1;
        global->set_second(2);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> r(0, 1);
        double w = 0;
        for (int c = 1; c <= fs.mesh.ncells; c++) {
            fs.mesh.load_cell(e->cx, c);
            for (int i = 0; i < n; i++) {
                const double a = r(rng), b = r(rng) * (1 - a);
                LocalCoords l;
                l.set(1 - a - b, a, b, 0);
                e->point->set_local(l);
                const DPoint3 x = e->point->position;
                w = std::max(w, std::fabs(e->eval_root(value) - u(x)));
                w = std::max(w, std::fabs(e->eval_root(dx) - (2 * x.x + x.y)));
                w = std::max(w, std::fabs(e->eval_root(global) - 2.5));
            }
        }
        return w;
    }
};

TEST_F(Lookup, AP2FieldIsExactAtPointsOfAnotherMesh) {
    EXPECT_LT(worst(3, 56), 1e-10); // 18 cells: 1008 points
}

TEST_F(Lookup, EightThreadsLookUpTogether) {
    std::vector<double> results(8, 1);
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; k++)
        threads.emplace_back(
            [&, k] { run_on_registered_thread([&] { results[size_t(k)] = worst(100 + k, 20); }); });
    for (std::thread& t : threads)
        t.join();
    for (double w : results)
        EXPECT_LT(w, 1e-10);
}

TEST_F(Lookup, APointOutsideTheTransferredMeshIsAnError) {
    std::string message;
    try {
        worst(5, 4, 1.5);
    } catch (const RTException& e) {
        message = e.message ? e.message : "";
    }
    EXPECT_NE(message.find("is Outside TRANSFER Mesh"), std::string::npos) << message;
    EXPECT_NE(message.find("Evaluation Point ("), std::string::npos) << message;
}

TEST_F(Lookup, ClassificationSeesFieldsAndValues) {
    PDEData pd{nullptr, "x", "", 1, false};
    pd.transfers = make_owned(new TransferList);
    std::string error;
    ASSERT_NE(pd.transfers->load(nullptr, (dir / "u.xfr").string(), error), nullptr);
    EXPECT_EQ(engine_hooks.transfer_field(pd, 1, 1), 1);
    EXPECT_EQ(engine_hooks.transfer_field(pd, 1, 2), 0);
    EXPECT_EQ(engine_hooks.transfer_field(pd, 1, 3), -1);
    EXPECT_EQ(engine_hooks.transfer_field(pd, 2, 1), -1);
}

} // namespace
