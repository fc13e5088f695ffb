// The enhanced-metafile form of a page: a white page, then each list with its
// own clip rectangle, pens, brushes, fonts and text colour.  Logical units are
// device units, y downwards.  Without font metrics, text is placed by its
// alignment flags (centre, right) and shifted down by the font height for
// its vertical alignment.
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "export/EmfFile.h"
#include "export/ExportDevice.h"
#include "export/ExportText.h"
#include "style/Palette.h"

namespace {

// The palette colour as the metafile's 0x00BBGGRR.
uint32_t colour_ref(int index) {
    const uint32_t c = ExportDevice::rgb(index);
    // Red and blue change places while green stays: 0x123456 becomes 0x563412.
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// Turns the records of a list into metafile calls. The device holds the current pen, brush, font
// and clip values; this class adds the last device point, which to() keeps in step with the
// metafile's own position so that print() can place text from it.
class EmfFormat : public ExportFormat {
public:
    EmfFormat(ExportDevice& d, EmfFile& f) : ExportFormat(d, "EMF"), emf(f) {}

    void begin_list() override {
        dev.line_width = 1;
        px = py = 0;
        inside = true;
        emf.set_bk_mode(EmfFile::transparent);
        // Sets the clip rectangle back to the whole visible area, so a clip from the list before
        // does not carry over.
        unclip();
        // Must follow the line_width assignment, since the pen's thickness is computed from it.
        // Pen and brush are made without comparing indices; afterwards pen_index and fill_index
        // match what is selected, which lets pen_colour() and fill_colour() skip a repeated
        // colour.
        dev.select_pen(emf, palette.black);
        dev.select_brush(emf, palette.white);
    }
    // Selecting the stock null brush hands back the list's own brush, which is then no longer in
    // use and can be deleted.
    void end_list() override { emf.delete_object(emf.select(EmfFile::null_brush)); }
    void pen_colour(int index) override {
        if (index != dev.pen_index) dev.select_pen(emf, index);
    }
    void fill_colour(int index) override {
        if (index != dev.fill_index) dev.select_brush(emf, index);
    }
    void text_colour(int index) override {
        if (index != dev.text_index) emf.set_text_color(colour_ref(index));
        ExportFormat::text_colour(index);
    }
    void move(const SPoint& p) override {
        const SRect& w = dev.window;
        // Points on the window's edges count as inside. Drawing does not change the flag, so text
        // after a draw is still judged by the last move.
        inside = w.xmin <= p.x && p.x <= w.xmax && w.ymin <= p.y && p.y <= w.ymax;
        to(dev.to_device(p), false);
    }
    void draw(const SPoint& p) override {
        SPoint a, b;
        const int r = dev.clip_segment(a, b, dev.current, p);
        if (r == 4) return;
        // Bit 0 asks for a move to the clipped start. Without it the line goes on from the
        // position already reached.
        if (r & 1) to(dev.to_device(a), false);
        to(dev.to_device(b), true);
    }
    void line(const SPoint& p, const SPoint& q) override {
        SPoint a, b;
        if (dev.clip_segment(a, b, p, q) == 4) return;
        to(dev.to_device(a), false);
        to(dev.to_device(b), true);
    }
    void rect(const SRect& r, bool filled) override {
        const DeviceRect& c = dev.clip_box;
        const DeviceRect d = dev.to_device_rect(r);
        const int left = std::max(d.left, c.left), right = std::min(d.right, c.right);
        const int top = std::max(d.top, c.top), bottom = std::min(d.bottom, c.bottom);
        // The rectangle is cut to the clip box, so left 10, right 50 in a box from 20 to 40 gives
        // 20 to 40. One left with no width or no height is dropped.
        if (!(left < right && top < bottom)) return;
        if (filled) {
            emf.rectangle(left, top, right, bottom);
            return;
        }
        // The null brush keeps the interior unpainted. The brush it displaces is selected again,
        // not deleted, because later filled shapes still need it.
        const uint32_t brush = emf.select(EmfFile::null_brush);
        emf.rectangle(left, top, right, bottom);
        emf.select(brush);
    }
    void poly(const SPointVector& points, bool filled) override {
        LPointVector& p = dev.device_points;
        if (filled) {
            // The clipped points go into the device's shared buffer, which holds them only until
            // the next shape; a false result means there is nothing to draw.
            if (dev.clip_polygon(p, points)) emf.polygon(p);
        } else {
            if (dev.clip_points(p, points)) emf.polyline(p);
        }
    }
    void print(const char* text, int length) override {
        // Text is shown or dropped whole according to its starting point; it is not cut here at
        // the window's edge.
        if (!inside) return;
        int x = px, y = py;
        const float h = dev.align_h, v = dev.align_v;
        // The shift runs along the rotated text's own vertical and leaves px and py alone. With
        // sine 0 and cosine 1, a height of 20 and align_v 0.5 lower the text by 10 units.
        if (h != 0 || v != 0) {
            const float cy = float(dev.font_height);
            x = px + device_trunc(dev.angle_sin * cy * v);
            y = py + device_trunc(dev.angle_cos * cy * v);
        }
        const uint32_t across = h == 0.5f   ? EmfFile::ta_center
                                : h == 1.0f ? EmfFile::ta_right
                                            : EmfFile::ta_left;
        emf.set_text_align(EmfFile::ta_bottom | across);
        utf16.clear();
        for_each_text_char(text, length, [&](const TextChar& c) {
            if (c.code < 0x10000) {
                utf16.push_back(uint16_t(c.code));
            } else {
                // Code points above 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600 after the
                // subtraction, giving 0xD83D and 0xDE00. Lone surrogates cannot arrive, as the
                // UTF-8 decoder refuses them.
                utf16.push_back(uint16_t(0xD800 + ((c.code - 0x10000) >> 10)));
                utf16.push_back(uint16_t(0xDC00 + ((c.code - 0x10000) & 0x3FF)));
            }
        });
        emf.text_out(x, y, utf16);
    }
    void clip(const SRect& r) override {
        const DeviceRect d = dev.to_device_rect(r);
        // Metafile clip rectangles leave out their right and bottom edges, so one is added to keep
        // the last column and row.
        emf.clip_rect(d.left, d.top, d.right + 1, d.bottom + 1);
    }
    void unclip() override {
        const DeviceRect& c = dev.clip_box;
        emf.clip_rect(c.left, c.top, c.right + 1, c.bottom + 1);
    }
    void font() override {
        const int weight = dev.font_style & 4 ? 600 : 300;
        // The angle is passed in tenths of a degree: 45 becomes 450.
        const uint32_t f = emf.create_font(dev.font_height, dev.font_angle * 10, weight,
                                           (dev.font_style & 2) != 0, "Arial");
        // Replaces the font of an earlier DLtxfont (never a stock font).
        emf.delete_object(emf.select(f));
    }

private:
    EmfFile& emf;
    int32_t px = 0, py = 0; // the current device point
    bool inside = true;     // the last DLmove lay in the visible window
    std::vector<uint16_t> utf16;

    void to(const LPoint& p, bool draw) {
        if (draw)
            emf.line_to(p.x, p.y);
        else
            emf.move_to(p.x, p.y);
        px = p.x;
        py = p.y;
    }
};

} // namespace

void ExportDevice::select_pen(EmfFile& emf, int index) {
    const uint32_t pen = emf.create_pen(line_units(line_width), colour_ref(index));
    // The order matters: the new pen is selected first, which returns the old one, and only then
    // is the old one deleted, since an object in use must not be.
    emf.delete_object(emf.select(pen));
    pen_index = index;
}

void ExportDevice::select_brush(EmfFile& emf, int index) {
    const uint32_t brush = emf.create_brush(colour_ref(index));
    emf.delete_object(emf.select(brush));
    fill_index = index;
}

bool ExportDevice::export_emf(const char* name, PageList* pages) {
    const std::string path = std::string(name) + ".emf";
    EmfFile emf;
    if (!emf.create(path.c_str(), W, H)) {
        export_failed("EMF file create failed!", emf.error());
        return false;
    }
    // The white page.
    emf.select(EmfFile::white_brush);
    // With no pen the white page gets no border. It is painted before the replay so that the lists
    // lie on top of it.
    emf.select(EmfFile::null_pen);
    emf.rectangle(0, 0, W, H);
    EmfFormat format(*this, emf);
    try {
        replay_page(pages, format);
    } catch (...) {
        // The file is given up before the exception travels on, so close() is not reached with
        // half a page.
        emf.abandon();
        throw;
    }
    if (!emf.close()) {
        export_failed("EMF file write failed!", emf.error());
        return false;
    }
    return true;
}
