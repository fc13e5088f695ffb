// The equation-analysis record of a problem: what the parser defines (parameters,
// equations and constraints, boundary-condition sets, fits and integrals, initial
// values) and the analysis that turns it into the trees assembly, plots and
// exports evaluate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "containers/NVector.h"
#include "trees/CSETable.h"
#include "analysis/Equation.h"
#include "analysis/FitList.h"
#include "symbolic/Modifier.h"
#include "analysis/ProblemContext.h"
#include "trees/TreeVector.h"
#include "linalg/DMatrix.h"
#include "problem/Owned.h"
#include "vocabulary/BCSet.h"
#include "vocabulary/Parameter.h"
#include "vocabulary/RepeatStack.h"

struct DPoint3;
class Domain;
class DVector;
class Evaluator;
struct EvalProblem;
class PDEData;
class ParamRecord;
class Tree;

class Formulas {
public:
    // The empty record of the problem behind handle (may be null in tests).
    explicit Formulas(PDEData** handle);
    ~Formulas();
    Formulas(const Formulas&) = delete;
    Formulas& operator=(const Formulas&) = delete;

    // Frees the own Modifier, the REPEAT stack, the fits, the BC sets, the initial values,
    // the equations and the parameters (in that order).
    void destruct();

    // Parser entry: the initial value (or, with time_derivative, the initial time
    // derivative) of variable v; a tree stored before is freed.  The tree is taken.
    void define_initial_value(int v, Tree* tree, bool time_derivative);

    // --- the analysis driver and its shared steps ---
    // Turns every parsed definition into the analysed trees; returns 1.
    int analyze_eq();
    // Expands and locks every parameter in dependency order.
    void lock_params(bool listing);
    // Parameter n's definition expanded, differentiated through and classified (user
    // function calls stay calls); the tree is not consumed.
    Tree* expand_param(int n, const Tree* tree);
    // Locks the element lists of an ARRAY or MATRIX parameter (per region when it has
    // regional definitions); safe to call again, it extends the regional lists only.
    void lock_array_param(ParamRecord& record);
    void lock_matrix_param(ParamRecord& record);
    // Simplifies and classifies the tree in place; when it is constant, value is its
    // value and the answer true.
    bool if_constant(Tree*& tree, double& value);
    void build_fits(bool listing);
    // Analyses the definitions (one per variable) into the list (per variable, per
    // region) and collects their fits into the initial-value fit list.
    void build_init(const TreeVector& definitions, TreeVectorList& analysed, const char* label,
                    bool listing);
    void build_plots(bool listing);
    void cse_fits(bool listing);
    // Node numbers of the MOVABLE POINT parameters that lie on joints of the domain.
    void tag_movable_points(PDEData& pd);
    // The same for AT points of a plot: nodes(k) is set for every point whose entry is
    // positive.
    void tag_movable_atpoints(PDEData& pd, const TreeVector& points, NVector& nodes);

    // The common processing of a definition tree for a region: copied, parameters
    // expanded, motion-converted on a moving mesh (with motion), simplified,
    // vector-expanded, classified, differentiated through, `extras` applied,
    // simplified and classified; its fits go to fit_list; merged into the common
    // subexpressions when SELECT CSE is on (with cse).  The tree is not consumed.
    Tree* expand_definition(const Tree* tree, int region, NVector* fit_list, bool motion, bool cse,
                            const std::function<Tree*(Tree*)>& extras = {});
    // On a moving mesh, coordinate leaves of the coordinates a variable moves become
    // leaves of that variable.
    void convert_mesh_motion(Tree* tree);
    // Under SELECT CSE, the tree's common subexpressions merged and entered in the table.
    void store_with_cse(Tree* tree);
    // The switches the analysis reads: DEBUG FORMULAS and DEBUG TIMING.
    bool listing_on() const;
    bool timing_on() const;
    // The problem (Exec_Error when the record has none).
    PDEData& pd() const;
    // The problem's main evaluator, else one of the record's own.
    Evaluator& evaluator();
    // An evaluator of the record bound to the problem as it stands (the parameters and
    // tables read so far, the stage): constants, table modifiers and tabulations of the
    // script, LOOKUP.
    Evaluator& bound_evaluator();
    // Log of the calling thread (standard output when it has none).
    FILE* log() const;
    // Adds the parameters the tree uses (with their dependencies) to the used list.
    void note_used(const Tree* tree);
    // The common-subexpression count and the parameters nothing uses.
    void write_unused(FILE* f);

    // The problem's contexts for the expression engine, set to region r (made on first
    // use; a record without a problem is an Exec_Error).
    ProblemContext& contexts(int region = 0);
    // Binds the equation list and every equation in it to the contexts.
    void bind_equations();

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

    // Results of the analysis that the problem's later steps read.
    CSETable cse_table; // the problem's common subexpressions
    BMatrix coupling;   // (i, j) = 1: the equation of i has a Jacobian term in j
    int32_t point_equations = 0;
    NVector equation_fits; // equations, constraints, globals and BCs
    NVector bc_fits;
    NVector initial_fits; // initial values and initial time derivatives
    NVector halt_fits;    // the TIME section's halt condition
    // Per fit record (by number): node counts of the regional trees when built and after
    // merging common subexpressions, by region.
    std::vector<std::vector<int>> fit_base_counts, fit_cse_counts;
    // Node counts of the analysed initial values and time derivatives (variable, region).
    std::vector<std::vector<int>> initial_counts, derivative_counts;
    // Per parameter: whether its ARRAY or MATRIX elements are locked, how many regions
    // are locked, and the mesh node of a MOVABLE POINT (0: not on a joint).
    std::vector<uint8_t> array_locked;
    std::vector<int> locked_regions;
    std::vector<int32_t> point_nodes;

    // --- field equations ---
    // (FormulasEquations.cpp) The weak-form residual, Jacobian, time and upwind terms of
    // every field equation per region, written into the equation records.
    void build_equations(bool listing);
    // The field terms (consumed) of region r: Galerkin residual, surface term, Jacobians.
    void field_equation(Equation& eq, Tree* terms, int region, bool listing);
    // The Galerkin volume and surface terms of a region's terms (consumed), the upwind
    // integral and copies of the order-0, -1 and -2 parts (null where absent; all
    // owned by the caller); returns the spatial order.
    int build_galerkins(int variable, int region, Tree* terms, Tree*& volume, Tree*& surface,
                        Tree*& upwind, Tree*& order0, Tree*& order1, Tree*& order2, Modifier& m);
    // The time terms (consumed) of region r with their Jacobians.
    void build_timedep(Equation& eq, Tree* terms, int region, bool listing);
    // The advection and diffusion vectors of the equation's own variable (the copies are
    // consumed).
    void build_upwind(Equation& eq, Tree* order0, Tree* order1, Tree* order2, int region);
    // The mesh-motion term of the time terms (not consumed) and its Jacobians.
    void lagrangianize(Equation& eq, Tree* terms, int region, bool listing);
    // Every time derivative of an expression replaced by the mesh advection of it.
    Tree* find_time_derivatives(Tree* tree);
    // velocity . grad(f) of a time-derivative node dt(f) (not consumed).
    Tree* mesh_advection(const Tree* node);
    // Derivatives by radius and angle rewritten in the cross-section coordinates of a
    // three-dimensional cylinder; returns how many were rewritten.
    int axialize_deriv(Tree*& tree);
    static void set_nonlinear(Equation& eq, const char* reason);
    // The equations were declared LAGRANGIAN EQUATIONS.
    uint8_t lagrangian_equations = 0;

    // --- global equations, constraints and boundary conditions ---
    void build_globals(bool listing);
    // The time term T (consumed) of global equation e with its Jacobian entries.
    void global_timedep(Equation& e, Tree* T, int global_index, bool listing);
    void build_constraints(bool listing);
    void build_bcs(bool listing);
    // Marks the field equations of variable v nonlinear.
    void set_nonlinear_of(int v);

    // --- listings ---
    void summarize_equations(FILE* f, bool listing);
    void summarize_bcs(FILE* f, bool listing);
    void summarize_plots(FILE* f, bool listing);
    void summarize_fits(FILE* f, bool listing);
    // One analysed tree under the heading of its variable, region and column variable.
    void dbeqn(int v, int region, int column, const Tree* tree, const char* label);
    // Writes a tree the way the listings do (dumped with SELECT FULLTREES).
    void list_tree(FILE* f, const Tree* tree, const char* prefix = " : ");

private:
    // Whether a tree is absent or the constant zero.
    static bool is_zero(const Tree* t);
    // The list emptied (its trees freed) and sized to n null entries.
    static void reset(TreeVector& v, int n);
    static void reset(TreeVectorList& l, int n);
    // The two children of a split node; the node itself is freed.
    static void split_children(Tree* node, Tree*& a, Tree*& b);
    // Sets the region parameter locking works on, in the own Modifier and the contexts.
    void lock_region(int g);
    // The lock bookkeeping of an ARRAY or MATRIX parameter sized; returns its number, with
    // the position its errors are reported at.
    int begin_lock(const ParamRecord& r, TextLoc& where);
    // An element of parameter n expanded for the current region, checked not to share
    // nodes with its definition and, with constant, made a constant node.
    Tree* lock_element(int n, const Tree* old, bool constant);
    // Evaluates a point definition and calls take with each mesh node of every
    // domain joint at the point, in joint and node order.
    void joint_nodes_at(PDEData& p, const Domain& d, const Tree* point,
                        const std::function<void(int node, int position)>& take);
    // Evaluations through an evaluator (FormulasEval.cpp).
    static Owned<Evaluator> new_evaluator();
    static double eval_scalar(Evaluator& e, const Tree* tree);
    static void eval_point(Evaluator& e, const Tree* tree, DPoint3& out, int dimension);
    static int eval_array(Evaluator& e, DVector& out, const Tree* tree);
    static int eval_matrix(Evaluator& e, DMatrix& out, const Tree* tree);

    Owned<Evaluator> constant_evaluator = owned_null<Evaluator>(); // bound_evaluator
    std::unique_ptr<EvalProblem> eval_problem;                     // what it is bound to
};
