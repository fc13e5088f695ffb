// Relaxation of part of a tetrahedral mesh.
#pragma once

#include "containers/LVector.h"

class CompMesh;
class ServiceThreadVector;

// Relaxes the interior nodes of the filter's region (every region for 0)
// among the seeds, in sweeps in number order as the whole-mesh relaxation
// does; a node that moves more than three times the tolerance (in its scale)
// brings itself and its neighbours into the next sweep.  Ends when no node is
// left or after 20 sweeps.  Long sweeps run on the pool, when one is given,
// with the same result for any number of workers.
void relax3_around(CompMesh& m, const LVector& seeds, double tolerance, int filter, double weight,
                   ServiceThreadVector* pool = nullptr);
