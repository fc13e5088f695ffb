/*
 * Draws a domain for the debug and review pictures and collects the wire frame of a
 * three-dimensional one. Most pictures are framed first, then filled edge by edge, and show()
 * finally swaps the built lists in and redraws; a question or script error comes after that.
 * Without a drawing the picture is skipped, but the questions and errors still happen.
 * layer_wire() gathers lines and labels as plain data, so draw_wire() can draw them without the
 * domain.
 */
#include "geometry/DomainPictures.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "domain/Domain.h"
#include "canvas/Drawing.h"
#include "lists/DrawList.h"
#include "lists/PageList.h"
#include "lists/TaskThread.h"
#include "style/Palette.h"
#include "style/PlotStyle.h"
#include "style/ViewPoint.h"
#include "problem/PDEData.h"
#include "runtime/TraceStack.h"

namespace {

// The palette entries of the pictures.
constexpr int picture_default = palette_black;
// For periodic edges in marked pictures and for the marks of single points.
constexpr int picture_highlight = palette_red;
constexpr int picture_feature = palette_blue;

// Shows the finished drawing: its built lists swapped in on the task thread,
// then a redraw.  (Showing the pane enlarged is the GUI views' work; the
// console shows nothing.)
// An edge of a three-dimensional domain as a polyline: curves by 20 chords,
// the plan shape with the height between the ends.
std::vector<DPoint3> edge_points(const Edge& edge) {
    // A straight edge gives 2 points, other kinds 21 at equal steps of the edge's length: with
    // length 10, point 5 lies at 2.5.
    const DPoint3 &s = edge.start_point(), &t = edge.end_point();
    if (edge.kind == edge_line) return {s, t};
    std::vector<DPoint3> out(21);
    out[0] = s;
    // These two kinds are evaluated in space, so their z must not be replaced by the interpolation
    // below.
    const bool solid = edge.kind == edge_vline || edge.kind == edge_arc3;
    for (int k = 1; k <= 20; ++k) {
        const double at = edge.length * k / 20;
        DPoint3 q = solid ? edge.point_at_3d(at) : edge.point_at(at);
        // Between ends at z = 0 and z = 4, point 5 gets z = 1.
        if (!solid) q.z = s.z + (t.z - s.z) * k / 20;
        out[(size_t)k] = q;
    }
    return out;
}

// Only live joints count, so the box does not cover a curve that bulges beyond its end joints.
void include_joints(const Domain& d, Bounds& box) {
    for (int j = 1; j <= d.joints.count; ++j)
        if (const Joint* joint = d.joints[j]; joint && joint->live) box.include(joint->pos);
}

void show(Drawing& dr) {
    // When the task thread does not take the swap, it is done here, ahead of the redraw.
    if (!run_on_task_thread(swaplists_task, dr.page_list, 0, nullptr, 0, "Domain::show"))
        dr.page_list->swap_lists();
    dr.refresh();
}

} // namespace

DomainPictures::DomainPictures(const Domain& domain, const DomainContext& context)
    : d(domain), ctx(context) {}

// The pen is chosen by precedence: the feature colour, then a positive c, then the default. With
// marks on, a periodic edge overrides all three. Edges that are not live draw nothing, so callers
// may pass any edge number.
void DomainPictures::show_edge(Drawing& dr, int ei, int c, bool marks) const {
    const Edge& e = d.edges.at(ei);
    if (!e.live()) return;
    int pen = (e.flags & edge_feature) ? picture_feature : c > 0 ? c : picture_default;
    const bool periodic = e.periodic[0] > 0 || e.periodic[1] > 0;
    const DPoint3& s = e.start_point();
    const DPoint3& t = e.end_point();
    if (marks) {
        if (periodic) pen = picture_highlight;
        dr.set_font(70, 0, 0);
        dr.text_center(0.5, 0.5);
        dr.text_color(pen, false);
        dr.text_at({s.x, s.y}, "O");
        dr.text_at({t.x, t.y}, "O");
    }
    dr.pen_color(pen);
    // Kinds without a case, such as edge_vline, draw no line here, though their end marks are
    // already placed when marks are on.
    switch (e.kind) {
    case edge_line:
        dr.line(s.x, s.y, t.x, t.y);
        break;
    case edge_arc:
    case edge_erc: {
        const ArcShape& a = e.arc;
        // The start angle belongs to the arc's own frame, so the point is formed there and then
        // moved to the domain: radii 2 and 1 with start 0 give (2, 0) in the frame before
        // from_frame().
        DPoint2 from = a.from_frame(a.rx * std::cos(a.start), a.ry * std::sin(a.start));
        dr.arc(from, a.rx, a.ry, a.start, a.sweep, 0.03 * 2 * std::min(a.rx, a.ry), a.tilt);
        break;
    }
    case edge_cubic: {
        DPoint3 prev = s;
        for (int k = 1; k <= 10; ++k) {
            // The curve is drawn as 10 chords, each starting where the last one ended.
            DPoint3 q = e.point_at(e.length * k / 10);
            dr.line(prev.x, prev.y, q.x, q.y);
            prev = q;
        }
        break;
    }
    case edge_implicit: {
        const DPoint2Vector& points = e.implicit.traced(ei).points;
        // The first traced point only places the pen; an empty trace draws nothing.
        for (int k = 1; k <= points.length(); ++k)
            if (k == 1)
                dr.move_to(points[k]);
            else
                dr.draw_to(points[k]);
        break;
    }
    default:
        break;
    }
    if (marks && periodic) {
        DPoint3 mid = e.point_at(e.length / 2);
        dr.text_at({mid.x, mid.y}, "P");
    }
}

void DomainPictures::show_domain(Drawing& dr, int c, bool marks) const {
    const int n = d.regions.count;
    for (int r = 1; r <= n; ++r) {
        const Region& reg = *d.regions[r];
        // A negative c asks for a colour per region. An edge between two regions is then drawn
        // twice, and the region with the higher number leaves its colour on top.
        int colour = c < 0 ? PlotStyle::level_color(dr.style, r, n) : c;
        d.for_region_edges(reg, [&](int e) { show_edge(dr, std::abs(e), colour, marks); });
    }
}

void DomainPictures::show_region(Drawing& dr, int r, bool marks) const {
    const Region& reg = *d.regions[r];
    int colour = PlotStyle::level_color(dr.style, r, d.regions.count);
    dr.set_window_padded({reg.box.xmin, reg.box.ymin, reg.box.xmax, reg.box.ymax}, 0, true);
    dr.draw_frame("", "");
    for (int e = 1; e <= d.edges.count; ++e) {
        const Edge& edge = d.edges.at(e);
        // Selects by the side regions, so these must be set before the picture is made. An edge
        // between two regions appears in the picture of each.
        if (edge.side[0] == r || edge.side[1] == r) show_edge(dr, e, colour, marks);
    }
}

void DomainPictures::frame_domain(Drawing& dr) const {
    // The window comes from the stored bounds, not from the joints, so those bounds must be
    // current.
    const Bounds& b = d.tol.bounds;
    dr.set_window_framed({b.min.x, b.min.y, b.max.x, b.max.y}, 0, true, ctx.axis_title(1),
                         ctx.axis_title(2));
}

void DomainPictures::domain_review() const {
    TRACE_FN("Domain::domain_review");
    Drawing* dr = ctx.drawing;
    for (int r = 1; r <= d.regions.count; ++r) {
        const Region& reg = *d.regions[r];
        if (reg.kind != includereg) continue;
        // The number shown is the first of tag, base and number that is at least 1, ending with
        // number as it stands: tag 0, base 2 and number 5 show "Region 2".
        int shown = reg.tag >= 1 ? reg.tag : reg.base >= 1 ? reg.base : reg.number;
        std::string title = "Region " + std::to_string(shown);
        std::string pause = title;
        if (!reg.name.empty()) {
            title += std::string(" ") + reg.name.c_str();
            pause += std::string("\n") + reg.name.c_str();
        }
        if (dr) {
            dr->select_list(1);
            show_region(*dr, r, true);
            dr->text_center(0, 0);
            dr->current->move(0, 0);
            dr->current->print(title.c_str());
            show(*dr);
        }
        // Outside the test for a drawing, so a run without pictures still stops at each region.
        ctx.pause(pause.c_str(), true);
    }
    if (dr) {
        frame_domain(*dr);
        show_domain(*dr, -1, false);
        show(*dr);
    }
    ctx.pause("Domain Boundaries", true);
}

void DomainPictures::point_picture(const DPoint3& p, const char* mark, const char* message) const {
    TRACE_FN("Domain::point_picture");
    draw_point(p, mark);
    // Cleared before the pause, since the pause may end the run and not come back.
    ctx.clear_autotransfer();
    ctx.pause(message, false);
}

// Shared by both point pictures. The mark is drawn after the domain so that the edges do not cover
// it.
void DomainPictures::draw_point(const DPoint3& p, const char* mark) const {
    if (Drawing* dr = ctx.drawing) {
        frame_domain(*dr);
        show_domain(*dr, -1, true);
        dr->text_center(0.5, 0.5);
        dr->text_color(picture_highlight, false);
        dr->set_font(40, 0, 0);
        dr->text_at({p.x, p.y}, mark);
        show(*dr);
    }
}

void DomainPictures::point_picture_at(const DPoint3& p, const char* mark, const char* message,
                                      const TextLoc* at) const {
    TRACE_FN("Domain::point_picture");
    draw_point(p, mark);
    ctx.clear_autotransfer();
    // Comes last because it may leave as a script error; the picture is shown and the switch
    // cleared by then.
    ctx.pause_at(message, at);
}

void DomainPictures::show_dbdomain(const char* text, int n, const char* name, bool pause) const {
    TRACE_FN("DomainSpec::show_dbdomain");
    // A null or empty name is left out: "Layer", 2 and "top" give "Layer 2 'top' Domain", without
    // the name "Layer 2 Domain". The caption is built even without a drawing because the pause
    // shows it as well.
    const std::string caption = name && *name ? format_text("%s %d '%s' Domain", text, n, name)
                                              : format_text("%s %d Domain", text, n);
    if (Drawing* dr = ctx.drawing) {
        dr->select_list(1);
        frame_domain(*dr);
        show_domain(*dr, -1, false);
        const Bounds& b = d.tol.bounds;
        dr->set_font_angle(0);
        dr->text_center(0, 0);
        dr->text_at({b.min.x, b.min.y}, caption.c_str());
        show(*dr);
    }
    if (pause) ctx.pause(caption.c_str(), true);
}

void DomainPictures::show_3d(const std::vector<const Domain*>& domains, const DomainContext& ctx,
                             const char* caption, const DPoint3* mark) {
    TRACE_FN("Domain::show_3d");
    Drawing* dr = ctx.drawing;
    if (!dr) return;
    Bounds box;
    // The box must be cleared before the first point and updated after the last, as its size is
    // read next. The mark is included so that it stays in view even outside the domains.
    box.clear();
    for (const Domain* d : domains)
        include_joints(*d, box);
    if (mark) box.include(*mark);
    box.update();
    // Negated so that a NaN size returns too. A zero height passes, so a flat domain is still
    // drawn.
    if (!(box.size.x > 0) || !(box.size.y > 0)) return; // nothing to frame yet
    // A copy, so placing the eye does not alter the problem's default view.
    ViewPoint view = ctx.problem ? ctx.problem->default_view : ViewPoint();
    view.eye_position(box, true);
    dr->select_list(1);
    dr->set_3d_window(box, 0, false, false, 1);
    dr->set_viewpoint(view);
    const DRect3 frame = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
    dr->draw_3d_axes(frame, ctx.axis_title(1), ctx.axis_title(2), ctx.axis_title(3), false);
    for (const Domain* d : domains) {
        // At least 1, so the colour scale is not asked for zero levels.
        const int n = d->regions.count > 0 ? d->regions.count : 1;
        for (int e = 1; e <= d->edges.count; ++e) {
            const Edge& edge = d->edges.at(e);
            if (!edge.live()) continue;
            // The first region in the edge's list sets its colour; an edge with no region gets the
            // default pen, and the feature colour goes before both.
            const int region = edge.regions.length() > 0 ? edge.regions[1] : 0;
            dr->pen_color(edge.flags & edge_feature ? picture_feature
                          : region > 0              ? PlotStyle::level_color(dr->style, region, n)
                                                    : picture_default);
            const std::vector<DPoint3> points = edge_points(edge);
            for (size_t k = 1; k < points.size(); ++k)
                dr->line_3d(points[k - 1], points[k]);
        }
    }
    dr->set_font(40, 0, 0);
    dr->text_center(0, 0);
    dr->text_color(picture_default, false);
    dr->current->move(0, 0);
    dr->current->print(caption ? caption : "");
    if (mark) {
        dr->text_center(0.5, 0.5);
        dr->text_color(picture_highlight, false);
        dr->text_3d(*mark, "X");
    }
    show(*dr);
}

DomainWire DomainPictures::layer_wire(const Domain& d3, const PlotStyle* style) {
    TRACE_FN("DoPlot::show_3d_domain");
    DomainWire w;
    w.box.clear();
    include_joints(d3, w.box);
    w.box.update();
    // A domain without surfaces is treated as having one, so its edges are still collected.
    const int N = std::max(d3.surface_count, 1);
    auto label = [&w](const DPoint3& at, char kind, int n) {
        w.labels.push_back({at, kind + std::to_string(n)});
    };
    auto add = [&](const Edge& edge, int e, int level) {
        DomainWire::Line line;
        line.pen = PlotStyle::level_color(style, level, N);
        line.points = edge_points(edge);
        const DPoint3 &p = line.points[0], &q = line.points[1];
        // A straight edge has only its two ends, so the middle is computed; a curve has 21 points
        // and takes number 10, at half its length.
        label(edge.kind == edge_line ? DPoint3{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2}
                                     : line.points[line.points.size() / 2],
              'e', e);
        // p and q refer into line.points, so the label must be made before the line is moved away.
        w.lines.push_back(std::move(line));
    };
    // Edges are gathered surface by surface, and a sheet below 1 counts as surface 1.
    for (int k = 1; k <= N; ++k)
        for (int e = 1; e <= d3.edges.count; ++e) {
            const Edge& edge = d3.edges.at(e);
            if (edge.live() && edge.kind != edge_vline && std::max(edge.sheet, 1) == k)
                add(edge, e, k);
        }
    // N surfaces bound N - 1 layers: with N = 3 the vertical edges of layers 1 and 2 are taken,
    // and with N = 1 none.
    for (int k = 1; k < N; ++k)
        for (int e = 1; e <= d3.edges.count; ++e) {
            const Edge& edge = d3.edges.at(e);
            if (!edge.live() || edge.kind != edge_vline || edge.layer != k) continue;
            add(edge, e, k);
            label(edge.start_point(), 'j', edge.start);
            // End joints are labelled only in the last layer; in the layers below, the joint is
            // labelled as the start of the next layer's edge, which avoids doubled labels.
            if (k == N - 1) label(edge.end_point(), 'j', edge.end);
        }
    return w;
}

void DomainPictures::draw_wire(Drawing& dr, const DomainWire& w, ViewPoint& view,
                               const char* const names[3]) {
    // Returns before the drawing is touched, so an empty wire leaves its window and view as they
    // were.
    if (!(w.box.size.x > 0) || !(w.box.size.y > 0)) return;
    dr.set_3d_window(w.box, 0, true, true, 1.1);
    dr.set_viewpoint(view);
    dr.set_box(dr.plot, true);
    const Bounds& b = w.box;
    dr.draw_3d_axes({b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z}, names[0], names[1],
                    names[2], false);
    for (const DomainWire::Line& line : w.lines) {
        dr.pen_color(line.pen);
        for (size_t k = 1; k < line.points.size(); ++k)
            dr.line_3d(line.points[k - 1], line.points[k]);
    }
    dr.text_color(picture_default, false);
    dr.text_center(0.5, 0.5);
    // Labels follow all the lines, so no line is drawn over them.
    for (const DomainWire::Label& l : w.labels)
        dr.text_3d(l.at, l.text.c_str());
    // Puts the text placement back for whatever is written next.
    dr.text_center(0, 0);
}
