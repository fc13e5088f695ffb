// The current-cell workspace a CellPoint is bound to: the part of the
// expression engine's cell context that cell points read.  The mesh loads a
// cell into it (kinds, vertices, geometry coefficients, orientation factors).
#pragma once

#include "fe/BasisTable.h"
#include "fe/CellPoint.h"
#include "linalg/DMatrix.h"
#include "containers/DPoint.h"
#include "containers/DVector.h"

struct CellContext {
    bool curved = false; // geometry order above 1
    const BasisKind* solution_kind = &basis_table[0];
    const BasisKind* geometry_kind = &basis_table[0];
    const BasisKind* linear_kind = &basis_table[0]; // line2, tri3 or tet4
    int dimension = 0;
    int function_count = 0;                // of the solution kind
    int geometry_count = 0;                // of the geometry kind
    int cell = 0;                          // loaded cell number, positive when loaded
    int vertex_nodes[5] = {0, 0, 0, 0, 0}; // mesh node numbers, 1-based
    DPoint3 vertices[5] = {};              // vertex positions, 1-based
    // Curved cells: midpoint displacement of each side (2-D, 1..3) or leg (3-D, 1..6).
    DPoint3 midpoint_shift[7] = {};
    int shift_count = 0;
    // Geometry coefficients per geometry function: vertices, then midpoint shifts.
    DVector xslice, yslice, zslice;
    char axis = 0;         // 'x', 'y' or none
    double orient[6] = {}; // edge orientation factors, +-edge_orientation_factor
    DMatrix scratch;       // curved-cell inversion
    DVector map_values;    // geometry values of map_point
    CellPoint point;       // the current point

    CellContext();
    CellContext(const CellContext&) = delete;
    CellContext& operator=(const CellContext&) = delete;

    // Sets the kinds and counts for a solution kind and a geometry kind of one
    // dimension, with every orientation factor +C.
    void set_kinds(const BasisKind& solution, const BasisKind& geometry);
    // Global position of local coordinates in the loaded cell.
    void map_point(DPoint3& out, const LocalCoords& l);
};
