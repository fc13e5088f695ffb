// Test helper: an evaluator of the calling thread bound to a problem whose
// parameter table (with its data tables) the test fills.
#pragma once

#include <gtest/gtest.h>

#include "evaluation/Evaluator.h"
#include "evaluation/EvaluatorSet.h"
#include "vocabulary/Parameter.h"

struct ParamEvaluatorTest : ::testing::Test {
    EvalProblem problem;
    Parameter params;
    Evaluator* e = nullptr;

    void SetUp() override {
        problem.parameters = &params;
        EvaluatorSet::of_thread().bind(&problem);
        e = Evaluator::get_evaluator(-1);
    }
    void TearDown() override { Evaluator::release_evaluator(e); }
};
