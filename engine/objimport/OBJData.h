// The surface mesh of a Wavefront OBJ file that a script imports (BOUNDARIES
// IMPORT OBJ): its vertices and its triangles in blocks, each block with the
// object name that makes it part of a region and the group name that makes it
// part of a boundary face, and the work tables of the grid step that builds
// the domain and the volume mesh from it.  The methods are the reader
// (ReadOBJ.cpp), the regions and checks (OBJRegions.cpp, OBJCheck.cpp) and the
// front meshes and the volume mesh (OBJFronts.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "containers/BStringVector.h"
#include "containers/DPointVector.h"
#include "containers/DVector.h"
#include "containers/LPoint3Vector2.h"
#include "containers/LVector.h"
#include "containers/LVector2.h"
#include "text/TextFile.h"

class CompMesh;
class Evaluator;
class FrontMesh;
class NodeFront3d;
class PointIndex;
class PDEData;
struct DomainContext;

// One region's front: its generator, whose working mesh holds the closed
// surface of the region as triangles facing into the region (the surface of
// each cell in its face table), the surfaces each of its nodes lies on, each
// node's point among the coincident points of all fronts, and its largest
// node scale.
struct OBJFront {
    std::unique_ptr<NodeFront3d> generator;
    FrontMesh* mesh = nullptr;
    LVector2 node_surfaces;
    LVector points;
    double max_scale = 0;
    OBJFront();
    ~OBJFront();
};

class OBJData {
public:
    explicit OBJData(PDEData* problem);
    ~OBJData();
    OBJData(const OBJData&) = delete;
    OBJData& operator=(const OBJData&) = delete;

    // 1. The "v" points in file order, then the centre points of the quadrilaterals.
    DPoint3Vector vertices;
    // 2. Per block its triangles (three 1-based vertex numbers, as read).
    LPoint3Vector2 blocks;
    // 3-6. Per block its object and group name; the distinct group names
    // (the surfaces) and object names (the regions) in order of appearance.
    BStringVector block_objects, block_groups, surface_names, region_names;
    // 7. Where the script imports the file (the position of its condition errors).
    TextLoc import_position;
    // 8.
    PDEData* problem = nullptr;
    // 9. The regions' fronts (1-based: front k at k - 1).
    int32_t region_count = 0;
    std::vector<std::unique_ptr<OBJFront>> fronts;
    // 10.
    int16_t thread = 0;
    // 11. Work tables of the grid step: the front node of each vertex, the
    // surfaces of each node of the computational mesh, and per ordered pair of
    // regions (i, j) the cell of front j matching each cell of front i.
    LVector vertex_nodes;
    LVector2 node_surfaces;
    LVector3 cell_matches;

    // The file as read, its "v" count, and per block the file line of each
    // triangle (the four of a quadrilateral share its line).
    std::string path;
    int32_t file_vertices = 0;
    LVector2 block_lines;
    // Why the last read or check failed: the file, the line and the reason.
    std::string error;
    // The volume of the domain's box (the fronts' progress measure), and the
    // grid step's evaluator (the fronts' size controls).
    double progress_volume = 0;
    Evaluator* evaluator = nullptr;

    // --- reading (ReadOBJ.cpp) ---
    // Reads the file into the record; false with error set when it cannot be
    // read or is not an OBJ surface mesh.  A face index outside the file's
    // vertices stops the run (Exec_Error).
    bool read_obj(const char* path, const TextLoc& at);
    // The object (region) and group (surface) names of a file, for the starter
    // script; true on failure.
    static bool scan_names(const char* path, BStringVector& regions, BStringVector& surfaces);
    // The starter script of an OBJ file named base (its name without folder
    // and extension); true on failure.
    static bool write_script(const char* script, const char* base, const BStringVector& regions,
                             const BStringVector& surfaces);

    // --- regions, checks and edges (OBJRegions.cpp, OBJCheck.cpp) ---
    // The domain's regions and faces, with the materials and boundary
    // conditions of the script's sets of the same names; false when the
    // import stops (after its question or warning).
    bool build_regions(const DomainContext& ctx);
    // Each region's surface closed and consistently oriented (closed parts
    // facing the wrong way are turned round); false with the reasons in
    // error, each with its file line.
    bool validate_import();
    // The enclosed volume of region k and the area of face g (its triangles
    // as its first region holds them).
    double region_volume(int k) const;
    double face_area(int g) const;
    // The nodes of the computational mesh on two or more surfaces become edge
    // nodes of domain edges.
    void build_edges(CompMesh& mesh);

    // --- front meshes and the volume mesh (OBJFronts.cpp) ---
    void init_nodefronts();
    void build_frontmeshes();
    void build_frontmesh(int k);
    void set_initial_scales(OBJFront& front);
    void refine_frontmeshes();
    void build_cellmatches();
    void copy_match_scales(int k);
    bool induce_scales(OBJFront& front);
    void split_front_cell(int k, int c, int leg);
    void build_compmeshes(CompMesh& mesh);
    void build_compmesh(CompMesh& mesh, int k);

    // The geometric tolerance: 1e-6 of the vertices' extent.
    double tolerance() const { return tol; }
    // The cell of region j's front matching cell c of region i's, 0 for none.
    int match(int i, int j, int c) const;
    // "object 'name'" (or "the unnamed object") of region k, for messages.
    std::string region_label(int k) const;

private:
    double tol = 0;
    // The coincident points of all fronts (OBJFront::points index them).
    std::unique_ptr<PointIndex> front_points;
    DPoint3Vector point_table;
    // The surface nodes the import made in the computational mesh.
    std::unique_ptr<PointIndex> mesh_points;
    int point_of(const DPoint3& p);
    void set_match(int i, int j, int c, int d);
    // Matches among the cells a split made (in regions k and j) by their points.
    void rematch(int k, const std::vector<int>& ours, int j, const std::vector<int>& theirs);
    // The two new cells and node of a split of cell c at its side across the leg
    // from a to b (cells of region k's front).
    struct Split {
        int node = 0, cell = 0, other = 0, other_new = 0;
    };
    Split split_leg(int k, int c, int side);
    // The work tables of the mesh's nodes after a compression renumbered them.
    void renumber_surface_nodes(CompMesh& M);
    DPoint3 low = {0, 0, 0}, high = {0, 0, 0};
    // The triangles of block b; the vertex numbers of triangle t.
    int block_count() const { return blocks.length(); }
    void measure_bounds();
    // The BC sets' and material sets' names of the script that no group or
    // object of the file carries: a script error at the set.
    void check_unused_sets(const DomainContext& ctx);
};
