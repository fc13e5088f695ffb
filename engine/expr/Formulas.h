// The equation-analysis record of a problem: what the parser defines (parameters,
// equations and constraints, boundary-condition sets, fits and integrals, initial
// values) and the analysis that turns it into the trees assembly, plots and
// exports evaluate.
#pragma once

#include <cstdint>
#include <memory>

#include "expr/Equation.h"
#include "expr/FitList.h"
#include "expr/Modifier.h"
#include "expr/ProblemContext.h"
#include "expr/TreeVector.h"
#include "script/BCSet.h"
#include "script/Parameter.h"
#include "script/RepeatStack.h"

class PDEData;
class Tree;

class Formulas {
public:
    // The empty record of the problem behind handle (may be null in tests).
    explicit Formulas(PDEData** handle);
    ~Formulas() { destruct(); }
    Formulas(const Formulas&) = delete;
    Formulas& operator=(const Formulas&) = delete;

    // Frees the own Modifier, the REPEAT stack, the fits, the BC sets, the initial values,
    // the equations and the parameters (in that order).
    void destruct();

    // Parser entry: the initial value (or, with time_derivative, the initial time
    // derivative) of variable v; a tree stored before is freed.  The tree is taken.
    void define_initial_value(int v, Tree* tree, bool time_derivative);

    // --- the analysis driver and its shared steps ---
    int analyze_eq();

    // The problem's contexts for the expression engine, set to region r (made on first
    // use; a record without a problem is an Exec_Error).
    ProblemContext& contexts(int region = 0);

    PDEData** problem = nullptr;
    int16_t thread = 0;
    Parameter params;
    EquationList equations;
    TreeVector initial_values;      // by variable number
    TreeVector initial_derivatives; // by variable number
    TreeVectorList analysed_initial;
    TreeVectorList analysed_derivatives;
    BCSetTable bc_sets;
    FitList fits;
    RepeatStack repeats;
    ModifierContext modifier_context;
    std::unique_ptr<Modifier> modifier; // region 0
    std::unique_ptr<ProblemContext> context;

    // --- field equations ---

    // --- global equations, constraints and boundary conditions ---

    // --- listings ---
};
