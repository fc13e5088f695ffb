// The current-cell workspace a CellPoint is bound to: the part of the
// expression engine's cell context that cell points read.  The mesh loads a
// cell into it (kinds, vertices, geometry coefficients, orientation factors).
// A mesh binds a context to itself through set_mesh, which reads only the
// mesh's element description; everything else works on what has been loaded.
#pragma once

#include <algorithm>

#include "fe/BasisTable.h"
#include "fe/CellPoint.h"
#include "fe/QuadratureRule.h"
#include "linalg/DMatrix.h"
#include "containers/DPoint.h"
#include "containers/BVector.h"
#include "containers/DVector.h"
#include "containers/DVector2.h"
#include "containers/DVectorV.h"
#include "containers/LVector.h"
#include "containers/PVector.h"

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
    char axis = 0;                      // 'x', 'y' or none
    double orient[6] = {};              // edge orientation factors, +-edge_orientation_factor
    DMatrix scratch;                    // curved-cell inversion
    DVector map_values;                 // geometry values of map_point
    CellPoint point;                    // the current point
    LVector ecofix;                     // global coefficient of each local coefficient ("ecofix")
    DVector2 slices;                    // per value vector its local coefficients
    DVector tslice;                     // the local coefficients of one quantity
    const void* slice_source = nullptr; // value-vector list gathered last
    const void* tslice_source = nullptr;
    DMatrix colloc;   // collocation matrix
    DMatrix colloc_b; // basis values at the collocation points
    DVector colloc_rhs, colloc_x, colloc_scale;
    LVector colloc_pivots;
    int position_cell = 0; // cell whose reference position is current (0: none)
    DPoint3 reference_position = {0, 0, 0};
    DPoint3 reference_position_vertices[5] = {}; // the vertices it was computed for

    CellContext();
    CellContext(const CellContext&) = delete;
    CellContext& operator=(const CellContext&) = delete;

    // Sets the kinds and counts for a solution kind and a geometry kind of one
    // dimension, with every orientation factor +C.
    void set_kinds(const BasisKind& solution, const BasisKind& geometry);
    // The kind that maps local coordinates of the loaded cell to positions:
    // the geometry kind of a curved cell with shifts, the linear kind otherwise.
    const BasisKind& map_kind() const {
        return curved && shift_count > 0 ? *geometry_kind : *linear_kind;
    }
    // Global position of local coordinates in the loaded cell.
    void map_point(DPoint3& out, const LocalCoords& l);
    // The position of the point whose values of the map's kind are v.
    void map_values_to(DPoint3& out, const DVector& v, int n) const;

    // Binds the context to a mesh: kinds and counts of the mesh's element, maps
    // cleared.  A mesh type names its element by the fields ubasis, xbasis,
    // lbasis (basis kinds), dim, vertices and xnodes (the counts of vertices and
    // geometry nodes), as CoreMesh does.
    template <class Mesh> void set_mesh(const Mesh& m) {
        bind_mesh(&m, m.ubasis, m.xbasis, m.lbasis, m.dim, std::max(m.xnodes, m.vertices));
    }
    // The same from the element's parts: the solution, geometry and linear kinds,
    // the dimension and the geometry coefficients a cell holds.
    void bind_mesh(const CoreMesh* m, const BasisKind* solution, const BasisKind* geometry,
                   const BasisKind* linear, int dim, int geometry_nodes);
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

    // Local coefficients of each value vector through "ecofix"; a vector whose
    // count (counts, when given, one per vector) is 0 is skipped, entries above
    // the count are zeroed.
    void gather_coefficients(const DVectorV& vectors, const BVector* counts);
    // The slices of a value-vector list unless that list is the one loaded
    // last; vectors with fewer than 2 entries (global values) are skipped.
    void load_slices(const DVectorV& vectors, const BVector* counts);
    // Every local coefficient of every vector into out (vectors x local
    // coefficients), without counts.
    void gather_all(DVector2& out, const DVectorV& vectors) const;
    // out sized to n vectors x local coefficients, all 0.
    void clear_slices(DVector2& out, int n) const;
    // "cslice" for the printed plots: per local coefficient l the first
    // (component 1) or second (any other) coordinate of point ecofix(l), or the
    // pointer ecofix(l); a map entry outside the source gives 0 / null.
    void gather_plot_slice(DVector& out, const DPoint2Vector& points, int component) const;
    void gather_plot_slice(PVector& out, const PVector& pointers) const;
    // "tslice" from a source as load_time_slice, also when it is the one loaded last.
    void gather_time_slice(const DVector& source, int count);
    // Global position of the reference point (the centroid of the reference
    // cell), computed once per loaded cell.
    const DPoint3& position();
    // "tslice" from values at the basis nodes: the coefficients whose
    // interpolant takes them.  False when the collocation is singular.
    bool nodal_to_coefficients(const DVector& values);

    // Writes the slices back through "ecofix"; global entries of local
    // coefficients above a vector's count are set to 0.
    void scatter_coefficients(DVectorV& vectors, const BVector* counts);
    // "tslice" from a source through "ecofix", the first count entries (all when
    // count is 0); a source with fewer than 2 entries is skipped.
    void load_time_slice(const DVector& source, int count);
    // Writes "tslice" back; map entries beyond the count are written as 0.
    void store_time_slice(DVector& dest, int count);
    // Refits the listed local coefficients of every slice so that the cell's
    // field takes targets(v, l) at the interpolation points of the listed l,
    // the other coefficients held.  False when the collocation is singular.
    bool interpolate_values(const DMatrix& targets, const LVector& list);
    // The same for "tslice" with targets(l).
    bool interpolate_time_slice(const DVector& targets, const LVector& list);

private:
    // The slices of each vector with at least min_length entries (see
    // gather_coefficients).
    void fill_slices(const DVectorV& vectors, const BVector* counts, int min_length);
    // LU factors of the collocation matrix of the listed coefficients, and the
    // basis values at their points; false when singular.
    bool factor_collocation(const LVector& list);
    void refit(double* coef, const double* target, int target_stride, const LVector& list);

    // The collocation factored last: its kind, coefficients and (for a kind
    // that reads them) orientation factors, and whether it was regular.
    const BasisKind* colloc_kind = nullptr;
    LVector colloc_list;
    double colloc_orient[6] = {};
    int colloc_regular = -1; // -1: none yet
};

// 1-based array of owned contexts.
class CellContextList {
public:
    CellContext** items = nullptr; // slot 0 unused
    int32_t count = 0;
    int32_t capacity = 0;

    CellContextList() = default;
    ~CellContextList() { release(); }
    CellContextList(const CellContextList&) = delete;
    CellContextList& operator=(const CellContextList&) = delete;

    CellContext& operator[](int i) { return *items[i]; }
    // Count n; the capacity grows to max(n, room) with new contexts; never shrinks.
    void resize(int n, int room);
    void release();
};
