// What the field pictures share: the failure report of a node evaluation, the
// vector value of an expression and the linear interpolation of node vectors in a
// plot-mesh cell.
#pragma once

#include "containers/DPoint.h"
#include "containers/DPointVector.h"

class Evaluator;
class PlotMesh;
class RTException;
class Tree;

namespace FieldPlotParts {

// Logs "<heading>: <message>\nEVALUATING", the failing expression and "IN CONTEXT"
// with its enclosing one, then raises the script error at the failing expression
// (script_error_from); returns (the caller rethrows) when the evaluator names no
// expression.
void evaluation_failed(Evaluator& e, const RTException& x, const char* heading);

// The vector value of a plot expression at the evaluator's point: a vector's x and
// y, a complex value's real and imaginary parts, (0, 0) for the null vector.
DPoint2 vector_value(Evaluator& e, const Tree* t);

// The node vectors of linear plot-mesh cell c interpolated at p (x, y).
DPoint2 interpolate(const PlotMesh& m, int c, const DPoint3& p, const DPoint2Vector& vectors);

} // namespace FieldPlotParts
