// Test helper: a problem in a fresh folder with one plot of a kind, and an
// evaluator of the calling thread for the plot's REPORT values.
#pragma once

#include <memory>
#include <string>

#include "evaluation/Evaluator.h"
#include "evaluation/EvaluatorSet.h"
#include "plotrecords/PlotKinds.h"
#include "problem/JobRecord.h"
#include "problem/PDEData.h"
#include "support/TempDirTest.h"

struct PlotProblem : TempDirTest {
    JobRecord job;
    std::unique_ptr<PDEData> pd;
    std::unique_ptr<Plot> plot;
    EvalProblem problem;
    Evaluator* e = nullptr;

    // The problem "name" with plot 1 of the kind.
    void make(const char* name, int kind) {
        pd = std::make_unique<PDEData>(&job, name, (dir.string() + "/").c_str(), 1, false);
        plot.reset(make_plot(kind, pd.get()));
        plot->number = plot->kind_number = 1;
        EvaluatorSet::of_thread().bind(&problem);
        e = Evaluator::get_evaluator(-1);
    }
    void TearDown() override {
        if (e) Evaluator::release_evaluator(e);
        e = nullptr;
        TempDirTest::TearDown();
    }
};
