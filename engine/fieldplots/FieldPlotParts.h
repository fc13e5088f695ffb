// What the field pictures share: the failure report of a node evaluation, the
// vector value of an expression and the linear interpolation of node vectors in a
// plot-mesh cell.
#pragma once

#include "containers/DPoint.h"
#include "containers/DPointVector.h"

class Evaluator;
class DVector;
class Plot;
class PlotMesh;
struct PlotRange;
class RTException;
class Tree;

namespace FieldPlotParts {

// Logs "<heading>: <message>\nEVALUATING", the failing expression and "IN CONTEXT"
// with its enclosing one, then raises the script error at the failing expression
// (script_error_from); returns (the caller rethrows) when the evaluator names no
// expression.
void evaluation_failed(Evaluator& e, const RTException& x, const char* heading);

// The vector value of a plot expression at the evaluator's point: a vector's x and
// y, a complex value's real and imaginary parts, (0, 0) for the null vector; with
// full, a vector's three components there (else zero).
DPoint2 vector_value(Evaluator& e, const Tree* t, DPoint3* full = nullptr);

// The levels of a height field (range r, n levels) with its legend in the side-legend
// list: the given levels when level_count is 0 or less (the range fixed to them),
// two for a MESH surface, else n linear or logarithmic (log z) levels.
void surface_levels(Plot& p, PlotRange& r, const DVector& given, int level_count, int n,
                    DVector& levels);

// The node vectors of linear plot-mesh cell c interpolated at p (x, y).
DPoint2 interpolate(const PlotMesh& m, int c, const DPoint3& p, const DPoint2Vector& vectors);

} // namespace FieldPlotParts
