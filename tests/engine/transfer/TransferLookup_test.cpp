// Transferred values at the evaluator's points: an `xferval` leaf of a P2
// field read from a file gives the field (and its derivatives) exactly at
// points of another mesh, from many threads at once; a point outside the
// transferred mesh is an evaluation error naming it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "analysis/EvaluatorProblem.h"
#include "evaluation/EvaluatorSet.h"
#include "problem/EngineHooks.h"
#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "support/RegisteredThread.h"
#include "support/ScriptRun.h"
#include "support/TempDirTest.h"
#include "support/TransferFixtures.h"
#include "support/TreeBuild.h"

namespace {

double u(const DPoint3& p) {
    return p.x * p.x + p.x * p.y;
}

// The worst deviation from u (value), its x derivative (dx, when given) and
// 2.5 (global) of the trees at n random points of every cell of a mesh of
// the square (scaled by s), evaluated for the problem.
double deviation(EvalProblem& problem, const Tree* value, const Tree* dx, const Tree* global,
                 unsigned seed, int n, double s) {
    FieldSolution fs;
    build_square(fs.mesh, 1, 1, 3);
    for (int k = 1; k <= fs.mesh.nnodes; k++)
        fs.mesh.pos.elem[k] = {s * fs.mesh.pos.elem[k].x, s * fs.mesh.pos.elem[k].y, 0};
    fs.mesh.build_coefficients();
    EvaluatorSet::of_thread().bind(&problem);
    EvaluatorGuard e(Evaluator::get_evaluator(&fs.mesh, &fs.solution, 0, -1));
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
            if (dx) w = std::max(w, std::fabs(e->eval_root(dx) - (2 * x.x + x.y)));
            w = std::max(w, std::fabs(e->eval_root(global) - 2.5));
        }
    }
    return w;
}

struct Lookup : TempDirTest {
    TransferList list;
    EvalProblem problem;

    void SetUp() override {
        TempDirTest::SetUp();
        const std::string path = (dir / "u.xfr").string();
        write_field_file(path, u);
        std::string error;
        ASSERT_NE(list.load(nullptr, path, error), nullptr) << error;
        problem.transfers = &list;
        problem.dimension = 2;
    }

    // The worst deviation of the value and the x derivative of item 1 and of
    // the value of item 2 at n random points of every cell of a mesh of the
    // square (scaled by s).
    double worst(unsigned seed, int n, double s = 1) {
        tb::Owned value(new Tree(op::xferval, 1)), dx(new Tree(op::xferval, 1)),
            global(new Tree(op::xferval, 1));
        value->set_second(1);
        dx->set_second(1);
        dx->tags[0] = 1;
        global->set_second(2);
        return deviation(problem, value, dx, global, seed, n, s);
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

struct ScriptTransfer : ScriptRun {
    bool script(const std::string& definitions) {
        return read("VARIABLES v\nDEFINITIONS\n" + definitions +
                    "\nEQUATIONS v: div(grad(v)) = 0\n" + unit_square() + "END\n");
    }
};

// A second script reads the file through TRANSFER: its names are the file's
// items, and their values at points of its own mesh are the first run's.
TEST_F(ScriptTransfer, NamesOfAScriptGiveTheFilesValues) {
    write_field_file((dir / "u.xfr").string(), u);
    ASSERT_TRUE(script("TRANSFER(\"u.xfr\", uu, kk)\ns = uu + kk")) << message;
    ASSERT_NE(pd->transfers.get(), nullptr);
    ASSERT_EQ(pd->transfers->count(), 1);
    EXPECT_EQ((*pd->transfers)[1]->varnames, (std::vector<std::string>{"u", "k"}));
    EvalProblem problem;
    fill_eval_problem(problem, *pd, nullptr, 0);
    EXPECT_LT(deviation(problem, definition("UU"), nullptr, definition("KK"), 7, 56, 1), 1e-10);
}

} // namespace
