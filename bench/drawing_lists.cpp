// Timing of picture recording and of its file forms: 10^6 DLline segments of
// contour rings drawn through the canvas (world coordinates mapped to the
// page), and 10^6-point polylines; each recorded into a fresh drawing and
// written as a serialised list; the rings also exported as EPS, SVG and EMF
// files of an 800 x 600 page.  Medians with min and max over repeated runs.
#include "canvas/Drawing.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/drawing_files.h"
#include "bench/timing.h"
#include "style/ColorNameTable.h"
#include "style/Palette.h"
#include "text/BFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Figures {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    void print(const char* what, const char* unit, double scale) const {
        const bench::Stats s = bench::summarize(v).scaled(scale);
        std::printf("  %-26s median %8.2f  min %8.2f  max %8.2f %s\n", what, s.median, s.min, s.max,
                    unit);
    }
};

constexpr int segments = 1'000'000;
constexpr int rings = 1000, per_ring = segments / rings;
constexpr int repeats = 9;

// Records a picture into a fresh drawing and writes it, repeats times.
template <class Draw>
void measure(PlotStyle& style, const std::string& path, Figures& record, Figures& write,
             double& bytes, double x0, double y0, double x1, double y1, Draw draw) {
    for (int run = 0; run < repeats; ++run) {
        Drawing d(nullptr, &style);
        d.set_window(x0, y0, x1, y1, 0, true);
        auto t0 = Clock::now();
        draw(d);
        record.add(seconds_since(t0));
        d.page_list->swap_lists();
        t0 = Clock::now();
        bytes = bench::write_main(d, path);
        write.add(seconds_since(t0));
    }
}

double cpu_seconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Records the rings into a fresh drawing, then exports the page in each
// format; recording and export times, and each file's size.
template <class Draw>
void measure_exports(PlotStyle& style, const std::string& base, Figures& record, Figures times[3],
                     double sizes[3], Figures& record_svg_cpu, Draw draw) {
    static const char* const extension[3] = {".eps", ".svg", ".emf"};
    static const int format[3] = {2, 3, 1};
    for (int run = 0; run < repeats; ++run) {
        Drawing d(nullptr, &style);
        d.set_window(-rings, -rings, rings, rings, 0, true);
        const double cpu0 = cpu_seconds();
        auto t0 = Clock::now();
        draw(d);
        const double recording_cpu = cpu_seconds() - cpu0;
        record.add(seconds_since(t0));
        d.page_list->swap_lists();
        for (int k = 0; k < 3; ++k) {
            const double c0 = cpu_seconds();
            t0 = Clock::now();
            d.export_drawing(base.c_str(), format[k], 800, 1);
            times[k].add(seconds_since(t0));
            if (k == 1) record_svg_cpu.add(recording_cpu + cpu_seconds() - c0);
            sizes[k] = double(std::filesystem::file_size(base + extension[k]));
            std::filesystem::remove(base + extension[k]);
        }
    }
}

void report(const char* caption, const Figures& record, const Figures& write, double items,
            double bytes, const char* item) {
    std::printf("%s: %.0f %s, %.2f bytes each in the file\n", caption, items, item, bytes / items);
    std::string rate = std::string("M ") + item + "/s";
    Figures r = record, w = write;
    for (double& x : r.v)
        x = items / x;
    for (double& x : w.v)
        x = bytes / x;
    r.print("recorded", rate.c_str(), 1e-6);
    w.print("written", "MB/s", 1e-6);
    record.print("recording time", "ms", 1e3);
    write.print("writing time", "ms", 1e3);
}

} // namespace

int main() {
    ColorNameTable::build_palette(palette, 7);
    PlotStyle style;
    const std::string path =
        (std::filesystem::temp_directory_path() / "morvane_bench_drawing_lists.pg8").string();

    // Contour rings: concentric circles of 1000 chords each.
    std::vector<double> c(per_ring + 1), s(per_ring + 1);
    for (int k = 0; k <= per_ring; ++k) {
        c[k] = std::cos(2 * math_pi * k / per_ring);
        s[k] = std::sin(2 * math_pi * k / per_ring);
    }
    Figures rec, wr;
    double bytes = 0;
    measure(style, path, rec, wr, bytes, -rings, -rings, rings, rings, [&](Drawing& d) {
        for (int r = 1; r <= rings; ++r)
            for (int k = 0; k < per_ring; ++k)
                d.line(r * c[k], r * s[k], r * c[k + 1], r * s[k + 1]);
    });
    report("DLline segments of contour rings", rec, wr, segments, bytes, "segments");

    // The same rings as vector files.
    const std::string base =
        (std::filesystem::temp_directory_path() / "morvane_bench_drawing_export").string();
    Figures erec, exports[3], record_svg;
    double sizes[3] = {0, 0, 0};
    measure_exports(style, base, erec, exports, sizes, record_svg, [&](Drawing& d) {
        for (int r = 1; r <= rings; ++r)
            for (int k = 0; k < per_ring; ++k)
                d.line(r * c[k], r * s[k], r * c[k + 1], r * s[k + 1]);
    });
    std::printf("the rings exported, 800 x 600 page:\n");
    static const char* const names[3] = {"EPS", "SVG", "EMF"};
    for (int k = 0; k < 3; ++k) {
        Figures rate = exports[k];
        for (double& x : rate.v)
            x = segments / x;
        const std::string what = std::string(names[k]) + " written";
        std::printf("  %s: %.2f bytes/segment\n", names[k], sizes[k] / segments);
        rate.print(what.c_str(), "M segments/s", 1e-6);
        exports[k].print((std::string(names[k]) + " time").c_str(), "ms", 1e3);
    }
    record_svg.print("recording + SVG, CPU", "ms", 1e3);

    // The bare loop: five words a segment appended to a list.
    Figures bare;
    for (int run = 0; run < repeats; ++run) {
        DrawList l;
        auto t0 = Clock::now();
        for (int i = 0; i < segments; ++i) {
            const float x = float(i) * 1e-6f;
            l.line(x, 0.5f, x, 0.25f);
        }
        bare.add(seconds_since(t0));
    }
    for (double& x : bare.v)
        x = segments / x;
    std::printf("bare list appends of the same records:\n");
    bare.print("appended", "M segments/s", 1e-6);

    // Polylines of 10^6 points.
    DPoint2Vector points(segments);
    for (int i = 1; i <= segments; ++i)
        points[i] = {i * 1e-3, std::sin(i * 1e-3)};
    Figures prec, pwr;
    measure(style, path, prec, pwr, bytes, 0, -1, 1000, 1, [&](Drawing& d) { d.polyline(points); });
    report("a polyline", prec, pwr, segments, bytes, "points");
    std::filesystem::remove(path);
    return 0;
}
