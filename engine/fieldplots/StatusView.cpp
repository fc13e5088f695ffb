#include "fieldplots/StatusView.h"

#include "canvas/Drawing.h"
#include "canvas/SurfaceFaceSet.h"
#include "domain/Domain.h"
#include "evaluation/Evaluator.h"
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

// The remembered view drawn into the status drawing's main list; domain_pen is
// the pen of the domain's edges under a two-dimensional mesh (0 by region).
void draw_view(PDEData& pd, Drawing& d, int domain_pen) {
    const PDEData::StatusView& v = pd.status_view;
    CompMesh& m = *v.mesh;
    d.select_list(1);
    if (v.kind == 3) {
        Evaluator e;
        SurfaceFaceSet set;
        const char* names[3] = {pd.coordinate_name(1), pd.coordinate_name(2),
                                pd.coordinate_name(3)};
        show_3d_mesh(d, set, m, pd.status_view_point, e, names, true, true, v.region, v.layer,
                     v.count, v.fixed, v.cull);
        return;
    }
    m.mesh_bounds();
    const DRect2 box = {m.bounds[0].x, m.bounds[0].y, m.bounds[1].x, m.bounds[1].y};
    m.show_mesh(d, box, pd.coordinate_name(1), pd.coordinate_name(2), m.cellreg, pd.PAINTGRID != 0);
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
    d.set_extent(0, 0, 1, 1, false);
    d.text_color(palette_black, false);
    d.set_font(size, 0, 0);
    d.text_center(0, 1);
    d.text_xy(x, y, text.c_str());
    d.text_center(0, 0);
}

void show(PDEData& pd, Drawing& d) {
    ui_services().setrotatable(pd.plot_panel, 0, pd.status_view.kind == 3);
    d.set_pane_kind(2);
    if (!run_on_task_thread(swaplists_task, d.page_list, 0, nullptr, 0, "FDrawing::swap_redraw"))
        d.page_list->swap_lists();
    d.refresh();
}

} // namespace

void status_mesh(PDEData& pd, CompMesh& m, int kind, const char* message, int region, int layer,
                 int count, int fixed, bool cull) {
    TRACE_FN("DoPlot::status_mesh");
    Drawing* d = pd.status_drawing.get();
    if (!d) return;
    if (kind == 0) kind = m.dim;
    if (kind == 1) return;
    MutexLocker hold(pd.plot_lock, "status_mesh", pd.thread_number);
    PDEData::StatusView& v = pd.status_view;
    // The first view looks from the script's view point; rotations move it.
    if (!v.mesh) pd.status_view_point = pd.default_view;
    v.mesh = &m;
    v.kind = kind == 3 ? 3 : 2;
    v.message = message ? message : "";
    v.region = region;
    v.layer = layer;
    v.count = count;
    v.fixed = fixed;
    v.cull = cull;
    draw_view(pd, *d, -1);
    caption(*d, v.message, 0.05, 0.95, 50);
    show(pd, *d);
}

void redraw_status_mesh(PDEData& pd) {
    TRACE_FN("DoPlot::redraw_status_mesh");
    Drawing* d = pd.status_drawing.get();
    // A mesh the problem no longer holds is not drawn.
    if (!d || !pd.status_view.mesh || pd.status_view.mesh != pd.mesh.get()) return;
    draw_view(pd, *d, palette_gray90);
    caption(*d, pd.status_view.message, 0.1, 1, 60);
    show(pd, *d);
}

} // namespace DoPlot
