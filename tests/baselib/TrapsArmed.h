// Test helper: each test runs with the invalid, divide-by-zero and overflow
// traps armed, as on the engine threads, so a fault ends the test program.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>

class TrapsArmedTest : public ::testing::Test {
protected:
    void SetUp() override {
        feclearexcept(FE_ALL_EXCEPT);
        feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    }
    void TearDown() override { fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
};
