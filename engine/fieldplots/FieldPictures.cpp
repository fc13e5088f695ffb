// The drawing steps of surface (7), vector (8) and plane GRID (3) plots, and the
// text exports of surface and vector plots.
#include "fieldplots/FieldPictures.h"

#include <cstdio>
#include <memory>

#include "canvas/SurfaceFaceSet.h"
#include "contours/ContourPlots.h"
#include "contours/PlaneExport.h"
#include "evaluation/Evaluator.h"
#include "exports/PointValues.h"
#include "fieldplots/FieldPlotParts.h"
#include "fieldplots/MeshViews.h"
#include "mesh/CompMesh.h"
#include "plotrecords/Plot.h"
#include "plotrecords/PlotBase.h"
#include "plotrecords/PlotHooks.h"
#include "plotrecords/PlotKinds.h"
#include "problem/PDEData.h"
#include "runtime/ExecError.h"
#include "runtime/TraceStack.h"
#include "trees/ScriptError.h"

namespace {

// A picture is framed, drawn on a plot mesh and shown (plot scheduling records it in
// the graphics file); without those the plot is logged once as not drawn (its text
// export is still written).
bool can_draw(Plot& p) {
    // Both conditions are needed: framing for the picture itself, and the validate hook for the
    // plot mesh that domain_ready asks for next.
    if (Plot::framing_available() && plot_hooks.meshes.validate) return true;
    p.log_not_drawn();
    return false;
}

// Validates the domain's plot mesh; false (after the empty picture) when there is none.
bool domain_ready(Plot& p, Evaluator* e1) {
    // A missing evaluator, base or mesh is an execution error, unlike a domain without a plot
    // mesh: there the empty picture is already made, so the caller just returns.
    PDEData& pd = *p.problem;
    if (!e1 || !p.base || !pd.mesh) Exec_Error("Plot without its domain, mesh or evaluator");
    p.base->served = &p;
    if (p.base->validate_plotmesh(*pd.mesh, *e1)) return true;
    p.empty_plot();
    return false;
}

// The plot window: the domain's data extent with the data-window flag, else its box.
void set_window(Plot& p) {
    const PlotBase& b = *p.base;
    double* w = p.window;
    // The data extent counts only when it has a positive width; a flagged plot with an empty
    // extent falls back to the box.
    if (p.data_window && b.data_rect[2] > b.data_rect[0]) {
        for (int i = 0; i < 4; i++)
            w[i] = b.data_rect[i];
    } else {
        // The window holds low x, low y, high x, high y, so the z entries 2 and 5 of the box are
        // skipped.
        w[0] = b.box[0], w[1] = b.box[1], w[2] = b.box[3], w[3] = b.box[4];
    }
}

// Closes a picture whose drawing is complete: the labels must be in before it is shown, and the
// bitmap check comes last, for recorded pictures.
void finish(Plot& p, bool record, Evaluator* e1) {
    p.plot_labels(true, e1);
    p.show_picture();
    if (record) p.check_bmp();
}

// A height field of the plot's expression drawn by picture (SURFACE, GLSURFACE).
void height_picture(Plot& p, bool record, Evaluator* e1,
                    void (Plot::*picture)(const DVector&, int)) {
    // The order matters: can_draw must pass before domain_ready touches the plot mesh. Either one
    // has already dealt with its own failure, by the log line or the empty picture.
    if (!can_draw(p) || !domain_ready(p, e1)) return;
    p.data.resize(1);
    // An existing range is kept, so limits set earlier reach the build; mesh_picture starts from
    // fresh ranges instead.
    if (p.ranges.empty()) p.ranges.resize(1);
    p.integrals.resize(1, 1);
    // A failed build ends in plot_crash and skips finish, so no labels are added and no bitmap
    // check is made here.
    if (!ContourPlots::build_contour_data(*p.base, 1, p.data[0], p.ranges[0], *e1, false)) {
        p.plot_crash();
        return;
    }
    // The window must be set before the picture step runs, because glsurface_plot scales its
    // heights by the window's width.
    set_window(p);
    if (p.integrate) p.integrals[1] = ContourPlots::integrate_2dplot(p, p.data[0]);
    // The picture step gets a copy of the levels, separate from the plot's own list. A count of 0
    // tells it to use them: three given levels pass 0, an empty list passes p.contours.
    DVector given;
    given.copy(p.levels);
    (p.*picture)(given, p.levels.length() > 0 ? 0 : p.contours);
    finish(p, record, e1);
}

void surface_picture(Plot& p, bool record, Evaluator* e1, Evaluator*) {
    TRACE_FN("SurfacePlot::do_plot");
    height_picture(p, record, e1, &Plot::surface_plot);
}

void vector_picture(Plot& p, bool record, Evaluator* e1, Evaluator*) {
    TRACE_FN("VectorPlot::do_plot");
    if (!can_draw(p) || !domain_ready(p, e1)) return;
    PlotBase& b = *p.base;
    set_window(p);
    if (p.ranges.empty()) p.ranges.resize(1);
    DPoint2Vector vectors, arrows;
    // The node vectors and their range are built first; the arrow points, cells and steps are then
    // read from the same base. The arrows list is local and is dropped on return.
    b.build_vector_data(*p.problem->mesh, vectors, p.ranges[0], p, *e1);
    p.vector_plot(p.window, p.ranges[0], vectors, b.arrow_points, b.arrow_cells, b.arrow_steps[0],
                  b.arrow_steps[1], p.contours, &arrows);
    finish(p, record, e1);
}

void mesh_picture(Plot& p, bool record, Evaluator* e1, Evaluator*) {
    TRACE_FN("MeshPlot::do_plot");
    if (!can_draw(p) || !domain_ready(p, e1)) return;
    p.data.resize(2);
    // Two fields are built, one for each coordinate of the drawn grid. k counts from 1 for the
    // expression, while data and ranges count from 0. If either build fails the plot crashes as a
    // whole, since a grid needs both.
    p.ranges.assign(2, PlotRange{});
    for (int k = 1; k <= 2; k++)
        if (!ContourPlots::build_contour_data(*p.base, k, p.data[(size_t)k - 1],
                                              p.ranges[(size_t)k - 1], *e1, false)) {
            p.plot_crash();
            return;
        }
    const PlotBase& b = *p.base;
    // The grid is framed by the domain's box even when the data-window flag is set, so set_window
    // is not used here.
    p.window[0] = b.box[0], p.window[1] = b.box[1], p.window[2] = b.box[3], p.window[3] = b.box[4];
    p.mesh_plot(p.window, p.data[0], p.data[1], p.ranges[0], p.ranges[1]);
    finish(p, record, e1);
}

// The title lines with the view description into the side legend (the line then
// dropped again).
void view_legend(Plot& p) {
    BString line;
    Plot::view_string(line, p.view);
    // The length before the append is restored after the legend is drawn; otherwise every redraw
    // would add one more view line to the titles.
    const int kept = p.titles.length;
    p.titles.append(line);
    p.drawing.select_list(2);
    const DVector no_levels;
    p.drawing.level_legend(no_levels, false, false, false, 0, 0, &p.titles, 0);
    p.titles.resize(kept, p.titles.capacity);
    // Main list 1 is selected again so that later drawing does not land in the side legend.
    p.drawing.select_list(1);
}

// The three-dimensional pictures work on the computational mesh itself and need no plot mesh. The
// checks here also cover e1 and p.base, which the callers dereference afterwards, so this call has
// to come first.
CompMesh& mesh_of(Plot& p, Evaluator* e1) {
    PDEData& pd = *p.problem;
    if (!e1 || !p.base || !pd.mesh) Exec_Error("Plot without its domain, mesh or evaluator");
    return *pd.mesh;
}

// Kind 4: the whole mesh of a two-dimensional problem seen in three dimensions.
void mesh_view_picture(Plot& p, bool, Evaluator* e1, Evaluator*) {
    TRACE_FN("MeshPlot::do_plot");
    if (!Plot::framing_available()) {
        p.log_not_drawn();
        return;
    }
    CompMesh& m = mesh_of(p, e1);
    const PDEData& pd = *p.problem;
    // The face set is created on first use and stays with the plot, so a redraw uses the same
    // object.
    if (!p.faces) p.faces = std::make_unique<SurfaceFaceSet>();
    p.drawing.style = &p.style;
    const char* names[3] = {pd.coordinate_name(1), pd.coordinate_name(2), pd.coordinate_name(3)};
    // Painting by region can be asked for by the plot or by its base; either one is enough.
    const bool by_region = p.paint_regions || p.base->paint_regions;
    DoPlot::show_3d_mesh(p.drawing, *p.faces, m, p.view, *e1, names, p.paint || p.grid_paint,
                         by_region, 0, 0, 0, 0, false);
    p.show_picture();
}

// Kind 5: the boundary surface of a three-dimensional problem's plot domain.
void mesh_surface_picture(Plot& p, bool record, Evaluator* e1, Evaluator*) {
    TRACE_FN("MeshPlot::do_plot");
    if (!Plot::framing_available()) {
        p.log_not_drawn();
        return;
    }
    CompMesh& m = mesh_of(p, e1);
    // A domain that yields no surface gives the empty picture, without labels or view legend.
    if (!DoPlot::show_plot_surface(m, p, *e1)) {
        p.empty_plot();
        return;
    }
    p.plot_labels(true, e1);
    view_legend(p);
    p.show_picture();
    if (record) p.check_bmp();
}

void glmesh_picture(Plot& p, bool record, Evaluator* e1, Evaluator*) {
    TRACE_FN("GLMeshPlot::do_plot");
    if (!Plot::framing_available()) {
        p.log_not_drawn();
        return;
    }
    CompMesh& m = mesh_of(p, e1);
    MeshFaceList faces;
    DoPlot::surface_list(m, faces, p.base->regions, p.base->layers);
    // The cast relies on install putting this function in the glmesh slot alone: a plot arriving
    // here must be a GLMeshPlot.
    static_cast<GLMeshPlot&>(p).glmesh_plot(faces, *e1);
    p.plot_labels(true, e1);
    view_legend(p);
    p.show_picture();
    if (record) p.check_bmp();
}

void glcontour_picture(Plot& p, bool record, Evaluator* e1, Evaluator*) {
    TRACE_FN("GLContourPlot::do_plot");
    if (!Plot::framing_available()) {
        p.log_not_drawn();
        return;
    }
    CompMesh& m = mesh_of(p, e1);
    const PlotBase& b = *p.base;
    // A deformation needs its three expressions together. The error is placed at the first one
    // given: with only the second present, it points there. Plot::glcontour_plot would otherwise
    // draw such a mesh undistorted.
    if (b.has_deformation() && !(b.deform[0] && b.deform[1] && b.deform[2])) {
        const Tree* given = b.deform[0] ? b.deform[0] : b.deform[1] ? b.deform[1] : b.deform[2];
        script_error_at(given, "Must provide X, Y, and Z expressions for distorted grid!");
    }
    MeshFaceList faces;
    DoPlot::surface_list(m, faces, b.regions, b.layers);
    // As for height fields, a count of 0 means that the given levels are used.
    p.glcontour_plot(faces, *e1, p.levels, p.levels.length() > 0 ? 0 : p.contours);
    p.plot_labels(true, e1);
    p.show_picture();
    if (record) p.check_bmp();
}

void glsurface_picture(Plot& p, bool record, Evaluator* e1, Evaluator*) {
    TRACE_FN("GLSurfacePlot::do_plot");
    height_picture(p, record, e1, &Plot::glsurface_plot);
}

void surface_export(Plot& p, Evaluator* e) {
    if (!e) Exec_Error("Surface plot export without an evaluator");
    PlaneExport::print_plot_data(p, *e);
}

void vector_export(Plot& p, Evaluator* e) {
    if (!e) Exec_Error("Vector plot export without an evaluator");
    double box[4];
    PlaneExport::export_window(p, *e, box);
    PlaneExport::print_2dplotx(
        p, box, 2, *e, [&p](CompMesh& m, Evaluator& ev, int c, DVector& out) {
            // The expression is chosen by the region of cell c, so a plot with regional
            // expressions exports the right one in each cell. The two columns are the vector's x
            // and y, or the real and imaginary parts of a complex value.
            const DPoint2 v =
                FieldPlotParts::vector_value(ev, PointValues::expression(p, 1, m.cellreg[c]));
            out.resize(2, 2);
            out[1] = v.x;
            out[2] = v.y;
        });
}

} // namespace

namespace FieldPictures {

// The signatures match the slot type, so a picture is reached through its plot kind alone. A new
// kind needs its own entry here.
void install() {
    plot_hooks.picture[plot_kind::surface] = surface_picture;
    plot_hooks.picture[plot_kind::vector] = vector_picture;
    plot_hooks.picture[plot_kind::mesh2d] = mesh_picture;
    plot_hooks.picture[plot_kind::mesh3dview] = mesh_view_picture;
    plot_hooks.picture[plot_kind::mesh3d] = mesh_surface_picture;
    plot_hooks.picture[plot_kind::glmesh] = glmesh_picture;
    plot_hooks.picture[plot_kind::glcontour] = glcontour_picture;
    plot_hooks.picture[plot_kind::glsurface] = glsurface_picture;
}

void install_exports() {
    plot_hooks.kind_text_export[plot_kind::surface] = surface_export;
    plot_hooks.kind_text_export[plot_kind::vector] = vector_export;
    // A GL surface is the same plane height field as a surface plot, so the two share one export.
    plot_hooks.kind_text_export[plot_kind::glsurface] = surface_export;
}

} // namespace FieldPictures
