/*
 * Turns a recorded display list into calls on an ExportFormat, with coordinates scaled to device
 * units. replay resets the drawing state, has map_list derive scales, offsets, window and clip
 * box, then decodes each record and hands it to the format, which uses the device's conversion and
 * clipping helpers and its shared state. The mapping has to be in place before any record is
 * decoded, since point conversion, clipping and font height all read it. finish_page wraps the
 * replay of a page for formats written through an ExportStream, dropping the output when a record
 * is refused.
 */
#include "export/ExportDevice.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "export/ExportStream.h"
#include "runtime/Log.h"
#include "runtime/RTException.h"
#include "runtime/UIServices.h"
#include "style/Palette.h"

namespace {

// 2^30 is exact as a float, which the comparisons in device_trunc rely on. Two values at this
// limit already add up to 2^31, one more than int32_t holds, so sums are formed in 64 bits and
// clamped again by limited.
constexpr int32_t device_limit = 1 << 30;

int32_t limited(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -device_limit, device_limit));
}

// The payload of a record whose format has k words: missing words read as 0,
// surplus words are skipped.
void payload(DrawList& list, uint32_t n, uint32_t* w, uint32_t k) {
    // The caller's array must hold k words. Reading or skipping all n words leaves the list at the
    // start of the next record, even when the recorded length differs from the format's.
    const uint32_t m = std::min(n, k);
    for (uint32_t i = 0; i < m; ++i)
        w[i] = list.read_word();
    for (uint32_t i = m; i < k; ++i)
        w[i] = 0;
    if (n > k) list.skip_words(n - k);
}

float as_float(uint32_t w) {
    return std::bit_cast<float>(w);
}

} // namespace

void ExportDevice::export_failed(const char* message, const std::string& reason) {
    error = reason;
    log_printf("%s %s\n", message, reason.c_str());
}

// The range is tested before the cast because converting a float that does not fit in an int32_t
// is undefined. So 1e12 gives 1073741824, and -2.7 gives -2.
int32_t device_trunc(float v) {
    if (std::isnan(v)) return 0;
    if (v >= float(device_limit)) return device_limit;
    if (v <= -float(device_limit)) return -device_limit;
    return int32_t(v);
}

void ExportFormat::pen_width(int width) {
    dev.line_width = width;
}

void ExportFormat::pen_colour(int index) {
    dev.pen_index = index;
}

void ExportFormat::fill_colour(int index) {
    dev.fill_index = index;
}

void ExportFormat::text_colour(int index) {
    // The components are worked out only when the index changes. replay sets text_index to -1, so
    // the first colour of each list gets past this test.
    if (index == dev.text_index) return;
    dev.text_index = index;
    const uint32_t c = ExportDevice::rgb(index);
    dev.text_red = float(c >> 16 & 255) / 255;
    dev.text_green = float(c >> 8 & 255) / 255;
    dev.text_blue = float(c & 255) / 255;
}

void ExportFormat::other_record(int op, uint32_t, DrawList&) {
    // refuse does not return, so the payload can stay unread. An override that does return must
    // consume its n words.
    refuse(op);
}

void ExportFormat::gl_record(int, uint32_t n, DrawList& list) {
    list.skip_words(n);
}

void ExportFormat::refuse(int op) {
    if (op == DLclipwinp && std::string(format_name) == "SVG") raise_trap("SVG clipwinp");
    const std::string text = std::string("Illegal ") + format_name + " " + (draw_op_names[op] + 2);
    raise_trap(text.c_str());
}

// A line width counts 1/1024 of the larger page side. The added 0.499 keeps the truncation in
// line_units from losing a unit: on a 2048 x 1000 page scale is about 2.0005, and width 3 gives 6.
ExportDevice::ExportDevice(int width, int height, int base_line_width)
    : base_width(uint8_t(base_line_width)), W(width), H(height),
      scale((float(std::max(width, height)) + 0.499f) / 1024) {}

uint32_t ExportDevice::rgb(int index) {
    // Palette entries count from 1, so index 0 is black as well.
    if (index < 1 || index > palette.count()) return 0;
    return palette.words[size_t(index)] & 0xFFFFFF;
}

int32_t ExportDevice::line_units(int width) const {
    return std::max(1, device_trunc(float(width) * scale));
}

// The offsets are chosen so that the zoom origin lands on the region's lower left corner. With W
// 800, region x from 0.5 to 1, zoom 2, origin 0.25 and span 0.5, x_scale is 800 and x_offset is
// 400 - 200 = 200; X(0.25) is then 400 and X(0.75) is 800, the two sides of the region.
void ExportDevice::map_list(DrawList& l) {
    const float w = float(W), h = float(H);
    const float z = l.zoom.zoom, ox = l.zoom.origin_x, oy = l.zoom.origin_y;
    x_scale = device_trunc(w * (l.region_x1 - l.region_x0) * z);
    y_scale = device_trunc(h * (l.region_y1 - l.region_y0) * z);
    x_offset = limited(int64_t(device_trunc(w * l.region_x0)) - device_trunc(float(x_scale) * ox));
    // Device y runs downwards, so this offset is measured from the region's bottom edge and Y
    // subtracts from it.
    y_offset =
        limited(int64_t(device_trunc(h * (1 - l.region_y0))) + device_trunc(float(y_scale) * oy));
    window = {ox, oy, ox + l.zoom.span, oy + l.zoom.span};
    clip_box.left = device_trunc(w * l.region_x0);
    clip_box.bottom = device_trunc(h * (1 - l.region_y0));
    // The height is truncated by itself and taken from the bottom, the same way y_scale is formed,
    // so at zoom 1 with origin 0 Y(1) falls exactly on the top.
    clip_box.top =
        limited(int64_t(clip_box.bottom) - device_trunc(h * (l.region_y1 - l.region_y0)));
    clip_box.right =
        limited(int64_t(clip_box.left) + device_trunc(w * (l.region_x1 - l.region_x0)));
    l.device_x = x_offset;
    l.device_y = y_offset;
    l.device_xscale = x_scale;
    l.device_yscale = y_scale;
}

int32_t ExportDevice::X(float x) const {
    return limited(int64_t(device_trunc(float(x_scale) * x)) + x_offset);
}

int32_t ExportDevice::Y(float y) const {
    return limited(int64_t(y_offset) - device_trunc(float(y_scale) * y));
}

void ExportDevice::to_device_points(LPointVector& out, const SPointVector& in) const {
    const int n = in.length();
    out.resize(n, n);
    for (int i = 1; i <= n; ++i)
        out.data()[i] = to_device(in.data()[i]);
}

DeviceRect ExportDevice::to_device_rect(const SRect& r) const {
    // The larger y becomes the top because device y runs downwards. The corners are not sorted
    // here.
    return {X(r.xmin), Y(r.ymax), X(r.xmax), Y(r.ymin)};
}

int ExportDevice::clip_segment(SPoint& a, SPoint& b, const SPoint& p, const SPoint& q) const {
    return clip_segment2(window, a, b, p, q);
}

bool ExportDevice::clip_points(LPointVector& out, const SPointVector& in) {
    out.resize(0, std::max(out.capacity(), in.length()));
    const SPoint* p = in.data();
    for (int k = 1; k < in.length(); ++k) {
        SPoint a, b;
        const int r = clip_segment(a, b, p[k], p[k + 1]);
        // A kept segment normally adds only its end, as its start was pushed as the end of the
        // segment before. The start is pushed too for the first segment and for results 1 and 3;
        // result 4 adds nothing.
        if (r == 1 || r == 3 || (k == 1 && r != 4)) out.push(to_device(a));
        if (r != 4) out.push(to_device(b));
    }
    return out.length() > 0;
}

bool ExportDevice::clip_polygon(LPointVector& out, const SPointVector& in) {
    // Against each side of the window in turn: an edge that crosses the side
    // contributes the crossing, so the window corners that the polygon covers
    // stay in its outline.  A polygon inside the window is kept as it is.
    const SRect& w = window;
    polygon_from.assign(in);
    SPointVector* from = &polygon_from;
    SPointVector* to = &polygon_to;
    for (int side = 0; side < 4 && from->length() > 0; ++side) {
        const int n = from->length();
        // Each point adds at most one crossing and itself, so a pass yields no more than 2n
        // points.
        to->resize(0, std::max(to->capacity(), 2 * n));
        const bool vertical = side < 2;
        const float edge = side == 0 ? w.xmin : side == 1 ? w.xmax : side == 2 ? w.ymin : w.ymax;
        auto inside = [&](const SPoint& q) {
            const float v = vertical ? q.x : q.y;
            // Sides 0 and 2 are lower limits, 1 and 3 upper ones. A point exactly on the side
            // counts as inside.
            return side % 2 == 0 ? v >= edge : v <= edge;
        };
        const SPoint* p = from->data();
        // Starting from the last point makes the closing edge, from point n to point 1, the first
        // one tested.
        SPoint prev = p[n];
        bool prev_in = inside(prev);
        for (int i = 1; i <= n; ++i) {
            const SPoint cur = p[i];
            const bool cur_in = inside(cur);
            if (cur_in != prev_in) {
                if (vertical) {
                    // The ends lie on different sides, so the divisor is not zero. For an edge
                    // from (-1, 0) to (1, 1) against x = 0, t is 0.5 and the crossing is (0, 0.5).
                    // The limit itself is stored rather than a computed x, so rounding cannot move
                    // the point off the side.
                    const float t = (edge - prev.x) / (cur.x - prev.x);
                    to->push({edge, prev.y + t * (cur.y - prev.y)});
                } else {
                    const float t = (edge - prev.y) / (cur.y - prev.y);
                    to->push({prev.x + t * (cur.x - prev.x), edge});
                }
            }
            if (cur_in) to->push(cur);
            prev = cur;
            prev_in = cur_in;
        }
        // After the swap from holds the newest outline, whether the loop ends after four sides or
        // early on an empty one.
        std::swap(from, to);
    }
    to_device_points(out, *from);
    return out.length() > 0;
}

// Bits 0-11 hold the angle in degrees, 12-14 the style, 15 marks a size in eighths, 16-23 the size
// and 24-31 the font. 0x0314805A is font 3, size 20 / 8 = 2.5, style 0, angle 90.
void ExportDevice::decode_font(uint32_t w) {
    font_size = float(w >> 16 & 0xFF);
    if (w & 0x8000) font_size /= 8;
    // A size of 0 (damaged, or below an eighth) is taken as the smallest size.
    if (font_size == 0) font_size = 0.125f;
    font_angle = int32_t(w & 0xFFF);
    font_id = int32_t(w >> 24);
    font_style = int32_t(w >> 12 & 7);
    if (font_angle != 0) {
        const float a = float(font_angle) * 0.017453292f;
        angle_cos = std::cos(a);
        angle_sin = std::sin(a);
        rotated = 1;
    } else {
        angle_cos = 1;
        angle_sin = 0;
        rotated = 0;
    }
    // The size says how many text heights fit in the region: 600 units at size 20 give 30. A size
    // of 0 was replaced above, so the division is sound.
    font_height = device_trunc(float(clip_box.bottom - clip_box.top) / font_size + 0.499f);
}

void ExportDevice::replay(DrawList& list, ExportFormat& f) {
    list.start_replay();
    // No recorded index is negative, so -1 makes the first colour of each kind count as a change.
    // The line width and the font's id, size and height are not reset here.
    pen_index = text_index = fill_index = last_index = -1;
    pen_style = 0;
    text_opaque = 0;
    align_h = align_v = 0;
    angle_cos = 1;
    angle_sin = 0;
    rotated = 0;
    current = {0, 0};
    // Comes before begin_list so that the format can already use the clip box and scales.
    map_list(list);
    f.begin_list();
    // Five words suit the longest fixed payload, that of DLsetplotmap; a longer one needs a larger
    // array.
    uint32_t w[5];
    for (;;) {
        uint32_t n;
        const int op = list.next_record(n);
        if (op == DLend || op >= DLlast) break;
        switch (op) {
        case DLpenwidthop:
            payload(list, n, w, 1);
            f.pen_width(int(w[0] & 0xFFFF));
            break;
        case DLpencolorop:
            payload(list, n, w, 1);
            f.pen_colour(int(w[0] & 0xFFFF));
            break;
        case DLbrushcolorop:
            payload(list, n, w, 1);
            f.fill_colour(int(w[0] & 0xFFFF));
            break;
        case DLcolorop:
            payload(list, n, w, 1);
            f.pen_colour(int(w[0] >> 16));
            f.fill_colour(int(w[0] & 0xFFFF));
            break;
        case DLcolorop6:
            payload(list, n, w, 1);
            f.colour_record6(w[0]);
            break;
        case DLpenstyleop:
            payload(list, n, w, 1);
            f.pen_style(int(w[0] & 0xFF));
            break;
        case DLtxcolor:
            payload(list, n, w, 1);
            // Stored here because the default text_colour returns early on an unchanged index, and
            // the opacity may change alone.
            text_opaque = uint8_t(w[0] >> 16 & 1);
            f.text_colour(int(w[0] & 0xFFFF));
            break;
        case DLtxcenter:
            payload(list, n, w, 2);
            align_h = as_float(w[0]);
            align_v = as_float(w[1]);
            break;
        case DLtxfont:
            payload(list, n, w, 1);
            decode_font(w[0]);
            f.font();
            break;
        case DLsetplotmap:
            payload(list, n, w, 5);
            // The plot map is kept in the list, not in the device.
            list.map_flags = uint16_t(w[0] & 0xFFFF);
            list.map_x0 = as_float(w[1]);
            list.map_y0 = as_float(w[2]);
            list.map_xspan = as_float(w[3]);
            list.map_yspan = as_float(w[4]);
            break;
        case DLmove: {
            payload(list, n, w, 2);
            const SPoint p = {as_float(w[0]), as_float(w[1])};
            f.move(p);
            current = p;
            break;
        }
        case DLdraw: {
            payload(list, n, w, 2);
            const SPoint p = {as_float(w[0]), as_float(w[1])};
            f.draw(p);
            current = p;
            break;
        }
        case DLline: {
            payload(list, n, w, 4);
            const SPoint a = {as_float(w[0]), as_float(w[1])};
            const SPoint b = {as_float(w[2]), as_float(w[3])};
            f.line(a, b);
            current = b;
            break;
        }
        case DLrect:
        case DLrectfill:
            payload(list, n, w, 4);
            f.rect({as_float(w[0]), as_float(w[1]), as_float(w[2]), as_float(w[3])},
                   op == DLrectfill);
            break;
        case DLpoly:
        case DLpolyfill: {
            // The count is read as 16 bits; words beyond the points are skipped.
            list.read_float_points(points, n);
            list.skip_words(n - 2 * uint32_t(points.length()));
            f.poly(points, op == DLpolyfill);
            break;
        }
        case DLprint: {
            // Leaves only the switch: nothing is printed, but after_record still runs.
            if (n == 0) break;
            const int length = list.read_text(text, n);
            // The text length counts in 16 bits, so this is 0 below 65536 words; for n = 65540 it
            // skips 65536.
            list.skip_words(n - uint16_t(n));
            f.print(text.text, length);
            break;
        }
        case DLclipwin:
            payload(list, n, w, 4);
            f.clip({as_float(w[0]), as_float(w[1]), as_float(w[2]), as_float(w[3])});
            break;
        case DLunclip:
            list.skip_words(n);
            f.unclip();
            break;
        case DLmovep:
        case DLdrawp:
        case DLlinep:
        case DLrectp:
        case DLrectfillp:
        case DLellipse:
        case DLellipsep:
        case DLellipsefill:
        case DLellipsefillp:
        case DLarc:
        case DLarcp:
        case DLarcfill:
        case DLarcfillp:
        case DLpolyp:
        case DLpolyfillp:
        case DLflood:
        case DLgetimage:
        case DLputimage:
        case DLclipwinp:
            f.other_record(op, n, list);
            break;
        case DLglBegin:
        case DLglEnd:
        case DLglLineWidth:
        case DLglColor4:
        case DLglLineList:
        case DLglBoundBox:
        case DLglColorIndexedVerts:
        case DLglVertIndexedCells:
        case DLglVertIndexedLines:
            f.gl_record(op, n, list);
            break;
        default:
            // DLdot, DLdotp, DLfloodp and DLstartplot: read and passed over.
            list.skip_words(n);
            break;
        }
        f.after_record(op, n);
    }
    f.end_list();
}

void ExportDevice::replay_page(PageList* pages, ExportFormat& f) {
    if (!pages) return;
    for (int i = 1; i <= 4; ++i) {
        DrawList* l = pages->list(i);
        // A list without shown pages is passed over entirely, so begin_list and end_list do not
        // run for it.
        if (l && l->front_pages > 0 && l->front_head) replay(*l, f);
    }
}

bool ExportDevice::finish_page(ExportStream& out, PageList* pages, ExportFormat& format,
                               const char* trailer, const char* write_failed) {
    try {
        replay_page(pages, format);
    } catch (...) {
        // The output is dropped before the error travels on, so a half-written page is not
        // completed.
        out.abandon();
        throw;
    }
    out.put(trailer);
    // Single writes are not checked; a failure among them shows up in the result of close.
    if (out.close()) return true;
    export_failed(write_failed, out.error());
    return false;
}
