// The SVG 1.1 form of a page: one svg element of the page's size with an
// element per line, rectangle, polyline, polygon and text, list after list.
// Device units, y downwards.  Clip records are read and not written; lines and
// point lists are clipped to the visible window.
#include <cerrno>
#include <string>

#include "export/ExportDevice.h"
#include "export/ExportStream.h"
#include "export/ExportText.h"

namespace {

// Font families by font id (the codes of the plot font selection).
const char* const family_names[] = {"Arial", "Times", "Courier", "Helvetica", "Serif", "Sanserif"};
// Indexed by font id, giving the position in family_names: ids 1 and 4 give Times, id 2 Courier
// and the rest Arial.
const int family_codes[8] = {0, 1, 2, 0, 1, 0, 0, 0};

// Writes each shape as an element that carries its own colours and width, so no drawing state is
// open between records and nothing has to be flushed. What lasts from record to record is the
// device's pen, fill and font values and the text position, which move(), draw() and line() leave
// for print().
class SvgFormat : public ExportFormat {
public:
    SvgFormat(ExportDevice& d, ExportStream& s) : ExportFormat(d, "SVG"), out(s) {}

    void begin_list() override {
        dev.line_width = dev.base_width;
        // Text that comes before any move is placed at the device position of the drawing's
        // origin.
        text_x = dev.X(0);
        text_y = dev.Y(0);
    }
    void move(const SPoint& p) override {
        text_x = dev.X(p.x);
        text_y = dev.Y(p.y);
    }
    void draw(const SPoint& p) override {
        SPoint a, b;
        // A segment wholly out of view writes nothing and leaves the text position where it was.
        if (dev.clip_segment(a, b, dev.current, p) == 4) return;
        const LPoint u = dev.to_device(a);
        line_element(u, dev.to_device(b));
        text_x = u.x;
        text_y = u.y;
    }
    void line(const SPoint& p, const SPoint& q) override {
        SPoint a, b;
        if (dev.clip_segment(a, b, p, q) == 4) return;
        const LPoint v = dev.to_device(b);
        line_element(dev.to_device(a), v);
        // Text after a line starts at the line's clipped end, not at the end given in the record.
        text_x = v.x;
        text_y = v.y;
    }
    void rect(const SRect& r, bool filled) override {
        const DeviceRect d = dev.to_device_rect(r);
        out.put("<rect x=\"");
        out.put_int(d.left);
        out.put("\" y=\"");
        out.put_int(d.top);
        out.put("\" width=\"");
        // SVG wants a size instead of a second corner: left 20 and right 70 give width 50. The
        // subtraction is done in 64 bits because the difference of two far-apart ints may not fit
        // in one.
        out.put_int(int64_t(d.right) - d.left);
        out.put("\" height=\"");
        out.put_int(int64_t(d.bottom) - d.top);
        out.put("\" stroke=\"#");
        out.put_hex6(stroke());
        if (filled) {
            out.put("\" fill=\"#");
            out.put_hex6(fill());
            out.put("\" />\n");
        } else {
            out.put("\" fill=\"none\" />\n");
        }
    }
    void poly(const SPointVector& points, bool filled) override {
        LPointVector& p = dev.device_points;
        // Both clippers fill the shared device_points buffer. The test comes before any output, so
        // a shape with nothing visible leaves no empty element behind.
        if (!(filled ? dev.clip_polygon(p, points) : dev.clip_points(p, points))) return;
        if (filled) {
            out.put("<polygon stroke=\"#");
            out.put_hex6(stroke());
            out.put("\" fill=\"#");
            out.put_hex6(fill());
            out.put("\" points=\"");
        } else {
            out.put("<polyline stroke=\"#");
            out.put_hex6(stroke());
            out.put("\" fill=\"none\" points=\"");
        }
        for (const LPoint& q : p) {
            out.put_int(q.x);
            out.put(',');
            out.put_int(q.y);
            out.put(" \n");
        }
        out.put(filled ? "\" />\n" : "\"  />\n");
    }
    void print(const char* text, int length) override {
        // Only a positive align_v lowers the text: height 20, align_v 0.5 and text_y 100 give 110.
        // text_y itself is unchanged, so a second text starts from the same position.
        const int y = dev.align_v > 0
                          ? device_trunc(float(dev.font_height) * dev.align_v + float(text_y))
                          : text_y;
        out.put("<text x=\"");
        out.put_int(text_x);
        out.put("\" y=\"");
        out.put_int(y);
        out.put("\" ");
        if (dev.rotated) {
            out.put("transform=\"rotate(");
            // The sign is turned because SVG rotates clockwise for positive angles when y points
            // down. The centre is the text's own position after the vertical shift, so the anchor
            // stays in place while the text turns.
            out.put_int(-dev.font_angle);
            out.put(',');
            out.put_int(text_x);
            out.put(',');
            out.put_int(y);
            out.put(")\" ");
        }
        out.put("style=\"fill:#");
        out.put_hex6(ExportDevice::rgb(dev.text_index));
        out.put("; ");
        // These are exact comparisons; with another align_h no anchor is written and SVG's
        // default, the start of the text, applies.
        if (dev.align_h == 0.5f) out.put("text-anchor:middle; ");
        if (dev.align_h == 1.0f) out.put("text-anchor:end; ");
        out.put("font-family:");
        const int id = dev.font_id;
        // The id is checked before it is used as an index; one outside 0 to 7 falls back to Arial.
        out.put(family_names[id >= 0 && id < 8 ? family_codes[id] : 0]);
        out.put("; font-size:");
        out.put_int(dev.font_height);
        out.put("px; \">\n");
        for_each_text_char(text, length, [&](const TextChar& c) {
            // The markup characters are plain ASCII and so also have utf8 set; they must be tested
            // before the branch that copies bytes, or they would reach the file unescaped.
            if (c.code == '&')
                out.put("&amp;");
            else if (c.code == '<')
                out.put("&lt;");
            else if (c.code == '>')
                out.put("&gt;");
            else if (c.utf8)
                out.put(c.at, size_t(c.length));
            else {
                // A byte that is not part of valid UTF-8 cannot be copied into a file declared as
                // UTF-8, so its code is written as a reference: byte 0xE9 becomes &#233;.
                out.put("&#");
                out.put_int(c.code);
                out.put(';');
            }
        });
        out.put("</text>\n");
    }
    void clip(const SRect&) override {}
    void unclip() override {}

private:
    ExportStream& out;
    int32_t text_x = 0, text_y = 0;

    // Before a list's first colour record: a black pen and text, a white fill.
    uint32_t stroke() const { return ExportDevice::rgb(dev.pen_index); }
    uint32_t fill() const {
        return dev.fill_index == -1 ? 0xFFFFFF : ExportDevice::rgb(dev.fill_index);
    }

    void line_element(const LPoint& a, const LPoint& b) {
        out.put("<line x1=\"");
        out.put_int(a.x);
        out.put("\" y1=\"");
        out.put_int(a.y);
        out.put("\" x2=\"");
        out.put_int(b.x);
        out.put("\" y2=\"");
        out.put_int(b.y);
        out.put("\" style=\"stroke:#");
        out.put_hex6(stroke());
        out.put("; ");
        const int e = dev.line_units(dev.line_width);
        // SVG's default stroke width is 1, so only wider lines name theirs.
        if (e > 1) {
            out.put(" stroke-width:");
            out.put_int(e);
            out.put("; ");
        }
        out.put("\" />\n");
    }
};

} // namespace

bool ExportDevice::export_svg(const char* name, PageList* pages) {
    const std::string path = std::string(name) + ".svg";
    ExportStream out;
    if (!out.open(path.c_str())) {
        export_failed("SVG file create failed!", out.error());
        return false;
    }
    out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n"
            "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
            "\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"\n"
            "     xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n"
            "     width=\"");
    // Width and height are the page's device size and no viewBox is given, so device coordinates
    // can be written unscaled.
    out.put_int(W);
    out.put("\" height=\"");
    out.put_int(H);
    out.put("\">\n");
    SvgFormat svg(*this, out);
    // The svg element opened above is still open here; its end tag is handed over as the page's
    // trailer.
    return finish_page(out, pages, svg, "</svg>\n", "SVG file write failed!");
}
