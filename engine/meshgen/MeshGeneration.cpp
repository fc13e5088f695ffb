/*
 * Runs the one-dimensional grid step and holds the two guards that keep a mesh within the
 * problem's cell limit. grid1d estimates the cell count from the domain's length before it makes
 * any nodes, while check_cell_count compares the cells a mesh already has. Both guards log their
 * message when there is a problem and then stop the run.
 */
#include "meshgen/MeshGeneration.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "domain/Domain.h"
#include "domain/Edge.h"
#include "geometry/DomainContext.h"
#include "geometry/SizeFeatures.h"
#include "mesh/CompMesh.h"
#include "meshgen/EdgeLayout.h"
#include "meshgen/MeshCompletion.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/UIServices.h"
#include "runtime/TraceStack.h"

namespace MeshGeneration {

namespace {

// 0 stands for no limit, which covers a missing problem and a limit of zero or below.
int cell_limit(const PDEData* pd) {
    return pd && pd->cell_limit > 0 ? pd->cell_limit : 0;
}

} // namespace

void check_cell_estimate(const CompMesh& mesh, double measure, const DomainContext& ctx) {
    const int limit = cell_limit(ctx.problem);
    const double h = mesh.domain ? mesh.domain->default_cell : 0;
    // Written as negated comparisons so that a NaN size or measure also skips the check.
    if (limit <= 0 || !(h > 0) || !(measure > 0)) return;
    // Equilateral triangles of side h cover 0.433 h^2 each; a little less is
    // counted, since the generator's cells are not all of the largest size.
    const double cells = mesh.dim == 1 ? measure / h : 2 * measure / (h * h);
    if (!(cells > limit)) return;
    char text[600];
    std::snprintf(text, sizeof text,
                  "The mesh would need at least %.4g cells (a domain %s of %g with cells of "
                  "size %g), more than the cell limit %d.\nRaise SELECT CELL_LIMIT or lower NGRID.",
                  cells, mesh.dim == 1 ? "length" : "area", measure, h, limit);
    if (ctx.problem) ctx.problem->log_line((std::string(text) + "\n").c_str());
    Fatal_Error(text);
}

void check_cell_count(const CompMesh& mesh, PDEData* problem) {
    const int limit = cell_limit(problem);
    if (limit <= 0 || mesh.ncells <= limit) return;
    char text[400];
    std::snprintf(text, sizeof text,
                  "Mesh generation stopped at %d cells, more than the cell limit %d.\nRaise "
                  "SELECT CELL_LIMIT or lower NGRID or the mesh density.",
                  mesh.ncells, limit);
    if (problem) problem->log_line((std::string(text) + "\n").c_str());
    Fatal_Error(text);
}

int grid1d(CompMesh& mesh, const DomainContext& ctx) {
    TRACE_FN("MeshGeneration::grid1d");
    if (!mesh.domain) Exec_Error("The one-dimensional grid step of a mesh without a domain");
    SizeFeatures(*mesh.domain, ctx).build_features(ctx.ngrid(), 0);
    double length = 0;
    // Dead edges add nothing, and the absolute value keeps a negative length from cancelling
    // another edge's.
    for (int e = 1; e <= mesh.domain->edges.count; e++)
        if (const Edge* edge = mesh.domain->edges[e]; edge && edge->live())
            length += std::fabs(edge->length);
    check_cell_estimate(mesh, length, ctx);
    // Joints get their nodes first because the edge rows start and end on them; oned_cells then
    // reads those rows.
    mesh.assign_joint_nodes();
    grid_edges(mesh, 0, ctx);
    oned_cells(mesh);
    return gridded;
}

} // namespace MeshGeneration
