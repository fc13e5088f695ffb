// Import of a mesh from a transfer file in place of generating one: the file
// must have been made for the same domain (and, with AUTOMESH, the same mesh
// controls); its nodes, sides, legs and cells are copied into the problem's
// computational mesh through maps, every number checked against the file's
// counts.  With trap on a mismatch is a script error at the file's reference
// in the script; with trap off it is logged, the mesh is emptied and the
// import returns false.
#pragma once

#include <vector>

class CompMesh;
class PDEData;
class Transfer;
class HistoryPlot;

namespace MeshImport {

bool importmesh(PDEData& pd, CompMesh& mesh, Transfer& record, bool trap);
bool check_automesh_header(PDEData& pd, CompMesh& mesh, Transfer& record, bool trap);
bool check_import_domain(PDEData& pd, CompMesh& mesh, Transfer& record, bool trap);
bool import_nodes(PDEData& pd, CompMesh& mesh, Transfer& record, bool trap,
                  std::vector<int>& nodemap);
bool import_sides(CompMesh& mesh, Transfer& record, const std::vector<int>& nodemap,
                  std::vector<int>& sidemap);
bool import_legs(CompMesh& mesh, Transfer& record, const std::vector<int>& nodemap,
                 std::vector<int>& legmap);
bool import_cells(PDEData& pd, CompMesh& mesh, Transfer& record, bool trap,
                  const std::vector<int>& nodemap, const std::vector<int>& sidemap,
                  const std::vector<int>& legmap, std::vector<int>& cellmap);
bool import_bulge(CompMesh& mesh, Transfer& record, const std::vector<int>& sidemap,
                  const std::vector<int>& legmap);
bool import_bscale(CompMesh& mesh, Transfer& record, const std::vector<int>& nodemap);
// "%s\nTransferred mesh does not match local domain!..." as a script error
// (trap on) or logged with an emptied mesh (trap off); always false.
bool report_mismatch(CompMesh& mesh, Transfer& record, const char* reason, bool trap);
// Whether one of the file's histories is the plot's (the same expressions,
// points, start, window and range, and an abscissa when the plot has one);
// the first that is gives the plot its samples, abscissae and sequence number.
bool match_history(HistoryPlot& plot, const Transfer& record);

} // namespace MeshImport
