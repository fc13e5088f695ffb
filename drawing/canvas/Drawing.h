// The device-independent canvas of one plot picture.  It maps world
// coordinates onto the normalised coordinates of the current region of its
// page and appends every primitive to that region's display list: 1 the main
// plot, 2 the side legend, 3 the title strip, 4 the bottom strip.
//
// A drawing is drawn into by one thread at a time; everything the user
// interface reads (writing, swapping, exporting and freeing the lists) runs on
// the task thread, reached through the task hook of lists/TaskThread.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "containers/BStringVector.h"
#include "containers/Bounds.h"
#include "containers/DPoint.h"
#include "containers/DPointVector.h"
#include "containers/DRect.h"
#include "containers/DVector.h"
#include "containers/LVector.h"
#include "containers/SPointVector.h"
#include "lists/PageList.h"
#include "math/Transform3.h"
#include "style/PlotStyle.h"
#include "style/ViewPoint.h"

class BFile;

// What the canvas needs of the window that shows it: the slot that it points
// at the drawing's page list, the kind of picture, and a redraw.
class DrawingOwner {
public:
    PageList** page_list_ref = nullptr;
    int view_kind = 0; // 1 debug mesh, 2 status mesh, 3 and 4 other mesh views, 5 a plot
    virtual void refresh() = 0;

protected:
    ~DrawingOwner() = default;
};

// The result of Drawing::nice_ticks: tick i lies at i * m * s.
struct TickRecord {
    double m = 1; // mantissa
    double s = 1; // scale, a power of ten
    int32_t i0 = 0, i1 = 0;
    int32_t e = 0; // the power of ten of s
    int32_t k = 5; // minor count
};

// The drawing library's debug level (DEBUG DRAWING); a plot whose data cannot be
// evaluated raises it to 2 for the rest of the run.
extern std::atomic<int> drawing_debug_level;

// Rounds x to d significant digits, halves away from zero.
double round_significant(double x, int d);
// The power of ten that a level legend factors out of x.
int scale_exponent(double x);

class Drawing {
public:
    DrawList* current = nullptr;   // where primitives go
    PageList* page_list = nullptr; // owned
    DrawingOwner* owner = nullptr;
    PlotStyle* style = nullptr; // not owned
    int32_t selector = 1;
    uint8_t xlog = 0, ylog = 0; // the two-dimensional log state after any reversion
    uint8_t xlog3 = 0, ylog3 = 0, zlog3 = 0, cube = 0;
    int16_t log_bits = 0; // 1 x, 2 y
    // Page map: u = (x - map_x0) / map_xspan, v = (y - map_y0) / map_yspan (plot units).
    double map_x0 = 0, map_y0 = 0, map_xspan = 1, map_yspan = 1;
    SPointVector page_points;    // scratch of every polyline and polygon
    DPoint2Vector plot_points;   // scratch of triangles, cells and curves
    DRect2 world = {0, 0, 1, 1}; // requested window, ordered and recentred
    DRect2 plot = {0, 0, 1, 1};  // the same in plot units (logarithms on a log axis)
    DRect2 frame = {0, 0, 1, 1}; // the whole page in plot units
    double span_x = 1, span_y = 1;
    double centre_x = 0, centre_y = 0;
    double char_w = 0, char_h = 0; // label spacing, set by the axis titles
    // Three-dimensional view.
    Bounds bounds;
    float padding = 1;
    double extent_x = 1, extent_y = 1, extent_z = 1;
    DPoint3 data_corners[9];    // 1-based
    DPoint3 box_corners[9];     // padded, 1-based
    DPoint2 box_projections[9]; // 1-based
    Transform3 view;            // data point -> plot units, with perspective
    Transform3 rotation;        // the view's rotation alone
    // The view a vector export shows an OpenGL scene of the main list from (the
    // plot's, set with its records).
    ViewPoint gl_view;
    // Scratch of the banded triangle painter.
    DPoint3Vector band_work, band_below;
    DPoint2Vector band_above;

    explicit Drawing(DrawingOwner* owner = nullptr, PlotStyle* style = nullptr);
    virtual ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // Asks the owner to redraw; nothing without one.
    virtual void refresh();
    // A notice about the drawing (log-scale reversion); nothing here.
    virtual void message(const char* text);

    // Binds the drawing to a window: selector 1; with an owner its slot points
    // at the page list and the main list becomes current.
    void connect(DrawingOwner* owner);
    // Region n = 1..4 becomes current; any other n is only recorded.
    void select_list(int n);
    // Writes DLsetplotmap for the window; log flags bit 1 x, bit 2 y.
    void set_window(double x0, double y0, double x1, double y1, int log_flags, bool equal);
    // The box widened by 5% of its extent on each side (of the logarithms on a
    // log axis).
    void set_window_padded(const DRect2& box, int log_flags, bool equal);
    void set_window_framed(const DRect2& box, int log_flags, bool equal, const char* x_title,
                           const char* y_title);
    // Page map of the box without margins, with the region's aspect correction
    // when asked.
    void set_box(const DRect2& box, bool aspect);
    void set_extent(double x0, double y0, double x1, double y1, bool aspect);
    // Writes lists 1 to 4 with ids 4n .. 4n+3, on the task thread.
    void writeplot(BFile* file, int n);
    // The task thread's half of writeplot.
    void GUIwriteplot(BFile* file, int n);
    // Writes the page as a vector file on the task thread (the handler of its
    // export task): format 1 EMF, 2 EPS, 3 SVG, others nothing; width w, height
    // 3w/4 device units; the base line width in 1/1024 of the larger side.
    // Writes the picture as EMF (format 1), EPS (2) or SVG (3) into file with its
    // extension; a file that could not be written leaves export_error (the file
    // and the reason), cleared by each export.
    void export_drawing(const char* file, int format, int width, int base_line_width);
    std::string export_error;
    void set_pane_kind(int kind);

    // Axes, ticks, levels and curves.
    void draw_frame(const char* x_title, const char* y_title);
    static TickRecord nice_ticks(double low, double high, int n, double tolerance);
    static int linear_levels(double low, double high, int n, DVector& levels, bool widen,
                             bool trim);
    static int log_levels(double low, double high, int n, DVector& levels, bool extend);
    void level_legend(const DVector& levels, bool show_limits, bool own_exponents, bool colour_bar,
                      double minimum, double maximum, const BStringVector* info, int series);
    static char level_letter(int i);
    static char label_char(int i);
    static char digit_char(int i);
    // A curve in plot units, labelled at a random point away from the taken
    // label positions (which receive the new one).
    void draw_curve_points(const DPoint2Vector& points, DPoint2Vector& taken, const char* label);
    void draw_curve_log(const DPoint2Vector& points, DPoint2Vector& taken, const char* label);
    void draw_curve(const DVector& x, const DVector& y, DPoint2Vector& taken, const char* label);
    // Mask 0 ends a run before the point, 3 after it.
    void draw_curve_runs(const DVector& x, const DVector& y, DPoint2Vector& taken,
                         const char* label, const LVector& mask);

    // Primitives, text and fills.
    void pen_color(int color) { list().pen_color(color); }
    void pen_width(int width) { list().pen_width(width); }
    void colors(int pen, int brush) { list().set_colors(pen, brush); }
    void text_color(int color, bool opaque) { list().text_color(color, opaque); }
    void text_center(double h, double v) { list().text_center(float(h), float(v)); }
    void set_font(double size, int style_bits, int angle);
    void set_font_size(double size, int angle);
    void set_font_angle(int angle);
    void set_label_font_angle(int angle);
    void text_at(const DPoint2& p, const char* text);
    void text_xy(double x, double y, const char* text);
    void line(double x0, double y0, double x1, double y1);
    void line_points(const DPoint2& p, const DPoint2& q) { line(p.x, p.y, q.x, q.y); }
    void line_log(const DPoint2& p, const DPoint2& q, int log_flags);
    void move_to(const DPoint2& p);
    void draw_to(const DPoint2& p);
    void move_log(const DPoint2& p, int log_flags);
    void draw_log(const DPoint2& p, int log_flags);
    void polyline(const DPoint2Vector& points) { poly(points, DLpoly); }
    void polyfill(const DPoint2Vector& points) { poly(points, DLpolyfill); }
    void clip_box(const DRect2& box);
    void unclip() { list().unclip(); }
    void arrow(const DPoint2& base, double dx, double dy, double head);
    // An elliptic arc from the start point S as chords: radii a, b, start
    // parameter t0, sweep, longest chord, tilt of the axes.
    void arc(const DPoint2& start, double a, double b, double t0, double sweep, double chord,
             double tilt);
    // Edge flags: 1 corner 1-2, 2 corner 3-1, 4 corner 2-3.
    void fill_triangle(const DPoint2& p1, const DPoint2& p2, const DPoint2& p3, int fill, int edge,
                       int flags);
    void fill_cell6(const DPoint2& c1, const DPoint2& m12, const DPoint2& c2, const DPoint2& m23,
                    const DPoint2& c3, const DPoint2& m31, int fill, int edge, int flags);
    // Paints the triangle (x, y, value) in bands between ascending levels.
    void paint_triangle(const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                        const DVector& levels, bool skip_bottom);

    // Three-dimensional views.
    void set_3d_window(const Bounds& box, int log_flags, bool equal_xy, bool cube, double padding);
    void set_viewpoint(ViewPoint& view);
    DPoint2 project(const DPoint3& p) const;
    void line_3d(const DPoint3& p, const DPoint3& q);
    void move_3d(const DPoint3& p);
    void text_3d(const DPoint3& p, const char* text);
    void draw_3d_axes(const DRect3& box, const char* x_title, const char* y_title,
                      const char* z_title, bool hide_values);
    void draw_orientation(double factor, double polar, double azimuth);
    void gl_frame_box(DRect3& box);
    void gl_line_list(const SPoint3Vector& points);
    void gl_cells(const SPoint4Vector& vertices, const LPoint3Vector& triangles);
    void gl_lines(const LPointVector& pairs);
    // The OpenGL scene of a list (its box, coloured index triangles and index lines)
    // drawn into the current list as the projected picture the vector exports show:
    // the triangles seen from the view nearest last, each in its vertices' colour (the
    // colour two share, else the middle one), their edges on the scene's lines in
    // black (nothing for a scene without triangles or flat in x or y).  False, drawing
    // nothing, when the list does not start with a scene's box.
    bool project_gl_scene(DrawList& scene, ViewPoint& view);

    // Page coordinates of a point in plot units.
    float page_x(double x) const { return float((x - map_x0) / map_xspan); }
    float page_y(double y) const { return float((y - map_y0) / map_yspan); }

private:
    DrawList& list() { return *current; }
    DrawList& main_list() { return *page_list->list(1); }
    const PlotStyle& need_style() const;
    void aspect_correction();
    void poly(const DPoint2Vector& points, int op);
    void axis_fonts(bool x_axis, const char* title);
    void linear_axis(bool x_axis, const char* title);
    void log_axis(bool x_axis, const char* title);
    void tick(bool x_axis, double v, double length, bool major);
    void legend_entry(const char* label, double value, int digits, double x, double right, double y,
                      bool own_exponents, double v_align);
    void axis_edge(int from, int to, int away, double v_from, double v_to, int align,
                   const char* title, bool hide_values);
    void gl_colour(float r, float g, float b, float a);
    void view_transform(const ViewPoint& vp);
};
