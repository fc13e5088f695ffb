// Moving a point onto a surface F = 0 of the domain along the surface's normal.
#pragma once

#include "containers/DPoint.h"

class Domain;
class Evaluator;
class Tree;

// How a push went: whether a sign change of F was found along the normal, and the
// bracket that held it as signed distances from the start along the normal.
struct SurfacePush {
    bool bracketed = false;
    double low = 0, high = 0; // low: where F < 0, high: where F > 0
};

namespace curves {

// Moves p onto F = 0: the normal n = G/|G| at p (G a `vector` or `cubicg` tree, else
// "Bad Gradient" at F's position), then steps of b, -2b, 4b, ... (b = 0.001 x) along n
// until F changes sign, and bisection to 1e-7 x.  Without a sign change, z moves by -F
// once.  Where G cannot be evaluated (a near-zero divisor) the normal is taken at
// nearby random points, a bounded number of times, then the evaluator's error.
SurfacePush push_to_surface(DPoint3& p, const Tree* F, const Tree* G, double x, Evaluator& e);

// Moves p onto edge e of a three-dimensional domain of an extrusion: onto the
// plan shape of the base edge it was cut from, then one Newton step in z onto
// the surface of the last live surface face at the edge.  False (p unchanged)
// for a vertical edge, in an axisymmetric extrusion, and for an edge on no
// live surface face; the domain's bounds take the point.
bool lift_to_edge(Domain& d, int e, DPoint3& p, Evaluator& ev);

} // namespace curves
