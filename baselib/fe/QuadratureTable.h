// The program-wide quadrature rules by basis kind: the rule that measures a
// cell of each geometry kind.  Built once (at start-up, or on first use) and
// then only read, by every thread, without locks.
#pragma once

#include "fe/QuadratureRule.h"

class QuadratureTable {
public:
    static constexpr int size = 121; // rules by kind number; kinds 1..10 are set

    // Selects the rules of kinds 1 to 10; later calls do nothing.
    static void build();
    static bool built();
    // The rule of a basis kind (empty outside 1..10), building the table first
    // when it has not been built.
    static const QuadratureRule& rule(int kind);
};
