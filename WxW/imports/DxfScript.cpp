// After reading a drawing: texts attached to segments, end points merged into
// outlines, and the script written.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <numbers>
#include <unordered_map>

#include "imports/DxfConverter.h"
#include "math/Geometry.h"
#include "runtime/TraceStack.h"

namespace {

constexpr double pi = std::numbers::pi;

double distance3(const DPoint3& a, const DPoint3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// The direction of p from c in [0, 2 pi).
double direction(const DPoint3& c, const DPoint3& p) {
    double a = std::atan2(p.y - c.y, p.x - c.x);
    if (a < 0) a += 2 * pi;
    return a;
}

// a reduced to [0, 2 pi).
double turn(double a) {
    a = std::fmod(a, 2 * pi);
    return a < 0 ? a + 2 * pi : a;
}

bool tail_word(const BString& t) {
    return !t.icompare("TIME") || !t.icompare("MONITORS") || !t.icompare("PLOTS") ||
           !t.icompare("HISTORIES");
}

// Cell of a point in a grid of the merge distance (clamped far away).
int64_t cell(double v, double step) {
    const double c = std::floor(v / step);
    return c != c ? 0 : int64_t(std::clamp(c, -4e18, 4e18));
}

struct CellKey {
    int64_t x, y;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y; }
};

struct CellHash {
    size_t operator()(const CellKey& k) const {
        return std::hash<int64_t>()(k.x * 0x9E3779B97F4A7C15ULL ^ k.y);
    }
};

} // namespace

double DxfConverter::segment_distance(const DPoint3& p, int k) const {
    const DxfSegment& s = segments[k];
    if (s.kind == 0) return point_segment_distance3(p, s.start, s.end);
    // The turn from the start to p and the arc's own turn, both in the arc's
    // direction: a swept arc by its sweep, one given by its end point the
    // shorter way (elliptic pieces are at most a quarter turn).
    double sweep =
        s.kind == 1 && s.angle != 0
            ? s.angle * pi / 180
            : std::remainder(direction(s.centre, s.end) - direction(s.centre, s.start), 2 * pi);
    double from = direction(s.centre, p) - direction(s.centre, s.start);
    if (sweep < 0) {
        from = -from;
        sweep = -sweep;
    }
    from = turn(from);
    if (from > 0 && from < sweep) {
        double u1 = p.x - s.centre.x, u2 = p.y - s.centre.y;
        const double length = std::hypot(u1, u2);
        if (s.kind == 2 && s.angle != 0) {
            const double t = s.angle * pi / 180, c = std::cos(t), n = std::sin(t);
            const double v1 = u1 * c + u2 * n;
            u2 = u2 * c - u1 * n;
            u1 = v1;
        }
        const double a = s.radius, b = s.radius * s.ratio;
        return std::fabs(1 - a * b / std::sqrt(b * b * u1 * u1 + a * a * u2 * u2)) * length;
    }
    return std::min(distance3(p, s.start), distance3(p, s.end));
}

void DxfConverter::attach_texts() {
    TRACE_FN("DxfConverter::attach_texts");
    // A text goes to the first segment of its layer in the first pass d = 1 ...
    // 100 that finds one nearer than d heights: the segment with the least such
    // d, the first of them in number order.
    std::unordered_map<int, std::vector<int>> by_layer;
    for (int k = 1; k <= nsegments; ++k)
        by_layer[segments[k].layer].push_back(k);
    // Each segment's box in x and y (an arc's the box of its whole circle or
    // ellipse): no segment lies nearer to a point than its box does, so a box
    // 100 heights away rules the segment out before its distance is taken.
    struct Box {
        double x0, y0, x1, y1;
    };
    std::vector<Box> boxes(size_t(nsegments) + 1);
    for (int k = 1; k <= nsegments; ++k) {
        const DxfSegment& g = segments[k];
        boxes[size_t(k)] =
            g.kind == 0 ? Box{std::min(g.start.x, g.end.x), std::min(g.start.y, g.end.y),
                              std::max(g.start.x, g.end.x), std::max(g.start.y, g.end.y)}
                        : Box{g.centre.x - std::fabs(g.radius), g.centre.y - std::fabs(g.radius),
                              g.centre.x + std::fabs(g.radius), g.centre.y + std::fabs(g.radius)};
    }
    // Whether segment k's box lies at least r from p.
    auto box_beyond = [&](const DPoint3& p, int k, double r) {
        const Box& b = boxes[size_t(k)];
        const double dx = std::max({b.x0 - p.x, 0.0, p.x - b.x1});
        const double dy = std::max({b.y0 - p.y, 0.0, p.y - b.y1});
        return dx >= r || dy >= r || dx * dx + dy * dy >= r * r;
    };
    for (size_t i = 1; i < texts.size(); ++i) {
        DxfText& t = texts[i];
        if ((!t.condition && !t.point) || t.segment) continue;
        auto on = by_layer.find(t.layer);
        if (on == by_layer.end()) continue;
        const DPoint3& p = t.at;
        int best = 0, best_pass = 101;
        for (int k : on->second) {
            if (box_beyond(p, k, 100 * t.height)) continue;
            const double d = segment_distance(p, k);
            if (!(d < 100 * t.height)) continue;
            int pass = std::clamp(int(d / t.height) + 1, 1, 100);
            while (pass > 1 && d < (pass - 1) * t.height)
                --pass;
            while (pass < 100 && !(d < pass * t.height))
                ++pass;
            if (pass < best_pass) {
                best_pass = pass;
                best = k;
            }
        }
        if (best) t.segment = segments[best].head ? segments[best].head : int16_t(best);
    }
}

void DxfConverter::reverse(int k) {
    DxfSegment& s = segments[k];
    std::swap(s.start, s.end);
    if (s.kind == 1) s.angle = -s.angle;
}

void DxfConverter::merge_segments() {
    TRACE_FN("DxfConverter::merge_segments");
    double answer = merge_tolerance;
    if (ask_number)
        answer =
            ask_number("Input", "Enter a minimum separation for merging points:", merge_tolerance);
    merge_tolerance = std::clamp(answer, size * 0.000001, size * 0.01);
    if (!(merge_tolerance > 0)) return;
    // End points by cells of the merge distance: the followers of an end lie in
    // its cell and the eight around it.
    std::unordered_map<CellKey, std::vector<int>, CellHash> cells;
    const double step = merge_tolerance;
    for (int k = 1; k <= nsegments; ++k) {
        const DxfSegment& s = segments[k];
        const CellKey a{cell(s.start.x, step), cell(s.start.y, step)};
        const CellKey b{cell(s.end.x, step), cell(s.end.y, step)};
        cells[a].push_back(k);
        if (!(b == a)) cells[b].push_back(k);
    }
    auto follower = [&](int current) {
        const DxfSegment& c = segments[current];
        const int64_t cx = cell(c.end.x, step), cy = cell(c.end.y, step);
        int best = 0;
        bool by_end = false;
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                auto at = cells.find({cx + dx, cy + dy});
                if (at == cells.end()) continue;
                for (int j : at->second) {
                    if (j == current || (best && j >= best)) continue;
                    const DxfSegment& s = segments[j];
                    if (s.layer != c.layer || s.previous) continue;
                    if (distance3(s.start, c.end) < merge_tolerance) {
                        best = j;
                        by_end = false;
                    } else if (!s.next && distance3(s.end, c.end) < merge_tolerance) {
                        // Only a segment with no successor turns round.
                        best = j;
                        by_end = true;
                    }
                }
            }
        return by_end ? -best : best;
    };
    for (int i = 1; i <= nsegments; ++i) {
        int current = i;
        while (!segments[current].next) {
            const int f = follower(current);
            if (!f) break;
            const int j = f < 0 ? -f : f;
            if (f < 0) reverse(j);
            link(current, j);
            current = j;
        }
    }
}

const char* DxfConverter::number(char* buf, double x) {
    BString::format_double_text(buf, x, 8, true, false);
    return buf;
}

void DxfConverter::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (std::vfprintf(out, format, args) < 0) write_failed = true;
    va_end(args);
}

void DxfConverter::write_script() {
    TRACE_FN("DxfConverter::write_script");
    const int ntexts = text_count();
    auto plain = [&](int i, int layer) {
        const DxfText& t = texts[i];
        return t.layer == layer && !t.condition && !t.point;
    };
    // Head: the plain texts of layer 0 up to the first that begins the tail.
    first_tail = ntexts + 1;
    for (int i = 1; i <= ntexts; ++i) {
        if (!plain(i, 0)) continue;
        if (tail_word(texts[i].text)) {
            first_tail = i;
            break;
        }
        print("%s\n", texts[i].text.c_str());
    }
    // "%g" in the C locale's form.
    char merge[32];
    *std::to_chars(merge, merge + sizeof merge - 1, merge_tolerance, std::chars_format::general, 6)
         .ptr = 0;
    print("SELECT MERGEDIST=%s\n", merge);
    print("BOUNDARIES\n");
    // The attached texts of each segment, in table order.
    std::vector<std::vector<int>> attached(size_t(nsegments) + 1);
    for (int i = 1; i <= ntexts; ++i)
        if (texts[i].segment > 0 && texts[i].segment <= nsegments)
            attached[size_t(texts[i].segment)].push_back(i);
    std::vector<std::vector<int>> on_layer(layers.size());
    for (int k = 1; k <= nsegments; ++k)
        if (segments[k].layer >= 0 && size_t(segments[k].layer) < layers.size())
            on_layer[size_t(segments[k].layer)].push_back(k);
    int region = 0;
    for (size_t g = 0; g < layers.size(); ++g) {
        if (g == 0 && layer0_segments == 0) continue;
        // The name in quotes that it does not hold.
        const BString& name = layers[g];
        const char quote = std::strchr(name.c_str(), '\'') ? '"' : '\'';
        BString shown = name;
        if (quote == '"') shown.replace_char('"', '\'');
        print("  REGION %d %c%s%c\n", ++region, quote, shown.c_str(), quote);
        if (g >= 1)
            for (int i = 1; i <= ntexts; ++i)
                if (plain(i, int(g))) print("    %s\n", texts[i].text.c_str());
        for (int k : on_layer[g])
            if (!segments[k].written) write_chain(k, attached);
    }
    for (int i = first_tail; i <= ntexts; ++i)
        if (plain(i, 0)) print("%s\n", texts[i].text.c_str());
    print("END\n");
}

void DxfConverter::write_chain(int k, const std::vector<std::vector<int>>& attached) {
    // The chain's start: its first segment, or k on a closed loop.
    int start = k;
    for (int p = segments[k].previous, steps = 0; p && p != k && steps <= nsegments;
         p = segments[p].previous, ++steps)
        start = p;
    if (segments[start].previous && start != k) {
        // The walk back went round a loop that does not hold k: start at k.
        start = k;
    }
    char x[BString::format_chars], y[BString::format_chars];
    const DPoint3 origin = segments[start].start;
    print("    start(%s,%s)\n", number(x, origin.x), number(y, origin.y));
    for (int m = start; m && !segments[m].written;) {
        DxfSegment& s = segments[m];
        int point_at_end = 0;
        for (int i : attached[size_t(m)]) {
            const DxfText& t = texts[i];
            const DPoint3& p = t.at;
            if (t.condition || (t.point && distance3(p, s.start) < distance3(p, s.end)))
                print("    %s\n", t.text.c_str());
            else if (t.point)
                point_at_end = i;
        }
        switch (s.kind) {
        case 0:
            // "to close" where the closing segment ends the written outline.
            if (s.closing && distance3(s.end, origin) <= merge_tolerance)
                print("    line to close\n");
            else
                print("    line to (%s,%s)\n", number(x, s.end.x), number(y, s.end.y));
            break;
        case 1:
            print("    arc(center=%s,%s) ", number(x, s.centre.x), number(y, s.centre.y));
            if (s.angle != 0)
                print("angle=%s\n", number(x, s.angle));
            else
                print("to (%s,%s)\n", number(x, s.end.x), number(y, s.end.y));
            break;
        default:
            print("    arc(center=%s,%s", number(x, s.centre.x), number(y, s.centre.y));
            if (s.angle != 0) print(" rotate=%s", number(x, s.angle));
            print(") to (%s,%s)\n", number(x, s.end.x), number(y, s.end.y));
            break;
        }
        if (point_at_end) print("    %s\n", texts[size_t(point_at_end)].text.c_str());
        s.written = true;
        m = s.next;
        if (m == start) break;
    }
}
