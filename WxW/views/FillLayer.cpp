#include "views/FillLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcclient.h>
#include <wx/image.h>

bool FillLayer::suits(wxDC& dc) {
    if (!dynamic_cast<wxMemoryDC*>(&dc) && !dynamic_cast<wxPaintDC*>(&dc)) return false;
    double sx = 0, sy = 0;
    dc.GetUserScale(&sx, &sy);
    if (sx != 1 || sy != 1) return false;
    dc.GetLogicalScale(&sx, &sy);
    if (sx != 1 || sy != 1) return false;
    return dc.GetLogicalOrigin() == wxPoint(0, 0) && dc.GetDeviceOrigin() == wxPoint(0, 0);
}

void FillLayer::begin(wxDC& dc, const wxRect& box) {
    const wxSize s = dc.GetSize();
    if (s.x != width || s.y != height) {
        width = std::max(0, s.x);
        height = std::max(0, s.y);
        pixels.assign((size_t)width * (size_t)height, 0);
    }
    clip = box.Intersect(wxRect(0, 0, width, height));
    x0 = y0 = 1;
    x1 = y1 = 0;
}

void FillLayer::stamp(int x, int y, uint32_t c, int pen) {
    if (pen <= 1) {
        put(x, y, c);
        return;
    }
    // A round pen: the pixels whose centres lie within pen / 2 of the point's
    // centre, or of its pixel's top left corner for an even width (as the
    // context strokes).
    const int lo = -(pen / 2), hi = (pen - 1) / 2;
    const double centre = pen % 2 == 0 ? -0.5 : 0, r2 = 0.25 * pen * pen + 1e-9;
    for (int v = lo; v <= hi; ++v)
        for (int u = lo; u <= hi; ++u)
            if ((u - centre) * (u - centre) + (v - centre) * (v - centre) <= r2)
                put(x + u, y + v, c);
}

void FillLayer::line(wxPoint a, wxPoint b, uint32_t c, int pen) {
    const int reach = pen / 2 + 1;
    const int xa = std::max(std::min(a.x, b.x) - reach, clip.x);
    const int xb = std::min(std::max(a.x, b.x) + reach, clip.GetRight());
    const int ya = std::max(std::min(a.y, b.y) - reach, clip.y);
    const int yb = std::min(std::max(a.y, b.y) + reach, clip.GetBottom());
    // Wholly outside the clip box (lines far outside would cost their length).
    if (xa > xb || ya > yb) return;
    grow(xa, ya, xb, yb);
    const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int e = dx + dy;
    for (;;) {
        if (pen <= 1)
            put(a.x, a.y, c);
        else
            stamp(a.x, a.y, c, pen);
        if (a == b) break;
        const int e2 = 2 * e;
        if (e2 >= dy) {
            e += dy;
            a.x += sx;
        }
        if (e2 <= dx) {
            e += dx;
            a.y += sy;
        }
    }
}

void FillLayer::polyline(const wxPoint* p, int n, uint32_t rgb, int pen, bool closed) {
    if (n < 1 || clip.IsEmpty()) return;
    const uint32_t c = 0xFF000000u | (rgb & 0xFFFFFFu);
    if (n == 1) {
        line(p[0], p[0], c, std::max(pen, 1));
        return;
    }
    for (int i = 0; i + 1 < n; ++i)
        line(p[i], p[i + 1], c, std::max(pen, 1));
    if (closed && n > 2) line(p[n - 1], p[0], c, std::max(pen, 1));
}

void FillLayer::box(int left, int top, int right, int bottom, uint32_t rgb) {
    const int xa = std::max(std::min(left, right), clip.x);
    const int xb = std::min(std::max(left, right), clip.GetRight());
    const int ya = std::max(std::min(top, bottom), clip.y);
    const int yb = std::min(std::max(top, bottom), clip.GetBottom());
    if (xa > xb || ya > yb) return;
    const uint32_t c = 0xFF000000u | (rgb & 0xFFFFFFu);
    for (int y = ya; y <= yb; ++y) {
        uint32_t* row = pixels.data() + (size_t)y * (size_t)width;
        std::fill(row + xa, row + xb + 1, c);
    }
    grow(xa, ya, xb, yb);
}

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

void FillLayer::polygon(const wxPoint* p, int n, uint32_t rgb, int pen) {
    if (n < 2 || clip.IsEmpty()) return;
    const uint32_t c = 0xFF000000u | (rgb & 0xFFFFFFu);
    int top = p[0].y, bottom = p[0].y;
    for (int i = 1; i < n; ++i) {
        top = std::min(top, p[i].y);
        bottom = std::max(bottom, p[i].y);
    }
    // Pixels whose centres lie inside, row by row.
    const int ya = std::max(top, clip.y), yb = std::min(bottom - 1, clip.GetBottom());
    const int left = clip.x, right = clip.GetRight();
    for (int y = ya; y <= yb; ++y) {
        const double yc = y + 0.5;
        // A cell's few crossings stay on the stack.
        double few[16];
        double* x = few;
        if (n > 16) {
            crossings.resize((size_t)n);
            x = crossings.data();
        }
        int m = 0;
        for (int i = 0, j = n - 1; i < n; j = i++) {
            const wxPoint& a = p[j];
            const wxPoint& b = p[i];
            if ((a.y <= yc) == (b.y <= yc)) continue;
            x[m++] = a.x + (yc - a.y) * double(b.x - a.x) / double(b.y - a.y);
        }
        if (m == 2) {
            if (x[1] < x[0]) std::swap(x[0], x[1]);
        } else {
            std::sort(x, x + m);
        }
        uint32_t* row = pixels.data() + (size_t)y * (size_t)width;
        for (int k = 0; k + 1 < m; k += 2) {
            const int from = std::max(left, (int)std::ceil(x[k] - 0.5));
            const int to = std::min(right, (int)std::ceil(x[k + 1] - 0.5) - 1);
            if (from > to) continue;
            std::fill(row + from, row + to + 1, c);
            grow(from, y, to, y);
        }
    }
    for (int i = 0; i < n && pen > 0; ++i)
        line(p[i], p[(i + 1) % n], c, pen);
}

void FillLayer::flush(wxDC& dc) {
    if (empty()) return;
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
            rgb[3 * k] = (unsigned char)(c >> 16);
            rgb[3 * k + 1] = (unsigned char)(c >> 8);
            rgb[3 * k + 2] = (unsigned char)c;
            alpha[k] = c ? 255 : 0;
            row[x] = 0;
        }
    }
    dc.DrawBitmap(wxBitmap(image), x0, y0, true);
    x0 = y0 = 1;
    x1 = y1 = 0;
}
