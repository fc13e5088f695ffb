// The mesh of a domain whose surface is a table on a rectangular grid
// (REGULAR_MESH): the edge nodes where the edges cross the grid's lines, and two
// triangles per grid cell inside the regions, so that the mesh follows the
// table's grid.  The grid is the domain's table grid (x lines, y lines and the
// surface height at each grid point).
#pragma once

#include <memory>

class CompMesh;
class DLinearTable;

class TableLayout {
public:
    explicit TableLayout(CompMesh& mesh);
    ~TableLayout();
    TableLayout(const TableLayout&) = delete;
    TableLayout& operator=(const TableLayout&) = delete;

    // Edge e's row of enodelist: its start joint's node, a node at every crossing
    // with a grid line in order along the edge (an x-line and a y-line crossing
    // next to the grid vertex where they meet become one node there), its end
    // joint's node.  Inner nodes lie on the surface with 1.4 times the local cell
    // width as node scale; the joint nodes take the plain width.
    void edge_table(int e);

private:
    CompMesh& m;
    std::unique_ptr<DLinearTable> table;
    double smallest = 1e300; // the smallest cell width of either axis
    // The table's value at p, and the cell width there.
    double height(double x, double y, double& width);
};

// Fills the regions with the grid's triangles: a node at every grid point inside
// a region (a joint or edge node already there is taken), two triangles per grid
// cell whose corners have nodes; then the neighbours, materials and the check.
// A region outline off the grid's lines leaves edge nodes in no triangle: that
// is an error naming the first such node.
void tablemesh(CompMesh& m);
