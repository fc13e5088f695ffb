// The side panel's status view: the domain while a run builds and meshes it,
// then the current mesh while it refines and solves, two-dimensional or seen in
// three dimensions.  Only a problem with a status drawing (the interactive
// program) draws one.
#pragma once

#include "containers/DPoint.h"
#include "geometry/DomainPictures.h"

class CompMesh;
class Domain;
class Drawing;
class PDEData;
struct ViewPoint;

namespace DoPlot {

// Draws the mesh into the status view and remembers the arguments.  Kind 0 is
// the mesh's dimension, 1 draws nothing, 3 the faces seen from the status view
// point (region and layer 0 all; count 0 the number of regions), else the
// two-dimensional mesh over the domain.  The message is written at the top left.
// Job thread; takes the plot lock.
void status_mesh(PDEData& pd, CompMesh& m, int kind, const char* message, int region = 0,
                 int layer = 0, int count = 0, int fixed = 0, bool cull = false);
// Draws the problem's domain into the status view: a three-dimensional domain
// layer by layer from the status view point (rotatable), else its edges by
// region; the point, when given, marked "X"; the caption at the top left.  Job
// thread; takes the plot lock.
void status_domain(PDEData& pd, const char* caption, const DPoint3* point = nullptr);
// Repeats the last status view from the mesh or the domain (after a refinement);
// nothing before the first one or once its mesh is gone.  Job thread; takes the
// plot lock.
void redraw_status_mesh(PDEData& pd);
// Repeats the last three-dimensional status view from what it drew, from the
// status view point as it is now (after a rotation): reads neither the mesh nor
// the domain.  The caller holds the plot lock.
void turn_status_view(PDEData& pd);

// The layered domain of an extrusion from the view point into the drawing's main
// list, the axes named by the problem's coordinates; returns what it drew.
DomainWire show_3d_domain(PDEData& pd, Drawing& d, ViewPoint& view, const Domain& d3);

} // namespace DoPlot
