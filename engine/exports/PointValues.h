// Values of a plot's expressions at a point of the computational mesh, as the
// text exports sample them.
#pragma once

#include "containers/DPoint.h"
#include "containers/DVector.h"

class CompMesh;
class Evaluator;
class Plot;
class Tree;

namespace PointValues {

// The cell holding p (tolerance tol; the nearest cell negated with the fallback,
// the cell where the search stopped negated without it; 0 for none).
int locate(CompMesh& m, Evaluator& e, const DPoint3& p, double tol, bool fallback);
// Loads cell c (its number without sign) into the evaluator at p.
void place(CompMesh& m, Evaluator& e, int c, const DPoint3& p);
// The plotted expression k of the plot for the cell's region (its analysed tree,
// else the parsed one).
const Tree* expression(const Plot& plot, int k, int region);
// Every plotted expression at the placed point into values (resized).
void evaluate(const Plot& plot, CompMesh& m, Evaluator& e, int c, DVector& values);

} // namespace PointValues
