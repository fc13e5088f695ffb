// What the parse files into the problem beside its Formulas, Domain, variable
// table and equation sets: the lists of equation sets, the explicit global
// equations, the constraints, and the solution controls of RESOLVE, FRONT, TIME
// and an optimisation goal.
#pragma once

#include <cstdint>

#include "containers/BString.h"
#include "containers/BStringVector.h"
#include "containers/BVector.h"
#include "containers/DVector.h"
#include "containers/NVector.h"
#include "trees/TreeVector.h"
#include "text/TextFile.h"

class Tree;

// MINIMIZE or MAXIMIZE with its VERSUS variables, for the job's optimiser.
struct OptimisationRequest {
    bool requested = false;
    bool maximise = false;
    Tree* objective = nullptr; // owned
    NVector parameters;        // parameter numbers
    DVector start, step, lower, upper;
    NVector bounded; // 1-based positions in the lists above that carry bounds
};

class ParseRecords {
public:
    ParseRecords();
    ~ParseRecords();
    ParseRecords(const ParseRecords&) = delete;
    ParseRecords& operator=(const ParseRecords&) = delete;

    TextLoc last_declaration; // of the last declared variable

    // Coordinates.
    TextLoc coordinates_at;
    bool time_named = false;  // the script named the time coordinate
    bool staged_time = false; // a staged problem that uses the time coordinate
    int32_t movers[4] = {};   // per coordinate 1 to 3 the variable that moves it

    // Numbers of the problem's equation sets (PDEData::equation_sets).
    NVector set_numbers;         // opened by EQUATIONS, THEN and FINALLY
    NVector initial_set_numbers; // opened by INITIAL EQUATIONS
    NVector iteration_starts;    // sets holding START_ITERATION
    NVector iteration_list;      // sets opened inside an iteration bracket
    bool lagrangian = false;

    // Explicit global equations: per global 2 marks an explicit one.
    bool explicit_equations = false;
    BVector gvaractive;
    TreeVector gexpliciteq;

    // Constraints: equation numbers and names (Cx1, Cx2, ...).
    NVector constraints;
    int32_t constraint_count = 0;
    BStringVector constraint_names;

    // Solution controls.
    NVector resolve_list; // fit records
    NVector front_list;   // fit records
    double halt_value = 0;
    bool halt_given = false;
    Tree* halt_condition = nullptr; // owned
    double time_limit = 0;
    bool limit_given = false;
    DVector critical_times;
    Tree* eigen_guess = nullptr; // owned: the LAMBDA initial value
    OptimisationRequest optimisation;
};
