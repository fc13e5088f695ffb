// The current-cell workspace a CellPoint is bound to: the part of the
// expression engine's cell context that cell points read.  The mesh loads a
// cell into it (kinds, vertices, geometry coefficients, orientation factors).
// The steps that read a mesh (set_mesh) are defined by the mesh in the engine;
// this part only works on what has been loaded.
#pragma once

#include "fe/BasisTable.h"
#include "fe/CellPoint.h"
#include "fe/QuadratureRule.h"
#include "linalg/DMatrix.h"
#include "containers/DPoint.h"
#include "containers/DVector.h"

class CoreMesh;

struct CellContext {
    bool curved = false; // geometry order above 1
    const BasisKind* solution_kind = &basis_table[0];
    const BasisKind* geometry_kind = &basis_table[0];
    const BasisKind* linear_kind = &basis_table[0]; // line2, tri3 or tet4
    int dimension = 0;
    int function_count = 0;                // of the solution kind
    int geometry_count = 0;                // of the geometry kind
    const CoreMesh* mesh = nullptr;        // the mesh the context is bound to; not owned
    int cell = 0;                          // loaded cell number, positive when loaded
    int region = 0;                        // region of the loaded cell
    bool cell_curved = false;              // the loaded cell uses the geometry kind
    int vertex_nodes[5] = {0, 0, 0, 0, 0}; // mesh node numbers ("enodix"), 1-based
    int nabors[5] = {0, 0, 0, 0, 0};       // neighbour cells ("enabor"), 1-based
    int sides[5] = {0, 0, 0, 0, 0};        // side numbers ("esidix"), 1-based
    int legs[7] = {0, 0, 0, 0, 0, 0, 0};   // leg numbers ("elegix"), 1-based
    double straight = 0;                   // measure of the straight simplex
    DPoint3 vertices[5] = {};              // vertex positions, 1-based
    // Curved cells: midpoint displacement of each side (2-D, 1..3) or leg (3-D, 1..6).
    DPoint3 midpoint_shift[7] = {};
    int shift_count = 0;
    // Geometry coefficients per geometry function: vertices, then midpoint shifts.
    DVector xslice, yslice, zslice;
    char axis = 0;            // 'x', 'y' or none
    double orient[6] = {};    // edge orientation factors, +-edge_orientation_factor
    DMatrix scratch;          // curved-cell inversion
    DVector map_values;       // geometry values of map_point
    CellPoint point;          // the current point
    QuadratureRule area_rule; // curved-cell measures

    CellContext();
    CellContext(const CellContext&) = delete;
    CellContext& operator=(const CellContext&) = delete;

    // Sets the kinds and counts for a solution kind and a geometry kind of one
    // dimension, with every orientation factor +C.
    void set_kinds(const BasisKind& solution, const BasisKind& geometry);
    // Global position of local coordinates in the loaded cell.
    void map_point(DPoint3& out, const LocalCoords& l);

    // Binds the context to a mesh: kinds and counts of the mesh's element, maps
    // cleared.  Defined by the mesh (engine).
    void set_mesh(const CoreMesh& m);
    // Geometry coefficients from the loaded vertices (and the midpoint shifts of
    // a curved cell); the geometry kind for a curved cell, else the linear one.
    void load_geometry();
    // Length, area or volume of the straight simplex of the vertices: signed in
    // the context's own dimension (counter-clockwise triangles in the x-y plane
    // and positively turned tetrahedra are positive).
    double straight_measure();
    // The cell's measure; d = 0 takes the context's dimension.  A triangle's area
    // is signed in the x-y plane when max(d, dimension) is 2, else unsigned;
    // curved cells integrate the map's determinant.  "CELL_AREA: BAD egbasis=%p"
    // for a geometry kind outside the table.
    double cell_area(int d);
};
