// The side panel's status view: the current mesh while a run meshes, refines and
// solves, two-dimensional or as the boundary faces of a three-dimensional mesh.
// Only a problem with a status drawing (the interactive program) draws one.
#pragma once

class CompMesh;
class PDEData;

namespace DoPlot {

// Draws the mesh into the status view and remembers the arguments.  Kind 0 is
// the mesh's dimension, 1 draws nothing, 3 the faces seen from the status view
// point (region and layer 0 all; count 0 the number of regions), else the
// two-dimensional mesh over the domain.  The message is written at the top left.
void status_mesh(PDEData& pd, CompMesh& m, int kind, const char* message, int region = 0,
                 int layer = 0, int count = 0, int fixed = 0, bool cull = false);
// Repeats the last status view (after a refinement or a rotation); nothing before
// the first one or once its mesh is gone.
void redraw_status_mesh(PDEData& pd);

} // namespace DoPlot
