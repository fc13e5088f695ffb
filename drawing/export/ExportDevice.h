// The vector export device: replays the four display lists of a plot page into
// one picture of W x H device units (pixels, PostScript points or metafile
// units).  Each list is mapped through its region and zoom box, what lies
// outside its visible window is clipped, and the pen, fill and text state is
// kept while it is replayed.  The formats (EPS, SVG, EMF) receive the decoded
// records through ExportFormat; the screen replay of a plot pane uses the same
// mapping and conversions.
#pragma once

#include <cstdint>
#include <string>

#include "containers/BString.h"
#include "containers/LPoint3Vector.h"
#include "containers/LPointVector.h"
#include "containers/SPointVector.h"
#include "lists/PageList.h"

class EmfFile;
class ExportStream;
class ExportDevice;

// A rectangle in device units (y downwards).
struct DeviceRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What one file format writes for the records of a list.  The defaults keep
// the device's colour indices and line width; a format adds its output.
class ExportFormat {
public:
    ExportFormat(ExportDevice& device, const char* name) : dev(device), format_name(name) {}
    virtual ~ExportFormat() = default;
    ExportFormat(const ExportFormat&) = delete;
    ExportFormat& operator=(const ExportFormat&) = delete;

    // After the device's start of a list; and at its end (or at an op past the table).
    virtual void begin_list() {}
    virtual void end_list() {}
    virtual void pen_width(int width);
    virtual void pen_colour(int index);
    virtual void fill_colour(int index);
    // DLcolorop6: the width first, then pen and fill.
    void colours6(int index, int width) {
        pen_width(width);
        pen_colour(index);
        fill_colour(index);
    }
    virtual void text_colour(int index);
    // The device's current point is the previous point while these run.
    virtual void move(const SPoint& p) = 0;
    virtual void draw(const SPoint& p) = 0;
    virtual void line(const SPoint& a, const SPoint& b) = 0;
    // Corners as recorded: (x0, y0) and (x1, y1).
    virtual void rect(const SRect& r, bool filled) = 0;
    virtual void poly(const SPointVector& points, bool filled) = 0;
    virtual void print(const char* text, int length) = 0;
    virtual void clip(const SRect& r) = 0;
    virtual void unclip() = 0;
    // After the device decoded a DLtxfont.
    virtual void font() {}
    // DLpenstyleop (0 solid, 1 long dash, 2 short dash, 3 dot-dash); the files ignore it.
    virtual void pen_style(int) {}
    // DLcolorop6 (index bits 0-15, style 16-23, width 24-31): the files take the width
    // (at least 1) and the index for pen and fill.
    virtual void colour_record6(uint32_t word) {
        colours6(int(word & 0xFFFF), word < 0x2000000u ? 1 : int(word >> 24));
    }
    // The records in pixels and the kinds the files cannot write (DLmovep, DLellipse,
    // DLflood, ...), with their payload of n words still to be read from the list:
    // refused here.
    virtual void other_record(int op, uint32_t n, DrawList& list);
    // The OpenGL records with their payload of n words: passed over here.
    virtual void gl_record(int op, uint32_t n, DrawList& list);
    // After each record the device replayed (its op and payload count).
    virtual void after_record(int, uint32_t) {}
    // The refusal of a record that the format cannot write.
    [[noreturn]] virtual void refuse(int op);

protected:
    ExportDevice& dev;
    const char* format_name;
};

class ExportDevice {
public:
    uint8_t base_width; // 1/1024 of the larger page side
    int32_t W, H;       // page size
    int32_t x_offset = 0, y_offset = 0, x_scale = 0, y_scale = 0;
    SRect window = {0, 0, 1, 1}; // visible part of the list's unit square
    DeviceRect clip_box;         // the list's region in device units
    // Scratch of the replays.
    SPointVector points;
    LPointVector device_points;
    LPoint3Vector int_triples;
    SPoint3Vector float_triples;
    SPoint4Vector vertices;
    BString text;
    float align_h = 0, align_v = 0;
    float angle_cos = 1, angle_sin = 0;
    // Colour indices: pen, text, fill and the last one written (-1: none yet).
    int32_t pen_index = -1, text_index = -1, fill_index = -1, last_index = -1;
    int32_t line_width = 0; // width units
    int32_t pen_style = 0;
    int32_t font_id = 0, font_angle = 0, font_height = 0, font_style = 0;
    uint8_t rotated = 0;
    uint8_t text_opaque = 0; // DLtxcolor's bit 16
    float text_red = 0, text_green = 0, text_blue = 0;
    float font_size = 0;
    float scale;             // width units to device units
    SPoint current = {0, 0}; // current point, normalised

    ExportDevice(int width, int height, int base_line_width);

    // name + ".eps", ".svg" or ".emf"; lists 1 to 4 that have a shown page.
    // False when the file could not be created or written (the user was told).
    bool export_eps(const char* name, PageList* pages);
    bool export_svg(const char* name, PageList* pages);
    bool export_emf(const char* name, PageList* pages);

    // The list's mapping, visible window and clip box, also stored in the list.
    void map_list(DrawList& list);
    int32_t X(float x) const;
    int32_t Y(float y) const;
    LPoint to_device(const SPoint& p) const { return {X(p.x), Y(p.y)}; }
    void to_device_points(LPointVector& out, const SPointVector& in) const;
    DeviceRect to_device_rect(const SRect& r) const;
    // The polyline clipped to the visible window, in device points; false when
    // nothing remains.
    bool clip_points(LPointVector& out, const SPointVector& in);
    // The polygon clipped to the visible window as a polygon (window corners
    // that it covers are kept); false when nothing remains.
    bool clip_polygon(LPointVector& out, const SPointVector& in);
    // The segment clipped to the visible window (clip_segment2's result).
    int clip_segment(SPoint& a, SPoint& b, const SPoint& p, const SPoint& q) const;
    // A width in width units in device units: at least 1.
    int32_t line_units(int width) const;
    // 0xRRGGBB of a palette index; black for an index outside the palette.
    static uint32_t rgb(int index);

    // The metafile's pen (of the current line width) and brush of a palette
    // colour, replacing the ones selected.
    void select_pen(EmfFile& emf, int index);
    void select_brush(EmfFile& emf, int index);

    // Replays one list into the format.
    void replay(DrawList& list, ExportFormat& format);
    // Lists 1 to 4 of the page that have a shown page.
    void replay_page(PageList* pages, ExportFormat& format);
    // A text format's page after its header: the lists, the trailer and the
    // close (a refused record drops the file and passes the error on); false,
    // with error set, when the file could not be written.
    bool finish_page(ExportStream& out, PageList* pages, ExportFormat& format, const char* trailer,
                     const char* write_failed);
    // Records (and logs) why an export file could not be created or written:
    // the reason names the file.
    void export_failed(const char* message, const std::string& reason);
    // Of the last export that failed: the file and the reason; empty otherwise.
    std::string error;

private:
    SPointVector polygon_from, polygon_to;
    void decode_font(uint32_t word);
};

// Device units of a product, truncated towards zero; 0 for NaN and at most
// 2^30 in size, so that damaged lists cannot overflow the arithmetic.
int32_t device_trunc(float v);
