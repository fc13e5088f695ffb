// The table of named colours and the program palette built from it.
#pragma once

#include <cstdint>

struct Palette;

struct ColorNameRow {
    const char* name;
    uint8_t red, green, blue;
};

struct RGB {
    int red = 0, green = 0, blue = 0;
};

class ColorNameTable {
public:
    // 752 named colours and the sentinel "NoMore" (0, 0, 0).
    static constexpr int row_count = 753;
    static const ColorNameRow rows[row_count];

    // 0-based row of the first name equal to `name` ignoring case; the
    // sentinel's row when none is.
    static int index_of(const char* name);
    // The colour of index_of(name): (0, 0, 0) for an unknown name.
    static RGB rgb_of(const char* name);
    // The colour of a palette index (bits 16-23, 8-15, 0-7 of its word);
    // (0, 0, 0) outside the palette.
    static RGB palette_rgb(int index);
    // Fills the palette: 13 fixed colours, the colour ramp and the grey ramp.
    static void build_palette(Palette& palette, int tag);
};
