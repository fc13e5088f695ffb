// Conversion of a large drawing into a script: a polygon of 7999 LINEs drawn
// in shuffled order and directions (every joint found by merging), with a
// condition text beside every fourth line.
//   bench_dxf_convert
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "imports/DxfConverter.h"
#include "runtime/BlasThreads.h"

namespace fs = std::filesystem;

int main() {
    limit_blas_threads();
    const fs::path dir = fs::temp_directory_path() / "morvane_bench_dxf";
    fs::create_directories(dir);
    // The count follows the converter's own limit, so the drawing grows or shrinks with
    // max_records.
    const int n = DxfConverter::max_records - 1;
    std::vector<int> order(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        order[size_t(k)] = k;
    // The fixed seed repeats the same line order from one execution to the next.
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    // DXF alternates a group code line with a value line; the one layer declared here, 0, is what
    // code 8 names in each entity below.
    std::string dxf =
        "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  2\n0\n"
        "  0\nENDTAB\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n";
    // For k = n the angle is a rounded 2 pi, so y comes out near -2.4e-14 instead of 0: the last
    // line meets the first only within a tolerance.
    auto at = [&](int k, double r) {
        const double a = 2 * std::numbers::pi * k / n;
        return std::make_pair(r * std::cos(a), r * std::sin(a));
    };
    char buf[256];
    for (int k : order) {
        auto [x1, y1] = at(k, 100);
        auto [x2, y2] = at(k + 1, 100);
        if (k % 2) std::swap(x1, x2), std::swap(y1, y2);
        std::snprintf(buf, sizeof buf,
                      "  0\nLINE\n  8\n0\n 10\n%.12g\n 20\n%.12g\n 11\n%.12g\n 21\n%.12g\n", x1, y1,
                      x2, y2);
        dxf += buf;
        if (k % 4 == 0) {
            // The text sits 0.01 outside the line's first point, while neighbouring points are
            // about 0.079 apart.
            auto [tx, ty] = at(k, 100.01);
            std::snprintf(
                buf, sizeof buf,
                "  0\nTEXT\n  8\n0\n 10\n%.12g\n 20\n%.12g\n 40\n0.02\n  1\nVALUE(u) = %d\n", tx,
                ty, k);
            dxf += buf;
        }
    }
    dxf += "  0\nENDSEC\n  0\nEOF\n";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // timed runs.
    std::ofstream(dir / "ring.dxf") << dxf;
    int written = 0;
    const bench::Stats t = bench::repeat([&] {
        DxfConverter c([](const char*, const char*, double v) { return v; });
        c.set_names("ring", (dir.string() + "/").c_str(), ".pde");
        c.convert();
        written = c.segment_count();
    });
    std::ifstream in(dir / "ring.pde");
    int starts = 0, conditions = 0;
    for (std::string line; std::getline(in, line);) {
        // Counts lines of the last run's script, so two matches on one line count once.
        starts += line.find("start(") != std::string::npos;
        conditions += line.find("VALUE(u)") != std::string::npos;
    }
    std::printf("%d segments, %zu bytes: %s ms; %d outline, %d conditions written\n", written,
                dxf.size(), bench::text(t.scaled(1e3), "%.1f").c_str(), starts, conditions);
    fs::remove_all(dir);
    return 0;
}
