// The time-dependent stage of a run from STARTTIME to ENDTIME: the start-up
// by two half steps and a whole step, then one cycle per accepted step of a
// variable-step backward-difference method of order 1 to 3 (TORDER) with
// error control, plots at their times, the halt condition and the step log.
// The levels are the problem's solution sets 0 (n+1, "uset"), 1 ("usetn"),
// 2 ("usetm") and 3 ("usetl"); the times and steps are pd.timestate.
#pragma once

#include <cstdio>

#include <vector>

#include "sparse/NormAccumulator.h"

class DVector2;
class Evaluator;
class PDEData;
class SolutionSet;

namespace TimeSolve {

using Accumulators = std::vector<NormAccumulator>; // one per unknown variable, 0 unused
// The SELECT overrides of the stage (the job's Control::check_select_override).
using SelectOverride = void (*)(PDEData& pd);

// What the run solves from the initial values before its time loop (the job's
// INITIAL EQUATIONS step).
using InitialSolve = void (*)(PDEData& pd, SolutionSet& u);

// The stage: the solution sized, the initial values at STARTTIME, the initial
// solve when given, then evolve.
int run(PDEData& pd, SelectOverride overrides, InitialSolve initial = nullptr);
// Returns the next job state: 8 at the end time or on the halt condition, 11
// after a stop request.
int evolve(PDEData& pd, SelectOverride overrides);

// Level k (0 to 3) of the run.
SolutionSet& level(PDEData& pd, int k);
// Sizes the older levels to the mesh (values and derivatives of every level).
void size_time(PDEData& pd);
// Every level one step back by exchanging buffers; the new level starts from
// the last accepted one and its derivatives.
void timeshift(PDEData& pd);
// The weights of order k from the four times; a zero step is fatal.
void time_weights(PDEData& pd, int k);
// The derivatives of level n+1 by the weights of order k (0: zero).
void set_udot(PDEData& pd, int k);
// The predictor of level n+1 from the older levels (order k).
void guess_u(PDEData& pd, int k);
// One implicit step of order k at t(n+1): false when a linear solve failed.
bool singlestep(PDEData& pd, int k, Evaluator& e);
bool gearstep(PDEData& pd, Evaluator& e);
// The local time error of the solved step: the proposal for the next step;
// E receives the combined error.
double check_dt(PDEData& pd, double& E, Accumulators& acc, Evaluator& e);
// Solves the step of size dt (shortened while the estimate rejects it) and
// returns the proposal for the next step.
double controlstep(PDEData& pd, double& dt, double& dt_smooth, bool& cut, Accumulators& acc,
                   Evaluator& e);
// The first levels from the initial values.
void startup(PDEData& pd, Accumulators& acc, Evaluator& e);
// The spatial error measures of the new level.
void tmeasure(PDEData& pd);
// "STEP FAILED at Dt=... RETRY at Dt=..." in the job log.
void log_retry(PDEData& pd, double old_dt, double new_dt);

// Moving meshes (NodeMotion.cpp).  Puts every node where the mesh-moving
// variables of one level put it (values at the node's coefficient) with its
// velocity (their derivatives); a curved side (2-D) or leg (3-D) takes the
// movers' coefficient on it as its mid-point, a straight one a zero mid-point.
// Coordinates without a mover keep their positions.
void move_nodes(PDEData& pd, const DVector2& values, const DVector2& derivatives);
// The deformation of a step of length dt from the nodes' positions and
// velocities (volume_change), with the cell where it is largest and its kind
// ('x' size, 's' shape).
double vol_change(PDEData& pd, int& cell, char& kind);
// The first live cell that the moved nodes turned over or collapsed (a measure
// of 0 or less: triangles and tetrahedra turn as the generator makes them; a
// segment of length 0); 0 when none.
int inverted_cell(const PDEData& pd);
// The size change of tetrahedron cell over the step, written to the log: the
// cell and its nodes, the old and predicted volumes and the size error.
void dberrvol3(PDEData& pd, int cell, FILE* log);

} // namespace TimeSolve
