// The grid step's meshes from transfer files: the automatically read
// initial-mesh file of the script, and the import that takes the place of
// mesh generation (the script's mesh transfer, else a clean auto-load).
#pragma once

#include <string>

class PDEData;

namespace Control {

// The initial-mesh file of the script: its folder (the output folder when
// output is consolidated), its name and "_initialmesh.xfr".
std::string initial_mesh_path(const PDEData& pd);

// Reads the initial-mesh file into the problem's transfer readers when AUTOMESH
// is on and STAGEGRID off.  A file that is absent or refused is not an error:
// "Abort Transfer: %s\n" goes to the job log and the mesh is generated.
void load_initial_mesh(PDEData& pd);

// The mesh of a two-dimensional problem from a transfer file: the script's mesh
// transfer (a mismatch is a script error at the file's reference, any other
// failure "Mesh Import Failed\n"), else the initial mesh read automatically, kept
// only when it imports cleanly ("Mesh Import Failed\n" logged, the file
// forgotten).  True when the mesh came from a file; false: generate it.
bool import_grid(PDEData& pd);

} // namespace Control
