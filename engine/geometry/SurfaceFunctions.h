// The surface of a two-dimensional domain that declares one (SURFACE z = f):
// per region its zero-level function with the parameters expanded, its gradient
// and curvature; and, for a regular mesh of a table-given surface, the grid the
// mesh follows with the surface heights at its points.
#pragma once

#include <vector>

class Domain;
struct DomainContext;

class SurfaceFunctions {
public:
    SurfaceFunctions(Domain& domain, const DomainContext& context);

    // Surface 1 on the domain itself: "sheetreg", "gradsheet", "curvsheet" and
    // "tablesurface" per region, the curved-surface flag, and the regular-mesh
    // flag from REGULAR_MESH when every region's surface is a table.
    void sheet_fun_2d();
    // The domain's table grid: its bounds and the coordinates of the linear
    // surface tables inside them, gaps wider than 1.2 cells (the grid counts)
    // divided, lines closer than a tenth of a cell thinned, and the surface
    // height at every grid point.  A surface table that is not linear in x and
    // y is reported and its coordinates left out.
    void table_sheets();

    // One axis of the grid from its ends and the coordinates inside them: the
    // gaps wider than 1.2 cell divided evenly, then thinned (a coordinate is
    // kept when the one after it lies more than 0.1 cell beyond the last kept;
    // the ends always).
    static std::vector<double> grid_axis(double low, double high, const std::vector<double>& inside,
                                         double cell);

private:
    Domain& d;
    const DomainContext& ctx;
};
