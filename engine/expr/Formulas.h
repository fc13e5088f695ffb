// The equation-analysis record of a problem: what the parser defines (parameters,
// equations and constraints, boundary-condition sets, fits and integrals, initial
// values) and the analysis that turns it into the trees assembly, plots and
// exports evaluate.
#pragma once

#include <cstdint>
#include <memory>

#include "linalg/DMatrix.h"

#include "expr/CSETable.h"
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
    // (FormulasEquations.cpp) The weak-form residual, Jacobian, time and upwind terms of
    // every field equation per region, written into the equation records.
    void build_equations(bool listing);
    void field_equation(Equation& eq, Tree* terms, int region, bool listing);
    // The Galerkin volume and surface terms of a region's terms (consumed), the upwind
    // integral and copies of the order-0, -1 and -2 parts (null where absent; all
    // owned by the caller); returns the spatial order.
    int build_galerkins(int variable, int region, Tree* terms, Tree*& volume, Tree*& surface,
                        Tree*& upwind, Tree*& order0, Tree*& order1, Tree*& order2, Modifier& m);
    void build_timedep(Equation& eq, Tree* terms, int region, bool listing);
    // The advection and diffusion vectors of the equation's own variable (the copies are
    // consumed).
    void build_upwind(Equation& eq, Tree* order0, Tree* order1, Tree* order2, int region);
    void lagrangianize(Equation& eq, Tree* terms, int region, bool listing);
    // Every time derivative of an expression replaced by the mesh advection of it.
    Tree* find_time_derivatives(Tree* tree);
    // velocity . grad(f) of a time-derivative node dt(f) (not consumed).
    Tree* mesh_advection(const Tree* node);
    // Derivatives by radius and angle rewritten in the cross-section coordinates of a
    // three-dimensional cylinder; returns how many were rewritten.
    int axialize_deriv(Tree*& tree);
    static void set_nonlinear(Equation& eq, const char* reason);
    // Under SELECT CSE, the tree's common subexpressions merged and entered in the table.
    void store_with_cse(Tree* tree);

    // What the analysis writes for assembly besides the equation records.
    CSETable cse_table;               // the problem's common subexpressions
    BMatrix coupling;                 // variables x variables: 1 where a Jacobian block is nonzero
    int32_t point_equations = 0;      // field equations marked as point equations
    NVector equation_fits;            // fits the equations use
    uint8_t lagrangian_equations = 0; // the equations were declared LAGRANGIAN EQUATIONS

    // --- global equations, constraints and boundary conditions ---

    // --- listings ---
};
