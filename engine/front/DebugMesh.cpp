// Debug pictures of mesh pieces: a three-dimensional view of a box around
// the piece from the problem's view point, the cells drawn side by side or
// leg by leg with node labels, the piece's own lines in colour, the title on
// top; recorded in the run's graphics file as a group of one picture.
#include "front/DebugMesh.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "canvas/Drawing.h"
#include "containers/Bounds.h"
#include "containers/DRect.h"
#include "containers/PointOps.h"
#include "front/FrontMesh.h"
#include "lists/PageList.h"
#include "lists/TaskThread.h"
#include "mesh/CoreMesh.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"
#include "runtime/UIServices.h"
#include "style/Palette.h"
#include "style/PlotStyle.h"
#include "style/ViewPoint.h"

using namespace point_ops;

namespace debug_mesh {

namespace {

// One picture: the frame of a box, then lines and labels, then the record.
class Picture {
public:
    Picture(CoreMesh& m, const char* title, int options)
        : mesh(m), front(dynamic_cast<FrontMesh*>(&m)), text(title ? title : ""), opts(options) {
        box.clear();
    }

    void include(const DPoint3& p, double margin = 0) {
        box.include({p.x - margin, p.y - margin, p.z - margin});
        box.include({p.x + margin, p.y + margin, p.z + margin});
    }

    // Draws nothing when the box has no extent, or without a problem (whose
    // graphics file and view point the picture takes).
    bool begin() {
        box.update();
        pd = static_cast<PDEData*>(mesh.problem);
        if (!pd || !(box.size.x > 0 || box.size.y > 0 || box.size.z > 0)) return false;
        drawing = std::make_unique<Drawing>(nullptr, &style);
        Drawing& d = *drawing;
        // The box enlarged by a tenth about its centre.
        Bounds shown;
        shown.clear();
        const DPoint3 c = mul(add(box.min, box.max), 0.5);
        shown.include(add(c, mul(sub(box.min, c), 1.1)));
        shown.include(add(c, mul(sub(box.max, c), 1.1)));
        shown.update();
        ViewPoint view = pd->default_view;
        view.eye_position(shown, true);
        d.select_list(1);
        d.set_3d_window(shown, 0, false, false, 1);
        d.set_viewpoint(view);
        const DRect3 frame = {shown.min.x, shown.min.y, shown.min.z,
                              shown.max.x, shown.max.y, shown.max.z};
        d.draw_3d_axes(frame, pd->coordinate_name(1), pd->coordinate_name(2),
                       pd->coordinate_name(3), false);
        d.set_font(40, 0, 0);
        d.text_center(0.5, 0.5);
        return true;
    }

    bool inside(const DPoint3& p) const {
        return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y &&
               p.z >= box.min.z && p.z <= box.max.z;
    }

    void line(const DPoint3& a, const DPoint3& b, int colour) {
        drawing->pen_color(colour);
        drawing->line_3d(a, b);
    }
    void node_label(int n, int colour) {
        char s[32];
        if ((opts & parent_labels) && front && n <= front->parent.length())
            snprintf(s, sizeof s, "%d(%d)", n, front->parent[n]);
        else
            snprintf(s, sizeof s, "%d", n);
        drawing->text_color(colour, false);
        drawing->text_3d(mesh.pos.elem[n], s);
    }

    // The cells with a node in the box: triangles side by side (each side once,
    // by the cell whose neighbour across it has a lower number or none, with
    // its first node's label), tetrahedra leg by leg.
    void shell(int colour) {
        for (int c = 1; c <= mesh.ncells; c++) {
            if (!mesh.is_live_cell(c)) continue;
            bool near = false;
            for (int k = 1; k <= mesh.vertices && !near; k++)
                near = inside(mesh.pos.elem[mesh.nodix(c, k)]);
            if (!near) continue;
            if (mesh.vertices == 3) {
                for (int k = 1; k <= 3; k++) {
                    const int across = mesh.nabor(c, k);
                    if (across > c) continue;
                    int a, b;
                    mesh.cell_side_nodes(c, k, a, b);
                    line(mesh.pos.elem[a], mesh.pos.elem[b], colour);
                    node_label(a, palette_black);
                }
            } else if (mesh.vertices == 4) {
                for (int k = 1; k <= 6; k++) {
                    int a, b;
                    mesh.cell_leg_nodes(c, k, a, b);
                    line(mesh.pos.elem[a], mesh.pos.elem[b], colour);
                }
            }
        }
    }

    // The title on top, the picture into the run's graphics file; with a
    // pause, the interactive program asks to go on (the console asks nothing).
    void finish(bool pause, bool may_continue) {
        Drawing& d = *drawing;
        d.set_font(40, 0, 0);
        d.text_center(0, 0);
        d.text_color(palette_black, false);
        d.current->move(0, 0);
        d.current->print(text.c_str());
        // The built records to the front, as a shown picture has them.
        if (!run_on_task_thread(swaplists_task, d.page_list, 0, nullptr, 0, "DebugMesh::show"))
            d.page_list->swap_lists();
        pd->put_picture(d, text.c_str());
        if (pause && ui_services().pages_stay()) pd->pause_quit(text.c_str(), may_continue);
    }

    CoreMesh& mesh;
    FrontMesh* front;
    std::string text;
    int opts;
    Bounds box;
    PDEData* pd = nullptr;
    PlotStyle style;
    std::unique_ptr<Drawing> drawing;
};

void note(CoreMesh& m, const char* title) {
    fprintf(m.log_file(), "%s\n", title ? title : "");
}

} // namespace

void show_front(CoreMesh& m, const char* title, double scale_bar, bool pause, int options) {
    TRACE_FN_HINT("DebugMesh::show_front", m.owner_thread);
    note(m, title);
    Picture p(m, title, options);
    for (int n = 1; n <= m.nnodes; n++)
        if (m.is_live_node(n)) p.include(m.pos.elem[n]);
    if (!p.begin()) return;
    p.shell(palette_gray50);
    if ((options & normals) && m.vertices == 3)
        for (int c = 1; c <= m.ncells; c++) {
            if (!m.is_live_cell(c)) continue;
            const DPoint3 &a = m.pos.elem[m.nodix(c, 1)], &b = m.pos.elem[m.nodix(c, 2)],
                          &d = m.pos.elem[m.nodix(c, 3)];
            DPoint3 n = cross(sub(b, a), sub(d, a));
            const double twice = norm(n);
            if (!(twice > 0)) continue;
            n = mul(n, 1 / twice);
            const DPoint3 centre = mul(add(add(a, b), d), 1.0 / 3);
            const DPoint3 tip = add(centre, mul(n, 0.2 * std::sqrt(twice)));
            p.line(centre, tip, palette_green);
            p.drawing->text_color(palette_green, false);
            p.drawing->text_3d(tip, "x");
        }
    if (scale_bar > 0) p.line(p.box.min, add(p.box.min, {scale_bar, 0, 0}), palette_orange);
    p.finish(pause, true);
}

void show_node_links(CoreMesh& m, int n, const char* title, const DPoint3* target, bool pause) {
    TRACE_FN_HINT("DebugMesh::show_node_links", m.owner_thread);
    note(m, title);
    if (n < 1 || n > m.nnodes) return;
    const double s = m.nodescale.length() >= n ? m.nodescale.elem[n] : 0;
    Picture p(m, title, 0);
    p.include(m.pos.elem[n], s > 0 ? s : 1);
    if (!p.begin()) return;
    p.shell(palette_gray75);
    LVector ring;
    m.node_neighbours(ring, n);
    for (int i = 1; i <= ring.length(); i++) {
        p.line(m.pos.elem[n], m.pos.elem[ring[i]], palette_red);
        p.node_label(ring[i], palette_black);
    }
    p.node_label(n, palette_red);
    if (target) p.line(m.pos.elem[n], *target, palette_green);
    p.finish(pause, false);
}

void show_node_taco(CoreMesh& m, int a, int b, int c, int d, const char* title, bool pause,
                    int options) {
    TRACE_FN_HINT("DebugMesh::show_taco", m.owner_thread);
    note(m, title);
    const int nodes[4] = {a, b, c, d};
    Picture p(m, title, options);
    for (int v : nodes)
        if (v >= 1 && v <= m.nnodes)
            p.include(m.pos.elem[v], m.nodescale.length() >= v ? m.nodescale.elem[v] : 0);
    if (!p.begin()) return;
    p.shell(palette_gray75);
    auto P = [&](int v) -> const DPoint3& { return m.pos.elem[v]; };
    p.line(P(a), P(b), palette_red);
    p.line(P(d), P(b), palette_red);
    p.line(P(a), P(c), palette_red);
    p.line(P(d), P(c), palette_red);
    p.line(P(b), P(c), palette_magenta);
    p.line(P(a), P(d), palette_green);
    for (int v : nodes)
        if (!m.is_live_node(v)) p.node_label(v, palette_blue);
    p.finish(pause, false);
}

void show_cell_and_ask(CoreMesh& m, int c, int options, const char* title) {
    TRACE_FN_HINT("DebugMesh::show_cell_and_ask", m.owner_thread);
    note(m, title);
    if (c < 1 || c > m.ncells) return;
    Picture p(m, title, options);
    const double s = m.maxscale > 0 ? m.maxscale : 1;
    for (int k = 1; k <= m.vertices; k++)
        p.include(m.pos.elem[m.nodix(c, k)], s);
    if (!p.begin()) return;
    p.shell(palette_gray75);
    for (int k = 1; k <= (m.vertices == 4 ? 6 : 3); k++) {
        int a, b;
        if (m.vertices == 4)
            m.cell_leg_nodes(c, k, a, b);
        else
            m.cell_side_nodes(c, k, a, b);
        p.line(m.pos.elem[a], m.pos.elem[b], palette_red);
    }
    for (int k = 1; k <= m.vertices; k++)
        p.node_label(m.nodix(c, k), palette_red);
    p.finish(true, false);
}

} // namespace debug_mesh
