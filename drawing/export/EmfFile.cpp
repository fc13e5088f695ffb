#include "export/EmfFile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t header_size = 108;
constexpr uint32_t eof_size = 20;

// Little-endian words into a byte buffer.
struct Bytes {
    uint8_t b[header_size] = {};
    size_t n = 0;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[n++] = uint8_t(v >> (8 * i));
    }
    void u16(uint16_t v) {
        b[n++] = uint8_t(v);
        b[n++] = uint8_t(v >> 8);
    }
};

// Lengths of a pixel count at 96 dpi, rounded: in hundredths of a millimetre,
// in millimetres, in micrometres.
int32_t hundredths(int pixels) {
    return int32_t((int64_t(pixels) * 2540 + 48) / 96);
}
int32_t millimetres(int pixels) {
    return int32_t((int64_t(pixels) * 254 + 480) / 960);
}
int32_t micrometres(int pixels) {
    return int32_t((int64_t(pixels) * 25400 + 48) / 96);
}

} // namespace

bool EmfFile::create(const char* path, int w, int h) {
    width = w;
    height = h;
    records = 0;
    kinds.assign(1, none);
    selected[pen] = black_pen;
    selected[brush] = white_brush;
    selected[font] = system_font;
    if (!out.open(path)) return false;
    write_header(false);
    return true;
}

void EmfFile::write_header(bool final) {
    Bytes h;
    h.u32(1);
    h.u32(header_size);
    // Bounds, inclusive, in device units; frame in hundredths of a millimetre.
    h.u32(0), h.u32(0), h.u32(uint32_t(width - 1)), h.u32(uint32_t(height - 1));
    h.u32(0), h.u32(0), h.u32(uint32_t(hundredths(width) - 1)),
        h.u32(uint32_t(hundredths(height) - 1));
    h.u32(0x464D4520u); // " EMF"
    h.u32(0x00010000u);
    h.u32(final ? uint32_t(out.position()) : 0);
    h.u32(final ? records : 0);
    h.u16(uint16_t(std::min<size_t>(kinds.size(), 0xFFFF)));
    h.u16(0);
    h.u32(0), h.u32(0), h.u32(0); // no description, no palette
    // The reference device: the picture's pixels at 96 dpi.
    h.u32(uint32_t(width)), h.u32(uint32_t(height));
    h.u32(uint32_t(millimetres(width))), h.u32(uint32_t(millimetres(height)));
    h.u32(0), h.u32(0), h.u32(0); // no pixel format, no OpenGL
    h.u32(uint32_t(micrometres(width))), h.u32(uint32_t(micrometres(height)));
    if (final) {
        out.rewrite(0, h.b, h.n);
    } else {
        out.put(reinterpret_cast<const char*>(h.b), h.n);
        ++records;
    }
}

bool EmfFile::close() {
    if (!out.is_open()) return false;
    begin(14, eof_size);
    out.put_u32(0);  // no palette entries
    out.put_u32(16); // their offset
    out.put_u32(eof_size);
    write_header(true);
    return out.close();
}

void EmfFile::abandon() {
    out.abandon();
}

void EmfFile::begin(uint32_t type, uint32_t size) {
    out.put_u32(type);
    out.put_u32(size);
    ++records;
}

void EmfFile::simple(uint32_t type, uint32_t value) {
    begin(type, 12);
    out.put_u32(value);
}

void EmfFile::point_record(uint32_t type, int x, int y) {
    begin(type, 16);
    out.put_i32(x);
    out.put_i32(y);
}

uint32_t EmfFile::new_handle(Kind kind) {
    for (size_t i = 1; i < kinds.size(); ++i)
        if (kinds[i] == none) {
            kinds[i] = kind;
            return uint32_t(i);
        }
    kinds.push_back(kind);
    return uint32_t(kinds.size() - 1);
}

EmfFile::Kind EmfFile::stock_kind(uint32_t handle) {
    const uint32_t i = handle & 0x7FFFFFFFu;
    if (i <= 5) return brush;
    if (i <= 8) return pen;
    return font;
}

uint32_t EmfFile::create_pen(int w, uint32_t colour) {
    const uint32_t h = new_handle(pen);
    begin(38, 28);
    out.put_u32(h);
    out.put_u32(0); // solid
    out.put_i32(w);
    out.put_i32(0);
    out.put_u32(colour);
    return h;
}

uint32_t EmfFile::create_brush(uint32_t colour) {
    const uint32_t h = new_handle(brush);
    begin(39, 24);
    out.put_u32(h);
    out.put_u32(0); // solid
    out.put_u32(colour);
    out.put_u32(0);
    return h;
}

uint32_t EmfFile::create_font(int h, int tenths, int weight, bool italic, const char* face) {
    // The long form of the logical font (320 bytes: the face, empty full and
    // style names, version, match and vendor fields and a PANOSE block).
    const uint32_t handle = new_handle(font);
    begin(82, 12 + 320);
    out.put_u32(handle);
    out.put_i32(h);
    out.put_i32(0); // width
    out.put_i32(tenths);
    out.put_i32(tenths);
    out.put_i32(weight);
    out.put_u8(italic ? 1 : 0);
    out.put_u8(0);    // underline
    out.put_u8(0);    // strike-out
    out.put_u8(1);    // default character set
    out.put_u8(0);    // default output precision
    out.put_u8(0);    // default clip precision
    out.put_u8(2);    // proof quality
    out.put_u8(0x20); // swiss family, default pitch
    int i = 0;
    for (; i < 31 && face[i]; ++i)
        out.put_u16(uint8_t(face[i]));
    out.put_zeros(size_t(2 * (32 - i)));
    out.put_zeros(320 - 92);
    return handle;
}

uint32_t EmfFile::select(uint32_t handle) {
    const Kind k = handle & 0x80000000u    ? stock_kind(handle)
                   : handle < kinds.size() ? Kind(kinds[handle])
                                           : none;
    begin(37, 12);
    out.put_u32(handle);
    if (k == none) return 0;
    const uint32_t old = selected[k];
    selected[k] = handle;
    return old;
}

void EmfFile::delete_object(uint32_t handle) {
    if (handle & 0x80000000u || handle == 0 || handle >= kinds.size() || kinds[handle] == none)
        return;
    begin(40, 12);
    out.put_u32(handle);
    kinds[handle] = none;
    for (uint32_t& s : selected)
        if (s == handle) s = 0;
}

void EmfFile::clip_rect(int left, int top, int right, int bottom) {
    // One rectangle as region data: its header (size, type, count, bytes,
    // bounds) and the rectangle; mode RGN_COPY.
    begin(75, 16 + 48);
    out.put_u32(48);
    out.put_u32(5);
    out.put_u32(32);
    out.put_u32(1);
    out.put_u32(1);
    out.put_u32(16);
    for (int pass = 0; pass < 2; ++pass) {
        out.put_i32(left);
        out.put_i32(top);
        out.put_i32(right);
        out.put_i32(bottom);
    }
}

void EmfFile::rectangle(int left, int top, int right, int bottom) {
    begin(43, 24);
    out.put_i32(left);
    out.put_i32(top);
    out.put_i32(right);
    out.put_i32(bottom);
}

void EmfFile::points_record(uint32_t type, const LPointVector& points) {
    const int n = points.length();
    if (n == 0) return;
    const LPoint* p = points.data();
    int32_t x0 = p[1].x, y0 = p[1].y, x1 = x0, y1 = y0;
    for (int i = 2; i <= n; ++i) {
        x0 = std::min(x0, p[i].x), x1 = std::max(x1, p[i].x);
        y0 = std::min(y0, p[i].y), y1 = std::max(y1, p[i].y);
    }
    begin(type, 28 + 8 * uint32_t(n));
    out.put_i32(x0);
    out.put_i32(y0);
    out.put_i32(x1);
    out.put_i32(y1);
    out.put_u32(uint32_t(n));
    for (int i = 1; i <= n; ++i) {
        out.put_i32(p[i].x);
        out.put_i32(p[i].y);
    }
}

void EmfFile::text_out(int x, int y, const std::vector<uint16_t>& text) {
    // The record, its text object (reference point, count, string offset,
    // options, an empty clip rectangle, no spacing array) and the string,
    // padded to whole words.
    const uint32_t n = uint32_t(text.size());
    const uint32_t string_at = 76;
    const uint32_t padded = (2 * n + 3) / 4 * 4;
    begin(84, string_at + padded);
    out.put_i32(0), out.put_i32(0), out.put_i32(-1), out.put_i32(-1); // bounds not computed
    out.put_u32(1);                                                   // compatible graphics mode
    out.put_u32(0), out.put_u32(0);                                   // no scales
    out.put_i32(x);
    out.put_i32(y);
    out.put_u32(n);
    out.put_u32(string_at);
    out.put_u32(0);
    out.put_i32(0), out.put_i32(0), out.put_i32(-1), out.put_i32(-1);
    out.put_u32(0);
    for (uint16_t c : text)
        out.put_u16(c);
    out.put_zeros(padded - 2 * n);
}
