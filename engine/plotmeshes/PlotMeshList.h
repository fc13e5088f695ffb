// The pre-validation of a plot group's domains before it is drawn (PREPLOT), on the
// worker pool one domain per worker (DOPLOTTHREADS) or in turn on the calling thread.
#pragma once

#include <vector>

#include "containers/NVector.h"

class Evaluator;
class PDEData;
class Plot;
class PlotBase;

namespace PlotMeshes {

// One distinct stale domain of a group: its validation kind (1 line, 2 two- or
// three-dimensional) and the first plot that uses it.
struct MeshWork {
    PlotBase* base;
    int kind;
    Plot* plot;
};

// The stale domains the plots of the list need, each once, in list order.
std::vector<MeshWork> mesh_work(PDEData& pd, const NVector& list);
// Starts the progress gauge with the title and (with PREPLOT) validates the stale
// domains the plots of the list need; e gives the solution and time they are
// validated at.  Domains this build cannot build yet (line domains while their slot
// is empty, three-dimensional ones) are left to their plots' own validation.
void get_mesh_list(PDEData& pd, const NVector& list, const char* title, Evaluator& e);
// Validates the items first..last of the work on worker thread t with an evaluator
// of its own (the pool's callback; data is a MeshJob).
int plotbasethread(void* data, int first, int last, int worker, int thread);

// Fills the plot-mesh slots of the plot records (`plot_hooks.meshes`).
void install();

} // namespace PlotMeshes
