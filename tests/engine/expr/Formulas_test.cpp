/*
 * Stores a value, a derivative and a second value under one index, then checks that only the first
 * value was replaced.
 */
#include <gtest/gtest.h>

#include "expr/Formulas.h"
#include "expr/Tree.h"

TEST(Formulas, InitialValuesAndDerivativesAreKeptApart) {
    Formulas f(nullptr);
    f.define_initial_value(3, new Tree(1.5, TextLoc()), false);
    f.define_initial_value(3, new Tree(7.0, TextLoc()), true);
    f.define_initial_value(3, new Tree(2.5, TextLoc()), false); // replaces the first
    ASSERT_GE(f.initial_values.length(), 3);
    // Storage is sized in multiples of eight, and unused slots stay null.
    EXPECT_EQ(f.initial_values.length() % 8, 0);
    EXPECT_DOUBLE_EQ(f.initial_values[3]->value(), 2.5);
    EXPECT_DOUBLE_EQ(f.initial_derivatives[3]->value(), 7.0);
    EXPECT_EQ(f.initial_values[1], nullptr);
    EXPECT_NE(f.modifier, nullptr);
}
