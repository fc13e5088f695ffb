// Test helper: engine threads trap invalid operations, division by zero and
// overflow; a fixture deriving from this runs its tests with those traps armed.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>

class TrappedTest : public ::testing::Test {
protected:
    void SetUp() override {
        feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    }
    void TearDown() override { fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
};
