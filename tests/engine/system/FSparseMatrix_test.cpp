/*
 * Drives the hooks through which a sparse matrix reaches its problem while a solver works on it.
 * The matrix holds the address of a slot that in turn holds the problem pointer, so the hooks have
 * two levels of null to survive. A stop code set on the problem ends a solve with a status, while
 * a stop word set on the job leaves it as an exception.
 */
#include "system/FSparseMatrix.h"

#include <gtest/gtest.h>

#include <memory>

#include "problem/PDEData.h"
#include "runtime/RTException.h"
#include "runtime/ThreadContext.h"
#include "sparse/SolverControls.h"
#include "sparse/SparseCG.h"
#include "support/LogCapture.h"
#include "support/SparseFixtures.h"

namespace {

TEST(FSparseMatrixTest, WithoutAProblemEveryHookIsSilent) {
    FSparseMatrix a;
    EXPECT_EQ(a.progress_start("Factor", 50), 0);
    a.progress_update(0, 10);
    a.progress_reset(0);
    a.plot_residual(1.0);
    EXPECT_NO_THROW(a.check_interrupt());
    EXPECT_FALSE(a.stop_requested());
    PDEData* none = nullptr;
    a.owner = &none; // an empty slot is no problem either
    EXPECT_FALSE(a.stop_requested());
}

TEST(FSparseMatrixTest, StopCodesFromStopSolverOnStopTheSolver) {
    JobRecord job;
    PDEData pd(&job, "job", "/tmp/", 1, false);
    FSparseMatrix a;
    a.owner = &job.problem;
    // The rows pin the threshold from both sides: 106 lets the solver go on, 107 stops it.
    struct Row {
        int code;
        bool stops;
    } rows[] = {{0, false}, {102, false}, {106, false}, {107, true}, {108, true}};
    for (const Row& r : rows) {
        pd.stop_request = r.code;
        EXPECT_EQ(a.stop_requested(), r.stops) << r.code;
    }
}

// A 60 by 60 grid gives 3600 unknowns. The tiny tolerance and the limit of 100000 iterations keep
// the solve from ending early by itself, so fewer than 100 iterations point to the stop request.
struct LongSolve {
    JobRecord job;
    std::unique_ptr<PDEData> pd;
    FSparseMatrix a;
    SolverControls controls;
    SparseCG cg;
    DVector x, b;
    LongSolve() {
        pd = std::make_unique<PDEData>(&job, "job", "/tmp/", 1, false);
        a.owner = &job.problem;
        laplace2d(a, 60, 60);
        DVector xs;
        manufactured(xs, 3600);
        a.multiply(b, xs);
        controls.init(nullptr, nullptr, nullptr);
        controls.method = method_orthomin;
        controls.precon = precon_dinv;
        controls.tolerance = 1e-14;
        controls.iteration_limit = 100000;
        cg.apply_settings(controls);
        cg.set_matrix(&a, "A");
    }
};

TEST(FSparseMatrixTest, AStopRequestEndsALongSolveWithTheInterruptStatus) {
    LogCapture log;
    LongSolve s;
    s.pd->stop_request = 107;
    EXPECT_EQ(s.cg.cg(s.x, s.b), cg_interrupt);
    EXPECT_LT(s.cg.iterations, 100);
}

TEST(FSparseMatrixTest, AStopWordOfTheJobLeavesTheSolveAsAStopException) {
    LogCapture log;
    LongSolve s;
    s.job.request = request_stop;
    try {
        s.cg.cg(s.x, s.b);
        ADD_FAILURE();
    } catch (const RTException& e) {
        EXPECT_EQ(e.category, stop_now);
    }
    EXPECT_EQ(s.job.request, request_acknowledged);
}

} // namespace
