// The restart and initial-mesh files of a run: the problem's mesh, domain and
// current solution (every variable, fields by their coefficients, globals by
// their values) written as a transfer file.
#pragma once

#include <string>
#include <vector>

#include "transfer/TransferWriter.h"

class Domain;
class Transfer;
class PDEData;

// The script's mesh controls as a transfer file lists them: value (0 for a
// control that is not a constant) and its region, loop, layer and surface.
std::vector<XferControl> mesh_controls(const Domain& domain);

// What a transfer file of the problem holds besides the mesh and the fields:
// the header values, the coordinate names, the mesh controls and the domain.
TransferContent problem_content(const PDEData& pd);

// Writes the restart file of the current solution at path; false with error
// naming the file when it cannot be written.  Not for an eigenvalue problem,
// whose modes are written by restart_modes.
bool restart_transfer(PDEData& pd, const std::string& path, std::string& error);

// An eigenvalue run's restart files: one per mode j of its MODES, named stem
// + "_mode" + j + "_restart.xfr", each with the mode's solution and its
// eigenvalue as the global "lambda".  The number of files written, or -1 with
// error naming the file that could not be written.
int restart_modes(PDEData& pd, const std::string& stem, std::string& error);

// Writes the initial-mesh file (no variables) at path.
bool write_initial_mesh(PDEData& pd, const std::string& path, std::string& error);

// The solution of a restart: the record's variables (as many as the problem's,
// each of the same name and kind, in the problem's order) become the current
// solution, and the problem's mesh (imported from the record) takes the file's
// coefficient numbering.  A mismatch is the script error "Variable lists don't
// match." at the record's reference in the script; the solution is then untouched.
void import_variables(PDEData& pd, const Transfer& record);
// import_variables from the file the script's RESTART names (the grid step
// imported its mesh); false when the script names none.
bool import_restart(PDEData& pd);
// The time histories of the problem and their samples as the HISTORIES block
// holds them (nothing without a time sample).
void history_content(const PDEData& pd, TransferContent& content);
