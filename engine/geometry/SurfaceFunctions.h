// The surface functions of an extrusion: every surface expression turned into a
// zero-level function F per region (F = z - f, so the height at (x, y) is
// -F(x, y, 0)) with its gradient and curvature, in the surface sub-domains of
// the extrusion's description or, for a two-dimensional domain on a surface,
// in the domain itself; surfaces tabulated on one regular grid; the rotated
// frame of an axisymmetric extrusion; and the continuity check of each surface
// across region boundaries.
#pragma once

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
    // The domain as the surface domain of its first surface.
    void sheet_fun_2d();
    // Every surface tabulated on one regular grid (REGULAR_MESH): each becomes
    // z - tableval of a linear table named "<problem>_sheet<k>.tbl"; a surface
    // never lies below the one under it.
    void table_sheets();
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

    Domain& d;
    const DomainContext& ctx;
};
