// The variables a script gives by formula instead of by equation (EXPLICIT):
// field variables explicit in a region or on sides with an explicit boundary
// condition, and explicit global variables.  The time run sets their values
// at each new level before the level is solved.
#pragma once

class PDEData;
class SolutionSet;

namespace TimeSolve {

// Whether the script gives any variable explicitly.
bool has_explicit(const PDEData& pd);
// The explicit coefficients and globals of the set at the new time t(n+1):
// in every cell holding explicit coefficients, the formulas at the basis nodes
// of those coefficients, turned into the cell's coefficients of the variable
// (the others held); then each explicit global's formula.
void explicit_extrapolation(PDEData& pd, SolutionSet& set);

} // namespace TimeSolve
