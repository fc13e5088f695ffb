/*
 * Paints filled shapes and lines into a page of 32-bit words in memory, then draws the painted
 * part onto a device context in one bitmap. A zero word means unpainted, and x0 to x1 by y0 to y1
 * is the inclusive box around what was painted, with x0 > x1 when there is nothing. begin sizes
 * the page and sets the clip box; the shape methods then write inside that box and report their
 * extent to grow; flush draws the box, zeroes it and leaves the layer ready for more. Clearing,
 * covers and flush look only inside the painted box, so a write that is not reported would be left
 * behind.
 */
#include "views/FillLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/rawbmp.h>

namespace {

// floor(a / b) for b > 0.
int64_t floor_div(int64_t a, int64_t b) {
    // Division truncates toward zero, so a negative inexact quotient comes out one too high: -7 /
    // 2 gives -3, and since -6 > -7 the result becomes -4. An exact -6 / 2 stays -3.
    const int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

} // namespace

// Accepts a memory or paint context whose scales are 1 and whose origins are zero. Layer pixel (x,
// y) then lands on the context's pixel (x, y), which the clip box and the position used in flush
// rely on.
bool FillLayer::suits(wxDC& dc) {
    if (!dynamic_cast<wxMemoryDC*>(&dc) && !dynamic_cast<wxPaintDC*>(&dc)) return false;
    double sx = 0, sy = 0;
    dc.GetUserScale(&sx, &sy);
    if (sx != 1 || sy != 1) return false;
    dc.GetLogicalScale(&sx, &sy);
    if (sx != 1 || sy != 1) return false;
    return dc.GetLogicalOrigin() == wxPoint(0, 0) && dc.GetDeviceOrigin() == wxPoint(0, 0);
}

namespace {

// A thread's layer pixels between replays, all unpainted: a pane's redraw
// takes them instead of a new page of its size.
thread_local std::vector<uint32_t> spare_pixels;

// ceil(v) for v in the range of int.
inline int ceil_int(double v) {
    // The cast truncates toward zero, so only a value above its truncation needs one more: 2.3
    // gives 2 and then 3, while -2.3 gives -2 and stays.
    const int i = (int)v;
    return i + (i < v);
}

// The spans a fill paints on one row each, with the box they cover.
struct Spans {
    int x0, x1, y0 = 0, y1 = 0;
    // Starts inverted, with x0 beyond x1, so any() is false until a run is painted and the first
    // run sets both sides through min and max.
    Spans(int left, int right) : x0(right + 1), x1(left - 1) {}
    void paint(uint32_t* row, int from, int to, int y, uint32_t c) {
        if (from > to) return;
        std::fill(row + from, row + to + 1, c);
        // Still inverted means this is the first run, so its row is the top. Callers go down the
        // rows in order, which is why y1 can simply take the latest row.
        if (x0 > x1) y0 = y;
        x0 = std::min(x0, from);
        x1 = std::max(x1, to);
        y1 = y;
    }
    bool any() const { return x0 <= x1; }
};

} // namespace

FillLayer::~FillLayer() {
    // The pixels must be zero before they become the thread's spare, because begin takes the spare
    // over without clearing it. The larger of the two buffers is the one kept.
    unpaint();
    if (spare_pixels.size() < pixels.size()) spare_pixels.swap(pixels);
}

// Zeroes just the painted box, not the whole page, and leaves the box inverted. On an empty layer
// y0 = 1 and y1 = 0, so the loop does not run.
void FillLayer::unpaint() {
    for (int y = y0; y <= y1; ++y) {
        uint32_t* row = pixels.data() + (size_t)y * (size_t)width;
        std::memset(row + x0, 0, (size_t)(x1 - x0 + 1) * 4);
    }
    x0 = y0 = 1;
    x1 = y1 = 0;
}

void FillLayer::begin(wxDC& dc, const wxRect& box) {
    // Has to come before width changes, since the old painted rows are found with the old width.
    unpaint();
    const wxSize s = dc.GetSize();
    width = std::max(0, s.x);
    height = std::max(0, s.y);
    const size_t need = (size_t)width * (size_t)height;
    // Takes the spare only when the own buffer is too small and the spare is large enough;
    // otherwise a new zeroed page is made. A buffer larger than needed is kept, as all-zero words
    // can be read with any row width.
    if (pixels.size() < need && spare_pixels.size() >= need) pixels.swap(spare_pixels);
    if (pixels.size() < need) pixels.assign(need, 0);
    // Cut to the page, so whatever is clipped to this box also stays within the pixel buffer.
    clip = box.Intersect(wxRect(0, 0, width, height));
}

// The rows are kept until the width changes, so the many points of a line, and further lines of
// the same pen, reuse one shape.
void FillLayer::set_pen(int pen) {
    if (pen == stamp_pen) return;
    stamp_pen = pen;
    stamp_rows.clear();
    // A round pen: the pixels whose centres lie within pen / 2 of the point's
    // centre, or of its pixel's top left corner for an even width (as the
    // context strokes); a run of pixels on each row.
    const int lo = -(pen / 2), hi = (pen - 1) / 2;
    // For pen 4 the offsets run from -2 to 1 around -0.5 and the squared radius is 4. A corner is
    // at 2 * 1.5 * 1.5 = 4.5 and drops out, so the rows are -1 to 0, -2 to 1, -2 to 1 and -1 to 0.
    const double centre = pen % 2 == 0 ? -0.5 : 0, r2 = 0.25 * pen * pen + 1e-9;
    for (int v = lo; v <= hi; ++v) {
        int from = hi + 1, to = lo - 1;
        for (int u = lo; u <= hi; ++u)
            if ((u - centre) * (u - centre) + (v - centre) * (v - centre) <= r2) {
                from = std::min(from, u);
                to = std::max(to, u);
            }
        if (from <= to) stamp_rows.push_back({v, from, to});
    }
}

// Paints the pen's shape around one point. With inside set nothing is clipped, so the caller must
// know that the whole shape fits in the clip box.
void FillLayer::stamp(int x, int y, uint32_t c, bool inside) {
    for (const StampRow& s : stamp_rows) {
        const int v = y + s.v;
        int from = x + s.from, to = x + s.to;
        if (!inside) {
            if (v < clip.y || v > clip.GetBottom()) continue;
            from = std::max(from, clip.x);
            to = std::min(to, clip.GetRight());
        }
        uint32_t* row = pixels.data() + (size_t)v * (size_t)width;
        for (int u = from; u <= to; ++u)
            row[u] = c;
    }
}

// Steps from a to b with integer error terms and paints both end points; a is a copy that serves
// as the moving point. From (0,0) to (3,1) it paints (0,0), (1,0), (2,1) and (3,1).
void FillLayer::line(wxPoint a, wxPoint b, uint32_t c, int pen) {
    // A stamp reaches pen / 2 pixels up and left and no further down or right; one more pixel is
    // added as a margin.
    const int reach = pen / 2 + 1;
    const int la = std::min(a.x, b.x) - reach, ra = std::max(a.x, b.x) + reach;
    const int ta = std::min(a.y, b.y) - reach, ba = std::max(a.y, b.y) + reach;
    const int xa = std::max(la, clip.x), xb = std::min(ra, clip.GetRight());
    const int ya = std::max(ta, clip.y), yb = std::min(ba, clip.GetBottom());
    // Wholly outside the clip box (lines far outside would cost their length).
    if (xa > xb || ya > yb) return;
    // Reports the clipped bounds once instead of each pixel. The box may be larger than what gets
    // painted, which costs only some zero words in later scans.
    grow(xa, ya, xb, yb);
    // Wholly inside: no pixel is looked at twice.
    const bool inside = xa == la && xb == ra && ya == ta && yb == ba;
    if (pen > 1) set_pen(pen);
    const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    const ptrdiff_t step_y = sy * (ptrdiff_t)width;
    // The buffer index follows a along the line, for the one-pixel case that needs no clipping.
    // Outside the page it may be no valid index, so the other branches go by coordinates.
    ptrdiff_t at = (ptrdiff_t)a.y * (ptrdiff_t)width + a.x; // read only when inside
    int e = dx + dy;
    for (;;) {
        if (pen > 1)
            stamp(a.x, a.y, c, inside);
        else if (inside)
            pixels[(size_t)at] = c;
        else
            put(a.x, a.y, c);
        // Tested after painting and before stepping, so a line with equal ends paints one point
        // and stops.
        if (a == b) break;
        // Both tests use the error from before this step, so x and y can move together for a
        // diagonal step.
        const int e2 = 2 * e;
        if (e2 >= dy) {
            e += dy;
            a.x += sx;
            at += sx;
        }
        if (e2 <= dx) {
            e += dx;
            a.y += sy;
            at += step_y;
        }
    }
}

void FillLayer::polyline(const wxPoint* p, int n, uint32_t rgb, int pen, bool closed) {
    if (n < 1 || clip.IsEmpty()) return;
    const uint32_t c = packed(rgb);
    // A single point becomes a line to itself, a dot of the pen's size. Pens below 1 are raised to
    // 1 here, unlike in polygon, where they mean no outline.
    if (n == 1) {
        line(p[0], p[0], c, std::max(pen, 1));
        return;
    }
    for (int i = 0; i + 1 < n; ++i)
        line(p[i], p[i + 1], c, std::max(pen, 1));
    // Two points are already joined, so closing them would only paint the same line again.
    if (closed && n > 2) line(p[n - 1], p[0], c, std::max(pen, 1));
}

// The corners may come in either order and both are included: (5, 2) and (3, 4) paint columns 3 to
// 5 of rows 2 to 4, nine pixels before clipping.
void FillLayer::box(int left, int top, int right, int bottom, uint32_t rgb) {
    const int xa = std::max(std::min(left, right), clip.x);
    const int xb = std::min(std::max(left, right), clip.GetRight());
    const int ya = std::max(std::min(top, bottom), clip.y);
    const int yb = std::min(std::max(top, bottom), clip.GetBottom());
    if (xa > xb || ya > yb) return;
    const uint32_t c = packed(rgb);
    for (int y = ya; y <= yb; ++y) {
        uint32_t* row = pixels.data() + (size_t)y * (size_t)width;
        std::fill(row + xa, row + xb + 1, c);
    }
    grow(xa, ya, xb, yb);
}

// The painted box is only a bound and may hold gaps, so the words in the overlap are read until a
// painted one turns up. An empty layer or no overlap gives false.
bool FillLayer::covers(const wxRect& r) const {
    const int xa = std::max(r.x, x0), xb = std::min(r.GetRight(), x1);
    const int ya = std::max(r.y, y0), yb = std::min(r.GetBottom(), y1);
    for (int y = ya; y <= yb; ++y) {
        const uint32_t* row = pixels.data() + (size_t)y * (size_t)width;
        for (int x = xa; x <= xb; ++x)
            if (row[x]) return true;
    }
    return false;
}

// Finds each row's crossings directly from the sides. The caller must keep n at 16 or below, as a
// row can cross every side and x has 16 places.
void FillLayer::fill_rows(const wxPoint* p, int n, uint32_t c, int ya, int yb) {
    const int left = clip.x, right = clip.GetRight();
    Spans spans(left, right);
    for (int y = ya; y <= yb; ++y) {
        const double yc = y + 0.5;
        // A convex cell's two crossings stay in registers.
        double x[16], lo = 0, hi = 0;
        int m = 0;
        for (int i = 0, j = n - 1; i < n; j = i++) {
            const wxPoint& a = p[j];
            const wxPoint& b = p[i];
            // Vertices have whole y and yc ends in a half, so no vertex lies on the scan line. A
            // level side has both ends on the same side of it and is skipped here, which also
            // keeps the division below from having a zero divisor.
            if ((a.y <= yc) == (b.y <= yc)) continue;
            const double at = a.x + (yc - a.y) * double(b.x - a.x) / double(b.y - a.y);
            if (m == 0) {
                lo = at;
            } else if (m == 1) {
                hi = at;
            } else {
                // A third crossing moves the first two into the array, so that from there on all
                // of them can be sorted together.
                if (m == 2) x[0] = lo, x[1] = hi;
                x[m] = at;
            }
            ++m;
        }
        uint32_t* row = pixels.data() + (size_t)y * (size_t)width;
        auto run = [&](double a, double b) {
            // A run takes the pixels whose centres are at or after a and before b: crossings 2.5
            // and 5.5 give pixels 2, 3 and 4. Two polygons that share a side therefore neither
            // overlap nor leave a gap along it.
            const int from = std::max(left, ceil_int(a - 0.5));
            spans.paint(row, from, std::min(right, ceil_int(b - 0.5) - 1), y, c);
        };
        if (m == 2) {
            run(std::min(lo, hi), std::max(lo, hi));
        } else if (m > 2) {
            std::sort(x, x + m);
            // Sorted crossings are taken in pairs, so the parts between one pair and the next stay
            // open (the even-odd rule).
            for (int k = 0; k + 1 < m; k += 2)
                run(x[k], x[k + 1]);
        }
    }
    if (spans.any()) grow(spans.x0, spans.y0, spans.x1, spans.y1);
}

// Fills the inside, then draws the outline in the same colour if pen is above 0. The outline adds
// the border pixels that the fill's half-open rows and runs leave out on the right and bottom.
void FillLayer::polygon(const wxPoint* p, int n, uint32_t rgb, int pen) {
    if (n < 2 || clip.IsEmpty()) return;
    const uint32_t c = packed(rgb);
    int l = p[0].x, r = p[0].x, t = p[0].y, b = p[0].y;
    for (int i = 1; i < n; ++i) {
        l = std::min(l, p[i].x), r = std::max(r, p[i].x);
        t = std::min(t, p[i].y), b = std::max(b, p[i].y);
    }
    // Pixels whose centres lie inside, row by row: a painted contour's many
    // cells a few rows high each straight from their sides, taller polygons
    // through an edge table.
    const int ya = std::max(t, clip.y), yb = std::min(b - 1, clip.GetBottom());
    if (ya <= yb) {
        // 16 is the size of the crossing array in fill_rows, so the two limits belong together.
        if (n <= 16 && yb - ya < 8)
            fill_rows(p, n, c, ya, yb);
        else
            fill_edges(p, n, c);
    }
    if (pen <= 0) return;
    // The direct path below writes without clipping, so it needs a one-pixel pen and the polygon's
    // bounds plus one pixel of margin inside the clip box. Everything else goes through line,
    // which clips for itself.
    if (pen > 1 || l - 1 < clip.x || r + 1 > clip.GetRight() || t - 1 < clip.y ||
        b + 1 > clip.GetBottom()) {
        for (int i = 0; i < n; ++i)
            line(p[i], p[(i + 1) % n], c, pen);
        return;
    }
    // The one-pixel outline of a polygon inside the clip box: the lines'
    // pixels without a look at the box.
    grow(l - 1, t - 1, r + 1, b + 1);
    uint32_t* const px = pixels.data();
    const ptrdiff_t w = width;
    for (int i = 0; i < n; ++i) {
        wxPoint a = p[i];
        const wxPoint e = p[(i + 1) % n];
        const int dx = std::abs(e.x - a.x), dy = -std::abs(e.y - a.y);
        const int sx = a.x < e.x ? 1 : -1;
        const ptrdiff_t sy = a.y < e.y ? w : -w;
        // The same stepping as in line, on buffer indices alone: a step in y adds or takes away a
        // whole row. Every point lies on the page, so equal indices mean equal points and the end
        // test is exact.
        ptrdiff_t at = a.y * w + a.x, end = e.y * w + e.x;
        int err = dx + dy;
        for (;;) {
            px[at] = c;
            if (at == end) break;
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                at += sx;
            }
            if (e2 <= dx) {
                err += dx;
                at += sy;
            }
        }
    }
}

void FillLayer::fill_edges(const wxPoint* p, int n, uint32_t c) {
    // The edges that cross a row's centre, top end first: an edge from a to b
    // (a.y < b.y) crosses the centres of rows a.y to b.y - 1, and its first
    // pixel on the right, ceil(x - 1/2) at x = a.x + (y + 1/2 - a.y) dx / dy,
    // is stepped exactly from row to row as q + r / D = (N + D - 1) / D with
    // D = 2 dy and N = (2 a.x - 1) dy + (2 (y - a.y) + 1) dx.
    waiting.clear();
    for (int i = 0, j = n - 1; i < n; j = i++) {
        wxPoint a = p[j], b = p[i];
        if (a.y == b.y) continue;
        if (b.y < a.y) std::swap(a, b);
        // Only rows within the clip box count. An edge that starts above it enters at the first
        // visible row, with its position worked out for that row instead of stepped down to it.
        const int first = std::max(a.y, clip.y), last = std::min(b.y - 1, clip.GetBottom());
        if (first > last) continue;
        const int64_t dx = b.x - a.x, dy = b.y - a.y, D = 2 * dy;
        // For an edge from (0,0) to (3,2), D is 4 and M is -2 + 3 + 3 = 4, so q = 1 and r = 0. The
        // steps are 1 and 2, giving q = 2 on the next row; the true crossings 0.75 and 2.25 have
        // the same first pixels, 1 and 2.
        const int64_t M = (2 * int64_t(a.x) - 1) * dy + (2 * int64_t(first - a.y) + 1) * dx + D - 1;
        Edge e;
        e.first = first;
        e.last = last;
        e.D = D;
        e.q = floor_div(M, D);
        e.r = M - e.q * D;
        // Rounding down keeps step_r between 0 and D - 1 even for an edge that runs left: dx = -3
        // and dy = 2 give steps of -2 and 2. One carry a row is then enough.
        e.step_q = floor_div(2 * dx, D);
        e.step_r = 2 * dx - e.step_q * D;
        waiting.push_back(e);
    }
    if (!waiting.empty()) {
        // Ordered by first row, so that next only has to move forward as the rows go down.
        std::sort(waiting.begin(), waiting.end(),
                  [](const Edge& a, const Edge& b) { return a.first < b.first; });
        const int left = clip.x, right = clip.GetRight();
        // The order says nothing about where edges end, so the last row has to be searched for.
        int yb = waiting.front().last;
        for (const Edge& e : waiting)
            yb = std::max(yb, e.last);
        live.clear();
        size_t next = 0;
        Spans spans(left, right);
        for (int y = waiting.front().first; y <= yb; ++y) {
            while (next < waiting.size() && waiting[next].first == y)
                live.push_back(waiting[next++]);
            // A convex polygon's two crossings stay in registers.
            int64_t lo = 0, hi = 0;
            size_t m = 0;
            for (size_t k = 0; k < live.size(); ++k) {
                // Drops edges that ended above this row and moves the rest forward in the same
                // pass. m never passes k, so no unread edge is overwritten.
                if (live[k].last < y) continue;
                if (m != k) live[m] = live[k];
                Edge& e = live[m];
                if (m == 0) {
                    lo = e.q;
                } else if (m == 1) {
                    hi = e.q;
                } else {
                    if (m == 2) {
                        // Sized before the list shrinks, so there is a place for every edge that
                        // may still follow in this row.
                        crossing_x.resize(live.size());
                        crossing_x[0] = lo;
                        crossing_x[1] = hi;
                    }
                    crossing_x[m] = e.q;
                }
                ++m;
                // Moves the edge on to the next row after its crossing for this one has been read.
                // Both remainders are below D, so their sum is below 2 D and a single carry brings
                // r back into range.
                e.q += e.step_q;
                e.r += e.step_r;
                if (e.r >= e.D) {
                    e.r -= e.D;
                    ++e.q;
                }
            }
            live.resize(m);
            uint32_t* row = pixels.data() + (size_t)y * (size_t)width;
            auto run = [&](int64_t a, int64_t b) {
                const int from = (int)std::max<int64_t>(left, a);
                // b is the first pixel to the right of the closing edge and so is left out, the
                // same rule as in fill_rows.
                spans.paint(row, from, (int)std::min<int64_t>(right, b - 1), y, c);
            };
            if (m == 2) {
                run(std::min(lo, hi), std::max(lo, hi));
            } else if (m > 2) {
                int64_t* xs = crossing_x.data();
                std::sort(xs, xs + m);
                for (size_t k = 0; k + 1 < m; k += 2)
                    run(xs[k], xs[k + 1]);
            }
        }
        if (spans.any()) grow(spans.x0, spans.y0, spans.x1, spans.y1);
    }
}

// Copies the painted box into a bitmap, zeroes it in the layer and draws the bitmap at the box's
// corner, with alpha so that unpainted pixels leave the context as it was.
void FillLayer::flush(wxDC& dc) {
    if (empty()) return;
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    // The painted box straight into a bitmap with alpha: no picture between.
    wxBitmap bitmap(w, h, 32);
    {
        // The inner block ends the direct access to the bitmap's pixels before the bitmap is
        // drawn.
        wxAlphaPixelData data(bitmap);
        // Without direct pixel access the slower path does the whole job, including the clearing
        // and the box reset.
        if (!data) {
            flush_through_image(dc);
            return;
        }
        // The layer's words are the bitmap's pixels: a copy a row.
        wxAlphaPixelData::Iterator line(data);
        for (int y = 0; y < h; ++y) {
            uint32_t* row = pixels.data() + (size_t)(y0 + y) * (size_t)width + (size_t)x0;
            std::memcpy(line.m_ptr, row, (size_t)w * 4);
            std::memset(row, 0, (size_t)w * 4);
            // Moves by the bitmap's own row distance, which need not be w * 4 or even positive.
            line.OffsetY(data, 1);
        }
    }
    dc.DrawBitmap(bitmap, x0, y0, true);
    x0 = y0 = 1;
    x1 = y1 = 0;
}

// Does the work of flush through a wxImage, which keeps colour and alpha in separate arrays: pixel
// k has its colour at 3 * k to 3 * k + 2 and its alpha at k. The image is created uncleared
// because the loops write every pixel.
void FillLayer::flush_through_image(wxDC& dc) {
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    wxImage image(w, h, false);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    for (int y = 0; y < h; ++y) {
        uint32_t* row = pixels.data() + (size_t)(y0 + y) * (size_t)width + (size_t)x0;
        for (int x = 0; x < w; ++x) {
            const uint32_t c = row[x];
            const size_t k = (size_t)y * (size_t)w + (size_t)x;
            // The channel positions come from wxAlphaPixelFormat, so a word is read here in the
            // layout that flush copies unchanged into a bitmap.
            rgb[3 * k] = channel(c, wxAlphaPixelFormat::RED);
            rgb[3 * k + 1] = channel(c, wxAlphaPixelFormat::GREEN);
            rgb[3 * k + 2] = channel(c, wxAlphaPixelFormat::BLUE);
            alpha[k] = channel(c, wxAlphaPixelFormat::ALPHA);
            row[x] = 0;
        }
    }
    dc.DrawBitmap(wxBitmap(image), x0, y0, true);
    x0 = y0 = 1;
    x1 = y1 = 0;
}
