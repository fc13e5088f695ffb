/*
 * Sets up a plot's colours, text sizes and ticks, and maps contour levels to palette indices. The
 * palette kind fixes the colour count; level_color turns level i of n into a position within that
 * count, then looks it up in the ramp of that kind. The ramp lookups need the program palette to
 * be built first.
 */
#include "style/PlotStyle.h"

#include "style/Palette.h"

PlotStyle::PlotStyle(int kind, int reverse, int font, int style)
    : reverse_ramp(uint8_t(reverse)), font_id(font), font_style(style) {
    // Set here because set_palette_kind leaves these five colours alone for kinds other than the
    // two ramps.
    first_color = palette_black;
    second_color = palette_gray50;
    frame_color = palette_gray50;
    text_color = palette_black;
    last_color = palette_white;
    set_palette_kind(kind);
}

void PlotStyle::set_palette_kind(int kind) {
    palette_kind = kind;
    if (kind == colour_ramp || kind == grey_ramp) {
        color_count = color_count_copy =
            kind == colour_ramp ? Palette::ramp_length : Palette::grey_length;
        first_color = palette_black;
        second_color = palette_gray50;
        frame_color = palette_gray50;
        text_color = palette_black;
        last_color = palette_white;
    } else {
        color_count = color_count_copy = 2;
    }
}

void PlotStyle::set_text_sizes(float title, float label, float bottom_strip, float title_strip) {
    title_rows = title < 1 ? 35 : title;
    label_rows = label < 1 ? 45 : label;
    bottom_strip_size = bottom_strip < 1 ? 4.0f : bottom_strip;
    title_strip_size = title_strip < 1 ? 2.5f : title_strip;
}

void PlotStyle::set_mode(int k) {
    if (k == 6) {
        tick_kind = 3;
        x_ticks = x_minor = y_ticks = y_minor = 5;
        y_labels_horizontal = 1;
    } else {
        tick_kind = k;
    }
}

void PlotStyle::copy(PlotStyle& destination, const PlotStyle& source) {
    destination = source;
}

int PlotStyle::level_color(const PlotStyle* style, int i, int n) {
    if (!style) return i;
    const int c = style->color_count;
    if (c <= 0) return palette_white;
    int d;
    // With 127 colours and 10 levels, level 1 gives int(6.85) = 6 and level 10 gives 121. With
    // more levels than colours the positions wrap: of 2 colours, level 3 takes position 1 again.
    if (n == 0)
        d = c / 2;
    else if (double(c) / n < 1)
        d = (i - 1) % c + 1;
    else
        d = int(double(c) / n * (i - 0.5) + 0.5);
    if (d < 1 || d > c) return palette_white;
    int index;
    switch (style->palette_kind) {
    case colour_ramp:
        index = palette.ramp_entry(style->reverse_ramp ? c - d + 1 : d);
        break;
    case grey_ramp:
        index = palette.grey_entry(d);
        break;
    case two_greys:
        // Positions 1 and 2 become grey entries 8 and 24, near the middle of each half of the 32.
        index = palette.grey_entry(16 * d - 8);
        break;
    default:
        return palette_red;
    }
    return index ? index : palette_white;
}
