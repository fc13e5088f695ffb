// What the parse files into the problem beside its Formulas and Domain: the
// variable table with each variable's attributes, the equation sets and their
// lists, the explicit global equations, the constraints, and the solution
// controls of RESOLVE, FRONT, TIME and an optimisation goal.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/BString.h"
#include "containers/BStringVector.h"
#include "containers/BVector.h"
#include "containers/DVector.h"
#include "containers/NVector.h"
#include "expr/Equation.h"
#include "expr/TreeVector.h"
#include "text/TextFile.h"

class IDRecord;
class Tree;

enum VariableListKind : uint8_t { variable_field = 1, variable_global = 2 };

// One variable (a field or a global; a component of a vector or complex variable).
struct VariableRecord {
    BString name;
    IDRecord* symbol = nullptr;
    uint8_t kind = variable_field;
    // Qualifiers of the declaration.
    double threshold = 0;
    bool threshold_given = false;
    double error_weight = 0;
    int32_t order = 0;
    uint8_t interpolation = 0; // 1 linear, 2 quadratic, 3 cubic; 0 the problem's order
    int32_t moves = 0;         // the coordinate the variable moves, 0 for none
    bool space_error = false;
    bool velocity_condition = false;
    // Equations.
    uint8_t mode = 0;            // mode bits of its equations
    bool time_dependent = false; // an equation of it holds a time derivative
    bool initial_derivative = false;
    // Vector and complex members.
    uint8_t component = 0; // 1 to 3 in a vector variable
    int32_t real_part = 0, imag_part = 0;
    bool complex_member = false;
};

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

    // Variable v (1 to last_variable).
    VariableRecord& variable(int v) { return variables[(size_t)v]; }
    const VariableRecord& variable(int v) const { return variables[(size_t)v]; }
    const char* variable_name(int v) const;
    // The names of variables 1 to last_variable.
    void variable_names(BStringVector& out) const;
    // Appends a variable; returns its number.
    int add_variable(const char* name, IDRecord* symbol, uint8_t kind);

    std::vector<VariableRecord> variables; // entry 0 unused
    int32_t last_variable = 0;
    TextLoc last_declaration;

    // Coordinates.
    TextLoc coordinates_at;
    bool time_named = false;  // the script named the time coordinate
    bool staged_time = false; // a staged problem that uses the time coordinate
    int32_t movers[4] = {};  // per coordinate 1 to 3 the variable that moves it
    bool mesh_moves = false;

    // Equation sets and their lists.
    EquationSets sets;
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
