// What the exports need of a plot domain: a plot mesh copied from the
// computational mesh, the axis titles and the evaluated window.
#pragma once

#include "containers/BitVector.h"

class CompMesh;
class Evaluator;
class PlotBase;
class PlotMesh;

namespace PlotDomainMesh {

// The entities of the computational mesh to copy (one bit per number).
struct Marks {
    BitVector nodes, cells, sides, legs;
};

// A new plot mesh (owned by the caller) of the marked nodes, cells, sides and legs
// of m (every one when marks is null) in increasing order, each cell remembering
// its computational cell and each node its position.  With reuse (an old plot mesh,
// left empty) the copy's tables take its storage; room reserves that many times the
// copied counts for the cut that follows.
PlotMesh* copy_pmesh(PlotBase& base, CompMesh& m, const Marks* marks, PlotMesh* reuse = nullptr,
                     int room = 1);
// Gives the domain its plot mesh (a previous one is deleted).
void set_plot_mesh(PlotBase& base, PlotMesh* mesh);
// The linear copy of the whole computational mesh an export writes, held by the
// domain while the export runs and deleted with this record.
class WorkMesh {
public:
    WorkMesh(PlotBase& base, CompMesh& m);
    ~WorkMesh();
    WorkMesh(const WorkMesh&) = delete;
    WorkMesh& operator=(const WorkMesh&) = delete;
    PlotMesh& mesh() { return *mesh_; }

private:
    PlotBase& base_;
    PlotMesh* mesh_;
};

// The axis titles of a plane plot: the problem's x and y names.
void fix_labels(PlotBase& base);
// The evaluated window (ZOOM) into the domain's box; "Empty ZOOM Box(X)" or
// "(Y)" when it misses the domain in one or two dimensions.
void get_zoombox(PlotBase& base, Evaluator& e);

// The box an export samples: the domain's plot box, or the problem domain's
// bounding box when the plot box has no x extent.
void export_box(const PlotBase& base, double box[6]);

} // namespace PlotDomainMesh
