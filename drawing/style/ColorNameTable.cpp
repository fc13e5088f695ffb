/*
 * Finds colours by name and builds the indexed palette that palette_rgb reads back. A name that is
 * not found resolves to the sentinel row, so lookups have a row to read without a separate error
 * path. Palette indices start at 1, with slot 0 as a placeholder, and the ramps hold indices into
 * the palette's words, not colours.
 */
#include "style/ColorNameTable.h"

#include <cstring>

#include "style/Palette.h"

namespace {

static_assert(ColorNameTable::row_count == 753);

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    // True only if both names end together: "gray5" against "gray50" compares a NUL with '0' and
    // fails.
    return *a == *b;
}

// The rows of the sentinel "NoMore", counted once.
int sentinel_row() {
    static const int row = [] {
        int i = 0;
        // The table must contain "NoMore" in exactly this spelling, since nothing else stops the
        // loop.
        while (std::strcmp(ColorNameTable::rows[i].name, "NoMore") != 0)
            ++i;
        return i;
    }();
    return row;
}

uint32_t word_of(const ColorNameRow& r) {
    // Packs 0xFF, red, green and blue from the top byte down: 255, 165, 0 becomes 0xFFFFA500.
    return 0xFF000000u | uint32_t(r.red) << 16 | uint32_t(r.green) << 8 | r.blue;
}

uint32_t word_of(const char* name) {
    return word_of(ColorNameTable::rows[ColorNameTable::index_of(name)]);
}

// The colour ramp, dark red through red, orange, yellow, green, cyan and blue to magenta.
const uint8_t ramp_rgb[Palette::ramp_length][3] = {
    {150, 0, 0},   {155, 0, 0},   {160, 0, 0},   {165, 0, 0},   {170, 0, 0},   {175, 0, 0},
    {180, 0, 0},   {185, 0, 0},   {190, 0, 0},   {195, 0, 0},   {200, 0, 0},   {202, 10, 0},
    {204, 20, 0},  {204, 30, 0},  {204, 40, 0},  {204, 50, 0},  {204, 60, 0},  {204, 65, 0},
    {204, 70, 0},  {204, 75, 0},  {204, 80, 0},  {204, 85, 0},  {204, 90, 0},  {204, 95, 0},
    {204, 100, 0}, {204, 105, 0}, {204, 110, 0}, {204, 115, 0}, {204, 120, 0}, {204, 126, 0},
    {204, 132, 0}, {204, 138, 0}, {204, 144, 0}, {204, 150, 0}, {204, 156, 0}, {204, 162, 0},
    {204, 168, 0}, {204, 174, 0}, {204, 180, 0}, {204, 185, 0}, {204, 190, 0}, {204, 192, 0},
    {204, 195, 0}, {204, 199, 0}, {204, 204, 0}, {195, 204, 0}, {187, 204, 0}, {178, 204, 0},
    {170, 204, 0}, {161, 204, 0}, {153, 204, 0}, {144, 204, 0}, {136, 204, 0}, {127, 204, 0},
    {119, 204, 0}, {110, 204, 0}, {102, 204, 0}, {93, 204, 0},  {85, 204, 0},  {76, 204, 0},
    {68, 204, 0},  {34, 204, 0},  {0, 204, 0},   {0, 204, 17},  {0, 204, 34},  {0, 204, 51},
    {0, 204, 68},  {0, 204, 76},  {0, 204, 85},  {0, 204, 103}, {0, 204, 122}, {0, 204, 131},
    {0, 204, 140}, {0, 205, 152}, {0, 207, 165}, {0, 205, 173}, {0, 204, 182}, {0, 204, 194},
    {0, 204, 206}, {0, 204, 210}, {0, 204, 215}, {0, 204, 222}, {0, 204, 230}, {0, 204, 242},
    {0, 204, 255}, {0, 196, 242}, {0, 189, 230}, {0, 179, 230}, {0, 170, 230}, {0, 157, 230},
    {0, 145, 230}, {0, 133, 230}, {0, 122, 230}, {0, 112, 230}, {0, 102, 230}, {0, 92, 230},
    {0, 82, 230},  {0, 72, 230},  {0, 63, 230},  {3, 55, 230},  {6, 47, 230},  {3, 23, 230},
    {0, 0, 230},   {0, 17, 230},  {0, 34, 230},  {26, 17, 230}, {52, 0, 230},  {67, 0, 230},
    {82, 0, 230},  {97, 0, 230},  {113, 0, 230}, {120, 0, 230}, {128, 0, 230}, {135, 0, 230},
    {143, 0, 230}, {156, 0, 230}, {170, 0, 230}, {178, 0, 230}, {187, 0, 230}, {195, 0, 230},
    {204, 0, 230}, {211, 0, 230}, {218, 0, 230}, {224, 0, 230}, {230, 0, 230}, {236, 0, 236},
    {242, 0, 242},
};

const uint8_t grey_levels[Palette::grey_length] = {
    212, 209, 205, 201, 197, 193, 189, 185, 180, 175, 170, 165, 160, 155, 150, 145,
    139, 133, 127, 121, 115, 109, 103, 97,  91,  85,  79,  73,  67,  62,  57,  52,
};

} // namespace

int ColorNameTable::index_of(const char* name) {
    const int n = sentinel_row();
    if (name)
        for (int i = 0; i < n; ++i)
            if (same_ignoring_case(rows[i].name, name)) return i;
    // Null and unknown names both give the sentinel's index. If a name occurs twice, the earlier
    // row wins.
    return n;
}

RGB ColorNameTable::rgb_of(const char* name) {
    const ColorNameRow& r = rows[index_of(name)];
    return {r.red, r.green, r.blue};
}

RGB ColorNameTable::palette_rgb(int index) {
    // Index 0 is refused because that slot is only the placeholder.
    if (index < 1 || index > palette.count()) return {};
    uint32_t w = palette.words[index];
    return {int(w >> 16 & 0xFF), int(w >> 8 & 0xFF), int(w & 0xFF)};
}

void ColorNameTable::build_palette(Palette& p, int tag) {
    p.tag = tag;
    // assign drops earlier contents, so a palette can be rebuilt, and puts the placeholder in slot
    // 0.
    p.words.assign(1, 0);
    p.ramp.assign(1, 0);
    p.grey_ramp.assign(1, 0);
    auto add = [&](uint32_t word) {
        p.words.push_back(word);
        return (int)p.words.size() - 1;
    };
    // The order of these calls fixes the indices: black is 1, white 2, and so on to gray90 at 13.
    // Inserting a colour shifts all that follow, including the ramps.
    p.black = add(0xFF000000);
    p.white = add(0xFFFFFFFF);
    p.red = add(0xFFFF0000);
    p.orange = add(word_of("orange"));
    p.yellow = add(0xFFFFFF64);
    p.green = add(0xFF00FF00);
    p.cyan = add(0xFF00FFFF);
    p.blue = add(0xFF0000FF);
    p.magenta = add(0xFFFF00FF);
    p.gray50 = add(word_of("gray50"));
    p.gray60 = add(word_of("gray60"));
    p.gray75 = add(word_of("gray75"));
    p.gray90 = add(word_of("gray90"));
    // Each ramp entry is the index add returns, so ramp[1] is 14, the first index after the fixed
    // colours.
    for (const auto& c : ramp_rgb)
        p.ramp.push_back(add(0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]));
    // The multiplication copies the level into all three colour bytes: 212 (0xD4) gives
    // 0xFFD4D4D4.
    for (uint8_t g : grey_levels)
        p.grey_ramp.push_back(add(0xFF000000u + g * 0x010101u));
    // Must follow the last add, so that swapped has one entry for every word.
    p.swapped.assign(p.words.size(), 0);
    for (size_t i = 1; i < p.words.size(); ++i) {
        uint32_t w = p.words[i];
        // Exchanges the red and blue bytes and keeps green in place: yellow, 0xFFFFFF64, becomes
        // 0xFF64FFFF.
        p.swapped[i] = 0xFF000000u | (w & 0xFF) << 16 | (w & 0xFF00) | (w >> 16 & 0xFF);
    }
}
