// Plot frames with linear and logarithmic axes, round tick steps, contour
// levels, the level legend and labelled curves.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "canvas/Drawing.h"
#include "runtime/Constants.h"
#include "runtime/RTException.h"
#include "style/Palette.h"

namespace {

// Multipliers of the logarithmic sub-steps, four modes.
const int log_steps[4][10] = {{1}, {1, 2}, {1, 2, 4, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
// The number of filled entries in each row of log_steps. The rest of a row is zero, whose
// logarithm is not finite, so loops must stop at this count.
const int log_step_count[4] = {1, 2, 4, 9};

// Chooses a row of log_steps: the more decades there are to show, the fewer steps each one gets.
// The limits must descend. With 10, 5 and 2.5, a range of 3 decades gives row 2, the steps 1, 2, 4
// and 8.
int log_mode(double decades, double a, double b, double c) {
    return decades > a ? 0 : decades > b ? 1 : decades > c ? 2 : 3;
}

// An axis label: 6 significant digits, no trailing zeros, no leading blanks.
std::string label_text(double v) {
    // The characters are copied into the returned string while this local buffer still exists.
    BString s;
    const char* t = s.format_double(v, 6, true, false);
    while (*t == ' ')
        ++t;
    return t;
}

} // namespace

// Scales x so that d digits stand before the point, rounds, and scales back. For 1234.5 and d = 3
// the power is 0.1, 123.45 rounds to 123, and the result is 1230. Zero is returned first because
// it has no logarithm.
double round_significant(double x, int d) {
    if (x == 0) return 0;
    const double p = std::pow(10.0, d - std::ceil(std::log10(std::fabs(x))));
    return std::round(p * x) / p;
}

// Gives 0 for magnitudes that read well without an exponent, from 0.1 to 999.999. Outside that
// range 12345 gives 4, and 0.05 gives -2, so that it can be written as 5E-2.
int scale_exponent(double x) {
    const double a = std::fabs(x);
    if (a == 0 || (a >= 0.1 && a <= 999.999)) return 0;
    if (a > 999.999) return int(std::trunc(std::log10(a)));
    return -int(std::trunc(std::fabs(std::log10(a)))) - 1;
}

// Finds a round step for a range. The ticks lie at i * m * s for i from i0 to i1, where s is ten
// to the power e, and k is the number of parts a step is divided into. Labels can show i * m and
// leave e to be stated once.
TickRecord Drawing::nice_ticks(double low, double high, int n, double tolerance) {
    TickRecord t;
    t.e = 0;
    t.s = 1;
    if (high < low) std::swap(low, high);
    double mag = std::max(std::fabs(low), std::fabs(high));
    if (mag == 0) mag = 1;
    // A range narrower than a millionth of its magnitude gets a single tick at its upper end. The
    // negated test sends NaN limits here too, before they reach the loops.
    if (!(high - low >= 1e-6 * mag)) {
        t.m = high;
        t.i0 = t.i1 = 1;
        t.k = 1;
        return t;
    }
    // A wanted count below 1 asks for one tick step; the loops stop at the
    // range of doubles.
    n = std::max(n, 1);
    // The raw step is brought into 1 to 7.071 while e and s record the power of ten removed. A
    // range of 0 to 100 with n = 5 gives 13.33, then 1.333 with s = 10, and so a step of 10.
    double r = (high - low) / (1.5 * n);
    for (int guard = 0; r < 1 && guard < 700; ++guard) {
        r *= 10;
        t.e--;
        t.s /= 10;
    }
    for (int guard = 0; r >= 7.071 && guard < 700; ++guard) {
        r /= 10;
        t.e++;
        t.s *= 10;
    }
    if (r > 3.162) {
        t.m = 5;
        t.k = 5;
    } else if (r > 1.732) {
        t.m = 3;
        t.k = 3;
    } else if (r > 1.414) {
        t.m = 2;
        t.k = 5;
    } else {
        t.m = 1;
        t.k = 5;
    }
    const double step = t.m * t.s;
    // Rounds away from zero, except when v lies within a ten-thousandth of a step beyond a whole
    // index: 2.3 gives 3, -2.3 gives -3, but 2.00005 gives 2.
    auto index = [](double v, double step) {
        double i = std::trunc(std::fabs(v / step) + 0.9999);
        return v < 0 ? -i : i;
    };
    double i0 = index(low, step), i1 = index(high, step);
    // Pulls back an index that rounding carried out of the range. A low end at -2.3 steps moves
    // from -3 to -2, and a high end at 2.3 moves from 3 to 2. A tick outside by less than the
    // tolerance, in steps, is kept.
    if (low > (i0 + tolerance) * step) i0 += 1;
    if (high < (i1 - tolerance) * step) i1 -= 1;
    // Clamped while still a double, because converting a value beyond the range of int is
    // undefined.
    t.i0 = int(std::clamp(i0, -2e9, 2e9));
    t.i1 = int(std::clamp(i1, -2e9, 2e9));
    // Labels of one to two digits, keeping m * s.
    while (std::fabs(t.i0 * t.m) >= 10 && std::fabs(t.i1 * t.m) >= 10) {
        // Moves a factor of ten from m to s. Limits 100 and 150 with n = 5 start with step 5 and
        // labels 100 to 150; two passes give m = 0.05, s = 100 and labels 1 to 1.5. The indices
        // and the step stay as they were.
        t.e++;
        t.m /= 10;
        t.s *= 10;
    }
    // Two zero indices would never leave this loop.
    if (t.i0 != 0 || t.i1 != 0)
        while (std::fabs(t.i0 * t.m) < 1 && std::fabs(t.i1 * t.m) < 1) {
            t.e--;
            t.m *= 10;
            t.s /= 10;
        }
    return t;
}

// Computes the character size, prints the title if there is one, and leaves the font and alignment
// set for the tick labels. The axis routines call it first because they place labels and size
// ticks by char_h and char_w.
void Drawing::axis_fonts(bool x_axis, const char* title) {
    const PlotStyle& st = need_style();
    text_color(st.text_color, false);
    char_h = span_y / st.title_rows;
    // The character height carried over to x units by the ratio of the two spans, so that
    // distances along x and y can be given in comparable steps.
    char_w = span_x / span_y * char_h;
    if (x_axis) {
        if (title) {
            list().text_font(st.font_id, st.title_rows, st.font_style, 0);
            text_center(0.5, 0);
            text_xy(centre_x, frame.ymin + 0.2 * char_h, title);
        }
        // Logarithmic axes always take the turned form, because labels such as 1e-12 are long and
        // the sub-steps crowd together.
        if (st.x_labels_vertical || xlog) {
            list().text_font(st.font_id, st.label_rows, st.font_style, 90);
            text_center(1, 0.5);
        } else {
            list().text_font(st.font_id, st.label_rows, st.font_style, 0);
            text_center(0.5, 1);
        }
    } else {
        if (title) {
            list().text_font(st.font_id, st.title_rows, st.font_style, 90);
            text_center(0.5, 0);
            text_xy(frame.xmin + 1.2 * char_w, centre_y, title);
        }
        if (st.y_labels_horizontal || ylog) {
            list().text_font(st.font_id, st.label_rows, st.font_style, 0);
            text_center(1, 0.5);
        } else {
            list().text_font(st.font_id, st.label_rows, st.font_style, 90);
            text_center(0.5, 0);
        }
    }
}

// Draws one mark at v. A positive length points from the lower or left edge into the plot; the
// opposite edge is mirrored by a negative factor, so one vector serves both edges and both axes.
void Drawing::tick(bool x_axis, double v, double length, bool major) {
    DPoint2 p1, p2, d;
    if (x_axis) {
        p1 = {v, plot.ymin};
        p2 = {v, plot.ymax};
        d = {0, length};
    } else {
        p1 = {plot.xmin, v};
        p2 = {plot.xmax, v};
        d = {length, 0};
    }
    auto plus = [&](const DPoint2& p, double f) { return DPoint2{p.x + f * d.x, p.y + f * d.y}; };
    switch (need_style().tick_kind) {
    case 0:
        line_points(p1, plus(p1, 1));
        break;
    case 1:
        line_points(p1, plus(p1, 1));
        line_points(p2, plus(p2, -1));
        break;
    case 2:
        line_points(p1, plus(p1, -1));
        break;
    case 3:
        line_points(p1, plus(p1, -1));
        line_points(p2, plus(p2, 1));
        break;
    case 4:
        if (major) {
            // A major mark in this style crosses the plot as a grid line, starting and ending one
            // tick length inside the frame. Style 5 extends the line one tick length outside
            // instead.
            line_points(plus(p1, 1), plus(p2, -1));
        } else {
            line_points(p1, plus(p1, 1));
            line_points(p2, plus(p2, -1));
        }
        break;
    case 5:
        if (major) {
            line_points(plus(p1, -1), plus(p2, 1));
        } else {
            line_points(p1, plus(p1, -1));
            line_points(p2, plus(p2, 1));
        }
        break;
    default:
        break;
    }
}

// Prints the labels for the ticks found by nice_ticks, then the major marks with the minor ones
// between them.
void Drawing::linear_axis(bool x_axis, const char* title) {
    const PlotStyle& st = need_style();
    axis_fonts(x_axis, title);
    const double low = x_axis ? world.xmin : world.ymin;
    const double high = x_axis ? world.xmax : world.ymax;
    const TickRecord t = nice_ticks(low, high, x_axis ? st.x_ticks : st.y_ticks, 0.01);
    pen_color(st.frame_color);
    text_color(st.text_color, false);
    // Ticks stand across the axis, so their length uses the character size of the other direction;
    // the slack g is measured along the axis and uses its own.
    const double f = 0.2 * (x_axis ? char_h : char_w);
    const double g = 0.01 * (x_axis ? char_w : char_h);
    // Outside powers -1 to 2 the labels show i * m, and the power is printed once at the end of
    // the axis: 2000 then appears as 2 beside a common e3.
    const bool exponent = t.e < -1 || t.e > 2;
    char buf[32];
    if (exponent) {
        std::snprintf(buf, sizeof buf, "e%d", t.e);
        if (x_axis)
            text_xy(plot.xmax, plot.ymin - 2 * char_h, buf);
        else
            text_xy(plot.xmin - 3 * char_w, plot.ymax, buf);
    }
    for (int i = t.i0; i <= t.i1; ++i) {
        const double at = i * t.m * t.s;
        const std::string s = label_text(exponent ? i * t.m : at);
        if (x_axis)
            text_xy(at, plot.ymin - 0.5 * char_h, s.c_str());
        else
            text_xy(plot.xmin - 0.5 * char_w, at, s.c_str());
    }
    const double step = t.m * t.s;
    const bool minor = (x_axis ? st.x_minor : st.y_minor) > 0 && t.k > 1;
    // Starts one step before the first labelled tick so that minor marks between the axis start
    // and that tick are drawn. The extra major mark is held back by the test against low.
    for (int i = t.i0 - 1; i <= t.i1; ++i) {
        const double v = i * t.m * t.s;
        if (v - low > -g) tick(x_axis, v, 2 * f, true);
        if (!minor) continue;
        for (int j = 1; j < t.k; ++j) {
            // A step of 10 with k = 5 puts minor marks at 2, 4, 6 and 8 past the major one. Both
            // ends are tested, since the steps before the first and after the last tick are
            // usually incomplete.
            const double w = v + j * step / t.k;
            if (w - low > -g && w - high < g) tick(x_axis, w, f, false);
        }
    }
}

// The axis coordinates are natural logarithms, so dividing by math_ln10 gives decades. The decade
// loop covers partly visible ones at both ends, and each mark is tested against the range before
// it is drawn.
void Drawing::log_axis(bool x_axis, const char* title) {
    const PlotStyle& st = need_style();
    axis_fonts(x_axis, title);
    const double low = x_axis ? plot.xmin : plot.ymin;
    const double high = x_axis ? plot.xmax : plot.ymax;
    const int first = int(std::floor(low / math_ln10));
    const int last = int(std::ceil(high / math_ln10));
    const int mode = log_mode((high - low) / math_ln10, 10, 5, 2.5);
    text_color(st.text_color, false);
    pen_color(st.frame_color);
    const double label_line = x_axis ? plot.ymin - 0.5 * char_h : plot.xmin - 0.5 * char_w;
    const double h = 0.2 * (x_axis ? char_h : char_w);
    auto mark = [&](double t, const char* text, bool major) {
        if (x_axis)
            text_xy(t, label_line, text);
        else
            text_xy(label_line, t, text);
        tick(x_axis, t, h, major);
    };
    char buf[32];
    for (int i = first; i <= last; ++i) {
        const double t = i * math_ln10;
        if (t >= low && t <= high) {
            std::snprintf(buf, sizeof buf, "1e%d", i);
            mark(t, buf, true);
        }
        // Starts at the second entry, because the multiplier 1 is the decade mark itself. For i =
        // 1 and q = 5 the mark stands at 50 and its label is just 5.
        for (int j = 1; j < log_step_count[mode]; ++j) {
            const int q = log_steps[mode][j];
            const double u = t + std::log(double(q));
            if (u >= low && u <= high) {
                std::snprintf(buf, sizeof buf, "%d", q);
                mark(u, buf, false);
            }
        }
    }
}

void Drawing::draw_frame(const char* x_title, const char* y_title) {
    const PlotStyle& st = need_style();
    pen_color(st.frame_color);
    // The rectangle is given in page coordinates, unlike the axis routines, which take plot
    // coordinates.
    list().rect(page_x(plot.xmin), page_y(plot.ymin), page_x(plot.xmax), page_y(plot.ymax), DLrect);
    if (xlog)
        log_axis(true, x_title);
    else
        linear_axis(true, x_title);
    if (ylog)
        log_axis(false, y_title);
    else
        linear_axis(false, y_title);
}

// Fills levels with round values and returns their number, between 1 and 64. With widen, the
// levels enclose the range; with trim, the outer ones are then replaced by low and high
// themselves.
int Drawing::linear_levels(double low, double high, int n, DVector& levels, bool widen, bool trim) {
    TickRecord t;
    int count;
    for (;;) {
        t = nice_ticks(low, high, n, 0.01);
        if (widen) {
            if (low < t.i0 * t.m * t.s) t.i0--;
            if (t.i1 * t.m * t.s < high) t.i1++;
        }
        count = t.i1 - t.i0 + 1;
        // Asks for fewer steps until the levels fit. The test on n ends the loop, and the minimum
        // further down cuts off what may still be too many.
        if (count <= 64 || n <= 1) break;
        --n;
    }
    // A range that contains no tick still yields one level, so callers never receive an empty
    // list.
    if (count < 1) {
        levels.resize(1, 1);
        levels[1] = low;
        return 1;
    }
    count = std::min(count, 64);
    levels.resize(count, count);
    for (int i = 0; i < count; ++i)
        levels[i + 1] = (t.i0 + i) * t.m * t.s;
    if (trim && count >= 2) {
        // If low practically coincides with the second level, the first is dropped, since an
        // interval of almost no width would remain. The upper end is handled the same way. Levels
        // 0, 2, 4, 6 for a range of 0.5 to 5 become 0.5, 2, 4, 5.
        if ((low - levels[1]) / (levels[2] - levels[1]) > 0.99999) {
            for (int i = 1; i < count; ++i)
                levels[i] = levels[i + 1];
            --count;
            levels.resize(count, count);
        }
        levels[1] = low;
        if (count >= 2) {
            if ((high - levels[count - 1]) / (levels[count] - levels[count - 1]) < 1e-4) {
                --count;
                levels.resize(count, count);
            }
            levels[count] = high;
        }
    }
    return count;
}

// Fills levels with 1, 2, 5-like multiples of powers of ten as chosen by log_mode. The first value
// above high is still included; with extend, so is the last one below low. For 3 to 50 with n = 1
// the result is 10, 100, or 1, 10, 100 with extend.
int Drawing::log_levels(double low, double high, int n, DVector& levels, bool extend) {
    levels.resize(0, 16);
    if (!(high > 0) || !std::isfinite(high)) {
        levels.push(low);
        return 1;
    }
    // Limits the span to 18 decades below high, which also gives a usable start when low is zero
    // or negative.
    const double low1 = std::max(low, high * 1e-18);
    const int first = int(std::floor(std::log(low1) / math_ln10));
    const int last = int(std::ceil(std::log(high) / math_ln10));
    const double decades = (std::log(high) - std::log(low1)) / math_ln10;
    const double wanted = std::max(n, 1);
    const int mode = log_mode(decades, wanted, wanted / 2, wanted / 4);
    double previous = 0;
    bool have_previous = false;
    for (int i = first;; ++i) {
        double w = 0;
        bool above = false;
        for (int j = 0; j < log_step_count[mode]; ++j) {
            w = std::exp(i * math_ln10 + std::log(double(log_steps[mode][j])));
            // The value before the range is added once: as soon as a value has reached low1,
            // previous no longer lies below it. Rounding to three digits removes the noise of the
            // logarithm and exponential.
            if (w >= low1) {
                if (extend && have_previous && previous < low1)
                    levels.push(round_significant(previous, 3));
                levels.push(round_significant(w, 3));
            }
            previous = w;
            have_previous = true;
            if (w > high) {
                above = true;
                break;
            }
        }
        // Without extend the loop ends after the last decade of the range; with it, it runs until
        // a value exceeds high. The limit of 700 decades stops it in any case.
        if (above || !(i + 1 <= last || extend) || i - first > 700) break;
    }
    return levels.length();
}

char Drawing::level_letter(int i) {
    // 1 to 26 give a to z, 27 to 52 give A to Z, and 53 starts again at a.
    int code = i <= 26 ? 96 + i : i <= 52 ? 38 + i : 44 + i;
    return char(uint8_t(code & 0xFF));
}

char Drawing::label_char(int i) {
    return digit_char(i);
}

char Drawing::digit_char(int i) {
    // 0 to 9 give the digits, and 10 to 35 go on with A to Z.
    int code = i < 10 ? '0' + i : 55 + i;
    return char(uint8_t(code & 0xFF));
}

// Prints an optional label from x rightwards and the number ending at right, so that the numbers
// line up in a column.
void Drawing::legend_entry(const char* label, double value, int digits, double x, double right,
                           double y, bool own_exponents, double v_align) {
    if (label) {
        text_center(0, 0);
        text_xy(x, y, label);
    }
    const int p = own_exponents ? scale_exponent(value) : 0;
    // Rounds to a number of decimals counted from the value's own exponent. With 12345.678, two
    // digits and exponent 4 the factor is 0.01, and the value becomes 12300. Values that scale to
    // 1e9 or more are printed unrounded.
    const double q = std::pow(10.0, digits - p);
    if (std::fabs(q * value) < 1e9) value = std::round(q * value) / q;
    BString s;
    const char* text = p == 0 ? s.format_double(value, digits, false, false)
                              : s.format_double(value, digits + 3, false, true);
    text_center(1, v_align);
    text_xy(right, y, text);
}

// Lists the levels from the highest down, either as lettered lines or beside a colour bar, with
// optional extremes and info lines. It sets its own extent in which one unit of y is one row, so
// earlier plot coordinates no longer hold afterwards.
void Drawing::level_legend(const DVector& levels, bool show_limits, bool own_exponents,
                           bool colour_bar, double minimum, double maximum,
                           const BStringVector* info, int series) {
    const PlotStyle& st = need_style();
    const int n = levels.length();
    const int info_count = info ? info->length : 0;
    const double big = n >= 1 ? std::max(std::fabs(levels[1]), std::fabs(levels[n])) : 0;
    int digits = 5;
    if (n >= 2) {
        // The closest spacing among the mean, first and last gaps determines the digits needed to
        // tell neighbours apart. Levels 1000, 1000.1 and 1000.2 have a ratio of about 10002, which
        // gives 7 digits.
        const double t = std::min(
            {(levels[n] - levels[1]) / (n - 1), levels[2] - levels[1], levels[n] - levels[n - 1]});
        // Equal or descending neighbours and all-zero levels give the default.
        if (t > 0 && big > 0)
            digits = big / 1e16 > t ? 18 : int(std::trunc(std::log10(big / t) + 2.999999));
    }
    int L = 0;
    double factor = 1;
    if (own_exponents) {
        digits = 5;
    } else {
        // One common power of ten is taken out of all numbers and stated in the last line. With a
        // largest level of 25000, L is 4 and that level prints as 2.5.
        L = scale_exponent(big);
        factor = std::pow(10.0, -L);
        digits = std::max(digits, 5);
    }
    digits = std::min(digits, 18);
    // Counts the rows needed, and never fewer than label_rows, so that a short legend does not get
    // oversized letters.
    const double R = std::max<double>(
        n + 2 * (show_limits ? 1 : 0) + 2 + info_count + (L != 0 ? 2 : 0), st.label_rows);
    set_extent(0, 0, R / 2, R, false);
    list().text_font(st.font_id, float(R), st.font_style, 0);
    text_color(st.text_color, false);
    text_center(0, 0);
    double y = R - 2;
    double x, W;
    if (series < 2) {
        for (int i = 1; i <= info_count; ++i) {
            text_xy(1, y, (*info)[i].c_str());
            y -= 1;
        }
        pen_color(palette_black);
        line(1, y + 0.5, R / 2, y + 0.5);
        x = 1;
        W = 0.4 * R / 2;
    } else {
        // A second series skips the rows of the info lines and uses a column further right, so its
        // entries stand level with those of the first.
        y -= info_count;
        x = 0.6 * R / 2;
        W = R / 2;
    }
    y -= 1;
    const double H = std::min(W, digits + 4 + x);
    if (show_limits) {
        legend_entry("max", maximum * factor, digits, x, H, y, own_exponents, 0);
        y -= 1;
    }
    char label[32];
    if (!colour_bar) {
        for (int i = n; i >= 1; --i) {
            text_color(PlotStyle::level_color(style, i, n), false);
            if (series >= 1)
                std::snprintf(label, sizeof label, "%d%c :", series, level_letter(i));
            else
                std::snprintf(label, sizeof label, "%c :", level_letter(i));
            legend_entry(label, levels[i] * factor, digits, x, H, y, own_exponents, 0);
            y -= 1;
        }
    } else if (n >= 1) {
        // In a colour bar n levels bound n - 1 coloured cells. The numbers stand at the cell
        // borders, so everything is shifted by half a row, and the half row taken off after the
        // loop brings y back to where n plain lines would have ended.
        pen_color(palette_black);
        line(x + 2, y + 0.5, x + 3, y + 0.5);
        legend_entry(nullptr, levels[n] * factor, digits, x, H, y + 0.5, own_exponents, 0.5);
        y -= 0.5;
        for (int i = n - 1; i >= 1; --i) {
            const int c = PlotStyle::level_color(style, i, n - 1);
            colors(c, c);
            list().rect(page_x(x), page_y(y), page_x(x + 2), page_y(y + 1), DLrectfill);
            pen_color(palette_black);
            line(x + 2, y, x + 3, y);
            legend_entry(nullptr, levels[i] * factor, digits, x, H, y, own_exponents, 0.5);
            y -= 1;
        }
        y -= 0.5;
    }
    // The level colours set in the loop would otherwise carry over to the minimum and the scale
    // line.
    text_color(st.text_color, false);
    if (show_limits) {
        legend_entry("min", minimum * factor, digits, x, H, y, own_exponents, 0);
        y -= 1;
    }
    text_center(0, 0);
    if (L != 0) {
        std::snprintf(label, sizeof label, "Scale = E%d", L);
        text_xy(x, y - 1, label);
    }
}

// Draws a curve given in plot coordinates and puts its label at a random spot on it, away from
// earlier labels. The character size must already be set, as axis_fonts does. Fewer than two
// points draw neither line nor label.
void Drawing::draw_curve_points(const DPoint2Vector& points, DPoint2Vector& taken,
                                const char* label) {
    const int c = points.length();
    if (c < 2) return;
    polyline(points);
    if (!label) return;
    DPoint2 at{};
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int r = std::rand();
        // The remainder is at most c - 2, so a segment end at j + 2 stays within the points. The
        // next three bits choose one of eight places from 1/16 to 15/16 along the segment.
        const int j = (r & 0x7FFF) % (c - 1);
        const double f = (((r >> 15) & 7) + 0.5) / 8;
        const DPoint2& a = points[j + 1];
        const DPoint2& b = points[j + 2];
        at = {f * a.x + (1 - f) * b.x, f * a.y + (1 - f) * b.y};
        double nearness = 100;
        for (const DPoint2& q : taken) {
            // Distances are squared and measured in characters; 2 or more counts as clear. With no
            // labels yet, nearness stays at 100 and the first spot is taken. After ten failures
            // the last spot is used anyway.
            const double dx = (q.x - at.x) / char_w, dy = (q.y - at.y) / char_h;
            nearness = std::min(nearness, dx * dx + dy * dy);
        }
        if (nearness >= 2) break;
    }
    text_center(0.5, 0.5);
    text_at(at, label);
    // Remembered so that later curves sharing this list keep their labels away from here.
    taken.push(at);
}

void Drawing::draw_curve_log(const DPoint2Vector& points, DPoint2Vector& taken, const char* label) {
    const int n = points.length();
    // The member plot_points serves as working space and is overwritten on each call, so points
    // must not refer to it.
    plot_points.resize(n, n);
    for (int i = 1; i <= n; ++i)
        plot_points[i] = {xlog ? std::log(points[i].x) : points[i].x,
                          ylog ? std::log(points[i].y) : points[i].y};
    draw_curve_points(plot_points, taken, label);
}

void Drawing::draw_curve(const DVector& x, const DVector& y, DPoint2Vector& taken,
                         const char* label) {
    if (x.length() != y.length())
        raise_fmt(stop_exec, "LENGTH ERROR (%d,%d)", x.length(), y.length());
    const int n = x.length();
    plot_points.resize(n, n);
    for (int i = 1; i <= n; ++i)
        plot_points[i] = {xlog ? std::log(x[i]) : x[i], ylog ? std::log(y[i]) : y[i]};
    draw_curve_points(plot_points, taken, label);
}

// Splits a curve into separately drawn pieces. A mask of 0 leaves the point out and breaks the
// line, 3 ends the piece after its point, and other values continue it. Mask 1 1 0 1 3 1 1 joins
// points 1-2, 4-5 and 6-7.
void Drawing::draw_curve_runs(const DVector& x, const DVector& y, DPoint2Vector& taken,
                              const char* label, const LVector& mask) {
    const int n = x.length();
    if (y.length() != n || mask.length() != n) raise_fmt(stop_exec, "LENGTH ERROR");
    DPoint2Vector run;
    auto finish = [&] {
        // Each piece gets its own label. A piece of fewer than two points vanishes here, so
        // calling this twice in a row does no harm.
        draw_curve_points(run, taken, label);
        run.resize(0, run.capacity());
    };
    for (int i = 1; i <= n; ++i) {
        if (mask[i] == 0) {
            finish();
            continue;
        }
        run.push({xlog ? std::log(x[i]) : x[i], ylog ? std::log(y[i]) : y[i]});
        if (mask[i] == 3) finish();
    }
    finish();
}
