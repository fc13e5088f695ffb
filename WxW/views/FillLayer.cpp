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

void FillLayer::line(wxPoint a, wxPoint b, uint32_t c, int pen) {
    // A pen of more than one pixel: a square of its width about each point.
    const int lo = -(pen - 1) / 2, hi = pen / 2;
    const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int e = dx + dy;
    for (;;) {
        for (int v = lo; v <= hi; ++v)
            for (int u = lo; u <= hi; ++u)
                put(a.x + u, a.y + v, c);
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
        crossings.clear();
        for (int i = 0; i < n; ++i) {
            const wxPoint& a = p[i];
            const wxPoint& b = p[(i + 1) % n];
            if ((a.y <= yc) == (b.y <= yc)) continue;
            crossings.push_back(a.x + (yc - a.y) * double(b.x - a.x) / double(b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        uint32_t* row = pixels.data() + (size_t)y * (size_t)width;
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            const int from = std::max(left, (int)std::ceil(crossings[k] - 0.5));
            const int to = std::min(right, (int)std::ceil(crossings[k + 1] - 0.5) - 1);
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
