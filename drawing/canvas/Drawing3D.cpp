// Three-dimensional views: the data box, the viewing transform, projected
// primitives, the box frame with its labelled axes, the orientation picture
// and the records of OpenGL plots.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "canvas/Drawing.h"
#include "canvas/SurfaceFaceSet.h"
#include "runtime/Constants.h"
#include "runtime/RTException.h"
#include "style/Palette.h"

namespace {

// The corners 1..8 of a box: 1 (x0, y0, z0), 2 (x1, y0, z0), 3 (x1, y1, z0),
// 4 (x0, y1, z0), 5 to 8 the same at z1.
void corners(DPoint3* c, const DPoint3& lo, const DPoint3& hi) {
    // Slot 0 stays untouched, so the array passed in needs nine elements. The numbering has to
    // agree with box_edges and axis_edges, which refer to corners by these numbers.
    c[1] = {lo.x, lo.y, lo.z};
    c[2] = {hi.x, lo.y, lo.z};
    c[3] = {hi.x, hi.y, lo.z};
    c[4] = {lo.x, hi.y, lo.z};
    for (int i = 1; i <= 4; ++i)
        c[i + 4] = {c[i].x, c[i].y, hi.z};
}

DPoint3 minus(const DPoint3& a, const DPoint3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// With the zero point as a, this is a plain scaling of d; axis_edge uses it that way for its label
// offset.
DPoint3 plus_scaled(const DPoint3& a, const DPoint3& d, double f) {
    return {a.x + f * d.x, a.y + f * d.y, a.z + f * d.z};
}

// The twelve box edges.
const int box_edges[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7},
                              {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};

// The labelled axis edges by nearest corner: from, to, away-from, values
// ascending (1) or descending (0), alignment; x, y and z.
const int axis_edges[8][3][5] = {
    {{4, 3, 8, 1, 1}, {3, 2, 7, 0, 0}, {8, 4, 7, 0, 1}},
    {{4, 3, 8, 1, 0}, {1, 4, 5, 1, 1}, {5, 1, 8, 0, 1}},
    {{2, 1, 6, 0, 1}, {1, 4, 5, 1, 0}, {6, 2, 5, 0, 1}},
    {{2, 1, 6, 0, 0}, {3, 2, 7, 0, 1}, {7, 3, 6, 0, 1}},
    {{1, 2, 4, 1, 0}, {4, 1, 3, 0, 1}, {8, 4, 7, 0, 1}},
    {{1, 2, 4, 1, 1}, {2, 3, 1, 1, 0}, {5, 1, 8, 0, 1}},
    {{3, 4, 2, 0, 0}, {2, 3, 1, 1, 1}, {6, 2, 5, 0, 1}},
    {{3, 4, 2, 0, 1}, {4, 1, 3, 0, 0}, {7, 3, 6, 0, 1}},
};

} // namespace

// Stores the data box, derives the divisors extent_x, extent_y and extent_z that view_transform
// scales by, and sets the padded frame corners and the square world window. It has to run before
// set_viewpoint or view_transform, which read bounds, the extents and cube.
void Drawing::set_3d_window(const Bounds& box, int log_flags, bool equal_xy, bool cube_flag,
                            double pad) {
    bounds = box;
    // Bits 1, 2 and 4 ask for a logarithmic x, y and z axis. A minimum of zero or below has no
    // logarithm, so such an axis silently stays linear.
    xlog3 = (log_flags & 1) && bounds.min.x > 0;
    ylog3 = (log_flags & 2) && bounds.min.y > 0;
    zlog3 = (log_flags & 4) && bounds.min.z > 0;
    if (xlog3) bounds.min.x = std::log(bounds.min.x), bounds.max.x = std::log(bounds.max.x);
    if (ylog3) bounds.min.y = std::log(bounds.min.y), bounds.max.y = std::log(bounds.max.y);
    if (zlog3) bounds.min.z = std::log(bounds.min.z), bounds.max.z = std::log(bounds.max.z);
    // Has to follow the logarithms, because centre and size are read below and must describe the
    // transformed limits.
    bounds.update();
    padding = float(pad);
    // The extents are the data's own: an axis without extent is refused (x, y)
    // or given a thin one (z).
    extent_x = bounds.max.x - bounds.min.x;
    // Written as a negated comparison so that a NaN extent is refused as well as a zero or
    // reversed one.
    if (!(extent_x > 0))
        raise_fmt(stop_exec, "BAD %s-Coordinate Range(%g,%g) in 3D Plot", "X", bounds.min.x,
                  bounds.max.x);
    extent_y = bounds.max.y - bounds.min.y;
    if (!(extent_y > 0))
        raise_fmt(stop_exec, "BAD %s-Coordinate Range(%g,%g) in 3D Plot", "Y", bounds.min.y,
                  bounds.max.y);
    extent_z = bounds.max.z - bounds.min.z;
    // A flat z range gets a thickness of 0.002 times the larger of the x and y extents. With
    // extents 10 and 4 and a centre at 7, z runs from 6.99 to 7.01, so the later division by
    // extent_z stays finite.
    if (extent_z <= 1e-37) {
        const double m = std::max(extent_x, extent_y);
        const double c = bounds.centre.z;
        bounds.min.z = c - 0.001 * m;
        bounds.max.z = c + 0.001 * m;
        extent_z = 0.002 * m;
        bounds.update();
    }
    // Sharing one divisor gives x and y the same scale. It is done only when both are logarithmic
    // or both linear, since otherwise their units differ. The limits in bounds are not changed.
    if (equal_xy && xlog3 == ylog3) extent_x = extent_y = std::max(extent_x, extent_y);
    cube = cube_flag;
    if (cube && xlog3 == zlog3) {
        if (extent_x <= extent_z)
            extent_x = extent_y = extent_z;
        else
            extent_z = extent_x;
    }
    corners(data_corners, bounds.min, bounds.max);
    const DPoint3& c = bounds.centre;
    // Half sizes of the frame, enlarged by pad about the centre. A size of 10 with pad 1.1 gives
    // 5.5, so the frame stands 0.5 outside the data on both sides.
    const DPoint3 h = {pad / 2 * bounds.size.x, pad / 2 * bounds.size.y, pad / 2 * bounds.size.z};
    corners(box_corners, {c.x - h.x, c.y - h.y, c.z - h.z}, {c.x + h.x, c.y + h.y, c.z + h.z});
    // The largest distance of a frame corner from the centre, in scaled units. Rotation does not
    // change distances, so one window built from it serves for all viewing angles. A unit cube
    // with pad 1.1 has 0.55 on each axis, which gives R of about 0.953 and r of about 1.048.
    double R = 0;
    for (int i = 1; i <= 8; ++i) {
        const DPoint3 d = minus(box_corners[i], c);
        const double u = d.x / extent_x, v = d.y / extent_y, w = d.z / extent_z;
        R = std::max(R, std::sqrt(u * u + v * v + w * w));
    }
    const double r = R * pad;
    world = plot = {-r, -r, r, r};
}

// Resolves the viewpoint against the current bounds, writes the eye position back into the
// caller's object and then loads the transform. The bounds must therefore be final before this
// call.
void Drawing::set_viewpoint(ViewPoint& vp) {
    vp.resolve(bounds);
    const DPoint3& s = bounds.size;
    // The height counts towards the diagonal only in cube mode. Sizes 3, 4 and 12 give a diagonal
    // of 5 without it and 13 with it.
    const double d = vp.distance_factor * std::sqrt(s.x * s.x + s.y * s.y + (cube ? s.z * s.z : 0));
    vp.eye_x = bounds.centre.x + d * std::cos(vp.azimuth);
    vp.eye_y = bounds.centre.y + d * std::sin(vp.azimuth);
    vp.eye_z = bounds.centre.z + d * std::cos(vp.polar);
    view_transform(vp);
}

// Builds two transforms from the same angles, in radians: view for positions and rotation for the
// turning alone, without shift or scale. The scaling comes before the rotations so that it acts
// along the data axes; after them it would distort the turned box.
void Drawing::view_transform(const ViewPoint& vp) {
    view.identity();
    view.translate(bounds.centre.x, bounds.centre.y, bounds.centre.z);
    view.scale(1 / extent_x, 1 / extent_y, 1 / extent_z);
    // An azimuth of minus half pi gives no turn about z, and a polar angle of half pi gives no
    // tilt about x.
    view.rotate_z(vp.azimuth + math_half_pi);
    view.rotate_x(vp.polar - math_half_pi);
    view.distance = vp.distance_factor;
    rotation.identity();
    rotation.rotate_z(vp.azimuth + math_half_pi);
    rotation.rotate_x(vp.polar - math_half_pi);
}

// The depth that view.project returns is dropped here; draw_3d_axes calls view.project directly
// because it needs that value.
DPoint2 Drawing::project(const DPoint3& p) const {
    DPoint2 q;
    view.project(q, p);
    return q;
}

void Drawing::line_3d(const DPoint3& p, const DPoint3& q) {
    line_points(project(p), project(q));
}

void Drawing::move_3d(const DPoint3& p) {
    move_to(project(p));
}

void Drawing::text_3d(const DPoint3& p, const char* text) {
    // Returning before the move leaves the current position alone when there is nothing to print.
    if (!text || !text[0]) return;
    move_3d(p);
    list().print(text);
}

// Labels one frame edge: the title at its middle, turned along the projected edge, and the two
// limits near its ends, each joined to the edge by a short line. The corner numbers index
// box_corners, so set_3d_window and the view transform must be in place.
void Drawing::axis_edge(int from, int to, int away, double v_from, double v_to, int align,
                        const char* title, bool hide_values) {
    const PlotStyle& st = need_style();
    const DPoint3& A = box_corners[from];
    const DPoint3& B = box_corners[to];
    const DPoint3 D = minus(B, A);
    const DPoint2 pa = project(A), pb = project(B);
    // Whole degrees, with the fraction cut off, brought into 0 to 359: an edge falling at -30
    // degrees becomes 330.
    int angle = int(std::atan2(pb.y - pa.y, pb.x - pa.x) * math_rad_to_deg);
    if (angle < 0) angle += 360;
    // The offset is 5 percent of the vector that leads from the away corner to the start of the
    // edge. It points out of the frame, which keeps labels off the box.
    const DPoint3 o = plus_scaled({0, 0, 0}, minus(A, box_corners[away]), 0.05);
    auto offset = [&](const DPoint3& p) { return DPoint3{p.x + o.x, p.y + o.y, p.z + o.z}; };
    // A null title skips this block altogether, while an empty one still sets the font, alignment
    // and position but prints nothing.
    if (title) {
        list().text_font(st.font_id, st.title_rows, st.font_style, angle);
        text_center(0.5, 1);
        move_3d(offset(plus_scaled(A, D, 0.5)));
        if (title[0]) list().print(title);
    }
    if (hide_values) return;
    list().text_font(st.font_id, st.label_rows + 5, st.font_style, 0);
    // The limits belong to the data, not to the padded corners, so they are set in from both ends.
    // A padding of 1.1 places them at 0.05 and 0.95 of the edge.
    const double f = (padding - 1) / 2;
    const double values[2] = {v_from, v_to};
    const double at[2] = {f, 1 - f};
    for (int k = 0; k < 2; ++k) {
        const DPoint3 p = plus_scaled(A, D, at[k]);
        BString s;
        const char* text = s.format_double(values[k], 6, false, false);
        text_center(align, 0.5);
        move_3d(offset(p));
        if (text[0]) list().print(text);
        line_3d(p, offset(p));
    }
}

// Draws the frame without the edges at the corner nearest the eye, then labels one edge per axis.
// The box argument supplies only the numbers printed; positions come from box_corners.
void Drawing::draw_3d_axes(const DRect3& box, const char* x_title, const char* y_title,
                           const char* z_title, bool hide_values) {
    const PlotStyle& st = need_style();
    pen_color(st.frame_color);
    int nearest = 1;
    double least = 0;
    for (int i = 1; i <= 8; ++i) {
        // One call stores the projected corner and returns its depth. All eight corners must be
        // done before the edge loop, which reads box_projections. On equal depths the lower corner
        // number wins.
        const double depth = view.project(box_projections[i], box_corners[i]);
        if (i == 1 || depth < least) {
            least = depth;
            nearest = i;
        }
    }
    // Three edges meet at each corner, so leaving out those at the nearest one draws nine lines
    // and keeps the front of the plot open.
    for (const auto& e : box_edges)
        if (e[0] != nearest && e[1] != nearest)
            line_points(box_projections[e[0]], box_projections[e[1]]);
    text_color(st.text_color, false);
    const double lo[3] = {box.xmin, box.ymin, box.zmin}, hi[3] = {box.xmax, box.ymax, box.zmax};
    const char* titles[3] = {x_title, y_title, z_title};
    for (int a = 0; a < 3; ++a) {
        // The table counts from zero and the corners from one. For nearest corner 1 the y axis is
        // edge 3 to 2, which runs from y1 down to y0; its flag is 0, so the upper limit is passed
        // first and lands at corner 3.
        const int* e = axis_edges[nearest - 1][a];
        const bool ascending = e[3] != 0;
        axis_edge(e[0], e[1], e[2], ascending ? lo[a] : hi[a], ascending ? hi[a] : lo[a], e[4],
                  titles[a], hide_values);
    }
}

// Draws a unit cube with three axis arrows and a pyramid from the given angles. It replaces the
// bounds, window and view of this Drawing, so a plot drawn afterwards has to set its own again.
void Drawing::draw_orientation(double factor, double polar, double azimuth) {
    ViewPoint vp;
    vp.distance_factor = factor;
    vp.polar = polar;
    vp.azimuth = azimuth;
    vp.mode = ViewPoint::by_angles;
    Bounds unit;
    unit.clear();
    unit.include3(0, 0, 0);
    unit.include3(1, 1, 1);
    set_3d_window(unit, 0, true, false, 1.1);
    // Depends on the world square that set_3d_window has just computed; resolve and view_transform
    // below likewise need the unit bounds.
    set_box(world, false);
    vp.resolve(bounds);
    view_transform(vp);
    auto path = [&](std::initializer_list<DPoint3> points) {
        bool first = true;
        for (const DPoint3& p : points) {
            if (first)
                move_to(project(p));
            else
                draw_to(project(p));
            first = false;
        }
    };
    pen_color(palette_gray75);
    // One unbroken stroke, so the edge from (1, 0, 1) to (1, 1, 1) is traced twice to reach the
    // last one. The edges from the origin along x and z are left to the arrows.
    path({{0, 0, 0},
          {0, 1, 0},
          {1, 1, 0},
          {1, 0, 0},
          {1, 0, 1},
          {1, 1, 1},
          {0, 1, 1},
          {0, 0, 1},
          {1, 0, 1},
          {1, 1, 1},
          {1, 1, 0}});
    pen_color(palette_black);
    path({{0, 0, 0},
          {1, 0, 0},
          {1, -0.05, 0},
          {1.15, 0.025, 0},
          {1, 0.1, 0},
          {1, 0.05, 0},
          {0.05, 0.05, 0}});
    path({{0, 0, 0},
          {0, 1, 0},
          {-0.05, 1, 0},
          {0.025, 1.15, 0},
          {0.1, 1, 0},
          {0.05, 1, 0},
          {0.05, 0.05, 0}});
    pen_color(palette_blue);
    // The head of this arrow spreads along the diagonal of x and y. A step of 0.035 in both is
    // about 0.05 in length, which matches the width of the other two arrows.
    path({{0, 0, 0},
          {0, 0, 1},
          {-0.035, -0.035, 1},
          {0.018, 0.018, 1.15},
          {0.07, 0.07, 1},
          {0.035, 0.035, 1},
          {0, 0.035, 0.035}});
    pen_color(palette_red);
    const DPoint3 top = {0.5, 0.5, 1};
    for (const DPoint3& c :
         {DPoint3{0, 0, 0}, DPoint3{1, 0, 0}, DPoint3{1, 1, 0}, DPoint3{0, 1, 0}})
        line_3d(top, c);
}

// The length in a record head counts the words that follow. It must match what is written, because
// project_gl_scene passes over records it does not use by that count.
void Drawing::gl_colour(float r, float g, float b, float a) {
    main_list().put_head(DLglColor4, 4);
    main_list().put_rgba(r, g, b, a);
}

// Records the limits as given, then enlarges the caller's box in place by a tenth of its size on
// each side and draws the frame and axis letters around the enlarged box. An x range of 0 to 10
// comes back as -1 to 11.
void Drawing::gl_frame_box(DRect3& box) {
    DrawList& l = main_list();
    // This has to be the first record of the scene, with the limits in pairs per axis:
    // project_gl_scene rejects a scene that starts otherwise and reads the values in this order.
    l.put_head(DLglBoundBox, 6);
    for (double v : {box.xmin, box.xmax, box.ymin, box.ymax, box.zmin, box.zmax})
        l.put_float(float(v));
    const double tx = (box.xmax - box.xmin) / 10, ty = (box.ymax - box.ymin) / 10,
                 tz = (box.zmax - box.zmin) / 10;
    box = {box.xmin - tx, box.ymin - ty, box.zmin - tz,
           box.xmax + tx, box.ymax + ty, box.zmax + tz};
    const double x0 = box.xmin, y0 = box.ymin, z0 = box.zmin, x1 = box.xmax, y1 = box.ymax,
                 z1 = box.zmax;
    const double xm = (x0 + x1) / 2, ym = (y0 + y1) / 2, zm = (z0 + z1) / 2;
    const double u = std::max({tx, ty, tz}) / 2, v = u / 2;
    SPoint3Vector points;
    // Room for the 20 segments below, two points each: twelve box edges, two strokes for X, three
    // for Y and three for Z.
    points.resize(0, 40);
    auto seg = [&](DPoint3 a, DPoint3 b) {
        points.push({float(a.x), float(a.y), float(a.z)});
        points.push({float(b.x), float(b.y), float(b.z)});
    };
    for (double z : {z0, z1}) {
        seg({x0, y0, z}, {x1, y0, z});
        seg({x1, y0, z}, {x1, y1, z});
        seg({x1, y1, z}, {x0, y1, z});
        seg({x0, y1, z}, {x0, y0, z});
    }
    seg({x0, y0, z0}, {x0, y0, z1});
    seg({x1, y0, z0}, {x1, y0, z1});
    seg({x1, y1, z0}, {x1, y1, z1});
    seg({x0, y1, z0}, {x0, y1, z1});
    // The letters are built from strokes sized by the largest margin, so they keep their
    // proportions when the box is much longer along one axis.
    seg({xm - v, y0 - u, z0}, {xm + v, y0 - 2 * u, z0});
    seg({xm + v, y0 - u, z0}, {xm - v, y0 - 2 * u, z0});
    seg({x0 - u, ym - v, z0}, {x0 - 1.5 * u, ym, z0});
    seg({x0 - u, ym + v, z0}, {x0 - 1.5 * u, ym, z0});
    seg({x0 - 1.5 * u, ym, z0}, {x0 - 2 * u, ym, z0});
    seg({x0 - 2 * u, y1, zm - v}, {x0 - 2 * u, y1, zm + v});
    seg({x0 - 2 * u, y1, zm + v}, {x0 - u, y1, zm - v});
    seg({x0 - u, y1, zm - v}, {x0 - u, y1, zm + v});
    gl_line_list(points);
}

void Drawing::gl_line_list(const SPoint3Vector& points) {
    DrawList& l = main_list();
    gl_colour(0.75f, 0.75f, 0.75f, 0.75f);
    l.gl_begin(1);
    // Each point takes three words, and two points in a row form one segment, so the list must
    // hold an even number of points.
    l.put_head(DLglLineList, uint32_t(3 * points.length()));
    l.put_triples(points);
    l.put_head(DLglEnd, 0);
}

// Writes the vertices before the triangles that index them. The order matters on replay, where a
// new vertex record discards the triangles and lines read so far. The fourth component of a vertex
// carries its colour index.
void Drawing::gl_cells(const SPoint4Vector& vertices, const LPoint3Vector& triangles) {
    DrawList& l = main_list();
    l.gl_begin(4);
    l.put_head(DLglColorIndexedVerts, uint32_t(4 * vertices.length()));
    l.put_vertices(vertices);
    l.put_head(DLglVertIndexedCells, uint32_t(3 * triangles.length()));
    l.put_triples(triangles);
    l.put_head(DLglEnd, 0);
}

// The pairs are indices into the vertex list written last, so this belongs after gl_cells for the
// same mesh.
void Drawing::gl_lines(const LPointVector& pairs) {
    DrawList& l = main_list();
    gl_colour(0, 0, 0, 0);
    l.gl_begin(1);
    l.put_head(DLglVertIndexedLines, uint32_t(2 * pairs.length()));
    l.put_int_pairs(pairs);
    l.put_head(DLglEnd, 0);
}

// Rebuilds a recorded scene as a face set and draws it through the ordinary 3D projection. False
// means that the leading box record is absent or has the wrong length; true is also returned when
// there is nothing to draw. With several meshes in the scene, the last one is used.
bool Drawing::project_gl_scene(DrawList& scene, ViewPoint& vp) {
    scene.start_replay();
    uint32_t n = 0;
    if (scene.next_record(n) != DLglBoundBox || n != 6) return false;
    float b[6];
    for (float& v : b)
        v = scene.read_float();
    SPoint4Vector vertices;
    LPoint3Vector triangles;
    LPointVector pairs;
    std::unordered_set<unsigned long long> lines;
    for (int op = scene.next_record(n); op != DLend; op = scene.next_record(n)) {
        if (op == DLglColorIndexedVerts) {
            scene.read_vertices(vertices, int(n / 4));
            // Words left over after whole vertices are skipped, so that the next read starts at a
            // record head. The other two branches do the same.
            scene.skip_words(n % 4);
            triangles.resize(0, 0);
            lines.clear();
        } else if (op == DLglVertIndexedCells) {
            scene.read_index_triples(triangles, int(n / 3));
            scene.skip_words(n % 3);
        } else if (op == DLglVertIndexedLines) {
            scene.read_int_pairs(pairs, int(n / 2));
            scene.skip_words(n % 2);
            for (int i = 1; i <= pairs.length(); ++i) {
                const auto a = uint32_t(std::min(pairs[i].x, pairs[i].y));
                const auto c = uint32_t(std::max(pairs[i].x, pairs[i].y));
                lines.insert((unsigned long long)a << 32 | c);
            }
        } else {
            scene.skip_words(n);
        }
    }
    SurfaceFaceSet set;
    const int nv = vertices.length();
    for (int i = 1; i <= nv; ++i)
        set.add_vertex({vertices[i].x, vertices[i].y, vertices[i].z});
    auto on_line = [&](int p, int q) {
        return lines.count((unsigned long long)uint32_t(std::min(p, q)) << 32 |
                           uint32_t(std::max(p, q))) != 0;
    };
    for (int t = 1; t <= triangles.length(); ++t) {
        const int v[3] = {triangles[t].x, triangles[t].y, triangles[t].z};
        // Indices outside the vertex list (a damaged file) draw nothing.
        if (std::min({v[0], v[1], v[2]}) < 1 || std::max({v[0], v[1], v[2]}) > nv) continue;
        int c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = int(vertices[v[k]].w);
        // Two equal vertex colours decide the face colour; three different ones give the middle
        // value. For 2, 7 and 5 the result is max(2, min(7, 5)), which is 5.
        const int colour =
            c[0] == c[1] || c[0] == c[2] ? c[0]
            : c[1] == c[2]               ? c[1]
                           : std::max(std::min(c[0], c[1]), std::min(std::max(c[0], c[1]), c[2]));
        const int f = set.add_face(v[0], v[1], v[2], colour);
        // Marks the sides that were recorded as lines: bit 1 for the first to the second vertex,
        // bit 2 for the third to the first, bit 4 for the second to the third.
        set.outlines[f] = uint8_t((on_line(v[0], v[1]) ? 1 : 0) | (on_line(v[2], v[0]) ? 2 : 0) |
                                  (on_line(v[1], v[2]) ? 4 : 0));
    }
    // A scene without faces, or flat in x or y, has no picture to show.
    if (set.face_count() == 0 || !(b[1] > b[0]) || !(b[3] > b[2])) return true;
    set.finish();
    Bounds box;
    box.clear();
    box.include3(b[0], b[2], b[4]);
    box.include3(b[1], b[3], b[5]);
    // The recorded limits are used for the window rather than the extent of the vertices, so the
    // picture keeps the box of the original plot.
    set.set_box(box.min, box.max);
    set.box.update();
    set_3d_window(set.box, 0, true, true, 1.1);
    set.draw(*this, vp, false);
    return true;
}
