#include "fe/CellContext.h"

#include "fe/ElementBasis.h"
#include "runtime/TraceStack.h"

CellContext::CellContext() {
    xslice.name = "xslice";
    yslice.name = "yslice";
    zslice.name = "zslice";
    for (double& s : orient)
        s = edge_orientation_factor;
}

void CellContext::set_kinds(const BasisKind& solution, const BasisKind& geometry) {
    TRACE_FN("CellContext::set_kinds");
    solution_kind = &solution;
    geometry_kind = &geometry;
    dimension = solution.dimension;
    linear_kind = &linear_basis_kind(dimension);
    function_count = solution.function_count;
    geometry_count = geometry.function_count;
    curved = geometry.order > 1;
    for (double& s : orient)
        s = edge_orientation_factor;
}

void CellContext::map_point(DPoint3& out, const LocalCoords& l) {
    const BasisKind& kind = curved && shift_count > 0 ? *geometry_kind : *linear_kind;
    LocalCoords p = l;
    p.orient = orient;
    const int n = ElementBasis::values(p, map_values, kind);
    const double* v = map_values.data();
    const int nx = xslice.length(), ny = yslice.length(), nz = zslice.length();
    double x = 0, y = 0, z = 0;
    for (int i = 1; i <= n; i++) {
        if (i <= nx) x += v[i] * xslice.elem[i];
        if (i <= ny) y += v[i] * yslice.elem[i];
        if (i <= nz) z += v[i] * zslice.elem[i];
    }
    out = {x, y, z};
}
