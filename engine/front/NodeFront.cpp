/*
 * Sets up the working front mesh for a generator, ties it to the target mesh and domain, and maps
 * surface points into a plane for drawing and progress display. set_mapping has to run before the
 * mapped drawing calls, because the plane axes start as zero vectors and would send each point to
 * (0,0). plot_frame and show_progress read the target mesh as it stands at the moment of the call.
 */
#include "front/NodeFront.h"

#include <cmath>

#include "canvas/Drawing.h"
#include "domain/Domain.h"
#include "mesh/CompMesh.h"
#include "problem/PDEData.h"
#include "runtime/UIServices.h"

FrontSettings front_settings;

namespace {

DPoint3 unit(const DPoint3& a) {
    const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0 ? DPoint3{a.x / l, a.y / l, a.z / l} : a;
}

} // namespace

NodeFront::NodeFront(PDEData* pd, CompMesh& m, Domain* d, bool node_boxes, double default_cell,
                     double aspect)
    : problem(pd), domain(d), mesh(m) {
    size_features.name = "size_features";
    front = std::make_unique<FrontMesh>(pd, node_boxes, pd ? pd->REJECT_FACELINK != 0 : true, 1.75,
                                        0.0);
    // The factor is read once here, so front_settings must hold its final value before
    // construction.
    front->acceptance_factor = front_settings.exclude_range;
    front->target = &m;
    front->front_domain = d;
    front->owner_thread = m.owner_thread;
    front->keepscale = 1;
    front->set_element(1, 1, 1);
    if (d) {
        default_cell_size = d->default_cell;
        aspect_value = pd ? pd->ASPECT : aspect;
    } else {
        default_cell_size = default_cell;
        aspect_value = aspect;
    }
    thread_index = pd ? pd->thread_number : m.owner_thread;
}

NodeFront::~NodeFront() = default;

void NodeFront::set_mapping(const DPoint3& n, const DPoint3& v) {
    plane_normal = unit(n);
    plane_v = unit(v);
    const DPoint3 &N = plane_normal, &V = plane_v;
    // With n = (0,0,1) and v = (0,1,0) this gives u = (1,0,0), so a mapped point is plain (x, y).
    plane_u = {N.z * V.y - N.y * V.z, N.x * V.z - N.z * V.x, N.y * V.x - N.x * V.y};
}

void NodeFront::mapped_line(Drawing& d, const DPoint3& a, const DPoint3& b) const {
    d.line_points(mapped_point(a), mapped_point(b));
}

void NodeFront::mapped_cell(Drawing& d, const DPoint3& a, const DPoint3& b, const DPoint3& c,
                            int fill, int edge) const {
    const DPoint2 p = mapped_point(a), q = mapped_point(b), r = mapped_point(c);
    d.fill_triangle(p, q, r, fill, edge, 7);
}

void NodeFront::plot_frame(Drawing& d, int region) const {
    // The box starts inverted, so the first node found replaces both corners.
    DPoint2 lo = {1e300, 1e300}, hi = {-1e300, -1e300};
    bool seen = false;
    const int first = region > 0 ? region : 1;
    const int last = region > 0 ? region : mesh.borderfeatures.length();
    for (int r = first; r <= last && r <= mesh.borderfeatures.length(); r++) {
        const LDVector& list = mesh.borderfeatures[r];
        for (int i = 1; i <= list.len; i++) {
            const int n = list.key[i];
            if (n < 1 || n > mesh.nnodes) continue;
            const DPoint2 p = mapped_point(mesh.pos.elem[n]);
            lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y)};
            hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y)};
            seen = true;
        }
    }
    if (!seen) return;
    d.select_list(1);
    d.set_window_framed(DRect2{lo.x, lo.y, hi.x, hi.y}, 0, true, "X", "Y");
    d.refresh();
}

void NodeFront::show_progress() {
    const double percent = area_total > 0 ? mesh.totalmeasure * 100 / area_total : 0;
    // The stored percentage is truncated: after 41.7 it holds 41, so the next update comes at 42
    // or above. The interrupt poll below is skipped along with the gauge.
    if (percent - last_percent < 1) return;
    mesh.test_interrupt();
    last_percent = (int)percent;
    if (problem) ui_services().progress_update(problem->gauge, last_percent);
}
