// An enhanced metafile written record by record, with the drawing operations
// an export needs in the form of the Windows graphics device interface: object
// handles that are created, selected and deleted, a current position, clip
// rectangles, lines, rectangles, polygons and text.  Logical units are device
// units (pixels at 96 dpi); the header's bounds, frame and record counts are
// filled in when the file is closed.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/LPointVector.h"
#include "export/ExportStream.h"

class EmfFile {
public:
    // Stock objects.
    static constexpr uint32_t white_brush = 0x80000000u;
    static constexpr uint32_t null_brush = 0x80000005u;
    static constexpr uint32_t black_pen = 0x80000007u;
    static constexpr uint32_t null_pen = 0x80000008u;
    static constexpr uint32_t system_font = 0x8000000Du;
    // Text alignment flags.
    static constexpr uint32_t ta_left = 0, ta_right = 2, ta_center = 6, ta_bottom = 8;
    static constexpr uint32_t transparent = 1;

    // Creates the file and writes a provisional header for a picture of
    // width x height; false when the file cannot be created.
    bool create(const char* path, int width, int height);
    // Writes the end-of-file record and the final header; false when a write failed.
    bool close();
    // Drops what was written: the old file stays.
    void abandon();
    // The file and the reason of a failed create or close.
    const std::string& error() const { return out.error(); }

    uint32_t create_pen(int width, uint32_t colour);
    uint32_t create_brush(uint32_t colour);
    // A font of the given cell height; escapement and orientation in tenths of
    // a degree; face of at most 31 characters.
    uint32_t create_font(int height, int tenths, int weight, bool italic, const char* face);
    // Selects the object into the picture; returns the object of its kind
    // that it replaces.
    uint32_t select(uint32_t handle);
    // Deletes an object made by create_*; stock objects are left alone.
    void delete_object(uint32_t handle);

    void set_bk_mode(uint32_t mode) { simple(18, mode); }
    void set_text_align(uint32_t mode) { simple(22, mode); }
    void set_text_color(uint32_t colour) { simple(24, colour); }
    // The clip region becomes the rectangle (right and bottom exclusive).
    void clip_rect(int left, int top, int right, int bottom);
    void move_to(int x, int y) { point_record(27, x, y); }
    void line_to(int x, int y) { point_record(54, x, y); }
    void rectangle(int left, int top, int right, int bottom);
    void polyline(const LPointVector& points) { points_record(4, points); }
    void polygon(const LPointVector& points) { points_record(3, points); }
    // UTF-16 text with its reference point at (x, y).
    void text_out(int x, int y, const std::vector<uint16_t>& text);

    uint32_t record_count() const { return records; }
    int handle_count() const { return int(kinds.size()); }

private:
    enum Kind : uint8_t { none = 0, pen = 1, brush = 2, font = 3 };
    ExportStream out;
    int width = 0, height = 0;
    uint32_t records = 0;
    std::vector<uint8_t> kinds; // by handle, slot 0 reserved
    uint32_t selected[4] = {0, black_pen, white_brush, system_font};

    uint32_t new_handle(Kind kind);
    static Kind stock_kind(uint32_t handle);
    void begin(uint32_t type, uint32_t size);
    void simple(uint32_t type, uint32_t value);
    void point_record(uint32_t type, int x, int y);
    void points_record(uint32_t type, const LPointVector& points);
    void write_header(bool final);
};
