// The surface functions of an extrusion: every surface expression turned into a
// zero-level function F per region (F = z - f, so the height at (x, y) is
// -F(x, y, 0)) with its gradient and curvature, in the surface sub-domains of
// the extrusion's description or, for a two-dimensional domain on a surface,
// in the domain itself; surfaces tabulated on one regular grid; the rotated
// frame of an axisymmetric extrusion; and the continuity check of each surface
// across region boundaries.
#pragma once

#include <vector>

#include "containers/DPoint.h"
#include "geometry/DomainContext.h"

class Domain;
class DomainSpec;
class Evaluator;
class Tree;

// The height -F(x, y, 0) of region r's surface of domain d at p's plan position
// (0 where the region has no surface function).
double surface_height(const Domain& d, int r, const DPoint3& p, Evaluator* e);
// The height -F(x, y, 0) of a surface function F at p's plan position.
double surface_height(const Tree* F, const DPoint3& p, Evaluator* e);

class SurfaceFunctions {
public:
    SurfaceFunctions(Domain& domain, const DomainContext& context);

    // The surface and layer sub-domains of the extrusion (the domain must be its
    // description) with each surface's function, gradient and curvature per base
    // region; "Layer-dependent surface definition is illegal" for a surface
    // that names a definition given per layer.
    void sheet_funs();
    // Surface 1 on the domain itself (a two-dimensional domain that declares a
    // SURFACE): "sheetreg", "gradsheet", "curvsheet" and "tablesurface" per
    // region, the curved-surface flag, and the regular-mesh flag from
    // REGULAR_MESH when every region's surface is a table.
    void sheet_fun_2d();
    // The surfaces on one regular grid (REGULAR_MESH) from the domain's bounds and
    // the coordinates of the linear surface tables inside them: gaps wider than
    // 1.2 cells (the grid counts) divided, lines closer than a tenth of a cell
    // thinned, the surface heights at the grid's points.  A surface table that is
    // not linear in x and y is reported and its coordinates left out.  For an
    // extrusion's description every surface is tabulated, becomes z - tableval of
    // a linear table named "<problem>_sheet<k>.tbl", and never lies below the one
    // under it; a two-dimensional domain keeps the grid in its table grid.
    void table_sheets();
    // One axis of the grid from its ends and the coordinates inside them: the
    // gaps wider than 1.2 cell divided evenly, then thinned (a coordinate is
    // kept when the one after it lies more than 0.1 cell beyond the last kept;
    // the ends always).
    static std::vector<double> grid_axis(double low, double high, const std::vector<double>& inside,
                                         double cell);
    // The surface expressions 1 to N - 1 of the three-dimensional domain d3, and
    // its surface faces' functions, in the radius and angle of the problem's
    // axisymmetric system.
    void rotate_sheetfuns(Domain& d3);
    // Every joint of every surface domain on the surface of each region listed
    // at it, within 0.001 of the z extent.
    void sheet_continuity();
    // The report of a surface that is not continuous at p (h the height of the
    // region's surface there) and the question whether to go on.
    void discontinuous(int surface, const DPoint3& p, double h);
    // The domain in a three-dimensional view with the mark at p.
    void show_sheets(const DPoint3& p);

private:
    DomainSpec& spec();
    // The function, gradient and curvature of region r of surface domain s from
    // the surface expression; returns whether a table gives the surface there.
    bool region_functions(Domain& s, int r, const Tree* expression);
    // The table-grid coordinates of the linear surface tables of the domains.
    void table_coordinates(const std::vector<const Domain*>& surfaces, std::vector<double>& xs,
                           std::vector<double>& ys);
    // Domain s's height at every point of the grid (rows by y).
    std::vector<double> grid_heights(const Domain& s, const std::vector<double>& X,
                                     const std::vector<double>& Y);
    void table_extrusion(DomainSpec& sp);

    Domain& d;
    const DomainContext& ctx;
};
