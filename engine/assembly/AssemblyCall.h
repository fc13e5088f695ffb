// What one matrix or residual assembly shares with its pool workers and its
// boundary walks: the problem's records, what every evaluator of the call is
// bound to, the current equation set with each variable's equation, the
// activity of the variables by region, and the record of a failed evaluation.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "evaluation/Evaluator.h"

class CompMesh;
class Domain;
class Equation;
class Formulas;
class MasterMatrix;
class PDEData;
class RTException;
class TreeVector;
class TreeVectorList;

// One position of the current equation set, on a cache line of its own: the
// workers of a cell loop read the set at every cell, and a line shared with
// heap data that some thread writes would stall them all.
struct alignas(64) SetEntry {
    int variable = 0;
    int equation = 0; // 0: the variable has no equation
    Equation* eq = nullptr;
    bool global = false;
};

class AssemblyCall {
public:
    AssemblyCall(PDEData& pd, const EvalSolution& solution, double time);
    AssemblyCall(const AssemblyCall&) = delete;
    AssemblyCall& operator=(const AssemblyCall&) = delete;

    PDEData& pd;
    CompMesh& mesh;
    Formulas& formulas;
    MasterMatrix& mm;
    const Domain* domain;
    const EvalSolution& solution;
    double time;
    int F = 0, V = 0; // field variables, all variables
    EvalProblem problem;
    std::vector<SetEntry> set; // the set's order
    // Set by a failing worker: the other workers of the cell loop stop after
    // their current cell.
    std::atomic<bool> stopped{false};

    // The position (1-based) of variable v in the set; 0 when it is not there.
    int position(int v) const { return v >= 1 && v <= V ? position_[(size_t)v] : 0; }
    // The equation of variable v in the set (null: none).
    Equation* equation(int v) const {
        const int p = position(v);
        return p ? set[(size_t)p - 1].eq : nullptr;
    }
    // Region activity of field variable v: 1 active, 0 inactive, 2 explicit;
    // every variable is active without a domain table.
    int activity(int v, int region) const;
    // The cell loops take every code but inactive and explicit, the boundary
    // walks only the active one.
    bool in_cells(int v, int region) const {
        const int a = activity(v, region);
        return a != 0 && a != 2;
    }
    bool on_boundary(int v, int region) const { return activity(v, region) == 1; }

    // An evaluator of the thread's stack bound to the call (mesh, solution, time).
    Evaluator* take_evaluator(int thread);

    // After an evaluation failure on a thread: keeps the evaluator's failing
    // expression and its context (the first failure of the call), lists them in
    // the thread's log under the heading ("PARTIAL_MATRIX" and the like) and,
    // for the cell loops, stops the other workers.  A failure outside the
    // evaluation of an expression (the arithmetic of an element block) is kept
    // at the equation being assembled, as the script gives it.
    void failed(Evaluator& e, const RTException& x, const char* heading, int thread,
                bool stop_workers, const Equation* equation = nullptr);
    // On the calling thread, inside the handler of x: x as a script error at the
    // kept failing expression (script_error_from).
    [[noreturn]] void raise(const RTException& x);
    // Clears the failure record before a cell loop.
    void clear_failure();
    // Whether a worker of the cell loop stops after its current cell: another
    // one failed, or the job thread's request word reads acknowledged.
    bool stop_cells() const;

private:
    // Whole cache lines of its own: every worker of a cell loop reads the
    // table at each cell, and a line shared with data that some thread writes
    // would stall them all.
    struct alignas(64) Line {
        uint8_t bytes[64];
    };
    std::vector<int> position_;
    std::vector<Line> activity_lines_;
    uint8_t* activity_ = nullptr; // field variable rows of region_count bytes
    int regions_ = 0;
};

// Tree j of row r of a per-region list (null outside it), and entry r of a
// per-region vector.
const Tree* tree_at(const TreeVectorList& list, int r, int j);
const Tree* tree_at(const TreeVector& list, int r);
// Absent or the constant zero.
bool zero_tree(const Tree* t);
