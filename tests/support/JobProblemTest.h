// Test helper: a problem of its own job record, made afresh for each test in a
// fresh folder.
#pragma once

#include <memory>

#include "problem/PDEData.h"
#include "support/TempDirTest.h"

struct JobProblemTest : TempDirTest {
    JobRecord job;
    std::unique_ptr<PDEData> pd;
    void SetUp() override {
        TempDirTest::SetUp();
        job.name.set("job");
        pd = std::make_unique<PDEData>(&job, "job", "/tmp/", 1, false);
    }
};
