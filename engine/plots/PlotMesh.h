// The mesh plots are drawn, integrated and exported on: linear simplices only,
// each cell remembering the computational cell it samples (REFCELL) and each
// node its problem-space position (REFPOS).  Built by copying the wanted cells
// of a computational mesh, then cut into linear pieces (linearize), trimmed to
// a window (trimbox: cells crossing it cut back to it) and split at material interfaces
// (replicate2).
#pragma once

#include <cstdint>
#include <cstdio>

#include "containers/BVector.h"
#include "containers/DPointVector.h"
#include "containers/DRect.h"
#include "containers/DVector.h"
#include "containers/LMatrix.h"
#include "containers/LVector.h"
#include "mesh/CoreMesh.h"

class CompMesh;
class Domain;
class PDEData;

class PlotMesh : public CoreMesh {
public:
    DPoint3Vector REFPOS; // per node: problem-space position
    LVector REFCELL;      // per cell: the source computational cell
    BVector refside;      // per cell: 0, or the side of REFCELL the cell lies on
    LVector KMAP, RMAP;   // per node: source cell and its region (while DOKMAP)
    uint8_t DOKMAP = 0;
    BVector nodemark; // per node: marks of line meshes (2: a chain ends)
    int32_t regions = 0, materials = 0;
    int32_t refdim = 0; // dimension of the source mesh
    uint8_t debug_plotmesh = 0;
    int32_t mesh_kind = 2;
    CompMesh* source = nullptr; // not owned

    // A linear mesh of dimension d for the problem (may be null) and domain.
    PlotMesh(PDEData* problem, int d, Domain* domain);
    ~PlotMesh() override;

    void mesh_summary(FILE* f, const char* title) override;
    int print_cell_extra(FILE* f, int c, int width) override;
    int print_node_extra(FILE* f, int n, int width) override;
    void more_cells(int n, int cap) override;
    int new_cell(int region) override;
    void copy_cell(int to, int from) override;
    void more_nodes(int n, int cap) override;
    int new_node(const DPoint3& p, int bdid) override;
    void copy_node(int to, int from) override;
    void split_values1(int a, int b) override;
    void fix_split2(int a, int b, int idx, int i, int d, int c) override;
    void fix_split3(int v, int kept, int node, int vmask, int w, int wmask, int k) override;
    void load_cell(CellContext& cx, int c) override;
    void pause_quit(const char* message, int code) override;
    void adopt_storage(CoreMesh& donor) override;

    // Every child (row c of children: the cells made from parent c, counts[c]
    // of them) takes its parent's REFCELL and refside; its nodes get REFPOS = pos.
    void copy_to_children(const LMatrix& children, const LVector& counts);
    using CoreMesh::copy_to_children;

    // The boundary id shared by two (three) boundary nodes, else 0.
    virtual int common_bdid2(int a, int b) const;
    virtual int common_bdid3(int a, int b, int c) const;
    bool cell_compress(int code, bool report) override;
    bool node_compress(int code, bool report) override;

    // Cuts every live cell into linear pieces by the element kind.
    void linearize(const BasisKind& kind);
    void linearize1(int n);
    // p = 2 (quadratic) or 3 (cubic) lattice.
    void linearize2(int p);
    void linearize3(int p);
    // Splits nodes at material interfaces of a 2-D mesh (negative links across).
    void replicate2(const CompMesh* src);
    // Clips the triangles to the box: those wholly outside dropped, those crossing
    // its edges cut back to it (the cut cells linked and given sides afresh).
    void trimbox(const DRect2& box);
    // The integral of a nodal field (optionally times nodal weights), REFPOS geometry.
    double integrate(const DVector& values, const DVector* weights) const;
    // The largest material number of the live cells, at least at_least; a
    // live cell without a material stops with "Zero material index".
    int material_count(int at_least) const;

private:
    void size_cells();
    void size_nodes();
    // The cut parents (counts[j] > 0) and their sides and legs lose their live flag.
    void retire_parents(int count, const LVector& counts);
};
