// The interpreter of expression trees: one evaluator computes the value of a
// tree at a location of the problem (a cell, a point inside it, a time and a
// stored solution).  Each thread takes evaluators from its own stack
// (EvaluatorSet) and gives them back in last-in-first-out order; nothing of an
// evaluator is shared, so evaluations run on every worker at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "containers/DPoint.h"
#include "containers/DPointVector.h"
#include "containers/DVector.h"
#include "containers/DVector2.h"
#include "containers/DVectorV.h"
#include "containers/NVector.h"
#include "evaluation/BasisArray.h"
#include "evaluation/Quadrature.h"
#include "fe/CellContext.h"
#include "fe/CellPoint.h"
#include "linalg/DMatrixV.h"

class BitVector;
class FitLeaves;
class BString;
class Table;
class TextLoc;
class BStringVector;
class CoreMesh;
class Parameter;
class PDEData;
class RanfGenerator;
class Tree;

// The coefficient data of one stored solution as the evaluator reads it: per
// field variable its coefficient row (and time-derivative row), the per-variable
// counts of local coefficients, the global values and their time derivatives.
// Not owned; the solution's owner keeps it alive while evaluators are bound.
struct EvalSolution {
    const DVectorV* values = nullptr;      // row v: coefficients of field variable v
    const DVectorV* derivatives = nullptr; // same shape, or null
    const BVector* counts = nullptr;       // local coefficients per variable, or null (all)
    const DVector* globals = nullptr;      // global values 1..G
    const DVector* global_derivatives = nullptr;
};

// Signed distance from p to the domain's spline curve that a `cubicf` or
// `cubicg` node names (node->index), with its gradient when gradient is set.
using SplineDistance = double (*)(const void* domain, const Tree* node, const DPoint3& p,
                                  DPoint3* gradient);
// The cell of the mesh that holds p (negative when only the fallback search found
// one), searching from start; 0 when none holds it.
using CellLocator = int (*)(const CoreMesh& mesh, const DPoint3& p, int start);
// The position along axis 1..3 of the boundary of fit record n at p.
using BoundaryPosition = double (*)(const void* fits, int n, int axis, const DPoint3& p);
// Records a table lookup outside the table's range (CHECK_TABLES): the point, the
// table's file name and the expression to blame.
using TableRangeReport = void (*)(void* owner, int dimension, const double* point,
                                  const char* table, const TextLoc* at);

// The fields of the problem object the evaluator reads (and the one it writes,
// the discontinuity-reported flag).  The owner of the problem fills it.
struct EvalProblem {
    int dimension = 2;       // spatial dimension 1..3
    int point_dimension = 0; // coordinates a point value carries; 0 takes the dimension
    int stage = 0;
    int mode = 0;
    const DVector* eigen_re = nullptr; // eigenvalues by mode, element 0 spare (0)
    const DVector* eigen_im = nullptr;
    double time_step = 0, t0 = 0, t1 = 0, t2 = 0;
    double upfactor = 1; // scale of the upwind perturbation
    // Volume, side and leg rules of the run stage; an evaluator bound to the
    // problem places its quadrature points with them.
    const QuadratureRule* rules[3] = {nullptr, nullptr, nullptr};
    double dot_weight = 0;
    double time_error = 0;
    const DVector* variable_time_errors = nullptr;  // by variable
    const DVector* cell_errors = nullptr;           // combined, by cell
    const DVector2* variable_cell_errors = nullptr; // row v: by cell
    const DVector* feature_sizes = nullptr;         // per mesh node
    // Region table: one byte per field variable and region, row-major by
    // variable (region_count bytes a row); null means every variable everywhere.
    const uint8_t* variable_regions = nullptr;
    int region_count = 0;
    int first_global = 1; // variable number of global 1
    bool divtrap = false;
    bool batch = false; // warnings go to the log instead of a question
    char axis = 0;      // rotation axis of an axisymmetric three-dimensional system
    Parameter* parameters = nullptr;
    RanfGenerator* random = nullptr;        // the job's generator; null: the program-wide one
    const EvalSolution* solution = nullptr; // the current solution
    const EvalSolution* older[3] = {nullptr, nullptr, nullptr};
    const BStringVector* coordinate_names = nullptr; // 1..6, time at 6
    double time = 0;
    FILE* job_log = nullptr; // null: the thread's log
    // Spline curves of the domain (cubicf, cubicg); null without a domain.
    SplineDistance spline_distance = nullptr;
    const void* domain = nullptr;
    // The transfer files read by the run (the problem's TransferList); null: none.
    const void* transfers = nullptr;
    // Point location in the mesh (EVAL); null until the mesh's point finder is bound.
    CellLocator locate_cell = nullptr;
    // Boundary positions of fit records (XBOUNDARY, ...); null until fits are bound.
    BoundaryPosition boundary_position = nullptr;
    const void* fits = nullptr;
    // The stored results of the fit and integral records; null until they are bound.
    FitLeaves* fit_leaves = nullptr;
    // CHECK_TABLES: lookups outside a table's range are reported to the owner.
    bool check_tables = false;
    TableRangeReport table_range = nullptr;
    void* table_owner = nullptr;
    // Written by evaluation on any thread.
    std::atomic<bool> discontinuity_reported{false};

    int points() const { return point_dimension > 0 ? point_dimension : dimension; }
    // Filled from a problem object by fill_eval_problem (analysis/EvaluatorProblem.h).
    // The region byte of variable v in region r (1 when no table is set).
    int region_byte(int v, int r) const {
        if (!variable_regions || r < 1 || r > region_count || v < 1) return 1;
        return variable_regions[(size_t)(v - 1) * region_count + (r - 1)];
    }
};

// One work pool of containers taken stack-wise by one evaluator (no lock).
template <class T> class EvalWorkPool {
public:
    T** items = nullptr;
    int count = 0; // entries in use
    int capacity = 0;
    EvalWorkPool() = default;
    ~EvalWorkPool();
    EvalWorkPool(const EvalWorkPool&) = delete;
    EvalWorkPool& operator=(const EvalWorkPool&) = delete;
    // Makes room for n more entries above the count.
    void reserve(int n);
    T& operator[](int i) { return *items[i]; }
};

// The log of a thread (its own, else the global log); may be null.
FILE* thread_log_of(int thread);

class Evaluator {
public:
    static constexpr int max_calls = 10;
    static constexpr int max_evaluators = 10;

    int16_t thread = 0;
    uint8_t status = 0; // bit 0 near-zero divisor, bit 1 square root of a negative number
    // Argument frames of the active script-function calls, 1-based: the values
    // of call k are frames[k][1..10], its function number frame_functions[k].
    double frames[max_calls + 1][max_calls + 1] = {};
    int32_t frame_functions[max_calls + 1] = {};
    int32_t call_depth = 0;
    DVector else_values;
    EvalProblem* problem = nullptr;
    QuadraturePoints quadrature; // the cell's quadrature points and tangent orientation
    double time = 0;
    const EvalSolution* solution = nullptr;
    // Regions whose volume integrals basis-array mode sums; null: every region.
    const BitVector* integral_regions = nullptr;
    CellContext cx;
    CellPoint* point = nullptr; // the point under evaluation
    EvalWorkPool<DVector> work_vectors;
    EvalWorkPool<DMatrix> work_matrices;
    EvalWorkPool<LVector> work_ivectors;
    DVector cse_values;
    DVector2 cse_arrays;
    DPoint3Vector cse_vectors;
    DVector sum_index;
    const Tree* context = nullptr; // root of the evaluation in progress
    const Tree* current = nullptr; // node under evaluation
    int32_t power_warnings = 0;
    uint8_t missing_argument = 0;
    DTensor3 table_work; // derivatives of a two-dimensional spline table lookup

    Evaluator();
    ~Evaluator();
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    // Stack use on the calling thread.
    static Evaluator* get_evaluator(const CoreMesh* mesh, const EvalSolution* solution, double time,
                                    int thread);
    static Evaluator* get_evaluator(int thread);
    static Evaluator* get_thread_evaluator(const CoreMesh* mesh, const EvalSolution* solution,
                                           double time);
    // Gives back the most recently taken evaluator; returns the new count.
    static int release_evaluator(Evaluator* e);

    void bind(EvalProblem* p);
    void set_mesh(const CoreMesh& mesh);
    void set_solution(const EvalSolution* s, double t);
    // Coefficients of every variable of the solution into the cell's slices.
    void load_slices();
    // Logs the failure with the node and the context; raises Parse_Error when raise is set.
    void report_error(const Tree* node, const char* message, bool raise);
    // "HEADING: message", then the tree being evaluated and its context as tree dumps,
    // in the log of thread log_thread (nothing without a current tree).
    void log_failure(const char* heading, const char* message, int log_thread) const;
    [[noreturn]] void fail(const Tree* node, const char* fmt, ...)
        __attribute__((format(printf, 3, 4)));

    // Scalar walk and its root entry points.
    double eval(const Tree* node);
    double eval_root(const Tree* tree);
    double eval_root_p2(const Tree* tree, double x, double y);
    double eval_root_p3(const Tree* tree, const DPoint3& p);
    double eval_param(int n, const Tree** definition);
    const BString* stringeval(const Tree* node);

    // Lookups of data outside the tree: tables, EVAL at a point, cylinder surfaces.
    // A table's value at the point (null: the table's keys give the coordinates).
    double eval_table(const Tree* node, const DPoint3* at);
    // The value a table key stands for at the current location.
    double coord_key(int key);
    double table_entry(const Tree* node);
    double evalat(const Tree* node);
    double zcylinder(const Tree* node);
    double boundary_position(const Tree* node);

    // Operator semantics.
    double eval_leafop(const Tree* node);
    double eval_unop(const Tree* node, double x);
    double eval_binop(const Tree* node, double a, double b);
    double check_powerop(double x, double y, const Tree* node);

    // Vector, complex and point values; the walks return the value class.
    double vscalar(const Tree* node);
    int eval_complex(const Tree* node, double& re, double& im);
    void eval_complex_context(const Tree* tree, double& re, double& im);
    int eval_vec(const Tree* node, DPoint3& out);
    void eval_vec_root(const Tree* tree, DPoint3& out, const DPoint3& at);
    void eval_vec_root(const Tree* tree, DPoint3& out);
    void eval_point(const Tree* node, DPoint3& out, int count);

    // Basis-array mode: out gets one value (a scalar applying to every basis
    // function) or one per basis function of the cell.
    void eval_ba(DVector& out, const Tree* node);
    void ba_binop(DVector& out, int op, const Tree* node);
    void vscalar_ba(DVector& out, const Tree* node);
    void unweighted_integral(DVector& out, const Tree* node);
    void boundary_integral(DVector& out, const Tree* node);

    // Galerkin integrals and element Jacobians of weak-form terms over the
    // points placed by the quadrature weight routines.
    void vol_galerkin(DVector& out, const Tree* term);
    // The Galerkin vectors of 1..4 terms (a null term gives zeros) in one
    // pass over the points; each the same bits as by vol_galerkin.
    void vol_galerkins(DVector* const* outs, const Tree* const* terms, int count);
    void surf_galerkin(DVector& out, const Tree* term, int side);
    void leg_galerkin(DVector& out, const Tree* term, int leg);
    void vol_jacobian(DMatrix& out, const Tree* term);
    void surf_jacobian(DMatrix& out, const Tree* term, int side);
    void leg_jacobian(DMatrix& out, const Tree* term, int leg);
    void motion_jacobian(DMatrix& bx, bool use_x, DMatrix& by, bool use_y, DMatrix& bz, bool use_z,
                         const Tree* term);
    void field_global_jacobian(DMatrix& out, const Tree* term);
    void global_field_jacobian(DVector& out, const Tree* term, const BitVector* regions);
    void upwind_weights(const Tree* diffusion, const Tree* advection, double factor,
                        bool time_dependent);
    // Optimal upwind factor for speed q, cell extent h along the flow,
    // diffusion b along the flow and time step dt (0: steady).
    static double alpha_opt(double q, double h, double b, double dt);
    // Per-point forms.
    void eval_vg(DVector& out, const Tree* term);
    void eval_vj(DMatrix& out, const Tree* term);
    double eval_sg(const Tree* term);
    void eval_sj(DVector& out, const Tree* term);
    static void colrow(DMatrix& out, const DVector& rows, const DVector& cols);

    // The point under evaluation, for the evaluator and its quadrature.
    void set_point(CellPoint* p) {
        point = p;
        quadrature.current = p;
    }
    void restore_point() {
        point = &cx.point;
        quadrature.current = &cx.point;
        quadrature.current_index = 0;
    }

private:
    BasisArrayReport ba_report;
    [[noreturn]] void illegal(const Tree* node);
    // Returns the current point to the cell context's own on every exit.
    struct PointScope {
        Evaluator& e;
        explicit PointScope(Evaluator& ev) : e(ev) {}
        ~PointScope() { e.restore_point(); }
        PointScope(const PointScope&) = delete;
        PointScope& operator=(const PointScope&) = delete;
    };
    void ba_conditional(DVector& out, const Tree* node);
    void ba_discontinuity(const Tree* node, const DVector& t, const DVector& u);
    // The Galerkin vector (vector set) or Jacobian block (block set) of a
    // boundary term over the points of a side (leg 0) or of a leg.
    void boundary_galerkin(DVector* vector, DMatrix* block, const Tree* term, int side, int leg);
    double eval_special(const Tree* node);
    double eval_conditional(const Tree* node);
    double eval_call(const Tree* node);
    double eval_sum(const Tree* node);
    // The SUM node's index slot (grown to hold it) and its finite range.
    int sum_range(const Tree* node, double& from, double& to);
    double field_value(const Tree* node, int variable, const DVectorV* rows, int test);
    double field_value(const Tree* node, int variable, const DVectorV* rows, int test, int tag1,
                       int tag2, int tag3);
    Table& table_of(const Tree* node);
    FitLeaves* fit_leaves_of(const Tree* node);
    double argument_value(const Tree* node);
    void require_location(const Tree* node);
    void fractional_power(double x, double y, const Tree* node);
    void discontinuity_warning(const Tree* node, double a, double b);
    const DVectorV* rows_of(const EvalSolution* s, bool derivatives) const;
    int dimension() const { return problem ? problem->dimension : cx.dimension; }
};

// K of the smooth step: the larger root of K^2 - pi K + 0.2 = 0.
double fuzzy_step_constant();

namespace eval_detail {
// Runs body with slot = value and sets slot to `after` when body returns.  An
// exception leaves the slot as it was at the throw, for the error report;
// nothing is done on that path, so the walk pays for no unwinding test.
template <class F>
inline decltype(auto) scoped(const Tree*& slot, const Tree* value, const Tree* after, F&& body) {
    slot = value;
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        body();
        slot = after;
    } else {
        decltype(auto) result = body();
        slot = after;
        return result;
    }
}
// The evaluator's current node for body, the previous one again after it.
template <class F> inline decltype(auto) at_node(const Tree*& slot, const Tree* node, F&& body) {
    return scoped(slot, node, slot, body);
}
// The evaluation context of a root entry point for body, cleared after it.
template <class F> inline decltype(auto) in_context(const Tree*& slot, const Tree* tree, F&& body) {
    return scoped(slot, tree, nullptr, body);
}
} // namespace eval_detail

// A work container taken from an evaluator's pool for the scope, stack-wise.
template <class T> class WorkTake {
public:
    explicit WorkTake(EvalWorkPool<T>& pool) : pool_(pool) {
        pool.reserve(1);
        item_ = pool.items[++pool.count];
    }
    ~WorkTake() { pool_.count--; }
    WorkTake(const WorkTake&) = delete;
    WorkTake& operator=(const WorkTake&) = delete;
    T& operator*() const { return *item_; }
    T* operator->() const { return item_; }

private:
    EvalWorkPool<T>& pool_;
    T* item_;
};

// Release a block of code's evaluator on every exit path.
class EvaluatorGuard {
public:
    explicit EvaluatorGuard(Evaluator* e) : e_(e) {}
    ~EvaluatorGuard() {
        try {
            if (e_) Evaluator::release_evaluator(e_);
        } catch (...) {
        }
    }
    EvaluatorGuard(const EvaluatorGuard&) = delete;
    EvaluatorGuard& operator=(const EvaluatorGuard&) = delete;
    Evaluator* operator->() const { return e_; }
    Evaluator& operator*() const { return *e_; }
    Evaluator* get() const { return e_; }

private:
    Evaluator* e_;
};
