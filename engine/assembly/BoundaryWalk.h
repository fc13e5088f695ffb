// The walks over the boundary-condition lists that the matrix and the residual
// assembly share: the same entities, cells, evaluation points and codes in the
// same order, so that a contribution and its derivative always come the same
// number of times.  Each walk loads what its visitor evaluates and hands over
// only the codes whose variable has an equation of the set (not a point
// equation), is active in the cell's region and has a condition of the kinds
// the walk assembles.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "containers/DVector.h"
#include "containers/LVector.h"

class AssemblyCall;
class BCRecord;
class CellPartition;
class Evaluator;
class Tree;
struct SetEntry;

// One (variable, condition) code of an entity, seen from a cell.
struct BoundaryCode {
    int variable = 0;
    const SetEntry* entry = nullptr; // the variable's place in the set
    const BCRecord* record = nullptr;
    int kind = 0;
    int region = 0; // the record's entry for the cell's region
};

// A side or leg seen from one of its cells, or a joint node from its cell.
struct BoundaryVisit {
    int position = 0; // in the list
    int entity = 0;   // side, leg or node
    int cell = 0;
    int slot = 0;                    // the side's or leg's local number in the cell
    int neighbour = 0;               // the cell across a side (negative: an image cell)
    int coefficient = 0;             // value walks: the global coefficient; points: the node's
    int local = 0;                   // value walks: its local number in the cell
    const LVector* images = nullptr; // contact sides: per local coefficient its image (0: none)
};

// One load of a value walk's visit, made later: the values (unscaled) of the
// row of variable v at the coefficient against variable w at the columns'
// coefficients (a global w: one value).
struct ValueLoad {
    int coefficient = 0, v = 0, w = 0;
    bool global = false;
    LVector columns;
    DVector values;
};

// The loads of a value walk evaluated by a pool worker during a cell loop (see
// CellPartition::tail), for the calling thread to make in their order after
// it.  Not done (a failure, or the loop stopped first): the calling thread
// walks as ever.
struct DeferredValues {
    using Walk = void (*)(AssemblyCall&, Evaluator&, std::vector<ValueLoad>&);
    std::vector<ValueLoad> loads;
    bool done = false;
    // With value sides and a pool of more than one worker, walk becomes the
    // partition's tail (this and call must outlive its run).
    void arm(CellPartition& partition, AssemblyCall& call, Walk walk);
};

namespace boundary_walk {

using Visitor = std::function<void(const BoundaryVisit&, const BoundaryCode&)>;

// Natural and contact conditions (kinds 1 and 3) on the natural-side list,
// from both cells of each side; the cell's surface points are placed and, on a
// contact side, paired with those of the image cell in the second evaluator.
void natural_sides(AssemblyCall& call, Evaluator& e, Evaluator& image, const char* heading,
                   const Visitor& visit);
// Value and velocity conditions (kinds 2 and 4) on the value-side list, from
// both cells of each side, at each local coefficient on the side (the point of
// the first evaluator placed there).
// On a pool worker during the cell loop (on_worker), a failure is not recorded
// (the calling thread walks again) and the time lines are left out.
void value_sides(AssemblyCall& call, Evaluator& e, const char* heading, const Visitor& visit,
                 bool on_worker = false);
// Natural and contact conditions on the natural-leg list, from the first cell
// of each leg, with the leg's points placed.
void natural_legs(AssemblyCall& call, Evaluator& e, const char* heading, const Visitor& visit);
// Value and velocity conditions on the value-leg list, from every cell of each
// leg, at each local coefficient on the leg.
void value_legs(AssemblyCall& call, Evaluator& e, const char* heading, const Visitor& visit);
// Point conditions (every kind but contact) of the point-node list, the point
// placed at the node in the cell of the highest region; "Point BC Node is not
// a Joint" for a listed node that is no joint.
void points(AssemblyCall& call, Evaluator& e, Evaluator& image, const Visitor& visit);
// Each periodic pair (a, b), a != b, of each periodic map, for each field
// variable k that moves no coordinate whose image variable r and k are in the
// set and whose factor is not 0: visit(a, b, k, r, factor).
void periodic_pairs(AssemblyCall& call,
                    const std::function<void(int a, int b, int k, int r, double f)>& visit);

// Whether a natural condition of variable v on the visited side is shared with
// the cell across it (then each cell gives half).
bool shared_side(const AssemblyCall& call, const BoundaryVisit& visit, int v);
// The record's tree of region entry q: its residual, or its Jacobian by
// variable w (w > 0).
const Tree* condition_tree(const BCRecord& record, int q, int w);
// The tree a value row evaluates: a boundary integral stands for its operand.
const Tree* value_tree(const Tree* t);

} // namespace boundary_walk
