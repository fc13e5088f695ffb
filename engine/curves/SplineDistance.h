// The evaluator's hook for `cubicf` and `cubicg` nodes (EvalProblem::spline_distance).
#pragma once

#include "containers/DPoint.h"

class Tree;

namespace curves {

// The signed distance from p to the spline piece of the edge that the node names
// (node->index) in the domain (a Domain), and its normal in gradient when given.
double spline_distance(const void* domain, const Tree* node, const DPoint3& p, DPoint3* gradient);

} // namespace curves
