/*
 * Shows a mesh or a domain in the problem's status drawing and remembers the view so that it can
 * be drawn again. status_mesh and status_domain replace the record in pd.status_view, and then,
 * like redraw_status_mesh, go through draw_view, the caption and show. A three-dimensional view
 * also keeps its built faces or wire, which turn_status_view draws from the current view point
 * without going back to the mesh or domain. The view point is kept outside the record, so a new
 * view does not reset it.
 */
#include "fieldplots/StatusView.h"

#include "canvas/Drawing.h"
#include "canvas/SurfaceFaceSet.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
#include "exports/DoPlot.h"
#include "fieldplots/MeshViews.h"
#include "geometry/DomainContext.h"
#include "geometry/DomainPictures.h"
#include "lists/PageList.h"
#include "lists/TaskThread.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/NamedMutex.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "style/Palette.h"

namespace DoPlot {

namespace {

// Holds the pointers that the problem returns, without copying the text. The array form suits the
// calls that take three names, and a temporary lasts until such a call returns.
struct CoordinateNames {
    const char* names[3];
    explicit CoordinateNames(const PDEData& pd)
        : names{pd.coordinate_name(1), pd.coordinate_name(2), pd.coordinate_name(3)} {}
};

// The marked point of a domain view.
void mark(Drawing& d, const PDEData::StatusView& v) {
    if (!v.marked) return;
    d.text_center(0.5, 0.5);
    d.text_color(palette_red, false);
    if (v.kind == 3) {
        d.set_font(50, 0, 0);
        d.text_3d(v.point, "X");
    } else {
        d.set_font(40, 0, 0);
        d.text_at({v.point.x, v.point.y}, "X");
    }
    // Puts the text alignment back to 0, 0, since the centring would otherwise carry over to later
    // text.
    d.text_center(0, 0);
}

// The remembered view drawn from its mesh or domain into the status drawing's
// main list; a three-dimensional view keeps what it drew for the rotations.
// domain_pen is the pen of the domain's edges under a two-dimensional mesh (0 by
// region).
void draw_view(PDEData& pd, Drawing& d, int domain_pen) {
    // Expects the record to be filled in already and its domain or mesh to exist, as both are
    // dereferenced without a check; the callers see to that.
    PDEData::StatusView& v = pd.status_view;
    const CoordinateNames axes(pd);
    d.select_list(1);
    if (v.domain) {
        const Domain& dom = *pd.domain;
        if (v.kind == 3) {
            v.wire = std::make_shared<DomainWire>(show_3d_domain(pd, d, pd.status_view_point, dom));
        } else {
            DomainContext ctx;
            ctx.problem = &pd;
            const DomainPictures pictures(dom, ctx);
            pictures.frame_domain(d);
            pictures.show_domain(d, -1, false);
        }
        mark(d, v);
        return;
    }
    CompMesh& m = *v.mesh;
    if (v.kind == 3) {
        auto set = std::make_shared<SurfaceFaceSet>();
        Evaluator e;
        show_3d_mesh(d, *set, m, pd.status_view_point, e, axes.names, true, true, v.region, v.layer,
                     v.count, v.fixed, v.cull);
        // Kept only after drawing, for turn_status_view. The set is new for each drawing, so
        // nothing from an earlier mesh stays in it.
        v.faces = std::move(set);
        return;
    }
    // Brings the bounds up to date before the box is read from them.
    m.mesh_bounds();
    const DRect2 box = {m.bounds[0].x, m.bounds[0].y, m.bounds[1].x, m.bounds[1].y};
    m.show_mesh(d, box, pd.coordinate_name(1), pd.coordinate_name(2), m.cellreg, pd.PAINTGRID != 0);
    // The domain's edges go on top of the mesh, and only for a two-dimensional domain; a flat view
    // of a mesh from another domain gets none.
    if (m.domain && m.domain->dimension == 2) {
        DomainContext ctx;
        ctx.problem = &pd;
        DomainPictures(*m.domain, ctx).show_domain(d, domain_pen, false);
    }
}

// The caption at a normalised position of the main list, left-aligned.
void caption(Drawing& d, const std::string& text, double x, double y, double size) {
    if (text.empty()) return;
    d.select_list(1);
    // The unit extent makes x and y fractions of the picture, so 0.05, 0.95 is near the top left.
    // It replaces the extent used for the view, so the caption comes after the drawing.
    d.set_extent(0, 0, 1, 1, false);
    d.text_color(palette_black, false);
    d.set_font(size, 0, 0);
    d.text_center(0, 1);
    d.text_xy(x, y, text.c_str());
    d.text_center(0, 0);
}

// The view's caption where its first drawing put it: a mesh's at the top left, a
// domain's a little larger and further in.
void caption(Drawing& d, const PDEData::StatusView& v) {
    if (v.domain)
        caption(d, v.message, 0.1, 1, 60);
    else
        caption(d, v.message, 0.05, 0.95, 50);
}

void show(PDEData& pd, Drawing& d) {
    ui_services().setrotatable(pd.plot_panel, 0, pd.status_view.kind == 3);
    d.set_pane_kind(2);
    // The lists are swapped on the task thread when that call accepts the work, and here when it
    // returns false. Either way the refresh follows.
    if (!run_on_task_thread(swaplists_task, d.page_list, 0, nullptr, 0, "FDrawing::swap_redraw"))
        d.page_list->swap_lists();
    d.refresh();
}

// A new view replaces the remembered one; the first looks from the script's view
// point, and rotations move it from there.
PDEData::StatusView& fresh_view(PDEData& pd) {
    PDEData::StatusView& v = pd.status_view;
    // Kind 0 means that no view has been shown yet. The test has to come before the record is
    // reset, because the reset would make every view look like the first.
    if (v.kind == 0) pd.status_view_point = pd.default_view;
    v = PDEData::StatusView();
    return v;
}

} // namespace

void status_mesh(PDEData& pd, CompMesh& m, int kind, const char* message, int region, int layer,
                 int count, int fixed, bool cull) {
    TRACE_FN("DoPlot::status_mesh");
    Drawing* d = pd.status_drawing.get();
    if (!d) return;
    // Kind 0 takes the mesh's own dimension, and a one-dimensional view is not drawn. After that,
    // 3 stays 3 and any other value becomes 2.
    if (kind == 0) kind = m.dim;
    if (kind == 1) return;
    PlotLock hold(pd, "status_mesh");
    PDEData::StatusView& v = fresh_view(pd);
    // Only the address is kept, so redraw_status_mesh compares it with the problem's current mesh
    // before using it.
    v.mesh = &m;
    v.kind = kind == 3 ? 3 : 2;
    v.message = message ? message : "";
    v.region = region;
    v.layer = layer;
    v.count = count;
    v.fixed = fixed;
    v.cull = cull;
    draw_view(pd, *d, -1);
    caption(*d, v);
    show(pd, *d);
}

// A null text gives no caption and a null point no mark. The point is copied, so the caller's need
// not outlive the call.
void status_domain(PDEData& pd, const char* text, const DPoint3* point) {
    TRACE_FN("DoPlot::status_domain");
    Drawing* d = pd.status_drawing.get();
    if (!d || !pd.domain) return;
    PlotLock hold(pd, "status_mesh");
    PDEData::StatusView& v = fresh_view(pd);
    v.domain = true;
    v.kind = pd.domain->dimension == 3 ? 3 : 2;
    v.message = text ? text : "";
    v.marked = point != nullptr;
    if (point) v.point = *point;
    draw_view(pd, *d, -1);
    caption(*d, v);
    show(pd, *d);
}

void redraw_status_mesh(PDEData& pd) {
    TRACE_FN("DoPlot::redraw_status_mesh");
    Drawing* d = pd.status_drawing.get();
    if (!d) return;
    PlotLock hold(pd, "status_mesh");
    const PDEData::StatusView& v = pd.status_view;
    // A mesh the problem no longer holds is not drawn.
    if (v.domain ? !pd.domain : !v.mesh || v.mesh != pd.mesh.get()) return;
    // The remembered view point is used as it stands, so a redraw keeps the rotation. The domain's
    // edges under a flat mesh are drawn in light grey here, where the first drawing passes -1.
    draw_view(pd, *d, palette_gray90);
    caption(*d, v);
    show(pd, *d);
}

void turn_status_view(PDEData& pd) {
    TRACE_FN("DoPlot::turn_status_view");
    Drawing* d = pd.status_drawing.get();
    const PDEData::StatusView& v = pd.status_view;
    // Needs a three-dimensional view whose wire or faces were kept by draw_view; a flat view, or
    // none at all, leaves the drawing untouched.
    if (!d || v.kind != 3 || !(v.domain ? (bool)v.wire : (bool)v.faces)) return;
    d->select_list(1);
    if (v.domain) {
        DomainPictures::draw_wire(*d, *v.wire, pd.status_view_point, CoordinateNames(pd).names);
        mark(*d, v);
    } else {
        draw_face_set(*d, *v.faces, pd.status_view_point, v.cull);
    }
    caption(*d, v);
    show(pd, *d);
}

// Returns the wire it has drawn, so that the caller can keep it and draw it again from another
// view point without rebuilding it from the domain.
DomainWire show_3d_domain(PDEData& pd, Drawing& d, ViewPoint& view, const Domain& d3) {
    DomainWire w = DomainPictures::layer_wire(d3, d.style);
    d.select_list(1);
    DomainPictures::draw_wire(d, w, view, CoordinateNames(pd).names);
    return w;
}

} // namespace DoPlot
