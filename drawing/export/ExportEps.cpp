// The EPS form of a page: a header with the bounding box and a few procedures,
// each list in its own graphics-state group, the page trailer.  One unit is a
// PostScript point; y grows upwards.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "export/ExportDevice.h"
#include "export/ExportStream.h"

namespace {

// S expects the drop h, the alignment fraction cx, the string and the angle. It moves the origin
// to the current point, rotates, then starts the text at (-cx * width, -h): a width of 40 with cx
// 0.5 and h 8 starts at (-20, -8). Its gsave and grestore leave the caller's path and current
// point as they were.
const char* const prologue[] = {
    "%%EndComments\n",
    "%%BeginProlog\n",
    "/S {gsave       % h cx (string) angle S % prints rotated string\n",
    "    currentpoint translate rotate\n",
    "    dup 4 1 roll\n",
    "    stringwidth pop\n",
    "    mul neg\n",
    "    exch neg\n",
    "    moveto\n",
    "    show\n",
    "    grestore } bind def\n",
    "/LS {lineto stroke} bind def\n",
    "/L {lineto} bind def\n",
    "/M {moveto} bind def\n",
    "/C {setrgbcolor} bind def\n",
    "/F {exch findfont exch scalefont setfont} bind def\n",
    "/N {newpath moveto} bind def\n",
    "/CF {closepath fill} bind def\n",
    "% to force outline: /CF {closepath gsave fill grestore stroke} bind def\n",
    "/CS {closepath stroke} bind def\n",
    "%%EndProlog\n",
};

// Successive draws grow one open path that is stroked once. PostScript applies the width and
// colour in force at the time of the stroke, so a waiting path must be flushed before either
// changes and before another shape begins. The flags pending and has_point mirror the state of the
// path in the written file and must be updated with each operator that begins, extends or clears
// it.
class EpsFormat : public ExportFormat {
public:
    EpsFormat(ExportDevice& d, ExportStream& s) : ExportFormat(d, "EPS"), out(s) {}

    void begin_list() override {
        // Width, clip and font set by a list last until its closing grestore, so the width is
        // written anew for each list.
        out.put("gsave\n");
        dev.line_width = dev.base_width;
        out.put_int(dev.line_units(dev.line_width));
        out.put(" setlinewidth\n");
        pending = false;
        has_point = false;
    }
    void end_list() override {
        // grestore brings back the path saved by gsave, so an unstroked path would be lost without
        // this flush.
        flush();
        out.put("grestore\n");
    }
    void pen_width(int width) override {
        if (width != dev.line_width) {
            // Strokes the earlier segments at their old width. The flush clears has_point, so the
            // next draw starts again with a moveto.
            flush();
            out.put_int(dev.line_units(width));
            out.put(" setlinewidth\n");
        }
        dev.line_width = width;
    }
    void move(const SPoint& p) override {
        flush();
        point(dev.to_device(p), " M\n");
        has_point = true;
    }
    void draw(const SPoint& p) override {
        SPoint a, b;
        const int r = dev.clip_segment(a, b, dev.current, p);
        if (r == 4) return;
        // A colour change strokes the path so far; a path that was stroked,
        // or never begun, starts again at the segment's first point.
        set_colour(dev.pen_index);
        // When a segment was cut at its start, this moveto opens a further subpath within the same
        // path, and a single stroke later paints them all.
        if ((r & 1) || !has_point) point(dev.to_device(a), " M\n");
        point(dev.to_device(b), " L\n");
        pending = true;
        has_point = true;
    }
    void line(const SPoint& p, const SPoint& q) override {
        flush();
        SPoint a, b;
        if (dev.clip_segment(a, b, p, q) == 4) return;
        set_colour(dev.pen_index);
        point(dev.to_device(a), " M ");
        point(dev.to_device(b), " LS\n");
        // LS ends in a stroke, which empties the path and with it the current point.
        has_point = false;
    }
    void rect(const SRect& r, bool filled) override {
        flush();
        const DeviceRect& c = dev.clip_box;
        const DeviceRect d = dev.to_device_rect(r);
        const int left = std::max(d.left, c.left), right = std::min(d.right, c.right);
        const int top = std::max(d.top, c.top), bottom = std::min(d.bottom, c.bottom);
        if (!(left < right && top < bottom)) return;
        set_colour(filled ? dev.fill_index : dev.pen_index);
        const int h = dev.H;
        // The box takes PostScript coordinates, so y is turned over: in a page of height 500, top
        // 20 and bottom 80 become 480 and 420.
        box(left, h - top, right, h - bottom, filled ? "CF\n" : "CS\n");
        has_point = false;
    }
    void poly(const SPointVector& points, bool filled) override {
        flush();
        LPointVector& p = dev.device_points;
        if (!(filled ? dev.clip_polygon(p, points) : dev.clip_points(p, points))) return;
        set_colour(filled ? dev.fill_index : dev.pen_index);
        const int n = p.length();
        // The points are read from index 1 up to and including n.
        const LPoint* q = p.data();
        if (filled) {
            // N begins with newpath, which discards a moveto left by an earlier move() so that it
            // does not become part of the filled outline.
            point(q[1], " N\n");
            for (int i = 2; i <= n; ++i)
                point(q[i], " L\n");
            out.put("CF\n");
        } else {
            point(q[1], " M\n");
            for (int i = 2; i < n; ++i)
                point(q[i], " L\n");
            // The last point is kept out of the loop because its LS both adds the final segment
            // and strokes the line.
            point(q[n], " LS\n");
        }
        has_point = false;
    }
    void print(const char* text, int length) override {
        // Comes before the has_point test, because a colour change may stroke the waiting path and
        // so remove the current point that S needs.
        set_colour(dev.text_index);
        if (!has_point) {
            point(dev.to_device(dev.current), " M\n");
            has_point = true;
        }
        // The drop for S: a font height of 20 with align_v 0.5 gives 8.
        out.put_int(device_trunc(float(dev.font_height) * dev.align_v * 0.8f));
        out.put(' ');
        out.put_fixed2(dev.align_h);
        out.put(" (");
        for (int i = 0; i < length; ++i) {
            const char c = text[i];
            // Parentheses and backslashes have a meaning inside a PostScript string, so a(b) is
            // written as a\(b\). Other bytes pass unchanged.
            if (c == '(' || c == ')' || c == '\\') out.put('\\');
            out.put(c);
        }
        out.put(") ");
        out.put_int(dev.font_angle);
        out.put(" S\n");
    }
    void clip(const SRect& r) override {
        flush();
        const DeviceRect d = dev.to_device_rect(r);
        const int h = dev.H;
        // The clip operator leaves its outline as the current path; newpath removes it so that it
        // is not drawn with the next shape, and has_point is cleared to match.
        box(d.left, h - d.top, d.right, h - d.bottom, "closepath clip newpath\n");
        has_point = false;
    }
    void unclip() override { flush(); }
    // No flush is needed here: a font change does not affect a path that waits for its stroke.
    void font() override {
        out.put(dev.font_id != 0 ? "/Times-Roman " : "/Helvetica ");
        out.put_int(dev.font_height);
        out.put(" F\n");
    }

private:
    ExportStream& out;
    bool pending = false;   // a path waits for its stroke
    bool has_point = false; // the PostScript path has a current point

    void flush() {
        if (!pending) return;
        // The stroke operator empties the path, so the next draw must begin with a moveto. Without
        // a waiting path the call writes nothing and keeps a current point set by move().
        out.put("stroke\n");
        pending = false;
        has_point = false;
    }
    // Device point (x, y downwards) as PostScript x, y.
    void point(const LPoint& p, const char* tail) {
        out.put_int(p.x);
        out.put(' ');
        // Subtracted in 64 bits so that a far-off y cannot overflow.
        out.put_int(int64_t(dev.H) - p.y);
        out.put(tail);
    }
    // The outline (x0, y0) (x1, y0) (x1, y1) (x0, y1), PostScript coordinates.
    void box(int x0, int y0, int x1, int y1, const char* tail) {
        const int v[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
        const char* glue[4] = {" N ", " L ", " L ", " L "};
        for (int i = 0; i < 4; ++i) {
            out.put_int(v[2 * i]);
            out.put(' ');
            out.put_int(v[2 * i + 1]);
            out.put(glue[i]);
        }
        out.put(tail);
    }
    void set_colour(int k) {
        if (k == dev.last_index) return;
        // The waiting path is stroked in its old colour before the new one is written. Colour
        // 0xFF8000 comes out as 1.00 0.50 0.00.
        flush();
        const uint32_t c = ExportDevice::rgb(k);
        out.put_fixed2(double(c >> 16 & 255) / 255);
        out.put(' ');
        out.put_fixed2(double(c >> 8 & 255) / 255);
        out.put(' ');
        out.put_fixed2(double(c & 255) / 255);
        out.put(" C\n");
        dev.last_index = k;
    }
};

} // namespace

bool ExportDevice::export_eps(const char* name, PageList* pages) {
    const std::string path = std::string(name) + ".eps";
    // If the replay throws, the stream's destructor drops the temporary file.
    ExportStream out;
    if (!out.open(path.c_str())) {
        export_failed("EPS file create failed!", out.error());
        return false;
    }
    // A margin of a twentieth of the width, used for both axes. A page of 600 by 400 has m = 30
    // and the bounding box 30 30 630 430; the translate below moves the drawing to match.
    const int m = int(0.05 * W);
    out.put("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Morvane8\n%%Title: ");
    out.put(path.c_str());
    out.put("\n%%BoundingBox: ");
    const long long box[4] = {m, m, (long long)W + m, (long long)H + m};
    for (int i = 0; i < 4; ++i) {
        out.put_int(box[i]);
        out.put(i < 3 ? ' ' : '\n');
    }
    for (const char* line : prologue)
        out.put(line);
    out.put_int(m);
    out.put(' ');
    out.put_int(m);
    out.put(" translate\n");
    EpsFormat eps(*this, out);
    return finish_page(out, pages, eps, "showpage\n% END\n", "EPS file write failed!");
}
