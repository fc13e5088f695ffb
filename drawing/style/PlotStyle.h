// Fonts, text sizes, tick settings and colours of one plot, and the mapping
// of contour-level numbers to palette colours.
#pragma once

#include <cstdint>

class PlotStyle {
public:
    // Palette kinds.
    enum : int32_t { colour_ramp = 0, grey_ramp = 1, two_greys = 2 };

    uint8_t reverse_ramp = 1;
    int32_t x_ticks = 5;
    int32_t x_minor = 5; // minor ticks when > 0
    int32_t y_ticks = 5;
    int32_t y_minor = 5;
    int32_t x_labels_vertical = 0;
    int32_t y_labels_horizontal = 1;
    int32_t font_id = 0; // low byte used
    float title_rows = 35;
    float label_rows = 45;
    float title_strip_size = 2.5f;
    float bottom_strip_size = 4.0f;
    int32_t font_style = 0; // low byte used
    int32_t first_color, second_color, frame_color, text_color, last_color;
    int32_t color_count = 0;
    int32_t color_count_copy = 0;
    int32_t tick_kind = 3;
    int32_t palette_kind = colour_ramp;

    // The default style is the reversed colour ramp (low levels blue).
    explicit PlotStyle(int palette_kind = colour_ramp, int reverse_ramp = 1, int font_id = 0,
                       int font_style = 0);

    // Kinds 0 and 1 set the colour count to the ramp's length and the five
    // colours to black, gray50, gray50, black, white; other kinds two colours.
    void set_palette_kind(int kind);
    // A value below 1 keeps (restores) its default: 35, 45, 4.0, 2.5.
    void set_text_sizes(float title, float label, float bottom_strip, float title_strip);
    // 6 restores tick kind 3, tick counts 5 and horizontal y labels; any other
    // value becomes the tick kind.
    void set_mode(int k);
    static void copy(PlotStyle& destination, const PlotStyle& source);

    // Palette index of level i of n; with no style the level number itself.
    static int level_color(const PlotStyle* style, int i, int n);
};
