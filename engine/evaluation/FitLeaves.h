// What the evaluator reads of the fit and integral records: their stored
// results, recomputed first when stale.  The records live above this room; the
// owner of a problem fills the slot EvalProblem::fit_leaves with an
// implementation (engine/fits), and an empty slot makes the record operators
// fail with an error naming what is missing.
#pragma once

class BitVector;
class DVector;
class Evaluator;
class Tree;

class FitLeaves {
public:
    virtual ~FitLeaves();
    // The per-coefficient vector of record n (FIT, SAVE, JACOBIAN); null when the
    // record is not valid.
    virtual const DVector* coefficients(int n) = 0;
    // The value of record n in a cell (LUMP); it is recomputed when stale.
    virtual double cell_value(Evaluator& e, int n, int cell) = 0;
    // Any scalar kind read through node (extremes and their spots, integrals, time
    // integrals, VAL, EDGE_DISTANCE): validated first when stale, read at the
    // evaluator's point.
    virtual double scalar(Evaluator& e, const Tree* node) = 0;
    // The evaluation domain of record n: its regions, its boundary edges and those of
    // them shared by two selected cells; false when the record has none.
    virtual bool boundary_lists(int n, const BitVector*& regions, const BitVector*& edges,
                                const BitVector*& shared) = 0;
};
