/*
 * Plays a recorded draw list onto a wx device context or, where there is none, as immediate-mode
 * OpenGL calls, and builds whole pages and picture files from that. Each replay makes a new
 * ScreenFormat, which takes the records in order and keeps the current point, pen, brush and font
 * between them. Solid-pen strokes and shapes may gather in a pixel layer, which has to reach the
 * context before the context itself draws over the same place, or the painting order is lost. Pen
 * and brush stay plain values until the context needs them. A page is list 1, or a grabbed OpenGL
 * frame in its place, with lists 2 to 4 drawn over it.
 */
#include "views/WPlayList.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include "containers/BString.h"
#include "dialogs/QuestionDialog.h"
#include "runtime/ExecError.h"
#include "runtime/RTException.h"
#include "runtime/RunSwitches.h"
#include "runtime/ThreadContext.h"
#include "runtime/TraceStack.h"
#include "style/Palette.h"
#include "views/FillLayer.h"
#include "views/PlotWindow.h"

namespace {

// Unpacks red, green and blue from the low three bytes: 0xFF8000 gives 255, 128, 0. The casts drop
// whatever stands in the top byte.
wxColour colour_of(uint32_t c) {
    return wxColour((unsigned char)(c >> 16), (unsigned char)(c >> 8), (unsigned char)c);
}

// Style 0, the initial -1 and numbers without a case of their own all come out solid, so an
// unknown style in a list still draws.
wxPenStyle pen_style_of(int s) {
    switch (s) {
    case 1:
        return wxPENSTYLE_LONG_DASH;
    case 2:
        return wxPENSTYLE_SHORT_DASH;
    case 3:
        return wxPENSTYLE_DOT_DASH;
    default:
        return wxPENSTYLE_SOLID;
    }
}

// Null when the thread has no context or its context has no log, so callers test the result before
// they write.
FILE* own_log() {
    ThreadContext* c = own_thread_context();
    return c ? c->log : nullptr;
}

using Clock = std::chrono::steady_clock;

// The extents of texts already measured in a font on screen and bitmap
// contexts (the user-interface thread's alone): a plot's labels come back with
// every redraw, and measuring a text costs a layout of it.
std::unordered_map<std::string, wxSize>& text_extents() {
    // A key is the font key followed by the text's bytes. The map is emptied on entry and not
    // after an insertion, so an entry that a caller has just added is still there when it reads it
    // back.
    static std::unordered_map<std::string, wxSize> extents;
    if (extents.size() > 20000) extents.clear();
    return extents;
}

// The same in the graphics context's fractional pixels, for a text's
// background box.
std::unordered_map<std::string, std::pair<double, double>>& text_boxes() {
    static std::unordered_map<std::string, std::pair<double, double>> boxes;
    if (boxes.size() > 20000) boxes.clear();
    return boxes;
}

// Fractions of a millisecond are cut off, so a record that took 0.9 ms counts as 0 and
// after_record writes no line for it.
int ms_since(Clock::time_point t) {
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// What the replay draws with: the device context (null for the OpenGL records
// alone), its pen, fill brush and outline brush, and the state the records
// change only when a value differs.
class ScreenFormat : public ExportFormat {
public:
    // The device's switches are copied here, so a change to them during a replay has no effect on
    // it. The context is only borrowed and must outlive this object.
    ScreenFormat(WPlayList& device, wxDC* dc)
        : ExportFormat(device, "screen"), fill_polygons(device.fill_polygons),
          pixel_layer(device.pixel_layer), direct_text(device.direct_text), dc(dc) {}

    wxPen pen{*wxBLACK, 1, wxPENSTYLE_SOLID};
    wxBrush fill{*wxBLACK, wxBRUSHSTYLE_SOLID};
    // The index in a combined colour record is 16 bits wide, 0 to 65535, so -1 matches none and
    // the first such record sets its colours.
    int pen_colour_index = -1, brush_colour_index = -1, text_colour_index = -1;
    int width = 0;  // in line-width units
    int style = -1; // -1: none yet
    bool clip_to_region = false;
    // Filled polygons and solid lines go to the pixel layer while the context
    // allows it; the layer is put on the context before the context draws where
    // the layer painted, and at a change of clipping and the list's end.
    bool raster = false;
    // A bitmap or screen context in pixels: its text extents are the screen's.
    bool screen = false;
    FillLayer layer;
    // What the pen and brush are in plain values, and whether the context
    // has yet to be given them.
    uint32_t pen_rgb = 0, fill_rgb = 0;
    int pen_px = 1;
    bool solid_pen = true, pen_dirty = true, fill_dirty = true;
    // The OpenGL vertex buffer: x, y, z and the colour index of each vertex.
    SPoint4Vector gl_vertices;
    LPoint3Vector gl_triangles;
    // Refilled by each indexed line record; the pairs are 1-based indices into gl_vertices.
    LPointVector gl_pairs;
    // Scratch for the polygon at hand, kept as a member so that its memory is used again by the
    // next one.
    std::vector<wxPoint> points;
    wxPoint cur{0, 0}; // the current point, pixels
    // Timing of the records (the timing switch).
    bool timed = false;
    // The first is fixed for the whole list, the second moves on after each record.
    Clock::time_point started, record_start;
    int records = 0, slow = 0, slow_ms = 0;

    void begin_list() override {
        pen_colour_index = brush_colour_index = text_colour_index = -1;
        style = -1;
        // The width and its pixel value are set together, because pen_width returns early when a
        // record names the width already held here.
        width = dev.base_width;
        set_pen_width(dev.line_units(width));
        pen.SetStyle(wxPENSTYLE_SOLID);
        solid_pen = true;
        pen_dirty = fill_dirty = true;
        // This comes before the layer begins, since the layer is started with the context's clip
        // box. The old region is destroyed first because SetClippingRegion intersects with what is
        // already set. The right and bottom edges of the device box are exclusive here, while
        // clip_pixels takes inclusive ones.
        if (dc && clip_to_region) {
            dc->DestroyClippingRegion();
            const DeviceRect& r = dev.clip_box;
            dc->SetClippingRegion(r.left, r.top, r.right - r.left, r.bottom - r.top);
        }
        screen = dc && FillLayer::suits(*dc);
        raster = screen && pixel_layer;
        if (raster) layer.begin(*dc, clip_box());
        timed = timing_switch.load();
        records = slow = slow_ms = 0;
        if (timed) {
            started = record_start = Clock::now();
            if (FILE* f = own_log()) std::fprintf(f, "FIRST REPLAY = %d ms\n", 0);
        }
    }

    void end_list() override {
        // Whatever still waits in the layer must reach the context now, as nothing flushes it
        // after the list. It is done before the total is taken, so the flush is part of the logged
        // time.
        settle();
        if (!timed) return;
        if (FILE* f = own_log()) {
            std::fprintf(f, "REPLAY %d OPS = %d MS\n", records, ms_since(started));
            if (slow_ms != 0) std::fprintf(f, "main sum(%d) = %d\n", slow, slow_ms);
        }
    }

    // Counts every record, but writes only those of 1 ms or more. Over 10 ms a line gets one star
    // and enters the slow sum, over 100 ms it gets two: a record of 150 ms shows two stars and
    // adds 150 to slow_ms.
    void after_record(int op, uint32_t n) override {
        ++records;
        if (!timed) return;
        const int ms = ms_since(record_start);
        if (ms >= 1)
            if (FILE* f = own_log()) {
                std::fprintf(f, "#%d %s(%u) = %d ms ", records, draw_op_names[op], n, ms);
                if (ms > 10) {
                    std::fputc('*', f);
                    ++slow;
                    slow_ms += ms;
                }
                if (ms > 100) std::fputc('*', f);
                std::fputc('\n', f);
            }
        // Taken again after the log was written, so the writing is not charged to the next record.
        record_start = Clock::now();
    }

    // Needs a context; it is called only after a test of dc or of raster, which implies one.
    wxRect clip_box() const {
        wxRect r;
        dc->GetClippingBox(r);
        return r;
    }
    void settle() {
        if (raster && !layer.empty()) layer.flush(*dc);
    }
    // Before the context draws in the box (its smoothing included).
    void settle(wxRect r) {
        // Paint that lies elsewhere may go on waiting, since the order matters only where the two
        // overlap. This keeps the flushes few.
        if (raster && !layer.empty() && layer.covers(r.Inflate(2))) layer.flush(*dc);
    }
    // The box of the points, both ends included, grown by half the pen and one pixel more. Points
    // (10, 10) and (20, 15) with a pen of 3 grow by 2 and give columns 8 to 22 and rows 8 to 17.
    // At least one point is needed, as p[0] is read untested.
    static wxRect span(const wxPoint* p, int n, int pen) {
        int l = p[0].x, r = p[0].x, t = p[0].y, b = p[0].y;
        for (int i = 1; i < n; ++i) {
            l = std::min(l, p[i].x), r = std::max(r, p[i].x);
            t = std::min(t, p[i].y), b = std::max(b, p[i].y);
        }
        return wxRect(wxPoint(l, t), wxPoint(r, b)).Inflate(pen / 2 + 1);
    }
    // A dashed pen sends the whole shape to the context, its fill included, because the callers
    // choose one way for both parts.
    bool layer_lines() const { return raster && solid_pen; }
    // A line from a to b in the pen.
    void segment(wxPoint a, wxPoint b) {
        if (!dc) return;
        const wxPoint ends[2] = {a, b};
        if (layer_lines()) {
            layer.polyline(ends, 2, pen_rgb, pen_px, false);
            return;
        }
        settle(span(ends, 2, pen_px));
        apply_pen();
        dc->DrawLine(a, b);
    }

    // The pen and brush reach the context when something is drawn with them:
    // a painted contour's cells change colour far more often than they stroke.
    void select_pen() { pen_dirty = true; }
    void select_fill() { fill_dirty = true; }
    // The toolkit's pen and brush take the plain values only here: the layer
    // draws most records without them.
    void apply_pen() {
        // Colour, width and style reach the context together here. Code that changes the pen
        // values, or the context's pen behind this object's back, has to set pen_dirty, or the
        // next stroke uses the old pen.
        if (!pen_dirty) return;
        pen.SetColour(colour_of(pen_rgb));
        pen.SetWidth(pen_px);
        dc->SetPen(pen);
        pen_dirty = false;
    }
    void apply_fill() {
        if (!fill_dirty) return;
        fill.SetColour(colour_of(fill_rgb));
        dc->SetBrush(fill);
        fill_dirty = false;
    }
    // Changes the value only; a caller must follow it with select_pen for the context to learn of
    // it.
    void set_pen_width(int px) { pen_px = px; }
    // The top byte is masked off so that draw_points can compare the pen and fill values as pure
    // colours.
    void set_pen_colour(int index) { pen_rgb = ExportDevice::rgb(index) & 0xFFFFFFu; }
    void set_fill_colour(int index) { fill_rgb = ExportDevice::rgb(index) & 0xFFFFFFu; }

    void pen_width(int w) override {
        // Compared in line-width units, not pixels, as width holds the number from the record and
        // pen_px the converted one.
        if (w == width) return;
        set_pen_width(dev.line_units(w));
        width = w;
        select_pen();
    }
    void pen_style(int s) override {
        style = s;
        if (s != 0) set_pen_width(1);
        pen.SetStyle(pen_style_of(s));
        solid_pen = pen_style_of(s) == wxPENSTYLE_SOLID;
        select_pen();
    }
    void pen_colour(int index) override {
        pen_colour_index = index;
        set_pen_colour(index);
        select_pen();
    }
    void fill_colour(int index) override {
        brush_colour_index = index;
        set_fill_colour(index);
        select_fill();
    }
    // One word sets pen and brush to the same colour index. The low 16 bits are the index, the
    // next 8 the style and the top 8 the width: 0x02010005 is index 5, style 1, width 2. A width
    // byte of 0 counts as 1. Values equal to the current ones leave the pen or brush alone.
    void colour_record6(uint32_t word) override {
        const int index = int(word & 0xFFFF);
        const int s = int(word >> 16 & 0xFF);
        const int w = std::max(1, int(word >> 24));
        if (index != pen_colour_index) {
            pen_colour_index = index;
            set_pen_colour(index);
            select_pen();
        }
        const int wanted = style <= 0 ? w : 0;
        if (wanted != width) {
            set_pen_width(dev.line_units(wanted));
            width = wanted;
            select_pen();
        }
        if (s != style) pen_style(s);
        if (index != brush_colour_index) {
            brush_colour_index = index;
            set_fill_colour(index);
            select_fill();
        }
    }
    // Goes to the context at once, without a dirty flag. The background mode is set here too, and
    // draw_text reads it back from the context to decide on the background box.
    void text_colour(int index) override {
        text_colour_index = index;
        if (!dc) return;
        dc->SetTextForeground(colour_of(ExportDevice::rgb(index)));
        dc->SetBackgroundMode(dev.text_opaque ? wxBRUSHSTYLE_SOLID : wxBRUSHSTYLE_TRANSPARENT);
    }

    // Maps plot coordinates to pixels. The records whose names end in p carry pixels already and
    // do not pass through here.
    wxPoint at(const SPoint& p) const { return {dev.X(p.x), dev.Y(p.y)}; }

    void move(const SPoint& p) override { cur = at(p); }
    void draw(const SPoint& p) override {
        const wxPoint q = at(p);
        segment(cur, q);
        cur = q;
    }
    // Leaves the current point at b, so a following draw record continues from the line's end.
    void line(const SPoint& a, const SPoint& b) override {
        const wxPoint q = at(b);
        segment(at(a), q);
        cur = q;
    }
    // The corners may come in either order on the layer's path, which sorts them. Corners (10, 10)
    // and (20, 15) cover columns 10 to 19 and rows 10 to 14.
    void rect_pixels(int left, int top, int right, int bottom, bool filled) {
        if (!dc) return;
        if (layer_lines()) {
            // The context's rectangle: the corner pixels from (left, top) to
            // (right - 1, bottom - 1), the outline on its border.
            const int l = std::min(left, right), r = std::max(left, right) - 1;
            const int t = std::min(top, bottom), b = std::max(top, bottom) - 1;
            // A rectangle without width or height draws nothing: left and right both 10 give l =
            // 10 and r = 9.
            if (r < l || b < t) return;
            if (filled) layer.box(l, t, r, b, fill_rgb);
            const wxPoint corners[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
            layer.polyline(corners, 4, pen_rgb, pen_px, true);
            return;
        }
        const wxPoint corners[2] = {{left, top}, {right, bottom}};
        settle(span(corners, 2, pen_px));
        apply_pen();
        if (filled) {
            apply_fill();
        } else {
            dc->SetBrush(*wxTRANSPARENT_BRUSH);
            // The transparent brush has replaced the fill on the context, so the next filled shape
            // must set its own again.
            fill_dirty = true;
        }
        dc->DrawRectangle(left, top, right - left, bottom - top);
    }
    void rect(const SRect& r, bool filled) override {
        // The larger y is handed over as the top, because pixel rows count downwards.
        rect_pixels(dev.X(r.xmin), dev.Y(r.ymax), dev.X(r.xmax), dev.Y(r.ymin), filled);
    }
    // Draws the pixel points left by poly or a pixel polygon record. With fill_polygons off, a
    // filled polygon draws nothing on either path, not even its outline.
    void draw_points(bool filled) {
        if (!dc || points.empty()) return;
        const int n = (int)points.size();
        // The layer paints what the context would: the fill and its outline in
        // the solid pen.
        if (layer_lines()) {
            if (!filled) {
                layer.polyline(points.data(), n, pen_rgb, pen_px, false);
            } else if (fill_polygons) {
                const bool same = pen_rgb == fill_rgb;
                // Where pen and fill have one colour, a single polygon call covers both, with an
                // outline of at least one pixel. Otherwise the fill goes first without an outline
                // and the closed line is laid over it.
                layer.polygon(points.data(), n, fill_rgb, same ? std::max(pen_px, 1) : 0);
                if (!same) layer.polyline(points.data(), n, pen_rgb, pen_px, true);
            }
            return;
        }
        settle(span(points.data(), n, pen_px));
        apply_pen();
        if (!filled) {
            dc->DrawLines((int)points.size(), points.data());
            return;
        }
        if (!fill_polygons) return;
        apply_fill();
        dc->DrawPolygon((int)points.size(), points.data(), 0, 0, wxODDEVEN_RULE);
    }
    void poly(const SPointVector& p, bool filled) override {
        // The source vector counts from 1 and the pixel vector from 0, hence the shift in the
        // loop.
        points.resize((size_t)p.length());
        for (int i = 1; i <= p.length(); ++i)
            points[(size_t)i - 1] = at(p.data()[i]);
        draw_points(filled);
    }
    // Places the text by its alignment fractions about the current point and then draws it.
    // Unrotated text of 40 by 10 with both fractions 0.5 at (100, 100) moves by -20 and -5, so its
    // top left is (80, 95). A vertical fraction of 1 leaves the top at the point, 0 puts the
    // bottom there.
    void print(const char* text, int length) override {
        if (!dc || length <= 0) return;
        // The bytes are Latin-1 and bounded by the length, one character to a byte, so no
        // terminating zero is relied on.
        const wxString s(text, wxConvISO8859_1, (size_t)length);
        wxCoord w = 0, h = 0;
        extent(s, text, length, w, h);
        int x = cur.x, y = cur.y;
        const float cx = dev.align_h, cy = dev.align_v;
        const float sn = dev.angle_sin, cs = dev.angle_cos;
        if (cx == 0 && cy == 0) {
            y -= h;
        } else {
            x += int((float(h) * cy - float(h)) * sn) - int(float(w) * cx * cs);
            y += int((float(h) * cy - float(h)) * cs) + int(float(w) * cx * sn);
        }
        if (dev.rotated) {
            // Turned about (x, y): within the circle through the far corner.
            const int reach = (int)std::ceil(std::hypot(double(w), double(h)));
            settle(wxRect(x - reach, y - reach, 2 * reach + 1, 2 * reach + 1));
        } else {
            settle(wxRect(x, y, w, h));
        }
        if (dev.rotated)
            dc->DrawRotatedText(s, x, y, double(dev.font_angle));
        else if (!draw_text(s, text, length, x, y))
            dc->DrawText(s, x, y);
    }
    // The text at (x, y) by the graphics context the context draws with, on
    // its background box when the context's text is opaque: what the
    // context's DrawText does, without the measuring of the text for its
    // bounding box and background.  False where the context must draw it.
    bool draw_text(const wxString& s, const char* text, int length, int x, int y) {
        // Without a font record the key is empty and could not tell one font from another in the
        // cache, so the context draws the text.
        if (!direct_text || !screen || font_key.empty()) return false;
        if (std::memchr(text, '\n', (size_t)length)) return false;
        wxGraphicsContext* gc = dc->GetGraphicsContext();
        if (!gc || dc->GetLogicalFunction() != wxCOPY) return false;
        if (dc->GetBackgroundMode() == wxBRUSHSTYLE_SOLID) {
            // The box is measured once for each font and text; later redraws take it from the map.
            std::string key = font_key;
            key.append(text, (size_t)length);
            auto& known = text_boxes();
            auto it = known.find(key);
            if (it == known.end()) {
                double w = 0, h = 0;
                gc->GetTextExtent(s, &w, &h);
                it = known.emplace(std::move(key), std::pair<double, double>(w, h)).first;
            }
            // Brush and pen go straight to the graphics context, past the device context, which is
            // why both are marked dirty below.
            gc->SetBrush(gc->CreateBrush(wxBrush(dc->GetTextBackground())));
            gc->SetPen(wxNullGraphicsPen);
            wxGraphicsPath box = gc->CreatePath();
            box.AddRectangle(x, y, it->second.first, it->second.second);
            gc->FillPath(box);
            // The context's own pen and brush go back with the next drawing.
            pen_dirty = fill_dirty = true;
        }
        gc->DrawText(s, x, y);
        return true;
    }
    // The context clips to the intersection with its clip, and the layer is
    // put on the context through the clip of that time: what it painted waits
    // unless the narrower clip would cut it.
    void clip_pixels(int left, int top, int right, int bottom) {
        if (!dc) return;
        // Both edges are inclusive, hence the added 1: left 10 and right 19 make a box 10 wide.
        const wxRect want(left, top, right - left + 1, bottom - top + 1);
        // Paint in columns 10 to 50 can wait when the clip narrows to 0 to 100, but must go out
        // before one of 0 to 30.
        if (raster && !layer.empty() && !clip_box().Intersect(want).Contains(layer.painted()))
            settle();
        dc->SetClippingRegion(want);
        // The box is read back from the context, since the clip in force is the intersection and
        // may be smaller than the one asked for.
        if (raster) layer.clip_to(clip_box());
    }
    void clip(const SRect& r) override {
        clip_pixels(dev.X(r.xmin), dev.Y(r.ymax), dev.X(r.xmax), dev.Y(r.ymin));
    }
    // Lifts the whole region, not just the latest clip. No settle is needed before it: a wider
    // clip cannot cut paint that is still waiting.
    void unclip() override {
        if (!dc) return;
        dc->DestroyClippingRegion();
        if (raster) layer.clip_to(clip_box());
    }
    void font() override {
        if (!dc) return;
        const int h = std::max(1, dev.font_height);
        const wxFontFamily family = dev.font_id == 1   ? wxFONTFAMILY_ROMAN
                                    : dev.font_id == 2 ? wxFONTFAMILY_TELETYPE
                                                       : wxFONTFAMILY_SWISS;
        // Bit 2 of the style means italic and bit 4 bold, so 6 is both.
        const wxFontStyle slant = (dev.font_style & 2) ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL;
        const wxFontWeight weight = (dev.font_style & 4) ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL;
        char key[64];
        // The closing bar keeps the weight from running into the text that is appended to form a
        // cache key. Four integers with their separators take at most 48 characters, so the buffer
        // holds them.
        std::snprintf(key, sizeof key, "%d %d %d %d|", h, int(family), int(slant), int(weight));
        if (font_key == key) return; // the context has it
        font_key = key;
        // A width of 0 leaves the character width to the toolkit; only the pixel height is
        // prescribed.
        dc->SetFont(wxFont(wxSize(0, h), family, slant, weight));
    }
    // The font the context was given ("": its own, until a font record).
    std::string font_key;
    // Looks the size up by font and text where a font record has set the font on a pixel context;
    // in other cases it measures every time, as the cached sizes would not apply.
    void extent(const wxString& s, const char* text, int length, wxCoord& w, wxCoord& h) {
        if (font_key.empty() || !screen) {
            dc->GetTextExtent(s, &w, &h);
            return;
        }
        std::string key = font_key;
        key.append(text, (size_t)length);
        auto& known = text_extents();
        auto it = known.find(key);
        if (it == known.end()) {
            dc->GetTextExtent(s, &w, &h);
            known.emplace(std::move(key), wxSize(w, h));
            return;
        }
        w = it->second.x;
        h = it->second.y;
    }

    // The records in pixels and the kinds that draw nothing on a screen.
    void other_record(int op, uint32_t n, DrawList& list) override {
        // Words that a short record lacks stay 0, and those beyond four are skipped, so the list
        // stands at the next record whatever n is.
        uint32_t w[4] = {0, 0, 0, 0};
        auto four = [&] {
            for (uint32_t i = 0; i < std::min<uint32_t>(n, 4); ++i)
                w[i] = list.read_word();
            if (n > 4) list.skip_words(n - 4);
        };
        // Read as signed, so 0xFFFFFFFF is -1 and positions left of or above the picture keep
        // their meaning.
        auto i = [&](int k) { return int(int32_t(w[k])); };
        switch (op) {
        case DLmovep:
            four();
            cur = {i(0), i(1)};
            break;
        case DLdrawp:
            four();
            segment(cur, {i(0), i(1)});
            cur = {i(0), i(1)};
            break;
        case DLlinep:
            four();
            segment({i(0), i(1)}, {i(2), i(3)});
            cur = {i(2), i(3)};
            break;
        case DLrectp:
        case DLrectfillp:
            four();
            rect_pixels(i(0), i(1), i(2), i(3), op == DLrectfillp);
            break;
        case DLclipwinp:
            four();
            clip_pixels(i(0), i(1), i(2), i(3));
            break;
        case DLpolyp:
        case DLpolyfillp: {
            list.read_point_list(dev.device_points, n);
            // A point takes two words. If a record of 7 words yields three points, one word is
            // left and must be passed over to stay in step with the records.
            list.skip_words(n - 2 * uint32_t(dev.device_points.length()));
            points.resize((size_t)dev.device_points.length());
            for (int k = 1; k <= dev.device_points.length(); ++k)
                points[(size_t)k - 1] = {dev.device_points[k].x, dev.device_points[k].y};
            draw_points(op == DLpolyfillp);
            break;
        }
        case DLflood:
            // raise_trap does not return, so these cases need no break.
            raise_trap("FLOOD NOT SUPPORTED");
        case DLgetimage:
            raise_trap("GETIMAGE NOT SUPPORTED");
        case DLputimage:
            raise_trap("PUTIMAGE NOT SUPPORTED");
        default:
            // Ellipses and arcs: nothing drawn (the drawing library writes none).
            list.skip_words(n);
            break;
        }
    }

    void gl_record(int op, uint32_t n, DrawList& list) override {
        // On a device context the OpenGL records are only stepped over, so one list may hold both
        // kinds and serve either replay.
        if (dc) {
            list.skip_words(n);
            return;
        }
        switch (op) {
        case DLglBegin:
            glBegin(n > 0 ? GLenum(list.read_word()) : GL_POINTS);
            if (n > 1) list.skip_words(n - 1);
            break;
        case DLglEnd:
            list.skip_words(n);
            glEnd();
            break;
        case DLglLineWidth:
            glLineWidth(n > 0 ? float(list.read_word()) : 1.0f);
            if (n > 1) list.skip_words(n - 1);
            break;
        case DLglColor4: {
            // Alpha starts at 1, so a record with three floats gives an opaque colour.
            float c[4] = {0, 0, 0, 1};
            for (uint32_t k = 0; k < std::min<uint32_t>(n, 4); ++k)
                c[k] = list.read_float();
            if (n > 4) list.skip_words(n - 4);
            glColor4f(c[0], c[1], c[2], c[3]);
            break;
        }
        case DLglLineList:
            // Takes whole triples only: 8 words make two vertices and the last 2 words are
            // skipped.
            for (uint32_t k = 0; k + 3 <= n; k += 3) {
                const float x = list.read_float(), y = list.read_float(), z = list.read_float();
                glVertex3f(x, y, z);
            }
            list.skip_words(n % 3);
            break;
        case DLglColorIndexedVerts:
            // Draws nothing yet. The vertices stay in the buffer for the indexed cell and line
            // records after it, until another record of this kind replaces them.
            list.read_vertices(gl_vertices, int(n / 4));
            list.skip_words(n % 4);
            break;
        case DLglVertIndexedCells: {
            list.read_index_triples(gl_triangles, int(n / 3));
            list.skip_words(n % 3);
            const int nv = gl_vertices.length();
            // An index outside the vertex buffer (a damaged file) is passed over.
            auto vertex = [&](int k) {
                if (k < 1 || k > nv) return;
                const SPoint4& v = gl_vertices.data()[k];
                // The fourth component carries the colour index as a float.
                const uint32_t c = ExportDevice::rgb(int(v.w));
                glColor3ub(GLubyte(c >> 16), GLubyte(c >> 8), GLubyte(c));
                glVertex3f(v.x, v.y, v.z);
            };
            for (int t = 1; t <= gl_triangles.length(); ++t) {
                const LPoint3& tri = gl_triangles.data()[t];
                // The triangle is dropped whole, because leaving out a single vertex would shift
                // the grouping by threes of those that follow.
                if (std::min({tri.x, tri.y, tri.z}) < 1 || std::max({tri.x, tri.y, tri.z}) > nv)
                    continue;
                vertex(tri.x);
                vertex(tri.y);
                vertex(tri.z);
            }
            break;
        }
        case DLglVertIndexedLines: {
            list.read_int_pairs(gl_pairs, int(n / 2));
            list.skip_words(n % 2);
            const int nv = gl_vertices.length();
            for (int k = 1; k <= gl_pairs.length(); ++k) {
                const LPoint& p = gl_pairs.data()[k];
                // Indices start at 1, and a pair with either end outside the buffer is left out
                // whole. No colour is set here, so the lines take the current OpenGL colour.
                if (p.x < 1 || p.x > nv || p.y < 1 || p.y > nv) continue;
                const SPoint4& a = gl_vertices.data()[p.x];
                const SPoint4& b = gl_vertices.data()[p.y];
                glVertex3f(a.x, a.y, a.z);
                glVertex3f(b.x, b.y, b.z);
            }
            break;
        }
        default: // DLglBoundBox: read and passed over
            list.skip_words(n);
            break;
        }
    }

    [[noreturn]] void refuse(int op) override {
        // The 2 drops the first two characters of the operation's name from the message.
        const std::string text = std::string("Illegal screen ") + (draw_op_names[op] + 2);
        raise_trap(text.c_str());
    }

private:
    bool fill_polygons, pixel_layer, direct_text;
    wxDC* dc;
};

} // namespace

WPlayList::WPlayList(int width, int height, int line_width_factor)
    : ExportDevice(width, height, line_width_factor) {}

// A null list or one without pages draws nothing, so callers may pass either.
void WPlayList::replay(DrawList* list, wxDC& dc, bool clip) {
    if (list && list->front_pages > 0 && list->front_head) replay1(*list, dc, clip);
}

void WPlayList::replay1(DrawList& list, wxDC& dc, bool clip) {
    // The text caches are shared and have no lock, so replays must keep to one thread.
    assert_thread("WPlayList::replay1");
    ScreenFormat f(*this, &dc);
    // Has to be set before the replay starts, as begin_list reads it.
    f.clip_to_region = clip;
    ExportDevice::replay(list, f);
}

// With a null context the ordinary drawing records have no effect and the OpenGL records are
// carried out instead. The caller must have made its OpenGL context current.
void WPlayList::replay_gl(DrawList* list) {
    if (!list || list->front_pages == 0 || !list->front_head) return;
    assert_thread("WPlayList::replay1");
    ScreenFormat f(*this, nullptr);
    ExportDevice::replay(*list, f);
}

void WPlayList::replay_page(wxDC& dc, int width, int height, int pen, PageList* pages,
                            PlotWindow* gl_pane) {
    if (!pages) return;
    WPlayList p(width, height, pen);
    if (gl_pane) {
        if (std::unique_ptr<wxBitmap> grab = gl_pane->grabglframe()) {
            DrawList* main = pages->list(1);
            // List 1 is not replayed on this path, so it is mapped here to obtain the clip box
            // that the frame is fitted into. If no frame could be grabbed, the main picture is
            // left out and the other lists are still drawn.
            p.map_list(*main);
            const DeviceRect& r = p.clip_box;
            // At least one pixel each way, because an image cannot be scaled to nothing.
            const int w = std::max(1, r.right - r.left), h = std::max(1, r.bottom - r.top);
            const wxImage frame = grab->ConvertToImage().Scale(w, h, wxIMAGE_QUALITY_BILINEAR);
            dc.DrawBitmap(wxBitmap(frame), r.left, r.top);
        }
    } else {
        p.replay(pages->list(1), dc, true);
    }
    for (int i = 2; i <= 4; ++i)
        p.replay(pages->list(i), dc, true);
}

// Type 5 is JPEG, any other PNG. The extension is looked for anywhere in the name and in either
// case: plot.PNG stays as it is, while plot.jpg with a PNG type becomes plot.jpg.png. A null name
// gives the bare extension.
std::string WPlayList::bitmap_name(const char* file, int type) {
    const char* ext = type == 5 ? ".jpg" : ".png";
    std::string name = file ? file : "";
    BString lower;
    lower.set(name.c_str());
    bool holds = false;
    for (size_t i = 0; i + 4 <= name.size() && !holds; ++i) {
        holds = true;
        for (size_t k = 0; k < 4 && holds; ++k)
            holds = std::tolower((unsigned char)name[i + k]) == ext[k];
    }
    if (!holds) name += ext;
    return name;
}

bool WPlayList::exportbitmap(const char* file, int type, PageList* pages, PlotWindow* gl_pane,
                             int width, int height, int pen) {
    assert_thread("wplaylist::exportbitmap");
    const std::string name = bitmap_name(file, type);
    // Tested before the bitmap is made, since one without pixels could not be drawn on. The user
    // is told and the result is false.
    if (width < 1 || height < 1) {
        char text[300];
        std::snprintf(text, sizeof text, "%s: a picture of %d x %d pixels has nothing to write",
                      name.c_str(), width, height);
        QuestionDialog::askok(main_window(), "Export", text, icon_information, false);
        return false;
    }
    wxBitmap bitmap(width, height);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        // Opaque labels paint their box in this colour, so it matches the cleared page.
        dc.SetTextBackground(*wxWHITE);
        replay_page(dc, width, height, pen, pages, gl_pane);
        // The bitmap has to be released from the context before it is converted and saved below.
        dc.SelectObject(wxNullBitmap);
    }
    bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(name.c_str()),
                                     type == 5 ? wxBITMAP_TYPE_JPEG : wxBITMAP_TYPE_PNG);
    return true;
}

// Finds the first bounding box record and copies it. The result is left untouched when the list is
// null, has no pages or holds no such record.
void WPlayList::boundbox(Bounds& result, DrawList* list) {
    if (!list || !list->front_head) return;
    list->start_replay();
    for (;;) {
        uint32_t n = 0;
        const int op = list->next_record(n);
        if (op == DLend) break;
        if (op != DLglBoundBox) {
            // The words of other records must be stepped over, or the next read would take data
            // for a record header.
            list->skip_words(n);
            continue;
        }
        if (n != 6) Exec_Error("Drawlist DLglBoundBox Inconsistency!");
        float b[6];
        for (float& v : b)
            v = list->read_float();
        // The floats come in pairs of minimum and maximum for each axis: 0, 10, 0, 5, -1, 1 give
        // min (0, 0, -1) and max (10, 5, 1).
        result.min = {b[0], b[2], b[4]};
        result.max = {b[1], b[3], b[5]};
        break;
    }
    // Rewinds the list, so that its next reader does not start in the middle.
    list->start_replay();
}
