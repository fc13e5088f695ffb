/*
 * Turns drawing calls into lines of text kept in record: the call's name, then its arguments,
 * added through Drawing::add. A DrawList holds a reference to its Drawing and writes into the same
 * record under names starting with list_, so lines from both stay in call order. Drawing::count
 * reads the record back by call name.
 */
#include "problem/Drawing.h"

#include <cstdio>
#include <cstring>

namespace {

// Each value brings its own leading blank, so the result joins directly onto a call name. With %g
// only six significant digits survive: 1234567 is recorded as 1.23457e+06.
std::string numbers(std::initializer_list<double> values) {
    std::string s;
    char b[32];
    for (double v : values) {
        std::snprintf(b, sizeof b, " %g", v);
        s += b;
    }
    return s;
}

// Constructing a std::string from a null pointer is undefined, so null becomes empty text here.
std::string text_of(const char* t) {
    return t ? t : "";
}

} // namespace

void DrawList::move(float x, float y) {
    drawing.add("list_move" + numbers({x, y}));
}

void DrawList::print(const char* text) {
    drawing.add("list_print " + text_of(text));
}

int PlotStyle::level_color(const PlotStyle*, int i, int) {
    return i;
}

// Only the address of list is taken for current, as list itself is constructed later. Since list
// refers back to this object, a copied Drawing would have a list writing into the first one's
// record.
Drawing::Drawing() : current(&list), list(*this) {}

void Drawing::select_list(int n) {
    // The cast is needed because an int variable in a braced list of doubles is a narrowing
    // conversion, which does not compile.
    add("select_list" + numbers({(double)n}));
}

void Drawing::set_window_padded(const DRect2& b, int log_flags, bool equal) {
    // A box from (0, 0) to (1, 2) with no flags and equal set is recorded as "set_window_padded 0
    // 0 1 2 0 1".
    add("set_window_padded" +
        numbers({b.xmin, b.ymin, b.xmax, b.ymax, (double)log_flags, (double)equal}));
}

void Drawing::set_window_framed(const DRect2& b, int log_flags, bool equal, const char* x_title,
                                const char* y_title) {
    add("set_window_framed" +
        numbers({b.xmin, b.ymin, b.xmax, b.ymax, (double)log_flags, (double)equal}) + " " +
        text_of(x_title) + " " + text_of(y_title));
}

void Drawing::draw_frame(const char* x_title, const char* y_title) {
    // A null title leaves its separating blank in the line, so an expected line has to include it.
    add("draw_frame " + text_of(x_title) + " " + text_of(y_title));
}

void Drawing::pen_color(int color) {
    add("pen_color" + numbers({(double)color}));
}

void Drawing::text_color(int color, bool opaque) {
    add("text_color" + numbers({(double)color, (double)opaque}));
}

void Drawing::set_font(double size, int style_bits, int angle) {
    add("set_font" + numbers({size, (double)style_bits, (double)angle}));
}

void Drawing::text_center(double h, double v) {
    add("text_center" + numbers({h, v}));
}

void Drawing::text_at(const DPoint2& p, const char* text) {
    add("text_at" + numbers({p.x, p.y}) + " " + text_of(text));
}

void Drawing::line(double x0, double y0, double x1, double y1) {
    add("line" + numbers({x0, y0, x1, y1}));
}

void Drawing::move_to(const DPoint2& p) {
    add("move_to" + numbers({p.x, p.y}));
}

void Drawing::draw_to(const DPoint2& p) {
    add("draw_to" + numbers({p.x, p.y}));
}

void Drawing::arc(const DPoint2& start, double a, double b, double t0, double sweep, double chord,
                  double tilt) {
    add("arc" + numbers({start.x, start.y, a, b, t0, sweep, chord, tilt}));
}

void Drawing::line_3d(const DPoint3& p, const DPoint3& q) {
    add("line_3d" + numbers({p.x, p.y, p.z, q.x, q.y, q.z}));
}

void Drawing::text_3d(const DPoint3& p, const char* text) {
    // Unlike text_at, a null or empty text records nothing, so count does not see such a call.
    if (!text || !*text) return;
    add("text_3d" + numbers({p.x, p.y, p.z}) + " " + text);
}

void Drawing::swap_redraw() {
    add("swap_redraw");
}

void Drawing::explode() {
    add("explode");
}

int Drawing::count(const char* call) const {
    size_t n = std::strlen(call);
    int k = 0;
    for (const std::string& line : record)
        if (line.compare(0, n, call) == 0 && (line.size() == n || line[n] == ' ')) ++k;
    return k;
}
