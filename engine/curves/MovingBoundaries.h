// The curved-boundary flags of moving meshes: a boundary whose mesh moves with a
// boundary value that is not constant does not stay straight.
#pragma once

class BCSetTable;
class Classifier;
class Domain;
class NVector;

namespace curves {

// Sets the curve flag of every edge with a condition on a mesh-moving variable
// (one listed in movers) whose value is not constant.
void warp_edges(Domain& d, const BCSetTable& sets, const NVector& movers, Classifier& classes);

// The same for faces: each such face is curved, and so is every edge of its
// loops.
void warp_faces(Domain& d, const BCSetTable& sets, const NVector& movers, Classifier& classes);

} // namespace curves
