// Filled polygons and solid lines painted into a pixel layer of our own and put
// on a device context in one bitmap: a painted contour's many cells and lines
// cost a scanline fill or a pixel run each instead of a toolkit path each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <wx/dc.h>
#include <wx/gdicmn.h>
#include <wx/rawbmp.h>

class FillLayer {
public:
    FillLayer() = default;
    FillLayer(const FillLayer&) = delete;
    FillLayer& operator=(const FillLayer&) = delete;
    ~FillLayer();
    // Whether the layer can stand for the context's own filling: a bitmap or
    // screen device drawn in pixels (no scaling, no moved origin).
    static bool suits(wxDC& dc);

    // Starts a layer of the context's size clipped to the box (pixels).
    void begin(wxDC& dc, const wxRect& clip);
    // A new clip box; what was painted stays.
    void clip_to(const wxRect& box) { clip = box.Intersect(wxRect(0, 0, width, height)); }
    // The polygon (even-odd rule) filled in the colour (0xRRGGBB) and its
    // outline stroked `pen` pixels wide in the same colour.
    void polygon(const wxPoint* points, int n, uint32_t rgb, int pen);
    // The open (or closed) polyline stroked `pen` pixels wide (a round pen).
    void polyline(const wxPoint* points, int n, uint32_t rgb, int pen, bool closed);
    // The box filled, corners included.
    void box(int left, int top, int right, int bottom, uint32_t rgb);
    // Whether a pixel painted since the last flush lies in the box: what the
    // context draws there must wait for the flush.
    bool covers(const wxRect& r) const;
    // Puts what was painted on the context and empties the layer.
    void flush(wxDC& dc);
    bool empty() const { return x0 > x1; }
    // The box of what was painted since the last flush.
    wxRect painted() const { return empty() ? wxRect() : wxRect(wxPoint(x0, y0), wxPoint(x1, y1)); }

private:
    // The shift of the word's byte that is k-th in memory.
    static constexpr int byte_shift(int k) {
        return wxBYTE_ORDER == wxLITTLE_ENDIAN ? 8 * k : 24 - 8 * k;
    }
    // The colour 0xRRGGBB as an opaque pixel of a bitmap with alpha, in
    // memory the toolkit's order of red, green, blue and alpha.
    static uint32_t packed(uint32_t rgb) {
        return (rgb >> 16 & 0xFFu) << byte_shift(wxAlphaPixelFormat::RED) |
               (rgb >> 8 & 0xFFu) << byte_shift(wxAlphaPixelFormat::GREEN) |
               (rgb & 0xFFu) << byte_shift(wxAlphaPixelFormat::BLUE) |
               0xFFu << byte_shift(wxAlphaPixelFormat::ALPHA);
    }
    static unsigned char channel(uint32_t c, int k) { return (unsigned char)(c >> byte_shift(k)); }
    // The pixel when it lies in the clip box (the painted box grown by the caller).
    void put(int x, int y, uint32_t c) {
        if (x < clip.x || y < clip.y || x > clip.GetRight() || y > clip.GetBottom()) return;
        pixels[(size_t)y * (size_t)width + (size_t)x] = c;
    }
    // The pen's runs of pixels about a point, made once for each width.
    void set_pen(int pen);
    void stamp(int x, int y, uint32_t c, bool inside);
    void grow(int ax, int ay, int bx, int by) {
        x0 = std::min(x0, ax), y0 = std::min(y0, ay);
        x1 = std::max(x1, bx), y1 = std::max(y1, by);
    }
    void line(wxPoint a, wxPoint b, uint32_t c, int pen);
    // Clears what was painted and not put on a context (every other pixel
    // stays 0).
    void unpaint();
    // The polygon's fill on rows ya to yb from its sides (16 at most), or
    // through its edge table.
    void fill_rows(const wxPoint* p, int n, uint32_t c, int ya, int yb);
    void fill_edges(const wxPoint* p, int n, uint32_t c);
    // The flush through a picture, where the toolkit gives no bitmap's pixels.
    void flush_through_image(wxDC& dc);

    int width = 0, height = 0;
    wxRect clip;
    std::vector<uint32_t> pixels;       // 0: not painted, else packed(rgb); rows of `width`
    int x0 = 1, y0 = 1, x1 = 0, y1 = 0; // the painted box
    // A polygon's edges in a scanline fill: rows first to last, the first
    // pixel right of the crossing q + r / D, stepped by step_q + step_r / D.
    struct Edge {
        int first, last;
        int64_t q, r, D, step_q, step_r;
    };
    struct StampRow {
        int v, from, to;
    };
    int stamp_pen = 0;
    std::vector<StampRow> stamp_rows;
    std::vector<Edge> waiting, live; // by first row; crossing the current row
    std::vector<int64_t> crossing_x;
};
