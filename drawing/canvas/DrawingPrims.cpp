// Pens, fonts, text, lines, polygons, arrows, arcs and colour fills.
#include <algorithm>
#include <cmath>

#include "canvas/Drawing.h"

void Drawing::set_font(double size, int style_bits, int angle) {
    list().text_font(need_style().font_id, float(size), style_bits, angle);
}

void Drawing::set_font_size(double size, int angle) {
    const PlotStyle& st = need_style();
    list().text_font(st.font_id, float(size), st.font_style, angle);
}

// The size comes from the style's title_rows here and from label_rows in set_label_font_angle;
// font and style bits are the current ones.
void Drawing::set_font_angle(int angle) {
    const PlotStyle& st = need_style();
    list().text_font(st.font_id, st.title_rows, st.font_style, angle);
}

void Drawing::set_label_font_angle(int angle) {
    const PlotStyle& st = need_style();
    list().text_font(st.font_id, st.label_rows, st.font_style, angle);
}

void Drawing::text_at(const DPoint2& p, const char* text) {
    text_xy(p.x, p.y, text);
}

void Drawing::text_xy(double x, double y, const char* text) {
    list().move(page_x(x), page_y(y));
    if (text && text[0]) list().print(text);
}

void Drawing::line(double x0, double y0, double x1, double y1) {
    list().line(page_x(x0), page_y(y0), page_x(x1), page_y(y1));
}

namespace {

// Bit 1 of flags takes the natural logarithm of x, bit 2 that of y: flags 2 turns (5, 1) into (5,
// 0). A coordinate whose bit is set must be positive to give a finite result.
DPoint2 logged(const DPoint2& p, int flags) {
    return {(flags & 1) ? std::log(p.x) : p.x, (flags & 2) ? std::log(p.y) : p.y};
}

} // namespace

void Drawing::line_log(const DPoint2& p, const DPoint2& q, int log_flags) {
    line_points(logged(p, log_flags), logged(q, log_flags));
}

void Drawing::move_to(const DPoint2& p) {
    list().move(page_x(p.x), page_y(p.y));
}

void Drawing::draw_to(const DPoint2& p) {
    list().draw(page_x(p.x), page_y(p.y));
}

void Drawing::move_log(const DPoint2& p, int log_flags) {
    move_to(logged(p, log_flags));
}

void Drawing::draw_log(const DPoint2& p, int log_flags) {
    draw_to(logged(p, log_flags));
}

void Drawing::poly(const DPoint2Vector& points, int op) {
    const int n = points.length();
    if (n == 0) return;
    page_points.resize(n, n);
    const DPoint2* from = points.data();
    SPoint* to = page_points.data();
    for (int i = 1; i <= n; ++i)
        to[i] = {page_x(from[i].x), page_y(from[i].y)};
    list().poly(page_points, op);
}

void Drawing::clip_box(const DRect2& box) {
    list().clip_window(page_x(box.xmin), page_y(box.ymin), page_x(box.xmax), page_y(box.ymax));
}

// Works in page units, so the head keeps its shape under unequal axis scales. Its two strokes are
// head times the shaft length and lie about 19.5 degrees off it. A page shaft from (0, 0) to (100,
// 0) with head 0.2 gets strokes to the tip from (81.14, -6.66) and (81.14, 6.66).
void Drawing::arrow(const DPoint2& base, double dx, double dy, double head) {
    const double bx = page_x(base.x), by = page_y(base.y);
    const double tx = page_x(base.x + dx), ty = page_y(base.y + dy);
    list().line(float(bx), float(by), float(tx), float(ty));
    const double a = (tx - bx) * head, c = (ty - by) * head;
    list().line(float(tx - (0.943 * a - 0.333 * c)), float(ty - (0.943 * c + 0.333 * a)), float(tx),
                float(ty));
    list().line(float(tx - (0.943 * a + 0.333 * c)), float(ty - (0.943 * c - 0.333 * a)), float(tx),
                float(ty));
}

// The start is a point on the ellipse, not its centre: the curve grows from there by adding short
// steps along the tangent. A negative sweep runs it backwards.
void Drawing::arc(const DPoint2& start, double a, double b, double t0, double sweep, double chord,
                  double tilt) {
    if (sweep == 0 || std::min(a * a, b * b) <= 0) return;
    // The first step is at most about ten degrees and a fifth of the sweep. A sweep of 1.5708
    // without a chord limit gives 0.17453, count 9, and a final step of 1.5708 / 9, so whole
    // segments fill the sweep.
    double step = std::min(0.17453, std::fabs(sweep / 5));
    // A chord limit that is not positive sets no limit.
    if (chord > 0) step = std::min(step, chord / std::min(a, b));
    const double count = std::trunc(std::fabs(sweep / step));
    // The negated test also returns for a NaN count, and the cap below keeps the conversion to int
    // in range.
    if (!(count >= 1)) return;
    const int n = int(std::min(count, 1e7));
    step = sweep / n;
    const double cs = std::cos(step), ss = std::sin(step);
    const double cr = std::cos(tilt), sr = std::sin(tilt);
    // Sine and cosine belong to the middle of a segment, where the tangent runs parallel to the
    // chord. The loop advances them with the angle addition formulas instead of new sin and cos
    // calls.
    double s = std::sin(t0 + step / 2), c = std::cos(t0 + step / 2);
    DPoint2 p = start;
    for (int k = 0; k < n; ++k) {
        double dx = -a * s * step, dy = b * c * step;
        if (tilt != 0) {
            double rx = dx * cr - dy * sr;
            dy = dx * sr + dy * cr;
            dx = rx;
        }
        DPoint2 q = {p.x + dx, p.y + dy};
        line_points(p, q);
        p = q;
        const double s1 = s * cs + c * ss;
        c = c * cs - s * ss;
        s = s1;
    }
}

// In flags, 1 is the side p1 to p2, 2 is p3 to p1 and 4 is p2 to p3. The sides are drawn after the
// fill, which would otherwise cover them.
void Drawing::fill_triangle(const DPoint2& p1, const DPoint2& p2, const DPoint2& p3, int fill,
                            int edge, int flags) {
    colors(fill, fill);
    plot_points.resize(4, 4);
    plot_points[1] = p1;
    plot_points[2] = p2;
    plot_points[3] = p3;
    plot_points[4] = p1;
    polyfill(plot_points);
    if (flags == 0) return;
    colors(edge, fill);
    if (flags & 4) line_points(p2, p3);
    if (flags & 2) line_points(p3, p1);
    if (flags & 1) line_points(p1, p2);
}

void Drawing::fill_cell6(const DPoint2& c1, const DPoint2& m12, const DPoint2& c2,
                         const DPoint2& m23, const DPoint2& c3, const DPoint2& m31, int fill,
                         int edge, int flags) {
    colors(edge, fill);
    const DPoint2 ring[7] = {c1, m12, c2, m23, c3, m31, c1};
    plot_points.resize(7, 7);
    for (int i = 0; i < 7; ++i)
        plot_points[i + 1] = ring[i];
    polyfill(plot_points);
    if (flags == 0) return;
    colors(edge, fill);
    if (flags >= 7) {
        polyline(plot_points);
        return;
    }
    auto side = [&](const DPoint2& a, const DPoint2& m, const DPoint2& b) {
        plot_points.resize(3, 7);
        plot_points[1] = a;
        plot_points[2] = m;
        plot_points[3] = b;
        polyline(plot_points);
    };
    if (flags & 1) side(c1, m12, c2);
    if (flags & 4) side(c2, m23, c3);
    if (flags & 2) side(c3, m31, c1);
}

// Cuts the triangle level by level from the top, painting the part above and passing the rest
// down; levels must ascend. With levels 0, 1, 2 and corner heights 0.5, 0.5, 1.5 it starts at i =
// 2, paints band 2, then band 1, and stops because nothing is left below.
void Drawing::paint_triangle(const DPoint3& p1, const DPoint3& p2, const DPoint3& p3,
                             const DVector& levels, bool skip_bottom) {
    const int n = levels.length();
    if (n < 1) return;
    const double zmax = std::max({p1.z, p2.z, p3.z});
    int i = n;
    while (i > 1 && levels[i] > zmax)
        --i;
    band_work.resize(3, 8);
    band_work[1] = p1;
    band_work[2] = p2;
    band_work[3] = p3;
    auto fill_band = [&](const DPoint2Vector& points, int level) {
        int c = PlotStyle::level_color(style, level, n - 1);
        colors(c, c);
        polyfill(points);
    };
    for (;;) {
        const double t = levels[i];
        const double h = i < n ? levels[i + 1] - levels[i] : levels[i];
        band_above.resize(0, 8);
        band_below.resize(0, 8);
        const int m = band_work.length();
        for (int k = 1; k <= m; ++k) {
            const DPoint3& cur = band_work[k];
            const DPoint3& prev = band_work[k == 1 ? m : k - 1];
            const bool above = cur.z > t;
            if (above != (prev.z > t)) {
                // The two heights lie on different sides of t, so the divisor is not zero: cur 4,
                // prev 1 and t = 2 give f = 2/3 of the way to prev. Pushing the crossing before
                // cur keeps both polygons in ring order.
                const double f = (cur.z - t) / (cur.z - prev.z);
                const double x = cur.x + f * (prev.x - cur.x), y = cur.y + f * (prev.y - cur.y);
                band_above.push({x, y});
                band_below.push({x, y, t - 0.001 * h});
            }
            if (above)
                band_above.push({cur.x, cur.y});
            else
                band_below.push(cur);
        }
        if (band_above.length() > 0) {
            band_above.push(band_above[1]);
            // The part above the top level belongs to no band and is not painted here.
            if (i < n) fill_band(band_above, i);
        }
        if (band_below.length() == 0) return;
        band_work.assign(band_below);
        if (--i < 1) break;
    }
    // What remains lies below the first level and takes the colour of band 1.
    if (skip_bottom) return;
    const int m = band_work.length();
    band_above.resize(m, m);
    for (int k = 1; k <= m; ++k)
        band_above[k] = {band_work[k].x, band_work[k].y};
    fill_band(band_above, 1);
}
