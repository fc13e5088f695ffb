// Equation records (field equations, global equations and constraints), the
// problem's list of them and the equation sets opened by EQUATIONS, THEN,
// FINALLY and INITIAL EQUATIONS.
#pragma once

#include <cstdint>

#include "containers/BString.h"
#include "containers/BVector.h"
#include "containers/BitVector.h"
#include "containers/LVector.h"
#include "containers/LVector2.h"
#include "containers/NVector.h"
#include "trees/TreeVector.h"

class EquationList;
class Modifier;
class Tree;

// What equations and sets read of the problem they belong to.
class EquationContext {
public:
    virtual ~EquationContext();
    // The problem's equation list.
    virtual const EquationList& equation_list() const = 0;
    // The SELECT switch NONLINEAR.
    virtual bool select_nonlinear() const = 0;
    // The SELECT switch REPORT_DISCONTINUITIES.
    virtual bool report_discontinuities() const = 0;
    virtual const char* variable_name(int v) const = 0;
    // Domain sizes.
    virtual int region_count() const = 0;
    virtual int face_count() const = 0;
    virtual int edge_count() const = 0;
    // The region, face and edge sets of fit or integral record n; null when there is none.
    virtual const BitVector* integral_regions(int n) const = 0;
    virtual const BitVector* integral_faces(int n) const = 0;
    virtual const BitVector* integral_edges(int n) const = 0;
    // The general definition of parameter n (null: none).
    virtual const Tree* parameter_definition(int n) const = 0;
    // The current stage, counted from 1 (0: no stages).
    virtual int stage() const = 0;
    // Writes a line to the job log.
    virtual void job_log(const char* text) = 0;
    // Asks the user yes or no; returns true for yes.
    virtual bool ask_yes_no(const char* text, bool default_yes) = 0;
};

enum EquationKind : uint32_t {
    equation_field = 1,
    equation_global = 2,
    equation_constraint = 3,
};

class Equation {
public:
    Equation(const Equation&) = delete;
    Equation& operator=(const Equation&) = delete;
    ~Equation();

    EquationContext* problem;
    uint32_t number = 0;
    int32_t variable = 0; // 0 for a constraint
    int32_t set = 0;
    BString label;
    uint32_t kind = equation_field;
    uint8_t nonlinear = 0;
    uint8_t time_dependent = 0;
    uint8_t point_equation = 0;
    uint8_t upwinded = 0;
    uint8_t zero_volume_diagonal = 0;
    uint8_t zero_time_diagonal = 0;
    uint8_t conditional_warned = 0;
    // The equation's sign (+1, -1; 0 until the assembly decides it), which
    // orients the upwinded test functions.
    double sign = 0;
    Tree* tree = nullptr; // owned: the equation as read
    // Analysis results that the equation does not free.
    Tree* result1 = nullptr;
    Tree* result2 = nullptr;

    // Analysis terms.
    TreeVector global_jacobian;      // per global variable
    TreeVector global_time_jacobian; // per global variable
    TreeVector field_terms;          // per region
    TreeVector source;               // per region
    TreeVector volume_residual;      // per region
    TreeVector surface_term;         // per region
    TreeVector time_term;            // per region
    TreeVector lagrangian;           // per region
    TreeVector diffusion;            // per region
    TreeVector advection;            // per region
    TreeVectorList volume_jacobian;  // per region: per variable
    TreeVectorList surface_jacobian;
    TreeVectorList time_jacobian;
    TreeVectorList lagrangian_fixed;  // variables that do not move the mesh
    TreeVectorList lagrangian_movers; // mesh movers
    NVector parameters;
    NVector volume_coupled;
    NVector time_coupled;
    LVector field_count;
    LVector source_count;
    LVector volume_count;
    LVector surface_count;
    LVector2 volume_jacobian_count;
    LVector2 surface_jacobian_count;
    BitVector flag_vregions;
    BitVector flag_sregions;
    BitVector flag_faces;
    BitVector flag_edges;

    // Sizes and clears the four region flags, then marks them from the equation's tree.
    void region_flags();
    // Whether a Jacobian term holds a conditional on a variable (searched through the
    // modifier's definitions); warns once per equation ("the Jacobian Matrix", "the Time
    // Jacobian" as the description).
    bool block_conditionals(Tree* term, Modifier& modifier, const char* description);

private:
    friend class EquationList;
    Equation(EquationContext* problem, uint32_t number, uint32_t kind);
    void mark_flags(const Tree* t, int depth);
};

class EquationList {
public:
    EquationList() = default;
    EquationList(const EquationList&) = delete;
    EquationList& operator=(const EquationList&) = delete;
    ~EquationList() { clear(); }

    void bind(EquationContext* p) { problem = p; }
    // Creates an equation of that kind with the next number; returns the number.
    int append(uint32_t kind);
    // Frees equation i's tree and stores the given one.
    void set_tree(int i, Tree* tree);
    void clear();

    Equation* get(int i) const { return i >= 1 && i <= count ? items[i] : nullptr; }
    int length() const { return count; }

    int32_t count = 0;
    int32_t capacity = 0;

private:
    Equation** items = nullptr; // capacity + 1 slots
    EquationContext* problem = nullptr;
};

enum EquationSetKind : int32_t {
    set_equations = 1,
    set_then = 2,
    set_finally = 4,
    set_initial = 8,
};

class EquationSet {
public:
    int32_t kind = 0;
    NVector variables;
    NVector equations;
    BVector time_flags;
    EquationContext* problem = nullptr;

    void add(int variable, int equation, bool time_dependent);
    // The set's lists sorted by variable; returns whether the set is non-empty.
    bool list_variables(NVector& vars, NVector& eqs, bool& nonlinear) const;
};

class EquationSets {
public:
    static constexpr int max_sets = 9;

    EquationSets();
    void bind(EquationContext* p);
    // Opens the next set of the kind (1, 2, 4 or 8); returns its number, 0 when all nine
    // are open.
    int new_set(int kind);
    EquationSet& set(int i) { return sets[i]; }
    const EquationSet& set(int i) const { return sets[i]; }
    int count() const { return opened; }

    // The distinct variables of the listed sets (a later set's equation wins); returns
    // their number.
    int coupled_variables(NVector& vars, NVector& eqs, bool& nonlinear,
                          const NVector& set_numbers) const;
    // The lists of the first FINALLY set among the listed ones; false when there is none
    // or it is empty.
    bool final_variables(NVector& vars, NVector& eqs, bool& nonlinear,
                         const NVector& set_numbers) const;

private:
    int opened = 0;
    EquationSet sets[max_sets + 1];
    EquationContext* problem = nullptr;
};
