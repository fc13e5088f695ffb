// The program palette: one table of colours that every colour index of a
// display list refers to, built once at start-up (ColorNameTable::build_palette).
#pragma once

#include <cstdint>
#include <vector>

// Palette indices of the fixed colours, in the order the palette is built.
enum PaletteColor : int {
    palette_black = 1,
    palette_white = 2,
    palette_red = 3,
    palette_orange = 4,
    palette_yellow = 5,
    palette_green = 6,
    palette_cyan = 7,
    palette_blue = 8,
    palette_magenta = 9,
    palette_gray50 = 10,
    palette_gray60 = 11,
    palette_gray75 = 12,
    palette_gray90 = 13,
};

struct Palette {
    static constexpr int ramp_length = 127;
    static constexpr int grey_length = 32;
    static constexpr int size = 13 + ramp_length + grey_length; // 172

    int tag = 0;
    int black = palette_black, white = palette_white, red = palette_red, orange = palette_orange,
        yellow = palette_yellow, green = palette_green, cyan = palette_cyan, blue = palette_blue,
        magenta = palette_magenta, gray50 = palette_gray50, gray60 = palette_gray60,
        gray75 = palette_gray75, gray90 = palette_gray90;
    // 1-based: element 0 is spare in each.
    std::vector<int> ramp;         // 127 palette indices, dark red to magenta
    std::vector<int> grey_ramp;    // 32 palette indices, light to dark
    std::vector<uint32_t> words;   // 0xFFRRGGBB
    std::vector<uint32_t> swapped; // 0xFFBBGGRR

    bool built() const { return words.size() == size + 1; }
    int count() const { return words.empty() ? 0 : (int)words.size() - 1; }
    // Entry d of a ramp, raising the internal error when the palette is not
    // built; 0 for an entry outside the ramp.
    int ramp_entry(int d) const;
    int grey_entry(int d) const;
};

// The program-wide palette.
extern Palette palette;
